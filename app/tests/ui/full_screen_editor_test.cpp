// The full-screen editor: its working copy, body height and the rules by which it writes its edits.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialog_doubles.hpp"
#include "prompt_support.hpp"
#include "screen_fixture.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/dialogs/full_screen_editor.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/note/text_clipboard.hpp"
#include "ui/screen/selection_hud.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

// Two pure conversions are tested without a screen: workingCopyOf turns a card into editable text,
// and withWorkingCopy puts that text back on the card it is given.
TEST(FullScreenEditorCopy, TheWorkingCopyAndWhatItWrites) {
    CardData contact = *testing::placed("c", 0, 0, 200, 100, CardKind::contact);
    contact.fields.set("email", "a@x");
    const EditorWorkingCopy working = workingCopyOf(OskelCard(contact), false);
    const QStringList lines = working.contact.split('\n');
    // A contact becomes one "label: value" line per field, empty fields included. That is why the
    // unset name still gives "name: " with its trailing space, and the email stands at index 3
    // although it is the only field set.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "name: ");
    EXPECT_EQ(lines[3], "email: a@x");

    CardData task = *testing::placed("t", 5, 6, 200, 100, CardKind::task);
    task.title = "Old";
    EditorWorkingCopy edited = workingCopyOf(OskelCard(task), false);
    edited.title = "  Plan  ";
    // The title is trimmed on writing, but an item's text is not. Items that are empty or only
    // spaces are dropped, so of these three just " a " remains, spaces and all.
    edited.items = {{"", false}, {" a ", true}, {"  ", false}};
    const OskelCard written = withWorkingCopy(OskelCard(task), edited);
    EXPECT_EQ(written->title, "Plan");
    ASSERT_EQ(written->items.size(), 1u);
    EXPECT_EQ(written->items[0].text, " a ");
    // The position is not part of the edits, so it must come through from the card passed in.
    EXPECT_EQ(written->x, 5);

    // The second window is 300 lower, yet the body is only 242 lower. Taking the height off one
    // for one would give 362 - 300 = 62, while a small window still gets 120.
    EXPECT_EQ(editorBodyHeight(600 - 2 * kEditorTopMargin, 1), 362);
    EXPECT_EQ(editorBodyHeight(300 - 2 * kEditorTopMargin, 1), 120);
}

// LastInput is one shared instance, so what it observes here outlasts the fixture and the test.
// Each helper that calls this calls useMouse() afterwards, and a new caller should do the same.
// The press goes to LastInput alone and no widget receives it.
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
    // Touch must be the last input until the editor has opened, so the switch back to the mouse
    // comes only after settle().
    useTouch();
    for (int i = 0; i < 2; ++i) {
        // The point is fixed, so the note must lie under it. Each caller places its note at 100,
        // 100 with a size of 270 by 220 on a free board; a note placed elsewhere may be missed.
        sendMouse(s.canvas(), QEvent::MouseButtonPress, {355, 330}, Qt::LeftButton, Qt::NoModifier, testTouchScreen());
        // The fixture's gesture clock is moved by hand. The second press comes 40 ms after the
        // first release, close enough to count as a double tap without any real waiting.
        s.gestureMs += 40;
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, {355, 330}, Qt::LeftButton, Qt::NoModifier, testTouchScreen());
        s.gestureMs += 40;
    }
    testing::settle();
    useMouse();
    // The answer is null when no editor opened, so callers assert on it before using it.
    return OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
}

