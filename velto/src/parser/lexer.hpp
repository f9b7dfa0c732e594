#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto/document.hpp"
#include "velto/value.hpp"

namespace velto::detail {

enum class TokenType {
    header, separator, comment, leftBrace, rightBrace, leftBracket, rightBracket, pipe,
    word, string, number, timestamp, symbol, identifier, reference, hash, bytes, extension,
    trueLiteral, falseLiteral, nullLiteral, nan, inf, negativeInf, eof,
};

struct Token {
    TokenType type;
    std::size_t line;
    std::size_t column;
    /// Word, string content, number or timestamp text, comment text, sigil name, hash algorithm.
    std::string text;
    /// Bytes of a bytes token, digest of a hash token.
    Bytes bytes;
    std::optional<VeltoHeader> header;
};

/// The whole text as tokens ending with eof; raises VeltoException at the first fault.
std::vector<Token> lex(std::string_view text);

}  // namespace velto::detail
