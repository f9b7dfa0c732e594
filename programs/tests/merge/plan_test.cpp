/*
 * Drives the merge plan code through in-memory values: a plan is written from a MergeState, read
 * back against the digests of the current inputs, and the choices in it are turned into decisions.
 * The state is the shared ground: writing takes its conflicts and automatic entries, reading adds
 * refusals to it, and resolving a conflict uses up its choices. Most checks compare the text from
 * show, so nested values are compared whole. Malformed plans are expected to throw, while stale or
 * unusable content is expected to leave a refusal and let reading go on.
 */
#include <gtest/gtest.h>

#include "builders.hpp"
#include "codec/corpus.hpp"
#include "merge/state.hpp"

namespace programs::merge::testing {
namespace {

// Digests must have the full length to be accepted: 64 characters pass here, while the reader test
// below expects "abcd" to fail. The two differ, so swapping ours and theirs would show up as stale
// inputs.
const std::string kA(64, 'a');
const std::string kB(64, 'b');

// Order matters: base, ours, theirs, policy. A null Value in the first or last place means that
// input does not exist, and the plan then has no key for it.
List digests(Value base, Value policy) { return {base, W(kA), W(kB), policy}; }

// The record is positional: id, kind, path, path as text, three side values, and the text of the
// sequence the conflict belongs to. A null sequenceText means it belongs to none, which leaves it
// without related conflicts.
Value conflictRecord(std::string id, Value sequenceText) {
    return L({W(id), W("replacement"), L({T("k")}), W("\"k\""), I(1), I(2), I(3), sequenceText});
}

TEST(MergePlan, WritesAFirstTwoWayPlan) {
    MergeState s;
    s.twoWay = true;
    s.conflicts.push_back(conflictRecord("difference:\"k\"", Value()));
    Value plan = f_dm_plan(s, digests(Value(), Value()), 1, "unresolved");
    // The plan is a map with a single entry; item 1 of that pair is its value, which is unwrapped
    // to reach the block holding the fields.
    Value block = f_dp_inner(mapPairs(plan)[0].items()[1]);
    EXPECT_TRUE(f_dm_is_absent(f_dm_field(block, "base")));
    EXPECT_TRUE(f_dm_is_absent(f_dm_field(block, "policy")));
    EXPECT_EQ(show(f_dm_field(block, "round")), show(I(1)));
    EXPECT_EQ(show(f_dm_field(block, "status")), show(Sym("unresolved")));
    Value conflict = seqItems(f_dm_field(block, "conflicts"))[0];
    // With no base in a two-way merge, "base" is not offered as a choice.
    EXPECT_EQ(show(f_dm_field(conflict, "choices")), show(S({Sym("ours"), Sym("theirs"), Sym("custom")})));
    // Keys stand in canonical order: shorter first.
    std::vector<std::string> keys;
    // Equal lengths are ordered alphabetically, as in round, rules, stale. The list also shows
    // that automatic is written even though this state has no automatic entries, whereas base and
    // policy are left out.
    for (const Value& p : mapPairs(block)) keys.emplace_back(textOf(p.items()[0]));
    EXPECT_EQ(keys, (std::vector<std::string>{"ours", "round", "rules", "stale", "status", "theirs", "choices",
                                              "conforms", "deferred", "automatic", "conflicts"}));
    // Reading it back gives its round and no refusal.
    MergeState again;
    // The same digests are passed as when writing, since a differing one would add a stale-input
    // refusal.
    EXPECT_EQ(f_dm_read_plan(again, plan, digests(Value(), Value())), 1);
    EXPECT_TRUE(again.refusals.empty());
}

// A clean plan writes its automatic maps in canonical form at once: the plan is its own canonical
// form, each map is what the plain way (built, then brought into canonical form) writes, and the
// plan shares no list with the merge state.
TEST(MergePlan, AutomaticMapsAreWrittenAsTheirCanonicalForm) {
    const Value field = M({{"is", T("x")}, {"field", T("name")}});
    const std::vector<List> paths = {
        {T("document"), T("blocks"), Id("p1")},
        {T("k"), Ref("target")},
        {T("with \"quotes\""), T("")},
        {},
        {T("list"), I(3)},
        {T("list"), field},
    };
    // The first pass takes the four paths made of plain segments, the empty path among them; the
    // second takes all six, adding an integer index and a map used as a segment. Both kinds of
    // input must give the same canonical result.
    for (std::size_t plain : {paths.size() - 2, paths.size()}) {  // the last two are not plain segments
        MergeState s;
        for (std::size_t i = 0; i < plain; ++i)
            s.automatic.push_back(L({L(paths[i]), W(f_dm_path_text(paths[i])), W(i % 2 ? "ours" : "theirs")}));
        Value plan = f_dm_plan(s, digests(W(kA), Value()), 1, "clean");
        EXPECT_EQ(show(plan), show(f_dm_canonical(plan))) << plain;
        const List& written = seqItems(f_dm_field(f_dp_inner(mapPairs(plan)[0].items()[1]), "automatic"));
        // Stops the test on a wrong count, so the loop below cannot index past the end of written.
        ASSERT_EQ(written.size(), plain);
        for (std::size_t i = 0; i < plain; ++i) {
            const Value& a = s.automatic[i];
            Value expected = M({{"at", T(a.items()[1].asText())}, {"from", Sym(a.items()[2].asText())},
                                {"path", S(a.items()[0].items())}});
            EXPECT_EQ(show(written[i]), show(f_dm_canonical(expected))) << i;
        }
        // Equal text cannot reveal sharing, so list addresses are compared. Both the plan and the
        // state are still alive here, which keeps an address from being reused and matching by
        // chance.
        const std::set<const void*> own = programs::testing::listsOf(plan, false);
        for (const Value& a : s.automatic)
            for (const void* list : programs::testing::listsOf(a, false)) EXPECT_EQ(own.count(list), 0u) << plain;
    }
}

TEST(MergePlan, RelatesConflictsOfOneSequence) {
    List conflicts{conflictRecord("a", W("\"s\"")), conflictRecord("b", Value()), conflictRecord("c", W("\"s\"")),
                   conflictRecord("d", W("\"s\""))};
    // Result i belongs to conflict i and holds the ids of the others with the same sequence text,
    // in input order and without its own id. So a gets c and d, while b, having no sequence, gets
    // an empty list.
    std::vector<List> related = f_dm_related(conflicts);
    EXPECT_EQ(show(Value::list(related[0])), show(L({T("c"), T("d")})));
    EXPECT_EQ(show(Value::list(related[1])), "[]");
    EXPECT_EQ(show(Value::list(related[2])), show(L({T("a"), T("d")})));
    EXPECT_EQ(show(Value::list(related[3])), show(L({T("a"), T("c")})));
}

// Starts from a valid round 2 plan without base or policy. An entry in extra replaces the member
// of the same name or is appended, and an absent value drops the key, which is how a row removes
// conforms.
Value planWith(std::vector<std::pair<std::string, Value>> extra) {
    std::vector<std::pair<std::string, Value>> members{
        {"conforms", Ref("vocab/merge/v0")}, {"rules", Ref("policy/three-way-merge/v0")},
        {"ours", f_dm_hash_node(kA)},        {"theirs", f_dm_hash_node(kB)},
        {"round", I(2)}};
    for (auto& e : extra) {
        bool replaced = false;
        for (auto& m : members)
            if (m.first == e.first) m.second = e.second, replaced = true;
        if (!replaced) members.push_back(e);
    }
    List pairs;
    for (auto& [k, v] : members)
        if (!f_dm_is_absent(v)) pairs.push_back(node::pair(T(k), v));
    // The reader accepts this root key, so it relies on there being one entry and not on its name.
    return M({{"other-root", node::map(pairs)}});
}

TEST(MergePlan, ReadsPlansAndRecordsRefusals) {
    struct Row {
        std::string label;
        Value plan;
        List digests;
        // Rows with an empty digest list expect an error about the plan's own shape, so they give
        // no inputs to compare. Stale rows still expect round 2, because a refusal does not stop
        // the read.
        std::string expected;  // refusals, or the error
    } rows[] = {
        {"same inputs", planWith({}), digests(Value(), Value()), "2 []"},
        {"theirs changed", planWith({{"theirs", f_dm_hash_node(kA)}}), digests(Value(), Value()),
         "2 [[\"stale-input\",\"theirs\"]]"},
        {"base now present", planWith({}), digests(W(kA), Value()), "2 [[\"stale-input\",\"base\"]]"},
        {"policy now absent", planWith({{"policy", f_dm_hash_node(kA)}}), digests(Value(), Value()),
         "2 [[\"stale-input\",\"policy\"]]"},
        {"other rules", planWith({{"rules", Ref("rules/x")}}), digests(Value(), Value()),
         "2 [[\"rules-mismatch\",\"rules/x\"]]"},
        {"rules as text", planWith({{"rules", T("policy/three-way-merge/v0")}}), {}, "merge plan rules must be a reference"},
        {"extra key", planWith({{"note", T("x")}}), {}, "unknown merge plan key"},
        {"no conforms", planWith({{"conforms", f_dm_absent()}}), {}, "merge plan conforms to another vocabulary"},
        {"round text", planWith({{"round", T("1")}}), digests(Value(), Value()), "merge plan round must be an integer"},
        {"round zero", planWith({{"round", I(0)}}), digests(Value(), Value()), "merge plan round must be positive"},
        {"short digest", planWith({{"ours", f_dm_hash_node("abcd")}}), digests(Value(), Value()), "invalid digest length"},
        {"not a map", S({}), {}, "expected merge plan document"},
        {"two blocks", M({{"a", M({})}, {"b", M({})}}), {}, "merge plan must contain one block"},
        {"block not a map", M({{"merge", S({})}}), {}, "expected merge plan"},
    };
    for (Row& r : rows) {
        std::string got;
        try {
            // A fresh state for each row keeps refusals from carrying over to the next.
            MergeState s;
            std::int64_t round = f_dm_read_plan(s, r.plan, r.digests);
            got = std::to_string(round) + " " + show(Value::list(s.refusals));
        } catch (const ArgumentError& e) {
            got = e.message();
        }
        EXPECT_EQ(got, r.expected) << r.label;
    }
}

// Builds a choice as it stands in a plan. Passing an absent value omits that key altogether, so
// rows can test missing keys as well as wrong ones.
Value choice(Value conflict, Value take, Value value = f_dm_absent()) {
    List pairs;
    if (!f_dm_is_absent(conflict)) pairs.push_back(node::pair(T("conflict"), conflict));
    if (!f_dm_is_absent(take)) pairs.push_back(node::pair(T("take"), take));
    if (!f_dm_is_absent(value)) pairs.push_back(node::pair(T("value"), value));
    return node::map(pairs);
}

TEST(MergePlan, ReadsChoices) {
    struct Row {
        std::string label;
        List choices;
        // A kept decision holds the conflict id, the side taken, the value and a used flag, which
        // starts false. A refusal about a choice without a usable id carries an empty string in
        // its place.
        std::string kept;
        std::string refusals;
    } rows[] = {
        {"ours", {choice(T("c1"), Sym("ours"))}, "[[\"c1\",\"ours\",[\"absent\"],false]]", "[]"},
        {"custom", {choice(T("c1"), Sym("custom"), I(5))}, "[[\"c1\",\"custom\",[\"int\",\"5\"],false]]", "[]"},
        {"custom without value", {choice(T("c1"), Sym("custom"))}, "[]", "[[\"value-required\",\"c1\"]]"},
        {"value not custom", {choice(T("c1"), Sym("ours"), I(1))}, "[]", "[[\"value-unexpected\",\"c1\"]]"},
        {"no conflict", {choice(f_dm_absent(), Sym("ours"))}, "[]", "[[\"value-form\",\"\"]]"},
        {"empty conflict", {choice(T(""), Sym("ours"))}, "[]", "[[\"value-form\",\"\"]]"},
        {"take as text", {choice(T("c1"), T("ours"))}, "[]", "[[\"value-form\",\"c1\"]]"},
        {"unknown take", {choice(T("c1"), Sym("mine"))}, "[]", "[[\"value-form\",\"c1\"]]"},
        {"duplicate",
         {choice(T("c1"), Sym("ours")), choice(T("c1"), Sym("theirs"))},
         "[[\"c1\",\"ours\",[\"absent\"],false]]",
         "[[\"choice-duplicate\",\"c1\"]]"},
        {"two refusals",
         {choice(T("c1"), Sym("ours")), choice(T("c1"), Sym("custom"))},
         "[[\"c1\",\"ours\",[\"absent\"],false]]",
         "[[\"value-required\",\"c1\"],[\"choice-duplicate\",\"c1\"]]"},
    };
    for (Row& r : rows) {
        MergeState s;
        List kept = f_dm_decisions(s, S(r.choices));
        EXPECT_EQ(show(Value::list(kept)), r.kept) << r.label;
        EXPECT_EQ(show(Value::list(s.refusals)), r.refusals) << r.label;
    }
    MergeState s;
    // A map in place of the sequence is an error for the whole call, not a refusal of one choice.
    EXPECT_EQ(errorOf([&] { return Value::list(f_dm_decisions(s, M({}))); }), "expected choices");
}

TEST(MergePlan, StateRoundTripsThroughItsList) {
    MergeState s;
    s.twoWay = true;
    s.limits.text = 7;
    s.refusals.push_back(L({W("x"), W("y")}));
    // Both sides are compared in list form, so the check covers what toList writes, including the
    // nested text limit and the refusals.
    MergeState back = MergeState::fromList(s.toList());
    EXPECT_EQ(show(back.toList()), show(s.toList()));
}

// A conflict takes the first choice for its id that no conflict took yet; when none is left it stays open.
TEST(MergePlan, ChoicesAreTakenOnceInRequestOrder) {
    MergeState s;
    // Unlike the function of the same name above, this builds the decision record kept in the
    // state, with its used flag still false.
    auto choice = [](std::string id, std::string take) { return L({W(id), W(take), f_dm_absent(), Value::boolean(false)}); };
    s.choices = {choice("replacement:\"k\"", "theirs"), choice("replacement:\"other\"", "ours"),
                 choice("replacement:\"k\"", "ours")};
    // Captures s by reference, so each call sees which choices earlier calls took. The kind and
    // the path text joined by a colon give the id to match, here replacement:"k".
    auto conflict = [&] { return show(f_dm_conflict(s, "replacement", I(1), I(2), I(3), {T("k")}, "\"k\"", Value())); };
    // The sides are 1, 2 and 3 for base, ours and theirs. The first call takes "theirs" and gives
    // 3, the second skips that used choice and takes "ours" for 2, and the third finds none left.
    EXPECT_EQ(conflict(), show(I(3)));
    EXPECT_EQ(conflict(), show(I(2)));
    EXPECT_EQ(conflict(), show(f_dm_open()));
    ASSERT_EQ(s.usedChoices.size(), 2u);
    EXPECT_EQ(show(s.usedChoices[0]), show(L({W("replacement:\"k\""), W("theirs"), f_dm_absent(), Value::boolean(true)})));
    // Three calls leave one conflict: those settled by a choice are not recorded as open.
    EXPECT_EQ(s.conflicts.size(), 1u);
    // The choice for the other id is passed over without being marked as used.
    EXPECT_FALSE(s.choices[1].items()[3].asBool());
}

}  // namespace
}  // namespace programs::merge::testing