// Words typed are never thrown away by a key: Escape after a change keeps it, as Escape in place does.
TEST(FullScreenEditorOnScreen, HowItClosesDecidesWhatIsWritten) {
    // closeFree and closeGrid click the same button and differ only in the board's layout. The two
    // escapes send the same key and differ in whether the title was edited first.
    enum class Close { done, closeFree, closeGrid, escape, escapeUnchanged, pressBeside };
    const struct {
        const char* name;
        Close close;
        // True when the card should end up titled "Plan B" with one more undo step, false when
        // both title and undo count should stay as they were.
        bool written;
    } cases[] = {{"Done", Close::done, true},
                 {"the close button, free layout", Close::closeFree, false},
                 {"the close button, grid layout", Close::closeGrid, true},
                 {"Escape after a change", Close::escape, true},
                 {"Escape without a change", Close::escapeUnchanged, false},
                 {"a press beside the page", Close::pressBeside, true}};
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
        // The double tap must open only this editor and not start editing in place on the canvas
        // as well.
        EXPECT_FALSE(s.canvas()->editingId()) << c.name;
        // The selection is checked only where the canvas handled the taps; the grid case opens the
        // editor by a direct call that bypasses them.
        if (c.close != Close::closeGrid) {
            EXPECT_EQ(s.controller->selection().ids(), std::vector<std::string>{"n"}) << c.name;
        }
        // "Done" exists only in the free layout. In the grid the close button takes its part and
        // writes the edits.
        EXPECT_EQ(editor->doneButton() != nullptr, c.close != Close::closeGrid) << c.name;
        const std::size_t undo = s.controller->undoCount();
        // The QPointer turns null if the editor is deleted. Settling once more shows that nothing
        // left over from the opening taps closes it again.
        const QPointer<FullScreenEditor> alive = editor;
        testing::settle();
        ASSERT_TRUE(alive) << c.name;
        if (c.close != Close::escapeUnchanged) {
            editor->titleField()->setText("  Plan B ");
            // QLineEdit emits textEdited only for a user's own editing, not for setText(), so the
            // signal is sent by hand. Without it the editor would not hear of the new title as a
            // typed change.
            emit editor->titleField()->textEdited(editor->titleField()->text());
        }
        switch (c.close) {
            case Close::done: editor->doneButton()->click(); break;
            case Close::closeFree:
            case Close::closeGrid: editor->closeButton()->click(); break;
            case Close::escape:
            case Close::escapeUnchanged: {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // The key goes to the title field, where the focus would be while typing, not to
                // the editor itself. It must still close the editor from there.
                QApplication::sendEvent(editor->titleField(), &escape);
                break;
            }
            case Close::pressBeside:
                // The position is in the editor's own coordinates: the overlay reaches this
                // corner, while the page inside it does not.
                sendMouse(editor, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::NoModifier, testMouse());
                break;
        }
        // Closing can queue further work, so the event loop gets several rounds before the result
        // is read.
        for (int i = 0; i < 5; ++i) testing::settle();
        EXPECT_EQ(OverlayLayer::shownOver<FullScreenEditor>(s.screen->window()), nullptr) << c.name;
        EXPECT_EQ(s.controller->currentCard("n")->title, c.written ? "Plan B" : "Plan") << c.name;
        // A write must be exactly one undo step, so that a single undo takes back the whole visit
        // to the editor.
        EXPECT_EQ(s.controller->undoCount(), undo + (c.written ? 1 : 0)) << c.name;
    }
}

// "Done" writes even when nothing was edited, unlike Escape, which adds no step in that case.
TEST(FullScreenEditorOnScreen, DoneWithoutAChangeStillAddsAnUndoStep) {
    CardData data = *testing::placed("n", 100, 100, 270, 220);
    data.title = "Plan";
    ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
    FullScreenEditor* editor = openEditor(s);
    ASSERT_NE(editor, nullptr);
    // Counted after the editor has opened, so that only the step made by "Done" is measured.
    const std::size_t undo = s.controller->undoCount();
    editor->doneButton()->click();
    for (int i = 0; i < 5; ++i) testing::settle();
    EXPECT_EQ(s.controller->undoCount(), undo + 1);
}

