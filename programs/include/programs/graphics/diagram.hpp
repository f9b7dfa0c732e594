#pragma once

// The diagram program: checks one block of "vocab/diagram/v0" by its own geometry.

#include "programs/runtime/value.hpp"

namespace programs::graphics {

/// The findings of a diagram block, in the order the checks run. The block alone is judged.
Value f_pg_diagram(const Value& block);
/// The 16 codes the diagram program decides, the same for every block.
Value f_pg_diagram_decided();

}  // namespace programs::graphics
