#pragma once

// The graphic drawing program: a graphic scene to a drawing list ("draw") or to a
// transcript of drawing-space texts ("transcript"). Pure and reentrant; exact decimals only.

#include <cstdint>
#include <string_view>

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace programs::render::graphic_draw {

/// Deepest group nesting a scene may hold.
inline constexpr int kGroupDepthLimit = 256;
/// Largest exponent magnitude of a scene number, far beyond any drawable value: larger ones
/// would make powers of ten that stall the run.
inline constexpr std::int64_t kSceneExponentLimit = 64;
/// Most mantissa digits of a scene number (sign not counted).
inline constexpr std::int64_t kSceneMantissaDigits = 64;
/// The failure of a scene number past either bound.
inline constexpr std::string_view kNumberLimitMessage = "graphic-draw: a number beyond the drawable range";

/// An exact decimal m x 10^e.
struct Decimal {
    mpz_class m;
    std::int64_t e = 0;
};

/// The program's entry: ["draw" | "transcript", scene, context?] to the answer map.
Value f_graphic_draw(const Value& request);
/// `f_graphic_draw` behind the runtime's import and export, as hosts call it.
Value run(const Value& request);

// The number model, public for its tests.
Decimal f_gd_add(const Decimal& a, const Decimal& b);
Decimal f_gd_mul(const Decimal& a, const Decimal& b);
/// Half-even rounding to millionths, as a count of millionths.
mpz_class f_gd_round6(const Decimal& d);
/// The six-place text of a count of millionths.
std::string f_gd_six(const mpz_class& micro);
/// The number node of a decimal: an int node when whole, else tag 4 of [exponent, mantissa].
Value f_gd_node(const Decimal& d);
/// The reader of scene numbers: (0, 0) when the node is no number; past the bounds it fails.
Decimal f_gd_num(const Value& node);
/// The exact square root of a non-negative decimal, when there is one.
bool f_gd_exact_root(const Decimal& d, Decimal& root);
mpz_class f_gd_isqrt(const mpz_class& n);
/// The square root of a non-negative decimal in millionths, rounded to nearest.
mpz_class f_gd_root6(const Decimal& d);

}  // namespace programs::render::graphic_draw
