#pragma once

// Whole slabs from the system: runs of kSlabBytes, each aligned to kSlabBytes.

#include <cstddef>

namespace programs::detail {

// `eager`: the pages are made at once (in huge pages where the run spans whole ones); else they
// are faulted in as the slabs are first written.
void* mapSlabs(std::size_t count, bool eager = true);  // throws std::bad_alloc
void unmapSlabs(char** slabs, std::size_t count) noexcept;  // sorts them; neighbours go in one call

}  // namespace programs::detail
