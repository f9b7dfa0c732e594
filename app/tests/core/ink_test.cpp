#include "core/ink.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace oskel {
namespace {

using Op = PathCommand::Op;

TEST(Ink, SamplesOfIgnoresATrailingIncompleteTriple) {
    const auto samples = samplesOf({1, 2, 0.5, 3, 4, 0.7, 9});
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].x, 3);
    EXPECT_EQ(samples[1].y, 4);
    EXPECT_EQ(samples[1].pressure, 0.7);
}

TEST(Ink, FirstPointRadiusByPressure) {
    struct Case {
        double pressure, width, radius;
    };
    const Case cases[] = {
        {0.5, 10, 5 * 1.38},           // no known pressure, no movement yet
        {0, 10, 5 * 1.38},             // zero counts as unknown
        {-1, 10, 5 * 1.38},
        {1.0, 10, 5 * (0.92 + 0.42)},  // known pressure
        {0.5, 0, 0.35},                // width 0 still has the least radius
    };
    for (const Case& c : cases) {
        const auto points = processInkSamples({{3, 4, c.pressure}}, c.width);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_DOUBLE_EQ(points[0].radius, c.radius) << c.pressure << " " << c.width;
        EXPECT_EQ(points[0].x, 3);
    }
}

TEST(Ink, StillPenAddsNoPoints) {
    const auto points = processInkSamples({{0, 0, 0.5}, {1, 0, 0.5}, {0.5, 0.5, 0.5}, {2, 0, 0.5}}, 4);
    // 1.0 and 0.707 are within 1.1 of the first sample; 2.0 is not.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[1].x, 2 * 0.62);
}

TEST(Ink, FastDrawingThinsTheLineDownToItsLimit) {
    std::vector<InkSample> samples;
    for (int i = 0; i < 200; ++i) samples.push_back({i * 1000.0, 0, 0.5});
    const auto points = processInkSamples(samples, 10);
    // The radius follows its target by 0.34 per step and settles at 0.9088 of half the width.
    EXPECT_NEAR(points.back().radius, 5 * 0.9088, 1e-9);
    // The position follows the samples by 0.62 of the step.
    EXPECT_DOUBLE_EQ(points[1].x, 1000 * 0.62);
}

TEST(Ink, OnePointOutlineIsADotAtTheTaperedRadius) {
    const InkPath path = inkOutline({{5, 6, 10}}, false);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].op, Op::arc);
    EXPECT_DOUBLE_EQ(path[0].radius, 10 * 0.12);
    EXPECT_EQ(path[0].startAngle, 0);
    EXPECT_EQ(path[1].startAngle, std::numbers::pi);
    EXPECT_EQ(path[1].sweep, std::numbers::pi);
    EXPECT_EQ(path[2].op, Op::close);
    EXPECT_DOUBLE_EQ(inkOutline({{5, 6, 10}}, true)[0].radius, 10);
    EXPECT_TRUE(inkOutline({}, false).empty());
}

TEST(Ink, OutlineTapersAtBothEndsUnlessHighlighter) {
    std::vector<InkPoint> points;
    for (int i = 0; i < 20; ++i) points.push_back({i * 10.0, 0, 4});
    const InkPath normal = inkOutline(points, false);
    // Left edge first: move, 18 curves, a line to the last; then the right edge the same way, and close.
    ASSERT_EQ(normal.size(), 2u * (1 + 18 + 1) + 1);
    EXPECT_EQ(normal[0].op, Op::moveTo);
    EXPECT_EQ(normal[1].op, Op::quadTo);
    EXPECT_EQ(normal[19].op, Op::lineTo);
    EXPECT_EQ(normal[20].op, Op::lineTo);
    EXPECT_EQ(normal.back().op, Op::close);
    // Direction (1, 0): the left edge lies at y + r.
    EXPECT_DOUBLE_EQ(normal[0].y, 4 * 0.12);
    EXPECT_DOUBLE_EQ(normal[1].cy, 4 * 0.5);  // point 1: start taper 1 / (0.1 * 20)
    EXPECT_DOUBLE_EQ(normal[1].cx, 10);
    EXPECT_DOUBLE_EQ(normal[10].cy, 4);       // middle: full width
    EXPECT_DOUBLE_EQ(normal[19].y, 4 * 0.12);  // last point, left edge
    EXPECT_DOUBLE_EQ(normal[20].y, -4 * 0.12); // last point, right edge
    const InkPath highlighter = inkOutline(points, true);
    EXPECT_DOUBLE_EQ(highlighter[0].y, 4);
    EXPECT_DOUBLE_EQ(highlighter[19].y, 4);
    EXPECT_DOUBLE_EQ(highlighter[20].y, -4);  // right edge, from the last point back
    EXPECT_DOUBLE_EQ(highlighter[20].x, 190);
}

TEST(Ink, CoincidentPointsFallBackToDirectionOneZero) {
    const InkPath path = inkOutline({{1, 1, 2}, {1, 1, 2}}, true);
    EXPECT_DOUBLE_EQ(path[0].x, 1);
    EXPECT_DOUBLE_EQ(path[0].y, 3);
}

