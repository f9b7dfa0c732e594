// A note's body edited in place: the note editor lying over the card, under the canvas's zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QPushButton>
#include <QLineEdit>

#include <set>

#include <velto_present/document/rich_text.hpp>

#include "screen_fixture.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/note/note_view.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

constexpr double kNoteX = 100, kNoteY = 100, kNoteW = 270, kNoteH = 220;

OskelBoard noteBoard(const std::string& text) {
    CardData data = *testing::placed("n", kNoteX, kNoteY, kNoteW, kNoteH, CardKind::note);
    data.title = "Plan";
    data.body = NoteBody::fromText(text);
    return testing::boardOf("home", "Home", {OskelCard(std::move(data))});
}

QPointF screenOf(ScreenFixture& s, QPointF board) { return s.canvas()->viewport().toScreen(board); }

/// Double-clicks the note's body.
void editNote(ScreenFixture& s) {
    const OskelCard card = s.controller->currentCard("n");
    s.doubleClick(screenOf(s, {card->x + card->w / 2, card->y + card->h / 2}));
}

/// Types into whatever holds the keyboard focus, as the keyboard would.
void type(ScreenFixture& s, const QString& text) { s.type(text); }

void press(ScreenFixture& s, int key) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focused, &event);
    s.settle();
}

std::vector<std::string> paragraphs(ScreenFixture& s) { return s.controller->currentCard("n").noteBody().paragraphs(); }

/// Where the editor must lie: the note's body under the viewport, in screen pixels.
QRect expectedPlace(ScreenFixture& s) {
    const OskelCard card = s.controller->currentCard("n");
    const QRectF body = *CardPainter::noteBodyRect(card);
    const double k = s.canvas()->viewport().scale;
    const QPointF origin = screenOf(s, {card->x, card->y});
    return QRectF(origin + body.topLeft() * k, QSizeF(std::floor(body.width()), std::floor(body.height())) * k)
        .toAlignedRect();
}

/// Where a widget of the open editor stands on the canvas.
QRect onCanvas(ScreenFixture& s, const QWidget* w) {
    const QPoint inEditor = w->mapTo(s.canvas()->noteEditor(), QPoint(0, 0));
    const QGraphicsView* view = s.canvas()->noteView();
    const QPoint at = view->mapTo(s.canvas(), view->mapFromScene(QPointF(inEditor)));
    return QRectF(at, QSizeF(w->size()) * s.canvas()->viewport().scale).toAlignedRect();
}

/// Where the editor's text stands on the canvas: the body's visible area.
QRect textOnCanvas(ScreenFixture& s) {
    present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
    return onCanvas(s, view.body()->parentWidget());
}

TEST(NoteInPlace, ADoubleClickOpensTheEditorFocusedOverTheBodyAndItFollowsPanAndZoom) {
    ScreenFixture s(noteBoard("hello"));
    EXPECT_EQ(s.canvas()->noteEditor(), nullptr);
    editNote(s);
    ASSERT_EQ(s.canvas()->editingId(), std::optional<std::string>("n"));
    NoteBodyEditor* editor = s.canvas()->noteEditor();
    QGraphicsView* view = s.canvas()->noteView();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->hasFocus());
    EXPECT_FALSE(editor->editor().currentField().empty());
    EXPECT_FALSE(editor->editor().toolbar().empty());
    struct Move {
        const char* what;
        double zoom;
        QPointF pan;
    };
    for (const Move& move : {Move{"as opened", 1, {}}, Move{"zoomed in", 2, {}}, Move{"zoomed out and panned", 0.6, {-40, 25}}}) {
        SCOPED_TRACE(move.what);
        if (move.zoom != 1) s.canvas()->zoomBy(move.zoom);
        s.canvas()->viewport().offset += move.pan;
        s.canvas()->update();
        s.settle();
        s.canvas()->repaint();
        const double k = s.canvas()->viewport().scale;
        // The text lies where the card draws its body; the toolbar stands apart from it.
        const QRect text = textOnCanvas(s), place = expectedPlace(s);
        EXPECT_LE((text.topLeft() - place.topLeft()).manhattanLength(), 2) << text.y() << " " << place.y();
        EXPECT_LE(std::abs(text.width() - place.width()), 2);
        EXPECT_EQ(view->transform(), QTransform::fromScale(k, k));
        // Laid out in card units, whatever the zoom.
        EXPECT_EQ(editor->width(), static_cast<int>(std::floor(CardPainter::noteBodyRect(s.controller->currentCard("n"))->width())));
    }
    EXPECT_TRUE(view->hasFocus());
}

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
        editNote(s);
        ASSERT_NE(s.canvas()->noteEditor(), nullptr);
        present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
        const present::EditorField* field = view.state().fieldById(view.currentField());
        ASSERT_NE(field, nullptr);
        view.caretTo(view.currentField(), field->model.text.size());
        QGuiApplication::clipboard()->setText(typed);
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(s.canvas()->noteView(), &paste);
        for (int i = 0; i < 20; ++i) s.settle();
        const std::string taken = paragraphs(s).at(0);
        ASSERT_EQ(taken, "hello");
        field = view.state().fieldById(view.currentField());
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
        editNote(s);
        ASSERT_NE(s.canvas()->noteEditor(), nullptr);
        present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
        const present::EditorField* field = view.state().fieldById(view.currentField());
        ASSERT_NE(field, nullptr);
        view.caretTo(view.currentField(), field->model.text.size());
        QGuiApplication::clipboard()->setText(QString(size, 'x'));
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(s.canvas()->noteView(), &paste);
        for (int i = 0; i < 20; ++i) s.settle();
        field = view.state().fieldById(view.currentField());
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

