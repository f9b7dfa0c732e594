// insert-table-row, insert-table-column, merge-cells, split-cell and insert-list-item.

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

// Rows of three cells and of a two-column cell plus one: three columns.
const char* kTable = R"({ content [ { block :table, children [
    { block :table-row, children [ { block :table-header, scope :column, children [ { block :paragraph, content [ "h0" ] } ] },
        { block :table-header, scope :column, children [ { block :paragraph, content [ "h1" ] } ] },
        { block :table-header, scope :column, children [ { block :paragraph, content [ "h2" ] } ] } ] },
    { block :table-row, children [ { block :table-cell, span { columns 2, rows 1 }, children [ { block :paragraph, content [ "a" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b" ] } ] } ] } ] } ] })";

// The text is pasted between the quotes as it stands, so it must hold no quote or backslash of its
// own; the plain letters the cases pass need no escaping.
std::string cell(const char* text) {
    return std::string(R"({ block :table-cell, children [ { block :paragraph, content [ ")") + text + R"(" ] } ] })";
}
// The shape expected of a body cell that a command makes: it already holds a paragraph, because
// the selection after an insert points into one. It carries no span, so it stands for one column
// and one row.
const std::string kEmpty = R"({ block :table-cell, children [ { block :paragraph, content [ "" ] } ] })";
// The header counterpart of kEmpty. It keeps scope :column, which the cases expect on a made
// header cell just as on the ones in kTable.
const std::string kEmptyHeader = R"({ block :table-header, scope :column, children [ { block :paragraph, content [ "" ] } ] })";

// Joins finished cell texts into one row. An empty list is allowed and gives a row with no
// children, which the merge cases need for a row whose cells were all swallowed by a span.
std::string row(const std::vector<std::string>& cells) {
    std::string out = "{ block :table-row, children [ ";
    // The separator goes before each cell but the first, so no trailing comma has to be removed.
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? ", " : "") + cells[i];
    return out + " ] }";
}
// Wraps rows in a document whose single block is the table. The table is therefore at [ "content",
// 0 ], row r at [ "content", 0, "children", r ], and a cell one "children" step deeper; the paths
// in the cases rely on this.
std::string table(const std::vector<std::string>& rows) {
    std::string out = "{ content [ { block :table, children [ ";
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? ", " : "") + rows[i];
    return out + " ] } ] }";
}

// Row width is counted in columns but the index for a column insert is counted in cells, and
// kTable tells the two apart: its second row has two cells that cover 2 + 1 = 3 columns.
TEST(EditTables, InsertRowAndColumn) {
    const std::string header0 = row({R"({ block :table-header, scope :column, children [ { block :paragraph, content [ "h0" ] } ] })",
                                     R"({ block :table-header, scope :column, children [ { block :paragraph, content [ "h1" ] } ] })",
                                     R"({ block :table-header, scope :column, children [ { block :paragraph, content [ "h2" ] } ] })"});
    const std::string spanned = R"({ block :table-cell, span { columns 2, rows 1 }, children [ { block :paragraph, content [ "a" ] } ] })";
    const std::string row1 = row({spanned, cell("b")});
    // The new row gets three cells although the row above it has only two, since the span of 2
    // counts as two columns.
    const std::string appended = table({header0, row1, row({kEmpty, kEmpty, kEmpty})});
    // Expected for index -4 with header true: a negative index is brought up to 0, so the row
    // lands before the existing header row and is made of header cells.
    const std::string headerFirst = table({row({kEmptyHeader, kEmptyHeader, kEmptyHeader}), header0, row1});
    const std::string noRows = table({row({kEmpty})});
    const std::string h0 = R"({ block :table-header, scope :column, children [ { block :paragraph, content [ "h0" ] } ] })";
    const std::string h1 = R"({ block :table-header, scope :column, children [ { block :paragraph, content [ "h1" ] } ] })";
    const std::string h2 = R"({ block :table-header, scope :column, children [ { block :paragraph, content [ "h2" ] } ] })";
    // Expected both without an index and with index 10. Each row is extended at its own end, and
    // the kind of cell follows the row: a header cell beside h2, a body cell after "b".
    const std::string columnAtEnd = table({row({h0, h1, h2, kEmptyHeader}), row({spanned, cell("b"), kEmpty})});
    // At index 0 the new cell goes in front of the spanning cell, whose span stays at 2 columns.
    const std::string columnAtFront = table({row({kEmptyHeader, h0, h1, h2}), row({kEmpty, spanned, cell("b")})});
    // Index 2 falls between h1 and h2 in the header row, but the second row has just two cells, so
    // there the new cell goes after "b". The position is not translated through the span.
    const std::string columnAt2 = table({row({h0, h1, kEmptyHeader, h2}), row({spanned, cell("b"), kEmpty})});
    // Each case gives a name, a document, a command, its arguments and the expected document or
    // refusal text, and may add the expected selection. For the appended row the selection is two
    // equal points in the paragraph of its first cell, hence children 2, 0, 0; for the row at the
    // front it is children 0, 0, 0.
    runCommandCases({
        {"a row at the end has the column count of cells", kTable, "insert-table-row", R"({ at [ [ "content", 0 ] ] })",
         appended.c_str(),
         R"([ [ [ "content", 0, "children", 2, "children", 0, "children", 0 ], "content", 0, 0 ],
              [ [ "content", 0, "children", 2, "children", 0, "children", 0 ], "content", 0, 0 ] ])",
         "none"},
        {"a header row at the front", kTable, "insert-table-row", R"({ at [ [ "content", 0 ] ], index -4, header true })",
         headerFirst.c_str(),
         R"([ [ [ "content", 0, "children", 0, "children", 0, "children", 0 ], "content", 0, 0 ],
              [ [ "content", 0, "children", 0, "children", 0, "children", 0 ], "content", 0, 0 ] ])"},
        {"a table without rows gets a row of one cell", R"({ content [ { block :table, children [ ] } ] })", "insert-table-row",
         R"({ at [ [ "content", 0 ] ] })", noRows.c_str()},
        {"a row into no table", kTable, "insert-table-row", R"({ at [ [ "content", 0, "children", 0 ] ] })",
         "no-block: that path is not a :table"},
        {"a column: a header row gets a header cell", kTable, "insert-table-column", R"({ at [ [ "content", 0 ] ] })",
         columnAtEnd.c_str(), "null"},
        {"a column at index 0", kTable, "insert-table-column", R"({ at [ [ "content", 0 ] ], index 0 })", columnAtFront.c_str()},
        {"index 10 on short rows goes to their ends", kTable, "insert-table-column", R"({ at [ [ "content", 0 ] ], index 10 })",
         columnAtEnd.c_str()},
        {"index 2: rows shorter than it take the cell at their end", kTable, "insert-table-column",
         R"({ at [ [ "content", 0 ] ], index 2 })", columnAt2.c_str()},
        {"a column into no table", R"({ content [ { block :paragraph } ] })", "insert-table-column", R"({ at [ [ "content", 0 ] ] })",
         "no-block: that path is not a :table"},
    });
    // Fresh names are used up from the outside in: "r" goes to the row, "c" to its cell and "p" to
    // the paragraph. Changing the order in which the command makes these blocks would change which
    // name each one gets.
    const Value named = apply(velto(R"({ content [ { block :table, children [ ] } ] })"),
                              command("insert-table-row", R"({ at [ [ "content", 0 ] ] })"), R"({ fresh [ "r", "c", "p" ] })");
    EXPECT_TRUE(sameDocument(named, R"({ content [ { block :table, children [ @r { block :table-row, children [
        @c { block :table-cell, children [ @p { block :paragraph, content [ "" ] } ] } ] } ] } ] })"))
        << show(named);
}

