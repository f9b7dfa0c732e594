// Caret moves across fields: Shift+arrow steps (surrogate pairs whole, regions kept), sideways
// and vertical crossings over laid-out fields, leaving box blocks into gaps, and the caret at
// the document's end.

#include <gtest/gtest.h>

#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

// Places the caret in a field, asks the editor to move it and checks where it ends up: in a field
// at an offset, in a gap beside a block, or nowhere. Some cases call the step and crossing methods
// directly, others go through the key handler, which uses the same moves. Vertical and
// reading-order moves depend on positions on screen, so a geometry double gives fields their
// boxes; a field without one counts as not laid out. A new caret is read back as the pending
// caret, which names its field by an id made from path and key.
std::string para(const std::string& text) { return R"({ block :paragraph, content [ ")" + text + R"(" ] })"; }

const std::string kCell = R"({ block :table-cell, children [ { block :paragraph, content [ "CELL" ] } ] })";

// The cell template is copied twice and its four-letter mark "CELL" replaced by the text of each
// cell. The table has a single row of two cells.
std::string tableOf(const std::string& left, const std::string& right) {
    std::string a = kCell;
    a.replace(a.find("CELL"), 4, left);
    std::string b = kCell;
    b.replace(b.find("CELL"), 4, right);
    return R"({ block :table, name [ "" ], children [ { block :table-row, children [ )" + a + ", " + b + " ] } ] }";
}

// The path of the first paragraph in a cell of the table's first row; "table" is the index of the
// table among the content's blocks.
Path cellPath(std::int64_t table, std::int64_t column) {
    return {std::string("content"), table, std::string("children"), std::int64_t{0}, std::string("children"), column,
            std::string("children"), std::int64_t{0}};
}

TEST(ShiftStep, SidewaysOverSurrogatePairsAndRegions) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(note(R"(notes { n { doc "a note", children [ { block :paragraph, content [ "note" ] } ] } }
        content [ )" + para("ab") + ", " + para("x\U0001F600y") + ", " + para("e\u0301\U0001F44D\U0001F3FD") + " ]")));
    EditorField& a = state.field({"content", 0}, "content");
    EditorField& b = state.field({"content", 1}, "content");
    EditorField& c3 = state.field({"content", 2}, "content");
    EditorField& n = state.field({"notes", "n", "children", 0}, "content");
    // "x", two units for the emoji and "y". The offsets in the cases below rest on this length.
    ASSERT_EQ(b.model.text.size(), 4u);
    struct Case {
        const char* name;
        EditorField* field;
        std::size_t offset;
        ArrowKey key;
        // When true, a step is given only if it leaves the field, and moves inside are left to the
        // toolkit; when false, moves inside the field are worked out here too.
        bool crossOnly;
        EditorField* to;  // none: no step
        std::size_t at;
    };
    // From 1 in "x", emoji, "y" a step right lands on 3, since 2 would cut the pair in half. In
    // the third paragraph the stops are 0, 2 and 6: the accent stays with its letter and the skin
    // tone with its emoji.
    const std::vector<Case> cases = {
        {"left from a field's start goes to the previous end", &b, 0, ArrowKey::left, true, &a, 2},
        {"left from the region's first field: nothing", &a, 0, ArrowKey::left, true, nullptr, 0},
        {"right from a field's end goes to the next start", &a, 2, ArrowKey::right, true, &b, 0},
        {"right past the content's last field does not enter a note", &c3, 6, ArrowKey::right, true, nullptr, 0},
        {"left from a note's first field does not leave the note", &n, 0, ArrowKey::left, true, nullptr, 0},
        {"inside a field with no span the toolkit moves", &b, 1, ArrowKey::right, true, nullptr, 0},
        {"right steps over a surrogate pair whole", &b, 1, ArrowKey::right, false, &b, 3},
        {"left steps back over it whole", &b, 3, ArrowKey::left, false, &b, 1},
        {"a plain unit is one step", &b, 3, ArrowKey::right, false, &b, 4},
        {"left of a lone unit at 1", &b, 1, ArrowKey::left, false, &b, 0},
        {"a letter and its accent are one step", &c3, 0, ArrowKey::right, false, &c3, 2},
        {"an emoji and its skin tone are one step", &c3, 2, ArrowKey::right, false, &c3, 6},
        {"and one step back", &c3, 6, ArrowKey::left, false, &c3, 2},
    };
    for (const Case& c : cases) {
        // The step is only returned, not carried out, so the cases can share one editor and do not
        // depend on their order.
        const auto step = state._step(*c.field, c.offset, c.key, c.crossOnly);
        if (!c.to) {
            EXPECT_FALSE(step.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(step.has_value()) << c.name;
        EXPECT_EQ(step->field, c.to) << c.name;
        EXPECT_EQ(step->offset, c.at) << c.name;
    }
}

TEST(ShiftStep, UpAndDownByTheLaidOutLines) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(para("abcd") + ", " + R"({ block :code, lines [ "line1", "line2" ] })" + ", " + para("xy"))));
    EditorField& a = state.field({"content", 0}, "content");
    EditorField& code = state.field({"content", 1}, "lines");
    EditorField& last = state.field({"content", 2}, "content");
    // The last field gets no box at first: entering it from above then falls back to its start,
    // and leaving it upwards gives no step.
    GeometryDouble geometry(state);
    geometry.place(a, 0, 0);
    geometry.place(code, 0, 40);
    struct Case {
        const char* name;
        EditorField* field;
        std::size_t offset;
        ArrowKey key;
        bool crossOnly;
        EditorField* to;
        std::size_t at;
    };
    // The two code lines are joined by one line break, so "line2" begins at 6 and offset 8 is its
    // column 2. Up from 8 thus gives 2, and down from 3 gives 9.
    const std::vector<Case> cases = {
        {"up from the first line enters the field above at the caret's x", &code, 2, ArrowKey::up, true, &a, 2},
        {"up from the second line stays for the toolkit", &code, 8, ArrowKey::up, true, nullptr, 0},
        {"with a span it moves a line up inside", &code, 8, ArrowKey::up, false, &code, 2},
        {"down from the last line to a field not laid out: its start", &code, 8, ArrowKey::down, true, &last, 0},
        {"up from the first field's first line goes to its start", &a, 3, ArrowKey::up, true, &a, 0},
        {"already at its start: nothing", &a, 0, ArrowKey::up, true, nullptr, 0},
        {"down with a span from the first line moves inside", &code, 3, ArrowKey::down, false, &code, 9},
    };
    for (const Case& c : cases) {
        const auto step = state._step(*c.field, c.offset, c.key, c.crossOnly);
        if (!c.to) {
            EXPECT_FALSE(step.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(step.has_value()) << c.name;
        EXPECT_EQ(step->field, c.to) << c.name;
        EXPECT_EQ(step->offset, c.at) << c.name;
    }
    // Without a render box there is no vertical step.
    EXPECT_FALSE(state._step(last, 0, ArrowKey::up, false).has_value());
    // Laid out below, the next field is entered on its first line at the caret's x.
    geometry.place(last, 0, 100);
    const auto down = state._step(code, 8, ArrowKey::down, true);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->field, &last);
    // Offset 8 is column 2 of the second code line. Both fields start at x = 0, so the caret lands
    // after the two letters of "xy", where without a box it had landed at 0.
    EXPECT_EQ(down->offset, 2u);
}

