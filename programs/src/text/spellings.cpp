/*
 * Writes scalar nodes, keys, sigil names and annotations as text, and fails for content that has
 * no spelling the reader would take back. Scalars are dispatched on the node's kind, with floats
 * and tagged values going on to their own helpers. Two tests carry most decisions: the word class,
 * optionally with ':' and '=', and the stricter rule for bare words, which also refuses reserved
 * words and whatever would start like a number or an arrow. Text that fails them is quoted where a
 * quoted form exists and refused elsewhere.
 */
#include "text/spellings.hpp"

#include "programs/runtime/wtf8.hpp"
#include "text/char_class.hpp"
#include "text/errors.hpp"
#include "text/literals.hpp"
#include "text/node_read.hpp"
#include "text/numbers.hpp"

namespace programs::text {
namespace {

// Whether every code point is in the word class, or (when `marks`) is ':' or '='.
bool plain(std::string_view text, bool marks) {
  // Empty text is not plain, so an empty symbol is quoted and an empty '@' payload fails.
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    CodePoint c = CodePoint(wtf8::next(text, i));
    if (!f_tx_word(c) && !(marks && (c == ':' || c == '='))) return false;
  }
  return true;
}

FloatBits floatOf(const Value& hexText) {
  Value raw = r_unhex(hexText);
  const Bytes& b = raw.asBytes();
  if (b.size() == 2 || b.size() == 4 || b.size() == 8) {
    uint64_t v = 0;
    // The bytes are big-endian: 3C 00 gives 0x3C00 at width 2.
    for (uint8_t x : b) v = (v << 8) | x;
    return {int(b.size()), v};
  }
  // Any other width reads as binary16 under the top bit of the whole pattern.
  uint64_t low = b.size() >= 2 ? (uint64_t(b[b.size() - 2]) << 8) | b.back() : b.empty() ? 0 : b.back();
  // The bytes 80 12 34 give low 0x1234 and sign 0x8000, so 0x9234.
  uint64_t sign = !b.empty() && (b[0] & 0x80) ? 0x8000 : 0;
  return {2, sign | (low & 0x7FFF)};
}

std::string floatText(const Value& n) {
  FloatBits bits = floatOf(itemAt(n, 2));  // width 2, 4 or 8
  if (!floatFinite(bits)) return f_fx_float(bits);
  // Widened first so that the digits are the shortest for binary64, not for the narrower width.
  // Binary32 0.1 is written 0.10000000149011612f; a plain 0.1 would name another value.
  std::string t = f_fx_float(f_tx_widen(bits));
  // Whole numbers get a fraction, so 1 is written 1.0f.
  if (t.find('.') == std::string::npos && t.find('e') == std::string::npos) t += ".0";
  return t + "f";
}

std::string temporalText(const Value& inner) {
  std::string_view t = textAt(inner, 1);
  if (t.empty()) fail("empty temporal");
  if (!f_tx_digit(CodePoint(uint8_t(t[0])))) fail("temporal must start with ASCII digit");
  Points p = utf8Points(t);
  // The scan from 0 must end exactly at the text's end, so a valid temporal with anything after it
  // is refused.
  if (f_tx_temporal(p, 0) != int64_t(p.size())) fail("unspellable temporal");
  return std::string(t);
}

std::string taggedText(const Value& n) {
  std::string_view tag = textAt(n, 1);
  const Value& inner = itemAt(n, 2);
  if (tag == "4") {
    const Value& parts = contentList(inner);
    // The content holds the exponent first, then the mantissa: -2 and 150 stand for 150 * 10^-2.
    Value e = r_decimal(itemAt(itemAt(parts, 0), 1));
    Value m = r_decimal(itemAt(itemAt(parts, 1), 1));
    return f_fx_decimal(e.toMpz(), m.toMpz());
  }
  if (tag == "70100") return f_fx_name(textAt(inner, 1), ':');
  if (tag == "70102") return f_fx_name(textAt(inner, 1), '@');
  if (tag == "70103") return "-> " + f_fx_name(textAt(inner, 1), '@');
  if (tag == "70104") {
    const Value& parts = contentList(inner);
    std::string_view algorithm = textAt(itemAt(parts, 0), 1);
    // f_fx_name would let a colon through after '#', but the first colon separates name and
    // digest, so such a name would read back split in the wrong place.
    if (algorithm.find(':') != std::string_view::npos) fail("colon in hash algorithm");
    // The reader refuses "#name:" with nothing after the colon: never written.
    if (textAt(itemAt(parts, 1), 1).empty()) fail("a hash with no digest");
    return f_fx_name(algorithm, '#') + ":" + std::string(textAt(itemAt(parts, 1), 1));
  }
  if (tag == "70106") return temporalText(inner);
  fail("tag has no text spelling");
}

}  // namespace

