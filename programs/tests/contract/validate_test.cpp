/*
 * Checks contract validation from the whole request down to the bare engine walk. Requests go
 * through f_vocabulary_validate; contracts prepared once by f_vv_prepare go through the prepared
 * entries; and f_vv_visit is called directly with a hand-built context, error list and step
 * counter. Much of the code pins the step budget, a base plus an allowance per value node, by
 * building contracts that spend it to the last step and then one step more. The rest covers name
 * scopes, the order in which faults are reported, and nesting depth.
 */
#include "programs/contract/validate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "contract/contracts.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

// A node counts itself and all below it, map keys included: the three-entry map is 1 + 3 keys + 3
// values = 7. A tag is a node of its own, so Sym("a") counts 2, the tag and its text.
TEST(ContractValidate, NodeCounts) {
    struct Case { Value node; std::int64_t count; };
    const Case cases[] = {
        {N(), 1},
        {TM({{"a", I(1)}, {"b", T("x")}, {"c", N()}}), 7},
        {Sym("a"), 2},
        {S({S(), S()}), 3},
        {M({{S({I(1)}), Tag("9", S())}}), 5},
    };
    for (const Case& c : cases) EXPECT_EQ(f_vv_size(c.node), c.count) << show(c.node);
}

TEST(ContractValidate, EntryFormsAgree) {
    const Value contract = Contract(Typed("map", {{"fields", TM({{"n", Typed("int")}})}, {"required", S({T("n")})}}));
    // The key m has no rule, yet adds no error because the contract is not closed; the one error
    // expected is the text under n.
    const Value value = TM({{"n", T("x")}, {"m", N()}});
    const Value expected = Errs({{P({K("n")}), "type"}});
    const Value prepared = f_vv_prepare(contract);
    EXPECT_TRUE(deepEqual(f_vocabulary_validate(L({contract, value})), expected));
    EXPECT_TRUE(deepEqual(f_vocabulary_validate(L({contract, value, T("")})), expected));
    EXPECT_TRUE(deepEqual(f_vocabulary_validate(L({contract, value, T(""), N(), N()})), expected));
    EXPECT_TRUE(deepEqual(f_vocabulary_validate_prepared(prepared, value), expected));
    // Without order the positions are computed.
    const Value unordered = TM({{"root", prelude::f_vv_get(prepared, "root")},
                                {"definitions", prelude::f_vv_get(prepared, "definitions")}});
    EXPECT_TRUE(deepEqual(f_vocabulary_validate_prepared(unordered, value), expected));
    EXPECT_TRUE(deepEqual(f_vocabulary_validate_prepared(prepared, TM({{"n", I(1)}})), Errs()));
}

TEST(ContractValidate, OrderlessPreparedContractResolvesReferences) {
    // The reference must reach aa, not b: the two definitions want different types, so a position
    // off by one would refuse "x" and admit 1, turning both expectations round.
    const Value prepared = f_vv_prepare(Contract(RefTo("aa"), {{"b", Typed("int")}, {"aa", Typed("text")}}));
    const Value unordered = TM({{"root", prelude::f_vv_get(prepared, "root")},
                                {"definitions", prelude::f_vv_get(prepared, "definitions")}});
    for (const Value& contract : {prepared, unordered}) {
        EXPECT_TRUE(deepEqual(f_vocabulary_validate_prepared(contract, T("x")), Errs()));
        EXPECT_TRUE(deepEqual(f_vocabulary_validate_prepared(contract, I(1)), Errs({{P(), "type"}})));
    }
}

