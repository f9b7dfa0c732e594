// The pen, the eraser and the sketch palette on the board screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>

#include "screen_fixture.hpp"
#include "prompt_support.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

// The card is always 200 by 150 at (x, y) in board coordinates. CardData is copied out of the
// placed card and edited before it is wrapped again, so strokes and title are set before anyone
// holds the card.
OskelCard inkCard(const std::string& id, double x, double y, std::vector<InkStroke> strokes = {}) {
    CardData data = *testing::placed(id, x, y, 200, 150, CardKind::ink);
    data.strokes = std::move(strokes);
    data.title = "Sketch";
    return OskelCard(std::move(data));
}

/// A horizontal stroke through the card-local points (20, 50) to (180, 50).
InkStroke lineStroke() { return InkStroke{{20, 50, 0.5, 100, 50, 0.5, 180, 50, 0.5}, 12, "slate", 0, false}; }

// Free layout is the default, where cards stand at their stored positions. The grid layout is what
// the autosnap tests ask for.
OskelBoard board(std::vector<OskelCard> cards, BoardLayout layout = BoardLayout::free) {
    BoardData data = *testing::boardOf("home", "Home", std::move(cards));
    data.layout = layout;
    return OskelBoard(std::move(data));
}

// Collects from the board's nodes in their own order, so the result is empty when no sketch has
// been made. Tests check its size before indexing.
std::vector<OskelCard> inkCards(const OskelBoard& b) {
    std::vector<OskelCard> out;
    for (const auto& [id, card] : b->nodes)
        if (card->kind == CardKind::ink) out.push_back(card);
    return out;
}

// The first stroke makes the card and leaves its id in the pen. The second starts elsewhere on the
// board, yet must join that same card and widen it instead of opening a new sketch.
TEST(Pen, EnteringShowsTheMessageAndTwoStrokesLandInOneNewSketch) {
    ScreenFixture s(board({testing::placed("n", 0, 0, 200, 100)}));
    s.screen->_enterPen();
    EXPECT_TRUE(s.canvas()->penMode());
    EXPECT_EQ(s.controller->message(), std::optional<std::string>("Draw on the board. Done leaves the pen."));
    ASSERT_NE(s.screen->sketchPalette(), nullptr);
    dragMouse(s.canvas(), {500, 400}, {600, 450});
    ASSERT_EQ(inkCards(s.board()).size(), 1u);
    // Taken before the second drag, because the width check below compares the card as it was then
    // with the card as it has grown.
    const OskelCard first = inkCards(s.board())[0];
    EXPECT_EQ(first->title, "Sketch");
    EXPECT_EQ(first->strokes.size(), 1u);
    EXPECT_EQ(s.canvas()->pen().card, first->id);
    // Six samples: the press, four moves and nothing at the release.
    EXPECT_EQ(first->strokes[0].points.size(), 15u);
    dragMouse(s.canvas(), {700, 400}, {750, 500});
    ASSERT_EQ(inkCards(s.board()).size(), 1u);
    const OskelCard grown = inkCards(s.board())[0];
    EXPECT_EQ(grown->strokes.size(), 2u);
    EXPECT_GT(grown->w, first->w);
    EXPECT_TRUE(s.canvas()->pen().stroke.empty());
}

// A press and release without a move must leave neither a card nor a half-made stroke behind. The
// pen's settings are then written directly, without the palette, and must all reach the stored
// stroke.
TEST(Pen, AStrokeOfOneSampleIsDroppedAndTheHighlighterIsStored) {
    ScreenFixture s(board({}));
    s.screen->_enterPen();
    sendMouse(s.canvas(), QEvent::MouseButtonPress, {500, 400});
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, {500, 400});
    EXPECT_TRUE(inkCards(s.board()).empty());
    EXPECT_TRUE(s.canvas()->pen().stroke.empty());
    s.canvas()->pen().highlighter = true;
    s.canvas()->pen().color = "rose";
    s.canvas()->pen().width = 22;
    dragMouse(s.canvas(), {500, 400}, {600, 400});
    ASSERT_EQ(inkCards(s.board()).size(), 1u);
    const InkStroke& stroke = inkCards(s.board())[0]->strokes.at(0);
    EXPECT_TRUE(stroke.highlighter);
    EXPECT_EQ(stroke.color, "rose");
    EXPECT_EQ(stroke.size, 22);
}

