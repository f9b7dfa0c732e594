#pragma once

// The programs' deterministic CBOR codec: node trees to bytes and back.

#include "programs/runtime/value.hpp"

namespace programs {

// Nesting limit of seq, map and tagged items (the root at depth 0).
inline constexpr std::size_t kCodecDepthLimit = 4096;

namespace encoder {
// A node tree to its deterministic CBOR bytes; refusals are ArgumentError.
Value f_encode(const Value& node);
// The same bytes, into room for about `expected` bytes made at once (an encoding of like size is known).
Value f_encode(const Value& node, std::size_t expected);
Value run(const Value& request);
}  // namespace encoder

namespace decoder {
// One deterministic CBOR item (a bytes value) to a fresh node tree; refusals are ProgramError.
Value f_decode(const Value& input);
// f_decode(encoder::f_encode(node)) without the bytes between: the same fresh tree, or the same refusal.
Value f_recode(const Value& node);
Value run(const Value& request);
}  // namespace decoder

}  // namespace programs
