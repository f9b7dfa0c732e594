// The stamped dot grid against the same dots stroked by the toolkit.
#include <algorithm>
#include <cmath>

#include <QPainter>
#include <gtest/gtest.h>

#include "ui/canvas/dot_grid.hpp"

namespace oskel {
namespace {

QImage blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage stroked(int w, int h, QPointF offset, double spacing, double radius, QColor colour) {
    QImage image = blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, radius * 2, Qt::SolidLine, Qt::RoundCap));
    auto first = [spacing](double o) { return o - std::floor(o / spacing) * spacing; };
    for (double y = first(offset.y()); y < h; y += spacing)
        for (double x = first(offset.x()); x < w; x += spacing) p.drawPoint(QPointF(x, y));
    return image;
}

TEST(DotGrid, MatchesStrokedDotsAtAnyOffsetAndZoom) {
    struct Case {
        QPointF offset;
        double spacing, radius;
    };
    const Case cases[] = {
        {{0, 0}, 20, 1}, {{40.3, -17.8}, 20, 1}, {{-3.55, 2.2}, 13.7, 0.65}, {{7.125, 7.875}, 5, 0.65}, {{1e6 + 0.4, -1e6}, 24.2, 1},
    };
    const QColor colour(40, 60, 200, 120);
    for (const Case& c : cases) {
        QImage ours = blank(97, 61);
        paintDotGrid(ours, c.offset, c.spacing, c.radius, colour);
        const QImage theirs = stroked(97, 61, c.offset, c.spacing, c.radius, colour);
        long long oursTotal = 0, theirsTotal = 0;
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const int a = qAlpha(ours.pixel(x, y)), b = qAlpha(theirs.pixel(x, y));
                oursTotal += a;
                theirsTotal += b;
                worst = std::max(worst, std::abs(a - b));
            }
        SCOPED_TRACE(::testing::Message() << c.offset.x() << "," << c.offset.y() << " every " << c.spacing);
        ASSERT_GT(theirsTotal, 0);
        EXPECT_NEAR(static_cast<double>(oursTotal) / static_cast<double>(theirsTotal), 1.0, 0.12);
        EXPECT_LE(worst, 48) << "a dot in another place";
    }
}

TEST(DotGrid, DrawsNothingWhereDotsWouldMeet) {
    QImage image = blank(40, 40);
    paintDotGrid(image, {0, 0}, 4.9, 1, Qt::black);
    EXPECT_EQ(image, blank(40, 40));
}

/// A grid that never drew before, so nothing of an earlier view can remain in it.
QImage freshGrid(QSize size, QPointF offset, double spacing, double radius, QColor colour) {
    DotGrid grid;
    grid.update(size, offset, spacing, radius, colour);
    return grid.image();
}

TEST(DotGrid, AfterEveryPanAndZoomItHoldsWhatAFreshGridHolds) {
    struct View {
        QPointF offset;
        double spacing, radius;
        QColor colour;
    };
    const QColor grey(40, 60, 200, 120), other(200, 20, 20, 90);
    // One grid follows the views in turn: small pans, pans by parts of a pixel, zooms out and in (rows
    // close enough to be joined, then apart again), a new colour, a grid too dense to draw and back.
    const View views[] = {
        {{0, 0}, 20, 1, grey},        {{3, 2}, 20, 1, grey},          {{3.4, 2.6}, 20, 1, grey},
        {{-41.7, 17.2}, 19.5, 1, grey}, {{-41.7, 17.2}, 7.3, 0.65, grey}, {{-41.7, 17.2}, 5, 0.65, grey},
        {{100.25, -3.5}, 24, 1, grey}, {{100.25, -3.5}, 24, 1, other},  {{12, 12}, 4, 1, other},
        {{12.5, 9}, 20, 1, other},    {{1e6 + 0.4, -1e6}, 31.1, 1, grey},
    };
    const QSize size(131, 97);
    DotGrid grid;
    for (const View& v : views) {
        SCOPED_TRACE(::testing::Message() << v.offset.x() << "," << v.offset.y() << " every " << v.spacing);
        grid.update(size, v.offset, v.spacing, v.radius, v.colour);
        EXPECT_EQ(grid.image(), freshGrid(size, v.offset, v.spacing, v.radius, v.colour));
        // Every row holding a dot is among the rows drawn.
        for (int y = 0; y < size.height(); ++y) {
            bool dotted = false;
            for (int x = 0; x < size.width() && !dotted; ++x) dotted = qAlpha(grid.image().pixel(x, y)) != 0;
            const bool listed = std::any_of(grid.rows().begin(), grid.rows().end(),
                                            [y](const RowSpan& r) { return r.top <= y && y < r.bottom; });
            if (dotted) {
                EXPECT_TRUE(listed) << "row " << y;
            }
        }
    }
    // A new size takes a new image.
    grid.update(QSize(60, 40), {1, 1}, 20, 1, grey);
    EXPECT_EQ(grid.image(), freshGrid(QSize(60, 40), {1, 1}, 20, 1, grey));
}

TEST(DotGrid, KeepsOnlyTheRowsHoldingDots) {
    const QSize size(1280, 820);
    const std::size_t rowBytes = static_cast<std::size_t>(size.width()) * 4;
    struct Case {
        double spacing, radius;
    } cases[] = {{20, 1}, {19.02, 1}, {31.1, 1}, {7.3, 0.65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "every " << c.spacing);
        DotGrid grid;
        grid.update(size, {40, 40}, c.spacing, c.radius, QColor(40, 60, 200, 120));
        std::size_t dotted = 0;
        for (const RowSpan& span : grid.rows()) dotted += static_cast<std::size_t>(span.bottom - span.top);
        ASSERT_GT(dotted, 0u);
        // Room to spare for a few more rows, never a picture of the whole view while rows hold no dots.
        EXPECT_LE(grid.keptBytes(), (dotted + dotted / 8 + 1) * rowBytes);
        // The bands make the picture the dots stamped into one image of the whole view make.
        QImage whole = blank(size.width(), size.height());
        EXPECT_EQ(paintDotGrid(whole, {40, 40}, c.spacing, c.radius, QColor(40, 60, 200, 120)), grid.rows());
        EXPECT_EQ(grid.image(), whole);
    }
}

TEST(DotGrid, DrawnAsTheWholeImageIsUnderAnyTransform) {
    DotGrid grid;
    grid.update(QSize(120, 90), {7.3, -2.6}, 21.5, 1, QColor(40, 60, 200, 120));
    ASSERT_GT(grid.rows().size(), 2u);
    struct Case {
        const char* what;
        QTransform transform;
    } cases[] = {
        {"in place", QTransform()},
        {"moved by whole pixels", QTransform::fromTranslate(9, -13)},
        {"moved by parts of a pixel", QTransform::fromTranslate(4.5, 7.25)},
        {"scaled", QTransform::fromScale(1.5, 1.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = [] {
            QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(250, 248, 240));
            return image;
        };
        QImage ours = page(), whole = page();
        {
            QPainter p(&ours);
            p.setTransform(c.transform);
            grid.draw(p);
        }
        {
            QPainter p(&whole);
            p.setTransform(c.transform);
            p.drawImage(QPointF(0, 0), grid.image());
        }
        EXPECT_EQ(ours, whole);
        EXPECT_NE(ours, page()) << "the dots must show";
    }
}

}  // namespace
}  // namespace oskel
