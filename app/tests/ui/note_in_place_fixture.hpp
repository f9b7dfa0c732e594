#pragma once

// The notes edited in place: the board with its one note, and the gestures and places the tests use.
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
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/screen/selection_hud.hpp"

namespace oskel::testing::in_place {

inline constexpr double kNoteX = 100, kNoteY = 100, kNoteW = 270, kNoteH = 220;

inline OskelBoard noteBoard(const std::string& text) {
    CardData data = *testing::placed("n", kNoteX, kNoteY, kNoteW, kNoteH, CardKind::note);
    data.title = "Plan";
    data.body = NoteBody::fromText(text);
    return testing::boardOf("home", "Home", {OskelCard(std::move(data))});
}

inline QPointF screenOf(ScreenFixture& s, QPointF board) { return s.canvas()->viewport().toScreen(board); }

/// Double-clicks the note's body.
inline void editNote(ScreenFixture& s) {
    const OskelCard card = s.controller->currentCard("n");
    s.doubleClick(screenOf(s, {card->x + card->w / 2, card->y + card->h / 2}));
}

/// Types into whatever holds the keyboard focus, as the keyboard would.
inline void type(ScreenFixture& s, const QString& text) { s.type(text); }

inline void press(ScreenFixture& s, int key) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(focused, &event);
    s.settle();
}

inline std::vector<std::string> paragraphs(ScreenFixture& s) {
    return s.controller->currentCard("n").noteBody().paragraphs();
}

/// Where the editor must lie: the note's body under the viewport, in screen pixels.
inline QRect expectedPlace(ScreenFixture& s) {
    const OskelCard card = s.controller->currentCard("n");
    const QRectF body = *CardPainter::noteBodyRect(card);
    const double k = s.canvas()->viewport().scale;
    const QPointF origin = screenOf(s, {card->x, card->y});
    return QRectF(origin + body.topLeft() * k, QSizeF(std::floor(body.width()), std::floor(body.height())) * k)
        .toAlignedRect();
}

/// Where a widget of the open editor stands on the canvas.
inline QRect onCanvas(ScreenFixture& s, const QWidget* w) {
    const QPoint inEditor = w->mapTo(s.canvas()->noteEditor(), QPoint(0, 0));
    const QGraphicsView* view = s.canvas()->noteView();
    const QPoint at = view->mapTo(s.canvas(), view->mapFromScene(QPointF(inEditor)));
    return QRectF(at, QSizeF(w->size()) * s.canvas()->viewport().scale).toAlignedRect();
}

/// Where the editor's text stands on the canvas: the body's visible area.
inline QRect textOnCanvas(ScreenFixture& s) {
    present::DocumentEditorView& view = s.canvas()->noteEditor()->editor();
    return onCanvas(s, view.body()->parentWidget());
}

}  // namespace oskel::testing::in_place