// Both sides start from the same three paragraphs. Edits to different paragraphs are merged into
// one note. When both changed the same paragraph, the card keeps the wording from this editor and
// the other version waits as a conflict.
TEST(FullScreenEditorOnScreen, ANoteChangedElsewhereWhileOpenKeepsBothEdits) {
    using Texts = std::vector<std::string>;
    const struct {
        const char* name;
        const char* elsewhere;
        Texts onCard;
        Texts waiting;  // the other wording queued as a conflict; empty for none
    } cases[] = {
        {"another paragraph", "one\n\ntwo\n\nthree by B", {"one by A", "two", "three by B"}, {}},
        {"the same paragraph", "one by B\n\ntwo\n\nthree", {"one by A", "two", "three"}, {"one by B", "two", "three"}},
    };
    for (const auto& c : cases) {
        CardData data = *testing::placed("n", 100, 100, 270, 220);
        data.body = NoteBody::fromText("one\n\ntwo\n\nthree");
        ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
        FullScreenEditor* editor = openEditor(s);
        ASSERT_NE(editor, nullptr) << c.name;
        present::DocumentEditorView& view = editor->noteEditor()->editor();
        // A frame is run first so that the view has built its paragraphs. The caret is placed by
        // paragraph id, and the ids are read from what has been built.
        view.frameNow();
        ASSERT_FALSE(view.builtIds().empty()) << c.name;
        // Offset 3 is the end of "one", so typing " by A" there gives "one by A".
        view.caretTo(view.builtIds().front(), 3);
        s.settle();
        s.type(QStringLiteral(" by A"));
        ASSERT_EQ(editor->working().note->paragraphs(), (Texts{"one by A", "two", "three"})) << c.name;

        // Another device's version of the note arrives through the store, as a sync leaves it.
        const OskelCard shown = s.controller->currentCard("n");
        // The nodes are copied and the change is made on the copy. The store then gets a new
        // board, and the controller learns of it only through refresh().
        OrderedMap<OskelCard> nodes = s.board()->nodes;
        // The stamp m is set 500 past the shown card's and by names another device, so this counts
        // as a later version made elsewhere.
        nodes.set("n", shown.copyWith({.m = shown->m + 500,
                                       .by = std::string("dev_b"),
                                       .body = Change<NoteBody>(NoteBody::fromText(c.elsewhere, shown.noteBody()))}));
        s.store->put(s.board().copyWith({.nodes = std::move(nodes)}));
        testing::run(s.controller->refresh());
        // Without this check the test could pass with the other version never having arrived, as a
        // plain write from the editor would then give "one by A" too.
        ASSERT_EQ(s.controller->currentCard("n")->by, "dev_b") << c.name;

        editor->doneButton()->click();
        for (int i = 0; i < 5; ++i) testing::settle();
        EXPECT_EQ(s.controller->currentCard("n").noteBody().paragraphs(), c.onCard) << c.name;
        // A conflict holds the whole other note, not just the paragraph in dispute, so "two" and
        // "three" are expected in it as well.
        std::vector<Texts> waiting;
        for (const PendingConflict& conflict : s.controller->conflicts())
            waiting.push_back(conflict->other.noteBody().paragraphs());
        // The empty case needs its own branch: wrapping an empty list of texts would expect one
        // conflict with no paragraphs instead of no conflict.
        EXPECT_EQ(waiting, c.waiting.empty() ? std::vector<Texts>{} : std::vector<Texts>{c.waiting}) << c.name;
    }
}

/// An autosnap board of the card "c" of this kind, titled "Plan", and a note beside it.
OskelBoard gridBoard(CardKind kind) {
    CardData card = *testing::placed("c", 0, 0, 270, 220, kind);
    card.title = "Plan";
    card.order = 0;
    // The second card gives the tests something else to select and a z value to compare with.
    CardData other = *testing::placed("o", 300, 0, 270, 220);
    other.order = 1;
    BoardData board = *testing::boardOf("home", "Home", {OskelCard(std::move(card)), OskelCard(std::move(other))});
    board.layout = BoardLayout::grid;
    return OskelBoard(std::move(board));
}

/// Opens the card's editor as a touch would, with the title edited to "Plan B".
FullScreenEditor* openInGrid(ScreenFixture& s) {
    // The editor is opened through the screen, not by taps, so it does not matter where the layout
    // puts the card. That also lets a free board use this helper.
    useTouch();
    s.screen->_showFullScreenEditor(s.controller->currentCard("c"));
    testing::settle();
    useMouse();
    FullScreenEditor* editor = OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
    if (!editor) return nullptr;
    editor->titleField()->setText("Plan B");
    emit editor->titleField()->textEdited(editor->titleField()->text());
    return editor;
}

/// The toolbar at the editor's bottom, if any.
SelectionHud* toolbarOf(FullScreenEditor* editor) {
    // The toolbar is looked up afresh on each call, because it can change or go while the editor
    // stays open. An empty row, or one holding some other widget, gives null.
    QLayoutItem* item = editor->bottom()->count() > 0 ? editor->bottom()->itemAt(0) : nullptr;
    return item ? dynamic_cast<SelectionHud*>(item->widget()) : nullptr;
}

