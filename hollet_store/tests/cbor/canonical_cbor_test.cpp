/*
 * Pins the canonical encoder and decoder to exact bytes and exact refusal messages. Values go to
 * bytes and back, and decodeError turns a decode into a message that tables can compare. Two
 * limits run through the later tests: the encoder counts nested values while the decoder counts
 * CBOR items, so an extension costs one level for the first and two for the second. The
 * EncodedParts tests build on both: they encode the whole, or the part afresh, and require reused
 * bytes to give the same result or refusal.
 */
#include "support/values.hpp"
#include "cbor/hex.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <cmath>
#include <limits>

using namespace hollet;
using hollet::test::map;
using hollet::test::fromHex;
using hollet::test::toHex;

namespace {

// Builds count sequences one inside the other, the innermost empty, so a count of 3 is [[[]]]. The
// loop starts at 1 because the empty sequence already counts as one; with the outermost at level
// 0, the innermost sits at level count - 1.
VValue nestedSeqs(int count) {
    VValue v = VSeq({});
    for (int i = 1; i < count; ++i) v = VSeq({v});
    return v;
}

// Wraps a null in count extensions. The loop starts at 0, unlike the one above, since the null at
// the bottom is not one of the wrappers.
VValue nestedExtensions(int count) {
    VValue v = VNull{};
    for (int i = 0; i < count; ++i) v = VExtension("x", v);
    return v;
}

// Reduces a decode to text: the refusal's message, or "accepted". The prefix lets a table row tell
// a std::invalid_argument from a StoreException. Other exception types are not caught and fail the
// calling test.
std::string decodeError(const Bytes& bytes) {
    try {
        decodeCanonicalCbor(bytes);
    } catch (const StoreException& e) {
        return e.message();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid argument: ") + e.what();
    }
    return "accepted";
}

// Many rows sit on either side of a size change. A negative n is stored as -1 - n, so -25 becomes
// 24, the first argument that needs an extra byte (38 18), and -2^64 still fits eight bytes while
// -2^64 - 1 turns into a bignum. A float takes the shortest width that holds it exactly: 1.5 fits
// two bytes, 100000.0 needs four and 0.1 needs eight.
TEST(CanonicalEncoder, WorkedEncodings) {
    const mpz_class two64 = mpz_class(1) << 64;
    const std::vector<std::pair<VValue, std::string>> cases = {
        {VNull{}, "f6"},
        {VBool(true), "f5"},
        {VBool(false), "f4"},
        {VInt(0), "00"},
        {VInt(23), "17"},
        {VInt(24), "18 18"},
        {VInt(255), "18 ff"},
        {VInt(256), "19 01 00"},
        {VInt(65536), "1a 00 01 00 00"},
        {VInt(-1), "20"},
        {VInt(-25), "38 18"},
        {VInt(mpz_class(two64 - 1)), "1b ff ff ff ff ff ff ff ff"},
        {VInt(two64), "c2 49 01 00 00 00 00 00 00 00 00"},
        {VInt(mpz_class(-two64)), "3b ff ff ff ff ff ff ff ff"},
        {VInt(mpz_class(-two64 - 1)), "c3 49 01 00 00 00 00 00 00 00 00"},
        {VInt(std::numeric_limits<std::int64_t>::min()), "3b 7f ff ff ff ff ff ff ff"},
        {VFloat(1.5), "f9 3e 00"},
        {VFloat(1.0), "f9 3c 00"},
        {VFloat(0.1), "fb 3f b9 99 99 99 99 99 9a"},
        {VFloat(100000.0), "fa 47 c3 50 00"},
        {VFloat(3.4028234663852886e38), "fa 7f 7f ff ff"},
        {VFloat(std::bit_cast<double>(0x7ff0000000000123ULL)), "f9 7e 00"},
        {VFloat(-0.0), "f9 80 00"},
        {VFloat(INFINITY), "f9 7c 00"},
        {VFloat(-INFINITY), "f9 fc 00"},
        {VFloat(5.960464477539063e-8), "f9 00 01"},
        {VFloat(65504.0), "f9 7b ff"},
        {VText("a"), "61 61"},
        {VBytes({}), "40"},
        {VSeq({}), "80"},
        {VMap(), "a0"},
        {map({{"b", VInt(1)}, {"a", VInt(2)}, {"aa", VInt(3)}}), "a3 61 61 02 61 62 01 62 61 61 03"},
        {VSymbol("x"), "da 00 01 11 d4 61 78"},
        {VIdentifier("x"), "da 00 01 11 d6 61 78"},
        {VReference("x"), "da 00 01 11 d7 61 78"},
        {VTimestamp("x"), "da 00 01 11 da 61 78"},
        {VHash("h", {1}), "da 00 01 11 d8 82 61 68 41 01"},
        {VExtension("e", VNull{}), "da 00 01 11 d9 82 61 65 f6"},
        {VAnnotated({SymbolAnnotation("s"), IdentifierAnnotation("i")}, VInt(1)),
         "da 00 01 11 d5 82 82 da 00 01 11 d4 61 73 da 00 01 11 d6 61 69 01"},
        {VDecimal(-2, 314), "c4 82 21 19 01 3a"},
    };
    for (const auto& [value, hex] : cases) {
        const Bytes encoded = encodeCanonicalCbor(value);
        EXPECT_EQ(toHex(encoded), hex) << value.typeName();
        // The decoder gives back an equal value, and encoding again gives the same bytes.
        const VValue decoded = decodeCanonicalCbor(encoded);
        // The NaN row comes through here too: its payload bits are lost in encoding, yet the
        // decoded NaN has to equal the original, which plain double comparison would not give.
        EXPECT_TRUE(decoded == value) << hex;
        EXPECT_EQ(encodeCanonicalCbor(decoded), encoded) << hex;
    }
}

// Keys are ordered by their encoded bytes, and the head byte of a short text carries its length,
// so shorter keys come first: tag (63), path (64), address (67), and likewise roots (65) before
// entries (67).
TEST(CanonicalEncoder, NestedMapsSortAtEveryLevel) {
    const VValue inner = map({{"path", VInt(1)}, {"tag", VInt(2)}, {"address", VInt(3)}});
    const VValue outer = map({{"roots", inner}, {"entries", VSeq({inner})}});
    const std::string innerHex = "a3 63 74 61 67 02 64 70 61 74 68 01 67 61 64 64 72 65 73 73 03";
    EXPECT_EQ(toHex(encodeCanonicalCbor(outer)),
              "a2 65 72 6f 6f 74 73 " + innerHex + " 67 65 6e 74 72 69 65 73 81 " + innerHex);
}

// With the outermost sequence at level 0, 513 of them put the innermost at level 512, which is
// allowed; one more is refused. The decoder must still read what the encoder lets through at that
// edge.
TEST(CanonicalEncoder, NestingLimit) {
    EXPECT_NO_THROW(encodeCanonicalCbor(nestedSeqs(kMaxNesting + 1)));
    try {
        encodeCanonicalCbor(nestedSeqs(kMaxNesting + 2));
        FAIL();
    } catch (const UnsupportedValueException& e) {
        EXPECT_EQ(e.message(), "value nesting exceeds 512 levels");
    }
    const Bytes deepest = encodeCanonicalCbor(nestedSeqs(kMaxNesting + 1));
    EXPECT_EQ(decodeCanonicalCbor(deepest).kind(), ValueKind::Seq);
}

// Bytes compare as unsigned values from the left, and length decides only when one side is a
// prefix of the other: ff sorts after 01 00 although it is shorter.
TEST(CanonicalEncoder, CompareBytes) {
    EXPECT_LT(compareBytes(fromHex("01"), fromHex("02")), 0);
    EXPECT_GT(compareBytes(fromHex("ff"), fromHex("01 00")), 0);
    EXPECT_LT(compareBytes(fromHex("01"), fromHex("01 00")), 0);
    EXPECT_EQ(compareBytes(fromHex("01 02"), fromHex("01 02")), 0);
    EXPECT_EQ(compareBytes({}, {}), 0);
}

// In 18 17 the number 23 would fit the head byte itself, so the longer form is refused. The keys
// b, a, b are both out of order and repeated, and the duplicate is what gets reported. A count is
// checked against the bytes left, at least one for each item: 82 01 claims two items with one byte
// left, whereas 82 19 01 passes that check and then runs out inside the first integer.
TEST(CanonicalDecoder, Refusals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "unexpected end of CBOR"},
        {"f6 f6", "trailing CBOR data"},
        {"18 17", "non-deterministic CBOR encoding"},
        {"f9 7e 01", "non-deterministic CBOR encoding"},
        {"fb 7f f8 00 00 00 00 00 00", "non-deterministic CBOR encoding"},
        {"fb 3f f0 00 00 00 00 00 00", "non-deterministic CBOR encoding"},
        {"a2 61 62 01 61 61 02", "non-deterministic CBOR encoding"},
        {"a1 01 02", "velto map keys must be text"},
        {"a2 61 61 01 61 61 02", "duplicate key a"},
        {"a3 61 62 01 61 61 02 61 62 03", "duplicate key b"},
        {"c2 41 01", "non-deterministic CBOR encoding"},
        {"5f", "indefinite or reserved CBOR argument"},
        {"1c", "indefinite or reserved CBOR argument"},
        {"ff", "unsupported CBOR simple value"},
        {"f7", "unsupported CBOR simple value"},
        {"f8 20", "unsupported CBOR simple value"},
        {"62 c3 28", "invalid UTF-8"},
        {"62 c0 80", "invalid UTF-8"},
        {"63 ed a0 80", "invalid UTF-8"},
        {"9a ff ff ff ff", "length exceeds remaining input"},
        {"62 61", "length exceeds remaining input"},
        {"19 01", "unexpected end of CBOR"},
        {"fb 00", "unexpected end of CBOR"},
        {"82 01", "length exceeds remaining input"},
        {"82 19 01", "unexpected end of CBOR"},
        {"da 00 01 11 d9 83 61 65 01 02", "extension content must be an array of length 2"},
        {"da 00 01 11 d9 82 01 02", "extension name must be text"},
        {"c5 82 01 02", "unsupported CBOR tag 5"},
        {"c1 00", "unsupported CBOR tag 1"},
        {"db ff ff ff ff ff ff ff ff 00", "unsupported CBOR tag 9223372036854775807"},
        {"c2 01", "bignum content must be bytes"},
        {"c3 01", "bignum content must be bytes"},
        {"c4 01", "decimal content must be an array of length 2"},
        {"c4 82 01 f6", "decimal parts must be integers"},
        {"da 00 01 11 d4 01", "symbol content must be text"},
        {"da 00 01 11 d6 01", "identifier content must be text"},
        {"da 00 01 11 d7 01", "reference content must be text"},
        {"da 00 01 11 da 01", "timestamp content must be text"},
        {"da 00 01 11 d8 82 01 02", "invalid hash"},
        {"da 00 01 11 d8 81 01", "hash content must be an array of length 2"},
        {"da 00 01 11 d5 82 01 02", "annotations must be an array"},
        {"da 00 01 11 d5 82 81 01 02", "invalid annotation"},
        {"da 00 01 11 d5 01", "annotation content must be an array of length 2"},
        {"da 00 01 11 d5 82 80 02", "invalid argument: annotations cannot be empty"},
    };
    for (const auto& [hex, message] : cases) EXPECT_EQ(decodeError(fromHex(hex)), message) << hex;
}

