#include <gtest/gtest.h>

#include "core/text.hpp"

namespace oskel {
namespace {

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
