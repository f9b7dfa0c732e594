// Structural edits from the keys: opening a paragraph after a box, deleting a span across
// fields, typing over it, merging at block edges, and nesting list items, each applied by the
// real edit program.

#include <gtest/gtest.h>

#include <random>

#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

// The first block of the document. A path alternates a key and an index, so the list under test
// sits at "content", 0.
const Path kList{"content", 0};

// Path to a block inside item i of a list that is the document's first block: item(1) is
// content.0.children.1.children.0, the second item's first block. The literals are spelled out as
// std::string and std::int64_t so that each step takes the right alternative of the path's step
// type.
Path item(std::int64_t i, std::int64_t block = 0) {
    return {std::string("content"), std::int64_t{0}, std::string("children"), i, std::string("children"), block};
}

// Each string is the complete children text of one item, not one block. An item with a sub-list is
// passed as para("one") + ", " + listOf(...) in a single string; two strings would make two items.
std::string listOf(const std::vector<std::string>& items) {
    std::string text = "{ block :list, children [ ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i ? ", " : "") + std::string("{ block :list-item, children [ ") + items[i] + " ] }";
    }
    return text + " ] }";
}

// The text goes in unescaped between the quotes, so it must hold no quote of its own. para("")
// still gives one run, an empty one, rather than a paragraph with no runs.
std::string para(const std::string& text) { return R"({ block :paragraph, content [ ")" + text + R"(" ] })"; }

KeyEvent key(EditorKey k, bool shift = false, bool control = false) {
    KeyEvent event;
    event.key = k;
    event.shift = shift;
    event.control = control;
    return event;
}

// A harness and the editor state built on it. The harness is declared first because members are
// initialized in declaration order and the state takes its config from the harness; for the same
// reason the state is destroyed before the harness it is attached to.
struct Editor {
    EditorHarness harness;
    DocumentEditorState state;

    explicit Editor(const Value& document) : state(harness.config(document)) { harness.attach(state); }

    // Focuses the field and then sets a collapsed selection at the caret, which is where a user
    // would stand before pressing a key. The reference belongs to the state, so it is of use only
    // while this Editor lives.
    EditorField& at(const Path& path, const std::string& key = "content", std::size_t caret = 0) {
        EditorField& field = state.field(path, key);
        state.focus(field);
        selectIn(field, caret, caret);
        return field;
    }
};

TEST(OpenParagraph, ControlEnterInABoxOpensOneParagraphAfterIt) {
    struct Case {
        const char* name;
        std::string after;  // the block after the table, or ""
        // One string per request sent, each holding the request's list of commands. An empty
        // vector expects that nothing was sent.
        std::vector<std::string> sent;
        std::string third;  // content[1] after
    };
    const std::string table = R"({ block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "x" ] } ] } ] } ] })";
    // An empty paragraph already at content 1 is taken as it stands, with no request. Otherwise a
    // single insert-block at content 1 is expected, whether that pushes "next" down to content 2
    // or appends at the end.
    const std::vector<Case> cases = {
        {"an empty paragraph after the table is reused", para(""), {}, para("")},
        {"before another paragraph one is inserted", para("next"),
         {velto(R"([ [ "insert-block", { at [ [ "content", 1 ], "content", null, null ], block { block :paragraph, content [ "" ] } } ] ])")},
         para("")},
        {"at the document's end one is inserted", "",
         {velto(R"([ [ "insert-block", { at [ [ "content", 1 ], "content", null, null ], block { block :paragraph, content [ "" ] } } ] ])")},
         para("")},
    };
    for (const Case& c : cases) {
        // With an empty c.after the table is the document's last block, so the separating comma
        // has to go as well.
        Editor editor(doc(table + (c.after.empty() ? "" : ", " + c.after)));
        EditorField& field = editor.at({"content", 0, "children", 0, "children", 0, "children", 0}, "content", 1);
        KeyEvent enter = key(EditorKey::enter, false, true);
        EXPECT_EQ(editor.state._key(field, enter), KeyResult::handled) << c.name;
        // The same key held down. It must still be reported as handled, yet the batches compared
        // below hold at most one request, so a repeat must not open a second paragraph.
        enter.phase = KeyPhase::repeat;
        EXPECT_EQ(editor.state._key(field, enter), KeyResult::handled) << c.name;
        EXPECT_EQ(editor.harness.batches(), c.sent) << c.name;
        EXPECT_EQ(blocksOf(editor.state.document(), {"content", 1}), velto(c.third)) << c.name;
        // Both offsets are 0, a collapsed caret at the start of the paragraph at content 1. This
        // holds for the reused paragraph as well as for an inserted one.
        EXPECT_EQ(editor.state.pendingCaret(), (CaretRecord{0, 0, DocumentEditorState::_idOf({"content", 1}, "content")}))
            << c.name;
    }
}

