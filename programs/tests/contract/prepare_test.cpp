/*
 * Pins down which contract values f_vv_prepare refuses, with which exact message, and what it
 * returns for the ones it takes. Contracts are built as node values by short helpers, and
 * argumentError turns a call into the text of the error it threw, an empty result meaning that
 * nothing was thrown. Two tables cover the refusals and the admitted edge forms. The later tests
 * fix the prepared shape, the order of definitions and the depth and rule limits at their exact
 * edge, then call the smaller functions behind the preparation on their own.
 */
#include "programs/contract/contract.hpp"

#include <gtest/gtest.h>

#include "contract/contracts.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

// One row of the refusal table. The name is printed when the row fails, and the message is
// compared whole, so rewording an error in the engine breaks the row.
struct Refusal {
    const char* name;
    Value contract;
    const char* message;
};

// Builds the sequence a names rule expects; the targets are taken as they come, so the table can
// also pass faulty ones such as a bare text.
Value names(std::vector<Value> targets) { return S(std::move(targets)); }

// Messages are shared by several faults, so a row proves which check spoke only through its input.
// Some rows hold more than one fault or lie near a second check, and there the expected message
// also fixes the order of the checks: a rule with both items and an empty tuple must be refused
// for the pair.
TEST(ContractPrepare, RefusesWithTheFirstFault) {
    // The well-formed spelling of a type, a bare symbol. Rows that use it are faulty for another
    // reason, such as standing beside ref or being wrapped in an annotation.
    const Value intT = Sym("int");
    const Refusal cases[] = {
        {"no root", TM({{"definitions", TM()}}), "contract expected map"},
        {"root not a map", TM({{"root", S()}}), "contract expected map"},
        {"foreign top key", TM({{"root", Rule()}, {"extra", N()}}), "unsupported contract rule"},
        {"non-text top key", M({{T("root"), Rule()}, {I(1), N()}}), "contract expected text"},
        {"definitions a seq", TM({{"root", Rule()}, {"definitions", S()}}), "contract definitions must be map"},
        {"definition key not text", TM({{"root", Rule()}, {"definitions", M({{I(1), Rule()}})}}), "contract expected text"},
        {"annotated rule", Contract(Ann(Rule())), "contract expected map"},
        {"non-text rule key", Contract(M({{I(1), N()}})), "contract expected text"},
        {"unknown rule key", Contract(Rule({{"maximum", I(1)}})), "unsupported contract rule"},
        {"names not a seq", Contract(Rule({{"names", TM()}})), "names requires a sequence of targets"},
        {"names empty", Contract(Rule({{"names", S()}})), "names requires a sequence of targets"},
        {"names target not a map", Contract(Rule({{"names", names({T("x")})}})), "a names target must be a map"},
        {"names target foreign key", Contract(Rule({{"names", names({TM({{"in", S()}, {"at", N()}})})}})),
         "unsupported contract rule"},
        {"names target only by", Contract(Rule({{"names", names({TM({{"by", T("id")}})})}})), "a names target needs an in path"},
        {"names in not text", Contract(Rule({{"names", names({TM({{"in", S({I(1)})}})})}})), "a names path is map keys"},
        {"names by not text", Contract(Rule({{"names", names({TM({{"in", S()}, {"by", I(1)}})})}})), "a names by is a field name"},
        {"ref with type", Contract(Rule({{"ref", T("a")}, {"type", intT}}), {{"a", Rule()}}), "ref cannot have sibling rules but names"},
        {"ref names type", Contract(Rule({{"ref", T("a")}, {"type", intT}, {"names", names({TM({{"in", S()}})})}}), {{"a", Rule()}}),
         "ref cannot have sibling rules but names"},
        {"ref not text", Contract(Rule({{"ref", Sym("a")}}), {{"a", Rule()}}), "contract expected text"},
        {"ref unknown", Contract(RefTo("missing")), "unknown contract definition"},
        {"type as text", Contract(Rule({{"type", T("int")}})), "contract expected symbol"},
        {"type annotated", Contract(Rule({{"type", Ann(intT)}})), "contract expected symbol"},
        {"type unknown", Contract(Typed("decimal")), "unsupported contract type"},
        {"any-of not seq", Contract(Rule({{"any-of", Rule()}})), "contract alternatives must be sequence"},
        {"any-of empty", Contract(Rule({{"any-of", S()}})), "empty contract alternatives"},
        {"all-of empty", Contract(Rule({{"all-of", S()}})), "empty contract alternatives"},
        {"enum not seq", Contract(Rule({{"enum", T("a")}})), "contract enum must be sequence"},
        {"enum empty", Contract(Rule({{"enum", S()}})), "empty contract enum"},
        {"min without type", Contract(Rule({{"min", I(1)}})), "bound requires sized or integer type"},
        {"max on float", Contract(Typed("float", {{"max", I(1)}})), "bound requires sized or integer type"},
        {"min not int", Contract(Typed("text", {{"min", T("1")}})), "contract bound must be integer"},
        {"min negative text", Contract(Typed("text", {{"min", I(-1)}})), "negative cardinality"},
        {"inverted int bounds", Contract(Typed("int", {{"min", I(-5)}, {"max", I(-7)}})), "inverted contract bounds"},
        {"bits on int", Contract(Typed("int", {{"bits", I(32)}})), "bits requires float type"},
        {"bits not int", Contract(Typed("float", {{"bits", T("32")}})), "bits must be 16, 32 or 64"},
        {"bits 48", Contract(Typed("float", {{"bits", I(48)}})), "bits must be 16, 32 or 64"},
        {"form on any", Contract(Rule({{"form", Sym("date")}})), "form requires text type"},
        {"form as text", Contract(Typed("text", {{"form", T("date")}})), "contract expected symbol"},
        {"form week", Contract(Typed("text", {{"form", Sym("week")}})), "unknown form"},
        {"octets on bytes", Contract(Typed("bytes", {{"octets", I(1)}})), "octets requires text type"},
        {"octets not int", Contract(Typed("text", {{"octets", N()}})), "contract bound must be integer"},
        {"octets negative", Contract(Typed("text", {{"octets", I(-1)}})), "negative cardinality"},
        {"digits on text", Contract(Typed("text", {{"digits", I(1)}})), "digits and places require a number"},
        {"places not int", Contract(Rule({{"places", T("1")}})), "contract bound must be integer"},
        {"places negative", Contract(Rule({{"places", I(-1)}})), "negative cardinality"},
        {"digits zero", Contract(Rule({{"digits", I(0)}})), "digits must be at least one"},
        {"places exceed digits", Contract(Rule({{"digits", I(2)}, {"places", I(3)}})), "places exceed digits"},
        {"items on map", Contract(Typed("map", {{"items", Rule()}})), "rule incompatible with type"},
        {"values on seq", Contract(Typed("seq", {{"values", Rule()}})), "rule incompatible with type"},
        {"content on any", Contract(Rule({{"content", Rule()}})), "rule incompatible with type"},
        {"tag on int", Contract(Typed("int", {{"tag", I(1)}})), "tag requires tagged type"},
        {"tag not int", Contract(Typed("tagged", {{"tag", T("1")}})), "contract tag must be integer"},
        {"tag negative", Contract(Typed("tagged", {{"tag", I(-1)}})), "negative contract tag"},
        {"tuple on map", Contract(Typed("map", {{"tuple", S()}})), "tuple requires sequence"},
        {"tuple not seq", Contract(Typed("seq", {{"tuple", Rule()}})), "tuple requires sequence"},
        {"tuple and items", Contract(Typed("seq", {{"items", Rule()}, {"tuple", S()}})), "tuple and items are exclusive"},
        {"unique-by on map", Contract(Typed("map", {{"unique-by", S()}})), "unique-by requires sequence path"},
        {"unique-by bad step", Contract(Typed("seq", {{"unique-by", S({N()})}})), "invalid uniqueness selector"},
        {"unique-by negative", Contract(Typed("seq", {{"unique-by", S({I(-1)})}})), "negative selector index"},
        {"fields on any", Contract(Rule({{"fields", TM()}})), "fields require map"},
        {"fields not map", Contract(Typed("map", {{"fields", S()}})), "fields require map"},
        {"fields key not text", Contract(Typed("map", {{"fields", M({{I(1), Rule()}})}})), "contract expected text"},
        {"fields rule faulty", Contract(Typed("map", {{"fields", TM({{"a", Typed("nope")}})}})), "unsupported contract type"},
        {"closed not bool", Contract(Typed("map", {{"closed", T("yes")}})), "closed requires map and boolean"},
        {"required on seq", Contract(Typed("seq", {{"required", S()}})), "required requires map and sequence"},
        {"required not text", Contract(Typed("map", {{"fields", TM({{"a", Rule()}})}, {"required", S({I(1)})}})),
         "contract expected text"},
        {"required without fields", Contract(Typed("map", {{"required", S({T("a")})}})), "required field must have a rule"},
        {"required twice", Contract(Typed("map", {{"fields", TM({{"a", Rule()}})}, {"required", S({T("a"), T("a")})}})),
         "duplicate required field"},
        {"required not in fields", Contract(Typed("map", {{"fields", TM({{"a", Rule()}})}, {"required", S({T("b")})}})),
         "required field must have a rule"},
        {"duplicate key refused by the codec first", M({{T("root"), Rule()}, {T("root"), Rule()}}), "duplicate canonical key"},
    };
    // A refusal that does not come gives an empty text, so a contract wrongly admitted fails here
    // just as a wrong message does.
    for (const Refusal& c : cases)
        EXPECT_EQ(argumentError([&] { f_vv_prepare(c.contract); }), c.message) << c.name;
}

