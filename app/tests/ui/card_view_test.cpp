/*
 * Checks how cards are coloured, summarised, measured, hit and painted, and how a canvas animates
 * one kind of body. Most tests make a sample card, derive a changed copy, and pass it to a
 * CardPainter together with a CardPaintState that carries selection, editing and theme. Painting
 * is judged from pixels in an offscreen image, mostly with tolerances or comparisons, so that
 * small rounding differences do not fail a test. The contact tests go from fields to text and back
 * instead. The applet test keeps one canvas and one hand-set clock through all its frames, so
 * there the order of the frames matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "every_kind.hpp"
#include "support/image_difference.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/cards/oskel_card_view.hpp"
#include "ui/chrome/oskel_theme.hpp"

namespace oskel {
namespace {

// copyWith gives a new card and leaves the given one as it was, so a test can compare a card with
// its changed copy.
OskelCard withChanges(OskelCard card, CardChanges changes) { return card.copyWith(changes); }

// The values are alpha first, so the leading FF means opaque. A name the table does not hold, here
// mauve, still gives a colour: violet, the table's first entry. A card with an unknown colour name
// can therefore be drawn.
TEST(CardColour, TableNamesAndVioletFallback) {
    EXPECT_EQ(cardColor("cyan").rgba(), 0xFF1698AAu);
    EXPECT_EQ(cardColor("slate").rgba(), 0xFF72777Fu);
    EXPECT_EQ(cardColor("mauve").rgba(), 0xFF7256D7u);
    EXPECT_EQ(cardColorTable().size(), 7u);
    EXPECT_EQ(cardColorTable().front().first, "violet");
}

// The summary of a task card is done over total: a and c are done out of five items, so 2/5. A
// task card without items still has one, 0/0, while a note has none at all, and callers must tell
// that apart from an empty text.
TEST(CardSummary, TasksCountDoneAndBoardsCountCards) {
    CardChanges task;
    task.items = std::vector<TaskItem>{{"a", true}, {"b", false}, {"c", true}, {"d", false}, {"e", false}};
    EXPECT_EQ(cardSummary(withChanges(sampleCard("t", CardKind::task, 0, 0, 200, 200), task)), "2/5");
    EXPECT_EQ(cardSummary(sampleCard("t", CardKind::task, 0, 0, 200, 200)), "0/0");
    CardChanges board;
    board.count = 12;
    EXPECT_EQ(cardSummary(withChanges(sampleCard("b", CardKind::board, 0, 0, 200, 200), board)), "12");
    EXPECT_FALSE(cardSummary(sampleCard("n", CardKind::note, 0, 0, 200, 200)).has_value());
    EXPECT_EQ(kindLabel(CardKind::frame), "Container");
}

// A line counts only with a colon and a key before it, so the first two lines are dropped. Key and
// value are trimmed, a repeated key keeps its last value, and a key with nothing after the colon
// is kept with an empty value.
TEST(ContactLines, ColonRulesTrimmingAndRepeatedKeys) {
    const auto pairs = contactPairs(":nothing\nno colon\n phone :  555 1234 \nemail: a@x\nemail: b@x\nnote:");
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"phone", "555 1234"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"email", "b@x"}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"note", ""}));
    // Keys keep their case, so Phone and phone are different fields.
    EXPECT_TRUE(parseContactLines("Phone: 1").contains("Phone"));
    // The map keeps the pairs in their first places.
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const auto& entry : parseContactLines("phone: 1\nemail: a@x\nphone: 2")) parsed.push_back(entry);
    EXPECT_EQ(parsed, (std::vector<std::pair<std::string, std::string>>{{"phone", "2"}, {"email", "a@x"}}));
}

// The editor shows eight fixed keys first, one line each, then the card's other fields. Saving
// takes the card as well as the text, because some fields are never shown and can be kept only
// from the card. Losing either part would delete a user's data on a harmless edit.
TEST(ContactEditor, FieldsOutsideTheEightKeysSurviveAnEditInTheirOrder) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    auto pairsOf = [](const OrderedMap<std::string>& fields) {
        Pairs pairs;
        for (const auto& entry : fields) pairs.push_back(entry);
        return pairs;
    };
    const struct {
        const char* what;
        Pairs fields;
        /// The lines after the eight keys' lines.
        QStringList extra;
        // The eight keys are all present after an edit, those left blank with an empty value, and
        // they come first. In the first case email stood second in the card and ends up fourth,
        // while twitter and fax keep their order behind the eight. In the second case none of the
        // fields survives as a line: a colon in the key makes the split ambiguous, a newline would
        // cut the value in two, and a leading space would be trimmed away.
        Pairs afterAnEdit;
    } cases[] = {
        {"keys of its own follow the eight in their order",
         {{"twitter", "@ada"}, {"email", "a@x"}, {"fax", "9"}},
         {"twitter: @ada", "fax: 9"},
         {{"name", "Ada"}, {"title", ""}, {"company", ""}, {"email", "a@x"}, {"phone", ""}, {"mobile", ""},
          {"website", ""}, {"address", ""}, {"twitter", "@ada"}, {"fax", "9"}}},
        {"a field the text cannot hold as it is stays out of it and is kept",
         {{"a:b", "1"}, {"notes", "two\nlines"}, {" padded", "x"}},
         {},
         {{"name", "Ada"}, {"title", ""}, {"company", ""}, {"email", ""}, {"phone", ""}, {"mobile", ""},
          {"website", ""}, {"address", ""}, {"a:b", "1"}, {"notes", "two\nlines"}, {" padded", "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The data is copied out of the sample card so that fields can be set on it, and is then
        // moved into a new card.
        CardData data = *sampleCard("c", CardKind::contact, 0, 0, 270, 200);
        for (const auto& [key, value] : c.fields) data.fields.set(key, value);
        const OskelCard card(std::move(data));
        QStringList lines = contactEditorText(card).split(QLatin1Char('\n'));
        // The count is asserted because the first line is overwritten below and the lines after
        // the eighth are compared.
        ASSERT_EQ(lines.size(), 8 + c.extra.size());
        EXPECT_EQ(lines.mid(8), c.extra);
        // The user types a name on the first line.
        lines[0] = QStringLiteral("name: Ada");
        EXPECT_EQ(pairsOf(contactFieldsFromEditor(card, lines.join(QLatin1Char('\n')).toStdString())), c.afterAnEdit);
    }
}

/// How dark the card's shadow is below its bottom edge, along its centre, pixel by pixel (0 for none).
std::vector<int> shadowBelow(const OskelCard& card, bool selected, const ThemeColors& theme) {
    CardPainter painter;
    // The margin is 160 in each direction. With the card moved to (80, 40), 120 rows are left
    // below it, enough for the longer shadow of a selected card to fade out inside the image.
    QImage image(static_cast<int>(card->w) + 160, static_cast<int>(card->h) + 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(80, 40);
    CardPaintState state;
    state.selected = selected;
    // The state holds a pointer to the theme and not a copy, so the theme must outlive the call to
    // paint.
    state.theme = &theme;
    painter.paint(p, card, state);
    // Painting has to end before the pixels are read.
    p.end();
    std::vector<int> darkness;
    const int x = 80 + static_cast<int>(card->w / 2);
    // Reading starts one row below the card's bottom edge, so that the edge itself is not taken
    // for shadow. The page is white, so what red lacks to 255 is the darkness. For a card 140 high
    // the rows are 181 to 299, which gives 119 values.
    for (int y = 40 + static_cast<int>(card->h) + 1; y < image.height(); ++y) darkness.push_back(255 - qRed(image.pixel(x, y)));
    return darkness;
}

TEST(CardShadow, IsBlurredAndReachesFurtherWhenSelected) {
    const OskelCard note = sampleCard("n", CardKind::note, 0, 0, 220, 140, "Shadowed");
    for (const ThemeColors* theme : {&OskelTheme::light(), &OskelTheme::dark()}) {
        // The reach is the index of the first row without shadow. If the shadow never ended within
        // the image this would be the number of rows, so the margin in shadowBelow must stay
        // larger than the shadow.
        auto reach = [](const std::vector<int>& d) {
            return static_cast<int>(std::find(d.begin(), d.end(), 0) - d.begin());
        };
        const std::vector<int> plain = shadowBelow(note, false, *theme), selected = shadowBelow(note, true, *theme);
        for (const std::vector<int>* d : {&plain, &selected}) {
            // A blur fades: it never darkens further away, and passes through many levels on the way.
            for (std::size_t i = 1; i < d->size(); ++i) EXPECT_LE((*d)[i], (*d)[i - 1] + 1) << i;
            // A hard-edged or flat shadow would show only a few levels. Eight different ones along
            // a single column need a real fade.
            EXPECT_GE(std::set<int>(d->begin(), d->end()).size(), 8u);
            EXPECT_GT(d->front(), 4);
        }
        EXPECT_GT(reach(selected), reach(plain) + 6);
        EXPECT_GT(reach(plain), 14);
    }
    // Ink and shape cards have no box, so no shadow.
    const OskelCard ink = sampleCard("i", CardKind::ink, 0, 0, 220, 140, "Ink");
    const std::vector<int> none = shadowBelow(ink, false, OskelTheme::light());
    // The largest value is 0, so not one pixel below the ink card is darkened.
    EXPECT_EQ(*std::max_element(none.begin(), none.end()), 0);
}

TEST(CardLooks, TheGripHasItsDotAndAnEmptyMediaCardItsPlusSign) {
    const CardPainter painter;
    // The image is exactly the size of the card, so a card point is also an image pixel. The theme
    // is left at the state's default, and the expected colours below are taken from the light one.
    auto painted = [&](const OskelCard& card, bool selected) {
        QImage image(static_cast<int>(card->w), static_cast<int>(card->h), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        CardPaintState state;
        state.selected = selected;
        painter.paint(p, card, state);
        return image;
    };
    // The sum of the differences in red, green and blue, from 0 for the same colour up to 765 for
    // black against white. Alpha is ignored.
    auto distance = [](QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
    };
    const OskelCard note = sampleCard("n", CardKind::note, 0, 0, 220, 160, "Grip");
    // The grip depends on the state, and the optional is empty for a card that has none. The state
    // is built in place with selected set, the same flag the painted card gets below.
    const std::optional<QRectF> grip = CardPainter::gripRect(note, [] {
        CardPaintState state;
        state.selected = true;
        return state;
    }());
    ASSERT_TRUE(grip);
    // The dot at the grip's corner, in the hint colour, on the surface.
    const QPoint dot = (grip->bottomRight() - QPointF(3, 3)).toPoint();
    const QImage selected = painted(note, true);
    // The pixel only has to be nearer to the hint colour than to the surface, since a small
    // smoothed dot need not reach its full colour.
    EXPECT_LT(distance(selected.pixel(dot), OskelTheme::light().hint), distance(selected.pixel(dot), OskelTheme::light().surface));

    // An empty media card's picture carries a plus sign; one with a picture does not.
    const OskelCard empty = sampleCard("m", CardKind::media, 0, 0, 240, 200, "Media");
    CardChanges withBlob;
    // Only the id is set and the painter is given no picture. Having an id is enough for the plus
    // sign to go.
    withBlob.blobId = std::optional<std::string>("a_1");
    const OskelCard full = empty.copyWith(withBlob);
    const QImage a = painted(empty, false), b = painted(full, false);
    // A pixel counts when it is close to the card's colour in the empty card and far from it in
    // the other. Parts drawn in that colour on both cards, whatever they are, drop out, and what
    // is left is the plus sign.
    int plusPixels = 0;
    const QColor violet = cardColor(empty->color);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (distance(a.pixel(x, y), violet) < 60 && distance(b.pixel(x, y), violet) > 200) ++plusPixels;
    EXPECT_GT(plusPixels, 10);
}

// The height depends on the width given, as text wraps, and not on the height stored in the card,
// except for kinds with a fixed height. The tests therefore compare heights under one width, or
// one card under two widths.
TEST(NaturalHeight, GrowsWithContentAndRolledCardsShowTheHeaderOnly) {
    CardPainter painter;
    CardChanges shortNote, longNote;
    shortNote.body = NoteBody::fromText("One line");
    // The long run of letters has no space to break at, so it can fit the card only if it is
    // wrapped inside the word.
    longNote.body = NoteBody::fromText(std::string(600, 'w') + "\nmore\nand more");
    const OskelCard a = withChanges(sampleCard("a", CardKind::note, 0, 0, 260, 100), shortNote);
    const OskelCard b = withChanges(sampleCard("b", CardKind::note, 0, 0, 260, 100), longNote);
    EXPECT_GT(painter.naturalHeight(b, 260), painter.naturalHeight(a, 260));
    EXPECT_GT(painter.naturalHeight(b, 200), painter.naturalHeight(b, 400));  // narrower wraps more
    CardChanges rolled;
    rolled.rolled = true;
    // A rolled card ignores its body: the long note shrinks to the two insets and the header.
    EXPECT_EQ(painter.naturalHeight(withChanges(b, rolled), 260), kPlainInsetTop + kPlainInsetBottom + kHeaderHeight);

    CardChanges open, done;
    open.items = std::vector<TaskItem>{{"x", false}, {"y", false}};
    done.items = std::vector<TaskItem>{{"x", false}, {"y", true}};
    const OskelCard twoOpen = withChanges(sampleCard("t", CardKind::task, 0, 0, 260, 100), open);
    const OskelCard oneDone = withChanges(sampleCard("t", CardKind::task, 0, 0, 260, 100), done);
    // Two open rows against one open row and the fold: the same height; showing completed adds a row.
    EXPECT_EQ(painter.naturalHeight(twoOpen, 260), painter.naturalHeight(oneDone, 260));
    // The third argument shows the completed items. The fold's own row stays when it is open, so
    // the one done item adds exactly one row.
    EXPECT_EQ(painter.naturalHeight(oneDone, 260, true), painter.naturalHeight(oneDone, 260) + kChecklistRow);
    // An item that wraps makes its row as tall as its lines, as it is drawn.
    CardChanges wrapping;
    wrapping.items = std::vector<TaskItem>{{"x", false}, {"an item long enough to wrap over several lines of a card", false}};
    const OskelCard wrapped = withChanges(sampleCard("t", CardKind::task, 0, 0, 260, 100), wrapping);
    const double lines = 3 * QFontMetricsF(painter.bodyFont()).height();
    // Both cards have one short item, so the difference lies in the second. One plain row is taken
    // off and a row of at least three text lines plus 6 is put in its place. The check is a lower
    // bound because the font decides whether the text needs more than three lines.
    EXPECT_GE(painter.naturalHeight(wrapped, 200), painter.naturalHeight(twoOpen, 200) - kChecklistRow + 6 + lines);

    CardChanges fields;
    OrderedMap<std::string> map;
    map.set("name", "A");
    map.set("email", "a@x");
    map.set("phone", "");
    fields.fields = map;
    const OskelCard contact = withChanges(sampleCard("c", CardKind::contact, 0, 0, 260, 100), fields);
    const OskelCard bare = sampleCard("c", CardKind::contact, 0, 0, 260, 100);
    EXPECT_GT(painter.naturalHeight(contact, 260), painter.naturalHeight(bare, 260));
    // Fixed kinds keep their own height.
    EXPECT_EQ(painter.naturalHeight(sampleCard("m", CardKind::media, 0, 0, 260, 177), 260), 177);
}

// The points are written as distances from the box's right and bottom edges, so the first is (183,
// 15) and the grip's is (178, 128) in the box of 200 by 150. The same grip point gives the body
// when the card is not selected, so a press there drags or selects and does not resize.
TEST(CardHitTest, RollButtonResizeGripAndBody) {
    CardPainter painter;
    CardPaintState selected;
    selected.selected = true;
    CardPaintState plain;
    struct Case {
        CardKind kind;
        QPointF point;
        const CardPaintState* state;
        CardHit expected;
    };
    const Case cases[] = {
        {CardKind::note, {200 - 12 - 5, 10 + 5}, &plain, CardHit::rollButton},
        {CardKind::note, {200 - 12 - 10, 150 - 12 - 10}, &selected, CardHit::resizeGrip},
        {CardKind::note, {200 - 12 - 10, 150 - 12 - 10}, &plain, CardHit::body},
        {CardKind::board, {200 - 8 - 10, 150 - 8 - 10}, &selected, CardHit::body},  // no grip on nested boards
        {CardKind::ink, {100 + 50, 70}, &plain, CardHit::body},
        {CardKind::shape, {200 - 12 - 5, 10 + 5}, &plain, CardHit::body},  // shapes do not roll
        {CardKind::note, {201, 10}, &plain, CardHit::none},
        {CardKind::note, {-1, 10}, &plain, CardHit::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(painter.hit(sampleCard("x", c.kind, 0, 0, 200, 150), c.point, *c.state), c.expected)
            << static_cast<int>(c.kind) << " at " << c.point.x() << "," << c.point.y();
    // A selected card that may not be resized has no grip either: the point that gave resizeGrip
    // above falls through to the body.
    CardPaintState autosnap = selected;
    autosnap.resizable = false;
    EXPECT_EQ(painter.hit(sampleCard("x", CardKind::note, 0, 0, 200, 150), {200 - 22, 150 - 22}, autosnap),
              CardHit::body);
    CardChanges rolled;
    rolled.rolled = true;
    // On a rolled card only 52 high, the place where the grip would be, (178, 30), belongs to the
    // roll button. The button must win there, or a selected rolled card could not be opened from
    // that spot.
    EXPECT_EQ(painter.hit(withChanges(sampleCard("x", CardKind::note, 0, 0, 200, 52), rolled), {200 - 22, 52 - 22},
                          selected),
              CardHit::rollButton);
}

// Outside its ink a sketch gives none, so that cards beneath its box can still be pressed. The
// grip is an exception, as it lies about 50 pixels from the stroke here and would otherwise be out
// of reach. While the title is edited the whole box counts, so a press in it is not taken for one
// beside the card.
TEST(CardHitTest, ASketchIsHitWhereItHasInkAndTheRestOfItsBoxLetsThePointerThrough) {
    CardPainter painter;
    CardChanges inked;
    // One level stroke 6 wide across the middle of a 200 × 150 box.
    inked.strokes = std::vector<InkStroke>{{{20, 75, 0.5, 180, 75, 0.5}, 6, "violet", 0, false}};
    const OskelCard sketch = sampleCard("s", CardKind::ink, 0, 0, 200, 150).copyWith(inked);
    CardPaintState plain;
    CardPaintState selected;
    selected.selected = true;
    CardPaintState editing;
    editing.editing = true;
    struct Case {
        const char* what;
        QPointF point;
        const CardPaintState* state;
        CardHit expected;
    };
    const Case cases[] = {
        {"on the ink", {100, 75}, &plain, CardHit::body},
        {"just beside the ink", {100, 75 + 3 + kInkReach - 1}, &plain, CardHit::body},
        {"in the box, far from the ink", {100, 20}, &plain, CardHit::none},
        {"far from the ink, selected", {100, 20}, &selected, CardHit::none},
        {"on the grip of the selected sketch", {200 - 12 - 10, 150 - 12 - 10}, &selected, CardHit::resizeGrip},
        {"far from the ink while its title is edited", {100, 20}, &editing, CardHit::body},
    };
    for (const Case& c : cases) EXPECT_EQ(painter.hit(sketch, c.point, *c.state), c.expected) << c.what;
}

// A smoke test over the kinds: each must leave more than 200 pixels that are not fully
// transparent. The origin is moved in by 50, so anything drawn outside the box, such as a shadow,
// is not cut off at the image's edge.
TEST(CardPainting, EveryKindPaintsInsideOrAroundItsBox) {
    CardPainter painter;
    for (const auto& [id, card] : everyKindCards()) {
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(50, 50);
        CardPaintState state;
        state.theme = &OskelTheme::dark();
        painter.paint(p, card, state);
        p.end();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) painted += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(painted, 200) << id;
    }
}

// The pixel read is halfway along the top, just inside the edge. An ink card has no box, so it
// stays white until selection adds a border there.
TEST(CardPainting, SelectedBareCardsGainABorderInTheCardColour) {
    CardPainter painter;
    const OskelCard ink = sampleCard("i", CardKind::ink, 0, 0, 100, 80);
    auto edgePixel = [&](bool selected) {
        QImage image(120, 100, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        CardPaintState state;
        state.selected = selected;
        painter.paint(p, ink, state);
        p.end();
        return image.pixel(50, 1);
    };
    EXPECT_EQ(edgePixel(false), qRgb(255, 255, 255));
    EXPECT_NE(edgePixel(true), qRgb(255, 255, 255));
}

TEST(CardPainting, AnOutlinedCardsBorderCoversThePixelsACosmeticPenDoes) {
    // A selected shape at zooms where cards are drawn as boxes: its fill and border, against the
    // toolkit's own drawing of the box with a hairline pen, at several fractions of a pixel.
    const OskelCard shape = sampleCard("s", CardKind::shape, 0, 0, 180, 110, "Start");
    CardPaintState state;
    state.selected = true;
    CardPainter cards;
    // The scales and offsets put the edges at different fractions of a pixel, where rounding one
    // way or the other moves a border by a whole pixel. The largest box, 180 × 0.29 = 52.2 wide,
    // still ends inside the image of 90 by 60.
    for (double scale : {0.1, 0.137, 0.29})
        for (QPointF at : {QPointF(10, 10), QPointF(10.3, 10.39), QPointF(10.5, 10.65), QPointF(10.77, 11)}) {
            SCOPED_TRACE(::testing::Message() << scale << " at " << at.x() << ", " << at.y());
            auto draw = [&](const std::function<void(QPainter&)>& paint) {
                QImage image(90, 60, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.translate(at);
                painter.scale(scale, scale);
                paint(painter);
                return image;
            };
            const QImage ours = draw([&](QPainter& p) { cards.paintOutline(p, shape, state); });
            const QImage toolkit = draw([&](QPainter& p) {
                const QColor colour = cardColor(shape->color);
                p.setBrush(withOpacity(colour, 0.25));
                // A pen of width 0 is cosmetic in Qt: it draws one device pixel wide at any scale.
                // The painter's own outline has to match that although the painter is scaled down.
                p.setPen(QPen(colour, 0));
                p.drawRect(QRectF(0, 0, shape->w, shape->h));
            });
            // A difference of 2 in a channel allows for rounding in the blending of the fill, but
            // not for a border one pixel off.
            EXPECT_LE(maxDifference(ours, toolkit), 2);
        }
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

// Sets the clock before it paints, because the canvas reads the time through the function given to
// setClock. A test chooses the moment of each frame this way and does not have to wait.
QImage frameAt(BoardCanvas& canvas, std::int64_t& clock, std::int64_t t) {
    clock = t;
    QImage image(QSize(400, 300), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.paintCanvas(painter, image.size());
    return image;
}

// One turn takes 2000 milliseconds at an even pace, so 500 gives 360 × 500 / 2000 = 90 degrees. At
// 2000 the angle is 0 again and not 360, the same as at rest.
TEST(AppletBody, TheIconTurnsOnceWhenFirstShownAndAgainWhenShownAnew) {
    EXPECT_EQ(appletTurnAt(0), 0);
    EXPECT_DOUBLE_EQ(appletTurnAt(500), 90);
    EXPECT_DOUBLE_EQ(appletTurnAt(1999), 360.0 * 1999 / 2000);
    EXPECT_EQ(appletTurnAt(2000), 0);

    BoardCanvas canvas;
    std::int64_t clock = 0;
    canvas.setClock([&clock] { return clock; });
    canvas.resize(400, 300);
    // The canvas is not shown, and Qt holds back the resize event of a hidden widget, so the
    // viewport is given its size by hand.
    canvas.viewport().size = QSizeF(400, 300);
    canvas.viewport().setViewport({0, 0}, 1.0);
    BoardData data;
    data.id = "b";
    data.nodes.set("a", sampleCard("a", CardKind::applet, 20, 20, 220, 200, "Clock"));
    const OskelBoard open(data);
    canvas.setBoard(open, {});

    // Frames drawn from a kept image differ from direct drawing by compositing rounding only.
    auto same = [](const QImage& a, const QImage& b) { return maxDifference(a, b) <= 2; };
    // The turn starts with the first frame that shows the body, not at time 0. This frame at 1000
    // is therefore at angle 0 and serves as the picture of the icon at rest. The turn ends at
    // 3000.
    const QImage still = frameAt(canvas, clock, 1000);
    EXPECT_TRUE(canvas.turning());
    EXPECT_FALSE(same(frameAt(canvas, clock, 1300), still));  // 54 degrees on
    EXPECT_TRUE(same(frameAt(canvas, clock, 3000), still));   // done: back where it started, and it stays
    EXPECT_TRUE(same(frameAt(canvas, clock, 3300), still));

    // Rolled up and opened again, the body is shown anew and turns again.
    CardChanges rolled;
    rolled.rolled = true;
    // This changes the data only; the board named open was made earlier and still holds the card
    // unrolled, so it can be set again below.
    data.nodes.set("a", data.nodes.find("a")->copyWith(rolled));
    canvas.setBoard(OskelBoard(data), {});
    // The picture is not used, but the frame is needed: it is the one in which the canvas paints
    // the card without its body. The next board then shows the body anew.
    frameAt(canvas, clock, 4000);
    canvas.setBoard(open, {});
    // The second turn starts at 5000, again at angle 0, so this frame equals the one at rest. At
    // 5300 it is 54 degrees on.
    EXPECT_TRUE(same(frameAt(canvas, clock, 5000), still));
    EXPECT_FALSE(same(frameAt(canvas, clock, 5300), still));
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

// The lookup minds case, so Email gets the badge and not the envelope. The badge also serves
// unknown and empty keys, so every field row has a figure to draw.
TEST(ContactBody, EachFieldKeyHasItsFigure) {
    const std::pair<const char*, ContactIcon> rows[] = {
        {"email", ContactIcon::envelope}, {"phone", ContactIcon::telephone}, {"mobile", ContactIcon::telephone},
        {"website", ContactIcon::globe},  {"address", ContactIcon::mapPin},  {"title", ContactIcon::briefcase},
        {"Email", ContactIcon::badge},    {"twitter", ContactIcon::badge},   {"", ContactIcon::badge},
    };
    for (const auto& [key, icon] : rows) EXPECT_EQ(contactIconFor(key), icon) << key;
}

TEST(ClampLines, WrapsToTheWidthAndCutsTheLastLineAllowed) {
    QFont font(QStringLiteral("Arial"));
    // The size is set in pixels, so the width of 120 does not depend on the screen's resolution.
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const QString longTitle = QStringLiteral("Plans for the garden and the house over the coming seasons of the year");
    // A count of 0 in lines means that the number is not checked, since it depends on the font. An
    // empty text gives one line, as splitting an empty string yields a single empty piece; that
    // also keeps back() valid below.
    struct Row {
        QString text;
        int maxLines;
        int lines;
        bool cut;
    };
    const Row rows[] = {
        {QStringLiteral("Garden"), 2, 1, false},
        {longTitle, 2, 2, true},
        {longTitle, 3, 3, true},
        {longTitle, 20, 0, false},  // as many lines as it needs
        {QString(), 2, 1, false},
    };
    const double width = 120;
    for (const Row& row : rows) {
        const QStringList lines = clampLines(row.text, font, width, row.maxLines).split(QLatin1Char('\n'));
        if (row.lines > 0) {
            EXPECT_EQ(lines.size(), row.lines) << row.text.toStdString();
        }
        EXPECT_LE(lines.size(), row.maxLines);
        // The width limit covers the cut line too, so the ellipsis has to fit within the 120 and
        // cannot simply be added to a full line.
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width + 0.5) << line.toStdString();
        // The ellipsis, U+2026, may appear only where text was left out. The long title ends with
        // it at two and three lines but not at twenty.
        EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), row.cut) << row.text.toStdString();
    }
    // Nothing is lost when the text fits: its words come back in order.
    EXPECT_EQ(clampLines(longTitle, font, width, 20).split(QLatin1Char('\n')).join(QLatin1Char(' ')), longTitle);
}

}  // namespace
}  // namespace oskel
