// A resolution's trees with their equal leaves held once: the copy equals the tree item by
// item, shares what the tree shared, and holds no list of the tree's own.

#include <functional>
#include <iterator>
#include <random>
#include <optional>
#include <string_view>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edits_fixture.hpp"
#include "../marked_values.hpp"
#include "document/tree.hpp"
#include "editor/plain_entries.hpp"
#include "editor/shared_leaves.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/observables/observables.hpp"

namespace present::testing {
namespace {

using detail::kLeafItems;
using detail::kLeafText;
using detail::sharedLeaves;

// Item by item, sealed lists as sealed, and the lists met in both in the same places: a list the
// value holds twice is one list of the copy too.
void expectSameShape(const Value& value, const Value& copy, std::map<const void*, const void*>& lists,
                     const std::string& at = "") {
    ASSERT_EQ(value.kind(), copy.kind()) << at;
    switch (value.kind()) {
        case programs::Kind::Text: ASSERT_EQ(value.asText(), copy.asText()) << at; return;
        case programs::Kind::Int: ASSERT_EQ(value.toMpz(), copy.toMpz()) << at; return;
        case programs::Kind::Bool: ASSERT_EQ(value.asBool(), copy.asBool()) << at; return;
        case programs::Kind::List: break;
        default: return;
    }
    ASSERT_EQ(value.sealed(), copy.sealed()) << at;
    const auto [known, first] = lists.try_emplace(value.identity(), copy.identity());
    if (!first) {
        ASSERT_EQ(known->second, copy.identity()) << at << ": a list held twice is two lists of the copy";
        return;
    }
    ASSERT_EQ(value.items().size(), copy.items().size()) << at;
    for (std::size_t i = 0; i < value.items().size(); ++i) {
        expectSameShape(value.items()[i], copy.items()[i], lists, at + "/" + std::to_string(i));
    }
}

void listsOf(const Value& value, std::set<const void*>& out) {
    if (!value.isList() || !out.insert(value.identity()).second) return;
    for (const Value& item : value.items()) listsOf(item, out);
}

const char* const kBlocks[] = {
    R"({ block :paragraph, content [ "plain words" ] })",
    R"({ block :paragraph, content [ "two ", "texts" ] })",
    R"(@p1 { block :paragraph, content [ "with an identifier" ] })",
    R"({ block :paragraph, content [ ] })",
    R"({ block :paragraph, content [ "one ", { kind :link, to "https://example.org", content [ "two" ] }, { kind :text, text " three", format { weight 700 } } ] })",
    R"({ block :paragraph, format { size pt 9 }, content [ "formatted" ] })",
    R"(@s1 { block :section, name [ "Top" ], children [ { block :paragraph, content [ "inside" ] } ] })",
    R"({ block :code, lines [ "a", "b" ] })",
    R"({ block :quotation, source [ "someone" ], children [ { block :paragraph, content [ "said" ] } ] })",
};

TEST(SharedLeaves, TheCopyOfAResolutionIsItItemByItemAndHoldsNoneOfItsLists) {
    std::string blocks;
    for (int round = 0; round < 3; ++round) {
        for (const char* block : kBlocks) {
            std::string text = block;
            // Identifiers of their own in every round.
            for (const char* id : {"@p1", "@s1"}) {
                if (const auto at = text.find(id); at != std::string::npos) text.replace(at, 3, std::string(id) + std::to_string(round));
            }
            blocks += (blocks.empty() ? "" : ", ") + text;
        }
    }
    const Observables observables = resolve(expandSpelling(doc(blocks)));
    for (const Value* tree : {&observables.contentTree, &observables.formatTable}) {
        SCOPED_TRACE(tree == &observables.contentTree ? "content tree" : "format table");
        const Value copy = sharedLeaves(*tree);
        std::map<const void*, const void*> lists;
        expectSameShape(*tree, copy, lists);
        std::set<const void*> before;
        std::set<const void*> after;
        listsOf(*tree, before);
        listsOf(copy, after);
        for (const void* list : after) EXPECT_EQ(before.count(list), 0u) << "a list of the tree is held by the copy";
        // Equal leaves are one: the copy holds fewer lists.
        EXPECT_LT(after.size(), before.size());
    }
    // Each paragraph's kind word is one leaf in the copy.
    const Value copy = sharedLeaves(observables.contentTree);
    std::set<const void*> kinds;
    for (const Value& block : Node::items(copy)) {
        if (Node::kind(block) != "map" || tree::textAt(block, "node") != "paragraph") continue;
        for (const Value& pair : block.items().at(1).items()) {
            if (Node::text(pair.items().at(0)) == "node") kinds.insert(pair.identity());
        }
    }
    EXPECT_EQ(kinds.size(), 1u);
}

// The texts in blocks of their own that a value reaches outside frozen lists.
void ownTextsOf(const Value& value, std::set<const void*>& out) {
    if (value.isText() && value.identity()) out.insert(value.identity());
    if (!value.isList() || value.frozen()) return;
    for (const Value& item : value.items()) ownTextsOf(item, out);
}

// Nothing of the tree outlives it in the copy, texts longer than a leaf's (the places of deep
// blocks) included: letting go of the tree frees its slabs whole, none is left half used.
TEST(SharedLeaves, TheCopyHoldsNoTextOfTheTree) {
    std::string blocks;
    for (int i = 0; i < 4; ++i) {
        blocks += std::string(i ? ", " : "") +
                  R"({ block :section, name [ "S" ], children [ { block :quote, children [ { block :paragraph, content [ "deep )" +
                  std::to_string(i) + R"( enough for a long place", { kind :text, text "b", format { weight 700 } } ] } ] } ] })";
    }
    const Observables observables = resolve(expandSpelling(doc(blocks)));
    const std::vector<Value> copies = sharedLeaves({observables.contentTree, observables.formatTable});
    std::set<const void*> before, after;
    ownTextsOf(observables.contentTree, before);
    ownTextsOf(observables.formatTable, before);
    std::size_t longTexts = 0;
    for (const Value& pair : observables.formatTable.items().at(1).items()) {
        longTexts += Node::text(pair.items().at(0)).value_or("").size() > kLeafText;
    }
    ASSERT_GT(longTexts, 0u) << "the note has places longer than a leaf's text";
    for (const Value& copy : copies) ownTextsOf(copy, after);
    for (const void* text : after) EXPECT_EQ(before.count(text), 0u) << "a text of the tree is held by the copy";
    std::map<const void*, const void*> lists;
    expectSameShape(observables.contentTree, copies[0], lists);
    expectSameShape(observables.formatTable, copies[1], lists);
}

