// Base64 and the block hash over program values.

#include <gtest/gtest.h>

#include "values.hpp"

namespace hashes_test {
namespace {

using namespace programs::hashes;

// Malformed base64 text gives a null value, while a wrong argument type or an item outside the
// octet range raises a failure with a message. The two outcomes are checked separately here.
TEST(Base64Values, FormsAndFailures) {
    EXPECT_EQ(f_hs_base64(octetList(ascii("fo"))).asText(), "Zm8=");
    EXPECT_EQ(f_hs_base64(bytes({})).asText(), "");
    EXPECT_EQ(octets(f_hs_unbase64(text(""))), ByteVector{});
    // The last two bytes are the UTF-8 form of one non-ASCII character. Decoding does not stop at
    // the good part before it: the whole result is null.
    EXPECT_TRUE(f_hs_unbase64(text("Zm8\xc3\xa9")).isNull());
    // Line breaks are not skipped. A valid group of four followed by a newline is rejected as a
    // whole.
    EXPECT_TRUE(f_hs_unbase64(text("Zm9v\n")).isNull());
    const Value alphabet = f_hs_b64_alphabet();
    ASSERT_EQ(alphabet.items().size(), 64u);
    // A plus sign at index 62 marks the standard alphabet; the URL-safe one has a minus sign
    // there.
    EXPECT_EQ(alphabet.items()[62].asSmall(), '+');
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    // The item 4 sits beside -1 and 256 to show that a one-item list is fine in itself. Valid
    // base64 passed as bytes fails by type, and an unpaired surrogate raises a failure instead of
    // giving null as a character outside the alphabet does.
    const Case cases[] = {
        {[] { f_hs_base64(text("abc")); }, "length requires list or bytes"},
        {[] { f_hs_base64(list({num(1), Value::null()})); }, "expected integer"},
        {[] { f_hs_base64(list({num(-1)})); }, "shift domain"},
        {[] { f_hs_base64(list({num(4)})); }, "<no failure>"},
        {[] { f_hs_base64(list({num(256)})); }, "octet out of range"},
        {[] { f_hs_unbase64(bytes(ascii("Zg=="))); }, "expected text"},
        {[] { f_hs_unbase64(Value::textFromUtf16(u"Zg=\xd800")); }, "invalid Unicode scalar"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.call), c.expected) << c.expected;
}

// Converts to mpz_class because results use all 64 bits: 0x9FB1B765A7EA466D is already above the
// signed 64-bit maximum.
mpz_class hashOf(const Value& message, const Value& seed) { return f_hs_lookup3_bytes(message, seed).toMpz(); }

TEST(BlockHashValues, DocumentedValuesAndEqualities) {
    EXPECT_EQ(hashOf(bytes({}), num(0)), mpz_class("0x9FB1B765A7EA466D"));
    EXPECT_EQ(hashOf(octetList(ascii("abc")), num(0)), mpz_class("0xA25B273DD12FEB97"));
    EXPECT_EQ(f_hs_lookup3_uint32(num(0), num(0)).toMpz(), mpz_class("0x39A825BEEFBEC0AF"));
    EXPECT_EQ(f_hs_combine64(num(0), num(0)).toMpz(), mpz_class("0x49A0F4DD15E5A8E3"));
    EXPECT_EQ(f_hs_combine64(num(1), num(2)).toMpz(), mpz_class("0x49E0F4DD15E5A8E4"));

    // Only the low 32 bits of the hashed integer count, so -1 equals 4294967295 and 0x100000007
    // equals 7.
    EXPECT_EQ(f_hs_lookup3_uint32(num(-1), num(5)).toMpz(), f_hs_lookup3_uint32(num(4294967295), num(5)).toMpz());
    EXPECT_EQ(f_hs_lookup3_uint32(num(0x100000007), num(0)).toMpz(), f_hs_lookup3_uint32(num(7), num(0)).toMpz());
    // Hashing an integer equals hashing its four octets with the lowest first, so 0x01020304 pairs
    // with 4, 3, 2, 1. The seeds reach both sides of 2^64, where the equality must still hold.
    for (const Value& seed : {num(0), num(1), big("18446744073709551615"), big("18446744073709551616")}) {
        EXPECT_EQ(f_hs_lookup3_uint32(num(0x01020304), seed).toMpz(), hashOf(bytes({4, 3, 2, 1}), seed));
    }
    const Value abc = bytes(ascii("abc"));
    // The low 64 bits of 2^64 are all zero, yet it differs from seed 0: the zero test looks at the
    // whole integer, so this seed still causes a mixing step.
    EXPECT_NE(hashOf(abc, big("18446744073709551616")), hashOf(abc, num(0)));
    // Only bits 0 to 63 of a seed enter the words.
    EXPECT_EQ(hashOf(abc, big("18446744073709551617")), hashOf(abc, num(1)));
    // Thirteen octets make one full 12-octet block and a tail of one, so both input forms go
    // through the block and the tail handling.
    const ByteVector long13 = randomBytes(13, 70);
    EXPECT_EQ(hashOf(bytes(long13), num(9)), hashOf(octetList(long13), num(9)));
    // Results stay below 2^64; a big seed gives a big combined value.
    EXPECT_LT(hashOf(bytes(randomBytes(40, 71)), num(3)), mpz_class("18446744073709551616"));
    // The combined value is not cut to 64 bits: bit 64 of the first operand is still there after
    // the shift.
    EXPECT_EQ(f_hs_combine64(big("0x10000000000000000"), num(0)).toMpz() >> 64, 1);
}

TEST(BlockHashValues, StepsAndRotation) {
    // Bit 31 wraps round to bit 0 and bit 0 moves to bit 1, which gives binary 11. In the next
    // check the top octet 0x12 comes back at the bottom.
    EXPECT_EQ(f_hs_rot32(num(0x80000001), num(1)).asSmall(), 3);
    EXPECT_EQ(f_hs_rot32(num(0x12345678), num(8)).asSmall(), 0x34567812);
    const Value state = list({num(1), num(2), num(3)});
    // Seed 0 hands back the very same list, not an equal copy. Seed 2^64 adds nothing to the words
    // but still runs the mix, so its result equals a plain mix3 of the state.
    EXPECT_EQ(f_hs_lookup3_seed(state, num(0)).identity(), state.identity());
    EXPECT_TRUE(programs::deepEqual(f_hs_lookup3_seed(state, big("18446744073709551616")), f_hs_mix3(state)));
    EXPECT_FALSE(programs::deepEqual(f_hs_final3(state), state));
    // The state must hold three words, each below 2^32; a short list fails on the index and 2^32
    // itself fails on the range.
    EXPECT_EQ(failure([&] { f_hs_mix3(list({num(1), num(2)})); }), "index out of bounds");
    EXPECT_EQ(failure([&] { f_hs_mix3(list({num(1), num(2), num(0x100000000)})); }), "word out of range");
}

TEST(BlockHashValues, Failures) {
    const Value abc = bytes(ascii("abc"));
    programs::List block(13, num(1));
    // Index 5 lies in the first 12-octet block, so this -1 fails while whole blocks are read.
    block[5] = num(-1);
    programs::List tail(13, num(1));
    // Index 12 is tail position 0. Its message differs from that of index 13, whose -1 is refused
    // by the shift that moves it into place.
    tail[12] = num(-1);
    programs::List shifted(14, num(1));
    shifted[13] = num(-1);
    programs::List both(17, num(1));
    both[16] = num(-1);  // tail position 4, added unshifted
    // The text at tail position 2 must be reported before the -1 at position 4, so a negative sum
    // may not be refused at the moment it is added.
    both[14] = text("x");
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    // Some rows mark exact borders. An integer of -4294967296 still folds to a word, and one less
    // does not. For combine64 with first operand 0, the second is added to 5305509591434766563, so
    // its negative gives 0 and passes, while one less gives -1 and fails. A list as seed fails at
    // the comparison with zero, before the integer check that text and null reach.
    const Case cases[] = {
        {[&] { f_hs_lookup3_bytes(text("abc"), num(0)); }, "length requires list or bytes"},
        {[&] { f_hs_lookup3_bytes(abc, list({})); }, "equality requires scalar operands"},
        {[&] { f_hs_lookup3_bytes(abc, text("1")); }, "expected integer"},
        {[&] { f_hs_lookup3_bytes(abc, Value::null()); }, "expected integer"},
        {[&] { f_hs_lookup3_bytes(abc, num(-1)); }, "shift domain"},
        {[&] { f_hs_lookup3_bytes(Value::list(block), num(0)); }, "bitwise domain"},
        {[&] { f_hs_lookup3_bytes(Value::list(shifted), num(0)); }, "shift domain"},
        {[&] { f_hs_lookup3_bytes(Value::list(tail), num(0)); }, "bitwise domain"},
        {[&] { f_hs_lookup3_bytes(Value::list(both), num(0)); }, "expected integer"},
        {[&] { f_hs_lookup3_bytes(list({num(1), num(256)}), num(0)); }, "octet out of range"},
        {[&] { f_hs_lookup3_uint32(text("1"), num(0)); }, "expected integer"},
        {[&] { f_hs_lookup3_uint32(num(1), list({})); }, "equality requires scalar operands"},
        {[&] { f_hs_lookup3_uint32(num(-4294967297), num(0)); }, "bitwise domain"},
        {[&] { f_hs_lookup3_uint32(num(-4294967296), num(0)); }, "<no failure>"},
        {[&] { f_hs_combine64(num(0), text("1")); }, "expected integer"},
        {[&] { f_hs_combine64(list({}), num(1)); }, "expected integer"},
        {[&] { f_hs_combine64(num(-1), num(1)); }, "shift domain"},
        {[&] { f_hs_combine64(num(0), big("-5305509591434766564")); }, "bitwise domain"},
        {[&] { f_hs_combine64(num(0), big("-5305509591434766563")); }, "<no failure>"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.call), c.expected) << c.expected;
}

}  // namespace
}  // namespace hashes_test
