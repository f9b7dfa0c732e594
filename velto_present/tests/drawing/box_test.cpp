/*
 * Checks box constraints, the caching of intrinsic sizes and layouts, hit testing, and painting a
 * column under a clip. Small test boxes stand in for real content: leaves with a fixed preferred
 * size are placed side by side by a parent, and coloured stripes fill a long column. The boxes
 * count the calls made to them, so a test can tell a cached answer from a recomputed one and a
 * skipped paint from a done one.
 */
#include "velto_present/document/box.hpp"
#include "velto_present/document/boxes.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace present {
namespace {

// A leaf of a fixed preferred size that counts its layouts and answers a tap.
class Leaf : public Box {
public:
    Leaf(Size preferred, TapTarget tap = nullptr) : _preferred(preferred), _tap(std::move(tap)) {}
    int layouts = 0;
    // Mutable because the width query that counts itself is const. Height queries are not counted.
    mutable int intrinsicAsks = 0;

protected:
    double computeMaxIntrinsicWidth(double) const override {
        ++intrinsicAsks;
        return _preferred.width;
    }
    double computeMaxIntrinsicHeight(double) const override { return _preferred.height; }
    Size computeDryLayout(const BoxConstraints& c) const override { return c.constrain(_preferred); }
    Size performLayout(const BoxConstraints& c) override {
        ++layouts;
        return c.constrain(_preferred);
    }
    bool hitTestSelf(Offset) const override { return true; }
    TapTarget tapTargetAt(Offset) const override { return _tap; }

private:
    Size _preferred;
    TapTarget _tap;
};

// Two children side by side.
class Pair : public Box {
public:
    Pair(std::unique_ptr<Box> a, std::unique_ptr<Box> b) {
        // The order of adoption fixes the indexes: a becomes child(0) on the left, b becomes
        // child(1).
        adopt(std::move(a));
        adopt(std::move(b));
    }

protected:
    Size performLayout(const BoxConstraints& c) override {
        // Loosened constraints drop the minimums, so a child may stay smaller than the pair must
        // be. Leaves of 12x7 and 3x9 give a pair of 15x9 with the second child at x = 12.
        const Size a = child(0)->layout(c.loosen());
        const Size b = child(1)->layout(c.loosen());
        child(1)->setOffset({a.width, 0});
        return c.constrain({a.width + b.width, std::max(a.height, b.height)});
    }
};

TEST(BoxConstraints, ConstrainClampsEveryPartAndTreatsNotANumberAsTheMinimum) {
    struct Case {
        BoxConstraints constraints;
        Size in;
        Size out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Constraints read minimum width, maximum width, minimum height, maximum height. In the fourth
    // case the NaN width becomes the minimum 4 and the height -1 is raised to 0.
    const Case cases[] = {
        {{10, 20, 5, 6}, {0, 100}, {10, 6}},
        {{10, 20, 5, 6}, {15, 5.5}, {15, 5.5}},
        {{0, kUnbounded, 0, kUnbounded}, {kUnbounded, 3}, {kUnbounded, 3}},
        {{4, 8, 0, 9}, {nan, -1}, {4, 0}},
        {{4, 8, 2, 9}, {kUnbounded, kUnbounded}, {8, 9}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.constraints.constrain(c.in), c.out);
}

TEST(BoxConstraints, DeflateNeverGoesBelowZero) {
    const BoxConstraints c{10, 30, 0, kUnbounded};
    // The first and third insets narrow the width, the second and fourth the height: 10 - 8 = 2
    // and 30 - 8 = 22, while an unbounded maximum stays unbounded.
    EXPECT_EQ(c.deflate(4, 1, 4, 1), (BoxConstraints{2, 22, 0, kUnbounded}));
    EXPECT_EQ(c.deflate(20, 0, 20, 0), (BoxConstraints{0, 0, 0, kUnbounded}));
}

TEST(Box, IntrinsicSizesAreKeptUntilMarkedForLayout) {
    auto leaf = std::make_unique<Leaf>(Size{12, 7});
    // Taken before the move; the pair then owns the leaf, so this pointer is good only while the
    // pair lives.
    Leaf* raw = leaf.get();
    Pair pair(std::move(leaf), std::make_unique<Leaf>(Size{3, 9}));
    EXPECT_EQ(raw->maxIntrinsicWidth(kUnbounded), 12);
    EXPECT_EQ(raw->maxIntrinsicWidth(kUnbounded), 12);
    EXPECT_EQ(raw->intrinsicAsks, 1);
    raw->markNeedsLayout();
    raw->maxIntrinsicWidth(kUnbounded);
    EXPECT_EQ(raw->intrinsicAsks, 2);
}

TEST(Box, LayoutIsSkippedUnderTheSameConstraintsAndRedoneAfterAChange) {
    auto leaf = std::make_unique<Leaf>(Size{12, 7});
    Leaf* raw = leaf.get();
    Pair pair(std::move(leaf), std::make_unique<Leaf>(Size{3, 9}));
    int repaints = 0;
    pair.setRepaintHandler([&] { ++repaints; });
    EXPECT_EQ(pair.layout(BoxConstraints::loose({100, 100})), (Size{15, 9}));
    // Equal constraints with nothing marked must not reach the leaf again, so its count stays at
    // 1.
    pair.layout(BoxConstraints::loose({100, 100}));
    EXPECT_EQ(raw->layouts, 1);
    // Marking the leaf has to travel up to the pair: the repaint handler sits there, and the pair
    // must lay out again although its own constraints have not changed.
    raw->markNeedsLayout();
    EXPECT_EQ(repaints, 1);
    pair.layout(BoxConstraints::loose({100, 100}));
    EXPECT_EQ(raw->layouts, 2);
    EXPECT_EQ(pair.child(1)->offset(), (Offset{12, 0}));
}

TEST(Box, DryLayoutDoesNotLayOut) {
    auto leaf = std::make_unique<Leaf>(Size{12, 7});
    Leaf* raw = leaf.get();
    Pair pair(std::move(leaf), std::make_unique<Leaf>(Size{3, 9}));
    // Only the width is fixed, so the preferred 12x7 becomes 5x7.
    EXPECT_EQ(raw->dryLayout(BoxConstraints::tightWidth(5)), (Size{5, 7}));
    EXPECT_EQ(raw->layouts, 0);
    EXPECT_EQ(raw->size(), (Size{}));
}

TEST(Box, HitTestGivesTheTapTargetOfTheDeepestBoxUnderThePoint) {
    int left = 0;
    int right = 0;
    auto a = std::make_shared<TapRecognizer>([&] { ++left; });
    auto b = std::make_shared<TapRecognizer>([&] { ++right; });
    Pair pair(std::make_unique<Leaf>(Size{10, 10}, a), std::make_unique<Leaf>(Size{10, 5}, b));
    pair.layout(BoxConstraints::loose({100, 100}));
    struct Case {
        Offset at;
        TapTarget expected;
    };
    // The second leaf covers x from 10 and only 5 down. So x = 10 already belongs to b, and {15,
    // 6} lies inside the 20x10 pair but on no leaf, which gives no target.
    const Case cases[] = {{{1, 1}, a}, {{9.9, 9.9}, a}, {{10, 0}, b}, {{15, 4.9}, b}, {{15, 6}, nullptr}, {{25, 1}, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(pair.tapAt(c.at), c.expected) << c.at.x << "," << c.at.y;
    HitTestResult result;
    ASSERT_TRUE(pair.hitTest(result, {12, 2}));
    ASSERT_EQ(result.path.size(), 2u);
    // The path runs from the deepest box outwards, each entry with the point in that box's own
    // coordinates: 12 - 10 = 2.
    EXPECT_EQ(result.path[0].box, pair.child(1));
    EXPECT_EQ(result.path[0].local, (Offset{2, 2}));
    pair.tapAt({12, 2})->tap();
    EXPECT_EQ(right, 1);
    // The leaf still holds the recognizer, yet once disposed it is no longer offered as a target.
    b->dispose();
    EXPECT_EQ(pair.tapAt({12, 2}), nullptr);
}

// A row of a fixed height that fills itself, but for a margin at its start, in a colour of its
// own and marks `reach` pixels above and below itself in that margin, counting its paints.
class Stripe : public Box {
public:
    Stripe(double height, int n, double reach, int& paints) : _height(height), _n(n), _reach(reach), _paints(paints) {}

protected:
    Size performLayout(const BoxConstraints& c) override { return c.constrain({c.maxWidth, _height}); }
    void paint(QPainter& painter, Offset offset) const override {
        ++_paints;
        // The hue moves by 47 from row to row, so a missing or misplaced row changes the pixels.
        const QColor colour = QColor::fromHsv((_n * 47) % 360, 200, 120 + _n % 100);
        painter.fillRect(QRectF(offset.x + 16, offset.y, size().width - 16, size().height), colour);
        // The mark ends at x = 13 at most, left of the fill at 16, so no neighbour's fill hides
        // it.
        painter.fillRect(QRectF(offset.x + 4 + _n % 7, offset.y - _reach, 3, size().height + 2 * _reach), colour.darker());
    }

private:
    double _height;
    int _n;
    double _reach;
    int& _paints;
};

TEST(ColumnBox, UnderAClipPaintsTheChildrenNearItAndShowsWhatAWholePaintShows) {
    constexpr int kRows = 2000;
    int paints = 0;
    ColumnBox column;
    // Every fifth row has no height, and every third has marks reaching 40 beyond it. Row 15 is
    // both: it takes no room but still paints a mark 80 high, which skipping by height alone would
    // lose.
    for (int n = 0; n < kRows; ++n) column.add(std::make_unique<Stripe>(n % 5 == 0 ? 0 : 3 + n % 11, n, n % 3 == 0 ? 40 : 0, paints));
    const Size size = column.layout(BoxConstraints::tightWidth(60));
    struct Case {
        QRect clip;
        double scale;
    };
    const int h = static_cast<int>(size.height);
    const Case cases[] = {
        {{0, 0, 60, 30}, 1}, {{0, h / 2, 60, 40}, 1}, {{10, h - 25, 30, 25}, 1}, {{0, h / 3 + 1, 60, 1}, 1},
        {{0, 2 * h / 3, 60, 50}, 2}, {{5, h / 4, 20, 70}, 0.5},
    };
    for (const auto& c : cases) {
        const QSize device(static_cast<int>(60 * c.scale), static_cast<int>(size.height * c.scale) + 1);
        QImage whole(device, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::white);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&whole);
            painter.scale(c.scale, c.scale);
            column.paint(painter, {0, 0});
        }
        paints = 0;
        QImage clipped(device, QImage::Format_ARGB32_Premultiplied);
        clipped.fill(Qt::white);
        const QRect shown = QTransform::fromScale(c.scale, c.scale).mapRect(c.clip);
        {
            QPainter painter(&clipped);
            // Set before scaling, so the clip is in device pixels, matching the rectangle compared
            // below.
            painter.setClipRect(shown);
            painter.scale(c.scale, c.scale);
            column.paint(painter, {0, 0});
        }
        EXPECT_EQ(clipped.copy(shown), whole.copy(shown)) << c.clip.y() << " at " << c.scale;
        // Rows are 3 to 13 high: those within the clip and the reach of a mark, not the column.
        EXPECT_LE(paints, (c.clip.height() + 2 * ColumnBox::kPaintReach) / 2 + 2) << c.clip.y() << " at " << c.scale;
        EXPECT_GT(paints, 0);
    }
}

}  // namespace
}  // namespace present
