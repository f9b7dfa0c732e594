// Digests over program values: both message forms against OpenSSL, item failures in reading order,
// and the refusal of items that are no octets.

#include <gtest/gtest.h>

#include <cmath>

#include "values.hpp"

namespace hashes_test {
namespace {

using namespace programs::hashes;

// Maps each algorithm to its own program function. SHA-512 leaves the switch and is handled by the
// final return, so every path returns a value without a default label that would hide an unhandled
// enumerator from compiler warnings.
Value digestOf(Algorithm algorithm, const Value& message) {
    switch (algorithm) {
    case Algorithm::md5: return f_hs_md5(message);
    case Algorithm::sha1: return f_hs_sha1(message);
    case Algorithm::sha224: return f_hs_sha224(message);
    case Algorithm::sha256: return f_hs_sha256(message);
    case Algorithm::sha384: return f_hs_sha384(message);
    case Algorithm::sha512: break;
    }
    return f_hs_sha512(message);
}

TEST(DigestValues, BytesAndListsAgreeWithOpenSsl) {
    for (Algorithm algorithm : kAllAlgorithms) {
        // 55 and 56 lie on either side of the point where padding needs another 64-byte block; 111
        // and 112, and then 239 and 240, do the same for the first and second 128-byte block.
        for (std::size_t length : {0u, 1u, 55u, 56u, 64u, 111u, 112u, 128u, 239u, 240u, 1025u}) {
            const ByteVector message = randomBytes(length, static_cast<std::uint32_t>(length) + 300);
            const ByteVector expected = opensslDigest(algorithm, message);
            // One list serves both the digest and the later comparison with a freshly built list,
            // so a digest that padded its argument in place would be noticed.
            const Value asList = octetList(message);
            EXPECT_TRUE(digestOf(algorithm, bytes(message)).isBytes());
            EXPECT_EQ(octets(digestOf(algorithm, bytes(message))), expected) << length;
            EXPECT_EQ(octets(digestOf(algorithm, asList)), expected) << length;
            EXPECT_TRUE(programs::deepEqual(asList, octetList(message)));  // the caller's list is unchanged
        }
    }
}

TEST(DigestValues, ItemFailures) {
    struct Case {
        Algorithm algorithm;
        Value message;
        std::string expected;
    };
    // The expected text shows which check came first. In the six-item MD5 case the first word 1,
    // 2, 3, 4 is good; the second is incomplete, yet it is still read from its end, so -1 is met
    // before "x". In the last case 300 comes first but the text decides, because the range is
    // checked only once all items have proved to be integers.
    const Case cases[] = {
        {Algorithm::sha256, text("abc"), "length requires list or bytes"},
        {Algorithm::sha1, Value::null(), "length requires list or bytes"},
        {Algorithm::sha256, list({num(1), text("x")}), "expected integer"},
        {Algorithm::sha512, list({num(-1)}), "bitwise domain"},
        {Algorithm::sha1, list({list({})}), "expected integer"},
        // Big-endian digests read items in index order: the first bad item decides.
        {Algorithm::sha256, list({text("x"), num(-1)}), "expected integer"},
        {Algorithm::sha256, list({num(-1), text("x")}), "bitwise domain"},
        // MD5 reads each 4-item word from its last item.
        {Algorithm::md5, list({text("x"), num(-1)}), "bitwise domain"},
        {Algorithm::md5, list({num(1), num(2), num(3), num(4), text("x"), num(-1)}), "bitwise domain"},
        // Items above 255 would give no digest of any byte string: they are refused, after the kinds.
        {Algorithm::sha256, list({num(256)}), "octet out of range"},
        {Algorithm::md5, list({big("1000000000000000000000")}), "octet out of range"},
        {Algorithm::sha384, list({num(300), text("x")}), "expected integer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { digestOf(c.algorithm, c.message); }), c.expected) << c.expected;
    }
}

TEST(DigestValues, ByNameAndBlockSize) {
    const Value message = bytes(ascii("abc"));
    const std::pair<const char*, std::size_t> lengths[] = {{"md5", 16},    {"sha1", 20},   {"sha224", 28},
                                                           {"sha256", 32}, {"sha384", 48}, {"sha512", 64}};
    // The output length alone tells the six algorithms apart, so it is enough to show that each
    // name selects the right one.
    for (const auto& [name, length] : lengths) EXPECT_EQ(f_hs_digest(text(name), message).asBytes().size(), length);
    // The name is matched by equality with scalars, so a list is refused in that comparison, even
    // one that holds a valid name.
    EXPECT_EQ(failure([&] { f_hs_digest(list({text("sha256")}), message); }), "equality requires scalar operands");
    // Names are matched exactly: "SHA512" in capitals and null raise no failure but give 64, so a
    // caller with a misspelt name gets the smaller block size.
    const std::pair<Value, std::int64_t> blocks[] = {{text("sha512"), 128}, {text("sha384"), 128}, {text("md5"), 64},
                                                     {text("sha256"), 64},  {text("SHA512"), 64},  {Value::null(), 64}};
    for (const auto& [name, block] : blocks) EXPECT_EQ(f_hs_block_size(name).asSmall(), block);
}

TEST(DigestValues, Sha256CoreAndCompress) {
    // These are the standard SHA-256 initial words, which is why the core's result can be compared
    // with OpenSSL's digest.
    const Value initial = list({num(0x6a09e667), num(0xbb67ae85), num(0x3c6ef372), num(0xa54ff53a), num(0x510e527f),
                                num(0x9b05688c), num(0x1f83d9ab), num(0x5be0cd19)});
    const ByteVector abc = ascii("abc");
    EXPECT_EQ(octets(f_hs_sha256_core(bytes(abc), initial, num(8))), opensslDigest(Algorithm::sha256, abc));
    const ByteVector full = opensslDigest(Algorithm::sha256, abc);
    // The last argument counts 32-bit words, not bytes: 3 words give the first 12 bytes of the
    // digest.
    EXPECT_EQ(octets(f_hs_sha256_core(bytes(abc), initial, num(3))), ByteVector(full.begin(), full.begin() + 12));
    // The state has eight words, so a ninth cannot be read. The next check fails in the same way
    // because the initial list holds one word instead of eight.
    EXPECT_EQ(failure([&] { f_hs_sha256_core(bytes(abc), initial, num(9)); }), "index out of bounds");
    EXPECT_EQ(failure([&] { f_hs_sha256_core(bytes(abc), list({num(1)}), num(8)); }), "index out of bounds");

    programs::List words;
    // Sixteen words from 0 to 0x0F0F0F0F, the full size of one message block.
    for (int i = 0; i < 16; ++i) words.push_back(num(i * 0x01010101));
    const Value block = Value::list(words);
    const Value first = f_hs_sha256_compress(initial, block);
    // Repeats the call with the same two values. An equal result, with the checks on the first
    // initial word and the block's size below, shows that compression leaves its arguments as they
    // were.
    const Value second = f_hs_sha256_compress(initial, block);
    EXPECT_TRUE(programs::deepEqual(first, second));
    EXPECT_EQ(first.items().size(), 8u);
    EXPECT_EQ(initial.items()[0].asSmall(), 0x6a09e667);
    EXPECT_EQ(block.items().size(), 16u);
    // Fifteen words are one too few for a block, and reading the missing one is the failure.
    words.pop_back();
    EXPECT_EQ(failure([&] { f_hs_sha256_compress(initial, Value::list(words)); }), "index out of bounds");
    // 64 bytes would be the right amount of data, but the block must be a list of words; a byte
    // string is refused for its kind.
    EXPECT_EQ(failure([&] { f_hs_sha256_compress(initial, bytes(ByteVector(64))); }), "expected list");
}

TEST(DigestValues, Sha512CoreOutputLength) {
    programs::List iv;
    // The words are given as hex text and built as big integers because several, such as
    // 0xbb67ae8584caa73b, exceed the signed 64-bit range.
    for (const char* word : {"0x6a09e667f3bcc908", "0xbb67ae8584caa73b", "0x3c6ef372fe94f82b", "0xa54ff53a5f1d36f1",
                             "0x510e527fade682d1", "0x9b05688c2b3e6c1f", "0x1f83d9abfb41bd6b", "0x5be0cd19137e2179"})
        iv.push_back(big(word));
    const Value initial = Value::list(iv);
    const ByteVector abc = ascii("abc");
    const ByteVector full = opensslDigest(Algorithm::sha512, abc);
    EXPECT_EQ(octets(f_hs_sha512_core(bytes(abc), initial, num(64))), full);
    // Here the last argument counts bytes, unlike the SHA-256 core. 20 is no multiple of 8, so the
    // output ends in the middle of the third 64-bit word.
    EXPECT_EQ(octets(f_hs_sha512_core(bytes(abc), initial, num(20))), ByteVector(full.begin(), full.begin() + 20));
    EXPECT_TRUE(f_hs_sha512_core(bytes(abc), initial, num(0)).asBytes().empty());
    // A negative length and one beyond the 64-byte digest fail with different messages, while 0 is
    // valid and gives empty bytes.
    EXPECT_EQ(failure([&] { f_hs_sha512_core(bytes(abc), initial, num(-1)); }), "slice out of bounds");
    EXPECT_EQ(failure([&] { f_hs_sha512_core(bytes(abc), initial, num(65)); }), "index out of bounds");
    // After all these calls the first word of the caller's list still has its starting value.
    EXPECT_EQ(initial.items()[0].toMpz(), mpz_class("0x6a09e667f3bcc908"));
}

TEST(DigestValues, ConstantTables) {
    const Value k = f_hs_sha256_k();
    // The size is asserted first because the checks that follow index up to the last entry.
    ASSERT_EQ(k.items().size(), 64u);
    EXPECT_EQ(k.items()[0].asSmall(), 0x428a2f98);
    EXPECT_EQ(k.items()[63].asSmall(), 0xc67178f2);
    const Value k512 = f_hs_sha512_k();
    ASSERT_EQ(k512.items().size(), 80u);
    EXPECT_EQ(k512.items()[79].toMpz(), mpz_class("0x6c44198c4a475817"));
    EXPECT_NE(f_hs_sha256_k().identity(), k.identity());  // a new list each call
    // The additive constants are the integer parts of 2^32 |sin(i)|.
    const Value md5k = f_hs_md5_k();
    ASSERT_EQ(md5k.items().size(), 64u);
    // The sine takes radians and starts at 1, hence i + 1: entry 0 is floor(0.84147... * 2^32) =
    // 0xd76aa478. The absolute value is needed from entry 3 on, where sin(4) is negative.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(md5k.items()[i].asSmall(), static_cast<std::int64_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0)));
    const Value s = f_hs_md5_s();
    ASSERT_EQ(s.items().size(), 64u);
    // One row for each round of 16 steps, whose four shift amounts repeat. Step 21 takes row 21 /
    // 16 = 1 and column 21 % 4 = 1, which is 9.
    const std::int64_t rounds[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    for (int i = 0; i < 64; ++i) EXPECT_EQ(s.items()[i].asSmall(), rounds[i / 16][i % 4]);
}

}  // namespace
}  // namespace hashes_test
