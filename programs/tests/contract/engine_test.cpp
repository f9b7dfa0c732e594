/*
 * Runs tables of small contracts and values through the public validation call and compares the
 * complete error list, so an extra, missing or reordered error fails a case. Most tests feed
 * runCases, which builds a contract from each rule and the shared definitions, validates the value
 * and prints the actual errors on a mismatch. The tables fix what each rule key measures, which
 * checks still run after a failure, and the path and order of the errors. The last test builds
 * chains of references instead and looks at the exception message, because too much depth stops
 * validation and yields no error list.
 */
#include <gtest/gtest.h>

#include "contract/contracts.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

// errors is the complete expected list for value under rule; an empty list means the value is
// accepted.
struct Case {
    const char* name;
    Value rule;
    Value value;
    Value errors;
};

// All cases of one call see the same definitions, which are copied into a new contract for each
// case. A mismatch is recorded without stopping the loop, so one run shows every failing row.
void runCases(const std::vector<Case>& cases, Fields definitions = {}) {
    for (const Case& c : cases) {
        const Value got = Validate(Contract(c.rule, definitions), c.value);
        EXPECT_TRUE(deepEqual(got, c.errors)) << c.name << ": " << show(got);
    }
}

// A wrong type ends the checks of that rule: the text under a map rule with enum and min gives one
// type error, not three. A rule without a type accepts any kind of value. Enum members are
// compared as whole values, and for maps the order of the entries does not count.
TEST(ContractEngine, TypeAndEnum) {
    runCases({
        {"any passes anything", Rule(), S({N()}), Errs()},
        {"type any", Typed("any"), T("x"), Errs()},
        {"type matches", Typed("text"), T("x"), Errs()},
        {"type differs once", Typed("map", {{"enum", S({N()})}, {"min", I(1)}}), T("x"), Errs({{P(), "type"}})},
        {"enum hit", Rule({{"enum", S({T("a"), I(3)})}}), I(3), Errs()},
        {"enum miss", Rule({{"enum", S({T("a"), I(3)})}}), I(4), Errs({{P(), "enum"}})},
        {"enum map any order", Rule({{"enum", S({TM({{"a", N()}, {"b", N()}})})}}), TM({{"b", N()}, {"a", N()}}), Errs()},
    });
}

// Both bounds are inclusive: -5 passes min -5 and -6 fails. What is measured depends on the kind
// of value: the number itself for int, code points for text, bytes for bytes, items for seq and
// entries for map. Three two-byte characters therefore pass max 3 although they take six bytes.
// Integers are compared beyond 64 bits, as the 21-digit value against a 20-digit bound shows.
TEST(ContractEngine, BoundsMeasureEachKind) {
    runCases({
        {"int within", Typed("int", {{"min", I(-5)}, {"max", I(5)}}), I(-5), Errs()},
        {"int below", Typed("int", {{"min", I(-5)}}), I(-6), Errs({{P(), "min"}})},
        {"int above", Typed("int", {{"max", I(5)}}), I(6), Errs({{P(), "max"}})},
        {"big int bound", Typed("int", {{"max", I("99999999999999999999")}}), I("100000000000000000000"),
         Errs({{P(), "max"}})},
        {"text counts code points", Typed("text", {{"max", I(3)}}), T("\xC3\xA9\xC3\xA9\xC3\xA9"), Errs()},
        {"text too short", Typed("text", {{"min", I(2)}}), T("a"), Errs({{P(), "min"}})},
        {"bytes count", Typed("bytes", {{"max", I(1)}}), node::bytesHex("0102"), Errs({{P(), "max"}})},
        {"seq count", Typed("seq", {{"min", I(1)}}), S(), Errs({{P(), "min"}})},
        {"map count", Typed("map", {{"max", I(1)}}), TM({{"a", N()}, {"b", N()}}), Errs({{P(), "max"}})},
    });
}

