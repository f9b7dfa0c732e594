#pragma once
// Cuts Velto text into tokens with code-point offsets.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"
#include "text/char_class.hpp"
#include "text/nodes.hpp"
#include "text/numbers.hpp"

namespace programs::text {

enum class TokenKind : uint8_t {
  Sep, OpenBrace, CloseBrace, OpenBracket, CloseBracket, Bar, Comment, Arrow, String, Symbol,
  Percent, At, Bang, Caret, Hash, Tilde, Temporal, Int, Decimal, Float, Word, Eof,
};

/// The kind's name as the token list spells it ("sep", "{", "string", "eof", ...).
const char* tokenKindName(TokenKind kind);

struct Token {
  TokenKind kind = TokenKind::Eof;
  std::string text;  ///< separator, comment, string, symbol, sigil payload or word
  Value node;        ///< the literal's node: hash, bytes, temporal, numbers
  int64_t offset = 0;
  int64_t line = 1;
  int64_t column = 1;
  int64_t endLine = 1;
  /// For int, decimal and float; a slot reused for another kind keeps its last one, unread.
  std::optional<NumberDetails> number;
};

struct TokenList {
  std::vector<Token> tokens;
};

/// Tokens of a text read as they are asked for; only those not yet dropped are kept.
class TokenStream {
 public:
  explicit TokenStream(const Points& points);

  /// The token at `i` (counted from the text's first), or the final "eof" token past the end.
  /// References stay valid until the token is dropped.
  const Token& peek(size_t i) {
    while (i - _base >= _count && !_ended) step();
    return slot(i - _base < _count ? i - _base : _count - 1);
  }
  /// Forgets the tokens before `i`; the last one read is always kept.
  void drop(size_t i) {
    while (_base < i && _count > 1) {
      _head = (_head + 1) & (_ring.size() - 1);
      ++_base;
      --_count;
    }
  }
  /// Reads the rest of the text, raising its first lexical error if it has one.
  void finish();
  bool ended() const { return _ended; }

 private:
  Token& slot(size_t k) { return *_ring[(_head + k) & (_ring.size() - 1)]; }
  void step();
  Token& begin(TokenKind kind, int64_t i);
  int64_t token(int64_t i, CodePoint c);
  int64_t comment(int64_t i);
  int64_t string(int64_t i, int64_t body, TokenKind kind);
  int64_t sigil(int64_t i, CodePoint c);
  int64_t number(int64_t i, CodePoint c);

  const Points& _p;
  int64_t _n;
  int64_t _i = 0;
  int64_t _line = 1;
  int64_t _lineStart = 0;
  bool _ended = false;
  size_t _base = 0;  ///< index in the text of the oldest token kept
  // Tokens kept, oldest at _head, in a ring of a power-of-two size. Tokens stay where they are
  // made, so references hold while the ring grows, and a dropped one is reused with its buffers.
  std::vector<std::unique_ptr<Token>> _ring;
  size_t _head = 0;
  size_t _count = 0;
  NumberDetails _number;  ///< the number being read
  nodes::SharedTexts _texts;
};

/// The node a number literal stands for.
Value numberNode(const NumberDetails& details);
/// The same with short spellings shared through `texts` (none when null).
Value numberNode(const NumberDetails& details, nodes::SharedTexts* texts);

/// Tokens of a text (code points); the last is "eof".
TokenList f_tx_lex(const Points& points);

}  // namespace programs::text