// Merging keeps the content of the addressed cell and drops that of the cells it covers. Splitting
// puts new cells in the covered places and does not bring old content back.
TEST(EditTables, MergeAndSplit) {
    const std::string grid = table({row({cell("a"), cell("b"), cell("c")}), row({cell("d"), cell("e"), cell("f")})});
    // Merging 2 by 2 from "b" removes "c" from the first row and "e" and "f" from the second, so
    // only "d" is left there. Their texts are not joined to "b".
    const std::string merged = table(
        {row({cell("a"), R"({ block :table-cell, children [ { block :paragraph, content [ "b" ] } ], span { columns 2, rows 2 } })"}),
         row({cell("d")})});
    // The first cell covers columns 0 and 1 of both rows, so the second row lists only "f", which
    // stands in column 2.
    const std::string spanning = table(
        {row({R"({ block :table-cell, span { columns 2, rows 2 }, children [ { block :paragraph, content [ "a" ] } ] })", cell("c")}),
         row({cell("f")})});
    // Splitting 2 by 2 makes 2 * 2 - 1 = 3 cells: one after "a", and two at the start of the
    // second row, ahead of "f", so that "f" keeps its column.
    const std::string split = table({row({cell("a"), kEmpty, cell("c")}), row({kEmpty, kEmpty, cell("f")})});
    // Mended: a span past the last row passes over the missing rows.
    const std::string tall = table(
        {row({R"({ block :table-cell, span { columns 1, rows 5 }, children [ { block :paragraph, content [ "a" ] } ] })"}),
         row({cell("b")})});
    // Of the five rows spanned only two exist, so one cell is made, before "b", and no rows are
    // added to the table.
    const std::string tallSplit = table({row({cell("a")}), row({kEmpty, cell("b")})});
    // Some expected texts are temporaries passed through c_str(); they live until the end of this
    // whole call, so the runner may read them but must not keep the pointers. The count 4000000000
    // does not fit a signed 32-bit integer and is expected back unchanged in the span, while the
    // emptied second row stays in place. With a span of 20000 columns, a split would need 19999
    // new cells and a new row 20000, and both are refused.
    runCommandCases({
        {"two by two at row 0, cell 1", grid.c_str(), "merge-cells",
         R"({ at [ [ "content", 0, "children", 0, "children", 1 ] ], columns 2, rows 2 })", merged.c_str(), "null"},
        {"defaults and a non-integer count give 1", grid.c_str(), "merge-cells",
         R"({ at [ [ "content", 0, "children", 0, "children", 2 ] ], columns "x" })",
         table({row({cell("a"), cell("b"),
                     R"({ block :table-cell, children [ { block :paragraph, content [ "c" ] } ], span { columns 1, rows 1 } })"}),
                row({cell("d"), cell("e"), cell("f")})})
             .c_str()},
        {"a span far past the table removes only what exists", grid.c_str(), "merge-cells",
         R"({ at [ [ "content", 0, "children", 0, "children", 0 ] ], columns 4000000000, rows 4000000000 })",
         table({row({R"({ block :table-cell, children [ { block :paragraph, content [ "a" ] } ],
                          span { columns 4000000000, rows 4000000000 } })"}),
                row({})})
             .c_str()},
        {"merge at a paragraph inside a cell", grid.c_str(), "merge-cells",
         R"({ at [ [ "content", 0, "children", 0, "children", 0, "children", 0 ] ], columns 2 })",
         "no-block: that path is not a table cell"},
        {"split two by two", spanning.c_str(), "split-cell", R"({ at [ [ "content", 0, "children", 0, "children", 0 ] ] })",
         split.c_str(), "null"},
        {"split of a span past the last row", tall.c_str(), "split-cell", R"({ at [ [ "content", 0, "children", 0, "children", 0 ] ] })",
         tallSplit.c_str()},
        {"split at nothing", grid.c_str(), "split-cell", R"({ at [ [ "content", 5 ] ] })", "no-block: that path is not a cell"},
        {"a row span outside a table",
         R"({ content [ { block :table-cell, span { columns 1, rows 2 }, children [ { block :paragraph } ] } ] })", "split-cell",
         R"({ at [ [ "content", 0 ] ] })", "document-edit: a cell spanning rows stands in a table"},
        {"a span too wide to split", table({row({R"({ block :table-cell, span { columns 20000, rows 1 }, children [ ] })"})}).c_str(),
         "split-cell", R"({ at [ [ "content", 0, "children", 0, "children", 0 ] ] })",
         "span-limit: that table's spans ask for more new cells than one edit makes"},
        {"a row too wide to make", table({row({R"({ block :table-cell, span { columns 20000 }, children [ ] })"})}).c_str(),
         "insert-table-row", R"({ at [ [ "content", 0 ] ] })",
         "span-limit: that table's spans ask for more new cells than one edit makes"},
    });
    // A header cell splits into header cells, each named from the fresh list.
    const std::string header = table({row({R"({ block :table-header, scope :column, span { columns 2 }, children [ ] })"})});
    // With rows left out the span counts as one row, so 2 columns make one new cell: "x" names
    // that cell and "y" its paragraph.
    const Value named = apply(velto(header), command("split-cell", R"({ at [ [ "content", 0, "children", 0, "children", 0 ] ] })"),
                              R"({ fresh [ "x", "y" ] })");
    // The original cell stays as the first of the two. It loses its span, takes no fresh name and
    // keeps its empty children, so only the made cell has a paragraph.
    EXPECT_TRUE(sameDocument(named, table({row({R"({ block :table-header, scope :column, children [ ] })",
                                                R"(@x { block :table-header, scope :column, children [ @y { block :paragraph, content [ "" ] } ] })"})})))
        << show(named);
}