// The span runs from offset 2 of "alpha" to offset 3 of "gamma", so "al" and "ma" remain and
// "beta" goes entirely. Blocks are removed before the join, which is why merge-blocks names
// content 1: "gamma" has moved up from content 2 by then.
TEST(DeleteSpan, AcrossParagraphsRemovesTheBlocksBetweenAndJoins) {
    Editor editor(doc(para("alpha") + ", " + para("beta") + ", " + para("gamma") + ", " + para("delta")));
    DocumentEditorState& state = editor.state;
    EditorField& first = editor.at({"content", 0}, "content", 2);
    EditorField& third = state.field({"content", 2}, "content");
    state.field({"content", 1}, "content");
    state._select(first, 2, third, 3);
    const auto caret = state._deleteSpan();
    ASSERT_EQ(refusalOf(state), "");
    ASSERT_TRUE(caret.has_value());
    // The caret comes back as a field id and an offset: the span's start, which the deletion does
    // not move because it cuts only text behind it.
    EXPECT_EQ(*caret, (std::pair{first.id, std::size_t{2}}));
    // The trims, the removal and the join in one request, judged once.
    EXPECT_EQ(editor.harness.batches(), (std::vector<std::string>{velto(
        R"([ [ "delete-text", { from [ [ "content", 0 ], "content", 0, 2 ], to [ [ "content", 0 ], "content", 0, 5 ] } ],)"
        R"(  [ "delete-text", { from [ [ "content", 2 ], "content", 0, 0 ], to [ [ "content", 2 ], "content", 0, 3 ] } ],)"
        R"(  [ "remove-block", { at [ [ "content", 1 ], "content", null, null ] } ],)"
        R"(  [ "merge-blocks", { at [ [ "content", 1 ], "content", 0, 0 ], direction :previous } ] ])")}));
    // The edit program keeps the two runs of the join side by side.
    EXPECT_EQ(blocksOf(state.document()), velto(R"([ { block :paragraph, content [ "al", "ma" ] }, )" + para("delta") + " ]"));
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{2, 2, first.id}));
    EXPECT_FALSE(state.span().has_value());
    // The four commands count as one step of the history, so the single undo that follows brings
    // back the four paragraphs in full.
    EXPECT_EQ(state.history().size(), 2u);
    state._undo();
    EXPECT_EQ(blocksOf(state.document()), velto("[ " + para("alpha") + ", " + para("beta") + ", " + para("gamma") + ", " +
                                                para("delta") + " ]"));
}

// Three blocks are removed between the ends, so the last paragraph goes from content 4 to content
// 1 before the join. A path corrected for just one removal would point past the end here, a slip
// that a span with one middle block could not reveal.
TEST(DeleteSpan, TheEndPathFollowsEveryBlockRemovedBeforeIt) {
    Editor editor(doc(para("a1") + ", " + para("b") + ", " + para("c") + ", " + para("d") + ", " + para("e5")));
    DocumentEditorState& state = editor.state;
    EditorField& first = editor.at({"content", 0}, "content", 1);
    EditorField& last = state.field({"content", 4}, "content");
    state._select(first, 1, last, 1);
    state._deleteSpan();
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_EQ(blocksOf(state.document()), velto(R"([ { block :paragraph, content [ "a", "5" ] } ])"));
}

// Both ends are trimmed, "abc" to "a" and "defg" to "fg", but the blocks stay apart: a code block
// keeps its text in lines and a paragraph in content.
TEST(DeleteSpan, FromACodeBlockNothingIsJoined) {
    Editor editor(doc(R"({ block :code, lines [ "abc" ] }, )" + para("defg")));
    DocumentEditorState& state = editor.state;
    EditorField& code = editor.at({"content", 0}, "lines", 1);
    EditorField& text = state.field({"content", 1}, "content");
    state._select(code, 1, text, 2);
    state._deleteSpan();
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_EQ(blocksOf(state.document()), velto(R"([ { block :code, lines [ "a" ] }, )" + para("fg") + " ]"));
}

// The span ends inside the second list item, so the first item is removed as a whole and the rest
// of "two" is joined to "a". That leaves an item without blocks and then a list without items, and
// neither may stay in the document.
TEST(DeleteSpan, IntoTheSecondItemOfAListRemovesTheEmptiedItemAndList) {
    Editor editor(doc(para("abc") + ", " + listOf({para("one"), para("two")})));
    DocumentEditorState& state = editor.state;
    EditorField& start = editor.at({"content", 0}, "content", 1);
    state.field({"content", 1, "children", 0, "children", 0}, "content");
    EditorField& end = state.field({"content", 1, "children", 1, "children", 0}, "content");
    state._select(start, 1, end, 1);
    state._deleteSpan();
    ASSERT_EQ(refusalOf(state), "");
    // One request up to the join; then the emptied item and list, each its own best effort.
    const auto& sent = editor.harness.sent;
    // At least two requests, since the clean-up follows the first one. Its exact number is left
    // open; the final document is what shows that it worked.
    ASSERT_GE(sent.size(), 2u);
    ASSERT_EQ(sent[0].size(), 4u);
    // The item itself is removed, not just its paragraph, because the span covers everything in
    // it. This is the third command, after the two text trims.
    EXPECT_EQ(shown(sent[0][2]), velto(R"([ "remove-block", { at [ [ "content", 1, "children", 0 ], "content", null, null ] } ])"));
    // The second item was children 1 when the span was made. It is children 0 here because the
    // command before this one removed the item in front of it.
    EXPECT_EQ(shown(sent[0][3]), velto(R"([ "merge-blocks", { at [ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 0 ], direction :previous } ])"));
    EXPECT_EQ(blocksOf(state.document()), velto(R"([ { block :paragraph, content [ "a", "wo" ] } ])"));
}