TEST(ContractValidate, ScopeAndDocument) {
    // Each item must name a key of the map found under defs in the document, here just "a".
    const Value rule = Typed("seq", {{"items", Rule({{"names", S({TM({{"in", S({T("defs")})}})})}})}});
    const Value prepared = f_vv_prepare(Contract(rule));
    const Value doc = TM({{"defs", TM({{"a", N()}})}});
    const Value value = S({T("a"), T("lib.a"), T("b")});
    EXPECT_TRUE(deepEqual(f_vocabulary_validate_within(prepared, value, doc, Txt("")),
                          Errs({{P({Ix(1)}), "name-undeclared"}, {P({Ix(2)}), "name-undeclared"}})));
    // Under the scope "lib" the full name lib.defs.a resolves to the same key a that the bare name
    // reached above.
    EXPECT_TRUE(deepEqual(f_vocabulary_validate_within(prepared, S({T("lib.defs.a")}), doc, Txt("lib")), Errs()));
    // The absent document switches names checks off; the empty list means the value itself.
    EXPECT_TRUE(deepEqual(f_vocabulary_validate_within(prepared, value, prelude::absentNode(), Txt("")), Errs()));
    // With the value as its own document there is no defs to look in, so even "a" fails and all
    // three items give an error.
    EXPECT_EQ(f_vocabulary_validate_within(prepared, value, Value::list(), Txt("")).items().size(), 3u);
    // The three-item request passes the scope's text.
    const Value self = Contract(Rule({{"names", S({TM({{"in", S()}})})}}));
    EXPECT_TRUE(deepEqual(f_vocabulary_validate(L({self, TM({{"x", N()}}), T("lib")})), Errs()));
}

TEST(ContractValidate, RequestAndCodecFaults) {
    EXPECT_EQ(argumentError([] { f_vocabulary_validate(Value::list()); }), "index out of bounds");
    EXPECT_EQ(argumentError([] { f_vocabulary_validate(L({Contract(Rule())})); }), "index out of bounds");
    // The contract's fault is reported even when the codec would refuse the value too.
    EXPECT_EQ(argumentError([] { f_vocabulary_validate(L({Contract(Typed("nope")), prelude::absentNode()})); }),
              "unsupported contract type");
    EXPECT_EQ(argumentError([] { f_vocabulary_validate(L({Contract(Rule()), prelude::absentNode()})); }),
              "unsupported value kind");
    // A prepared contract must be a map, so an empty seq is refused before the value matters.
    EXPECT_EQ(argumentError([] { f_vocabulary_validate_prepared(S(), N()); }), "contract expected map");
}

// A run of exactly 1 + items * (members + 1) rule expansions.
Value exactContract(int members, bool oneMore) {
    // The item rule costs one expansion and each empty member one more, which gives members + 1
    // for each item.
    List empties(static_cast<std::size_t>(members), Rule());
    Value rule = Typed("seq", {{"items", Rule({{"all-of", node::seq(std::move(empties))}})}});
    // The wrapper is one more rule over the same value, so the steps grow by exactly one while the
    // budget, which depends on the value, stays the same.
    if (oneMore) rule = Rule({{"all-of", S({rule})}});
    return Contract(rule);
}

// Gives count + 1 nodes, since the seq counts too.
Value nulls(int count) { return node::seq(List(static_cast<std::size_t>(count), N())); }

TEST(ContractValidate, BudgetIsExactAtTheBoundary) {
    // 2129 items and 110 members: 1 + 2129 * 111 = 236320 = 100000 + 64 * 2130 steps.
    static_assert(1 + 2129 * 111 == kValidationBaseSteps + kValidationStepsPerNode * 2130);
    EXPECT_TRUE(deepEqual(Validate(exactContract(110, false), nulls(2129)), Errs()));
    EXPECT_EQ(argumentError([] { Validate(exactContract(110, true), nulls(2129)); }), "validation budget exceeded");
}

