#pragma once
// Reading node trees through the runtime's checks, so malformed nodes fail with its messages.

#include <cstddef>
#include <string_view>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/value.hpp"

namespace programs::text {

/// Raises the runtime's message for reading item `i` of `v` ("index requires list or bytes",
/// "index out of bounds").
[[noreturn]] void itemAtFailed(const Value& v, size_t i);

/// Item `i` of a list, failing as above otherwise; the reference lives as long as `v` does.
inline const Value& itemAt(const Value& v, size_t i) {
  if (!v.isList() || i >= v.items().size()) [[unlikely]] itemAtFailed(v, i);
  return v.items()[i];
}

/// Item `i` as text ("expected text" otherwise); the view lives as long as `v` does.
inline std::string_view textAt(const Value& v, size_t i) {
  return r_text(itemAt(v, i)).asText();
}

/// A node's kind word.
inline std::string_view nodeKind(const Value& n) { return textAt(n, 0); }

/// The item list of a ["seq", items] node (or the pair list of a map).
inline const Value& contentList(const Value& n) { return r_list(itemAt(n, 1)); }

/// The decimal text of an ["int", text] node.
inline std::string_view intText(const Value& n) { return textAt(n, 1); }

}  // namespace programs::text
