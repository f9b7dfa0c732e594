// The note editor in a card of the size a new note gets: the toolbar, the link row, the table menu and
// the text each keep their own room, and every popup opens inside the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <map>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/document/rich_text.hpp>

#include "screen_fixture.hpp"
#include "velto_note.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;


// The tests find their fields by exact text, such as "Line two", "Tent" and "120", so each text
// here occurs once. The table starts with one row of two cells, the number that the row count at
// the end of the table menu test builds on.
const char* const kParagraphsAndTable = R"(content [ { block :paragraph, content [ "Line one" ] },
    { block :paragraph, content [ "Line two" ] }, { block :paragraph, content [ "Line three" ] },
    { block :table, name [ "" ], children [
        { block :table-row, children [
            { block :table-cell, children [ { block :paragraph, content [ "Tent" ] } ] },
            { block :table-cell, children [ { block :paragraph, content [ "120" ] } ] } ] } ] },
    { block :paragraph, content [ "Line four" ] }, { block :paragraph, content [ "Line five" ] } ])";

/// A board holding one note of a new note's size at (x, y), and the screen over it.
std::unique_ptr<ScreenFixture> screenWith(double x, double y, QSize window = {1000, 800}) {
    // The size comes from the card defaults and is not written out here, so the tests keep
    // measuring the room a new note has if those defaults change.
    const CardDefaults& size = cardDefaults(CardKind::note);
    // openEditor looks the card up by this id, "n".
    CardData data = *testing::placed("n", x, y, size.w, size.h, CardKind::note);
    data.title = "Plan";
    data.body = testing::veltoNoteBody(kParagraphsAndTable);
    return std::make_unique<ScreenFixture>(testing::boardOf("home", "Home", {OskelCard(std::move(data))}),
                                           InterfacePreference{}, window);
}

// Opens the note as a user does, by a double click on the card's centre, mapped from board to
// screen coordinates. The returned view belongs to the canvas's note editor, so the fixture must
// outlive every use of it.
present::DocumentEditorView& openEditor(ScreenFixture& s) {
    const OskelCard card = s.controller->currentCard("n");
    s.doubleClick(s.canvas()->viewport().toScreen({card->x + card->w / 2, card->y + card->h / 2}));
    NoteBodyEditor* editor = s.canvas()->noteEditor();
    EXPECT_NE(editor, nullptr);
    return editor->editor();
}

// Matches the whole text of a field, not a part, and gives the first match in the state's order,
// or null, which callers assert against before use.
const present::EditorField* fieldWith(present::DocumentEditorView& view, const std::u16string& text) {
    for (const present::EditorField* field : view.state()._order())
        if (field->model.text == text) return field;
    return nullptr;
}

/// Waits until the toolbar answers for where the caret is.
bool toolbarSettles(ScreenFixture& s, present::DocumentEditorView& view, const std::function<bool()>& ready) {
    // Polls for up to 20 seconds. Each poll schedules and runs a frame by hand, so what `ready`
    // reads is up to date. A timeout records the toolbar's state and returns false, which the
    // callers' ASSERT_TRUE turns into the end of the test.
    const bool done = QTest::qWaitFor(
        [&] {
            view.scheduleFrame();
            view.frameNow();
            return ready();
        },
        20000);
    s.settle();
    if (!done) {
        std::string labels;
        // An enabled button is marked "+", a disabled one "-", as in "Link+ Table- ".
        for (const auto& b : view.toolbar()) labels += b.label + (b.enabled ? "+ " : "- ");
        ADD_FAILURE() << "current " << view.currentField() << " asked " << view.offersAsked() << " offers "
                      << view.offers().has_value() << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " : " << labels;
    }
    return done;
}

// With `enabled` left false a disabled button counts too; with true only a button that can be
// pressed does.
bool hasButton(present::DocumentEditorView& view, const std::string& label, bool enabled = false) {
    for (const present::ToolButton& button : view.toolbar())
        if (button.label == label && (!enabled || button.enabled)) return true;
    return false;
}

