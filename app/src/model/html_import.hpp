#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oskel {

/// Most lists open at once in an HTML note; deeper list tags only end the text before them.
inline constexpr std::size_t kHtmlListDepthLimit = 64;

/// Replaces the character references of HTML text in one pass; references to NUL, to
/// surrogates or past U+10FFFF are dropped or kept as written (see the definition).
std::string replaceCharacterReferences(std::string_view text);

}  // namespace oskel
