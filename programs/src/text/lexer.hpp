#pragma once
// Cuts Velto text into tokens with code-point offsets.

#include <cstdint>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"
#include "text/char_class.hpp"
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
  int32_t number = -1;  ///< index of the number details, for int, decimal and float
};

struct TokenList {
  std::vector<Token> tokens;
  std::vector<NumberDetails> numbers;
  /// The token at `i`, or the final "eof" token past the end.
  const Token& peek(size_t i) const { return i < tokens.size() ? tokens[i] : tokens.back(); }
};

/// The node a number literal stands for.
Value numberNode(const NumberDetails& details);

/// Tokens of a text (code points); the last is "eof".
TokenList f_tx_lex(const Points& points);

}  // namespace programs::text
