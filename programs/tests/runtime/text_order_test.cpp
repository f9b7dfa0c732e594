/*
 * Pins the ordering and length helpers for UTF-8 text, where code point order and UTF-16 unit
 * order part ways past U+FFFF.
 */
#include <gtest/gtest.h>

#include "programs/runtime/runtime.hpp"

namespace programs {
namespace {

using text_order::compareCodePoints;
using text_order::compareUtf16;

TEST(TextOrder, CodePointAndUtf16OrdersDifferAboveTheSurrogates) {
    struct Case {
        const char* a;
        const char* b;
        int codePoints;
        int utf16;
    };
    // U+10000 is the UTF-16 pair D800 DC00, so its first unit sorts below FFFF and the order
    // flips; U+05FF lies below D800 and sorts first either way.
    const Case cases[] = {
        {"\xef\xbf\xbf", "\xf0\x90\x80\x80", -1, 1},  // U+FFFF vs U+10000
        {"\xee\x80\x80", "\xf0\x9f\x98\x80", -1, 1},  // U+E000 vs U+1F600
        {"a", "ab", -1, -1},
        {"ab", "ab", 0, 0},
        {"b", "a", 1, 1},
        {"\xd7\xbf", "\xf0\x90\x80\x80", -1, -1},     // U+05FF vs U+10000
        {"", "a", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareCodePoints(c.a, c.b), c.codePoints) << c.a << " " << c.b;
        EXPECT_EQ(compareUtf16(c.a, c.b), c.utf16) << c.a << " " << c.b;
        EXPECT_EQ(compareUtf16(c.b, c.a), -c.utf16);
    }
}

TEST(TextOrder, LengthsAndBytes) {
    EXPECT_EQ(text_order::utf16Length("a\xc3\xa9\xf0\x9f\x98\x80"), 4u);
    EXPECT_EQ(text_order::codePointCount("a\xc3\xa9\xf0\x9f\x98\x80"), 3u);
    EXPECT_LT(text_order::compareBytes(std::string_view("\x01"), std::string_view("\x01\x00", 2)), 0);
    // The result is the difference of the first bytes that differ, 5 - 1 = 4, and not just a sign.
    EXPECT_EQ(text_order::compareBytes(std::string_view("\x05"), std::string_view("\x01\xff")), 4);
    EXPECT_GT(text_order::compareBytes(std::string_view("\xff"), std::string_view("\x01")), 0);
}

}  // namespace
}  // namespace programs
