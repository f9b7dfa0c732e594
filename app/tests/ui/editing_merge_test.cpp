// In-place editing and changes that arrive from elsewhere while a card is edited.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "prompt_support.hpp"
#include "screen_fixture.hpp"
#include "support/spin.hpp"
#include "ui/dialogs/conflict_dialog.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

/// Edits the card whose body lies at the canvas point by a double click.
void editAt(ScreenFixture& s, QPointF at) {
    // The press and release pairs are timed through gestureMs, not by waiting: it grows by 40
    // after each event, so the second press comes 80 after the first.
    for (int i = 0; i < 2; ++i) {
        sendMouse(s.canvas(), QEvent::MouseButtonPress, at);
        s.gestureMs += 40;
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, at);
        s.gestureMs += 40;
    }
    // Callers ask the canvas for its title field or note editor as soon as this returns, so
    // pending work is run here first.
    testing::settle();
}

// Sends key presses straight to the field. The key code is Key_A for whatever character is typed;
// the inserted character comes from the event's text. Insertion happens at the cursor, so a caller
// that cares where the text lands sets the cursor position beforehand.
void type(QWidget* field, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
    }
}

// Makes a board "home" with the single card "n", titled "Plan". The email a@x is set for a contact
// alone, and a null body leaves the one that placed() gave the card.
OskelBoard noteBoard(CardKind kind = CardKind::note, const char* body = nullptr) {
    CardData data = *testing::placed("n", 100, 100, 270, 220, kind);
    data.title = "Plan";
    if (kind == CardKind::contact) data.fields.set("email", "a@x");
    if (body) data.body = NoteBody::fromText(body);
    return testing::boardOf("home", "Home", {OskelCard(std::move(data))});
}

/// The conflict dialog shown over the screen's window, if any.
ConflictDialog* shownConflict(ScreenFixture& s) {
    // The cast gives null both when no modal dialog is shown and when the one shown is of another
    // type, so a null result rules out a conflict dialog and nothing more.
    return qobject_cast<ConflictDialog*>(ModalDialog::shownOver(s.screen->window()));
}

/// Another device's wording of the note's paragraph, as a save's join would have found it.
void queueClashFromB(ScreenFixture& s) {
    const NoteBody fromB = NoteBody::fromText("hello from B");
    // The queued card copies the current one and replaces just the body, so title and position
    // agree on both sides and the paragraph is what clashes.
    s.controller->queueConflict(s.controller->currentCard("n").copyWith({.body = Change<NoteBody>(fromB)}));
}

// Types "!" after "Plan", lets the title change outside the field, then types "?". A field that
// still held its own text would write "Plan!?" back over the change; the expected results are
// "Plan for May?" and "Old?".
TEST(EditingMerge, AnOutsideChangeOfTheTitleIsKeptByTheNextKeystroke) {
    enum class From { elsewhere, undo };
    for (From from : {From::elsewhere, From::undo}) {
        ScreenFixture s(noteBoard());
        if (from == From::undo) {
            // An undo step before editing: the title was "Old".
            CardChanges old;
            old.title = std::string("Old");
            s.controller->updateCard(s.controller->currentCard("n").copyWith(old));
            CardChanges back;
            back.title = std::string("Plan");
            s.controller->updateCard(s.controller->currentCard("n").copyWith(back));
        }
        editAt(s, {355, 330});
        QLineEdit* field = s.canvas()->titleField();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->setCursorPosition(4);
        type(field, "!");
        EXPECT_EQ(s.controller->currentCard("n")->title, "Plan!");
        std::string expected;
        if (from == From::elsewhere) {
            CardChanges outside;
            outside.title = std::string("Plan for May");
            // The updates that stand for another device pass false here. The undo set-up above
            // leaves that argument out, and its change is one that undo() takes back.
            s.controller->updateCard(s.controller->currentCard("n").copyWith(outside), false);
            expected = "Plan for May";
        } else {
            // A single undo() is expected to land on "Old", behind both the typed "!" and the
            // earlier step that set "Plan".
            s.controller->undo();
            expected = "Old";
        }
        EXPECT_EQ(field->text().toStdString(), expected);
        // The cursor goes to the end of the refreshed text, so "?" is appended wherever the
        // refresh left it. Position 4 from before would fall inside "Plan for May".
        field->setCursorPosition(static_cast<int>(field->text().size()));
        type(field, "?");
        EXPECT_EQ(s.controller->currentCard("n")->title, expected + "?");
    }
}

TEST(EditingMerge, AnOutsideChangeOfAContactsFieldsReachesItsField) {
    ScreenFixture s(noteBoard(CardKind::contact));
    editAt(s, {355, 330});
    QTextEdit* field = s.canvas()->inPlaceField();
    ASSERT_NE(field, nullptr);
    CardChanges outside;
    OrderedMap<std::string> fields;
    fields.set("email", "b@y");
    outside.fields = fields;
    s.controller->updateCard(s.controller->currentCard("n").copyWith(outside), false);
    EXPECT_TRUE(field->toPlainText().contains("email: b@y"));
    // Comparing the whole text with what the current card would produce also catches a leftover
    // line of the old address a@x, which the check for the new line would miss.
    EXPECT_EQ(field->toPlainText(), contactEditorText(s.controller->currentCard("n")));
}

