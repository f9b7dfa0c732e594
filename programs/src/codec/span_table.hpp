#pragma once

// Decoding several inputs that hold much of the same content into trees that share it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/slot_index.hpp"
#include "programs/codec/kept_room.hpp"
#include "programs/runtime/value.hpp"

namespace programs::decoder {

/// A node's encoding, and the tree decoding it through a table gives.
struct EncodedTree {
    Value node;
    Value encoding;
};

/// The containers of the inputs decoded through one table, found by their encoding: a later
/// input holding a container encoded the same way gets that very value, not a fresh copy. The
/// trees then share lists, so whoever keeps them must copy a list before changing it.
class SpanTable {
public:
    /// Containers encoded in fewer bytes are not kept: a fresh copy costs less than finding them.
    static constexpr std::size_t kSmallestShared = 32;

    /// Entries tried in order after the one found last, before the hash slots are searched.
    static constexpr std::size_t kLookAhead = 4;

    /// Items outside frozen containers that an input taken as it stands may hold (see adopt).
    static constexpr std::size_t kAdoptedFreshItems = 64;

    /// Working storage a thread keeps for its next table once this one is gone, when it holds no
    /// more than this: a large note's tables are then not faulted in again at every merge.
    static constexpr std::size_t kKeptStorageBytes = 16 * 1024 * 1024;

    /// Starts empty, on the storage the thread's last table left (if any). When it goes, it lets go
    /// of every value and input, and leaves the storage to the thread's next table.
    SpanTable() = default;

    /// The containers kept so far.
    std::size_t size() const noexcept { return _s->entries.size(); }

    /// The value kept for a container encoded as `bytes` (whose hash is `hash`), or null.
    const Value* find(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size) const;

    /// Where an input's container ends, a hash of its encoding and the place after its inner containers.
    struct Span {
        std::size_t end;
        std::uint64_t hash;
        std::size_t after;
    };

    /// A container of the input being decoded that was decoded afresh: kept once the input has decoded.
    struct Kept {
        std::size_t offset;
        std::size_t size;
        std::uint64_t hash;
        Value value;
    };

private:
    friend Value f_decode(const Value& input, SpanTable& table);
    friend EncodedTree f_encode_decode(const Value& node, SpanTable& table, std::size_t expected);

    // f_decode through the table; with `Own`, of bytes the encoder has just written.
    template <bool Own>
    Value decode(const Value& input);

    // decode<true>(encoding) into an empty table, for `encoding` the encoding of `node`, taking
    // each frozen container of `node` as it stands: decoding its encoding would give it again.
    // The containers around them (sequences and maps of one pair, no more than a few items in
    // all) are made as the decoding makes them. False, with the table unchanged, when the table
    // holds entries or `node` is not such a tree: the caller then decodes.
    bool adopt(const Value& node, const Value& encoding, Value& out);

    struct Entry {
        std::uint64_t hash;
        const std::uint8_t* bytes;  // inside one of the inputs
        std::size_t size;
        Value value;
    };

    // Room for `more` entries without growing the slots on the way.
    void reserve(std::size_t more);
    // Keeps the first entry of a hash: another container of that hash is decoded afresh. The
    // room for it was reserved.
    void keep(Entry entry);

    // Everything a table grows; empty between tables, with its capacity.
    struct Storage {
        std::vector<Entry> entries;
        SlotIndex slots;  // the entries by hash
        std::vector<Value> inputs;  // the bytes the entries point into
        std::vector<Span> spans;  // the spans of the input being decoded
        std::vector<Kept> kept;  // the containers of the input being decoded
        std::size_t next = 0;  // the entry after the one found last
        std::size_t bytes() const noexcept;
        void clear() noexcept;
    };

    mutable KeptRoom<Storage, kKeptStorageBytes> _s;  // find() moves its hint
};

/// f_decode, taking every container encoded as one of an earlier input of `table` from there:
/// the same answer (sharing lists) or the same refusal. Inputs that decode are added to `table`.
Value f_decode(const Value& input, SpanTable& table);

/// encoder::f_encode(node, expected), then f_decode of those bytes through `table`: the same two
/// values, or the same refusal. The decoding leaves out the checks the encoder's output always
/// passes (heads, lengths, UTF-8, floats, map key order) and keeps those of tags and depth. Into
/// an empty table, the frozen parts of `node` (a decoded tree, or one wrapped in a few fresh
/// lists) are taken as they stand instead of being decoded again: the answer is equal to them.
EncodedTree f_encode_decode(const Value& node, SpanTable& table, std::size_t expected);

}  // namespace programs::decoder