// The budget of a value far larger than the part the walk spends its steps on: the size is
// counted only as far as the counter needs, yet the run stops exactly where the whole count says.
TEST(ContractValidate, BudgetOfLongValuesIsExactAtTheBoundary) {
    // A map of a seq of `n` nulls under `heavy` (each item `m + 1` expansions) and of `k` nulls
    // under the other key (one expansion): 3 + n * (m + 1) steps, 5 + n + k nodes.
    struct Case { const char* heavy; int n; int m; int k; };
    // Each n, m and k is solved so that steps equal budget. For 33439, 66, 0: 3 + 33439 * 67 =
    // 2240416 steps, and 100000 + 64 * 33444 nodes gives the same. A k of -1 marks the bare seq.
    const Case cases[] = {
        {"a", 100063, 64, -1},  // a seq alone: 1 + n * (m + 1) steps, 1 + n nodes
        {"a", 33439, 66, 0},
        {"a", 1001, 3348, 49812},
        {"b", 1001, 3348, 49812},
        {"b", 1001, 276, 1764},
    };
    for (const Case& c : cases) {
        const Value heavyRule =
            Typed("seq", {{"items", Rule({{"all-of", node::seq(List(static_cast<std::size_t>(c.m), Rule()))}})}});
        std::int64_t steps, nodes;
        Value rule, value;
        if (c.k < 0) {
            steps = 1 + std::int64_t{c.n} * (c.m + 1);
            nodes = 1 + c.n;
            rule = heavyRule;
            value = nulls(c.n);
        } else {
            // The three fixed steps are the map rule, the heavy seq rule and the light rule; the
            // five fixed nodes are the map, its two keys and its two seqs. The k nulls raise the
            // budget but cost no steps, as the light rule never looks inside its seq.
            steps = 3 + std::int64_t{c.n} * (c.m + 1);
            nodes = 5 + c.n + c.k;
            // Swapping the key names puts the costly seq before the light one in key order, or
            // after it.
            const std::string light = std::string(c.heavy) == "a" ? "b" : "a";
            rule = Typed("map", {{"fields", TM({{c.heavy, heavyRule}, {light, Rule()}})}});
            value = TM({{c.heavy, nulls(c.n)}, {light, nulls(c.k)}});
        }
        // Guards the table itself: a case off the boundary ends the test here, before the checks
        // below could mislead.
        ASSERT_EQ(steps, kValidationBaseSteps + kValidationStepsPerNode * nodes) << c.heavy << " " << c.n;
        EXPECT_TRUE(deepEqual(Validate(Contract(rule), value), Errs())) << c.heavy << " " << c.n;
        EXPECT_EQ(argumentError([&] { Validate(Contract(Rule({{"all-of", S({rule})}})), value); }),
                  "validation budget exceeded")
            << c.heavy << " " << c.n;
    }
}

TEST(ContractValidate, SingleNodeGetsTheFixedBudgetPlusOneNode) {
    // 1 + 47 * (1 + 1 + 2127) = 100064 = 100000 + 64 * 1 expansions for a null value.
    static_assert(1 + 47 * (2 + 2127) == kValidationBaseSteps + kValidationStepsPerNode);
    List empties(2127, Rule());
    const Fields definitions = {{"d", Rule({{"all-of", node::seq(std::move(empties))}})}};
    // All 47 references share one definition, and each pays again for the reference, the
    // definition and its 2127 members, so a single null can use up the whole budget.
    const Value refs = Rule({{"all-of", node::seq(List(47, RefTo("d")))}});
    EXPECT_TRUE(deepEqual(Validate(Contract(refs, definitions), N()), Errs()));
    EXPECT_EQ(argumentError([&] { Validate(Contract(Rule({{"all-of", S({refs})}}), definitions), N()); }),
              "validation budget exceeded");
}

TEST(ContractValidate, EngineBudgetAndCounter) {
    // The context's places are fixed: definitions, their order, one summary slot per definition,
    // the document for names checks, and the scope.
    const Value context = L({M(), Value::list(), Value::list(), prelude::absentNode(), Txt("")});
    const Value rule = Rule({{"all-of", S({Rule(), Rule()})}});  // three expansions
    // The rule needs three steps, so a budget of 3 passes and 2 stops. The counter ends at 3 both
    // times because the step that goes over is counted before the stop.
    for (long long budget : {3, 2}) {
        const Value counter = L({Value::integer(0)});
        const std::string message = argumentError([&] {
            f_vv_visit(rule, context, N(), Value::list(), Value::list(), counter, Value::integer(budget));
        });
        EXPECT_EQ(message, budget == 3 ? "" : "validation budget exceeded");
        EXPECT_EQ(counter.items()[0].asSmall(), 3);
    }
    // The given path prefixes every error path and the given list receives the errors.
    const Value errors = L({Txt("earlier")});
    const Value got = f_vv_visit(Typed("int"), context, T("x"), P({K("at")}), errors, L({Value::integer(0)}),
                                 Value::integer(10));
    // The list handed in is itself returned, with new errors after what it already held, so
    // callers can gather several walks in one list.
    EXPECT_EQ(got.identity(), errors.identity());
    EXPECT_TRUE(deepEqual(got, L({Txt("earlier"), L({P({K("at")}), Txt("type")})})));
    EXPECT_TRUE(deepEqual(f_vv_path(P({K("a")}), Ix(2)), P({K("a"), Ix(2)})));
}