// Every case starts with an unsaved title "Plan B", so a card still titled "Plan" afterwards would
// mean that the action ran on the old content.
TEST(FullScreenEditorToolbar, EachActionWritesTheEditsFirstAndSomeCloseTheEditor) {
    const struct {
        const char* button;
        CardKind kind;
        bool closes;
        // Tells from the board whether the action took effect. "Copy" leaves the board's cards as
        // they are, so its entry answers true and the clipboard is examined further down.
        std::function<bool(ScreenFixture&)> done;
    } cases[] = {
        {"rose", CardKind::note, false, [](ScreenFixture& s) { return s.controller->currentCard("c")->color == "rose"; }},
        {"Bring to front", CardKind::note, false,
         [](ScreenFixture& s) { return s.controller->currentCard("c")->z > s.controller->currentCard("o")->z; }},
        {"Copy", CardKind::task, false, [](ScreenFixture&) { return true; }},
        {"Duplicate", CardKind::note, true, [](ScreenFixture& s) { return (*s.controller->board())->nodes.size() == 3; }},
        {"Delete", CardKind::note, true, [](ScreenFixture& s) { return !(*s.controller->board())->nodes.find("c"); }},
        {"Turn into checklist", CardKind::note, true,
         [](ScreenFixture& s) { return s.controller->currentCard("c")->kind == CardKind::task; }},
        {"Turn into note", CardKind::task, true,
         [](ScreenFixture& s) { return s.controller->currentCard("c")->kind == CardKind::note; }},
    };
    for (const auto& c : cases) {
        ScreenFixture s(gridBoard(c.kind));
        auto clipboard = std::make_shared<oskel::testing::RecordingClipboard>();
        s.screen->setClipboard(clipboard);
        // The other card is selected on purpose. An action that used the selection as it stood
        // would hit "o", so the editor has to select its own card first.
        s.controller->select("o");
        FullScreenEditor* editor = openInGrid(s);
        ASSERT_NE(editor, nullptr) << c.button;
        EXPECT_EQ(editor->doneButton(), nullptr);
        SelectionHud* toolbar = toolbarOf(editor);
        ASSERT_NE(toolbar, nullptr) << c.button;
        for (const char* never : {"Group", "Connect", "Curved"}) EXPECT_EQ(toolbar->button(never), nullptr) << never;
        ASSERT_NE(toolbar->button(c.button), nullptr) << c.button;
        toolbar->button(c.button)->click();
        for (int i = 0; i < 5; ++i) testing::settle();
        const QPointer<FullScreenEditor> shown = OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
        EXPECT_EQ(shown == nullptr, c.closes) << c.button;
        EXPECT_TRUE(c.done(s)) << c.button;
        // The card was selected alone and its edits written before the action ran.
        if (const OskelCard* card = (*s.controller->board())->nodes.find("c")) {
            // Checked only while "c" is still on the board, which leaves out "Delete".
            EXPECT_EQ((*card)->title, "Plan B") << c.button;
        }
        if (std::string(c.button) == "Copy") {
            // The copied text must hold the new title, which shows that the edits were there
            // before the copy was made.
            ASSERT_FALSE(clipboard->texts.empty());
            EXPECT_TRUE(clipboard->texts.back().contains("Plan B")) << clipboard->texts.back().toStdString();
        }
        if (shown) {
            EXPECT_EQ(s.controller->selection().ids(), std::vector<std::string>{"c"}) << c.button;
            // An editor left open is dismissed while its screen still exists, before the fixture
            // goes at the end of this round.
            shown->dismiss();
            testing::settle();
        }
    }
}

TEST(FullScreenEditorToolbar, FollowsTheCardAndGoesWhenTheCardDoes) {
    ScreenFixture s(gridBoard(CardKind::note));
    FullScreenEditor* editor = openInGrid(s);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(toolbarOf(editor), nullptr);
    // A note offers no "Turn into note"; once it is a checklist elsewhere, the toolbar shows the checklist.
    EXPECT_EQ(toolbarOf(editor)->button("Turn into note"), nullptr);
    // The conversion works on the selection and is made through the controller, not the toolbar,
    // so the open editor has to notice a change it did not start.
    s.controller->select("c");
    s.controller->convertSelection(CardKind::task);
    for (int i = 0; i < 3; ++i) testing::settle();
    ASSERT_EQ(s.controller->currentCard("c")->kind, CardKind::task);
    ASSERT_NE(toolbarOf(editor), nullptr);
    EXPECT_NE(toolbarOf(editor)->button("Turn into note"), nullptr);
    // This relies on "c" still being selected after the conversion. Only the toolbar goes with the
    // card; the editor is still there and is dismissed below.
    s.controller->deleteSelection();
    testing::settle();
    EXPECT_EQ(toolbarOf(editor), nullptr);
    editor->dismiss();
    testing::settle();

    // A free board has "Done" and no toolbar.
    BoardData free = *gridBoard(CardKind::note);
    // The cards are the same as before and only the layout differs, so the layout alone decides
    // between "Done" and the toolbar.
    free.layout = BoardLayout::free;
    ScreenFixture f{OskelBoard(std::move(free))};
    FullScreenEditor* freeEditor = openInGrid(f);
    ASSERT_NE(freeEditor, nullptr);
    EXPECT_NE(freeEditor->doneButton(), nullptr);
    EXPECT_EQ(toolbarOf(freeEditor), nullptr);
    freeEditor->dismiss();
    testing::settle();
}

