// The table tools: the "Table" menu and its flags, inserting a table, rows, columns, splitting,
// and merging a selected rectangle or the caret's cell with its right-hand neighbour.

#include <gtest/gtest.h>

#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

// A table at content[1] after a paragraph; each cell holds paragraphs of the given texts.
Value tableOf(const std::vector<std::vector<std::vector<std::string>>>& rows) {
    // The leading paragraph takes content[0], which puts the table at content[1]. cell() and the
    // addresses spelled out in the tests rely on that place. The string stops inside the table's
    // open children list, so rows can be appended to it.
    std::string text = R"({ block :paragraph, content [ "before" ] }, { block :table, name [ "" ], children [ )";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The separator goes before an item rather than after it, so the first row gets none. The
        // std::string is needed because two plain C strings cannot be joined with +.
        text += (r ? ", " : "") + std::string("{ block :table-row, children [ ");
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            text += (c ? ", " : "") + std::string("{ block :table-cell, children [ ");
            for (std::size_t k = 0; k < rows[r][c].size(); ++k) {
                // The text goes between the quotes as it stands, so a caller's text must not hold
                // a quote itself. An empty text gives an empty paragraph, which the merge tests
                // depend on.
                text += (k ? ", " : "") + std::string(R"({ block :paragraph, content [ ")") + rows[r][c][k] + R"(" ] })";
            }
            text += " ] }";
        }
        text += " ] }";
    }
    return doc(text + " ] }");
}

// The path leads to a paragraph within a cell, not to the cell: cell(0, 1) is content, 1,
// children, 0, children, 1, children, 0. Only the table at content[1] can be reached this way.
Path cell(std::int64_t row, std::int64_t column, std::int64_t block = 0) {
    return {std::string("content"), std::int64_t{1}, std::string("children"), row, std::string("children"), column,
            std::string("children"), block};
}

TEST(TableMenu, ItemsFlagsAndTheButton) {
    struct Case {
        TableFlags flags;
        bool enabled;
        std::vector<bool> actions;  // insert, row, column, merge, split
    };
    // The flags stand in another order than the actions. Setting one flag at a time shows which
    // item it turns on: the first gives column, the second insert, the third merge, the fourth row
    // and the fifth split. One set flag is enough to enable the whole menu.
    const std::vector<Case> cases = {
        {{false, false, false, false, false}, false, {false, false, false, false, false}},
        {{true, false, false, false, false}, true, {false, false, true, false, false}},
        {{false, true, false, false, false}, true, {true, false, false, false, false}},
        {{false, false, true, false, false}, true, {false, false, false, true, false}},
        {{false, false, false, true, false}, true, {false, true, false, false, false}},
        {{false, false, false, false, true}, true, {false, false, false, false, true}},
        {{true, true, true, true, true}, true, {true, true, true, true, true}},
    };
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "a" ] })")));
    // Label, icon and action of the items, in the same order as Case::actions, because the loop
    // below uses one index for both lists and for the menu.
    const std::vector<std::vector<std::string>> items = {{"Insert table", "table", "insert"},
                                                         {"Add row", "rows", "row"},
                                                         {"Add column", "column", "column"},
                                                         {"Merge cells", "merge arrows", "merge"},
                                                         {"Split cell", "split arrows", "split"}};
    for (const Case& c : cases) {
        // The document holds no table, so what is enabled here follows from the flags passed in
        // and not from the caret's surroundings.
        const TableMenu menu = state._tableMenu(c.flags);
        EXPECT_EQ(menu.label, "Table");
        EXPECT_EQ(menu.icon, "table");
        EXPECT_EQ(menu.enabled, c.enabled);
        // This has to stop the test on a mismatch, since the loop would otherwise read past the
        // end of a shorter menu.
        ASSERT_EQ(menu.items.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(menu.items[i].label, items[i][0]);
            EXPECT_EQ(menu.items[i].icon, items[i][1]);
            // A disabled item keeps its label and icon and merely lacks an action, so the action
            // may be read only after the check below.
            EXPECT_EQ(menu.items[i].action.has_value(), c.actions[i]) << items[i][0];
            if (menu.items[i].action) {
                EXPECT_EQ(*menu.items[i].action, items[i][2]);
            }
        }
    }
    // The same empty flags are passed all three times, so the change in selected comes from the
    // button: one press turns it on, the next turns it off.
    EXPECT_FALSE(state._tableMenu({}).selected);
    state._pressTableButton();
    EXPECT_TRUE(state._tableMenu({}).selected);
    state._pressTableButton();
    EXPECT_FALSE(state._tableMenu({}).selected);
}

