// Pictures drawn on cards, notes' and media cards': loaded through the canvas's picture source, a
// placeholder while they load, the fallback when they cannot be shown, and a card kept as an
// image drawn afresh once its picture arrives.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QCoroFuture>
#include <QFuture>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPromise>
#include <QThread>

#include <png.h>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>
#include <velto_present/editor/editor_view.hpp>

#include <map>
#include <memory>

#include "every_kind.hpp"
#include "support/image_difference.hpp"
#include "support/pointer_input.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "png_fixtures.hpp"
#include "ui/cards/media_pictures.hpp"
#include "ui/chrome/picture_reader.hpp"
#include "ui/note/note_editor.hpp"

namespace oskel {
namespace {

const QSize kCanvasSize(700, 520);
const QColor kPictureColour(220, 30, 40);

/// A picture of one colour, as stored bytes.
QByteArray pictureBytes(QSize size = {40, 20}, QColor colour = kPictureColour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A note with text, the picture of `assetId` drawn `width` × `height` pixels, and a link below it.
NoteBody picturedNote(const std::string& assetId, int width = 200, int height = 100) {
    const std::string text =
        "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
        "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
        "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n"
        "  resources { photo { doc \"a photo\", media-type \"image/png\", external -> @oskel/asset/" + assetId +
        ", digest #sha256:00ff, extent { width pt " + std::to_string(width) + ", height pt " + std::to_string(height) +
        " }, resolution 72 } }\n"
        "  content [ { block :paragraph, content [ \"Above the picture\" ] },\n"
        "    { block :figure, source -> @resources.photo },\n"
        "    { block :paragraph, content [ \"Read \", { kind :link, to \"https://example.org/guide\", content [ \"the guide\" ] } ] } ]\n"
        "}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

OskelCard noteCard(const std::string& id, const NoteBody& body, double x = 20, double y = 20) {
    CardChanges changes;
    changes.body = body;
    return sampleCard(id, CardKind::note, x, y, 260, 300, "Pictured").copyWith(changes);
}

OskelBoard boardOf(const std::vector<OskelCard>& cards) {
    BoardData data;
    data.id = "pictures";
    for (const OskelCard& card : cards) data.nodes.set(card->id, card);
    return OskelBoard(std::move(data));
}

QCoro::Task<std::optional<QByteArray>> answerNow(std::optional<QByteArray> bytes) { co_return bytes; }

QCoro::Task<std::optional<QByteArray>> answerLater(QFuture<std::optional<QByteArray>> future) {
    std::optional<QByteArray> bytes = co_await future;
    co_return bytes;
}

/// The canvas's picture source: each asset answered at once, or later when its promise is kept.
struct Loads {
    std::map<std::string, std::optional<QByteArray>> now;
    std::map<std::string, std::shared_ptr<QPromise<std::optional<QByteArray>>>> later;
    std::map<std::string, int> asked;

    ~Loads() {
        for (auto& [id, promise] : later) keep(id, std::nullopt);
    }
    void wait(const std::string& id) {
        auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
        promise->start();
        later[id] = promise;
    }
    void keep(const std::string& id, std::optional<QByteArray> bytes) {
        auto& promise = later.at(id);
        if (promise->future().isFinished()) return;
        promise->addResult(std::move(bytes));
        promise->finish();
    }
    ImageFor source() {
        return [this](std::string id) {
            ++asked[id];
            if (const auto found = later.find(id); found != later.end()) return answerLater(found->second->future());
            const auto found = now.find(id);
            return answerNow(found == now.end() ? std::nullopt : found->second);
        };
    }
};

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

struct Canvas {
    BoardCanvas canvas;
    std::vector<std::string> arrived;

    Canvas(Loads& loads, const std::vector<OskelCard>& cards, bool withPictures = true) {
        canvas.resize(kCanvasSize);
        canvas.viewport().size = QSizeF(kCanvasSize);
        canvas.setClock([] { return std::int64_t{0}; });
        CanvasHooks hooks;
        if (withPictures) hooks.imageFor = loads.source();
        canvas.setHooks(hooks);
        canvas.setBoard(boardOf(cards), {});
        canvas.viewport().setViewport({0, 0}, 1);
    }
    QImage frame() const {
        QImage image(kCanvasSize, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(kCanvasSize));
        return image;
    }
};

bool pictureColoured(QRgb pixel) {
    return qAbs(qRed(pixel) - kPictureColour.red()) < 12 && qAbs(qGreen(pixel) - kPictureColour.green()) < 12 &&
           qAbs(qBlue(pixel) - kPictureColour.blue()) < 12;
}

/// The bounds of the pixels of the picture's colour.
QRect pictureArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pictureColoured(image.pixel(x, y))) area |= QRect(x, y, 1, 1);
    return area;
}

/// How many pixels inside the area are darker than the card's surface by a clear step.
int inkIn(const QImage& image, QRect area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ink += qGray(image.pixel(x, y)) < 200;
    return ink;
}

/// Where a stored picture of `assetId` is drawn on the card, found from a canvas that has its bytes.
QRect drawnArea(const std::string& assetId) {
    Loads loads;
    loads.now[assetId] = pictureBytes();
    Canvas view(loads, {noteCard("n", picturedNote(assetId))});
    return pictureArea(view.frame());
}

TEST(NoteCardPictures, EachStateOfThePictureDrawsItsOwnWay) {
    enum class Shows { picture, placeholder, fallback };
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes;  // none: the asset is not stored
        bool pending;
        Shows shows;
    };
    const std::vector<Case> cases = {
        {"stored", pictureBytes(), false, Shows::picture},
        {"stored, larger than its box", pictureBytes({800, 400}), false, Shows::picture},
        {"still loading", std::nullopt, true, Shows::placeholder},
        {"not on this device", std::nullopt, false, Shows::fallback},
        {"bytes that are no picture", QByteArray("not a picture"), false, Shows::fallback},
    };
    const QRect area = drawnArea("state-reference");
    // The picture's box: 200 × 100 as its extent says, centred in the card's body.
    ASSERT_EQ(area.size(), QSize(200, 100));
    const QImage fallback = [] {
        Loads loads;
        Canvas view(loads, {noteCard("n", picturedNote("state-missing-reference"))});
        return view.frame();
    }();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string asset = "state-" + std::to_string(index++);
        Loads loads;
        if (c.pending) loads.wait(asset);
        else if (c.bytes) loads.now[asset] = *c.bytes;
        Canvas view(loads, {noteCard("n", picturedNote(asset))});
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const QImage image = view.frame();
            const QRgb centre = image.pixel(area.center());
            switch (c.shows) {
                case Shows::picture:
                    EXPECT_EQ(pictureArea(image), area);
                    break;
                case Shows::placeholder:
                    EXPECT_FALSE(pictureColoured(centre));
                    // A ring 18 pixels across in the middle of the box, nothing else in it.
                    EXPECT_LT(qGray(image.pixel(area.center() + QPoint(9, 0))), qGray(centre) - 20);
                    EXPECT_EQ(inkIn(image, area.adjusted(4, 4, -4, -4)), inkIn(image, QRect(area.center() - QPoint(11, 11), QSize(23, 23))));
                    break;
                case Shows::fallback:
                    EXPECT_TRUE(pictureArea(image).isNull());
                    EXPECT_GT(inkIn(image, area.adjusted(2, 2, -2, -2)), 50) << "the text that says so";
                    EXPECT_LE(maxDifference(image, fallback), 2) << "drawn as a missing picture is";
                    break;
            }
        }
        EXPECT_EQ(loads.asked[asset], 1) << "one load for every frame";
    }
}

