// The program's own block hash over bytes: its documented values and the equalities it promises.

#include <gtest/gtest.h>

#include "hashes/block_hash.hpp"
#include "oracle.hpp"

namespace hashes_test {
namespace {

using namespace programs::hashes::detail;

// Means that no seed was given, which hashes differently from a present seed of zero, {true, 0}.
constexpr Lookup3Seed kNoSeed{};

TEST(BlockHash, DocumentedValues) {
    EXPECT_EQ(lookup3Bytes({}, kNoSeed), 0x9FB1B765A7EA466DULL);
    EXPECT_EQ(lookup3Bytes(ascii("abc"), kNoSeed), 0xA25B273DD12FEB97ULL);
    EXPECT_EQ(lookup3Uint32(0, kNoSeed), 0x39A825BEEFBEC0AFULL);
}

TEST(BlockHash, EmptyMessageRunsOnlyTheFinalStep) {
    // Each of the three words starts from this constant plus the message length in bytes, and the
    // length is 0 here.
    const std::uint32_t start = 0x9E735650;
    const Lookup3State state = final3({start, start, start});
    // The second word becomes the upper half of the result and the third the lower half. The cast
    // comes before the shift because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(lookup3Bytes({}, kNoSeed), std::uint64_t(state[1]) << 32 | state[2]);
}

TEST(BlockHash, TwelveBytesMixOnceAndThirteenAddTheLastByteToA) {
    const ByteVector message = randomBytes(13, 8);
    // The length is part of the start value, 0x9E73565C against 0x9E73565D, so the two hashes
    // differ from the outset although they share their first twelve bytes.
    const std::uint32_t start12 = 0x9E735650 + 12, start13 = 0x9E735650 + 13;
    // Assembles a little-endian word whatever the host's byte order: bytes 01 02 03 04 give
    // 0x04030201.
    auto word = [&](std::size_t at) {
        return std::uint32_t(message[at]) | std::uint32_t(message[at + 1]) << 8 |
               std::uint32_t(message[at + 2]) << 16 | std::uint32_t(message[at + 3]) << 24;
    };
    Lookup3State twelve = mix3({start12 + word(0), start12 + word(4), start12 + word(8)});
    twelve = final3(twelve);
    EXPECT_EQ(lookup3Bytes(std::span(message).first(12), kNoSeed), std::uint64_t(twelve[1]) << 32 | twelve[2]);
    Lookup3State thirteen = mix3({start13 + word(0), start13 + word(4), start13 + word(8)});
    // The leftover byte must go in after the mix of the full block and before the final step; any
    // other order gives another hash.
    thirteen[0] += message[12];
    thirteen = final3(thirteen);
    EXPECT_EQ(lookup3Bytes(message, kNoSeed), std::uint64_t(thirteen[1]) << 32 | thirteen[2]);
}

TEST(BlockHash, WordHashEqualsHashOfItsLittleEndianBytes) {
    // Takes in no seed, a small one, one with all 64 bits set, and a present seed of zero.
    const Lookup3Seed seeds[] = {kNoSeed, {true, 1}, {true, 0xFFFFFFFFFFFFFFFFULL}, {true, 0}};
    // 0x01020304 has four different bytes, so a wrong byte order shows up; 0 and 0xFFFFFFFF read
    // the same either way.
    for (std::uint32_t value : {0u, 1u, 0x01020304u, 0xFFFFFFFFu}) {
        const std::uint8_t bytes[] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                      std::uint8_t(value >> 24)};
        for (const auto& seed : seeds) EXPECT_EQ(lookup3Uint32(value, seed), lookup3Bytes(bytes, seed)) << value;
    }
}

TEST(BlockHash, SeedWithZeroLowBitsStillMixesOnce) {
    // A seed such as 2^64 adds nothing to the words but is not "no seed".
    EXPECT_NE(lookup3Bytes(ascii("abc"), {true, 0}), lookup3Bytes(ascii("abc"), kNoSeed));
    // "abc" has three bytes, so every word starts at 0x9E735653.
    const std::uint32_t start = 0x9E735650 + 3;
    EXPECT_EQ(lookup3Seed({start, start, start}, {true, 0}), mix3({start, start, start}));
}

}  // namespace
}  // namespace hashes_test
