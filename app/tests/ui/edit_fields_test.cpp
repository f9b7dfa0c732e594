// The fields laid over a card edited in place, for the kinds without a header row, and how the
// painter leaves their place free.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

#include "every_kind.hpp"
#include "support/image_difference.hpp"
#include "support/pointer_input.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/chrome/emoji_font.hpp"

namespace oskel {
namespace {

// A board point p appears at kOffset + p * kZoom, so (50, 40) lands at (110, 100). With a zoom
// other than 1 and a shift other than 0, a field placed without either misses its expected
// rectangle.
constexpr double kZoom = 2.0;
const QPointF kOffset(10, 20);

OskelCard contactCard(double x, double y, bool rolled = false) {
    CardChanges changes;
    OrderedMap<std::string> fields;
    // Out of the editor's order, with a key the editor does not show.
    fields.set("phone", "1");
    fields.set("email", "a@x");
    fields.set("twitter", "@ada");
    changes.fields = fields;
    changes.rolled = rolled;
    return sampleCard("contact", CardKind::contact, x, y, 270, 200, "Ada").copyWith(changes);
}

/// How far apart the field's first two lines stand.
double linePitch(QTextEdit* field) {
    // Measures from the top of block 0 to the top of block 1, so the text needs at least two lines
    // and a first line that does not wrap. A contact's field has a line for each of its eight
    // keys.
    QTextDocument* document = field->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    return layout->blockBoundingRect(document->findBlockByNumber(1)).top() -
           layout->blockBoundingRect(document->findBlockByNumber(0)).top();
}

// Shows a canvas with one card of each of five kinds and records what its hooks report in calls,
// as strings in the order they came. The hooks only record: a reported stop does not close the
// fields, so a test that wants them closed calls setEditing(std::nullopt) itself.
class EditFieldsFixture : public testing::Test {
protected:
    void SetUp() override {
        BoardData data;
        data.id = "b";
        CardChanges nested;
        nested.count = 3;
        data.nodes.set("ink", sampleCard("ink", CardKind::ink, 50, 40, 220, 130, "Sketch"));
        data.nodes.set("board", sampleCard("board", CardKind::board, 300, 40, 170, 150, "Garden").copyWith(nested));
        data.nodes.set("shape", sampleCard("shape", CardKind::shape, 50, 200, 180, 110, "Start"));
        data.nodes.set("contact", contactCard(250, 200));
        data.nodes.set("note", sampleCard("note", CardKind::note, 50, 330, 180, 110, "Plan"));
        board.emplace(std::move(data));
        canvas.resize(1200, 1000);
        canvas.viewport().size = QSizeF(1200, 1000);
        canvas.viewport().setViewport(kOffset, kZoom);
        CanvasHooks hooks;
        hooks.titleChanged = [this](const std::string& id, const QString& title) {
            calls.push_back("title " + id + " " + title.toStdString());
        };
        hooks.fieldsChanged = [this](const std::string& id, const QString& text) {
            calls.push_back("fields " + id + " " + text.toStdString());
        };
        hooks.stopEditing = [this] { calls.push_back("stop"); };
        hooks.abandonEditing = [this] { calls.push_back("abandon"); };
        hooks.clearSelection = [] {};
        hooks.select = [](const std::string&, bool) {};
        canvas.setHooks(hooks);
        canvas.setBoard(board, {});
        canvas.show();
        // hasFocus is true only in the active window, so the focus checks need this.
        QApplication::setActiveWindow(&canvas);
    }

