#pragma once

// Whole slabs from the system: runs of kSlabBytes, each aligned to kSlabBytes.

#include <cstddef>

namespace programs::detail {

void* mapSlabs(std::size_t count);  // throws std::bad_alloc
void unmapSlabs(char** slabs, std::size_t count) noexcept;  // sorts them; neighbours go in one call

}  // namespace programs::detail