// The bits key is an upper limit on the stored width, so f16 passes under 32 and f64 does not. The
// date form checks layout alone, which is why February 30 passes. The octets key asks for an exact
// byte count, unlike max: three two-byte characters meet max 3 and octets 6, but fail octets 5.
TEST(ContractEngine, FloatWidthsFormsAndOctets) {
    const Value f16 = node::floating("f16", "3c00");
    const Value f32 = node::floating("f32", "3f8ccccd");
    const Value f64 = node::floating("f64", "3ff199999999999a");
    runCases({
        {"f16 under 32", Typed("float", {{"bits", I(32)}}), f16, Errs()},
        {"f32 under 32", Typed("float", {{"bits", I(32)}}), f32, Errs()},
        {"f64 under 32", Typed("float", {{"bits", I(32)}}), f64, Errs({{P(), "bits"}})},
        {"f32 under 16", Typed("float", {{"bits", I(16)}}), f32, Errs({{P(), "bits"}})},
        {"form date", Typed("text", {{"form", Sym("date")}}), T("2024-02-30"), Errs()},
        {"form date fails", Typed("text", {{"form", Sym("date")}}), T("2024-2-03"), Errs({{P(), "form"}})},
        {"octets vs max", Typed("text", {{"max", I(3)}, {"octets", I(5)}}), T("\xC3\xA9\xC3\xA9\xC3\xA9"),
         Errs({{P(), "octets"}})},
        {"octets exact", Typed("text", {{"octets", I(6)}}), T("\xC3\xA9\xC3\xA9\xC3\xA9"), Errs()},
    });
}

// Tag 4 holds the exponent first and the mantissa second, so decimal(-2, 12345) is 12345 times 10
// to the power -2, or 123.45.
Value decimal(long long exponent, long long mantissa) { return Tag("4", S({I(exponent), I(mantissa)})); }

// With places present, the integer part may use digits minus places. Under 5,2 that leaves three,
// so 1234.5 fails digits although it has five digits in all. Without places the total counts, and
// the same number passes under 5. Both limits can fail at once: 12.34 under 2,1 has two fraction
// digits against one and two integer digits against one, with places reported first. The sign
// takes no digit, and floats and texts are refused with a type error.
TEST(ContractEngine, DigitsAndPlaces) {
    const Value d5p2 = Rule({{"digits", I(5)}, {"places", I(2)}});
    const Value d5 = Rule({{"digits", I(5)}});
    const Value d3p1 = Rule({{"digits", I(3)}, {"places", I(1)}});
    const Value d3 = Rule({{"digits", I(3)}});
    const Value d4p2 = Rule({{"digits", I(4)}, {"places", I(2)}});
    runCases({
        {"123.45 under 5,2", d5p2, decimal(-2, 12345), Errs()},
        {"1234.5 under 5,2", d5p2, decimal(-1, 12345), Errs({{P(), "digits"}})},
        {"1.234 under 5,2", d5p2, decimal(-3, 1234), Errs({{P(), "places"}})},
        {"places then digits", Rule({{"digits", I(2)}, {"places", I(1)}}), decimal(-2, 1234),
         Errs({{P(), "places"}, {P(), "digits"}})},
        {"1234.5 under 5", d5, decimal(-1, 12345), Errs()},
        {"123.456 under 5", d5, decimal(-3, 123456), Errs({{P(), "digits"}})},
        {"100 under 3,1", d3p1, I(100), Errs({{P(), "digits"}})},
        {"99 under 3,1", d3p1, I(99), Errs()},
        {"999 under 3", d3, I(999), Errs()},
        {"-999 under 3", d3, I(-999), Errs()},
        {"1000 under 3", d3, I(1000), Errs({{P(), "digits"}})},
        {"123.4 under 4,2", d4p2, decimal(-1, 1234), Errs({{P(), "digits"}})},
        {"123.4 under 4", Rule({{"digits", I(4)}}), decimal(-1, 1234), Errs()},
        {"text is no number", d3, T("1"), Errs({{P(), "type"}})},
        {"float is no number", Rule({{"places", I(1)}}), node::floating("f16", "3c00"), Errs({{P(), "type"}})},
    });
}

// A failed any-of gives a single error at the value's own path and hides why each alternative
// failed: 3 misses both min 5 and max 0, yet only any-of is reported. The members of all-of report
// their own errors instead, in list order, and a type error in one member does not stop the next.
TEST(ContractEngine, AnyOfAndAllOf) {
    const Value intRule = Typed("int");
    const Value textRule = Typed("text");
    runCases({
        {"one passing alternative", Rule({{"any-of", S({intRule, textRule})}}), T("x"), Errs()},
        {"none passing", Rule({{"any-of", S({Typed("int", {{"min", I(5)}}), Typed("int", {{"max", I(0)}})})}}), I(3),
         Errs({{P(), "any-of"}})},
        {"all excluded", Rule({{"any-of", S({intRule, Typed("null")})}}), T("x"), Errs({{P(), "any-of"}})},
        {"all-of members each report", Rule({{"all-of", S({Typed("int"), Typed("text", {{"min", I(9)}})})}}), T("x"),
         Errs({{P(), "type"}, {P(), "min"}})},
        {"type failure still lets all-of siblings run", Rule({{"all-of", S({Typed("int"), Rule({{"enum", S({T("y")})}})})}}),
         T("x"), Errs({{P(), "type"}, {P(), "enum"}})},
        {"inner any-of decides only its alternative",
         Rule({{"any-of", S({Rule({{"any-of", S({Typed("int")})}}), Typed("text")})}}), T("x"), Errs()},
    });
}

