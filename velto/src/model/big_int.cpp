/*
 * Moves 64-bit integers into and out of GMP integers as one raw word, with the sign handled apart,
 * and returns nullopt for a value that does not fit.
 */
#include "model/big_int.hpp"

namespace velto::detail {

mpz_class fromUint64(std::uint64_t value) {
    mpz_class result;
    mpz_import(result.get_mpz_t(), 1, 1, sizeof value, 0, 0, &value);
    return result;
}

mpz_class fromInt64(std::int64_t value) {
    if (value >= 0) return fromUint64(static_cast<std::uint64_t>(value));
    // −value computed without overflow for INT64_MIN.
    mpz_class result = fromUint64(~static_cast<std::uint64_t>(value) + 1);
    return -result;
}

std::optional<std::uint64_t> toUint64(const mpz_class& value) {
    if (sgn(value) < 0 || mpz_sizeinbase(value.get_mpz_t(), 2) > 64) return std::nullopt;
    // mpz_export writes nothing for zero, so the result has to start at 0.
    std::uint64_t result = 0;
    mpz_export(&result, nullptr, 1, sizeof result, 0, 0, value.get_mpz_t());
    return result;
}

std::optional<std::int64_t> toInt64(const mpz_class& value) {
    // Ignores the sign, and keeps mpz_export from writing more than one word.
    if (mpz_sizeinbase(value.get_mpz_t(), 2) > 64) return std::nullopt;
    std::uint64_t magnitude = 0;
    mpz_export(&magnitude, nullptr, 1, sizeof magnitude, 0, 0, value.get_mpz_t());
    if (sgn(value) >= 0) {
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    // A negative value may reach one further: −2^63 has the magnitude 2^63, and ~magnitude + 1
    // gives its bit pattern.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(~magnitude + 1);
}

}  // namespace velto::detail
