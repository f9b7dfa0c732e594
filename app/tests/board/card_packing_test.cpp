/*
 * Checks the layout arithmetic of packCards and tidyCards by comparing exact positions and sizes.
 * Both take the top-level cards in order and place them in columns with a margin of 12 at the left
 * and gaps of 24. packCards fits cards to the column width and derives their heights from the
 * sizing of their kind, whereas tidyCards keeps each card's size and centres it. The arguments of
 * packCards after the nodes are measured heights by id, preferred and minimum column width, top
 * and available width.
 */
#include "board/card_packing.hpp"

#include <gtest/gtest.h>

#include "support/builders.hpp"

namespace oskel {
namespace {

using testing::card;

// Cards with the default order 0 are told apart by id alone.
OskelCard sized(std::string id, CardKind kind, double w, double h, std::int64_t order = 0) {
    return card(std::move(id), kind).copyWith({.w = w, .h = h, .order = order});
}

// The sizing decides what packing may change: fixed keeps the card's size, placed takes the
// column's width but keeps its height, scales keeps the aspect, and flows takes a measured height.
TEST(CardSizing, ByKind) {
    const std::pair<CardKind, CardSizing> cases[] = {
        {CardKind::board, CardSizing::fixed},   {CardKind::frame, CardSizing::placed},
        {CardKind::media, CardSizing::scales},  {CardKind::ink, CardSizing::scales},
        {CardKind::shape, CardSizing::scales},  {CardKind::note, CardSizing::flows},
        {CardKind::task, CardSizing::flows},    {CardKind::contact, CardSizing::flows},
        {CardKind::applet, CardSizing::flows},
    };
    for (const auto& [kind, sizing] : cases) EXPECT_EQ(sizingOf(kind), sizing) << toString(kind);
}

// A width of 1000 has room for three columns, but the number of cards limits them to one, which
// gets 1000 - 24 = 976.
TEST(PackCards, OneCardFillsOneColumnAtTheTop) {
    const auto packed = packCards(testing::cards({sized("a", CardKind::frame, 10, 70)}), {}, 268, 168, 80, 1000);
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].x, 12);
    EXPECT_EQ(packed[0].y, 80);
    EXPECT_EQ(packed[0].w, 976);  // the one column spans the available width
    EXPECT_EQ(packed[0].h, 70);
}

// The column stays 268 wide although only 100 is available. The card keeps its 112 and starts at
// 12 + 78 = 90.
TEST(PackCards, FixedCardIsCentredInItsColumn) {
    const auto packed = packCards(testing::cards({sized("b", CardKind::board, 112, 112)}), {}, 268, 168, 0, 100);
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0].w, 112);
    EXPECT_EQ(packed[0].x, 12 + (268 - 112) / 2.0);
}

// Order comes first, so c leads with 0; a and b share order 1 and go by id, not by their place in
// the map. The card with a parent gets no place of its own. The width is exactly three times 268 +
// 24, so each column is 268 wide.
TEST(PackCards, CarriedCardsAreLeftOutAndEqualOrdersGoByUtf16Id) {
    const auto nodes = testing::cards({
        sized("b", CardKind::frame, 10, 10, 1),
        sized("a", CardKind::frame, 10, 10, 1),
        sized("c", CardKind::frame, 10, 10, 0),
        card("kid").copyWith({.parent = Change<std::string>(std::string("a"))}),
    });
    const auto packed = packCards(nodes, {}, 268, 168, 0, 268 * 3 + 24 * 3);
    ASSERT_EQ(packed.size(), 3u);
    EXPECT_EQ(packed[0].id, "c");
    EXPECT_EQ(packed[1].id, "a");
    EXPECT_EQ(packed[2].id, "b");
    // Equal bottoms: the first cards fill the top row from the left.
    EXPECT_EQ(packed[0].x, 12);
    EXPECT_EQ(packed[1].x, 12 + 268 + 24);
    EXPECT_EQ(packed[2].x, 12 + 2 * (268 + 24));
}