// Erasing works here without entering the pen. The three clicks fall on one point: the first two
// empty i1, since it is then the pen's card, and only the third reaches i2, which takes over as
// the pen's card.
TEST(Eraser, RemovesOneStrokeUnderThePointFirstFromThePensCard) {
    // Two overlapping ink cards with a stroke each, under the same board point (100, 50) + (10, 0).
    ScreenFixture s(board({inkCard("i1", 0, 0, {lineStroke(), lineStroke()}), inkCard("i2", 10, 0, {lineStroke()})}));
    s.canvas()->pen().erasing = true;
    // Board point (100, 50) is clicked at (220, 170). The line in i1 spans x 20 to 180 and the one
    // in i2, shifted by 10, spans 30 to 190, so both lie under the click.
    const QPointF at = QPointF(100, 50) + QPointF(120, 120);
    s.click(at);
    // One stroke gone, from the first card in board order, which becomes the pen's card.
    EXPECT_EQ(s.controller->currentCard("i1")->strokes.size(), 1u);
    EXPECT_EQ(s.controller->currentCard("i2")->strokes.size(), 1u);
    EXPECT_EQ(s.canvas()->pen().card, std::optional<std::string>("i1"));
    s.click(at);
    EXPECT_EQ(s.controller->currentCard("i1")->strokes.size(), 0u);
    s.click(at);
    EXPECT_EQ(s.controller->currentCard("i2")->strokes.size(), 0u);
    EXPECT_EQ(s.canvas()->pen().card, std::optional<std::string>("i2"));
    // Where there is no ink nothing changes.
    const std::size_t undo = s.controller->undoCount();
    s.click({900, 700});
    EXPECT_EQ(s.controller->undoCount(), undo);
}

// In a grid a card is shown away from its stored position. Strokes must be measured from where it
// is shown, while the stored (1000, 1000) stays untouched.
TEST(PenOnAutosnap, DrawingAndErasingWorkWhereTheCardsAreShown) {
    ScreenFixture s(board({inkCard("i", 1000, 1000)}, BoardLayout::grid));
    ASSERT_TRUE(s.canvas()->autosnap());
    const OskelCard shown = s.canvas()->shownCards().at(0);
    // If the shown and stored positions agreed, the checks below would pass even when the wrong
    // one was used.
    ASSERT_NE(QPointF(shown->x, shown->y), QPointF(1000, 1000));
    const QPointF origin(shown->x, shown->y);
    s.screen->_enterPen();
    // Starts 30 right and 60 down from the card's shown corner, so the first stored sample must
    // begin with 30, 60.
    dragMouse(s.canvas(), origin + QPointF(30, 60), origin + QPointF(110, 60));
    ASSERT_EQ(inkCards(s.board()).size(), 1u) << "the stroke went into the card it was drawn over";
    const OskelCard card = s.controller->currentCard("i");
    ASSERT_EQ(card->strokes.size(), 1u);
    EXPECT_DOUBLE_EQ(card->strokes[0].points[0], 30);
    EXPECT_DOUBLE_EQ(card->strokes[0].points[1], 60);
    EXPECT_EQ(QPointF(card->x, card->y), QPointF(1000, 1000));
    s.canvas()->pen().erasing = true;
    // With no card remembered, the eraser has to find the sketch from the point alone. The click
    // at x 70 lies on the stroke, which runs from 30 to 110.
    s.canvas()->pen().card.reset();
    s.click(origin + QPointF(70, 60));
    EXPECT_TRUE(s.controller->currentCard("i")->strokes.empty());
}

// Matches either the tooltip or the text exactly, as some tools are known by one and some by the
// other. It gives null when nothing matches and callers click the result at once, so a label
// changed in the palette must change here too.
QAbstractButton* tool(SketchPalette* palette, const QString& label) {
    for (QAbstractButton* b : palette->findChildren<QAbstractButton*>())
        if (b->toolTip() == label || b->text() == label) return b;
    return nullptr;
}

