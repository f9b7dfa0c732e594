// The picture cell: scenes drawn once per scene object, pictures requested per image entry,
// refusals before and after decoding, delivery, reloading and disposal.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QThreadPool>

#include "picture/picture_cell_state.hpp"
#include "picture_fixtures.hpp"
#include "velto_present/errors.hpp"
#include "velto_present/picture/scene.hpp"

namespace present {
namespace {

using namespace picture_test;
namespace pn = programs::node;

// A stream the test drives by hand.
class FakeStream : public ImageStream {
public:
    int addListener(Listener listener) override {
        // Ids are counted upwards and not reused, so a late removal with an old id cannot take
        // away a listener that was added afterwards.
        _listeners.emplace(_next, std::move(listener));
        return _next++;
    }
    void removeListener(int id) override { _listeners.erase(id); }
    std::size_t listenerCount() const override { return _listeners.size(); }
    void deliver(const QImage& image) {
        // The loop runs over a copy of the map because a listener may remove itself or others
        // while it is being called, which would invalidate an iterator into the original.
        for (auto [id, l] : std::map(_listeners)) l.onImage(image);
    }
    void fail() {
        // Iterates over a copy for the same reason as deliver(): an error may well make the
        // listener let go of the stream.
        for (auto [id, l] : std::map(_listeners)) l.onError();
    }

private:
    std::map<int, Listener> _listeners;
    int _next = 0;
};

// Stands in for decoding: it records the bytes of each request and answers with a stream that
// stays silent until the test speaks through it. asked[i] and streams[i] belong to the same
// request, numbered by request and not by position in the draw list.
struct FakeDecoder {
    std::vector<QByteArray> asked;
    // Shared ownership keeps the streams alive after the cell drops them, so tests can still count
    // listeners or deliver too late.
    std::vector<std::shared_ptr<FakeStream>> streams;
    ImageDecoder decoder() {
        // The returned function captures this object, so the FakeDecoder has to outlive each cell
        // that may still ask it for a picture. The tests declare it before the cell for that
        // reason.
        return [this](const QByteArray& bytes) {
            asked.push_back(bytes);
            streams.push_back(std::make_shared<FakeStream>());
            return streams.back();
        };
    }
};

// The source is passed through unchecked, so tests can build entries whose source is malformed or
// null.
Value imageWith(Value source) {
    return Node::map({{"draw", pn::text("image")}, {"x", pn::integer("0")}, {"y", pn::integer("0")},
                      {"width", pn::integer("10")}, {"height", pn::integer("10")}, {"source", std::move(source)}});
}
// The digits are not checked here either; odd or non-hexadecimal text reaches the cell as written.
Value bytesSource(std::string_view hex) { return Node::map({{"bytes", pn::bytesHex(hex)}}); }
// An entry with nothing but its kind, enough to take up a position in the list between the images.
Value other(const char* kind) { return Node::of(PlainMap{{"draw", kind}}); }

std::unique_ptr<PictureCell> cellOf(Value list, ImageDecoder decoder) {
    return std::make_unique<PictureCell>(std::move(list), DocumentCellTheme::of(), look().scheme(), look().base(),
                                         std::move(decoder));
}

QImage solid(QColor colour) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    // QImage::save needs a device that is open for writing, and the buffer writes straight into
    // `out`.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Streams are known by their position in the whole draw list, not by their rank among the images.
// Shapes and group markers count too, which is why three images have the indices 2, 5 and 6.
TEST(PictureCell, StreamsAtTheImageIndices) {
    FakeDecoder fake;
    const Value list = listOf(Node::of(space(10, 10)),
                              {other("rect"), other("group"), imageWith(bytesSource("89504e47")), other("end-group"),
                               other("rect"), imageWith(bytesSource("00ff")), imageWith(bytesSource("ABcd"))});
    const auto cell = cellOf(list, fake.decoder());
    EXPECT_EQ(cell->streamIndices(), (std::vector<std::int64_t>{2, 5, 6}));
    ASSERT_EQ(fake.asked.size(), 3u);
    EXPECT_EQ(fake.asked[0], QByteArray("\x89PNG"));
    // The length is given explicitly because the first byte is zero, and a constructor that looks
    // for the terminator would see an empty string.
    EXPECT_EQ(fake.asked[1], QByteArray("\x00\xff", 2));
    // Upper and lower case digits may be mixed in one text: "ABcd" gives the bytes ab and cd.
    EXPECT_EQ(fake.asked[2], QByteArray("\xab\xcd"));
    EXPECT_TRUE(cell->refused().empty());
    EXPECT_EQ(cell->listenerCount(), 3u);
}

TEST(PictureCell, SourcesWithoutInlineBytesAreRefusedBeforeDecoding) {
    // Bytes wrapped in an annotation are still not plain bytes, and the cell is expected to refuse
    // them instead of unwrapping them.
    const Value annotatedBytes = pn::tagged("70101", pn::seq({pn::seq({}), pn::bytesHex("00")}));
    struct Case {
        const char* name;
        Value source;
    } cases[] = {
        {"an odd count of digits", bytesSource("abc")},
        {"digits that are not hexadecimal", bytesSource("zz00")},
        {"a name given as a text", pn::text("logo.png")},
        {"a map without bytes", Node::map({{"media-type", pn::text("image/png")}})},
        {"bytes given as a text", Node::map({{"bytes", pn::text("00ff")}})},
        {"annotated bytes", Node::map({{"bytes", annotatedBytes}})},
        {"no source at all", pn::null()},
    };
    for (const Case& c : cases) {
        FakeDecoder fake;
        const auto cell = cellOf(listOf(Node::of(space(10, 10)), {imageWith(c.source)}), fake.decoder());
        // Refusal happens while the cell is built: the decoder is not called, no stream is opened,
        // and the entry's index is in the refused set at once.
        EXPECT_TRUE(fake.asked.empty()) << c.name;
        EXPECT_EQ(cell->refused(), RefusedEntries{0}) << c.name;
        EXPECT_TRUE(cell->streamIndices().empty()) << c.name;
    }
    // The empty text is hexadecimal for no bytes at all.
    FakeDecoder fake;
    const auto cell = cellOf(listOf(Node::of(space(10, 10)), {imageWith(bytesSource(""))}), fake.decoder());
    ASSERT_EQ(fake.asked.size(), 1u);
    EXPECT_TRUE(fake.asked[0].isEmpty());
}

TEST(PictureCell, Unhex) {
    struct Case {
        const char* text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"", QByteArray()}, {"0aF0", QByteArray("\x0a\xf0")}, {"a", std::nullopt},
        {"0g", std::nullopt}, {" 00", std::nullopt},         {"0x00", std::nullopt},
    };
    // Each pair of digits makes one byte, with no allowance for spaces or a prefix. "0g" and
    // "0x00" have an even length, so they are refused for their characters, while "a" is refused
    // for its length.
    for (const Case& c : cases) EXPECT_EQ(detail::PictureCellState::_unhex(c.text), c.bytes) << c.text;
}

// Follows two pictures from loading to their outcome: the first is delivered twice, the second
// fails, and each event must ask for a repaint.
TEST(PictureCell, DeliveriesRebuildAndRepaint) {
    FakeDecoder fake;
    const Value list = listOf(Node::of(space(10, 10)), {imageWith(bytesSource("00")), imageWith(bytesSource("01"))});
    auto cell = cellOf(list, fake.decoder());
    int repaints = 0;
    cell->setRepaintHandler([&] { ++repaints; });
    // The layout comes before any painting, since it gives the cell the size it paints into.
    const Size size = cell->layout(BoxConstraints::tight({10, 10}));
    EXPECT_EQ(size, (Size{10, 10}));
    // Paints onto a fresh white image each time, so whatever is not white was drawn by this call
    // and nothing remains from an earlier frame.
    const auto render = [&] {
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        cell->paint(painter, {0, 0});
        return image;
    };
    EXPECT_TRUE(inkBounds(render()).isEmpty()) << "still loading";

    fake.streams[0]->deliver(solid(Qt::red));
    // At least one repaint is required, not exactly one, which leaves the cell free to ask more
    // than once per delivery.
    EXPECT_GE(repaints, 1);
    ASSERT_EQ(cell->images().size(), 1u);
    EXPECT_TRUE(isRed(render().pixel(5, 5)));
    fake.streams[0]->deliver(solid(Qt::blue));  // a later frame replaces the first
    EXPECT_EQ(render().pixel(5, 5), qRgb(0, 0, 255));

    const int before = repaints;
    // The second stream fails after its bytes were accepted, so this refusal comes from the
    // stream's error and not from the check of the digits. It is recorded under list index 1.
    fake.streams[1]->fail();
    EXPECT_GT(repaints, before);
    EXPECT_EQ(cell->refused(), RefusedEntries{1});
}

TEST(PictureCell, ANewListReloadsTheSameListKeeps) {
    FakeDecoder fake;
    // The second source is refused before decoding, so the cell starts with one request, one
    // picture to come and one refusal. That gives the reload something of each sort to clear.
    const Value list = listOf(Node::of(space(10, 10)), {imageWith(bytesSource("00")), imageWith(bytesSource("zz"))});
    auto cell = cellOf(list, fake.decoder());
    fake.streams[0]->deliver(solid(Qt::red));
    ASSERT_EQ(cell->images().size(), 1u);
    ASSERT_EQ(cell->refused(), RefusedEntries{1});

    cell->setDrawList(list);  // the same object: nothing is asked again
    EXPECT_EQ(fake.asked.size(), 1u);
    EXPECT_EQ(cell->images().size(), 1u);

    // Despite its name this list has different entries: its image sits at index 1, the index that
    // was refused in the old list. An uncleared refusal would wrongly mark the new picture, which
    // is still loading.
    const Value equal = listOf(Node::of(space(10, 10)), {other("rect"), imageWith(bytesSource("02"))});
    cell->setDrawList(equal);
    EXPECT_TRUE(cell->images().empty());
    EXPECT_TRUE(cell->refused().empty());
    EXPECT_EQ(fake.streams[0]->listenerCount(), 0u) << "the old stream was let go";
    EXPECT_EQ(cell->streamIndices(), (std::vector<std::int64_t>{1}));
    // The count runs on from the first list, so 2 means that the new list asked for exactly one
    // picture.
    ASSERT_EQ(fake.asked.size(), 2u);
    EXPECT_EQ(fake.asked[1], QByteArray("\x02"));
    fake.streams[0]->deliver(solid(Qt::green));  // too late for the old list
    EXPECT_TRUE(cell->images().empty());
}

TEST(PictureCell, DisposalLeavesNoListener) {
    FakeDecoder fake;
    auto cell = cellOf(listOf(Node::of(space(10, 10)), {imageWith(bytesSource("00")), imageWith(bytesSource("01"))}),
                       fake.decoder());
    // Both streams must exist before the cell goes away, or the loop below could pass without
    // checking anything.
    ASSERT_EQ(fake.streams.size(), 2u);
    cell.reset();
    for (const auto& stream : fake.streams) EXPECT_EQ(stream->listenerCount(), 0u);
    // If a listener were left behind, this delivery would call into the destroyed cell.
    fake.streams[0]->deliver(solid(Qt::red));  // nobody hears it
}

TEST(PictureCell, ANewAmbientRepaintsWithoutAskingAgain) {
    FakeDecoder fake;
    // The image keeps loading throughout and draws nothing, so the coloured pixels counted below
    // come from the refusal label of the other entry.
    const Value list = listOf(Node::of(space(100, 40)), {imageWith(bytesSource("00")), other("star")});
    auto cell = cellOf(list, fake.decoder());
    int repaints = 0;
    cell->setRepaintHandler([&] { ++repaints; });
    cell->layout(BoxConstraints::tight({100, 40}));
    const auto render = [&] {
        QImage image(100, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        cell->paint(painter, {0, 0});
        return image;
    };
    // Green must lead both other channels by more than 60, which leaves out white, greys and the
    // faint edges of smoothed text.
    const auto greenish = [](QRgb c) { return qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60; };
    // The count before the change shows that the green found later comes from the new scheme and
    // was not there already.
    EXPECT_EQ(count(render(), {0, 0, 100, 40}, greenish), 0);
    ColourScheme scheme = look().scheme();
    scheme.error = Colour{0, 0.7, 0, 1};
    cell->setAmbient(scheme, look().base());
    EXPECT_GT(repaints, 0);
    EXPECT_GT(count(render(), {0, 0, 100, 40}, greenish), 0) << "the refusal label in the new danger colour";
    EXPECT_EQ(fake.asked.size(), 1u) << "the loading picture is not asked for again";
}

// Runs the event loop until the background decodings have been delivered.
template <typename Done>
void settle(Done done) {
    // Waiting for the pool finishes the decoding, but the results are handed over by the event
    // loop, so both calls are needed in each round. The limit on rounds lets a condition that is
    // not met end in a failed check instead of an endless loop.
    for (int round = 0; round < 1000 && !done(); ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

TEST(PictureCell, BackgroundDecodingOfGoodAndCorruptPictures) {
    int decodings = 0;
    // Wraps the real decoder to count its calls, so that the test can tell refusals before
    // decoding from those after it.
    const ImageDecoder counting = [&](const QByteArray& bytes) {
        ++decodings;
        return backgroundImageDecoder()(bytes);
    };
    const QByteArray good = png(solid(Qt::red));
    // Qt shares the data until one copy is changed, so cutting this one short leaves `good`
    // complete.
    QByteArray corrupt = good;
    corrupt.truncate(20);  // the signature and a cut header
    const Value list = listOf(Node::of(space(10, 10)),
                              {imageWith(bytesSource(good.toHex().toStdString())),
                               imageWith(bytesSource(corrupt.toHex().toStdString())), imageWith(bytesSource("123"))});
    auto cell = cellOf(list, counting);
    EXPECT_EQ(decodings, 2) << "the odd text is never decoded";
    EXPECT_EQ(cell->refused(), RefusedEntries{2}) << "refused at once";
    EXPECT_TRUE(cell->images().empty()) << "delivered from the event loop, not inside the build";
    // The two decodings may finish in either order, so the condition waits for both outcomes: one
    // picture, and a second refusal beside the one recorded at the start.
    settle([&] { return cell->images().size() == 1 && cell->refused().size() == 2; });
    // Stops the test here if no picture came, because at(0) below needs an entry under that index.
    ASSERT_EQ(cell->images().size(), 1u);
    EXPECT_EQ(cell->images().at(0).pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(cell->refused(), (RefusedEntries{1, 2})) << "the corrupt picture, after decoding";
    EXPECT_EQ(decodings, 2);
}

TEST(PictureCell, DisposedWhileDecoding) {
    const Value list = listOf(Node::of(space(10, 10)),
                              {imageWith(bytesSource(png(solid(Qt::red)).toHex().toStdString()))});
    auto cell = cellOf(list, backgroundImageDecoder());
    // The cell is destroyed while its decoding may still be running. Waiting for the pool and then
    // processing events gives a late result its chance to arrive, and it must not touch the cell.
    cell.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();  // a finished decoding finds no one
}

TEST(PictureCell, LaysOutAsItsPicture) {
    auto cell = std::make_unique<PictureCell>(drawList(space(100, 50), {}), DocumentCellTheme::of());
    // A 100 by 50 picture with a width limit of 200 and no limit on height is scaled by 2, giving
    // 200 by 100.
    EXPECT_EQ(cell->layout({0, 200, 0, kUnbounded}), (Size{200, 100}));
    // The aspect ratio decides the other direction too: at height 25 the width is 25 * 100 / 50 =
    // 50.
    EXPECT_EQ(cell->maxIntrinsicWidth(25), 50);
}

// Only the width of the space varies; the red rectangle stays 10 by 10 at the origin. Each call
// builds new nodes, so two scenes of the same width are equal in value but differ in identity.
Value scene(int width) {
    const Value red = Node::map({{"paint", pn::text("#ff0000")}});
    const Value rectangle = Node::map({{"role", symbol("rect")}, {"x", pn::integer("0")}, {"y", pn::integer("0")},
                                       {"width", pn::integer("10")}, {"height", pn::integer("10")}, {"fill", red}});
    return Node::map({{"space", Node::map({{"width", pn::integer(std::to_string(width))}, {"height", pn::integer("10")}})},
                      {"scene", Node::seq({rectangle})}});
}

TEST(PictureScenes, DrawnOncePerSceneObject) {
    // The count is shared by the whole process, so the test compares against this starting value
    // instead of zero.
    const std::size_t before = detail::drawnCount();
    {
        const Value a = scene(10);
        const Value b = scene(10);  // equal, but another object
        const Value first = drawSceneOnce(a);
        // Caching goes by the scene's identity and not its value: asking again with a returns the
        // same list, while the equal scene b gets its own.
        EXPECT_EQ(drawSceneOnce(a).identity(), first.identity());
        EXPECT_NE(drawSceneOnce(b).identity(), first.identity());
        EXPECT_EQ(detail::drawnCount(), before + 2);
        EXPECT_NE(drawScene(a).identity(), first.identity()) << "drawScene itself never caches";
    }
    // Leaving the block released both scenes and the list. The count returning to its start shows
    // that the cache does not keep scenes alive.
    EXPECT_EQ(detail::drawnCount(), before) << "the lists went with their scenes";
}

TEST(PictureScenes, AProgramFailureReachesTheCaller) {
    try {
        drawSceneOnce(pn::text("not a scene"));
        // FAIL records the failure and returns, so under gtest's default settings the handler
        // below does not mistake it for the expected exception.
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        // Looks for a fragment of the message, so the program's own words must come through while
        // the text around them may differ.
        EXPECT_NE(std::string(e.what()).find("graphic-draw: a scene is a map"), std::string::npos) << e.what();
    }
}

TEST(PictureScenes, ASceneShownThroughTheCell) {
    const Value s = scene(20);
    auto cell = std::make_unique<PictureCell>(drawSceneOnce(s), DocumentCellTheme::of());
    cell->layout(BoxConstraints::tight({40, 20}));
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell->paint(painter, {0, 0});
    // Painting is ended before the pixels are read, so that the image is complete and no longer in
    // use by the painter.
    painter.end();
    // The 20 by 10 space fills 40 by 20 at a scale of 2, so the 10 by 10 rectangle covers 20 by 20
    // pixels and the right half stays white.
    EXPECT_EQ(inkBounds(image), QRect(0, 0, 20, 20));
    EXPECT_TRUE(isRed(image.pixel(10, 10)));
}

}  // namespace
}  // namespace present
