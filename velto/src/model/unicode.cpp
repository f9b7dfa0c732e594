/*
 * Converts between UTF-8 and code points, classifies characters and compares UTF-8 texts.
 * sequenceLength holds the one set of rules for well-formed bytes; the decoders and the validity
 * check go through it and differ in what they do when it returns 0: the decoders give U+FFFD for
 * one byte, the check stops. Nothing here keeps state between calls.
 */
#include "model/unicode.hpp"

#include <unicode/uchar.h>

namespace velto::detail {
namespace {

// Length of the well-formed sequence at data[0..size), or 0 when it is ill-formed.
std::size_t sequenceLength(const std::uint8_t* data, std::size_t size, char32_t& out) {
    const std::uint8_t b0 = data[0];
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length;
    char32_t c;
    // Only the second byte has a narrower range after some lead bytes: E0 and F0 raise the lower
    // bound to bar overlong forms, ED lowers the upper one to bar surrogates, and F4 lowers it to
    // stop at U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        // C0 and C1 could only begin overlong forms, F5 and above would pass U+10FFFF, and 80 to
        // BF are continuation bytes.
        return 0;
    }
    if (size < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t b = data[k];
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return length;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        const std::size_t n = sequenceLength(data + i, text.size() - i, c);
        if (n == 0) {
            out.push_back(0xFFFD);
            // Moving a single byte lets the next round start at whatever follows: E2 82 41 becomes
            // U+FFFD, U+FFFD, 'A'.
            ++i;
        } else {
            out.push_back(c);
            i += n;
        }
    }
    return out;
}

std::size_t decodeOneUtf8(const std::uint8_t* data, std::size_t size, char32_t& out) {
    if (const std::size_t n = sequenceLength(data, size, out)) return n;
    out = 0xFFFD;
    return 1;
}

// c must be a Unicode scalar value, since the length is chosen from its size alone.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string toUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

bool isWordChar(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.' || c == '/' || c == '+';
    }
    // Keeps the 0xFFFFFFFF end marker of the scanners away from the ICU lookup.
    if (c > 0x10FFFF) return false;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

bool isWhiteSpace(char32_t c) {
    // U+0085 is not in this set, though isTrimmedSpace accepts it as Unicode White_Space.
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isTrimmedSpace(char32_t c) {
    if (c == 0xFEFF) return true;
    if (c > 0x10FFFF) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool isReservedWord(std::u32string_view word) {
    static constexpr std::u32string_view reserved[] = {U"true", U"false", U"null", U"nan", U"inf", U"-inf"};
    for (auto r : reserved) {
        if (word == r) return true;
    }
    return false;
}

std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Continuation bytes look like 10xxxxxx; skipping them leaves one lead byte per character
        // of well-formed text.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// UTF-8 byte order follows code points, but UTF-16 order does not: U+10000 starts with unit D800
// and so sorts before U+FFFD, although its lead byte F0 is above EF.
int compareUtf16(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < common && a[i] == b[i]) ++i;
    if (i == common) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    // Back up to the start of the code point that differs.
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80) --i;
    // Four bytes hold the longest sequence, so the first decoded character is the one that
    // differs; everything before i is the same in both texts.
    const std::u32string ca = decodeUtf8(a.substr(i, 4)), cb = decodeUtf8(b.substr(i, 4));
    const char32_t x = ca.empty() ? 0 : ca[0], y = cb.empty() ? 0 : cb[0];
    // A code point at U+10000 or above starts with a high surrogate (U+D800..U+DBFF).
    auto firstUnit = [](char32_t c) -> std::uint32_t {
        // For U+1F600, 0xF600 >> 10 is 0x3D, which gives D83D.
        return c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c;
    };
    const std::uint32_t ux = firstUnit(x), uy = firstUnit(y);
    if (ux != uy) return ux < uy ? -1 : 1;
    // Same high surrogate: both are supplementary and code-point order is unit order.
    if (x == y) return a.substr(i) < b.substr(i) ? -1 : 1;  // ill-formed bytes
    return x < y ? -1 : 1;
}

bool isWellFormedUtf8(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t n = sequenceLength(data + i, size - i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace velto::detail
