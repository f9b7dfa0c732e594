// Numbers, colour texts, matrices, segment lists and dashes as the renderer reads them.

#include <cmath>

#include <gtest/gtest.h>

#include "picture/drawing_list.hpp"
#include "picture_fixtures.hpp"

namespace present {
namespace {

using namespace picture_test;
namespace pn = programs::node;

// A node that is not a number reads as 0, and so does a number too large for a double: ten to the
// 400 and a run of 400 nines must give 0, not infinity.
TEST(PictureNumbers, IntegersAndDecimalsOnly) {
    // The number sits second in the tagged pair, behind an empty list, so the reader has to look
    // through the tag to find the 7.
    const Value annotated = pn::tagged("70101", pn::seq({pn::seq({}), pn::integer("7")}));
    struct Case {
        const char* name;
        Value node;
        double expected;
    } cases[] = {
        {"integer", pn::integer("42"), 42},
        {"negative integer", pn::integer("-3"), -3},
        {"decimal 1.5", decimal(15, -1), 1.5},
        {"decimal -0.25", decimal(-25, -2), -0.25},
        {"decimal with positive exponent", decimal(3, 2), 300},
        {"float node", pn::floating("f64", "3ff0000000000000"), 0},
        {"text", pn::text("12"), 0},
        {"null", pn::null(), 0},
        {"annotated integer", annotated, 7},
        {"decimal beyond the doubles", decimal(1, 400), 0},
        {"integer beyond the doubles", pn::integer(std::string(400, '9')), 0},
        {"not a node at all", Value::integer(5), 0},
    };
    // The comparison allows a few units in the last place, so 15 times ten to the -1 may be worked
    // out by multiplying or by dividing.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(numberOf(c.node), c.expected) << c.name;
}

// The digit count decides the layout. Three digits are doubled, six get full alpha, and eight
// carry alpha last, which moves to the front: #11223344 becomes 0x44112233. Other lengths are
// taken as one plain ARGB number, so #1234 is 0x00001234. Surrounding spaces are dropped, while a
// sign is refused because it is no hex digit.
TEST(PictureColours, HashAndHexDigits) {
    struct Case {
        const char* text;
        // Empty means the text is refused. That differs from a colour with alpha 0, which is still
        // a colour.
        std::optional<QRgb> argb;
    } cases[] = {
        {"#abc", 0xffaabbcc},
        {"#AABBCC", 0xffaabbcc},
        {"  #ff0000 ", 0xffff0000},
        {"#11223344", 0x44112233},  // red, green, blue, alpha
        {"#1234", 0x00001234},      // four digits: fully transparent
        {"#0102030405", 0x02030405},  // the lowest 32 bits
        {"#gg0000", std::nullopt},
        {"#", std::nullopt},
        {"ff0000", std::nullopt},
        {"", std::nullopt},
        {"#-12", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto colour = detail::colourText(c.text);
        // This check must be fatal, because the comparison below dereferences the colour whenever
        // the row expects one.
        ASSERT_EQ(colour.has_value(), c.argb.has_value()) << c.text;
        if (c.argb) {
            EXPECT_EQ(colour->rgba(), *c.argb) << c.text;
        }
    }
}

TEST(PictureMatrices, SixNumbersElseIdentity) {
    // The numbers differ enough to show a mixed-up order: with the second and third swapped, (1,
    // 1) would land at x 12 instead of 13.
    const Value six = pn::seq({pn::integer("2"), pn::integer("0"), pn::integer("1"), pn::integer("3"),
                               pn::integer("10"), decimal(5, -1)});
    const QTransform m = detail::matrixOf(six);
    // x' = a x + c y + e, y' = b x + d y + f
    EXPECT_EQ(m.map(QPointF(1, 1)), QPointF(2 + 1 + 10, 3 + 0.5));
    // A list that is too short is dropped as a whole; the numbers it does have are not used.
    EXPECT_TRUE(detail::matrixOf(pn::seq({pn::integer("2")})).isIdentity());
    EXPECT_TRUE(detail::matrixOf(std::nullopt).isIdentity());
}

Value segment(std::vector<Value> items) { return pn::seq(std::move(items)); }
Value n(int v) { return pn::integer(std::to_string(v)); }

TEST(PictureSegments, EveryCommandAndSkips) {
    const Value segments = pn::seq({
        segment({pn::text("move"), n(0), n(0)}),
        segment({pn::text("line"), n(10), n(0)}),
        segment({pn::text("quad"), n(20), n(0), n(20), n(10)}),
        segment({pn::text("cubic"), n(20), n(20), n(10), n(20), n(0), n(20)}),
        segment({}),                          // empty: skipped
        segment({n(3), n(1), n(1)}),          // name not a text: skipped
        segment({pn::text("spiral"), n(99), n(99)}),  // unknown: skipped
        segment({pn::text("line"), n(5)}),    // a missing number reads 0
        segment({pn::text("close")}),
    });
    const QPainterPath path = detail::segmentsPath(segments);
    // The skipped segments must leave no trace: following the unknown one to (99, 99) would
    // stretch this box far beyond 20.
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 20, 20));
    // The last line reads its missing y as 0 and ends at (5, 0), so only the close brings the
    // position back to the start.
    EXPECT_EQ(path.currentPosition(), QPointF(0, 0));  // closed back to the start
    EXPECT_TRUE(path.contains(QPointF(10, 10)));
}

// The ends are (10, 50) and (90, 50), 80 apart. A radius of 40 just spans them, so the middle lies
// 40 above or below (50, 50). A radius of 5 is scaled up to 40. With radius 80 the centre is about
// 69.3 from the chord, so the small arc rises 10.7 and the large one 149.3.
TEST(PictureSegments, EndpointArcsInCentreForm) {
    struct Case {
        const char* name;
        double rx, ry, rotation;
        bool large, sweep;
        QPointF middle;  // the point halfway along the arc
    } cases[] = {
        {"sweep clockwise over the top", 40, 40, 0, false, true, {50, 10}},
        {"against the clock under", 40, 40, 0, false, false, {50, 90}},
        {"radii too small grow to span", 5, 5, 0, false, true, {50, 10}},
        {"small arc of a large circle", 80, 80, 0, false, true, {50, 50 - (80 - std::sqrt(80.0 * 80 - 40 * 40))}},
        {"large arc of the same circle", 80, 80, 0, true, true,
         {50, 50 - (80 + std::sqrt(80.0 * 80 - 40 * 40))}},
        {"ellipse turned a quarter", 20, 40, 90, false, true, {50, 30}},
    };
    for (const Case& c : cases) {
        QPainterPath path;
        path.moveTo(10, 50);
        detail::arcTo(path, c.rx, c.ry, c.rotation, c.large, c.sweep, 90, 50);
        EXPECT_EQ(path.currentPosition(), QPointF(90, 50)) << c.name;
        // The arcs are symmetric about x 50, so half the length is also the middle of the arc. The
        // tolerance of 0.5 leaves room for curves that only approximate it.
        const QPointF middle = path.pointAtPercent(0.5);
        EXPECT_NEAR(middle.x(), c.middle.x(), 0.5) << c.name;
        EXPECT_NEAR(middle.y(), c.middle.y(), 0.5) << c.name;
    }
    QPainterPath flat;
    flat.moveTo(0, 0);
    detail::arcTo(flat, 0, 10, 0, false, true, 30, 0);  // a zero radius is a straight line
    EXPECT_NEAR(flat.length(), 30, 1e-9);
    detail::arcTo(flat, 10, 10, 0, false, true, 30, 0);  // to the current point: nothing
    // Two elements are the move and the straight line, so the second call added nothing.
    EXPECT_EQ(flat.elementCount(), 2);
}

// Which unit stretches of a 0..length line a dashed path covers.
std::string coverage(const QPainterPath& dashed, int length) {
    std::string out;
    for (int u = 0; u < length; ++u) {
        bool on = false;
        for (int i = 0; i < dashed.elementCount(); ++i) {
            const auto e = dashed.elementAt(i);
            // A dash is read as a move and the one element after it, so this helper suits straight
            // contours only.
            if (e.isMoveTo() && i + 1 < dashed.elementCount()) {
                const double from = e.x;
                const double to = dashed.elementAt(i + 1).x;
                // Testing the middle of the unit keeps dash ends on whole numbers unambiguous: a
                // dash from 0 to 4 covers 0.5 to 3.5, four marks.
                if (from <= u + 0.5 && u + 0.5 <= to) on = true;
            }
        }
        out += on ? '#' : '.';
    }
    return out;
}

// A pattern of odd length swaps dashes and gaps on its second round: 3, 1, 2 gives 3 on, 1 off, 2
// on, then 3 off, 1 on, 2 off, repeating after 12 units.
TEST(PictureDashes, PatternsAlongOneContour) {
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(24, 0);
    struct Case {
        std::vector<double> pattern;
        std::string expected;
    } cases[] = {
        {{4}, "####....####....####...."},
        {{3, 1, 2}, "###.##...#..###.##...#.."},
        {{2, -1, 1, 1}, "###.###.###.###.###.###."},  // a negative value counts as 0
        {{0, 0}, "########################"},      // nothing above 0: undashed
        {{}, "########################"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coverage(detail::dashedPath(line, c.pattern), 24), c.expected) << c.pattern.size();
    }
}

TEST(PictureDashes, EachContourStartsWithTheFirstDashAndCurvesKeepTheirShape) {
    QPainterPath two;
    two.moveTo(0, 0);
    two.lineTo(5, 0);
    two.moveTo(0, 10);
    two.lineTo(5, 10);
    const QPainterPath dashed = detail::dashedPath(two, {3, 1});
    // Each contour: a dash 0..3, a dash from 4 cut at the contour's end.
    ASSERT_EQ(dashed.elementCount(), 8);
    // Each contour yields two dashes of two points, so elements 4 and 7 are the first and last
    // points of the second contour.
    EXPECT_EQ(QPointF(dashed.elementAt(4).x, dashed.elementAt(4).y), QPointF(0, 10));
    EXPECT_EQ(QPointF(dashed.elementAt(7).x, dashed.elementAt(7).y), QPointF(5, 10));

    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 50, 50);
    const QPainterPath arcs = detail::dashedPath(circle, {10, 10});
    double length = 0;
    for (const QPolygonF& part : arcs.toSubpathPolygons()) {
        for (int i = 1; i < part.size(); ++i) length += QLineF(part[i - 1], part[i]).length();
        for (const QPointF& p : part) EXPECT_NEAR(std::hypot(p.x(), p.y()), 50, 0.05);
    }
    double on = 0;
    // Adds up the expected dashes: starts at 0, 20 and so on up to 300 on a length of about 314
    // give 16 dashes of 10, or 160. The minimum would shorten a dash cut off by the end.
    for (double start = 0; start < circle.length(); start += 20) on += std::min(10.0, circle.length() - start);
    EXPECT_NEAR(length, on, 0.5);
}

TEST(PictureDashes, TooManyDashesStrokeTheContourWhole) {
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(1000, 0);
    // This pattern would need about 500 million dashes, so the contour comes back as a single move
    // and line.
    const QPainterPath dashed = detail::dashedPath(line, {1e-6, 1e-6});
    EXPECT_EQ(coverage(dashed, 1000), std::string(1000, '#'));
    EXPECT_EQ(dashed.elementCount(), 2);
    // Just under the limit the pattern is still laid.
    const double period = 1000.0 / (detail::kDashesPerContourLimit / 2 - 10);
    // The period fits about half the limit less 10 times into the line, and each period is one
    // dash and one gap, about 20 pieces below the limit.
    EXPECT_GT(detail::dashedPath(line, {period / 2, period / 2}).elementCount(), 1000);
}

}  // namespace
}  // namespace present
