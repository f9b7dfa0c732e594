// Block readers, the forced text-or-bytes spelling and UTF-8 validation against an independent
// decoder.

#include <gtest/gtest.h>

#include <random>

#include "repo.hpp"
#include "support/show.hpp"

namespace programs::testing {
namespace {

using namespace git_repository;

// Results are compared in their shown form, so a difference in kind or nesting fails as well as a
// difference in value.
std::string formatOf(const Value& block) { return show(f_gi_format(block)); }

// The reader returns the algorithm with its digest length in bytes, 20 or 32. An unknown symbol, a
// text or an annotated symbol does not raise an error but falls back to SHA-1.
TEST(GitReaders, OnlyABareSha256SymbolSelectsSha256) {
    const std::string sha1 = show(L({Txt("sha1"), Value::integer(20)}));
    EXPECT_EQ(formatOf(TM()), sha1);
    EXPECT_EQ(formatOf(TM({{"object-format", Sym("sha1")}})), sha1);
    EXPECT_EQ(formatOf(TM({{"object-format", Sym("md5")}})), sha1);
    EXPECT_EQ(formatOf(TM({{"object-format", T("sha256")}})), sha1);
    EXPECT_EQ(formatOf(TM({{"object-format", Ann(Sym("sha256"), {Sym("x")})}})), sha1);
    EXPECT_EQ(formatOf(TM({{"object-format", Sym("sha256")}})), show(L({Txt("sha256"), Value::integer(32)})));
}

// The expected verdict on the spelling and the expected bytes are separate: a wrongly spelled
// value can still yield its bytes, as "bytes a" does with {97}.
struct BytesCase {
    const char* label;
    Value value;
    bool right;
    Bytes bytes;
};

// Text is required whenever the bytes allow it. A carriage return, a leading byte-order mark, a
// delete or invalid UTF-8 forces bytes, while tab and line feed do not. Null and absent count as
// rightly spelled with no bytes; an integer or an annotated text is wrong and yields none.
TEST(GitReaders, BytesSpellingIsForcedByTheBytes) {
    const BytesCase cases[] = {
        {"text a", T("a"), true, {97}},
        {"bytes a", Bin(Bytes{97}), false, {97}},
        {"bytes 255", Bin(Bytes{255}), true, {255}},
        {"empty text", T(""), true, {}},
        {"empty bytes", Bin(Bytes{}), false, {}},
        {"int", I(5), false, {}},
        {"null", N(), true, {}},
        {"absent", Value::list({Txt("absent")}), true, {}},
        {"annotated text", Ann(T("a"), {Sym("x")}), false, {}},
        {"text with carriage return", T("a\rb"), false, {97, 13, 98}},
        {"bytes with carriage return", Bin(Bytes{97, 13, 98}), true, {97, 13, 98}},
        {"bom then x as bytes", Bin(Bytes{239, 187, 191, 'x'}), true, {239, 187, 191, 'x'}},
        {"bom then x as text", T("\xef\xbb\xbfx"), false, {239, 187, 191, 'x'}},
        {"tab and line feed text", T("a\tb\n"), true, {97, 9, 98, 10}},
        {"delete as bytes", Bin(Bytes{127}), true, {127}},
    };
    for (const BytesCase& c : cases) {
        Value got = f_gi_bytes(c.value);
        EXPECT_EQ(got.items()[0].asBool(), c.right) << c.label;
        EXPECT_EQ(got.items()[1].asBytes(), c.bytes) << c.label;
    }
}

TEST(GitReaders, InvalidUtf8IsNotSafe) {
    // Covers overlong forms (192 128 for U+0000, 224 159 191 for U+07FF, 240 143 191 191 for
    // U+FFFF), a surrogate, values above U+10FFFF, a stray continuation byte and sequences cut
    // short, one of them after valid ASCII.
    const Bytes invalid[] = {{192, 128}, {237, 160, 128}, {244, 144, 128, 128}, {226, 130}, {128}, {245, 128, 128, 128},
                             {224, 159, 191}, {240, 143, 191, 191}, {97, 226, 130}};
    for (const Bytes& b : invalid) {
        EXPECT_FALSE(f_gi_utf8_valid(Value::bytes(b)).asBool()) << show(Value::bytes(b));
        EXPECT_FALSE(f_gi_safe(Value::bytes(b)).asBool());
    }
    // The neighbours just inside those limits: U+007F, U+0080, U+D7FF, U+10FFFF and U+10000, plus
    // empty input. Only validity is checked, since a delete is valid UTF-8 and still forces the
    // bytes spelling.
    const Bytes valid[] = {{}, {0x7f}, {194, 128}, {237, 159, 191}, {244, 143, 191, 191}, {240, 144, 128, 128}};
    for (const Bytes& b : valid) EXPECT_TRUE(f_gi_utf8_valid(Value::bytes(b)).asBool()) << show(Value::bytes(b));
    // A byte-order mark is tested only over three bytes; two of its bytes are cut UTF-8 anyway.
    EXPECT_FALSE(f_gi_safe(Value::bytes(Bytes{239, 187, 191})).asBool());
    // The mark matters only at the start; after an "e" the same three bytes are ordinary text.
    EXPECT_TRUE(f_gi_safe(Value::bytes(Bytes{'e', 239, 187, 191})).asBool());
}

// Decodes by bit pattern alone, then demands the shortest encoding of a scalar value.
bool independentValid(const Bytes& b) {
    std::size_t i = 0;
    while (i < b.size()) {
        const unsigned lead = b[i];
        // The count of leading one bits gives the length. Zero marks a continuation byte or a lead
        // of 0xf8 and above, neither of which can start a character.
        int len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // Must come before the loop below, which reads len - 1 further bytes without a bounds
        // check.
        if (len == 0 || i + static_cast<std::size_t>(len) > b.size()) return false;
        // The mask keeps the payload bits of the lead: 0x1f, 0x0f or 0x07 for two, three or four
        // bytes.
        std::uint32_t cp = len == 1 ? lead : lead & (0x7fu >> len);
        for (int k = 1; k < len; ++k) {
            if ((b[i + static_cast<std::size_t>(k)] >> 6) != 2) return false;
            cp = (cp << 6) | (b[i + static_cast<std::size_t>(k)] & 0x3f);
        }
        // Catches overlong forms: 192 128 decodes to 0, which needs one byte and not two, so it is
        // refused.
        const int shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (shortest != len || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// Tries every input of one, two and three bytes, then samples four-byte ones, where trying them
// all would take over four billion runs.
TEST(GitReaders, Utf8ValidationAgreesWithAnIndependentDecoder) {
    std::size_t checked = 0;
    auto agree = [&checked](const Bytes& b) {
        ++checked;
        return f_gi_utf8_valid(Value::bytes(b)).asBool() == independentValid(b);
    };
    for (unsigned a = 0; a < 256; ++a) {
        ASSERT_TRUE(agree({static_cast<std::uint8_t>(a)})) << a;
        for (unsigned b = 0; b < 256; ++b) {
            ASSERT_TRUE(agree({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)})) << a << " " << b;
            for (unsigned c = 0; c < 256; ++c) {
                const Bytes three = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)};
                if (!agree(three)) FAIL() << a << " " << b << " " << c;
            }
        }
    }
    // The fixed seed makes each run draw the same samples, so a failure can be repeated.
    std::mt19937 random(43);
    for (int i = 0; i < 200000; ++i) {
        Bytes four(4);
        // Leads near the four-byte range, so that most samples reach the interesting cases.
        four[0] = static_cast<std::uint8_t>(0xe8 + random() % 24);
        // Draws from 0x70 to 0xcf, where 64 of the 96 values are continuation bytes. About 8 in 27
        // samples thus have three good trailing bytes, and the rest break at varying places.
        for (int k = 1; k < 4; ++k) four[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(0x70 + random() % 0x60);
        ASSERT_TRUE(agree(four)) << show(Value::bytes(four));
    }
    // The full sweep alone makes 256 + 65,536 + 16,777,216 = 16,843,008 calls, so the bound fails
    // if the loops are ever cut down.
    EXPECT_GT(checked, 16000000u);
}

TEST(GitReaders, RowsMembersAndDigestsDegradeOnOtherKinds) {
    // One text among map rows empties the whole list.
    EXPECT_EQ(f_gi_rows(S({TM(), T("x"), TM()})).items().size(), 0u);
    // Annotations on the sequence and on its rows are looked through here, unlike in the lookup by
    // key below.
    EXPECT_EQ(f_gi_rows(Ann(S({Ann(TM(), {Sym("a")}), TM()}), {Sym("b")})).items().size(), 2u);
    EXPECT_EQ(f_gi_rows(TM()).items().size(), 0u);
    // Members with a key that is not a text are never seen; the first of two equal keys counts.
    Value objects = M({{I(1), TM()}, {T("a"), I(1)}, {T("a"), I(2)}});
    // Listing keeps both members with the equal key, in order; only the lookup settles on the
    // first.
    EXPECT_EQ(show(f_gi_members(objects)), show(L({L({Txt("a"), I(1)}), L({Txt("a"), I(2)})})));
    EXPECT_EQ(show(f_gi_raw(objects, Txt("a"))), show(I(1)));
    // Even an empty annotation list stops the map from being read as one, so the key comes back
    // absent.
    EXPECT_EQ(show(f_gi_raw(Ann(objects, {}), Txt("a"))), show(Value::list({Txt("absent")})));
    // Digests: only a bare hash whose digest item is a bytes node.
    EXPECT_EQ(show(f_gi_digest(Hash("sha1", "AB01"))), show(L({Value::boolean(true), Txt("ab01")})));
    // Each value departs from the accepted shape in one way: an annotation outside, an annotation
    // on the digest item, a missing item, a plain text, or one item too many.
    const Value unread[] = {Ann(Hash("sha1", "ab"), {Sym("x")}), Tag("70104", S({T("sha1"), Ann(node::bytesHex("ab"))})),
                            Tag("70104", S({T("sha1")})), T("ab"), Tag("70104", S({T("sha1"), node::bytesHex("ab"), N()}))};
    for (const Value& v : unread) EXPECT_EQ(show(f_gi_digest(v)), show(L({Value::boolean(false), Txt("")}))) << show(v);
}

TEST(GitReaders, AnUnpairedSurrogateStopsTheRunWhenItsBytesAreNeeded) {
    // Built from a single UTF-16 unit because an unpaired surrogate has no valid UTF-8 form to
    // write as a literal.
    Value lone = node::text(Value::textFromUtf16(std::u16string(1, u'\xd800')));
    // The reader throws here instead of returning a false verdict, so callers get no pair at all
    // for such a text.
    EXPECT_EQ(argumentError([&] { f_gi_bytes(lone); }), "invalid Unicode scalar");
}

}  // namespace
}  // namespace programs::testing
