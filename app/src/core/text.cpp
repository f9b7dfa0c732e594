/*
 * Trims, measures and decodes UTF-8 text by byte offset, using ICU to decode and to classify white
 * space. Blankness is defined through trimming, so the two cannot disagree.
 */
#include "core/text.hpp"

#include <memory>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "velto/graphemes.hpp"

namespace oskel {
namespace {

bool whiteAt(std::string_view text, std::size_t at, std::size_t& next) {
    UChar32 c = 0;
    std::int32_t i = static_cast<std::int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    next = static_cast<std::size_t>(i);
    // Malformed input decodes to a negative value and counts as text, so trimming keeps it. U+FEFF
    // is tested apart because Unicode does not class it as white space.
    return c >= 0 && (u_isUWhiteSpace(c) || c == 0xFEFF);
}

}  // namespace

std::string trimWhite(std::string_view text) {
    std::size_t begin = 0;
    std::size_t next = 0;
    while (begin < text.size() && whiteAt(text, begin, next)) begin = next;
    // `end` moves only past non-white characters, so inner blanks stay: "  a b " sets it to 3,
    // then 5, giving "a b".
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const bool white = whiteAt(text, at, next);
        at = next;
        if (!white) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

bool isBlank(std::string_view text) { return trimWhite(text).empty(); }

std::size_t graphemeCount(std::string_view text) { return velto::graphemeCount(text); }

// Unlike `trimWhite`, this leaves out U+0085.
bool isSpaceClass(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

// `at` must be below the text's size, since the first byte is read without a check.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    UChar32 c = 0;
    std::int32_t i = static_cast<std::int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

}  // namespace oskel