// Leaves up to the limits are held once; one item or one byte more and each stays its own.
TEST(SharedLeaves, LeavesUpToTheLimitsAreHeldOnce) {
    const auto text = [](std::size_t bytes) { return Value::text(std::string(bytes, 'x')); };
    const auto items = [](std::size_t n) {
        std::vector<Value> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(Value::integer(static_cast<std::int64_t>(i)));
        return out;
    };
    struct Case {
        const char* name;
        std::function<Value()> leaf;
        bool shared;
    };
    const Case cases[] = {
        {"as many items as a leaf holds", [&] { return Value::list(items(kLeafItems)); }, true},
        {"one item more", [&] { return Value::list(items(kLeafItems + 1)); }, false},
        {"the longest text of a leaf", [&] { return Value::list({Value::text("text"), text(kLeafText)}); }, true},
        {"one byte longer", [&] { return Value::list({Value::text("text"), text(kLeafText + 1)}); }, false},
        {"a pair of leaves", [&] { return Value::list({Value::list({Value::text("text"), Value::text("at")}), Value::list({Value::text("text"), Value::text("x")})}); }, true},
        {"a big integer", [&] { return Value::list({Value::integer(mpz_class("123456789012345678901234567890"))}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two equal leaves made apart, under a list of their own each.
        const Value value = Value::list({Value::list({c.leaf(), Value::text("a")}), Value::list({c.leaf(), Value::text("b")}),
                                         Value::list({Value::null(), Value::null(), Value::null(), Value::null(), Value::null()})});
        const Value copy = sharedLeaves(value);
        std::map<const void*, const void*> lists;
        expectSameShape(value, copy, lists);
        const Value& first = copy.items().at(0).items().at(0);
        const Value& second = copy.items().at(1).items().at(0);
        EXPECT_EQ(first.identity() == second.identity(), c.shared);
    }
}

// A text node ["text", s], of the text s when one is given.
bool isTextNode(const Value& v, std::optional<std::string_view> s) {
    if (!v.isList() || v.items().size() != 2 || !v.items()[0].isText() || v.items()[0].asText() != "text") return false;
    return v.items()[1].isText() && (!s || v.items()[1].asText() == *s);
}

// A decoded note's resolution holds the note's own nodes (its run texts): the copy keeps them as
// they are, so they stay held once across the note and its trees, and equals the tree item by item.
TEST(SharedLeaves, TheNotesOwnNodesStayTheNotes) {
    std::string blocks;
    for (int i = 0; i < 6; ++i) {
        blocks += std::string(i ? ", " : "") + R"({ block :paragraph, content [ "paragraph )" + std::to_string(i) +
                  R"( holds words enough to be longer than a leaf's text" ] })";
        blocks += R"(, { block :paragraph, content [ "and a short one" ] })";
    }
    const Value document = expandSpelling(decodeCbor(encodeCbor(canonicalSpelling(doc(blocks)))));
    const Observables observables = resolve(document);
    std::set<const void*> noteLists;
    listsOf(document, noteLists);
    for (const Value* tree : {&observables.contentTree, &observables.formatTable}) {
        SCOPED_TRACE(tree == &observables.contentTree ? "content tree" : "format table");
        const Value copy = sharedLeaves(*tree);
        std::map<const void*, const void*> lists;
        expectSameShape(*tree, copy, lists);
        std::set<const void*> before;
        std::set<const void*> after;
        listsOf(*tree, before);
        listsOf(copy, after);
        std::size_t held = 0;
        for (const void* list : before) {
            if (!noteLists.count(list)) continue;
            ++held;
            EXPECT_EQ(after.count(list), 1u) << "a node of the note is copied";
        }
        if (tree == &observables.contentTree) {
            EXPECT_EQ(held, 7u);  // six long texts, one short one held six times
        }
    }
    // Copied together, the trees keep the one node the resolution made for each place they both
    // name: the content tree's `at` and the format table's key.
    const std::vector<Value> copies = sharedLeaves({observables.contentTree, observables.formatTable});
    std::set<const void*> places;
    std::vector<Value> work{copies[0]};
    while (!work.empty()) {
        const Value v = work.back();
        work.pop_back();
        if (!v.isList()) continue;
        if (v.items().size() == 2 && isTextNode(v.items()[0], "at")) places.insert(v.items()[1].identity());
        for (const Value& item : v.items()) work.push_back(item);
    }
    ASSERT_EQ(places.size(), 24u);  // twelve paragraphs of one run each
    for (const Value& pair : copies[1].items().at(1).items()) EXPECT_EQ(places.count(pair.items().at(0).identity()), 1u);
}

