#include "velto/graphemes.hpp"

#include <gtest/gtest.h>

namespace velto {
namespace {

// Steps from any offset, inside a cluster or a surrogate pair included, land on the cluster's
// edges; the ends clamp; counting UTF-8 agrees with stepping UTF-16.
TEST(Graphemes, StepsLandOnClusterEdgesFromAnyOffset) {
    // "e" + acute, a thumbs up with a skin tone, CR LF, "x": boundaries 0, 2, 6, 8, 9.
    const std::u16string text = u"e\u0301\U0001F44D\U0001F3FD\r\nx";
    const struct {
        std::size_t at, next, previous;
        bool boundary;
    } cases[] = {
        {0, 2, 0, true},  {1, 2, 0, false}, {2, 6, 0, true},  {3, 6, 2, false}, {4, 6, 2, false},
        {5, 6, 2, false}, {6, 8, 2, true},  {7, 8, 6, false}, {8, 9, 6, true},  {9, 9, 8, true},
        {40, 9, 8, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextGraphemeBoundary(text, c.at), c.next) << c.at;
        EXPECT_EQ(previousGraphemeBoundary(text, c.at), c.previous) << c.at;
        EXPECT_EQ(isGraphemeBoundary(text, c.at), c.boundary) << c.at;
    }
    EXPECT_EQ(nextGraphemeBoundary(u"", 0), 0u);
    EXPECT_EQ(previousGraphemeBoundary(u"", 0), 0u);
    EXPECT_EQ(graphemeCount("e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\r\nx"), 4u);
    EXPECT_EQ(graphemeCount("\xE0\xA4\x95 \xF0\x9F\x98\x80"), 3u);  // "क 😀"
    EXPECT_EQ(graphemeCount(""), 0u);
}

}  // namespace
}  // namespace velto