// This conversion asks before anything is written, so declining must leave the card untouched and
// the edits still in the editor.
TEST(FullScreenEditorToolbar, TurningAFrameIntoABoardAsksFirst) {
    ScreenFixture s(gridBoard(CardKind::frame));
    FullScreenEditor* editor = openInGrid(s);
    ASSERT_NE(editor, nullptr);
    toolbarOf(editor)->button("Turn into board")->click();
    testing::settle();
    ModalDialog* dialog = ModalDialog::shownOver(s.screen->window());
    ASSERT_NE(dialog, nullptr);
    // The name shows that this is the confirmation for the conversion and not some other dialog.
    EXPECT_EQ(dialog->objectName(), QStringLiteral("structuralConfirmation"));
    // Dismissing the dialog without pressing its confirm button counts as a refusal.
    dialog->dismiss();
    for (int i = 0; i < 3; ++i) testing::settle();
    // Declined: the editor stays, nothing written.
    EXPECT_EQ(OverlayLayer::shownOver<FullScreenEditor>(s.screen->window()), editor);
    // The board still says "Plan" while the editor holds "Plan B": the edits are written only once
    // the question is answered with yes.
    EXPECT_EQ(s.controller->currentCard("c")->title, "Plan");
    EXPECT_EQ(s.controller->currentCard("c")->kind, CardKind::frame);

    toolbarOf(editor)->button("Turn into board")->click();
    testing::settle();
    dialog = ModalDialog::shownOver(s.screen->window());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("confirmConversion")->click();
    for (int i = 0; i < 8; ++i) testing::settle();
    EXPECT_EQ(OverlayLayer::shownOver<FullScreenEditor>(s.screen->window()), nullptr);
    // The conversion that follows the answer must not bring up a second dialog.
    EXPECT_EQ(ModalDialog::shownOver(s.screen->window()), nullptr) << "asked once";
    const OskelCard* card = (*s.controller->board())->nodes.find("c");
    // The card is converted in place: it keeps its id "c", changes its kind and carries the edited
    // title.
    ASSERT_NE(card, nullptr);
    EXPECT_EQ((*card)->kind, CardKind::board);
    EXPECT_EQ((*card)->title, "Plan B");
}

/// A note "c" holding "hello" and, far off, a task whose title takes all but 100 bytes of the board's room.
OskelBoard nearlyFullBoard(BoardLayout layout) {
    CardData note = *testing::placed("c", 100, 100, 270, 220);
    note.body = NoteBody::fromText("hello");
    note.order = 0;
    BoardData data = *testing::boardOf("home", "Home", {OskelCard(std::move(note))});
    data.layout = layout;
    const OskelBoard board(std::move(data));
    const auto withFiller = [&](std::size_t length) {
        CardData filler = *testing::placed("f", 9000, 9000, 200, 100, CardKind::task);
        filler.title = std::string(length, 'a');
        filler.order = 1;
        OrderedMap<OskelCard> nodes = board->nodes;
        nodes.set("f", OskelCard(std::move(filler)));
        return board.copyWith({.nodes = std::move(nodes)});
    };
    // A first board with a title of this length measures everything that is not title. If it came
    // to 1,000,600 bytes, the rest would be 600 and the final title would get the ceiling less
    // 700, leaving 100 bytes free. This works because each 'a' adds exactly one byte.
    const std::size_t probe = 1000000;
    return withFiller(probe + (kBoardByteCeiling - 100 - boardDocumentLength(withFiller(probe))));
}

