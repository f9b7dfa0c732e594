/*
 * Checks SlotIndex, which maps a hash to an entry number while the keys themselves stay with the
 * caller. Lookup is probe, then at: probe settles on a place with the help of a caller's sameness
 * test, and at reads the entry number there or kNone. Room must be reserved before the first
 * probe, and growing makes earlier places stale. One test drives growth under colliding hashes
 * through a small key store; the other works the index directly, clearing included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/slot_index.hpp"

namespace programs {
namespace {

// Keys numbered in the order inserted, under hashes that collide in every way the slots can.
struct Keys {
    std::function<std::uint64_t(std::uint64_t)> hash;
    std::vector<std::uint64_t> keys;
    SlotIndex index;

    std::size_t find(std::uint64_t key) const {
        return index.at(index.probe(hash(key), [&](std::size_t n) { return keys[n] == key; }));
    }
    // Returns false for a key already held and leaves everything as it was. It probes before it
    // reserves, so the index needs some room before the first call.
    bool insert(std::uint64_t key) {
        auto same = [&](std::size_t n) { return keys[n] == key; };
        std::size_t place = index.probe(hash(key), same);
        if (index.at(place) != SlotIndex::kNone) return false;
        // A true result means the slots were laid out anew, so the place found above no longer
        // holds and is probed for again. The callback is asked for hashes of stored entries only,
        // as the new key is not yet in keys.
        if (index.reserve(keys.size() + 1, 16, [&](std::size_t n) { return hash(keys[n]); }))
            place = index.probe(hash(key), same);
        // The entry number is the position push_back gives the key next, so the two lines must
        // stay together.
        index.put(place, hash(key), keys.size());
        keys.push_back(key);
        return true;
    }
};

TEST(SlotIndex, FindsEveryEntryAfterGrowingUnderCollidingHashes) {
    const std::vector<std::pair<const char*, std::function<std::uint64_t(std::uint64_t)>>> hashes{
        {"spread", [](std::uint64_t k) { return k * 0x9e3779b97f4a7c15ULL; }},
        {"one hash", [](std::uint64_t) { return std::uint64_t{5}; }},
        {"upper half alike", [](std::uint64_t k) { return (std::uint64_t{7} << 32) | (k * 2654435761U & 0xffffffffU); }},
        {"lower bits alike", [](std::uint64_t k) { return (k << 40) | 0xffff; }},  // probes wrap past the last slot
    };
    for (const auto& [label, hash] : hashes) {
        Keys keys{hash, {}, {}};
        // Gives the empty index its first slots, which insert relies on; the hash callback has no
        // entries to serve.
        keys.index.reserve(0, 16, [](std::size_t) { return std::uint64_t{0}; });
        for (std::uint64_t k = 0; k < 1500; ++k) {
            ASSERT_TRUE(keys.insert(k * 3)) << label << " " << k;
            // Rechecking all earlier keys is quadratic, so it runs only at k = 0, 97, 194 and so
            // on up to 1455.
            if (k % 97 != 0) continue;
            for (std::uint64_t j = 0; j <= k; ++j) ASSERT_EQ(keys.find(j * 3), j) << label << " " << k << " " << j;
        }
        EXPECT_GE(keys.index.bytes(), 2 * 1500 * 8u) << label;
        // Stored keys are multiples of 3, so k * 3 + 1 is always absent; under "one hash" only the
        // key comparison can tell it apart.
        for (std::uint64_t k = 0; k < 1500; ++k) {
            EXPECT_FALSE(keys.insert(k * 3)) << label << " " << k;
            EXPECT_EQ(keys.find(k * 3), k) << label << " " << k;
            EXPECT_EQ(keys.find(k * 3 + 1), SlotIndex::kNone) << label << " " << k;
        }
    }
}

// Of several entries under one hash, the first for which the test holds; slots cleared keep
// their storage and find nothing once given room again.
TEST(SlotIndex, ProbesToTheFirstEntryThatIsTheSame) {
    SlotIndex index;
    EXPECT_TRUE(index.empty());
    EXPECT_TRUE(index.reserve(3, 1024, [](std::size_t) { return std::uint64_t{0}; }));
    // 512 entries still fit the 1024 slots, so nothing is laid out again.
    EXPECT_FALSE(index.reserve(512, 1024, [](std::size_t) { return std::uint64_t{0}; }));
    const std::uint64_t hash = 0x1234567800000010ULL;
    // A test that always fails carries each probe past the entries already under this hash to a
    // free slot.
    for (std::size_t n = 0; n < 3; ++n) index.put(index.probe(hash, [](std::size_t) { return false; }), hash, n);
    EXPECT_EQ(index.at(index.probe(hash, [](std::size_t n) { return n >= 1; })), 1u);
    EXPECT_EQ(index.at(index.probe(hash, [](std::size_t n) { return n == 2; })), 2u);
    // Flipping bit 40 leaves the low 32 bits alike. The test accepts anything, so kNone shows that
    // the stored hash bits alone rule the entries out.
    EXPECT_EQ(index.at(index.probe(hash ^ (std::uint64_t{1} << 40), [](std::size_t) { return true; })), SlotIndex::kNone);
    const std::size_t bytes = index.bytes();
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.bytes(), bytes);
    // Room is asked for again before probing; the accepting test would expose any entry left from
    // before the clear.
    index.reserve(1, 1024, [](std::size_t) { return std::uint64_t{0}; });
    EXPECT_EQ(index.at(index.probe(hash, [](std::size_t) { return true; })), SlotIndex::kNone);
}

}  // namespace
}  // namespace programs
