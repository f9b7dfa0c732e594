#pragma once

// The leaf nodes of one decoding by their encoding: a leaf encoded as an earlier one of the same
// input comes out as that very list, sealed, instead of a fresh copy. A note repeats its keys,
// symbols and short texts thousands of times; each then costs a slot instead of its lists.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::decoder {

class AtomTable {
public:
    /// Leaves encoded in more bytes are built afresh: long texts seldom repeat.
    static constexpr std::size_t kLargestAtom = 40;
    /// Distinct leaves kept at most; later ones are built afresh.
    static constexpr std::size_t kMostAtoms = std::size_t{1} << 16;

    static std::uint64_t hashOf(const std::uint8_t* p, std::size_t n) noexcept {
        std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
        for (; n >= 8; p += 8, n -= 8) h = mix(h, load(p, 8));
        return mix(h, load(p, n));
    }

    /// The leaf kept for `n` bytes at p, or null.
    const Value* find(const std::uint8_t* p, std::size_t n, std::uint64_t hash) const noexcept {
        if (_slots.empty()) return nullptr;
        for (std::size_t i = hash & _mask;; i = (i + 1) & _mask) {
            const Slot& s = _slots[i];
            if (s.bytes == nullptr) return nullptr;
            if (s.hash == static_cast<std::uint32_t>(hash) && s.size == n && std::memcmp(s.bytes, p, n) == 0) return &s.value;
        }
    }

    /// Seals `leaf` and keeps it for its encoding (`n` bytes at p, inside the input, found by no
    /// find before): later equal encodings get it.
    void keep(const std::uint8_t* p, std::size_t n, std::uint64_t hash, const Value& leaf) {
        leaf.seal();
        if (_count >= kMostAtoms) return;
        if (2 * (_count + 1) > _slots.size()) grow();
        std::size_t i = hash & _mask;
        while (_slots[i].bytes != nullptr) i = (i + 1) & _mask;
        Slot& s = _slots[i];
        s.hash = static_cast<std::uint32_t>(hash);
        s.size = static_cast<std::uint32_t>(n);
        s.bytes = p;
        s.value = leaf;
        ++_count;
    }

private:
    struct Slot {
        std::uint32_t hash = 0;  // its low half
        std::uint32_t size = 0;
        const std::uint8_t* bytes = nullptr;  // none: an empty slot
        Value value;
    };
    static_assert(sizeof(Slot) == 32);

    static std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
        const unsigned __int128 m = static_cast<unsigned __int128>(a ^ 0xD6E8FEB86659FD93ULL) * (b ^ 0x2545F4914F6CDD1DULL);
        return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
    }

    static std::uint64_t load(const std::uint8_t* p, std::size_t n) noexcept {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        return w;
    }

    void grow() {
        std::vector<Slot> old = std::move(_slots);
        _slots.assign(old.empty() ? 256 : old.size() * 2, Slot{});
        static_assert(kMostAtoms * 2 <= std::size_t{1} << 32);
        _mask = _slots.size() - 1;
        for (Slot& s : old) {
            if (s.bytes == nullptr) continue;
            std::size_t i = s.hash & _mask;  // the mask stays within the low half
            while (_slots[i].bytes != nullptr) i = (i + 1) & _mask;
            _slots[i] = std::move(s);
        }
    }

    std::vector<Slot> _slots;
    std::size_t _mask = 0;
    std::size_t _count = 0;
};

}  // namespace programs::decoder
