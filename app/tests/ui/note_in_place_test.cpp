// A note's body edited in place: the note editor lying over the card, under the canvas's zoom, its focus,
// typing, its lines and changes from elsewhere.
#include <gtest/gtest.h>

#include "note_in_place_fixture.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;
using namespace testing::in_place;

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

// A note opened by a double-click takes keys at its end also when that end lies below the card, in a
// block the editor had not drawn yet.
TEST(NoteInPlace, ANoteOpenedWithItsEndBelowTheCardTakesKeysThere) {
    for (const int count : {3, 20, 100}) {
        SCOPED_TRACE(count);
        std::string text;
        for (int i = 0; i < count; ++i)
            text += (i ? "\n\n" : "") + std::string("Line ") + std::to_string(i) + " of a long pasted text, with a few words to wrap on the card once.";
        ScreenFixture s(noteBoard(text));
        editNote(s);
        ASSERT_NE(s.canvas()->noteEditor(), nullptr);
        s.settle();
        EXPECT_FALSE(s.canvas()->noteEditor()->editor().currentField().empty());
        type(s, "QQ");
        const std::vector<std::string> shown = paragraphs(s);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(count));
        EXPECT_TRUE(shown.back().ends_with("once.QQ")) << shown.back();
    }
}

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
