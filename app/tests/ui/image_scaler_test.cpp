#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <functional>
#include <vector>

#include "ui/cards/image_scaler.hpp"

// The scaler stands in for the toolkit's smooth scaling of kept card images while the zoom moves: what it
// draws must look as that draws it.
namespace oskel {
namespace {

/// The largest difference of any premultiplied channel of any pixel; 1000 when the sizes differ.
int mostApart(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1000;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            for (int shift : {0, 8, 16, 24})
                most = std::max(most, std::abs(int(p[col] >> shift & 0xff) - int(q[col] >> shift & 0xff)));
    }
    return most;
}

/// A kept card as the canvas keeps one: transparent around a soft shadow, a rounded box with a thin
/// border (part see-through at its corners), lines of hairline strokes and an ellipse.
QImage cardImage() {
    QImage image(236, 172, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 6; i > 0; --i) {
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(QRectF(12 - i, 14 - i, 212 + 2 * i, 148 + 2 * i), 14 + i, 14 + i);
    }
    p.setBrush(QColor(252, 244, 214));
    p.setPen(QPen(QColor(40, 60, 200, 170), 1.25));
    p.drawRoundedRect(QRectF(12.5, 10.5, 211, 147), 14, 14);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    for (int y = 34; y < 140; y += 9) p.drawLine(QPointF(28, y + 0.5), QPointF(150 + (y % 4) * 12, y + 0.5));
    p.setPen(QPen(QColor(200, 40, 40), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(160, 40, 48, 30));
    return image;
}

const QColor kPage(236, 238, 241);

/// Where and how a case draws the card.
struct Placing {
    const char* what;
    double scale;
    QPointF at;
    /// A clip of the painter's, if any.
    QRect clip;
    /// The target's pixel ratio.
    double ratio = 1;
    /// A transparent target, so the image's own premultiplied alpha is what is compared.
    bool clear = false;
};

QImage target(const Placing& c) {
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(c.clear ? QColor(Qt::transparent) : kPage);
    image.setDevicePixelRatio(c.ratio);
    return image;
}

/// The card drawn by `draw` under the painter's transform and clip (in the target's own units).
QImage drawn(const Placing& c, const std::function<void(QPainter&, const QImage&, QTransform)>& draw) {
    static const QImage card = cardImage();
    QImage image = target(c);
    QPainter p(&image);
    if (!c.clip.isNull()) p.setClipRect(c.clip);
    draw(p, card, QTransform(c.scale, 0, 0, c.scale, c.at.x(), c.at.y()));
    p.end();
    return image;
}

QImage byToolkit(const Placing& c, bool smooth = true) {
    return drawn(c, [smooth](QPainter& p, const QImage& card, QTransform place) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.setTransform(place, true);
        p.drawImage(QPointF(0, 0), card);
    });
}

QImage byScaler(const Placing& c, ImageScaler& scaler, bool* drewIt = nullptr) {
    return drawn(c, [&](QPainter& p, const QImage& card, QTransform place) {
        const bool drew = scaler.draw(p, card, place * p.deviceTransform());
        if (drewIt) *drewIt = drew;
    });
}

/// How far from the toolkit's smooth scaling a pixel may be: its weights and rounding differ a little.
constexpr int kLooksAlike = 3;
/// What a pixel off, or sampled without smoothing, differs by at least on this card.
constexpr int kLooksOther = 40;

const Placing kPlacings[] = {
    {"as kept", 1.0, {30, 20}, {}},
    {"smaller, at a fraction of a pixel", 0.8, {40.3, 31.7}, {}},
    {"a little smaller", 0.95, {12.5, 8.25}, {}},
    {"a little larger", 1.1, {20.75, 10.4}, {}},
    {"larger", 1.25, {5.1, 3.9}, {}},
    {"cut by the target's left and top edges", 1.2, {-70.6, -41.3}, {}},
    {"cut by the target's right and bottom edges", 0.9, {190.2, 150.6}, {}},
    {"cut by a clip", 1.15, {10.4, 12.6}, {60, 40, 120, 90}},
    {"on a target of pixel ratio 2", 0.9, {8.3, 6.1}, {}, 2},
    {"premultiplied alpha on a clear target", 0.85, {22.6, 14.2}, {}, 1, true},
    {"premultiplied alpha, larger, on a clear target", 1.25, {3.3, 2.7}, {}, 1, true},
};

TEST(ImageScaler, DrawsAsTheToolkitScalesSmoothly) {
    ImageScaler scaler;
    for (const Placing& c : kPlacings) {
        SCOPED_TRACE(c.what);
        const QImage expected = byToolkit(c);
        bool drew = false;
        const QImage got = byScaler(c, scaler, &drew);
        ASSERT_TRUE(drew);
        EXPECT_LE(mostApart(got, expected), kLooksAlike);
        // The card shows: the comparison is not between two empty pictures.
        EXPECT_GT(mostApart(expected, target(c)), kLooksOther);
    }
}

TEST(ImageScaler, APixelOffOrSamplingWithoutSmoothingWouldBeSeen) {
    // What a scaler that is a pixel off or samples the nearest pixel draws differs from the toolkit's
    // smooth scaling by far more than the scaler may: the comparison above would catch it.
    for (const Placing& c : kPlacings) {
        if (c.scale == 1.0) continue;
        SCOPED_TRACE(c.what);
        const QImage expected = byToolkit(c);
        Placing shifted = c;
        shifted.at += QPointF(1, 1);
        EXPECT_GT(mostApart(byToolkit(shifted), expected), kLooksOther);
        EXPECT_GT(mostApart(byToolkit(c, false), expected), kLooksOther);
    }
}

/// A widget that draws the card in its paint event, by the toolkit or by the scaler.
class CardWidget : public QWidget {
public:
    CardWidget(QWidget* parent, bool own) : QWidget(parent), _own(own) {}
    bool drew = false;

protected:
    void paintEvent(QPaintEvent*) override {
        static const QImage card = cardImage();
        QPainter p(this);
        p.fillRect(rect(), kPage);
        const QTransform place(1.15, 0, 0, 1.15, -20.4, 30.3);
        if (_own) {
            drew = _scaler.draw(p, card, place * p.deviceTransform());
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setTransform(place, true);
            p.drawImage(QPointF(0, 0), card);
        }
    }

private:
    bool _own;
    ImageScaler _scaler;
};

TEST(ImageScaler, DrawsInAWidgetPlacedInsideItsWindow) {
    // The widget's pixels lie at an offset in its window's; what is seen is the widget's part of them.
    QImage frames[2];
    for (bool own : {false, true}) {
        QWidget window;
        window.resize(300, 240);
        CardWidget card(&window, own);
        card.setGeometry(37, 21, 200, 150);
        frames[own] = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
        frames[own].fill(Qt::black);
        window.render(&frames[own]);
        if (own) {
            EXPECT_TRUE(card.drew);
        }
    }
    EXPECT_LE(mostApart(frames[1], frames[0]), kLooksAlike);
}

TEST(ImageScaler, LeavesWhatTheClipAndTheTargetCutOffUntouched) {
    ImageScaler scaler;
    Placing c{"clipped", 1.1, {10.4, 12.6}, {60, 40, 120, 90}};
    const QImage got = byScaler(c, scaler);
    const QImage page = target(c);
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (!c.clip.contains(x, y)) {
                ASSERT_EQ(got.pixel(x, y), page.pixel(x, y)) << x << "," << y;
            }
}

TEST(ImageScaler, KeepsFlatColoursExactAndAlphaAboveItsChannels) {
    // A flat colour stays that colour at any scale, and premultiplied pixels stay valid.
    QImage flat(40, 30, QImage::Format_ARGB32_Premultiplied);
    flat.fill(qPremultiply(qRgba(200, 90, 30, 160)));
    const QRgb colour = flat.pixel(0, 0);
    ImageScaler scaler;
    for (double scale : {0.8, 0.93, 1.0, 1.17, 1.25}) {
        SCOPED_TRACE(scale);
        const QTransform place(scale, 0, 0, scale, 3.37, 1.81);
        const QRect area = ImageScaler::coveredPixels(flat.size(), place);
        const QImage& out = scaler.scale(flat, place, area);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) ASSERT_EQ(out.pixel(x, y), colour) << x << "," << y;
    }
    static const QImage card = cardImage();
    const QTransform place(0.87, 0, 0, 1.13, 0.4, 0.6);
    const QRect area = ImageScaler::coveredPixels(card.size(), place);
    const QImage& out = scaler.scale(card, place, area);
    for (int y = 0; y < area.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const QRgb v = row[x];
            ASSERT_GE(qAlpha(v), std::max({qRed(v), qGreen(v), qBlue(v)})) << x << "," << y;
        }
    }
}