TEST(NoteInPlace, TheEditorTakesTheFocusAtOnceUnlessItOpensAtAPlace) {
    struct Case {
        const char* what;
        std::optional<present::Destination> to;
        bool focused;
    };
    for (const Case& c : {Case{"no place", std::nullopt, true},
                          Case{"a place in the note", present::Destination(present::ToNote{"n1"}), false}}) {
        SCOPED_TRACE(c.what);
        ScreenFixture s(noteBoard("hello"));
        s.screen->beginEditing("n", c.to);
        s.settle();
        ASSERT_NE(s.canvas()->noteView(), nullptr);
        EXPECT_TRUE(s.canvas()->noteView()->isVisible());
        EXPECT_EQ(s.canvas()->noteView()->hasFocus(), c.focused);
        EXPECT_EQ(!s.canvas()->noteEditor()->editor().currentField().empty(), c.focused);
    }
}

TEST(NoteInPlace, TypingWritesTheBodyAsTypedWithoutAnUndoStep) {
    ScreenFixture s(noteBoard("hello"));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    const bool couldUndo = s.controller->canUndo();
    type(s, " you");
    EXPECT_EQ(paragraphs(s), (std::vector<std::string>{"hello you"}));
    EXPECT_EQ(s.controller->canUndo(), couldUndo);
    // The editor keeps working on its own document: its history holds the typing.
    EXPECT_GT(s.canvas()->noteEditor()->editor().state().history().size(), 1u);
    // Keys typed into the note are not the board's shortcuts: Delete edits text, not the selection.
    press(s, Qt::Key_Backspace);
    press(s, Qt::Key_Delete);
    EXPECT_TRUE(s.controller->board().has_value() && (*s.controller->board())->nodes.find("n"));
    EXPECT_EQ(paragraphs(s), (std::vector<std::string>{"hello yo"}));
}

TEST(NoteInPlace, EscapeATapElsewhereAndAPressOnAnotherCardAllKeepTheBody) {
    enum class End { escape, tapBackground, otherCard };
    struct Case {
        End end;
        const char* what;
        std::vector<std::string> kept;
    };
    for (const Case& c : {Case{End::escape, "escape", {"hello!"}}, Case{End::tapBackground, "tap on the background", {"hello!"}},
                          Case{End::otherCard, "press on another card", {"hello!"}}}) {
        SCOPED_TRACE(c.what);
        CardData other = *testing::placed("o", 500, 100, 200, 150, CardKind::note);
        CardData note = *testing::placed("n", kNoteX, kNoteY, kNoteW, kNoteH, CardKind::note);
        note.body = NoteBody::fromText("hello");
        ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(note)), OskelCard(std::move(other))}));
        editNote(s);
        ASSERT_NE(s.canvas()->noteEditor(), nullptr);
        type(s, "!");
        ASSERT_EQ(paragraphs(s), (std::vector<std::string>{"hello!"}));
        // Moved meanwhile, as a sync would: ending the edit keeps the move.
        CardChanges moved;
        moved.x = 120.0;
        s.controller->updateCard(s.controller->currentCard("n").copyWith(moved), false);
        switch (c.end) {
            case End::escape: press(s, Qt::Key_Escape); break;
            case End::tapBackground: s.click(screenOf(s, {300, 600})); break;
            case End::otherCard: s.click(screenOf(s, {600, 175})); break;
        }
        s.settle();
        EXPECT_FALSE(s.canvas()->editingId());
        EXPECT_EQ(s.canvas()->noteEditor(), nullptr);
        EXPECT_EQ(paragraphs(s), c.kept);
        EXPECT_EQ(s.controller->currentCard("n")->x, 120);
    }
}

