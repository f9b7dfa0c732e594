#pragma once
// Node builders for the reader's hot paths. They make the nodes the runtime's builders make, with
// the items moved into a list of their exact size and the kind words and tags taken from
// constants built once.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "programs/runtime/value.hpp"

namespace programs::text::nodes {

// A list of exactly these items, each moved in.
template <class... Items>
inline Value listOf(Items... items) {
  Value out = Value::listWithRoom(sizeof...(Items));
  List& list = out.mutableItems();
  (list.push_back(Value(std::move(items))), ...);
  return out;
}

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

/// ["text", t]
Value text(Value t);
/// ["tagged", tag, content], the tag one of the constants above.
Value tagged(const Value& tag, Value content);
/// ["seq", [items]] and ["map", [pairs]]
Value seq(List items);
Value map(List pairs);
/// ["seq", [a, b]]
Value seqOf(Value a, Value b);
/// ["int", decimal] for an ASCII decimal spelling already in canonical form.
Value integer(std::string_view decimal);
Value integer(Value decimal);

}  // namespace programs::text::nodes
