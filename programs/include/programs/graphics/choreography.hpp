#pragma once

// The choreography program: checks one block of "vocab/choreography/v0" against the graphic
// it binds and the verbs table of its context.

#include "programs/runtime/value.hpp"

namespace programs::graphics {

/// The findings of a choreography, in the order the checks run.
Value f_pg_choreography(const Value& block, const Value& context);
/// The 13 codes the choreography program can decide, in their fixed order.
Value f_pg_choreography_decided();
/// The codes this block and context decide: all 13 but those an unsummable action leaves open.
Value f_pg_choreography_decided_for(const Value& block, const Value& context);

}  // namespace programs::graphics