/// Bilinear sampling as the scaler does it for `area`, one pixel at a time: 16.16 positions of device pixel
/// centres stepped from the area's top left, edges clamped, 8-bit weights, rows mixed before columns.
QRgb sampledAt(const QImage& image, const QTransform& place, QRect area, QPoint device) {
    auto fixed = [](double v) { return static_cast<std::int64_t>(std::floor(v * 65536 + 0.5)); };
    auto sample = [](std::int64_t at, int size) {
        const auto whole = static_cast<int>(at >> 16);
        const int first = std::clamp(whole, 0, size - 1), second = std::clamp(whole + 1, 0, size - 1);
        return std::make_tuple(first, second, first == second ? 0u : static_cast<unsigned>((at & 0xffff) >> 8));
    };
    const std::int64_t fx = fixed((area.left() + 0.5 - place.dx()) / place.m11() - 0.5) +
                            fixed(1 / place.m11()) * (device.x() - area.left());
    const std::int64_t fy = fixed((area.top() + 0.5 - place.dy()) / place.m22() - 0.5) +
                            fixed(1 / place.m22()) * (device.y() - area.top());
    const auto [x0, x1, wx] = sample(fx, image.width());
    const auto [sampledY0, sampledY1, sampledWy] = sample(fy, image.height());
    const auto y0 = sampledY0, y1 = sampledY1;
    const auto wy = sampledWy;
    QRgb out = 0;
    for (int shift : {0, 8, 16, 24}) {
        auto channel = [&](int x, int y) { return static_cast<unsigned>(image.pixel(x, y) >> shift & 0xff); };
        auto row = [&](int x) { return (channel(x, y0) * (256 - wy) + channel(x, y1) * wy) >> 8; };
        out |= ((row(x0) * (256 - wx) + row(x1) * wx) >> 8) << shift;
    }
    return out;
}