/// The lines of each paragraph as the read-only view lays them out at a width.
std::vector<std::size_t> viewLines(const NoteBody& body, double width) {
    const NoteBodyView view(body, NoteLook{false, Qt::black, false});
    QImage image(QSize(static_cast<int>(width) + 1, 2000), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    view.paint(painter, QRectF(0, 0, width, 2000));
    std::vector<std::size_t> lines;
    std::vector<const present::Box*> stack{&view.box()};
    std::vector<const present::Box*> texts;
    while (!stack.empty()) {
        const present::Box* box = stack.back();
        stack.pop_back();
        if (const auto* text = dynamic_cast<const present::RichTextBox*>(box)) texts.push_back(text);
        for (auto it = box->children().rbegin(); it != box->children().rend(); ++it) stack.push_back(it->get());
    }
    for (const present::Box* text : texts) lines.push_back(static_cast<const present::RichTextBox*>(text)->lineCount());
    return lines;
}

/// The lines of each field as the editor lays them out: the distinct tops of its caret positions.
std::vector<std::size_t> editorLines(present::DocumentEditorView& view) {
    std::vector<std::pair<double, std::size_t>> fields;
    for (const std::string& id : view.builtIds()) {
        const present::EditorField* field = view.state().fieldById(id);
        if (!field) continue;
        std::set<long> tops;
        for (std::size_t at = 0; at <= field->model.text.size(); ++at)
            if (const auto caret = view.caretRectAt(id, at)) tops.insert(std::lround(caret->top() * 100));
        fields.emplace_back(view.fieldRect(id)->top(), tops.size());
    }
    std::sort(fields.begin(), fields.end());
    std::vector<std::size_t> lines;
    for (const auto& [top, count] : fields) lines.push_back(count);
    return lines;
}

TEST(NoteInPlace, TheEditorBreaksLinesAsTheCardDoesAtAnyZoom) {
    const std::string text =
        "A first paragraph that is long enough to wrap over several lines of the card's narrow column of text.\n\n"
        "Short.\n\n"
        "Another paragraph, with words of quite different lengths: extraordinarily, a, unbelievable, it.";
    for (const double zoom : {1.0, 2.0, 0.75}) {
        SCOPED_TRACE(zoom);
        ScreenFixture s(noteBoard(text));
        editNote(s);
        s.canvas()->zoomBy(zoom);
        s.settle();
        s.canvas()->repaint();
        NoteBodyEditor* editor = s.canvas()->noteEditor();
        ASSERT_NE(editor, nullptr);
        editor->editor().scheduleFrame();
        editor->editor().frameNow();
        const OskelCard card = s.controller->currentCard("n");
        const std::vector<std::size_t> expected = viewLines(card.noteBody(), CardPainter::noteBodyRect(card)->width());
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_GT(expected[0], 1u);
        EXPECT_EQ(editorLines(editor->editor()), expected);
    }
}

TEST(NoteInPlace, AnOutsideChangeOfTheBodyReachesTheOpenEditor) {
    enum class From { elsewhere, undo };
    for (const From from : {From::elsewhere, From::undo}) {
        SCOPED_TRACE(from == From::undo ? "undo" : "elsewhere");
        ScreenFixture s(noteBoard("hello"));
        if (from == From::undo) {
            // An undo step before editing: the body was "old".
            CardChanges old;
            old.body = Change<NoteBody>(NoteBody::fromText("old"));
            s.controller->updateCard(s.controller->currentCard("n").copyWith(old));
        }
        editNote(s);
        ASSERT_NE(s.canvas()->noteEditor(), nullptr);
        type(s, "!");
        std::string expected;
        if (from == From::elsewhere) {
            CardChanges outside;
            outside.body = Change<NoteBody>(NoteBody::fromText("from another device"));
            s.controller->updateCard(s.controller->currentCard("n").copyWith(outside), false);
            expected = "from another device";
        } else {
            s.controller->undo();
            expected = "hello";
        }
        s.settle();
        present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
        ASSERT_FALSE(view.currentField().empty());
        const present::EditorField* field = view.state().fieldById(view.currentField());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(QString::fromStdU16String(field->model.text).toStdString(), expected);
        // The next keystroke goes onto what arrived, not over it.
        view.caretTo(view.currentField(), field->model.text.size());
        s.settle();
        type(s, "?");
        EXPECT_EQ(paragraphs(s), (std::vector<std::string>{expected + "?"}));
    }
}

TEST(NoteInPlace, TheEditedBodyIsLeftToTheEditorAndDrawnAnewWhenEditingStops) {
    ScreenFixture s(noteBoard("hello"));
    // The canvas's picture of the note's body.
    const auto body = [&s] {
        QImage image(s.canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        s.canvas()->paintCanvas(painter, image.size());
        return image.copy(expectedPlace(s));
    };
    // Selected, as editing leaves it.
    s.click(screenOf(s, {kNoteX + kNoteW / 2, kNoteY + kNoteH / 2}));
    const QImage before = body();
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    type(s, " there, a longer text");
    // While edited, the canvas leaves the body to the editor lying over it.
    const QImage editing = body();
    EXPECT_NE(editing, before);
    type(s, " and more");
    EXPECT_EQ(body(), editing);
    press(s, Qt::Key_Escape);
    // Ended: the canvas draws the body anew, and after the undo as it was, not what it drew or kept while editing.
    ASSERT_FALSE(s.canvas()->editingId());
    const QImage kept = body();
    EXPECT_NE(kept, before);
    EXPECT_NE(kept, editing);
    s.controller->undo();
    // Selected again, as it was drawn before.
    s.controller->select("n");
    s.settle();
    EXPECT_EQ(body(), before);
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

TEST(NoteInPlace, ANewEmptyNoteTakesTypingAtOnce) {
    // An empty body's one field stands outside the drawn order; the caret must still start in it.
    CardData data = *testing::placed("n", kNoteX, kNoteY, kNoteW, kNoteH, CardKind::note);
    ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
    editNote(s);
    NoteBodyEditor* editor = s.canvas()->noteEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->editor().currentField().empty());
    type(s, "Hi");
    EXPECT_EQ(paragraphs(s), std::vector<std::string>{"Hi"});
}

}  // namespace
}  // namespace oskel

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGraphicsProxyWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <map>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>

#include "ui/chrome/oskel_theme.hpp"
#include "ui/dialogs/command_palette.hpp"
#include "ui/dialogs/full_screen_editor.hpp"