// A table is not cut in part: a span that starts in one of its cells and leaves the table takes
// the whole table. Only the end paragraph is trimmed, "after" to "ter".
TEST(DeleteSpan, OverAWholeTableAtTheRegionsStart) {
    const std::string table = R"({ block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "x" ] } ] } ] } ] })";
    Editor editor(doc(table + ", " + para("after")));
    DocumentEditorState& state = editor.state;
    EditorField& inCell = editor.at({"content", 0, "children", 0, "children", 0, "children", 0}, "content", 1);
    EditorField& after = state.field({"content", 1}, "content");
    state._select(inCell, 1, after, 2);
    ASSERT_TRUE(state.span().has_value());
    const auto ends = state._spanEnds();
    ASSERT_TRUE(ends.has_value());
    // The start lies in a table that is deleted whole, so there is no start field to trim or to
    // join to. The ends are then not exact, as they reach further than the selected offsets.
    EXPECT_EQ(ends->startField, nullptr);
    EXPECT_FALSE(ends->exact);
    const auto caret = state._deleteSpan();
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_EQ(blocksOf(state.document()), velto("[ " + para("ter") + " ]"));
    ASSERT_TRUE(caret.has_value());
    // With no start field the caret goes to the start of what is left of the end paragraph. Its id
    // is that of content 0, its place once the table is gone, not content 1 where it was selected.
    EXPECT_EQ(*caret, (std::pair{DocumentEditorState::_idOf({"content", 0}, "content"), std::size_t{0}}));
}

// Both ends lie in tables, so both tables go and the document has no block left to hold a caret.
// The deletion therefore returns no caret and leaves placing one to a frame callback.
TEST(DeleteSpan, WithNoFieldLeftTheCaretGoesToTheDocumentsEndAfterTheFrame) {
    const std::string table = R"({ block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "x" ] } ] } ] } ] })";
    Editor editor(doc(table + ", " + table));
    DocumentEditorState& state = editor.state;
    EditorField& first = editor.at({"content", 0, "children", 0, "children", 0, "children", 0}, "content", 1);
    EditorField& second = state.field({"content", 1, "children", 0, "children", 0, "children", 0}, "content");
    state._select(first, 1, second, 0);
    ASSERT_TRUE(state.span().has_value());
    EXPECT_FALSE(state._deleteSpan().has_value());
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_EQ(blocksOf(state.document()), velto("[ ]"));
    EXPECT_FALSE(state.pendingCaret().has_value());
    ASSERT_EQ(editor.harness.frames.size(), 1u);
    // The harness collects frame callbacks instead of running them, so the test plays the next
    // frame by hand. Before this call there is no pending caret; after it there is one.
    editor.harness.frames.front()();
    EXPECT_TRUE(state.pendingCaret().has_value());
}

TEST(DeleteSpan, ARefusalKeepsTheSpanAndShowsTheNotice) {
    EditorHarness harness;
    DocumentEditor config = harness.config(doc(para("alpha") + ", " + para("beta") + ", " + para("gamma")));
    // Stands in for the real edit program and refuses a whole request as soon as one command in it
    // is a remove-block. It looks through the commands before applying any, so a refused request
    // changes nothing. Other requests go through to applyCommands.
    config.apply = [](const Value& d, const std::vector<Value>& commands, const EditContext& context) {
        for (const Value& c : commands) {
            if (*Node::text(Node::items(c)[0]) == "remove-block") return EditAnswer{std::nullopt, std::nullopt, 0, {{"locked", {}, "kept"}}};
        }
        return applyCommands(d, commands, context);
    };
    // Built directly rather than through Editor, which makes its own config and would leave no
    // chance to replace apply. The config is moved from here on and must not be used again.
    DocumentEditorState state(std::move(config));
    EditorField& first = state.field({"content", 0}, "content");
    state.field({"content", 1}, "content");
    EditorField& last = state.field({"content", 2}, "content");
    state.focus(first);
    state._select(first, 1, last, 1);
    const Value before = state.document();
    EXPECT_FALSE(state._deleteSpan().has_value());
    EXPECT_EQ(refusalOf(state), "locked: kept");
    // The notice belongs to the field where the span starts, not to the one where it ends.
    EXPECT_EQ(state.refusal()->first, first.id);
    EXPECT_TRUE(state.span().has_value());
    EXPECT_EQ(blocksOf(state.document()), blocksOf(before));
    // The trim of "alpha" comes ahead of the refused remove-block in the same request, so this
    // shows that the field's own text was not cut ahead of the answer.
    EXPECT_EQ(first.model.text, u"alpha");
}

