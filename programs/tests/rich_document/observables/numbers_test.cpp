// Exact numbers, lengths in EMU, canonical decimal texts, equality and expectation matches.

#include <gtest/gtest.h>

#include "prelude/nodes.hpp"
#include "programs/rich_document/observables.hpp"

namespace programs::rich_document {
namespace {

using namespace programs::testing;

// The exponent comes first and the mantissa second, as in a CBOR decimal fraction (tag 4), so
// Dec(-2, 150) is 150 times 10 to the -2, or 1.5.
Value Dec(long long exponent, long long mantissa) { return Tag("4", S({I(exponent), I(mantissa)})); }
// Wraps a value in one symbol annotation per unit and keeps their order, which the rows with two
// annotations depend on. The value need not be a number: one row passes a text to see it refused.
Value Len(Value number, std::vector<std::string> units) {
    std::vector<Value> annotations;
    for (const std::string& u : units) annotations.push_back(Sym(u));
    return Ann(std::move(number), annotations);
}
// prefix, n zeros, suffix.
std::string zeros(std::string_view prefix, std::size_t n, std::string_view suffix = "") {
    std::string out(prefix);
    for (std::size_t k = 0; k < n; ++k) out += '0';
    out += suffix;
    return out;
}
// The digits are the IEEE 754 bit pattern, not a decimal text: 3ff8000000000000 is 1.5 and
// 4008000000000000 is 3.0.
Value F64(std::string_view hex) { return node::floating("f64", hex); }
// Builds a map under the tag "obj". The matching tests rely on the difference from a bare TM map,
// since an object may carry members the expectation leaves out.
Value Obj(std::vector<std::pair<std::string, Value>> entries) { return Tag("obj", TM(std::move(entries))); }

// Prints mantissa and exponent as stored, without normalizing, so 150e-2 and 15e-1 stay distinct
// and a row can pin the exact form as well as the value.
std::string show(const std::optional<Decimal>& d) {
    return d ? d->mantissa.get_str() + "e" + d->exponent.get_str() : "none";
}
// Numerator and denominator are printed unreduced for the same reason: 150/100 must not pass for
// 3/2.
std::string show(const std::optional<Rational>& r) {
    return r ? r->numerator.get_str() + "/" + r->denominator.get_str() : "none";
}

// Reading a number and turning it into a rational have different limits. An exponent of 4097 still
// reads as a decimal, but its rational is refused, and the same holds for -4097.
TEST(ExactNumbers, NumbersAsWrittenAndTheirRationals) {
    struct Row {
        const char* name;
        Value value;
        std::string decimal;
        std::string rational;
    } rows[] = {
        {"int", I(7), "7e0", "7/1"},
        {"positive exponent", Dec(2, 5), "5e2", "500/1"},
        {"negative exponent, not reduced", Dec(-2, 150), "150e-2", "150/100"},
        {"annotated", Len(I(12), {"pt"}), "12e0", "12/1"},
        {"three items", Tag("4", S({I(1), I(2), I(3)})), "none", "none"},
        {"float", F64("3ff8000000000000"), "none", "none"},
        {"text", T("7"), "none", "none"},
        {"exponent at the bound", Dec(4096, 1), "1e4096", zeros("1", 4096, "/1")},
        {"exponent past the bound", Dec(4097, 1), "1e4097", "none"},
        {"negative exponent past the bound", Dec(-4097, 1), "1e-4097", "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Decimal> d = f_ck_number(row.value);
        EXPECT_EQ(show(d), row.decimal);
        // A value that is no number has no decimal to convert, so the rational counts as "none"
        // without dereferencing the empty optional.
        EXPECT_EQ(d ? show(f_ck_rational(*d)) : "none", row.rational);
    }
}

TEST(ExactNumbers, PowersOfTenWithinTheBound) {
    // The result is an integer, so a negative exponent is expected to give 1 rather than a
    // fraction.
    EXPECT_EQ(f_ck_pow10(-3)->get_str(), "1");
    EXPECT_EQ(f_ck_pow10(0)->get_str(), "1");
    EXPECT_EQ(f_ck_pow10(20)->get_str(), "100000000000000000000");
    // Ten to the 4096 is a 1 followed by 4096 zeros, hence 4097 digits. The limit itself is still
    // allowed; the next line shows that one more is not.
    EXPECT_EQ(f_ck_pow10(kDecimalExponentLimit)->get_str().size(), 4097u);
    EXPECT_FALSE(f_ck_pow10(kDecimalExponentLimit + 1).has_value());
    // This exponent does not fit in 64 bits, so a bound check made after narrowing it could let it
    // through.
    EXPECT_FALSE(f_ck_pow10(mpz_class("1000000000000000000000")).has_value());
}

TEST(ExactNumbers, EqualityAtAnyExponent) {
    struct Row {
        // These initializers give the mantissa first, the reverse of Dec: {30, -1} is 30 times 10
        // to the -1, which equals {3, 0}.
        Decimal a, b;
        // Zero is equal to zero at any exponent. The rows with exponents near 10 to the 12 have to
        // be decided without writing the powers out, and 7e4097 against 70e4096 shows that the
        // bound on powers does not limit equality.
        bool equal;
    } rows[] = {
        {{3, 0}, {30, -1}, true},
        {{3, 0}, {3, 0}, true},
        {{0, 5}, {0, -9}, true},
        {{-5, 1}, {-50, 0}, true},
        {{5, 1}, {-50, 0}, false},
        {{1, mpz_class("1000000000000")}, {10, mpz_class("999999999999")}, true},
        {{1, mpz_class("1000000000000")}, {1, mpz_class("999999999999")}, false},
        {{1, 0}, {1, mpz_class("-1000000000000000")}, false},
        {{7, 4097}, {70, 4096}, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(f_ck_decimal_equal(row.a, row.b), row.equal) << show(row.a) << " " << show(row.b);
        // The swapped call checks symmetry, so the larger exponent is met on either side.
        EXPECT_EQ(f_ck_decimal_equal(row.b, row.a), row.equal);
    }
}

TEST(ExactNumbers, CanonicalDecimalTexts) {
    struct Row {
        Value value;
        // The canonical text drops trailing zeros of the fraction and writes positive exponents
        // out: 150e-2 gives 1.5, 500e-2 gives 5 and 12e2 gives 1200. A unit annotation leaves no
        // trace in it.
        std::string text;
    } rows[] = {
        {Dec(-4, 0), "0"},       {Dec(-2, 150), "1.5"},  {Dec(2, 5), "500"},     {Dec(-3, -5), "-0.005"},
        {Dec(-1, 5), "0.5"},     {Dec(-1, 50), "5"},     {I(-12), "-12"},        {Dec(-2, 500), "5"},
        {Dec(2, 12), "1200"},    {Dec(-3, 50), "0.05"},  {Dec(-2, -250), "-2.5"}, {Len(Dec(-1, 15), {"pt"}), "1.5"},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> text = f_ck_decimal_text(row.value);
        // An assertion that ends the test is needed here because the next line dereferences the
        // optional.
        ASSERT_TRUE(text.has_value()) << row.text;
        EXPECT_EQ(*text, row.text);
        const std::optional<Decimal> d = f_ck_number(row.value);
        // The decimal is dereferenced unchecked, so a row added to this table must hold a value
        // that reads as a number.
        EXPECT_TRUE(f_ck_is_decimal_text(*d, row.text)) << row.text;
        // An added zero must fail whether it changes the value, as 500 to 5000 does, or only the
        // spelling, as 1.5 to 1.50 does.
        EXPECT_FALSE(f_ck_is_decimal_text(*d, row.text + "0")) << row.text;
        EXPECT_FALSE(f_ck_is_decimal_text(*d, std::string("+").append(row.text))) << row.text;
    }
    // Built texts stop at the bound; comparisons with a text do not.
    EXPECT_TRUE(f_ck_decimal_text(Dec(4096, 1)).has_value());
    EXPECT_FALSE(f_ck_decimal_text(Dec(4097, 1)).has_value());
    EXPECT_TRUE(f_ck_decimal_text(Dec(-4096, 1)).has_value());
    EXPECT_FALSE(f_ck_decimal_text(Dec(-4097, 1)).has_value());
    EXPECT_TRUE(f_ck_is_decimal_text(Decimal{1, 4097}, zeros("1", 4097)));
    // The 3 stands at the 4097th decimal place, after 4096 zeros, which is exactly -3 times 10 to
    // the -4097.
    EXPECT_TRUE(f_ck_is_decimal_text(Decimal{-3, -4097}, zeros("-0.", 4096, "3")));
    // Written out, this number would need 10 to the 20 zeros, so the answer has to come without
    // building its text.
    EXPECT_FALSE(f_ck_is_decimal_text(Decimal{1, mpz_class("100000000000000000000")}, "1000"));
}

TEST(ExactNumbers, SuffixesByCodePoints) {
    EXPECT_TRUE(f_ck_ends("anything", ""));
    // A suffix longer than the text must give false and not read before the text's start.
    EXPECT_FALSE(f_ck_ends("a", ".a"));
    // The last character is a single code point of four UTF-8 bytes.
    EXPECT_TRUE(f_ck_ends("styles.\xF0\x9F\x98\x80", ".\xF0\x9F\x98\x80"));
    EXPECT_FALSE(f_ck_ends("\xF0\x9F\x98\x80", "\xC3\xA9"));
}

TEST(ExactNumbers, LengthsInEmu) {
    struct Row {
        const char* name;
        Value value;
        // The factor multiplies the mantissa and the exponent stays: 12 pt is 12 times 12700, or
        // 152400e0, while half an inch is 5 times 914400 with exponent -1, or 4572000e-1.
        // Annotations without a factor, such as bold, are passed over, and em alone gives no
        // length.
        std::string emu;
    } rows[] = {
        {"a qualifier without a factor first", Len(I(12), {"bold", "pt"}), "152400e0"},
        {"the first unit wins", Len(I(12), {"pt", "mm"}), "152400e0"},
        {"relative unit", Len(I(2), {"em"}), "none"},
        {"plain number", I(12), "none"},
        {"half an inch, not reduced", Len(Dec(-1, 5), {"in"}), "4572000e-1"},
        {"emu", Len(I(9), {"emu"}), "9e0"},
        {"no number", Len(T("12"), {"pt"}), "none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(show(f_ck_as_emu(row.value)), row.emu);
    }
}

// Numbers are equal by value across integer and decimal forms, but a float never equals an integer
// here. Entry order does not matter in maps, while annotation order does. The relation is not
// reflexive: a map with a non-text key, or tag 70101 whose annotations are no seq, is unequal even
// to an identical copy. Texts are compared without Unicode normalization.
TEST(ObservableEquality, Cases) {
    const Value pt12 = Len(I(12), {"pt"});
    struct Row {
        const char* name;
        Value a, b;
        bool equal;
    } rows[] = {
        {"int and decimal", I(3), Dec(0, 3), true},
        {"int and scaled decimal", I(3), Dec(-1, 30), true},
        {"float and int", F64("4008000000000000"), I(3), false},
        {"text and int", T("3"), I(3), false},
        {"nulls", N(), N(), true},
        {"null and false", N(), B(false), false},
        {"annotations in another order", Ann(I(1), {Sym("a"), Sym("b")}), Ann(I(1), {Sym("b"), Sym("a")}), false},
        {"annotated and plain", pt12, I(12), false},
        {"same annotations", pt12, Len(Dec(-1, 120), {"pt"}), true},
        {"annotations not a seq", Tag("70101", S({T("x"), I(1)})), Tag("70101", S({T("x"), I(1)})), false},
        {"maps in another order", TM({{"a", I(1)}, {"b", T("x")}}), TM({{"b", T("x")}, {"a", Dec(0, 1)}}), true},
        {"map with one more entry", TM({{"a", I(1)}}), TM({{"a", I(1)}, {"b", I(2)}}), false},
        {"map with a key that is no text", M({{I(1), I(1)}}), M({{I(1), I(1)}}), false},
        {"symbols", Sym("a"), Sym("a"), true},
        {"symbol and identifier", Sym("a"), Ident("a"), false},
        {"seqs", S({I(1), T("a")}), S({Dec(0, 1), T("a")}), true},
        {"seqs of other lengths", S({I(1)}), S({I(1), I(1)}), false},
        {"texts", T("\xC3\xA9"), T("e\xCC\x81"), false},
        {"tagged non-text payloads", Tag("9", S({I(1)})), Tag("9", S({I(1)})), true},
        {"bools", B(true), B(false), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f_ck_equal(row.a, row.b), row.equal);
    }
}

// With 100000 nested seqs, a comparison that spent a stack frame on each level could exhaust the
// stack.
TEST(ObservableEquality, DeepValuesUseNoRecursion) {
    Value a = I(1), b = I(1);
    for (int i = 0; i < 100000; ++i) {
        // Each pass wraps the previous value once more, so the depth grows by one while each seq
        // holds a single item.
        a = S({a});
        b = S({b});
    }
    EXPECT_TRUE(f_ck_equal(a, b));
    EXPECT_TRUE(f_ck_same(a, b));
}

TEST(ExpectationMatch, Cases) {
    // Twelve points at 12700 EMU each, the observed counterpart of the 12 pt expectations.
    const Value emu152400 = Len(I(152400), {"emu"});
    struct Row {
        const char* name;
        // The order matters because matching is not symmetric: an expected symbol accepts a text
        // of the same name, but an expected text refuses the symbol. Likewise an expected
        // annotated symbol accepts a plain one, and not the reverse.
        Value expected, observed;
        // Two lengths are compared in EMU, so 1 mm matches 36000 emu; against a plain number or
        // text the unit is set aside and 12 pt matches 12. A reference matches across a dotted
        // prefix on either side, so heading fits styles.heading but not subheading, where no dot
        // precedes the name.
        bool same;
    } rows[] = {
        {"pt against emu", Len(I(12), {"pt"}), emu152400, true},
        {"one EMU longer", Len(I(12), {"pt"}), Len(I(152401), {"emu"}), false},
        {"mm against emu", Len(I(1), {"mm"}), Len(I(36000), {"emu"}), true},
        {"inch against emu", Len(Dec(-1, 5), {"in"}), Len(I(457200), {"emu"}), true},
        {"em against emu", Len(I(2), {"em"}), Len(I(2), {"emu"}), false},
        {"pt against plain int", Len(I(12), {"pt"}), I(12), true},
        {"pt against text", Len(I(12), {"pt"}), T("12"), true},
        {"number against its text", Dec(-1, 15), T("1.5"), true},
        {"number against a longer text", Dec(-1, 15), T("1.50"), false},
        {"number against a plus", Dec(-1, 15), T("+1.5"), false},
        {"number against a comma", Dec(-1, 15), T("1,5"), false},
        {"int against text", I(12), T("12"), true},
        {"huge exponent against int", Dec(5000, 1), I(1), false},
        {"huge exponent against its own text", Dec(5000, 1), T(zeros("1", 5000)), true},
        {"symbol against text", Sym("center"), T("center"), true},
        {"symbol against symbol", Sym("center"), Sym("center"), true},
        {"text against symbol", T("center"), Sym("center"), false},
        {"annotated symbol against plain", Ann(Sym("center"), {Sym("x")}), Sym("center"), true},
        {"plain symbol against annotated", Sym("center"), Ann(Sym("center"), {Sym("x")}), false},
        {"reference against a short text", Ref("styles.heading"), T("heading"), true},
        {"reference against a long text", Ref("heading"), T("styles.heading"), true},
        {"reference against another text", Ref("heading"), T("subheading"), false},
        {"note reference against a symbol", Ref("notes.intro"), Sym("intro"), true},
        {"note reference against an identifier", Ref("notes.intro"), Ident("intro"), true},
        {"map against a larger plain map", TM({{"a", I(1)}}), TM({{"a", I(1)}, {"b", I(2)}}), false},
        {"map against an object", TM({{"a", I(1)}}), Obj({{"a", I(1)}, {"b", I(2)}}), true},
        {"map against an object, member differs", TM({{"a", I(2)}}), Obj({{"a", I(1)}}), false},
        {"seq of lengths", S({Len(I(12), {"pt"}), Len(I(1), {"mm"})}), S({emu152400, Len(I(36000), {"emu"})}), true},
        {"seq with one more item", S({Len(I(12), {"pt"})}), S({emu152400, emu152400}), false},
        {"text against text", T("a"), T("a"), true},
        {"text against annotated text", T("a"), Ann(T("a"), {Sym("x")}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f_ck_same(row.expected, row.observed), row.same);
    }
}

TEST(ExpectationMatch, PartialMatches) {
    // One member of each form, a text, a plain map and an object, lets the rows aim a nested
    // expectation at each.
    const Value object = Obj({{"kind", T("section")}, {"plain", TM({{"x", I(1)}})}, {"inner", Obj({{"n", I(3)}})}});
    struct Row {
        const char* name;
        Value expected, observed;
        // An empty map asks for nothing and holds even against a text. Once it has entries, the
        // observed value must be an object at that level: {x: 1} fails against the plain map
        // holding the same entry, while {n: 3} holds against the inner object.
        bool holds;
    } rows[] = {
        {"empty map against a text", TM(), T("x"), true},
        {"nested empty map against a present member", TM({{"plain", TM()}}), object, true},
        {"nested map against a plain map", TM({{"plain", TM({{"x", I(1)}})}}), object, false},
        {"nested map against an object", TM({{"inner", TM({{"n", I(3)}})}}), object, true},
        {"nested map against an object, member differs", TM({{"inner", TM({{"n", I(4)}})}}), object, false},
        {"missing key", TM({{"absent", I(1)}}), object, false},
        {"listed member matches", TM({{"kind", Sym("section")}}), object, true},
        {"not an object", TM({{"kind", T("section")}}), TM({{"kind", T("section")}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f_ck_partial(row.expected, row.observed), row.holds);
    }
}

}  // namespace
}  // namespace programs::rich_document