TEST(CanonicalDecoder, Acceptances) {
    EXPECT_EQ(decodeCanonicalCbor(fromHex("f6")).kind(), ValueKind::Null);
    EXPECT_TRUE(decodeCanonicalCbor(fromHex("17")) == VValue(VInt(23)));
    const VValue nan = decodeCanonicalCbor(fromHex("f9 7e 00"));
    // ASSERT stops the test here if the value is not a float, since the next line dereferences the
    // pointer.
    ASSERT_NE(nan.as<VFloat>(), nullptr);
    EXPECT_TRUE(std::isnan(nan.as<VFloat>()->value()));
    EXPECT_TRUE(decodeCanonicalCbor(fromHex("f9 3c 00")) == VValue(VFloat(1.0)));
    EXPECT_TRUE(decodeCanonicalCbor(fromHex("c2 49 01 00 00 00 00 00 00 00 00")) ==
                VValue(VInt(mpz_class(1) << 64)));
    EXPECT_TRUE(decodeCanonicalCbor(fromHex("63 e2 82 ac")) == VValue(VText("\xe2\x82\xac")));
}

// Items count one level each, tags and their arrays included.
TEST(CanonicalDecoder, ItemNestingLimit) {
    // Writes the bytes by hand, so the encoder's own limit plays no part: count - 1 heads of
    // one-item arrays, then an empty array. A count of 3 gives 81 81 80. The count must be at
    // least 1, as the subtraction is converted to an unsigned size.
    auto nestedArrays = [](int count) {
        Bytes b(static_cast<std::size_t>(count - 1), 0x81);
        b.push_back(0x80);
        return b;
    };
    EXPECT_EQ(decodeError(nestedArrays(kMaxNesting + 1)), "accepted");
    EXPECT_EQ(decodeError(nestedArrays(kMaxNesting + 2)), "value nesting exceeds 512 levels");
}

