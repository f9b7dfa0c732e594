/*
 * Merges small three-sided documents under policies written inline and checks how the rules change
 * the outcome. A request goes into f_document_merge, toCheck answers its digest effects, and the
 * tests then read the check effect or the done answer by position. The continuation in item 1 of a
 * check effect carries the plan as its item 5, while an unresolved outcome holds the plan as its
 * own item 1. Two tests go on to resume with a check reply to see which host changes are accepted.
 */
#include <gtest/gtest.h>

#include "builders.hpp"

namespace programs::merge::testing {
namespace {

Value policy(Members rows) { return M({{"merge-policy", policyBlock(std::move(rows))}}); }
Value row(Value at, Value by) { return policyRow(std::move(at), std::move(by)); }

Value expectNone() { return L({}); }

Value request(Value base, Value ours, Value theirs, Value pol) {
    return L({W("merge"), base, ours, theirs, pol, W("ours"), expectNone()});
}

// Runs the digest rounds; answers the first non-digest step.
Value toCheck(Value r) {
    Value answer = f_document_merge(r);
    // The kind is tested first because a done answer has just two items, so reading its item 2
    // would run past the end.
    while (answer.items()[0].asText() == "effect" && answer.items()[2].items()[0].asText() == "sha256")
        answer = f_document_merge(L({W("resume"), answer.items()[1], L({W("ok"), sha256Of(answer.items()[2].items()[1])})}));
    return answer;
}

Value planBlock(const Value& plan) { return f_dp_inner(mapPairs(plan)[0].items()[1]); }

// Both sides insert into "abc": ours gives "abXc", theirs "abcY". Under hunks the insertions sit
// at different places, so both are kept as "abXcY" and the plan marks the step as combined.
TEST(MergeUnderPolicy, TextsUnderAHunksRuleMergeByHunks) {
    Value pol = policy({{"text", S({row(S({T("doc")}), Sym("hunks"))})}});
    Value check = toCheck(request(Doc(M({{"doc", T("abc")}})), Doc(M({{"doc", T("abXc")}})),
                                  Doc(M({{"doc", T("abcY")}})), pol));
    ASSERT_EQ(check.items()[0].asText(), "effect");
    EXPECT_EQ(show(f_dm_lookup(check.items()[2].items()[1], {T("document"), T("doc")})), show(T("abXcY")));
    EXPECT_NE(show(f_dm_field(planBlock(check.items()[1].items()[5]), "automatic")).find("combined"), std::string::npos);
    // Without the rule the same texts clash as one value.
    Value whole = toCheck(request(Doc(M({{"doc", T("abc")}})), Doc(M({{"doc", T("abXc")}})),
                                  Doc(M({{"doc", T("abcY")}})), f_dm_absent()));
    EXPECT_EQ(whole.items()[1].items()[0].asText(), "unresolved");
}

// Ours edits the element with id a and theirs the one with id b, yet the atomic rule compares the
// sequence as a unit. The single conflict is therefore named by the path of tags, with no element
// in it.
TEST(MergeUnderPolicy, AtomicSequencesClashWhole) {
    Value seqOf = S({Ann({Id("a")}, T("1")), Ann({Id("b")}, T("2"))});
    Value ours = S({Ann({Id("a")}, T("1x")), Ann({Id("b")}, T("2"))});
    Value theirs = S({Ann({Id("a")}, T("1")), Ann({Id("b")}, T("2y"))});
    Value pol = policy({{"identities", S({row(S({T("tags")}), Sym("atomic"))})}});
    Value done = toCheck(request(Doc(M({{"tags", seqOf}})), Doc(M({{"tags", ours}})), Doc(M({{"tags", theirs}})), pol));
    Value conflicts = f_dm_field(planBlock(done.items()[1].items()[1]), "conflicts");
    ASSERT_EQ(seqItems(conflicts).size(), 1u);
    EXPECT_EQ(show(f_dm_field(seqItems(conflicts)[0], "id")), show(T("replacement:\"document\".\"tags\"")));
}

// Both sides changed count, from 1 to 2 and to 3, but a derived place raises no conflict: the 2
// from ours stands and the path is listed as stale.
TEST(MergeUnderPolicy, DerivedValuesKeepOursAndMayBeRecomputed) {
    Value pol = policy({{"derived", S({S({T("count")})})}});
    Value base = Doc(M({{"count", I(1)}, {"title", T("t")}}));
    Value check = toCheck(request(base, Doc(M({{"count", I(2)}, {"title", T("t")}})),
                                  Doc(M({{"count", I(3)}, {"title", T("t")}})), pol));
    ASSERT_EQ(check.items()[0].asText(), "effect");
    const Value& e = check.items()[2];
    EXPECT_TRUE(e.items()[2].asBool());  // recheck
    EXPECT_EQ(show(f_dm_lookup(e.items()[1], {T("document"), T("count")})), show(I(2)));
    EXPECT_EQ(show(f_dm_field(planBlock(check.items()[1].items()[5]), "stale")), show(S({S({T("document"), T("count")})})));
    // Reduces the answer to a check reply to one text: a further effect means the document was
    // accepted, otherwise the outcome with its refusals is shown. Both replies resume from the
    // same continuation, so a call must not use it up.
    auto reply = [&](Value doc) {
        Value a = f_document_merge(L({W("resume"), check.items()[1], L({W("ok"), doc, W("complete")})}));
        return a.items()[0].asText() == "effect" ? std::string("accepted") : show(a.items()[1]);
    };
    EXPECT_EQ(reply(Doc(M({{"count", I(5)}, {"title", T("t")}}))), "accepted");
    EXPECT_EQ(reply(Doc(M({{"count", I(5)}, {"title", T("u")}}))),
              "[\"refused\",[[\"check-changed\",\"\"document\".\"title\"\"]]]");
}

// A candidate the host may compute anew is not frozen: changed in place and handed back, it
// answers as that change handed back in a copy does, and the result is the changed document.
TEST(MergeUnderPolicy, ACandidateChangedInPlaceAtADerivedPlaceAnswersAsItsChangedCopy) {
    Value pol = policy({{"derived", S({S({T("count")})})}});
    Value check = toCheck(request(Doc(M({{"count", I(1)}, {"title", T("t")}})), Doc(M({{"count", I(2)}, {"title", T("t")}})),
                                  Doc(M({{"count", I(3)}, {"title", T("u")}})), pol));
    ASSERT_EQ(check.items()[0].asText(), "effect");
    const Value& candidate = check.items()[2].items()[1];
    const Value document = f_dm_field(candidate, "document");
    const Value& pairs = document.items()[1];
    ASSERT_FALSE(pairs.frozen());
    ASSERT_EQ(show(mapPairs(document)[0].items()[0]), show(T("count")));
    // The write reaches candidate too, because the Values read out of it share its items. Index 0
    // was asserted above to be the count pair.
    pairs.mutableItems()[0] = node::pair(T("count"), I(5));
    auto finish = [&](const Value& handed) {
        return show(ScriptedHost().drive(f_document_merge(L({W("resume"), check.items()[1], L({W("ok"), handed, W("complete")})}))));
    };
    const std::string copied = finish(f_value_copy(candidate));
    EXPECT_EQ(finish(candidate), copied);
    const Value done = ScriptedHost().drive(
        f_document_merge(L({W("resume"), check.items()[1], L({W("ok"), candidate, W("complete")})})));
    ASSERT_EQ(done.items()[1].items()[0].asText(), "resolved");
    EXPECT_EQ(show(f_dm_lookup(done.items()[1].items()[1], {T("document"), T("count")})), show(I(5)));
}

// nested(10) puts the leaf below ten keys, the deepest path a limit of 10 admits. The three leaves
// differ, so the merge has to walk down to them; one key more raises the error instead of giving a
// conflict.
TEST(MergeUnderPolicy, PolicyLimitsBind) {
    auto nested = [](int depth, std::string_view leaf) {
        Value v = T(leaf);
        for (int i = 0; i < depth; ++i) v = M({{"k", v}});
        return v;
    };
    Value pol = policy({{"limits", M({{"depth", I(10)}})}});
    EXPECT_EQ(toCheck(request(nested(10, "a"), nested(10, "b"), nested(10, "c"), pol)).items()[1].items()[0].asText(),
              "unresolved");
    EXPECT_EQ(errorOf([&] { return toCheck(request(nested(11, "a"), nested(11, "b"), nested(11, "c"), pol)); }),
              "merge depth limit exceeded");
}

// Both blocks have a rule for the same pattern d, hunks in one and whole in the other, but each
// applies through its over vocabulary. While the three inputs conform to v/a just one rule
// governs; once theirs conforms to v/b both do, and the merge stops.
TEST(MergeUnderPolicy, SubjectsGovernedByClashingBlocksStop) {
    Value blockA = M({{"conforms", Ref("vocab/merge-policy/v0")}, {"over", Ref("v/a")},
                      {"text", S({row(S({T("d")}), Sym("hunks"))})}});
    Value blockB = M({{"conforms", Ref("vocab/merge-policy/v0")}, {"over", Ref("v/b")},
                      {"text", S({row(S({T("d")}), Sym("whole"))})}});
    Value pol = M({{"a", blockA}, {"b", blockB}});
    Value onlyA = M({{"conforms", Ref("v/a")}, {"d", T("x")}});
    Value alsoB = M({{"conforms", Ref("v/b")}, {"d", T("x")}});
    EXPECT_EQ(toCheck(request(Doc(onlyA), Doc(onlyA), Doc(onlyA), pol)).items()[0].asText(), "effect");
    EXPECT_EQ(errorOf([&] { return toCheck(request(Doc(onlyA), Doc(onlyA), Doc(alsoB), pol)); }),
              "policy pattern ambiguous");
}

}  // namespace
}  // namespace programs::merge::testing