TEST(TableMenu, MergeIsEnabledByTwoSelectedCellsElseByTheOffers) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(tableOf({{{"a"}, {"b"}}, {{"c"}, {"d"}}})));
    EditorField& a = state.field(cell(0, 0), "content");
    EditorField& d = state.field(cell(1, 1), "content");
    state.focus(a);
    EditOffers offers;
    offers.commands = {"insert-table-row", "split-cell"};
    // With just the caret in a cell, the row and split commands on offer set their own flags,
    // while column and merge, not on offer, stay off. insertTable holds although no offered
    // command names it.
    TableFlags flags = state._tableFlags(offers, true);
    EXPECT_FALSE(flags.mergeCells);
    EXPECT_TRUE(flags.addRow);
    EXPECT_FALSE(flags.addColumn);
    EXPECT_TRUE(flags.insertTable);
    EXPECT_TRUE(flags.splitCell);
    // The offered command is one string including its second word. It enables merging while no
    // cells are selected.
    offers.commands.insert("merge-cells columns");
    EXPECT_TRUE(state._tableFlags(offers, false).mergeCells);
    offers.commands.erase("merge-cells columns");
    // With the merge offer withdrawn, only the selection can enable merging. Its ends at (0, 0)
    // and (1, 1) span two rows by two columns, hence four cells.
    state._select(a, 0, d, 0);
    ASSERT_TRUE(state.cells().has_value());
    EXPECT_EQ(state._cellCount(), 4u);
    EXPECT_TRUE(state._tableFlags(offers, false).mergeCells);
}

TEST(TableTools, InsertATableAfterTheParagraph) {
    EditorHarness harness;
    // The second paragraph shows that the table goes in between: the caret is in content[0], the
    // table lands at content[1] and "b" moves on to content[2].
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] })")));
    EditorField& field = state.field({"content", 0}, "content");
    state.focus(field);
    state._table("insert");
    ASSERT_EQ(refusalOf(state), "");
    // A new table has two rows of two cells, and each cell starts with one empty paragraph, which
    // gives the caret a place to go.
    const char* cellText = R"({ block :table-cell, children [ { block :paragraph, content [ "" ] } ] })";
    const std::string row = std::string("{ block :table-row, children [ ") + cellText + ", " + cellText + " ] }";
    const std::string table = R"({ block :table, name [ "" ], children [ )" + row + ", " + row + " ] }";
    EXPECT_EQ(harness.batches(), std::vector<std::string>{velto(R"([ [ "insert-block", { at [ [ "content", 1 ], "content", null, null ], block )" + table + " } ] ]")});
    EXPECT_EQ(blocksOf(state.document(), {"content", 1}), velto(table));
    EXPECT_EQ(blocksOf(state.document(), {"content", 2}), velto(R"({ block :paragraph, content [ "b" ] })"));
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, DocumentEditorState::_idOf(cell(0, 0), "content")}));
    // A path that does not end with an index has nowhere to insert after.
    FieldModel named = FieldModel::of(state.document(), {"content", 1}, "name");
    // The model is built from a real field and only its path is replaced, so the missing index is
    // what leaves the insertion empty.
    named.path = {"content"};
    EXPECT_FALSE(DocumentEditorState::_tableInsertion(named).has_value());
}

