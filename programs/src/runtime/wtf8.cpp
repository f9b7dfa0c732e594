/*
 * Validates, decodes, encodes and joins WTF-8, which is UTF-8 that may also hold lone surrogates
 * as three-byte sequences. Both validators share one sequence check and differ in whether it lets
 * surrogates through. The decoder does no checking of its own, so text must be valid before it is
 * read with next. Conversion from UTF-16 and joining both merge a high and a low surrogate that
 * meet into one four-byte sequence, because valid refuses the pair left as two.
 */
#include "programs/runtime/wtf8.hpp"

#include <cstring>

namespace programs::wtf8 {

namespace {

// Validates one sequence at p; returns its length or 0. surrogate set for ED A0..BF forms.
inline std::size_t sequence(const std::uint8_t* p, std::size_t left, bool allowSurrogates,
                            int& surrogate) noexcept {
    surrogate = 0;
    std::uint8_t b0 = p[0];
    if (b0 < 0x80) return 1;
    // Refuses stray continuation bytes 80..BF, and also C0 and C1, which could only start overlong
    // spellings of ASCII.
    if (b0 < 0xC2) return 0;
    if (b0 < 0xE0) {
        if (left < 2 || (p[1] & 0xC0) != 0x80) return 0;
        return 2;
    }
    if (b0 < 0xF0) {
        if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        // E0 followed by less than A0 would spell a code point below U+0800, which fits in two
        // bytes.
        if (b0 == 0xE0 && p[1] < 0xA0) return 0;
        if (b0 == 0xED && p[1] >= 0xA0) {
            if (!allowSurrogates) return 0;
            // A second byte of A0..AF makes a high surrogate (1), B0..BF a low one (2).
            surrogate = p[1] < 0xB0 ? 1 : 2;
        }
        return 3;
    }
    if (b0 < 0xF5) {
        if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
            return 0;
        // F0 followed by less than 90 is overlong too; after F4, a second byte of 90 or more would
        // pass U+10FFFF.
        if (b0 == 0xF0 && p[1] < 0x90) return 0;
        if (b0 == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

// points is written only on success, and a lone surrogate counts as one point.
bool valid(std::string_view s, std::size_t& points) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    std::size_t n = s.size(), i = 0, count = 0;
    int previous = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            ++count;
            previous = 0;
            continue;
        }
        int surrogate;
        std::size_t len = sequence(p + i, n - i, true, surrogate);
        if (len == 0) return false;
        // High then low must be one four-byte sequence: ED A0 BD ED B8 80 is refused, since the
        // same character is spelled F0 9F 98 80. Each text so keeps a single spelling.
        if (previous == 1 && surrogate == 2) return false;
        previous = surrogate;
        i += len;
        ++count;
    }
    points = count;
    return true;
}

bool validUtf8(const std::uint8_t* p, std::size_t n, std::size_t& points) noexcept {
    std::size_t i = 0, count = 0;
    while (i < n) {
        // Fast path over ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            __builtin_memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
            count += 8;
        }
        // The fast path may have used up the input, and p[i] must not be read then.
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            ++count;
            continue;
        }
        int surrogate;
        std::size_t len = sequence(p + i, n - i, false, surrogate);
        if (len == 0) return false;
        i += len;
        ++count;
    }
    points = count;
    return true;
}

// The bytes that do not continue a sequence.
std::size_t pointsOf(const std::uint8_t* p, std::size_t n) noexcept {
    std::size_t continuations = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        __builtin_memcpy(&w, p + i, 8);
        // 10xxxxxx: the top bit set and the next one clear; the product sums the eight flags.
        const std::uint64_t flags = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
        // Each flag is 0 or 1, so the sum is at most 8 and fits the top byte. The bit that the
        // shift above carries in from a neighbouring byte falls outside the mask.
        continuations += static_cast<std::size_t>((flags * 0x0101010101010101ULL) >> 56);
    }
    for (; i < n; ++i) continuations += (p[i] & 0xC0) == 0x80;
    return n - continuations;
}

bool hasSurrogate(std::string_view s) noexcept {
    // A surrogate's three bytes start ED A0..BF; memchr finds each ED at once.
    const char* at = s.data();
    const char* const last = s.data() + s.size();  // a lead byte needs one byte after it
    while (last - at >= 2) {
        const auto* lead = static_cast<const char*>(std::memchr(at, 0xED, static_cast<std::size_t>(last - at - 1)));
        if (!lead) return false;
        if (static_cast<std::uint8_t>(lead[1]) >= 0xA0) return true;
        at = lead + 1;
    }
    return false;
}

// i must stand at the first byte of a whole, valid sequence, and is moved past it.
char32_t next(std::string_view s, std::size_t& i) noexcept {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = b(i);
    if (b0 < 0x80) {
        i += 1;
        return b0;
    }
    if (b0 < 0xE0) {
        char32_t cp = ((b0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
        i += 2;
        return cp;
    }
    if (b0 < 0xF0) {
        char32_t cp = ((b0 & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return cp;
    }
    char32_t cp = ((b0 & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                  (b(i + 3) & 0x3F);
    i += 4;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// out is appended to, while points is overwritten with the count of this call alone. A surrogate
// without its partner goes through append as three bytes.
void fromUtf16(std::u16string_view units, std::string& out, std::size_t& points) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        append(out, u);
        ++count;
    }
    points = count;
}

// Returns how many code points the joined text has fewer than its two parts together: 1 when a
// surrogate pair meets at the seam, else 0.
std::size_t join(std::string& a, std::string_view b) {
    auto at = [](std::string_view s, std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::size_t n = a.size();
    if (n >= 3 && b.size() >= 3 && at(a, n - 3) == 0xED && at(a, n - 2) >= 0xA0 &&
        at(a, n - 2) < 0xB0 && at(b, 0) == 0xED && at(b, 1) >= 0xB0) {
        std::size_t i = n - 3, j = 0;
        char32_t high = next(a, i);
        char32_t low = next(b, j);
        a.resize(n - 3);
        append(a, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
        a.append(b.substr(3));
        return 1;
    }
    a.append(b);
    return 0;
}

}  // namespace programs::wtf8
