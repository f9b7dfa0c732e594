/*
 * Runs the spreadsheet program through dispatch and compares its answer, a pair of lists: the
 * findings as texts and the codes the program could decide. Most workbooks are written as velto
 * text and go through check, while typed arrays, floats, odd unit words and deep formulas are
 * built as nodes and handed to dispatch directly. Both lists are compared whole and in order, so a
 * changed message, path or reporting order fails a test just as a lost finding does. A code
 * missing from the decided list means that the program did not judge it, which differs from having
 * judged it and found nothing.
 */
#include <gtest/gtest.h>

#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"
#include "support/velto.hpp"
#include "workbook.hpp"

namespace programs::testing {
namespace {

using Texts = std::vector<std::string>;

// The order matters: the first test compares this list element by element with the program's own
// list of codes, and the lists built by without keep the same order.
const Texts kAllCodes = {"sheet-ordinal", "column-position", "cell-occupied", "column-length", "row-identity",
                         "column-type",   "name-collision",  "name-unknown",  "not-a-column",  "row-context",
                         "cycle",         "stale-value",     "unit-undeclared", "chart-view"};

// Walks kAllCodes rather than the argument, so the result stays in the program's order whatever
// order the exceptions are named in. A misspelt code would remove nothing and show up as a
// mismatch in the calling test.
Texts without(std::initializer_list<std::string> codes) {
    Texts out;
    for (const std::string& c : kAllCodes) {
        if (std::find(codes.begin(), codes.end(), c) == codes.end()) out.push_back(c);
    }
    return out;
}

// The decoded form of one dispatch result: item 0 of the answer becomes findings, each written as
// code, path and message in one text, and item 1 becomes decided.
struct Answer {
    Texts findings;
    Texts decided;
};

// Both arguments are velto text. The default context holds neither unit tables nor documents, so a
// workbook that uses a unit or a chart view reference leaves the matching code undecided unless
// the test passes a context.
Answer check(std::string_view workbook, std::string_view context = "{ }") {
    const Value answer = dispatch("@vocab/spreadsheet/v0", velto(workbook), velto(context));
    return {findingsOf(answer.items()[0]), textsOf(answer.items()[1])};
}

// A workbook of one sheet s with the given rows and members, at scale 2, half-even.
std::string book(std::string_view sheetMembers, int rows = 3) {
    // The arithmetic block is what allows stale-value to be decided; workbooks written by hand
    // without it leave that code out. With the default of three rows, a column needs exactly three
    // values to avoid a column-length finding.
    return "{ arithmetic { scale 2, rounding :half-even }, sheets { s { ordinal 0, rows " + std::to_string(rows) + ", " +
           std::string(sheetMembers) + " } } }";
}

// One row of a findings table; the label is printed on failure, since the cases share a single
// assertion.
struct ProgramCase {
    std::string label;
    std::string workbook;
    Texts findings;
};

// Compares findings only. A case whose point is that a code stays undecided has to call check
// itself and look at decided as well.
void runProgram(const std::vector<ProgramCase>& cases) {
    for (const ProgramCase& c : cases) EXPECT_EQ(check(c.workbook).findings, c.findings) << c.label;
}

// Shows how one fault withholds later codes. Checks that depend on resolved names or on a finished
// calculation are left undecided instead of being reported as passed.
TEST(SpreadsheetProgram, DecidedCodesOfTheDocumentedCases) {
    EXPECT_EQ(textsOf(spreadsheet::f_pg_spreadsheet_decided()), kAllCodes);
    // An empty workbook has no unit and no chart view, so those codes are decided even without
    // tables or documents. It has no arithmetic either, and that alone keeps stale-value out.
    const Answer empty = check("{ }");
    EXPECT_TRUE(empty.findings.empty());
    EXPECT_EQ(empty.decided, without({"stale-value"}));

    const Answer unknownSheet = check(book("columns { a { at 0, type :number, values [1, 2, 3], "
                                           "formula { op :field, of { name :b, sheet :nope } } } }"));
    EXPECT_EQ(unknownSheet.findings, Texts{"name-unknown @ sheets.s.columns.a.formula.of: names a sheet the workbook does not hold"});
    // With a name unresolved the formula graph is incomplete, so neither cycle nor stale-value is
    // decided, though the name check itself is.
    EXPECT_EQ(unknownSheet.decided, without({"cycle", "stale-value"}));

    const Answer cycle = check(book("columns { a { at 0, type :number, values [1, 2, 3], formula { op :field, of { name :b } } }, "
                                    "b { at 1, type :number, values [1, 2, 3], formula { op :field, of { name :a } } } }"));
    // Columns a and b read each other, yet the cycle gives a single finding, placed on a. The
    // cycle code counts as decided because the search ran to its end; the values cannot be
    // calculated, so stale-value does not.
    EXPECT_EQ(cycle.findings, Texts{"cycle @ sheets.s.columns.a.formula: is in a cycle"});
    EXPECT_EQ(cycle.decided, without({"stale-value"}));

    // The column has a unit but no formula, so the tables in the context are the one thing that
    // changes between the two runs below.
    const std::string withUnit = book("columns { a { at 0, type :number, unit :m, values [1, 2, 3] } }");
    const Answer noTables = check(withUnit);
    EXPECT_TRUE(noTables.findings.empty());
    EXPECT_EQ(noTables.decided, without({"unit-undeclared"}));
    // These three tables are enough to decide unit-undeclared. The binary-prefixes table that
    // UnitChecks also supplies is absent here, and the code is decided all the same.
    const std::string tables = "{ tables { \"@vocab/units/v0#base\" [ { unit :m, prefixes true } ], "
                               "\"@vocab/units/v0#common\" [ { unit :h, prefixes false } ], "
                               "\"@vocab/units/v0#prefixes\" [ { prefix \"k\" } ] } }";
    const Answer withTables = check(withUnit, tables);
    EXPECT_TRUE(withTables.findings.empty());
    EXPECT_EQ(withTables.decided, kAllCodes);
}

// Covers which values the reader admits and where its findings stand relative to the structure
// checks. In the first case the collision lies on the second sheet and still precedes the finding
// about the sheets as a whole.
TEST(SpreadsheetProgram, ReaderFindingsComeFirstAndInReadingOrder) {
    // Limits are tested on both sides. The largest and smallest 64-bit integers pass while
    // 9223372036854775808, one above the largest, is refused at index 2; exponents 4096 and -4096
    // pass while 4097 and -4097 do not. A value that is not admitted gives one finding and is not
    // reported again as being of the wrong declared type. The error words :na, :num and :value are
    // accepted in a number column.
    runProgram({
        {"collision before a sheet-ordinal finding on a later sheet",
         "{ sheets { a { ordinal 0, rows 0 }, b { ordinal 2, rows 0, columns { x { at 0, values [] } }, cells { x { at [1, 0], value 1 } } } } }",
         {"name-collision @ sheets.b.cells.x: is the name of a column of this sheet as well",
          "sheet-ordinal @ sheets: no sheet, or more than one, carries the ordinal of each place among the sheets",
          "sheet-ordinal @ sheets.b: carries an ordinal past the last of the sheets"}},
        {"an inadmissible cell value", book("cells { c { at [0, 0], type :text, value :other } }"),
         {"column-type @ sheets.s.cells.c.value: is not a value of any type this vocabulary admits"}},
        {"64-bit ints and error words",
         book("columns { a { at 0, type :number, values [9223372036854775807, -9223372036854775808, 9223372036854775808] }, "
              "b { at 1, type :number, values [:na, :num, :value] } }"),
         {"column-type @ sheets.s.columns.a.values.2: is not a value of any type this vocabulary admits"}},
        {"annotated decimal items are inadmissible; the exponent bound both sides",
         book("columns { a { at 0, type :number, values [1, 2, 3] } }, cells { "
              "d { at [5, 0], type :number, value 1e4096 }, e { at [6, 0], type :number, value 1e4097 }, "
              "f { at [7, 0], type :number, value 1e-4096 }, g { at [8, 0], type :number, value 1e-4097 } }"),
         {"column-type @ sheets.s.cells.e.value: is not a value of any type this vocabulary admits",
          "column-type @ sheets.s.cells.g.value: is not a value of any type this vocabulary admits"}},
    });
    // Typed arrays: tag 65 over six bytes is three numbers; five bytes or a little-endian tag are unreadable.
    using namespace sheets;
    // Builds a sheet of three rows with one number column around the given values node, so that a
    // typed array or a float reaches the program without passing through velto text.
    auto typed = [](Value values) {
        return dispatch("vocab/spreadsheet/v0", workbook({{"s", sheet(0, 3, {{"a", column(0, std::move(values), {{"type", Sym("number")}})}})}}),
                        TM({}));
    };
    // Six bytes at two bytes an item give three values, which matches the three rows, so neither a
    // length nor a type finding arises.
    EXPECT_TRUE(typed(Typed(65, "000100020003")).items()[0].items().empty());
    // The float takes a place in the list, so the length of three is right and the one finding
    // points at index 2. Floats are refused even in a column declared :number.
    EXPECT_EQ(findingsOf(typed(S({I(1), I(2), node::floating("f64", "3ff8000000000000")})).items()[0]),
              Texts{"column-type @ sheets.s.columns.a.values.2: is not a value of any type this vocabulary admits"});
    // Five bytes do not divide into two-byte items. The array then fails the row count and is
    // reported once under column-length, with no column-type finding for single items.
    EXPECT_EQ(findingsOf(typed(Typed(65, "0001000200")).items()[0]),
              Texts{"column-length @ sheets.s.columns.a.values: holds a number of values other than the sheet's rows"});
    EXPECT_EQ(findingsOf(typed(Typed(69, "010002000300")).items()[0]),
              Texts{"column-length @ sheets.s.columns.a.values: holds a number of values other than the sheet's rows"});
    // An annotation around the typed array does not hide it: its six bytes still read as three
    // numbers.
    EXPECT_EQ(findingsOf(typed(Ann(Typed(73, "fffe00010002"))).items()[0]), Texts{});
}

// Covers the checks that need no formula: places of sheets, columns and cells, lengths, identities
// and declared types. Several cases exist to fix the order of the findings, which follows sorted
// positions and names rather than the order of writing.
TEST(SpreadsheetProgram, StructureChecks) {
    // Turns a string of digits into sheets named a, b, c and so on, one digit per ordinal, so 011
    // gives a at 0, b at 1 and c at 1. Ordinals above 9 cannot be written this way. Spaces are
    // skipped, and a comma is left after the last sheet.
    auto sheetsOf = [](std::string_view ordinals) {
        std::string out = "{ sheets { ";
        char name = 'a';
        for (char c : ordinals) {
            if (c == ' ') continue;
            out += std::string(1, name++) + " { ordinal " + std::string(1, c) + ", rows 0 }, ";
        }
        return out + "} }";
    };
    // Reported once for each place that does not have exactly one sheet. For 0 1 1, place 1 has
    // two sheets and place 2 has none, hence two findings. For 0 7 7, places 1 and 2 are both
    // empty, and a single further finding names b, the first sheet past the end; c, with the same
    // ordinal, is not named. An ordinal that is missing or too large for 64 bits counts as 0.
    const std::string noPlace = "sheet-ordinal @ sheets: no sheet, or more than one, carries the ordinal of each place among the sheets";
    // A cell's at is column, then row. Columns are taken by position, then name, and the first
    // keeps the place: x and y lack a position and share 0, so y is reported before b, which
    // shares 2 with a. Rows 3 and -1 lie outside a column of three rows, so cells d and e are
    // free. Cell g gets one finding, for meeting f, and not a second for the column beneath.
    // Repeated identities are grouped by text, so the a at index 3 comes before the b at index 2.
    runProgram({
        {"ordinals 0 1 1", sheetsOf("011"), {noPlace, noPlace}},
        {"ordinals 0 5", sheetsOf("05"), {noPlace, "sheet-ordinal @ sheets.b: carries an ordinal past the last of the sheets"}},
        {"ordinals 0 7 7", sheetsOf("077"), {noPlace, noPlace, "sheet-ordinal @ sheets.b: carries an ordinal past the last of the sheets"}},
        {"no sheets", "{ }", {}},
        {"equal ordinals sort by name, upper case first",
         "{ sheets { a { ordinal 7, rows 0 }, B { ordinal 7, rows 0 } } }",
         {noPlace, noPlace, "sheet-ordinal @ sheets.B: carries an ordinal past the last of the sheets"}},
        {"a name before the longer names it begins",
         "{ sheets { ab { ordinal 9, rows 0 }, a { ordinal 9, rows 0 } } }",
         {noPlace, noPlace, "sheet-ordinal @ sheets.a: carries an ordinal past the last of the sheets"}},
        {"missing and oversized ordinals read as 0",
         "{ sheets { a { rows 0 }, b { ordinal 9223372036854775808, rows 0 }, c { ordinal 2, rows 0 } } }",
         {noPlace, noPlace}},
        {"two columns at one position",
         book("columns { b { at 2, values [1, 2, 3], type :number }, a { at 2, values [1, 2, 3], type :number }, "
              "x { values [1, 2, 3], type :number }, y { values [1, 2, 3], type :number } }"),
         {"column-position @ sheets.s.columns.y: sits at a column another column of this sheet already occupies",
          "column-position @ sheets.s.columns.b: sits at a column another column of this sheet already occupies"}},
        {"cells on a column's rows",
         book("columns { a { at 2, values [1, 2, 3], type :number }, k { at 1, values [1, 2, 3], type :number } }, cells { "
              "c { at [2, 0], value 1, type :number }, d { at [2, 3], value 1, type :number }, e { at [2, -1], value 1, type :number }, "
              "f { at [1, 1], value 1, type :number }, g { at [1, 1], value 1, type :number } }"),
         {"cell-occupied @ sheets.s.cells.f: sits on a row of a column",
          "cell-occupied @ sheets.s.cells.g: sits where another cell already sits",
          "cell-occupied @ sheets.s.cells.c: sits on a row of a column"}},
        {"lengths", book("columns { a { at 0, values [1, 2, 3, 4], type :number }, b { at 1, type :number } }"),
         {"column-length @ sheets.s.columns.a.values: holds a number of values other than the sheet's rows",
          "column-length @ sheets.s.columns.b.values: holds a number of values other than the sheet's rows"}},
        {"identities repeated", book("identities [\"x\", \"y\", \"x\", \"x\"]", 4),
         {"row-identity @ sheets.s.identities.2: repeats an identity an earlier row of the sheet holds",
          "row-identity @ sheets.s.identities.3: repeats an identity an earlier row of the sheet holds"}},
        {"identities grouped in byte order", book("identities [\"b\", \"a\", \"b\", \"a\"]", 4),
         {"row-identity @ sheets.s.identities.3: repeats an identity an earlier row of the sheet holds",
          "row-identity @ sheets.s.identities.2: repeats an identity an earlier row of the sheet holds"}},
        {"identities with an int and the wrong count", book("identities [\"b\", 1, \"b\"]", 4),
         {"row-identity @ sheets.s.identities: holds a number of identities other than the sheet's rows",
          "row-identity @ sheets.s.identities.2: repeats an identity an earlier row of the sheet holds"}},
        {"types", book("columns { a { at 0, type :number, values [1, null, :na, \"x\"] } }, cells { c { at [5, 0], type :date, value true }, "
                       "u { at [6, 0], type @t :text, value \"x\" } }", 4),
         {"column-type @ sheets.s.columns.a.values.3: is not of the declared type",
          "column-type @ sheets.s.cells.c.value: is not of the declared type",
          "column-type @ sheets.s.cells.u.value: is not of the declared type"}},
    });
}

// Covers how formula operands resolve. The path in a finding leads to the operand at fault, such
// as formula.of or formula.b.terms.1.of, and findings follow the operands depth first, a before b
// and terms by index.
TEST(SpreadsheetProgram, NameChecks) {
    // Puts the formula on a column with the given name at position 2, next to a number column a, a
    // boolean column ok and a cell c. The cell stands in column 9, clear of the others, so the
    // formula can name it without causing a position finding.
    auto formula = [](std::string_view node, std::string_view f) {
        return book("columns { a { at 0, type :number, values [1, 2, 3] }, ok { at 1, type :boolean, values [true, true, true] }, " +
                    std::string(node) + " { at 2, type :number, values [1, 2, 3], formula " + std::string(f) +
                    " } }, cells { c { at [9, 0], type :number, value 1 } }");
    };
    // Puts the formula on a cell instead. A cell has no current row, so :row and a :prior without
    // a name are refused here although a column may use them.
    auto cellFormula = [](std::string_view f) {
        return book("columns { a { at 0, type :number, values [1, 2, 3] } }, cells { c { at [9, 0], type :number, value 1, formula " +
                    std::string(f) + " } }");
    };
    // In the :row case the names are sound and the calculation runs; the stored 1, 2, 3 are stale
    // on all three rows, which a row number counted from one would have matched. A reference that
    // names both a missing sheet and a column gives only the finding about the sheet.
    runProgram({
        {"row in a cell", cellFormula("{ op :row }"), {"row-context @ sheets.s.cells.c.formula: reads the current row, and a cell's formula has none"}},
        {"row in a column", formula("x", "{ op :row }"), {"stale-value @ sheets.s.columns.x.values.0: carries a value that differs from the one its formula resolves to",
                                                          "stale-value @ sheets.s.columns.x.values.1: carries a value that differs from the one its formula resolves to",
                                                          "stale-value @ sheets.s.columns.x.values.2: carries a value that differs from the one its formula resolves to"}},
        {"nameless prior of another sheet", formula("x", "{ op :prior, of { sheet :t }, initial { op :literal, value 1 } }"),
         {"not-a-column @ sheets.s.columns.x.formula.of: a :prior with no name reads this column, and cannot name another sheet"}},
        {"nameless prior in a cell", cellFormula("{ op :prior, of { }, initial { op :literal, value 1 } }"),
         {"row-context @ sheets.s.cells.c.formula.of: reads the current row, and a cell's formula has none"}},
        {"missing sheet wins over the name", formula("x", "{ op :field, of { name :a, sheet :t } }"),
         {"name-unknown @ sheets.s.columns.x.formula.of: names a sheet the workbook does not hold"}},
        {"missing name", formula("x", "{ op :cell, of { name :zz } }"),
         {"name-unknown @ sheets.s.columns.x.formula.of: names something the sheet does not hold"}},
        {"field of a cell", formula("x", "{ op :field, of { name :c } }"),
         {"not-a-column @ sheets.s.columns.x.formula.of: reads a column at the current row, and this is a cell"}},
        {"aggregate of a cell", formula("x", "{ op :sum, over { name :c } }"),
         {"not-a-column @ sheets.s.columns.x.formula.over: is a cell, and this operand names a column"}},
        {"where not boolean", formula("x", "{ op :sum, over { name :a }, where { name :a } }"),
         {"not-a-column @ sheets.s.columns.x.formula.where: selects rows, and is not of type :boolean"}},
        // The calculator reads no name either and refuses the workbook: nothing is reported.
        {"a text name reads as nameless", formula("x", "{ op :field, of { name \"a\" } }"), {}},
        {"walk order", formula("x", "{ op :subtract, a { op :cell, of { name :p } }, b { op :add, terms [ { op :cell, of { name :q } }, "
                                    "{ op :cell, of { name :r } } ] } }"),
         {"name-unknown @ sheets.s.columns.x.formula.a.of: names something the sheet does not hold",
          "name-unknown @ sheets.s.columns.x.formula.b.terms.0.of: names something the sheet does not hold",
          "name-unknown @ sheets.s.columns.x.formula.b.terms.1.of: names something the sheet does not hold"}},
    });
    // A where column of another sheet than its over column, and not boolean: two findings, the sheet first.
    const std::string twoSheets =
        "{ arithmetic { scale 0, rounding :down }, sheets { s { ordinal 0, rows 1, columns { a { at 0, type :number, values [1] }, "
        "x { at 1, type :number, values [1], formula { op :sum, over { name :a }, where { name :w, sheet :t } } } } }, "
        "t { ordinal 1, rows 1, columns { w { at 0, type :number, values [1] } } } } }";
    // The two tests on a where operand are independent: w is on sheet t while a is on s, and w is
    // of type :number, so the same path is reported twice.
    EXPECT_EQ(check(twoSheets).findings,
              (Texts{"not-a-column @ sheets.s.columns.x.formula.where: is a column of another sheet than the column it is read against",
                     "not-a-column @ sheets.s.columns.x.formula.where: selects rows, and is not of type :boolean"}));
}

// Covers the two checks that need the formula graph: cycles first, then the comparison of stored
// values with calculated ones.
TEST(SpreadsheetProgram, CyclesAndStaleValues) {
    // The percent sign marks where the path goes. It must stay in the text, because staleAt
    // replaces at the position found, and replacing at a position that was not found throws.
    const std::string stale = "stale-value @ sheets.s.%: carries a value that differs from the one its formula resolves to";
    // Works on a copy, so the template can be used again for the next path.
    auto staleAt = [&](std::string_view where) {
        std::string s = stale;
        return s.replace(s.find('%'), 1, where);
    };
    // Stored 0, 1, 2 is stale on all three rows because :prior reads the calculated value above:
    // the rows come to 0+1=1, 1+1=2 and 2+1=3. Reading stored values would give 0+1=1 on the
    // second row and hide that finding. The running total gives 0+1=1, 1+2=3, 3+3=6 and matches. A
    // column that merely reads from a cycle is not reported. Values are compared with their
    // written scale, so 3.50 differs from 3.5, while a blank equals a blank.
    runProgram({
        {"prior of itself is no edge", book("columns { a { at 0, type :number, values [0, 1, 2], formula "
                                            "{ op :add, terms [ { op :prior, of { name :a }, initial { op :literal, value 0 } }, "
                                            "{ op :literal, value 1 } ] } } }"),
         {staleAt("columns.a.values.0"), staleAt("columns.a.values.1"), staleAt("columns.a.values.2")}},
        {"running total up to date", book("columns { a { at 0, type :number, values [1, 2, 3] }, r { at 1, type :number, values [1, 3, 6], formula "
                                          "{ op :add, terms [ { op :prior, of { }, initial { op :literal, value 0 } }, "
                                          "{ op :field, of { name :a } } ] } } }"),
         {}},
        {"field of itself", book("columns { a { at 0, type :number, values [1, 2, 3], formula { op :field, of { name :a } } } }"),
         {"cycle @ sheets.s.columns.a.formula: is in a cycle"}},
        {"a reader of a cycle is not on it",
         book("columns { a { at 0, type :number, values [1, 2, 3], formula { op :field, of { name :b } } }, "
              "b { at 1, type :number, values [1, 2, 3], formula { op :field, of { name :a } } }, "
              "c { at 2, type :number, values [1, 2, 3], formula { op :field, of { name :a } } } }"),
         {"cycle @ sheets.s.columns.a.formula: is in a cycle"}},
        {"trailing zero differs", book("cells { c { at [0, 0], type :number, value 3.50, formula { op :literal, value 3.5 } } }"),
         {staleAt("cells.c.value")}},
        {"one stale row", book("columns { a { at 0, type :number, values [1, 2, 3] }, b { at 1, type :number, values [2, 4, 7], formula "
                               "{ op :add, terms [ { op :field, of { name :a } }, { op :field, of { name :a } } ] } } }"),
         {staleAt("columns.b.values.2")}},
        {"blanks match blanks", book("cells { c { at [0, 0], value null, formula { op :literal, value null } }, "
                                     "d { at [1, 0], value null, formula { op :literal, value 1 } } }"),
         {"stale-value @ sheets.s.cells.d.value: carries a value that differs from the one its formula resolves to"}},
    });
}

// Checks the spelling of unit words against the tables of the context and the units the workbook
// declares, then checks that tables which cannot be used withhold the code.
TEST(SpreadsheetProgram, UnitChecks) {
    // The flags drive the cases below: m takes prefixes, so km and dam pass, while h does not, so
    // kh fails. Ki is tied to B, so KiB passes and Kim fails. One prefix is written as text and
    // one as a symbol, and both have to work.
    const std::string tables = "{ tables { \"@vocab/units/v0#base\" [ { unit :m, prefixes true }, { unit :s, prefixes true }, "
                               "{ unit :N, prefixes true }, { unit :kg, prefixes false } ], "
                               "\"@vocab/units/v0#common\" [ { unit :h, prefixes false }, { unit :B, prefixes false } ], "
                               "\"@vocab/units/v0#prefixes\" [ { prefix \"k\" }, { prefix :da } ], "
                               "\"@vocab/units/v0#binary-prefixes\" [ { prefix \"Ki\", attaches-to \"B\" } ] } }";
    struct Row {
        const char* unit;
        bool ok;
    };
    // A word has one accepted spelling. Parts are joined by dots in byte order without repeats, so
    // N.m passes while m.N, m.kg and m.m fail. An exponent follows directly and must be a 64-bit
    // integer other than 0 or 1 without a leading zero, so m9223372036854775807 passes and the
    // next number up fails. The workbook's own unit takes an exponent, as in own2, but no prefix,
    // as kown shows.
    const std::vector<Row> rows = {
        {"km", true},      {"m.s-1", true},      {"kg.m.s-2", true},  {"N.m", true},     {"KiB", true},
        {"dam", true},     {"own", true},        {"own2", true},      {"m9223372036854775807", true},
        {"m-9223372036854775808", true},         {"m9223372036854775808", false},      {"m-9223372036854775809", false},
        {"m10000000000000000000", false},        {"m/s", false},      {"m s", false},    {"m.s^-1", false},
        {"s-1.m", false},  {"m1", false},        {"m01", false},      {"m0", false},     {"m.m", false},
        {".m", false},     {"m.", false},        {"m..s", false},     {"m.kg", false},   {"m.N", false},
        {"Kim", false},    {"kown", false},      {"kkm", false},      {"kh", false},     {"2", false},
        {"m-", false},     {"m2x", false},       {"(m)", false},      {"m*s", false},
    };
    for (const Row& r : rows) {
        using namespace sheets;
        // The unit is built as a symbol node, so words with spaces, slashes or brackets reach the
        // check exactly as listed. The sheet has no rows and the column no values, which keeps
        // other findings away.
        const Value wb = with({{"units", TM({{"own", TM({})}})}, {"sheets", TM({{"s", sheet(0, 0, {{"a", column(0, S({}), {{"unit", Sym(r.unit)}})}})}})}}, {});
        const Value answer = dispatch("vocab/spreadsheet/v0", wb, velto(tables));
        const Answer a{findingsOf(answer.items()[0]), textsOf(answer.items()[1])};
        EXPECT_EQ(a.findings.empty(), r.ok) << r.unit;
        if (!r.ok) {
            EXPECT_EQ(a.findings, Texts{"unit-undeclared @ sheets.s.columns.a.unit: is not a unit word, or not spelled canonically"}) << r.unit;
        }
        // A rejected word still counts as decided: the tables were usable and the check gave its
        // answer. Only stale-value is absent, because this workbook has no arithmetic.
        EXPECT_EQ(a.decided, without({"stale-value"})) << r.unit;
    }
    // Unusable tables leave the code undecided without a finding.
    const std::string wb = "{ sheets { s { ordinal 0, rows 0, columns { a { at 0, values [], unit :m } } } } }";
    // The contexts have no tables, an empty base table, and a row of the common table without its
    // prefixes flag. In the last one m itself is listed properly, so one bad row elsewhere is
    // enough to withhold the code.
    for (const char* context :
         {"{ }", "{ tables { \"@vocab/units/v0#base\" [ ], \"@vocab/units/v0#common\" [ { unit :h, prefixes false } ], "
                 "\"@vocab/units/v0#prefixes\" [ { prefix \"k\" } ] } }",
          "{ tables { \"@vocab/units/v0#base\" [ { unit :m, prefixes true } ], \"@vocab/units/v0#common\" [ { unit :h } ], "
          "\"@vocab/units/v0#prefixes\" [ { prefix \"k\" } ] } }"}) {
        const Answer a = check(wb, context);
        EXPECT_TRUE(a.findings.empty()) << context;
        EXPECT_EQ(a.decided, without({"unit-undeclared", "stale-value"})) << context;
    }
}

// A chart's view refers to a block in another document, and that block may mark its conforms
// reference as external. This test fixes which annotation is accepted there.
TEST(SpreadsheetProgram, ChartViewDeclaredAsExternal) {
    using namespace sheets;
    // Builds a context with one document holding the block p, whose conforms reference carries the
    // given annotation, plus the workbook's own entry. That entry is found by the name book and
    // carries the identity wb, which is what the block's of must refer to.
    auto context = [&](Value annotation) {
        const Value doc = TM({{"y", Ann(TM({{"conforms", Ann(Ref("vocab/presentation/v0"), {annotation})}, {"over", Ref("vocab/spreadsheet/v0")},
                                            {"of", Ref("wb")}, {"emits", Sym("picture")}}), {Ident("p")})}});
        return TM({{"documents", S({doc})}, {"document", TM({{"book", Ann(TM({}), {Ident("wb")})}})}, {"name", T("book")}});
    };
    const Value wb = velto("{ sheets { s { ordinal 0, rows 0, charts [ { view -> @p } ] } } }");
    // With :external the block is well formed and meets the view's requirements, so there is no
    // finding and chart-view is decided.
    const Value external = dispatch("vocab/spreadsheet/v0", wb, context(Sym("external")));
    EXPECT_TRUE(external.items()[0].items().empty());
    EXPECT_EQ(textsOf(external.items()[1]), without({"stale-value"}));
    // Another annotation makes the declaration malformed: the block is passed over, undecided.
    const Value other = dispatch("vocab/spreadsheet/v0", wb, context(Sym("internal")));
    EXPECT_TRUE(other.items()[0].items().empty());
    EXPECT_EQ(textsOf(other.items()[1]), without({"stale-value", "chart-view"}));
}

// Tells apart a view that was judged and found wrong, which gives findings, from one that could
// not be judged, which leaves chart-view undecided without a finding.
TEST(SpreadsheetProgram, ChartChecks) {
    const std::string wb = "{ sheets { s { ordinal 0, rows 0, charts [ { view -> @p } ] } } }";
    // Two blocks carry the identity p. The first is malformed, since its conforms is a number, so
    // the search has to go on to the second, which is sound.
    const std::string documents = "documents [ { x @p { conforms 5 }, y @p { conforms -> @vocab/presentation/v0, "
                                  "over -> @vocab/spreadsheet/v0, of -> @wb, emits :picture } } ]";
    // Gives the workbook the identity wb. Without it the block's of has nothing to be compared
    // with, and the case lacking it stays undecided.
    const std::string own = "document { book @wb { } }, name \"book\"";
    struct Row {
        std::string label, workbook, context;
        Texts findings;
        bool decided;
    };
    const std::string path = "chart-view @ sheets.s.charts.0.view: ";
    // A block without conforms gives that one finding and its other fields are not looked at; once
    // conforms is right, over, of and emits are checked in that order and can all fail together.
    // In the last case the entry 3 is not a map, and then even the text view beside it goes
    // unreported.
    const std::vector<Row> rows = {
        {"no charts", "{ sheets { s { ordinal 0, rows 0 } } }", "{ }", {}, true},
        {"a text view", "{ sheets { s { ordinal 0, rows 0, charts [ { view \"p\" } ] } } }", "{ }", {path + "is not a reference"}, true},
        {"no such block", wb, "{ }", {}, false},
        {"a malformed block is passed over", wb, "{ " + documents + ", " + own + " }", {}, true},
        {"no conforms", wb, "{ documents [ { x @p { } } ], " + own + " }", {path + "is not written against @vocab/presentation/v0"}, true},
        {"three findings in order", wb, "{ documents [ { x @p { conforms -> @vocab/presentation/v0, of -> @other } } ], " + own + " }",
         {path + "draws documents of another vocabulary", path + "draws another document than this workbook", path + "does not emit a picture"},
         true},
        {"no own identity", wb, "{ " + documents + " }", {}, false},
        {"a chart that is not a map", "{ sheets { s { ordinal 0, rows 0, charts [ { view \"p\" }, 3 ] } } }", "{ }", {}, true},
    };
    for (const Row& r : rows) {
        const Answer a = check(r.workbook, r.context);
        EXPECT_EQ(a.findings, r.findings) << r.label;
        // stale-value is missing from both expected lists because none of these workbooks has
        // arithmetic; the flag concerns chart-view alone.
        EXPECT_EQ(a.decided, r.decided ? without({"stale-value"}) : without({"stale-value", "chart-view"})) << r.label;
    }
}

// Mends: a refusal of the calculator leaves stale-value undecided; a workbook word or scale that
// would abort the calculation makes it not ready; results are matched by sheet and name apart.
TEST(SpreadsheetProgram, MendedFaults) {
    // A cell at row -1 is outside the column's rows, so no cell-occupied finding arises, but the
    // calculator refuses it. The stored 1 against a literal 2 would otherwise be stale, so the
    // empty findings show that no comparison was made.
    const Answer underColumn = check(book("columns { a { at 0, type :number, values [1, 2, 3] } }, cells { "
                                          "c { at [0, -1], type :number, value 1, formula { op :literal, value 2 } } }"));
    EXPECT_TRUE(underColumn.findings.empty());
    EXPECT_EQ(underColumn.decided, without({"stale-value"}));

    // One divided by three cannot be written exactly, so the calculation has to round and comes to
    // need the rounding word. The two scales lie just outside the range of 0 to 4096.
    for (const char* arithmetic : {"{ scale 2, rounding :sideways }", "{ scale -1, rounding :down }", "{ scale 4097, rounding :down }"}) {
        const std::string wb = std::string("{ arithmetic ") + arithmetic +
                               ", sheets { s { ordinal 0, rows 0, cells { c { at [0, 0], type :number, value 1, "
                               "formula { op :divide, a { op :literal, value 1 }, b { op :literal, value 3 } } } } } } }";
        const Answer a = check(wb);
        EXPECT_TRUE(a.findings.empty()) << arithmetic;
        EXPECT_EQ(a.decided, without({"stale-value"})) << arithmetic;
    }
    // 4096 is the largest scale accepted. The stored value is wrong on purpose, so the finding
    // proves that the calculation really ran.
    const Answer atLimit = check("{ arithmetic { scale 4096, rounding :down }, sheets { s { ordinal 0, rows 0, cells { c { at [0, 0], "
                                 "type :number, value 1, formula { op :literal, value 2 } } } } } }");
    EXPECT_EQ(atLimit.findings, Texts{"stale-value @ sheets.s.cells.c.value: carries a value that differs from the one its formula resolves to"});
    EXPECT_EQ(atLimit.decided, kAllCodes);
    // The same limits apply to a :round operation's own scale. The two cases with a bad rounding
    // word set scale 1, so 1.25 must lose a digit and the word is needed.
    for (const char* extra : {"scale -1", "scale 4097", "rounding :x, scale 1", "rounding \"down\", scale 1"}) {
        const std::string wb = book(std::string("cells { c { at [0, 0], type :number, value 1, formula { op :round, a { op :literal, value 1.25 }, ") +
                                    extra + " } } }");
        const Answer a = check(wb);
        EXPECT_TRUE(a.findings.empty()) << extra;
        EXPECT_EQ(a.decided, without({"stale-value"})) << extra;
    }
    // A rounding word that names no mode is only refused where a digit has to be dropped: a
    // calculation that never rounds is checked like any other.
    struct Unrounded {
        const char* arithmetic;
        const char* formula;
    };
    // None of these drops a digit: 1+2 is exact, 1.5 fits scale 3, and 1.25 fits the workbook's
    // scale of 2. The stored 4 differs from the results 3, 1.5 and 1.25, so a finding shows that
    // each was calculated.
    for (const Unrounded& row : std::vector<Unrounded>{
             {"{ scale 2, rounding :sideways }", "{ op :add, terms [{ op :literal, value 1 }, { op :literal, value 2 }] }"},
             {"{ scale 2, rounding :down }", "{ op :round, a { op :literal, value 1.5 }, scale 3, rounding :up }"},
             {"{ scale 2, rounding :down }", "{ op :round, a { op :literal, value 1.25 }, rounding :x }"},
             {"{ scale 2, rounding :down }", "{ op :round, a { op :literal, value 1.25 }, rounding \"down\" }"},
         }) {
        const Answer a = check(std::string("{ arithmetic ") + row.arithmetic + ", sheets { s { ordinal 0, rows 0, cells { c { at [0, 0], " +
                               "type :number, value 4, formula " + row.formula + " } } } } }");
        EXPECT_EQ(a.findings, Texts{"stale-value @ sheets.s.cells.c.value: carries a value that differs from the one its formula resolves to"})
            << row.formula;
        EXPECT_EQ(a.decided, kAllCodes) << row.formula;
    }

    // Sheet "a.b" column "c" and sheet "a" column "b.c" share the label "a.b.c".
    const Answer labels = check(
        "{ arithmetic { scale 0, rounding :down }, sheets { \"a.b\" { ordinal 0, rows 1, columns { c { at 0, type :number, values [1], "
        "formula { op :literal, value 1 } } } }, a { ordinal 1, rows 1, columns { \"b.c\" { at 0, type :number, values [2], "
        "formula { op :literal, value 2 } } } } } }");
    // Both stored values are right, 1 and 2. Had results been looked up by the joined label, one
    // column would have been compared with the other's result and reported as stale.
    EXPECT_TRUE(labels.findings.empty());
    EXPECT_EQ(labels.decided, kAllCodes);

    // A cell dropped for a column's name is read by the calculator only: the workbook is not
    // calculated, instead of aborting on the cell's missing value.
    const Answer dropped = check(book("columns { a { at 0, type :number, values [1, 2, 3] } }, cells { a { at [5, 0] } }"));
    // The collision is the one finding; the cell's missing value is not reported on its own.
    EXPECT_EQ(dropped.findings, Texts{"name-collision @ sheets.s.cells.a: is the name of a column of this sheet as well"});
    EXPECT_EQ(dropped.decided, without({"stale-value"}));

    // A null formula is no formula, and positions with annotated items read as the reader reads them.
    const Answer nullFormula = check(book("cells { c { at [@p 0, 0], type :number, value 1, formula null } }"));
    EXPECT_TRUE(nullFormula.findings.empty());
    EXPECT_EQ(nullFormula.decided, kAllCodes);
}

// Before calculating, the program checks that the workbook has the shape the calculator needs.
// Where it does not, stale-value is left undecided; these cases mark that line from both sides.
TEST(SpreadsheetProgram, FormulaReadiness) {
    auto cellWith = [](std::string_view formula) {
        return book(std::string("cells { c { at [0, 0], type :number, value 1, formula ") + std::string(formula) + " } }");
    };
    struct Row {
        const char* formula;
        bool ready;
    };
    // Absent and empty are different: :add with an empty terms list is ready, without terms it is
    // not. Missing else or initial makes a formula not ready, while :round may leave out scale and
    // rounding and :sum may leave out over. An operator must be a known symbol, so the text add is
    // refused, and an operand must itself be a formula, so a bare 1 is too.
    const std::vector<Row> rows = {
        {"{ op :add, terms [ ] }", true},
        {"{ op :add }", false},
        {"{ op :if, test { op :literal, value true }, then { op :literal, value 1 } }", false},
        {"{ op :prior, of { } }", false},
        {"{ op :round, a { op :literal, value 1 } }", true},
        {"{ op :round, a { op :literal, value 1 }, scale \"1\" }", false},
        {"{ op :negate, a 1 }", false},
        {"{ op :literal, value @n \"x\" }", true},
        {"{ op \"add\", terms [ ] }", false},
        {"{ op :cube, a { op :literal, value 1 } }", false},
        {"{ op :sum }", true},
    };
    for (const Row& r : rows) {
        const Answer a = check(cellWith(r.formula));
        // Looks at readiness alone. The stored 1 need not match the formula's result, so findings
        // are left out of the comparison.
        EXPECT_EQ(std::find(a.decided.begin(), a.decided.end(), "stale-value") != a.decided.end(), r.ready) << r.formula;
    }
    // The same test for the workbook as a whole: no arithmetic, rounding given as text, a scale
    // written as the decimal 2.0, and a sheet that is not a map.
    for (const char* wb : {"{ sheets { } }", "{ arithmetic { scale 2, rounding \"half-even\" }, sheets { } }",
                           "{ arithmetic { scale 2.0, rounding :half-even }, sheets { } }",
                           "{ arithmetic { scale 2, rounding :half-even }, sheets { s 3 } }"}) {
        EXPECT_EQ(check(wb).decided, without({"stale-value"})) << wb;
    }
    // The counterpart to the workbooks above: with sound arithmetic, an empty set of sheets is
    // enough for a full answer.
    EXPECT_EQ(check("{ arithmetic { scale 2, rounding :half-even }, sheets { } }").decided, kAllCodes);
    // A cell without a value makes the workbook not ready, even though it has no formula.
    EXPECT_EQ(check(book("cells { c { at [0, 0] } }")).decided, without({"stale-value"}));
    using namespace sheets;
    // A float is refused as a literal inside a formula, as it is among a column's values. It is
    // built as a node and put in a workbook that is otherwise ready to calculate.
    const Value floatLiteral = workbook({{"s", sheet(0, 0, {}, {{"c", cell(0, 0, I(1), {{"type", Sym("number")},
        {"formula", lit(node::floating("f64", "3ff8000000000000"))}})}})}});
    EXPECT_EQ(textsOf(dispatch("vocab/spreadsheet/v0", floatLiteral, TM({})).items()[1]), without({"stale-value"}));
}

// Runs a formula exactly at the depth limit and one level beyond it. Going past the limit is no
// finding; it just leaves stale-value undecided.
TEST(SpreadsheetProgram, FormulaDepthLimitBothSides) {
    using namespace sheets;
    auto decided = [](long long depth) {
        Value f = litN(1);
        // The literal is level one and each negate adds a level, so the loop starts at 1 and depth
        // 3 means two negations.
        for (long long i = 1; i < depth; ++i) f = unary("negate", f);
        // Stores the value the formula comes to: an odd depth has an even number of negations and
        // gives 1, an even depth gives -1. The expected lists therefore hold whether the limit is
        // odd or even.
        const Value wb = workbook({{"s", sheet(0, 0, {}, {{"c", cell(0, 0, I(depth % 2 ? 1 : -1), {{"type", Sym("number")}, {"formula", f}})}})}});
        const Value answer = dispatch("vocab/spreadsheet/v0", wb, TM({}));
        return std::make_pair(findingsOf(answer.items()[0]), textsOf(answer.items()[1]));
    };
    // Takes the limit from the program's own constant, so the test follows a change of the limit
    // without being edited.
    const auto inside = decided(spreadsheet::kFormulaDepthLimit);
    EXPECT_TRUE(inside.first.empty());
    EXPECT_EQ(inside.second, kAllCodes);
    const auto outside = decided(spreadsheet::kFormulaDepthLimit + 1);
    EXPECT_TRUE(outside.first.empty());
    EXPECT_EQ(outside.second, without({"stale-value"}));
}

TEST(SpreadsheetProgram, AnAbortReachesTheCaller) {
    // A lone surrogate among identities cannot be encoded; the runtime's message ends the run.
    using namespace sheets;
    // The lone code unit is written as a hexadecimal escape because C++ does not allow a surrogate
    // as a universal character name.
    const Value wb = workbook({{"s", with({{"ordinal", I(0)}, {"rows", I(1)}}, {{"identities", S({node::text(Value::textFromUtf16(u"\xD800"))})}})}});
    // Compares the whole message. The error leaves dispatch instead of becoming a finding, so a
    // caller gets neither list for such a workbook.
    EXPECT_EQ(errorOf([&] { dispatch("vocab/spreadsheet/v0", wb, TM({})); }), "invalid argument: invalid Unicode scalar");
}

}  // namespace
}  // namespace programs::testing
