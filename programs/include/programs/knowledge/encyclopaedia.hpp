#pragma once

// The encyclopaedia program: checks one entry of "vocab/encyclopaedia/v0" against the tables
// and documents of its context.

#include "programs/runtime/value.hpp"

namespace programs::encyclopaedia {

/// Most steps of the walk from a classified branch up through its ancestors.
inline constexpr int kAncestorStepLimit = 512;

/// The findings [code, path, message] of one entry (a map node) under a context (a map node).
Value f_pg_encyclopaedia(const Value& block, const Value& context);
/// The 16 codes this program can decide.
Value f_pg_encyclopaedia_decided();
/// The decided codes less those this block and context leave undecided, in decided order.
Value f_pg_encyclopaedia_decided_for(const Value& block, const Value& context);

}  // namespace programs::encyclopaedia
