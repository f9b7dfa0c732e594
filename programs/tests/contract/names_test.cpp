/*
 * Tests how names in a value are matched against collections in a document, and how alternatives
 * of an any-of are ruled out early. The first half calls the lookup functions directly: a target
 * gives the path to a collection, and a name is declared when one of the targets reaches it. The
 * second half needs a validation context, which contextFor builds from a prepared contract; its
 * summary slots start empty and are filled by the exclusion check. The last test goes through full
 * validation, to show that skipping alternatives leaves the errors as they should be.
 */
#include "programs/contract/names.hpp"

#include <gtest/gtest.h>

#include "contract/contracts.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

// in is the path to the collection, and an empty path means the document itself. by names the
// member that identifies the items of a sequence; a null pointer leaves the key out.
Value target(std::vector<Value> in, const char* by = nullptr) {
    Fields keys{{"in", S(std::move(in))}};
    if (by) keys.push_back({"by", T(by)});
    return TM(std::move(keys));
}

// scope is a leading step that may be dropped from the front of a name; an empty one drops
// nothing.
struct NameCase {
    const char* name;
    Value names;
    Value document;
    const char* scope;
    Value value;
    bool declared;
};

// Values that are neither text nor tagged text pass without a lookup. A name is first of all a key
// as a whole, so p.q is found despite its dot. To go into a member, the name must spell the
// collection's path: definitions.a.x is declared and a.x is not. Dropping the scope does not relax
// this, so lib.definitions.a passes and lib.a fails, except where the path is empty and nothing
// has to be spelled.
TEST(ContractNames, NameTest) {
    const Value defs = S({target({T("definitions")})});
    const Value doc = TM({{"definitions", TM({{"a", TM({{"x", N()}})}, {"p.q", N()}, {"n", T("leaf")}})}, {"a", N()}});
    const Value own = S({target({})});
    // The id o1 occurs twice with different k members, so a path through k tells which item was
    // used: deep is reached and other is not. o2 is a bare text and has no id to be found by.
    const Value listDoc = TM({{"list", S({T("t1"), Sym("t2"), I(5), T("t1")})},
                              {"objs", S({TM({{"id", T("o1")}, {"k", TM({{"deep", N()}})}}), T("o2"),
                                          TM({{"id", Sym("o3")}}), TM({{"id", T("o1")}, {"k", TM({{"other", N()}})}})})}});
    const NameCase cases[] = {
        {"int passes", defs, doc, "", I(1), true},
        {"seq passes", defs, doc, "", S(), true},
        {"tagged non-text passes", defs, doc, "", Tag("9", I(1)), true},
        {"plain name", defs, doc, "", T("a"), true},
        {"symbol looked up by text", defs, doc, "", Sym("a"), true},
        {"missing", defs, doc, "", T("b"), false},
        {"path spelled", defs, doc, "", T("definitions.a"), true},
        {"into member", defs, doc, "", T("definitions.a.x"), true},
        {"member missing", defs, doc, "", T("definitions.a.y"), false},
        {"into non-map", defs, doc, "", T("definitions.n.x"), false},
        {"dotted without path", defs, doc, "", T("a.x"), false},
        {"path alone", defs, doc, "", T("definitions"), false},
        {"dotted key by whole text", defs, doc, "", T("p.q"), true},
        {"scope dropped", defs, doc, "lib", T("lib.definitions.a"), true},
        {"scope then name only", defs, doc, "lib", T("lib.a"), false},
        {"scope alone is a name", defs, doc, "lib", T("lib"), false},
        {"no scope no drop", defs, doc, "", T("lib.definitions.a"), false},
        {"empty in path", own, doc, "", T("a"), true},
        {"empty in path dotted", own, doc, "", T("definitions.a.x"), true},
        {"empty in path with scope", own, doc, "lib", T("lib.a"), true},
        {"seq of texts", S({target({T("list")})}), listDoc, "", T("t1"), true},
        {"seq tagged text", S({target({T("list")})}), listDoc, "", T("t2"), true},
        {"seq miss", S({target({T("list")})}), listDoc, "", T("t3"), false},
        {"seq by id", S({target({T("objs")}, "id")}), listDoc, "", T("o1"), true},
        {"seq by tagged id", S({target({T("objs")}, "id")}), listDoc, "", T("o3"), true},
        {"non-maps passed over under by", S({target({T("objs")}, "id")}), listDoc, "", T("o2"), false},
        {"first of equal names only", S({target({T("objs")}, "id")}), listDoc, "", T("objs.o1.k.deep"), true},
        {"second not reached", S({target({T("objs")}, "id")}), listDoc, "", T("objs.o1.k.other"), false},
        {"by ignored on maps", S({target({T("definitions")}, "id")}), doc, "", T("a"), true},
        {"second target", S({target({T("nowhere")}), target({T("definitions")})}), doc, "", T("a"), true},
        {"collection missing", S({target({T("nowhere")})}), doc, "", T("a"), false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(f_vv_named(c.names, c.document, Txt(c.scope), c.value), c.declared) << c.name;
}

// Ids repeat after 25 items, so n3 belongs to the items with i = 3 and i = 28. The lookup must
// return the earlier one however it searches, just as for short lists.
TEST(ContractNames, LargeCollectionsAreIndexedWithFirstSightKept) {
    List items;
    for (int i = 0; i < 50; ++i) {
        std::string id = "n";
        id += std::to_string(i % 25);
        items.push_back(TM({{"id", T(id)}, {"i", I(i)}}));
    }
    const Value doc = TM({{"objs", node::seq(std::move(items))}});
    const Value by = T("id");
    const Value found = f_vv_entry_of(doc, L({T("objs")}), by, Txt("n3"));
    EXPECT_TRUE(deepEqual(prelude::f_vv_get(found, "i"), I(3)));
    EXPECT_TRUE(prelude::isAbsent(f_vv_entry_of(doc, L({T("objs")}), by, Txt("n99"))));
    EXPECT_TRUE(f_vv_entry_in(doc, L({T("objs")}), by, Txt("n24")));
    EXPECT_TRUE(f_vv_reaches(doc, L({T("objs")}), by, L({Txt("n7"), Txt("i")})));
    EXPECT_FALSE(f_vv_reaches(doc, L({T("objs")}), by, L({Txt("n7"), Txt("j")})));
}

// Empty steps are kept because an empty text is a legal key; the empty name is one empty step and
// not an empty path.
TEST(ContractNames, StepsKeepEmptySteps) {
    EXPECT_TRUE(deepEqual(f_vv_steps(Txt("a..b")), L({Txt("a"), Txt(""), Txt("b")})));
    EXPECT_TRUE(deepEqual(f_vv_steps(Txt("")), L({Txt("")})));
    EXPECT_TRUE(deepEqual(f_vv_steps(Txt("a.b")), L({Txt("a"), Txt("b")})));
}

// A text step enters a map and an integer step a sequence. A step of the wrong kind, a missing key
// or an index past the end gives the absent node instead of an exception, even when the index does
// not fit in 64 bits. With no steps the node itself is returned.
TEST(ContractNames, Select) {
    const Value node = TM({{"a", S({I(0), TM({{"b", T("x")}})})}});
    struct Case { Value steps; Value expected; };
    const Case cases[] = {
        {L({}), node},
        {L({T("a"), I(1), T("b")}), T("x")},
        {L({T("a"), I(2)}), prelude::absentNode()},
        {L({T("a"), T("b")}), prelude::absentNode()},
        {L({I(0)}), prelude::absentNode()},
        {L({T("zz")}), prelude::absentNode()},
        {L({T("a"), I("99999999999999999999")}), prelude::absentNode()},
    };
    for (const Case& c : cases) EXPECT_TRUE(deepEqual(f_vv_select(node, c.steps), c.expected)) << show(c.steps);
}

// Assembles the context list by position: the definitions, their order as numbers, one summary
// slot per definition, an absent node and an empty text. The contract must be prepared already,
// since the order is read from it. An empty list in a slot means that no summary has been stored
// yet.
Value contextFor(const Value& prepared) {
    const Value definitions = prelude::f_vv_get(prepared, "definitions");
    List positions;
    for (const Value& p : prelude::f_vv_get(prepared, "order").items()[1].items())
        positions.push_back(r_decimal(p.items()[1]));
    List summaries(definitions.items()[1].items().size(), Value::list());
    // Gives each slot a list from its own call, so filling one slot does not depend on whether
    // copies of a list share storage.
    for (Value& slot : summaries) slot = Value::list();
    return L({definitions, Value::list(std::move(positions)), Value::list(std::move(summaries)), prelude::absentNode(), Txt("")});
}

// Bisection needs the sorted order that comes from preparation, not the order in which the
// definitions are written: b is written first but sits at position 2. An unknown name gives -1,
// and its definition is the absent node.
TEST(ContractNames, PositionsByBisection) {
    const Value ctx = contextFor(contract::f_vv_prepare(Contract(Rule(), {{"b", Rule()}, {"aa", Rule()}, {"B", Rule()}, {"", Rule()}})));
    // Canonical map order: "" , "B", "b", "aa" (shorter keys first).
    EXPECT_EQ(f_vv_position(ctx, Txt("aa")), 3);
    EXPECT_EQ(f_vv_position(ctx, Txt("B")), 1);
    EXPECT_EQ(f_vv_position(ctx, Txt("")), 0);
    EXPECT_EQ(f_vv_position(ctx, Txt("c")), -1);
    EXPECT_TRUE(deepEqual(f_vv_definition(ctx, Txt("b")), Rule()));
    EXPECT_TRUE(prelude::isAbsent(f_vv_definition(ctx, Txt("zz"))));
}

// A summary is a type followed by limits, each a field name with the values its enum allows. For
// circle this is map, with kind limited to circle; r has a type but no enum and adds no limit. A
// value is excluded when its type differs or when a limited field holds another value.
TEST(ContractExclusion, SummariesAndTheirCache) {
    const Value circle = Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("circle")})}})}, {"r", Typed("int")}})}});
    // k has an enum of its own, so a limit for via would appear in the summary if references
    // inside fields were followed.
    const Value square = Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("square")})}})}, {"via", RefTo("k")}})}});
    const Value prepared = contract::f_vv_prepare(
        Contract(Rule(), {{"circle", circle}, {"square", square}, {"k", Rule({{"enum", S({T("z")})}})},
                          {"loop", RefTo("loop")}, {"hop", RefTo("circle")}}));
    const Value ctx = contextFor(prepared);
    const Value squareValue = TM({{"kind", T("square")}});

    EXPECT_TRUE(deepEqual(f_vv_summary(RefTo("circle"), ctx), L({Txt("map"), L({L({Txt("kind"), L({T("circle")})})})})));
    // A field that is a reference gives no limit.
    EXPECT_TRUE(deepEqual(f_vv_summary(RefTo("square"), ctx), L({Txt("map"), L({L({Txt("kind"), L({T("square")})})})})));
    // Cycles stop after the reference limit and exclude nothing.
    EXPECT_TRUE(deepEqual(f_vv_summary(RefTo("loop"), ctx), L({Txt("any"), Value::list()})));
    // A definition that is only a reference takes on the summary of its target.
    EXPECT_TRUE(deepEqual(f_vv_summary(RefTo("hop"), ctx), f_vv_summary(RefTo("circle"), ctx)));

    const std::int64_t slot = f_vv_position(ctx, Txt("circle"));
    // Refers to the list inside ctx, so a summary stored by a later call shows up here although
    // ctx is const.
    const Value& cache = ctx.items()[2];
    // The direct calls above already computed this summary, and the slot is still empty:
    // f_vv_summary does not store its result, f_vv_excludes does.
    EXPECT_TRUE(cache.items()[static_cast<std::size_t>(slot)].items().empty());
    EXPECT_TRUE(f_vv_excludes(RefTo("circle"), ctx, squareValue));
    EXPECT_TRUE(deepEqual(cache.items()[static_cast<std::size_t>(slot)], f_vv_summary(RefTo("circle"), ctx)));
    // Not excluded only means that the alternative must be checked in full. The same holds for a
    // map without kind, as a limit says nothing about a missing field.
    EXPECT_FALSE(f_vv_excludes(RefTo("square"), ctx, squareValue));
    EXPECT_FALSE(f_vv_excludes(RefTo("circle"), ctx, TM({{"r", I(1)}})));  // no kind member
    EXPECT_TRUE(f_vv_excludes(RefTo("circle"), ctx, T("x")));               // by type

    // An alternative with ref beside names is summarised through the reference but never cached.
    const Value fresh = contextFor(prepared);
    // names makes this more than a bare reference, and the context is a new one, so a summary
    // stored by mistake would be seen in its slots.
    const Value withNames = TM({{"ref", T("square")}, {"names", S({target({})})}});
    EXPECT_TRUE(f_vv_excludes(withNames, fresh, TM({{"kind", T("circle")}})));
    for (const Value& untouched : fresh.items()[2].items()) EXPECT_TRUE(untouched.items().empty());

    EXPECT_TRUE(f_vv_excluded(L({Txt("int"), Value::list()}), T("x")));
    EXPECT_FALSE(f_vv_excluded(L({Txt("any"), Value::list()}), T("x")));
    // Limits apply to maps alone: a sequence has no member k to compare, so it is not excluded.
    EXPECT_FALSE(f_vv_excluded(L({Txt("any"), L({L({Txt("k"), L({I(1)})})})}), S()));
}

