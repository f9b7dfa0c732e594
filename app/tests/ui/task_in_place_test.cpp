// A task card's items edited in place: the checklist editor lying over the card's rows, under the zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "screen_fixture.hpp"
#include "ui/cards/checklist_editor.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

// Builds a board named "home" holding one task card with the fixed id "t", which editTask, texts
// and the tests below all look up by that id. The placed card is copied into plain CardData first,
// so that its title and items can be set before it becomes a card again.
OskelBoard taskBoard(std::vector<TaskItem> items) {
    CardData data = *testing::placed("t", 100, 100, 260, 240, CardKind::task);
    data.title = "Chores";
    data.items = std::move(items);
    return testing::boardOf("home", "Home", {OskelCard(std::move(data))});
}

// Maps through the canvas's own viewport, so the point stays right after a test has zoomed.
QPointF screenOf(ScreenFixture& s, QPointF board) { return s.canvas()->viewport().toScreen(board); }

/// Double-clicks the card's header, beside its title.
void editTask(ScreenFixture& s) {
    // The card is read afresh from the controller. With the card at (100, 100) and 260 wide, the
    // point is (230, 140) in board units, turned into a screen point last.
    const OskelCard card = s.controller->currentCard("t");
    s.doubleClick(screenOf(s, {card->x + card->w / 2, card->y + 40}));
}

/// Clicks the middle of a widget inside the editor, through the view that draws it under the zoom.
void clickInside(ScreenFixture& s, QWidget* inner) {
    // An ASSERT in a helper returns from the helper only, not from the calling test, so the test
    // goes on with the failure recorded.
    QGraphicsView* view = s.canvas()->checklistView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(inner, nullptr);
    QWidget* top = s.canvas()->checklistEditor();
    // The centre passes through three spaces: from the inner widget to the editor, from the editor
    // to the scene through its proxy, and from the scene to the view. The last step takes in the
    // view's scale, so the click lands on the widget at any zoom.
    const QPointF scene = top->graphicsProxyWidget()->mapToScene(QPointF(inner->mapTo(top, inner->rect().center())));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scene));
    s.settle();
}

// Gives null when no shown row stands for that item index, which the assert in clickInside then
// reports.
QLineEdit* row(ScreenFixture& s, int index) {
    for (const auto& [input, at] : s.canvas()->checklistEditor()->shownRows())
        if (at == index) return input;
    return nullptr;
}

// Keys go to whatever holds the focus, as real typing does, so a click inside the editor has to
// come first.
void key(ScreenFixture& s, int code, const QString& text = {}) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(focused, &press);
    s.settle();
}

// The key code is 0 because a line edit inserts the event's text. One event per character makes
// each letter an edit of its own.
void type(ScreenFixture& s, const QString& text) {
    for (const QChar c : text) key(s, 0, QString(c));
}

// Read from the controller's card and not from the editor's rows, so a match shows that the typing
// reached the board.
std::vector<std::string> texts(ScreenFixture& s) {
    std::vector<std::string> out;
    for (const TaskItem& item : s.controller->currentCard("t")->items) out.push_back(item.text);
    return out;
}

TEST(TaskInPlace, TheChecklistEditorLiesOverTheRowsAndFollowsTheZoom) {
    ScreenFixture s(taskBoard({{"milk", false}, {"eggs", true}}));
    editTask(s);
    ASSERT_EQ(s.canvas()->editingId(), std::optional<std::string>("t"));
    ChecklistEditor* editor = s.canvas()->checklistEditor();
    QGraphicsView* view = s.canvas()->checklistView();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(editor->items(), s.controller->currentCard("t")->items);
    // The first pass checks the opening zoom, and the others call zoomBy with their factor. The
    // expected values below use the scale read back from the viewport, not the loop's number.
    for (const double zoom : {1.0, 2.0, 0.6}) {
        SCOPED_TRACE(zoom);
        if (zoom != 1.0) s.canvas()->zoomBy(zoom);
        s.canvas()->repaint();
        s.settle();
        const OskelCard card = s.controller->currentCard("t");
        const QRectF rows = *CardPainter::checklistRect(card);
        const double k = s.canvas()->viewport().scale;
        const QPointF origin = screenOf(s, {card->x, card->y});
        // The scaled rectangle can have fractional edges, and toAlignedRect widens it to the whole
        // pixels that contain it.
        EXPECT_EQ(view->geometry(), QRectF(origin + rows.topLeft() * k, rows.size() * k).toAlignedRect());
        EXPECT_EQ(view->transform(), QTransform::fromScale(k, k));
        // Laid out in card units, whatever the zoom.
        EXPECT_EQ(editor->width(), static_cast<int>(std::ceil(rows.width())));
    }
}