TEST(TableTools, RowsColumnsAndSplitsAtTheCaret) {
    struct Case {
        const char* action;
        const char* sent;
    };
    // The caret is in cell (0, 1). Row and column are sent with the table's address alone, while
    // split names the cell: the caret's path without its last two steps, the paragraph's.
    const std::vector<Case> cases = {
        {"row", R"([ [ "insert-table-row", { at [ [ "content", 1 ], "content", null, null ] } ] ])"},
        {"column", R"([ [ "insert-table-column", { at [ [ "content", 1 ], "content", null, null ] } ] ])"},
        {"split", R"([ [ "split-cell", { at [ [ "content", 1, "children", 0, "children", 1 ], "content", null, null ] } ] ])"},
    };
    // Each action gets its own harness and document, because the batches are compared whole and an
    // earlier action would have changed the table.
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(tableOf({{{"a"}, {"b"}}, {{"c"}, {"d"}}})));
        EditorField& field = state.field(cell(0, 1), "content");
        state.focus(field);
        state._table(c.action);
        EXPECT_EQ(harness.batches(), std::vector<std::string>{velto(c.sent)}) << c.action;
        // Outside a table nothing is sent.
        EditorField& before = state.field({"content", 0}, "content");
        state.focus(before);
        const std::size_t sent = harness.sent.size();
        state._table(c.action);
        EXPECT_EQ(harness.sent.size(), sent) << c.action;
    }
}

TEST(TableTools, RowAndColumnGrowTheTable) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(tableOf({{{"a"}, {"b"}}})));
    EditorField& field = state.field(cell(0, 0), "content");
    state.focus(field);
    state._table("row");
    state._table("column");
    ASSERT_EQ(refusalOf(state), "");
    const auto rows = Node::items(*valueAt(state.document(), {"content", 1, "children"}));
    ASSERT_EQ(rows.size(), 2u);
    // The table starts as one row of two cells. The row is added first, so the column must reach
    // the new row as well: two rows of 2 + 1 = 3 cells.
    for (const Value& row : rows) EXPECT_EQ(Node::items(*Node::member(Node::bare(row), "children")).size(), 3u);
}

TEST(TableTools, MergeWithoutACellSelectionKeepsTheRightHandCellsContent) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(tableOf({{{"a"}, {"b", "", "c"}, {"z"}}})));
    EditorField& field = state.field(cell(0, 0), "content");
    state.focus(field);
    state._table("merge");
    ASSERT_EQ(refusalOf(state), "");
    // The addresses follow the document as the earlier moves leave it. Once "b" has left index 0,
    // the right-hand cell holds "" and "c", so "c" is taken from index 1. The empty paragraph is
    // not moved, and the merge comes last, when the text is already in the caret's cell.
    EXPECT_EQ(harness.batches(), std::vector<std::string>{velto(R"([
        [ "move-block", { from [ [ "content", 1, "children", 0, "children", 1, "children", 0 ], "content", null, null ],
                          to [ [ "content", 1, "children", 0, "children", 0, "children", 1 ], "content", null, null ] } ],
        [ "move-block", { from [ [ "content", 1, "children", 0, "children", 1, "children", 1 ], "content", null, null ],
                          to [ [ "content", 1, "children", 0, "children", 0, "children", 2 ], "content", null, null ] } ],
        [ "merge-cells", { at [ [ "content", 1, "children", 0, "children", 0 ], "content", null, null ], columns 2 } ] ])")});
    EXPECT_EQ(blocksOf(state.document(), {"content", 1, "children", 0, "children", 0, "children"}),
              velto(R"([ { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] },
                         { block :paragraph, content [ "c" ] } ])"));
    // The third cell is the merged cell's neighbour now.
    EXPECT_EQ(blocksOf(state.document(), {"content", 1, "children", 0, "children", 1, "children"}),
              velto(R"([ { block :paragraph, content [ "z" ] } ])"));
}

