/*
 * Plays the host for f_document_merge and checks its rounds from request to result. A call answers
 * with an effect, made of a continuation and what the host is asked for, or with done and an
 * outcome; resuming takes the continuation and a reply. Digests of the inputs come first, then a
 * check of the merged candidate, then a digest of the result. Conflicts end the run as unresolved
 * with a plan, which a later resolve request takes back together with choices.
 */
#include <gtest/gtest.h>

#include <functional>

#include "builders.hpp"

namespace programs::merge::testing {
namespace {

Value note(std::string_view title, std::string_view body) { return Doc(M({{"title", T(title)}, {"body", T(body)}})); }

Value outcomeOf(const Value& done) { return done.items()[1]; }

// One call is enough for each row, as the checks throw at the request itself. A merge takes seven
// items with its command word and a resolve nine, so the two rows with eight fail on their count.
TEST(MergeRounds, RequestChecksStopBeforeAnyEffect) {
    Value ours = note("a", "b");
    struct Row {
        Value request;
        std::string expected;
    } rows[] = {
        {L({W("merge?")}), "unknown merge command"},
        {L({W("merge"), f_dm_absent(), ours, ours, f_dm_absent(), W("ours"), L({}), L({})}),
         "merge takes base, ours, theirs, policy, against and expect"},
        {L({W("resolve"), f_dm_absent(), ours, ours, f_dm_absent(), f_dm_absent(), S({}), W("ours")}),
         "resolve takes base, ours, theirs, policy, plan, choices, against and expect"},
        {mergeRequest(f_dm_absent(), ours, ours, "base"), "cannot express a result against an absent base"},
        {mergeRequest(f_dm_absent(), ours, ours, "mine"), "against names base, ours or theirs"},
        {L({W("merge"), f_dm_absent(), ours, ours, f_dm_absent(), I(1), L({})}), "against must be text"},
        {mergeRequest(f_dm_absent(), f_dm_absent(), ours), "ours and theirs are required"},
        {L({W("merge"), f_dm_absent(), ours, ours, f_dm_absent(), W("ours"), L({L({W("a"), W("b"), W("c")})})}),
         "expect row must be a pair"},
        {L({W("merge"), f_dm_absent(), ours, ours, f_dm_absent(), W("ours"), W("x")}), "expect must be a list"},
        {L({W("merge"), f_dm_absent(), ours, ours, f_dm_absent(), W("ours"), L({L({W("a"), I(1)})})}),
         "expect row must hold texts"},
        {L({W("resume"), W("x"), L({})}), "invalid merge continuation"},
    };
    for (const Row& r : rows) EXPECT_EQ(errorOf([&] { return f_document_merge(r.request); }), r.expected);
}

TEST(MergeRounds, AsksOneDigestPerPresentInputInOrder) {
    Value base = note("a", "b"), ours = note("a", "b2"), theirs = note("a2", "b");
    Value first = f_document_merge(mergeRequest(f_dm_absent(), ours, theirs));
    // The digest asked for is of the deterministic encoding, even for input given as bytes.
    EXPECT_EQ(show(first.items()[2]), show(L({W("sha256"), encoder::f_encode(f_dm_input(ours).node)})));
    // Without a base or policy just ours and theirs are digested. Their differences cannot be
    // settled two ways, so the run ends without a check.
    ScriptedHost twoWay;
    twoWay.drive(first);
    EXPECT_EQ(twoWay.effects, (std::vector<std::string>{"sha256", "sha256"}));
    // Four digests cover base, ours, theirs and policy. The edits to body and title do not
    // overlap, so a check follows and then the digest of the result.
    ScriptedHost threeWay;
    Value answer = threeWay.drive(f_document_merge(
        mergeRequest(encoder::f_encode(base), ours, theirs, "ours",
                     M({{"policy", M({{"conforms", Ref("vocab/merge-policy/v0")}})}}))));
    EXPECT_EQ(threeWay.effects, (std::vector<std::string>{"sha256", "sha256", "sha256", "sha256", "check", "sha256"}));
    (void)answer;
}

// Resuming must not write into the continuation: the same continuation and reply give the same
// answer twice, and the text shown before the calls still matches afterwards.
TEST(MergeRounds, ResumingTwiceGivesEqualAnswersAndKeepsTheContinuation) {
    Value first = f_document_merge(mergeRequest(note("a", "b"), note("a", "c"), note("a", "b")));
    Value continuation = first.items()[1];
    std::string before = show(continuation);
    Value reply = L({W("ok"), sha256Of(first.items()[2].items()[1])});
    Value one = f_document_merge(L({W("resume"), continuation, reply}));
    Value two = f_document_merge(L({W("resume"), continuation, reply}));
    EXPECT_EQ(show(one), show(two));
    EXPECT_EQ(show(continuation), before);
}

// A SHA-256 digest is 32 bytes; the last row is one short at 31.
TEST(MergeRounds, DigestRepliesAreChecked) {
    Value first = f_document_merge(mergeRequest(f_dm_absent(), note("a", "b"), note("a", "c")));
    Value c = first.items()[1];
    struct Row {
        Value reply;
        std::string expected;
    } rows[] = {
        {L({W("error")}), "merge hash host failed"},
        {L({W("ok"), W("digest")}), "hash host must return bytes"},
        {L({W("ok"), Value::bytes(Bytes(31, 0))}), "hash host must return SHA-256"},
    };
    for (const Row& r : rows) EXPECT_EQ(errorOf([&] { return f_document_merge(L({W("resume"), c, r.reply})); }), r.expected);
}

// Runs a merge up to its check effect (or its done answer).
Value toCheck(Value request) {
    Value answer = f_document_merge(request);
    while (answer.items()[0].asText() == "effect" && answer.items()[2].items()[0].asText() == "sha256")
        answer = f_document_merge(L({W("resume"), answer.items()[1], L({W("ok"), sha256Of(answer.items()[2].items()[1])})}));
    return answer;
}

// Ours and theirs agree on a title that differs from base, so the shared document is the
// candidate. In the check effect item 1 is the candidate, item 2 the recheck flag and item 4 the
// candidate's encoding.
TEST(MergeRounds, EqualSidesGiveTheirEncodingAsCandidate) {
    Value ours = note("same", "text");
    Value check = toCheck(mergeRequest(note("old", "text"), ours, ours));
    const Value& e = check.items()[2];
    EXPECT_EQ(e.items()[0].asText(), "check");
    EXPECT_FALSE(e.items()[2].asBool());
    EXPECT_EQ(show(e.items()[4]), show(encoder::f_encode(ours)));
    EXPECT_EQ(show(e.items()[1]), show(f_dm_input(ours).node));
}

// With three equal inputs the candidate must encode exactly as the input does, and the plan must
// record no automatic step. The documents cover a map, a sequence and a nested null.
TEST(MergeRounds, MergingADocumentWithItselfChangesNothing) {
    Value docs[] = {note("a", "b"), Doc(S({T("x"), I(1)})), Doc(M({{"m", M({{"n", node::null()}})}}))};
    for (const Value& d : docs) {
        Value check = toCheck(mergeRequest(d, d, d));
        EXPECT_EQ(show(check.items()[2].items()[4]), show(encoder::f_encode(d)));
        Value plan = check.items()[1].items()[5];
        Value block = f_dp_inner(mapPairs(plan)[0].items()[1]);
        EXPECT_EQ(show(f_dm_field(block, "automatic")), show(S({})));
        EXPECT_EQ(show(f_dm_field(block, "status")), show(Sym("clean")));
    }
}

// Body changed in ours alone and title in theirs alone, so both changes are taken and the plan's
// automatic list names both sides.
TEST(MergeRounds, ThreeWayMergeTakesEachSidesChange) {
    Value check = toCheck(mergeRequest(note("t", "b"), note("t", "b2"), note("t2", "b")));
    EXPECT_EQ(show(check.items()[2].items()[1]), show(f_dm_input(note("t2", "b2")).node));
    Value block = f_dp_inner(mapPairs(check.items()[1].items()[5])[0].items()[1]);
    std::string automatic = show(f_dm_field(block, "automatic"));
    EXPECT_NE(automatic.find("ours"), std::string::npos);
    EXPECT_NE(automatic.find("theirs"), std::string::npos);
}

// Uses EXPECT because the ASSERT macros return from the function and need a void one. A wrong
// outcome is reported while the read below still runs.
Value conflictsOf(const Value& done) {
    EXPECT_EQ(show(outcomeOf(done).items()[0]), "\"unresolved\"");
    Value block = f_dp_inner(mapPairs(outcomeOf(done).items()[1])[0].items()[1]);
    return f_dm_field(block, "conflicts");
}

TEST(MergeRounds, ClashesBecomeConflictsOfTheirKind) {
    // The id is the kind followed by the path. Without a base the clash is a difference; a key
    // both sides add with different values is an addition; a key ours drops and theirs changes is
    // a deletion. Inputs that are a bare text clash at the root, so their path is empty and
    // nothing follows the colon.
    struct Row {
        Value base, ours, theirs;
        std::string id;
    } rows[] = {
        {f_dm_absent(), note("a", "b"), note("a", "c"), "difference:\"document\".\"body\""},
        {Doc(M({})), Doc(M({{"k", T("x")}})), Doc(M({{"k", T("y")}})), "addition:\"document\".\"k\""},
        {Doc(M({{"k", T("x")}})), Doc(M({})), Doc(M({{"k", T("y")}})), "deletion:\"document\".\"k\""},
        {Doc(Ann({Id("a")}, T("x"))), Doc(Ann({Id("b")}, T("y"))), Doc(Ann({Id("c")}, T("z"))), "annotation:\"document\""},
        {T("x"), T("y"), T("z"), "replacement:"},
        {Doc(S({T("x")})), Doc(S({T("y")})), Doc(S({T("z")})), "replacement:\"document\""},
        {Doc(S({Ann({Id("p")}, T("x")), T("q")})), Doc(S({T("y")})), Doc(S({T("z")})), "identity:\"document\""},
    };
    for (const Row& r : rows) {
        Value conflicts = conflictsOf(toCheck(mergeRequest(r.base, r.ours, r.theirs)));
        ASSERT_EQ(seqItems(conflicts).size(), 1u) << r.id;
        EXPECT_EQ(show(f_dm_field(seqItems(conflicts)[0], "id")), show(T(r.id)));
    }
}

// The annotation is equal on the three sides, so the merge goes below it and takes a from ours and
// b from theirs. Annotations that all differ give one annotation conflict instead, as in the table
// above.
TEST(MergeRounds, AnnotatedValuesMergeInsideEqualAnnotations) {
    Value base = Doc(Ann({Id("n")}, M({{"a", T("1")}, {"b", T("1")}})));
    Value ours = Doc(Ann({Id("n")}, M({{"a", T("2")}, {"b", T("1")}})));
    Value theirs = Doc(Ann({Id("n")}, M({{"a", T("1")}, {"b", T("2")}})));
    Value check = toCheck(mergeRequest(base, ours, theirs));
    EXPECT_EQ(show(check.items()[2].items()[1]), show(f_dm_input(Doc(Ann({Id("n")}, M({{"a", T("2")}, {"b", T("2")}})))).node));
}

Value choiceMap(std::string id, std::string take, Value value = f_dm_absent()) {
    List pairs{node::pair(T("conflict"), T(id)), node::pair(T("take"), Sym(take))};
    if (!f_dm_is_absent(value)) pairs.push_back(node::pair(T("value"), value));
    return node::map(pairs);
}

// The item order is fixed: base, ours, theirs, policy, plan, choices, against, expect. The policy
// is absent here, and expect holds one pair of texts.
Value resolveRequest(Value base, Value ours, Value theirs, Value plan, List choices) {
    return L({W("resolve"), base, ours, theirs, f_dm_absent(), plan, S(choices), W("ours"),
              L({L({W("document"), W("vocab/rich-document/v0")})})});
}

// Ours has body o and theirs x against base b, so the merge leaves one conflict. Taking theirs,
// base or a custom value puts x, b or c into the candidate.
TEST(MergeRounds, ResolveSettlesConflictsWithChoices) {
    Value base = note("t", "b"), ours = note("t", "o"), theirs = note("t", "x");
    Value unresolved = toCheck(mergeRequest(base, ours, theirs));
    Value plan = outcomeOf(unresolved).items()[1];
    std::string id = "replacement:\"document\".\"body\"";
    struct Row {
        List choices;
        std::string expected;  // the candidate's body, or the refusals
    } rows[] = {
        {{choiceMap(id, "theirs")}, show(T("x"))},
        {{choiceMap(id, "base")}, show(T("b"))},
        {{choiceMap(id, "custom", T("c"))}, show(T("c"))},
        {{choiceMap(id, "ours"), choiceMap("replacement:\"nowhere\"", "ours")},
         "[\"refused\",[[\"unknown-conflict\",\"replacement:\"nowhere\"\"]]]"},
    };
    for (const Row& r : rows) {
        Value answer = toCheck(resolveRequest(base, ours, theirs, plan, r.choices));
        // A refused resolve is done without reaching the check. One unknown conflict id refuses
        // the request even though the other choice is valid.
        if (answer.items()[0].asText() == "done") {
            EXPECT_EQ(show(outcomeOf(answer)), r.expected);
            continue;
        }
        Value candidate = answer.items()[2].items()[1];
        EXPECT_EQ(show(f_dm_lookup(candidate, {T("document"), T("body")})), r.expected);
        Value block = f_dp_inner(mapPairs(answer.items()[1].items()[5])[0].items()[1]);
        // The new plan counts the resolve as round 2 and keeps the one choice that settled the
        // conflict.
        EXPECT_EQ(show(f_dm_field(block, "round")), show(I(2)));
        EXPECT_EQ(seqItems(f_dm_field(block, "choices")).size(), 1u);
    }
    // A stale plan ends refused before any choice is read.
    Value stale = toCheck(resolveRequest(base, ours, note("t", "y"), plan, {choiceMap(id, "ours")}));
    // The plan was made while theirs had body x; with y in its place the refusal names theirs as
    // the input that no longer fits.
    EXPECT_EQ(show(outcomeOf(stale)), "[\"refused\",[[\"stale-input\",\"theirs\"]]]");
}

// Without a base there is no value that base could stand for, so the conflict offers ours, theirs
// and custom. Asking for base anyway is refused as unavailable, not as an unknown conflict.
TEST(MergeRounds, TwoWayOffersNoBase) {
    Value unresolved = toCheck(mergeRequest(f_dm_absent(), note("t", "o"), note("t", "x")));
    Value conflict = seqItems(conflictsOf(unresolved))[0];
    EXPECT_EQ(show(f_dm_field(conflict, "choices")), show(S({Sym("ours"), Sym("theirs"), Sym("custom")})));
    Value plan = outcomeOf(unresolved).items()[1];
    Value answer = toCheck(L({W("resolve"), f_dm_absent(), note("t", "o"), note("t", "x"), f_dm_absent(), plan,
                              S({choiceMap("difference:\"document\".\"body\"", "base")}), W("ours"), L({})}));
    EXPECT_EQ(show(outcomeOf(answer)), "[\"refused\",[[\"choice-unavailable\",\"difference:\"document\".\"body\"\"]]]");
}

// No policy is given, so the built-in depth of 256 applies: 256 nested keys still give an ordinary
// conflict at the leaf, and 257 raise the error.
TEST(MergeRounds, DepthLimitAllowsExactly256Segments) {
    auto nested = [](int depth, std::string_view leaf) {
        Value v = T(leaf);
        for (int i = 0; i < depth; ++i) v = M({{"k", v}});
        return v;
    };
    Value fits = toCheck(mergeRequest(nested(256, "a"), nested(256, "b"), nested(256, "c")));
    EXPECT_EQ(seqItems(conflictsOf(fits)).size(), 1u);
    EXPECT_EQ(errorOf([&] { return toCheck(mergeRequest(nested(257, "a"), nested(257, "b"), nested(257, "c"))); }),
              "merge depth limit exceeded");
}

// The candidate list handed back is taken without encoding it only while it is the thread's last
// check effect's, with that effect's encoding: every reply below answers as its deep copy does,
// also from continuations whose candidate or encoding was put there by someone else.
TEST(MergeRounds, TheCandidateHandedBackAnswersAsItsCopy) {
    // Ours changes the title and theirs the body, so nothing clashes and each call stops at a
    // check effect, which becomes the thread's last.
    auto checkOf = [] { return toCheck(mergeRequest(note("t", "b"), note("t2", "b"), note("t", "b2"))); };
    auto answer = [](const Value& k, const Value& doc) {
        try {
            return show(f_document_merge(L({W("resume"), k, L({W("ok"), doc, W("complete")})})));
        } catch (const ArgumentError& err) {
            return std::string(err.message());
        }
    };
    // Works on a copy of the continuation's items, leaving the original as it was. Index 3 holds
    // the candidate and index 6 its encoding.
    auto with = [](const Value& k, std::size_t item, const Value& v) {
        List items = k.items();
        items[item] = v;
        return Value::list(std::move(items));
    };
    const Value other = note("x", "y");
    struct Row {
        std::string label;
        std::function<std::pair<Value, Value>()> made;  // continuation, reply
        std::string expected;  // start of the answer
    } rows[] = {
        {"the candidate", [&] { Value c = checkOf(); return std::pair{c.items()[1], c.items()[2].items()[1]}; },
         "[\"effect\""},
        {"after another merge's check",
         [&] {
             Value c = checkOf();
             // This second check effect takes over as the thread's last, so the reply to the first
             // one has to be encoded and must still be accepted.
             checkOf();
             return std::pair{c.items()[1], c.items()[2].items()[1]};
         },
         "[\"effect\""},
        {"another candidate put in",
         [&] {
             // Continuation and reply hold the same list, but the encoding at index 6 is still
             // that of the merged candidate. Matching the list alone would let the wrong document
             // through, so the answer must be a change at the root.
             Value c = checkOf();
             return std::pair{with(c.items()[1], 3, other), other};
         },
         "[\"done\",[\"refused\",[[\"check-changed\",\"\"]]]]"},
        {"another encoding put in",
         [&] {
             // Here the candidate is the merged one and the encoding belongs to other, so the two
             // disagree the other way round.
             Value c = checkOf();
             return std::pair{with(c.items()[1], 6, encoder::f_encode(other)), c.items()[2].items()[1]};
         },
         "[\"done\",[\"refused\",[[\"check-changed\",\"\"]]]]"},
        {"a candidate that is no node",
         [&] {
             // A null node with a spare item, put in both places, must still be found malformed
             // although the two lists are the same.
             Value c = checkOf();
             Value bad = L({W("null"), I(1)});
             return std::pair{with(c.items()[1], 3, bad), bad};
         },
         "wrong node arity"},
    };
    for (const Row& r : rows) {
        // made runs once per row so that the original list is tried first, straight after its own
        // setup. Its deep copy and a second try must then give the same answer.
        const auto [k, reply] = r.made();
        const std::string got = answer(k, reply);
        EXPECT_TRUE(got.starts_with(r.expected)) << r.label << ": " << got;
        EXPECT_EQ(got, answer(k, f_value_copy(reply))) << r.label;
        EXPECT_EQ(answer(k, reply), got) << r.label << ", resumed again";
    }
}

TEST(MergeRounds, CheckRepliesDecideTheResult) {
    Value base = Doc(M({{"title", T("t")}, {"tags", S({T("a"), T("b"), T("c")})}}));
    Value ours = Doc(M({{"title", T("t2")}, {"tags", S({T("a"), T("b"), T("c")})}}));
    // Theirs equals base, so the candidate is ours with title t2. The rows below vary just the
    // reply to this one check.
    Value check = toCheck(mergeRequest(base, ours, base));
    Value k = check.items()[1];
    const Value& e = check.items()[2];
    Value candidate = e.items()[1];
    auto resume = [&](Value reply) { return f_document_merge(L({W("resume"), k, reply})); };
    auto changed = [&](Value doc) { return L({W("ok"), doc, W("complete")}); };
    // An unchanged candidate may come back as bytes or as a node. With complete or contract it
    // goes on to the result digest, while none is refused even though the document is the same. A
    // changed place is named by its path with sequence indexes from zero, so c turned into z is
    // reported at "tags"[2].
    struct Row {
        std::string label;
        Value reply;
        std::string expected;
    } rows[] = {
        {"bytes unchanged", L({W("ok"), e.items()[4], W("complete")}), "sha256"},
        {"node unchanged", L({W("ok"), candidate, W("contract")}), "sha256"},
        {"refused", L({W("refused"), L({W("code-1")})}), "[\"refused\",[[\"check-refused\",[\"code-1\"]]]]"},
        {"nothing checked", L({W("ok"), candidate, W("none")}), "[\"refused\",[[\"check-not-performed\",\"\"]]]"},
        {"title changed", changed(Doc(M({{"title", T("x")}, {"tags", S({T("a"), T("b"), T("c")})}}))),
         "[\"refused\",[[\"check-changed\",\"\"document\".\"title\"\"]]]"},
        {"tag changed", changed(Doc(M({{"title", T("t2")}, {"tags", S({T("a"), T("b"), T("z")})}}))),
         "[\"refused\",[[\"check-changed\",\"\"document\".\"tags\"[2]\"]]]"},
        {"root replaced", changed(S({})), "[\"refused\",[[\"check-changed\",\"\"]]]"},
        {"not a list", W("ok"), "check host must reply with a list"},
        {"empty", L({}), "check host must reply with a list"},
        {"refused short", L({W("refused")}), "check refusal carries diagnostics"},
        {"other word", L({W("fine")}), "check host replied neither ok nor refused"},
        {"ok short", L({W("ok"), candidate}), "check host ok carries a value and an outcome"},
        {"outcome int", L({W("ok"), candidate, I(1)}), "check outcome must be text"},
        {"outcome unknown", L({W("ok"), candidate, W("full")}), "unknown check outcome"},
    };
    for (const Row& r : rows) {
        std::string got;
        try {
            Value answer = resume(r.reply);
            // An effect is reduced to its name and a done answer to its outcome, so one short text
            // per row is enough.
            got = answer.items()[0].asText() == "effect" ? std::string(answer.items()[2].items()[0].asText())
                                                         : show(outcomeOf(answer));
            if (got == "sha256") {
                // After acceptance item 2 of the new continuation holds the document that was
                // accepted, which must equal the candidate even when the reply came as bytes.
                EXPECT_EQ(show(answer.items()[1].items()[2]), show(candidate)) << r.label;
            }
        } catch (const ArgumentError& err) {
            got = err.message();
        }
        EXPECT_EQ(got, r.expected) << r.label;
    }
}

}  // namespace
}  // namespace programs::merge::testing