// Forms close to a refused one that must still pass. A definition that refers only to itself is
// admitted, since preparing checks that the target exists and does not follow it. An empty
// required list needs no fields, places may stand without a type, names may stand beside ref, and
// a tag may be 2 to the power 64, one more than an unsigned 64-bit integer holds.
TEST(ContractPrepare, AdmitsTheEdgeForms) {
    // The smallest names target: an in path without steps and no by.
    const Value target = TM({{"in", S()}});
    const Value admitted[] = {
        TM({{"root", Rule()}}),
        Contract(Rule()),
        Contract(RefTo("self"), {{"self", RefTo("self")}}),
        Contract(Rule({{"ref", T("a")}, {"names", S({target})}}), {{"a", Rule()}}),
        Contract(Typed("int", {{"min", I(-5)}})),
        Contract(Typed("int", {{"min", I(-7)}, {"max", I(-5)}})),
        Contract(Rule({{"places", I(3)}})),
        Contract(Typed("seq", {{"tuple", S()}})),
        Contract(Typed("map", {{"required", S()}})),
        Contract(Typed("map", {{"fields", TM({{"a", Rule()}})}, {"required", S({T("a")})}, {"closed", B(true)}})),
        Contract(Typed("float", {{"bits", I(16)}})),
        Contract(Typed("text", {{"form", Sym("instant")}, {"octets", I(0)}, {"min", I(0)}})),
        Contract(Typed("tagged", {{"tag", I("18446744073709551616")}, {"content", Rule()}, {"digits", I(3)}})),
        Contract(Typed("seq", {{"unique-by", S({T("id"), I(0)})}, {"items", Rule({{"enum", S({Ann(N())})}})}})),
        Contract(Rule({{"names", S({TM({{"in", S({T("a")})}, {"by", T("id")}})})}})),
    };
    // The contract itself is shown on failure because these rows have no name.
    for (const Value& contract : admitted) EXPECT_EQ(argumentError([&] { f_vv_prepare(contract); }), "") << show(contract);
}

