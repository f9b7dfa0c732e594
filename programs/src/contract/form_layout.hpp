#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// Layout tests of date and time texts, read as code points.
namespace programs::contract::detail {

using Points = std::span<const char32_t>;

/// True when the position lies inside the text and holds that code point.
bool f_vv_point_is(Points points, std::size_t position, char32_t point);

/// True when `count` ASCII digits start at `start` and none runs past the end.
bool f_vv_digit_run(Points points, std::size_t start, std::size_t count);

/// DDDD-DD at positions 0 to 6.
bool f_vv_month(Points points);

/// DDDD-DD-DD at positions 0 to 9.
bool f_vv_day(Points points);

/// Position just behind a clock starting at `start` (HH:MM[:SS[.F+]]), or -1.
long long f_vv_clock(Points points, std::size_t start);

/// True when the code points have the layout the form word names.
bool formLayout(Points points, std::string_view word);

}  // namespace programs::contract::detail