// Stored notes of short forms the long spelling widens (list items as texts, a holder's
// content), opened in the editor: what it holds equals the expansion and the resolution made
// anew, marks included, holds the note's decoded nodes as they are and fewer lists than them.
TEST(SharedLeaves, AnOpenedNoteEqualsItsExpansionAndResolutionMadeAnew) {
    const char* const units[] = {
        R"({ block :paragraph, content [ "Some plain text, ", { kind :text, text "bold", format { weight 700 } }, " more." ] })",
        R"({ block :list, children [ "first item", [ "second ", { kind :text, text "item" } ], { block :list-item, content [ "third" ] } ] })",
        R"({ block :table, name [ "T" ], children [ { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] }, "cell" ] } ] })",
        R"({ block :quote, content [ "a quoted line" ] })",
        R"({ block :paragraph, content [ "plain words of a paragraph" ] })",
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::string blocks;
        for (int n = 0; n < 12; ++n) blocks += (blocks.empty() ? "" : ", ") + std::string(units[rng() % std::size(units)]);
        const Value stored = decodeCbor(encodeCbor(canonicalSpelling(doc(blocks))));
        EditorHarness harness;
        DocumentEditorState state(harness.config(stored));
        const Value expanded = expandSpelling(stored);
        const Observables fresh = resolve(expanded);
        ASSERT_TRUE(sameMarked(state.document(), expanded));
        ASSERT_TRUE(sameMarked(detail::fullTree(state.observables().contentTree), fresh.contentTree));
        ASSERT_TRUE(sameMarked(state.observables().formatTable, fresh.formatTable));
        std::set<const void*> note, held, made;
        listsOf(stored, note);
        listsOf(state.document(), held);
        listsOf(expanded, made);
        std::size_t noteNodes = 0;
        for (const void* list : made) noteNodes += note.count(list);
        std::size_t kept = 0;
        for (const void* list : held) kept += note.count(list);
        EXPECT_EQ(kept, noteNodes) << "the note's own nodes are held as they are";
        EXPECT_LT(held.size(), made.size());
    }
}

}  // namespace
}  // namespace present::testing