TEST(NoteCardPictures, ThePlaceholderAndTheFallbackStandOutInEitherTheme) {
    struct Case {
        const char* what;
        const ThemeColors* theme;
        bool pending;
    };
    const std::vector<Case> cases = {
        {"loading, light", &OskelTheme::light(), true},
        {"loading, dark", &OskelTheme::dark(), true},
        {"missing, light", &OskelTheme::light(), false},
        {"missing, dark", &OskelTheme::dark(), false},
    };
    const QRect area = drawnArea("theme-reference");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string asset = "theme-" + std::to_string(index++);
        Loads loads;
        if (c.pending) loads.wait(asset);
        Canvas view(loads, {noteCard("n", picturedNote(asset))});
        view.canvas.setTheme(*c.theme);
        const QImage image = view.frame();
        // The box's own surface, inside its border and clear of the ring and the text.
        const int surface = qGray(image.pixel(area.topLeft() + QPoint(4, 4)));
        int marks = 0;
        for (int y = area.top() + 2; y < area.bottom() - 1; ++y)
            for (int x = area.left() + 2; x < area.right() - 1; ++x) marks += qAbs(qGray(image.pixel(x, y)) - surface) > 70;
        EXPECT_GT(marks, c.pending ? 20 : 60);
    }
}

TEST(NoteCardPictures, ALateLoadDrawsTheCardAfreshFromThenOn) {
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes;
        bool zooming;  // the load arrives while the zoom moves
    };
    const std::vector<Case> cases = {
        {"the picture arrives", pictureBytes(), false},
        {"the picture arrives while the zoom moves", pictureBytes(), true},
        {"the load ends without it", std::nullopt, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string asset = "late-" + std::to_string(index++);
        Loads loads;
        loads.wait(asset);
        const std::vector<OskelCard> cards = {noteCard("n", picturedNote(asset))};
        Canvas view(loads, cards);
        QImage before;
        // Drawn from its kept image for some frames: the card still waits for its picture.
        for (int i = 0; i < 5; ++i) before = view.frame();
        ASSERT_GT(view.canvas.cardPainter().keptCards(), 0u) << "the placeholder is kept in the card's image";
        if (c.zooming) {
            for (double scale : {1.02, 1.04}) {
                view.canvas.viewport().setViewport({0, 0}, scale);
                view.frame();
            }
            ASSERT_TRUE(view.canvas.cardPainter().drewScaled());
        }

        loads.keep(asset, c.bytes);
        settle();
        if (c.zooming) view.canvas.viewport().setViewport({0, 0}, 1.06);
        // What a canvas that never drew before shows, with the load's answer at hand.
        Loads done;
        if (c.bytes) done.now[asset] = *c.bytes;
        Canvas fresh(done, cards);
        fresh.canvas.viewport().setViewport(view.canvas.viewport().offset, view.canvas.viewport().scale);
        const QImage expected = fresh.frame();
        ASSERT_GT(maxDifference(before, expected), 24) << "the answer must show";
        for (int i = 0; i < 3; ++i) EXPECT_LE(maxDifference(view.frame(), expected), 2) << "frame " << i;
        EXPECT_EQ(loads.asked[asset], 1);
    }
}