// Random notes of paragraphs, headings, lists, code and tables, each a few words.
class RandomNote {
public:
    explicit RandomNote(unsigned seed) : random_(seed) {}

    // Makes 2 to 7 top-level blocks, as pick(6) gives 0 to 5. With at least two blocks there is
    // usually more than one text field to put a span across.
    Value make() {
        std::string blocks;
        const int count = 2 + pick(6);
        for (int i = 0; i < count; ++i) blocks += (i ? ", " : "") + block(0);
        return doc(blocks);
    }

    // Gives 0 to n - 1, so pick(3) is 0, 1 or 2. n must be at least 1, since a remainder by 0 is
    // undefined.
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

private:
    std::string words() {
        // The argument of pick below must match the number of entries here. The empty entry
        // matters: it gives fields in which the only offset is 0.
        static const char* const kWords[] = {"al", "beta", "g", "delta x", "", "epsilon", "zeta eta"};
        return kWords[pick(7)];
    }
    std::string block(int depth) {
        // Depth above 1 forces a paragraph, which ends the recursion: a block at depth 0 may hold
        // one at depth 1, and that one a paragraph at depth 2. Kinds 0, 5 and 6 all fall to the
        // default, so three draws in seven give a paragraph at the upper depths.
        const int kind = depth > 1 ? 0 : pick(7);
        switch (kind) {
            case 1: {
                std::string items;
                const int n = 1 + pick(3);
                for (int i = 0; i < n; ++i) {
                    // Every item starts with a paragraph, and about one in three gets a further
                    // block after it, which may be a nested list, section or table.
                    items += std::string(i ? ", " : "") + "{ block :list-item, children [ " + para(words()) +
                             (pick(3) == 0 ? ", " + block(depth + 1) : "") + " ] }";
                }
                return "{ block :list, children [ " + items + " ] }";
            }
            case 2:
                return R"({ block :section, name [ ")" + words() + R"(" ], children [ )" + para(words()) +
                       (pick(2) ? ", " + block(depth + 1) : "") + " ] }";
            case 3: return R"({ block :code, lines [ ")" + words() + R"(" ] })";
            case 4:
                return R"({ block :table, name [ "" ], children [ { block :table-row, children [
                    { block :table-cell, children [ )" + para(words()) + R"( ] } ] } ] })";
            default: return para(words());
        }
    }
    std::mt19937 random_;
};

// Writes a path as dotted steps for failure messages, such as content.0.children.1.
std::string pathText(const Path& path) {
    std::string out;
    for (const PathStep& step : path) {
        out += out.empty() ? "" : ".";
        out += std::holds_alternative<std::int64_t>(step) ? std::to_string(std::get<std::int64_t>(step)) : std::get<std::string>(step);
    }
    return out;
}

/// Every text field of the note in document order: (path, key).
std::vector<std::pair<Path, std::string>> fieldsOf(const Value& document) {
    std::vector<std::pair<Path, std::string>> out;
    // A lambda cannot refer to itself by name, so it takes itself as its first parameter and hands
    // that on when it descends.
    const auto walk = [&](const auto& self, const Path& list) -> void {
        const auto node = valueAt(document, list);
        // A path that leads to no node counts as an empty list, so the walk just ends there.
        const std::size_t n = node ? Node::items(Node::bare(*node)).size() : 0;
        for (std::size_t i = 0; i < n; ++i) {
            Path path = list;
            path.emplace_back(static_cast<std::int64_t>(i));
            const auto block = valueAt(document, path);
            const std::string kind = blockKind(block);
            // Lists, list items, table rows and cells get an empty key: they have no text field of
            // their own, but their children are still walked.
            const std::string key = kind == "paragraph" ? "content"
                                    : kind == "section" ? "name"
                                    : kind == "code"    ? "lines"
                                    : kind == "table"   ? "name"
                                                        : "";
            // The block's own field is added before its children are visited, so a section's name
            // comes ahead of its body. The random spans rely on this order, taking a lower index
            // as the earlier end.
            if (!key.empty()) out.emplace_back(path, key);
            if (block && Node::member(Node::bare(*block), "children")) {
                Path children = path;
                children.emplace_back(std::string("children"));
                self(self, children);
            }
        }
    };
    walk(walk, {std::string("content")});
    return out;
}