// Pairs the toolbar's descriptions with its widgets by index, so both lists must be in the same
// order. Null when no button has the label or no widget stands at its index.
QToolButton* buttonWidget(present::DocumentEditorView& view, const std::string& label) {
    const std::vector<present::ToolButton> buttons = view.toolbar();
    const std::vector<QToolButton*> widgets = view.toolbarWidgets();
    for (std::size_t i = 0; i < buttons.size() && i < widgets.size(); ++i)
        if (buttons[i].label == label) return widgets[i];
    return nullptr;
}

QScrollArea* chromeScroll(present::DocumentEditorView& view) {
    // The search goes through all descendants. The text's scroll area is told apart by holding the
    // body; the first other one is taken as the chrome.
    for (QScrollArea* scroll : view.findChildren<QScrollArea*>())
        if (scroll->widget() != view.body()) return scroll;
    return nullptr;
}

// The view must be an ancestor of the widget, as mapTo requires. Rectangles of widgets with
// different parents can then be compared.
QRect inEditor(QWidget* widget, present::DocumentEditorView& view) {
    return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
}

/// The part of the chrome the user sees, and the text's viewport, in the editor's coordinates.
void expectTextBelowTheChrome(present::DocumentEditorView& view) {
    // A failed assertion here leaves only this helper, not the test that called it.
    QScrollArea* chrome = chromeScroll(view);
    ASSERT_NE(chrome, nullptr);
    const QRect bar = inEditor(chrome->viewport(), view);
    // The body's parent is the viewport it scrolls in. The body itself may be taller than what is
    // visible, and would then seem to overlap the toolbar.
    const QRect text = inEditor(view.body()->parentWidget(), view);
    EXPECT_FALSE(bar.intersects(text)) << "toolbar " << bar.top() << ".." << bar.bottom() << ", text " << text.top() << ".."
                                       << text.bottom();
    // QRect's bottom is its last row: a bar 40 high at 0 ends at 39, so the text may start at 40.
    // This also rules out a text area beside or above the bar, which not overlapping alone would
    // allow.
    EXPECT_GE(text.top(), bar.bottom() + 1);
    EXPECT_GT(text.height(), 0);
}

// In global coordinates, like the geometry of a top-level menu, so the two can be compared
// directly.
QRect windowOnScreen(ScreenFixture& s) {
    QWidget* window = s.screen->window();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

TEST(NoteRoom, TheLinkRowOpensInSightAndTheTextStaysBelowTheChrome) {
    auto s = screenWith(100, 100);
    present::DocumentEditorView& view = openEditor(*s);
    ASSERT_TRUE(toolbarSettles(*s, view, [&] { return view.offers().has_value(); }));
    expectTextBelowTheChrome(view);
    const present::EditorField* two = fieldWith(view, u"Line two");
    ASSERT_NE(two, nullptr);
    // Offsets 5 to 8 cover "two", after the five characters of "Line ".
    view.select(*two, 5, *two, 8);
    // A click on a disabled button does nothing, so wait until the selection has enabled it.
    ASSERT_TRUE(toolbarSettles(*s, view, [&] { return hasButton(view, "Link", true); }));
    QToolButton* link = buttonWidget(view, "Link");
    ASSERT_NE(link, nullptr);
    link->click();
    s->settle();
    view.frameNow();
    s->settle();
    ASSERT_TRUE(view.linkRowShown());
    // The destination field lies inside the part of the chrome that is drawn.
    QScrollArea* chrome = chromeScroll(view);
    ASSERT_NE(chrome, nullptr);
    QLineEdit* field = view.linkField();
    // Mapped to the viewport and not to the scrolled content, so a field scrolled out of sight
    // fails.
    const QRect shown(field->mapTo(chrome->viewport(), QPoint(0, 0)), field->size());
    EXPECT_TRUE(chrome->viewport()->rect().contains(shown))
        << "link field at " << shown.top() << ".." << shown.bottom() << " of " << chrome->viewport()->height();
    expectTextBelowTheChrome(view);
    // Typed into and applied, the link is on the word.
    QTest::keyClicks(field, QStringLiteral("https://example.org"));
    QTest::keyClick(field, Qt::Key_Return);
    s->settle();
    EXPECT_FALSE(view.linkRowShown());
    // CBOR keeps text as plain UTF-8, so the address can be searched for in the encoded bytes.
    const auto bytes = present::encodeCbor(view.state().document());
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("https://example.org"), std::string::npos);
}

