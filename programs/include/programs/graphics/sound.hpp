#pragma once

// The sound program: checks one block of "vocab/sound/v0": rate, segments, tiers,
// accompaniment and source.

#include "programs/runtime/value.hpp"

namespace programs::graphics {

/// The findings of a sound block, in the order the checks run.
Value f_pg_sound(const Value& block, const Value& context);
/// The 12 codes the sound program decides, the same for every block.
Value f_pg_sound_decided();

}  // namespace programs::graphics