// Runs each random span through two editors on the same note: _deleteSpan, which sends a joined
// request where it can, and _deleteSpanInSteps, which serves as the reference. Document, refusal,
// caret, span, history and queued frames must agree, and so must undo and redo.
TEST(DeleteSpan, OneRequestLeavesWhatTheStepsLeaveAfterRandomSpans) {
    RandomNote notes(98);
    Value note = notes.make();
    int joined = 0;
    int compared = 0;
    for (int step = 0; step < 400; ++step) {
        const auto fields = fieldsOf(note);
        // A span needs two different fields. An edited note can shrink below that, even to
        // nothing, and is then replaced; the step is spent without a comparison.
        if (fields.size() < 2) {
            note = notes.make();
            continue;
        }
        // The last field is left out for a, so b always has a field to choose from. With 5 fields
        // and a = 2, b is 3 + pick(2), that is 3 or 4.
        const std::size_t a = static_cast<std::size_t>(notes.pick(static_cast<int>(fields.size()) - 1));
        const std::size_t b = a + 1 + static_cast<std::size_t>(notes.pick(static_cast<int>(fields.size() - a - 1)));
        Editor whole(note);
        Editor steps(note);
        std::size_t offsets[2] = {0, 0};
        // Every field is requested in both editors before selecting, so that the two start with
        // the same fields and differ only in how they delete.
        for (Editor* editor : {&whole, &steps}) {
            for (const auto& [path, key] : fields) editor->state.field(path, key);
        }
        const std::size_t lengthA = whole.state.field(fields[a].first, fields[a].second).model.text.size();
        const std::size_t lengthB = whole.state.field(fields[b].first, fields[b].second).model.text.size();
        // The offsets are drawn once and used for both editors; drawing inside the loop would give
        // them different spans. The + 1 lets an offset fall at the very end of the text, and keeps
        // pick valid for an empty field.
        offsets[0] = static_cast<std::size_t>(notes.pick(static_cast<int>(lengthA) + 1));
        offsets[1] = static_cast<std::size_t>(notes.pick(static_cast<int>(lengthB) + 1));
        for (Editor* editor : {&whole, &steps}) {
            EditorField& from = editor->at(fields[a].first, fields[a].second, offsets[0]);
            EditorField& to = editor->state.field(fields[b].first, fields[b].second);
            editor->state._select(from, offsets[0], to, offsets[1]);
        }
        ASSERT_EQ(whole.state.span().has_value(), steps.state.span().has_value()) << "step " << step;
        // Some choices of ends give no span. There is nothing to delete then, as long as both
        // editors agree on it, which was checked just before.
        if (!whole.state.span()) continue;
        const Value before = whole.state.document();
        const auto caret = whole.state._deleteSpan();
        const auto expected = steps.state._deleteSpanInSteps();
        // Built before the checks so that a failure names the step, both ends and the note as it
        // was, enough to rebuild the case by hand.
        const std::string at = "step " + std::to_string(step) + ": " + pathText(fields[a].first) + " " +
                               std::to_string(offsets[0]) + " to " + pathText(fields[b].first) + " " +
                               std::to_string(offsets[1]) + " in " + blocksOf(before);
        ASSERT_EQ(refusalOf(whole.state), refusalOf(steps.state)) << at;
        ASSERT_TRUE(programs::deepEqual(whole.state.document(), steps.state.document()))
            << at << "\n  one request: " << blocksOf(whole.state.document()) << "\n  steps: " << blocksOf(steps.state.document());
        EXPECT_EQ(caret, expected) << at;
        EXPECT_EQ(whole.state.pendingCaret(), steps.state.pendingCaret()) << at;
        EXPECT_EQ(whole.state.span().has_value(), steps.state.span().has_value()) << at;
        ASSERT_EQ(whole.state.history().size(), steps.state.history().size()) << at;
        EXPECT_EQ(whole.harness.frames.size(), steps.harness.frames.size()) << at;
        // Counts the spans where one request did what took the steps more than two. The comparison
        // yields 0 or 1, so it can be added as it is.
        joined += whole.harness.sent.size() == 1 && steps.harness.sent.size() > 2;
        ++compared;
        const Value after = whole.state.document();
        for (Editor* editor : {&whole, &steps}) {
            // One undo must reach the note as it was in both editors, so the separate steps have
            // to count as a single step of the history too.
            editor->state._undo();
            EXPECT_TRUE(programs::deepEqual(editor->state.document(), before)) << at;
            editor->state._redo();
            EXPECT_TRUE(programs::deepEqual(editor->state.document(), after)) << at;
        }
        // Three times in four the walk goes on from the edited note, which reaches shapes
        // RandomNote does not write, such as a paragraph with several runs after a join. Otherwise
        // it starts afresh, so that the notes do not just shrink away.
        note = notes.pick(4) != 0 ? after : notes.make();
    }
    // The walk met spans of many shapes, and joined across blocks in one request.
    EXPECT_GT(compared, 300);
    // Guards the test itself: if the walk skipped most steps, or seldom met a span that one
    // request joins, the comparisons above would pass while proving little.
    EXPECT_GT(joined, 50);
}

