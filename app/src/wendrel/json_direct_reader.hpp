#pragma once

// The fast reader of a well-formed reply, straight from its bytes into the builder.

#include <bit>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <string>
#include <string_view>

#include "wendrel/json_builder.hpp"

namespace oskel::detail {

// Reads a reply straight from its bytes into the builder when it is well-formed JSON in well-formed
// UTF-8 whose numbers the reader takes as they are. At anything else it gives up (read() is
// false) and the reader reads the reply again, for its own verdict and message.
class DirectReader {
public:
    DirectReader(std::string_view bytes, VeltoBuilder& builder)
        : _next(bytes.data()), _end(bytes.data() + bytes.size()), _builder(builder) {}

    bool read() {
        skipSpace();
        for (;;) {
            if (!value()) return false;
            // Close what ends after the value, up to the next value due.
            for (;;) {
                skipSpace();
                if (_builder.depth() == 0) return _next == _end;
                if (_next == _end) return false;
                const char c = *_next++;
                const bool object = _builder.inObject();
                if (c == ',') {
                    skipSpace();
                    if (object && !member()) return false;
                    break;
                }
                if (c != (object ? '}' : ']') || !(object ? _builder.EndObject(0) : _builder.EndArray(0))) return false;
            }
        }
    }

private:
    // One value, or the opening of a container up to its first value due.
    bool value() {
        for (;;) {
            if (_next == _end) return false;
            switch (*_next) {
                case '{':
                    ++_next;
                    if (!_builder.StartObject()) return false;
                    skipSpace();
                    if (_next != _end && *_next == '}') {
                        ++_next;
                        return _builder.EndObject(0);
                    }
                    if (!member()) return false;
                    continue;
                case '[':
                    ++_next;
                    if (!_builder.StartArray()) return false;
                    skipSpace();
                    if (_next != _end && *_next == ']') {
                        ++_next;
                        return _builder.EndArray(0);
                    }
                    continue;
                case '"': {
                    std::string_view text;
                    return string(text, false) && _builder.addText(text);
                }
                case 't': return word("true") && _builder.Bool(true);
                case 'f': return word("false") && _builder.Bool(false);
                case 'n': return word("null") && _builder.Null();
                default: return number();
            }
        }
    }

    // A member's name and colon, up to its value.
    bool member() {
        std::string_view name;
        if (_next == _end || *_next != '"' || !string(name, true)) return false;
        _builder.key(name);
        skipSpace();
        if (_next == _end || *_next != ':') return false;
        ++_next;
        skipSpace();
        return true;
    }

    void skipSpace() {
        while (_next != _end && (*_next == ' ' || *_next == '\n' || *_next == '\r' || *_next == '\t')) ++_next;
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(_end - _next) < w.size() || std::memcmp(_next, w.data(), w.size()) != 0) return false;
        _next += w.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Leaves to the reader the numbers it may find too big: integer parts of many digits and
    // large positive exponents.
    bool number() {
        const char* start = _next;
        if (*_next == '-') ++_next;
        if (_next == _end || !digit(*_next)) return false;
        if (*_next++ != '0') {
            while (_next != _end && digit(*_next)) ++_next;
        }
        if (_next - start > 300) return false;
        bool integral = true;
        if (_next != _end && *_next == '.') {
            integral = false;
            const char* digits = ++_next;
            while (_next != _end && digit(*_next)) ++_next;
            if (_next == digits) return false;
        }
        if (_next != _end && (*_next == 'e' || *_next == 'E')) {
            integral = false;
            ++_next;
            bool positive = true;
            if (_next != _end && (*_next == '+' || *_next == '-')) positive = *_next++ == '+';
            const char* digits = _next;
            int exponent = 0;
            for (; _next != _end && digit(*_next); ++_next) exponent = std::min(exponent * 10 + (*_next - '0'), 100000);
            if (_next == digits || (positive && exponent > 290)) return false;
        }
        return _builder.addNumber(std::string_view(start, static_cast<std::size_t>(_next - start)), integral);
    }

    // At the opening quote; the text is a view of the bytes unless it holds escapes. A member
    // name's view lasts the read, a value's until the next string.
    bool string(std::string_view& text, bool name) {
        const char* start = ++_next;
        for (;;) {
            skipPlain();
            if (_next == _end) return false;
            const auto c = static_cast<unsigned char>(*_next);
            if (c == '"') {
                text = std::string_view(start, static_cast<std::size_t>(_next++ - start));
                return true;
            }
            if (c == '\\') return escaped(start, name ? _names.emplace_front() : _text, text);
            if (c < 0x20) return false;
            if (c < 0x80) {
                ++_next;
            } else if (!sequence()) {
                return false;
            }
        }
    }

    // Past printable ASCII other than quote and backslash, eight bytes at a time.
    void skipPlain() {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
            while (_end - _next >= 8) {
                std::uint64_t w;
                std::memcpy(&w, _next, 8);
                const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
                // A high bit marks the first byte that is a quote, a backslash, a control or not ASCII.
                const std::uint64_t marks =
                    (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (w - ones * 0x20) | w) & high;
                if (marks) {
                    _next += std::countr_zero(marks) / 8;
                    return;
                }
                _next += 8;
            }
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes.
    bool sequence() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(_next);
        const unsigned char lead = bytes[0];
        std::size_t size = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(_end - _next) < size || bytes[1] < low || bytes[1] > high) return false;
        for (std::size_t i = 2; i < size; ++i) {
            if ((bytes[i] & 0xC0) != 0x80) return false;
        }
        _next += size;
        return true;
    }

    // The rest of a string from its first escape, unescaped into `out`. Kept out of line, so that
    // the common string without escapes is read inline.
    [[gnu::noinline]] bool escaped(const char* start, std::string& out, std::string_view& text) {
        out.assign(start, _next);
        for (;;) {
            if (_next == _end) return false;
            const auto c = static_cast<unsigned char>(*_next);
            if (c == '"') {
                ++_next;
                text = out;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const char* from = _next;
                if (!sequence()) return false;
                out.append(from, _next);
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++_next;
                continue;
            }
            if (_end - _next < 2) return false;
            const char e = _next[1];
            _next += 2;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex(code)) return false;
                    if (code >= 0xDC00 && code <= 0xDFFF) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (_end - _next < 2 || _next[0] != '\\' || _next[1] != 'u') return false;
                        _next += 2;
                        if (!hex(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: return false;
            }
        }
    }

    bool hex(std::uint32_t& code) {
        if (_end - _next < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const char c = *_next++;
            std::uint32_t d;
            if (c >= '0' && c <= '9') {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            code = code * 16 + d;
        }
        return true;
    }

    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    const char* _next;
    const char* _end;
    VeltoBuilder& _builder;
    std::forward_list<std::string> _names;  // member names with escapes, which the builder views
    std::string _text;                      // the last text value with escapes
};

}  // namespace oskel::detail