namespace oskel {
namespace {

/// A note body written as Velto text: `members` follow the header inside the note map.
NoteBody veltoNote(const std::string& members) {
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n" +
                             members + "\n}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

OskelBoard boardWith(NoteBody body, double width = kNoteW, double height = kNoteH) {
    CardData data = *testing::placed("n", kNoteX, kNoteY, width, height, CardKind::note);
    data.title = "Plan";
    data.body = std::move(body);
    return testing::boardOf("home", "Home", {OskelCard(std::move(data))});
}

/// The editor's body as it paints itself over a background colour.
QImage editorBody(NoteBodyEditor& editor, QColor background) {
    present::DocumentEditorView& view = editor.editor();
    view.scheduleFrame();
    view.frameNow();
    QImage image(view.body()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    view.paintBody(painter);
    return image;
}

/// The card's read-only drawing of a body at a width over a background colour.
QImage cardBody(const NoteBody& body, bool dark, double width, QColor background) {
    const NoteBodyView view(body, NoteLook{dark, OskelTheme::of(dark).text, false});
    const double height = view.naturalHeight(width);
    QImage image(QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)) + 1),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    view.paint(painter, QRectF(0, 0, width, height));
    return image;
}

/// The colours the picture fills areas, bars or rules with: each drawn in a straight run of at least
/// this many pixels, across or down (glyphs, edged by their antialiasing, make none that long).
std::set<QRgb> areaColours(const QImage& image, int run = 16) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::set<QRgb> out;
    const auto scan = [&](int lines, int length, auto pixel) {
        for (int line = 0; line < lines; ++line) {
            int same = 0;
            QRgb last = 0;
            for (int at = 0; at < length; ++at) {
                const QRgb colour = pixel(line, at);
                same = at > 0 && colour == last ? same + 1 : 1;
                last = colour;
                if (same >= run) out.insert(colour);
            }
        }
    };
    scan(argb.height(), argb.width(), [&](int y, int x) { return argb.pixel(x, y); });
    scan(argb.width(), argb.height(), [&](int x, int y) { return argb.pixel(x, y); });
    return out;
}

TEST(NoteInPlace, BlockBackgroundsLookAsOnTheCardAndTheCardShowsThroughElsewhere) {
    struct Case {
        const char* what;
        std::string members;
    };
    const Case cases[] = {
        {"a code block", R"(content [ { block :paragraph, content [ "Before" ] },
            { block :code, lines [ [ "route = north + ridge" ], [ "km = 12.5" ], [ "up = 840" ] ] } ])"},
        {"a quotation", R"(content [ { block :quotation, children [
            { block :paragraph, content [ "A long quoted line that wraps over more than one line of the card." ] } ] } ])"},
        {"a table with headers", R"(content [ { block :table, children [
            { block :table-row, children [ { block :table-header, content [ "Item" ] }, { block :table-header, content [ "Cost" ] } ] },
            { block :table-row, children [ { block :table-cell, content [ "Tent" ] }, { block :table-cell, content [ "120" ] } ] } ] } ])"},
    };
    // Code is drawn in the application's own monospace face, not in whatever face the system would
    // put in its place (whose line heights leave the block's edges elsewhere).
    testing::run(loadMonoFont());
    for (const bool dark : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (dark ? ", dark" : ", light"));
            const NoteBody body = veltoNote(c.members);
            ScreenFixture s(boardWith(body));
            s.screen->setTheme(OskelTheme::of(dark));
            editNote(s);
            NoteBodyEditor* editor = s.canvas()->noteEditor();
            ASSERT_NE(editor, nullptr);
            const QColor background = OskelTheme::of(dark).surface;
            const double width = CardPainter::noteBodyRect(s.controller->currentCard("n"))->width();
            const QImage cardImage = cardBody(body, dark, width, background);
            const QImage editedImage = editorBody(*editor, background);
            if (qEnvironmentVariableIsSet("NOTE_DUMP")) {
                cardImage.save(QStringLiteral("/tmp/shots/card_%1_%2.png").arg(dark).arg(QString::fromUtf8(c.what).left(6)));
                editedImage.save(QStringLiteral("/tmp/shots/edit_%1_%2.png").arg(dark).arg(QString::fromUtf8(c.what).left(6)));
            }
            const std::set<QRgb> card = areaColours(cardImage);
            const std::set<QRgb> edited = areaColours(editedImage);
            // Some fill of its own besides the background and the ink.
            EXPECT_GE(card.size(), 2u);
            // Each of them in the editor too; an edge's blend may differ by a shade where the block lies a
            // fraction of a pixel elsewhere.
            const auto near = [](QRgb a, QRgb b) {
                return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
                       std::abs(qBlue(a) - qBlue(b)) <= 3;
            };
            for (const QRgb colour : card)
                EXPECT_TRUE(std::any_of(edited.begin(), edited.end(), [&](QRgb e) { return near(colour, e); }))
                    << std::hex << colour;
            // The editor paints no surface of its own: the card shows through around the blocks.
            QImage clear(editor->size(), QImage::Format_ARGB32_Premultiplied);
            clear.fill(Qt::transparent);
            editor->render(&clear, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_EQ(qAlpha(clear.pixel(clear.width() - 2, clear.height() - 2)), 0);
        }
    }
}

TEST(NoteInPlace, TabAndShiftTabGoFromCellToCellAndNeverLeaveTheEditor) {
    ScreenFixture s(boardWith(veltoNote(R"(content [ { block :paragraph, content [ "Before" ] }, { block :table, children [
            { block :table-row, children [ { block :table-header, content [ "Item" ] }, { block :table-header, content [ "Cost" ] } ] },
            { block :table-row, children [ { block :table-cell, content [ "Tent" ] }, { block :table-cell, content [ "120" ] } ] } ] } ])")));
    editNote(s);
    NoteBodyEditor* editor = s.canvas()->noteEditor();
    ASSERT_NE(editor, nullptr);
    present::DocumentEditorView& view = editor->editor();
    auto current = [&] {
        const present::EditorField* field = view.state().fieldById(view.currentField());
        return field ? field->controller.value().text.str() : std::u16string(u"(none)");
    };
    ASSERT_EQ(current(), u"120");
    struct Step {
        bool back;
        std::u16string lands;
    };
    // At either end of the table the caret stays in its cell; in a paragraph Tab does nothing.
    const Step steps[] = {{true, u"Tent"}, {true, u"Cost"}, {true, u"Item"}, {true, u"Item"},
                          {false, u"Cost"}, {false, u"Tent"}, {false, u"120"}, {false, u"120"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.back ? "shift+tab to " : "tab to ") + QString::fromStdU16String(step.lands).toStdString());
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, s.canvas()->noteView());
        QKeyEvent key(QEvent::KeyPress, step.back ? Qt::Key_Backtab : Qt::Key_Tab,
                      step.back ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(focused, &key);
        s.settle();
        EXPECT_EQ(current(), step.lands);
        EXPECT_EQ(s.canvas()->editingId(), std::optional<std::string>("n"));
    }
    for (const present::EditorField* field : view.state()._order())
        if (field->model.text == u"Before") view.caretTo(field->id, 0);
    s.settle();
    press(s, Qt::Key_Tab);
    EXPECT_EQ(current(), u"Before");
    EXPECT_EQ(QApplication::focusWidget(), s.canvas()->noteView());
    EXPECT_EQ(s.canvas()->editingId(), std::optional<std::string>("n"));
}

