// The editor's edit context and resolution: fresh ids that are never ones the document or the
// pool already holds, and the observables with the runs by address of every new document.

#include <gtest/gtest.h>

#include <set>

#include "editor_harness.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/block_tools.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// A fresh-id source that gives its script first, then "new0", "new1" ...
struct ScriptedIds {
    std::vector<std::string> script;
    std::size_t calls = 0;
    // Runs on past the end of the script: with two scripted ids the third call finds next at 2 and
    // answers "new0", the fourth "new1".
    std::size_t next = 0;

    // The returned function keeps a pointer to this object, so the object must outlive the editor
    // that holds the function; the tests declare it before the state, which is then destroyed
    // first.
    std::function<std::string()> source() {
        return [this] {
            ++calls;
            if (next < script.size()) return script[next++];
            return "new" + std::to_string(next++ - script.size());
        };
    }
};

// Four nodes carry ids: the blocks a and b, the run r inside a link, and the block m in a note
// body. The n under notes is a key and not an id, which the last of the cases below depends on.
const char* kIdentified = R"(content [ @a { block :paragraph, content [ "x", { kind :link, to "https://example.org", content [ @r { kind :text, text "in" } ] } ] },
  @b { block :paragraph, content [ "y" ] } ]
  notes { n { doc "n", children [ @m { block :paragraph, content [ "z" ] } ] } })";

// Each pool lists eight ids: the usable ones of the script in the order drawn, then numbered ones
// to fill it up. For the script a, f1, b the document already holds a and b, so f1 stays and new0
// to new6 make up the other seven.
TEST(DocumentEditorContext, FreshIdsSkipWhatTheDocumentAndThePoolHold) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> pool;
    };
    const std::vector<Case> cases = {
        {"new ids as they come", {"f1", "f2"}, {"f1", "f2", "new0", "new1", "new2", "new3", "new4", "new5"}},
        {"block ids of the document", {"a", "f1", "b"}, {"f1", "new0", "new1", "new2", "new3", "new4", "new5", "new6"}},
        {"a run's id and a note body's block", {"r", "m", "f1"}, {"f1", "new0", "new1", "new2", "new3", "new4", "new5", "new6"}},
        {"an id answered twice", {"f1", "f1", "f2", "f1"}, {"f1", "f2", "new0", "new1", "new2", "new3", "new4", "new5"}},
        {"a name that is no id of the document", {"n", "x"}, {"n", "x", "new0", "new1", "new2", "new3", "new4", "new5"}},
    };
    for (const Case& c : cases) {
        EditorHarness harness;
        ScriptedIds ids{c.script};
        DocumentEditor config = harness.config(note(kIdentified));
        config.freshId = ids.source();
        DocumentEditorState state(std::move(config));
        state._context();
        EXPECT_EQ(state.freshIds(), c.pool) << c.name;
    }
}

// Checks both sides of the limit. With kFreshDrawLimit - 1 taken ids the last permitted draw gives
// new0, and the pool still fills up, so the limit cannot count the draws of a whole top-up, which
// come to more than that. With one more taken id nothing is found.
TEST(DocumentEditorContext, ASourceOfTakenIdsStopsAtTheDrawLimit) {
    for (const std::size_t taken : {kFreshDrawLimit - 1, kFreshDrawLimit}) {
        EditorHarness harness;
        ScriptedIds ids{std::vector<std::string>(taken, "a")};
        DocumentEditor config = harness.config(note(kIdentified));
        config.freshId = ids.source();
        DocumentEditorState state(std::move(config));
        state._context();
        if (taken < kFreshDrawLimit) {
            ASSERT_EQ(state.freshIds().size(), kFreshPool);
            EXPECT_EQ(state.freshIds().front(), "new0");
        } else {
            // Giving up on one id ends the whole top-up: one more draw would have given new0 and
            // raised the count above the limit.
            EXPECT_TRUE(state.freshIds().empty());
            EXPECT_EQ(ids.calls, kFreshDrawLimit);
        }
    }
}

// The source answers nothing but a, which the first block already holds, so the new list can get
// no id. The edit must end in a refusal and leave the history with its single entry, the loaded
// note.
TEST(DocumentEditorContext, AnEditStarvedOfIdsIsRefusedNotHung) {
    EditorHarness harness;
    std::size_t calls = 0;
    DocumentEditor config = harness.config(note(kIdentified));
    config.freshId = [&calls] {
        ++calls;
        return std::string("a");
    };
    DocumentEditorState state(std::move(config));
    EditorField& field = state.field({"content", 1}, "content");
    caretInto(state, field, 0);
    BlockTools(state)._list(false);
    ASSERT_TRUE(state.refusal().has_value());
    ASSERT_FALSE(state.refusal()->second.empty());
    EXPECT_EQ(state.refusal()->second[0].rule, "fresh-exhausted");
    EXPECT_EQ(state.history().size(), 1u);
    EXPECT_TRUE(state.freshIds().empty());
    // At most eleven tries, each topping up once and adding once, each stopping at the draw limit.
    EXPECT_LE(calls, kFreshDrawLimit * 2 * 11);
}

