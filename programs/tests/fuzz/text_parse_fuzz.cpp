// Parse, format, parse again: the value must not change, and formatting must be idempotent.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/text/text_program.hpp"

using namespace programs;

namespace {

// The third item of a parse result is a list, and the root node is its first entry.
Value rootNode(const Value& parsed) { return parsed.items()[2].items()[0]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Value text;
  try {
    text = Value::text(input);
  } catch (const ArgumentError&) {
    return 0;  // not UTF-8
  }
  Value parsed;
  try {
    parsed = text::f_tx_parse(text);
  } catch (const ProgramError&) {
    return 0;
  } catch (const ArgumentError&) {
    return 0;  // a lone surrogate
  }
  // Encoded bytes stand for the value in the comparisons below, so differences in layout between
  // two texts do not count.
  Value bytes = encoder::f_encode(rootNode(parsed));
  Value formatted = text::f_tx_format(parsed);
  Value again = text::f_tx_parse(formatted);
  if (!r_eq(encoder::f_encode(rootNode(again)), bytes).asBool()) std::abort();
  if (!r_eq(text::f_tx_format(again), formatted).asBool()) std::abort();
  // Rebuilds a parse result from the decoded bytes, with nulls and an empty list in the other
  // places. The formatter then has only the value to work from, and its text must still parse to
  // the same bytes.
  Value canonical = text::f_tx_format(
      Value::list({Value::null(), Value::null(), Value::list({decoder::f_decode(bytes), Value::null()}), Value::list()}));
  if (!r_eq(encoder::f_encode(rootNode(text::f_tx_parse(canonical))), bytes).asBool()) std::abort();
  return 0;
}