TEST(TypeOverSpan, ALineBreakDeletesTheSpanThenSplits) {
    Editor editor(doc(para("alpha") + ", " + para("beta") + ", " + para("gamma")));
    DocumentEditorState& state = editor.state;
    EditorField& first = editor.at({"content", 0}, "content", 2);
    state.field({"content", 1}, "content");
    EditorField& last = state.field({"content", 2}, "content");
    state._select(first, 2, last, 2);
    // After a selection across fields the focus is in the field where it ends, so that is where
    // typed text arrives.
    ASSERT_TRUE(last.focused);
    // The text field replaces its own share of the span ("ga") with the typed text.
    last.controller.set(FieldValue::caretAt(u"\nmma", 1));
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_EQ(blocksOf(state.document()), velto("[ " + para("al") + ", " + para("mma") + " ]"));
    EXPECT_EQ(first.controller.value().text, u"al");
    EXPECT_FALSE(state.span().has_value());
    // The deletion and the split are separate steps of the history here, one entry more than a
    // plain deletion leaves in the test above.
    EXPECT_EQ(state.history().size(), 3u);
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, DocumentEditorState::_idOf({"content", 1}, "content")}));
}

// The character arrives in the second field but belongs at the start of the span. "al" and "ta"
// are joined first and X then goes in at offset 2, at the end of the first run, which gives "alX"
// and "ta" rather than a third run.
TEST(TypeOverSpan, ACharacterReplacesTheWholeSpan) {
    Editor editor(doc(para("alpha") + ", " + para("beta")));
    DocumentEditorState& state = editor.state;
    EditorField& first = editor.at({"content", 0}, "content", 2);
    EditorField& second = state.field({"content", 1}, "content");
    state._select(first, 2, second, 2);
    ASSERT_TRUE(second.focused);
    // Typed in the second field, whose share is "be".
    second.controller.set(FieldValue::caretAt(u"Xta", 1));
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_EQ(blocksOf(state.document()), velto(R"([ { block :paragraph, content [ "alX", "ta" ] } ])"));
    EXPECT_EQ(first.controller.value().text, u"alXta");
    // Offset 3 in the first field: the 2 characters kept before the span plus the one typed. The
    // field typed in no longer has a block, so the caret cannot stay there.
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{3, 3, first.id}));
}

TEST(TypeOverSpan, ARefusedDeletionKeepsTheSpanAndTheTypedFieldsText) {
    EditorHarness harness;
    DocumentEditor config = harness.config(doc(para("alpha") + ", " + para("beta") + ", " + para("gamma")));
    config.apply = [](const Value& d, const std::vector<Value>& commands, const EditContext& context) {
        for (const Value& c : commands) {
            if (*Node::text(Node::items(c)[0]) == "remove-block") return EditAnswer{std::nullopt, std::nullopt, 0, {{"locked", {}, "kept"}}};
        }
        return applyCommands(d, commands, context);
    };
    DocumentEditorState state(std::move(config));
    EditorField& first = state.field({"content", 0}, "content");
    state.field({"content", 1}, "content");
    EditorField& last = state.field({"content", 2}, "content");
    state.focus(first);
    state._select(first, 2, last, 2);
    // The controller already shows "Xmma" when the deletion is refused, so the field has to be set
    // back to the document's text, or the two would disagree.
    last.controller.set(FieldValue::caretAt(u"Xmma", 1));
    EXPECT_EQ(refusalOf(state), "locked: kept");
    EXPECT_TRUE(state.span().has_value());
    EXPECT_EQ(last.controller.value().text, u"gamma");
    EXPECT_EQ(blocksOf(state.document()), velto("[ " + para("alpha") + ", " + para("beta") + ", " + para("gamma") + " ]"));
}

