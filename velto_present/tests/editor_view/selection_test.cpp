// Selections across fields: document order, regions, spans widened around tables, shares, and
// cell selections between cells of one table.

#include <gtest/gtest.h>

#include "services/services_fixture.hpp"
#include "velto_present/editor/editor_selection.hpp"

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
const Path kA1{"content", 1, "children", 0, "children", 0, "children", 0};
const Path kB1{"content", 1, "children", 0, "children", 1, "children", 0};
const Path kA2{"content", 1, "children", 1, "children", 0, "children", 0};
const Path kB2{"content", 1, "children", 1, "children", 1, "children", 0};
const Path kAfter{"content", 2};
const Path kNote1{"notes", "n", "children", 0};
const Path kNote2{"notes", "n", "children", 1};

struct Fixture {
    Value document = note(kDocument);
    DocumentEditorState state{DocumentEditor{document, {}, proseLect(), {}, {}, {}}};
    std::map<std::string, const EditorField*> byName;

    Fixture() {
        const std::vector<std::pair<const char*, Path>> places = {{"after", kAfter}, {"b2", kB2},   {"a1", kA1},
                                                                  {"note2", kNote2}, {"before", kBefore},
                                                                  {"b1", kB1},       {"note1", kNote1}, {"a2", kA2}};
        for (const auto& [name, path] : places) byName[name] = &state.field(path, "content");
    }
    std::vector<const EditorField*> order() {
        std::vector<const EditorField*> all;
        for (const auto& [name, f] : byName) all.push_back(f);
        return documentOrder(all);
    }
    std::string nameOf(const EditorField* f) {
        if (!f) return "none";
        for (const auto& [name, g] : byName) {
            if (g == f) return name;
        }
        return "?";
    }
};

TEST(EditorSelection, DocumentOrderFollowsPathsAndLeavesOutMissingBlocks) {
    Fixture f;
    std::vector<std::string> names;
    for (const EditorField* field : f.order()) names.push_back(f.nameOf(field));
    EXPECT_EQ(names, (std::vector<std::string>{"before", "a1", "b1", "a2", "b2", "after", "note1", "note2"}));
    const EditorField& gone = f.state.field({"content", 9}, "content");
    EXPECT_TRUE(gone.model.missing);
    EXPECT_EQ(documentOrder({&gone}).size(), 0u);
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
        bool exact;
    };
    const std::vector<Case> cases = {
        {"plain forward", "before", 2, "after", 3, "before", 2, "after", 3, true},
        {"backward puts the earlier first", "after", 3, "before", 2, "before", 2, "after", 3, true},
        {"within one table stays exact", "a1", 1, "b2", 1, "a1", 1, "b2", 1, true},
        {"into a table takes it whole", "before", 2, "a2", 1, "before", 2, "after", 0, false},
        {"out of a table starts at the field before it", "b1", 1, "after", 4, "before", 6, "after", 4, false},
        {"offsets clamp to the text", "before", 99, "after", 99, "before", 6, "after", 5, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        const auto order = f.order();
        const auto ends =
            spanEnds(f.document, Span{{f.byName[c.anchor], c.anchorOffset}, {f.byName[c.focus], c.focusOffset}}, order);
        ASSERT_TRUE(ends) << c.name;
        EXPECT_EQ(f.nameOf(order[ends->startIndex]), c.start) << c.name;
        EXPECT_EQ(ends->startOffset, c.startOffset) << c.name;
        EXPECT_EQ(f.nameOf(order[ends->endIndex]), c.end) << c.name;
        EXPECT_EQ(ends->endOffset, c.endOffset) << c.name;
        EXPECT_EQ(ends->exact, c.exact) << c.name;
    }
}

TEST(EditorSelection, ATableAtTheRegionsEdgeEndsInsideItWithNoFieldOutside) {
    // No field after the table: the span ends at the end of the table's last field.
    Fixture f;
    std::vector<const EditorField*> order;
    for (const char* name : {"before", "a1", "b1", "a2", "b2"}) order.push_back(f.byName[name]);
    const auto ends = spanEnds(f.document, Span{{f.byName["before"], 1}, {f.byName["a1"], 1}}, order);
    ASSERT_TRUE(ends);
    EXPECT_EQ(f.nameOf(order[ends->endIndex]), "b2");
    EXPECT_EQ(ends->endOffset, 2u);
    EXPECT_EQ(ends->endField, nullptr);
    EXPECT_EQ(ends->startField, f.byName["before"]);
    // And no field before it: the span starts at offset 0 of the table's first field.
    std::vector<const EditorField*> tail;
    for (const char* name : {"a1", "b1", "a2", "b2", "after"}) tail.push_back(f.byName[name]);
    const auto back = spanEnds(f.document, Span{{f.byName["after"], 2}, {f.byName["b1"], 1}}, tail);
    ASSERT_TRUE(back);
    EXPECT_EQ(f.nameOf(tail[back->startIndex]), "a1");
    EXPECT_EQ(back->startOffset, 0u);
    EXPECT_EQ(back->startField, nullptr);
}

TEST(EditorSelection, SharesCoverTheFieldsBetweenTheEnds) {
    Fixture f;
    const auto order = f.order();
    const auto ends = spanEnds(f.document, Span{{f.byName["a1"], 1}, {f.byName["b2"], 1}}, order);
    ASSERT_TRUE(ends);
    using Share = std::optional<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(ends->shareOf(f.byName["before"]), Share());
    EXPECT_EQ(ends->shareOf(f.byName["a1"]), Share({1, 2}));
    EXPECT_EQ(ends->shareOf(f.byName["b1"]), Share({0, 2}));
    EXPECT_EQ(ends->shareOf(f.byName["b2"]), Share({0, 1}));
    EXPECT_EQ(ends->shareOf(f.byName["after"]), Share());
}

TEST(EditorSelection, NoSpanWithinOneFieldOrWithAFieldOutOfOrder) {
    Fixture f;
    const auto order = f.order();
    EXPECT_FALSE(spanEnds(f.document, Span{{f.byName["a1"], 0}, {f.byName["a1"], 2}}, order));
    const EditorField& other = f.state.field({"content", 7}, "content");
    EXPECT_FALSE(spanEnds(f.document, Span{{f.byName["a1"], 0}, {&other, 0}}, order));
}

TEST(EditorSelection, CellSelectionsNeedTwoCellsOfOneTable) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<std::int64_t> count;
    };
    const std::vector<Case> cases = {
        {"a1", "b2", 4}, {"a1", "b1", 2}, {"a2", "a1", 2}, {"a1", "a1", std::nullopt},
        {"before", "a1", std::nullopt}, {"b2", "after", std::nullopt},
    };
    for (const Case& c : cases) {
        Fixture f;
        const auto cells = cellsBetween(f.document, *f.byName[c.a], *f.byName[c.b]);
        EXPECT_EQ(cells ? std::optional(cells->count()) : std::nullopt, c.count) << c.a << "-" << c.b;
        if (cells) {
            EXPECT_EQ(cells->table, (Path{"content", 1}));
        }
    }
    Fixture f;
    const auto place = cellOf(f.document, kB2);  // a header cell counts as a cell
    ASSERT_TRUE(place);
    EXPECT_EQ(place->column, 1);
    EXPECT_EQ(place->row, 1);
    const ViewCells cells{0, 1, 1, 0, {"content", 1}};
    EXPECT_TRUE(cells.holds(1, 0, {"content", 1}));
    EXPECT_FALSE(cells.holds(2, 0, {"content", 1}));
    EXPECT_FALSE(cells.holds(0, 0, {"content", 2}));
}

}  // namespace
}  // namespace present::testing
