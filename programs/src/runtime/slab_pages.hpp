#pragma once

// Whole slabs from the system: runs of kSlabBytes, each aligned to kSlabBytes.

#include <cstddef>

namespace programs::detail {

void* mapSlabs(std::size_t count);  // throws std::bad_alloc
void unmapSlab(void* slab) noexcept;

}  // namespace programs::detail
