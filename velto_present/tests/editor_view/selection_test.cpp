// Selections across the view's fields as the state keeps them: document order, regions, spans
// widened around tables, shares, and cell selections between cells of one table.

#include <gtest/gtest.h>

#include "services/services_fixture.hpp"
#include "velto_present/editor/editor_selection.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace present::testing {
namespace {

// before | table of 2 x 2 cells | after, and a note with two paragraphs.
const char* kDocument = R"(content [
  { block :paragraph, content [ "before" ] },
  { block :table, children [
    { block :table-row, children [
      { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
      { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] },
    { block :table-row, children [
      { block :table-cell, children [ { block :paragraph, content [ "a2" ] } ] },
      { block :table-header, children [ { block :paragraph, content [ "b2" ] } ] } ] } ] },
  { block :paragraph, content [ "after" ] } ],
  notes { n { children [ { block :paragraph, content [ "note one" ] }, { block :paragraph, content [ "note two" ] } ] } })";

const Path kBefore{"content", 0};
// The steps after content 1 are row, cell and the paragraph inside the cell, so a1 is row 0, cell
// 0 and b2 is row 1, cell 1. The fields belong to the paragraphs, not to the cells or the table.
const Path kA1{"content", 1, "children", 0, "children", 0, "children", 0};
const Path kB1{"content", 1, "children", 0, "children", 1, "children", 0};
const Path kA2{"content", 1, "children", 1, "children", 0, "children", 0};
const Path kB2{"content", 1, "children", 1, "children", 1, "children", 0};
const Path kAfter{"content", 2};
const Path kNote1{"notes", "n", "children", 0};
const Path kNote2{"notes", "n", "children", 1};

// The map holds bare addresses of what state.field returns, so a field must stay where it is while
// later ones are made, and the names are of use only as long as the state lives.
struct Fixture {
    Value document = note(kDocument);
    DocumentEditorState state{DocumentEditor{document, {}, proseLect(), {}, {}, {}, {}, {}}};
    std::map<std::string, EditorField*> byName;

