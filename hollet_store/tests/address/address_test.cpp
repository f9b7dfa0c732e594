/*
 * Checks hashing and addresses against fixed answers and against each other. Digests are first
 * compared with known hex strings, then hashing in pieces is compared with one-shot hashing, and
 * the block functions are run from equal states over the same bytes. The address tests build on
 * that hashing: a literal must survive a round trip, while malformed literals and digests must
 * throw with an exact message. The last test ties equality, hash and order together.
 */
#include "hollet_store/address/address.hpp"
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/sha256/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace hollet;

namespace {

// The result only borrows the characters, so the text behind it must outlive every use of the
// view.
ByteView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string hexOf(const Sha256Digest& d) { return Address(d).hex(); }

TEST(Sha256, PublishedVectors) {
    const std::string million(1000000, 'a');
    // The lengths are 0, 3, 56, 112 and 1,000,000 bytes. At 56, the padding byte and the 8-byte
    // length no longer fit in the first 64-byte block (56 + 9 = 65), so a second one is needed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // A failure prints the size, since the message itself can be a million characters long.
    for (const auto& [message, digest] : cases) EXPECT_EQ(hexOf(sha256(view(message))), digest) << message.size();
}

// Incremental hashing in uneven pieces and the portable block code agree with one-shot hashing.
TEST(Sha256, PiecesAndEnginesAgree) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 31 + 7));
    // The lengths sit on both sides of the padding and block edges: 55 + 9 = 64 fills one block
    // exactly, 56 spills into a second, and 119 + 9 = 128 fills two.
    for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 128u, 999u}) {
        const ByteView whole = view(std::string_view(data).substr(0, length));
        Sha256 pieces;
        // 13 does not divide 64, so pieces straddle block edges: the fifth covers bytes 52 to 64.
        // For length 0 the loop never runs, and finish() is called without any update.
        for (std::size_t at = 0; at < length; at += 13) pieces.update(whole.subspan(at, std::min<std::size_t>(13, length - at)));
        const Sha256Digest expected = sha256(whole);
        EXPECT_EQ(pieces.finish(), expected) << length;
    }
    // The chosen engine (the SHA extensions or BMI2 where present), the BMI2 build of the portable
    // code and the portable code give the same state.
    const auto* blocks = reinterpret_cast<const std::uint8_t*>(data.data());
    // 15 blocks read 960 of the 1000 bytes in data; 16 would need 1024 and run past its end.
    for (std::size_t count : {1u, 2u, 15u}) {
        // Each function updates its state in place, so each needs its own array with the same
        // start. The last word is at its maximum, so adding anything but zero to it must wrap at
        // 32 bits.
        std::uint32_t chosen[8] = {1, 2, 3, 4, 5, 6, 7, 0xffffffffu}, portable[8] = {1, 2, 3, 4, 5, 6, 7, 0xffffffffu};
        std::uint32_t bmi2[8] = {1, 2, 3, 4, 5, 6, 7, 0xffffffffu};
        detail::sha256Blocks(chosen, blocks, count);
        detail::sha256BlocksPortable(portable, blocks, count);
        EXPECT_TRUE(std::equal(chosen, chosen + 8, portable)) << count;
        if (detail::sha256BlocksBmi2(bmi2, blocks, count)) {
            EXPECT_TRUE(std::equal(bmi2, bmi2 + 8, portable)) << count;
        }
    }
}

TEST(Address, LiteralsAndParsing) {
    const Address empty = Address::sha256Of({});
    EXPECT_EQ(empty.literal(), "#sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(empty.toString(), empty.literal());
    EXPECT_EQ(Address::parse(empty.literal()), empty);
    const std::string digits = empty.hex();
    std::string upper = digits;
    // The first digit is 'e', so this changes only the case: the same hex value must still be
    // refused.
    upper[0] = 'E';
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"#sha256:" + upper, "sha256 address must contain 64 lowercase hex digits"},
        {"#sha256:" + digits.substr(1), "sha256 address must contain 64 lowercase hex digits"},
        {"#sha256:" + digits + "0", "sha256 address must contain 64 lowercase hex digits"},
        {"#sha256:" + digits.substr(0, 63) + "g", "sha256 address must contain 64 lowercase hex digits"},
        {"#sha512:" + digits, "address must start with #sha256:"},
        {digits, "address must start with #sha256:"},
    };
    for (const auto& [literal, message] : refused) {
        try {
            Address::parse(literal);
            ADD_FAILURE() << literal;
        } catch (const InvalidAddressException& e) {
            EXPECT_EQ(e.message(), message) << literal;
        }
    }
    // Each pair has one fault, a wrong algorithm with the right size or the reverse, and both give
    // the same message.
    for (const auto& [algorithm, size] : std::vector<std::pair<std::string, std::size_t>>{{"sha1", 32}, {"sha256", 31}}) {
        try {
            Address::fromDigest(algorithm, Bytes(size));
            ADD_FAILURE() << algorithm;
        } catch (const InvalidAddressException& e) {
            EXPECT_EQ(e.message(), "only 32-byte sha256 addresses are supported");
        }
    }
}

TEST(Address, EqualityHashAndOrder) {
    const Address a = Address::sha256Of(view("x")), b = Address::sha256Of(view("x"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.compareTo(b), 0);
    Bytes low(32, 0x80), high(32, 0x80);
    // Only the first byte differs. Read as signed, 0xf0 would be -16 and sort below 0x01, so this
    // order holds only if bytes compare as unsigned.
    low[0] = 0x01;
    high[0] = 0xf0;
    const Address lo = Address::fromDigest("sha256", low), hi = Address::fromDigest("sha256", high);
    EXPECT_LT(lo.compareTo(hi), 0);
    EXPECT_GT(hi.compareTo(lo), 0);
    EXPECT_TRUE(lo < hi);
}

} // namespace
