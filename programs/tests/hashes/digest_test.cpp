// Native digest engines: published vectors, block boundaries and streaming, against OpenSSL.

#include <gtest/gtest.h>

#include "hashes/digest.hpp"
#include "oracle.hpp"
#include "programs/hashes/sha256.hpp"

namespace hashes_test {
namespace {

using programs::hashes::detail::digest;
using programs::hashes::detail::digestLength;
using programs::hashes::detail::Hasher;

// 56 bytes, or 448 bits. The 0x80 marker and the 8-byte length no longer fit in the same 64-byte
// block (56 + 1 + 8 = 65), so padding spills into a second one.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, the same case for 128-byte blocks with their 16-byte length field: 112 + 1 + 16 =
// 129.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// One known answer: the message is plain text that is turned into bytes before hashing, and the
// expected digest is lower-case hex.
struct Vector {
    Algorithm algorithm;
    std::string message;
    std::string expected;
};

// FIPS 180 examples and the RFC 1321 test suite.
const Vector kVectors[] = {
    {Algorithm::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {Algorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {Algorithm::sha1, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {Algorithm::sha224, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
    {Algorithm::sha224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {Algorithm::sha224, k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {Algorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {Algorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {Algorithm::sha256, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {Algorithm::sha384, "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {Algorithm::sha384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {Algorithm::sha384, k896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {Algorithm::sha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a"
     "538327af927da3e"},
    {Algorithm::sha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
     "9ac94fa54ca49f"},
    {Algorithm::sha512, k896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e"
     "96e55b874be909"},
    {Algorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {Algorithm::md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {Algorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {Algorithm::md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {Algorithm::md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {Algorithm::md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {Algorithm::md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Digest, PublishedVectors) {
    // Digests are compared as hex text, so a mismatch prints in the same form as the table.
    for (const auto& v : kVectors) {
        EXPECT_EQ(hex(digest(v.algorithm, ascii(v.message))), v.expected) << v.message;
    }
}

TEST(Digest, MillionLettersA) {
    // A million bytes is exactly 15625 blocks of 64, so for SHA-1 and SHA-256 the padding fills a
    // block of its own. With the 128-byte blocks of SHA-512, 64 bytes are left over and share the
    // last block with the padding.
    const ByteVector million(1000000, 'a');
    EXPECT_EQ(hex(digest(Algorithm::sha1, million)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(hex(digest(Algorithm::sha256, million)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(hex(digest(Algorithm::sha512, million)),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c4"
              "9aa2e4eadb217ad8cc09b");
}

// Lengths around every padding boundary of both block sizes, and some long ones.
const std::size_t kLengths[] = {0,   1,   3,   54,  55,  56,  57,  63,  64,   65,   111,  112, 113,
                                119, 120, 127, 128, 129, 191, 239, 240, 255, 256, 1000, 4095, 65537};

TEST(Digest, AgreesWithOpenSslOnRandomInputs) {
    for (Algorithm algorithm : kAllAlgorithms) {
        for (std::size_t length : kLengths) {
            // The seed is derived from the length, so each length has its own seed and every
            // algorithm gets the same call for a given length.
            const ByteVector message = randomBytes(length, static_cast<std::uint32_t>(length) * 7 + 1);
            const ByteVector ours = digest(algorithm, message);
            // Ties digestLength to what the engine really returns, apart from the comparison of
            // the contents.
            EXPECT_EQ(ours.size(), digestLength(algorithm));
            EXPECT_EQ(hex(ours), hex(opensslDigest(algorithm, message)))
                << "algorithm " << static_cast<int>(algorithm) << " length " << length;
        }
    }
}

TEST(Digest, StreamingInChunksEqualsOneShot) {
    const ByteVector message = randomBytes(1500, 99);
    for (Algorithm algorithm : kAllAlgorithms) {
        // The sizes lie just below, on and just above the 64- and 128-byte blocks. Pieces that do
        // not line up with a block make the hasher carry a partial block from one update to the
        // next.
        for (std::size_t chunk : {1u, 7u, 63u, 64u, 65u, 127u, 128u, 129u, 500u}) {
            // A new hasher for each chunk size, so nothing from the previous run enters the
            // digest.
            Hasher hasher(algorithm);
            // The last piece may be short, and the minimum keeps the subspan inside the message:
            // with chunks of 64 the final piece starts at 1472 and has 28 bytes.
            for (std::size_t at = 0; at < message.size(); at += chunk)
                hasher.update(std::span(message).subspan(at, std::min(chunk, message.size() - at)));
            EXPECT_EQ(hasher.finish(), digest(algorithm, message)) << "chunk " << chunk;
        }
    }
}

// The short variants run the same rounds as their wide partners but start from other initial
// words. An engine that used the wide initial state and merely cut the output to 28 or 48 bytes
// would fail here.
TEST(Digest, Sha224IsNotTruncatedSha256) {
    const ByteVector message = ascii("abc");
    const ByteVector full = digest(Algorithm::sha256, message);
    EXPECT_NE(digest(Algorithm::sha224, message), ByteVector(full.begin(), full.begin() + 28));
    const ByteVector wide = digest(Algorithm::sha512, message);
    EXPECT_NE(digest(Algorithm::sha384, message), ByteVector(wide.begin(), wide.begin() + 48));
}

TEST(NativeSha256, EqualsTheEngineAndOpenSsl) {
    for (std::size_t length : kLengths) {
        const ByteVector message = randomBytes(length, static_cast<std::uint32_t>(length) + 5);
        const auto ours = programs::hashes::sha256(message);
        EXPECT_EQ(hex(ours), hex(opensslDigest(Algorithm::sha256, message))) << length;
    }
    // 3 MiB and 17 bytes make 49152 whole blocks and a partial one, which exercises a long run of
    // blocks followed by a padded tail.
    const ByteVector picture = randomBytes(3 * 1024 * 1024 + 17, 3);
    EXPECT_EQ(hex(programs::hashes::sha256(picture)), hex(opensslDigest(Algorithm::sha256, picture)));
}

// Writes each word with its high byte first, as SHA-256 defines its output: 0xba7816bf becomes
// "ba7816bf" on any host. This lets a raw state be compared with a published digest.
std::string stateHex(const programs::hashes::detail::Sha256State& state) {
    ByteVector out;
    for (std::uint32_t w : state)
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
    return hex(out);
}

// The block function takes whole 64-byte blocks and adds no padding, so the test pads "abc" by
// hand. The message fits in one block, which makes the state after that block the finished digest.
TEST(Sha256Paths, PortableRoundsGiveTheStandardDigest) {
    using namespace programs::hashes::detail;
    ByteVector block = ascii("abc");
    // The marker bit must follow the message directly, here as the fourth byte.
    block.push_back(0x80);
    // Keeps the four bytes already there and zeroes the rest, including the upper bytes of the
    // length field.
    block.resize(64, 0);
    // The length is counted in bits, 3 * 8 = 24, and stored big-endian in the last eight bytes, so
    // it fits in the very last one.
    block[63] = 24;
    // A copy, because the block function updates the state in place.
    Sha256State state = kSha256Initial;
    sha256BlocksPortable(state, block.data(), 1);
    EXPECT_EQ(stateHex(state), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Paths, ProcessorInstructionsAgreeWithPortableRounds) {
    using namespace programs::hashes::detail;
    // Without the instructions the test is reported as skipped, not as passed.
    if (!sha256Accelerated()) GTEST_SKIP() << "no SHA instructions on this processor";
    // Counts above one check that the state is carried from block to block and that the data
    // pointer moves on; odd counts would expose code that handles blocks only in pairs.
    for (std::size_t blocks : {1u, 2u, 3u, 17u}) {
        const ByteVector data = randomBytes(64 * blocks, static_cast<std::uint32_t>(blocks) + 90);
        // Any common start would do, since raw states are compared and no digest is formed. Two
        // separate copies are needed because each path overwrites its own.
        Sha256State portable = kSha224Initial, accelerated = kSha224Initial;
        sha256BlocksPortable(portable, data.data(), blocks);
        // A false result ends the test before the states are compared.
        ASSERT_TRUE(sha256BlocksAccelerated(accelerated, data.data(), blocks));
        EXPECT_EQ(stateHex(accelerated), stateHex(portable)) << blocks;
    }
}

}  // namespace
}  // namespace hashes_test