TEST(CrossAlong, LeftIntoTheFieldBesideInTheSameRow) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(tableOf("ab", "cd"))));
    EditorField& left = state.field(cellPath(0, 0), "content");
    EditorField& right = state.field(cellPath(0, 1), "content");
    GeometryDouble geometry(state);
    // Tops 0.3 apart count as one row.
    geometry.place(right, 100, 0.3, 90);
    geometry.place(left, 0, 0, 90);
    state.focus(right);
    selectIn(right, 0, 0);
    KeyEvent event;
    event.key = EditorKey::left;
    EXPECT_EQ(state._key(right, event), KeyResult::handled);
    // The caret enters from the right, so it lands after the last letter of "ab".
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{2, 2, left.id}));
    // Right at the end of the right cell: the table is the last block, so the caret enters the gap after it.
    state.focus(right);
    // The first key moved the caret to the other cell, so the focus and the caret have to be put
    // back; 2 is the end of "cd".
    selectIn(right, 2, 2);
    event.key = EditorKey::right;
    EXPECT_EQ(state._key(right, event), KeyResult::handled);
    ASSERT_TRUE(state.gap().has_value());
    // The content has one block, so index 1 is the place after it, and the first value says that
    // the gap follows a block.
    EXPECT_EQ(*state.gap(), (GapCaret{true, 1, {"content"}}));
}

// By position the order is "one", "three", "two", while the document has "two" before "three".
// Going back from "two" therefore ends after the five letters of "three", and going on from "one"
// ends at its start.
TEST(CrossAlong, ReadingOrderIsByRowsThenLeftEdges) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(para("one") + ", " + para("two") + ", " + para("three"))));
    EditorField& one = state.field({"content", 0}, "content");
    EditorField& two = state.field({"content", 1}, "content");
    EditorField& three = state.field({"content", 2}, "content");
    GeometryDouble geometry(state);
    // "three" is drawn beside "one", "two" on the row below.
    geometry.place(one, 0, 0, 90);
    geometry.place(two, 0, 30, 90);
    geometry.place(three, 100, 0, 90);
    state.focus(two);
    selectIn(two, 0, 0);
    EXPECT_TRUE(state._crossAlong(two, true));
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{5, 5, three.id}));
    // The move starts from the field passed in, not from the one that has the focus, which is
    // still "two" or the field just entered.
    EXPECT_TRUE(state._crossAlong(one, false));
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, three.id}));
    // Nothing before the first in reading order, and no box to leave.
    EXPECT_FALSE(state._crossAlong(one, true));
}

