// HMAC and PBKDF2 over program values: key blocks, nested messages, limits and failures.

#include <gtest/gtest.h>

#include "values.hpp"

namespace hashes_test {
namespace {

using namespace programs::hashes;

TEST(HmacValues, KeyBlocksAgreeWithOpenSsl) {
    const ByteVector message = ascii("message");
    struct Case {
        const char* name;
        Algorithm algorithm;
        std::size_t keyLength;
    };
    // Lengths at and just above the block size decide whether the key is padded or digested.
    // SHA-512 with 100 octets shows that the limit follows the name: that key would be too long
    // for a 64-octet block but fits in 128.
    const Case cases[] = {{"sha256", Algorithm::sha256, 0},   {"sha256", Algorithm::sha256, 64},
                          {"sha256", Algorithm::sha256, 65},  {"md5", Algorithm::md5, 65},
                          {"sha1", Algorithm::sha1, 100},     {"sha224", Algorithm::sha224, 64},
                          {"sha384", Algorithm::sha384, 128}, {"sha384", Algorithm::sha384, 129},
                          {"sha512", Algorithm::sha512, 100}, {"sha512", Algorithm::sha512, 129}};
    for (const auto& c : cases) {
        const ByteVector key = randomBytes(c.keyLength, static_cast<std::uint32_t>(c.keyLength) + 50);
        const ByteVector expected = opensslHmac(c.algorithm, key, message);
        // The same key is passed as bytes and then as a list of integers; both forms must give the
        // MAC that OpenSSL computes.
        EXPECT_EQ(octets(f_hs_hmac(text(c.name), bytes(key), bytes(message))), expected) << c.name << c.keyLength;
        EXPECT_EQ(octets(f_hs_hmac(text(c.name), octetList(key), bytes(message))), expected) << c.name << c.keyLength;
    }
}

TEST(HmacValues, NestedMessagesAreConcatenated) {
    const ByteVector key = ascii("k");
    // The message tree is read depth first and from left to right, giving "ab" and then "c". The
    // empty list and the empty bytes add nothing.
    const Value nested = list({bytes(ascii("ab")), list({list({}), bytes(ascii("c"))}), bytes({})});
    EXPECT_EQ(octets(f_hs_hmac(text("sha1"), bytes(key), nested)), opensslHmac(Algorithm::sha1, key, ascii("abc")));
    // SHA-512 under an unknown name pads the key to 64 bytes only: no standard MAC.
    const Value odd = f_hs_hmac(text("SHA512"), bytes(key), bytes(ascii("abc")));
    EXPECT_EQ(odd.asBytes().size(), 64u);
    // The length alone could not show the difference, because it comes from SHA-512 in both cases.
    EXPECT_NE(octets(odd), opensslHmac(Algorithm::sha512, key, ascii("abc")));
}

// Wraps one octet string in the given number of lists. Depth 0 is the bytes value itself, and
// depth 2 is a list in a list.
Value nestedTo(std::size_t depth) {
    Value tree = bytes(ascii("x"));
    for (std::size_t i = 0; i < depth; ++i) tree = list({tree});
    return tree;
}

TEST(HmacValues, MessageDepthLimitAndCycles) {
    const Value key = bytes(ascii("k"));
    // The limit is inclusive: exactly kMessageDepthLimit lists are accepted, and one more fails.
    const Value inside = f_hs_hmac(text("sha256"), key, nestedTo(kMessageDepthLimit));
    EXPECT_EQ(octets(inside), opensslHmac(Algorithm::sha256, ascii("k"), ascii("x")));
    EXPECT_EQ(failure([&] { f_hs_hmac(text("sha256"), key, nestedTo(kMessageDepthLimit + 1)); }),
              "message depth limit");
    Value cyclic = list({bytes(ascii("x"))});
    // The list now contains itself. It must be reported as a cycle, although following it would
    // also run past the depth limit.
    cyclic.mutableItems().push_back(cyclic);
    EXPECT_EQ(failure([&] { f_hs_hmac(text("sha256"), key, cyclic); }), "cyclic message");
    cyclic.mutableItems().clear();  // let the count reach zero
    // A list met twice, but not inside itself, is no cycle.
    const Value shared = list({bytes(ascii("ab"))});
    // The shared list is read twice, so its octets appear twice in the message.
    EXPECT_EQ(octets(f_hs_hmac(text("sha256"), key, list({shared, shared}))),
              opensslHmac(Algorithm::sha256, ascii("k"), ascii("abab")));
}

TEST(HmacValues, Failures) {
    const Value m = bytes(ascii("m"));
    struct Case {
        Value name, key, message;
        std::string expected;
    };
    // Two keys contain 300 but fail differently: with -1 in front the negative item decides,
    // otherwise the octet range does. Messages follow stricter rules than keys, because integers
    // in a list are not taken as octets; a message is bytes or a list of messages.
    const Case cases[] = {
        {list({}), m, m, "equality requires scalar operands"},
        {text("sha256"), text("k"), m, "length requires list or bytes"},
        {text("sha256"), list({num(1), text("x")}), m, "expected integer"},
        {text("sha256"), list({num(-1), num(300)}), m, "bitwise domain"},
        {text("sha256"), list({num(1), num(300)}), m, "octet out of range"},
        {text("sha256"), m, list({num(1), num(2)}), "expected list"},
        {text("sha256"), m, list({m, Value::null()}), "expected list"},
        {text("sha256"), m, text("m"), "expected list"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { f_hs_hmac(c.name, c.key, c.message); }), c.expected) << c.expected;
    }
    // A key longer than the block is digested first, by the digest's rules.
    programs::List longKey(65, num(1));
    // With 65 items the key is one longer than the SHA-256 block, which is enough to take the
    // digest path.
    longKey[10] = num(256);
    EXPECT_EQ(failure([&] { f_hs_hmac(text("sha256"), Value::list(longKey), m); }), "octet out of range");
}

TEST(Pbkdf2Values, BlocksCountsAndPasswords) {
    const Value password = bytes(ascii("pw")), salt = bytes(ascii("salt"));
    // With length 0 no block is computed, so neither the null salt nor the text given as the count
    // is looked at.
    EXPECT_TRUE(f_hs_pbkdf2_sha256(password, Value::null(), text("unused"), num(0)).asBytes().empty());
    const ByteVector longer = octets(f_hs_pbkdf2_sha256(password, salt, num(3), num(33)));
    ASSERT_EQ(longer.size(), 33u);
    EXPECT_EQ(ByteVector(longer.begin(), longer.begin() + 32), octets(f_hs_pbkdf2_sha256(password, salt, num(3), num(32))));
    // As in the byte-level function, a count of 0 gives the result of a count of 1.
    EXPECT_EQ(octets(f_hs_pbkdf2_sha256(password, salt, num(0), num(20))),
              octets(f_hs_pbkdf2_sha256(password, salt, num(1), num(20))));
    // Integers in host form (as `run` exports them) count by value.
    EXPECT_EQ(octets(f_hs_pbkdf2_sha256(password, salt, Value::bigInteger(3), Value::bigInteger(33))), longer);
    // One octet above the HMAC block, so the password is digested first. The call also passes the
    // password as integers and the salt in two pieces, and its 40 octets need a second output
    // block.
    const ByteVector wide = randomBytes(65, 60);
    EXPECT_EQ(octets(f_hs_pbkdf2_sha256(octetList(wide), list({bytes(ascii("sa")), bytes(ascii("lt"))}), num(5), num(40))),
              opensslPbkdf2(wide, ascii("salt"), 5, 40));
}

TEST(Pbkdf2Values, Failures) {
    const Value pw = bytes(ascii("pw")), salt = bytes(ascii("salt"));
    struct Case {
        Value password, salt, iterations, length;
        std::string expected;
    };
    // The password is checked even when length 0 asks for no block, as the second and third rows
    // show. The last row is one above the greatest length PBKDF2 allows with SHA-256: 4294967295
    // blocks of 32 octets are 137438953440.
    const Case cases[] = {
        {text("pw"), salt, num(1), num(32), "length requires list or bytes"},
        {list({text("p")}), salt, num(1), num(0), "expected integer"},
        {list({num(-1)}), salt, num(1), num(0), "bitwise domain"},
        {list({num(256)}), salt, num(1), num(32), "octet out of range"},
        {pw, salt, num(1), text("32"), "expected integer"},
        {pw, salt, num(1), num(-1), "slice out of bounds"},
        {pw, list({num(1)}), num(1), num(32), "expected list"},
        {pw, salt, text("1"), num(32), "expected integer"},
        {pw, salt, num(1), big("137438953441"), "derived key too long"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure([&] { f_hs_pbkdf2_sha256(c.password, c.salt, c.iterations, c.length); }), c.expected)
            << c.expected;
    }
    // An item above 255 in a short password gives no block only when none is asked for.
    EXPECT_TRUE(f_hs_pbkdf2_sha256(list({num(256)}), salt, num(1), num(0)).asBytes().empty());
}

}  // namespace
}  // namespace hashes_test
