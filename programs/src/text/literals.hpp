#pragma once
// Byte-string payloads and temporal literals.

#include <cstdint>
#include <string>

#include "text/char_class.hpp"

namespace programs::text {

/// Longest temporal literal, in code points.
inline constexpr int64_t kTemporalLimit = 64;

/// Bytes of a hexadecimal payload (points from..to); errors at `offset`.
std::string f_tx_unhex(const Points& points, int64_t from, int64_t to, int64_t offset);
/// Bytes of a Base64 payload (points from..to), lenient about trailing padding; errors at `offset`.
std::string f_tx_base64(const Points& points, int64_t from, int64_t to, int64_t offset);

/// Offset just past the temporal that begins at `start`, or `start` when none does.
int64_t f_tx_temporal(const Points& points, int64_t start);

}  // namespace programs::text
