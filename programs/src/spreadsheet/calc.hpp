#pragma once

// Typed calculator values used inside the spreadsheet program; the list form is made only
// where a caller can observe it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"
#include "programs/spreadsheet/decimal.hpp"

namespace programs::spreadsheet {

enum class CalcKind : std::uint8_t { Blank, Number, Text, Boolean, Date, Error };

struct CalcValue {
    CalcKind kind = CalcKind::Blank;
    Decimal number;  // Number
    Value text;      // Text, Date (its payload text), Error (its word)
    bool truth = false;

    static CalcValue blank() { return {}; }
    static CalcValue numberOf(Decimal d) { return {CalcKind::Number, std::move(d), Value(), false}; }
    static CalcValue textOf(Value t) { return {CalcKind::Text, {}, std::move(t), false}; }
    static CalcValue boolean(bool b) { return {CalcKind::Boolean, {}, Value(), b}; }
    static CalcValue date(Value t) { return {CalcKind::Date, {}, std::move(t), false}; }
    static CalcValue error(std::string_view word);
    bool isError() const { return kind == CalcKind::Error; }
};

using CalcValues = std::vector<CalcValue>;

std::string_view kindName(CalcKind kind);
/// The parts joined (g++ 12 misreports "literal" + std::string under -Wrestrict).
inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}
/// The list form; numbers as [mantissa, scale], or as their decimal text when `numberText`.
Value calcValue(const CalcValue& v, bool numberText = false);
/// The reader's test: a stored value (at most 16 layers stripped) of an admissible kind gives
/// its calculator value, anything else `std::nullopt`.
std::optional<CalcValue> admissibleValue(const Value& node);
/// The calculator's reading (every layer stripped); fails on what it cannot read.
CalcValue storedValue(const Value& node);
/// A column's values node (a seq or an integer typed array) as the calculator reads it.
CalcValues readVector(const Value& node);
/// Equality by value or exactly (numbers then agree in mantissa and scale).
bool equalValues(const CalcValue& x, const CalcValue& y, bool exact);

/// [year, month, day] of a well-formed date value.
struct Ymd {
    std::int64_t year, month, day;
};
std::optional<Ymd> dateOf(const CalcValue& v);
std::int64_t dayNumber(const Ymd& d);
std::string dateText(const mpz_class& day);

}  // namespace programs::spreadsheet