TEST(NoteCardPictures, ALateLoadRepaintsOnlyItsCard) {
    Loads loads;
    loads.wait("repaint-1");
    const OskelCard pictured = noteCard("n", picturedNote("repaint-1"));
    const OskelCard other = noteCard("other", NoteBody::fromText("Beside"), 360);
    Canvas view(loads, {pictured, other});
    std::vector<QRegion> painted;
    struct Recorder : QObject {
        std::vector<QRegion>* regions;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) regions->push_back(static_cast<QPaintEvent*>(event)->region());
            return false;
        }
    } recorder;
    recorder.regions = &painted;
    view.canvas.installEventFilter(&recorder);
    view.canvas.show();
    settle();
    ASSERT_FALSE(painted.empty());
    painted.clear();

    loads.keep("repaint-1", pictureBytes());
    settle();
    ASSERT_FALSE(painted.empty()) << "the card is painted again";
    QRegion all;
    for (const QRegion& region : painted) all += region;
    const QRect card = QRectF(pictured->x, pictured->y, pictured->w, pictured->h).toAlignedRect();
    EXPECT_TRUE(card.adjusted(-2, -2, 2, 2).contains(all.boundingRect())) << "no more than the card";
    EXPECT_FALSE(all.intersects(QRectF(other->x, other->y, other->w, other->h).toAlignedRect()));
}

