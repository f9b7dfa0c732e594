/*
 * Holds the fixed vocabulary of formula operations and answers questions about it from constant
 * tables. A formula's word is turned into an Operation once, and that value then selects the
 * operand keys to require, the reference keys to check or the group it belongs to. The returned
 * spans and names view arrays with static lifetime, so callers may keep them, and nothing is
 * allocated.
 */
#include "operations.hpp"

#include <array>

namespace programs::spreadsheet {

namespace {

// Position is meaning here: entry i is the word for the enumerator with value i, so both lists
// must change together. "sum" is entry 14 and Operation::Sum is 14. Too few words would still
// compile and leave empty entries at the end, which an empty word would then match.
constexpr std::array<std::string_view, kOperationCount> kNames = {
    "literal", "field",    "prior",  "cell",   "row",     "add",      "subtract",     "multiply",
    "divide",  "power",    "modulo", "negate", "absolute", "round",   "sum",          "product",
    "min",     "max",      "mean",   "count",  "rows",    "equal",    "less",         "and",
    "or",      "not",      "if",     "is-error", "on-error", "concat", "length",      "slice",
    "contains", "text-of", "days-between", "days-after", "year", "month", "day",       "lookup"};

constexpr std::array<std::string_view, 2> kAB = {"a", "b"};
constexpr std::array<std::string_view, 1> kA = {"a"};
constexpr std::array<std::string_view, 2> kAElse = {"a", "else"};
constexpr std::array<std::string_view, 3> kSlice = {"a", "start", "count"};
constexpr std::array<std::string_view, 2> kContains = {"a", "find"};
constexpr std::array<std::string_view, 2> kDaysAfter = {"a", "days"};
constexpr std::array<std::string_view, 3> kIf = {"test", "then", "else"};
constexpr std::array<std::string_view, 1> kLookup = {"key"};
constexpr std::array<std::string_view, 1> kPrior = {"initial"};

constexpr std::array<std::string_view, 1> kOf = {"of"};
constexpr std::array<std::string_view, 2> kOverWhere = {"over", "where"};
constexpr std::array<std::string_view, 2> kInTake = {"in", "take"};

// The union of the operand names in the tables above. An operand with a new name has to be added
// here too, or the formula walk will not descend into it.
constexpr std::array<std::string_view, 11> kChildren = {"a", "b", "test", "then", "else", "key",
                                                        "start", "count", "find", "days", "initial"};

}  // namespace

// Scans the table and casts the matching index; a word that is not found, the empty one included,
// gives Unknown.
Operation operationOf(std::string_view word) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == word) return static_cast<Operation>(i);
    }
    return Operation::Unknown;
}

std::string_view operationName(Operation op) noexcept {
    // Unknown has the value 40, one past the end of the table, so it is answered before the index
    // is used.
    return op == Operation::Unknown ? std::string_view() : kNames[static_cast<std::size_t>(op)];
}

// Operations not listed give an empty span; among them are the aggregates and the operations that
// work on `terms`.
std::span<const std::string_view> requiredOperands(Operation op) noexcept {
    switch (op) {
    case Operation::Subtract: case Operation::Divide: case Operation::Power: case Operation::Modulo:
    case Operation::Equal: case Operation::Less: case Operation::DaysBetween:
        return kAB;
    case Operation::Negate: case Operation::Absolute: case Operation::Not: case Operation::IsError:
    case Operation::Length: case Operation::Year: case Operation::Month: case Operation::Day:
    case Operation::Round: case Operation::TextOf:
        return kA;
    case Operation::OnError: return kAElse;
    case Operation::Slice: return kSlice;
    case Operation::Contains: return kContains;
    case Operation::DaysAfter: return kDaysAfter;
    case Operation::If: return kIf;
    case Operation::Lookup: return kLookup;
    case Operation::Prior: return kPrior;
    default: return {};
    }
}

bool takesTerms(Operation op) noexcept {
    return op == Operation::Add || op == Operation::Multiply || op == Operation::And || op == Operation::Or ||
           op == Operation::Concat;
}

bool isAggregate(Operation op) noexcept {
    switch (op) {
    case Operation::Sum: case Operation::Product: case Operation::Min: case Operation::Max:
    case Operation::Mean: case Operation::Count: case Operation::Rows:
        return true;
    default: return false;
    }
}

// For the two-key operations the first key names the column that the second is compared with in
// the name check.
std::span<const std::string_view> referenceKeys(Operation op) noexcept {
    if (op == Operation::Field || op == Operation::Prior || op == Operation::Cell) return kOf;
    if (isAggregate(op)) return kOverWhere;
    if (op == Operation::Lookup) return kInTake;
    return {};
}

std::span<const std::string_view> childKeys() noexcept { return kChildren; }

}  // namespace programs::spreadsheet
