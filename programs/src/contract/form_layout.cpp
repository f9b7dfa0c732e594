/*
 * Decides whether a sequence of code points has the layout of a named date or time form, judging
 * by the places of digits and separators and not by the numbers they spell. The small tests build
 * on each other, and `formLayout` adds that nothing may follow the form.
 */
#include "contract/form_layout.hpp"

namespace programs::contract::detail {

namespace {
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
}  // namespace

bool f_vv_point_is(Points points, std::size_t position, char32_t point) {
    return position < points.size() && points[position] == point;
}

bool f_vv_digit_run(Points points, std::size_t start, std::size_t count) {
    // Subtracting only after `start` is known to be in range keeps the unsigned arithmetic from
    // wrapping, as `start + count` might.
    if (start > points.size() || count > points.size() - start) return false;
    for (std::size_t i = start; i < start + count; ++i)
        if (!isDigit(points[i])) return false;
    return true;
}

bool f_vv_month(Points points) {
    return f_vv_digit_run(points, 0, 4) && f_vv_point_is(points, 4, U'-') && f_vv_digit_run(points, 5, 2);
}

bool f_vv_day(Points points) {
    return f_vv_month(points) && f_vv_point_is(points, 7, U'-') && f_vv_digit_run(points, 8, 2);
}

// Gives the position just past the clock starting at `s`, or -1; seconds and their fraction are
// optional. From 0, "12:30" gives 5 and "12:30:05.25" gives 11.
long long f_vv_clock(Points points, std::size_t s) {
    if (!(f_vv_digit_run(points, s, 2) && f_vv_point_is(points, s + 2, U':') && f_vv_digit_run(points, s + 3, 2)))
        return -1;
    if (!f_vv_point_is(points, s + 5, U':')) return static_cast<long long>(s + 5);
    if (!f_vv_digit_run(points, s + 6, 2)) return -1;
    if (!f_vv_point_is(points, s + 8, U'.')) return static_cast<long long>(s + 8);
    if (!f_vv_digit_run(points, s + 9, 1)) return -1;
    std::size_t p = s + 10;
    while (p < points.size() && isDigit(points[p])) ++p;
    return static_cast<long long>(p);
}

bool formLayout(Points points, std::string_view word) {
    const auto n = static_cast<long long>(points.size());
    // A failed clock's -1 never equals a size, so it needs no test here.
    if (word == "time") return f_vv_clock(points, 0) == n;
    if (word == "month") return f_vv_month(points) && n == 7;
    if (!f_vv_day(points)) return false;
    if (word == "date") return n == 10;
    if (!(f_vv_point_is(points, 10, U'T') || f_vv_point_is(points, 10, U' '))) return false;
    const long long c = f_vv_clock(points, 11);
    if (c < 0) return false;
    if (word == "local") return c == n;
    if (word != "instant") return false;
    const auto at = static_cast<std::size_t>(c);
    if (f_vv_point_is(points, at, U'Z')) return c + 1 == n;
    if (!(f_vv_point_is(points, at, U'+') || f_vv_point_is(points, at, U'-'))) return false;
    // The offset takes six points, sign included: "2024-01-02T10:20+01:00" has c = 16 and n = 22.
    return c + 6 == n && f_vv_digit_run(points, at + 1, 2) && f_vv_point_is(points, at + 3, U':') &&
           f_vv_digit_run(points, at + 4, 2);
}

}  // namespace programs::contract::detail