// Each item can match at most one of the two kinds, so the other alternative can be skipped, and
// the outcome must be the same as if it had been tried.
TEST(ContractExclusion, AnyOfSkipsExcludedAlternatives) {
    const Value circle = Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("circle")})}})}, {"r", Typed("int")}})}});
    const Value square = Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("square")})}})}, {"side", Typed("int")}})}});
    const Value contract = Contract(Typed("seq", {{"items", Rule({{"any-of", S({RefTo("circle"), RefTo("square")})}})}}),
                                    {{"circle", circle}, {"square", square}});
    const Value good = S({TM({{"kind", T("square")}, {"side", I(2)}}), TM({{"kind", T("circle")}, {"r", I(1)}})});
    EXPECT_TRUE(deepEqual(Validate(contract, good), Errs()));
    // The first item has the right kind for square but a text as side, so it fails in the full
    // check. The second is excluded by both alternatives, and with none left to try the answer is
    // still one any-of error at the item.
    const Value bad = S({TM({{"kind", T("square")}, {"side", T("x")}}), TM({{"kind", T("hex")}})});
    EXPECT_TRUE(deepEqual(Validate(contract, bad), Errs({{P({Ix(0)}), "any-of"}, {P({Ix(1)}), "any-of"}})));
}

}  // namespace
}  // namespace programs::contract
