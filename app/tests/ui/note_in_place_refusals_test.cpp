// Words and titles the board refuses while a note is edited in place stay where they were typed.
#include <gtest/gtest.h>

#include "note_in_place_fixture.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;
using namespace testing::in_place;

/// The note "hello" on a board with `room` bytes left: another card far off holds the rest.
OskelBoard boardWithRoom(std::size_t room) {
    const OskelBoard board = noteBoard("hello");
    CardData filler = *testing::placed("f", 9000, 9000, 200, 100, CardKind::task);
    const auto withFiller = [&](std::size_t length) {
        CardData data = filler;
        data.title = std::string(length, 'a');
        OrderedMap<OskelCard> nodes = board->nodes;
        nodes.set("f", OskelCard(std::move(data)));
        return board.copyWith({.nodes = std::move(nodes)});
    };
    const std::size_t probe = 1000000;
    return withFiller(probe + (kBoardByteCeiling - room - boardDocumentLength(withFiller(probe))));
}

/// Room for some typing, not for all of it.
OskelBoard nearlyFullBoard() { return boardWithRoom(100); }

/// Opens the note in place and pastes `text` at its end with Ctrl+V; gives the editor, or null if none opened.
present::DocumentEditorView* pasteAtTheEnd(ScreenFixture& s, const QString& text) {
    editNote(s);
    if (!s.canvas()->noteEditor()) return nullptr;
    present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
    const present::EditorField* field = view.state().fieldById(view.currentField());
    if (!field) return nullptr;
    view.caretTo(view.currentField(), field->model.text.size());
    QGuiApplication::clipboard()->setText(text);
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(s.canvas()->noteView(), &paste);
    for (int i = 0; i < 20; ++i) s.settle();
    return &view;
}

// Typing that would take the board past the ceiling for one board document is refused by the
// board, with the store's words, and the typed words stay in the editor.
TEST(NoteInPlace, WordsTheBoardRefusesStayInTheEditor) {
    ScreenFixture s(nearlyFullBoard());
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
    const present::EditorField* field = view.state().fieldById(view.currentField());
    ASSERT_NE(field, nullptr);
    view.caretTo(view.currentField(), field->model.text.size());
    const QString typed(150, 'x');
    type(s, typed);
    const std::string held = paragraphs(s).at(0);
    EXPECT_TRUE(held.starts_with("hello") && held.size() > 5 && held.size() < 155) << held.size();
    ASSERT_TRUE(s.controller->message().has_value());
    EXPECT_TRUE(s.controller->message()->starts_with("This board is ")) << *s.controller->message();
    EXPECT_LE(boardDocumentLength(*s.controller->board()), kBoardByteCeiling);
    field = view.state().fieldById(view.currentField());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->model.text, u"hello" + typed.toStdU16String());
}

// Ending the editing while the note holds words the board refused asks what becomes of them; nothing goes
// without the person choosing so, and a new nested board takes the whole note.
TEST(NoteInPlace, EndingTheEditingAsksWhatBecomesOfRefusedWords) {
    enum class End { escape, background };
    const struct {
        const char* name;
        End end;
        const char* choice;  // a button of the question, or "" to dismiss it
        bool editing;        // still editing afterwards
    } cases[] = {
        {"Escape, keep editing", End::escape, "keepEditing", true},
        {"a click on the board, dismissed", End::background, "", true},
        {"Escape, discard", End::escape, "discardWords", false},
        {"a click on the board, a nested board", End::background, "nestedBoard", false},
    };
    // A paste as large as the board's room: let in, but with the text's longer length the note is a few bytes
    // past it. The note alone would fit a board of its own.
    const QString typed(20000, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture s(boardWithRoom(20000));
        present::DocumentEditorView* const pasted = pasteAtTheEnd(s, typed);
        ASSERT_NE(pasted, nullptr);
        present::DocumentEditorView& view = *pasted;
        const std::string taken = paragraphs(s).at(0);
        ASSERT_EQ(taken, "hello");
        const present::EditorField* field = view.state().fieldById(view.currentField());
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(field->model.text.size(), 5u + typed.size());
        const std::u16string held = u"hello" + typed.toStdU16String();
        switch (c.end) {
            case End::escape: {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(s.canvas()->noteView(), &escape);
                break;
            }
            case End::background: s.click({700, 650}); break;
        }
        s.settle();
        ModalDialog* ask = ModalDialog::shownOver(s.screen->window());
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->objectName(), "refusedWords");
        EXPECT_EQ(s.canvas()->editingId(), "n");
        EXPECT_EQ(paragraphs(s).at(0), taken);
        if (*c.choice) {
            auto* button = ask->findChild<QPushButton*>(c.choice);
            ASSERT_NE(button, nullptr);
            button->click();
        } else {
            ask->dismiss();
        }
        for (int i = 0; i < 5; ++i) s.settle();
        EXPECT_EQ(ModalDialog::shownOver(s.screen->window()), nullptr);
        EXPECT_EQ(s.canvas()->editingId().has_value(), c.editing);
        if (c.editing) {
            field = view.state().fieldById(view.currentField());
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->model.text, held);
            continue;
        }
        // The card keeps what the board took; a nested board holds the whole note when that was chosen.
        EXPECT_EQ(paragraphs(s).at(0), taken);
        const bool nested = std::string(c.choice) == "nestedBoard";
        std::vector<std::string> inner;
        for (const auto& [id, card] : s.board()->nodes) {
            if (card->kind != CardKind::board || !card->boardId) continue;
            for (const auto& [noteId, note] : s.store->at(*card->boardId)->nodes) inner.push_back(note.noteBody().paragraphs().at(0));
        }
        EXPECT_EQ(inner, nested ? std::vector<std::string>{"hello" + typed.toStdString()} : std::vector<std::string>{});
    }
}

