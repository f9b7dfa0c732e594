// The hash program's entry: request forms, dispatch, result forms and failures.

#include <gtest/gtest.h>

#include "values.hpp"

namespace hashes_test {
namespace {

using programs::hashes::f_hs_probe;

const ByteVector kAbc = ascii("abc");

TEST(Probe, DigestReturnsOneDigestPerMessageInOrder) {
    // No messages is a valid request and gives an empty list, not a failure.
    EXPECT_TRUE(f_hs_probe(list({text("digest"), text("sha256"), list({})})).items().empty());
    const Value empty = f_hs_probe(list({text("digest"), text("sha256"), list({bytes({})})}));
    ASSERT_EQ(empty.items().size(), 1u);
    EXPECT_EQ(octets(empty.items()[0]), opensslDigest(Algorithm::sha256, {}));
    const ByteVector m2 = ascii("second");
    // One request may mix both message forms, bytes and a list of integers. Different messages are
    // used so that swapped results would be noticed.
    const Value two = f_hs_probe(list({text("digest"), text("md5"), list({bytes(kAbc), octetList(m2)})}));
    ASSERT_EQ(two.items().size(), 2u);
    EXPECT_EQ(octets(two.items()[0]), opensslDigest(Algorithm::md5, kAbc));
    EXPECT_EQ(octets(two.items()[1]), opensslDigest(Algorithm::md5, m2));
}

// Names match exactly, including case and hyphens. Whatever does not match, even a null, a number
// or bytes, selects SHA-512 without a failure.
TEST(Probe, EveryNameSelectsItsDigestAndOtherNamesSha512) {
    struct Case {
        Value name;
        Algorithm algorithm;
    };
    const Case cases[] = {
        {text("md5"), Algorithm::md5},       {text("sha1"), Algorithm::sha1},       {text("sha224"), Algorithm::sha224},
        {text("sha256"), Algorithm::sha256}, {text("sha384"), Algorithm::sha384},   {text("sha512"), Algorithm::sha512},
        {text("SHA256"), Algorithm::sha512}, {text("sha-256"), Algorithm::sha512}, {Value::null(), Algorithm::sha512},
        {num(7), Algorithm::sha512},         {bytes(kAbc), Algorithm::sha512},
    };
    for (const auto& c : cases) {
        const Value result = f_hs_probe(list({text("digest"), c.name, list({bytes(kAbc)})}));
        EXPECT_EQ(octets(result.items().at(0)), opensslDigest(c.algorithm, kAbc)) << static_cast<int>(c.algorithm);
    }
}

TEST(Probe, UnknownOperationsComputeHmac) {
    const ByteVector key = ascii("key");
    // The operation is compared with the known names and HMAC is what remains, so values that are
    // not text end there too. The request then holds the digest name, the key and a list of
    // messages.
    for (const Value& operation : {text("hmac"), text("anything"), num(7), Value::null(), Value::boolean(true)}) {
        const Value result = f_hs_probe(list({operation, text("sha256"), bytes(key), list({bytes(kAbc)})}));
        ASSERT_EQ(result.items().size(), 1u);
        EXPECT_EQ(octets(result.items()[0]), opensslHmac(Algorithm::sha256, key, kAbc));
    }
}

TEST(Probe, OtherOperations) {
    EXPECT_EQ(f_hs_probe(list({text("base64"), bytes(ascii("foobar"))})).asText(), "Zm9vYmFy");
    EXPECT_EQ(octets(f_hs_probe(list({text("unbase64"), text("Zm9vYmFy")}))), ascii("foobar"));
    // Seven characters are not a whole number of groups of four, so the null from decoding passes
    // through the entry unchanged.
    EXPECT_TRUE(f_hs_probe(list({text("unbase64"), text("Zm9vYmF")})).isNull());
    EXPECT_EQ(octets(f_hs_probe(list({text("pbkdf2"), bytes(ascii("passwd")), bytes(ascii("salt")), num(1), num(64)}))),
              opensslPbkdf2(ascii("passwd"), ascii("salt"), 1, 64));
    // These are the decimal forms of values that the block hash tests give in hex, reached here
    // through the dispatch.
    EXPECT_EQ(f_hs_probe(list({text("lookup3"), bytes(kAbc), num(0)})).toMpz(), mpz_class("11698987603481062295"));
    EXPECT_EQ(f_hs_probe(list({text("lookup3u"), num(0), num(0)})).toMpz(), mpz_class("4154612158245552303"));
    EXPECT_EQ(f_hs_probe(list({text("combine64"), num(0), num(0)})).toMpz(), mpz_class("5305509591434766563"));
}

TEST(Probe, Failures) {
    const ByteVector m = kAbc;
    struct Case {
        Value request;
        std::string message;
    };
    // A missing argument shows up as an index failure, because the request is read by position.
    // Lists in the place of the operation or the digest name fail when compared with the known
    // names, unlike the other values that fall back. In the last row the first message is good,
    // but the null after it makes the whole request fail, with no partial result.
    const Case cases[] = {
        {list({}), "index out of bounds"},
        {text("digest"), "index requires list or bytes"},
        {list({text("digest"), text("sha256")}), "index out of bounds"},
        {list({text("pbkdf2"), bytes(m), bytes(m), num(1)}), "index out of bounds"},
        {list({list({text("digest")}), text("sha256"), list({})}), "equality requires scalar operands"},
        {list({text("digest"), list({text("sha256")}), list({bytes(m)})}), "equality requires scalar operands"},
        {list({text("digest"), text("sha256"), bytes(m)}), "expected list"},
        {list({text("hmac"), text("sha256"), bytes(m), bytes(m)}), "expected list"},
        {list({text("digest"), text("sha256"), list({text("abc")})}), "length requires list or bytes"},
        {list({text("digest"), text("sha256"), list({bytes(m), Value::null()})}), "length requires list or bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { f_hs_probe(c.request); }), c.message) << c.message;
}

// The form does not depend on size: 0x49E0F4DD15E5A8E4 would fit a signed 64-bit integer, yet run
// still returns it as a big integer.
TEST(Probe, ThroughRunIntegersReachTheHostAsBigIntegers) {
    const Value lookup = programs::hashes::run(list({text("lookup3"), bytes({}), num(0)}));
    EXPECT_TRUE(lookup.isBig());
    EXPECT_EQ(lookup.toMpz(), mpz_class("11507180170145056365"));
    const Value combined = programs::hashes::run(list({text("combine64"), num(1), num(2)}));
    EXPECT_TRUE(combined.isBig());
    EXPECT_EQ(combined.toMpz(), mpz_class("0x49E0F4DD15E5A8E4"));
}

// The direct sha256 call, run and the probe must agree on the same 100000 octets, so a host may
// use whichever it likes and get the same digest.
TEST(Probe, HostsGetTheNativeSha256FromBothPaths) {
    const ByteVector picture = randomBytes(100000, 17);
    const auto native = programs::hashes::sha256(picture);
    // Copied into a ByteVector so that it can be compared with what octets() returns.
    const ByteVector expected(native.begin(), native.end());
    const Value request = list({text("digest"), text("sha256"), list({bytes(picture)})});
    EXPECT_EQ(octets(programs::hashes::run(request).items().at(0)), expected);
    EXPECT_EQ(octets(f_hs_probe(request).items().at(0)), expected);
}

// A spelling maps to a digest name or to nothing. Hyphenated forms are accepted here, whereas the
// digest function itself would treat "sha-256" as unknown and use SHA-512. Uppercase, unknown and
// empty spellings give no name, so a caller can tell them apart from a real request for SHA-512.
TEST(Probe, DocumentSpellingsMapOnlyToNamesThatNeedNoFallback) {
    struct Case {
        std::string_view spelling;
        std::optional<Algorithm> algorithm;
    };
    const Case cases[] = {
        {"md5", Algorithm::md5},       {"sha1", Algorithm::sha1},       {"sha-1", Algorithm::sha1},
        {"sha224", Algorithm::sha224}, {"sha-224", Algorithm::sha224}, {"sha256", Algorithm::sha256},
        {"sha-256", Algorithm::sha256}, {"sha384", Algorithm::sha384}, {"sha-384", Algorithm::sha384},
        {"sha512", Algorithm::sha512}, {"sha-512", Algorithm::sha512}, {"SHA256", std::nullopt},
        {"blake3", std::nullopt},      {"", std::nullopt},
    };
    const ByteVector message = ascii("covered bytes");
    for (const auto& c : cases) {
        const auto name = programs::hashes::knownDigestName(c.spelling);
        // Both must hold a value or both be empty. Past the next line this also guarantees that
        // the expected algorithm can be read.
        ASSERT_EQ(name.has_value(), c.algorithm.has_value()) << c.spelling;
        if (!name) continue;
        // Feeding the name back into the digest shows that it is one the digest knows. If "sha-1"
        // came back unchanged, the fallback would give a SHA-512 result and the comparison would
        // fail.
        const Value digest = programs::hashes::f_hs_digest(text(*name), bytes(message));
        EXPECT_EQ(octets(digest), opensslDigest(*c.algorithm, message)) << c.spelling;
    }
}

}  // namespace
}  // namespace hashes_test
