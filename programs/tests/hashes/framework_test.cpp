// The digest framework over lists: padding, words and emission.

#include <gtest/gtest.h>

#include "values.hpp"

namespace hashes_test {
namespace {

using namespace programs::hashes;

Value truth(bool b) { return Value::boolean(b); }

TEST(Framework, PaddedLengths) {
    struct Case {
        std::size_t length, block, width, padded;
    };
    // The padded length is the smallest multiple of the block that holds the message, one marker
    // octet and the length field. For 55 octets, 55 + 1 + 8 = 64 fits exactly; for 56 the sum is
    // 65, so a second block is needed.
    const Case cases[] = {{0, 64, 8, 64},    {55, 64, 8, 64},    {56, 64, 8, 128},    {0, 128, 16, 128},
                          {111, 128, 16, 128}, {112, 128, 16, 256}, {119, 64, 8, 128}, {120, 64, 8, 192}};
    for (const auto& c : cases) {
        // The message is filled with ones, so the 128 found right after it can only be the marker.
        const Value padded = f_hs_pad(bytes(ByteVector(c.length, 1)), num(c.block), num(c.width), truth(false));
        EXPECT_EQ(padded.items().size(), c.padded) << c.length;
        EXPECT_EQ(padded.items()[c.length].asSmall(), 128);
    }
}

TEST(Framework, LengthFieldByteOrder) {
    const Value abc = bytes(ascii("abc"));
    const Value big = f_hs_pad(abc, num(64), num(8), truth(false));
    const Value little = f_hs_pad(abc, num(64), num(8), truth(true));
    // The field counts bits: three octets are 24 bits. It fills the last 8 of the 64 octets, from
    // index 56, and only its octet order depends on the flag.
    const std::int64_t bigTail[] = {0, 0, 0, 0, 0, 0, 0, 24}, littleTail[] = {24, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(big.items()[56 + i].asSmall(), bigTail[i]);
        EXPECT_EQ(little.items()[56 + i].asSmall(), littleTail[i]);
    }
    // A block of 0 fails at the remainder, and a length field wider than the block is refused.
    EXPECT_EQ(failure([&] { f_hs_pad(abc, num(0), num(8), truth(false)); }), "remainder domain");
    EXPECT_EQ(failure([&] { f_hs_pad(abc, num(8), num(16), truth(false)); }), "padding width out of range");
}

TEST(Framework, WordsAndEmission) {
    const Value items = list({num(1), num(2), num(3), num(4)});
    EXPECT_EQ(f_hs_word(items, num(0), num(4), truth(false)).asSmall(), 0x01020304);
    EXPECT_EQ(f_hs_word(items, num(0), num(4), truth(true)).asSmall(), 0x04030201);
    // Four octets from offset 1 would need index 4, one past the end.
    EXPECT_EQ(failure([&] { f_hs_word(items, num(1), num(4), truth(false)); }), "index out of bounds");
    EXPECT_EQ(failure([&] { f_hs_word(text("abcd"), num(0), num(4), truth(false)); }), "index requires list or bytes");

    struct Case {
        std::int64_t count;
        bool little;
        std::vector<std::int64_t> appended;
    };
    // A count of 2 keeps the low octets: 0x01020304 gives 3, 4 with the high octet first, or 4, 3
    // with the low one first.
    const Case cases[] = {{4, false, {1, 2, 3, 4}}, {4, true, {4, 3, 2, 1}}, {2, false, {3, 4}}, {2, true, {4, 3}}};
    for (const auto& c : cases) {
        // Emission appends to the list it is given, so each case needs a new target. The 9 at
        // index 0 must stay in front.
        const Value target = list({num(9)});
        const Value same = f_hs_emit(target, num(0x01020304), num(c.count), truth(c.little));
        EXPECT_EQ(same.identity(), target.identity());
        ASSERT_EQ(target.items().size(), c.appended.size() + 1);
        for (std::size_t i = 0; i < c.appended.size(); ++i) EXPECT_EQ(target.items()[i + 1].asSmall(), c.appended[i]);
    }
    EXPECT_EQ(failure([&] { f_hs_emit(list({}), num(-1), num(4), truth(false)); }), "shift domain");
    EXPECT_EQ(failure([&] { f_hs_emit(bytes({}), num(1), num(4), truth(false)); }), "expected list");
}

TEST(Framework, ListAndCopy) {
    // Bytes become a list of integers, one for each octet.
    const Value fromBytes = f_hs_list(bytes({7, 255}));
    ASSERT_TRUE(fromBytes.isList());
    EXPECT_EQ(fromBytes.items()[1].asSmall(), 255);
    const Value original = list({num(1), text("x")});
    const Value copy = f_u_hs_copy(original);
    // The copy is a distinct list with equal items. Unlike the conversion above, copying refuses
    // bytes.
    EXPECT_NE(copy.identity(), original.identity());
    EXPECT_TRUE(programs::deepEqual(copy, original));
    EXPECT_EQ(failure([&] { f_u_hs_copy(bytes({1})); }), "expected list");
    EXPECT_EQ(failure([&] { f_hs_list(text("x")); }), "length requires list or bytes");
}

}  // namespace
}  // namespace hashes_test
