// Selections across fields: document order, regions, spans shown as each field's share, cell
// selections instead of spans, widening over tables at a span's ends, clearing, select-all,
// and deleting a selection inside one field.

#include <gtest/gtest.h>

#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

// The text is spliced in as it stands, with no escaping, so a double quote in it would end the
// literal early; the tests pass plain letters and digits.
std::string para(const std::string& text) { return R"({ block :paragraph, content [ ")" + text + R"(" ] })"; }

// The cell's paragraph ends up three "children" steps below the table. The paths to cell fields
// further down spell out this nesting, so a change here must be made there too.
std::string oneCellTable(const std::string& text) {
    return R"({ block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ )" + para(text) + " ] } ] } ] }";
}

// Gives the controller's selection as "first-second", or "invalid" when it has none, so a failed
// expectation prints readable offsets.
std::string selectionOf(const EditorField& field) {
    const auto& s = field.controller.value().selection;
    return s ? std::to_string(s->first) + "-" + std::to_string(s->second) : "invalid";
}

TEST(Paths, CompareStepByStep) {
    struct Case {
        Path a;
        Path b;
        int sign;
    };
    // Index steps compare as numbers: 2 comes before 10, though as text "10" would come first. A
    // path that is a prefix of another comes before it, and the first differing step decides
    // whatever the lengths.
    const std::vector<Case> cases = {
        {{"content", 2}, {"content", 10}, -1},
        {{"content", 10}, {"content", 2}, 1},
        {{"content", 1}, {"content", 1, "children", 0}, -1},
        {{"content", 1, "children", 0}, {"content", 1}, 1},
        {{"content", 3}, {"notes", "a", "children", 0}, -1},
        {{"notes", "b"}, {"notes", "a"}, 1},
        {{"content", 1}, {"content", 1}, 0},
    };
    for (const Case& c : cases) {
        const int got = DocumentEditorState::_comparePaths(c.a, c.b);
        // Only the sign counts: a result of 7 gives 1 - 0 = 1 and one of -3 gives 0 - 1 = -1, so
        // the comparison may return any magnitude.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << addressOfPath(c.a) << " " << addressOfPath(c.b);
    }
    // A note is a region of its own, named by the first three steps however deep the path goes on.
    EXPECT_EQ(DocumentEditorState::_regionOf({"notes", "n", "children", 2, "children", 0}),
              (Path{"notes", "n", "children"}));
    EXPECT_EQ(DocumentEditorState::_regionOf({"content", 4}), (Path{"content"}));
    // Too short to name a note, the path falls back to the main content.
    EXPECT_EQ(DocumentEditorState::_regionOf({"notes"}), (Path{"content"}));
}

TEST(Span, OrderAndShares) {
    EditorHarness harness;
    std::string blocks;
    // Twelve paragraphs make index 10 exist, which numeric and textual order place differently.
    // The texts p2 and p3 are two characters long, which the shares below rely on.
    for (int i = 0; i < 12; ++i) {
        if (i > 0) blocks += ", ";
        std::string name = "p";
        name += std::to_string(i);
        blocks += para(name);
    }
    DocumentEditorState state(harness.config(doc(blocks)));
    // Made out of order: the order is by path, numerically.
    EditorField& ten = state.field({"content", 10}, "content");
    EditorField& two = state.field({"content", 2}, "content");
    EditorField& three = state.field({"content", 3}, "content");
    const auto order = state._order();
    // The order holds just the fields made so far, three here, not one for each of the twelve
    // paragraphs.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], &two);
    EXPECT_EQ(order[2], &ten);
    state.focus(two);
    // Made backwards, from the later field to the earlier. The shares still follow the document:
    // "two" from offset 1 to its end, "three" whole, "ten" from 0 to 1.
    state._select(ten, 1, two, 1);
    ASSERT_TRUE(state.span().has_value());
    EXPECT_EQ(selectionOf(two), "1-2");
    EXPECT_EQ(selectionOf(three), "0-2");
    EXPECT_EQ(selectionOf(ten), "0-1");
    // The focus end's field holds the focus.
    EXPECT_TRUE(two.focused);
    // The ends come in document order, so the start is the focus's field here, not the anchor's.
    const auto ends = state._spanEnds();
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ(ends->startField, &two);
    EXPECT_EQ(ends->endField, &ten);
    EXPECT_TRUE(ends->exact);
    // Clearing leaves a caret at each unfocused field's extent.
    state._clearSpan();
    EXPECT_FALSE(state.span().has_value());
    EXPECT_EQ(selectionOf(three), "2-2");
    EXPECT_EQ(selectionOf(ten), "1-1");
    // The focused field is the exception: it keeps its share as a selection of its own.
    EXPECT_EQ(selectionOf(two), "1-2");
}

