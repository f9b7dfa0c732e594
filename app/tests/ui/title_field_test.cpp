/*
 * Tests the line edit that a canvas lays over a card's title while that card is being edited. The
 * fixture puts three cards on a board, shows them through a moved and doubled viewport, and gives
 * the canvas hooks that write each call into one list. The tests open a card with setEditing, then
 * either compare the field with the painter's own title rectangle or send it keys and compare the
 * list. The controller plays no part, so a board changed elsewhere is imitated by setting a new
 * one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "every_kind.hpp"
#include "ui/canvas/board_canvas.hpp"

namespace oskel {
namespace {

class TitleFieldFixture : public testing::Test {
protected:
    void SetUp() override {
        BoardData data;
        data.id = "b";
        data.nodes.set("note", sampleCard("note", CardKind::note, 50, 40, 200, 150, "Plan"));
        data.nodes.set("shape", sampleCard("shape", CardKind::shape, 400, 40, 100, 100, "Circle"));
        data.nodes.set("applet", sampleCard("applet", CardKind::applet, 550, 40, 200, 150, "Clock"));
        board.emplace(std::move(data));
        canvas.resize(1000, 800);
        canvas.viewport().size = QSizeF(1000, 800);
        // Offset (10, 20) and scale 2: a board point is doubled and then shifted, which the
        // geometry test works out again by hand.
        canvas.viewport().setViewport({10, 20}, 2.0);
        CanvasHooks hooks;
        // The hooks share one list, so a test checks the order of the calls as well as their
        // content.
        hooks.titleChanged = [this](const std::string& id, const QString& title) {
            calls.push_back("title " + id + " " + title.toStdString());
        };
        hooks.stopEditing = [this] { calls.push_back("stop"); };
        hooks.abandonEditing = [this] { calls.push_back("abandon"); };
        hooks.clearSelection = [] {};
        canvas.setHooks(hooks);
        canvas.setBoard(board, {});
        canvas.show();
    }

    // Sends the key straight to the given widget, so the field needs no focus.
    void key(QWidget* target, int code, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        QApplication::sendEvent(target, &press);
    }

    BoardCanvas canvas;
    std::optional<OskelBoard> board;
    std::vector<std::string> calls;
};

TEST_F(TitleFieldFixture, LiesOverTheTitleAtItsScreenRectangleWithTheFontScaled) {
    EXPECT_EQ(canvas.titleField(), nullptr);
    canvas.setEditing(std::string("note"));
    QLineEdit* field = canvas.titleField();
    ASSERT_NE(field, nullptr);
    const OskelCard note = *(*board)->nodes.find("note");
    const QRectF title = *CardPainter().titleRect(note);
    // The card's corner (50, 40) doubles to (100, 80) and shifts to (110, 100); the title's own
    // offset within the card is doubled too.
    const QPointF at = QPointF(10, 20) + (QPointF(50, 40) + title.topLeft()) * 2.0;
    EXPECT_EQ(field->geometry(), QRectF(at, title.size() * 2.0).toAlignedRect());
    EXPECT_EQ(field->font().pixelSize(), CardPainter().titleFont().pixelSize() * 2);
    EXPECT_EQ(field->text(), QStringLiteral("Plan"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Note"));
    EXPECT_TRUE(field->isVisible());
    // Opening the editing places the field but does not give it the focus.
    EXPECT_FALSE(field->hasFocus());
    canvas.setEditing(std::nullopt);
    EXPECT_EQ(canvas.titleField(), nullptr);
}

TEST_F(TitleFieldFixture, AnOpenAppletShowsNoField) {
    canvas.setEditing(std::string("applet"));
    // Both outcomes are right: no field was made, or there is one and it stays hidden.
    EXPECT_TRUE(canvas.titleField() == nullptr || !canvas.titleField()->isVisible());
    EXPECT_TRUE(canvas.inPlaceField() == nullptr || !canvas.inPlaceField()->isVisible());
}

TEST_F(TitleFieldFixture, TypingReportsTheWholeTextEnterStopsEscapeAbandons) {
    canvas.setEditing(std::string("note"));
    QLineEdit* field = canvas.titleField();
    ASSERT_NE(field, nullptr);
    // Position 4 is the end of "Plan", so the typed characters are appended.
    field->setCursorPosition(4);
    key(field, Qt::Key_Space, QStringLiteral(" "));
    key(field, Qt::Key_A, QStringLiteral("a"));
    key(field, Qt::Key_Return, QStringLiteral("\r"));
    key(field, Qt::Key_Escape, QString(), Qt::ShiftModifier);
    key(field, Qt::Key_Escape, QString());
    // Five keys give four entries. Shift+Escape leaves none, and each typed character reports the
    // whole title, not just the new letter.
    const std::vector<std::string> expected = {"title note Plan ", "title note Plan a", "stop", "abandon"};
    EXPECT_EQ(calls, expected);
}

// Taken in, so that the next keystroke does not write the old title back over it.
TEST_F(TitleFieldFixture, ATitleChangedElsewhereReachesAnOpenField) {
    canvas.setEditing(std::string("note"));
    CardChanges renamed;
    renamed.title = "Renamed";
    // The board is copied and the copy changed, so the canvas gets a new board, as it would from a
    // change made elsewhere.
    BoardData data = **board;
    data.nodes.set("note", data.nodes.find("note")->copyWith(renamed));
    canvas.setBoard(OskelBoard(std::move(data)), {});
    // Editing is still on for the same card, so this updates the field that is already open.
    canvas.placeEditFields();
    ASSERT_NE(canvas.titleField(), nullptr);
    EXPECT_EQ(canvas.titleField()->text(), QStringLiteral("Renamed"));
}

}  // namespace
}  // namespace oskel
