// Work on the board screen is not lost without a word: typed text through undo and redo, connectors
// through a move into a nested board.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QKeyEvent>

#include "screen_fixture.hpp"
#include "support/spin.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

// Drives a board screen with mouse and key events and checks what remains of the user's work. The
// note tests start from a board with one empty note, end an editing session by a click or Escape,
// and compare the controller's text and undo count, in places the stored board too. The last test
// drags a card onto a card that links to another board and checks the connectors left behind and
// the message shown.
OskelBoard emptyNoteBoard() {
    CardData data = *testing::placed("n", 100, 100, 270, 220, CardKind::note);
    data.title = "Plan";
    data.body = NoteBody::empty();
    return testing::boardOf("home", "Home", {OskelCard(std::move(data))});
}

// Converts with the viewport as it is at the call, so a point is worked out right before it is
// used.
QPointF screenOf(ScreenFixture& s, QPointF board) { return s.canvas()->viewport().toScreen(board); }

/// Double-clicks the note's body, types the text and clicks the background.
void typeIntoNote(ScreenFixture& s, const QString& text) {
    const OskelCard card = s.controller->currentCard("n");
    s.doubleClick(screenOf(s, {card->x + card->w / 2, card->y + card->h / 2}));
    // A failed ASSERT leaves this helper only, not the test that called it, so the test's own
    // checks still run afterwards.
    ASSERT_EQ(s.canvas()->editingId(), std::optional<std::string>("n"));
    s.type(text);
    // The note spans 100 to 370 across and 100 to 320 down, so this point lies outside it and the
    // click ends the session.
    s.click(screenOf(s, {800, 60}));
    s.settle();
    ASSERT_EQ(s.canvas()->editingId(), std::nullopt);
}

// Paragraphs are joined with nothing between them, so a comparison with this text does not show
// where one ends.
std::string noteText(ScreenFixture& s) {
    std::string text;
    for (const std::string& paragraph : s.controller->currentCard("n").noteBody().paragraphs()) text += paragraph;
    return text;
}

bool hasTask(ScreenFixture& s) {
    for (const auto& [id, card] : s.board()->nodes)
        if (card->kind == CardKind::task) return true;
    return false;
}

