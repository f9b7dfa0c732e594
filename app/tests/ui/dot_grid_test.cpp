// The stamped dot grid against the same dots stroked by the toolkit.
#include <cmath>

#include <QPainter>
#include <gtest/gtest.h>

#include "ui/dot_grid.hpp"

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

}  // namespace
}  // namespace oskel
