/*
 * Classifies card marks as built-in names or single-character marks, and maps a shape alias to its
 * short name.
 */
#include "model/card_marks.hpp"

#include <array>

#include "core/text.hpp"

namespace oskel {

bool isBuiltInMark(std::string_view mark) {
    static constexpr std::array<std::string_view, 8> names{"dot",  "question", "alert", "star",
                                                           "check", "flag",    "idea",  "clock"};
    for (std::string_view name : names) {
        if (name == mark) return true;
    }
    return false;
}

bool isEmojiMark(std::string_view text) {
    const std::string trimmed = trimWhite(text);
    // Counting clusters rather than code points lets a thumbs-up with a skin tone, two code
    // points, pass as one.
    return !trimmed.empty() && !isBuiltInMark(trimmed) && graphemeCount(trimmed) == 1;
}

std::string normalizeShape(std::string_view name) { return name == "rectangle" ? "rect" : std::string(name); }

}  // namespace oskel
