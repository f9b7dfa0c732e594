// Connection points, outward directions, the choice of ends, the three routes, arrival, halfway point, dashes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "controller/controller_fixture.hpp"
#include "ui/canvas/connector_paths.hpp"
#include "ui/cards/connection_points.hpp"

namespace oskel {
namespace {

// The card sits at the origin and measures 100 by 80 unless told otherwise, which the expected
// points below are worked out for. The data is copied out, given its shape and wrapped again,
// since a finished card isn't edited in place.
OskelCard shapeCard(const std::string& shape, double w = 100, double h = 80) {
    CardData data = *testing::placed("s", 0, 0, w, h, CardKind::shape);
    data.shape = shape;
    return OskelCard(std::move(data));
}

// The default tolerance only absorbs rounding, such as that from the square roots in the ring
// points; the halfway points pass a wider one.
void expectPoint(QPointF actual, QPointF expected, const std::string& what, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
}

TEST(ConnectionPoints, EachKindAndShapeHasItsPoints) {
    // The sine and cosine of 45 degrees, about 0.7071. On a 100 by 80 ring the second point is
    // therefore near (85.36, 11.72).
    const double r = std::sqrt(0.5);
    const struct {
        const char* name;
        OskelCard card;
        std::vector<QPointF> points;
    } cases[] = {
        {"note: the rectangle", testing::placed("n", 5, 5, 200, 100),
         {{100, 0}, {200, 0}, {200, 50}, {200, 100}, {100, 100}, {0, 100}, {0, 50}, {0, 0}}},
        {"shape rectangle as rect", shapeCard("rectangle"),
         {{50, 0}, {100, 0}, {100, 40}, {100, 80}, {50, 80}, {0, 80}, {0, 40}, {0, 0}}},
        {"unknown shape", shapeCard("umlClass"),
         {{50, 0}, {100, 0}, {100, 40}, {100, 80}, {50, 80}, {0, 80}, {0, 40}, {0, 0}}},
        {"circle: the ring", shapeCard("circle"),
         {{50, 0}, {50 + 50 * r, 40 - 40 * r}, {100, 40}, {50 + 50 * r, 40 + 40 * r}, {50, 80},
          {50 - 50 * r, 40 + 40 * r}, {0, 40}, {50 - 50 * r, 40 - 40 * r}}},
        {"ink: the ring", testing::placed("i", 0, 0, 100, 80, CardKind::ink),
         {{50, 0}, {50 + 50 * r, 40 - 40 * r}, {100, 40}, {50 + 50 * r, 40 + 40 * r}, {50, 80},
          {50 - 50 * r, 40 + 40 * r}, {0, 40}, {50 - 50 * r, 40 - 40 * r}}},
        {"triangle", shapeCard("triangle"), {{50, 0}, {75, 40}, {100, 80}, {50, 80}, {0, 80}, {25, 40}}},
        {"diamond", shapeCard("diamond"), {{50, 0}, {75, 20}, {100, 40}, {75, 60}, {50, 80}, {25, 60}, {0, 40}, {25, 20}}},
        {"parallelogram", shapeCard("parallelogram"),
         {{22, 0}, {61, 0}, {100, 0}, {89, 40}, {78, 80}, {39, 80}, {0, 80}, {11, 40}}},
    };
    for (const auto& c : cases) {
        // Points are relative to the card's own corner: the note is placed at (5, 5), yet its
        // first point is (100, 0). They run clockwise, and the order matters because equal choices
        // go to the earlier point. An unknown shape gets the rectangle's points.
        const std::vector<QPointF> points = connectionPoints(c.card);
        ASSERT_EQ(points.size(), c.points.size()) << c.name;
        // The polygons list corners and edge midpoints in turn. The parallelogram's top edge runs
        // from 22 to 100, so its midpoint is at 61, and the right edge from (100, 0) to (78, 80)
        // has its midpoint at (89, 40).
        for (std::size_t i = 0; i < points.size(); ++i) expectPoint(points[i], c.points[i], c.name);
    }
    // Twelve is six corners and six midpoints, by the same rule.
    EXPECT_EQ(connectionPoints(shapeCard("hexagon")).size(), 12u);
    EXPECT_EQ(connectionPoints(shapeCard("chevron")).size(), 12u);
    // The size given to ringPoints has to match the default size of shapeCard for the two lists to
    // be equal.
    for (const char* ring : {"ellipse", "cloud", "cylinder", "umlActor", "umlStart", "umlEnd"})
        EXPECT_EQ(connectionPoints(shapeCard(ring)), ringPoints(100, 80)) << ring;
}

TEST(ConnectionPoints, OutwardDirections) {
    const double r = std::sqrt(0.5);
    const OskelCard note = testing::placed("n", 0, 0, 200, 100);
    const OskelCard circle = shapeCard("circle", 100, 100);
    const struct {
        const char* name;
        OskelCard card;
        QPointF local, normal;
    } cases[] = {
        {"top-right corner", note, {200, 0}, {r, -r}},
        {"left middle", note, {0, 50}, {-1, 0}},
        {"bottom centre", note, {100, 100}, {0, 1}},
        {"within half a unit of the edge", note, {199.6, 50}, {1, 0}},
        {"the centre falls back to up", note, {100, 50}, {0, -1}},
        {"a ring point: the ellipse's normal", circle, ringPoints(100, 100)[1], {r, -r}},
        {"a zero-size card's origin", testing::placed("z", 0, 0, 0, 0), {0, 0}, {-r, -r}},
    };
    // The directions have length 1 and y grows downwards, so up is (0, -1). A corner lies on two
    // edges and points diagonally between them. At x = 199.6 the point is 0.4 from the right edge
    // and still counts as on it, while the centre touches no edge and falls back to up.
    for (const auto& c : cases) expectPoint(connectionNormal(c.card, c.local), c.normal, c.name);
    // The end is given in board coordinates: the card's place (10, 20) plus the local point (200,
    // 50) makes (210, 70). The direction is not affected by the card's place.
    const ConnectionEnd end = connectorEndAt(testing::placed("m", 10, 20, 200, 100), {200, 50});
    EXPECT_EQ(end.at, QPointF(210, 70));
    EXPECT_EQ(end.outward, QPointF(1, 0));
}

TEST(ConnectionPoints, EndsPreferShortHeadOnLinesAndTheFirstOfEqualPairs) {
    const struct {
        const char* name;
        OskelCard from, to;
        ConnectionEnd a, b;
    } cases[] = {
        {"side by side", testing::placed("a", 0, 0, 200, 100), testing::placed("b", 400, 0, 200, 100),
         {{200, 50}, {1, 0}}, {{400, 50}, {-1, 0}}},
        {"touching edges: the first coinciding pair", testing::placed("a", 0, 0, 200, 100),
         testing::placed("b", 200, 0, 200, 100), {{200, 0}, {std::sqrt(0.5), -std::sqrt(0.5)}},
         {{200, 0}, {-std::sqrt(0.5), -std::sqrt(0.5)}}},
        {"one below the other", testing::placed("a", 0, 0, 200, 100), testing::placed("b", 0, 300, 200, 100),
         {{100, 100}, {0, 1}}, {{100, 300}, {0, -1}}},
    };
    for (const auto& c : cases) {
        // For the cards side by side, the facing middles give the shortest line, 200 long, and it
        // leaves and arrives head-on. The touching cards share three points at distance zero, and
        // the corner (200, 0) wins because it comes before the middle and the lower corner in the
        // point order.
        const auto [a, b] = connectorEnds(c.from, c.to);
        expectPoint(a.at, c.a.at, c.name);
        expectPoint(a.outward, c.a.outward, c.name);
        expectPoint(b.at, c.b.at, c.name);
        expectPoint(b.outward, c.b.outward, c.name);
    }
}

// Qt stores a cubic curve as three elements, two control points and the end, so with the starting
// move a curve has four and a straight line two.
std::vector<QPainterPath::Element> elements(const QPainterPath& path) {
    std::vector<QPainterPath::Element> out;
    for (int i = 0; i < path.elementCount(); ++i) out.push_back(path.elementAt(i));
    return out;
}

TEST(ConnectorPaths, CurvesReachByDistanceAndElbowsTurnByTheLongerAxis) {
    // The curve's first control point lies `reach` pixels out along the start's direction.
    const struct {
        double distance, reach;
    } reaches[] = {{30, 24}, {100, 40}, {1000, 160}};
    // The numbers fit 0.4 of the distance held between 24 and 160: 30 would give 12 and is raised
    // to 24, 100 gives 40, and 1000 would give 400 and is cut to 160.
    for (const auto& c : reaches) {
        const auto e = elements(connectorPath({0, 0}, {c.distance, 0}, EdgeLine::curve, QPointF(-1, 0), {1, 0}));
        ASSERT_EQ(e.size(), 4u);
        EXPECT_DOUBLE_EQ(e[1].x, c.reach) << c.distance;
        // The end faces left, so its control point lies the same reach back towards the start. At
        // a distance of 30 that puts it at 6, before the first control point at 24.
        EXPECT_DOUBLE_EQ(e[2].x, c.distance - c.reach) << c.distance;
        EXPECT_EQ(QPointF(e[3]), QPointF(c.distance, 0));
    }
    // Towards a free pointer: the second control point has the end's y, halfway across.
    const auto free = elements(connectorPath({0, 0}, {200, 100}, EdgeLine::curve, std::nullopt, {0, 1}));
    EXPECT_EQ(QPointF(free[2]), QPointF(100, 100));

    const struct {
        const char* name;
        QPointF start, end;
        std::vector<QPointF> points;
    } elbows[] = {
        {"a tie goes across first", {0, 0}, {100, 100}, {{0, 0}, {50, 0}, {50, 100}, {100, 100}}},
        {"taller goes down first", {0, 0}, {40, 100}, {{0, 0}, {0, 50}, {40, 50}, {40, 100}}},
    };
    for (const auto& c : elbows) {
        // Both cases pass the same directions, pointing right, and yet the taller one leaves
        // downwards, so the longer axis alone decides. The turn is halfway: at x = 50 for a width
        // of 100, or at y = 50 for a height of 100.
        const auto e = elements(connectorPath(c.start, c.end, EdgeLine::elbow, QPointF(1, 0), {1, 0}));
        ASSERT_EQ(e.size(), c.points.size()) << c.name;
        for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(QPointF(e[i]), c.points[i]) << c.name;
    }
    const auto straight = elements(connectorPath({1, 2}, {30, 40}, EdgeLine::straight, QPointF(1, 0), {1, 0}));
    ASSERT_EQ(straight.size(), 2u);
    EXPECT_EQ(QPointF(straight[1]), QPointF(30, 40));
}

TEST(ConnectorPaths, ArrivalAndHalfwayPoint) {
    const struct {
        const char* name;
        QPainterPath path;
        QPointF start, end;
        double arrival;
        QPointF middle;
    } cases[] = {
        {"straight", connectorPath({0, 0}, {100, 0}, EdgeLine::straight, std::nullopt, {1, 0}), {0, 0}, {100, 0}, 0,
         {50, 0}},
        {"elbow arrives across", connectorPath({0, 0}, {100, 100}, EdgeLine::elbow, std::nullopt, {1, 0}), {0, 0},
         {100, 100}, 0, {50, 50}},
        {"curve into the left side arrives rightwards",
         connectorPath({0, 0}, {100, 200}, EdgeLine::curve, QPointF(-1, 0), {0, 1}), {0, 0}, {100, 200}, 0,
         {std::nan(""), std::nan("")}},
        {"curve from above arrives downwards", connectorPath({0, 0}, {0, 300}, EdgeLine::curve, QPointF(0, -1), {0, 1}),
         {0, 0}, {0, 300}, std::numbers::pi / 2, {0, 150}},
        {"zero length", connectorPath({5, 5}, {5, 5}, EdgeLine::straight, std::nullopt, {1, 0}), {5, 5}, {5, 5}, 0,
         {5, 5}},
    };
    for (const auto& c : cases) {
        // The angle is in radians, 0 to the right and a quarter turn, pi / 2, downwards. It
        // follows the last stretch of the route and not the line between the ends, so the elbow to
        // (100, 100) gives 0 and not 45 degrees. A route of zero length gives 0 too.
        EXPECT_NEAR(arrivalDirection(c.path, c.start, c.end), c.arrival, 1e-9) << c.name;
        // A middle that is not a number marks a case whose halfway point is not checked. The
        // others are compared to within half a unit only.
        if (!std::isnan(c.middle.x())) expectPoint(routeMiddle(c.path, c.start, c.end), c.middle, c.name, 0.5);
    }
    // An empty path has no points to measure, so both functions fall back to the straight line
    // between the given ends: half of (10, 20), and the direction from start to end.
    EXPECT_EQ(routeMiddle(QPainterPath(), {0, 0}, {10, 20}), QPointF(5, 10));
    EXPECT_EQ(arrivalDirection(QPainterPath(), {0, 0}, {0, 10}), std::numbers::pi / 2);
}

TEST(ConnectorPaths, DashesRestartAtEachContourAndTapsReach12Pixels) {
    using Dashes = std::vector<std::pair<double, double>>;
    // A dash of 7 and a gap of 5 repeat every 12. A length of 12 ends with the gap, so there is no
    // second dash, while 13 starts one at 12 and cuts it off at the end. A length of 5 cuts the
    // first dash short, and zero gives none.
    EXPECT_EQ(dashRanges(12), (Dashes{{0, 7}}));
    EXPECT_EQ(dashRanges(13), (Dashes{{0, 7}, {12, 13}}));
    EXPECT_EQ(dashRanges(5), (Dashes{{0, 5}}));
    EXPECT_EQ(dashRanges(0), Dashes{});

    const QPainterPath line = connectorPath({100, 100}, {300, 100}, EdgeLine::straight, std::nullopt, {1, 0});
    const struct {
        const char* name;
        QPointF tap;
        bool near;
    } taps[] = {{"12 from the start", {88, 100}, true},   {"13 from the start, away", {87, 100}, false},
                {"12 beside a sample", {199, 112}, true}, {"13 beside a sample", {199, 113}, false},
                {"at the end", {312, 100}, true}};
    // The limit of 12 is inclusive and reaches past the ends as well: the line runs from x = 100
    // to 300, so 88 and 312 still hit it and 87 does not.
    for (const auto& c : taps) EXPECT_EQ(nearPath(c.tap, line), c.near) << c.name;
}

}  // namespace
}  // namespace oskel
