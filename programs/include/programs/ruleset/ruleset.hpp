#pragma once

// The ruleset program: the declaration checks of a ruleset block, then its evidence (vectors
// and weakenings) against the loaded rules.

#include <cstdint>

#include "programs/ruleset/engine.hpp"

namespace programs::ruleset {

/// The findings of a block; each move-tree count expands at most `perftLimit` positions.
Value f_pg_ruleset(const Value& block, std::uint64_t perftLimit = kPerftPositionLimit);
/// The eighteen codes the program decides, the same for every block.
Value f_pg_ruleset_decided();

}  // namespace programs::ruleset
