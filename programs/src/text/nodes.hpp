#pragma once
// Node builders for the reader's hot paths. They make the nodes the runtime's builders make, with
// the items moved into a list of their exact size and the kind words and tags taken from
// constants built once.

#include <array>
#include <cstddef>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::text::nodes {

inline Value listOf(Value a, Value b) {
  Value out = Value::listWithRoom(2);
  List& items = out.mutableItems();
  items.push_back(std::move(a));
  items.push_back(std::move(b));
  return out;
}

inline Value listOf(Value a, Value b, Value c) {
  Value out = Value::listWithRoom(3);
  List& items = out.mutableItems();
  items.push_back(std::move(a));
  items.push_back(std::move(b));
  items.push_back(std::move(c));
  return out;
}

inline Value listOf(Value a, Value b, Value c, Value d) {
  Value out = Value::listWithRoom(4);
  List& items = out.mutableItems();
  items.push_back(std::move(a));
  items.push_back(std::move(b));
  items.push_back(std::move(c));
  items.push_back(std::move(d));
  return out;
}

inline Value listOf(Value a, Value b, Value c, Value d, Value e) {
  Value out = Value::listWithRoom(5);
  List& items = out.mutableItems();
  items.push_back(std::move(a));
  items.push_back(std::move(b));
  items.push_back(std::move(c));
  items.push_back(std::move(d));
  items.push_back(std::move(e));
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
