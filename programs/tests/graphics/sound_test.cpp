/*
 * Checks the sound vocabulary from its number readers up to the whole block checker. Small
 * builders assemble node trees for segments, spans and tiers; runSounds passes each block and its
 * context to f_pg_sound and compares the findings, written as "code @ path: message", in exact
 * order. The reader tests come first because rates, frame counts and span positions are numbers of
 * the kinds they cover. The last test runs one block both directly and through dispatch, which
 * must agree.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../../src/graphics/sound_readers.hpp"
#include "programs/graphics/sound.hpp"
#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::graphics;
using namespace programs::graphics::sound;
using Findings = std::vector<std::string>;

// Pads to eight lower-case digits, most significant first, so 1 becomes "00000001". The ninth byte
// of the buffer holds the terminating null.
std::string hexWord(std::uint32_t w) {
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08x", w);
    return buffer;
}
// A segment of frames x channels over a typed array of the tag with the given hex.
Value segment(Value frames, Value channels, long long tag, std::string hex) {
    return Tag("40", S({S({frames, channels}), Typed(tag, hex)}));
}
// The byte count is given apart from frames and channels so that a case can make them disagree.
// Each byte becomes two zero digits: segment(5, 1, 73, 10) carries five 16-bit elements, and 9
// bytes would be a wrong shape.
Value segment(long long frames, long long channels, long long tag, std::size_t bytes) {
    return segment(I(frames), I(channels), tag, std::string(bytes * 2, '0'));
}
// Builds the spelled-out form of a tag, with the name "unknown/40" in place of tag 40. The segment
// tests expect it to be read like the tag itself.
Value extension(std::string_view tag, Value content) { return Tag("70105", S({T("unknown/" + std::string(tag)), content})); }
// The marks replace the default rather than add to it, so a case can give a rate another unit, or
// two units, through the same helper.
Value hz(Value rate, std::vector<Value> marks = {Sym("Hz")}) { return Ann(rate, std::move(marks)); }
// The second argument is a length, not an end: span(2, 10) ends at frame 12.
Value span(Value at, Value length) { return TM({{"at", at}, {"for", length}}); }
Value tier(Value name, std::vector<Value> spans) { return TM({{"name", name}, {"spans", S(spans)}}); }

// An empty expected list means that the block must yield no findings at all, which is also how
// cases show that a rule does not apply.
struct SoundCase {
    std::string label;
    Value block;
    Value context;
    Findings expected;
};
// Whole vectors are compared, so a missing, extra or reordered finding fails the case. The label
// identifies the row, and the remaining rows still run.
void runSounds(const std::vector<SoundCase>& cases) {
    for (const SoundCase& c : cases) EXPECT_EQ(findingsOf(f_pg_sound(c.block, c.context)), c.expected) << c.label;
}

// Trailing zeros move from the digits into the exponent: 48000 gives 48 and 3, and 4800 with
// exponent -2 gives 48 and 0. The exponent is clamped to a thousand million either way before
// those zeros are added, which is how 70 with exponent 12345678901 ends at 1000000001. Zero is
// reduced to one form, without sign or exponent.
TEST(SoundNumbers, NormalisedNumbersAndClampedExponents) {
    struct Row {
        std::string label;
        Value node;
        std::string expected;  // "negative digits exponent" or "none"
    };
    const std::vector<Row> rows = {
        {"int", I(48000), "+ 48 3"},
        {"negative int", I(-120), "- 12 1"},
        {"zero", I(0), "+ 0 0"},
        {"zero decimal keeps no sign", Dec(5, 0), "+ 0 0"},
        {"decimal", Dec(-2, 4800), "+ 48 0"},
        {"annotated decimal", Layers(Dec(-3, -25), 2), "- 25 -3"},
        {"nine-digit exponent", Dec("999999999", "1"), "+ 1 999999999"},
        {"ten-digit exponent", Dec("1000000000", "7"), "+ 7 1000000000"},
        {"ten-digit negative exponent", Dec("-9999999999", "7"), "+ 7 -1000000000"},
        {"clamped exponent still gains trailing zeros", Dec("12345678901", "70"), "+ 7 1000000001"},
        {"decimal with annotated item", Tag("4", S({Ann(I(1)), I(2)})), "none"},
        {"text", T("1"), "none"},
    };
    for (const Row& r : rows) {
        Number n;
        const std::string got = f_sd_number(r.node, n) ? std::string(n.negative ? "-" : "+") + " " + n.digits + " " + std::to_string(n.exponent) : "none";
        EXPECT_EQ(got, r.expected) << r.label;
    }
}

// Wholeness depends on the value, not the spelling: 1200 with exponent -2 is 12, while 15 with
// exponent -1 is refused. The limits are the exact ends of the signed 64-bit range, whose negative
// side reaches one further than the positive.
TEST(SoundNumbers, WholeNumbersAreExactWithinSixtyFourBits) {
    struct Row {
        std::string label;
        Value node;
        bool whole;
        std::int64_t value;
    };
    const std::vector<Row> rows = {
        {"small", I(12), true, 12},
        {"trailing zeros of a fraction", Dec(-2, 1200), true, 12},
        {"a fraction", Dec(-1, 15), false, 0},
        {"zero with a negative exponent", Dec(-9, 0), true, 0},
        {"18 digits", I("999999999999999999"), true, 999999999999999999},
        {"10^18 is read exactly", I("1000000000000000000"), true, 1000000000000000000},
        {"2 x 10^18 is read exactly", Dec(18, 2), true, 2000000000000000000},
        {"int64 max", I("9223372036854775807"), true, INT64_MAX},
        {"int64 max + 1", I("9223372036854775808"), false, 0},
        {"int64 min", I("-9223372036854775808"), true, INT64_MIN},
        {"int64 min - 1", I("-9223372036854775809"), false, 0},
        {"20 digits", I("10000000000000000000"), false, 0},
        {"19 digits by exponent, above max", Dec(18, 93), false, 0},
        {"ten-digit exponent", Dec("1000000000", "1"), false, 0},
        {"negative ten-digit exponent", Dec("-1000000000", "1"), false, 0},
        {"not a number", T("1"), false, 0},
    };
    for (const Row& r : rows) {
        const Whole w = f_sd_whole(r.node);
        EXPECT_EQ(w.whole, r.whole) << r.label;
        // The value is checked for refused rows too, so it must be 0 whenever whole is false.
        EXPECT_EQ(w.value, r.value) << r.label;
    }
}

TEST(SoundFinite, AgreesWithFloatClassification) {
    // The expected answer comes from reinterpreting the same bits as a float. A 32-bit float is
    // infinite or NaN exactly when all eight exponent bits are set, so 7f7fffff is still finite
    // and 7f800000 is not.
    auto oracle = [](std::uint32_t w) { return std::isfinite(std::bit_cast<float>(w)); };
    const std::vector<std::uint32_t> boundaries = {0x00000000, 0x80000000, 0x7f7fffff, 0xff7fffff, 0x7f800000, 0xff800000,
                                                   0x7f800001, 0x7fc00000, 0xffc00000, 0x7fffffff, 0xffffffff, 0x00800000,
                                                   0x3f800000, 0x7f000000, 0x7e800000, 0x00000001};
    for (std::uint32_t w : boundaries) {
        EXPECT_EQ(f_sd_finite_hex(hexWord(w)), oracle(w)) << hexWord(w);
        // Hex digits must give the same answer in either case, so each boundary word is tried
        // again in capitals.
        std::string upper = hexWord(w);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(f_sd_finite_hex(upper), oracle(w)) << upper;
    }
    // The fixed seed makes a failing word reproducible.
    std::mt19937 rng(40);
    std::uniform_int_distribution<std::uint32_t> exponentBits(0, 1);
    for (int i = 0; i < 1000000; ++i) {
        std::uint32_t w = rng();
        // Setting all the exponent bits makes the word an infinity or a NaN. A plain random word
        // would be one only about once in 256 draws.
        if (exponentBits(rng)) w |= 0x7f800000;  // half of them on the non-finite boundary's side
        ASSERT_EQ(f_sd_finite_hex(hexWord(w)), oracle(w)) << hexWord(w);
    }
    // Every group is read; a trailing incomplete group is not.
    EXPECT_FALSE(f_sd_finite_hex("000000000000000000000000ff800000"));
    // The last four digits would begin an infinity, but a group needs eight, so they do not count.
    EXPECT_TRUE(f_sd_finite_hex("3f8000007f80"));
    // Malformed text raises an error instead of answering false. An odd number of digits is
    // refused, and so is a non-hex character, even in a trailing group too short to be judged.
    EXPECT_EQ(argumentError([] { f_sd_finite_hex("7f80000"); }), "invalid hexadecimal bytes");
    EXPECT_EQ(argumentError([] { f_sd_finite_hex("7f80000g"); }), "invalid hexadecimal bytes");
    EXPECT_EQ(argumentError([] { f_sd_finite_hex("00000000zz"); }), "invalid hexadecimal bytes");
}

// Covers the three entries that do not depend on the signal. The rate rules apply to a number with
// a single unit mark, so an unannotated -5 passes, while a map among the marks is not counted as a
// unit. The whole-number rule for rates is wider than f_sd_whole: 1 with exponent 1000000000
// passes here though it does not fit 64 bits.
TEST(SoundProgram, RateAccompanimentAndSource) {
    const std::string notHertz = "rate-not-hertz @ rate: is not in Hz, and a frame is counted in Hz";
    const std::string notWhole = "rate-not-whole @ rate: is not a positive whole number of frames a second";
    // A film reference is matched against the identifier marks on these blocks, not against their
    // keys, so Ref("a") finds the entry "anim". A name borne by two blocks, or a block with two
    // identifier marks, counts as not declared.
    const Value document = TM({
        {"anim", Ann(TM({{"conforms", Ref("vocab/animation/v0")}}), {Ident("a")})},
        {"chor", Ann(TM({{"conforms", Ann(Ref("vocab/choreography/v0"), {Sym("external")})}}), {Ident("c")})},
        {"plain", Ann(TM({}), {Ident("p")})},
        {"graphic", Ann(TM({{"conforms", Ref("vocab/graphic/v0")}}), {Ident("g")})},
        {"twice1", Ann(TM({{"conforms", Ref("vocab/animation/v0")}}), {Ident("t")})},
        {"twice2", Ann(TM({{"conforms", Ref("vocab/animation/v0")}}), {Ident("t")})},
        {"qualified", Ann(TM({{"conforms", Ann(Ref("vocab/animation/v0"), {T("external")})}}), {Ident("q")})},
        {"double", Ann(TM({{"conforms", Ref("vocab/animation/v0")}}), {Ident("d"), Ident("d")})},
    });
    // The document sits under its own key in the context and is annotated here, so the lookup has
    // to see through that layer.
    const Value ctx = TM({{"document", Ann(document)}});
    auto film = [](Value f) { return TM({{"accompanies", TM({{"film", f}})}}); };
    const std::string noBlock = "accompanies-not-a-film @ accompanies.film: is declared by no block in this document";
    const std::string noClock = "accompanies-not-a-film @ accompanies.film: is written against a vocabulary that has no film clock";
    // A rate of 0 in another unit breaks both rate rules, and the unit finding comes first.
    // Likewise the film is reported before the position, even where "at" is written first. For a
    // converted source it is enough that the file entry exists; a null value satisfies the rule.
    runSounds({
        {"48000 Hz", TM({{"rate", hz(I(48000))}}), TM({}), {}},
        {"kHz", TM({{"rate", hz(I(48), {T("kHz")})}}), TM({}), {notHertz}},
        {"fraction", TM({{"rate", hz(Dec(-1, 441))}}), TM({}), {notWhole}},
        {"whole by trailing zeros", TM({{"rate", hz(Dec(-2, 4410000))}}), TM({}), {}},
        {"both", TM({{"rate", hz(I(0), {Ident("s")})}}), TM({}), {notHertz, notWhole}},
        {"negative", TM({{"rate", hz(I(-1))}}), TM({}), {notWhole}},
        {"positive ten-digit exponent is whole", TM({{"rate", hz(Dec("1000000000", "1"))}}), TM({}), {}},
        {"negative ten-digit exponent", TM({{"rate", hz(Dec("-1000000000", "1"))}}), TM({}), {notWhole}},
        {"unannotated", TM({{"rate", I(-5)}}), TM({}), {}},
        {"a map annotation is not counted", TM({{"rate", hz(I(-1), {Sym("Hz"), TM({})})}}), TM({}), {notWhole}},
        {"two units are not checked", TM({{"rate", hz(I(-1), {Sym("Hz"), T("s")})}}), TM({}), {}},
        {"unit over a text rate", TM({{"rate", hz(T("48000"), {T("kHz")})}}), TM({}), {}},
        {"film unknown", film(Ref("zz")), ctx, {noBlock}},
        {"animation", film(Ref("a")), ctx, {}},
        {"external choreography", film(Ref("c")), ctx, {}},
        {"no conforms", film(Ref("p")), ctx, {noClock}},
        {"graphic", film(Ref("g")), ctx, {noClock}},
        {"two blocks", film(Ref("t")), ctx, {noBlock}},
        {"qualifier as text declares nothing", film(Ref("q")), ctx, {noBlock}},
        {"two identifier marks", film(Ref("d")), ctx, {noBlock}},
        {"annotated film is not checked", film(Ann(Ref("zz"))), ctx, {}},
        {"no document", film(Ref("a")), TM({}), {noBlock}},
        {"at 0", TM({{"accompanies", TM({{"at", I(0)}})}}), TM({}), {}},
        {"at -1", TM({{"accompanies", TM({{"at", I(-1)}})}}), TM({}), {"accompanies-negative @ accompanies.at: is below zero"}},
        {"at -0.5 after the film", TM({{"accompanies", TM({{"at", Dec(-1, -5)}, {"film", Ref("g")}})}}), ctx,
         {noClock, "accompanies-negative @ accompanies.at: is below zero"}},
        {"at a text", TM({{"accompanies", TM({{"at", T("-1")}})}}), TM({}), {}},
        {"converted without file", TM({{"source", TM({{"method", Sym("converted")}})}}), TM({}), {"source-file-absent @ source: is :converted and names no :file"}},
        {"converted with a null file", TM({{"source", TM({{"method", Sym("converted")}, {"file", N()}})}}), TM({}), {}},
        {"recorded", TM({{"source", TM({{"method", Sym("recorded")}})}}), TM({}), {}},
        {"annotated method", TM({{"source", Ann(TM({{"method", Ann(Sym("converted"))}}))}}), TM({}), {}},
    });
}

// The byte length must equal frames times channels times element size: 10 x 2 needs 40 bytes at 16
// bits and 80 as floats. A segment with no frames gets its own message in place of the product
// check. Shape, channel and finite checks are independent, so one segment can fail several. Forms
// that cannot be read as a segment are passed over without a finding.
TEST(SoundProgram, Segments) {
    const std::string noFrames = "segment-shape @ segments.0: holds no frames";
    const std::string shape = "holds other than frames times channels elements";
    const std::string channels = "has other than one or two channels";
    const std::string nonFinite = "holds an element that is NaN or infinite";
    // In the disagreeing case, the unreadable item at index 1 is skipped but still counts in the
    // paths. Segment 2 is held against segment 0 for both type and channels, and those findings
    // follow the per-segment ones, so segment 4 is reported before it. When the first item cannot
    // be read, nothing is compared.
    runSounds({
        {"10 x 2 of 16 bits", TM({{"segments", S({segment(10, 2, 73, 40)})}}), TM({}), {}},
        {"10 x 2 of floats", TM({{"segments", S({segment(10, 2, 81, 80)})}}), TM({}), {}},
        {"10 x 2 of 16 bits, 41 bytes", TM({{"segments", S({segment(10, 2, 73, 41)})}}), TM({}), {"segment-shape @ segments.0: " + shape}},
        {"no frames", TM({{"segments", S({segment(0, 2, 73, 2)})}}), TM({}), {noFrames}},
        {"three channels, matching bytes", TM({{"segments", S({segment(1, 3, 73, 6)})}}), TM({}), {"channels-unsupported @ segments.0: " + channels}},
        {"three channels, wrong bytes", TM({{"segments", S({segment(1, 3, 73, 2)})}}), TM({}),
         {"segment-shape @ segments.0: " + shape, "channels-unsupported @ segments.0: " + channels}},
        {"negative frames", TM({{"segments", S({segment(-1, 1, 73, 0)})}}), TM({}), {"segment-shape @ segments.0: " + shape}},
        {"frames past the limit", TM({{"segments", S({segment(I(1000000001), I(1), 73, "")})}}), TM({}), {"segment-shape @ segments.0: " + shape}},
        {"another element tag", TM({{"segments", S({segment(I(1), I(1), 74, "00000000")})}}), TM({}), {}},
        {"three dimensions", TM({{"segments", S({Tag("40", S({S({I(1), I(1), I(1)}), Typed(73, "0000")}))})}}), TM({}), {}},
        {"annotated elements", TM({{"segments", S({Tag("40", S({S({I(1), I(1)}), Ann(Typed(73, "0000"))}))})}}), TM({}), {}},
        {"annotated segment", TM({{"segments", S({Ann(segment(0, 1, 73, 0))})}}), TM({}), {noFrames}},
        {"extension forms", TM({{"segments", S({extension("40", S({S({I(0), I(1)}), extension("81", node::bytesHex(""))}))})}}), TM({}), {noFrames}},
        {"other extension name", TM({{"segments", S({extension("41", S({S({I(0), I(1)}), Typed(73, "")}))})}}), TM({}), {}},
        {"NaN", TM({{"segments", S({segment(I(1), I(1), 81, "7fc00000")})}}), TM({}), {"sample-not-finite @ segments.0: " + nonFinite}},
        {"infinity", TM({{"segments", S({segment(I(2), I(1), 81, "3f8000007f800000")})}}), TM({}), {"sample-not-finite @ segments.0: " + nonFinite}},
        {"negative infinity in a bad shape", TM({{"segments", S({segment(I(2), I(1), 81, "ff800000")})}}), TM({}),
         {"segment-shape @ segments.0: " + shape, "sample-not-finite @ segments.0: " + nonFinite}},
        {"largest finite", TM({{"segments", S({segment(I(1), I(1), 81, "7f7fffff")})}}), TM({}), {}},
        {"16 bits are never checked", TM({{"segments", S({segment(I(2), I(1), 73, "7f807f80")})}}), TM({}), {}},
        {"disagreeing segments", TM({{"segments", S({segment(1, 1, 73, 2), I(5), segment(1, 2, 81, 8), segment(1, 1, 73, 2), segment(0, 1, 73, 0)})}}), TM({}),
         {"segment-shape @ segments.4: holds no frames",
          "segments-disagree @ segments.2: holds another element type than the first segment",
          "segments-disagree @ segments.2: has another channel count than the first segment"}},
        {"first segment unread", TM({{"segments", S({I(1), segment(1, 1, 73, 2), segment(1, 2, 81, 8)})}}), TM({}), {}},
        {"segments not a seq", TM({{"segments", segment(0, 1, 73, 0)}}), TM({}), {}},
    });
}

// Order is checked between neighbouring spans of one tier, whereas the end check needs a known
// frame total. Without segments, or with one that is unreadable or badly shaped, the total is
// unknown and a span of any length passes.
TEST(SoundProgram, Tiers) {
    const std::string order = "begins before the span before it ends";
    const std::string outside = "ends beyond the signal's last frame";
    // Two segments of 5 and 7 frames make a signal of 12, so a span from 5 lasting 10 ends at 15
    // and is outside, while one from 2 lasting 10 ends exactly at 12 and is allowed.
    const Value twelve = S({segment(5, 1, 73, 10), segment(7, 1, 73, 14)});
    // Names match by their text, so the text "a", the symbol "a" and an annotated "a" are the
    // same, and only the later ones are reported. A span whose numbers do not fit 64 bits drops
    // out with both of its comparisons, and the spans on either side are not compared instead. The
    // largest start plus the largest length would wrap to -2 in signed 64-bit arithmetic and look
    // inside the signal, so the sum must not wrap.
    runSounds({
        {"overlapping spans", TM({{"tiers", S({tier(T("w"), {span(I(0), I(10)), span(I(5), I(10))})})}}), TM({}),
         {"tier-order @ tiers.0.spans.1: " + order}},
        {"past 12 frames", TM({{"segments", twelve}, {"tiers", S({tier(T("w"), {span(I(0), I(10)), span(I(5), I(10))})})}}), TM({}),
         {"tier-order @ tiers.0.spans.1: " + order, "span-outside @ tiers.0.spans.1: " + outside}},
        {"ending at the last frame", TM({{"segments", twelve}, {"tiers", S({tier(T("w"), {span(I(0), I(2)), span(I(2), I(10))})})}}), TM({}), {}},
        {"a bad segment: no end check", TM({{"segments", S({segment(5, 1, 73, 9)})}, {"tiers", S({tier(T("w"), {span(I(0), I(100))})})}}), TM({}),
         {"segment-shape @ segments.0: holds other than frames times channels elements"}},
        {"an unread segment: no end check", TM({{"segments", S({segment(5, 1, 73, 10), T("x")})}, {"tiers", S({tier(T("w"), {span(I(0), I(100))})})}}), TM({}), {}},
        {"repeated names", TM({{"tiers", S({tier(T("a"), {}), tier(Sym("a"), {}), tier(Layers(T("a"), 1), {}), T("x"), tier(T(""), {}), tier(I(3), {}), TM({})})}}), TM({}),
         {"tier-name-repeated @ tiers.1.name: is already the name of an earlier tier",
          "tier-name-repeated @ tiers.2.name: is already the name of an earlier tier"}},
        {"20-digit span is skipped with its pair", TM({{"segments", twelve}, {"tiers", S({tier(T("w"), {span(I(5), I(5)), span(I("10000000000000000000"), I(1)), span(I(0), I(1))})})}}), TM({}), {}},
        {"tiers are not compared with each other", TM({{"tiers", S({tier(T("a"), {span(I(5), I(5))}), tier(T("b"), {span(I(0), I(1))})})}}), TM({}), {}},
        {"spans at 10^18 and 2 x 10^18 are in order", TM({{"tiers", S({tier(T("w"), {span(I("1000000000000000000"), I(1)), span(Dec(18, 2), I(1))})})}}), TM({}), {}},
        {"spans at 2 x 10^18 then 10^18 are not", TM({{"tiers", S({tier(T("w"), {span(Dec(18, 2), I(1)), span(I("1000000000000000000"), I(1))})})}}), TM({}),
         {"tier-order @ tiers.0.spans.1: " + order}},
        {"ends beyond 64 bits do not wrap", TM({{"segments", twelve}, {"tiers", S({tier(T("w"), {span(I("9223372036854775807"), I("9223372036854775807"))})})}}), TM({}),
         {"span-outside @ tiers.0.spans.0: " + outside}},
        {"a span that is not a map", TM({{"tiers", S({tier(T("w"), {I(3), span(I(0), I(1))})})}}), TM({}), {}},
    });
}

TEST(SoundProgram, EntryOrderAndDecidedCodes) {
    // The entries are written in the reverse of the order in which findings are expected, so the
    // result must follow the checker's own sequence: rate, segments, tiers, accompaniment, source.
    const Value block = TM({
        {"source", TM({{"method", Sym("converted")}})},
        {"accompanies", TM({{"at", I(-1)}, {"film", Ref("x")}})},
        {"tiers", S({tier(T("a"), {}), tier(T("a"), {span(I(0), I(2))})})},
        {"segments", S({segment(1, 3, 73, 6)})},
        {"rate", hz(I(1), {T("kHz")})},
    });
    const Findings expected = {
        "rate-not-hertz @ rate: is not in Hz, and a frame is counted in Hz",
        "channels-unsupported @ segments.0: has other than one or two channels",
        "tier-name-repeated @ tiers.1.name: is already the name of an earlier tier",
        "span-outside @ tiers.1.spans.0: ends beyond the signal's last frame",
        "accompanies-not-a-film @ accompanies.film: is declared by no block in this document",
        "accompanies-negative @ accompanies.at: is below zero",
        "source-file-absent @ source: is :converted and names no :file",
    };
    EXPECT_EQ(findingsOf(f_pg_sound(block, TM({}))), expected);
    // The dispatched answer has two parts: the findings, then the codes this checker decides. The
    // second list names all twelve codes, including those that this block does not trigger, such
    // as rate-not-whole, so a new rule has to be added there as well.
    const Value answer = dispatch("@vocab/sound/v0", block, TM({}));
    EXPECT_EQ(findingsOf(answer.items()[0]), expected);
    EXPECT_EQ(textsOf(answer.items()[1]),
              (Findings{"rate-not-hertz", "rate-not-whole", "segment-shape", "channels-unsupported", "segments-disagree",
                        "sample-not-finite", "tier-name-repeated", "tier-order", "span-outside", "accompanies-not-a-film",
                        "accompanies-negative", "source-file-absent"}));
    // None of the entries is required here: an empty block has nothing to report.
    EXPECT_TRUE(f_pg_sound(TM({}), TM({})).items().empty());
}

}  // namespace
}  // namespace programs::testing
