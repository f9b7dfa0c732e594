// The keys and menus of a note edited in place: the palette's key and the context menu.
#include <gtest/gtest.h>

#include "note_in_place_fixture.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;
using namespace testing::in_place;

// Null when no palette lies over the screen's window, so the tests use it both to expect the
// palette and to expect its absence.
CommandPalette* paletteShown(ScreenFixture& s) { return OverlayLayer::shownOver<CommandPalette>(s.screen->window()); }

// Sends the press straight to the widget that holds the focus, with the modifiers and text the
// fixture's press() leaves out. A failed assertion here returns from this helper but not from the
// calling test, which goes on to its own checks.
void pressWith(ScreenFixture& s, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(focused, &event);
    s.settle();
}

// Each case starts on a fresh board with a second card and checks three things after one key
// press: whether the palette opened, what the note's text became, and that the board kept its
// cards and its place.
TEST(NoteInPlace, OnlyThePalettesKeyGoesFromTheNoteToTheBoard) {
    enum class Where { field, gap };
    struct Case {
        const char* what;
        Where where;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The text the key event carries beside its key code. Ctrl+K carries the control character
        // 0x0b, as K is the eleventh letter; the note's text must not gain it.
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
        // Another card is selected before the note is opened, so the board has held a selection
        // that its own Delete could act on.
        s.controller->select("o");
        editNote(s);
        NoteBodyEditor* editor = s.canvas()->noteEditor();
        ASSERT_NE(editor, nullptr);
        if (c.where == Where::gap) {
            editor->editor().enterGap(present::Path{std::string("content")}, 0, false);
            s.settle();
            // Without this check the gap case could pass with the caret still in the field,
            // repeating the first case.
            ASSERT_TRUE(editor->editor().gap().has_value());
        }
        // A copy taken before the key press, so a later move of the live viewport shows up as a
        // difference.
        const Viewport before = s.canvas()->viewport();
        pressWith(s, c.key, c.modifiers, c.text);
        EXPECT_EQ(paletteShown(s) != nullptr, c.palette);
        // Double-clicking leaves the caret after the last letter: "g" gives "hellog", and Delete
        // finds nothing to remove from "hello".
        EXPECT_EQ(paragraphs(s), c.paragraphs);
        // The board's own shortcuts stay out: both cards are there and the view did not move.
        EXPECT_TRUE((*s.controller->board())->nodes.find("o"));
        EXPECT_TRUE((*s.controller->board())->nodes.find("n"));
        EXPECT_EQ(s.canvas()->viewport().offset, before.offset);
        if (CommandPalette* palette = paletteShown(s)) palette->finish(-1);
        s.settle();
    }
}

// Here the editor's own body holds the focus, not a graphics view as on the canvas, so the key
// takes a different route to the palette.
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
    // Offset 5 is the end of "hello", so the Delete pressed below has no letter after the caret.
    view.caretTo(ids.front(), 5);
    s.settle();
    ASSERT_EQ(QApplication::focusWidget(), view.body());
    // Pressed before Ctrl+K, while no palette is open, so that a palette found here could come
    // from this key alone.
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
    // The point goes from body to editor, through the editor's proxy into the scene, then to the
    // viewport, where the view's zoom is applied. The editor must be the widget the proxy holds,
    // and the point is rounded to whole pixels at the first step.
    const QPointF inEditor = editor.editor().body()->mapTo(&editor, inBody.toPoint());
    return view.mapFromScene(editor.graphicsProxyWidget()->mapToScene(inEditor));
}

TEST(NoteInPlace, TheContextMenuOpensAtThePointerAndItsActionsWork) {
    struct Case {
        const char* what;
        double zoom;
        QString action;
        std::vector<std::string> paragraphs;
        // Copy and Cut replace the "pasted" put there beforehand; Paste and Select all leave it.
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
        // The clipboard is shared by the whole application and outlives each fixture. Without this
        // reset, the Cut case would find "hello world" left by the Copy case and pass without
        // writing anything.
        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        present::DocumentEditorView& document = editor->editor();
        ASSERT_FALSE(document.currentField().empty());
        // A word, or everything.
        if (c.action == QStringLiteral("Select all")) {
            const present::EditorField* field = document.state().fieldById(document.currentField());
            ASSERT_NE(field, nullptr);
            // Selects "hello" out of "hello world", so that Select all has something left to
            // extend.
            document.select(*field, 0, *field, 5);
        } else {
            document.selectAll();
        }
        s.settle();
        const QRectF field = *document.fieldRect(document.currentField());
        const QPoint at = onView(*view, *editor, field.center());
        // Taken from the same point as the mouse events, in screen coordinates, to compare with
        // the menu's top left corner below.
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
        // Stays null when no action carries the case's exact text, so a renamed menu entry fails
        // here.
        ASSERT_NE(chosen, nullptr);
        chosen->trigger();
        s.settle();
        EXPECT_EQ(paragraphs(s), c.paragraphs);
        EXPECT_EQ(QApplication::clipboard()->text(), c.clipboard);
        EXPECT_TRUE(s.canvas()->editingId().has_value());
        // Select all changes neither the text nor the clipboard, so the checks above can't tell
        // whether it worked. Copying afterwards does: the old selection would give "hello", the
        // full one "hello world".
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
