#pragma once

// Uniqueness keys of a seq's items, and the set that finds a repeated one in a long seq.

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace programs::contract::engine {

// A uniqueness key: a kind byte and a text (the canonical spelling of a text or an integer, or
// the canonical encoding of anything else).
struct UniqueKey {
    char kind;
    std::string_view text;
    bool operator==(const UniqueKey&) const = default;
};
struct UniqueKeyHash {
    std::size_t operator()(const UniqueKey& k) const {
        return std::hash<std::string_view>()(k.text) * 31u + static_cast<unsigned char>(k.kind);
    }
};

// Seqs this short compare their keys in turn.
inline constexpr std::size_t kUniqueScan = 16;

// The uniqueness keys met in a long seq: open addressing over their hashes, the texts viewed,
// room made for the whole seq at its start.
class SeenKeys {
public:
    void start(std::size_t count) {
        std::size_t size = 16;
        while (size < 2 * count) size *= 2;
        _slots.assign(size, Slot{});
        _used = 0;
    }
    // False when the key was met before.
    bool insert(const UniqueKey& key) {
        if (2 * (_used + 1) > _slots.size()) grow();
        return place(UniqueKeyHash()(key), key);
    }

private:
    struct Slot {
        std::size_t hash = 0;
        const char* data = nullptr;
        std::size_t size = 0;
        char kind = 0;
        bool used = false;
    };

    void grow() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
        _used = 0;
        for (const Slot& slot : old)
            if (slot.used) place(slot.hash, UniqueKey{slot.kind, std::string_view(slot.data, slot.size)});
    }
    bool place(std::size_t hash, const UniqueKey& key) {
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = _slots[i];
            if (!slot.used) {
                slot = Slot{hash, key.text.data(), key.text.size(), key.kind, true};
                ++_used;
                return true;
            }
            if (slot.hash == hash && slot.kind == key.kind && std::string_view(slot.data, slot.size) == key.text)
                return false;
        }
    }

    std::vector<Slot> _slots;
    std::size_t _used = 0;
};

}  // namespace programs::contract::engine