TEST(ContractValidate, EngineGuardsOfUnpreparedRules) {
    // These rules skip preparation, so the context must be consistent by hand: one definition, its
    // position 0 and one empty summary slot.
    const Value context = L({TM({{"d", Rule()}}), L({Value::integer(0)}), L({Value::list()}), prelude::absentNode(), Txt("")});
    const auto visit = [&](const Value& rule, const Value& value) {
        return argumentError([&] {
            // A budget of 100 is far more than these small rules need, so a message seen here
            // comes from a guard and not from the budget.
            f_vv_visit(rule, context, value, Value::list(), Value::list(), L({Value::integer(0)}), Value::integer(100));
        });
    };
    EXPECT_EQ(visit(Typed("map", {{"closed", T("yes")}}), TM({{"a", N()}})), "expected boolean");
    EXPECT_EQ(visit(Typed("map", {{"closed", T("yes")}}), TM()), "");  // never read without entries
    EXPECT_EQ(visit(RefTo("missing"), N()), "contract expected map");
    EXPECT_EQ(visit(RefTo("d"), N()), "");
    EXPECT_EQ(visit(Ann(Rule()), N()), "contract expected map");
}

// Wraps a null in depth seqs, giving depth + 1 nodes: deepSeq(2) is a seq holding a seq holding
// null.
Value deepSeq(int depth) {
    Value v = N();
    for (int i = 0; i < depth; ++i) v = S({v});
    return v;
}

// Builds depth seq rules around an empty one, each judging the items of the level above, so a walk
// goes down one level of the value per rule.
Value nestedItems(int depth) {
    Value rule = Rule();
    for (int i = 0; i < depth; ++i) rule = Typed("seq", {{"items", rule}});
    return rule;
}

TEST(ContractValidate, DeepValuesNeverExhaustTheStack) {
    constexpr int kDeep = 10000;
    const Value deep = deepSeq(kDeep);
    EXPECT_EQ(f_vv_size(deep), kDeep + 1);
    // The canonicalising round trip refuses nesting beyond the codec's limit.
    EXPECT_EQ(argumentError([&] { Validate(Contract(Rule()), deep); }), "structural depth limit");
    // The engine itself walks any depth of value; rules nest at most 128 deep.
    const Value context = L({M(), Value::list(), Value::list(), prelude::absentNode(), Txt("")});
    const auto visit = [&](const Value& rule) {
        // A million steps is far beyond the 130 or so that the deepest rule here spends, so the
        // stop at 129 levels comes from the nesting limit, although it carries the budget's
        // message.
        return f_vv_visit(rule, context, deep, Value::list(), Value::list(), L({Value::integer(0)}),
                          Value::integer(1000000));
    };
    EXPECT_TRUE(deepEqual(visit(Rule()), Errs()));
    EXPECT_TRUE(deepEqual(visit(nestedItems(128)), Errs()));
    EXPECT_EQ(argumentError([&] { visit(nestedItems(129)); }), "validation budget exceeded");
    // Within the codec's limit, the entry validates a deep value too.
    EXPECT_TRUE(deepEqual(Validate(Contract(Rule()), deepSeq(4000)), Errs()));
}

}  // namespace
}  // namespace programs::contract
