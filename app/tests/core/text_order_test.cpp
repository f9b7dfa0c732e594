#include "core/text_order.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace oskel {
namespace {

TEST(TextOrder, ComparesByUtf16CodeUnits) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"a", "b", -1},
        {"ab", "a", 1},
        {"", "", 0},
        {"dev", "dev", 0},
        // U+FF5E lies above the surrogates that encode U+1F600 in UTF-16, though its code point is lower.
        {"\xEF\xBD\x9E", "\xF0\x9F\x98\x80", 1},
        {"\xF0\x9F\x98\x80", "\xEF\xBD\x9E", -1},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},
    };
    for (const Case& c : cases) {
        const int result = compareUtf16(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(Text, TrimAndGraphemes) {
    EXPECT_EQ(trimWhite(" \t\xC2\xA0 x y \n"), "x y");
    EXPECT_EQ(trimWhite("   "), "");
    EXPECT_TRUE(isBlank("\xE3\x80\x80"));
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);  // thumbs up with a skin tone
    EXPECT_EQ(graphemeCount("ab"), 2u);
    EXPECT_EQ(graphemeCount(""), 0u);
}

}  // namespace
}  // namespace oskel
