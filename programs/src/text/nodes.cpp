/*
 * Builds small reader nodes and keeps recently used short texts for sharing.
 */
#include "text/nodes.hpp"

#include <cstdint>

#include "programs/runtime/node.hpp"

namespace programs::text::nodes {
namespace {

const Value& kindWord(std::string_view w) { return node::word(w); }

}  // namespace

Value SharedTexts::get(std::string_view utf8) {
  auto make = [&] {
    size_t points = 0;
    for (char c : utf8) points += (uint8_t(c) & 0xC0) != 0x80;
    return Value::textTrusted(utf8, points);
  };
  // Long texts bypass the slots and are built afresh.
  if (utf8.size() > kLongest) return make();
  uint64_t h = 14695981039346656037u;
  for (char c : utf8) h = (h ^ uint8_t(c)) * 1099511628211u;
  // Each hash maps to one slot, and the mask needs a power-of-two slot count. The full comparison
  // below tells colliding texts apart; the newcomer replaces the old one.
  Value& slot = _slots[(h ^ (h >> 32)) & (_slots.size() - 1)];
  if (!slot.isText() || slot.asText() != utf8) slot = make();
  return slot;
}

Value seqOf(Value a, Value b) {
  static const Value& kSeq = kindWord("seq");
  return listOf(kSeq, listOf(std::move(a), std::move(b)));
}

Value integer(std::string_view decimal) { return integer(Value::textTrusted(decimal, decimal.size())); }

Value integer(Value decimal) {
  static const Value& kInt = kindWord("int");
  return listOf(kInt, std::move(decimal));
}

}  // namespace programs::text::nodes