// A prepared contract has the three keys root, definitions and order even when the input gave only
// a root; the missing ones come out as an empty map and an empty sequence. Callers can therefore
// read them without testing for absence.
TEST(ContractPrepare, PreparedShapeAndOrder) {
    const Value prepared = f_vv_prepare(TM({{"root", Rule()}}));
    EXPECT_TRUE(deepEqual(prepared, TM({{"root", Rule()}, {"definitions", M()}, {"order", S()}})));

    const Value ordered = f_vv_prepare(Contract(Rule(), {{"b", Rule()}, {"aa", Rule()}}));
    // The definitions keep their places; the sorted sequence is carried by order alone.
    EXPECT_TRUE(deepEqual(prelude::f_vv_get(ordered, "definitions"), TM({{"b", Rule()}, {"aa", Rule()}})));
    // The entries are positions in the definitions map: b stands at 0 and aa at 1, but aa sorts
    // first, which gives 1, 0. Here the positions are integer nodes, unlike the bare integers that
    // f_vv_order returns.
    EXPECT_TRUE(deepEqual(prelude::f_vv_get(ordered, "order"), S({I(1), I(0)})));

    // Entry order of the input does not matter.
    const Value one = Contract(Typed("map", {{"fields", TM({{"x", Rule()}, {"y", Rule()}})}}), {{"p", Rule()}, {"q", Rule()}});
    // The same contract with the top keys, the definitions, the rule keys and the fields all
    // swapped. Equal results mean that preparing brings maps into one fixed order.
    const Value two = TM({{"definitions", TM({{"q", Rule()}, {"p", Rule()}})},
                          {"root", TM({{"fields", TM({{"y", Rule()}, {"x", Rule()}})}, {"type", Sym("map")}})}});
    EXPECT_TRUE(deepEqual(f_vv_prepare(one), f_vv_prepare(two)));
}

