/*
 * Cuts a text into tokens on demand and keeps the pending ones in a ring buffer. Each step skips
 * blanks, chooses a reader by the first one or two characters and goes on from the index that
 * reader returns, while the line number and line start are carried along for the positions in the
 * tokens. Numbers, times, hashes and byte literals leave with a finished node, other tokens with
 * text at most. Malformed input throws at once with its offset, and the end of the text gives one
 * last eof token.
 */
#include "text/lexer.hpp"

#include <charconv>

#include "programs/runtime/node.hpp"
#include "text/errors.hpp"
#include "text/literals.hpp"
#include "text/nodes.hpp"

namespace programs::text {
namespace {

// Indexed by the numeric value of TokenKind, so the order here must match the enumeration.
constexpr const char* kKindNames[] = {
    "sep", "{", "}", "[", "]", "|", "comment", "arrow", "string", "symbol", "%", "@", "!", "^", "#", "~",
    "temporal", "int", "decimal", "float", "word", "eof",
};

}  // namespace

TokenStream::TokenStream(const Points& points) : _p(points), _n(int64_t(points.size())) {
  // A byte order mark at the start is skipped and the line begins after it, so the first character
  // is in column 1 although its offset is 1.
  _i = f_tx_char(_p, 0) == 0xFEFF ? 1 : 0;
  _lineStart = _i;
  // The size must stay a power of two, because positions wrap with a mask of size - 1; growing
  // doubles it.
  _ring.resize(16);
  for (auto& t : _ring) t = std::make_unique<Token>();
}

void TokenStream::finish() {
  // Drops each token as soon as it is read, so what the rest of the text can still yield is the
  // error of a malformed token.
  while (!_ended) {
    step();
    drop(_base + _count);
  }
}

// Reads one token, the final "eof" at the end.
void TokenStream::step() {
  while (_i < _n) {
    CodePoint c = _p[size_t(_i)];
    if (c == ' ' || c == '\t' || c == 0x0B || c == 0x0C) {
      ++_i;
      continue;
    }
    _i = token(_i, c);
    return;
  }
  begin(TokenKind::Eof, _n);
  _ended = true;
}

Token& TokenStream::begin(TokenKind kind, int64_t i) {
  if (_count == _ring.size()) {  // full: twice the room, the kept tokens first in order
    std::vector<std::unique_ptr<Token>> grown(_ring.size() * 2);
    for (size_t k = 0; k < _count; ++k) grown[k] = std::move(_ring[(_head + k) & (_ring.size() - 1)]);
    for (size_t k = _count; k < grown.size(); ++k) grown[k] = std::make_unique<Token>();
    _ring = std::move(grown);
    _head = 0;
  }
  Token& t = slot(_count++);
  // Slots are used again, so the old text and node are cleared here. The number details are left
  // in place, and only number tokens set them anew.
  t.text.clear();
  t.node = Value();
  t.kind = kind;
  t.offset = i;
  t.line = _line;
  t.column = 1 + i - _lineStart;
  t.endLine = _line;
  return t;
}

// Reads the token at i and returns the index after it.
int64_t TokenStream::token(int64_t i, CodePoint c) {
  CodePoint next = f_tx_char(_p, i + 1);
  switch (c) {
    case '\n':
    case '\r': {
      Token& t = begin(TokenKind::Sep, i);
      t.text.push_back('\n');
      // A carriage return with a line feed is one separator and one line, and each kind of line
      // break gets the text "\n".
      int64_t end = (c == '\r' && next == '\n') ? i + 2 : i + 1;
      t.endLine = ++_line;
      _lineStart = end;
      return end;
    }
    case ',': begin(TokenKind::Sep, i).text.push_back(','); return i + 1;
    case '{': begin(TokenKind::OpenBrace, i); return i + 1;
    case '}': begin(TokenKind::CloseBrace, i); return i + 1;
    case '[': begin(TokenKind::OpenBracket, i); return i + 1;
    case ']': begin(TokenKind::CloseBracket, i); return i + 1;
    case '|': begin(TokenKind::Bar, i); return i + 1;
    default: break;
  }
  // Comments and arrows have to be tested before numbers and words, as they share the leading
  // minus. A minus begins a number only when a digit follows.
  if (c == '-' && next == '-') return comment(i);
  if (c == '-' && next == '>') {
    begin(TokenKind::Arrow, i);
    return i + 2;
  }
  if (c == '"') return string(i, i + 1, TokenKind::String);
  if (c == ':' && next == '"') return string(i, i + 2, TokenKind::Symbol);
  if (c == '%' || c == '@' || c == '#' || c == '~' || c == '^' || c == '!' || c == ':') return sigil(i, c);
  if (f_tx_digit(c) || (c == '-' && f_tx_digit(next))) return number(i, c);
  if (f_tx_word(c)) {
    int64_t end = i + 1;
    while (f_tx_word(f_tx_char(_p, end))) ++end;
    begin(TokenKind::Word, i).text = pointsUtf8(_p, size_t(i), size_t(end));
    return end;
  }
  failAt("unexpected character", i);
}

int64_t TokenStream::comment(int64_t i) {
  // A comment runs to the line feed, as the Velto library reads it: a carriage return inside it
  // is comment text (one before the line feed is trimmed as white space).
  int64_t end = i + 2;
  while (end < _n && _p[size_t(end)] != '\n') ++end;
  int64_t from = i + 2, to = end;
  while (from < to && f_tx_space(_p[size_t(from)])) ++from;
  while (to > from && f_tx_space(_p[size_t(to - 1)])) --to;
  begin(TokenKind::Comment, i).text = pointsUtf8(_p, size_t(from), size_t(to));
  // Stops in front of the line feed, which then becomes a separator token of its own and counts
  // the line.
  return end;
}

int64_t TokenStream::string(int64_t i, int64_t body, TokenKind kind) {
  std::string value;
  // Line positions are kept aside while the string is read and stored after begin(), so that the
  // token gets the line and column of its opening quote even when it spans several lines.
  int64_t line = _line, lineStart = _lineStart;
  int64_t j = body;
  for (;;) {
    if (j >= _n) failAt("unterminated string", i);
    CodePoint c = _p[size_t(j)];
    if (c == '"') break;
    if (c == '\\') {
      CodePoint e = f_tx_char(_p, j + 1);
      switch (e) {
        case 'n': value.push_back('\n'); break;
        case 't': value.push_back('\t'); break;
        case 'r': value.push_back('\r'); break;
        case '"': value.push_back('"'); break;
        case '\\': value.push_back('\\'); break;
        default: failAt("unknown string escape", j);
      }
      j += 2;
      continue;
    }
    appendUtf8(value, char32_t(c));
    ++j;
    // Both characters stay in the value but count as one line break. Escaped breaks never get
    // here, so they do not move the line.
    if (c == '\r' && f_tx_char(_p, j) == '\n') {
      value.push_back('\n');
      ++j;
    }
    if (c == '\r' || c == '\n') {
      ++line;
      lineStart = j;
    }
  }
  Token& t = begin(kind, i);
  t.text = std::move(value);
  t.endLine = line;
  _line = line;
  _lineStart = lineStart;
  return j + 1;
}

int64_t TokenStream::sigil(int64_t i, CodePoint c) {
  int64_t from = i + 1, end = from;
  for (;;) {
    CodePoint p = f_tx_char(_p, end);
    // Colons and equals signs belong to the payload except after "%", where they end it.
    if (f_tx_word(p) || (c != '%' && (p == ':' || p == '='))) ++end;
    else break;
  }
  // An empty payload passes for "%" and "^"; for "#" and "~" the missing colon is reported below.
  if ((c == '@' || c == '!' || c == ':') && end == from) failAt("empty sigil payload", i);
  std::string payload = pointsUtf8(_p, size_t(from), size_t(end));
  if (c == ':') {
    if (f_tx_reserved(payload)) failAt("reserved bare symbol", i);
    begin(TokenKind::Symbol, i).text = std::move(payload);
    return end;
  }
  if (c == '#' || c == '~') {
    // The first colon splits the name from the data: "#ab:00ff" has the name "ab" and the two
    // bytes 00 and ff.
    int64_t colon = from;
    while (colon < end && _p[size_t(colon)] != ':') ++colon;
    if (colon == end || colon == from) failAt("missing encoding or algorithm", i);
    std::string name = pointsUtf8(_p, size_t(from), size_t(colon));
    std::string data;
    if (c == '#') {
      if (colon + 1 == end) failAt("a hash with no digest", i);
      data = f_tx_unhex(_p, colon + 1, end, i);
      std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      Value content = node::seq({node::text(name), node::bytes(bytes)});
      Token& t = begin(TokenKind::Hash, i);
      t.node = node::tagged("70104", std::move(content));
    } else {
      if (name == "b64") data = f_tx_base64(_p, colon + 1, end, i);
      else if (name == "hex") data = f_tx_unhex(_p, colon + 1, end, i);
      else failAt("unknown byte encoding", i);
      std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      begin(TokenKind::Tilde, i).node = node::bytes(bytes);
    }
    return end;
  }
  TokenKind kind = c == '%' ? TokenKind::Percent : c == '@' ? TokenKind::At : c == '!' ? TokenKind::Bang : TokenKind::Caret;
  begin(kind, i).text = std::move(payload);
  return end;
}

int64_t TokenStream::number(int64_t i, CodePoint c) {
  // Times are tried first because they too begin with a digit; when none matches, the same
  // characters are read as a number.
  if (c != '-') {
    int64_t end = f_tx_temporal(_p, i);
    if (end > i) {
      begin(TokenKind::Temporal, i).node = node::tagged("70106", node::text(pointsUtf8(_p, size_t(i), size_t(end))));
      return end;
    }
  }
  // Read into the stream's own details, then swapped with the slot's: both keep their integers' storage.
  NumberDetails& d = _number;
  f_tx_number(_p, i, d);
  TokenKind kind = d.kind == NumberKind::Int ? TokenKind::Int : d.kind == NumberKind::Decimal ? TokenKind::Decimal : TokenKind::Float;
  Token& t = begin(kind, i);
  t.node = numberNode(d, &_texts);
  if (!t.number) t.number.emplace();
  // After the swap `d` holds the slot's earlier details, so the node is built before it and the
  // end is read from the token.
  std::swap(*t.number, d);
  return t.number->end;
}

const char* tokenKindName(TokenKind kind) { return kKindNames[size_t(kind)]; }

namespace {

// The canonical decimal of (-1)^sign * v; short spellings shared when `texts` is given.
Value integerNode(int sign, const mpz_class& v, nodes::SharedTexts* texts) {
  // With `sign` set, `v` must not be negative, so that the negation cannot overflow. A decimal's
  // exponent comes with sign 0 and keeps its own sign.
  if (v.fits_slong_p()) {
    char buf[24];
    long x = v.get_si();
    auto r = std::to_chars(buf, buf + sizeof buf, sign ? -x : x);
    std::string_view decimal(buf, size_t(r.ptr - buf));
    return texts ? nodes::integer(texts->get(decimal)) : nodes::integer(decimal);
  }
  return node::integer(sign ? mpz_class(-v) : v);
}

}  // namespace

Value numberNode(const NumberDetails& d, nodes::SharedTexts* texts) {
  switch (d.kind) {
    case NumberKind::Float: {
      static const Value& kFloat = node::word("float");
      std::string hex = floatHex(d.floatNode);
      Value spelt = texts ? texts->get(hex) : Value::textTrusted(hex, hex.size());
      return nodes::listOf(kFloat, node::word(floatWidthName(d.floatNode.width)), std::move(spelt));
    }
    case NumberKind::Decimal: {
      static const Value kDecimal = nodes::constant("4");
      // The exponent comes first: exponent -2, magnitude 150 and a set sign give the pair -2,
      // -150, which stands for -1.50.
      return nodes::tagged(kDecimal, nodes::seqOf(integerNode(0, d.exponent, texts), integerNode(d.sign, d.magnitude, texts)));
    }
    case NumberKind::Int:
    default:
      return integerNode(d.sign, d.magnitude, texts);
  }
}

Value numberNode(const NumberDetails& d) { return numberNode(d, nullptr); }

TokenList f_tx_lex(const Points& points) {
  TokenStream stream(points);
  TokenList out;
  for (size_t i = 0;; ++i) {
    // Nothing is dropped here, so the ring grows until it holds all tokens of the text.
    out.tokens.push_back(stream.peek(i));
    if (out.tokens.back().kind == TokenKind::Eof) return out;
  }
}

}  // namespace programs::text
