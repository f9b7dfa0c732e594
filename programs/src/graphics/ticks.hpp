#pragma once

// The animation timing grid's tick count, exact where it fits 64 bits and bounded in work.

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace programs::graphics::ticks {

/// A count of at least 10^kHugeDigits ticks is kept only as "huge": it is beyond 64 bits.
inline constexpr long kHugeDigits = 20;
/// Exponents of two terms further apart than the smaller term's digits plus this guard are
/// not aligned: the smaller term then only decides the direction of rounding.
inline constexpr long kAlignGuard = 64;

struct TickCount {
    bool grid = false;  ///< false: the take has no usable grid
    bool huge = false;  ///< true: at least 10^kHugeDigits ticks, not kept exactly
    mpz_class count;    ///< the exact count when grid and not huge
};

/// floor((end - start) x rate) + 1 for exact numbers [m, e] with end >= start and rate > 0.
TickCount countTicks(const Value& start, const Value& end, const Value& rate);

}  // namespace programs::graphics::ticks
