#pragma once
// Typed arrays: fixed-width integer and float elements, optionally shaped and masked.

#include <string>
#include <vector>

#include "programs/runtime/value.hpp"
#include "text/lexer.hpp"

namespace programs::text {

/// Reads the typed array whose "^" token is at `index`; leaves `index` after its "]". Returns the node.
Value f_tx_array(TokenStream& tokens, size_t& index);

/// Whether a node is a typed array (tags 40, 64..82 of the element types, 70107).
bool f_fx_is_array(const Value& node);

struct ArraySpelling {
  std::string head;
  std::vector<std::string> elements;
  size_t perRow = 10;
};

/// Head, element texts and elements per row of a typed-array node.
ArraySpelling f_fx_array(const Value& node);

}  // namespace programs::text
