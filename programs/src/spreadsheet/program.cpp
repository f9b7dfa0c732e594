// The spreadsheet program's two entries: its findings, and the codes one run decides.

#include <algorithm>
#include <array>

#include "book.hpp"
#include "programs/spreadsheet/spreadsheet.hpp"

namespace programs::spreadsheet {

namespace {

// The order here is the order in which both functions below list the codes.
constexpr std::array<std::string_view, 14> kCodes = {
    "sheet-ordinal", "column-position", "cell-occupied", "column-length", "row-identity",
    "column-type",   "name-collision",  "name-unknown",  "not-a-column",  "row-context",
    "cycle",         "stale-value",     "unit-undeclared", "chart-view"};

}  // namespace

// Runs the checks in a fixed order, all adding to one list. The last three depend on each other:
// the cycle search needs names that resolve, and the stale-value check needs a graph without
// cycles. So a name finding ends the run early, and a cycle skips the recalculation.
Value f_pg_spreadsheet(const Value& block, const Value& context) {
    Value findings = Value::list();
    const Book book = readBook(block, findings);
    checkOrdinals(book, findings);
    checkPositions(book, findings);
    checkLengths(book, findings);
    checkIdentities(book, findings);
    checkTypes(book, findings);
    checkUnits(block, context, book, findings);
    checkCharts(context, book, findings);
    if (!checkNames(book, findings)) return findings;
    if (checkCycles(book, findings)) checkStale(block, book, findings);
    return findings;
}

Value f_pg_spreadsheet_decided() {
    Value out = Value::list();
    for (std::string_view code : kCodes) out.mutableItems().push_back(Value::text(code));
    return out;
}

// Repeats the checks with a scratch list that is thrown away, and uses only their results to
// strike out codes this run cannot settle.
Value f_pg_spreadsheet_decided_for(const Value& block, const Value& context) {
    Value scratch = Value::list();
    const Book book = readBook(block, scratch);
    std::vector<std::string_view> undecided;
    auto leave = [&](std::string_view code) {
        if (std::find(undecided.begin(), undecided.end(), code) == undecided.end()) undecided.push_back(code);
    };
    if (checkUnits(block, context, book, scratch)) leave("unit-undeclared");
    if (checkCharts(context, book, scratch)) leave("chart-view");
    // Mirrors the early return in f_pg_spreadsheet: with bad names neither the cycle search nor
    // the stale-value check is run there.
    if (!checkNames(book, scratch)) {
        leave("stale-value");
        leave("cycle");
    } else if (!checkCycles(book, scratch)) {
        // The cycle code itself stays decided, because the search did run.
        leave("stale-value");
    } else {
        for (const NodeRecord& n : book.nodes) {
            if (n.hasFormula() && !n.valuesOk) leave("stale-value");
        }
        // A ready workbook the calculator still refuses gets no stale-value verdict either.
        if (!ready(block, book) || calculatorRefuses(block, book)) leave("stale-value");
    }
    Value out = Value::list();
    for (std::string_view code : kCodes) {
        if (std::find(undecided.begin(), undecided.end(), code) == undecided.end()) {
            out.mutableItems().push_back(Value::text(code));
        }
    }
    return out;
}

}  // namespace programs::spreadsheet