// The most new cells one command makes, just inside and just outside.
TEST(EditTables, MadeCellLimit) {
    // Splits the only cell of a one-row table. The cell itself remains, so a span of n columns
    // asks for n - 1 new cells.
    auto splitting = [](std::int64_t columns) {
        const std::string doc = table({row({"{ block :table-cell, span { columns " + std::to_string(columns) + " }, children [ ] }"})});
        return apply(velto(doc), command("split-cell", R"({ at [ [ "content", 0, "children", 0, "children", 0 ] ] })"));
    };
    // A span of limit + 1 columns needs exactly the limit in new cells and must still pass.
    const Value inside = splitting(kMadeCellLimit + 1);
    // An ASSERT rather than an EXPECT, since it leaves the test at once and the lines below read a
    // document out of the result.
    ASSERT_FALSE(f_de_has(inside, "refused"));
    // Steps from the document to its first block, the table, then to the first row, and takes that
    // row's list of cells.
    const Value cells = f_de_get(f_de_items(f_de_get(f_de_items(f_de_get(member(inside, "document"), "content"))[0], "children"))[0],
                                 "children");
    // The count is the limit plus one because the original cell is among them.
    EXPECT_EQ(f_de_items(cells).size(), static_cast<std::size_t>(kMadeCellLimit + 1));
    // One more column needs limit + 1 new cells, and the whole command is refused with this as its
    // single refusal.
    EXPECT_EQ(refusals(splitting(kMadeCellLimit + 2)),
              std::vector<std::string>{"span-limit: that table's spans ask for more new cells than one edit makes"});
}

