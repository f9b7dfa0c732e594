// How the note edited in place looks: its blocks' backgrounds, its tables' cells, its toolbars and theme.
#include <gtest/gtest.h>

#include "note_in_place_fixture.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;
using namespace testing::in_place;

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
