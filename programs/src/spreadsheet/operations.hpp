#pragma once

// The forty formula operations, their required operands and their reference keys.

#include <cstdint>
#include <span>
#include <string_view>

namespace programs::spreadsheet {

enum class Operation : std::uint8_t {
    Literal, Field, Prior, Cell, Row, Add, Subtract, Multiply, Divide, Power, Modulo, Negate, Absolute,
    Round, Sum, Product, Min, Max, Mean, Count, Rows, Equal, Less, And, Or, Not, If, IsError, OnError,
    Concat, Length, Slice, Contains, TextOf, DaysBetween, DaysAfter, Year, Month, Day, Lookup, Unknown
};

inline constexpr std::size_t kOperationCount = 40;

Operation operationOf(std::string_view word) noexcept;
std::string_view operationName(Operation op) noexcept;
/// The operand members readiness requires, in order.
std::span<const std::string_view> requiredOperands(Operation op) noexcept;
/// add, multiply, and, or, concat.
bool takesTerms(Operation op) noexcept;
/// sum, product, min, max, mean, count, rows.
bool isAggregate(Operation op) noexcept;
/// The reference keys the name check reads, in order.
std::span<const std::string_view> referenceKeys(Operation op) noexcept;
/// The operand members that may hold further operations, in walk order (terms aside).
std::span<const std::string_view> childKeys() noexcept;

}  // namespace programs::spreadsheet