// What the encoder accepts but the decoder would refuse is refused up front.
TEST(CanonicalDecoder, EnsureDecodableMatchesTheDecoder) {
    // Each extension costs two items (tag and array); the null inside sits at item depth 2n.
    const std::vector<std::pair<VValue, bool>> cases = {
        {nestedExtensions(256), true},
        {nestedExtensions(257), false},
        {nestedSeqs(kMaxNesting + 1), true},
        {nestedSeqs(kMaxNesting + 2), false},
        {VSeq({VText("\xc3\x28")}), false},
        {VSymbol("\xff"), false},
        {VText("ok \xe2\x82\xac"), true},
    };
    for (const auto& [value, readable] : cases) {
        bool accepted = true;
        try {
            ensureDecodable(value);
        } catch (const UnsupportedValueException&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, readable);
        bool encodes = true;
        Bytes bytes;
        try {
            bytes = encodeCanonicalCbor(value);
        } catch (const UnsupportedValueException&) {
            encodes = false;
        }
        // The encoder itself refuses 514 nested sequences, which leaves no bytes to hand to the
        // decoder, so the two are compared only where encoding succeeds.
        if (encodes) {
            EXPECT_EQ(decodeError(bytes) == "accepted", readable) << toHex(ByteView(bytes).first(8));
        }
    }
    // Just inside and just outside the limit with a bignum and a decimal at the bottom.
    const mpz_class big = mpz_class(1) << 64;
    // The leaves add items of their own below the last sequence: a tag and its bytes for the
    // bignum; a tag, an array and a bignum exponent for the decimal. Acceptance therefore ends at
    // a different number of sequences for each. No edge is written down; ensureDecodable has to
    // agree with the decoder at each step.
    for (const auto& leaf : {VValue(VInt(big)), VValue(VDecimal(big, 1))}) {
        for (int seqs = 505; seqs <= 512; ++seqs) {
            VValue v = leaf;
            for (int i = 0; i < seqs; ++i) v = VSeq({v});
            bool accepted = true;
            try {
                ensureDecodable(v);
            } catch (const UnsupportedValueException&) {
                accepted = false;
            }
            EXPECT_EQ(accepted, decodeError(encodeCanonicalCbor(v)) == "accepted") << seqs;
        }
    }
    try {
        ensureDecodable(nestedExtensions(257));
    } catch (const UnsupportedValueException& e) {
        EXPECT_EQ(e.message(), "value nesting exceeds 512 levels");
    }
}