TEST(FullScreenEditorOnScreen, WordsTheBoardRefusesStayInTheEditorWithTheRefusal) {
    enum class Keep { done, closeGrid, duplicateGrid };
    const struct {
        const char* name;
        Keep keep;
    } cases[] = {{"Done", Keep::done}, {"the close button, grid layout", Keep::closeGrid},
                 {"Duplicate on the toolbar, grid layout", Keep::duplicateGrid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "Done" needs the free layout, while the toolbar and a close button that writes need the
        // grid.
        ScreenFixture s(nearlyFullBoard(c.keep == Keep::done ? BoardLayout::free : BoardLayout::grid));
        s.controller->select("c");
        useTouch();
        s.screen->_showFullScreenEditor(s.controller->currentCard("c"));
        testing::settle();
        useMouse();
        // Held in a QPointer because the editor may be deleted by the click, and the checks
        // afterwards must be able to see that.
        const QPointer<FullScreenEditor> editor = OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
        ASSERT_NE(editor, nullptr);
        present::DocumentEditorView& view = editor->noteEditor()->editor();
        view.frameNow();
        ASSERT_FALSE(view.builtIds().empty());
        view.caretTo(view.builtIds().front(), 5);
        s.settle();
        // 150 bytes do not fit in the 100 that are free. After the 100 backspaces below, 50 are
        // left, and those do.
        const QString typed(150, 'x');
        s.type(typed);
        const std::size_t undo = s.controller->undoCount();
        // Run once for the refusal and once for the retry. A failed ASSERT in here leaves only the
        // lambda, not the test, so the editor has to be checked again after the call.
        const auto keep = [&] {
            ASSERT_TRUE(editor);
            switch (c.keep) {
                case Keep::done:
                    ASSERT_NE(editor->doneButton(), nullptr);
                    editor->doneButton()->click();
                    break;
                case Keep::closeGrid: editor->closeButton()->click(); break;
                case Keep::duplicateGrid:
                    ASSERT_NE(toolbarOf(editor), nullptr);
                    ASSERT_NE(toolbarOf(editor)->button("Duplicate"), nullptr);
                    toolbarOf(editor)->button("Duplicate")->click();
                    break;
            }
            for (int i = 0; i < 5; ++i) testing::settle();
        };
        keep();

        // Refused: the editor stays with the words and says why; the board is as it was and saveable.
        if (!editor || OverlayLayer::shownOver<FullScreenEditor>(s.screen->window()) != editor.data()) {
            // Recorded as a failure with continue, since an ASSERT would end the test and skip the
            // remaining cases.
            ADD_FAILURE() << "the editor closed, and the words with it";
            continue;
        }
        EXPECT_EQ(editor->working().note->paragraphs(), std::vector<std::string>{"hello" + typed.toStdString()});
        EXPECT_EQ(s.controller->currentCard("c").noteBody().paragraphs(), std::vector<std::string>{"hello"});
        // Still the note and the filler: a refused write must stop "Duplicate" as well, so no copy
        // appears.
        EXPECT_EQ(s.board()->nodes.size(), 2u);
        EXPECT_EQ(s.controller->undoCount(), undo);
        EXPECT_LE(boardDocumentLength(s.board()), kBoardByteCeiling);
        ASSERT_TRUE(editor->refusalLabel()->isVisible());
        // Only the start of the message is compared.
        EXPECT_TRUE(editor->refusalLabel()->text().startsWith(QStringLiteral("This board is ")))
            << editor->refusalLabel()->text().toStdString();
        // The retry below expects the editor to close with one undo step for the words alone, so
        // the "Duplicate" case ends here.
        if (c.keep == Keep::duplicateGrid) {
            editor->dismiss();
            testing::settle();
            continue;
        }

        // With fewer words it fits: the editor closes and the card holds them.
        for (int i = 0; i < 100; ++i) {
            QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            // The keys go to whichever widget has the focus. With none, sendEvent would be given a
            // null receiver.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QApplication::sendEvent(QApplication::focusWidget(), &backspace);
        }
        s.settle();
        keep();
        EXPECT_EQ(OverlayLayer::shownOver<FullScreenEditor>(s.screen->window()), nullptr);
        EXPECT_EQ(s.controller->currentCard("c").noteBody().paragraphs(),
                  std::vector<std::string>{"hello" + std::string(50, 'x')});
        // One step in all: the refused attempt must not have left one behind.
        EXPECT_EQ(s.controller->undoCount(), undo + 1);
    }
}

}  // namespace
}  // namespace oskel
