#include "text/nodes.hpp"

#include "programs/runtime/node.hpp"

namespace programs::text::nodes {
namespace {

const Value& kindWord(std::string_view w) { return node::word(w); }

}  // namespace

Value text(Value t) {
  static const Value& kText = kindWord("text");
  return listOf(kText, std::move(t));
}

Value tagged(const Value& tag, Value content) {
  static const Value& kTagged = kindWord("tagged");
  return listOf(kTagged, tag, std::move(content));
}

Value seq(List items) {
  static const Value& kSeq = kindWord("seq");
  return listOf(kSeq, Value::list(std::move(items)));
}

Value seqOf(Value a, Value b) {
  static const Value& kSeq = kindWord("seq");
  return listOf(kSeq, listOf(std::move(a), std::move(b)));
}

Value map(List pairs) {
  static const Value& kMap = kindWord("map");
  return listOf(kMap, Value::list(std::move(pairs)));
}

Value integer(std::string_view decimal) {
  static const Value& kInt = kindWord("int");
  return listOf(kInt, Value::textTrusted(decimal, decimal.size()));
}

}  // namespace programs::text::nodes
