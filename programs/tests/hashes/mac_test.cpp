// HMAC and PBKDF2 over bytes: RFC 2202, RFC 4231 and RFC 7914 vectors, and OpenSSL on random keys.

#include <gtest/gtest.h>

#include "hashes/mac.hpp"
#include "oracle.hpp"

namespace hashes_test {
namespace {

using programs::hashes::detail::blockSize;
using programs::hashes::detail::hmac;
using programs::hashes::detail::pbkdf2Sha256;

ByteVector repeat(std::uint8_t byte, std::size_t count) { return ByteVector(count, byte); }

// Octets 1, 2, 3 and so on up to count; 25 gives the 0x01 to 0x19 key of the RFCs. The cast would
// wrap to 0 at 256.
ByteVector counting(std::size_t count) {
    ByteVector out;
    for (std::size_t i = 1; i <= count; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

// Computes the standard MAC. The function under test takes the block size as its own argument and
// the message as a list of spans, so this helper supplies the block size that belongs to the
// algorithm and wraps the message as a single part. The span only refers to the message, which
// outlives the call.
ByteVector mac(Algorithm algorithm, const ByteVector& key, const ByteVector& message) {
    const std::span<const std::uint8_t> parts[] = {message};
    return hmac(algorithm, blockSize(algorithm), key, parts);
}

// One expected result, with the MAC as lowercase hex to match what hex() produces.
struct MacVector {
    Algorithm algorithm;
    ByteVector key;
    ByteVector message;
    std::string expected;  // a prefix of the MAC where the RFC truncates
};

const std::string kLargeKeyFirst = "Test Using Larger Than Block-Size Key - Hash Key First";
const std::string kLargeKeyAndData = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
// The compiler joins the two literals into one message, so the space at the end of the first is
// part of the tested input.
const std::string kLargeKeyAndData4231 =
    "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed "
    "before being used by the HMAC algorithm.";

// The 80-octet keys are longer than the 64-octet block of MD5 and SHA-1, so they take the path
// that digests the key first. The truncation cases list the full MAC here, 32 hex digits for MD5
// and 40 for SHA-1.
std::vector<MacVector> rfc2202() {
    return {
        {Algorithm::md5, repeat(0x0b, 16), ascii("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {Algorithm::md5, ascii("Jefe"), ascii("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {Algorithm::md5, repeat(0xaa, 16), repeat(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"},
        {Algorithm::md5, counting(25), repeat(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79"},
        {Algorithm::md5, repeat(0x0c, 16), ascii("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
        {Algorithm::md5, repeat(0xaa, 80), ascii(kLargeKeyFirst), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {Algorithm::md5, repeat(0xaa, 80), ascii(kLargeKeyAndData), "6f630fad67cda0ee1fb1f562db3aa53e"},
        {Algorithm::sha1, repeat(0x0b, 20), ascii("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Algorithm::sha1, ascii("Jefe"), ascii("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Algorithm::sha1, repeat(0xaa, 20), repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {Algorithm::sha1, counting(25), repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Algorithm::sha1, repeat(0x0c, 20), ascii("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Algorithm::sha1, repeat(0xaa, 80), ascii(kLargeKeyFirst), "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Algorithm::sha1, repeat(0xaa, 80), ascii(kLargeKeyAndData), "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
}

// Each key and message pair has one expected MAC for each of the four SHA-2 algorithms. The long
// keys have 131 octets so that they exceed even the 128-octet block of SHA-384 and SHA-512; 80
// octets would not.
std::vector<MacVector> rfc4231() {
    struct Case {
        ByteVector key;
        ByteVector message;
        std::string sha224, sha256, sha384, sha512;
    };
    // The truncation row gives only the first 128 bits of each MAC, which is 32 hex digits. Its
    // comparison relies on the prefix rule in expectVectors.
    const Case cases[] = {
        {repeat(0x0b, 20), ascii("Hi There"), "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb6"
         "1f1702e696c203a126854"},
        {ascii("Jefe"), ascii("what do ya want for nothing?"),
         "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4"
         "a6b4b636e070a38bce737"},
        {repeat(0xaa, 20), repeat(0xdd, 50), "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee"
         "8942674278859e13292fb"},
        {counting(25), repeat(0xcd, 50), "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120"
         "c4f2de2adebeb10a298dd"},
        {repeat(0x0c, 20), ascii("Test With Truncation"), "0e2aea68a90c8d37c988bcdb9fca6fa8",
         "a3b6167473100ee06e0c796c2955552b", "3abf34c3503b2a23a46efc619baef897", "415fad6271580a531d4179bc891d87a6"},
        {repeat(0xaa, 131), ascii(kLargeKeyFirst), "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63"
         "f0aec8b915a985d786598"},
        {repeat(0xaa, 131), ascii(kLargeKeyAndData4231), "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de"
         "0446065c97440fa8c6a58"},
    };
    // Flattens the rows into one vector for each algorithm, so seven rows become 28 checks and
    // both RFCs share one checking function.
    std::vector<MacVector> out;
    for (const auto& c : cases) {
        out.push_back({Algorithm::sha224, c.key, c.message, c.sha224});
        out.push_back({Algorithm::sha256, c.key, c.message, c.sha256});
        out.push_back({Algorithm::sha384, c.key, c.message, c.sha384});
        out.push_back({Algorithm::sha512, c.key, c.message, c.sha512});
    }
    return out;
}

// Compares only as many hex digits as the vector lists, which lets full and truncated MACs share
// one loop. An expected text must not be empty, because an empty prefix would match whatever was
// computed.
void expectVectors(const std::vector<MacVector>& vectors) {
    for (const auto& v : vectors) {
        const std::string got = hex(mac(v.algorithm, v.key, v.message));
        // substr stops at the end of the computed text, so a MAC shorter than the expected one
        // shows up as a mismatch and does not throw.
        EXPECT_EQ(got.substr(0, v.expected.size()), v.expected)
            << "algorithm " << static_cast<int>(v.algorithm) << " key length " << v.key.size();
    }
}

TEST(Hmac, Rfc2202) { expectVectors(rfc2202()); }
TEST(Hmac, Rfc4231) { expectVectors(rfc4231()); }

TEST(Hmac, AgreesWithOpenSslAroundTheKeyBlock) {
    for (Algorithm algorithm : kAllAlgorithms) {
        // The lengths surround both block sizes, 64 and 128. A key up to the block size is padded,
        // and one octet more makes it digested first. The same list runs for each algorithm, so
        // 100 percent of the borders are met whichever block size applies.
        for (std::size_t keyLength : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
            // Seeds come from the key length, so a failing case can be repeated with the same
            // octets. Key and message use different seeds, 11 and 12 above that length, so that
            // one is not a prefix of the other.
            const ByteVector key = randomBytes(keyLength, static_cast<std::uint32_t>(keyLength) + 11);
            const ByteVector message = randomBytes(keyLength * 3 + 5, static_cast<std::uint32_t>(keyLength) + 12);
            // Compared as hex so that a mismatch prints readable text.
            EXPECT_EQ(hex(mac(algorithm, key, message)), hex(opensslHmac(algorithm, key, message)))
                << "algorithm " << static_cast<int>(algorithm) << " key length " << keyLength;
        }
    }
}

// The places where the message is split must not affect the MAC: two parts give the same result as
// the whole text. The 64 passed here is the block size of SHA-256, the same value that mac() looks
// up.
TEST(Hmac, MessagePartsAreConcatenated) {
    const ByteVector key = ascii("key"), whole = ascii("hello world");
    const ByteVector left = ascii("hello "), right = ascii("world");
    const std::span<const std::uint8_t> parts[] = {left, right};
    EXPECT_EQ(hmac(Algorithm::sha256, 64, key, parts), mac(Algorithm::sha256, key, whole));
}

// The block size passed in decides how far the key is padded. SHA-512 has a 128-octet block, so
// padding to 64 gives a MAC of the usual 64 octets that differs from the standard one. The
// function must honour the argument and not replace it with the algorithm's own size.
TEST(Hmac, SmallBlockWithSha512IsNoStandardMac) {
    const ByteVector key = ascii("key"), message = ascii("m");
    const std::span<const std::uint8_t> parts[] = {message};
    const ByteVector odd = hmac(Algorithm::sha512, 64, key, parts);
    EXPECT_EQ(odd.size(), 64u);
    EXPECT_NE(odd, mac(Algorithm::sha512, key, message));
}

TEST(Pbkdf2, Rfc7914) {
    // Sixty-four octets need two SHA-256 outputs of 32, so even with one iteration the block
    // counter has to advance.
    EXPECT_EQ(hex(pbkdf2Sha256(ascii("passwd"), ascii("salt"), 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b"
              "1e30bd509112041d3a19783");
    EXPECT_EQ(hex(pbkdf2Sha256(ascii("Password"), ascii("NaCl"), 80000, 64)),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdeb"
              "ba1d078478f62b397f33c8d");
}

TEST(Pbkdf2, AgreesWithOpenSsl) {
    struct Case {
        std::size_t password, salt;
        int iterations;
        std::size_t length;
    };
    // The lengths cover one exact block, one octet into a second block, two exact blocks, a cut
    // first block, and 95, which is three blocks less one octet. Passwords of 64 and 65 octets lie
    // on both sides of the HMAC block, where the longer one is digested first.
    const Case cases[] = {{0, 0, 1, 32}, {8, 16, 2, 33}, {64, 8, 3, 64}, {65, 8, 3, 20}, {100, 40, 17, 95}};
    for (const auto& c : cases) {
        // Different seeds keep password and salt from starting with the same octets, so swapped
        // arguments would be noticed.
        const ByteVector password = randomBytes(c.password, 21), salt = randomBytes(c.salt, 22);
        EXPECT_EQ(hex(pbkdf2Sha256(password, salt, c.iterations, c.length)),
                  hex(opensslPbkdf2(password, salt, c.iterations, c.length)))
            << "password length " << c.password;
    }
}

TEST(Pbkdf2, EdgesOfCountAndLength) {
    const ByteVector password = ascii("pw"), salt = ascii("salt");
    EXPECT_TRUE(pbkdf2Sha256(password, salt, 5, 0).empty());
    // A count of 0 gives the same key as a count of 1, since the first HMAC output of each block
    // is always computed.
    EXPECT_EQ(pbkdf2Sha256(password, salt, 0, 32), pbkdf2Sha256(password, salt, 1, 32));
    const ByteVector longer = pbkdf2Sha256(password, salt, 4, 33);
    // Stops the test if the key is too short, since the next line steps 32 octets past its
    // beginning.
    ASSERT_EQ(longer.size(), 33u);
    // Asking for more octets must not change the earlier ones: the first 32 are the same whether
    // the total is 32 or 33.
    EXPECT_EQ(ByteVector(longer.begin(), longer.begin() + 32), pbkdf2Sha256(password, salt, 4, 32));
}

}  // namespace
}  // namespace hashes_test