TEST(NoteCardPictures, PicturesTakeTheirRoomInTheCardsHeightAndItsLinks) {
    Loads loads;
    const Canvas measuring(loads, {});
    const CardPainter& painter = measuring.canvas.cardPainter();
    // The natural height grows by what the picture's box grows by.
    const double shorter = painter.naturalHeight(noteCard("a", picturedNote("height-1", 200, 100)), 260);
    const double taller = painter.naturalHeight(noteCard("b", picturedNote("height-2", 200, 300)), 260);
    EXPECT_DOUBLE_EQ(taller - shorter, 200);

    // The link below the picture is found where the card draws it.
    const QRect area = drawnArea("links-reference");
    for (const auto& [what, tall] : {std::pair{"a short picture", 100}, std::pair{"a tall picture", 180}}) {
        SCOPED_TRACE(what);
        const OskelCard card = noteCard("n", picturedNote("links-" + std::to_string(tall), 200, tall));
        const QRectF body = *CardPainter::noteBodyRect(card);
        std::optional<QPointF> link;
        for (double y = body.top() + 1; y < body.bottom() && !link; y += 2)
            for (double x = body.left() + 1; x < body.right() && !link; x += 2)
                if (const auto to = CardPainter::noteLinkAt(card, {x, y}, {}, loads.source()); to && to->as<present::ToUri>())
                    link = QPointF(x, y);
        ASSERT_TRUE(link);
        const double pictureBottom = area.top() - card->y + tall;
        EXPECT_GT(link->y(), pictureBottom) << "below the picture";
        EXPECT_LT(link->y(), pictureBottom + 60) << "on the line right after it";

        // A tap there on the canvas follows it.
        std::vector<std::string> calls;
        Canvas view(loads, {card});
        CanvasHooks hooks;
        hooks.imageFor = loads.source();
        hooks.followOut = [&](const present::Destination& to) { calls.push_back(to.toString()); };
        hooks.select = [&](const std::string& id, bool) { calls.push_back("select " + id); };
        view.canvas.setHooks(hooks);
        std::int64_t clock = 0;
        view.canvas.setClock([&] { return clock; });
        view.frame();
        const QPointF screen = view.canvas.viewport().toScreen(QPointF(card->x, card->y) + *link);
        sendMouse(&view.canvas, QEvent::MouseButtonPress, screen);
        sendMouse(&view.canvas, QEvent::MouseButtonRelease, screen);
        clock += 1000;
        view.canvas.pollGestures();
        EXPECT_EQ(calls, std::vector<std::string>{"ToUri(https://example.org/guide)"});
    }
}

/// Counts the paints a widget receives.
struct PaintCount : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        return false;
    }
};

TEST(NoteEditorPictures, TheEditorDrawsTheNotesPicturesAsTheyArrive) {
    // Each case its own asset: loads are shared by asset across editors.
    const struct {
        const char* asset;
        bool withSource;
        bool later;
    } cases[] = {{"ed_now", true, false}, {"ed_later", true, true}, {"ed_none", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset);
        Loads loads;
        if (c.later) loads.wait(c.asset);
        else loads.now[c.asset] = pictureBytes();
        NoteBodyEditorOptions options;
        options.body = picturedNote(c.asset);
        if (c.withSource) options.imageFor = loads.source();
        NoteBodyEditor editor(std::move(options));
        editor.resize(320, 420);
        editor.show();
        const auto drawn = [&] {
            editor.editor().scheduleFrame();
            editor.editor().frameNow();
            settle();
            return pictureArea(editor.grab().toImage());
        };
        if (c.later) {
            EXPECT_TRUE(drawn().isEmpty()) << "drawn before its bytes came";
            PaintCount paints;
            editor.editor().body()->installEventFilter(&paints);
            loads.keep(c.asset, pictureBytes());
            settle();
            EXPECT_GT(paints.count, 0) << "the arrival asks for no paint";
        }
        const QRect area = drawn();
        if (!c.withSource) {
            EXPECT_TRUE(area.isEmpty());
            continue;
        }
        // The picture is drawn at its box's size (200 × 100 points), below the first paragraph.
        EXPECT_NEAR(area.width(), 200, 3);
        EXPECT_NEAR(area.height(), 100, 3);
        EXPECT_GT(area.top(), 0);
        EXPECT_EQ(loads.asked[c.asset], 1);
    }
}