// A missing field is reported at the path of the absent key, and a field holding null counts as
// present. The values rule applies in addition to a field's own rule: a = 1 passes int from fields
// but fails min 5 from values. Missing fields come before errors inside the entries, even when the
// missing key is z and the faulty entry is a.
TEST(ContractEngine, MapsRequiredFieldsClosedValues) {
    const Value fields = TM({{"a", Typed("int")}, {"b", Typed("text")}});
    // required names b before a, the reverse of the field order, so the empty map shows that the
    // list decides the order of the errors.
    const Value rule = Typed("map", {{"fields", fields}, {"required", S({T("b"), T("a")})}, {"closed", B(true)}});
    runCases({
        {"complete", rule, TM({{"a", I(1)}, {"b", T("x")}}), Errs()},
        {"required in list order", rule, TM({}), Errs({{P({K("b")}), "required"}, {P({K("a")}), "required"}})},
        {"present null passes required", Typed("map", {{"fields", TM({{"a", Rule()}})}, {"required", S({T("a")})}}),
         TM({{"a", N()}}), Errs()},
        {"unknown field closed", rule, TM({{"a", I(1)}, {"b", T("x")}, {"c", N()}}), Errs({{P({K("c")}), "unknown-field"}})},
        {"non-text key closed", rule, M({{T("a"), I(1)}, {T("b"), T("x")}, {I(7), N()}}),
         Errs({{P({KNode(I(7))}), "unknown-field"}})},
        {"open map passes unknown", Typed("map", {{"fields", fields}, {"closed", B(false)}}), TM({{"zz", N()}}), Errs()},
        {"field rule applies", rule, TM({{"a", T("no")}, {"b", T("x")}}), Errs({{P({K("a")}), "type"}})},
        {"values applies to every entry", Typed("map", {{"fields", TM({{"a", Typed("int")}})}, {"values", Typed("int", {{"min", I(5)}})}}),
         TM({{"a", I(1)}, {"b", I(2)}}), Errs({{P({K("a")}), "min"}, {P({K("b")}), "min"}})},
        {"required before entry errors", Typed("map", {{"fields", TM({{"z", Rule()}})}, {"required", S({T("z")})}, {"values", Typed("int")}}),
         TM({{"a", T("x")}}), Errs({{P({K("z")}), "required"}, {P({K("a")}), "type"}})},
    });
}

TEST(ContractEngine, VisitOrderOfErrors) {
    // One rule that fails in each stage, which makes the order of the stages visible in a single
    // list. The three entries exceed max 0 from all-of, the map is not the enum's null, r is
    // missing, and a and c are not integers. Entry b passes and leaves no trace between them.
    const Value rule = Typed("map", {{"all-of", S({Typed("map", {{"max", I(0)}})})},
                                     {"enum", S({N()})},
                                     {"fields", TM({{"r", Rule()}})},
                                     {"required", S({T("r")})},
                                     {"values", Typed("int")}});
    runCases({{"all-of, enum, required, entries", rule, TM({{"a", T("x")}, {"b", I(1)}, {"c", T("y")}}),
               Errs({{P(), "max"}, {P(), "enum"}, {P({K("r")}), "required"}, {P({K("a")}), "type"},
                     {P({K("c")}), "type"}})}});
}