// Sorting goes by code points and not by length: the empty key comes first, then the capital B,
// then aa before b, and the non-ASCII key last. The map is passed straight to f_vv_order in its
// written order, so the positions 3, 2, 1, 0, 4 refer to the list as it stands here.
TEST(ContractPrepare, OrderSortsByCodePoints) {
    const Value definitions = TM({{"b", Rule()}, {"aa", Rule()}, {"B", Rule()}, {"", Rule()}, {"\xE2\x82\xAC", Rule()}});
    EXPECT_TRUE(deepEqual(f_vv_order(definitions),
                          L({Value::integer(3), Value::integer(2), Value::integer(1), Value::integer(0), Value::integer(4)})));
}

// Wraps an empty rule in the given number of sequence rules, so the innermost rule lies exactly
// that many steps below the root. With depth 2 there are three rules in all.
Value nestedItems(int depth) {
    Value rule = Rule();
    for (int i = 0; i < depth; ++i) rule = Typed("seq", {{"items", rule}});
    return rule;
}

// The limit itself is still allowed and one level more is refused, which catches a comparison that
// is off by one in either direction.
TEST(ContractPrepare, DepthLimitIsExact) {
    EXPECT_EQ(argumentError([] { f_vv_prepare(Contract(nestedItems(kPrepareDepthLimit))); }), "");
    EXPECT_EQ(argumentError([] { f_vv_prepare(Contract(nestedItems(kPrepareDepthLimit + 1))); }), "contract budget exceeded");
}

// Gives a rule that costs count + 1 against the budget: itself and its empty members. It is flat,
// so the depth limit cannot be what stops it.
Value allOfEmpties(int count) {
    List items(static_cast<std::size_t>(count), Rule());
    return Rule({{"all-of", node::seq(std::move(items))}});
}

