// The board screen used as a person would: synthesized input on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "support/pointer_input.hpp"
#include "screen_fixture.hpp"
#include "ui/cards/oskel_card_view.hpp"

namespace oskel {
namespace {

/// A task card with items a (done), b and c (done).
OskelCard taskCard() {
    CardData data = *testing::placed("t", 0, 0, 240, 260, CardKind::task);
    data.title = "Chores";
    data.items = {TaskItem{"a", true}, TaskItem{"b", false}, TaskItem{"c", true}};
    return OskelCard(std::move(data));
}

/// The screen point of a point in the card's own units.
QPointF onCard(const Screen& s, const std::string& id, QPointF local) {
    const QRectF shown = s.shown(id);
    return s.canvas()->viewport().toScreen(shown.topLeft() + local);
}

/// Where in the card the checkbox of item `index` (of the full list) stands, as the painter lays it out.
std::optional<QPointF> checkboxOf(const Screen& s, const std::string& id, std::size_t index) {
    const OskelCard& card = s.card(id);
    CardPaintState state;
    state.showsCompleted = s.controller->showsCompleted(id);
    const CardPainter& painter = s.canvas()->cardPainter();
    for (double y = 0; y < card->h; y += 1)
        for (double x = 0; x < 40; x += 2)
            if (painter.taskItemAt(card, {x, y}, state) == index) return QPointF(x + 4, y + 4);
    return std::nullopt;
}

std::optional<QPointF> foldOf(const Screen& s, const std::string& id) {
    const OskelCard& card = s.card(id);
    CardPaintState state;
    state.showsCompleted = s.controller->showsCompleted(id);
    for (double y = 0; y < card->h; y += 1)
        if (s.canvas()->cardPainter().hit(card, {card->w / 2, y}, state) == CardHit::completedFold)
            return QPointF(card->w / 2, y + 4);
    return std::nullopt;
}

TEST(ScreenTasks, TheCheckboxesFlipTheirItemAndTheFoldShowsTheCompletedItems) {
    Screen s(testing::boardOf("home", "Home", {taskCard()}));
    // Only b is shown above the fold: its checkbox flips item 1, whatever its place on the screen.
    EXPECT_FALSE(checkboxOf(s, "t", 0));
    const std::optional<QPointF> b = checkboxOf(s, "t", 1);
    ASSERT_TRUE(b);
    s.click(onCard(s, "t", *b));
    s.gestureMs += 1000;
    s.canvas()->pollGestures();
    EXPECT_TRUE(s.card("t")->items[1].done);
    EXPECT_TRUE(s.controller->canUndo());
    // The pointer leaves the card: the ticked item goes into the fold.
    sendMouse(s.canvas(), QEvent::MouseMove, onCard(s, "t", {s.card("t")->w + 40, 10}), Qt::NoButton);

    // Every item is done now; the fold opens and shows them, each checkbox flipping its own item.
    const std::optional<QPointF> fold = foldOf(s, "t");
    ASSERT_TRUE(fold);
    s.click(onCard(s, "t", *fold));
    s.gestureMs += 1000;
    s.canvas()->pollGestures();
    EXPECT_TRUE(s.controller->showsCompleted("t"));
    const std::optional<QPointF> a = checkboxOf(s, "t", 0);
    ASSERT_TRUE(a);
    s.click(onCard(s, "t", *a));
    s.gestureMs += 1000;
    s.canvas()->pollGestures();
    EXPECT_FALSE(s.card("t")->items[0].done);
    EXPECT_TRUE(s.card("t")->items[2].done);

    // Tapped again, the fold closes.
    const std::optional<QPointF> again = foldOf(s, "t");
    ASSERT_TRUE(again);
    s.click(onCard(s, "t", *again));
    s.gestureMs += 1000;
    s.canvas()->pollGestures();
    EXPECT_FALSE(s.controller->showsCompleted("t"));
}

// Ticking the items one after another ticks each item clicked: a ticked item keeps its row while
// the pointer stays on the card, and goes into the fold when the pointer leaves or after a pause.
TEST(ScreenTasks, TickingItemsInARowTicksWhatEachClickHits) {
    CardData data = *testing::placed("t", 0, 0, 240, 300, CardKind::task);
    data.items = {TaskItem{"one", false}, TaskItem{"two", false}, TaskItem{"three", false}, TaskItem{"four", false}};
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "the pointer leaves" : "a pause");
        Screen s(testing::boardOf("home", "Home", {OskelCard(data)}));
        std::vector<QPointF> boxes;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::optional<QPointF> box = checkboxOf(s, "t", i);
            ASSERT_TRUE(box);
            boxes.push_back(onCard(s, "t", *box));
        }
        for (const QPointF& box : boxes) {
            sendMouse(s.canvas(), QEvent::MouseMove, box, Qt::NoButton);
            s.click(box);
            s.canvas()->pollGestures();
        }
        for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(s.card("t")->items[i].done) << i;
        EXPECT_EQ(s.canvas()->tickedInPlace("t"), (std::vector<std::size_t>{0, 1, 2, 3}));
        if (leaves) {
            sendMouse(s.canvas(), QEvent::MouseMove, onCard(s, "t", {s.card("t")->w + 40, 10}), Qt::NoButton);
        } else {
            s.canvas()->foldTicked();
        }
        EXPECT_TRUE(s.canvas()->tickedInPlace("t").empty());
        EXPECT_FALSE(checkboxOf(s, "t", 0));
        EXPECT_TRUE(foldOf(s, "t"));
    }
}