    /// The fields of the names, made out of document order.
    explicit Fixture(std::vector<std::string> only = {}) {
        // The list is scrambled on purpose: a state that merely kept the order of creation would
        // put "after" first, and the order test would fail.
        const std::vector<std::pair<const char*, Path>> places = {{"after", kAfter}, {"b2", kB2},   {"a1", kA1},
                                                                  {"note2", kNote2}, {"before", kBefore},
                                                                  {"b1", kB1},       {"note1", kNote1}, {"a2", kA2}};
        for (const auto& [name, path] : places) {
            // An empty list of names means all eight fields; otherwise a block whose name is left
            // out stays in the document but gets no field.
            if (only.empty() || std::find(only.begin(), only.end(), name) != only.end()) {
                byName[name] = &state.field(path, "content");
            }
        }
    }
    std::string nameOf(const EditorField* f) {
        if (!f) return "none";
        for (const auto& [name, g] : byName) {
            if (g == f) return name;
        }
        // A field that the state lists but the fixture did not make shows up in a failed
        // comparison as a question mark.
        return "?";
    }
    // Both names must be among those the fixture was built with, because the map's entries are
    // dereferenced unchecked. The selection stays in the state afterwards, so later checks can
    // look at the fields themselves.
    std::optional<SpanEnds> span(const char* anchor, std::size_t anchorOffset, const char* focus, std::size_t focusOffset) {
        state._select(*byName[anchor], anchorOffset, *byName[focus], focusOffset);
        return state._spanEnds();
    }
};

TEST(EditorSelection, DocumentOrderFollowsPathsAndLeavesOutMissingBlocks) {
    Fixture f;
    // The content has blocks 0 to 2, so index 9 points at nothing. The field is still made, only
    // marked as missing; if the order listed it, a question mark would appear among the names.
    const EditorField& gone = f.state.field({"content", 9}, "content");
    EXPECT_TRUE(gone.model.missing);
    std::vector<std::string> names;
    for (const EditorField* field : f.state._order()) names.push_back(f.nameOf(field));
    // Cells come row by row, and the fields of the content come before those of the notes.
    EXPECT_EQ(names, (std::vector<std::string>{"before", "a1", "b1", "a2", "b2", "after", "note1", "note2"}));
}

TEST(EditorSelection, SpansWidenAroundTablesAndShareOut) {
    struct Case {
        const char* name;
        const char* anchor;
        std::size_t anchorOffset;
        const char* focus;
        std::size_t focusOffset;
        std::string start;  // field at the start end
        std::size_t startOffset;
        std::string end;
        std::size_t endOffset;
        // False when an end was moved out of a table, true when both ends stayed in their fields.
        // Clamping an offset does not count as a move.
        bool exact;
    };
    // An end inside a table moves to the nearest field outside it. With the focus in a2 the end
    // becomes offset 0 of "after"; with the anchor in b1 the start becomes offset 6 of "before",
    // which is the end of that six-letter text. An offset of 99 is cut to the length, 6 or 5.
    const std::vector<Case> cases = {
        {"plain forward", "before", 2, "after", 3, "before", 2, "after", 3, true},
        {"backward puts the earlier first", "after", 3, "before", 2, "before", 2, "after", 3, true},
        {"into a table takes it whole", "before", 2, "a2", 1, "before", 2, "after", 0, false},
        {"out of a table starts at the field before it", "b1", 1, "after", 4, "before", 6, "after", 4, false},
        {"offsets clamp to the text", "before", 99, "after", 99, "before", 6, "after", 5, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        const auto ends = f.span(c.anchor, c.anchorOffset, c.focus, c.focusOffset);
        ASSERT_TRUE(ends) << c.name;
        EXPECT_EQ(f.nameOf(ends->order[ends->startIndex].field), c.start) << c.name;
        EXPECT_EQ(ends->startOffset, c.startOffset) << c.name;
        EXPECT_EQ(f.nameOf(ends->order[ends->endIndex].field), c.end) << c.name;
        EXPECT_EQ(ends->endOffset, c.endOffset) << c.name;
        EXPECT_EQ(ends->exact, c.exact) << c.name;
    }
}

TEST(EditorSelection, ATableAtTheRegionsEdgeEndsInsideItWithNoFieldOutside) {
    // No field after the table: the span ends at the end of the table's last field.
    Fixture f({"before", "a1", "b1", "a2", "b2"});
    // The focus is in a1, yet the end lands in b2 at offset 2, the length of its text, so the
    // whole table is still covered. The null endField tells this case apart from an end that found
    // a field outside the table.
    const auto ends = f.span("before", 1, "a1", 1);
    ASSERT_TRUE(ends);
    EXPECT_EQ(f.nameOf(ends->order[ends->endIndex].field), "b2");
    EXPECT_EQ(ends->endOffset, 2u);
    EXPECT_EQ(ends->endField, nullptr);
    EXPECT_EQ(ends->startField, f.byName["before"]);
    // And no field before it: the span starts at offset 0 of the table's first field.
    Fixture g({"a1", "b1", "a2", "b2", "after"});
    const auto back = g.span("after", 2, "b1", 1);
    ASSERT_TRUE(back);
    EXPECT_EQ(g.nameOf(back->order[back->startIndex].field), "a1");
    EXPECT_EQ(back->startOffset, 0u);
    EXPECT_EQ(back->startField, nullptr);
}

TEST(EditorSelection, SharesCoverTheFieldsBetweenTheEnds) {
    Fixture f;
    const auto ends = f.span("before", 2, "after", 3);
    ASSERT_TRUE(ends);
    using Share = std::optional<std::pair<std::size_t, std::size_t>>;
    // The first field gives the part from its offset to its end, the last one the part up to its
    // offset, and those between give their whole text. A note lies in another region and has no
    // share at all, which differs from an empty share.
    const std::vector<std::pair<const char*, Share>> shares = {
        {"before", Share({2, 6})}, {"a1", Share({0, 2})}, {"b2", Share({0, 2})}, {"after", Share({0, 3})}, {"note1", Share()}};
    for (const auto& [name, share] : shares) {
        EXPECT_EQ(DocumentEditorState::_shareOf(*f.byName[name], *ends), share) << name;
        // The fields show their shares as their selections.
        if (share) {
            // Selecting through the state has already pushed the shares into the controllers, so
            // no further call is needed before reading them.
            EXPECT_EQ(f.byName[name]->controller.value().selection, share) << name;
        }
    }
}

TEST(EditorSelection, NoSpanWithinOneFieldOrAcrossRegions) {
    Fixture f;
    EXPECT_FALSE(f.span("before", 0, "before", 2));
    // The content and the notes are separate regions, and a span cannot reach from one into the
    // other.
    EXPECT_FALSE(f.span("before", 0, "note1", 2));
}

TEST(EditorSelection, CellSelectionsNeedTwoCellsOfOneTable) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t count;  // 0: no cell selection
    };
    // The count is that of the rectangle with the two cells as corners: a1 to b2 takes 2 columns
    // by 2 rows, so 4. Direction does not matter, as a2 to a1 shows. One cell alone, or an end
    // outside the table, gives no cell selection.
    const std::vector<Case> cases = {
        {"a1", "b2", 4}, {"a1", "b1", 2}, {"a2", "a1", 2}, {"a1", "a1", 0}, {"before", "a1", 0}, {"b2", "after", 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.state._select(*f.byName[c.a], 0, *f.byName[c.b], 1);
        EXPECT_EQ(f.state._cellCount(), c.count) << c.a << "-" << c.b;
        EXPECT_EQ(f.state.cells().has_value(), c.count > 0) << c.a << "-" << c.b;
        if (f.state.cells()) {
            EXPECT_EQ(f.state.cells()->table, (Path{"content", 1}));
        }
    }
    Fixture f;
    // Column and row count from 0, so the cell in the second row and second column is at 1, 1.
    const auto place = f.state._cellOf(*f.byName["b2"]);  // a header cell counts as a cell
    ASSERT_TRUE(place);
    EXPECT_EQ(place->column, 1);
    EXPECT_EQ(place->row, 1);
}

TEST(EditorSelection, BlocksOfAKindHoldTheirPaths) {
    const Value document = note(kDocument);
    EXPECT_EQ(blockOfKind(document, kB2, "table"), (Path{"content", 1}));
    // The result is the leading part of the path that ends at the enclosing block of that kind:
    // here the header cell, one level above the paragraph.
    EXPECT_EQ(blockOfKind(document, kB2, "table-header"), (Path{"content", 1, "children", 1, "children", 1}));
    EXPECT_EQ(blockOfKind(document, kAfter, "table"), std::nullopt);
    EXPECT_TRUE(under(kB2, {"content", 1}));
    EXPECT_FALSE(under(kAfter, {"content", 1}));
}

}  // namespace
}  // namespace present::testing