bool f_fx_bare(std::string_view text) {
  if (text.empty() || f_tx_reserved(text)) return false;
  if (!plain(text, false)) return false;
  if (f_tx_digit(CodePoint(uint8_t(text[0])))) return false;
  if (text[0] == '-' && text.size() > 1) {
    // A lone "-" and "-a" may stand bare; "--a", "->" and "-5" may not.
    char second = text[1];
    if (second == '-' || second == '>' || f_tx_digit(CodePoint(uint8_t(second)))) return false;
  }
  return true;
}

std::string f_fx_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t from = 0;  // start of the run not yet written
  for (size_t i = 0; i < text.size(); ++i) {
    const char* escape;
    switch (text[i]) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\t': escape = "\\t"; break;
      case '\r': escape = "\\r"; break;
      // Other characters, line feeds included, stay in the current run and are copied unchanged:
      // a"b is written as the run a, the escape, then the run b.
      default: continue;
    }
    out.append(text.substr(from, i - from));
    out.append(escape, 2);
    from = i + 1;
  }
  out.append(text.substr(from));
  out.push_back('"');
  return out;
}

std::string f_fx_key(std::string_view key) { return f_fx_bare(key) ? std::string(key) : f_fx_quote(key); }

std::string f_fx_name(std::string_view payload, char sigil) {
  if (sigil == ':') {
    // Unlike f_fx_bare this allows a leading digit, since the colon already marks the start. A
    // payload with ':' or '=' is quoted.
    if (plain(payload, false) && !f_tx_reserved(payload)) return f_tx_cat({":", payload});
    return f_tx_cat({":", f_fx_quote(payload)});
  }
  // The other sigils have no quoted form, so a payload that is not plain cannot be written.
  if (!plain(payload, true)) fail("unspellable sigil payload");
  return f_tx_cat({std::string_view(&sigil, 1), payload});
}

std::string f_fx_ann(const Value& annotations) {
  std::string out;
  for (const Value& a : r_list(annotations).items()) {
    if (!a.isList() || a.items().empty() || !a.items()[0].isText() || a.items()[0].asText() != "tagged") {
      fail("invalid annotation");
    }
    std::string_view tag = textAt(a, 1);
    if (tag == "70100") {
      std::string_view name = textAt(itemAt(a, 2), 1);
      // Written without its colon, because the parser reads a bare word before a value as a symbol
      // annotation and ":name" as a value.
      if (!f_fx_bare(name)) fail("unspellable annotation");
      out += name;
    } else if (tag == "70102") {
      out += f_fx_name(textAt(itemAt(a, 2), 1), '@');
    } else {
      fail("invalid annotation tag");
    }
    out += ' ';
  }
  return out;
}

std::string f_fx_scalar(const Value& n) {
  std::string_view kind = nodeKind(n);
  if (kind == "null") return "null";
  if (kind == "bool") return r_bool(itemAt(n, 1)).asBool() ? "true" : "false";
  if (kind == "text") return f_fx_quote(textAt(n, 1));
  if (kind == "int") return std::string(textAt(n, 1));
  if (kind == "bytes") return "~hex:" + std::string(textAt(n, 1));
  if (kind == "float") return floatText(n);
  if (kind == "tagged") return taggedText(n);
  // Reached by containers such as maps and sequences, which are not scalars.
  fail("no scalar spelling");
}

}  // namespace programs::text
