#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <velto/value.hpp>

// The JSON form of the values exchanged with a Wendrel server.
namespace oskel {

/// Largest integer magnitude that crosses the boundary: 2^53 − 1.
inline constexpr std::int64_t kWendrelSafeInteger = 9007199254740991;
/// Deepest nesting of arrays and objects read or written (the outermost container is level 1).
inline constexpr std::size_t kWendrelJsonMaxDepth = 512;

inline constexpr const char* kWendrelUnsupportedJson = "Wendrel returned an unsupported JSON value.";
inline constexpr const char* kWendrelNonTextKey = "Wendrel returned a non-text JSON key.";
inline constexpr const char* kWendrelNoJsonForm = "This Velto value has no Wendrel JSON boundary representation.";
inline constexpr const char* kWendrelUnsafeInteger = "A Wendrel JSON integer exceeds the interoperable safe range.";
/// Refusal of JSON (read or written) nested deeper than kWendrelJsonMaxDepth.
inline constexpr const char* kWendrelJsonTooDeep = "Wendrel JSON is nested deeper than 512 levels.";

/// Reads UTF-8 JSON as a Velto value. Objects keep their member order; a member name that occurs
/// again gives its last value at the first occurrence's place. A number without fraction or
/// exponent that fits 64 bits is a VInt, every other finite number a VFloat (1.0 stays a float).
/// Raises FormatError for malformed UTF-8 or JSON and for what the boundary refuses.
velto::VValuePtr decodeWendrelJson(std::string_view bytes);

/// Writes the map as compact UTF-8 JSON, entries in order (a repeated key keeps its first place
/// and its last value). Raises FormatError, writing nothing, for a kind without a JSON form, a
/// non-finite float, an integer beyond ±(2^53 − 1) or text that is not well-formed UTF-8.
std::string encodeWendrelJson(const velto::VMap& map);

}  // namespace oskel