// The toolbar never stands where the card draws its text: above the card, or below it where there is no
// room above, so that a press meant for the text meets the text.
TEST(NoteInPlace, TheCompactToolbarStandsOffTheCardAndTheTextStaysWhereItWasDrawn) {
    struct Case {
        double width, height;
        bool above;  // false: the card stands near the canvas's top, with no room above it
        double top = 20;  // where a card with no room above stands: under the top bar's bottom (62), or just below it
    };
    const std::vector<Case> cases = {
        {130, 300, true}, {180, 160, true}, {270, 220, true},  {420, 300, true},
        {600, 120, true}, {270, 220, false}, {130, 140, false}, {270, 220, false, 90}, {130, 140, false, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << (c.above ? " above" : " below") << " " << c.top);
        ScreenFixture s(boardWith(NoteBody::fromText("hello\nworld"), c.width, c.height));
        if (!c.above) s.canvas()->viewport().offset.ry() += c.top - screenOf(s, {kNoteX, kNoteY}).y();
        s.canvas()->update();
        s.settle();
        const QRect drawnText = expectedPlace(s);
        editNote(s);
        NoteBodyEditor* editor = s.canvas()->noteEditor();
        ASSERT_NE(editor, nullptr);
        present::DocumentEditorView& view = editor->editor();
        // The offers answer from a worker and enable the heading buttons: measured once they are in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.offers().has_value(); }, 20000));
        view.scheduleFrame();
        view.frameNow();
        s.settle();
        const OskelCard card = s.controller->currentCard("n");
        const double k = s.canvas()->viewport().scale;
        const QRect cardRect = QRectF(screenOf(s, {card->x, card->y}), QSizeF(card->w, card->h) * k).toAlignedRect();
        const QRect text = textOnCanvas(s);
        EXPECT_LE((text.topLeft() - drawnText.topLeft()).manhattanLength(), 2) << text.y() << " " << drawnText.y();
        const std::vector<QToolButton*> buttons = view.toolbarWidgets();
        ASSERT_FALSE(buttons.empty());
        // The selection's tools stand clear of the toolbar too.
        const QWidget* hud = s.screen->selectionHud();
        ASSERT_NE(hud, nullptr);
        int top = std::numeric_limits<int>::max(), bottom = 0;
        for (QToolButton* button : buttons) {
            const std::string name = button->toolTip().toStdString();
            const QRect at = onCanvas(s, button);
            EXPECT_FALSE(hud->geometry().intersects(at)) << name << ": tools at " << hud->geometry().y() << ", button at " << at.y();
            EXPECT_TRUE(button->isVisible()) << name;
            EXPECT_FALSE(at.intersects(cardRect.adjusted(1, 1, -1, -1))) << name;
            EXPECT_FALSE(at.intersects(text)) << name;
            EXPECT_GE(at.top(), 12 + 50) << name << ": under the top bar";
            EXPECT_GE(at.left(), text.left() - 1) << name;
            EXPECT_LE(at.right(), text.right() + 1) << name;
            top = std::min(top, at.top());
            bottom = std::max(bottom, at.bottom() + 1);
        }
        EXPECT_EQ(bottom <= cardRect.top(), c.above);
        EXPECT_EQ(top >= cardRect.bottom(), !c.above);
        // Wrapped onto more rows only where one row does not fit.
        const int rowHeight = buttons.front()->height();
        if (c.width >= 600) {
            EXPECT_EQ(bottom - top, rowHeight);
        }
        if (c.width <= 180) {
            EXPECT_GT(bottom - top, rowHeight);
        }
        // A press on the card's header between the toolbar and the text still reaches the title.
        if (c.above) {
            QLineEdit* title = s.canvas()->titleField();
            ASSERT_NE(title, nullptr);
            const QPoint middle = title->geometry().center();
            const QGraphicsView* note = s.canvas()->noteView();
            EXPECT_TRUE(!note->geometry().contains(middle) || !note->mask().contains(note->mapFrom(s.canvas(), middle)));
        }
    }
}

TEST(NoteInPlace, AThemeSwitchRecoloursTheOpenEditorAtOnce) {
    const NoteBody body = veltoNote(R"(content [ { block :paragraph, content [ "Pack ", { kind :link, to "https://example.org", content [ "light" ] } ] },
        { block :code, lines [ [ "km = 12.5" ] ] } ])");
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        // As opened in the theme switched to.
        ScreenFixture opened(boardWith(body));
        opened.screen->setTheme(OskelTheme::of(dark));
        editNote(opened);
        ASSERT_NE(opened.canvas()->noteEditor(), nullptr);
        const QImage expected = editorBody(*opened.canvas()->noteEditor(), Qt::gray);

        ScreenFixture s(boardWith(body));
        s.screen->setTheme(OskelTheme::of(!dark));
        editNote(s);
        NoteBodyEditor* editor = s.canvas()->noteEditor();
        ASSERT_NE(editor, nullptr);
        const QImage before = editorBody(*editor, Qt::gray);
        s.screen->setTheme(OskelTheme::of(dark));
        s.settle();
        ASSERT_EQ(s.canvas()->noteEditor(), editor);
        EXPECT_EQ(editor->dark(), dark);
        const QImage after = editorBody(*editor, Qt::gray);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, expected);
        // The toolbar's faces in the theme's text colour, disabled ones faded.
        const QPalette faces = editor->editor().toolbarWidgets().at(0)->palette();
        const QColor text = OskelTheme::of(dark).text;
        EXPECT_EQ(faces.color(QPalette::Active, QPalette::ButtonText), text);
        const QColor disabled = faces.color(QPalette::Disabled, QPalette::ButtonText);
        EXPECT_EQ(disabled.rgb(), text.rgb());
        EXPECT_LT(disabled.alphaF(), 0.5 * text.alphaF());
    }
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

