#pragma once
// Unicode 16.0 code-point classes newer than the system's ICU, generated into
// unicode16_tables.cpp by tools/gen_unicode16_tables.mjs.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace programs::unicode16 {

/// Version of the character database the tables were generated from.
inline constexpr std::string_view kUnicodeVersion = "16.0.0";

/// A closed range of code points.
struct CodeRange {
  char32_t first;
  char32_t last;
};

/// Letters, marks and decimal digits (Lu Ll Lt Lm Lo Mn Mc Me Nd): 784 maximal runs.
std::span<const CodeRange> wordRanges();
/// Decimal digits (Nd) above U+007F: 70 maximal runs.
std::span<const CodeRange> decimalDigitRanges();
/// Marks (Mn Mc Me): maximal runs.
std::span<const CodeRange> markRanges();

/// The range of `ranges` (ascending, disjoint) that holds `c`, or null.
inline const CodeRange* findRange(std::span<const CodeRange> ranges, int64_t c) {
  if (c < 0 || c > 0x10FFFF) return nullptr;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](int64_t v, const CodeRange& r) { return v < int64_t(r.first); });
  if (it == ranges.begin()) return nullptr;
  --it;
  return c <= int64_t(it->last) ? &*it : nullptr;
}

inline bool inRanges(std::span<const CodeRange> ranges, int64_t c) {
  return findRange(ranges, c) != nullptr;
}

}  // namespace programs::unicode16
