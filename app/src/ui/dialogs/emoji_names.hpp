#pragma once

#include <vector>

namespace oskel {

/// A code point of the emoji picker's table with its Unicode character name, as the name list writes it.
struct EmojiName {
    int category;
    char32_t codePoint;
    const char* name;
};

/// The code points of the first seven categories, in table order (Unicode 16.0 names, generated).
const std::vector<EmojiName>& emojiNames();

}  // namespace oskel