// The budget is inclusive and covers the root, its sub-rules and the definitions together.
TEST(ContractPrepare, RuleBudgetCountsEveryRuleOnce) {
    // The root plus its members; with a definition counted too.
    EXPECT_EQ(argumentError([] { f_vv_prepare(Contract(allOfEmpties(kPrepareRuleBudget - 1))); }), "");
    // As many members as the budget allows, plus the root, is one rule too many.
    EXPECT_EQ(argumentError([] { f_vv_prepare(Contract(allOfEmpties(kPrepareRuleBudget))); }), "contract budget exceeded");
    // Two members fewer leave room for the root and for the definition d, so the total meets the
    // budget exactly; the next line adds one member and goes over.
    EXPECT_EQ(argumentError([] { f_vv_prepare(Contract(allOfEmpties(kPrepareRuleBudget - 2), {{"d", Rule()}})); }), "");
    EXPECT_EQ(argumentError([] { f_vv_prepare(Contract(allOfEmpties(kPrepareRuleBudget - 1), {{"d", Rule()}})); }),
              "contract budget exceeded");
    // A referenced definition is walked once, however often it is referenced.
    List refs(5000, RefTo("d"));
    // The root, 5000 references and the 4001 rules of d make 9002 when d is counted once. Walking
    // d again at each reference would count about 20 million.
    const Value many = Rule({{"all-of", node::seq(std::move(refs))}});
    EXPECT_EQ(argumentError([&] { f_vv_prepare(Contract(many, {{"d", allOfEmpties(4000)}})); }), "");
}

// Covers the two layers below f_vv_prepare: f_vv_check walks a rule with all its sub-rules and
// counts them, while f_vv_check_rule looks at one rule and hands back the sub-rules still to be
// walked.
TEST(ContractPrepare, CheckSharesItsCounterAndRuleListsSubRules) {
    // A list of one integer, changed in place by f_vv_check. Passing the same list again continues
    // the count, which is how several walks can draw on one budget: 4 after the first call, 5
    // after the second.
    const Value counter = L({Value::integer(0)});
    EXPECT_TRUE(f_vv_check(allOfEmpties(3), M(), counter));
    EXPECT_EQ(counter.items()[0].asSmall(), 4);
    EXPECT_TRUE(f_vv_check(Rule(), M(), counter));
    EXPECT_EQ(counter.items()[0].asSmall(), 5);

    // Texts stand in the places of sub-rules. They are not valid rules, so the check passes only
    // if f_vv_check_rule returns them without looking inside; their spelling shows where each came
    // from.
    const Value rule = Typed("map", {{"any-of", S({T("a1")})}, {"all-of", S({T("b1"), T("b2")})}, {"values", T("v")},
                                     {"fields", TM({{"f", T("f1")}, {"g", T("g1")}})}});
    // The order is fixed as any-of, all-of, values, then fields, and not the order in which the
    // keys were written.
    EXPECT_TRUE(deepEqual(f_vv_check_rule(rule, M()), L({T("a1"), T("b1"), T("b2"), T("v"), T("f1"), T("g1")})));
    // The target of a reference is not listed as a sub-rule. Were it listed, definitions would be
    // counted again at each reference, and one that refers to itself would be walked without end.
    EXPECT_TRUE(f_vv_check_rule(Rule({{"ref", T("d")}}), TM({{"d", Rule()}})).items().empty());
}

// The readers take exactly one kind of node and refuse the others by an error, not by a default
// value.
TEST(ContractPrepare, SmallReaders) {
    EXPECT_EQ(f_vv_text(T("a")).asText(), "a");
    EXPECT_EQ(argumentError([] { f_vv_text(Sym("a")); }), "contract expected text");
    EXPECT_EQ(f_vv_word(Sym("w")).asText(), "w");
    // Four near misses for a symbol. The last one is a symbol under an annotation, which is
    // refused as well: f_vv_word does not look through the wrapper.
    for (const Value& node : {T("w"), Ref("w"), Tag("70100", I(1)), Ann(Sym("w"))})
        EXPECT_EQ(argumentError([&] { f_vv_word(node); }), "contract expected symbol");
    const std::string_view allowed[] = {"in"};
    // The list says which keys may occur. A key outside it and a node that is not a map are
    // refused with different messages.
    EXPECT_TRUE(f_vv_keys(TM({{"in", N()}}), allowed));
    EXPECT_EQ(argumentError([&] { f_vv_keys(TM({{"by", N()}}), allowed); }), "unsupported contract rule");
    EXPECT_EQ(argumentError([&] { f_vv_keys(S(), allowed); }), "contract expected map");
}

}  // namespace
}  // namespace programs::contract
