#pragma once

// Workbook builders for the spreadsheet tests: operations, references, columns, cells,
// sheets and workbooks as node trees, and a one-cell harness for formulas.

#include <string>
#include <utility>
#include <vector>

#include "programs/spreadsheet/spreadsheet.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"
#include "support/show.hpp"

namespace programs::testing::sheets {

using Members = std::vector<std::pair<std::string, Value>>;

using spreadsheet::f_spreadsheet_calculate;

inline Members plus(Members first, const Members& more) {
    for (const auto& m : more) first.push_back(m);
    return first;
}
inline Value with(Members first, const Members& more) { return TM(plus(std::move(first), more)); }

// An operation {op :name, ...members}.
inline Value op(std::string_view name, const Members& members = {}) { return with({{"op", Sym(name)}}, members); }
inline Value lit(Value stored) { return op("literal", {{"value", std::move(stored)}}); }
inline Value litN(long long n) { return lit(I(n)); }
inline Value litD(long long exponent, long long mantissa) { return lit(Dec(exponent, mantissa)); }
inline Value litT(std::string_view t) { return lit(T(t)); }
inline Value litDate(std::string_view t) { return lit(Stamp(t)); }
inline Value ref(std::string_view name, std::string_view sheet = "") {
    Members m{{"name", Sym(name)}};
    if (!sheet.empty()) m.emplace_back("sheet", Sym(sheet));
    return TM(m);
}
inline Value binary(std::string_view name, Value a, Value b) { return op(name, {{"a", std::move(a)}, {"b", std::move(b)}}); }
inline Value unary(std::string_view name, Value a, const Members& more = {}) { return op(name, plus({{"a", std::move(a)}}, more)); }
inline Value termsOf(std::string_view name, std::vector<Value> terms) { return op(name, {{"terms", S(std::move(terms))}}); }

inline Value column(long long at, Value values, const Members& more = {}) {
    return with({{"at", I(at)}, {"values", std::move(values)}}, more);
}
inline Value cell(long long column, long long row, Value value, const Members& more = {}) {
    return with({{"at", S({I(column), I(row)})}, {"value", std::move(value)}}, more);
}
inline Value sheet(long long ordinal, long long rows, Members columns, Members cells = {}, const Members& more = {}) {
    return with({{"ordinal", I(ordinal)}, {"rows", I(rows)}, {"columns", TM(std::move(columns))}, {"cells", TM(std::move(cells))}},
                more);
}
inline Value arithmetic(long long scale = 2, std::string_view rounding = "half-even") {
    return TM({{"scale", I(scale)}, {"rounding", Sym(rounding)}});
}
inline Value workbook(Members sheets, Value arith = arithmetic(), const Members& more = {}) {
    return with({{"sheets", TM(std::move(sheets))}, {"arithmetic", std::move(arith)}}, more);
}

// The standard sheet "s" of three rows: n (numbers 1, 2.5, blank), t (texts), flag (booleans),
// d (dates), e (a text, an error, a text).
inline Members standardColumns() {
    return {
        {"n", column(0, S({I(1), Dec(-1, 25), N()}), {{"type", Sym("number")}})},
        {"t", column(1, S({T("a"), T("b"), T("c")}), {{"type", Sym("text")}})},
        {"flag", column(2, S({B(true), B(false), B(true)}), {{"type", Sym("boolean")}})},
        {"d", column(3, S({Stamp("2024-01-01"), Stamp("2024-02-29"), Stamp("2023-02-31")}), {{"type", Sym("date")}})},
        {"e", column(4, S({T("a"), Sym("num"), T("b")}), {{"type", Sym("text")}})},
    };
}

// The calculated value of one cell formula over the standard sheet, rendered by show(); an
// abort renders as its error text.
inline std::string evalCell(Value formula, long long scale = 2, std::string_view rounding = "half-even") {
    const Value book = workbook(
        {{"s", sheet(0, 3, standardColumns(), {{"out", cell(9, 0, N(), {{"formula", std::move(formula)}})}})}},
        arithmetic(scale, rounding));
    try {
        const Value result = f_spreadsheet_calculate(book);
        if (!result.items()[0].items().empty() && result.items()[2].items().empty()) return "refused " + show(result.items()[0]);
        return show(result.items()[2].items().at(0).items().at(1).items().at(0));
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

// The same formula as a column formula over the standard sheet: its three calculated values.
inline std::string evalColumn(Value formula, long long scale = 2) {
    Members columns = standardColumns();
    columns.emplace_back("out", column(8, S({N(), N(), N()}), {{"formula", std::move(formula)}}));
    const Value book = workbook({{"s", sheet(0, 3, columns)}}, arithmetic(scale));
    try {
        const Value result = f_spreadsheet_calculate(book);
        if (result.items()[2].items().empty()) return "refused " + show(result.items()[0]);
        return show(result.items()[2].items().at(0).items().at(1));
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

}  // namespace programs::testing::sheets