OskelCard mediaCard(const std::string& id, const std::string& blobId) {
    CardChanges changes;
    changes.blobId = Change<std::string>(blobId);
    return sampleCard(id, CardKind::media, 20, 20, 240, 200, "Photo").copyWith(changes);
}

/// Runs the event loop until `done` holds or a generous while has passed; the decodes run on other
/// threads, which a loaded machine may hold up for seconds.
template <typename Done>
void waitFor(Done done) {
    QDeadlineTimer deadline(30'000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

TEST(MediaCardPictures, EachAnswerOfTheStoreDrawsItsOwnWay) {
    using State = MediaPictures::State;
    struct Case {
        const char* what;
        std::optional<QByteArray> bytes;  // none: the blob is not stored
        bool pending;
        State shows;
    };
    const std::vector<Case> cases = {
        {"stored", pictureBytes({60, 30}), false, State::loaded},
        {"stored, much larger than the card", pictureBytes({1600, 1200}), false, State::loaded},
        {"still loading", std::nullopt, true, State::pending},
        {"not on this device", std::nullopt, false, State::missing},
        {"bytes that are no picture", QByteArray("not a picture"), false, State::undecodable},
        {"a picture no decode fits in memory", testing::webpHeader(16'000), false, State::tooLarge},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string blob = "media-" + std::to_string(index++);
        Loads loads;
        if (c.pending) loads.wait(blob);
        else if (c.bytes) loads.now[blob] = *c.bytes;
        Canvas view(loads, {mediaCard("m", blob)});
        view.frame();
        const OskelCard& card = mediaCard("m", blob);
        waitFor([&] {
            view.frame();
            return view.canvas.cardPainter().mediaState(card) != State::pending;
        });
        QImage image;
        for (int i = 0; i < 3; ++i) image = view.frame();
        EXPECT_EQ(view.canvas.cardPainter().mediaState(card), c.shows);
        const QRect picture = pictureArea(image);
        if (c.shows == State::loaded) {
            // Cropped to fill the body below the header, the card's whole inner width.
            EXPECT_GE(picture.width(), 240 - 14 - 12 - 2);
            EXPECT_GE(picture.height(), 200 - 10 - 12 - 24 - 8 - 2);
        } else {
            EXPECT_TRUE(picture.isNull());
        }
        EXPECT_EQ(loads.asked[blob], 1) << "one load for every frame";
    }
}

TEST(MediaCardPictures, APictureIsDecodedAtTheSizeDrawnAndAgainWhenALargerDrawingNeedsMore) {
    Loads loads;
    loads.now["big"] = pictureBytes({1600, 1200});
    MediaPictures pictures;
    int arrivals = 0;
    auto show = [&](QSize needed) { return pictures.shown("big", needed, loads.source(), [&] { ++arrivals; }); };
    auto settled = [&](QSize needed) {
        waitFor([&] { return show(needed).image.width() >= needed.width(); });
        return show(needed);
    };
    const MediaPictures::Shown small = settled({100, 80});
    ASSERT_EQ(small.state, MediaPictures::State::loaded);
    // Enough to cover the drawing, far from the whole picture.
    EXPECT_GE(small.image.width(), 100);
    EXPECT_GE(small.image.height(), 80);
    EXPECT_LT(small.image.width(), 400);
    // A larger drawing shows the smaller picture until the larger one is there.
    EXPECT_EQ(show({800, 600}).image.size(), small.image.size());
    const MediaPictures::Shown large = settled({800, 600});
    EXPECT_GE(large.image.width(), 800);
    EXPECT_GE(arrivals, 1);
    EXPECT_EQ(loads.asked["big"], 1) << "the bytes are loaded once";
}

// A large PNG is decoded at the size drawn whatever its kind of pixels: those the toolkit can only
// scale once decoded whole (palette, grey, 1-bit) too, each past its allocation limit at full size.
TEST(MediaCardPictures, LargePicturesOfEveryKindAreDecodedAtTheSizeDrawn) {
    const struct {
        const char* name;
        QSize size;
        QImage::Format format;
        QRgb colour;
    } cases[] = {
        {"1-bit, 10,000 x 10,000", {10000, 10000}, QImage::Format_Mono, qRgb(255, 255, 255)},
        {"palette, 8,000 x 8,000", {8000, 8000}, QImage::Format_Indexed8, qRgb(40, 40, 200)},
        {"grey, 8,000 x 8,000", {8000, 8000}, QImage::Format_Grayscale8, qRgb(90, 90, 90)},
        {"colour, 6,000 x 6,000", {6000, 6000}, QImage::Format_RGB888, qRgb(200, 120, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        {
            QImage picture(c.size, c.format);
            if (c.format == QImage::Format_Indexed8) {
                picture.setColorTable({qRgb(0, 0, 0), c.colour});
                picture.fill(1);
            } else if (c.format == QImage::Format_Mono) {
                picture.fill(1);
            } else {
                picture.fill(QColor(c.colour));
            }
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(picture.save(&buffer, "PNG"));
        }
        // The loaded bytes are shared by asset id: one id a case.
        const std::string id = std::string("large-") + c.name;
        Loads loads;
        loads.now[id] = bytes;
        MediaPictures pictures;
        auto show = [&] { return pictures.shown(id, {400, 300}, loads.source(), {}); };
        waitFor([&] { return show().state != MediaPictures::State::pending; });
        const MediaPictures::Shown shown = show();
        ASSERT_EQ(shown.state, MediaPictures::State::loaded);
        EXPECT_GE(shown.image.width(), 400);
        EXPECT_LE(shown.image.width(), 1200);
        const QColor middle = shown.image.pixelColor(shown.image.width() / 2, shown.image.height() / 2);
        if (c.format == QImage::Format_Mono) {
            // 1-bit pixels are black or white, whichever the writer chose for a set bit.
            EXPECT_TRUE(middle == QColor(Qt::white) || middle == QColor(Qt::black)) << middle.name().toStdString();
        } else {
            EXPECT_EQ(middle.rgb(), c.colour) << middle.name().toStdString();
        }
    }
}

// A small, very tall picture on a media card is decoded for the part the card shows, cropped to fill,
// not whole: the picture's middle, at about the card's pixels. A card of other proportions shows the
// middle of its own shape.
TEST(MediaCardPictures, ATallPictureIsDecodedForThePartTheCardShows) {
    constexpr int kWidth = 400, kHeight = 100'000;
    // Grey thirds: dark, middling, light; the middle third a little lighter at its very centre.
    const QByteArray bytes = testing::pngOf(kWidth, kHeight, {PNG_COLOR_TYPE_GRAY, 8}, [](int y, std::uint8_t* row) {
        const std::uint8_t level = y < kHeight / 3 ? 20 : y >= 2 * kHeight / 3 ? 240 : std::abs(y - kHeight / 2) < 20 ? 140 : 120;
        std::fill(row, row + kWidth, level);
    });
    Loads loads;
    loads.now["tall"] = bytes;
    for (const QSize needed : {QSize(400, 300), QSize(200, 300), QSize(800, 120)}) {
        SCOPED_TRACE(needed.width());
        MediaPictures pictures;
        auto show = [&] { return pictures.shown("tall", needed, loads.source(), {}); };
        waitFor([&] {
            const MediaPictures::Shown shown = show();
            return shown.state != MediaPictures::State::pending && shown.within == QRectF(0, 0, 1, 1);
        });
        const MediaPictures::Shown shown = show();
        ASSERT_EQ(shown.state, MediaPictures::State::loaded);
        EXPECT_LE(shown.image.sizeInBytes(), kPictureBudgetBytes);
        // About the card's pixels, with room to grow into, however tall the picture.
        EXPECT_LE(shown.image.width(), needed.width() * 2);
        EXPECT_LE(shown.image.height(), needed.height() * 3);
        // The part drawn has the card's proportions, and its middle is the picture's.
        EXPECT_NEAR(shown.source.width() / shown.source.height(), double(needed.width()) / needed.height(), 0.02);
        const QPoint middle = shown.source.center().toPoint();
        EXPECT_EQ(qRed(shown.image.pixel(middle)), 140);
        EXPECT_EQ(qRed(shown.image.pixel(shown.source.topLeft().toPoint())), 120);
    }
}

}  // namespace
}  // namespace oskel