// Follows the palette through both of its reasons to show, a single selected ink card and the pen
// being on. The order matters, as each step starts from the selection and pen state left by the
// one before.
TEST(SketchPaletteOnScreen, ShowsForThePenAndASingleInkCardAndItsToolsApply) {
    CardData rolled = *inkCard("r", 600, 0);
    rolled.rolled = true;
    ScreenFixture s(board({inkCard("i", 0, 0, {lineStroke()}), OskelCard(std::move(rolled)),
                           testing::placed("n", 300, 0, 100, 100)}));
    EXPECT_EQ(s.screen->sketchPalette(), nullptr);
    s.controller->select("n");
    EXPECT_EQ(s.screen->sketchPalette(), nullptr);
    s.controller->select("r");
    EXPECT_EQ(s.screen->sketchPalette(), nullptr) << "a rolled-up ink card shows no palette";
    s.controller->select("i");
    ASSERT_NE(s.screen->sketchPalette(), nullptr);
    EXPECT_FALSE(s.screen->sketchPalette()->state().drawing);

    // Erasing from a selected sketch ties the eraser to that card but does not turn the pen mode
    // on.
    tool(s.screen->sketchPalette(), "Erase")->click();
    testing::settle();
    EXPECT_TRUE(s.canvas()->pen().erasing);
    EXPECT_FALSE(s.canvas()->penMode());
    EXPECT_EQ(s.canvas()->pen().card, std::optional<std::string>("i"));

    // Draw both enters the pen and ends erasing, so the two are never on together after this
    // click. The palette is asked for anew at each step, so no pointer is kept across a click that
    // might replace it.
    tool(s.screen->sketchPalette(), "Draw")->click();
    testing::settle();
    EXPECT_TRUE(s.canvas()->penMode());
    EXPECT_FALSE(s.canvas()->pen().erasing);
    tool(s.screen->sketchPalette(), "cyan")->click();
    testing::settle();
    tool(s.screen->sketchPalette(), "12 across")->click();
    testing::settle();
    tool(s.screen->sketchPalette(), "Highlighter")->click();
    testing::settle();
    const SketchPaletteState state = s.screen->sketchPalette()->state();
    EXPECT_EQ(state.color, "cyan");
    EXPECT_EQ(state.width, 12);
    EXPECT_TRUE(state.highlighter);
    EXPECT_TRUE(state.drawing);

    // With the pen on the palette stays, whatever is selected.
    s.controller->select("n");
    EXPECT_NE(s.screen->sketchPalette(), nullptr);
    // Card n is still selected and shows no palette by itself, so once Done ends the pen the
    // palette has no reason left to stay.
    s.screen->sketchPalette()->findChild<QPushButton*>("paletteDone")->click();
    testing::settle();
    EXPECT_FALSE(s.canvas()->penMode());
    EXPECT_FALSE(s.canvas()->pen().card);
    EXPECT_EQ(s.screen->sketchPalette(), nullptr);
}

// 5.6 tells rounding from cutting off, which would give 5. Whole widths show no decimals.
TEST(SketchPaletteOnScreen, WidthTooltipsRoundTheWidth) {
    EXPECT_EQ(widthTooltip(3), "3 across");
    EXPECT_EQ(widthTooltip(22), "22 across");
    EXPECT_EQ(widthTooltip(5.6), "6 across");
}

// Running the entry only turns the pen on. No empty sketch is put on the board before something is
// drawn.
TEST(PenEntry, TheSketchEntryEntersThePenAtOnceInAutosnap) {
    ScreenFixture s(board({testing::placed("n", 0, 0, 200, 100)}, BoardLayout::grid));
    s.screen->_runEntry(CardSourceEntry::sketch);
    EXPECT_TRUE(s.canvas()->penMode());
    EXPECT_TRUE(inkCards(s.board()).empty());
}

}  // namespace
}  // namespace oskel