TEST(Span, NeverAcrossRegionsAndCellsInsteadInOneTable) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(note(R"(notes { n { doc "a note", children [ { block :paragraph, content [ "note" ] } ] } }
        content [ { block :paragraph, content [ "ab" ] }, { block :table, name [ "" ], children [ { block :table-row, children [
            { block :table-cell, children [ { block :paragraph, content [ "x" ] } ] },
            { block :table-header, scope :column, children [ { block :paragraph, content [ "y" ] } ] } ] } ] } ])")));
    EditorField& text = state.field({"content", 0}, "content");
    EditorField& inNote = state.field({"notes", "n", "children", 0}, "content");
    EditorField& x = state.field({"content", 1, "children", 0, "children", 0, "children", 0}, "content");
    EditorField& y = state.field({"content", 1, "children", 0, "children", 1, "children", 0}, "content");
    state.focus(text);
    // One end lies in the main content and the other in a note, so neither a span nor a cell
    // selection results.
    state._select(text, 0, inNote, 2);
    EXPECT_FALSE(state.span().has_value());
    EXPECT_FALSE(state.cells().has_value());
    state._select(y, 0, x, 1);
    EXPECT_FALSE(state.span().has_value());
    ASSERT_TRUE(state.cells().has_value());
    // The 1 is the column of y, where the selection was begun; x's column and the only row are 0.
    // Two columns by one row make the count of 2.
    EXPECT_EQ(*state.cells(), (CellSelection{1, 0, 0, 0, {"content", 1}}));
    EXPECT_EQ(state._cellCount(), 2u);
    // A span replaces the cell selection.
    state._select(text, 0, x, 1);
    EXPECT_TRUE(state.span().has_value());
    EXPECT_FALSE(state.cells().has_value());
    // A new document drops both.
    state._run({command("insert-text", {{"at", DocumentPosition{{"content", 0}, "content", 0, 0}.node()}, {"text", Node::textOf("z")}})});
    // Checked first, since a refused edit would leave the document as it was and the next line
    // would test nothing.
    ASSERT_EQ(refusalOf(state), "");
    EXPECT_FALSE(state.span().has_value());
}

TEST(Span, EndsWidenOverTablesAtTheSpansEdges) {
    struct Case {
        const char* name;
        std::string blocks;
        Path anchor;
        Path focus;
        // start index and offset, end index and offset in the order; whether each field stays
        std::size_t startIndex, startOffset, endIndex, endOffset;
        // False stands for a null field pointer at that end; the index and offset are still filled
        // in.
        bool startField, endField;
    };
    // The table is block 1; then come row 0, cell 0 and the cell's first paragraph.
    const Path cell0{"content", 1, "children", 0, "children", 0, "children", 0};
    // In the first case the start in "xyz" moves back to offset 2, the end of "ab", while the end
    // stays at offset 1 of "cd". In the last nothing follows the table, so the end becomes offset
    // 3, after "xyz".
    const std::vector<Case> cases = {
        {"start in a table: the end of the field before it", para("ab") + ", " + oneCellTable("xyz") + ", " + para("cd"), cell0,
         {"content", 2}, 0, 2, 2, 1, true, true},
        {"end in a table: the start of the field after it", para("ab") + ", " + oneCellTable("xyz") + ", " + para("cd"),
         {"content", 0}, cell0, 0, 1, 2, 0, true, true},
        {"end in a table at the region's end: the table's last end", para("ab") + ", " + oneCellTable("xyz"), {"content", 0}, cell0,
         0, 1, 1, 3, true, false},
    };
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(doc(c.blocks)));
        for (const Path& p : {Path{"content", 0}, cell0, Path{"content", 2}}) {
            // The last case has no block 2, so its order holds two fields and the table's is index
            // 1.
            if (valueAt(state.document(), p)) state.field(p, "content");
        }
        EditorField* anchor = state.fieldById(DocumentEditorState::_idOf(c.anchor, "content"));
        EditorField* focus = state.fieldById(DocumentEditorState::_idOf(c.focus, "content"));
        ASSERT_TRUE(anchor && focus) << c.name;
        state.focus(*anchor);
        state._select(*anchor, 1, *focus, 1);
        const auto ends = state._spanEnds();
        ASSERT_TRUE(ends.has_value()) << c.name;
        EXPECT_EQ(ends->startIndex, c.startIndex) << c.name;
        EXPECT_EQ(ends->startOffset, c.startOffset) << c.name;
        EXPECT_EQ(ends->endIndex, c.endIndex) << c.name;
        EXPECT_EQ(ends->endOffset, c.endOffset) << c.name;
        EXPECT_EQ(ends->startField != nullptr, c.startField) << c.name;
        EXPECT_EQ(ends->endField != nullptr, c.endField) << c.name;
        // One end was moved in every case, so the ends are no longer those selected, unlike the
        // span between plain paragraphs above.
        EXPECT_FALSE(ends->exact) << c.name;
    }
}