TEST(ScreenSelection, ShiftHeldAtThePressTogglesTheCardInTheSelection) {
    Screen s(testing::boardOf("home", "Home",
                              {testing::placed("a", 0, 0, 200, 150), testing::placed("b", 300, 0, 200, 150)}));
    auto tap = [&](const std::string& id, Qt::KeyboardModifiers mods) {
        const QPointF at = s.canvas()->viewport().toScreen(s.shown(id).center());
        sendMouse(s.canvas(), QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
        s.gestureMs += 50;
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, at, Qt::LeftButton, mods);
        // The tap is reported once it can no longer be doubled, after the keys were let go.
        s.gestureMs += 1000;
        s.canvas()->pollGestures();
    };
    auto selection = [&] { return std::vector<std::string>(s.controller->selection().begin(), s.controller->selection().end()); };
    tap("a", Qt::NoModifier);
    EXPECT_EQ(selection(), (std::vector<std::string>{"a"}));
    tap("b", Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::vector<std::string>{"a", "b"}));
    tap("a", Qt::ShiftModifier);
    EXPECT_EQ(selection(), (std::vector<std::string>{"b"}));
    tap("a", Qt::NoModifier);
    EXPECT_EQ(selection(), (std::vector<std::string>{"a"}));

    // A waiting tap that a press elsewhere reports first keeps the keys of its own press.
    const QPointF atB = s.canvas()->viewport().toScreen(s.shown("b").center());
    sendMouse(s.canvas(), QEvent::MouseButtonPress, atB, Qt::LeftButton, Qt::ShiftModifier);
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, atB, Qt::LeftButton, Qt::ShiftModifier);
    s.gestureMs += 50;
    sendMouse(s.canvas(), QEvent::MouseButtonPress, QPointF(900, 700), Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(selection(), (std::vector<std::string>{"a", "b"}));
}

TEST(ScreenNavigation, ANestedBoardThatCannotBeLoadedSaysWhyAndTheOpenBoardStays) {
    Screen s(testing::boardOf("home", "Home", {testing::linkCard("toGone", "gone", 40, 40)}));
    const QPointF at = s.canvas()->viewport().toScreen(s.shown("toGone").center());
    for (int i = 0; i < 2; ++i) {
        sendMouse(s.canvas(), QEvent::MouseButtonPress, at);
        s.gestureMs += 40;
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, at);
        s.gestureMs += 40;
    }
    s.settle();
    EXPECT_EQ((*s.controller->board())->id, "home");
    ASSERT_TRUE(s.controller->message());
    EXPECT_EQ(*s.controller->message(), std::string(kOpenBoardFailure) + kBoardNotHere);
}

}  // namespace
}  // namespace oskel