TEST(KeptWork, EachCommittedNoteEditIsAnUndoStepOfItsOwn) {
    ScreenFixture s(emptyNoteBoard());
    typeIntoNote(s, QStringLiteral("AAA"));
    // A step of another kind between the two typings: undoing the second typing must leave both
    // the task and the first text in place.
    s.controller->addCard(CardKind::task, 500, 420);
    typeIntoNote(s, QStringLiteral(" BBB"));
    ASSERT_EQ(noteText(s), "AAA BBB");
    ASSERT_TRUE(hasTask(s));

    struct Step {
        const char* what;
        void (OskelController::*run)();
        bool task;
        std::string text;
    };
    // The rows run in order on one board, each from the state the last one left: three undos back
    // to the empty note, then three redos forward.
    const Step steps[] = {
        {"undo the second typing", &OskelController::undo, true, "AAA"},
        {"undo the task", &OskelController::undo, false, "AAA"},
        {"undo the first typing", &OskelController::undo, false, ""},
        {"redo the first typing", &OskelController::redo, false, "AAA"},
        {"redo the task", &OskelController::redo, true, "AAA"},
        {"redo the second typing", &OskelController::redo, true, "AAA BBB"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        (s.controller.get()->*step.run)();
        s.settle();
        EXPECT_EQ(hasTask(s), step.task);
        EXPECT_EQ(noteText(s), step.text);
    }
    EXPECT_FALSE(s.controller->canRedo());
}

TEST(KeptWork, AnEditingSessionThatChangedNothingAddsNoStep) {
    ScreenFixture s(emptyNoteBoard());
    const std::size_t before = s.controller->undoCount();
    // No text is typed, so the session opens and closes with the body as it was.
    typeIntoNote(s, QString());
    EXPECT_EQ(s.controller->undoCount(), before);
}

TEST(KeptWork, EscapeKeepsTheTypedWordsOnTheStoredBoardAsOneStepThatUndoAndRedoCross) {
    ScreenFixture s(emptyNoteBoard());
    const std::size_t before = s.controller->undoCount();
    s.screen->beginEditing("n");
    s.settle();
    s.type(QStringLiteral("kept words"));
    {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape goes to the widget that has the focus, as a real key would, so the editor must
        // have taken it by now.
        QApplication::sendEvent(QApplication::focusWidget(), &escape);
    }
    s.settle();
    ASSERT_EQ(s.canvas()->editingId(), std::nullopt);
    EXPECT_EQ(noteText(s), "kept words");
    // Ten typed characters count as one step, which is why a single undo below empties the note.
    EXPECT_EQ(s.controller->undoCount(), before + 1);
    // Saved at once, as a click elsewhere would have.
    EXPECT_EQ(s.store->at("home")->nodes.find("n")->noteBody().paragraphs(), std::vector<std::string>{"kept words"});
    EXPECT_TRUE(s.screen->runShortcut(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(noteText(s), "");
    EXPECT_TRUE(s.screen->runShortcut(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(noteText(s), "kept words");
}

// Keys typed faster than the editor draws wait for its next frame; a click on the board or Escape
// in that same moment still keeps every one of them.
TEST(KeptWork, KeysTypedInTheSameMomentAsTheSessionEndsAreKept) {
    struct Case {
        const char* what;
        std::function<void(ScreenFixture&)> end;
    };
    const Case cases[] = {
        {"a click on the board", [](ScreenFixture& s) { s.click(screenOf(s, {800, 60})); }},
        {"Escape",
         [](ScreenFixture&) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(QApplication::focusWidget(), &escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFixture s(emptyNoteBoard());
        s.screen->beginEditing("n");
        // The editor has to be open and focused before the keys, since they go to the focus
        // widget.
        s.settle();
        // Every key in one turn of the event loop, before any frame of the editor.
        for (const QChar k : QStringLiteral("fast words")) {
            // The key code is 0, so the character reaches the editor through the event's text
            // alone.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(k));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        // Must come before settle(): events processed in between could let the editor draw, and
        // the keys would no longer be waiting when the session ends.
        c.end(s);
        s.settle();
        ASSERT_EQ(s.canvas()->editingId(), std::nullopt);
        EXPECT_EQ(noteText(s), "fast words");
        EXPECT_EQ(s.store->at("home")->nodes.find("n")->noteBody().paragraphs(), std::vector<std::string>{"fast words"});
    }
}

TEST(KeptWork, MovingACardIntoANestedBoardSaysWhenItsConnectorsGo) {
    struct Case {
        const char* what;
        std::vector<std::string> connectorsTo;  // from the moved card "a"
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"no connector", {}, std::nullopt},
        {"one to a card that stays", {"b"}, std::string("The connector to a card that stayed here was removed.")},
        {"two", {"b", "c"}, std::string("2 connectors to cards that stayed here were removed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OskelEdge> edges;
        // Cards b and c are on the board in every case; just the connectors from a differ, so the
        // message depends on their number.
        for (const std::string& to : c.connectorsTo) {
            EdgeData edge;
            edge.id = "e_" + to;
            edge.from = "a";
            edge.to = to;
            edges.emplace_back(std::move(edge));
        }
        Screen s(testing::boardOf("home", "Home",
                                  {testing::placed("a", 100, 100, 200, 150), testing::placed("b", 500, 100, 200, 150),
                                   testing::placed("c", 500, 400, 200, 150), testing::linkCard("t", "inner", 100, 450)},
                                  edges));
        s.store->put(testing::boardOf("inner", "Inner", {}));
        // The middle of card a: 100 + 200 / 2 across and 100 + 150 / 2 down.
        const QPointF from = s.canvas()->viewport().toScreen({200, 175});
        const QPointF onto = s.canvas()->viewport().toScreen({156, 506});
        // Held a moment on the way, as a hand does: the boards that may take the card arrive meanwhile.
        sendMouse(s.canvas(), QEvent::MouseButtonPress, from);
        sendMouse(s.canvas(), QEvent::MouseMove, from + QPointF(0, 30));
        s.settle();
        // Four equal steps measured from the press point, not from the first move; the last lands
        // exactly on the drop point.
        for (int i = 1; i <= 4; ++i) sendMouse(s.canvas(), QEvent::MouseMove, from + (onto - from) * i / 4.0);
        s.settle();
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, onto);
        // The card may leave the board some time after the release, so the checks below wait until
        // it is gone.
        ASSERT_TRUE(testing::spinUntil([&] { return !(*s.controller->board())->nodes.find("a"); }));
        s.settle();
        EXPECT_TRUE((*s.controller->board())->edges.empty());
        EXPECT_EQ(s.controller->message(), c.message);
    }
}

}  // namespace
}  // namespace oskel