TEST(Span, SelectAllSelectsTheRegion) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(note(R"(notes { n { doc "a note", children [ { block :paragraph, content [ "one" ] },
            { block :paragraph, content [ "two" ] } ] } }
        content [ { block :paragraph, content [ "ab" ] } ])")));
    EditorField& text = state.field({"content", 0}, "content");
    EditorField& one = state.field({"notes", "n", "children", 0}, "content");
    EditorField& two = state.field({"notes", "n", "children", 1}, "content");
    state.focus(one);
    selectIn(one, 1, 1);
    state._selectAll();
    ASSERT_TRUE(state.span().has_value());
    // From the start of "one" to offset 3, the end of "two"; the paragraph of the main content
    // stays out.
    EXPECT_EQ(*state.span(), (SpanSelection{one.id, 0, two.id, 3}));
    // A region of one field: the field's own text.
    state.focus(text);
    selectIn(text, 1, 1);
    // The note's span is dropped first, so the check below shows that select-all made no new one.
    state._clearSpan();
    state._selectAll();
    EXPECT_FALSE(state.span().has_value());
    EXPECT_EQ(selectionOf(text), "0-2");
}

TEST(DeleteSelection, InsideOneField) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(para("abcdef"))));
    EditorField& field = state.field({"content", 0}, "content");
    state.focus(field);
    // The selection runs backwards, from 4 to 1. The deletion takes "bcd" all the same and puts
    // the caret at the lower offset, 1.
    selectIn(field, 4, 1);
    const auto caret = state._deleteSelection();
    ASSERT_TRUE(caret.has_value());
    EXPECT_EQ(*caret, (std::pair{field.id, std::size_t{1}}));
    EXPECT_EQ(blocksOf(state.document(), {"content", 0, "content"}), velto(R"([ "aef" ])"));
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{1, 1, field.id}));
    // Nothing selected: nothing.
    selectIn(field, 1, 1);
    EXPECT_FALSE(state._deleteSelection().has_value());
    EXPECT_EQ(state.history().size(), 2u);
}

TEST(DeleteSelection, ARefusedDeletionStopsWhatFollows) {
    EditorHarness harness;
    DocumentEditor config = harness.config(doc(para("abcdef")));
    // This apply refuses every edit: it returns no document and one refusal, which refusalOf shows
    // as "locked: kept". It must be set before the configuration is moved into the state.
    config.apply = [](const Value&, const std::vector<Value>&, const EditContext&) {
        return EditAnswer{std::nullopt, std::nullopt, 0, {{"locked", {}, "kept"}}};
    };
    DocumentEditorState state(std::move(config));
    EditorField& field = state.field({"content", 0}, "content");
    state.focus(field);
    selectIn(field, 1, 4);
    // The missing caret tells the caller that nothing was deleted, just as with an empty
    // selection; the refusal recorded on the state tells the two apart.
    EXPECT_FALSE(state._deleteSelection().has_value());
    EXPECT_EQ(refusalOf(state), "locked: kept");
    EXPECT_EQ(state.refusal()->first, field.id);
    // The field's own text is compared too, so a refused deletion may not leave the field ahead of
    // the document.
    EXPECT_EQ(field.model.text, u"abcdef");
}

}  // namespace
}  // namespace present::testing