// The command must be given the list itself: a path to an item inside it is refused, not taken as
// a place to insert beside.
TEST(EditTables, InsertListItem) {
    const char* list = R"({ content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "a" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "b" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "c" ] } ] } ] } ] })";
    // Index 99 on three items is brought down to 3, so the new item comes last and the selection
    // path says children 3. Index 1 puts it between "a" and "b". These paths have one "children"
    // step fewer than those for tables, as a paragraph sits directly in its item.
    runCommandCases({
        {"index 99 appends a fourth item", list, "insert-list-item", R"({ at [ [ "content", 0 ] ], index 99 })",
         R"({ content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "a" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "b" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "c" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "" ] } ] } ] } ] })",
         R"([ [ [ "content", 0, "children", 3, "children", 0 ], "content", 0, 0 ],
              [ [ "content", 0, "children", 3, "children", 0 ], "content", 0, 0 ] ])"},
        {"index 1", list, "insert-list-item", R"({ at [ [ "content", 0 ] ], index 1 })",
         R"({ content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "a" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "b" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "c" ] } ] } ] } ] })",
         R"([ [ [ "content", 0, "children", 1, "children", 0 ], "content", 0, 0 ],
              [ [ "content", 0, "children", 1, "children", 0 ], "content", 0, 0 ] ])"},
        {"no list", list, "insert-list-item", R"({ at [ [ "content", 0, "children", 0 ] ] })", "no-block: that path is not a :list"},
    });
}

}  // namespace
}  // namespace programs::edit::testing
