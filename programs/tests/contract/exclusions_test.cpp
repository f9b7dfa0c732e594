// Any-of alternatives share their exclusion tests among values that read alike: random edit
// sequences on generated notes, the shared answer held against the plain one after every step.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "contract/contracts.hpp"
#include "contract/engine_internal.hpp"
#include "programs/contract/contract.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

// A sequence that may hold texts only; the integers that Notes mixes into its lists break this
// rule.
Value textItems() { return Typed("seq", {{"items", Typed("text")}}); }

// Blocks told apart by a symbol (or text) member, a bare reference to each, an alternative that
// is no bare reference, one without limits and one for texts; lists nest the choice again.
const Value& prepared() {
    // Prepared on the first call and kept for the whole run, since every step of the test
    // validates against it twice.
    static const Value contract = f_vv_prepare(Contract(
        Typed("map", {{"fields", TM({{"content", Typed("seq", {{"items", RefTo("block")}})}})}}),
        {{"block", Rule({{"any-of", S({RefTo("paragraph"), RefTo("heading"), RefTo("list"), RefTo("code"),
                                        Typed("map", {{"fields", TM({{"block", Rule({{"enum", S({Sym("note")})}})},
                                                                      {"kind", Rule({{"enum", S({T("a"), T("b")})}})}})},
                                                      {"required", S({T("kind")})}}),
                                        Typed("text"), RefTo("aside")})}})},
         {"paragraph", Typed("map", {{"fields", TM({{"block", Rule({{"enum", S({Sym("paragraph")})}})},
                                                    {"content", textItems()}})},
                                     {"required", S({T("block")})},
                                     {"closed", B(true)}})},
         {"heading", Typed("map", {{"fields", TM({{"block", Rule({{"enum", S({Sym("heading"), Sym("title")})}})},
                                                  {"level", Typed("int", {{"min", I(1)}, {"max", I(6)}})},
                                                  {"content", textItems()}})},
                                   {"closed", B(true)}})},
         {"list", Typed("map", {{"fields", TM({{"block", Rule({{"enum", S({Sym("list")})}})},
                                               {"items", Typed("seq", {{"items", RefTo("block")}})}})},
                                {"closed", B(true)}})},
         {"code", Typed("map", {{"fields", TM({{"block", Rule({{"enum", S({T("code")})}})}, {"lines", textItems()}})}})},
         {"aside", Typed("map", {{"fields", TM({{"block", Rule({{"enum", S({Sym("aside"), Ref("aside")})}})}})}})}}));
    return contract;
}

// Generates notes and edits them. All random choices draw from the one generator, so a seed fixes
// the whole sequence of notes, and adding or moving a draw changes everything after it. The seed
// and step printed on a failure are enough to reach the same note again with the same standard
// library.
class Notes {
public:
    explicit Notes(unsigned seed) : _random(seed) {}

    // Uniform over 0 to n - 1; n must be at least 1, because the distribution needs a range that
    // is not empty.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }

    // The block member: mostly symbols the contract names, sometimes what it does not.
    Value kindMember() {
        // title is the second symbol that the heading rule accepts, while other is a symbol that
        // no alternative names.
        static const char* const names[] = {"paragraph", "heading", "title", "list", "note", "aside", "other"};
        // Half of the draws give values that resemble the expected symbols without being plain
        // ones: the same word as text, with an annotation, as a reference, or the symbol tag
        // around a sequence instead of a text. Such near misses are where a shared answer could
        // wrongly be taken over from another value.
        switch (below(10)) {
        case 0: return T(below(2) ? "code" : "paragraph");
        case 1: return Ann(Sym("paragraph"), {Sym("a")});
        case 2: return Ref(below(2) ? "aside" : "paragraph");
        case 3: return I(below(3));
        case 4: return Tag("70100", S({T("heading")}));
        default: return Sym(names[below(7)]);
        }
    }

    // Gives zero to two items. About one in eight is an integer, which fails the text rule for
    // items, so lists can be faulty as well as valid.
    Value texts() {
        List items;
        for (int i = below(3); i > 0; --i) {
            std::string text = "t";
            text += std::to_string(below(50));
            items.push_back(below(8) ? T(text) : I(i));
        }
        return node::seq(std::move(items));
    }