TEST(TableTools, MergingARectangle) {
    // Two rows, three columns; each cell holds its letter and an empty paragraph, "e" holds two.
    const std::vector<std::vector<std::vector<std::string>>> rows = {{{"a", ""}, {"", "b"}, {"c"}},
                                                                     {{"d"}, {"e", "", "f"}, {""}}};
    // The cells are emptied row by row, left to right. The top-left cell already holds "a" and "",
    // so "b" goes to index 2 and "f" ends at 6. "f" is taken from index 1, not 2, because "e" has
    // left by then. The last cell has only an empty paragraph and sends no move.
    const char* moves = R"([
        [ "move-block", { from [ [ "content", 1, "children", 0, "children", 1, "children", 1 ], "content", null, null ],
                          to [ [ "content", 1, "children", 0, "children", 0, "children", 2 ], "content", null, null ] } ],
        [ "move-block", { from [ [ "content", 1, "children", 0, "children", 2, "children", 0 ], "content", null, null ],
                          to [ [ "content", 1, "children", 0, "children", 0, "children", 3 ], "content", null, null ] } ],
        [ "move-block", { from [ [ "content", 1, "children", 1, "children", 0, "children", 0 ], "content", null, null ],
                          to [ [ "content", 1, "children", 0, "children", 0, "children", 4 ], "content", null, null ] } ],
        [ "move-block", { from [ [ "content", 1, "children", 1, "children", 1, "children", 0 ], "content", null, null ],
                          to [ [ "content", 1, "children", 0, "children", 0, "children", 5 ], "content", null, null ] } ],
        [ "move-block", { from [ [ "content", 1, "children", 1, "children", 1, "children", 1 ], "content", null, null ],
                          to [ [ "content", 1, "children", 0, "children", 0, "children", 6 ], "content", null, null ] } ],
        [ "merge-cells", { at [ [ "content", 1, "children", 0, "children", 0 ], "content", null, null ], columns 3, rows 2 } ] ])";
    struct Case {
        const char* name;
        std::pair<std::int64_t, std::int64_t> anchor;  // row, column
        std::pair<std::int64_t, std::int64_t> focus;
    };
    // All three drags cover the same rectangle. In the last one the top row comes from the focus
    // and the left column from the anchor, so the corner has to be worked out for rows and columns
    // separately.
    const std::vector<Case> cases = {
        {"top-left to bottom-right", {0, 0}, {1, 2}},
        {"bottom-right to top-left", {1, 2}, {0, 0}},
        {"bottom-left to top-right", {1, 0}, {0, 2}},
    };
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(tableOf(rows)));
        EditorField& anchor = state.field(cell(c.anchor.first, c.anchor.second), "content");
        EditorField& focus = state.field(cell(c.focus.first, c.focus.second), "content");
        state.focus(anchor);
        state._select(anchor, 0, focus, 0);
        // Two rows by three columns. Checking this first makes sure the merge below works on the
        // rectangle and not on the caret's cell and its neighbour.
        ASSERT_EQ(state._cellCount(), 6u) << c.name;
        state._table("merge");
        ASSERT_EQ(refusalOf(state), "") << c.name;
        EXPECT_EQ(harness.batches(), std::vector<std::string>{velto(moves)}) << c.name;
        // Seven paragraphs: the target's own two, its empty one included, and the five moved in.
        EXPECT_EQ(blocksOf(state.document(), {"content", 1, "children", 0, "children", 0, "children"}),
                  velto(R"([ { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "" ] },
                             { block :paragraph, content [ "b" ] }, { block :paragraph, content [ "c" ] },
                             { block :paragraph, content [ "d" ] }, { block :paragraph, content [ "e" ] },
                             { block :paragraph, content [ "f" ] } ])"))
            << c.name;
        // The caret goes to the start of the merged cell's first paragraph, wherever the drag
        // began or ended.
        EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, DocumentEditorState::_idOf(cell(0, 0), "content")})) << c.name;
    }
}

}  // namespace
}  // namespace present::testing
