#pragma once

// The programs' deterministic CBOR codec: node trees to bytes and back.

#include "programs/codec/kept_room.hpp"
#include "programs/runtime/value.hpp"

namespace programs {

// Nesting limit of seq, map and tagged items (the root at depth 0).
inline constexpr std::size_t kCodecDepthLimit = 4096;

namespace encoder {
// A node tree to its deterministic CBOR bytes; refusals are ArgumentError.
Value f_encode(const Value& node);
// The same bytes, into room for about `expected` bytes made at once (an encoding of like size is known).
Value f_encode(const Value& node, std::size_t expected);
// f_encode(node, expected), bytes that name `node` as what they encode when it is a frozen list
// (Value::encodes): a later reader handed both needs no encoding to know they agree.
Value f_encode_named(const Value& node, std::size_t expected);
Value run(const Value& request);

// A node's encoding in room the thread keeps for the next one, for an encoding that is only
// compared: a large document's bytes are then not written into fresh pages each time.
class ScratchEncoding {
public:
    static constexpr std::size_t kKeptBytes = 16 * 1024 * 1024;  // larger room goes when done

    explicit ScratchEncoding(const Value& node);  // refusals as f_encode's

    const Bytes& bytes() const noexcept { return *_bytes; }

private:
    KeptRoom<Bytes, kKeptBytes> _bytes;
};
}  // namespace encoder

namespace decoder {
// One deterministic CBOR item (a bytes value) to a fresh node tree; refusals are ProgramError.
// Its leaf nodes come out sealed, and those encoded alike in a few bytes (keys, symbols, short
// texts, a map's pairs of two such leaves) as one list (see Value::sealed).
Value f_decode(const Value& input);
// f_decode(encoder::f_encode(node)) without the bytes between: an equal fresh tree, or the same refusal.
Value f_recode(const Value& node);
Value run(const Value& request);
}  // namespace decoder

}  // namespace programs
