/*
 * Checks the merge of three texts and the two steps beneath it: f_dm_hunks finds the replaced
 * ranges, and f_dm_widen grows them so that characters belonging together are not split. Texts are
 * written as code points, and hunks count in points, not bytes.
 */
#include <gtest/gtest.h>

#include "builders.hpp"
#include "merge/state.hpp"

namespace programs::merge::testing {
namespace {


// The runtime joins the points into text, so no second encoder is needed here.
std::string utf8(const std::u32string& s) {
    List items;
    for (char32_t c : s) items.push_back(Value::integer(static_cast<std::int64_t>(c)));
    return std::string(r_points_text(Value::list(items)).asText());
}

struct Merged {
    std::string text;  // the merged text, or "conflict <kind>"
    std::string automatic;
};

Merged textMerge(const std::u32string& b, const std::u32string& o, const std::u32string& t, std::int64_t limit = 20000) {
    MergeState s;
    s.limits.text = limit;
    Value r = f_dm_text_merge(s, T(utf8(b)), T(utf8(o)), T(utf8(t)), {T("k")}, "\"k\"", Value());
    // An open result must come with a conflict, as the first one is read without a check.
    if (f_dm_is_open(r)) return {"conflict " + std::string(s.conflicts[0].items()[1].asText()), ""};
    return {std::string(textOf(r)), s.automatic.empty() ? "" : std::string(s.automatic[0].items()[2].asText())};
}

TEST(MergeText, WorkedExamples) {
    struct Row {
        // Ours deleting cd and theirs adding X combine when X stands right after the deleted
        // range, and conflict when it stands right before it.
        std::u32string base, ours, theirs;
        std::string expected;
    } rows[] = {
        {U"abc", U"abXc", U"abcY", "abXcY"},
        {U"abc", U"aXbcY", U"aXbc", "aXbcY"},
        {U"abc", U"abXc", U"abYc", "conflict text"},
        {U"abcdef", U"abef", U"abcdXef", "abXef"},
        {U"abcdef", U"abef", U"abXcdef", "conflict text"},
        {U"ab", U"a\u0301b", U"ab!", utf8(U"a\u0301b!")},
        {U"e", U"e\u0301", U"E", "conflict text"},
        {U"\U0001F600x", U"\U0001F600xy", U"z\U0001F600x", utf8(U"z\U0001F600xy")},
        {U"a\r\nb", U"a\rX\nb", U"a\r\nbY", "a\rX\nbY"},
        {U"a\r\nb", U"a\rX\nb", U"aY\r\nb", "conflict text"},
    };
    for (const Row& r : rows) {
        Merged m = textMerge(r.base, r.ours, r.theirs);
        EXPECT_EQ(m.text, r.expected) << utf8(r.ours) << " / " << utf8(r.theirs);
        if (m.text.rfind("conflict", 0) != 0) {
            EXPECT_EQ(m.automatic, "combined");
        }
    }
}

TEST(MergeText, DiffPlacesInsertionsAfterARunOfEqualPoints) {
    // The vector is used again for each call, so the last check also shows that old hunks are
    // dropped.
    std::vector<Hunk> h;
    ASSERT_TRUE(f_dm_hunks(U"aa", U"aaa", 2000, h));
    EXPECT_EQ(h, (std::vector<Hunk>{{2, 2, U"a"}}));
    ASSERT_TRUE(f_dm_hunks(U"aaa", U"aa", 2000, h));
    EXPECT_EQ(h, (std::vector<Hunk>{{2, 3, U""}}));
    // Equal texts need no edits, so even a limit of 0 is enough.
    ASSERT_TRUE(f_dm_hunks(U"same", U"same", 0, h));
    EXPECT_TRUE(h.empty());
}

TEST(MergeText, WideningKeepsClustersWhole) {
    // A cut between CR and LF moves before the CR.
    EXPECT_EQ(f_dm_widen(U"a\r\nb", {{2, 2, U"X"}}), (std::vector<Hunk>{{1, 2, U"\rX"}}));
    // An added mark takes the point before it along.
    EXPECT_EQ(f_dm_widen(U"ab", {{1, 1, U"\u0301"}}), (std::vector<Hunk>{{0, 1, U"a\u0301"}}));
    // Points that extend the one before them must not be cut off from it.
    EXPECT_TRUE(f_dm_extends(0x0897));   // a mark new in Unicode 16.0
    EXPECT_TRUE(f_dm_extends(0x1F3FB));
    EXPECT_FALSE(f_dm_extends(U'a'));
}

TEST(MergeText, LimitsMakeTheTextOneValue) {
    std::u32string big(20001, U'a');
    // The edits lie at opposite ends and would combine, but 20001 points exceed the limit of
    // 20000.
    EXPECT_EQ(textMerge(big, big + U"b", U"c" + big).text, "conflict replacement");
    std::u32string fits(19999, U'a');
    EXPECT_TRUE(textMerge(fits, fits + U"b", fits + U"b").text == utf8(fits + U"b"));
    std::u32string t101(101, U'a');
    EXPECT_EQ(textMerge(t101, t101 + U"b", U"c" + t101, 100).text, "conflict replacement");
    // 1001 points replaced by 1001 others need 2002 edits.
    std::u32string a(1001, U'a'), b(1001, U'b');
    EXPECT_EQ(textMerge(a, b, a + U"!").text, "conflict replacement");
    // Exactly 2000 edits still fit, and theirs is unchanged, so ours wins.
    std::u32string a1000(1000, U'a'), b1000(1000, U'b');
    EXPECT_EQ(textMerge(a1000, b1000, a1000).text.size(), 1000u);
}

}  // namespace
}  // namespace programs::merge::testing
