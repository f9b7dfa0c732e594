/*
 * Answers requests of the form [operation, argument] that parse, format, inspect or check Velto
 * text. The pieces meet in the parse result [version, label, [node, layout], comments]: the parser
 * makes it, the formatter takes it, and decoded binary values are wrapped in the same shape.
 * Encoded bytes serve as the measure of whether two root values are equal.
 */
#include "programs/text/text_program.hpp"

#include <cstdint>
#include <cstring>

#include "programs/codec/codec.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/primitives.hpp"
#include "text/char_class.hpp"
#include "text/errors.hpp"
#include "text/formatter.hpp"
#include "text/node_read.hpp"
#include "text/parser.hpp"

namespace programs::text {
namespace {

Value emptyList() { return Value::list(); }

// A parse result with no header, layout or comments, so a node that never was text can go through
// f_tx_format.
Value bareResult(const Value& node) {
  return Value::list({Value::null(), Value::null(), Value::list({node, Value::null()}), emptyList()});
}

Value rootNode(const Value& parsed) { return itemAt(itemAt(parsed, 2), 0); }

bool sameBytes(const Value& a, const Value& b) { return r_eq(a, b).asBool(); }

// The written text as a value; all-ASCII text (the usual case) needs no further check.
Value formattedText(const std::string& text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // Tests the top bit of eight bytes at once; one byte of 0x80 or more sends the whole text to
    // the checked constructor.
    if (word & 0x8080808080808080u) return Value::text(text);
  }
  for (; i < text.size(); ++i) {
    if (uint8_t(text[i]) >= 0x80) return Value::text(text);
  }
  // In ASCII text the number of code points equals the number of bytes.
  return Value::textTrusted(text, text.size());
}

}  // namespace

Value f_tx_parse(const Value& text) { return f_tx_parse(r_text(text).asText()); }

Value f_tx_format(const Value& parsed) {
  Value version = itemAt(parsed, 0);
  Value label = itemAt(parsed, 1);
  Value root = itemAt(parsed, 2);
  Value comments = itemAt(parsed, 3);
  Box box = f_fx_build(itemAt(root, 0), itemAt(root, 1));
  std::string body;
  for (const Value& c : r_list(comments).items()) f_fx_comment(body, 0, r_text(c).asText());
  f_fx_emit(box, body);
  // Without a version no header is written, and the label is left out with it.
  if (version.isNull()) return formattedText(body);
  std::string head = "%velto " + std::string(r_text(version).asText());
  if (!label.isNull() && !r_text(label).asText().empty()) head = f_tx_cat({head, " ", label.asText()});
  // A header before content is followed by a blank line; before an empty body it ends with a
  // single line feed.
  head += body.empty() ? "\n" : "\n\n";
  head += body;
  return formattedText(head);
}

// Turns an offset in code points, not bytes, into a line and column that both start at 1. The
// offset may equal the length, which names the end of the text.
Value f_tx_location(const Value& text, const Value& offset) {
  Points p = utf8Points(r_text(text).asText());
  r_int(offset);
  bool inRange = offset.isSmall() && offset.asSmall() >= 0 && offset.asSmall() <= int64_t(p.size());
  r_assert(Value::boolean(inRange), Value::text("location out of range"));
  int64_t end = offset.asSmall();
  int64_t i = (f_tx_char(p, 0) == 0xFEFF && end > 0) ? 1 : 0;
  int64_t line = 1, column = 1;
  while (i < end) {
    CodePoint c = p[size_t(i++)];
    if (c == '\r') {
      if (i < end && f_tx_char(p, i) == '\n') ++i;
      ++line;
      column = 1;
    } else if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return Value::list({Value::integer(line), Value::integer(column)});
}

Value f_text_api(const Value& request) {
  Value op = itemAt(request, 0);
  Value arg = itemAt(request, 1);
  auto is = [&](const char* name) { return r_eq(op, Value::text(name)).asBool(); };
  if (is("location")) return f_tx_location(itemAt(arg, 0), itemAt(arg, 1));
  if (is("parse")) return f_tx_parse(arg);
  if (is("format")) {
    // The result is dropped: the call is there to fail on a root node that does not survive
    // encoding and decoding, before any text is written.
    decoder::f_decode(encoder::f_encode(rootNode(arg)));
    return f_tx_format(arg);
  }
  if (is("decode_format")) return f_tx_format(bareResult(decoder::f_decode(r_unhex(arg))));
  // From here on the argument is parsed, encoded and formatted before the operation is known, so
  // bad text fails ahead of an unknown name.
  Value parsed = f_tx_parse(arg);
  Value bytes = encoder::f_encode(rootNode(parsed));
  Value text = f_tx_format(parsed);
  if (is("inspect")) return Value::list({r_hex(bytes), text, itemAt(parsed, 0), itemAt(parsed, 1)});
  if (is("roundtrip")) {
    Value again = f_tx_parse(text);
    if (!sameBytes(encoder::f_encode(rootNode(again)), bytes)) fail("text round trip changed value");
    if (!r_eq(f_tx_format(again), text).asBool()) fail("formatter not idempotent");
    // The second text comes from the bytes alone, without layouts or comments, so it may differ
    // from the first; only its encoded value must match.
    Value text2 = f_tx_format(bareResult(decoder::f_decode(bytes)));
    if (!sameBytes(encoder::f_encode(rootNode(f_tx_parse(text2))), bytes)) fail("binary round trip changed value");
    return Value::list({r_hex(bytes), text, text2});
  }
  fail("unknown text operation");
}

Value run(const Value& request) { return programs::run(f_text_api, request); }

}  // namespace programs::text
