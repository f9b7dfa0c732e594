#pragma once

// Export to host form where some program lists already have their host forms.

#include "programs/runtime/exchange.hpp"

namespace programs {

// r_export with a map already holding the host forms of some program lists: those are answered
// as they are, so the export shares them.
Value r_export(const Value& v, IdentityMap& map);

}  // namespace programs