TEST(EditingMerge, EscapeKeepsTheTypedTitleAndAConcurrentMoveAndUndoTakesBackOnlyTheTitle) {
    ScreenFixture s(noteBoard());
    editAt(s, {355, 330});
    QLineEdit* field = s.canvas()->titleField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->setCursorPosition(4);
    type(field, " B");
    ASSERT_EQ(s.controller->currentCard("n")->title, "Plan B");
    // Moved and raised meanwhile, as a sync would.
    CardChanges moved;
    moved.x = 400.0;
    moved.z = 9;
    // Passing false keeps the move out of the undo steps: the loop below undoes the title and must
    // still find x at 400 and z at 9.
    s.controller->updateCard(s.controller->currentCard("n").copyWith(moved), false);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The canvas is asked for its title field again, in case the update replaced the widget; the
    // earlier pointer serves when the canvas reports none.
    QApplication::sendEvent(s.canvas()->titleField() ? static_cast<QWidget*>(s.canvas()->titleField()) : field, &escape);
    testing::settle();
    EXPECT_FALSE(s.canvas()->editingId());
    // The first pass checks the state Escape left, and its undo() prepares the second. The two
    // keystrokes of " B" must go in one step, from "Plan B" straight to "Plan". Nothing is checked
    // after the last undo().
    for (const char* title : {"Plan B", "Plan"}) {
        SCOPED_TRACE(title);
        const OskelCard card = s.controller->currentCard("n");
        EXPECT_EQ(card->title, title);
        EXPECT_EQ(card->x, 400);
        EXPECT_EQ(card->z, 9);
        s.controller->undo();
    }
}

// The screen tells the controller which card it edits, so that a change from elsewhere that takes the
// card away waits for the session; Escape ends the session there too.
TEST(EditingMerge, TheControllerKnowsTheCardEditedInPlaceUntilEditingEnds) {
    ScreenFixture s(noteBoard());
    EXPECT_FALSE(s.controller->editedCard());
    editAt(s, {355, 330});
    QLineEdit* field = s.canvas()->titleField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(s.controller->editedCard(), std::optional<std::string>("n"));
    field->setFocus();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escape);
    testing::settle();
    // Canvas and controller are checked separately, since each reports the edited card itself. A
    // controller still holding "n" would go on making outside removals wait for a session that has
    // ended.
    EXPECT_FALSE(s.canvas()->editingId());
    EXPECT_FALSE(s.controller->editedCard());
}

TEST(EditingMerge, AClashFoundWhileTheCardIsEditedWaitsUntilEditingEndsWithEveryTypedWordKept) {
    ScreenFixture s(noteBoard(CardKind::note, "hello"));
    const auto shownDialog = [&s] { return shownConflict(s); };
    editAt(s, {235, 260});
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.type(QStringLiteral(" one"));
    // The clash arrives between two bursts of typing. The typing after it must still reach the
    // editor, which a dialog taking the focus would prevent.
    queueClashFromB(s);
    s.settle();
    EXPECT_EQ(shownDialog(), nullptr) << "no window the person did not open takes the keys";
    EXPECT_EQ(s.canvas()->editingId(), std::optional<std::string>("n"));
    s.type(QStringLiteral(" two"));
    EXPECT_EQ(s.controller->currentCard("n").noteBody().paragraphs(), std::vector<std::string>{"hello one two"});

    // A click away from the card ends the editing, and that lets the waiting dialog come up.
    s.click(s.canvas()->viewport().toScreen({300, 600}));
    ASSERT_TRUE(testing::spinUntil([&] { return shownDialog() != nullptr; }));
    ConflictDialog* dialog = shownDialog();
    // The kept side must include " two", typed after the clash was queued, so it cannot come from
    // a copy of the card made at queueing time.
    EXPECT_EQ(dialog->keptPieces(), std::vector<std::string>{"hello one two"});
    EXPECT_EQ(dialog->lostPieces(), std::vector<std::string>{"hello from B"});
    dialog->findChild<QPushButton*>(QStringLiteral("accept"))->click();
    // Waits for the queue to empty and for the screen to be done with the dialog before reading
    // the card, so the text is checked after the answer has taken effect.
    ASSERT_TRUE(testing::spinUntil([&] { return s.controller->conflicts().empty() && !s.screen->showingConflict(); }));
    EXPECT_EQ(s.controller->currentCard("n").noteBody().paragraphs(), std::vector<std::string>{"hello one two"});
}

// The clash is found, and its dialog about to come up, when the person's double-click starts editing
// the card: the dialog still waits until the editing ends.
TEST(EditingMerge, AClashFoundJustBeforeEditingBeginsWaitsUntilEditingEnds) {
    ScreenFixture s(noteBoard(CardKind::note, "hello"));
    const auto shownDialog = [&s] { return shownConflict(s); };
    queueClashFromB(s);
    // No turn of the event loop between the clash and the double-click.
    EXPECT_EQ(shownDialog(), nullptr);
    editAt(s, {235, 260});
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    // The event loop turns that would bring the dialog up run here, with the note editor already
    // open, so the dialog has to notice the editing at showing time and not at queueing time.
    s.settle();
    EXPECT_EQ(shownDialog(), nullptr) << "no window the person did not open takes the keys";
    s.type(QStringLiteral(" one"));
    EXPECT_EQ(s.controller->currentCard("n").noteBody().paragraphs(), std::vector<std::string>{"hello one"});

    s.click(s.canvas()->viewport().toScreen({300, 600}));
    ASSERT_TRUE(testing::spinUntil([&] { return shownDialog() != nullptr; }));
    // The card read "hello" when the clash was queued; the kept side shows the text as it stands
    // once editing has ended.
    EXPECT_EQ(shownDialog()->keptPieces(), std::vector<std::string>{"hello one"});
    EXPECT_EQ(shownDialog()->lostPieces(), std::vector<std::string>{"hello from B"});
}

}  // namespace
}  // namespace oskel