// The score is the vertical gap plus three times the distance to the side. "side" touches the line
// but lies 4 away from the caret at 0.5, so it scores 0 + 3 × 4 = 12; "below" has a gap of 10 and
// nothing to the side, so it wins with 10.
TEST(CrossVertically, TheLowestScoreWins) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(para("a") + ", " + para("side") + ", " + para("below"))));
    EditorField& from = state.field({"content", 0}, "content");
    EditorField& side = state.field({"content", 1}, "content");
    EditorField& below = state.field({"content", 2}, "content");
    GeometryDouble geometry(state);
    geometry.place(from, 0, 0, 100);
    // The caret at offset 0 has its centre at x = 0.5.
    geometry.place(side, 4.5, 20, 100);   // gap 0, 4 to the side: 12
    geometry.place(below, 0, 30, 100);    // gap 10, straight under: 10
    state.focus(from);
    selectIn(from, 0, 0);
    EXPECT_TRUE(state._crossVertically(from, false));
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, below.id}));
    // Up from "from" finds nothing above it.
    EXPECT_FALSE(state._crossVertically(from, true));
    // Up from "side" (4.5 to the right of "from" but touching it) the only field above wins.
    selectIn(side, 2, 2);
    EXPECT_TRUE(state._crossVertically(side, true));
    // The caret in "side" is to the right of all of "a", so it lands at the end of that text,
    // offset 1.
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{1, 1, from.id}));
}

TEST(Escape, OutOfBoxesIntoGaps) {
    struct Case {
        const char* name;
        std::string blocks;
        Path field;
        std::string key;
        bool up;
        // Each case sets either this or the field below, since a caret in a gap and a caret in a
        // field exclude each other.
        std::optional<GapCaret> gap;
        std::optional<Path> caretIn;  // the field the caret goes to instead
    };
    const std::string code = R"({ block :code, lines [ "x = 1" ] })";
    const std::vector<Case> cases = {
        {"down from a code block before a table: the gap between", code + ", " + tableOf("a", "b"), {"content", 0}, "lines",
         false, GapCaret{true, 1, {"content"}}, std::nullopt},
        {"down from a code block before a paragraph: into the paragraph", code + ", " + para("p"), {"content", 0}, "lines", false,
         std::nullopt, Path{"content", 1}},
        {"up from a table that is the first block: the gap before it", tableOf("a", "b") + ", " + para("p"), cellPath(0, 0),
         "content", true, GapCaret{false, 0, {"content"}}, std::nullopt},
        {"up from a table below a paragraph: into the paragraph", para("p") + ", " + tableOf("a", "b"), cellPath(1, 0),
         "content", true, std::nullopt, Path{"content", 0}},
        {"up from a paragraph below a table: into the table's field, no gap", tableOf("a", "b") + ", " + para("p"),
         {"content", 1}, "content", true, std::nullopt, cellPath(0, 0)},
    };
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(doc(c.blocks)));
        // Counts the calls that ask for the focus to go to the gap; one is expected when a gap is
        // entered and none when the caret goes into a field.
        int gapFocus = 0;
        state.focusGap = [&gapFocus] { ++gapFocus; };
        GeometryDouble geometry(state);
        EditorField& field = state.field(c.field, c.key);
        std::vector<EditorField*> others;
        // Tries the places where these documents can have a paragraph, and passes over the
        // starting field, paths that lead nowhere, and code blocks and tables. Of a table, only
        // the first cell's field is opened.
        for (const Path& p : {Path{"content", 0}, Path{"content", 1}, cellPath(0, 0), cellPath(1, 0)}) {
            if (samePath(p, c.field) || valueAt(state.document(), p) == std::nullopt) continue;
            const std::string kind = blockKind(valueAt(state.document(), p));
            if (kind != "paragraph") continue;
            others.push_back(&state.field(p, "content"));
        }
        // Going down, the starting field is on top at 0 and the others at 40; going up it is the
        // reverse. A field thus lies in the arrow's direction, and where a gap is expected it must
        // win over that field.
        const bool fieldFirst = c.up ? false : true;
        geometry.place(field, 0, fieldFirst ? 0 : 40);
        for (EditorField* other : others) geometry.place(*other, 0, fieldFirst ? 40 : 0);
        state.focus(field);
        selectIn(field, 0, 0);
        KeyEvent event;
        event.key = c.up ? EditorKey::up : EditorKey::down;
        EXPECT_EQ(state._key(field, event), KeyResult::handled) << c.name;
        EXPECT_EQ(state.gap(), c.gap) << c.name;
        EXPECT_EQ(gapFocus, c.gap ? 1 : 0) << c.name;
        if (c.gap) {
            // In a gap no field may keep the focus.
            EXPECT_EQ(state._focused(), nullptr) << c.name;
        }
        if (c.caretIn) {
            ASSERT_TRUE(state.pendingCaret().has_value()) << c.name;
            EXPECT_EQ(state.pendingCaret()->field, DocumentEditorState::_idOf(*c.caretIn, "content")) << c.name;
        }
    }
}

