// A prepared contract's rules are compiled once and kept for every validation over it: each
// contract keeps a form of its own, and the kept form answers as rules compiled afresh do,
// whatever document, scope and value come before.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "contract/contracts.hpp"
#include "contract/engine_internal.hpp"
#include "contract/reference_walk.hpp"
#include "programs/contract/contract.hpp"
#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

// Turns an answer or an exception into text, so that two walks can be compared even where both
// refuse. The "stop: " prefix marks a refusal and keeps its message in the comparison.
template <class Walk>
std::string outcome(Walk walk) {
    try {
        return show(walk());
    } catch (const std::exception& e) {
        return std::string("stop: ").append(e.what());
    }
}

// Items named in the document, a closed entry with a bounded count and a choice of kinds; each
// variant differs from the first by one rule.
Value contractWith(Value count, Value kindEnum, bool closed, Value names) {
    // The root map's "items" is a sequence of "entry", and an entry may be a named map, a counted
    // map or plain text. Only "kind" is required of a named entry. The four parameters are the
    // places where one rule can be swapped while the rest stays equal.
    return Contract(
        Typed("map", {{"fields", TM({{"items", Typed("seq", {{"items", RefTo("entry")}})}})}}),
        {{"entry", Rule({{"any-of", S({RefTo("named"), RefTo("counted"), Typed("text")})}})},
         {"named", Typed("map", {{"fields", TM({{"kind", Rule({{"enum", std::move(kindEnum)}})},
                                                {"name", Rule({{"names", std::move(names)}})}})},
                                 {"required", S({T("kind")})}})},
         {"counted", Typed("map", {{"fields", TM({{"kind", Rule({{"enum", S({T("count")})}})},
                                                  {"n", std::move(count)}})},
                                   {"closed", B(closed)}})}});
}

// A names rule that looks a name up in the document's "defs" collection.
Value inDefs() { return S({TM({{"in", S({T("defs")})}})}); }

// Position 0 is the base and positions 1 to 5 each change one argument of it. The cases of
// OneRuleChangedChangesTheAnswer refer to these positions, so the order matters.
std::vector<Value> variants() {
    return {
        contractWith(Typed("int", {{"max", I(3)}}), S({T("name")}), true, inDefs()),
        contractWith(Typed("int", {{"max", I(4)}}), S({T("name")}), true, inDefs()),
        contractWith(Typed("int", {{"max", I(3)}}), S({T("name"), T("count")}), true, inDefs()),
        contractWith(Typed("int", {{"max", I(3)}}), S({T("name")}), false, inDefs()),
        contractWith(Typed("int", {{"max", I(3)}}), S({T("name")}), true, S({TM({{"in", S({T("other")})}})})),
        contractWith(Typed("text"), S({T("name")}), true, inDefs()),
    };
}

Value entries(std::vector<Value> items) { return TM({{"items", S(std::move(items))}}); }
Value named(std::string_view kind, std::string_view name) { return TM({{"kind", T(kind)}, {"name", T(name)}}); }
// With extra set, the entry gains a field "x" that the counted rule does not list, which matters
// only where that rule is closed.
Value counted(Value n, bool extra = false) {
    Fields fields{{"kind", T("count")}, {"n", std::move(n)}};
    if (extra) fields.emplace_back("x", N());
    return TM(std::move(fields));
}

// Values on both sides of the rules: counts at and above the maximum of 3, an unlisted field, a
// text in place of a count, kinds inside and outside the enum, a dotted name to go with the "lib"
// scope, a missing kind, no items at all, and a root that is not a map.
std::vector<Value> values() {
    return {
        entries({named("name", "a"), counted(I(3)), T("free")}),
        entries({counted(I(4)), counted(I(2), true), named("name", "b")}),
        entries({named("count", "a"), counted(T("3")), named("other", "a")}),
        entries({I(1), named("name", "lib.a"), TM({{"name", T("a")}})}),
        entries({}),
        I(7),
    };
}

// The name "a" is under "defs" in the second document but under "other" in the third, so rules
// that look in different collections part ways on the same value.
std::vector<Value> documents() {
    return {
        Value::list(),  // the value itself
        TM({{"defs", TM({{"a", N()}})}}),
        TM({{"defs", TM({{"b", N()}})}, {"other", TM({{"a", N()}})}}),
        prelude::absentNode(),
    };
}

TEST(ContractCompiledOnce, EachContractKeepsItsOwnForm) {
    std::vector<Value> prepared;
    for (const Value& contract : variants()) prepared.push_back(f_vv_prepare(contract));
    // Holding the pointers keeps every form alive, so no address can be reused and equal addresses
    // mean one and the same form.
    std::vector<std::shared_ptr<const void>> forms;
    for (const Value& p : prepared) {
        forms.push_back(detail::compiledFormOf(p));
        ASSERT_TRUE(forms.back());
    }
    for (std::size_t i = 0; i < forms.size(); ++i) {
        // Asking again must give the same pointer, which shows the form was kept and not compiled
        // a second time.
        EXPECT_EQ(detail::compiledFormOf(prepared[i]), forms[i]) << i;
        // Each pair is compared once, 15 pairs for the six contracts.
        for (std::size_t j = i + 1; j < forms.size(); ++j) EXPECT_NE(forms[i], forms[j]) << i << " " << j;
    }
}