// Bytes made before for a part are copied where the encoding meets that very value at that place,
// giving the bytes of encoding the whole; a part refused at its place is refused as the whole is.
TEST(CanonicalEncoder, EncodedPartsGiveTheWholesBytes) {
    // level and depth say where the part sits inside what around builds: level as the encoder
    // counts values, depth as the decoder counts items. Under one extension that is level 1 but
    // depth 2, because the tag and its array are separate items.
    struct Case {
        const char* name;
        VValue part;
        std::function<VValue(const VValue&)> around;
        int level, depth;
    };
    const VValue board = map({{"nodes", map({{"c1", map({{"t", VText("card")}, {"x", VFloat(1.5)}})}})}, {"id", VText("b")}});
    // At level 2, 511 nested sequences reach level 512 and are accepted; 512 of them reach 513 and
    // are refused, although they would pass on their own.
    const std::vector<Case> cases = {
        {"two maps deep", board, [](const VValue& p) { return map({{"v", VInt(1)}, {"bases", map({{"b", p}, {"a", VNull{}}})}}); }, 2, 2},
        {"in an extension", board, [](const VValue& p) { return VValue(VExtension("x", p)); }, 1, 2},
        {"in a sequence", VText("t"), [](const VValue& p) { return VValue(VSeq({VInt(0), p})); }, 1, 1},
        {"just inside the limit there", nestedSeqs(kMaxNesting - 1), [](const VValue& p) { return map({{"a", map({{"b", p}})}}); }, 2, 2},
        {"just outside the limit there", nestedSeqs(kMaxNesting), [](const VValue& p) { return map({{"a", map({{"b", p}})}}); }, 2, 2},
        {"bad text", VText("\xc3\x28"), [](const VValue& p) { return map({{"a", p}}); }, 1, 1},
    };
    for (const Case& c : cases) {
        const VValue whole = c.around(c.part);
        std::string plain;
        Bytes bytes;
        try {
            // Comes before encoding so that a value only the decoder would refuse also leaves its
            // message in plain.
            ensureDecodable(whole);
            bytes = encodeCanonicalCbor(whole);
        } catch (const UnsupportedValueException& e) {
            plain = e.message();
        }
        std::shared_ptr<const Bytes> part;
        try {
            part = EncodedParts::encodePart(c.part, c.level, c.depth);
        } catch (const UnsupportedValueException& e) {
            // If the whole was accepted, plain is empty and this comparison fails. A refused part
            // has no bytes, so the remaining checks are skipped.
            EXPECT_EQ(e.message(), plain) << c.name;
            continue;
        }
        ASSERT_EQ(plain, "") << c.name;
        EncodedParts parts;
        parts.add(c.part, c.level, c.depth, part);
        EXPECT_NO_THROW(ensureDecodable(whole, parts)) << c.name;
        EXPECT_EQ(encodeCanonicalCbor(whole, parts), bytes) << c.name;
        // The part is found by identity and place: marker bytes show where they are copied.
        EncodedParts marked;
        // The bytes of 7 are registered for a quite different part. The output can match the whole
        // built around 7 only if they were copied and the part was not encoded afresh.
        marked.add(c.part, c.level, c.depth, std::make_shared<const Bytes>(encodeCanonicalCbor(VInt(7))));
        const VValue seven = c.around(VInt(7));
        EXPECT_EQ(encodeCanonicalCbor(whole, marked), encodeCanonicalCbor(seven)) << c.name;
        EncodedParts elsewhere;
        // One level off is a different place: the registered 7 must be ignored and the part
        // encoded normally.
        elsewhere.add(c.part, c.level + 1, c.depth, std::make_shared<const Bytes>(encodeCanonicalCbor(VInt(7))));
        EXPECT_EQ(encodeCanonicalCbor(whole, elsewhere), bytes) << c.name;
        const VValue equalCopy = decodeCanonicalCbor(encodeCanonicalCbor(c.part));
        EXPECT_EQ(encodeCanonicalCbor(c.around(equalCopy), marked), bytes) << c.name;
    }
}