    // Reads the fixture's own board, not the canvas's, and dereferences without a check, so the id
    // must be on it. A test that gives the canvas another board has to update board as well if it
    // goes on using card or onScreen for what changed.
    const OskelCard& card(const std::string& id) const { return *(*board)->nodes.find(id); }
    /// Where a rectangle in a card's own units lands on the screen.
    QRect onScreen(const std::string& id, QRectF local) const {
        // For example, (36, 10) in the contact at (250, 200) is board point (286, 210) and lands
        // at (582, 440); a width of 198 becomes 396. toAlignedRect rounds outwards to whole
        // pixels.
        const OskelCard& c = card(id);
        return QRectF(kOffset + (QPointF(c->x, c->y) + local.topLeft()) * kZoom, local.size() * kZoom).toAlignedRect();
    }
    void key(QWidget* target, int code, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        QApplication::sendEvent(target, &press);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    BoardCanvas canvas;
    std::optional<OskelBoard> board;
    std::vector<std::string> calls;
};

TEST_F(EditFieldsFixture, EachKindsFieldLiesWhereItsLayoutPutsItScaledWithTheZoom) {
    // The nested board's column: the 44 tile, a gap of 8, the field, the card count in the small label.
    QFont small(QStringLiteral("Arial"));
    // The label's height depends on the fonts present, so it is measured with the label's own
    // settings instead of being written down as a number.
    small.setFamilies(textFamilies());
    small.setPixelSize(11);
    small.setWeight(QFont::Medium);
    const double column = 44 + 8 + kTitleFieldHeight + QFontMetricsF(small).height();
    // The middle of the 150 high card is at 75; half the column up from there is the tile's top,
    // and the 44 tile and the gap of 8 make the 52 down to the field.
    const double boardFieldTop = 150.0 / 2 - column / 2 + 52;

    enum class Field { title, inPlace };
    struct Case {
        const char* name;
        std::string id;
        Field field;
        QRectF local;
    };
    // The contact's title runs from 36 to 270 - 12 - 24 = 234, so it is 198 wide, and its in-place
    // field is 244 by 146 starting at (14, 42).
    const Case cases[] = {
        {"ink: top left, 6 around", "ink", Field::title, {6, 6, 220 - 12, kTitleFieldHeight}},
        {"nested board: in the centred column", "board", Field::title, {8, boardFieldTop, 170 - 16, kTitleFieldHeight}},
        {"shape: centred, 16 around", "shape", Field::title, {16, 110.0 / 2 - kTitleFieldHeight / 2, 180 - 32, kTitleFieldHeight}},
        // Inset 14 and the 15 mark and a gap of 7 on the left; the 12 inset and the roll button on the right.
        {"contact: the header's title", "contact", Field::title, {36, 10, 270 - 12 - 24 - 36, kTitleFieldHeight}},
        // Below the 24 header and a gap of 8, down to the bottom inset.
        {"contact: the in-place field", "contact", Field::inPlace, {14, 42, 270 - 26, 200 - 12 - 42}},
    };
    for (const Case& c : cases) {
        canvas.setEditing(c.id);
        QWidget* field = c.field == Field::title ? static_cast<QWidget*>(canvas.titleField())
                                                 : static_cast<QWidget*>(canvas.inPlaceField());
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_TRUE(field->isVisible()) << c.name;
        EXPECT_EQ(field->geometry(), onScreen(c.id, c.local)) << c.name;
        EXPECT_EQ(field->font().pixelSize(), static_cast<int>(14 * kZoom)) << c.name;
        if (c.field == Field::inPlace) {
            EXPECT_EQ(canvas.inPlaceField()->document()->documentMargin(), kInPlaceFieldPadding * kZoom) << c.name;
            // Lines stand 1.4 times the text size apart.
            EXPECT_NEAR(linePitch(canvas.inPlaceField()), 14 * 1.4 * kZoom, 0.5) << c.name;
        }
        EXPECT_EQ(canvas.inPlaceField() != nullptr, c.id == "contact") << c.name;
        canvas.setEditing(std::nullopt);
    }
}

TEST_F(EditFieldsFixture, ARolledContactEditsItsTitleInTheHeaderAlone) {
    BoardData data = **board;
    // Replaces the card under the same key. The fixture's board is rebuilt along with the
    // canvas's, because onScreen reads the card from it.
    data.nodes.set("contact", contactCard(250, 200, true));
    board.emplace(std::move(data));
    canvas.setBoard(board, {});
    canvas.setEditing(std::string("contact"));
    ASSERT_NE(canvas.titleField(), nullptr);
    EXPECT_EQ(canvas.titleField()->geometry(), onScreen("contact", {36, 10, 270 - 12 - 24 - 36, kHeaderHeight}));
    EXPECT_EQ(canvas.inPlaceField(), nullptr);
}

TEST_F(EditFieldsFixture, TheContactFieldStartsWithTheEightKeysAndTakesTheFocusOnce) {
    canvas.setEditing(std::string("contact"));
    QTextEdit* field = canvas.inPlaceField();
    ASSERT_NE(field, nullptr);
    // The field under a key of its own follows the eight.
    EXPECT_EQ(field->toPlainText().toStdString(),
              "name: \ntitle: \ncompany: \nemail: a@x\nphone: 1\nmobile: \nwebsite: \naddress: \ntwitter: @ada");
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Fields as name: value"));
    EXPECT_EQ(canvas.titleField()->text(), QStringLiteral("Ada"));
    EXPECT_EQ(canvas.titleField()->placeholderText(), QStringLiteral("Contact"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(canvas.titleField()->hasFocus());
    // A change from elsewhere reaches the open field, so the next keystroke keeps it; neither taking it in
    // nor placing the field again reports anything.
    BoardData data = **board;
    CardChanges other;
    OrderedMap<std::string> fields;
    fields.set("name", "Someone else");
    other.fields = fields;
    data.nodes.set("contact", card("contact").copyWith(other));
    canvas.setBoard(OskelBoard(std::move(data)), {});
    canvas.zoomBy(1.5);
    canvas.placeEditFields();
    // The 19 characters are the key with its colon and space (6), the new name (12) and the line
    // break.
    EXPECT_EQ(field->toPlainText().left(19), QStringLiteral("name: Someone else\n"));
    EXPECT_EQ(field->font().pixelSize(), static_cast<int>(14 * kZoom * 1.5));
    EXPECT_NEAR(linePitch(field), 14 * 1.4 * kZoom * 1.5, 0.5);
    EXPECT_TRUE(calls.empty());
}

TEST_F(EditFieldsFixture, TheResizeGripOfAnEditedContactStaysWithinReachBesideItsField) {
    canvas.setBoard(board, {"contact"});
    canvas.setEditing(std::string("contact"));
    QTextEdit* field = canvas.inPlaceField();
    ASSERT_NE(field, nullptr);
    // The grip: 26 square, 5 from the bottom right of the content (insets 12 right and bottom).
    const QPoint grip = onScreen("contact", {270 - 12 - 5 - 13, 200 - 12 - 5 - 13, 0, 0}).topLeft();
    // The grip's middle is at (240, 170) in the card and (990, 760) on screen. It has to lie
    // within the field's rectangle, or its absence from the mask would prove nothing.
    ASSERT_TRUE(field->geometry().contains(grip));
    // The mask is in the field's own coordinates, hence the subtraction. A press on a spot outside
    // the mask goes to the canvas beneath, which is what lets the grip be used.
    EXPECT_FALSE(field->mask().contains(grip - field->pos()));
    EXPECT_TRUE(field->mask().contains(field->rect().center()));
    const QPointF press(grip);
    sendMouse(&canvas, QEvent::MouseButtonPress, press);
    std::vector<std::string> resized;
    CanvasHooks hooks;
    hooks.resizeCard = [&](const std::string& id, double dx, double dy) {
        resized.push_back(id + " " + std::to_string(dx) + " " + std::to_string(dy));
    };
    hooks.stopEditing = [this] { calls.push_back("stop"); };
    // Replaces the whole set after the press, so from here only resizing and stopping report.
    // calls is not cleared, so a stop reported by the press itself also fails the last check.
    canvas.setHooks(hooks);
    sendMouse(&canvas, QEvent::MouseMove, press + QPointF(40, 30));
    sendMouse(&canvas, QEvent::MouseButtonRelease, press + QPointF(40, 30));
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.front().substr(0, 8), "contact ");
    settle();
    EXPECT_TRUE(calls.empty()) << "resizing the edited card keeps editing";
}

TEST_F(EditFieldsFixture, TypingReportsTheWholeTextAndEscapeWithoutModifiersAbandons) {
    canvas.setEditing(std::string("contact"));
    QTextEdit* field = canvas.inPlaceField();
    ASSERT_NE(field, nullptr);
    QTextCursor cursor = field->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfLine);
    // Puts the cursor after the first key, its colon and its space, so the typed B becomes that
    // key's value.
    field->setTextCursor(cursor);
    key(field, Qt::Key_B, QStringLiteral("B"));
    key(field, Qt::Key_Escape, QString(), Qt::ShiftModifier);
    key(field, Qt::Key_Escape, QString());
    const std::string rest = "\ntitle: \ncompany: \nemail: a@x\nphone: 1\nmobile: \nwebsite: \naddress: \ntwitter: @ada";
    // Comparing the full list shows that Shift with Escape reported nothing and that typing one
    // letter reported once, with all the lines and not just the changed one.
    EXPECT_EQ(calls, (std::vector<std::string>{"fields contact name: B" + rest, "abandon"}));
}

TEST_F(EditFieldsFixture, LosingTheFocusAfterHoldingItEndsEditing) {
    enum class Then { focusTitle, pressOwnCard, pressBackground, pressOtherCard };
    struct Case {
        const char* name;
        std::string id;
        Then then;
        bool stops;
    };
    const Case cases[] = {
        {"the focus moves to the card's own title field", "contact", Then::focusTitle, false},
        {"a press on the edited card outside its fields", "contact", Then::pressOwnCard, false},
        {"a press on the background", "contact", Then::pressBackground, true},
        {"a press on another card", "contact", Then::pressOtherCard, true},
        // An ink card's title field, its only field, takes the focus as it opens: a press elsewhere ends it too.
        {"an ink card, its title holding the focus", "ink", Then::pressBackground, true},
    };
    for (const Case& c : cases) {
        calls.clear();
        canvas.setEditing(c.id);
        // Lets the field take the focus first; editing ends by losing a focus that was held.
        settle();
        const OskelCard& edited = card(c.id);
        QPointF at;
        switch (c.then) {
            case Then::focusTitle: canvas.titleField()->setFocus(); break;
            // The in-place field ends at 200 - 12 = 188 within the card, so 195 is on the card but
            // below the field.
            case Then::pressOwnCard: at = kOffset + QPointF(edited->x + 20, edited->y + 195) * kZoom; break;
            // This is board point (570, 465), right of and below the cards.
            case Then::pressBackground: at = {1150, 950}; break;
            case Then::pressOtherCard: at = kOffset + QPointF(card("note")->x + 90, card("note")->y + 80) * kZoom; break;
        }
        if (c.then != Then::focusTitle) {
            sendMouse(&canvas, QEvent::MouseButtonPress, at);
            sendMouse(&canvas, QEvent::MouseButtonRelease, at);
        }
        settle();
        // Exactly one stop is wanted: the press and the loss of focus it causes must not each
        // report one.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), c.stops ? 1 : 0) << c.name;
        canvas.setEditing(std::nullopt);
        canvas.pollGestures();
    }
}

/// One card painted alone at 1:1 in its editing state.
QImage painted(const CardPainter& painter, const OskelCard& card, bool editing) {
    // The 40 extra pixels and the shift by 20 leave a margin on each side, so what is painted just
    // outside the card is compared too.
    QImage image(static_cast<int>(card->w) + 40, static_cast<int>(card->h) + 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(20, 20);
    CardPaintState state;
    state.editing = editing;
    painter.beginFrame();
    painter.paint(p, card, state);
    return image;
}

TEST(EditingLook, WhatTheFieldsShowIsNotPaintedUnderThem) {
    auto titled = [](const OskelCard& c) {
        CardChanges t;
        t.title = "A quite different title";
        return c.copyWith(t);
    };
    auto phoned = [](const OskelCard& c) {
        OrderedMap<std::string> fields = c->fields;
        fields.set("phone", "+44 20 7946 0000 0000");
        fields.set("name", "Somebody");
        CardChanges f;
        f.fields = fields;
        return c.copyWith(f);
    };
    struct Case {
        const char* name;
        OskelCard card;
        std::function<OskelCard(const OskelCard&)> change;
    };
    const Case cases[] = {
        {"a shape's title", sampleCard("s", CardKind::shape, 0, 0, 180, 110, "Start"), titled},
        {"a nested board's title", sampleCard("b", CardKind::board, 0, 0, 170, 150, "Garden"), titled},
        {"a note's header title", sampleCard("n", CardKind::note, 0, 0, 200, 150, "Plan"), titled},
        {"a contact's header title", contactCard(0, 0), titled},
        {"a contact's name and field lines", contactCard(0, 0), phoned},
    };
    const CardPainter painter;
    for (const Case& c : cases) {
        const OskelCard other = c.change(c.card);
        // First the change must show when not editing, by more than 24, or the near match while
        // editing would prove nothing. While editing, the fields laid on top show this text, so
        // the painting below may differ by 2 at most.
        EXPECT_GT(maxDifference(painted(painter, c.card, false), painted(painter, other, false)), 24) << c.name;
        EXPECT_LE(maxDifference(painted(painter, c.card, true), painted(painter, other, true)), 2) << c.name;
    }
    // An edited contact shows the header row (its roll button at the top) instead of the avatar row.
    const OskelCard contact = contactCard(0, 0);
    EXPECT_GT(maxDifference(painted(painter, contact, true), painted(painter, contact, false)), 24);
    CardPaintState editing;
    editing.editing = true;
    // The point (246, 14) is the roll button only while editing; with the default state the same
    // point is plain body, so hit testing must be given the same state as painting.
    EXPECT_EQ(painter.hit(contact, {270 - 12 - 12, 10 + 4}, editing), CardHit::rollButton);
    EXPECT_EQ(painter.hit(contact, {270 - 12 - 12, 10 + 4}, {}), CardHit::body);
}

TEST(EditingLook, AKeptCardIsNotShownForTheSameCardBeingEdited) {
    for (const OskelCard& card : {contactCard(0, 0), sampleCard("s", CardKind::shape, 0, 0, 180, 110, "Start")}) {
        const CardPainter kept;
        // Twice alike: the second time comes from what the painter kept.
        painted(kept, card, false);
        const QImage still = painted(kept, card, false);
        // Without a kept card the rest would test plain painting only.
        ASSERT_GE(kept.keptCards(), 1u);
        // The card is the same one that was just kept, so only the state tells them apart; a kept
        // picture found by card alone would come back here without the editing look.
        const QImage edited = painted(kept, card, true);
        painted(kept, card, true);
        const QImage editedAgain = painted(kept, card, true);
        const CardPainter fresh;
        const QImage expected = painted(fresh, card, true);
        ASSERT_GT(maxDifference(still, expected), 24) << card->id << ": the editing look must show";
        EXPECT_LE(maxDifference(edited, expected), 2) << card->id;
        EXPECT_LE(maxDifference(editedAgain, expected), 2) << card->id;
        // Back to the unedited state: the editing picture must not have taken the place of the
        // kept one.
        EXPECT_LE(maxDifference(painted(kept, card, false), still), 2) << card->id;
    }
}

}  // namespace
}  // namespace oskel