TEST(GapCaret, EnteredAndLeft) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(para("ab") + ", " + tableOf("a", "b"))));
    EditorField& field = state.field({"content", 0}, "content");
    state.focus(field);
    // An index of 0 is never after a block.
    state._enterGap({"content"}, 0, true);
    EXPECT_EQ(state.gap(), (GapCaret{false, 0, {"content"}}));
    // Entering the gap takes the focus away from the field that had it.
    EXPECT_FALSE(field.focused);
    // A field taking the focus leaves the gap.
    state.focus(field);
    EXPECT_FALSE(state.gap().has_value());
    // So does a new document.
    state._enterGap({"content"}, 2, true);
    ASSERT_TRUE(state.gap().has_value());
    state._run({command("insert-text", {{"at", DocumentPosition{{"content", 0}, "content", 0, 0}.node()}, {"text", Node::textOf("z")}})});
    // A refused edit would leave the document as it was, and the check that follows would say
    // nothing about a new document.
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_FALSE(state.gap().has_value());
}

TEST(FocusDocumentEnd, WhereTheCaretGoes) {
    struct Case {
        const char* name;
        std::string content;
        Path path;
        std::string key;
        std::size_t offset;
        // Whether a paragraph has to be added for the caret: after a table there is no text at the
        // end to put it in.
        bool inserts;
    };
    // The end is sought inside the last block: in a section it is the last child, here "last" with
    // offset 4, and without children the heading "Head", also 4. After the table the new paragraph
    // has index 2 and is empty, hence offset 0.
    const std::vector<Case> cases = {
        {"the end of the last paragraph", para("ab") + ", " + para("cde"), {"content", 1}, "content", 3, false},
        {"after a table a paragraph is added", para("ab") + ", " + tableOf("a", "b"), {"content", 2}, "content", 0, true},
        {"into the last paragraph of the last section",
         R"({ block :section, level 1, name [ "Head" ], children [ )" + para("one") + ", " + para("last") + " ] }",
         {"content", 0, "children", 1}, "content", 4, false},
        {"a section without children: the end of its heading", R"({ block :section, level 1, name [ "Head" ] })",
         {"content", 0}, "name", 4, false},
    };
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(doc(c.content)));
        state._focusDocumentEnd();
        ASSERT_EQ(refusalOf(state), "") << c.name;
        EXPECT_EQ(state.pendingCaret(), (CaretRecord{c.offset, c.offset, DocumentEditorState::_idOf(c.path, c.key)})) << c.name;
        // One request adds the paragraph; where text is already there, finding the end sends none.
        EXPECT_EQ(harness.sent.size(), c.inserts ? 1u : 0u) << c.name;
        if (c.inserts) {
            EXPECT_EQ(blocksOf(state.document(), c.path), velto(para(""))) << c.name;
        }
    }
}

TEST(FocusDocumentEnd, WithoutContentTheLastFieldThatIsNotANotes) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(note(R"(notes { n { doc "a note", children [ { block :paragraph, content [ "note" ] } ] } }
        content [ ])")));
    EditorField& empty = state.field({"content", 0}, "content");
    // Opened after the content's field, so simply taking the field opened last would put the caret
    // into the note.
    state.field({"notes", "n", "children", 0}, "content");
    // The content has no block, yet there is a field for its first place, marked as missing; the
    // caret can go there without a request to create the block.
    ASSERT_TRUE(empty.model.missing);
    state._focusDocumentEnd();
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, empty.id}));
    state.dispose();
    EditorHarness other;
    DocumentEditorState gone(other.config(doc(para("a"))));
    gone.dispose();
    // Once the editor is disposed the call does nothing: it sets no caret, although the document
    // has a paragraph to put it in.
    gone._focusDocumentEnd();
    EXPECT_FALSE(gone.pendingCaret().has_value());
}

}  // namespace
}  // namespace present::testing