TEST(ImageScaler, EveryPixelOfEveryWidthIsSampledAsOnePixelAloneWouldBe) {
    // Noise, so that a pixel taken from a neighbour's place or weights shows; widths that leave every
    // remainder after groups of two and four pixels.
    QImage noise(29, 23, QImage::Format_ARGB32_Premultiplied);
    std::srand(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qPremultiply(qRgba(std::rand() % 256, std::rand() % 256, std::rand() % 256, std::rand() % 256)));
    ImageScaler scaler;
    for (double scale : {0.8, 0.93, 1.17, 1.25})
        for (int width = 1; width <= 13; ++width) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " width " << width);
            const QTransform place(scale, 0, 0, scale * 1.04, 2.3, 1.6);
            const QRect covered = ImageScaler::coveredPixels(noise.size(), place);
            const QRect area(covered.left() + 1, covered.top() + 2, width, 5);
            const QImage& out = scaler.scale(noise, place, area);
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x)
                    ASSERT_EQ(out.pixel(x, y), sampledAt(noise, place, area, area.topLeft() + QPoint(x, y))) << x << "," << y;
        }
}

TEST(ImageScaler, RowsCopiedFromTheOneAboveAreThoseMixingWouldGive) {
    // Runs of equal noise rows of every length, a row equal to one two above it (not a run), and a
    // run at the bottom edge: with its runs known, each pixel is still the one sampling alone gives.
    const int repeats[] = {1, 3, 1, 2, 4, 1, 1, 5};
    QImage striped(19, 18, QImage::Format_ARGB32_Premultiplied);
    std::srand(11);
    int y = 0;
    for (int repeat : repeats)
        for (int copy = 0; copy < repeat; ++copy, ++y)
            for (int x = 0; x < striped.width(); ++x)
                striped.setPixel(x, y, copy == 0 ? qPremultiply(qRgba(std::rand() % 256, std::rand() % 256,
                                                                      std::rand() % 256, std::rand() % 256))
                                                 : striped.pixel(x, y - 1));
    std::memcpy(striped.scanLine(6), striped.constScanLine(4), static_cast<std::size_t>(striped.width()) * 4);
    const std::vector<std::int32_t> rows = ImageScaler::equalRows(striped);
    const std::vector<std::int32_t> expectedRows{0, 1, 1, 1, 4, 5, 6, 7, 7, 7, 7, 11, 12, 13, 13, 13, 13, 13};
    EXPECT_EQ(rows, expectedRows);
    ImageScaler scaler;
    for (double scale : {0.8, 0.95, 1.0, 1.17, 2.5}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        const QTransform place(scale * 0.97, 0, 0, scale, 1.4, 0.7);
        const QRect area = ImageScaler::coveredPixels(striped.size(), place);
        const QImage& out = scaler.scale(striped, place, area, &rows);
        for (int j = 0; j < area.height(); ++j)
            for (int i = 0; i < area.width(); ++i)
                ASSERT_EQ(out.pixel(i, j), sampledAt(striped, place, area, area.topLeft() + QPoint(i, j))) << i << "," << j;
    }
}

