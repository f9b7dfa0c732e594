#pragma once

// Tag payload rules applied by the decoder when a tag item completes.

#include <cstddef>
#include <cstdint>

#include "programs/runtime/value.hpp"

namespace programs::codec {

// The decimal text of v, shared (one constant) for 0 to 255 and the tag numbers the codec knows.
Value decimalText(std::uint64_t v);

[[noreturn]] void refuse(const char* message, std::size_t offset);

// The node of a completed tag item; bignums become "int" nodes. `room`, when a list, is an empty
// list with room for three items that the node is written into (made when the tag was opened).
Value f_make_tag(std::uint64_t tag, Value payload, std::size_t offset, Value room = Value());

// Refuses an ill-formed typed array (a "tagged" node of tag 40, 64..87, 1040 or 70107).
void f_typed_array(const Value& tagged, std::size_t offset);

}  // namespace programs::codec