TEST(Ink, StrokeHit) {
    const std::vector<InkPoint> line{{0, 0, 1}, {10, 0, 3}};
    struct Case {
        double x, y;
        bool hit;
    };
    const Case cases[] = {
        {5, 1.9, true},    // radius 2 halfway
        {5, 2.1, false},
        {-1, 0, true},     // beyond the tip within the first radius
        {-1.5, 0, false},
        {12.9, 0, true},
        {13.1, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(strokeHit(line, c.x, c.y), c.hit) << c.x << "," << c.y;
    EXPECT_FALSE(strokeHit({}, 0, 0));
    EXPECT_TRUE(strokeHit({{0, 0, 2}}, 0, 2));
    EXPECT_FALSE(strokeHit({{0, 0, 2}}, 0, 2.01));
    // A segment of zero length measures from its first point with the first radius.
    EXPECT_TRUE(strokeHit({{0, 0, 2}, {0, 0, 9}}, 1.9, 0));
    EXPECT_FALSE(strokeHit({{0, 0, 2}, {0, 0, 9}}, 2.1, 0));
}

TEST(Ink, LivePreviewBoundsUseScaleOffsetAndRadius) {
    EXPECT_EQ(livePreviewBounds({}, 5, 5, 2), InkRect{});
    const InkRect r = livePreviewBounds({{0, 0, 1}, {10, 4, 2}}, 100, 200, 2);
    EXPECT_EQ(r, (InkRect{98, 198, 124, 212}));
}

TEST(Ink, PaletteColoursAndOpacity) {
    EXPECT_EQ(inkColourRgb("violet"), 0x7256D7);
    EXPECT_EQ(inkColourRgb("slate"), 0x72777F);
    EXPECT_EQ(inkColourRgb("pink"), -1);
    EXPECT_EQ(inkOpacity(true), 0.38);
    EXPECT_EQ(inkOpacity(false), 1.0);
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

/// A pen path of `count` samples: a shape, with steps too short to keep and pressures of both kinds.
std::vector<InkSample> penPath(int count, int shape) {
    std::vector<InkSample> samples;
    for (int i = 0; i < count; ++i) {
        const double t = i;
        switch (shape) {
            case 0: samples.push_back({100 + t * 2, 300.0 + (i % 9) * 3, 0.5}); break;
            case 1: samples.push_back({200 + 80 * std::cos(t / 7), 200 + 80 * std::sin(t / 5), 0.5}); break;
            // Every third sample stands still; the pressure is known and varies.
            default: samples.push_back({t - (i % 3 == 0 ? 0.5 : 0) * t, t * 0.7, 0.2 + (i % 5) * 0.15}); break;
        }
    }
    return samples;
}

bool samePoints(const std::vector<InkPoint>& a, const std::vector<InkPoint>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].radius != b[i].radius) return false;
    return true;
}

TEST(GrowingInk, EqualsTheWholeStrokeAtEveryLength) {
    struct Case {
        int count, shape;
        double width;
    };
    const Case cases[] = {{1, 0, 6}, {2, 0, 6}, {3, 1, 3}, {40, 2, 12}, {300, 1, 22}, {700, 0, 6}, {2000, 2, 6}};
    for (const Case& c : cases) {
        const std::vector<InkSample> samples = penPath(c.count, c.shape);
        GrowingInk ink(c.width);
        std::vector<InkSample> seen;
        for (const InkSample& sample : samples) {
            ink.add(sample);
            seen.push_back(sample);
            // Every length for short strokes; a spread of lengths for long ones.
            if (c.count > 100 && seen.size() % 37 != 0 && seen.size() != samples.size()) continue;
            const std::vector<InkPoint> whole = processInkSamples(seen, c.width);
            ASSERT_TRUE(samePoints(ink.points(), whole)) << c.count << " at " << seen.size();
            if (!whole.empty()) {
                EXPECT_EQ(ink.bounds(), livePreviewBounds(whole, 0, 0, 1)) << c.count << " at " << seen.size();
            }
            if (whole.size() < 2) continue;
            for (bool highlighter : {false, true}) {
                InkPath grown;
                ink.outline(0, whole.size() - 1, highlighter, grown);
                EXPECT_EQ(grown, inkOutline(whole, highlighter)) << c.count << " at " << seen.size();
            }
        }
    }
}

TEST(GrowingInk, SettledPointsKeepTheirOutlineAsTheStrokeGrows) {
    for (int shape : {0, 1, 2}) {
        const std::vector<InkSample> samples = penPath(1500, shape);
        GrowingInk ink(6);
        std::size_t i = 0;
        for (; i < 600; ++i) ink.add(samples[i]);
        const std::size_t from = ink.settledFrom() + 30, to = ink.settledUntil() - 1;
        ASSERT_LT(from + 50, to) << shape;
        InkPath before;
        ink.outline(from, to, false, before);
        // While the range stays settled its outline is the same at every length.
        int lengths = 0;
        for (; i < samples.size(); ++i) {
            if (ink.add(samples[i]) && ink.settledFrom() > from) break;
            InkPath now;
            ink.outline(from, to, false, now);
            ASSERT_EQ(now, before) << shape << " at " << i;
            ++lengths;
        }
        EXPECT_GT(lengths, 100) << shape;
        // Once the start taper reaches it, it changes.
        InkPath after;
        ink.outline(from, to, false, after);
        EXPECT_NE(after, before) << shape;
    }
}

}  // namespace
}  // namespace oskel