TEST(TaskInPlace, ItemsAreAddedRenamedAndRemovedAsTypedAndStoppingDropsTheEmptyOnesInOneUndoStep) {
    ScreenFixture s(taskBoard({{"milk", false}, {"eggs", false}}));
    // Taken before editing starts, as the base for the count of undo steps at the end.
    const std::size_t steps = s.controller->undoCount();
    editTask(s);
    ASSERT_NE(s.canvas()->checklistEditor(), nullptr);
    clickInside(s, row(s, 0));
    // A click in the middle of the field can leave the cursor inside the word, so End puts it
    // after the last letter.
    key(s, Qt::Key_End);
    type(s, "!");
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk!", "eggs"}));
    // Enter opens a row after this one and the typing goes on there.
    key(s, Qt::Key_Return);
    type(s, "jam");
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk!", "jam", "eggs"}));
    // Index 2 is "eggs" by now, since "jam" was put in at index 1.
    clickInside(s, s.canvas()->checklistEditor()->removeButton(2));
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk!", "jam"}));
    // The add button appends an empty row, kept while editing lasts.
    clickInside(s, s.canvas()->checklistEditor()->addButton());
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk!", "jam", ""}));
    EXPECT_EQ(s.canvas()->editingId(), std::optional<std::string>("t"));
    // A click on the background ends editing and drops the empty item.
    s.click(QPointF(900, 700));
    s.settle();
    EXPECT_EQ(s.canvas()->editingId(), std::nullopt);
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk!", "jam"}));
    // The whole session is one undo step.
    EXPECT_EQ(s.controller->undoCount(), steps + 1);
    s.controller->undo();
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk", "eggs"}));
}

TEST(TaskInPlace, AnUndoWhileEditingReachesTheRowsAndTheNextChangeIsAStepAgain) {
    ScreenFixture s(taskBoard({{"milk", false}}));
    editTask(s);
    ASSERT_NE(s.canvas()->checklistEditor(), nullptr);
    clickInside(s, s.canvas()->checklistEditor()->addButton());
    type(s, "tea");
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk", "tea"}));
    // Counted with the added "tea" included. The undo takes a step away and the next add puts one
    // back, so the count ends where it stood; a change merged into an older step would leave it
    // lower.
    const std::size_t steps = s.controller->undoCount();
    s.controller->undo();
    s.settle();
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk"}));
    EXPECT_EQ(s.canvas()->checklistEditor()->items(), (std::vector<TaskItem>{{"milk", false}}));
    clickInside(s, s.canvas()->checklistEditor()->addButton());
    EXPECT_EQ(texts(s), (std::vector<std::string>{"milk", ""}));
    EXPECT_EQ(s.controller->undoCount(), steps);
}

TEST(TaskInPlace, ThePainterLeavesTheRowsPlaceFreeWhileEditing) {
    CardPainter painter;
    const OskelCard card = *taskBoard({{"milk", false}, {"eggs", false}})->nodes.find("t");
    CardChanges renamed;
    renamed.items = std::vector<TaskItem>{{"bread", false}, {"cheese and more", false}};
    // Differs from the first card in its items alone, so a difference between the pictures can
    // come only from the rows.
    const OskelCard other = card.copyWith(renamed);
    auto draw = [&](const OskelCard& c, bool editing) {
        QImage image(300, 260, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        CardPaintState state;
        state.editing = editing;
        painter.paint(p, c, state);
        return image;
    };
    // The control for the next check: without editing the two lists do draw differently, so equal
    // pictures while editing mean that the rows were left out.
    EXPECT_NE(draw(card, false), draw(other, false));
    EXPECT_EQ(draw(card, true), draw(other, true));
}

}  // namespace
}  // namespace oskel
