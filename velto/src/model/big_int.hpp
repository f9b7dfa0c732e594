#pragma once

#include <cstdint>
#include <optional>

#include <gmpxx.h>

// 64-bit conversions for GMP integers that do not depend on the width of long.
namespace velto::detail {

mpz_class fromUint64(std::uint64_t value);
mpz_class fromInt64(std::int64_t value);
std::optional<std::int64_t> toInt64(const mpz_class& value);
std::optional<std::uint64_t> toUint64(const mpz_class& value);

}  // namespace velto::detail