CommandPalette* paletteShown(ScreenFixture& s) { return OverlayLayer::shownOver<CommandPalette>(s.screen->window()); }

void pressWith(ScreenFixture& s, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(focused, &event);
    s.settle();
}

TEST(NoteInPlace, OnlyThePalettesKeyGoesFromTheNoteToTheBoard) {
    enum class Where { field, gap };
    struct Case {
        const char* what;
        Where where;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool palette;
        std::vector<std::string> paragraphs;
    };
    const Case cases[] = {
        {"Ctrl+K in a field", Where::field, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"), true, {"hello"}},
        {"Meta+K in a field", Where::field, Qt::Key_K, Qt::MetaModifier, QString(), true, {"hello"}},
        {"Ctrl+K in a gap between blocks", Where::gap, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"), true,
         {"hello"}},
        {"Ctrl+Shift+K", Where::field, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, QString(), false, {"hello"}},
        {"Delete at the end", Where::field, Qt::Key_Delete, Qt::NoModifier, QString(), false, {"hello"}},
        {"G types a letter", Where::field, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"), false, {"hellog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CardData other = *testing::placed("o", 500, 100, 200, 150, CardKind::note);
        CardData note = *testing::placed("n", kNoteX, kNoteY, kNoteW, kNoteH, CardKind::note);
        note.body = NoteBody::fromText("hello");
        ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(note)), OskelCard(std::move(other))}));
        s.controller->select("o");
        editNote(s);
        NoteBodyEditor* editor = s.canvas()->noteEditor();
        ASSERT_NE(editor, nullptr);
        if (c.where == Where::gap) {
            editor->editor().enterGap(present::Path{std::string("content")}, 0, false);
            s.settle();
            ASSERT_TRUE(editor->editor().gap().has_value());
        }
        const Viewport before = s.canvas()->viewport();
        pressWith(s, c.key, c.modifiers, c.text);
        EXPECT_EQ(paletteShown(s) != nullptr, c.palette);
        EXPECT_EQ(paragraphs(s), c.paragraphs);
        // The board's own shortcuts stay out: both cards are there and the view did not move.
        EXPECT_TRUE((*s.controller->board())->nodes.find("o"));
        EXPECT_TRUE((*s.controller->board())->nodes.find("n"));
        EXPECT_EQ(s.canvas()->viewport().offset, before.offset);
        if (CommandPalette* palette = paletteShown(s)) palette->finish(-1);
        s.settle();
    }
}

TEST(NoteInPlace, ThePalettesKeyOpensThePaletteFromTheFullScreenNote) {
    ScreenFixture s(noteBoard("hello"));
    s.screen->_showFullScreenEditor(s.controller->currentCard("n"));
    s.settle();
    FullScreenEditor* page = OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->noteEditor(), nullptr);
    present::DocumentEditorView& view = page->noteEditor()->editor();
    view.frameNow();
    const std::vector<std::string> ids = view.builtIds();
    ASSERT_FALSE(ids.empty());
    view.caretTo(ids.front(), 5);
    s.settle();
    ASSERT_EQ(QApplication::focusWidget(), view.body());
    pressWith(s, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(paletteShown(s), nullptr);
    pressWith(s, Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"));
    CommandPalette* palette = paletteShown(s);
    ASSERT_NE(palette, nullptr);
    // Over the editor, which stays open under it.
    EXPECT_FALSE(page->isFinished());
    palette->finish(-1);
    s.settle();
    page->finish(0);
    s.settle();
}

/// A point of the editor's body on the in-place view's viewport.
QPoint onView(QGraphicsView& view, NoteBodyEditor& editor, QPointF inBody) {
    const QPointF inEditor = editor.editor().body()->mapTo(&editor, inBody.toPoint());
    return view.mapFromScene(editor.graphicsProxyWidget()->mapToScene(inEditor));
}

TEST(NoteInPlace, TheContextMenuOpensAtThePointerAndItsActionsWork) {
    struct Case {
        const char* what;
        double zoom;
        QString action;
        std::vector<std::string> paragraphs;
        QString clipboard;
    };
    const Case cases[] = {
        {"copy", 1, QStringLiteral("Copy"), {"hello world"}, QStringLiteral("hello world")},
        {"cut, zoomed in", 1.6, QStringLiteral("Cut"), {}, QStringLiteral("hello world")},
        {"paste over, zoomed out", 0.7, QStringLiteral("Paste"), {"pasted"}, QStringLiteral("pasted")},
        {"select all", 1, QStringLiteral("Select all"), {"hello world"}, QStringLiteral("pasted")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFixture s(noteBoard("hello world"));
        editNote(s);
        if (c.zoom != 1) s.canvas()->zoomBy(c.zoom);
        s.settle();
        s.canvas()->repaint();
        NoteBodyEditor* editor = s.canvas()->noteEditor();
        QGraphicsView* view = s.canvas()->noteView();
        ASSERT_NE(editor, nullptr);
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        present::DocumentEditorView& document = editor->editor();
        ASSERT_FALSE(document.currentField().empty());
        // A word, or everything.
        if (c.action == QStringLiteral("Select all")) {
            const present::EditorField* field = document.state().fieldById(document.currentField());
            ASSERT_NE(field, nullptr);
            document.select(*field, 0, *field, 5);
        } else {
            document.selectAll();
        }
        s.settle();
        const QRectF field = *document.fieldRect(document.currentField());
        const QPoint at = onView(*view, *editor, field.center());
        const QPoint global = view->viewport()->mapToGlobal(at);
        // The platform's right click: a press, the context menu event, the release.
        sendMouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::RightButton);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, global);
        QApplication::sendEvent(view->viewport(), &menuEvent);
        sendMouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton);
        s.settle();
        QMenu* menu = document.menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        // A window of its own on the screen, not drawn into the note's scene.
        EXPECT_TRUE(menu->isWindow());
        EXPECT_EQ(menu->graphicsProxyWidget(), nullptr);
        EXPECT_EQ(menu->geometry().topLeft(), global);
        // Still editing with the menu open.
        EXPECT_TRUE(s.canvas()->editingId().has_value());
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == c.action) chosen = action;
        ASSERT_NE(chosen, nullptr);
        chosen->trigger();
        s.settle();
        EXPECT_EQ(paragraphs(s), c.paragraphs);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
        EXPECT_TRUE(s.canvas()->editingId().has_value());
        if (c.action == QStringLiteral("Select all")) {
            // The menu again, over the whole text: its copy takes all of it.
            ASSERT_NE(document.menu(), nullptr);
            EXPECT_TRUE(document.menu()->isVisible());
            for (QAction* action : document.menu()->actions())
                if (action->text() == QStringLiteral("Copy")) action->trigger();
            s.settle();
            EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello world"));
        }
        s.settle();
    }
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