TEST(MergeKeys, BackspaceAndDeleteAtBlockEdges) {
    struct Case {
        const char* name;
        std::string blocks;
        Path field;
        EditorKey key;
        std::size_t caret;
        std::vector<std::string> sent;
        std::string after;
        bool refused;
    };
    // In the two silent cases the merge is still sent and the document stays as it was, but no
    // notice is expected. In the list cases the emptied item is removed in the same request. When
    // the first item is moved in front, it takes content 0 and pushes the list to content 1, so
    // the remove-block that follows names content 1, children 0.
    const std::vector<Case> cases = {
        {"backspace joins two paragraphs", para("ab") + ", " + para("cd"), {"content", 1}, EditorKey::backspace, 0,
         {velto(R"([ [ "merge-blocks", { at [ [ "content", 1 ], "content", 0, 0 ], direction :previous } ] ])")},
         R"([ { block :paragraph, content [ "ab", "cd" ] } ])", false},
        {"delete joins the next paragraph", para("ab") + ", " + para("cd"), {"content", 0}, EditorKey::del, 2,
         {velto(R"([ [ "merge-blocks", { at [ [ "content", 0 ], "content", 0, 2 ], direction :next } ] ])")},
         R"([ { block :paragraph, content [ "ab", "cd" ] } ])", false},
        {"backspace at the document's start is silent", para("ab") + ", " + para("cd"), {"content", 0},
         EditorKey::backspace, 0,
         {velto(R"([ [ "merge-blocks", { at [ [ "content", 0 ], "content", 0, 0 ], direction :previous } ] ])")},
         "[ " + para("ab") + ", " + para("cd") + " ]", false},
        {"delete at the document's end is silent", para("ab") + ", " + para("cd"), {"content", 1}, EditorKey::del, 2,
         {velto(R"([ [ "merge-blocks", { at [ [ "content", 1 ], "content", 0, 2 ], direction :next } ] ])")},
         "[ " + para("ab") + ", " + para("cd") + " ]", false},
        {"backspace in the second item takes the emptied item along", listOf({para("one"), para("two")}), item(1),
         EditorKey::backspace, 0,
         {velto(R"([ [ "merge-blocks", { at [ [ "content", 0, "children", 1, "children", 0 ], "content", 0, 0 ], direction :previous } ],
                     [ "remove-block", { at [ [ "content", 0, "children", 1 ], "content", null, null ] } ] ])")},
         "[ " + listOf({R"({ block :paragraph, content [ "one", "two" ] })"}) + " ]", false},
        {"backspace in the only item turns the list back", listOf({para("one")}), item(0), EditorKey::backspace, 0,
         {velto(R"([ [ "toggle-list", { at [ [ "content", 0, "children", 0, "children", 0 ], "content", 0, 0 ] } ] ])")},
         "[ " + para("one") + " ]", false},
        {"backspace in the first of several items moves it in front", listOf({para("one"), para("two")}), item(0),
         EditorKey::backspace, 0,
         {velto(R"([ [ "move-block", { from [ [ "content", 0, "children", 0, "children", 0 ], "content", null, null ],
                                       to [ [ "content", 0 ], "content", null, null ] } ],
                     [ "remove-block", { at [ [ "content", 1, "children", 0 ], "content", null, null ] } ] ])")},
         "[ " + para("one") + ", " + listOf({para("two")}) + " ]", false},
    };
    for (const Case& c : cases) {
        Editor editor(doc(c.blocks));
        EditorField& field = editor.at(c.field, "content", c.caret);
        EXPECT_EQ(editor.state._key(field, key(c.key)), KeyResult::handled) << c.name;
        EXPECT_EQ(editor.harness.batches(), c.sent) << c.name;
        EXPECT_EQ(blocksOf(editor.state.document()), velto(c.after)) << c.name;
        // The refusal text is added to the message because the comparison alone would print only
        // true or false.
        EXPECT_EQ(refusalOf(editor.state) != "", c.refused) << c.name << ": " << refusalOf(editor.state);
    }
}

TEST(MergeKeys, ARefusalOtherThanNothingThereIsShown) {
    EditorHarness harness;
    DocumentEditor config = harness.config(doc(para("ab") + ", " + para("cd")));
    // Refuses whatever it is given, with two reasons at once. One is that there is no block, the
    // other is a real lock, and the second must not be swallowed along with the first.
    config.apply = [](const Value&, const std::vector<Value>&, const EditContext&) {
        return EditAnswer{std::nullopt, std::nullopt, 0, {{"no-block", {}, "nothing"}, {"locked", {}, "kept"}}};
    };
    DocumentEditorState state(std::move(config));
    EditorField& field = state.field({"content", 1}, "content");
    state.focus(field);
    state._mergeBack(field);
    // Both reasons are shown in the order given, joined by a semicolon, so the harmless one is not
    // filtered out when another stands beside it.
    EXPECT_EQ(refusalOf(state), "no-block: nothing; locked: kept");
}

