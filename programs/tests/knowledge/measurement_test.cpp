/*
 * Checks the measurement rules by building small value trees, running them through the checker and
 * comparing the outcome with hand-written expectations. The helpers build tagged numbers, typed
 * arrays and unit tables, and they hold no shared state, so the tests can run in any order. The
 * number and array tests call f_me_float_sign, f_me_sign and f_me_array directly. The remaining
 * rules go through f_pg_measurement, whose outcome outcomeLines turns into lines of rule, path and
 * message. Those lists are compared whole, so a changed message, an extra finding or a different
 * order fails a case.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "knowledge/findings.hpp"
#include "programs/knowledge/measurement.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::testing {
namespace {

using measurement::f_me_array;
using measurement::f_me_float_sign;
using measurement::f_me_sign;
using measurement::f_pg_measurement;
using measurement::Sign;
using Lines = std::vector<std::string>;

// The exponent comes first, as in the CBOR decimal fraction: the value is mantissa times ten to
// the exponent, so Dec(-2, 25) is 0.25 and Dec(-1, -5) is -0.5.
Value Dec(long long exponent, long long mantissa) { return Tag("4", S({I(exponent), I(mantissa)})); }
// The digits are the bit pattern itself, so cases can spell negative zero or a particular NaN
// payload that a C++ literal could not state exactly.
Value F(std::string_view width, std::string_view hex) { return node::floating(width, hex); }
Value Hex(std::string_view hex) { return node::bytesHex(hex); }
// Two hex digits make one byte, hence the doubling: zeros(3) is six characters.
std::string zeros(std::size_t bytes) { return std::string(bytes * 2, '0'); }
// Takes a length in bytes, not in elements. Arr("65", 24) has 12 elements, because tag 65 uses two
// bytes for each. The all-zero content also matters under a mask, where a missing element has to
// be zero.
Value Arr(std::string_view tag, std::size_t bytes) { return Tag(tag, Hex(zeros(bytes))); }
// The extents come first and the array second. Nothing is checked here, so a case can pair extents
// with an array they do not fit.
Value Shaped(std::vector<Value> extents, Value inner) { return Tag("40", S({S(std::move(extents)), std::move(inner)})); }
// The mask is read with the lowest bit of the first byte as element 0, and a set bit means
// present. Over ten elements "fe01" marks elements 0 and 9 as missing, since bit 0 of the first
// byte and bit 1 of the second are clear.
Value Masked(std::string_view mask, Value inner) { return Tag("70107", S({Hex(mask), std::move(inner)})); }

// The kinds matter: the checker wants a symbol for the unit and a boolean for the flag, and the
// "text flag" case below shows a text flag being refused.
Value unitRow(std::string_view unit, bool prefixes) { return TM({{"unit", Sym(unit)}, {"prefixes", B(prefixes)}}); }
Value unitsContext(std::vector<std::pair<std::string, Value>> tables) { return TM({{"tables", TM(std::move(tables))}}); }
// Deliberately small, so that the unit cases can be worked out by hand. Only g takes k, so kg
// passes while km and ks fail. Ki attaches to B alone, so KiB passes, while MiB and a bare B fail.
// Adding a row here can turn an expected failure into a pass.
Value defaultUnits() {
    return unitsContext({{"@vocab/units/v0#base", S({unitRow("m", false), unitRow("s", false)})},
                         {"@vocab/units/v0#common", S({unitRow("g", true)})},
                         {"@vocab/units/v0#prefixes", S({TM({{"prefix", T("k")}})})},
                         {"@vocab/units/v0#binary-prefixes", S({TM({{"prefix", T("Ki")}, {"attaches-to", T("B")}})})}});
}

// One block to check and the full list of findings it should give.
struct BlockCase {
    std::string label;
    Value block;
    // In the order the checker reports them; an empty list means the block has to pass without a
    // finding.
    Lines expected;
};

// Uses a non-fatal expectation, so one failing case does not hide the later ones, and the label
// tells which case failed. The default context keeps unit table errors out of cases that are about
// something else.
void runBlockCases(const std::vector<BlockCase>& cases, const Value& context = defaultUnits()) {
    for (const BlockCase& c : cases) {
        EXPECT_EQ(outcomeLines([&] { return f_pg_measurement(c.block, context); }), c.expected) << c.label;
    }
}

// Supplies an empty :axes map because :variables without :axes is a finding of its own, which
// would otherwise appear in each expected list.
Value Vars(std::vector<std::pair<std::string, Value>> variables) {
    return TM({{"axes", TM({})}, {"variables", TM(std::move(variables))}});
}

// Expected sign code of a float from the standard library's classification of the same bits.
template <class F>
Sign oracle(F value) {
    const int kind = std::fpclassify(value);
    // This has to come before the sign bit is read: negative zero has its sign bit set and would
    // otherwise come out as Negative. Infinities and subnormals fall through and take their sign
    // from the bit.
    if (kind == FP_ZERO || kind == FP_NAN) return Sign::ZeroOrNaN;
    return std::signbit(value) ? Sign::Negative : Sign::Positive;
}

// Writes the most significant digit first and keeps leading zeros, which is the form F takes. A
// 32-bit value always gives eight digits, so 1 becomes "00000001".
template <class U>
std::string hexOfBits(U bits) {
    static const char* d = "0123456789abcdef";
    std::string out;
    // The shift is a signed int because the loop ends when it drops below zero. For 32 bits it
    // runs 28, 24, down to 0 and stops at -4; an unsigned shift would wrap and never end.
    for (int shift = static_cast<int>(sizeof(U) * 8) - 4; shift >= 0; shift -= 4) out += d[(bits >> shift) & 15];
    return out;
}

TEST(MeasurementNumbers, FloatSignsAgreeWithTheStandardClassification) {
    // The fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    // The edges are listed by hand because random draws would hardly hit them: both zeros, both
    // infinities, quiet and signalling NaNs, the smallest subnormals, the largest finite value and
    // the largest negative subnormal.
    std::vector<std::uint32_t> bits32 = {0, 0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc00000u, 0xffc00000u,
                                         0x7f800001u, 0xff800001u, 0x00000001u, 0x80000001u, 0x7f7fffffu, 0x3f800000u,
                                         0x7fffffffu, 0x807fffffu};
    // The last pattern, 0x7ff0000100000000, is a NaN whose single mantissa bit is bit 32. A reader
    // that looked only at the low 32 bits of the mantissa would take it for infinity.
    std::vector<std::uint64_t> bits64 = {0, 0x8000000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull,
                                         0x7ff8000000000000ull, 0xfff8000000000000ull, 0x7ff0000000000001ull,
                                         0xfff0000000000001ull, 1, 0x8000000000000001ull, 0x3ff0000000000000ull,
                                         0x7ff0000100000000ull};
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t r = random();
        bits32.push_back(static_cast<std::uint32_t>(r));
        bits64.push_back(r);
        // Exponent all ones, so NaN and infinity patterns are well represented.
        bits32.push_back(static_cast<std::uint32_t>(r) | 0x7f800000u);
        // A plain random double has an all-ones exponent about once in 2048 draws, so 2000 draws
        // alone might hold one such pattern or none.
        bits64.push_back(r | 0x7ff0000000000000ull);
    }
    for (std::uint32_t b : bits32) {
        // Both sides start from the same bits, one as text and one through bit_cast, so no decimal
        // conversion can blur the comparison. The pattern is printed on failure.
        EXPECT_EQ(f_me_float_sign(F("f32", hexOfBits(b))), oracle(std::bit_cast<float>(b))) << hexOfBits(b);
    }
    for (std::uint64_t b : bits64) {
        EXPECT_EQ(f_me_float_sign(F("f64", hexOfBits(b))), oracle(std::bit_cast<double>(b))) << hexOfBits(b);
    }
}

// Separates two answers that are easy to mix up: whether a node is a number at all, and which sign
// it has. Zero and NaN are numbers with the code ZeroOrNaN, while a text, boolean, null or symbol
// gives the same code with number false. Callers therefore have to look at number before they
// trust the sign.
TEST(MeasurementNumbers, SignReadings) {
    struct SignCase {
        Value node;
        bool number;
        Sign sign;
    };
    // A decimal takes its sign from the mantissa, so Dec(3, 0) is zero whatever its exponent. A
    // tag 4 node with malformed content still reads as a positive number. An annotation around a
    // float is looked through. For f16, 7c00 is infinity and Positive, while 7c01 is one bit away
    // and a NaN.
    const std::vector<SignCase> cases = {
        {F("f64", "0000000000000000"), true, Sign::ZeroOrNaN},
        {F("f64", "8000000000000000"), true, Sign::ZeroOrNaN},
        {F("f16", "7e00"), true, Sign::ZeroOrNaN},
        {F("f16", "fe00"), true, Sign::ZeroOrNaN},
        {F("f16", "7c00"), true, Sign::Positive},
        {F("f16", "fc00"), true, Sign::Negative},
        {F("f16", "7c01"), true, Sign::ZeroOrNaN},
        {F("f16", "8001"), true, Sign::Negative},
        {Ann(F("f32", "bf800000")), true, Sign::Negative},
        {I(5), true, Sign::Positive},
        {I(0), true, Sign::ZeroOrNaN},
        {I(-3), true, Sign::Negative},
        {Dec(-1, -5), true, Sign::Negative},
        {Dec(3, 0), true, Sign::ZeroOrNaN},
        {Tag("4", S({I(1)})), true, Sign::Positive},
        {Tag("4", T("x")), true, Sign::Positive},
        {T("1"), false, Sign::ZeroOrNaN},
        {B(true), false, Sign::ZeroOrNaN},
        {N(), false, Sign::ZeroOrNaN},
        {Sym("x"), false, Sign::ZeroOrNaN},
    };
    for (const SignCase& c : cases) {
        const measurement::SignReading r = f_me_sign(c.node);
        EXPECT_EQ(r.number, c.number) << show(c.node);
        EXPECT_EQ(r.sign, c.sign) << show(c.node);
    }
    // Bad hex digits raise an argument error instead of giving a reading with number false.
    EXPECT_EQ(argumentError([] { f_me_sign(F("f32", "3f80zz00")); }), "invalid hexadecimal bytes");
}

// Covers the number, source-fill and uncertainty rules. A missing :value passes but a null one is
// reported, and a single row that is not a map silences the findings of all the rows beside it.
TEST(MeasurementNumbers, NumberAndUncertaintyChecks) {
    auto quantity = [](std::vector<std::pair<std::string, Value>> members) { return TM(std::move(members)); };
    auto quantities = [](std::vector<Value> rows) { return TM({{"quantities", S(std::move(rows))}}); };
    // Shared by the six cases that fit none of the forms; each of them uses a single row, so the
    // path with index 0 holds for all.
    const std::string form =
        "uncertainty-form /quantities/[0]/uncertainty: is none of the five forms: a non-negative number, :exact, null, "
        "{ minus, plus } or { expanded, k }";
    // The form is settled before any sign: minus -1 with a text plus gives only the form finding.
    // Signs then differ by member, since minus may not be negative but k has to be positive, so a
    // k of zero or NaN fails while a NaN expanded passes. Annotated :exact and null are not
    // recognised. Variables accept neither :exact nor null, and their kind findings come before
    // the negative one, although variable a stands before b and c.
    runBlockCases({
        {"null value; missing value", quantities({quantity({{"value", N()}}), quantity({})}),
         {"not-a-number /quantities/[0]/value: is not an integer, an exact decimal or a float"}},
        {"one non-map row hides every row",
         quantities({quantity({{"value", N()}, {"quantity", T("q")}}), quantity({{"quantity", T("q")}}), T("x")}), {}},
        {"source-fill forms",
         Vars({{"a", TM({{"source-fill", T("x")}})},
               {"b", TM({{"source-fill", S({I(1), T("x"), N()})}})},
               {"c", TM({{"source-fill", S({})}})},
               {"d", TM({{"source-fill", Dec(0, 1)}})}}),
         {"not-a-number /variables/a/source-fill: is neither a number nor a sequence of numbers",
          "not-a-number /variables/b/source-fill/[1]: is not a number",
          "not-a-number /variables/b/source-fill/[2]: is not a number"}},
        {"exact and null", quantities({quantity({{"uncertainty", Sym("exact")}}), quantity({{"uncertainty", N()}})}), {}},
        {"annotated exact", quantities({quantity({{"uncertainty", Ann(Sym("exact"))}})}), {form}},
        {"annotated null", quantities({quantity({{"uncertainty", Ann(N())}})}), {form}},
        {"other symbol", quantities({quantity({{"uncertainty", Sym("approx")}})}), {form}},
        {"negative number", quantities({quantity({{"uncertainty", F("f64", "bfe0000000000000")}})}),
         {"uncertainty-negative /quantities/[0]/uncertainty: is negative"}},
        {"minus and plus", quantities({quantity({{"uncertainty", TM({{"minus", I(-1)}, {"plus", I(2)}})}})}),
         {"uncertainty-negative /quantities/[0]/uncertainty/minus: is negative"}},
        {"expanded and k", quantities({quantity({{"uncertainty", TM({{"expanded", I(2)}, {"k", I(0)}})}})}),
         {"uncertainty-negative /quantities/[0]/uncertainty/k: is not positive"}},
        {"NaN k", quantities({quantity({{"uncertainty", TM({{"expanded", F("f16", "7e00")}, {"k", F("f16", "7e00")}})}})}),
         {"uncertainty-negative /quantities/[0]/uncertainty/k: is not positive"}},
        {"three members", quantities({quantity({{"uncertainty", TM({{"minus", I(1)}, {"plus", I(1)}, {"note", I(0)}})}})}),
         {form}},
        {"mixed pair", quantities({quantity({{"uncertainty", TM({{"minus", I(1)}, {"k", I(2)}})}})}), {form}},
        {"plus not a number", quantities({quantity({{"uncertainty", TM({{"minus", I(-1)}, {"plus", T("x")}})}})}), {form}},
        {"variable uncertainties",
         Vars({{"a", TM({{"uncertainty", I(-2)}})}, {"b", TM({{"uncertainty", N()}})}, {"c", TM({{"uncertainty", Sym("exact")}})},
               {"d", TM({{"uncertainty", Dec(-1, 1)}})}}),
         {"not-a-typed-array /variables/b/uncertainty: is neither a number nor a typed array",
          "not-a-typed-array /variables/c/uncertainty: is neither a number nor a typed array",
          "uncertainty-negative /variables/a/uncertainty: is negative"}},
    });
}

// Flattens a reading into one line so the table below can hold plain strings, for example "count 4
// shape 2 2 masked 0e". The other fields are used only after typedArray is known to be true.
std::string reading(const Value& node) {
    const measurement::ArrayReading r = f_me_array(node);
    if (!r.typedArray) return "refused";
    std::string out = "count ";
    out.append(std::to_string(r.count));
    if (r.shaped) {
        out.append(" shape");
        for (auto e : r.extents) out.append(" ").append(std::to_string(e));
    }
    if (r.masked) out.append(" masked ").append(hexOf(Value::bytes(r.mask)));
    return out;
}

// The byte length has to be a whole number of elements: 23 bytes under tag 65 are refused and 24
// give 12. A shape needs at least two extents whose product is the element count, so 3 by 4 fits
// 12 elements, but a lone 12 does not. Extents of 18 digits are read and one of 19 is refused,
// even beside a zero. Two extents of eighteen nines have a product beyond 64 bits, which must not
// wrap round into a match.
TEST(MeasurementArrays, Reader) {
    // Over ten elements a mask needs exactly two bytes, at least one missing element and no bit
    // set past the last one: "ff03" has nothing missing and "fe05" sets bit 10. A missing element
    // has to hold zero, so a 01 in element 0 is refused under "fe01" but accepted in element 1.
    // The mask goes outside the shape, and neither the reverse nesting nor a double mask is read.
    // An annotation is looked through on the outside, but not between a shape and its array.
    const std::vector<std::pair<Value, std::string>> cases = {
        {Arr("65", 23), "refused"},
        {Arr("65", 24), "count 12"},
        {Ann(Arr("82", 16)), "count 2"},
        {Tag("65", T("00")), "refused"},
        {Arr("68", 8), "refused"},
        {Arr("70", 8), "refused"},
        {Arr("83", 8), "refused"},
        {Arr("64", 0), "count 0"},
        {Shaped({I(3), I(4)}, Arr("64", 12)), "count 12 shape 3 4"},
        {Shaped({I(3), I(4)}, Arr("64", 11)), "refused"},
        {Shaped({I(12)}, Arr("64", 12)), "refused"},
        {Shaped({I(3), I(-4)}, Arr("64", 12)), "refused"},
        {Shaped({I("1000000000000000000"), I(0)}, Arr("64", 0)), "refused"},
        {Shaped({I("100000000000000000"), I(0)}, Arr("64", 0)), "count 0 shape 100000000000000000 0"},
        {Shaped({I("999999999999999999"), I("999999999999999999")}, Arr("64", 1)), "refused"},
        {Shaped({I(2), I(0)}, Arr("66", 0)), "count 0 shape 2 0"},
        {Shaped({I(2), I(2)}, Ann(Arr("64", 4))), "refused"},
        {Masked("ff01", Arr("64", 10)), "count 10 masked ff01"},
        {Masked("ff03", Arr("64", 10)), "refused"},
        {Masked("fe05", Arr("64", 10)), "refused"},
        {Masked("fe01", Arr("64", 10)), "count 10 masked fe01"},
        {Masked("fe03", Arr("64", 10)), "count 10 masked fe03"},
        {Masked("ff05", Arr("64", 10)), "refused"},
        {Masked("fe", Arr("64", 10)), "refused"},
        {Masked("fe01", Tag("64", Hex("01000000000000000000"))), "refused"},
        {Masked("fe01", Tag("64", Hex("00010000000000000000"))), "count 10 masked fe01"},
        {Masked("", Arr("64", 0)), "refused"},
        {Masked("0e", Shaped({I(2), I(2)}, Arr("65", 8))), "count 4 shape 2 2 masked 0e"},
        {Shaped({I(2), I(2)}, Masked("0e", Arr("65", 8))), "refused"},
        {Masked("0e", Masked("0e", Arr("65", 8))), "refused"},
        {I(1), "refused"},
    };
    for (const auto& [node, expected] : cases) EXPECT_EQ(reading(node), expected) << show(node);
    // Under an accepted tag, a wrong digit or an odd number of digits is an argument error, not a
    // refusal.
    EXPECT_EQ(argumentError([] { f_me_array(Tag("64", Hex("0g"))); }), "invalid hexadecimal bytes");
    EXPECT_EQ(argumentError([] { f_me_array(Tag("64", Hex("000"))); }), "invalid hexadecimal bytes");
    // A width that fails earlier never decodes the bytes.
    EXPECT_EQ(reading(Tag("63", Hex("0g"))), "refused");
}

// Checks arrays against the axes they lie on, then the masks of a variable's values and
// uncertainty against each other.
TEST(MeasurementArrays, ArrayShapeCountAndMaskChecks) {
    // Puts :size ahead of the extra members, so a case states only what differs.
    auto axis = [](Value size, std::vector<std::pair<std::string, Value>> more = {}) {
        more.insert(more.begin(), {"size", std::move(size)});
        return TM(std::move(more));
    };
    auto block = [](Value axes, Value variables) { return TM({{"axes", std::move(axes)}, {"variables", std::move(variables)}}); };
    // Sizes 3, 4 and 5 differ on purpose, so swapped extents cannot match by chance.
    const Value axes34 = TM({{"x", axis(I(3))}, {"y", axis(I(4))}, {"five", axis(I(5))}});
    // Turns the names into symbols, because only symbols count as axis names, and adds them as
    // :axes ahead of the other members.
    auto on = [](std::vector<std::string> names, std::vector<std::pair<std::string, Value>> more) {
        std::vector<Value> syms;
        for (auto& n : names) syms.push_back(Sym(n));
        more.insert(more.begin(), {"axes", S(syms)});
        return TM(std::move(more));
    };
    // A size that is not an integer, or an axis that does not exist, switches the count check off,
    // while size -1 is still compared and fails even with no labels. Swapped extents give two
    // findings, one for each extent, but a wrong number of extents gives just one. A variable
    // naming an axis twice gets only the repeat finding. Masks are compared only if both arrays
    // exist with equal counts, so 9 values against 10 uncertainties raise nothing here.
    runBlockCases({
        {"not typed arrays",
         block(TM({{"t", axis(I(1), {{"values", Shaped({I(2), I(2)}, Masked("0e", Arr("65", 8)))}})}}),
               TM({{"v", TM({{"values", Arr("68", 8)}, {"uncertainty", I(1)}})},
                   {"w", TM({{"uncertainty", N()}})}, {"z", TM({{"uncertainty", Dec(-1, 1)}})}})),
         {"not-a-typed-array /axes/t/values: is not a typed array",
          "not-a-typed-array /variables/v/values: is not a typed array",
          "not-a-typed-array /variables/w/uncertainty: is neither a number nor a typed array"}},
        {"axis counts",
         block(TM({{"a", axis(I(5), {{"values", Arr("64", 4)}, {"labels", S({N(), N(), N(), N(), N()})}})},
                   {"b", axis(T("5"), {{"values", Arr("64", 4)}, {"labels", S({})}})},
                   {"c", axis(I(-1), {{"labels", S({})}})},
                   {"d", axis(I(4), {{"values", Shaped({I(2), I(2)}, Arr("64", 4))}, {"labels", Ann(S({N()}))}})}}),
               TM({})),
         {"axis-values-and-labels /axes/a: carries both :values and :labels",
          "axis-values-and-labels /axes/b: carries both :values and :labels",
          "axis-values-and-labels /axes/d: carries both :values and :labels",
          "axis-count /axes/a/values: holds a number of elements other than the axis size",
          "axis-count /axes/c/labels: holds a number of labels other than the axis size",
          "axis-count /axes/d/values: carries a shape, and a coordinate is one-dimensional",
          "axis-count /axes/d/labels: holds a number of labels other than the axis size"}},
        {"shapes against axes",
         block(axes34, TM({{"flat", on({"x", "y"}, {{"values", Arr("64", 12)}})},
                           {"swapped", on({"x", "y"}, {{"values", Shaped({I(4), I(3)}, Arr("64", 12))}})},
                           {"three", on({"x", "y"}, {{"values", Shaped({I(3), I(4), I(1)}, Arr("64", 12))}})},
                           {"good", on({"x", "y"}, {{"values", Shaped({I(3), I(4)}, Arr("64", 12))},
                                                    {"uncertainty", Arr("64", 12)}})},
                           {"one", on({"five"}, {{"values", Shaped({I(5), I(1)}, Arr("64", 5))}})},
                           {"short", on({"five"}, {{"values", Arr("64", 4)}})},
                           {"unsized", on({"none"}, {{"values", Arr("64", 4)}})},
                           {"twice", on({"five", "five"}, {{"values", Arr("64", 4)}})},
                           {"number", on({"five"}, {{"uncertainty", F("f32", "3dcccccd")}})}})),
         {"axis-repeated /variables/twice/axes: names an axis twice",
          "shape-mismatch /variables/flat/values: is unshaped, and several axes take a shaped array",
          "shape-mismatch /variables/swapped/values: has an extent other than its axis size",
          "shape-mismatch /variables/swapped/values: has an extent other than its axis size",
          "shape-mismatch /variables/three/values: has a number of extents other than the number of axes",
          "shape-mismatch /variables/good/uncertainty: is unshaped, and several axes take a shaped array",
          "shape-mismatch /variables/one/values: is shaped, and one axis takes an unshaped array",
          "shape-mismatch /variables/short/values: holds a number of elements other than the axis size"}},
        {"masks of values and uncertainty",
         block(TM({}), TM({{"plain", TM({{"values", Arr("64", 10)}, {"uncertainty", Masked("fe03", Arr("64", 10))}})},
                           {"same", TM({{"values", Masked("fe03", Arr("64", 10))}, {"uncertainty", Masked("fe03", Arr("64", 10))}})},
                           {"counts", TM({{"values", Arr("64", 9)}, {"uncertainty", Masked("fe03", Arr("64", 10))}})},
                           {"novalues", TM({{"uncertainty", Masked("fe03", Arr("64", 10))}})}})),
         {"uncertainty-masked /variables/plain/uncertainty: is missing where the value is present"}},
    });
}

// Tests how unit words are spelled, and how the :units member decides what is reported:
// unspellable words give one finding each when it is a map, a single finding when it is absent,
// and none when it is of another kind.
TEST(MeasurementUnits, GrammarAndWords) {
    // Puts each word in its own quantity row, so the word at position n is reported at
    // /quantities/[n]/unit. With declare false the :units member is left out altogether, which the
    // checker treats differently from an empty map.
    auto uses = [](std::vector<std::string> words, bool declare, std::vector<std::string> declared = {}) {
        std::vector<Value> rows;
        for (auto& w : words) rows.push_back(TM({{"unit", Sym(w)}}));
        std::vector<std::pair<std::string, Value>> members = {{"quantities", S(rows)}};
        if (declare) {
            std::vector<std::pair<std::string, Value>> names;
            // The key alone declares the name; the null beside it plays no part in these cases.
            for (auto& d : declared) names.push_back({d, N()});
            members.push_back({"units", TM(names)});
        }
        return TM(members);
    };
    const std::string spelling = ": is not a unit word spelled as @vocab/units/v0 spells it";
    // Factors have to be in order and not repeated, so m.kg, s-1.m and m.m-1 fail. An exponent of
    // 0 or 1 may not be written, nor one with a leading zero, and the longer run of nines fails
    // where the shorter passes. A declared furlong can be combined, as in furlong.m, but takes no
    // prefix. Only bare symbols count as uses, and they are reported for axes, then variables,
    // then quantities, whatever the order of the members.
    runBlockCases({
        {"passing words", uses({"kg.m2.s-2", "m", "m-1", "m-2.s-1", "KiB", "m3", "g.m-999999999999999"}, true), {}},
        {"failing words",
         uses({"m.kg", "m.m-1", "km", "m/s", "m s", "m^2", "(m)", "m.", ".m", "s-1.m", "m0", "m1", "m01", "m-0",
               "B", "MiB", "", "m-9999999999999999", "ks", "2"},
              true),
         [&] {
             Lines out;
             // The bound of 20 has to equal the number of words in the list above; a failing word
             // added there needs it raised as well.
             for (int n = 0; n < 20; ++n) out.push_back("unit-spelling /quantities/[" + std::to_string(n) + "]/unit" + spelling);
             return out;
         }()},
        {"declared names take no prefix", uses({"furlong", "kfurlong", "furlong.m"}, true, {"furlong"}),
         {"unit-spelling /quantities/[1]/unit" + spelling}},
        {"undeclared failures give one finding", uses({"km", "m", "m/s", "x"}, false),
         {"units-undeclared /units: is required: unit words @vocab/units/v0 cannot spell are used undeclared"}},
        {"units of another kind end the check", TM({{"units", T("x")}, {"quantities", S({TM({{"unit", Sym("km")}})})}}), {}},
        {"texts and annotated symbols are no uses",
         TM({{"units", TM({})}, {"axes", TM({{"a", TM({{"unit", Ann(Sym("km"))}})}})},
             {"variables", TM({{"v", TM({{"unit", T("km")}, {"axes", S({Sym("a")})}})}})},
             {"quantities", S({TM({{"unit", T("zz")}})})}}),
         {}},
        {"uses in axis, variable and quantity order",
         TM({{"units", TM({})}, {"quantities", S({TM({{"unit", Sym("q")}})})},
             {"variables", TM({{"v", TM({{"unit", Sym("v")}, {"axes", S({Sym("a")})}})}})},
             {"axes", TM({{"a", TM({{"unit", Sym("a")}, {"size", I(1)}})}})}}),
         {"unit-spelling /axes/a/unit" + spelling, "unit-spelling /variables/v/unit" + spelling,
          "unit-spelling /quantities/[0]/unit" + spelling}},
    });
}

// Each broken set of tables is tried against three blocks, because the state of :units decides
// which rule carries the message.
TEST(MeasurementUnits, UnreadableTables) {
    // Uses no unit word at all, yet the tables are still read, so a broken table is reported even
    // for an empty block.
    const Value noUnits = TM({});
    const Value declares = TM({{"units", TM({})}});
    const Value other = TM({{"units", T("x")}});
    const Value base = S({unitRow("m", false)});
    const Value prefixes = S({TM({{"prefix", T("k")}})});
    struct TableCase {
        std::string label;
        Value context;
        std::string message;
    };
    // Each case breaks one thing and keeps the tables named before it readable, since an earlier
    // problem would be reported in its place. An empty table counts as a missing one, and an empty
    // prefix text as a missing prefix.
    const std::vector<TableCase> cases = {
        {"empty context", TM({}), "@vocab/units/v0 lends no table to read"},
        {"no common table", unitsContext({{"@vocab/units/v0#base", base}, {"@vocab/units/v0#prefixes", prefixes}}),
         "@vocab/units/v0 lends no table to read"},
        {"empty common table",
         unitsContext({{"@vocab/units/v0#base", base}, {"@vocab/units/v0#common", S({})}, {"@vocab/units/v0#prefixes", prefixes}}),
         "@vocab/units/v0 lends no table to read"},
        {"no prefixes table", unitsContext({{"@vocab/units/v0#base", base}, {"@vocab/units/v0#common", base}}),
         "@vocab/units/v0 lends no prefixes table to read"},
        {"prefixes of another kind",
         unitsContext({{"@vocab/units/v0#base", base}, {"@vocab/units/v0#common", base}, {"@vocab/units/v0#prefixes", T("k")}}),
         "@vocab/units/v0 lends no prefixes table to read"},
        {"text flag",
         unitsContext({{"@vocab/units/v0#base", S({TM({{"unit", Sym("m")}, {"prefixes", T("yes")}})})},
                       {"@vocab/units/v0#common", base}, {"@vocab/units/v0#prefixes", prefixes}}),
         "a units row has no symbol :unit and boolean :prefixes"},
        {"empty prefix",
         unitsContext({{"@vocab/units/v0#base", base}, {"@vocab/units/v0#common", base},
                       {"@vocab/units/v0#prefixes", S({TM({{"prefix", T("")}})})}}),
         "a prefixes row has no :prefix"},
        {"binary row without attaches-to",
         unitsContext({{"@vocab/units/v0#base", base}, {"@vocab/units/v0#common", base}, {"@vocab/units/v0#prefixes", prefixes},
                       {"@vocab/units/v0#binary-prefixes", S({TM({{"prefix", T("Ki")}})})}}),
         "a binary-prefixes row has no :prefix and :attaches-to"},
    };
    for (const TableCase& c : cases) {
        // The finding sits at the root path, not at /units, because the fault lies in the context
        // and not in a member of the block.
        EXPECT_EQ(outcomeLines([&] { return f_pg_measurement(noUnits, c.context); }), Lines{"units-undeclared /: " + c.message})
            << c.label;
        EXPECT_EQ(outcomeLines([&] { return f_pg_measurement(declares, c.context); }), Lines{"unit-spelling /: " + c.message})
            << c.label;
        // A :units of another kind ends the unit check before the tables matter, so even an empty
        // context gives no finding.
        EXPECT_EQ(outcomeLines([&] { return f_pg_measurement(other, c.context); }), Lines{}) << c.label;
    }
}

// Most presence rules here ask only whether a member exists: a null :axes, :citation or
// :instrument is enough to satisfy them. A repeated axis is reported for each extra occurrence, so
// three a symbols give two findings, while the text b and the annotated b do not repeat the symbol
// b. Annotations are looked through for :precision and :quantity but not for :kind. A float
// precision of 1.0 is refused because it is not exact, while Dec(-2, 25) passes.
TEST(Measurement, EntryMembers) {
    runBlockCases({
        {"variables without axes", TM({{"variables", T("x")}}), {"axes-absent /axes: is required when :variables is present"}},
        {"axes of any kind suppress it", TM({{"variables", TM({})}, {"axes", N()}}), {}},
        {"source not a map", TM({{"source", T("x")}}), {}},
        {"source with citation", TM({{"source", TM({{"citation", N()}})}}), {}},
        {"url without fetched", TM({{"source", Ann(TM({{"url", T("u")}}))}}),
         {"fetched-absent /source/fetched: is required when :url is present"}},
        {"fetched only", TM({{"source", TM({{"fetched", N()}})}}),
         {"source-origin-absent /source: has no :url, :citation or :generator and the root carries no :instrument, so "
          "the numbers came from nowhere"}},
        {"instrument", TM({{"source", TM({})}, {"instrument", N()}}), {}},
        {"axis names", Vars({{"v", TM({{"axes", S({Sym("a"), Sym("a"), Sym("b"), Sym("a"), T("b"), Ann(Sym("b"))})}})}}),
         {"axis-repeated /variables/v/axes: names an axis twice", "axis-repeated /variables/v/axes: names an axis twice"}},
        {"axis members", TM({{"axes", TM({{"a", TM({{"values", N()}, {"labels", N()}, {"since", N()}})},
                                           {"b", TM({{"since", N()}, {"unit", N()}})}})}}),
         {"axis-values-and-labels /axes/a: carries both :values and :labels",
          "since-without-unit /axes/a: carries :since and no :unit",
          "not-a-typed-array /axes/a/values: is not a typed array"}},
        {"unit on index", Vars({{"i", TM({{"unit", N()}, {"kind", Sym("index")}})}, {"j", TM({{"unit", N()}, {"kind", Ann(Sym("index"))}})}}),
         {"unit-on-index /variables/i/unit: is on a variable of :kind :index"}},
        {"precision",
         Vars({{"a", TM({{"precision", I(0)}})}, {"b", TM({{"precision", I(-1)}})}, {"c", TM({{"precision", F("f32", "3f800000")}})},
               {"d", TM({{"precision", Dec(-2, 0)}})}, {"e", TM({{"precision", I(5)}})}, {"f", TM({{"precision", Dec(-2, 25)}})},
               {"g", TM({{"precision", Ann(I(5))}})}}),
         {"precision-not-positive /variables/a/precision: is not a positive exact decimal",
          "precision-not-positive /variables/b/precision: is not a positive exact decimal",
          "precision-not-positive /variables/c/precision: is not a positive exact decimal",
          "precision-not-positive /variables/d/precision: is not a positive exact decimal"}},
        {"quantity repeated",
         TM({{"quantities", S({TM({{"quantity", T("q")}}), TM({{"quantity", Ann(T("q"))}}), TM({{"quantity", Sym("q")}})})}}),
         {"quantity-repeated /quantities/[1]/quantity: repeats"}},
    });
}

// Fixes the order of the checks, which callers see as the order of the findings.
TEST(Measurement, EmptyBlockAndCheckOrder) {
    EXPECT_EQ(outcomeLines([] { return f_pg_measurement(TM({}), TM({})); }),
              (Lines{"units-undeclared /: @vocab/units/v0 lends no table to read"}));
    // The same empty block passes once the tables can be read, so the finding above comes from the
    // context alone.
    EXPECT_EQ(outcomeLines([] { return f_pg_measurement(TM({}), defaultUnits()); }), Lines{});
    // One fault per step, written in an order unlike the order of the steps.
    const Value block = TM({
        {"quantities", S({TM({{"quantity", T("q")}, {"unit", Sym("km")}}),
                          TM({{"quantity", T("q")}, {"value", T("x")}, {"uncertainty", Sym("about")}})})},
        {"variables", TM({{"v", TM({{"axes", S({Sym("t"), Sym("t")})}, {"kind", Sym("index")}, {"unit", Sym("m")},
                                    {"precision", I(0)}, {"values", Arr("65", 3)}})},
                          {"w", TM({{"axes", S({Sym("t")})}, {"values", Arr("64", 4)},
                                    {"uncertainty", Masked("07", Arr("64", 4))}})}})},
        {"axes", TM({{"t", TM({{"size", I(3)}, {"values", Arr("64", 3)}, {"labels", S({})}, {"since", N()}})}})},
        {"source", TM({{"url", T("u")}})},
    });
    // Findings follow the checks, not the members. Variable v has 3 bytes under a two-byte tag, so
    // it is no typed array. Axis t has size 3, so the 4 elements of w mismatch twice, once for
    // values and once for uncertainty, and the empty labels miscount while its 3 values fit. Mask
    // 07 leaves out element 3, where w has a value. Since :units is absent, km ends the list as
    // one undeclared finding.
    EXPECT_EQ(outcomeLines([&] { return f_pg_measurement(block, defaultUnits()); }),
              (Lines{"fetched-absent /source/fetched: is required when :url is present",
                     "axis-repeated /variables/v/axes: names an axis twice",
                     "axis-values-and-labels /axes/t: carries both :values and :labels",
                     "since-without-unit /axes/t: carries :since and no :unit",
                     "unit-on-index /variables/v/unit: is on a variable of :kind :index",
                     "precision-not-positive /variables/v/precision: is not a positive exact decimal",
                     "quantity-repeated /quantities/[1]/quantity: repeats",
                     "not-a-typed-array /variables/v/values: is not a typed array",
                     "shape-mismatch /variables/w/values: holds a number of elements other than the axis size",
                     "shape-mismatch /variables/w/uncertainty: holds a number of elements other than the axis size",
                     "axis-count /axes/t/labels: holds a number of labels other than the axis size",
                     "not-a-number /quantities/[1]/value: is not an integer, an exact decimal or a float",
                     "uncertainty-form /quantities/[1]/uncertainty: is none of the five forms: a non-negative number, "
                     ":exact, null, { minus, plus } or { expanded, k }",
                     "uncertainty-masked /variables/w/uncertainty: is missing where the value is present",
                     "units-undeclared /units: is required: unit words @vocab/units/v0 cannot spell are used "
                     "undeclared"}));
}

// Pins the published list of rule names by its size and three positions, so adding, removing or
// moving a rule shows up here. Its order is not the order of the checks: shape-mismatch stands
// before quantity-repeated here, but is reported after it in the test above.
TEST(Measurement, DecidedListIsFixed) {
    const Value decided = measurement::f_pg_measurement_decided();
    // Has to be an ASSERT, because the lines below index into the list and would read past its end
    // if it were shorter.
    ASSERT_EQ(decided.items().size(), 18u);
    EXPECT_EQ(decided.items().front().asText(), "axes-absent");
    EXPECT_EQ(decided.items()[5].asText(), "shape-mismatch");
    EXPECT_EQ(decided.items().back().asText(), "quantity-repeated");
}

}  // namespace
}  // namespace programs::testing
