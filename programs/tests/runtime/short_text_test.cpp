/*
 * Checks how Value stores texts around the length where they stop fitting in the value and take a
 * heap block of their own. boundaryTexts builds contents on both sides of that limit, and the
 * tests read, compare, copy, swap and join them. The later tests count slab blocks, which are kept
 * per thread, so each runs on a new thread and keeps its values in inner scopes that close before
 * the last count is taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "programs/runtime/runtime.hpp"
#include "programs/runtime/slab.hpp"

namespace programs {
namespace {

using detail::slabCountsOfThisThread;

// The limit is in bytes, not code points. Sizes such as kShort - 3 below are unsigned arithmetic
// and need a limit of at least 3.
constexpr std::size_t kShort = Value::kShortTextBytes;

std::string repeated(const std::string& unit, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// Texts on both sides of the longest text a value keeps in itself, in one, two, three and four
// byte sequences (a lone surrogate counts as one code point of three bytes).
struct TextCase {
    TextCase(std::string t, std::size_t p, std::u16string u = {}) : text(std::move(t)), points(p), units(std::move(u)) {}
    std::string text;
    std::size_t points;
    std::u16string units;  // when set, the text is made from these UTF-16 units (lone surrogates)
    Value made() const { return units.empty() ? Value::text(text) : Value::textFromUtf16(units); }
};

std::vector<TextCase> boundaryTexts() {
    std::vector<TextCase> cases = {{"", 0}};
    for (std::size_t size : {std::size_t{1}, kShort - 1, kShort, kShort + 1, kShort + 2, 3 * kShort}) {
        cases.push_back({repeated("a", size), size});
    }
    const std::string two = "\xc3\xa9";
    const std::string three = "\xe2\x82\xac";
    const std::string lone = "\xed\xa0\x80";
    const std::string four = "\xf0\x9f\x98\x80";
    // Halving rounds down. With a limit of 15, for example, this is 7 * 2 + 1 = 15 bytes in 8
    // points and the next is 8 * 2 = 16 bytes, also in 8 points, so equal point counts fall on
    // different sides.
    cases.push_back({repeated(two, kShort / 2) + "a", kShort / 2 + 1});       // just inside
    cases.push_back({repeated(two, kShort / 2 + 1), kShort / 2 + 1});         // just outside
    cases.push_back({repeated(three, kShort / 3) + "a", kShort / 3 + 1});
    // A lone surrogate is three bytes but one point, so this has 3 + (kShort - 3) = kShort bytes
    // and 1 + (kShort - 3) = kShort - 2 points; the next case is one byte longer and falls
    // outside.
    cases.push_back({lone + repeated("b", kShort - 3), kShort - 2, u"\xd800" + std::u16string(kShort - 3, u'b')});
    cases.push_back({lone + repeated("b", kShort - 2), kShort - 1, u"\xd800" + std::u16string(kShort - 2, u'b')});
    cases.push_back({repeated(four, kShort / 4) + "z", kShort / 4 + 1});
    cases.push_back({repeated(four, kShort / 4 + 1), kShort / 4 + 1});
    return cases;
}

TEST(ShortText, BothSidesOfTheBoundaryReadBackAndCompare) {
    const std::vector<TextCase> cases = boundaryTexts();
    for (const TextCase& c : cases) {
        const Value v = c.made();
        EXPECT_TRUE(v.isText()) << c.text.size();
        EXPECT_EQ(v.kind(), Kind::Text) << c.text.size();
        EXPECT_EQ(v.asText(), c.text) << c.text.size();
        EXPECT_EQ(v.textPoints(), c.points) << c.text.size();
        if (c.units.empty()) {
            EXPECT_EQ(r_text_points(v).items().size(), c.points) << c.text.size();
        }
        // Only texts past the boundary are heap objects with an identity of their own.
        EXPECT_EQ(v.identity() == nullptr, c.text.size() <= kShort) << c.text.size();
        EXPECT_EQ(v.heldOnce(), c.text.size() > kShort) << "a short text is no counted object";
    }
    // Every pair compares by content, whichever side of the boundary each lies on.
    for (const TextCase& a : cases) {
        for (const TextCase& b : cases) {
            // Both values are made anew even when a and b are the same case, so equal long texts
            // are separate heap objects and comparing identities would not be enough.
            const Value x = a.made();
            const Value y = b.made();
            EXPECT_EQ(r_eq(x, y).asBool(), a.text == b.text) << a.text << " / " << b.text;
            EXPECT_EQ(deepEqual(x, y), a.text == b.text) << a.text << " / " << b.text;
            const std::int64_t order = r_text_compare(x, y).asSmall();
            // std::string orders bytes as unsigned, which for UTF-8 is code point order: "a" (byte
            // 61) comes before a text starting with C3, giving -1.
            EXPECT_EQ(order, a.text < b.text ? -1 : a.text == b.text ? 0 : 1) << a.text << " / " << b.text;
        }
    }
}

TEST(ShortText, CopiesMovesAndSwapsKeepTheBytes) {
    const std::string inside = repeated("q", kShort);
    const std::string outside = repeated("r", kShort + 1);
    Value a = Value::text(inside);
    Value b = Value::text(outside);
    Value copy = a;
    EXPECT_EQ(copy.asText(), inside);
    a.swap(b);
    EXPECT_EQ(a.asText(), outside);
    EXPECT_EQ(b.asText(), inside);
    Value moved = std::move(b);
    EXPECT_EQ(moved.asText(), inside);
    EXPECT_TRUE(b.isNull());  // NOLINT(bugprone-use-after-move): a moved-from value is null
    copy = a;                  // a short text overwritten by a long one
    EXPECT_EQ(copy.asText(), outside);
    copy = moved;              // and back
    EXPECT_EQ(copy.asText(), inside);
    // copy held the same long text until it was overwritten above; that must leave a untouched.
    EXPECT_EQ(a.asText(), outside);
}

TEST(ShortText, TextsMadeByPrimitivesCrossTheBoundary) {
    const Value half = Value::text(repeated("h", kShort / 2));
    struct Case {
        const char* name;
        Value made;
        std::string expected;
        std::size_t points;
    };
    // The sizes follow from half. With a limit of 15, two halves join to 7 + 7 = 14 bytes and stay
    // short, while three with separators make 7 * 3 + 2 = 23. The surrogates D83D and DE00 are
    // three bytes apiece when alone, yet joined they must become the single four-byte point
    // U+1F600, so a join can't just append bytes.
    const Case cases[] = {
        {"join of short texts stays short", r_text_join(Value::list({half, half}), Value::text("")),
         repeated("h", kShort / 2 * 2), kShort / 2 * 2},
        {"join of short texts grows long", r_text_join(Value::list({half, half, half}), Value::text("-")),
         repeated("h", kShort / 2) + "-" + repeated("h", kShort / 2) + "-" + repeated("h", kShort / 2),
         kShort / 2 * 3 + 2},
        {"surrogates merged at the join", r_text_join(Value::list({Value::textFromUtf16(u"\xd83d"), Value::textFromUtf16(u"\xde00")}), Value::text("")),
         "\xf0\x9f\x98\x80", 1},
        {"lone surrogate from UTF-16", Value::textFromUtf16(u"abcdefghij\xd800"), "abcdefghij\xed\xa0\x80", 11},
        {"code points back to a text", r_points_text(r_text_points(Value::text(repeated("\xc3\xa9", 7)))),
         repeated("\xc3\xa9", 7), 7},
        {"hex of seven bytes", r_hex(Value::bytes(Bytes(7, 0xab))), repeated("ab", 7), 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made.asText(), c.expected) << c.name;
        EXPECT_EQ(c.made.textPoints(), c.points) << c.name;
        EXPECT_TRUE(r_eq(c.made, Value::text(c.expected)).asBool()) << c.name;
    }
}

TEST(ShortText, ShortTextsTakeNoBlockAndLongOnesGiveTheirsBack) {
    std::thread([] {
        const std::size_t before = slabCountsOfThisThread().blocks;
        for (const std::size_t size : {kShort, kShort + 1}) {
            std::vector<Value> texts;
            texts.reserve(1000);
            // Taken after reserve, so the vector's own buffer can't enter the difference, and with
            // room for 1000 no push_back reallocates inside the loop.
            const std::size_t buffer = slabCountsOfThisThread().blocks;
            for (int i = 0; i < 1000; ++i) texts.push_back(Value::text(repeated("s", size)));
            EXPECT_EQ(slabCountsOfThisThread().blocks, buffer + (size > kShort ? 1000 : 0)) << size;
        }
        EXPECT_EQ(slabCountsOfThisThread().blocks, before);
    }).join();
}

// Short texts live in the list's items: they move with the items when the list grows out of its
// own block, and go with the list without a release of their own.
TEST(ShortText, ListsOfMixedTextsGrowShareAndRelease) {
    std::thread([] {
        const std::size_t before = slabCountsOfThisThread().blocks;
        // Item i is one letter repeated i % (2 * kShort + 2) times, so lengths run from 0 to 2 *
        // kShort + 1 and short and long texts mix. With a limit of 15, item 33 is a single "h": 33
        // % 26 = 7 and 33 % 32 = 1.
        const auto textOf = [](std::size_t i) { return repeated(std::string(1, static_cast<char>('a' + i % 26)), i % (2 * kShort + 2)); };
        {
            Value list = Value::listWithRoom(2);
            for (std::size_t i = 0; i < 5000; ++i) list.mutableItems().push_back(Value::text(textOf(i)));
            // One list is reachable by three paths here: slots 0 and 1, and nested in slot 2. Once
            // list and shared are cleared below, alias alone keeps it alive, so the items
            // reference must not outlive alias.
            Value shared = Value::list({list, list, Value::list({list})});
            Value alias = shared;
            list = Value();
            shared = Value();
            const List& items = alias.items()[2].items()[0].items();
            ASSERT_EQ(items.size(), 5000u);
            for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i].asText(), textOf(i)) << i;
            EXPECT_EQ(alias.items()[0].identity(), alias.items()[1].identity());
            const Value copied = r_import(alias);
            EXPECT_TRUE(deepEqual(copied, alias));
            // Equal content is not enough for an import: slots 0 and 1 of the copy must again be
            // one list, as in the source.
            EXPECT_EQ(copied.items()[0].identity(), copied.items()[1].identity());
        }
        EXPECT_EQ(slabCountsOfThisThread().blocks, before);
    }).join();
}

TEST(ShortText, DeepChainsOfShortTextsAreReleasedWithoutRecursion) {
    std::thread([] {
        const std::size_t before = slabCountsOfThisThread().blocks;
        {
            Value root = Value::list({Value::text("top")});
            Value cur = root;
            // Each round hangs a new list under the last, so root ends up with 200,000 levels
            // below it. Once cur is cleared, the chain hangs on root alone and the closing brace
            // releases all of it; a release that called itself per level would need as many nested
            // stack frames.
            for (int i = 0; i < 200'000; ++i) {
                Value next = Value::list({Value::text(std::to_string(i)), Value::text(repeated("deep", 4))});
                cur.mutableItems().push_back(next);
                cur = next;
            }
            cur = Value();
            EXPECT_EQ(root.items()[1].items()[0].asText(), "0");
        }
        EXPECT_EQ(slabCountsOfThisThread().blocks, before);
    }).join();
}

}  // namespace
}  // namespace programs
