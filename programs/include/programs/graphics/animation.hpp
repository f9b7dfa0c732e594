#pragma once

// The animation program: checks one take of "vocab/animation/v0" against the graphic it binds.

#include "programs/runtime/value.hpp"

namespace programs::graphics {

/// The findings of a take, in the order the checks run.
Value f_pg_animation(const Value& block, const Value& context);
/// The 14 codes the animation program decides.
Value f_pg_animation_decided();

}  // namespace programs::graphics
