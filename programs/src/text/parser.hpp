#pragma once
// Reads Velto text into a parse result: [version, label, root value pair, leading comments],
// with layouts that keep comments, written key order and tables.

#include <cstddef>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::text {

/// Most parse frames on the stack, the root frame included.
inline constexpr size_t kTextDepthLimit = 1024;

/// Parses a text (UTF-8; lone surrogates fail with "invalid Unicode scalar").
Value f_tx_parse(std::string_view text);

}  // namespace programs::text