// A paste larger than the board's room is refused before it goes in, with its size and the room left.
TEST(NoteInPlace, APasteLargerThanTheBoardsRoomIsRefusedBeforeItGoesIn) {
    for (const int size : {20001, 19000}) {
        SCOPED_TRACE(size);
        ScreenFixture s(boardWithRoom(20000));
        present::DocumentEditorView* const pasted = pasteAtTheEnd(s, QString(size, 'x'));
        ASSERT_NE(pasted, nullptr);
        present::DocumentEditorView& view = *pasted;
        const present::EditorField* field = view.state().fieldById(view.currentField());
        ASSERT_NE(field, nullptr);
        if (size > 20000) {
            EXPECT_EQ(field->model.text, u"hello");
            EXPECT_EQ(s.controller->message(), "Nothing was pasted: the paste is 20001 bytes, and this board has room for "
                                               "20000 more within its 1048576 byte ceiling for one board document. A "
                                               "smaller paste fits, or a note on a nested board.");
            EXPECT_FALSE(s.screen->holdsRefusedWords());
        } else {
            EXPECT_EQ(field->model.text.size(), 5u + size);
            EXPECT_EQ(paragraphs(s).at(0).size(), 5u + size);
        }
    }
}

// A title the board refuses stays in its field, as typed; ending the editing then asks.
TEST(NoteInPlace, ATitleTheBoardRefusesStaysInItsField) {
    ScreenFixture s(nearlyFullBoard());
    editNote(s);
    QLineEdit* title = s.canvas()->titleField();
    ASSERT_NE(title, nullptr);
    title->setFocus();
    title->end(false);
    const QString typed(150, 't');
    for (const QChar ch : typed) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(title, &press);
        s.settle();
    }
    EXPECT_EQ(title->text(), "Plan" + typed);
    EXPECT_LT(s.controller->currentCard("n")->title.size(), 4u + typed.size());
    EXPECT_TRUE(s.screen->holdsRefusedWords());
    s.click({700, 650});
    s.settle();
    ModalDialog* ask = ModalDialog::shownOver(s.screen->window());
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->objectName(), "refusedWords");
    // One field's title: no nested board is offered.
    EXPECT_EQ(ask->findChild<QPushButton*>("nestedBoard"), nullptr);
}

// A change from elsewhere (another device, an undo) to a note whose editor holds words the board refused
// does not take those words: a change to another paragraph is joined with them, a clash leaves them as typed;
// either way they stay held, to be asked about.
TEST(NoteInPlace, RefusedWordsSurviveAChangeFromElsewhere) {
    const struct {
        const char* name;
        int paragraph;  // the paragraph changed elsewhere
        bool joined;
    } cases[] = {{"another paragraph", 1, true}, {"the same paragraph", 0, false}};
    const QString typed(150, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OskelBoard two = noteBoard("hello\n\nthere");
        const auto withFiller = [&](std::size_t length) {
            CardData filler = *testing::placed("f", 9000, 9000, 200, 100, CardKind::task);
            filler.title = std::string(length, 'a');
            OrderedMap<OskelCard> nodes = two->nodes;
            nodes.set("f", OskelCard(std::move(filler)));
            return two.copyWith({.nodes = std::move(nodes)});
        };
        const std::size_t probe = 1000000;
        ScreenFixture s(withFiller(probe + (kBoardByteCeiling - 100 - boardDocumentLength(withFiller(probe)))));
        editNote(s);
        ASSERT_NE(s.canvas()->noteEditor(), nullptr);
        present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
        view.frameNow();
        ASSERT_EQ(view.builtIds().size(), 2u);
        const std::string first = view.builtIds().front();
        view.caretTo(first, 5);
        s.settle();
        type(s, typed);
        ASSERT_TRUE(s.screen->holdsRefusedWords());
        const std::optional<NoteBody> before = s.canvas()->refusedBody();
        ASSERT_TRUE(before.has_value());
        const std::vector<std::string> typedHere = before->paragraphs();

        // Another device changes one paragraph of the note as the board holds it.
        testing::run(s.controller->flush());
        std::vector<std::string> theirs = paragraphs(s);
        ASSERT_EQ(theirs.size(), 2u);
        theirs[c.paragraph] = c.paragraph == 0 ? "howdy" : "there!";
        CardData changed = *s.controller->currentCard("n");
        changed.body = NoteBody::fromText(theirs[0] + "\n\n" + theirs[1], changed.body);
        changed.m += 1000;
        changed.by = "dev_b";
        BoardData stored = *s.store->at("home");
        stored.nodes.set("n", OskelCard(std::move(changed)));
        s.store->put(OskelBoard(std::move(stored)));
        testing::run(s.controller->refresh());
        for (int i = 0; i < 5; ++i) s.settle();
        ASSERT_EQ(paragraphs(s), theirs);

        EXPECT_TRUE(s.screen->holdsRefusedWords());
        const std::optional<NoteBody> held = s.canvas()->refusedBody();
        ASSERT_TRUE(held.has_value());
        const std::vector<std::string> joined = {typedHere[0], theirs[1]};
        EXPECT_EQ(held->paragraphs(), c.joined ? joined : typedHere);
    }
}

}  // namespace
}  // namespace oskel
