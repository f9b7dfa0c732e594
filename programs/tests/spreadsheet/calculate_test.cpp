/*
 * Runs whole workbooks through f_spreadsheet_calculate and compares the printed result with an
 * exact string. A workbook is written as text, parsed by velto, calculated and printed by show, so
 * the order of entries counts as much as their content. The result has four lists: problems, the
 * order of columns and cells, the values computed by formulas, and the value at each grid
 * position.
 */
#include <gtest/gtest.h>

#include "support/velto.hpp"
#include "workbook.hpp"

namespace programs::testing {
namespace {

using namespace sheets;

// An ArgumentError raised by parsing or calculating becomes the result, so a rejected workbook
// fits the same table; other exceptions escape to the test.
std::string calculated(std::string_view workbook) {
    try {
        return show(f_spreadsheet_calculate(velto(workbook)));
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

TEST(SpreadsheetCalculate, DocumentedCases) {
    struct Row {
        std::string label, workbook, expected;
    };
    // Grid positions read sheet.column,row: Sales.2,1 is row 1 of the column at 2. In the reader
    // case x reads y, so y comes first although x stands further left. In the stale case only the
    // middle 1.5 differs from 1.50, as text and not in amount, which gives one problem. A column
    // at 1 with three rows covers rows 0 to 2: the cells at rows 2 and -1 are reported, the one at
    // row 3 is not. With a, b and c all at 0, b collides once and c twice, hence three
    // column-position entries.
    const std::vector<Row> rows = {
        {"no sheets", "{ arithmetic { scale 0, rounding :down } }", "[[],[],[],[]]"},
        {"no arithmetic", "{ sheets { } }", "invalid argument: expected integer"},
        {"two sheets at ordinal 0", "{ arithmetic { scale 0, rounding :down }, sheets { b { ordinal 0, rows 0 }, a { ordinal 0, rows 0 } } }",
         R"([[["sheet-ordinal","a"]],[],[],[]])"},
        {"ordinals 0 and 5", "{ arithmetic { scale 0, rounding :down }, sheets { a { ordinal 0, rows 0 }, b { ordinal 5, rows 0 } } }",
         R"([[["sheet-ordinal","sheets"]],[],[],[]])"},
        {"a reader after what it reads",
         "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 1, columns { "
         "x { at 0, type :number, values [2], formula { op :field, of { name :y } } }, y { at 1, type :number, values [2] }, "
         "z { at 2, type :number, values [1] } } } } }",
         R"([[],["s.y","s.x","s.z"],[["s.x",[["number","2"]]]],[["s.1,0",["number","2"]],["s.0,0",["number","2"]],["s.2,0",["number","1"]]]])"},
        {"a stale value in the problems, numbers as text",
         "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 3, columns { "
         "x { at 0, type :number, values [1.50, 1.5, 1.50], formula { op :literal, value 1.50 } } } } } }",
         R"([[["stale-value","s.x"]],["s.x"],[["s.x",[["number","1.50"],["number","1.50"],["number","1.50"]]]],)"
         R"([["s.0,0",["number","1.50"]],["s.0,1",["number","1.50"]],["s.0,2",["number","1.50"]]]])"},
        {"a cell on a column's row",
         "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 3, columns { a { at 1, type :number, values [1, 2, 3] } }, "
         "cells { c { at [1, 2], type :number, value 1 }, d { at [1, 3], type :number, value 1 }, e { at [1, -1], type :number, value 1 } } } } }",
         R"([[["cell-occupied","s.e"],["cell-occupied","s.c"]],[],[],[]])"},
        {"grid positions", "{ arithmetic { scale 0, rounding :down }, sheets { Sales { ordinal 0, rows 3, columns { amount { at 2, type :number, values [1, 2, 3] } } } } }",
         R"([[],["Sales.amount"],[],[["Sales.2,0",["number","1"]],["Sales.2,1",["number","2"]],["Sales.2,2",["number","3"]]]])"},
        {"every earlier collision counts",
         "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 0, columns { a { at 0, values [] }, b { at 0, values [] }, "
         "c { at 0, values [] } }, cells { a { at [5, 0], value null } } } } }",
         R"([[["column-position","s.b"],["column-position","s.c"],["column-position","s.c"],["name-collision","s.a"]],[],[],[]])"},
        {"lengths and types", "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 2, columns { a { at 0, values [1, \"x\", true] } } } } }",
         R"([[["column-length","s.a"],["column-type","s.a"],["column-type","s.a"],["column-type","s.a"]],[],[],[]])"},
        {"a null formula is no formula",
         "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 1, columns { a { at 0, type :number, values [1], formula null } } } } }",
         R"([[],["s.a"],[],[["s.0,0",["number","1"]]]])"},
        {"annotated position items",
         "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 1, cells { c { at [@p 4, @q 0], type :number, value 1 } } } } }",
         R"([[],["s.c"],[],[["s.4,0",["number","1"]]]])"},
    };
    for (const Row& r : rows) EXPECT_EQ(calculated(r.workbook), r.expected) << r.label;
}

TEST(SpreadsheetCalculate, DependencyProblemsPerRecord) {
    // One record can bring several problems. Cell c has no type, its formula reads a field outside
    // any column, and the name it reads is c itself, a cell, so three entries follow the one for
    // column a.
    EXPECT_EQ(calculated("{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 1, columns { a { at 0, values [1] } }, "
                         "cells { c { at [3, 0], value 1, formula { op :field, of { name :c } } } } }, t { ordinal 1, rows 0 } } }"),
              R"([[["column-type","s.a"],["column-type","s.c"],["row-context","s.c"],["not-a-column","s.c"]],[],[],[]])");
    // Sheet t exists, but the reference gives no column name, so the one problem is not-a-column.
    EXPECT_EQ(calculated("{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 1, columns { a { at 0, type :number, values [1], "
                         "formula { op :prior, of { sheet :t }, initial { op :literal, value 1 } } } } }, t { ordinal 1, rows 0 } } }"),
              R"([[["not-a-column","s.a"]],[],[],[]])");
}

}  // namespace
}  // namespace programs::testing