    // Builds a block from an optional block member and a randomly chosen body, without matching
    // one to the other, so a heading may carry lines and a paragraph a level. Some values lie just
    // outside the rules: level runs from 0 to 7 where 1 to 6 is allowed, and kind can be c where
    // only a and b are listed.
    Value block(int depth) {
        if (below(12) == 0) return T("loose");
        std::vector<std::pair<std::string, Value>> members;
        if (below(10)) members.emplace_back("block", kindMember());
        switch (below(5)) {
        case 0: members.emplace_back("content", texts()); break;
        case 1: members.emplace_back("level", I(below(8))); break;
        case 2: members.emplace_back("kind", T(below(3) ? "a" : "c")); break;
        case 3:
            // Bounds the recursion: blocks at depths 0 to 2 can hold further blocks, and those at
            // depth 3 get no items member.
            if (depth < 3) {
                List items;
                for (int i = below(3); i > 0; --i) items.push_back(block(depth + 1));
                members.emplace_back("items", node::seq(std::move(items)));
            }
            break;
        default: members.emplace_back("lines", texts()); break;
        }
        // Sometimes a map large enough to be indexed for lookups.
        if (below(6) == 0) {
            // The paragraph, heading and list rules are closed and refuse these names, while the
            // rules for code and aside leave their maps open.
            for (const char* extra : {"x1", "x2", "x3", "x4"}) members.emplace_back(extra, N());
        }
        if (below(2)) std::swap(members.front(), members.back());
        return TM(std::move(members));
    }

    Value note(int blocks) {
        List items;
        for (int i = 0; i < blocks; ++i) items.push_back(block(0));
        return TM({{"content", node::seq(std::move(items))}});
    }

    // One random edit of the note's blocks: replace, insert, remove, re-kind or wrap one.
    Value edited(const Value& note) {
        // Takes the value of the first entry and then its list of items. This relies on content
        // being the only member of a note, which holds for the results of note and of this method.
        List blocks = prelude::mapEntries(note)[0].items()[1].items()[1].items();
        // The position may equal the number of blocks. An insertion then appends, while the other
        // edits find no block there and leave the note as it was; an empty note can therefore only
        // change by insertion.
        const auto at = static_cast<std::size_t>(below(static_cast<int>(blocks.size()) + 1));
        const bool inside = at < blocks.size();
        switch (below(5)) {
        case 0:
            if (inside) blocks[at] = block(0);
            break;
        case 1: blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), block(0)); break;
        case 2:
            if (inside) blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 3:
            if (inside) blocks[at] = TM({{"block", kindMember()}, {"content", texts()}});
            break;
        default:
            // Wrapping can hit the same block in several steps, so edits can nest lists deeper
            // than block does by itself.
            if (inside) blocks[at] = TM({{"block", Sym("list")}, {"items", S({blocks[at]})}});
            break;
        }
        return TM({{"content", node::seq(std::move(blocks))}});
    }

private:
    std::mt19937 _random;
};

// The errors, or the stop's message.
std::string outcome(const Value& note, bool share) {
    // A stop becomes text like any other answer, so the shared and the plain run must also stop
    // alike and with the same message.
    try {
        return show(detail::validateWithin(prepared(), note, Value::list(), Value::text(""), share));
    } catch (const std::exception& e) {
        return std::string("stop: ").append(e.what());
    }
}

// Compares 1000 notes: 40 seeds with 25 steps each, starting from 1 to 30 blocks. The first
// comparison of a seed sees the unedited note, because the edit comes at the end of a step.
TEST(ContractExclusions, SharedTestsAnswerAsThePlainOnesAlongRandomEdits) {
    std::size_t withErrors = 0, steps = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        Notes notes(seed);
        Value note = notes.note(1 + notes.below(30));
        for (int step = 0; step < 25; ++step, ++steps) {
            const std::string plain = outcome(note, false);
            // The first difference ends the test, with the note printed in full.
            ASSERT_EQ(outcome(note, true), plain) << "seed " << seed << ", step " << step << ": " << show(note);
            // A stop also counts here, since its text differs from the empty list. Of the 1000
            // steps, more than 250 but not all must land here, or the comparison would have seen
            // too little of one kind.
            if (plain != "[]") ++withErrors;
            note = notes.edited(note);
        }
    }
    // The notes reach both admitted and refused documents.
    EXPECT_GT(withErrors, steps / 4);
    EXPECT_LT(withErrors, steps);
}

}  // namespace
}  // namespace programs::contract
