// The stroke being drawn: painting it sample by sample matches painting it at once, and repainting only the
// area each sample changed leaves the same picture as painting everything.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "ui/cards/ink_painter_path.hpp"

namespace oskel {
namespace {

/// A pen path: a straight zigzag whose outline crosses itself, or a loop.
std::vector<InkSample> penPath(int count, bool loop) {
    std::vector<InkSample> samples;
    // The zigzag moves 2 px right a sample and starts a new row 40 px lower after 280 samples: `i
    // * 2 % 560` is `(i * 2) % 560`, so sample 281 lands at x = 20 + 2 = 22 and y = 60 + 40 + (281
    // % 9) * 3 = 106.
    for (int i = 0; i < count; ++i) {
        const double t = i;
        // The two periods differ, about 251 samples across and 157 down, so a long loop crosses
        // its own path. It stays within x 100 to 500 and y 80 to 320, inside the 600 × 420 image
        // at scale 1.
        if (loop) samples.push_back({300 + 200 * std::cos(t / 40), 200 + 120 * std::sin(t / 25), 0.5});
        else samples.push_back({20.0 + i * 2 % 560, 60.0 + (i / 280) * 40 + (i % 9) * 3.0, 0.5});
    }
    return samples;
}

struct View {
    QPointF offset;
    double scale;
};

QImage blank() {
    QImage image(600, 420, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

QImage painted(const LiveStrokePainter& live) {
    QImage image = blank();
    QPainter p(&image);
    live.paint(p);
    return image;
}

// Counts pixels that are not exactly equal, with no tolerance for antialiasing. Both images must
// have the same size, since `b` is read at the coordinates of `a`; those from `blank()` do.
int differing(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST(LiveStroke, SampleBySampleEqualsAllAtOnceAndRepaintsOnlyWhatChanged) {
    struct Case {
        int count;
        bool loop, highlighter;
        View view;
    };
    const Case cases[] = {
        {2, false, false, {{0, 0}, 1}},    {60, true, false, {{0, 0}, 1}},  {400, false, false, {{10, -5}, 1}},
        {400, false, true, {{0, 0}, 1}},   {900, true, false, {{40, 20}, 0.5}}, {900, true, true, {{-100, 0}, 2}},
    };
    const QSizeF size(600, 420);
    const QColor colour(0x42, 0x7F, 0xD0);
    for (const Case& c : cases) {
        const std::vector<InkSample> samples = penPath(c.count, c.loop);
        LiveStrokePainter live;
        QImage screen = blank();
        // `sync` is given the whole stroke so far on each call, not just the new sample, and has
        // to work out by itself what is new.
        std::vector<InkSample> seen;
        // The highest count seen on the way, not the count after the last sample, tells whether
        // any part of the stroke was ever kept.
        std::size_t keptMost = 0;
        for (const InkSample& sample : samples) {
            seen.push_back(sample);
            const QRegion changed = live.sync(seen, 6, c.highlighter, colour, c.view.offset, c.view.scale, size);
            keptMost = std::max(keptMost, live.keptRuns());
            // The canvas under the changed area is painted again, then the stroke over it.
            QPainter p(&screen);
            // The clip holds for both the white fill and the stroke, so pixels outside `changed`
            // stay as earlier samples left them. An area reported too small therefore leaves stale
            // pixels on `screen`, which the comparison with `once` finds.
            p.setClipRegion(changed);
            p.fillRect(screen.rect(), Qt::white);
            live.paint(p);
        }
        LiveStrokePainter whole;
        whole.sync(samples, 6, c.highlighter, colour, c.view.offset, c.view.scale, size);
        const QImage once = painted(whole);
        // Two separate claims: the painter's final state draws the right picture, and the screen
        // built up from partial repaints shows that same picture. The second can fail while the
        // first holds, when a reported area misses a pixel.
        EXPECT_EQ(differing(painted(live), once), 0) << c.count << " " << c.highlighter;
        EXPECT_EQ(differing(screen, once), 0) << c.count << " " << c.highlighter;
        // Without a kept run the long strokes would pass without testing the joins between kept
        // and redrawn ink. The strokes of 2 and 60 samples need not keep any.
        if (c.count >= 400) {
            EXPECT_GT(keptMost, 0u) << c.count;
        }
    }
}

TEST(LiveStroke, LooksLikeTheWholeOutlineFilledAtOnce) {
    // Kept runs meet their neighbours inside the ink: the picture is the outline's, up to the antialiasing
    // where two runs overlap.
    const QSizeF size(600, 420);
    for (bool highlighter : {false, true}) {
        const std::vector<InkSample> samples = penPath(700, true);
        LiveStrokePainter live;
        live.sync(samples, 8, highlighter, Qt::black, {0, 0}, 1, size);
        // Several kept runs are required, or there would be too few joins for the comparison to
        // say anything about them.
        ASSERT_GT(live.keptRuns(), 3u);
        QImage reference = blank();
        {
            QPainter p(&reference);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            // Black at alpha 97 over white leaves a grey near 255 - 97 = 158, so highlighter ink
            // also falls under the 250 that counts as inked below.
            p.setBrush(QColor(0, 0, 0, highlighter ? 97 : 255));
            p.drawPath(inkPainterPath(inkOutline(processInkSamples(samples, 8), highlighter)));
        }
        const QImage image = painted(live);
        int inked = 0, off = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = qGray(image.pixel(x, y)), b = qGray(reference.pixel(x, y));
                inked += b < 250;
                off += std::abs(a - b) > 40;
            }
        // Guards the ratio that follows: with an empty reference the comparison would prove
        // nothing. At 5,100 inked pixels fewer than 51 may differ by more than 40 grey levels.
        ASSERT_GT(inked, 5000);
        EXPECT_LT(off, inked / 100) << highlighter;
    }
}

TEST(LiveStroke, ANewStrokeOrViewStartsOverAndClearsTheOldOne) {
    const QSizeF size(600, 420);
    LiveStrokePainter live;
    const std::vector<InkSample> first = penPath(300, false);
    live.sync(first, 6, false, Qt::black, {0, 0}, 1, size);
    const QImage old = painted(live);
    struct Case {
        std::vector<InkSample> samples;
        QPointF offset;
    };
    // Three reasons to start over: other samples, the same samples in a moved view, and a stroke
    // cut back to its first 100 samples, which is a prefix of what was already drawn.
    const Case cases[] = {{penPath(300, true), {0, 0}}, {first, {30, 0}}, {{first.begin(), first.begin() + 100}, {0, 0}}};
    for (const Case& c : cases) {
        // Puts the old stroke back, since the previous case left its own stroke in `live`;
        // `changed` must be measured against the stroke that `old` shows.
        live.sync(first, 6, false, Qt::black, {0, 0}, 1, size);
        const QRegion changed = live.sync(c.samples, 6, false, Qt::black, c.offset, 1, size);
        LiveStrokePainter fresh;
        fresh.sync(c.samples, 6, false, Qt::black, c.offset, 1, size);
        EXPECT_EQ(differing(painted(live), painted(fresh)), 0);
        // Every pixel of the old stroke is in the area to paint again.
        for (int y = 0; y < old.height(); ++y)
            for (int x = 0; x < old.width(); ++x)
                if (old.pixel(x, y) != qRgb(255, 255, 255)) {
                    ASSERT_TRUE(changed.contains(QPoint(x, y))) << x << "," << y;
                }
    }
}

TEST(LiveStroke, AStrokeThatCrossesItselfKeepsItsInkWhereItCrosses) {
    // A diagonal there and back along a slightly different line: the two passes cross near (200, 200).
    std::vector<InkSample> samples;
    for (int i = 0; i <= 100; ++i) samples.push_back({100.0 + i * 2, 100.0 + i * 2, 0.5});
    for (int i = 0; i <= 100; ++i) samples.push_back({300.0 - i * 2, 100.0 + i * 2, 0.5});
    QImage image = blank();
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(inkPainterPath(inkOutline(processInkSamples(samples, 12), false)));
    }
    // At i = 50 the first pass is at (200, 200), and the second at (300 - 100, 100 + 100), the
    // same point. A fill by the odd-even rule could leave such a doubly covered spot white; full
    // black shows that the overlap is filled.
    EXPECT_EQ(qGray(image.pixel(100 + 50 * 2, 100 + 50 * 2)), 0);
}

// A single sample gives no length to draw, so painting after the sync must leave the white image
// untouched.
TEST(LiveStroke, OnePointShowsNothing) {
    LiveStrokePainter live;
    live.sync({{100, 100, 0.5}}, 12, false, Qt::black, {0, 0}, 1, QSizeF(600, 420));
    EXPECT_EQ(differing(painted(live), blank()), 0);
}

}  // namespace
}  // namespace oskel
