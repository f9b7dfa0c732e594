/*
 * Converts between runtime values and short strings, so tests can state inputs and expectations as
 * literals. show renders a value by recursion, hexOf cuts the digits out of that rendering, and
 * hexBytes goes the opposite way. errorOf reduces a call to its error text.
 */
#pragma once

// Test helpers: a compact rendering of values, hex input, and caught error texts.

#include <functional>
#include <string>

#include "programs/runtime/runtime.hpp"

namespace programs::testing {

// Lists as [a,b], texts quoted, bytes as h'..', integers in decimal (big ones suffixed n).
inline std::string show(const Value& v, int depth = 0) {
    // Bounds the recursion: anything nested deeper than 64 lists appears as "...", so differences
    // below that level do not show.
    if (depth > 64) return "...";
    switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.asBool() ? "true" : "false";
    // The suffix tells the big form from the small one even where the digits agree.
    case Kind::Int: return v.isSmall() ? std::to_string(v.asSmall()) : v.asBig().get_str() + "n";
    case Kind::Text: {
        std::string out(1, '"');
        out.append(v.asText());
        out.push_back('"');
        return out;
    }
    case Kind::Bytes: {
        std::string out = "h'";
        static const char* d = "0123456789abcdef";
        for (auto b : v.asBytes()) {
            out += d[b >> 4];
            out += d[b & 15];
        }
        return out + "'";
    }
    case Kind::List: {
        std::string out = "[";
        for (std::size_t i = 0; i < v.items().size(); ++i) {
            if (i) out += ",";
            out += show(v.items()[i], depth + 1);
        }
        return out + "]";
    }
    case Kind::Other: return "<other>";
    }
    return "?";
}

inline Value hexBytes(std::string_view hex) {
    Bytes out;
    // Setting bit 0x20 folds capitals to lower case, so 'F' and 'f' both give 15. Characters are
    // not validated; the caller passes hex digits and spaces only.
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    // Takes digits in pairs and ignores an odd last one: "0a f" yields the single byte 0a.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(value(digits[i]) * 16 + value(digits[i + 1])));
    }
    return Value::bytes(std::move(out));
}

inline std::string hexOf(const Value& bytes) {
    std::string s = show(bytes);
    // Drops the leading h' and the closing quote, three characters in all, so the argument must be
    // a bytes value: h'0aff' becomes 0aff.
    return s.substr(2, s.size() - 3);
}

// "" when f succeeds, else the error text (what()).
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ArgumentError& e) {
        return e.what();
    } catch (const ProgramError& e) {
        return e.what();
    }
    return "";
}

inline Value txt(std::string_view s) { return Value::text(s); }
inline Value num(std::int64_t i) { return Value::integer(i); }
// GMP picks the base from the prefix, so a leading 0 would mean octal, and it throws
// std::invalid_argument for text that is no number.
inline Value big(const char* decimal) { return Value::integer(mpz_class(decimal)); }

}  // namespace programs::testing
