/*
 * Checks the free functions that answer questions about a canvas from a board value alone: paint
 * order, visibility, drop targets, band selection, packed positions and reorder places. Each test
 * builds its own small board from sample cards patched with a parent, z, rolled flag or order,
 * then compares the result with values that can be worked out by hand from the rectangles. Tests
 * share only the builder helpers, no state, so they can run in any order. Packed rectangles are
 * written by hand where a function consumes them, and come from the packer only where the packer
 * itself is under test.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "every_kind.hpp"
#include "ui/canvas/canvas_model.hpp"

namespace oskel {
namespace {

OskelBoard boardOf(std::vector<OskelCard> cards, BoardLayout layout = BoardLayout::free) {
    BoardData data;
    data.id = "b";
    data.layout = layout;
    for (OskelCard& card : cards) data.nodes.set(card->id, card);
    return OskelBoard(std::move(data));
}

OskelCard with(OskelCard card, CardChanges changes) { return card.copyWith(changes); }

CardChanges parentZ(std::optional<std::string> parent, std::int64_t z, bool rolled = false) {
    CardChanges c;
    // With no parent given, the change leaves its parent field untouched, whereas z and rolled are
    // written every time.
    if (parent) c.parent = std::optional<std::string>(*parent);
    c.z = z;
    c.rolled = rolled;
    return c;
}

TEST(PaintOrder, FramesFirstThenAscendingZ) {
    const OskelBoard board = boardOf({
        with(sampleCard("n1", CardKind::note, 0, 0, 10, 10), parentZ(std::nullopt, 1)),
        with(sampleCard("f2", CardKind::frame, 0, 0, 10, 10), parentZ(std::nullopt, 9)),
        with(sampleCard("f1", CardKind::frame, 0, 0, 10, 10), parentZ(std::nullopt, 3)),
        with(sampleCard("n0", CardKind::note, 0, 0, 10, 10), parentZ(std::nullopt, 0)),
    });
    // Kind outranks z: f2 has z 9 yet precedes n0 with z 0. The cards are handed over in neither
    // kind nor z order, so the result can't come from input order.
    std::vector<std::string> ids;
    for (const OskelCard& card : paintOrder(board)) ids.push_back(card->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"f1", "f2", "n0", "n1"}));
}

TEST(HiddenByParent, RolledAncestorsHideAndCyclesEnd) {
    const OskelBoard board = boardOf({
        with(sampleCard("outer", CardKind::frame, 0, 0, 10, 10), parentZ(std::nullopt, 0, true)),
        with(sampleCard("inner", CardKind::frame, 0, 0, 10, 10), parentZ("outer", 1)),
        with(sampleCard("leaf", CardKind::note, 0, 0, 10, 10), parentZ("inner", 2)),
        with(sampleCard("a", CardKind::frame, 0, 0, 10, 10), parentZ("b", 0)),
        with(sampleCard("b", CardKind::frame, 0, 0, 10, 10), parentZ("a", 0)),
    });
    // The leaf's own parent is not rolled; it is hidden because the walk goes on up to "outer".
    EXPECT_TRUE(hiddenByParent(board, *board->nodes.find("leaf")));
    EXPECT_TRUE(hiddenByParent(board, *board->nodes.find("inner")));
    // A rolled frame hides what is inside it, not itself.
    EXPECT_FALSE(hiddenByParent(board, *board->nodes.find("outer")));
    // The parents of a and b form a loop with nothing rolled in it, so the walk up must notice the
    // repeat, stop and answer false.
    EXPECT_FALSE(hiddenByParent(board, *board->nodes.find("a")));
    // The carried set holds the card itself as well as its descendants at every depth, which is
    // what lets a drop skip them all.
    EXPECT_EQ(carriedBy(board, "outer"), (std::set<std::string>{"outer", "inner", "leaf"}));
}

TEST(DropTarget, TopMostHitDecidesAndCarriedCardsAreSkipped) {
    const OskelBoard board = boardOf({
        with(sampleCard("frame", CardKind::frame, 0, 0, 400, 400), parentZ(std::nullopt, 0)),
        with(sampleCard("child", CardKind::note, 50, 50, 100, 100), parentZ("frame", 1)),
        with(sampleCard("other", CardKind::frame, 500, 0, 100, 100), parentZ(std::nullopt, 2)),
        with(sampleCard("mover", CardKind::note, 700, 0, 100, 100), parentZ(std::nullopt, 3)),
        with(sampleCard("blocker", CardKind::note, 200, 200, 100, 100), parentZ(std::nullopt, 4)),
    });
    // The filter is put to the topmost hit only. At (250, 250) that is "blocker", a note, so the
    // answer is empty although "frame" also covers the point.
    const DropAccepts framesOnly = [](const OskelCard& c) { return c->kind == CardKind::frame; };
    struct Case {
        std::string moving;
        QPointF point;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"mover", {10, 10}, "frame"},
        {"mover", {520, 20}, "other"},
        {"mover", {250, 250}, std::nullopt},   // the note on top refuses; the frame beneath is not asked
        {"mover", {60, 60}, std::nullopt},     // the child on top refuses
        {"frame", {60, 60}, std::nullopt},     // a frame never targets its own child
        {"mover", {400, 10}, std::nullopt},    // right edge excluded
        {"mover", {1000, 1000}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dropTargetAt(board, c.moving, c.point, {}, framesOnly), c.expected)
            << c.moving << " at " << c.point.x() << "," << c.point.y();
}

TEST(Band, SelectsVisibleCardsOverlappingTheInterior) {
    const OskelBoard board = boardOf({
        with(sampleCard("in", CardKind::note, 10, 10, 50, 50), parentZ(std::nullopt, 0)),
        with(sampleCard("touching", CardKind::note, 100, 10, 50, 50), parentZ(std::nullopt, 0)),
        with(sampleCard("rolled", CardKind::frame, 300, 300, 50, 50), parentZ(std::nullopt, 0, true)),
        with(sampleCard("hidden", CardKind::note, 20, 20, 10, 10), parentZ("rolled", 0)),
    });
    // The corners are given right to left, so this rectangle has width -100 and must be normalised
    // to x 0..100 before testing. "touching" starts at exactly x 100 and shares only an edge, so
    // it stays out; "hidden" lies inside but its parent is rolled.
    std::vector<std::string> ids = cardsInBand(board, QRectF(QPointF(100, 0), QPointF(0, 100)));
    EXPECT_EQ(ids, (std::vector<std::string>{"in"}));
    ids = cardsInBand(board, QRectF(0, 0, 400, 400));
    // Sorted because the order of the returned ids is not part of what is checked.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"in", "rolled", "touching"}));
}

TEST(DisplayCard, PackedCardsAndTheirChildrenMoveTogether) {
    const OskelBoard board = boardOf({
        with(sampleCard("frame", CardKind::frame, 100, 100, 300, 300), parentZ(std::nullopt, 0)),
        with(sampleCard("child", CardKind::note, 150, 160, 80, 60), parentZ("frame", 1)),
    });
    PackedMap packed;
    // After the id come x, y, width and height. The frame moves from (100, 100) to (20, 74), a
    // shift of (-80, -26).
    packed.emplace("frame", PackedCard{"frame", 20, 74, 268, 300});
    const OskelCard frame = displayCard(*board->nodes.find("frame"), board, packed);
    EXPECT_EQ(frame->x, 20);
    EXPECT_EQ(frame->w, 268);
    const OskelCard child = displayCard(*board->nodes.find("child"), board, packed);
    // The child has no packed entry and takes its parent's shift: 150 - 80 = 70 and 160 - 26 =
    // 134. Its width stays 80 although the frame narrows from 300 to 268, so children are moved,
    // not scaled.
    EXPECT_EQ(child->x, 70);
    EXPECT_EQ(child->y, 134);
    EXPECT_EQ(child->w, 80);
    // With nothing packed, the card is shown as stored.
    EXPECT_TRUE(displayCard(*board->nodes.find("child"), board, {}).sameAs(*board->nodes.find("child")));
}

TEST(Autosnap, PackRunUsesTheScaledColumnsBelowTheChrome) {
    const OskelBoard board = boardOf(
        {with(sampleCard("a", CardKind::note, 0, 0, 200, 150), parentZ(std::nullopt, 0)),
         with(sampleCard("b", CardKind::note, 0, 0, 200, 150), parentZ(std::nullopt, 1)),
         with(sampleCard("c", CardKind::note, 0, 0, 200, 150), parentZ(std::nullopt, 2)),
         with(sampleCard("d", CardKind::note, 0, 0, 200, 150), parentZ(std::nullopt, 3))},
        BoardLayout::grid);
    // The map gives heights by card id: "a" must come out 300 high instead of its stored 150. "c"
    // and "d" have no entry and must still be packed.
    const std::vector<PackedCard> packed = packRun(board, {{"a", 300}, {"b", 120}}, 1.0, 1200);
    // Stops the test here on a wrong count, before the first element is read further down.
    ASSERT_EQ(packed.size(), 4u);
    for (const PackedCard& card : packed) EXPECT_GE(card.y, kAutosnapTop);
    for (const PackedCard& card : packed) {
        if (card.id == "a") {
            EXPECT_EQ(card.h, 300);
        }
    }
    // Same 1200 width with the scale raised from 1.0 to 3.0: the first card must come out wider.
    const std::vector<PackedCard> wide = packRun(board, {}, 3.0, 1200);
    EXPECT_GT(wide[0].w, packed[0].w);
}

TEST(Reorder, TheReleasePointPicksThePlaceInTheOrderOfTopLevelCards) {
    // Order a0 b1 c2 d3 f4 (stored out of order); k sits inside the frame f.
    auto ordered = [](const char* id, CardKind kind, std::int64_t order, std::optional<std::string> parent = {}) {
        CardChanges c;
        c.order = order;
        if (parent) c.parent = std::optional<std::string>(*parent);
        return sampleCard(id, kind, 0, 0, 100, 100).copyWith(c);
    };
    const OskelBoard board = boardOf({ordered("c", CardKind::note, 2), ordered("a", CardKind::note, 0),
                                      ordered("f", CardKind::frame, 4), ordered("d", CardKind::note, 3),
                                      ordered("b", CardKind::note, 1), ordered("k", CardKind::note, 5, "f")},
                                     BoardLayout::grid);
    // Hand-made run: c and d overlap, which the packer never does, to show which one wins.
    const std::vector<PackedCard> run = {{"a", 0, 0, 100, 100},    {"b", 124, 0, 100, 100},
                                         {"c", 0, 124, 100, 100},  {"d", 50, 150, 100, 100},
                                         {"f", 248, 0, 100, 200}};
    // Same rectangles in the opposite sequence. (60, 170) lies in both c and d, so the answer
    // flips from 3 to 2 with whichever is listed last.
    std::vector<PackedCard> reversed(run.rbegin(), run.rend());
    struct Case {
        const char* name;
        std::string moving;
        QPointF point;
        const std::vector<PackedCard>* packed;
        int expected;
    };
    // A hit yields the place of the card under the point; a miss yields the moving card's own
    // place, so a gap gives 0 for a and 3 for d. k is not top-level and has no place of its own,
    // hence -1 in the gap but 2 over c. Right and bottom edges count as inside here, unlike in the
    // drop target test: b spans x 124..224 and is still hit at 224.
    const Case cases[] = {
        {"inside another card", "a", {20, 130}, &run, 2},
        {"on a card's left edge", "a", {124, 50}, &run, 1},
        {"on a card's right edge", "a", {224, 50}, &run, 1},
        {"on a card's bottom left corner", "a", {0, 224}, &run, 2},
        {"inside its own card", "b", {150, 50}, &run, 1},
        {"in the gap between columns", "a", {112, 50}, &run, 0},
        {"in the gap, a later card", "d", {112, 50}, &run, 3},
        {"below every card", "b", {20, 900}, &run, 1},
        {"over two overlapping cards: the later packed wins", "a", {60, 170}, &run, 3},
        {"over the same two packed the other way", "a", {60, 170}, &reversed, 2},
        {"over a frame", "a", {300, 150}, &run, 4},
        {"a card inside a frame over the gap", "k", {112, 50}, &run, -1},
        {"a card inside a frame over a card", "k", {20, 130}, &run, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(reorderIndex(board, c.moving, c.point, *c.packed), c.expected) << c.name;
    // The point hits a packed entry whose id is not on the board. That gives -1, not the fallback
    // to a's own place 0.
    const std::vector<PackedCard> stray = {{"gone", 0, 0, 100, 100}};
    EXPECT_EQ(reorderIndex(board, "a", {50, 50}, stray), -1);
}

}  // namespace
}  // namespace oskel
