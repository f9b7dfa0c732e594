#pragma once
// Strict Base64 with the standard alphabet and "=" padding, no line breaks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace programs::hashes::detail {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::span<const std::uint8_t> bytes);

/// The bytes the text writes, or nothing when it is not exactly a padded Base64 text.
/// Any byte outside the alphabet (non-ASCII included) makes the text invalid.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace programs::hashes::detail
