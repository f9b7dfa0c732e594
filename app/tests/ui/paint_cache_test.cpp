#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

#include "every_kind.hpp"
#include "support/image_difference.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/cards/oskel_card_view.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/oskel_theme.hpp"

// What the card painter keeps between frames (laid-out text, card images) must never show a stale picture.
namespace oskel {
namespace {

const QSize kCanvasSize(900, 560);

// The canvas and its viewport at the size every frame here is drawn at.
void sizeToFrame(BoardCanvas& canvas) {
    canvas.resize(kCanvasSize);
    canvas.viewport().size = QSizeF(kCanvasSize);
}

QImage frame(const BoardCanvas& canvas) {
    QImage image(kCanvasSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.paintCanvas(painter, QSizeF(kCanvasSize));
    return image;
}

OskelBoard boardWith(const std::vector<OskelCard>& cards) {
    BoardData data;
    data.id = "kept";
    for (const OskelCard& card : cards) data.nodes.set(card->id, card);
    return OskelBoard(std::move(data));
}

std::vector<OskelCard> startingCards() {
    std::vector<OskelCard> cards;
    for (const auto& [id, card] : everyKindCards()) cards.push_back(card);
    return cards;
}

OskelCard changed(const std::string& id, const std::function<void(CardChanges&)>& change) {
    for (const OskelCard& card : startingCards())
        if (card->id == id) {
            CardChanges changes;
            change(changes);
            return card.copyWith(changes);
        }
    ADD_FAILURE() << "no card " << id;
    return startingCards().front();
}

std::vector<OskelCard> replaced(const OskelCard& next) {
    std::vector<OskelCard> cards = startingCards();
    for (OskelCard& card : cards)
        if (card->id == next->id) card = next;
    return cards;
}

/// What a canvas shows: the board, the selection, the theme and the zoom.
struct View {
    std::vector<OskelCard> cards = startingCards();
    std::set<std::string> selection;
    const ThemeColors* theme = &OskelTheme::light();
    double scale = 1;
    QPointF offset{-10, -10};
};

void show(BoardCanvas& canvas, const View& view) {
    // A clock that stands still: an applet's icon would otherwise be caught mid-turn.
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.setTheme(*view.theme);
    canvas.setBoard(boardWith(view.cards), view.selection);
    canvas.viewport().setViewport(view.offset, view.scale);
}

/// A canvas that never drew anything, so nothing it shows comes from an earlier frame.
QImage freshFrame(const View& view) {
    BoardCanvas canvas;
    sizeToFrame(canvas);
    show(canvas, view);
    return frame(canvas);
}

/// The view drawn in the middle of a canvas larger by `room` on every side, cut back to the frame's
/// size: nothing near the view's edges is culled or cut.
QImage uncutFrame(const View& view, int room) {
    BoardCanvas wide;
    const QSize wideSize = kCanvasSize + QSize(2 * room, 2 * room);
    wide.resize(wideSize);
    wide.viewport().size = QSizeF(wideSize);
    View whole = view;
    whole.offset += QPointF(room, room);
    show(wide, whole);
    QImage image(wideSize, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        wide.paintCanvas(painter, QSizeF(wideSize));
    }
    return image.copy(QRect(QPoint(room, room), kCanvasSize));
}

/// How many texts a canvas that never drew anything lays over pictures kept of its cards in its first frame.
std::size_t freshTextsOverKept(const View& view) {
    BoardCanvas canvas;
    sizeToFrame(canvas);
    show(canvas, view);
    frame(canvas);
    return canvas.cardPainter().textsDrawnOverKept();
}

struct Change {
    const char* what;
    std::function<void(View&)> apply;
};

TEST(KeptPainting, EveryChangeIsDrawnAsAFreshCanvasDrawsIt) {
    const Change changes[] = {
        {"a note's title", [](View& v) { v.cards = replaced(changed("note_a1b2", [](CardChanges& c) { c.title = "Farewell"; })); }},
        {"a note's text", [](View& v) {
             v.cards = replaced(changed("note_a1b2", [](CardChanges& c) { c.body = NoteBody::fromText("Other words"); }));
         }},
        {"a note's text running past its card, under its border", [](View& v) {
             std::string text;
             for (int i = 0; i < 14; ++i) text += "A line of the note that goes on and on\n";
             v.cards = replaced(changed("note_a1b2", [&](CardChanges& c) { c.body = NoteBody::fromText(text); }));
             v.selection = {"note_a1b2"};
         }},
        {"a task's items", [](View& v) {
             v.cards = replaced(changed("task_c3d4", [](CardChanges& c) {
                 c.items = std::vector<TaskItem>{{"Sketch the layout", false}, {"Ship", true}};
             }));
         }},
        {"a nested board rolled up, lower than its corners are round", [](View& v) {
             v.cards = replaced(changed("board_k1l2", [](CardChanges& c) { c.rolled = true; c.h = 52.0; }));
         }},
        {"a card's colour", [](View& v) { v.cards = replaced(changed("note_a1b2", [](CardChanges& c) { c.color = std::string("cyan"); })); }},
        {"a card's size", [](View& v) { v.cards = replaced(changed("note_a1b2", [](CardChanges& c) { c.w = 300.0; c.h = 230.0; })); }},
        {"a frame's colour", [](View& v) { v.cards = replaced(changed("frame_e5f6", [](CardChanges& c) { c.color = std::string("rose"); })); }},
        {"the theme", [](View& v) { v.theme = &OskelTheme::dark(); }},
        {"the selection", [](View& v) { v.selection = {"note_a1b2", "frame_e5f6", "board_k1l2"}; }},
        {"the zoom", [](View& v) { v.scale = 0.75; }},
        {"a zoom where some cards are larger than the view", [](View& v) { v.scale = 6; }},
        {"a sub-pixel pan", [](View& v) { v.offset = QPointF(-10.5, -9.75); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        BoardCanvas canvas;
        sizeToFrame(canvas);
        View view;
        show(canvas, view);
        // Draw often enough that everything that may be kept is kept.
        QImage before;
        for (int i = 0; i < 3; ++i) before = frame(canvas);
        EXPECT_LE(maxDifference(before, freshFrame(view)), 2);

        change.apply(view);
        show(canvas, view);
        const QImage expected = freshFrame(view);
        ASSERT_GT(maxDifference(before, expected), 24) << "the change must show";
        // The first frame after the change, and the later ones drawn from what was kept.
        for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(frame(canvas), expected), 2) << "frame " << i;
    }
}

/// Frames at zooms that move a little each time, as a zoom gesture draws them.
void zoomFrames(BoardCanvas& canvas, View& view, std::initializer_list<double> scales) {
    for (double scale : scales) {
        view.scale = scale;
        show(canvas, view);
        frame(canvas);
    }
}

TEST(KeptPainting, WhileTheZoomMovesCardsAreDrawnScaledThenAfreshOnceItStandsStill) {
    // Zooms where text comes from the glyph cache: text filled as outlines varies with what the font
    // engine drew before, by a few levels at its edges.
    for (double from : {1.0, 2.5}) {
        SCOPED_TRACE(from);
        BoardCanvas canvas;
        sizeToFrame(canvas);
        View view;
        view.scale = from;
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        zoomFrames(canvas, view, {from * 0.98, from * 0.95});
        EXPECT_TRUE(canvas.cardPainter().drewScaled());
        EXPECT_TRUE(canvas.settling()) << "a frame is asked for once the zoom stands still";
        // The frame once the zoom stands still, and the ones kept from it.
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(maxDifference(frame(canvas), freshFrame(view)), 2) << "frame " << i;
            EXPECT_FALSE(canvas.cardPainter().drewScaled());
        }
    }
}

TEST(KeptPainting, ZoomFramesScaleTheTextWithTheCardAndTheViewAtRestLaysItOutAgain) {
    // Near zooms scale the image kept at rest; a far one keeps the card again while zooming.
    const struct {
        const char* what;
        std::initializer_list<double> zooms;
    } cases[] = {{"near the zoom kept", {0.98, 0.97, 0.96}}, {"far from it", {1.5, 2.0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardCanvas canvas;
        sizeToFrame(canvas);
        View view;
        view.scale = 1;
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        ASSERT_GT(canvas.cardPainter().textsDrawnOverKept(), 0u) << "at rest text is laid over the kept images";
        zoomFrames(canvas, view, c.zooms);
        EXPECT_EQ(canvas.cardPainter().textsDrawnOverKept(), 0u);
        EXPECT_TRUE(canvas.settling()) << "a frame is asked for once the zoom stands still";
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(maxDifference(frame(canvas), freshFrame(view)), 2) << "frame " << i;
            EXPECT_GT(canvas.cardPainter().textsDrawnOverKept(), 0u) << "frame " << i;
        }
    }
}

/// Notes of strong colours on a grid, each with a few lines of text.
std::vector<OskelCard> noteGrid() {
    const char* colours[] = {"rose", "blue", "amber"};
    std::vector<OskelCard> cards;
    for (int i = 0; i < 48; ++i) {
        CardChanges changes;
        changes.color = std::string(colours[i % 3]);
        const std::string n = std::to_string(i);
        std::string text = "Line one of ";
        text += n;
        text += "\nand a second line\nand a third";
        changes.body = NoteBody::fromText(text);
        cards.push_back(sampleCard("n" + n, CardKind::note, (i % 8) * 240.0, (i / 8) * 190.0, 200, 150, "Note").copyWith(changes));
    }
    return cards;
}

/// Checks a frame drawn while the zoom moves against a fresh canvas at the same viewport: nothing is drawn
/// where no card reaches, and each card's colour strip (its left edge, top and bottom) is where it belongs.
void expectCardsWhereTheyBelong(const QImage& zooming, const View& view) {
    View empty = view;
    empty.cards = {};
    const QImage page = freshFrame(empty);
    const QImage expected = freshFrame(view);
    const double k = view.scale;
    auto far = [](QColor a, QColor b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    std::vector<QRect> reach;
    for (const OskelCard& card : view.cards) {
        const QRectF box(QPointF(card->x, card->y) * k + view.offset, QSizeF(card->w, card->h) * k);
        const double grown = 40 * k + 4;
        reach.push_back(box.adjusted(-grown, -grown, grown, grown).toAlignedRect());
        // The strip is 5 units wide: read it where it covers whole pixels on both sides of its middle (a
        // selected card's border lies over it).
        if (5 * k < 3 || view.selection.count(card->id)) continue;
        for (double along : {0.15, 0.5, 0.85}) {
            const QPoint at = (QPointF(card->x + 2.5, card->y + card->h * along) * k + view.offset).toPoint();
            if (!QRect(QPoint(0, 0), zooming.size()).contains(at)) continue;
            const QColor want = expected.pixelColor(at), got = zooming.pixelColor(at);
            ASSERT_GT(far(want, page.pixelColor(at)), 60) << "the strip must show";
            EXPECT_LE(far(got, want), 40) << card->id << " at " << along << " of its height, zoom " << k;
        }
        // The card's surface, below its text.
        const QPoint blank = (QPointF(card->x + card->w * 0.6, card->y + card->h * 0.9) * k + view.offset).toPoint();
        if (QRect(QPoint(0, 0), zooming.size()).contains(blank)) {
            EXPECT_LE(far(zooming.pixelColor(blank), expected.pixelColor(blank)), 40) << card->id << " surface, zoom " << k;
        }
    }
    int stray = 0;
    for (int y = 0; y < zooming.height(); ++y)
        for (int x = 0; x < zooming.width(); ++x) {
            if (std::any_of(reach.begin(), reach.end(), [&](const QRect& r) { return r.contains(x, y); })) continue;
            if (zooming.pixel(x, y) != page.pixel(x, y)) ++stray;
        }
    EXPECT_EQ(stray, 0) << "pixels drawn where no card reaches, zoom " << k;
}

TEST(KeptPainting, APinchInLargeStepsShowsEveryCardInPlaceAndRestsAsAFreshCanvas) {
    // With no time to spare for new pictures, each frame makes one; the others come from pictures kept at
    // other zooms, or show as outlines. Pictures made at rest for the gesture must show the cards as they are.
    // With time for all, every card has a picture of its own. (The real ration depends on how busy the
    // machine is, so which cards wait varies from run to run: the two ends are what is compared.)
    const struct {
        std::int64_t budget;
        bool prepared;
    } cases[] = {{60'000, false}, {0, false}, {0, true}};
    for (const auto [budget, prepared] : cases) {
        SCOPED_TRACE(::testing::Message() << "budget " << budget << (prepared ? ", prepared at rest" : ""));
        BoardCanvas canvas;
        sizeToFrame(canvas);
        canvas.cardPainter().setZoomKeepBudget(budget);
        View view;
        view.cards = noteGrid();
        view.offset = QPointF(20, 15);
        view.selection = {"n9"};
        // Drawn at rest in the dark theme, pictures made for the gesture in another would show.
        if (prepared) view.theme = &OskelTheme::dark();
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        if (prepared) {
            while (canvas.cardPainter().prepareZoomImages(0)) {
            }
        }
        // Out to 0.3, in to 2 and out again to 0.7, 5 % a frame about the centre.
        std::size_t outlined = 0;
        int frames = 0;
        for (const auto& [to, factor] : {std::pair{0.3, 0.95}, std::pair{2.0, 1.05}, std::pair{0.7, 0.95}}) {
            while (factor < 1 ? canvas.viewport().scale > to : canvas.viewport().scale < to) {
                canvas.zoomGestureAt(canvas.viewport().centre(), factor);
                ASSERT_TRUE(canvas.zoomGestureMoving());
                view.scale = canvas.viewport().scale;
                view.offset = canvas.viewport().offset;
                const QImage zooming = frame(canvas);
                outlined += canvas.cardPainter().outlinedWhileZooming();
                // Every fourth frame is compared: the rest are drawn the same way.
                if (frames++ % 4 == 0) expectCardsWhereTheyBelong(zooming, view);
            }
        }
        if (budget == 0) {
            EXPECT_GT(outlined, 0u) << "some cards waited for their pictures";
        }
        EXPECT_TRUE(canvas.settling()) << "a frame is asked for once the gesture rests";
        canvas.restZoom();
        EXPECT_FALSE(canvas.zoomGestureMoving());
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(maxDifference(frame(canvas), freshFrame(view)), 2) << "frame " << i;
            EXPECT_FALSE(canvas.cardPainter().drewScaled());
        }
    }
}

// The note grid, one card selected, shown on a canvas sized to the frame and drawn three times.
View showSelectedGrid(BoardCanvas& canvas) {
    sizeToFrame(canvas);
    View view;
    view.cards = noteGrid();
    view.offset = QPointF(20, 15);
    view.selection = {"n4"};
    show(canvas, view);
    for (int i = 0; i < 3; ++i) frame(canvas);
    return view;
}

// Where a zoom comes to rest, the cards kept at other zooms are drawn directly and their pictures at
// the new zoom made later, in the slices taken while nothing moves (or at their next frame). After every
// step of random pinches, rests, idle slices and still frames, each frame at rest is what a fresh
// canvas draws; the view at rest draws from the pictures made for it once the slices have run.
TEST(KeptPainting, FramesAtRestAfterRandomPinchesAndIdleSlicesAreFreshCanvases) {
    std::mt19937 random(98);
    BoardCanvas canvas;
    View view = showSelectedGrid(canvas);
    bool keptUsed = false;
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step << ", zoom " << canvas.viewport().scale);
        switch (random() % 4) {
        case 0: {
            // A pinch of a few frames, in or out, about a point of the view; then it rests.
            const double factor = random() % 2 ? 1.03 : 1 / 1.03;
            const QPointF about(static_cast<double>(random() % 900), static_cast<double>(random() % 560));
            for (int i = 0, frames = 2 + static_cast<int>(random() % 6); i < frames; ++i) {
                canvas.zoomGestureAt(about, factor);
                frame(canvas);
            }
            canvas.restZoom();
            break;
        }
        case 1:
            // Slices of idle time, some cut short.
            for (int i = 0, slices = static_cast<int>(random() % 4); i < slices; ++i) canvas.cardPainter().prepareZoomImages(0);
            break;
        case 2:
            while (canvas.cardPainter().prepareZoomImages(kZoomPrepareSliceMs)) {
            }
            break;
        default:
            // A still frame.
            frame(canvas);
            break;
        }
        view.scale = canvas.viewport().scale;
        view.offset = canvas.viewport().offset;
        const QImage expected = freshFrame(view);
        EXPECT_LE(maxDifference(frame(canvas), expected), 2);
        keptUsed = keptUsed || canvas.cardPainter().textsDrawnOverKept() > 0;
        EXPECT_LE(maxDifference(frame(canvas), expected), 2) << "the frame after";
    }
    EXPECT_TRUE(keptUsed);
    // Once the slices have run, the view at rest is drawn from the pictures made for it.
    canvas.zoomGestureAt(canvas.viewport().centre(), 1.05);
    frame(canvas);
    canvas.restZoom();
    view.scale = canvas.viewport().scale;
    view.offset = canvas.viewport().offset;
    // A fresh canvas lays over pictures only the texts of the cards the view cuts.
    const std::size_t freshOverKept = freshTextsOverKept(view);
    frame(canvas);
    EXPECT_EQ(canvas.cardPainter().textsDrawnOverKept(), freshOverKept)
        << "the frame at rest draws its cards as a fresh canvas";
    while (canvas.cardPainter().prepareZoomImages(kZoomPrepareSliceMs)) {
    }
    EXPECT_LE(maxDifference(frame(canvas), freshFrame(view)), 2);
    EXPECT_GT(canvas.cardPainter().textsDrawnOverKept(), freshOverKept);
}

/// A pinch of `frames` frames by `factor` about a point, each drawn; the gesture then pauses, not yet at rest.
void pinchFrames(BoardCanvas& canvas, QPointF about, double factor, int frames) {
    for (int i = 0; i < frames; ++i) {
        canvas.zoomGestureAt(about, factor);
        frame(canvas);
    }
}

void prepareRest(BoardCanvas& canvas) {
    while (canvas.cardPainter().prepareRestImages(kZoomPrepareSliceMs)) {
    }
}

void followViewport(View& view, BoardCanvas& canvas) {
    view.scale = canvas.viewport().scale;
    view.offset = canvas.viewport().offset;
}

// While a pinch pauses before its rest is due, the pictures the view at rest keeps are made for the pinch's
// last frame; the frame at rest draws every card from them, as the frame after it would, and that is what
// a fresh canvas draws.
TEST(KeptPainting, WhereAPinchPausesTheViewAtRestIsDrawnFromPicturesMadeBeforeItsRest) {
    const struct {
        double scale;
        QPointF offset;
        double factor;
    } cases[] = {{0.5, QPointF(-37, 15.5), 1.02}, {1, QPointF(-60.25, 15.5), 1 / 1.03}, {1.7, QPointF(-101.5, -40.25), 1.03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.scale);
        View view;
        view.cards = noteGrid();
        view.scale = c.scale;
        view.offset = c.offset;
        view.selection = {"n9"};
        BoardCanvas canvas;
        sizeToFrame(canvas);
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        pinchFrames(canvas, QPointF(450.5, 280.25), c.factor, 6);
        prepareRest(canvas);
        canvas.restZoom();
        followViewport(view, canvas);
        const QImage atRest = frame(canvas);
        EXPECT_LE(maxDifference(atRest, freshFrame(view)), 2);
        // The cards in view, the ones the view's edges cut too, come from their pictures.
        EXPECT_GT(canvas.cardPainter().drawnFromRestImages(), 0u);
        EXPECT_GE(canvas.cardPainter().textsDrawnOverKept(), freshTextsOverKept(view));
        EXPECT_FALSE(canvas.cardPainter().drewScaled());
        // The frame after draws the same cards from the same pictures.
        EXPECT_EQ(frame(canvas), atRest);
    }
}

// A picture made while the pinch paused stands only for the card as the frame at rest shows it: each change
// between the pause and the rest is drawn as a fresh canvas draws it.
TEST(KeptPainting, APictureMadeWhileAPinchPausesIsNotDrawnForAnotherViewOrLook) {
    // A card too large to keep whole at the zoom: its picture holds the part shown and some room.
    const OskelCard large = sampleCard("large", CardKind::note, 20, 20, 900, 700, "Large")
                                .copyWith([] {
                                    CardChanges c;
                                    c.body = NoteBody::fromText("A large note\nwith lines\nthat run on");
                                    return c;
                                }());
    const struct {
        const char* what;
        std::vector<OskelCard> cards;
        double scale;
        std::function<void(BoardCanvas&, View&)> between;
    } cases[] = {
        {"the pinch goes on", noteGrid(), 1,
         [](BoardCanvas& canvas, View&) { pinchFrames(canvas, QPointF(300.5, 200.25), 1.03, 1); }},
        {"a sub-pixel pan of the pinch", noteGrid(), 1,
         [](BoardCanvas& canvas, View&) {
             canvas.viewport().panBy(QPointF(0.5, -0.25));
             frame(canvas);
         }},
        {"another selection", noteGrid(), 1,
         [](BoardCanvas& canvas, View& view) {
             view.selection = {"n1", "n10"};
             canvas.setBoard(boardWith(view.cards), view.selection);
         }},
        {"a card's new text", noteGrid(), 1,
         [](BoardCanvas& canvas, View& view) {
             CardChanges c;
             c.body = NoteBody::fromText("Other words");
             view.cards[10] = view.cards[10].copyWith(c);
             canvas.setBoard(boardWith(view.cards), view.selection);
         }},
        {"a whole-pixel pan across a card kept in part", {large}, 4,
         [](BoardCanvas& canvas, View&) {
             canvas.viewport().panBy(QPointF(-1500, -1100));
             frame(canvas);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        View view;
        view.cards = c.cards;
        view.scale = c.scale;
        view.offset = QPointF(-37, 15.5);
        BoardCanvas canvas;
        sizeToFrame(canvas);
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        pinchFrames(canvas, QPointF(450.5, 280.25), 1.03, 3);
        prepareRest(canvas);
        c.between(canvas, view);
        canvas.restZoom();
        followViewport(view, canvas);
        const QImage expected = freshFrame(view);
        EXPECT_LE(maxDifference(frame(canvas), expected), 2);
        EXPECT_LE(maxDifference(frame(canvas), expected), 2) << "the frame after";
    }
}

// After every step of random pinches, pauses with the pictures for their rest made in slices (some cut
// short), pans, selections and rests, each frame at rest is what a fresh canvas draws.
TEST(KeptPainting, FramesAtRestAfterRandomPinchesPausesAndPansAreFreshCanvases) {
    std::mt19937 random(1998);
    BoardCanvas canvas;
    View view = showSelectedGrid(canvas);
    std::size_t fromPictures = 0;
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step << ", zoom " << canvas.viewport().scale);
        const QPointF about(static_cast<double>(random() % 900) + 0.5, static_cast<double>(random() % 560) + 0.25);
        switch (random() % 6) {
        case 0:
        case 1:
            // A pinch in or out, in one or more runs with pauses, some pictures for its rest made in each.
            for (int run = 0, runs = 1 + static_cast<int>(random() % 3); run < runs; ++run) {
                pinchFrames(canvas, about, random() % 2 ? 1.03 : 1 / 1.03, 1 + static_cast<int>(random() % 5));
                for (int i = 0, slices = static_cast<int>(random() % 5); i < slices; ++i)
                    canvas.cardPainter().prepareRestImages(0);
                if (random() % 2) prepareRest(canvas);
            }
            canvas.restZoom();
            break;
        case 2:
            // A pan, by whole pixels or parts of one.
            canvas.viewport().panBy(QPointF(static_cast<double>(random() % 400) - 200, static_cast<double>(random() % 300) - 150) *
                                    (random() % 2 ? 1.0 : 0.25));
            break;
        case 3:
            view.selection = {noteGrid()[random() % 48]->id};
            canvas.setBoard(boardWith(view.cards), view.selection);
            break;
        case 4:
            while (canvas.cardPainter().prepareZoomImages(kZoomPrepareSliceMs)) {
            }
            break;
        default:
            break;
        }
        followViewport(view, canvas);
        const QImage expected = freshFrame(view);
        EXPECT_LE(maxDifference(frame(canvas), expected), 2);
        fromPictures += canvas.cardPainter().drawnFromRestImages();
        EXPECT_LE(maxDifference(frame(canvas), expected), 2) << "the frame after";
    }
    EXPECT_GT(fromPictures, 0u) << "frames at rest drew cards from pictures made while a pinch paused";
}

TEST(KeptPainting, ACardChangedWhileTheZoomMovesIsNeverDrawnFromItsOldImage) {
    const Change changes[] = {
        {"its text", [](View& v) {
             v.cards = {changed("note_a1b2", [](CardChanges& c) { c.body = NoteBody::fromText("Other words"); })};
         }},
        {"its colour", [](View& v) { v.cards = {changed("note_a1b2", [](CardChanges& c) { c.color = std::string("cyan"); })}; }},
        {"the theme", [](View& v) { v.theme = &OskelTheme::dark(); }},
        {"the selection", [](View& v) { v.selection = {"note_a1b2"}; }},
        {"a zoom far from the one kept", [](View& v) { v.scale *= 1.6; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        BoardCanvas canvas;
        sizeToFrame(canvas);
        View view;
        view.cards = {changed("note_a1b2", [](CardChanges&) {})};
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        zoomFrames(canvas, view, {1.02, 1.04});
        // The view shows the one card: all of the frame is drawn for it.
        change.apply(view);
        view.scale *= 1.02;
        show(canvas, view);
        EXPECT_LE(maxDifference(frame(canvas), freshFrame(view)), 2);
    }
}

/// The strip below a card where its shadow falls, from the frame.
QImage belowCard(const QImage& image, const View& view, const OskelCard& card) {
    const double k = view.scale;
    const QPointF at = QPointF(card->x, card->y) * k + view.offset;
    return image.copy(QRectF(at.x() + 20 * k, at.y() + card->h * k + 4, (card->w - 40) * k, 12 * k).toAlignedRect());
}

TEST(KeptPainting, ACardsShadowFollowsItsSizeColourSelectionAndTheTheme) {
    const OskelCard note = sampleCard("note", CardKind::note, 40, 30, 260, 180, "Shadowed");
    const Change changes[] = {
        {"a larger card", [](View& v) { v.cards = {v.cards[0].copyWith([] { CardChanges c; c.w = 330.0; c.h = 240.0; return c; }())}; }},
        {"a smaller card", [](View& v) { v.cards = {v.cards[0].copyWith([] { CardChanges c; c.w = 150.0; c.h = 90.0; return c; }())}; }},
        {"another colour", [](View& v) { v.cards = {v.cards[0].copyWith([] { CardChanges c; c.color = std::string("rose"); return c; }())}; }},
        {"selected: a wider shadow", [](View& v) { v.selection = {"note"}; }},
        {"the dark theme: a stronger shadow", [](View& v) { v.theme = &OskelTheme::dark(); }},
        {"a small zoom, where the shadow's blur grows", [](View& v) { v.scale = 0.32; v.selection = {"note"}; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        BoardCanvas canvas;
        sizeToFrame(canvas);
        View view;
        view.cards = {note};
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        change.apply(view);
        show(canvas, view);
        const QImage expected = freshFrame(view);
        const OskelCard& card = view.cards[0];
        QImage page(belowCard(expected, view, card).size(), QImage::Format_ARGB32_Premultiplied);
        page.fill(view.theme->page);
        ASSERT_GT(maxDifference(belowCard(expected, view, card), page), 4) << "the shadow must show";
        for (int i = 0; i < 3; ++i) {
            const QImage drawn = frame(canvas);
            EXPECT_LE(maxDifference(drawn, expected), 2) << "frame " << i;
            EXPECT_LE(maxDifference(belowCard(drawn, view, card), belowCard(expected, view, card)), 2) << "frame " << i;
        }
        EXPECT_GT(canvas.cardPainter().keptCards(), 0u);
    }
}

// A card just outside the view still draws the part of its shadow that reaches in, at any zoom.
TEST(KeptPainting, TheShadowOfACardJustOutsideTheViewIsDrawnWhereItReachesIn) {
    const struct {
        const char* what;
        double scale;
        bool selected;
        QPointF cardAt;  // in screen pixels, the card's top left
    } cases[] = {
        {"selected, above the view", 4, true, QPointF(200, -180 * 4 - 50)},
        {"selected, left of the view", 6, true, QPointF(-260 * 6 - 50, 100)},
        {"unselected, above the view", 6, false, QPointF(200, -180 * 6 - 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        View view;
        view.cards = {sampleCard("note", CardKind::note, 0, 0, 260, 180, "Shadowed")};
        if (c.selected) view.selection = {"note"};
        view.scale = c.scale;
        view.offset = c.cardAt;
        const QImage drawn = freshFrame(view);
        // The same view in the middle of a larger canvas, where the card is in view.
        const QImage uncut = uncutFrame(view, 1700);
        View empty = view;
        empty.cards = {};
        ASSERT_GT(maxDifference(uncut, freshFrame(empty)), 3) << "the shadow must reach into the view";
        EXPECT_LE(maxDifference(drawn, uncut), 2);
    }
}

TEST(KeptPainting, WhileTheZoomMovesACardsShadowIsScaledWithIt) {
    for (const ThemeColors* theme : {&OskelTheme::light(), &OskelTheme::dark()}) {
        BoardCanvas canvas;
        sizeToFrame(canvas);
        View view;
        view.cards = {sampleCard("note", CardKind::note, 40, 30, 260, 180, "Shadowed")};
        view.selection = {"note"};
        view.theme = theme;
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        view.scale = 1.03;
        show(canvas, view);
        frame(canvas);
        view.scale = 1.06;
        show(canvas, view);
        const QImage zooming = frame(canvas);
        ASSERT_TRUE(canvas.cardPainter().drewScaled());
        // Shadows are smooth: scaled, one looks as the one drawn at the zoom.
        const QImage expected = freshFrame(view);
        EXPECT_LE(maxDifference(belowCard(zooming, view, view.cards[0]), belowCard(expected, view, view.cards[0])), 3);
    }
}

TEST(KeptPainting, TheDotGridAfterPansZoomsAndAThemeSwitchIsAFreshCanvassGrid) {
    BoardCanvas canvas;
    sizeToFrame(canvas);
    View view;
    view.cards = {};
    const struct {
        QPointF offset;
        double scale;
        const ThemeColors* theme;
    } steps[] = {
        {{-10, -10}, 1, &OskelTheme::light()},   {{-13.5, -8.25}, 1, &OskelTheme::light()},
        {{-13.5, -8.25}, 0.97, &OskelTheme::light()}, {{-13.5, -8.25}, 0.4, &OskelTheme::light()},
        {{250.75, -31}, 0.3, &OskelTheme::light()},  {{250.75, -31}, 2.2, &OskelTheme::light()},
        {{250.75, -31}, 2.2, &OskelTheme::dark()},   {{-7.1, 3.3}, 1.33, &OskelTheme::dark()},
        {{-7.1, 3.3}, 1.33, &OskelTheme::light()},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.offset.x() << "," << step.offset.y() << " at " << step.scale);
        view.offset = step.offset;
        view.scale = step.scale;
        view.theme = step.theme;
        show(canvas, view);
        EXPECT_EQ(frame(canvas), freshFrame(view));
    }
}

TEST(KeptPainting, APanAcrossACardLargerThanTheViewShowsItsOtherParts) {
    for (QPointF pan : {QPointF(-3, -2), QPointF(-700, 0), QPointF(0, -900), QPointF(-1500.5, -1200.25)}) {
        SCOPED_TRACE(::testing::Message() << pan.x() << ", " << pan.y());
        BoardCanvas canvas;
        sizeToFrame(canvas);
        View view;
        view.scale = 6;
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        view.offset += pan;
        show(canvas, view);
        for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(frame(canvas), freshFrame(view)), 2) << "frame " << i;
    }
}

// A pan at a zoom other than 1 that leaves cards cut by the view's edges: their text and colour strips
// straddle the edge of the target. The frames after the pan (the first drawn afresh, the later ones from
// what was kept) are what a fresh canvas draws, and that is the view as a wider canvas shows it.
TEST(KeptPainting, CardsCutByTheViewsEdgesAfterAPanAreDrawnAsAFreshCanvasDrawsThem) {
    const struct {
        const char* what;
        double scale;
        QPointF offset;
    } cases[] = {
        {"text cut by the left edge", 1.7, QPointF(-101.5, 15.5)},
        {"a colour strip cut by the right edge", 1.3, QPointF(-37, 15.5)},
        {"a colour strip cut by the right edge at 100 %", 1, QPointF(-60.25, 15.5)},
        {"zoomed out, cut on both sides", 0.75, QPointF(-133.7, -40.25)},
        {"zoomed in, cut at the top", 2.2, QPointF(-60.25, -101.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        View view;
        view.cards = noteGrid();
        view.scale = c.scale;
        BoardCanvas canvas;
        sizeToFrame(canvas);
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        view.offset = c.offset;
        canvas.viewport().setViewport(view.offset);
        const QImage expected = freshFrame(view);
        for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(frame(canvas), expected), 2) << "frame " << i;
        // The same view in the middle of a larger canvas, where no card is cut.
        const QImage uncut = uncutFrame(view, 300);
        // The edge columns and rows, where the cut cards lie (titles drawn over the cards vary by a few levels
        // where they straddle the edge).
        const int w = kCanvasSize.width(), h = kCanvasSize.height();
        for (const QRect strip : {QRect(0, 0, 8, h), QRect(w - 8, 0, 8, h), QRect(0, 0, w, 8)})
            EXPECT_LE(maxDifference(expected.copy(strip), uncut.copy(strip)), 10)
                << "strip at " << strip.x() << ", " << strip.y();
    }
}

// Where a pinch comes to rest with cards cut by the view's edges, the frames at rest are what a fresh
// canvas draws.
TEST(KeptPainting, CardsCutByTheViewsEdgesWhereAPinchRestsAreDrawnAsAFreshCanvasDrawsThem) {
    const struct {
        double scale;
        QPointF offset;
        double factor;
        int frames;
    } cases[] = {{0.9, QPointF(-37, 15.5), 1 / 1.03, 1},   {1, QPointF(-60.25, 15.5), 1.03, 5},
                 {1.3, QPointF(-101.5, 15.5), 1.03, 5},  {1.3, QPointF(-133.7, 15.5), 1 / 1.03, 1},
                 {2.2, QPointF(-37, 15.5), 1.03, 1},     {2.2, QPointF(-60.25, -101.5), 1 / 1.03, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.scale << " by " << c.factor << " x" << c.frames);
        View view;
        view.cards = noteGrid();
        view.scale = c.scale;
        view.offset = c.offset;
        BoardCanvas canvas;
        sizeToFrame(canvas);
        show(canvas, view);
        for (int i = 0; i < 3; ++i) frame(canvas);
        for (int i = 0; i < c.frames; ++i) {
            canvas.zoomGestureAt(QPointF(450.5, 280.25), c.factor);
            frame(canvas);
        }
        canvas.restZoom();
        view.scale = canvas.viewport().scale;
        view.offset = canvas.viewport().offset;
        const QImage expected = freshFrame(view);
        for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(frame(canvas), expected), 2) << "frame " << i;
    }
}

TEST(KeptPainting, CardsAreKeptFromTheSecondFrameAndLetGoOnceNotDrawn) {
    CardPainter cards;
    const OskelCard note = sampleCard("n", CardKind::note, 0, 0, 260, 180, "Kept");
    const OskelCard frameCard = sampleCard("f", CardKind::frame, 0, 0, 300, 200, "Frame");
    const OskelCard ink = sampleCard("i", CardKind::ink, 0, 0, 200, 120, "Ink");
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    auto drawFrame = [&](const std::vector<OskelCard>& shown) {
        cards.beginFrame();
        QPainter painter(&image);
        for (const OskelCard& card : shown) cards.paint(painter, card, CardPaintState{});
    };
    drawFrame({note, frameCard, ink});
    EXPECT_EQ(cards.keptCards(), 0u) << "a card seen once is drawn directly";
    drawFrame({note, frameCard, ink});
    EXPECT_EQ(cards.keptCards(), 2u) << "ink is always drawn directly";
    drawFrame({note});
    drawFrame({note});
    EXPECT_EQ(cards.keptCards(), 1u);
    drawFrame({});
    drawFrame({});
    EXPECT_EQ(cards.keptCards(), 0u);
}

TEST(KeptPainting, KeptCardsMatchDirectDrawingOnAHighDensityDevice) {
    const OskelCard note = sampleCard("n", CardKind::note, 0, 0, 260, 180, "Dense");
    auto draw = [&](const CardPainter& cards) {
        QImage image(QSize(300, 230) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        cards.beginFrame();
        QPainter painter(&image);
        painter.translate(10.25, 10.5);
        cards.paint(painter, note, CardPaintState{});
        return image;
    };
    CardPainter kept;
    const QImage direct = draw(kept);
    for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(draw(kept), direct), 2) << "frame " << i;
    EXPECT_EQ(kept.keptCards(), 1u);
}

TEST(KeptPainting, ACanvasPlacedInsideAWindowKeepsItsCards) {
    QWidget window;
    window.resize(kCanvasSize + QSize(60, 40));
    BoardCanvas canvas(&window);
    canvas.setGeometry(QRect(QPoint(37, 23), kCanvasSize));
    canvas.viewport().size = QSizeF(kCanvasSize);
    show(canvas, View{});
    const QImage direct = window.grab().toImage();
    for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(window.grab().toImage(), direct), 2) << "frame " << i;
    EXPECT_GT(canvas.cardPainter().keptCards(), 0u);
}

QImage drawn(double scale, const std::function<void(QPainter&)>& draw) {
    QImage image(QSize(520, 200) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(Qt::black);
    draw(painter);
    return image;
}

QFont textFont(int pixels, bool struck) {
    QFont font = uiFont(pixels, 400);
    font.setStrikeOut(struck);
    return font;
}

/// The canvas drawn again inside `part` into a copy of `frame`, the rest of it left as it was, in the
/// frame's own pixels (as a paint under the note editor draws it).
QImage partDrawnInto(const BoardCanvas& canvas, const QImage& frame, QRect part) {
    QImage image = frame.copy();
    QPainter painter(&image);
    painter.setClipRect(part);
    canvas.paintCanvas(painter, QSizeF(kCanvasSize), QRectF(part));
    return image;
}

// A part drawn again after a frame draws there exactly what that frame drew, at every zoom and however the
// zoom got there (cards drawn directly at a new zoom, kept from the second frame, scaled while the zoom
// moves), and leaves what the canvas kept as it was: its next frame is the next frame of a twin that drew
// no part.
TEST(KeptPainting, APartDrawnAgainIsWhatTheFrameDrewThereAndKeepsNothingNew) {
    const struct {
        const char* what;
        std::vector<double> zooms;
    } arrivals[] = {
        {"at rest", {}},
        {"the first frame at a new zoom", {1.0}},
        {"while the zoom moves", {1.1, 1.05}},
    };
    const QRect parts[] = {QRect(37, 41, 301, 203), QRect(200, 100, 333, 277), QRect(501, 13, 250, 400),
                           QRect(0, 0, kCanvasSize.width(), kCanvasSize.height()), QRect(640, 300, 1, 1)};
    for (const double zoom : {0.6, 1.0, 1.7}) {
        for (const auto& arrival : arrivals) {
            SCOPED_TRACE(std::string(arrival.what) + " at " + std::to_string(zoom));
            BoardCanvas canvas, twin;
            View view;
            for (BoardCanvas* c : {&canvas, &twin}) {
                sizeToFrame(*c);
                view.scale = arrival.zooms.empty() ? zoom : 0.8;
                show(*c, view);
                for (int i = 0; i < 3; ++i) frame(*c);
                for (const double step : arrival.zooms) {
                    view.scale = zoom * step;
                    view.offset = QPointF(-10.3, -9.7);
                    show(*c, view);
                    frame(*c);
                }
            }
            const QImage whole = frame(canvas);
            frame(twin);
            for (const QRect& part : parts) {
                SCOPED_TRACE(std::to_string(part.x()) + "," + std::to_string(part.y()));
                EXPECT_EQ(maxDifference(partDrawnInto(canvas, whole, part), whole), 0);
            }
            EXPECT_EQ(maxDifference(frame(canvas), frame(twin)), 0);
        }
    }
}

TEST(LargeText, FilledGlyphByGlyphItLooksAsTheToolkitDrawsIt) {
    // Scales on both sides of the size where the toolkit stops caching glyph images.
    const struct {
        double scale;
        int pixels;
        bool struck;
    } cases[] = {{1, 14, false}, {4, 14, false}, {4.7, 14, true}, {6, 14, false}, {6, 14, true}, {6, 17, false}};
    const QString text = QStringLiteral("Cards sit on the board where you put them, and stay.");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " size " << c.pixels << " struck " << c.struck);
        QTextLayout layout(text, textFont(c.pixels, c.struck));
        layout.beginLayout();
        for (double y = 0;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(240);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        const QImage ours = drawn(c.scale, [&](QPainter& p) { drawTextLayout(p, layout, QPointF(12, 9)); });
        const QImage theirs = drawn(c.scale, [&](QPainter& p) { layout.draw(&p, QPointF(12, 9)); });
        EXPECT_LE(maxDifference(ours, theirs), 2);
    }
}

/// The interface face as this machine resolves it, then the other faces that setup brings (metric
/// aliases and the toolkit's fallbacks): line heights and leadings that are not whole pixels differ from
/// face to face.
std::vector<QString> everyFace() {
    std::vector<QString> faces{QFontInfo(uiFont(14, 400)).family()};
    const QStringList installed = QFontDatabase::families();
    for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans", "DejaVu Serif",
                               "DejaVu Sans Mono"}) {
        const QString name = QString::fromLatin1(family);
        if (installed.contains(name) && std::find(faces.begin(), faces.end(), name) == faces.end())
            faces.push_back(name);
    }
    return faces;
}

QFont inFace(QFont font, const QString& family) {
    font.setFamilies({family});
    return font;
}

TEST(BoxText, KeptLayoutsPlaceTextAsThePainterDoes) {
    CardPainter cards;
    const std::vector<QString> faces = everyFace();
    ASSERT_FALSE(faces.empty());
    for (const QString& face : faces) {
        const QFont body = inFace(textFont(14, false), face);
        const QFont bold = inFace(uiFont(14, 800), face);
        const struct {
            const char* what;
            QRectF box;
            int flags;
            QString text;
            const QFont* font;
        } cases[] = {
            {"centred", QRectF(10, 10, 120, 24), Qt::AlignCenter, QStringLiteral("2/5"), &bold},
            {"left, centred vertically", QRectF(10.5, 40.25, 300, 31), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Completed · 2"), &body},
            {"wrapped and centred", QRectF(20, 80, 140, 100), Qt::AlignCenter | Qt::TextWordWrap,
             QStringLiteral("A shape whose title takes more than one line"), &bold},
            {"wrapped over three lines", QRectF(300, 120, 90, 200), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("Lines after the first stand where the painter puts them"), &body},
            {"larger than its box, so clipped", QRectF(200, 20, 40, 8), Qt::AlignCenter, QStringLiteral("Animated preview"),
             &body},
            {"single line with a line break", QRectF(200, 60, 260, 24),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("first\nsecond"), &body},
            {"a line break kept", QRectF(20, 200, 200, 60), Qt::AlignLeft | Qt::AlignBottom,
             QStringLiteral("first\nsecond"), &bold},
            {"empty", QRectF(200, 100, 100, 24), Qt::AlignCenter, QString(), &body},
        };
        for (double scale : {1.0, 2.5, 6.0}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.what << " at " << scale << " in " << face.toStdString());
                for (int repeat = 0; repeat < 2; ++repeat) {  // laid out, then drawn from what was kept
                    const QImage ours =
                        drawn(scale, [&](QPainter& p) { cards.drawText(p, c.box, c.flags, c.text, *c.font); });
                    const QImage theirs = drawn(scale, [&](QPainter& p) {
                        p.setFont(*c.font);
                        p.drawText(c.box, c.flags, c.text);
                    });
                    EXPECT_LE(maxDifference(ours, theirs), 2);
                }
            }
        }
    }
}

TEST(BoxText, ElidedToTheBoxWidthAsTheFontMetricsElide) {
    CardPainter cards;
    const QFont bold = uiFont(14, 800);
    const QString title = QStringLiteral("A title far too long to fit the header of a narrow card");
    for (double width : {60.0, 140.0, 600.0}) {
        SCOPED_TRACE(width);
        const QRectF box(4, 4, width, 24);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        const QImage ours = drawn(1, [&](QPainter& p) { cards.drawText(p, box, flags, title, bold, width); });
        const QImage theirs = drawn(1, [&](QPainter& p) {
            p.setFont(bold);
            p.drawText(box, flags, QFontMetricsF(bold).elidedText(title, Qt::ElideRight, width));
        });
        EXPECT_LE(maxDifference(ours, theirs), 2);
    }
}

}  // namespace
}  // namespace oskel


