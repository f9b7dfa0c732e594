/*
 * Turns test bytes into readable hexadecimal and back, so expected encodings can be written as
 * text; toHex puts single spaces between lowercase pairs.
 */
#pragma once

#include "hollet_store/value/value.hpp"

#include <string>
#include <string_view>

namespace hollet::test {

/// Bytes from hexadecimal digits; spaces are ignored.
inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        // Setting bit 0x20 lowers a letter, so F and f both give 15; other characters are not
        // checked.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace hollet::test
