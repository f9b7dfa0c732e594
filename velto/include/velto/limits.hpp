#pragma once

#include <cstddef>

namespace velto {

/// Deepest nesting the text reader, the text writer, the CBOR encoder and the CBOR decoder accept.
/// Text counts maps, sequences, extensions and annotated values (the root map not included);
/// CBOR counts arrays, maps and tags. Deeper input is refused with kNestingMessage.
inline constexpr std::size_t kMaxNestingDepth = 512;

/// Message of the error raised for input nested deeper than kMaxNestingDepth.
inline constexpr const char* kNestingMessage = "nesting deeper than 512 levels";

}  // namespace velto