/// A paragraph of words of many lengths, different for each seed.
std::string wordsOf(unsigned seed) {
    std::string text;
    for (int word = 0; word < 40; ++word) {
        seed = seed * 1103515245u + 12345u;
        const int length = 1 + static_cast<int>((seed >> 16) % 9);
        if (!text.empty()) text += ' ';
        for (int i = 0; i < length; ++i) text += static_cast<char>('a' + (seed >> (i % 8)) % 26);
    }
    return text;
}

TEST(NoteInPlace, OnAnAutosnapBoardTheEditorBreaksLinesAtTheCardsExactWidth) {
    CardData data = *testing::placed("n", 0, 0, 270, 400, CardKind::note);
    data.body = NoteBody::fromText("x");
    BoardChanges grid;
    grid.layout = BoardLayout::grid;
    // Three columns share the width: a column is a fraction of a unit wide at most window widths.
    std::vector<OskelCard> cards{OskelCard(std::move(data))};
    for (const char* other : {"o1", "o2"}) {
        CardData more = *testing::placed(other, 0, 0, 270, 200, CardKind::note);
        more.order = 1;
        cards.emplace_back(std::move(more));
    }
    const OskelBoard board = testing::boardOf("home", "Home", std::move(cards)).copyWith(grid);
    // A window width at which the packed card's body is a fraction of a unit wide.
    std::unique_ptr<ScreenFixture> s;
    double width = 0;
    for (int window = 1000; window < 1040 && !s; ++window) {
        auto tried = std::make_unique<ScreenFixture>(board, InterfacePreference{}, QSize(window, 800));
        ASSERT_TRUE(tried->canvas()->autosnap());
        for (const OskelCard& shown : tried->canvas()->shownCards()) {
            if (shown->id != "n") continue;
            width = CardPainter::noteBodyRect(shown)->width();
            if (width - std::floor(width) > 0.2) s = std::move(tried);
        }
    }
    ASSERT_TRUE(s) << "no window width gives a fractional card width";
    // A text whose lines break otherwise at the width rounded down.
    std::optional<NoteBody> body;
    for (unsigned seed = 1; seed < 400 && !body; ++seed) {
        const NoteBody candidate = NoteBody::fromText(wordsOf(seed));
        if (viewLines(candidate, width) != viewLines(candidate, std::floor(width))) body = candidate;
    }
    ASSERT_TRUE(body) << "no text breaks differently a fraction of a unit narrower";
    CardChanges changes;
    changes.body = Change<NoteBody>(*body);
    s->controller->updateCard(s->controller->currentCard("n").copyWith(changes), false);
    s->settle();
    const OskelCard* shown = nullptr;
    const std::vector<OskelCard> shownCards = s->canvas()->shownCards();
    for (const OskelCard& card : shownCards)
        if (card->id == "n") shown = &card;
    ASSERT_NE(shown, nullptr);
    // Not scrolled: the packed card lies where it is drawn.
    const QPointF at((*shown)->x + (*shown)->w / 2, (*shown)->y + (*shown)->h / 2);
    for (int i = 0; i < 2; ++i) {
        sendMouse(s->canvas(), QEvent::MouseButtonPress, at);
        s->gestureMs += 40;
        sendMouse(s->canvas(), QEvent::MouseButtonRelease, at);
        s->gestureMs += 40;
    }
    s->settle();
    NoteBodyEditor* editor = s->canvas()->noteEditor();
    ASSERT_NE(editor, nullptr);
    s->canvas()->repaint();
    editor->editor().scheduleFrame();
    editor->editor().frameNow();
    EXPECT_EQ(editorLines(editor->editor()), viewLines(*body, width));
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

TEST(NoteFullScreen, TheFullToolbarStandsInOneRowAtTheTopOfTheNote) {
    ScreenFixture s(noteBoard("hello"));
    s.screen->_showFullScreenEditor(s.controller->currentCard("n"));
    s.settle();
    FullScreenEditor* page = OverlayLayer::shownOver<FullScreenEditor>(s.screen->window());
    ASSERT_NE(page, nullptr);
    NoteBodyEditor* editor = page->noteEditor();
    ASSERT_NE(editor, nullptr);
    editor->editor().scheduleFrame();
    editor->editor().frameNow();
    s.settle();
    const std::vector<QToolButton*> buttons = editor->editor().toolbarWidgets();
    ASSERT_FALSE(buttons.empty());
    for (QToolButton* button : buttons) {
        SCOPED_TRACE(button->toolTip().toStdString());
        const QRect at(button->mapTo(editor, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(at.top(), 0);
        EXPECT_GE(at.height(), static_cast<int>(1.6 * 1.5 * 14));
        EXPECT_TRUE(editor->rect().contains(at));
    }
    page->finish(0);
    s.settle();
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

/// What the window shows now: the picture its frames left, as drawn part by part.
QImage windowPicture(QWidget& window) {
    QBackingStore* store = window.backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(device)->copy(QRect(QPoint(0, 0), window.size())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

/// Where two pictures of one size differ by more than `tolerance` in some channel.
QRect differingBeyond(const QImage& a, const QImage& b, int tolerance) {
    QRect where;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            if (d > tolerance) where |= QRect(x, y, 1, 1);
        }
    }
    return where;
}

QImage canvasPicture(const BoardCanvas& canvas) {
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.paintCanvas(painter, QSizeF(canvas.size()));
    return image;
}

/// The same board, selection, view and edited card on a canvas that keeps nothing yet.
QImage freshCanvasPicture(ScreenFixture& s) {
    BoardCanvas fresh;
    fresh.setTheme(s.screen->theme());
    fresh.resize(s.canvas()->size());
    fresh.viewport() = s.canvas()->viewport();
    fresh.setBoard(s.controller->board(), std::set<std::string>(s.controller->selection().begin(), s.controller->selection().end()));
    fresh.setEditing(s.canvas()->editingId());
    return canvasPicture(fresh);
}

/// The window drawn afresh, every widget whole.
QImage freshPicture(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Keys typed into a note edited in place draw only what they change; the window's picture after each
// step is the one drawn afresh, also when the card changes from elsewhere under the open editor.
TEST(NoteInPlace, TheWindowAfterEachEditShowsWhatAFreshDrawingShows) {
    ScreenFixture s(noteBoard("hello\n\nsecond paragraph of the note"));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    ASSERT_FALSE(windowPicture(*s.screen).isNull()) << "no picture of the window to compare";
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const auto outside = [&s](CardChanges changes) {
        s.controller->updateCard(s.controller->currentCard("n").copyWith(changes), false);
    };
    const std::vector<Step> steps = {
        {"as opened", [] {}},
        {"a key", [&] { type(s, "x"); }},
        {"a word", [&] { type(s, "yz w"); }},
        {"a new paragraph", [&] { press(s, Qt::Key_Return); }},
        {"a key in it", [&] { type(s, "q"); }},
        {"backspace", [&] { press(s, Qt::Key_Backspace); }},
        {"backspace joining paragraphs", [&] { press(s, Qt::Key_Backspace); press(s, Qt::Key_Backspace); }},
        {"another colour from elsewhere", [&] { outside({.color = std::string("emerald")}); }},
        {"a key after it", [&] { type(s, "k"); }},
        {"another title from elsewhere", [&] { outside({.title = std::string("Renamed")}); }},
        {"another body from elsewhere", [&] { outside({.body = Change<NoteBody>(NoteBody::fromText("arrived"))}); }},
        {"keys after it", [&] { type(s, "ab"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        s.settle();
        const QImage shown = windowPicture(*s.screen);
        const QImage fresh = freshPicture(*s.screen);
        ASSERT_EQ(shown.size(), fresh.size());
        // Drawing part by part and drawing whole round a little differently where the editor lets the card
        // show through; a stale picture differs by far more.
        const QRect stale = differingBeyond(shown, fresh, 3);
        EXPECT_TRUE(stale.isEmpty()) << stale.x() << "," << stale.y() << " " << stale.width() << "x" << stale.height();
        // The canvas from what it keeps (its cards' pictures) is the canvas of a new painter.
        const QRect unlike = differingBeyond(canvasPicture(*s.canvas()), freshCanvasPicture(s), 3);
        EXPECT_TRUE(unlike.isEmpty()) << unlike.x() << "," << unlike.y() << " " << unlike.width() << "x" << unlike.height();
    }
}

}  // namespace
}  // namespace oskel

#include "ui/chrome/chrome_shadow.hpp"
#include "ui/screen/selection_hud.hpp"

namespace oskel {
namespace {

/// Counts the canvas's paints that reach beyond a rectangle, below the top bar (whose save indicator
/// turns while a save waits).
class PaintsBeyond : public QObject {
public:
    PaintsBeyond(QWidget* watched, std::function<QRect()> within) : _within(std::move(within)) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const QRect below(0, 80, static_cast<QWidget*>(watched)->width(), static_cast<QWidget*>(watched)->height());
        for (const QRect& part : static_cast<QPaintEvent*>(event)->region())
            if (part.intersects(below) && !_within().contains(part.intersected(below))) {
                ++count;
                break;
            }
        return false;
    }

private:
    std::function<QRect()> _within;
};

// A key typed into the selected note changes only what the editor shows: the selection's toolbar (and
// its shadow) stays as it was made, and nothing of the canvas beyond the editor is drawn again; a
// change of the card itself still draws the canvas.
TEST(NoteInPlace, TypingKeepsTheSelectionsToolbarAndDrawsTheCanvasOnlyUnderTheEditor) {
    ScreenFixture s(noteBoard("hello"));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    const QPointer<SelectionHud> hud = s.screen->findChild<SelectionHud*>();
    ASSERT_TRUE(hud);
    const QPointer<ChromeShadow> shadow = s.screen->findChild<ChromeShadow*>();
    PaintsBeyond beyond(s.canvas(), [&s] { return s.canvas()->noteView()->geometry(); });
    type(s, "abc");
    s.settle();
    EXPECT_EQ(paragraphs(s), (std::vector<std::string>{"helloabc"}));
    EXPECT_TRUE(hud);
    EXPECT_EQ(s.screen->findChild<SelectionHud*>(), hud.data());
    EXPECT_EQ(s.screen->findChild<ChromeShadow*>(), shadow.data());
    EXPECT_EQ(beyond.count, 0);
    s.controller->updateCard(s.controller->currentCard("n").copyWith({.color = std::string("amber")}), false);
    s.settle();
    EXPECT_GT(beyond.count, 0);
}

}  // namespace
}  // namespace oskel