// The first list takes fresh0 for itself and fresh1 for its item. The second source starts at
// fresh0 again, so both are skipped and the pool is drawn as fresh2 to fresh9; the new list and
// its item use up two, and six remain.
TEST(DocumentEditorContext, AReopenedNoteKeepsTheIdsItsEditsUsed) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(notesOf(R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] })")));
    EditorField& first = state.field({"content", 0}, "content");
    caretInto(state, first, 0);
    BlockTools(state)._list(false);
    ASSERT_EQ(refusalText(state), "");
    ASSERT_EQ(Node::identifier(*valueAt(state.document(), {"content", 0})), "fresh0");
    // A second editor on the saved note, with a source that starts over.
    EditorHarness again;
    DocumentEditorState reopened(again.config(harness.reported.back()));
    EditorField& second = reopened.field({"content", 1}, "content");
    caretInto(reopened, second, 0);
    BlockTools(reopened)._list(false);
    ASSERT_EQ(refusalText(reopened), "");
    EXPECT_EQ(Node::identifier(*valueAt(reopened.document(), {"content", 0})), "fresh0");
    EXPECT_EQ(Node::identifier(*valueAt(reopened.document(), {"content", 1})), "fresh2");
    EXPECT_EQ(Node::identifier(*valueAt(reopened.document(), {"content", 1, "children", 0})), "fresh3");
    EXPECT_EQ(reopened.freshIds(), (std::vector<std::string>{"fresh4", "fresh5", "fresh6", "fresh7", "fresh8", "fresh9"}));
}

TEST(DocumentEditorContext, WithoutFreshIdsTheSourceIsNotAsked) {
    EditorHarness harness;
    ScriptedIds ids;
    DocumentEditor config = harness.config(note(kIdentified));
    config.freshId = ids.source();
    DocumentEditorState state(std::move(config));
    // Passing false leaves the pool unfilled and uses up no id of the source.
    state._context(false);
    EXPECT_EQ(ids.calls, 0u);
    EXPECT_TRUE(state.freshIds().empty());
}

// Shortens each run to its kind and, where it has one, its text: a text run reads "text x", while
// a link, whose text sits in the runs under it, reads "link". Each run must have a run entry
// holding text, as it is read without a check.
std::map<std::string, std::string> runTexts(const DocumentEditorState& state) {
    std::map<std::string, std::string> out;
    for (const auto& [address, run] : state.runsByAddress()) {
        const auto text = Node::member(run, "text");
        std::string shown = *Node::text(*Node::member(run, "run"));
        if (text) {
            shown += ' ';
            shown += *Node::text(*text);
        }
        out[address] = shown;
    }
    return out;
}

TEST(DocumentEditorResolve, RunsByAddressFollowEveryDocument) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(note(kIdentified)));
    const std::map<std::string, std::string> loaded = {
        {"content[0].content[0]", "text x"},
        {"content[0].content[1]", "link"},
        {"content[0].content[1].content[0]", "text in"},
        {"content[1].content[0]", "text y"},
        {"notes.n.children[0].content[0]", "text z"},
    };
    EXPECT_EQ(runTexts(state), loaded);
    EXPECT_EQ(state.resolveError(), std::nullopt);
    EXPECT_EQ(Node::items(state.observables().contentTree).size(), 2u);

    EditorField& field = state.field({"content", 1}, "content");
    caretInto(state, field, 1);
    typeInto(field, u"yes", 3);
    ASSERT_EQ(refusalText(state), "");
    EXPECT_EQ(runTexts(state).at("content[1].content[0]"), "text yes");
    state._undo();
    EXPECT_EQ(runTexts(state), loaded);
}

TEST(DocumentEditorResolve, EveryResolveSeesTheSameTables) {
    // The service keeps its context converted once; a resolve must leave it as it found it.
    const Value document = note(std::string(kIdentified) + R"(
  styles { quiet { doc "q", format { weight 300 } } })");
    const Observables first = resolve(document);
    // The result is dropped: a document with other kinds of block is resolved in between, so that
    // anything it left behind would show in the third result.
    resolve(notesOf(R"({ block :code, lines [ "x" ] }, { block :section, name [ "T" ], children [ ] })"));
    const Observables again = resolve(document);
    EXPECT_TRUE(programs::deepEqual(first.contentTree, again.contentTree));
    EXPECT_TRUE(programs::deepEqual(first.formatTable, again.formatTable));
    EXPECT_EQ(first.undecided.size(), again.undecided.size());
    EXPECT_EQ(first.notes.size(), again.notes.size());
}

TEST(DocumentEditorResolve, ADocumentThatCannotBeResolvedStillCommits) {
    EditorHarness harness;
    DocumentEditor config = harness.config(notesOf(R"({ block :paragraph, content [ "ab" ] })"));
    // Takes the place of the edit program and answers with a bare text node, which is committed as
    // the new document although it cannot be resolved.
    config.apply = [](const Value&, const std::vector<Value>&, const EditContext&) {
        return EditAnswer{pn::text("no document"), std::nullopt, 0, {}};
    };
    DocumentEditorState state(std::move(config));
    // Without runs at the start, the empty map after the edit would prove nothing.
    ASSERT_FALSE(state.runsByAddress().empty());
    state._run({});
    EXPECT_EQ(state.history().size(), 2u);
    EXPECT_EQ(harness.reported.size(), 1u);
    ASSERT_TRUE(state.resolveError().has_value());
    EXPECT_FALSE(state.resolveError()->empty());
    EXPECT_TRUE(Node::items(state.observables().contentTree).empty());
    EXPECT_TRUE(state.runsByAddress().empty());
    // Going back to the loaded document resolves it again, which clears the error and brings the
    // runs back.
    state._undo();
    EXPECT_EQ(state.resolveError(), std::nullopt);
    EXPECT_FALSE(state.runsByAddress().empty());
}

}  // namespace
}  // namespace present::testing