TEST(ContractCompiledOnce, KeptFormsAnswerAsFreshRules) {
    std::vector<Value> prepared;
    for (const Value& contract : variants()) prepared.push_back(f_vv_prepare(contract));
    // Every contract, document, scope and value in turn, and round again, so that each kept
    // form answers after values, documents and other contracts have come before.
    for (int round = 0; round < 2; ++round) {
        // One round is 6 contracts by 4 documents by 2 scopes by 6 values, 288 combinations, each
        // answered under four flag settings.
        for (std::size_t c = 0; c < prepared.size(); ++c) {
            for (const Value& doc : documents()) {
                for (const char* scope : {"", "lib"}) {
                    for (const Value& value : values()) {
                        // Names the whole combination, since a failure deep in these loops could
                        // not be placed otherwise.
                        const std::string where = "contract " + std::to_string(c) + " doc " + show(doc) + " scope '" +
                                                  scope + "' value " + show(value);
                        // The reference walk is run once per combination, outside the flag loop,
                        // because neither flag may alter the answer or the message of a refusal.
                        const std::string expected =
                            outcome([&] { return reference::validateWithin(prepared[c], value, doc, Txt(scope)); });
                        for (bool share : {true, false}) {
                            EXPECT_EQ(outcome([&] {
                                          return detail::validateWithin(prepared[c], value, doc, Txt(scope), share, false);
                                      }),
                                      expected)
                                << where;
                            EXPECT_EQ(outcome([&] {
                                          return detail::validateWithin(prepared[c], value, doc, Txt(scope), share, true);
                                      }),
                                      expected)
                                << where;
                        }
                    }
                }
            }
        }
    }
}

// The one-rule variants answer apart on these values, so a form shared between them shows.
TEST(ContractCompiledOnce, OneRuleChangedChangesTheAnswer) {
    // A position in variants() and a value on which that variant must answer differently from the
    // base.
    struct Case {
        std::size_t variant;
        Value value;
    };
    // For example, a count of 4 exceeds the base's maximum of 3 but meets variant 1's maximum of
    // 4. In the other direction, the name "a" is found in "defs" by the base, while variant 4
    // looks in "other", which the document below does not have.
    const std::vector<Case> cases = {
        {1, entries({counted(I(4))})},                  // max 4
        {2, entries({named("count", "a")})},            // the enum admits "count"
        {3, entries({counted(I(2), true)})},            // not closed
        {4, entries({named("name", "a")})},             // names in another collection
        {5, entries({counted(T("3"))})},                // a text count
    };
    // Holds "a" under "defs" only, so the base's names rule is met and case 4 turns on the
    // collection alone.
    const Value doc = TM({{"defs", TM({{"a", N()}})}});
    const std::vector<Value> all = variants();
    const Value first = f_vv_prepare(all[0]);
    for (const Case& c : cases) {
        const Value other = f_vv_prepare(all[c.variant]);
        // Called without outcome, so an exception fails the test here and cannot pass as a
        // differing answer.
        const std::string base = show(f_vocabulary_validate_within(first, c.value, doc, Txt("")));
        const std::string changed = show(f_vocabulary_validate_within(other, c.value, doc, Txt("")));
        EXPECT_NE(base, changed) << c.variant;
        // Being different is not enough, as a wrong answer would differ too; the reference walk
        // settles what the variant should say.
        EXPECT_EQ(changed, outcome([&] { return reference::validateWithin(other, c.value, doc, Txt("")); }))
            << c.variant;
    }
}

// Validations over one kept form on several threads give the answers of one thread.
TEST(ContractCompiledOnce, ThreadsShareAKeptForm) {
    // All threads validate over this one prepared contract, and so over one kept form.
    const Value prepared = f_vv_prepare(variants()[0]);
    const std::vector<Value> docs = documents();
    const std::vector<Value> vals = values();
    // Filled on the main thread before the others start: 4 documents by 6 values give 24 answers,
    // with the values running fastest.
    std::vector<std::string> expected;
    for (const Value& doc : docs)
        for (const Value& value : vals)
            expected.push_back(outcome([&] { return reference::validateWithin(prepared, value, doc, Txt("")); }));
    constexpr int kThreads = 4;
    // Sized up front so the outer vector never moves while threads run; each thread appends only
    // to its own inner vector, so no lock is needed.
    std::vector<std::vector<std::string>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The rest is
        // captured by reference and must outlive the threads, which the joins below ensure.
        threads.emplace_back([&, t] {
            // Repeating the set 20 times makes the threads overlap for longer. Results are only
            // collected here, and outcome turns a standard exception into text, since one escaping
            // a thread would end the process.
            for (int round = 0; round < 20; ++round)
                for (const Value& doc : docs)
                    for (const Value& value : vals)
                        answers[t].push_back(
                            outcome([&] { return f_vocabulary_validate_within(prepared, value, doc, Txt("")); }));
        });
    }
    // Every thread must be done before its answers are read.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owes 20 * 24 = 480 answers; a short list would otherwise pass the loop below
        // unnoticed.
        ASSERT_EQ(answers[t].size(), 20 * expected.size());
        // Rounds repeat the same order, so the remainder finds the match: answer 30 is compared
        // with expected answer 6, the second document with the first value.
        for (std::size_t i = 0; i < answers[t].size(); ++i)
            ASSERT_EQ(answers[t][i], expected[i % expected.size()]) << t << " " << i;
    }
}

}  // namespace
}  // namespace programs::contract
