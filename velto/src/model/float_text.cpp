/*
 * Turns decimal text into a double and a finite double back into short text. Reading leans on
 * std::from_chars and works out sign and direction itself only after a range error; writing takes
 * digits and exponent from std::to_chars and lays them out again. The two functions share no
 * state.
 */
#include "model/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace velto::detail {

double readDouble(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // On a range error from_chars leaves value at 0 without telling which end was passed, so only
    // that case goes on to the scan below.
    if (error != std::errc::result_out_of_range) return value;
    // Out of range: decide between overflow and underflow from the decimal exponent of the
    // first significant digit (the value is non-zero, else it would be in range).
    const bool negative = !text.empty() && text[0] == '-';
    std::int64_t position = 0;  // power of ten of the first significant digit
    bool seenPoint = false, seenDigit = false;
    std::int64_t integerDigits = 0, leadingFractionZeros = 0;
    std::size_t i = negative ? 1 : 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
        } else if (!seenPoint) {
            if (seenDigit || c != '0') {
                seenDigit = true;
                ++integerDigits;
            }
        } else if (!seenDigit) {
            if (c == '0') ++leadingFractionZeros;
            else seenDigit = true;
        }
    }
    // "123.4" has three integer digits and gives 2; "0.00123" has two leading fraction zeros and
    // gives -3.
    position = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
    std::int64_t exponent = 0;
    if (i < text.size()) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // Further digits are dropped once the exponent reaches 10^9, so it stays below 10^10
            // and cannot overflow however long the text is.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    // "1e400" gives 0 + 400 and becomes infinity; "0.001e-400" gives -3 - 400 and becomes zero.
    const bool overflow = position + exponent > 0;
    const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

std::string floatText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    // buffer holds "-?d(.ddd)?e[+-]xx".
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    // from_chars refuses a leading '+', so that is skipped, while '-' is left for it to read.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first digit
    if (exponent >= -6 && exponent <= 20) {
        // 1500 has digits "15" and n = 4, so two zeros and ".0" follow.
        if (n >= k) {
            out += digits;
            out.append(static_cast<std::size_t>(n - k), '0');
            out += ".0";
        } else if (n > 0) {
            out += digits.substr(0, static_cast<std::size_t>(n));
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(n));
        } else {
            // 0.00015 has exponent -4 and n = -3: three zeros, then "15".
            out += "0.";
            out.append(static_cast<std::size_t>(-n), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        // to_string drops the zero padding of to_chars: "1e-07" becomes "1e-7".
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

}  // namespace velto::detail
