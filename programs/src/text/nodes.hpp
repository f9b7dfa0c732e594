#pragma once
// Node builders for the reader's hot paths: the runtime's, and the few shapes only the reader
// makes, with tags and kind words taken from constants built once.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::text::nodes {

using node::listOf;
using node::map;
using node::seq;
using node::tagged;
using node::text;

/// Keys, symbols and short number spellings repeat across a text: a reader keeps one value for
/// each recent one and shares it between the places that hold it (texts are immutable, so the
/// sharing is not seen). `utf8` must be well formed.
class SharedTexts {
 public:
  Value get(std::string_view utf8);

 private:
  static constexpr size_t kLongest = 32;
  std::array<Value, 256> _slots;
};

/// A text never counted nor freed, for constants shared by every node that holds them
/// (`static const Value kTag = constant("70100");`).
inline Value constant(std::string_view text) { return Value::text(text).pinned(); }

/// ["seq", [a, b]]
Value seqOf(Value a, Value b);
/// ["int", decimal] for an ASCII decimal spelling already in canonical form.
Value integer(std::string_view decimal);
Value integer(Value decimal);

}  // namespace programs::text::nodes