// A part's bytes made at another place (the whole's top), checked for its own place, are what
// encoding the part there gives, and refused for the same reason it is refused there.
TEST(CanonicalEncoder, ReusedPartIsThePartEncodedThere) {
    struct Case {
        const char* name;
        VValue part;
        int level, depth;
    };
    const VValue board = map({{"nodes", map({{"c1", map({{"t", VText("card")}, {"x", VFloat(1.5)}})}})}, {"id", VText("b")}});
    // At level 5, 509 sequences reach level 513 for the encoder but, from depth 2, only depth 510
    // for the decoder; 507 reach 511 and 508. Extensions press on the decoder's limit instead:
    // from depth 2, 254 of them put the null at depth 510 and 256 put it at 514, while the encoder
    // is only at level 258.
    const std::vector<Case> cases = {
        {"a board two maps deep", board, 2, 2},
        {"a text", VText("t"), 1, 1},
        {"seqs just inside the limit there", nestedSeqs(kMaxNesting - 1), 2, 2},
        {"seqs just outside the limit there", nestedSeqs(kMaxNesting), 2, 2},
        // Deeper for the encoder than for the decoder: only the encoder's limit refuses it.
        {"inside the decoder's limit, outside the encoder's", nestedSeqs(kMaxNesting - 3), 5, 2},
        {"inside both limits", nestedSeqs(kMaxNesting - 5), 5, 2},
        {"extensions just inside the limit there", nestedExtensions(kMaxNesting / 2 - 2), 2, 2},
        {"extensions just outside the limit there", nestedExtensions(kMaxNesting / 2), 2, 2},
    };
    auto outcome = [](const std::function<Bytes()>& make) -> std::pair<std::string, Bytes> {
        try {
            return {"", make()};
        } catch (const UnsupportedValueException& e) {
            return {e.message(), {}};
        }
    };
    for (const Case& c : cases) {
        // Encoded outside outcome, so a part has to be within the encoder's limit when it stands
        // at the top, even if it is refused at its own place.
        const Bytes top = encodeCanonicalCbor(c.part);
        const auto fresh = outcome([&] { return *EncodedParts::encodePart(c.part, c.level, c.depth); });
        const auto reused = outcome([&] { return *EncodedParts::reusePart(c.part, c.level, c.depth, top); });
        EXPECT_EQ(reused.first, fresh.first) << c.name;
        EXPECT_EQ(reused.second, fresh.second) << c.name;
    }
    // Text the decoder refuses anywhere is refused with its message.
    const VValue bad = VText("\xc3\x28");
    const auto fresh = outcome([&] { return *EncodedParts::encodePart(bad, 1, 1); });
    const auto reused = outcome([&] { return *EncodedParts::reusePart(bad, 1, 1, encodeCanonicalCbor(bad)); });
    // Two accepted results would also have equal, empty messages, so the refusal itself is
    // required first.
    EXPECT_NE(fresh.first, "");
    EXPECT_EQ(reused.first, fresh.first);
}

} // namespace
