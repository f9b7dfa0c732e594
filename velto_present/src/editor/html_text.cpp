// Text as the HTML reader takes it: well-formed UTF-8, white space, character references,
// and the attributes and style properties of a tag.

#include <algorithm>
#include <array>
#include <utility>

#include "html_parts.hpp"
#include "programs/runtime/wtf8.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present::html_parts {

// ---------------------------------------------------------------------------------------------
// UTF-8.

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of a well-formed sequence at i (surrogates refused), or 0.
std::size_t validAt(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned char b = at(0);
    if (b < 0x80) return b == 0 || b == '\r' ? 0 : 1;
    if (b >= 0xC2 && b <= 0xDF) return continuation(at(1)) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char c = at(1);
        const bool second = b == 0xE0 ? (c >= 0xA0 && c <= 0xBF) : b == 0xED ? (c >= 0x80 && c <= 0x9F) : continuation(c);
        return second && continuation(at(2)) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char c = at(1);
        const bool second = b == 0xF0 ? (c >= 0x90 && c <= 0xBF) : b == 0xF4 ? (c >= 0x80 && c <= 0x8F) : continuation(c);
        return second && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

// The code point at i of well-formed UTF-8, with its length.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    const auto c = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b < 0x80 || i + 1 >= s.size()) {
        length = 1;
        return b;
    }
    if (b < 0xE0) {
        length = 2;
        return ((b & 0x1F) << 6) | c(1);
    }
    if (b < 0xF0 && i + 2 < s.size()) {
        length = 3;
        return ((b & 0x0F) << 12) | (c(1) << 6) | c(2);
    }
    if (i + 3 < s.size()) {
        length = 4;
        return ((b & 0x07) << 18) | (c(1) << 12) | (c(2) << 6) | c(3);
    }
    length = 1;
    return b;
}

bool spaceAt(std::string_view s, std::size_t i, std::size_t& length) { return isWhiteSpace(decodeAt(s, i, length)); }

bool precededBySpace(std::string_view s, std::size_t at) {
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && continuation(static_cast<unsigned char>(s[start]))) --start;
    std::size_t length = 0;
    return spaceAt(s, start, length) && start + length == at;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexValue(char c) { return isDigit(c) ? c - '0' : lowerAscii(c) - 'a' + 10; }

}  // namespace

// Well-formed UTF-8 without NUL: invalid bytes and encoded surrogates become U+FFFD, NUL goes,
// and line breaks are normalised to "\n" as HTML's own input stream does.
std::string cleaned(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = validAt(s, i);
        if (n == 0) break;
        i += n;
    }
    if (i == s.size()) return std::string(s);
    std::string out(s.substr(0, i));
    while (i < s.size()) {
        const std::size_t n = validAt(s, i);
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0) {
            ++i;
            continue;
        }
        if (b == '\r') {
            out.push_back('\n');
            i += i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        // An encoded surrogate is one character; any other bad byte one replacement each.
        const bool surrogate = b == 0xED && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0 &&
                               continuation(static_cast<unsigned char>(s[i + 1])) &&
                               continuation(static_cast<unsigned char>(s[i + 2]));
        programs::wtf8::append(out, 0xFFFD);
        i += surrogate ? 3 : 1;
    }
    return out;
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
    std::size_t length = 0;
    while (i < s.size() && spaceAt(s, i, length)) i += length;
    return i;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t from = skipSpace(s, 0);
    std::size_t to = s.size();
    while (to > from) {
        std::size_t start = to - 1;
        while (start > from && continuation(static_cast<unsigned char>(s[start]))) --start;
        std::size_t length = 0;
        if (!spaceAt(s, start, length)) break;
        to = start;
    }
    return s.substr(from, to - from);
}

std::string_view trimmedLeft(std::string_view s) { return s.substr(skipSpace(s, 0)); }

bool blank(std::string_view s) { return trimmed(s).empty(); }

// Every run of white space as one blank.
std::string collapsed(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool inSpace = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 1;
        const auto b = static_cast<unsigned char>(s[i]);
        const bool space = b < 0x80 ? isWhiteSpace(b) : spaceAt(s, i, length);
        if (space) {
            if (!inSpace) out.push_back(' ');
        } else {
            out.append(s.substr(i, length));
        }
        inSpace = space;
        i += length;
    }
    return out;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------------------------
// Character references.

