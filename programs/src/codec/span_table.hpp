#pragma once

// Decoding several inputs that hold much of the same content into trees that share it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::decoder {

/// The containers of the inputs decoded through one table, found by their encoding: a later
/// input holding a container encoded the same way gets that very value, not a fresh copy. The
/// trees then share lists, so whoever keeps them must copy a list before changing it.
class SpanTable {
public:
    /// Containers encoded in fewer bytes are not kept: a fresh copy costs less than finding them.
    static constexpr std::size_t kSmallestShared = 32;

    /// Working storage a thread keeps for its next table once this one is gone, when it holds no
    /// more than this: a large note's tables are then not faulted in again at every merge.
    static constexpr std::size_t kKeptStorageBytes = 16 * 1024 * 1024;

    /// Starts empty, on the storage the thread's last table left (if any).
    SpanTable();
    /// Lets go of every value and input, and leaves the storage to the thread's next table.
    ~SpanTable();
    SpanTable(const SpanTable&) = delete;
    SpanTable& operator=(const SpanTable&) = delete;

    /// The containers kept so far.
    std::size_t size() const noexcept { return _s.entries.size(); }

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
        std::size_t span;
        Value value;
    };

private:
    friend Value f_decode(const Value& input, SpanTable& table);

    struct Entry {
        std::uint64_t hash;
        const std::uint8_t* bytes;  // inside one of the inputs
        std::size_t size;
        Value value;
    };

    // Room for `more` entries without growing the slots on the way.
    void reserve(std::size_t more);
    // Keeps the first entry of a hash: another container of that hash is decoded afresh.
    void keep(Entry entry);

    // Eight bytes, so that the slots of a large input stay within the nearer caches.
    struct Slot {
        std::uint32_t check;  // the hash's upper half
        std::uint32_t entry;  // 1 + the entry's place, or 0 for a free slot
    };

    // Everything a table grows; empty between tables, with its capacity.
    struct Storage {
        std::vector<Entry> entries;
        std::vector<Slot> slots;  // open addressing by hash
        std::vector<Value> inputs;  // the bytes the entries point into
        std::vector<Span> spans;  // the spans of the input being decoded
        std::vector<Kept> kept;  // the containers of the input being decoded
        std::size_t bytes() const noexcept;
        void clear() noexcept;
    };
    struct Spare {
        Storage storage;
        bool taken = false;
    };
    static Spare& spare();  // the calling thread's

    Storage _s;
    bool _fromSpare = false;  // the storage goes back to the thread's spare
};

/// f_decode, taking every container encoded as one of an earlier input of `table` from there:
/// the same answer (sharing lists) or the same refusal. Inputs that decode are added to `table`.
Value f_decode(const Value& input, SpanTable& table);

}  // namespace programs::decoder