// A wrong tuple length gives one error at the sequence, and items that have a rule at their
// position are still checked: two texts against one int rule give tuple-length and then type at
// index 0. For unique-by, the later item carries the error, so of ids 1, 2, 1, none, 1 the items
// at 2 and 4 are duplicates. The item at 3 has nothing to compare and gets its own code.
TEST(ContractEngine, SeqsTuplesUniqueness) {
    runCases({
        {"items", Typed("seq", {{"items", Typed("int")}}), S({I(1), T("x"), I(2)}), Errs({{P({Ix(1)}), "type"}})},
        {"tuple exact", Typed("seq", {{"tuple", S({Typed("int"), Typed("text")})}}), S({I(1), T("x")}), Errs()},
        {"tuple short", Typed("seq", {{"tuple", S({Typed("int")})}}), S({T("x"), T("y")}),
         Errs({{P(), "tuple-length"}, {P({Ix(0)}), "type"}})},
        {"tuple long", Typed("seq", {{"tuple", S({Typed("int"), Typed("int")})}}), S({I(1)}), Errs({{P(), "tuple-length"}})},
        {"empty tuple", Typed("seq", {{"tuple", S()}}), S({N()}), Errs({{P(), "tuple-length"}})},
        {"unique by member", Typed("seq", {{"unique-by", S({T("id")})}}),
         S({TM({{"id", I(1)}}), TM({{"id", I(2)}}), TM({{"id", I(1)}}), TM({{"x", I(1)}}), TM({{"id", I(1)}})}),
         Errs({{P({Ix(2)}), "unique"}, {P({Ix(3)}), "unique-key-missing"}, {P({Ix(4)}), "unique"}})},
        {"unique by index path", Typed("seq", {{"unique-by", S({I(1)})}}), S({S({I(0), T("a")}), S({I(1), T("a")}), S({I(0)})}),
         Errs({{P({Ix(1)}), "unique"}, {P({Ix(2)}), "unique-key-missing"}})},
        {"empty selector compares whole items", Typed("seq", {{"unique-by", S()}}),
         S({TM({{"a", I(1)}, {"b", I(2)}}), TM({{"b", I(2)}, {"a", I(1)}})}), Errs({{P({Ix(1)}), "unique"}})},
    });
}

// A symbol is a tagged value with tag 70100 and text content, so it serves as the sample here.
// Errors inside the tagged value get a content step in their path.
TEST(ContractEngine, TaggedValues) {
    runCases({
        {"tag and content", Typed("tagged", {{"tag", I(70100)}, {"content", Typed("text")}}), Sym("a"), Errs()},
        {"wrong tag", Typed("tagged", {{"tag", I(70103)}}), Sym("a"), Errs({{P(), "tag"}})},
        {"content path", Typed("tagged", {{"content", Typed("int")}}), Sym("a"), Errs({{P({Content()}), "type"}})},
    });
}

// Errors found through a reference carry the path of the checked value and do not mention the
// definition. When a rule has both ref and names, the referenced definition speaks first: abcd is
// longer than max 3, and then it is not found among the entries of d.
TEST(ContractEngine, ReferencesAndNames) {
    const Fields definitions = {{"word", Typed("text", {{"max", I(3)}})}, {"self", RefTo("self")}};
    runCases({
        {"ref applies the definition", Typed("seq", {{"items", RefTo("word")}}), S({T("abcd")}),
         Errs({{P({Ix(0)}), "max"}})},
        {"ref errors before names error",
         Typed("map", {{"fields", TM({{"r", TM({{"ref", T("word")}, {"names", S({TM({{"in", S({T("d")})}})})}})}})}}),
         TM({{"d", TM({{"x", N()}})}, {"r", T("abcd")}}), Errs({{P({K("r")}), "max"}, {P({K("r")}), "name-undeclared"}})},
    }, definitions);
}

// A chain root -> d1 -> ... -> dN of references: frame depth N at dN.
std::string numbered(int i) {
    std::string name = "d";
    name += std::to_string(i);
    return name;
}

// Appends d1 to dn to definitions and returns a reference to d1; n must be at least 1. For n = 3
// the chain is d1 to d2 to d3, and d3 is an empty rule that accepts any value, so only the length
// of the chain can make validation stop.
Value refChain(int n, Fields& definitions) {
    for (int i = 1; i < n; ++i) definitions.push_back({numbered(i), RefTo(numbered(i + 1))});
    definitions.push_back({numbered(n), Rule()});
    return RefTo("d1");
}

// Pins the limit from both sides: 128 references in a row are followed, and one more stops
// validation with an exception. An empty message stands for a run that did not throw.
TEST(ContractEngine, DepthLimitCountsEachReferenceHop) {
    for (int n : {128, 129}) {
        Fields definitions;
        // refChain fills definitions as a side effect, so it has to run before the contract is
        // built from them.
        const Value root = refChain(n, definitions);
        const std::string message = argumentError([&] { Validate(Contract(root, definitions), N()); });
        EXPECT_EQ(message, n == 128 ? "" : "validation budget exceeded") << n;
    }
}

}  // namespace
}  // namespace programs::contract