namespace {

const NamedReference* namedReference(std::string_view name) {
    const auto all = namedReferences();
    const auto at = std::lower_bound(all.begin(), all.end(), name,
                                     [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return at != all.end() && at->name == name ? &*at : nullptr;
}

/// The longest legacy name that starts `name`.
const NamedReference* legacyPrefix(std::string_view name) {
    for (std::size_t length = std::min<std::size_t>(name.size(), 8); length >= 2; --length) {
        const NamedReference* found = namedReference(name.substr(0, length));
        if (found && found->legacy) return found;
    }
    return nullptr;
}

/// What a reference puts into a note: the standard's text, but the wide and no-break spaces as
/// a plain blank and the soft hyphen as nothing.
std::string_view replacementOf(const NamedReference& reference) {
    static constexpr std::string_view kBlank[] = {"nbsp", "ensp", "emsp", "thinsp"};
    if (std::find(std::begin(kBlank), std::end(kBlank), reference.name) != std::end(kBlank)) return " ";
    if (reference.name == "shy") return "";
    return reference.text;
}

bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

constexpr char32_t kPastLast = 0x110000;

/// The character a numeric reference stands for, as a browser reads it: NUL, surrogates and
/// numbers past the last code point are a replacement character, and 0x80 to 0x9F name the
/// windows-1252 characters those bytes are, not C1 controls.
char32_t numericReference(char32_t number) {
    static constexpr std::array<char16_t, 32> kWindows1252 = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    if (number == 0 || number >= kPastLast || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
    if (number >= 0x80 && number <= 0x9F) return kWindows1252[number - 0x80];
    return number;
}

}  // namespace

}  // namespace present::html_parts

namespace present::detail {

using namespace html_parts;

std::string_view _withoutClipboardHeader(std::string_view html) {
    if (!html.starts_with("Version:") || html.find("StartHTML:") == std::string_view::npos) return html;
    const std::size_t open = html.find('<');
    return open == std::string_view::npos ? std::string_view() : html.substr(open);
}

std::string _entities(std::string_view text, bool attribute) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    const std::size_t n = text.size();
    while (amp != std::string_view::npos) {
        out.append(text.substr(at, amp - at));
        at = amp;
        const std::size_t i = amp + 1;
        std::size_t end = 0;
        std::optional<char32_t> numeric;
        const auto numberOf = [&](std::size_t from, std::size_t to, int base) {
            char32_t value = 0;
            for (std::size_t k = from; k < to; ++k) {
                value = std::min<char32_t>(value * static_cast<char32_t>(base) + static_cast<char32_t>(hexValue(text[k])), kPastLast);
            }
            return value;
        };
        if (i + 1 < n && text[i] == '#' && text[i + 1] == 'x') {
            std::size_t j = i + 2;
            while (j < n && isHex(text[j])) ++j;
            if (j > i + 2 && j < n && text[j] == ';') {
                numeric = numberOf(i + 2, j, 16);
                end = j + 1;
            }
        }
        if (!end && i < n && text[i] == '#') {
            std::size_t j = i + 1;
            while (j < n && isDigit(text[j])) ++j;
            if (j > i + 1 && j < n && text[j] == ';') {
                numeric = numberOf(i + 1, j, 10);
                end = j + 1;
            }
        }
        if (!end && i < n && isAlpha(text[i])) {
            std::size_t j = i;
            while (j < n && isAlnum(text[j])) ++j;
            const std::string_view name = text.substr(i, j - i);
            const bool closed = j < n && text[j] == ';';
            if (const NamedReference* found = closed ? namedReference(name) : nullptr) {
                out.append(replacementOf(*found));
                end = j + 1;
            } else if (const NamedReference* legacy = legacyPrefix(name)) {
                // A legacy name needs no semicolon; in an attribute it stays before a letter, a
                // digit or "=" (a query such as "?a=1&copy=2").
                const std::size_t after = i + legacy->name.size();
                if (!(attribute && after < n && (isAlnum(text[after]) || text[after] == '='))) {
                    out.append(replacementOf(*legacy));
                    end = after;
                }
            }
            if (!end && closed) {
                end = j + 1;
                out.append(text.substr(amp, end - amp));
            }
        }
        if (numeric) programs::wtf8::append(out, numericReference(*numeric));
        if (end) {
            at = end;
            amp = text.find('&', end);
        } else {
            amp = text.find('&', amp + 1);
        }
    }
    out.append(text.substr(at));
    return out;
}

std::optional<std::string> _attribute(std::string_view attributes, std::string_view name) {
    const std::string lower = lowered(attributes);
    const std::size_t n = attributes.size();
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        if (at > 0 && !precededBySpace(attributes, at)) continue;
        std::size_t k = skipSpace(attributes, at + name.size());
        if (k >= n || attributes[k] != '=') continue;
        k = skipSpace(attributes, k + 1);
        if (k >= n) continue;
        if (attributes[k] == '"' || attributes[k] == '\'') {
            const std::size_t close = attributes.find(attributes[k], k + 1);
            if (close != std::string_view::npos) return std::string(attributes.substr(k + 1, close - k - 1));
        }
        std::size_t e = k;
        std::size_t length = 0;
        while (e < n && attributes[e] != '>' && !spaceAt(attributes, e, length)) e += length;
        if (e > k) return std::string(attributes.substr(k, e - k));
    }
    return std::nullopt;
}

std::optional<std::string> _property(std::string_view style, std::string_view name) {
    for (std::size_t at = style.find(name); at != std::string_view::npos; at = style.find(name, at + 1)) {
        if (at > 0 && style[at - 1] != ';' && !precededBySpace(style, at)) continue;
        std::size_t k = skipSpace(style, at + name.size());
        if (k >= style.size() || style[k] != ':') continue;
        k = skipSpace(style, k + 1);
        const std::size_t end = std::min(style.find(';', k), style.size());
        return std::string(trimmed(style.substr(k, end - k)));
    }
    return std::nullopt;
}

}  // namespace present::detail
