#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::rich_document::detail {

// A list of text values.
Value texts(std::initializer_list<std::string_view> items);
// The path with the key step appended (f_rd_key).
Value keyed(const Value& path, std::string_view key);
// A path of key steps (names) below the root.
Value pathOf(std::initializer_list<std::string_view> keys);
// The column's symbol text of a row read as a map.
std::string rowSymbol(const Value& row, std::string_view column);

// One of the four logical edges start, end, before, after.
inline bool logicalEdge(std::string_view key) {
    return key == "start" || key == "end" || key == "before" || key == "after";
}

}  // namespace programs::rich_document::detail
