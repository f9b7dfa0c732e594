#pragma once

#include <string>
#include <string_view>

namespace oskel {

/// The text with Unicode white space removed from both ends.
std::string trimWhite(std::string_view text);
/// Whether the text holds nothing but Unicode white space.
bool isBlank(std::string_view text);
/// Number of extended grapheme clusters in a UTF-8 text.
std::size_t graphemeCount(std::string_view text);
/// The white-space class of regular expressions: ASCII blanks and the Unicode space separators,
/// line and paragraph separators and U+FEFF.
bool isSpaceClass(char32_t codePoint);
/// Decodes the code point at `at` and moves `at` past it; a malformed byte reads as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& at);

}  // namespace oskel
