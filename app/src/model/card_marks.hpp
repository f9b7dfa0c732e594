#pragma once

#include <string>
#include <string_view>

namespace oskel {

/// dot, question, alert, star, check, flag, idea or clock.
bool isBuiltInMark(std::string_view mark);
/// Trimmed, not empty, not a built-in name, and exactly one extended grapheme cluster.
bool isEmojiMark(std::string_view text);
/// "rectangle" becomes "rect"; every other name is kept.
std::string normalizeShape(std::string_view name);

}  // namespace oskel