TEST(NestKeys, TabAndShiftTab) {
    struct Case {
        const char* name;
        std::string blocks;
        Path field;
        bool shift;
        std::vector<std::string> sent;
        std::string after;
        // Where the item's paragraph is after the move. Empty where nothing moves, and the caret
        // is then not checked.
        Path caret;
    };
    const std::string sub = R"({ block :list, children [ { block :list-item, children [ )" + para("sub") + " ] } ] }";
    // Each destination is the path as it stands when its command runs. For a new sub-list, the
    // insert goes inside item 0, so the item to move is still children 1 in the next command. For
    // shift+tab in a sub-list, the item moves to children 1 of the outer list, and the emptied
    // sub-list inside item 0 keeps its path for the remove-block.
    const std::vector<Case> cases = {
        {"the first item stays", listOf({para("one"), para("two")}), item(0), false, {}, "[ " + listOf({para("one"), para("two")}) + " ]", {}},
        {"the third item joins the second's sub-list", listOf({para("one"), para("two") + ", " + sub, para("three")}), item(2), false,
         {velto(R"([ [ "move-block", { from [ [ "content", 0, "children", 2 ], "content", null, null ],
                                       to [ [ "content", 0, "children", 1, "children", 1, "children", 1 ], "content", null, null ] } ] ])")},
         "[ " + listOf({para("one"), para("two") + ", " + listOf({para("sub"), para("three")})}) + " ]",
         {"content", 0, "children", 1, "children", 1, "children", 1, "children", 0}},
        {"otherwise a new sub-list is made", listOf({para("one"), para("two")}), item(1), false,
         {velto(R"([ [ "insert-block", { at [ [ "content", 0, "children", 0, "children", 1 ], "content", null, null ], block { block :list, children [ ] } } ],
                     [ "move-block", { from [ [ "content", 0, "children", 1 ], "content", null, null ],
                                       to [ [ "content", 0, "children", 0, "children", 1, "children", 0 ], "content", null, null ] } ] ])")},
         "[ " + listOf({para("one") + ", " + listOf({para("two")})}) + " ]",
         {"content", 0, "children", 0, "children", 1, "children", 0, "children", 0}},
        {"shift+tab in the only item of a sub-list moves it after its parent item",
         listOf({para("one") + ", " + listOf({para("two")})}), {"content", 0, "children", 0, "children", 1, "children", 0, "children", 0}, true,
         {velto(R"([ [ "move-block", { from [ [ "content", 0, "children", 0, "children", 1, "children", 0 ], "content", null, null ],
                                       to [ [ "content", 0, "children", 1 ], "content", null, null ] } ],
                     [ "remove-block", { at [ [ "content", 0, "children", 0, "children", 1 ], "content", null, null ] } ] ])")},
         "[ " + listOf({para("one"), para("two")}) + " ]", {"content", 0, "children", 1, "children", 0}},
        {"shift+tab in a top-level item leaves the list", listOf({para("one"), para("two")}), item(0), true,
         {velto(R"([ [ "toggle-list", { at [ [ "content", 0, "children", 0, "children", 0 ], "content", 0, 0 ] } ] ])")},
         "[ " + listOf({para("two")}) + ", " + para("one") + " ]", {"content", 1}},
    };
    for (const Case& c : cases) {
        Editor editor(doc(c.blocks));
        // The caret starts at offset 2, not 0, so the check below shows that nesting keeps the
        // offset while the path changes.
        EditorField& field = editor.at(c.field, "content", 2);
        EXPECT_EQ(editor.state._key(field, key(EditorKey::tab, c.shift)), KeyResult::handled) << c.name;
        ASSERT_EQ(refusalOf(editor.state), "") << c.name;
        EXPECT_EQ(editor.harness.batches(), c.sent) << c.name;
        EXPECT_EQ(blocksOf(editor.state.document()), velto(c.after)) << c.name;
        if (!c.caret.empty()) {
            EXPECT_EQ(editor.state.pendingCaret(), (CaretRecord{2, 2, DocumentEditorState::_idOf(c.caret, "content")})) << c.name;
        }
    }
}

// Nesting the second item makes a new list, which must carry the same numbering as the list it
// came from.
TEST(NestKeys, ANewSubListTakesTheListsNumbering) {
    const Value document = note(R"(numbering { steps { doc "Steps", style :decimal } }
        content [ )" + listOf({para("one"), para("two")}) + " ]");
    Editor editor(document);
    // The numbering is set by a command of its own, so it is the first request sent and the
    // nesting is the second. The position names the list as a block, with no run or offset.
    editor.state._run({command("set-numbering", {{"at", DocumentPosition{kList, "content", std::nullopt, std::nullopt}.node()},
                                                 {"scheme", Node::textOf("steps")}})});
    ASSERT_EQ(refusalOf(editor.state), "");
    // Read back from the document instead of written out, so the test compares against whatever
    // the edit program stored for the list.
    const std::string numbering = blocksOf(editor.state.document(), {"content", 0, "numbering"});
    EditorField& field = editor.at(item(1), "content", 0);
    editor.state._nest(field);
    ASSERT_EQ(refusalOf(editor.state), "");
    ASSERT_EQ(editor.harness.sent.size(), 2u);
    // The first command of the second request is the insert-block; item 1 of a command is its
    // arguments. The numbering is already in the inserted list, before any item is moved into it.
    EXPECT_EQ(shown(*Node::member(Node::items(editor.harness.sent[1][0])[1], "block")),
              "{ block :list, numbering " + numbering + ", children [ ] }");
    EXPECT_EQ(blocksOf(editor.state.document(), {"content", 0, "children", 0, "children", 1, "numbering"}), numbering);
}

}  // namespace
}  // namespace present::testing
