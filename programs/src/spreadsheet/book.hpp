#pragma once

// The book record every spreadsheet check shares: sheets in sheet order and one node record
// per column and cell. Findings are appended to a program list as [code, path, message].

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc.hpp"
#include "programs/runtime/value.hpp"

namespace programs::spreadsheet {

struct SheetRecord {
    Value name;  // text
    Value map;   // map node, annotations removed
    std::int64_t ordinal = 0;
    std::int64_t rows = 0;
};

struct NodeRecord {
    Value sheet;
    Value name;
    bool isColumn = false;
    std::int64_t column = 0;
    std::int64_t row = 0;
    Value type;  // text, "" when none
    Value unit;  // text, "" when none
    CalcValues values;
    bool valuesOk = false;
    Value formula;  // as written, or the absent node
    Value path;
    std::int64_t sheetOrdinal = 0;
    std::int64_t sheetRows = 0;
    bool ready = false;
    bool hasFormula() const;
};

struct Book {
    std::vector<SheetRecord> sheets;
    std::vector<NodeRecord> nodes;
    bool collisions = false;  // a cell was dropped for bearing a column's name
};

Book readBook(const Value& block, Value& findings);

// Findings and paths.
void found(Value& findings, std::string_view code, Value path, std::string_view message);
Value keyStep(std::string_view key);
Value keyStep(const Value& keyText);
Value indexStep(std::int64_t index);
Value pathWith(const Value& path, Value step);
Value pathWith(const Value& path, Value step, Value second);
/// A hash key of a sheet name and a node name, kept apart.
std::string pairKey(const Value& sheet, const Value& name);

// Structure checks.
void checkOrdinals(const Book& book, Value& findings);
void checkPositions(const Book& book, Value& findings);
void checkLengths(const Book& book, Value& findings);
void checkIdentities(const Book& book, Value& findings);
void checkTypes(const Book& book, Value& findings);

// Unit and chart checks; each answers whether it was undecided.
bool checkUnits(const Value& block, const Value& context, const Book& book, Value& findings);
bool checkCharts(const Value& context, const Book& book, Value& findings);

// Formula checks.
bool ready(const Value& block, const Book& book);
/// With unnamedMode given, also notes a round or text-of whose rounding word names no mode.
bool formulaReady(const Value& formula, bool* unnamedMode = nullptr);
/// Whether every rounding word of the workbook names a mode, so that no calculation of it can stop there.
bool roundsByNamedModes(const Value& block, const Book& book);
bool checkNames(const Book& book, Value& findings);
bool checkCycles(const Book& book, Value& findings);
void checkStale(const Value& block, const Book& book, Value& findings);
/// Whether the calculator would refuse a ready workbook (a structure problem or a cycle), or stop at
/// a rounding word that names no mode.
bool calculatorRefuses(const Value& block, const Book& book);

}  // namespace programs::spreadsheet