TEST(NoteRoom, ToolbarButtonsKeepTheirPlacesAsTheCaretGoesBetweenAParagraphAndATable) {
    auto s = screenWith(100, 100);
    present::DocumentEditorView& view = openEditor(*s);
    const auto placesNow = [&] {
        std::map<std::string, QRect> places;
        const std::vector<present::ToolButton> buttons = view.toolbar();
        const std::vector<QToolButton*> widgets = view.toolbarWidgets();
        for (std::size_t i = 0; i < buttons.size() && i < widgets.size(); ++i) places[buttons[i].label] = inEditor(widgets[i], view);
        return places;
    };
    const present::EditorField* one = fieldWith(view, u"Line one");
    const present::EditorField* cell = fieldWith(view, u"Tent");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(cell, nullptr);
    // The ids are copied so that the loop does not depend on field pointers staying valid across
    // frames.
    const std::string oneId = one->id, cellId = cell->id;
    view.caretTo(oneId, 2);
    ASSERT_TRUE(toolbarSettles(*s, view, [&] { return hasButton(view, "Heading 1", true); }));
    const std::map<std::string, QRect> inParagraph = placesNow();
    // Two empty maps would compare equal, so make sure the buttons were really found.
    ASSERT_TRUE(inParagraph.count("Bulleted list"));
    for (const char* step : {"cell", "paragraph", "cell"}) {
        SCOPED_TRACE(step);
        const bool toCell = std::string(step) == "cell";
        // Each step moves to the other kind of field, so the state left by the step before cannot
        // satisfy the wait below.
        view.caretTo(toCell ? cellId : oneId, 1);
        // In a cell no heading is offered (its button stands disabled); in a paragraph it is again.
        ASSERT_TRUE(toolbarSettles(*s, view, [&] { return hasButton(view, "Heading 1", true) != toCell; }));
        // Comparing whole maps catches a button that moved, changed size, vanished or was added.
        EXPECT_EQ(placesNow(), inParagraph);
        expectTextBelowTheChrome(view);
    }
}

TEST(NoteRoom, TheTableMenuOpensAsAWindowOfItsOwnInsideTheBoardWindow) {
    struct Case {
        const char* where;
        double x, y;
    };
    // In the open, and against the window's right and bottom edges (window 800 × 600).
    const Case cases[] = {{"in the open", 100, 100}, {"at the right edge", 800 - 262, 100}, {"at the bottom", 100, 600 - 192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        auto s = screenWith(c.x, c.y, {800, 600});
        present::DocumentEditorView& view = openEditor(*s);
        const present::EditorField* cell = fieldWith(view, u"120");
        ASSERT_NE(cell, nullptr);
        view.caretTo(cell->id, 1);
        // The flag is awaited as well because "Add row" is triggered below.
        ASSERT_TRUE(toolbarSettles(*s, view, [&] { return hasButton(view, "Table", true) && view.tableFlagsNow().addRow; }));
        QToolButton* table = buttonWidget(view, "Table");
        ASSERT_NE(table, nullptr);
        table->click();
        s->settle();
        QMenu* menu = view.tableMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        // Not drawn into the note's scene, where the card's edges cut it off.
        EXPECT_TRUE(menu->isWindow());
        // A widget embedded in a graphics scene can still report itself a window; only the missing
        // proxy shows that it is not embedded.
        EXPECT_EQ(menu->graphicsProxyWidget(), nullptr);
        const QRect window = windowOnScreen(*s);
        EXPECT_TRUE(window.contains(menu->geometry()))
            << "menu " << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->geometry().width() << "×"
            << menu->geometry().height();
        // Its items work from there.
        QAction* addRow = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Add row")) addRow = action;
        ASSERT_NE(addRow, nullptr);
        addRow->trigger();
        s->settle();
        view.frameNow();
        // The menu is gone once an item is used, so neither `menu` nor its actions may be touched
        // from here on.
        EXPECT_EQ(view.tableMenu(), nullptr);
        std::size_t cells = 0;
        for (const present::EditorField* field : view.state()._order())
            if (field->model.path.size() > 6) ++cells;
        // Fields with long paths are taken as those nested in table cells: one row of two, plus
        // the added row, makes 2 × 2 = 4.
        EXPECT_GE(cells, 4u);
    }
}

}  // namespace
}  // namespace oskel
