#pragma once

// How repeated member names are found, read and written.

#include <cstddef>

namespace oskel::detail {

// Maps with more entries than this find repeated keys through a hash index.
constexpr std::size_t kLinearKeySearch = 8;

}  // namespace oskel::detail
