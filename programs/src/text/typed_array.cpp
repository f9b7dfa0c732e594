/*
 * Converts typed arrays between their written form and tagged nodes, both ways through one table
 * of element types. Reading checks each element against the type, packs it most significant byte
 * first into one byte string, then wraps that from the inside out: element type, shape if written,
 * presence mask if an element was null. Spelling peels the wrappers in the opposite order, so a
 * change to nesting or bit order on one side needs its match on the other. f_fx_array reads the
 * outer tag without checking the node's kind, which f_fx_is_array does.
 */
#include "text/typed_array.hpp"

#include <array>
#include <string_view>

#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "text/errors.hpp"
#include "text/node_read.hpp"

namespace programs::text {
namespace {

// The tag is decimal text because nodes carry their tags as text, and the width is in bytes, at
// most 8. Floats have isSigned false, so isFloat is tested before it.
struct ElementType {
  std::string_view name;
  std::string_view tag;
  int width;
  bool isFloat;
  bool isSigned;
};

constexpr std::array<ElementType, 11> kTypes = {{
    {"u8", "64", 1, false, false},  {"u16", "65", 2, false, false}, {"u32", "66", 4, false, false},
    {"u64", "67", 8, false, false}, {"i8", "72", 1, false, true},   {"i16", "73", 2, false, true},
    {"i32", "74", 4, false, true},  {"i64", "75", 8, false, true},  {"f16", "80", 2, true, false},
    {"f32", "81", 4, true, false},  {"f64", "82", 8, true, false},
}};

const ElementType* typeNamed(std::string_view name) {
  for (const auto& t : kTypes) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

const ElementType* typeTagged(std::string_view tag) {
  for (const auto& t : kTypes) {
    if (t.tag == tag) return &t;
  }
  return nullptr;
}

// Needs v from 0 to below 2^(8 * width); a negative element has to be wrapped into that range
// first. With width 2, 258 gives the bytes 1 and 2.
void appendBig(std::string& out, const mpz_class& v, int width) {
  for (int k = width - 1; k >= 0; --k) {
    mpz_class byte = (v >> (8 * k)) & 0xFF;
    out.push_back(char(byte.get_ui()));
  }
}

void appendBits(std::string& out, FloatBits b) {
  for (int k = b.width - 1; k >= 0; --k) out.push_back(char((b.bits >> (8 * k)) & 0xFF));
}

Value bytesNode(const std::string& data) {
  return node::bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

// The extents of a shape written after the type name's colon.
List readShape(const Points& p, size_t from, int64_t offset) {
  List extents;
  size_t i = from;
  for (;;) {
    size_t start = i;
    while (i < p.size() && f_tx_digit_value(p[i]) >= 0) ++i;
    // Also catches a trailing separator: after "2x" the loop comes round with nothing left to
    // read.
    if (i == start) failAt("empty extent", offset);
    // A lone "0" is a valid extent, while "03" is refused, so an extent has one spelling.
    if (i - start >= 2 && p[start] == '0') failAt("leading zero extent", offset);
    mpz_class value = 0;
    for (size_t k = start; k < i; ++k) value = value * 10 + f_tx_digit_value(p[k]);
    extents.push_back(node::integer(value));
    if (i == p.size()) break;
    if (p[i] != 'x') failAt("invalid shape separator", offset);
    ++i;
  }
  if (extents.size() < 2) failAt("shape needs two extents", offset);
  return extents;
}

}  // namespace

Value f_tx_array(TokenStream& list, size_t& index) {
  const Token& caret = list.peek(index);
  ++index;
  Points payload = utf8Points(caret.text);
  size_t colon = payload.find(U':');
  // The token's text starts at the type name: "u8:2x3" looks up "u8", and the shape is read from
  // just past the colon.
  const ElementType* type = typeNamed(pointsUtf8(payload, 0, colon == Points::npos ? payload.size() : colon));
  if (!type) failAt("unknown typed array", caret.offset);
  const int w = type->width;
  List extents;
  bool shaped = colon != Points::npos;
  if (shaped) extents = readShape(payload, colon + 1, caret.offset);
  const Token& open = list.peek(index);
  if (open.kind != TokenKind::OpenBracket) failAt("typed array needs brackets", open.offset);
  ++index;

  std::string data;
  std::vector<bool> present;
  bool anyMissing = false;
  for (;;) {
    const Token& t = list.peek(index);
    // Separators and comments may lead, repeat or trail, so "[]" and a list ending in a separator
    // both close normally.
    if (t.kind == TokenKind::Sep || t.kind == TokenKind::Comment) {
      ++index;
      continue;
    }
    if (t.kind == TokenKind::CloseBracket) {
      ++index;
      break;
    }
    if (t.kind == TokenKind::Word && t.text == "null") {
      // A null still takes a full element of zero bytes, which keeps element i at byte i * w; only
      // the presence mask tells it from a real zero.
      data.append(size_t(w), '\0');
      present.push_back(false);
      anyMissing = true;
    } else if (!type->isFloat) {
      if (t.kind != TokenKind::Int) failAt("integer array needs integers", t.offset);
      const NumberDetails& d = *t.number;
      mpz_class v = d.sign ? mpz_class(-d.magnitude) : d.magnitude;
      mpz_class span = mpz_class(1) << (8 * w);
      if (type->isSigned) {
        // Two's complement, with the range checked before wrapping. For i8 the span is 256 and
        // half is 128: -1 becomes 255, -128 becomes 128, and 128 itself is refused.
        mpz_class half = span / 2;
        if (v < -half || v >= half) failAt("signed array element out of range", t.offset);
        if (v < 0) v += span;
      } else if (v < 0 || v >= span) {
        failAt("unsigned array element out of range", t.offset);
      }
      appendBig(data, v, w);
      present.push_back(true);
    } else if (t.kind == TokenKind::Word) {
      if (t.text == "nan") appendBits(data, floatNaN(w));
      else if (t.text == "inf") appendBits(data, floatInfinity(0, w));
      else if (t.text == "-inf") appendBits(data, floatInfinity(1, w));
      else failAt("expected float array element", t.offset);
      present.push_back(true);
    } else {
      if (t.kind != TokenKind::Int && t.kind != TokenKind::Decimal) failAt("array type supplies float marker", t.offset);
      const NumberDetails& d = *t.number;
      int sign = (t.kind == TokenKind::Decimal && d.magnitude == 0) ? 0 : d.sign;
      appendBits(data, f_tx_float_raw(sign, d.magnitude, d.exponent, w));
      present.push_back(true);
    }
    ++index;
    const Token& after = list.peek(index);
    // Two elements may not touch. The token is only looked at here; the next pass consumes it.
    if (after.kind != TokenKind::Sep && after.kind != TokenKind::Comment && after.kind != TokenKind::CloseBracket) {
      failAt("array elements need separators", after.offset);
    }
  }

  Value result = node::tagged(type->tag, bytesNode(data));
  if (shaped) {
    // Nulls count as elements: "2x3" needs six entries, present or not. The product is a big
    // integer, so large extents cannot wrap round to a matching count.
    mpz_class product = 1;
    for (const Value& e : extents) product *= mpz_class(std::string(intText(e)), 10);
    if (product != mpz_class(static_cast<unsigned long>(present.size()))) failAt("shape count mismatch", caret.offset);
    result = node::tagged("40", node::seq({node::seq(std::move(extents)), result}));
  }
  if (anyMissing) {
    // One bit per element, lowest bit first, set when present. Ten elements take two bytes, and
    // element 9 is bit 1 of the second.
    std::string bits((present.size() + 7) / 8, '\0');
    for (size_t i = 0; i < present.size(); ++i) {
      if (present[i]) bits[i / 8] = char(uint8_t(bits[i / 8]) | (1u << (i % 8)));
    }
    result = node::tagged("70107", node::seq({bytesNode(bits), result}));
  }
  return result;
}

bool f_fx_is_array(const Value& n) {
  if (nodeKind(n) != "tagged") return false;
  std::string_view tag = textAt(n, 1);
  return tag == "40" || tag == "70107" || typeTagged(tag) != nullptr;
}

ArraySpelling f_fx_array(const Value& n) {
  Value current = n;
  Value presence;
  bool masked = false;
  List extents;
  bool shaped = false;
  // The mask is looked for before the shape because f_tx_array puts it outermost; each step leaves
  // current at the node inside.
  if (textAt(current, 1) == "70107") {
    const Value members = contentList(itemAt(current, 2));
    presence = r_unhex(itemAt(r_get(members, Value::integer(0)), 1));
    masked = true;
    current = r_get(members, Value::integer(1));
  }
  if (textAt(current, 1) == "40") {
    const Value members = contentList(itemAt(current, 2));
    extents = contentList(r_get(members, Value::integer(0))).items();
    shaped = true;
    current = r_get(members, Value::integer(1));
  }
  const ElementType* type = typeTagged(textAt(current, 1));
  if (!type) fail("unknown array tag");
  const Value payload = r_unhex(itemAt(itemAt(current, 2), 1));
  const Bytes& bytes = payload.asBytes();
  const size_t w = size_t(type->width);
  const size_t count = bytes.size() / w;
  ArraySpelling out;
  out.elements.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (masked) {
      int64_t byte = r_get(presence, Value::integer(int64_t(i / 8))).asSmall();
      if (((byte >> (i % 8)) & 1) == 0) {
        out.elements.emplace_back("null");
        continue;
      }
    }
    uint64_t v = 0;
    // Rebuilds the value from its most significant byte down, the order in which the elements were
    // packed.
    for (size_t k = 0; k < w; ++k) v = (v << 8) | bytes[i * w + k];
    if (type->isFloat) {
      // Narrow signed values with the top bit set have 2^(8 * w) taken off: the i8 byte 255 prints
      // as -1. Eight-byte values go to the cast below, since a shift by 64 bits is undefined.
      out.elements.push_back(f_fx_float(FloatBits{type->width, v}));
    } else if (type->isSigned && w < 8 && v >= (uint64_t(1) << (8 * w - 1))) {
      out.elements.push_back(std::to_string(int64_t(v) - (int64_t(1) << (8 * w))));
    } else if (type->isSigned && w == 8) {
      out.elements.push_back(std::to_string(int64_t(v)));
    } else {
      out.elements.push_back(std::to_string(v));
    }
  }
  out.head = f_tx_cat({"^", type->name});
  if (shaped) {
    out.head += ":";
    for (size_t k = 0; k < extents.size(); ++k) {
      if (k) out.head += "x";
      out.head += intText(extents[k]);
    }
    std::string_view last = extents.empty() ? std::string_view("1") : intText(extents.back());
    mpz_class perRow(std::string(last), 10);
    // A row holds the last extent's number of elements. Zero becomes 1 so that a row is never
    // empty, and an extent too large for the type becomes SIZE_MAX, which puts everything on one
    // row.
    out.perRow = perRow == 0 ? 1 : perRow.fits_ulong_p() ? size_t(perRow.get_ui()) : SIZE_MAX;
  }
  return out;
}

}  // namespace programs::text