TEST(ImageScaler, CoversThePixelsTheToolkitFills) {
    struct Case {
        QSize size;
        QTransform place;
        QRect covered;
    };
    const Case cases[] = {
        {{100, 50}, QTransform(1, 0, 0, 1, 0, 0), {0, 0, 100, 50}},
        {{100, 50}, QTransform(0.8, 0, 0, 0.8, 10.3, 20.6), {10, 21, 80, 40}},
        // Edges at half a pixel round up, as the toolkit rounds them.
        {{10, 10}, QTransform(1.25, 0, 0, 1.25, 2.5, -3.5), {3, -3, 12, 12}},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageScaler::coveredPixels(c.size, c.place), c.covered);
}

TEST(ImageScaler, RefusesWhatItDoesNotDrawAsTheToolkitWould) {
    struct Case {
        const char* what;
        QTransform place;
        QImage::Format format;
        std::function<void(QPainter&)> setUp;
    };
    const Case cases[] = {
        {"a mirrored image", QTransform(-1, 0, 0, 1, 200, 0), QImage::Format_ARGB32_Premultiplied, {}},
        {"a turned image", QTransform().rotate(10), QImage::Format_ARGB32_Premultiplied, {}},
        {"an image not premultiplied", QTransform(0.9, 0, 0, 0.9, 0, 0), QImage::Format_ARGB32, {}},
        {"half opacity", QTransform(0.9, 0, 0, 0.9, 0, 0), QImage::Format_ARGB32_Premultiplied,
         [](QPainter& p) { p.setOpacity(0.5); }},
        {"another composition", QTransform(0.9, 0, 0, 0.9, 0, 0), QImage::Format_ARGB32_Premultiplied,
         [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }},
    };
    ImageScaler scaler;
    const QImage card = cardImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage frame(320, 240, QImage::Format_ARGB32_Premultiplied);
        frame.fill(kPage);
        const QImage before = frame;
        QPainter p(&frame);
        if (c.setUp) c.setUp(p);
        EXPECT_FALSE(scaler.draw(p, card.convertToFormat(c.format), c.place));
        p.end();
        EXPECT_EQ(frame, before) << "nothing is drawn";
    }
}

}  // namespace
}  // namespace oskel
