#pragma once

// What the application and the diff of patches share: the operation nodes both write.

#include <cstddef>
#include <string>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::merge::detail {

// Containers of at least this many members are located through an index, smaller ones by a scan.
constexpr std::size_t kIndexedContainer = 32;

// The symbol node of an operation kind; those of the kinds the patch functions write are made once.
Value kindSymbol(std::string_view kind);

enum class OpField { Op, Path, Was, Now, To };

// The key node of an operation's member, made once.
const Value& fieldKey(OpField field);

// The pair {op: kind symbol}; those of the kinds the patch functions write are made once.
Value kindPair(std::string_view kind);

Value opNode(std::string_view kind, const std::string& path, const Value& was, const Value& now);

}  // namespace programs::merge::detail
