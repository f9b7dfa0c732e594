// The merge service with the real merge program: rounds, digests, checks, conflicts, the
// "refused:" conflict and its resolve rules; the round loop's own errors over a scripted program.

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "programs/codec/codec.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/node.hpp"
#include "services_fixture.hpp"
#include "velto_present/errors.hpp"
#include "velto_present/merge/rich_document_merge.hpp"
#include "velto_present/node/node.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// The texts of the document's paragraphs, in order.
std::vector<std::string> textsOf(const Value& document) {
    std::vector<std::string> out;
    // Both member lookups are dereferenced unchecked, so the document and each of its blocks must
    // have a content member.
    for (const Value& block : Node::items(*Node::member(document, "content"))) {
        std::string text;
        // A run that is no text node adds nothing. A paragraph of "one" and a link therefore reads
        // as "one", without the words inside the link.
        for (const Value& run : Node::items(*Node::member(block, "content"))) text += Node::text(run).value_or("");
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> mergedTexts(const RichDocumentAnswer& answer) {
    const auto* merged = dynamic_cast<const RichDocumentMerged*>(answer.get());
    // The placeholder makes an unexpected conflict show up as a readable mismatch in the caller's
    // comparison instead of a null dereference.
    if (merged == nullptr) return {"(not merged)"};
    return textsOf(decodeCbor(merged->bytes));
}

// The result refers into the answer, so the caller must keep the answer alive for as long as it
// uses the conflicts.
const RichDocumentConflicts& conflictsOf(const RichDocumentAnswer& answer) {
    const auto* conflicts = dynamic_cast<const RichDocumentConflicts*>(answer.get());
    if (conflicts == nullptr) throw std::runtime_error("no conflicts");
    return *conflicts;
}

struct Sides {
    // The base is filled in by default, so a test that needs just this one sets the two sides and
    // leaves it alone.
    Value base = paragraphs({{"a", "one"}, {"b", "two"}});
    Value ours;
    Value theirs;
};

// Ours links to @b, theirs removes @b: each side conforms, the merge does not.
Sides danglingLink() {
    Sides s;
    s.ours = note(R"(content [ @a { block :paragraph, content [ "one", { kind :link, to -> @b, content [ "see" ] } ] },
      @b { block :paragraph, content [ "two" ] } ])");
    s.theirs = paragraphs({{"a", "one"}});
    return s;
}

TEST(MergeRichDocuments, DifferentParagraphsMergeAndTheBytesRoundTrip) {
    // Ours changes only @a and theirs only @b, so the edits do not touch and both are kept.
    const Sides s{paragraphs({{"a", "one"}, {"b", "two"}}), paragraphs({{"a", "one!"}, {"b", "two"}}),
                  paragraphs({{"a", "one"}, {"b", "two?"}})};
    const RichDocumentAnswer answer = mergeRichDocuments(s.base, s.ours, s.theirs, proseLect());
    EXPECT_EQ(mergedTexts(answer), (std::vector<std::string>{"one!", "two?"}));
    const auto& bytes = dynamic_cast<const RichDocumentMerged&>(*answer).bytes;
    // Decoding and encoding again must give the same bytes, which shows that the merge answered in
    // the encoder's own form.
    EXPECT_EQ(encodeCbor(decodeCbor(bytes)), bytes);
}

TEST(MergeRichDocuments, TheSameParagraphConflictsAndResolvesTowardsEachSide) {
    // Both sides change @a from "one", to "one!" and to "one?", while @b stays as it was. That
    // makes exactly one conflict.
    const Sides s{paragraphs({{"a", "one"}, {"b", "two"}}), paragraphs({{"a", "one!"}, {"b", "two"}}),
                  paragraphs({{"a", "one?"}, {"b", "two"}})};
    const RichDocumentAnswer answer = mergeRichDocuments(s.base, s.ours, s.theirs, proseLect());
    const RichDocumentConflicts& conflicts = conflictsOf(answer);
    ASSERT_EQ(conflicts.conflicts.size(), 1u);
    ASSERT_TRUE(conflicts.plan.has_value());
    // An ordinary conflict must not carry the reserved id, because resolving treats that id
    // differently and takes it without a plan.
    EXPECT_NE(conflicts.conflicts[0].id, kRefusedConflict);
    const struct {
        RichDocumentTake take;
        std::vector<std::string> texts;
    } cases[] = {{RichDocumentTake::ours, {"one!", "two"}},
                 {RichDocumentTake::theirs, {"one?", "two"}},
                 {RichDocumentTake::base, {"one", "two"}}};
    for (const auto& c : cases) {
        // Resolving takes the same three inputs again, with the plan and the conflict id that the
        // first merge answered.
        const RichDocumentAnswer resolved = resolveRichDocuments(
            s.base, s.ours, s.theirs, conflicts.plan, {{conflicts.conflicts[0].id, c.take, std::nullopt}}, proseLect());
        EXPECT_EQ(mergedTexts(resolved), c.texts) << toString(c.take);
    }
    // A choice for a conflict the plan does not hold is the program's refusal.
    try {
        // The plan is real and only the id is unknown, so the call gets as far as the program. Its
        // refusal comes back as RichDocumentMergeRefused, not as the std::invalid_argument the
        // service throws for its own choice errors.
        resolveRichDocuments(s.base, s.ours, s.theirs, conflicts.plan, {{"nothing", RichDocumentTake::ours, std::nullopt}},
                             proseLect());
        FAIL() << "an unknown conflict was taken";
    } catch (const RichDocumentMergeRefused& e) {
        ASSERT_FALSE(e.refusals().empty());
        EXPECT_EQ(e.refusals()[0].code, "unknown-conflict");
    }
}

TEST(MergeRichDocuments, WithoutABaseTheFirstInputIsTheAbsentMarker) {
    const Value ours = paragraphs({{"a", "one"}});
    // The inputs follow the operation's name: item 1 is the base, and item 2 is ours as a whole
    // root rather than as the bare note. The missing base still fills its place, so the later
    // items keep their indices.
    const Value request = detail::mergeRequest(std::nullopt, ours, ours);
    ASSERT_EQ(request.items().size(), 7u);
    EXPECT_TRUE(programs::deepEqual(request.items()[1], Value::list({Value::text("absent")})));
    EXPECT_TRUE(programs::deepEqual(request.items()[2], rootOf(ours)));
    EXPECT_EQ(request.items()[5].asText(), "ours");
    EXPECT_TRUE(programs::deepEqual(request.items()[6], Value::list({Value::list({Value::text("document"),
                                                                                  Value::text("vocab/rich-document/v0")})})));
    // Equal sides merge even without a base, since there is nothing to choose between them.
    EXPECT_EQ(mergedTexts(mergeRichDocuments(std::nullopt, ours, ours, proseLect())), std::vector<std::string>{"one"});
    // Two sides without a base differ as a whole paragraph.
    const RichDocumentAnswer answer =
        mergeRichDocuments(std::nullopt, paragraphs({{"a", "one!"}}), paragraphs({{"a", "one?"}}), proseLect());
    EXPECT_EQ(conflictsOf(answer).conflicts.size(), 1u);
}

TEST(MergeRichDocuments, ACandidateThatFailsTheCheckIsTheRefusedConflict) {
    const Sides s = danglingLink();
    // The edits are in different paragraphs, so the program can combine them, but the result has a
    // link to @b and no @b. The check refuses that candidate, and the refusal is answered as a
    // conflict instead of being thrown.
    const RichDocumentAnswer answer = mergeRichDocuments(s.base, s.ours, s.theirs, proseLect());
    const RichDocumentConflicts& conflicts = conflictsOf(answer);
    ASSERT_EQ(conflicts.conflicts.size(), 1u);
    EXPECT_EQ(conflicts.conflicts[0].id, "refused:");
    // This conflict does not come from a plan of the program, so there is none to hand on, and the
    // resolves below pass std::nullopt in its place.
    EXPECT_FALSE(conflicts.plan.has_value());
    // Resolving it merges the chosen side against itself, checked again.
    EXPECT_EQ(mergedTexts(resolveRichDocuments(s.base, s.ours, s.theirs, std::nullopt,
                                               {{"refused:", RichDocumentTake::ours, std::nullopt}}, proseLect())),
              (std::vector<std::string>{"one", "two"}));  // the link run is no text run
    // Theirs has neither the link nor @b, so taken alone it conforms and gives the single
    // paragraph "one".
    EXPECT_EQ(mergedTexts(resolveRichDocuments(s.base, s.ours, s.theirs, std::nullopt,
                                               {{"refused:", RichDocumentTake::theirs, std::nullopt}}, proseLect())),
              std::vector<std::string>{"one"});
    EXPECT_EQ(mergedTexts(resolveRichDocuments(s.base, s.ours, s.theirs, std::nullopt,
                                               {{"refused:", RichDocumentTake::base, std::nullopt}}, proseLect())),
              (std::vector<std::string>{"one", "two"}));
}

TEST(ResolveRichDocuments, ChoiceErrorsTheServiceDecides) {
    const Sides s = danglingLink();
    // An ordinary conflict id, used where a case needs a choice that is not for the refused merge.
    const RichDocumentChoice other{"replacement:x", RichDocumentTake::ours, std::nullopt};
    struct Case {
        const char* name;
        bool withBase;
        std::vector<RichDocumentChoice> choices;
        std::string message;
    };
    // The cases also fix the order of the service's own tests. With two choices of which the
    // refused one is custom, the message is about the missing value, not about the number of
    // choices. The refused choice stands second in both mixed cases, so it has to be found at any
    // place in the list.
    const Case cases[] = {
        {"base without a base", false, {{"refused:", RichDocumentTake::base, std::nullopt}}, "there is no base to take"},
        {"custom", true, {{"refused:", RichDocumentTake::custom, std::nullopt}}, "a custom choice needs a value"},
        {"refused with another", true, {other, {"refused:", RichDocumentTake::ours, std::nullopt}},
         "a refused merge takes one choice"},
        {"the take is examined first", true, {other, {"refused:", RichDocumentTake::custom, std::nullopt}},
         "a custom choice needs a value"},
        {"choices without a plan", true, {other}, "choices over conflicts need the plan they came with"},
        {"no choices, no plan", true, {}, "choices over conflicts need the plan they came with"},
    };
    for (const Case& c : cases) {
        try {
            // The plan is absent in each case, so an ordinary choice, or no choice at all, ends at
            // the demand for a plan.
            resolveRichDocuments(c.withBase ? std::optional<Value>(s.base) : std::nullopt, s.ours, s.theirs, std::nullopt,
                                 c.choices, proseLect());
            ADD_FAILURE() << c.name << ": resolved";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(ResolveRichDocuments, TheRequestCarriesThePlanAndOneMapPerChoice) {
    const Value doc = paragraphs({{"a", "one"}});
    // The smallest map that can stand for a plan. The request builder has to carry it as it is, so
    // its content does not matter here.
    const Value plan = pn::map({pn::pair(pn::text("merge"), pn::map({}))});
    // The resolve request is the merge request with two items put in, the plan at 5 and the
    // choices at 6. Seven items become nine, and "ours" moves from 5 to 7.
    const Value empty = detail::resolveRequest(doc, doc, doc, plan, {});
    ASSERT_EQ(empty.items().size(), 9u);
    EXPECT_EQ(empty.items()[0].asText(), "resolve");
    EXPECT_TRUE(programs::deepEqual(empty.items()[5], plan));
    EXPECT_TRUE(programs::deepEqual(empty.items()[6], pn::seq({})));
    EXPECT_EQ(empty.items()[7].asText(), "ours");
    const Value two = detail::resolveRequest(std::nullopt, doc, doc, plan,
                                             {{"k1", RichDocumentTake::theirs, std::nullopt},
                                              {"k2", RichDocumentTake::custom, pn::text("ignored")}});
    // Each choice becomes a map of just its conflict and its take. The value given with the custom
    // choice k2 does not appear in the request's map.
    const Value expected = pn::seq(
        {pn::map({pn::pair(pn::text("conflict"), pn::text("k1")), pn::pair(pn::text("take"), pn::tagged("70100", pn::text("theirs")))}),
         pn::map({pn::pair(pn::text("conflict"), pn::text("k2")), pn::pair(pn::text("take"), pn::tagged("70100", pn::text("custom")))})});
    EXPECT_TRUE(programs::deepEqual(two.items()[6], expected));
    EXPECT_TRUE(programs::deepEqual(two.items()[1], Value::list({Value::text("absent")})));
}

TEST(ResolveRichDocuments, APlanThatIsNoPlanStopsInTheProgram) {
    const Sides s = danglingLink();
    // The id is not the reserved one and a plan is present, so the service's own choice errors do
    // not apply. The text in the plan's place is what has to stop the call.
    EXPECT_ANY_THROW(resolveRichDocuments(s.base, s.ours, s.theirs, pn::text("no plan"),
                                          {{"k", RichDocumentTake::ours, std::nullopt}}, proseLect()));
}

// A program that answers from a script; "encode" is answered by the real encoder.
struct Scripted {
    std::deque<Value> answers;
    std::vector<Value> requests;
    Value operator()(const Value& request) {
        // The request is recorded before it is answered, so "encode" requests count in the totals
        // that the tests compare.
        requests.push_back(request);
        // An "encode" request takes nothing from the script, so a test lists answers for the other
        // requests alone.
        if (request.items()[0].asText() == "encode") return Value::bytes(encodeCbor(request.items()[1]));
        // The script must still hold an answer here, since front() on an empty deque is undefined.
        // A test needs one answer for each round it expects.
        Value next = answers.front();
        answers.pop_front();
        return next;
    }
};

// An answer headed "done" ends the rounds; its second item is the outcome, such as "resolved",
// "unresolved" or "refused" with what belongs to it.
Value done(Value outcome) { return Value::list({Value::text("done"), std::move(outcome)}); }
Value refusal(const char* code, Value message) { return Value::list({Value::text(code), std::move(message)}); }
Value refusedWith(programs::List refusals) {
    return done(Value::list({Value::text("refused"), Value::list(std::move(refusals))}));
}

RichDocumentAnswer runScripted(std::vector<Value> answers, Scripted* seen = nullptr) {
    Scripted scripted;
    for (Value& a : answers) scripted.answers.push_back(std::move(a));
    // The lambda holds the script by reference, so that copying the callable does not split the
    // recorded requests from the local object read afterwards.
    const auto program = [&scripted](const Value& r) { return scripted(r); };
    // Copies the script out when the function is left, by return or by exception. It is declared
    // after the script and so destroyed before it, which keeps the reference valid during the
    // copy.
    struct Keep {
        Scripted* out;
        Scripted& from;
        ~Keep() {
            if (out) *out = from;
        }
    } keep{seen, scripted};
    // The request holds just its operation name, which is enough because the script reads nothing
    // else of it. No lect is given, so checks run without one.
    return detail::runMerge(program, Value::list({Value::text("merge")}), std::nullopt);
}

TEST(MergeRounds, RefusalsAreThrownUnlessTheLoneOneIsCheckRefused) {
    // A lone check-refused becomes the same conflict that a failing candidate gives in a real
    // merge. With a second refusal beside it, as in the first case below, it is thrown.
    const RichDocumentAnswer lone = runScripted({refusedWith({refusal("check-refused", pn::seq({}))})});
    EXPECT_EQ(conflictsOf(lone).conflicts[0].id, "refused:");
    struct Case {
        const char* name;
        programs::List refusals;
        std::string text;
    };
    // The text joins each code and message with a space and the pairs with a comma. A message that
    // is no text counts as empty but keeps its space, hence "check-refused , policy bad" and
    // "value-form )".
    const Case cases[] = {
        {"two with check-refused", {refusal("check-refused", pn::seq({})), refusal("policy", Value::text("bad"))},
         "RichDocumentMergeRefused(check-refused , policy bad)"},
        {"a message that is no text", {refusal("value-form", Value::list({}))}, "RichDocumentMergeRefused(value-form )"},
        {"one other", {refusal("choice-duplicate", Value::text("twice"))}, "RichDocumentMergeRefused(choice-duplicate twice)"},
    };
    for (const Case& c : cases) {
        try {
            runScripted({refusedWith(c.refusals)});
            ADD_FAILURE() << c.name << ": not thrown";
        } catch (const RichDocumentMergeRefused& e) {
            EXPECT_EQ(e.what(), c.text) << c.name;
            EXPECT_EQ(e.refusals().size(), c.refusals.size()) << c.name;
        }
    }
}

TEST(MergeRounds, DigestsAreAnsweredAndUndeclaredEffectsStop) {
    // The continuation belongs to the program. The loop must hand it back unchanged in the resume
    // request, so any recognisable value will do.
    const Value cont = Value::list({Value::text("continuation")});
    const Value doc = paragraphs({{"a", "one"}});
    Scripted seen;
    const RichDocumentAnswer answer = runScripted(
        {Value::list({Value::text("effect"), cont, Value::list({Value::text("sha256"), Value::bytes(programs::Bytes{})})}),
         done(Value::list({Value::text("resolved"), rootOf(doc)}))},
        &seen);
    EXPECT_EQ(mergedTexts(answer), std::vector<std::string>{"one"});
    ASSERT_EQ(seen.requests.size(), 3u);  // merge, resume, encode
    // The resume request carries the continuation at 1 and the reply at 2. The reply is "ok"
    // followed by the digest.
    const Value& reply = seen.requests[1].items()[2];
    EXPECT_EQ(reply.items()[0].asText(), "ok");
    // SHA-256 of the empty string.
    EXPECT_EQ(reply.items()[1].asBytes()[0], 0xe3);
    EXPECT_EQ(reply.items()[1].asBytes().size(), 32u);
    EXPECT_TRUE(programs::deepEqual(seen.requests[1].items()[1], cont));
    try {
        // One answer is enough, because the loop has to throw on the unknown effect before it asks
        // the program again.
        runScripted({Value::list({Value::text("effect"), cont, Value::list({Value::text("print")})})});
        FAIL() << "an undeclared effect ran";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "the merge asked for an effect it does not declare: print");
    }
}

TEST(MergeRounds, ChecksAreAnsweredWithCodesOrTheCandidate) {
    const Value cont = Value::list({Value::text("c")});
    const Sides s = danglingLink();
    // The script answers "resolved" whatever the check replied, so both passes make the same three
    // requests and differ in the reply alone.
    for (const bool conforming : {true, false}) {
        const Value candidate = rootOf(conforming ? s.ours : note(R"(content [ { block :nothing } ])"));
        Scripted seen;
        // This check effect carries no encoding of its candidate, so the bytes have to be asked
        // for with an "encode" request.
        runScripted({Value::list({Value::text("effect"), cont, Value::list({Value::text("check"), candidate})}),
                     done(Value::list({Value::text("resolved"), candidate}))},
                    &seen);
        ASSERT_EQ(seen.requests.size(), 3u);  // merge, resume, encode
        const Value& reply = seen.requests[1].items()[2];
        if (conforming) {
            EXPECT_EQ(reply.items()[0].asText(), "ok");
            EXPECT_TRUE(programs::deepEqual(reply.items()[1], candidate));
            EXPECT_EQ(reply.items()[2].asText(), "complete");
        } else {
            EXPECT_EQ(reply.items()[0].asText(), "refused");
            // A refused check sends back the codes of the findings as texts, without their paths
            // or messages.
            const auto codes = Node::items(reply.items()[1]);
            ASSERT_FALSE(codes.empty());
            for (const Value& code : codes) EXPECT_TRUE(Node::text(code).has_value());
        }
    }
}

TEST(MergeRounds, AnswersOfAnotherShapeAreErrors) {
    const Value doc = paragraphs({{"a", "one"}});
    // A complete conflict, from which the cases below drop one entry at a time.
    const Value conflict = pn::map({pn::pair(pn::text("id"), pn::text("k")),
                                    pn::pair(pn::text("kind"), pn::tagged("70100", pn::text("replacement"))),
                                    pn::pair(pn::text("path"), pn::seq({})), pn::pair(pn::text("at"), pn::text("x"))});
    const auto planOf = [](std::vector<std::pair<std::string, Value>> entries) {
        return done(Value::list({Value::text("unresolved"), Node::map(std::move(entries))}));
    };
    const auto withConflicts = [](Value c) { return Node::map({{"conflicts", pn::seq({std::move(c)})}}); };
    // The complete conflict has to be accepted first. It shows that the cases below fail for the
    // one entry they change and not for the way they are built.
    const RichDocumentAnswer good = runScripted({planOf({{"merge", withConflicts(conflict)}})});
    EXPECT_EQ(conflictsOf(good).conflicts[0].id, "k");
    // Copies the conflict's entries except the named one, in their order.
    const auto without = [&](const char* key) {
        std::vector<std::pair<std::string, Value>> kept;
        for (auto& [k, v] : Node::entries(conflict)) {
            if (k != key) kept.emplace_back(k, v);
        }
        return Node::map(std::move(kept));
    };
    struct Case {
        const char* name;
        Value answer;
        std::string message;
    };
    // A resolved root must be a map of one entry keyed "document", and a plan a map of one entry
    // as well. Breaking either is a StateError, unlike a refusal, which the program states itself.
    const Case cases[] = {
        {"a root of two entries", done(Value::list({Value::text("resolved"), Node::map({{"document", doc}, {"x", doc}})})),
         "the merge answered another document"},
        {"a root keyed otherwise", done(Value::list({Value::text("resolved"), Node::map({{"doc", doc}})})),
         "the merge answered another document"},
        {"a plan of two entries", planOf({{"merge", withConflicts(conflict)}, {"more", pn::null()}}),
         "the merge answered a plan that is not one entry"},
        {"a conflict without id", planOf({{"merge", withConflicts(without("id"))}}),
         "the merge answered a conflict without its id"},
        {"a conflict without path", planOf({{"merge", withConflicts(without("path"))}}),
         "the merge answered a conflict without its path"},
        {"a conflict without kind", planOf({{"merge", withConflicts(without("kind"))}}),
         "the merge answered a conflict without its kind"},
    };
    for (const Case& c : cases) {
        try {
            runScripted({c.answer});
            ADD_FAILURE() << c.name << ": answered";
        } catch (const StateError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

// A resolved merge's bytes come from the encoding the program made of the checked candidate when
// the result is that very candidate, else from an "encode" request: in every case they are the
// encoding of the resolved root's `document`.
TEST(MergeRounds, TheResolvedBytesAreTheEncodingOfTheResolvedDocument) {
    const Value cont = Value::list({Value::text("c")});
    // Encoding and decoding gives a frozen value, which the first case needs for its encoding to
    // be used.
    const auto frozen = [](const Value& doc) { return programs::decoder::f_decode(programs::encoder::f_encode(rootOf(doc))); };
    const Value one = frozen(paragraphs({{"a", "one"}})), two = frozen(paragraphs({{"a", "two"}}));
    // It holds the same text as one but is built directly and never decoded, so it is equal in
    // content without being frozen.
    const Value fresh = rootOf(paragraphs({{"a", "one"}}));
    struct Case {
        const char* name;
        Value candidate, encoding, resolved;
        std::size_t requests;  // with the "encode" request, 3
    };
    // Merge and resume are the first two requests, and a third means the offered encoding was not
    // used. The first case differs from each of the others in one respect: the document resolved,
    // the value the encoding names, whether it names one at all, or whether the candidate is
    // frozen.
    const Case cases[] = {
        {"the checked candidate", one, programs::encoder::f_encode_named(one, 0), one, 2},
        {"another document", one, programs::encoder::f_encode_named(one, 0), two, 3},
        {"an encoding that names another", one, programs::encoder::f_encode_named(two, 0), one, 3},
        {"an encoding that names nothing", one, programs::encoder::f_encode(one), one, 3},
        {"a candidate not frozen", fresh, programs::encoder::f_encode_named(fresh, 0), fresh, 3},
    };
    for (const Case& c : cases) {
        Scripted seen;
        const RichDocumentAnswer answer = runScripted(
            {Value::list({Value::text("effect"), cont,
                          Value::list({Value::text("check"), c.candidate, Value::boolean(false), Value::list(), c.encoding})}),
             done(Value::list({Value::text("resolved"), c.resolved}))},
            &seen);
        EXPECT_EQ(seen.requests.size(), c.requests) << c.name;
        const auto& bytes = dynamic_cast<const RichDocumentMerged&>(*answer).bytes;
        // The expected bytes come from the resolved root, not from the candidate. In the second
        // case the candidate says "one" and the bytes must be those of "two".
        EXPECT_EQ(bytes, encodeCbor(Node::member(c.resolved, "document").value())) << c.name;
    }
}

// After every step of random edits of two sides from the last step's note, the bytes of a
// resolved merge are the encoding of the document the program resolved.
TEST(MergeRichDocuments, EveryResolvedMergeAfterRandomEditsGivesItsDocumentsEncoding) {
    // The seed is fixed and the draws are reduced with %, not with a library distribution, so each
    // run makes the same edits.
    std::mt19937 random(20261225);
    using Paragraphs = std::vector<std::pair<std::string, std::string>>;
    const auto noteOf = [](const Paragraphs& ps) {
        std::string content = "content [";
        for (const auto& [id, text] : ps)
            content.append(content.back() == '[' ? " @" : ", @").append(id).append(" { block :paragraph, content [ \"").append(text).append("\" ] }");
        return note(content + " ]");
    };
    Paragraphs base;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        base.push_back({std::string("p").append(n), std::string("Paragraph ").append(n).append(" of the note.")});
    }
    // The counter is shared by both sides and all steps, so an inserted paragraph gets an id that
    // no other paragraph has had.
    int next = 0, resolved = 0;
    const auto edited = [&](Paragraphs ps, const std::string& side) {
        const std::size_t k = random() % ps.size();
        switch (random() % 3) {
        case 0: ps[k].second.append(" ").append(side).append(" wrote more."); break;
        case 1:
            // Removal stops at two paragraphs and leaves the note as it is then, so the modulo
            // above never divides by zero.
            if (ps.size() > 2) ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(k));
            break;
        default:
            ps.insert(ps.begin() + static_cast<std::ptrdiff_t>(k),
                      {std::string("n").append(std::to_string(next++)), std::string("New from ").append(side).append(".")});
            break;
        }
        return ps;
    };
    for (int step = 0; step < 30; ++step) {
        const Paragraphs ours = edited(base, "ours"), theirs = edited(base, "theirs");
        Value last;
        std::size_t encodes = 0;
        // Runs the real program while counting the "encode" requests and keeping its last answer,
        // from which the resolved root is read below.
        const detail::MergeProgram recording = [&](const Value& request) {
            encodes += request.items()[0].asText() == "encode";
            last = programs::merge::f_document_merge(request);
            return last;
        };
        const RichDocumentAnswer answer =
            detail::runMerge(recording, detail::mergeRequest(noteOf(base), noteOf(ours), noteOf(theirs)), proseLect());
        const auto* merged = dynamic_cast<const RichDocumentMerged*>(answer.get());
        if (merged == nullptr) {
            // A step that ends in conflicts has no bytes to compare, so the edits go on from ours
            // and the step is not counted.
            base = ours;
            continue;
        }
        ++resolved;
        // The last answer must be the one that ended the merge. An "encode" request after it would
        // have replaced it here.
        ASSERT_EQ(last.items()[0].asText(), "done") << step;
        const Value& root = last.items()[1].items()[1];
        // A map node keeps its pairs in its second item, so the path goes from the root to its
        // pairs, to the first pair and to that pair's value, the document.
        EXPECT_EQ(merged->bytes, programs::encoder::f_encode(root.items()[1].items()[0].items()[1]).asBytes()) << step;
        // No "encode" request may be made: the real program's own encoding of the checked
        // candidate has to serve each resolved merge.
        EXPECT_EQ(encodes, 0u) << step;
        base = step % 2 == 0 ? ours : theirs;  // the next step edits on from one side
    }
    // At least 16 of the 30 steps must resolve, or the comparisons above would have run too seldom
    // to mean much.
    EXPECT_GT(resolved, 15);
}

TEST(RichDocumentTake, NamesInOrder) {
    // The text includes the type's name, not just the member's, so it differs from the bare "ours"
    // that a request carries.
    EXPECT_EQ(toString(RichDocumentTake::ours), "RichDocumentTake.ours");
    EXPECT_EQ(toString(RichDocumentTake::custom), "RichDocumentTake.custom");
    EXPECT_LT(static_cast<int>(RichDocumentTake::theirs), static_cast<int>(RichDocumentTake::base));
}

}  // namespace
}  // namespace present::testing
