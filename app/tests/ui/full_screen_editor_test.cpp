// The full-screen editor: its working copy, body height and the rules by which it writes its edits.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "prompt_support.hpp"
#include "screen_fixture.hpp"
#include "ui/full_screen_editor.hpp"
#include "ui/input_kind.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

TEST(FullScreenEditorCopy, TheWorkingCopyAndWhatItWrites) {
    CardData contact = *testing::placed("c", 0, 0, 200, 100, CardKind::contact);
    contact.fields.set("email", "a@x");
    const EditorWorkingCopy working = workingCopyOf(OskelCard(contact), false);
    const QStringList lines = working.contact.split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "name: ");
    EXPECT_EQ(lines[3], "email: a@x");

    CardData task = *testing::placed("t", 5, 6, 200, 100, CardKind::task);
    task.title = "Old";
    EditorWorkingCopy edited = workingCopyOf(OskelCard(task), false);
    edited.title = "  Plan  ";
    edited.items = {{"", false}, {" a ", true}, {"  ", false}};
    const OskelCard written = withWorkingCopy(OskelCard(task), edited);
    EXPECT_EQ(written->title, "Plan");
    ASSERT_EQ(written->items.size(), 1u);
    EXPECT_EQ(written->items[0].text, " a ");
    EXPECT_EQ(written->x, 5);

    EXPECT_EQ(editorBodyHeight(600 - 2 * kEditorTopMargin, 1), 362);
    EXPECT_EQ(editorBodyHeight(300 - 2 * kEditorTopMargin, 1), 120);
}

void useTouch() {
    QMouseEvent press(QEvent::MouseButtonPress, {}, {}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier,
                      testTouchScreen());
    LastInput::instance().observe(&press);
}

void useMouse() {
    QMouseEvent press(QEvent::MouseButtonPress, {}, {}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, testMouse());
    LastInput::instance().observe(&press);
}

/// Double-taps the note with a finger and answers its full-screen editor.
FullScreenEditor* openEditor(ScreenFixture& s) {
    useTouch();
    for (int i = 0; i < 2; ++i) {
        sendMouse(s.canvas(), QEvent::MouseButtonPress, {355, 330}, Qt::LeftButton, Qt::NoModifier, testTouchScreen());
        s.gestureMs += 40;
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, {355, 330}, Qt::LeftButton, Qt::NoModifier, testTouchScreen());
        s.gestureMs += 40;
    }
    testing::settle();
    useMouse();
    return OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
}

TEST(FullScreenEditorOnScreen, HowItClosesDecidesWhatIsWritten) {
    enum class Close { done, closeFree, closeGrid, escape };
    const struct {
        const char* name;
        Close close;
        bool written;
    } cases[] = {{"Done", Close::done, true},
                 {"the close button, free layout", Close::closeFree, false},
                 {"the close button, grid layout", Close::closeGrid, true},
                 {"Escape", Close::escape, false}};
    for (const auto& c : cases) {
        CardData data = *testing::placed("n", 100, 100, 270, 220);
        data.title = "Plan";
        data.order = 0;
        BoardData board = *testing::boardOf("home", "Home", {OskelCard(std::move(data))});
        if (c.close == Close::closeGrid) board.layout = BoardLayout::grid;
        ScreenFixture s{OskelBoard(std::move(board))};
        FullScreenEditor* editor = nullptr;
        if (c.close == Close::closeGrid) {
            // In autosnap the card stands elsewhere: open the editor directly.
            useTouch();
            s.screen->_showFullScreenEditor(s.controller->currentCard("n"));
            testing::settle();
            useMouse();
            editor = OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
        } else {
            editor = openEditor(s);
        }
        ASSERT_NE(editor, nullptr) << c.name;
        EXPECT_FALSE(s.canvas()->editingId()) << c.name;
        if (c.close != Close::closeGrid) {
            EXPECT_EQ(s.controller->selection().ids(), std::vector<std::string>{"n"}) << c.name;
        }
        EXPECT_EQ(editor->doneButton() != nullptr, c.close != Close::closeGrid) << c.name;
        const std::size_t undo = s.controller->undoCount();
        const QPointer<FullScreenEditor> alive = editor;
        testing::settle();
        ASSERT_TRUE(alive) << c.name;
        editor->titleField()->setText("  Plan B ");
        emit editor->titleField()->textEdited(editor->titleField()->text());
        switch (c.close) {
            case Close::done: editor->doneButton()->click(); break;
            case Close::closeFree:
            case Close::closeGrid: editor->closeButton()->click(); break;
            case Close::escape: {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(editor, &escape);
                break;
            }
        }
        for (int i = 0; i < 5; ++i) testing::settle();
        EXPECT_EQ(OverlayLayer::shownOver<FullScreenEditor>(s.screen->window()), nullptr) << c.name;
        EXPECT_EQ(s.controller->currentCard("n")->title, c.written ? "Plan B" : "Plan") << c.name;
        EXPECT_EQ(s.controller->undoCount(), undo + (c.written ? 1 : 0)) << c.name;
    }
}

TEST(FullScreenEditorOnScreen, DoneWithoutAChangeStillAddsAnUndoStep) {
    CardData data = *testing::placed("n", 100, 100, 270, 220);
    data.title = "Plan";
    ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
    FullScreenEditor* editor = openEditor(s);
    ASSERT_NE(editor, nullptr);
    const std::size_t undo = s.controller->undoCount();
    editor->doneButton()->click();
    for (int i = 0; i < 5; ++i) testing::settle();
    EXPECT_EQ(s.controller->undoCount(), undo + 1);
}

}  // namespace
}  // namespace oskel