// A measured height is kept within 88 and 500: 40 is raised and 5000 is cut. Without a measurement
// the card's own height is used as it is, so 33 stays below that minimum. Media goes from 400 by
// 300 to 200 by 150. A rolled note keeps its own 30 and ignores the measured 400.
TEST(PackCards, HeightsBySizingMeasurementAndRolling) {
    struct Case {
        const char* name;
        OskelCard card;
        std::unordered_map<std::string, double> measured;
        double width, height;
    };
    // One column of width 200: W - 24 = 176 is below P = 200, so the column is P wide.
    const Case cases[] = {
        {"short measurement", sized("n", CardKind::note, 10, 10), {{"n", 40}}, 200, 88},
        {"tall measurement", sized("n", CardKind::note, 10, 10), {{"n", 5000}}, 200, 500},
        {"never measured", sized("n", CardKind::note, 10, 33), {}, 200, 33},
        {"media keeps aspect", sized("m", CardKind::media, 400, 300), {}, 200, 150},
        {"rolled note", sized("n", CardKind::note, 10, 30).copyWith({.rolled = true}), {{"n", 400}}, 200, 30},
    };
    for (const Case& c : cases) {
        const auto packed = packCards(testing::cards({c.card}), c.measured, 200, 168, 0, 200);
        ASSERT_EQ(packed.size(), 1u) << c.name;
        EXPECT_EQ(packed[0].w, c.width) << c.name;
        EXPECT_EQ(packed[0].h, c.height) << c.name;
    }
}

// The count is the larger of byPreferred and byMinimum, at least 1 and at most the number of
// cards. For 400 that is max(1, 2) = 2; for 100 both are 0 and one column remains.
TEST(PackCards, ColumnCountFromPreferredAndMinimumWidths) {
    struct Case {
        double available;
        std::size_t columns;
    };
    // P = 268, M = 168: g = W; byPreferred = round(g / 292), byMinimum = min(floor(g / 192), 2).
    const Case cases[] = {
        {100, 1},         // narrower than P + 24: one column of width P
        {400, 2},         // round(400/292) = 1, but two minimum columns fit
        {292 * 2.4, 2},   // rounds down to 2
        {292 * 2.5, 3},   // halves round up
        {292 * 6, 5},     // limited by the card count
    };
    for (const Case& c : cases) {
        OrderedMap<OskelCard> nodes;
        for (int i = 0; i < 5; ++i) nodes.set(std::to_string(i), sized(std::to_string(i), CardKind::frame, 10, 10, i));
        const auto packed = packCards(nodes, {}, 268, 168, 0, c.available);
        // Cards of one column share their x, so the number of different values is the number of
        // columns. Equal heights and five cards make sure that no column stays empty.
        std::set<double> xs;
        for (const PackedCard& p : packed) xs.insert(p.x);
        EXPECT_EQ(xs.size(), c.columns) << c.available;
    }
}

// 272 / 124 gives two columns. The first holds a, 300 high, and the second b, 50 high, so c goes
// below b at 10 + 50 + 24 = 84.
TEST(PackCards, NextCardGoesUnderTheShortestColumn) {
    const auto nodes = testing::cards({
        sized("a", CardKind::frame, 10, 300, 0),
        sized("b", CardKind::frame, 10, 50, 1),
        sized("c", CardKind::frame, 10, 50, 2),
    });
    const auto packed = packCards(nodes, {}, 100, 100, 10, 124 * 2 + 24);
    ASSERT_EQ(packed.size(), 3u);
    EXPECT_EQ(packed[2].x, packed[1].x);
    EXPECT_EQ(packed[2].y, 10 + 50 + 24);
}

TEST(PackCards, NoTopLevelCardGivesNothing) {
    EXPECT_TRUE(packCards({}, {}, 268, 168, 0, 1000).empty());
    EXPECT_TRUE(tidyCards({}, 1000).empty());
}

// The widest card, 260, plus the gap puts the columns 284 apart. The others are centred in 260:
// (260 - 200) / 2 = 30 and (260 - 100) / 2 = 80.
TEST(TidyCards, WidestCardSetsTheColumnsAndNarrowerOnesAreCentred) {
    const auto nodes = testing::cards({
        sized("a", CardKind::note, 200, 40, 0),
        sized("b", CardKind::note, 260, 60, 1),
        sized("c", CardKind::note, 100, 20, 2),
    });
    const auto packed = tidyCards(nodes, 2000);
    ASSERT_EQ(packed.size(), 3u);
    EXPECT_EQ(packed[0].x, 12 + 30);
    EXPECT_EQ(packed[1].x, 12 + 284);
    EXPECT_EQ(packed[2].x, 12 + 2 * 284 + 80);
    for (const PackedCard& p : packed) EXPECT_EQ(p.y, 12);
    EXPECT_EQ(packed[1].w, 260);
    EXPECT_EQ(packed[1].h, 60);
}

// One column remains even where the canvas is narrower than a card, and the second card starts at
// 12 + 40 + 24 = 76.
TEST(TidyCards, NarrowCanvasStacksInOneColumn) {
    const auto nodes = testing::cards({sized("a", CardKind::note, 200, 40, 0), sized("b", CardKind::note, 200, 60, 1)});
    const auto packed = tidyCards(nodes, 100);
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(packed[1].x, 12);
    EXPECT_EQ(packed[1].y, 12 + 40 + 24);
}

}  // namespace
}  // namespace oskel
