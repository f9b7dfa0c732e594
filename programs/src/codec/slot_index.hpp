#pragma once

// Open addressing over numbered entries that the user holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace programs {

/// Finds entries numbered 0, 1, 2 ... (held elsewhere) by a 64-bit hash, in eight-byte slots that
/// hold the hash's upper half and 1 + the entry's number, so that the slots of a large index stay
/// within the nearer caches. At most half the slots are used; linear probing.
class SlotIndex {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    /// The place of the first entry of `hash` for which `same(number)` holds, or of the free slot
    /// it would take. The index must have slots.
    template <class Same>
    std::size_t probe(std::uint64_t hash, Same&& same) const {
        std::size_t i = hash & _mask;
        for (; _slots[i].entry != 0; i = (i + 1) & _mask)
            if (_slots[i].check == checkOf(hash) && same(std::size_t{_slots[i].entry} - 1)) break;
        return i;
    }
    /// The entry's number at a place `probe` gave, or kNone for a free slot.
    std::size_t at(std::size_t place) const noexcept {
        return _slots[place].entry == 0 ? kNone : std::size_t{_slots[place].entry} - 1;
    }
    /// Puts entry `number` at a free place `probe` gave for its hash.
    void put(std::size_t place, std::uint64_t hash, std::size_t number) noexcept {
        _slots[place] = {checkOf(hash), static_cast<std::uint32_t>(number + 1)};
    }

    /// Room for `entries` entries in all, in at least `least` slots (a power of two). Entries
    /// already in are placed again by `hashOf(number)`. True when the slots changed.
    template <class HashOf>
    bool reserve(std::size_t entries, std::size_t least, HashOf&& hashOf) {
        std::size_t capacity = std::max(_slots.size(), least);
        while (capacity < 2 * entries) capacity *= 2;
        if (capacity == _slots.size()) return false;
        if (_slots.empty()) {  // nothing to place again; storage kept from before serves
            _slots.assign(capacity, Slot{0, 0});
        } else {
            std::vector<Slot> grown(capacity, Slot{0, 0});
            const std::size_t mask = capacity - 1;
            for (const Slot& slot : _slots) {
                if (slot.entry == 0) continue;
                std::size_t i = hashOf(std::size_t{slot.entry} - 1) & mask;
                while (grown[i].entry != 0) i = (i + 1) & mask;
                grown[i] = slot;
            }
            _slots = std::move(grown);
        }
        _mask = capacity - 1;
        return true;
    }

    bool empty() const noexcept { return _slots.empty(); }
    std::size_t bytes() const noexcept { return _slots.capacity() * sizeof(Slot); }
    /// No slots, keeping their storage.
    void clear() noexcept {
        _slots.clear();
        _mask = 0;
    }

private:
    struct Slot {
        std::uint32_t check;  // the hash's upper half
        std::uint32_t entry;  // 1 + the entry's number, or 0 for a free slot
    };
    static std::uint32_t checkOf(std::uint64_t hash) noexcept { return static_cast<std::uint32_t>(hash >> 32); }

    std::vector<Slot> _slots;
    std::size_t _mask = 0;
};

}  // namespace programs
