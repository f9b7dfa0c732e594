/*
 * Pins down the CBOR form of values and checks that encoding and decoding undo each other. Tables
 * pair values with expected hex, hex with expected descriptions, and bad input with exact messages
 * and byte offsets. Further tests cover the nesting limit and text that goes through parser,
 * encoder and decoder. Many values come from parsing short source text, so a parser fault can fail
 * encoder cases too. Loops report a failure together with its input and go on with the next case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/describe.hpp"
#include "velto/cbor.hpp"
#include "velto/limits.hpp"
#include "velto/text.hpp"

namespace velto {
namespace {

using testing::describe;
using testing::hex;

// Reads two hex digits per byte, so "f5f6" gives the bytes f5 and f6. A single digit left over at
// the end is ignored.
Bytes unhex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Puts the source behind the key v to make it a complete document, then returns the value of that
// first entry. The source must therefore be valid in value position.
VValuePtr rootEntry(const std::string& source) { return parse("v " + source).root()->as<VMap>()->entries()[0].value(); }

VValuePtr floating(double d) { return std::make_shared<VFloat>(d); }
// Goes through a decimal string and a big integer, so that cases can lie outside the 64-bit range.
VValuePtr integer(const char* decimal) { return std::make_shared<VInt>(mpz_class(decimal)); }
// Sets sign and payload bits directly, which the standard NaN constants do not allow.
double nanWithBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Cases sit on both sides of each point where the encoding changes width or form, since an
// off-by-one would show there first.
TEST(Encoder, Bytes) {
    struct Case {
        VValuePtr value;
        const char* hex;
    };
    // Integers take the shortest head: 23 fits in the first byte (17), 24 needs one more (1818),
    // 256 needs two (190100). A negative n is stored as -1 - n, so -25 becomes 24 under the
    // negative type (3818). Past 64 bits tags 2 and 3 take over. Map keys are ordered by encoded
    // bytes, so b, aa, a come out as a, b, aa. Floats use the narrowest width that is exact: 65504
    // fits a half, 65505 needs a single, 0.1 a double. Each NaN listed becomes f97e00.
    const std::vector<Case> cases = {
        {integer("0"), "00"}, {integer("23"), "17"}, {integer("24"), "1818"}, {integer("255"), "18ff"},
        {integer("256"), "190100"}, {integer("65535"), "19ffff"}, {integer("65536"), "1a00010000"},
        {integer("4294967296"), "1b0000000100000000"}, {integer("-1"), "20"}, {integer("-24"), "37"},
        {integer("-25"), "3818"}, {integer("18446744073709551615"), "1bffffffffffffffff"},
        {integer("18446744073709551616"), "c249010000000000000000"},
        {integer("-18446744073709551616"), "3bffffffffffffffff"},
        {integer("-18446744073709551617"), "c349010000000000000000"},
        {integer("9223372036854775807"), "1b7fffffffffffffff"}, {integer("-9223372036854775808"), "3b7fffffffffffffff"},
        {std::make_shared<VDecimal>(mpz_class(-2), mpz_class(150)), "c482211896"},
        {rootEntry("{ b 1, aa 2, a 3 }"), "a3616103616201626161" "02"},
        {rootEntry(":x"), "da000111d46178"},
        {rootEntry("@x"), "da000111d66178"},
        {rootEntry("-> @x"), "da000111d76178"},
        {rootEntry("2024-01"), "da000111da67323032342d3031"},
        {rootEntry("#md5:0102"), "da000111d88263"
                                 "6d6435420102"},
        {rootEntry("!e 1"), "da000111d982616501"},
        {rootEntry("pt 12"), "da000111d58281da000111d46270740c"},
        {rootEntry("@i pt 1"), "da000111d58282da000111d66169da000111d462707401"},
        {rootEntry("null"), "f6"}, {rootEntry("true"), "f5"}, {rootEntry("false"), "f4"},
        {rootEntry("\"\xC3\xA9\""), "62c3a9"}, {rootEntry("~hex:0102"), "420102"}, {rootEntry("[1, [], {}]"), "8301" "80a0"},
        {floating(0.0), "f90000"}, {floating(-0.0), "f98000"}, {floating(1.0), "f93c00"},
        {floating(std::numeric_limits<double>::infinity()), "f97c00"},
        {floating(-std::numeric_limits<double>::infinity()), "f9fc00"},
        {floating(std::numeric_limits<double>::quiet_NaN()), "f97e00"},
        {floating(nanWithBits(0xFFF8000000000001)), "f97e00"}, {floating(nanWithBits(0x7FF0000000000001)), "f97e00"},
        {floating(0.1), "fb3fb999999999999a"}, {floating(100000.0), "fa47c35000"}, {floating(65504.0), "f97bff"},
        {floating(65505.0), "fa477fe100"}, {floating(std::ldexp(1.0, -24)), "f90001"},
        {floating(std::ldexp(1.0, -25)), "fa33000000"}, {floating(std::ldexp(1.0, -14)), "f90400"},
        {floating(1.5), "f93e00"}, {floating(-2.0), "f9c000"}, {floating(5e-324), "fb0000000000000001"},
        {floating(std::ldexp(1.0, -149)), "fa00000001"},
        {std::make_shared<VTagged>(mpz_class(1), integer("5")), "c105"},
        {std::make_shared<VTagged>(mpz_class("18446744073709551615"), integer("5")), "dbffffffffffffffff05"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(encode(*c.value)), c.hex) << describe(*c.value);
}

// The two maps differ just in the comments on their entry. Equal bytes mean that comments are lost
// on the way through CBOR.
TEST(Encoder, CommentsDoNotChangeTheEncoding) {
    VMap withComments({MapEntry("a", integer("1"), {"one", "two"})});
    VMap without({MapEntry("a", integer("1"))});
    EXPECT_EQ(encode(withComments), encode(without));
}

// These trees are built by hand because parsed text cannot produce them: the parser rejects
// duplicate keys, creates no annotated value without annotations and builds no tagged values.
TEST(Encoder, Errors) {
    struct Case {
        VValuePtr value;
        const char* text;
    };
    // The tag numbers lie just outside the unsigned 64-bit range, at 2^64 and -1. The last map has
    // its equal keys apart, so comparing neighbours in the order given would miss them. There is
    // no source text to point to, and the position is 1:1.
    const std::vector<Case> cases = {
        {std::make_shared<VAnnotated>(std::vector<Annotation>{}, integer("1")), "1:1: annotated value has no annotations"},
        {std::make_shared<VTagged>(mpz_class("18446744073709551616"), integer("1")), "1:1: CBOR argument exceeds 64 bits"},
        {std::make_shared<VTagged>(mpz_class(-1), integer("1")), "1:1: CBOR argument exceeds 64 bits"},
        {std::make_shared<VMap>(std::vector<MapEntry>{MapEntry("a", integer("1")), MapEntry("a", integer("2"))}),
         "1:1: map contains duplicate keys"},
        {std::make_shared<VMap>(std::vector<MapEntry>{MapEntry("b", integer("1")), MapEntry("a", integer("2")),
                                                      MapEntry("b", integer("3"))}),
         "1:1: map contains duplicate keys"},
    };
    for (const auto& c : cases) {
        try {
            encode(*c.value);
            // Reached when encode() returns normally. It records a failure without throwing, so
            // the loop goes on.
            ADD_FAILURE() << "no error for " << describe(*c.value);
        } catch (const VeltoException& e) {
            EXPECT_EQ(e.toString(), c.text);
        }
    }
}

// Covers both directions: bytes must decode to the described value, and that value must encode to
// the same bytes again.
TEST(Decoder, Values) {
    struct Case {
        const char* hex;
        const char* description;
    };
    // Floats are described by the hex bits of the double they widen to: f90001 is 2^-24, shown as
    // 3e70000000000000 after the f. Decimals show mantissa and exponent unreduced, so c482211896
    // is 150e-2.
    const Case cases[] = {
        {"f6", "null"}, {"f5", "true"}, {"f4", "false"}, {"17", "23"}, {"3818", "-25"},
        {"1bffffffffffffffff", "18446744073709551615"}, {"3bffffffffffffffff", "-18446744073709551616"},
        {"c249010000000000000000", "18446744073709551616"}, {"c349010000000000000000", "-18446744073709551617"},
        {"f97e00", "f7ff8000000000000"}, {"f98000", "f8000000000000000"}, {"f90001", "f3e70000000000000"},
        {"fa47c35000", "f40f86a0000000000"}, {"fb3fb999999999999a", "f3fb999999999999a"},
        {"c482211896", "dec(150e-2)"}, {"c105", "tag1(5)"}, {"d8641a000186a0", "tag100(100000)"},
        {"a2616101616202", "{a=1,b=2}"}, {"8301" "80a0", "[1,[],{}]"}, {"62c3a9", "\"\xC3\xA9\""}, {"420102", "bytes(0102)"},
        {"da000111d46178", ":x"}, {"da000111d66178", "@x"}, {"da000111d76178", "->@x"},
        {"da000111da67323032342d3031", "ts(2024-01)"}, {"da000111d882636d6435420102", "#md5:0102"},
        {"da000111d982616501", "!e(1)"}, {"da000111d58282da000111d66169da000111d462707401", "ann(@i pt 1)"},
    };
    for (const auto& c : cases) {
        // Catching per case names the hex that was refused and lets the remaining cases run.
        try {
            const auto bytes = unhex(c.hex);
            const auto value = decode(bytes);
            EXPECT_EQ(describe(*value), c.description) << c.hex;
            // Comparing bytes also catches a decoder that accepts a value but loses a detail which
            // the description does not show.
            EXPECT_EQ(encode(*value), bytes) << c.hex;
        } catch (const VeltoException& e) {
            ADD_FAILURE() << c.hex << ": " << e.toString();
        }
    }
}

// Checks the position as well as the text of each error, because the offset is what leads a user
// to the bad byte.
TEST(Decoder, ErrorsWithByteOffset) {
    struct Case {
        const char* hex;
        std::size_t offset;
        const char* message;
    };
    // Shared by the cases where the input is well-formed but not in the one accepted form, such as
    // 23 written in two bytes (1817).
    const char* const deterministic = "encoding is valid CBOR but is not the required deterministic encoding";
    // For non-deterministic input the offset is the first byte that differs from the required
    // form: f97e01 differs from f97e00 at byte 2. A duplicate key is reported where the repeated
    // key begins, even when it is spelled with a longer head. Wrong content inside a tag is
    // reported at the tag, so the same fault moves to byte 1 inside an array. For truncated input
    // the offset is where the absent argument, content or item should begin, not necessarily the
    // end of the input. Huge claimed lengths must end in an error as well.
    const Case cases[] = {
        {"", 0, "unexpected end of input"},
        {"f5f6", 1, "trailing data after the first value"},
        {"1817", 0, deterministic},
        {"f97e01", 2, deterministic},
        {"fb7ff8000000000000", 0, deterministic},
        {"fa3f800000", 0, deterministic},
        {"a10102", 1, "velto v0 map keys must be text strings"},
        {"a2616201616102", 2, deterministic},
        {"a2616101616102", 4, "duplicate map key"},
        {"a26161017801610102", 4, "duplicate map key"},
        {"a3616101616202616101", 7, "duplicate map key"},
        {"a36162016161026162", 7, "duplicate map key"},
        {"c248" "0100000000000000", 0, "bignum tag used for a value representable by a major type"},
        {"c249" "000100000000000000", 0, "bignum magnitude must be non-empty with no leading zero"},
        {"c240", 0, "bignum magnitude must be non-empty with no leading zero"},
        {"c301", 0, "bignum tag must contain a byte string"},
        {"9f", 0, "indefinite lengths are forbidden"},
        {"5f", 0, "indefinite lengths are forbidden"},
        {"ff", 0, "indefinite lengths are forbidden"},
        {"81ff", 1, "indefinite lengths are forbidden"},
        {"1c", 0, "reserved CBOR additional information"},
        {"821e", 1, "reserved CBOR additional information"},
        {"f7", 0, "unsupported CBOR simple value 23"},
        {"f820", 0, "unsupported CBOR simple value 24"},
        {"f0", 0, "unsupported CBOR simple value 16"},
        {"fc", 0, "unsupported CBOR simple value 28"},
        {"18", 1, "unexpected end of input"},
        {"1a0001", 1, "unexpected end of input"},
        {"f93c", 1, "unexpected end of input"},
        {"8201", 2, "unexpected end of input"},
        {"6461", 1, "unexpected end of input"},
        {"5bffffffffffffffff", 9, "length does not fit this platform"},
        {"5b7fffffffffffffff", 9, "unexpected end of input"},
        {"9b7fffffffffffffff", 9, "unexpected end of input"},
        {"62c328", 0, "text string is not UTF-8"},
        {"63eda080", 0, "text string is not UTF-8"},
        {"8162c328", 1, "text string is not UTF-8"},
        {"c48101", 0, "decimal tag must contain [exponent, mantissa] integers"},
        {"c482f601", 0, "decimal tag must contain [exponent, mantissa] integers"},
        {"c401", 0, "decimal tag must contain [exponent, mantissa] integers"},
        {"da000111d401", 0, "symbol tag must contain text"},
        {"da000111d601", 0, "identifier tag must contain text"},
        {"da000111d701", 0, "reference tag must contain text"},
        {"da000111da01", 0, "timestamp tag must contain text"},
        {"da000111d58001", 0, "annotated tag must contain [annotations, value]"},
        {"da000111d5820101", 0, "annotated tag must contain [annotations, value]"},
        {"da000111d5828001", 0, "annotation list must not be empty"},
        {"da000111d582816161" "01", 0, "annotations must be symbols or identifiers"},
        {"da000111d88201" "40", 0, "hash must contain algorithm text and digest bytes"},
        {"da000111d882616101", 0, "hash must contain algorithm text and digest bytes"},
        {"da000111d9820101", 0, "extension must contain name text and a value"},
        {"da000111d981" "6165", 0, "extension must contain name text and a value"},
        {"82da000111d401" "01", 1, "symbol tag must contain text"},
        {"c1c1c1", 3, "unexpected end of input"},
    };
    for (const auto& c : cases) {
        try {
            decode(unhex(c.hex));
            ADD_FAILURE() << "no error for " << c.hex;
        } catch (const VeltoException& e) {
            EXPECT_EQ(e.message(), "CBOR byte " + std::to_string(c.offset) + ": " + c.message) << c.hex;
            // Binary input has no lines, so the line stays 1 and the column is the byte offset
            // counted from one: offset 4 gives column 5.
            EXPECT_EQ(e.line(), 1u) << c.hex;
            EXPECT_EQ(e.column(), c.offset + 1) << c.hex;
        }
    }
}

TEST(Cbor, NestingLimit) {
    // Each kind of container in turn: arrays, maps and tags each count one level.
    struct Case {
        // Bytes that open a container up to its one child: an array of one item, a map with the
        // key a, or a tag. Repeating them nests one level each time.
        const char* open;
        std::size_t openBytes;
    };
    const Case cases[] = {{"81", 1}, {"a16161", 3}, {"c1", 1}};
    for (const auto& c : cases) {
        // Nests the opener depth times around the integer 1, so the input is complete and depth is
        // the sole reason to refuse it.
        auto build = [&](std::size_t depth) {
            std::string text;
            for (std::size_t i = 0; i < depth; ++i) text += c.open;
            return unhex(text + "01");
        };
        // Exactly at the limit, both decoding and encoding must succeed.
        const auto fits = build(kMaxNestingDepth);
        const auto value = decode(fits);
        EXPECT_EQ(encode(*value), fits);
        try {
            decode(build(kMaxNestingDepth + 1));
            ADD_FAILURE() << "no error for " << c.open;
        } catch (const VeltoException& e) {
            // The error points at the first opener beyond the limit, which follows 512 complete
            // ones. For the three-byte map opener that is byte 512 * 3 = 1536.
            EXPECT_EQ(e.message(), "CBOR byte " + std::to_string(kMaxNestingDepth * c.openBytes) +
                                       ": nesting deeper than 512 levels");
        }
    }
    // The encoder refuses what the decoder would refuse.
    VValuePtr deep = integer("1");
    // The bound is inclusive, so the loop wraps the integer in 513 sequences, one more than
    // allowed.
    for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) deep = std::make_shared<VSeq>(std::vector<VValuePtr>{deep});
    try {
        encode(*deep);
        ADD_FAILURE() << "no error";
    } catch (const VeltoException& e) {
        EXPECT_EQ(e.toString(), "1:1: nesting deeper than 512 levels");
    }
    // Hostile depth fails cleanly.
    EXPECT_THROW(decode(Bytes(1'000'000, 0x81)), VeltoException);
    // Arrays and tags are both tried. The depth check has to come before the recursion, or a
    // million openers could exhaust the stack instead of throwing.
    EXPECT_THROW(decode(Bytes(1'000'000, 0xc1)), VeltoException);
}

// Text corpus → value → CBOR → value: same tree, and the bytes are stable.
TEST(Cbor, RoundTripsAVariedCorpus) {
    // Covers big integers of both signs, float extremes, decimals with trailing zeros and an
    // exponent too large for 64 bits, escapes and non-ASCII text, empty strings, keys and byte
    // strings, nested annotations and a table.
    const char* corpus[] = {
        "a 1, b -1, c 0, big 123456789012345678901234567890, neg -98765432109876543210987654321",
        "f [1.0f, -0.0f, 0.1f, 1e300f, 5e-324f, nan, inf, -inf, 65504.0f, 1.5e-7f]",
        "d [1.50, 1.5, 15e0, -2e3, 0.005, 1e-30000, 123456789012345678901234567890.5, 1e99999999999999999999]",
        "t \"\", u \"h\xC3\xA9llo \xF0\x9F\x98\x80\", e \"\\n\\t\\\"\"",
        "b ~hex:, c ~hex:00ff10, h #sha256:00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
        "s :sym, q :\"a b\", i @id, r -> @id, ts 2024-01-02T10:30:00.5+01:00",
        "x !ext { a [pt 1, @id em 2, !inner :v] }",
        "m { z 1, yy 2, x 3, \"\" 4, \"\xC3\xA9\" 5, aaaa { b [] } }",
        "tbl [| a b\n| 1 \"x\"\n| 2 \"y\"\n]",
    };
    for (const char* source : corpus) {
        try {
            const auto original = parse(source).root();
            const auto bytes = encode(*original);
            const auto decoded = decode(bytes);
            // Comparing descriptions instead of numbers lets the nan item match, since a NaN is
            // not equal to itself.
            EXPECT_EQ(describe(*decoded, true), describe(*original, true)) << source;
            EXPECT_EQ(encode(*decoded), bytes) << source;
            // The formatted text has to agree too, so a value that went through CBOR can be
            // written out just like the parsed one.
            EXPECT_EQ(formatValue(*decoded), formatValue(*original)) << source;
        } catch (const VeltoException& e) {
            ADD_FAILURE() << source << ": " << e.toString();
        }
    }
}

// 1.5 and 1.50 are equal as numbers but hold different mantissa and exponent pairs. Reducing
// 150e-2 to 15e-1 in either direction would drop the written precision and fail here.
TEST(Cbor, DecimalsStayDistinct) {
    const auto a = decode(encode(VDecimal(mpz_class(-1), mpz_class(15))));
    const auto b = decode(encode(VDecimal(mpz_class(-2), mpz_class(150))));
    EXPECT_EQ(describe(*a), "dec(15e-1)");
    EXPECT_EQ(describe(*b), "dec(150e-2)");
}

}  // namespace
}  // namespace velto
