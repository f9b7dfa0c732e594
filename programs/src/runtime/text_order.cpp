/*
 * Compares and measures text in bytes, code points and UTF-16 units. Code point order is taken
 * straight from the bytes, while UTF-16 order decodes both strings and compares them unit by unit.
 * The length functions count lead bytes without decoding, so they rely on well-formed input, and
 * the last two functions convert offsets within UTF-16 text.
 */
#include "programs/runtime/text_order.hpp"

#include <cstring>

#include "programs/runtime/wtf8.hpp"

namespace programs::text_order {

// The first unequal bytes decide; when one input is a prefix of the other, the shorter sorts
// first.
long compareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return static_cast<long>(a[i]) - static_cast<long>(b[i]);
    }
    return static_cast<long>(a.size()) - static_cast<long>(b.size());
}

long compareBytes(std::string_view a, std::string_view b) noexcept {
    return compareBytes(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()),
                        std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

// In UTF-8 form, byte order and code point order agree, so no decoding is needed.
int compareCodePoints(std::string_view a, std::string_view b) noexcept {
    long c = compareBytes(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

namespace {

// The UTF-16 units of one code point: first unit, and the second (0 when there is none).
inline void units(char32_t cp, char16_t& first, char16_t& second) noexcept {
    if (cp < 0x10000) {
        first = static_cast<char16_t>(cp);
        second = 0;
    } else {
        cp -= 0x10000;
        first = static_cast<char16_t>(0xD800 + (cp >> 10));
        second = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

// U+10000 comes before U+FF61 here, since its first unit is D800, though by code point it comes
// after.
int compareUtf16(std::string_view a, std::string_view b) noexcept {
    std::size_t i = 0, j = 0;
    // Zero can mean that none is pending, because a second unit is at least DC00.
    char16_t pa = 0, pb = 0;  // pending second units
    while (true) {
        bool endA = pa == 0 && i >= a.size();
        bool endB = pb == 0 && j >= b.size();
        if (endA || endB) return endA && endB ? 0 : endA ? -1 : 1;
        char16_t ua, ub;
        if (pa) {
            ua = pa;
            pa = 0;
        } else {
            units(wtf8::next(a, i), ua, pa);
        }
        if (pb) {
            ub = pb;
            pb = 0;
        } else {
            units(wtf8::next(b, j), ub, pb);
        }
        if (ua != ub) return ua < ub ? -1 : 1;
    }
}

std::size_t utf16Length(std::string_view s) noexcept {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // A lead byte of F0 or above starts a four-byte sequence, which takes two units in UTF-16.
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

std::size_t codePointCount(std::string_view s) noexcept {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

namespace {

inline std::size_t stepAt(std::u16string_view s, std::size_t i) noexcept {
    return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() ? 2 : 1;
}

}  // namespace

std::size_t unitsBefore(std::u16string_view s, std::size_t n) noexcept {
    std::size_t i = 0;
    for (std::size_t counted = 0; counted < n && i < s.size(); ++counted) i += stepAt(s, i);
    return i;
}

// An n that falls inside a pair counts the whole pair: for one letter and then one pair, n = 2
// gives 2.
std::size_t codePointsBefore(std::u16string_view s, std::size_t n) noexcept {
    std::size_t i = 0, steps = 0;
    for (; i < n && i < s.size(); ++steps) i += stepAt(s, i);
    return steps;
}

}  // namespace programs::text_order
