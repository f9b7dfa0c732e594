#pragma once

// Hexadecimal and decimal spellings shared by the primitives and the codec.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace programs::spelling {

// The value of a hexadecimal digit of either case, or -1.
inline int hexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two lower-case digits per byte.
inline std::string lowerHex(const std::uint8_t* p, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

// Decodes hexadecimal text into out[0 .. size/2); false on an odd length or a stray character.
inline bool readHex(std::string_view s, std::uint8_t* out) noexcept {
    if (s.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
        int hi = hexValue(static_cast<unsigned char>(s[2 * i]));
        int lo = hexValue(static_cast<unsigned char>(s[2 * i + 1]));
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

// "0", or an optional minus sign, a digit 1 to 9 and more digits.
inline bool canonicalDecimal(std::string_view t) noexcept {
    if (t == "0") return true;
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || t[i] < '1' || t[i] > '9') return false;
    for (++i; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
    }
    return true;
}

}  // namespace programs::spelling
