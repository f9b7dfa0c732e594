#pragma once

// The genealogy program's entry, for the vocabulary dispatcher.

#include <cstddef>

#include "programs/runtime/value.hpp"

namespace programs::genealogy {

/// Number of finding codes the program decides.
inline constexpr std::size_t kDecidedCount = 37;

/// Findings [code, path, message] of a genealogy block under a context map; [] for a block that
/// is not a map once its annotation layers are stripped.
Value f_pg_genealogy(const Value& block, const Value& context);
/// The 37 decided codes, a new list each call.
Value f_pg_genealogy_decided();

}  // namespace programs::genealogy
