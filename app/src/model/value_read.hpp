#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hollet_store/value/value.hpp>

namespace oskel {

/// Typed getters on a value; each raises StateError "Expected velto <kind>, got <typeName>".
struct VValueRead {
    static const hollet::VMap& asMap(const hollet::VValue& value);
    /// A VInt as 64 bits, clamped to the nearest bound.
    static std::int64_t integerValue(const hollet::VValue& value);
    /// A float, an int (nearest binary64) or a decimal (mantissa times a stepwise factor of ten).
    static double number(const hollet::VValue& value);
};

/// Lenient reads of one key of a map: a missing key or another kind gives the default.
struct VMapRead {
    static std::string text(const hollet::VMap& map, std::string_view key);
    static std::optional<std::string> optionalText(const hollet::VMap& map, std::string_view key);
    static std::string symbol(const hollet::VMap& map, std::string_view key, std::string_view fallback = "");
    static std::optional<std::string> optionalSymbol(const hollet::VMap& map, std::string_view key);
    static std::int64_t integer(const hollet::VMap& map, std::string_view key, std::int64_t fallback = 0);
    /// The fallback when absent; otherwise `VValueRead::number`, which raises for a non-number.
    static double number(const hollet::VMap& map, std::string_view key, double fallback = 0);
    static bool boolean(const hollet::VMap& map, std::string_view key);
    static std::vector<hollet::VValue> sequence(const hollet::VMap& map, std::string_view key);
    static const hollet::VMap& mapOrEmpty(const hollet::VMap& map, std::string_view key);
};

/// Nearest binary64 of an integer of any size, ties to even.
double nearestDouble(const mpz_class& value);
/// An integer clamped into the signed 64-bit range.
std::int64_t clampToInt64(const mpz_class& value);

}  // namespace oskel
