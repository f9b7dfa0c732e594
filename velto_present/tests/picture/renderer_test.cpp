// Pixel probes of the picture renderer: space and y axis, groups, paints, strokes, text, images
// and refusals.

#include <gtest/gtest.h>

#include <QBuffer>

#include "picture_fixtures.hpp"

namespace present {
namespace {

using namespace picture_test;
namespace pn = programs::node;

// The space supplies the proportions and the constraints supply the scale. A 100 by 50 space in a
// width of 200 is 100 high; a height limit of 30 then narrows it to 60. A minimum width of 80 wins
// over the proportions and gives 80 by 30. Without a usable space the box keeps the full width and
// has height 0.
TEST(PictureBox, SizesFollowTheSpace) {
    const auto box = [](Value list) { return detail::RenderPicture(list, look(), {}, {}); };
    const Value wide = drawList(space(100, 50), {});
    auto picture = box(wide);
    // The minimum is 0 whatever the height, so a parent may shrink the picture freely.
    EXPECT_EQ(picture.minIntrinsicWidth(10), 0);
    // Height 20 times 100 over 50 gives 40. With no height to scale from, as on the next line, the
    // space's own width is the answer.
    EXPECT_EQ(picture.maxIntrinsicWidth(20), 40);
    EXPECT_EQ(picture.maxIntrinsicWidth(kUnbounded), 100);
    // The minimum height for a given width is already the proportional one: 200 times 50 over 100.
    EXPECT_EQ(picture.minIntrinsicHeight(200), 100);
    EXPECT_EQ(picture.maxIntrinsicHeight(kUnbounded), 50);

    struct Case {
        const char* name;
        Value list;
        BoxConstraints constraints;
        Size expected;
    } cases[] = {
        {"scaled to the width", wide, {0, 200, 0, kUnbounded}, {200, 100}},
        {"unbounded width takes the space", wide, {0, kUnbounded, 0, kUnbounded}, {100, 50}},
        {"a short height narrows the box", wide, {0, 200, 0, 30}, {60, 30}},
        {"narrowed no further than the minimum", wide, {80, 200, 0, 30}, {80, 30}},
        {"a space of width 0 has no height", drawList(space(0, 50), {}), {0, 200, 0, kUnbounded}, {200, 0}},
        {"negative sizes count as 0", drawList(space(-10, -5), {}), {0, 200, 0, kUnbounded}, {200, 0}},
        {"no space", Node::of(PlainMap{{"entries", PlainList{}}}), {0, 200, 0, kUnbounded}, {200, 0}},
        {"not a map", Node::of(PlainList{1, 2}), {0, 200, 0, kUnbounded}, {200, 0}},
    };
    for (const Case& c : cases) {
        auto p = box(c.list);
        // The dry run comes first on a fresh renderer, so it cannot lean on a size stored by a
        // real layout, and both must agree.
        EXPECT_EQ(p.dryLayout(c.constraints), c.expected) << c.name;
        EXPECT_EQ(p.layout(c.constraints), c.expected) << c.name;
    }
}

// Scale is the painted width over the width of the space, so 100 over 50 doubles both position and
// size. With y up, a rectangle from 0 to 10 covers rows 90 to 100. A moved origin is subtracted,
// which brings (50, 20) to the top left corner.
TEST(PictureSpace, YAxisScaleAndOrigin) {
    struct Case {
        const char* name;
        Value list;
        double width;
        QRect red;  // where the rectangle must land
    } cases[] = {
        {"y down", drawList(space(100, 100), {rect(0, 0, 100, 10, colourPaint("#ff0000"))}), 100, {0, 0, 100, 10}},
        {"y up: y 0 is the bottom edge", drawList(space(100, 100, "up"), {rect(0, 0, 100, 10, colourPaint("#ff0000"))}),
         100, {0, 90, 100, 10}},
        {"twice as wide: scale 2", drawList(space(50, 50), {rect(10, 10, 10, 10, colourPaint("#ff0000"))}), 100,
         {20, 20, 20, 20}},
        {"origin moved", listOf(Node::of(PlainMap{{"width", 100}, {"height", 100}, {"origin", PlainMap{{"x", 50}, {"y", 20}}}}),
                                {Node::of(rect(50, 20, 10, 10, colourPaint("#ff0000")))}),
         100, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        const QImage image = paint(c.list, c.width);
        // One pixel is trimmed from each side so that softened edges cannot fail the test: 100 by
        // 10 leaves 98 by 8 pixels that must be fully red.
        const QRect inner = c.red.adjusted(1, 1, -1, -1);
        EXPECT_EQ(count(image, inner, isRed), inner.width() * inner.height()) << c.name;
        // If the whole image holds as many red pixels as the expected rectangle, none lie outside
        // it.
        EXPECT_EQ(count(image, image.rect(), isRed), count(image, c.red, isRed)) << c.name << ": red elsewhere";
    }
}

TEST(PictureSpace, WidthZeroPaintsAtScaleOne) {
    // A width 0 space has height 0; within a taller box the entries are drawn unscaled.
    detail::RenderPicture picture(drawList(space(0, 0), {rect(0, 0, 5, 5, colourPaint("#ff0000"))}), look(), {}, {});
    // Tight constraints force a 40 by 40 box although the space is empty. The paint helper cannot
    // do this, since it lets the height fall to 0.
    picture.layout(BoxConstraints::tight({40, 40}));
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.paint(painter, {0, 0});
    painter.end();
    // Exactly 5 by 5 pixels shows that the zero width did not reach the scale as a divisor.
    EXPECT_EQ(count(image, image.rect(), isRed), 25);
}

// The draw member is put in front, so an empty member list still gives a valid group. Each group
// stays open until an end-group entry or the end of the list.
Value group(std::vector<std::pair<std::string, Value>> members) {
    members.insert(members.begin(), {"draw", pn::text("group")});
    return Node::map(std::move(members));
}
Value endGroup() { return Node::of(PlainMap{{"draw", "end-group"}}); }
// Builds the segment list of one closed contour. A clip takes a list of such lists, while the
// segments of a path are a single flat list, so joining two contours there means joining their
// items.
Value segmentsOfRect(int x, int y, int w, int h) {
    const auto seg = [](std::string name, std::vector<int> v) {
        std::vector<Value> items{pn::text(name)};
        for (int n : v) items.push_back(pn::integer(std::to_string(n)));
        return pn::seq(std::move(items));
    };
    return pn::seq({seg("move", {x, y}), seg("line", {x + w, y}), seg("line", {x + w, y + h}), seg("line", {x, y + h}),
                    seg("close", {})});
}
// The order is the one read by matrixOf: x' = a x + c y + e and y' = b x + d y + f.
Value matrix(int a, int b, int c, int d, int e, int f) {
    std::vector<Value> six;
    for (int v : {a, b, c, d, e, f}) six.push_back(pn::integer(std::to_string(v)));
    return pn::seq(std::move(six));
}

// The clip covers x 0 to 50 and the matrix shifts it by 50, so red may appear only from 50 to 100.
// Were the matrix ignored, the left half would be red instead.
TEST(PictureGroups, TheMatrixMovesTheClipOnly) {
    const Value list = listOf(Node::of(space(100, 100)),
                              {group({{"matrix", matrix(1, 0, 0, 1, 50, 0)},
                                      {"clip", pn::seq({segmentsOfRect(0, 0, 50, 100)})}}),
                               Node::of(rect(0, 0, 100, 100, colourPaint("#ff0000"))), endGroup()});
    const QImage image = paint(list, 100);
    // Columns 49 and 50 are left out of both counts, so the exact treatment of the clip edge does
    // not matter.
    EXPECT_EQ(count(image, {0, 0, 49, 100}, isRed), 0);
    EXPECT_EQ(count(image, {51, 0, 49, 100}, isRed), 49 * 100);
}

TEST(PictureGroups, ClipsOfAnyShapeAndRule) {
    // Two nested squares: even-odd leaves the inner one out, non-zero keeps it.
    const Value clip = pn::seq({segmentsOfRect(0, 0, 100, 100), segmentsOfRect(25, 25, 50, 50)});
    for (const char* rule : {"evenodd", "nonzero"}) {
        const Value list = listOf(Node::of(space(100, 100)),
                                  {group({{"clip", clip}, {"clip-rule", symbol(rule)}}),
                                   Node::of(rect(0, 0, 100, 100, colourPaint("#ff0000"))), endGroup()});
        const QImage image = paint(list, 100);
        EXPECT_TRUE(isRed(image.pixel(10, 10))) << rule;
        // The point lies inside both squares, which run the same way round. Its winding number is
        // 2, which is inside for non-zero, but crossing two outlines is outside for even-odd.
        EXPECT_EQ(isRed(image.pixel(50, 50)), std::string(rule) == "nonzero") << rule;
    }
    // A turned clip goes through a mask, with smooth edges.
    const Value diamond = listOf(Node::of(space(100, 100)),
                                 {group({{"clip", pn::seq({segmentsOfRect(0, 0, 50, 50)})},
                                         {"matrix", matrix(1, 1, -1, 1, 50, 0)}}),
                                  Node::of(rect(0, 0, 100, 100, colourPaint("#ff0000"))), endGroup()});
    // The matrix sends (x, y) to (50 + x - y, x + y), so the square's corners land at (50, 0),
    // (100, 50), (50, 100) and (0, 50). The diamond touches the middle of each side and leaves the
    // image corners white.
    const QImage image = paint(diamond, 100);
    EXPECT_TRUE(isRed(image.pixel(50, 50)));
    EXPECT_FALSE(isRed(image.pixel(5, 5)));
    EXPECT_FALSE(isRed(image.pixel(95, 5)));
    // A hard-edged clip would leave only red and white pixels, so one in-between pixel is enough
    // to show blending along the slopes.
    EXPECT_GT(count(image, image.rect(), [](QRgb c) { return !isRed(c) && !isWhite(c); }), 0) << "no smooth edge";
}

// The rectangles overlap from x 40 to 60. Blended one by one, black at half strength would give
// about 128 and then 64 in the overlap; as one layer, both places stay at about 128.
TEST(PictureGroups, OpacityBlendsTheGroupAsOneLayer) {
    // Two overlapping halves in a group at 0.5: the overlap is as light as the rest.
    const Value list = listOf(Node::of(space(100, 10)),
                              {group({{"opacity", decimal(5, -1)}}), Node::of(rect(0, 0, 60, 10, colourPaint("#000000"))),
                               Node::of(rect(40, 0, 60, 10, colourPaint("#000000"))), endGroup()});
    const QImage image = paint(list, 100);
    const int alone = qGreen(image.pixel(20, 5));
    EXPECT_NEAR(alone, 128, 3);
    EXPECT_EQ(qGreen(image.pixel(50, 5)), alone);
    // Opacity on a primitive, and a value above 1 clamped.
    const Value single = drawList(space(100, 10), {PlainMap{{"draw", "rect"}, {"width", 100}, {"height", 10},
                                                            {"fill", colourPaint("#000000")}, {"opacity", 7}}});
    // Opacity 7 is cut to 1, so the result is plain black. The same rule must hold on a primitive
    // as on a group.
    EXPECT_EQ(qGreen(paint(single, 100).pixel(50, 5)), 0);
}

TEST(PictureGroups, OpenGroupsAreClosedAtTheEnd) {
    const Value list = listOf(Node::of(space(100, 100)),
                              {group({{"clip", pn::seq({segmentsOfRect(0, 0, 10, 10)})}}), group({{"opacity", decimal(5, -1)}}),
                               group({}), endGroup(), endGroup(), endGroup(), endGroup(),
                               Node::of(rect(50, 50, 10, 10, colourPaint("#ff0000")))});
    // Three groups are opened and four are ended. The rectangle lies outside the 10 by 10 clip and
    // must be at full strength, so both the clip and the opacity have to be gone by then.
    const QImage closedFirst = paint(list, 100);
    EXPECT_TRUE(isRed(closedFirst.pixel(55, 55))) << "an extra end-group is ignored";

    const Value unclosed = listOf(Node::of(space(100, 100)),
                                  {group({{"opacity", decimal(5, -1)}}), group({}), group({}), endGroup(),
                                   Node::of(rect(0, 0, 100, 100, colourPaint("#000000")))});
    // The renderer is driven by hand here because the painter's state has to be inspected after
    // painting, and the paint helper keeps its painter to itself.
    detail::RenderPicture picture(unclosed, look(), {}, {});
    picture.layout(BoxConstraints::tight({100, 100}));
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Taken before painting, because the renderer must hand the painter back as it got it, even
    // when the list leaves groups open.
    const QTransform before = painter.transform();
    picture.paint(painter, {0, 0});
    // Two of the three groups are still open when the entries run out, among them the one with
    // opacity. Transform, clip and opacity must all be restored regardless.
    EXPECT_EQ(painter.transform(), before);
    EXPECT_FALSE(painter.hasClipping());
    EXPECT_EQ(painter.opacity(), 1.0);
    painter.end();
    // Black at half strength over white gives about 128. A layer that was dropped would leave 255,
    // and an ignored opacity would give 0.
    EXPECT_NEAR(qGreen(image.pixel(50, 50)), 128, 3) << "the open layer was blended in";
}

TEST(PictureGroups, DeepGroupsStayWithinTheLayerBudget) {
    // Two hundred nested layers and clips of a large box: the ones past the budget blend and
    // clip on the painter itself, and the picture is still drawn.
    std::vector<Value> entries;
    // Even steps open a layer of opacity 1 and odd steps open the same diamond clip. Neither
    // changes the result when repeated, so the picture must look as if there were one clip,
    // however many levels fall past the budget. None of the groups is closed.
    for (int i = 0; i < 200; ++i) {
        entries.push_back(i % 2 == 0 ? group({{"opacity", pn::integer("1")}})
                                     : group({{"clip", pn::seq({segmentsOfRect(0, 0, 100, 100)})},
                                              {"matrix", matrix(1, 1, -1, 1, 50, 0)}}));
    }
    entries.push_back(Node::of(rect(0, 0, 100, 100, colourPaint("#ff0000"))));
    // The same list is painted at 600 and at 100 pixels. The large image has 36 times the pixels,
    // so its layers weigh far more against a budget.
    const QImage image = paint(listOf(Node::of(space(100, 100)), entries), 600);
    EXPECT_TRUE(isRed(image.pixel(300, 300)));
    const QImage small = paint(listOf(Node::of(space(100, 100)), entries), 100);
    EXPECT_TRUE(isRed(small.pixel(50, 50)));
    // At scale 6, pixel (30, 30) is point (5, 5) of the space, the same place probed in the small
    // image. It shows that clips past the budget still cut.
    EXPECT_TRUE(isWhite(image.pixel(30, 30))) << "outside the clip";
    EXPECT_TRUE(isWhite(small.pixel(5, 5))) << "outside the clip";
}

// A fill whose ramp runs from red at x 0 to blue at x 25 in user units, so a shape 100 wide sees
// four ramp lengths and the spread decides all but the first.
PlainMap linear(const char* spread) {
    return PlainMap{{"paint", PlainMap{{"kind", "linear"}, {"x1", 0}, {"y1", 0}, {"x2", 25}, {"y2", 0},
                                       {"units", "user"}, {"spread", spread},
                                       {"stops", PlainList{PlainMap{{"offset", 0}, {"colour", "#ff0000"}},
                                                           PlainMap{{"offset", 1}, {"colour", "#0000ff"}}}}}}};
}

TEST(PicturePaints, GradientSpreads) {
    // The ramp spans 0 to 25; at x 45 it is 1.8 ramps along.
    struct Case {
        const char* spread;
        bool blue;  // at x 45
    } cases[] = {{"pad", true}, {"repeat", true}, {"reflect", false}};
    // Three probes tell the spreads apart. At x 45 the second ramp runs backwards under reflect,
    // which gives 0.2 and red, while repeat gives 0.8 and blue. At x 55 only pad is still blue. At
    // x 70 all three agree.
    for (const Case& c : cases) {
        const QImage image = paint(drawList(space(100, 10), {rect(0, 0, 100, 10, linear(c.spread))}), 100);
        const QRgb at45 = image.pixel(45, 5);
        EXPECT_EQ(qBlue(at45) > qRed(at45), c.blue) << c.spread;
        const QRgb at70 = image.pixel(70, 5);  // 2.8 ramps: pad blue, repeat 0.8, reflect 0.8
        EXPECT_GT(qBlue(at70), qRed(at70)) << c.spread;
        const QRgb at55 = image.pixel(55, 5);  // 2.2: repeat mostly red, reflect mostly red, pad blue
        EXPECT_EQ(qBlue(at55) > qRed(at55), std::string(c.spread) == "pad") << c.spread;
    }
}

TEST(PicturePaints, BoundingBoxRadialAndTokens) {
    // A radial ramp in bounding-box units centred on a rectangle at 50..100.
    const PlainMap radial{{"paint", PlainMap{{"kind", "radial"}, {"units", "bounding-box"}, {"r", 1},
                                             {"stops", PlainList{PlainMap{{"offset", 0}, {"colour", "#ff0000"}},
                                                                 PlainMap{{"offset", 1}, {"colour", "#0000ff"}}}}}}};
    Value entry = Node::of(rect(50, 0, 50, 50, radial));
    // The decimals are patched in afterwards as nodes. The helper returns a changed copy, so the
    // new paint must be put back into a fill and the fill into the entry, working from the inside
    // out. Both lookups succeed because the entry was built with these members just above.
    Value paintMap = *Node::member(*Node::member(entry, "fill"), "paint");
    paintMap = with(with(paintMap, "cx", decimal(5, -1)), "cy", decimal(5, -1));
    entry = with(entry, "fill", Node::map({{"paint", paintMap}}));
    const QImage image = paint(listOf(Node::of(space(100, 50)), {entry}), 100);
    // The rectangle spans x 50 to 100 and y 0 to 50, so a centre of 0.5, 0.5 falls on (75, 25) and
    // a radius of 1 is 50 pixels.
    EXPECT_TRUE(isRed(image.pixel(75, 25)));
    // The corner is about 35 pixels from the centre, 0.7 of the ramp, where blue outweighs red.
    EXPECT_GT(qBlue(image.pixel(99, 0)), qRed(image.pixel(99, 0)));

    // A token paint takes the look's ink; an unknown token the base colour, else black.
    const auto token = [](const char* name) {
        return drawList(space(10, 10), {rect(0, 0, 10, 10, PlainMap{{"paint", PlainMap{{"kind", "token"}, {"token", name}}}})});
    };
    // The name danger leads to the error colour of the scheme that look() sets, a magenta that the
    // other figures avoid.
    EXPECT_TRUE(isDanger(paint(token("danger"), 10).pixel(5, 5)));
    // look() gives its base style a font size but no colour, so the unknown name ends in black.
    EXPECT_EQ(paint(token("nothing-known"), 10).pixel(5, 5), qRgb(0, 0, 0));
}

// A fill that cannot be used leaves the area untouched and puts neither a substitute colour nor a
// label in its place. This differs from an unknown token, which still paints.
TEST(PicturePaints, WhatDrawsNothing) {
    struct Case {
        const char* name;
        PlainMap fill;
    } cases[] = {
        {"an unreadable colour", colourPaint("#gg0000")},
        {"kind none", PlainMap{{"paint", PlainMap{{"kind", "none"}}}}},
        {"an unknown kind", PlainMap{{"paint", PlainMap{{"kind", "plaid"}}}}},
        {"no paint", PlainMap{{"opacity", 1}}},
        {"opacity 0", PlainMap{{"paint", PlainMap{{"kind", "colour"}, {"colour", "#ff0000"}}}, {"opacity", 0}}},
    };
    for (const Case& c : cases) {
        const QImage image = paint(drawList(space(10, 10), {rect(0, 0, 10, 10, c.fill)}), 10);
        // All 100 pixels of the 10 by 10 image must have kept the white background.
        EXPECT_EQ(count(image, image.rect(), isWhite), 100) << c.name;
    }
}

// The green fill is bait: a line encloses no area, so green in the result would mean the fill had
// been painted.
Value strokedLine(int x1, int x2, int y, PlainMap stroke) {
    return Node::of(PlainMap{{"draw", "line"}, {"x1", x1}, {"y1", y}, {"x2", x2}, {"y2", y},
                             {"fill", colourPaint("#00ff00")}, {"stroke", std::move(stroke)}});
}

// Dash lengths are in units of the space, not in pixels: at scale 4 a dash of 4 covers 16 pixels.
// The expected texts match those of the path tests, which ties the drawn result to the same
// pattern rules.
TEST(PictureStrokes, DashesAsDrawn) {
    // A line of 24 units drawn 4 pixels a unit; probe the middle of each unit.
    struct Case {
        PlainList dash;
        std::string expected;
    } cases[] = {
        {{4}, "####....####....####...."},
        {{3, 1, 2}, "###.##...#..###.##...#.."},
        {{0, 0}, "########################"},
    };
    for (const Case& c : cases) {
        PlainMap stroke = colourPaint("#ff0000");
        stroke.emplace_back("width", 2);
        stroke.emplace_back("dash", c.dash);
        // A width of 96 over 24 units gives the scale of 4. The line at y 2 is then centred on row
        // 8, and its width of 2 covers rows 4 to 12.
        const QImage image = paint(listOf(Node::of(space(24, 4)), {strokedLine(0, 24, 2, stroke)}), 96);
        std::string seen;
        for (int u = 0; u < 24; ++u) seen += isRed(image.pixel(u * 4 + 2, 8)) ? '#' : '.';
        EXPECT_EQ(seen, c.expected);
        // Green must be high and red low, so the white background, which is high in both, is not
        // counted.
        EXPECT_EQ(count(image, image.rect(), [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 60; }), 0)
            << "a line is never filled";
    }
}

TEST(PictureStrokes, WidthCapAndThinnest) {
    PlainMap thin = colourPaint("#ff0000");  // no width: the thinnest line
    const QImage hairline = paint(listOf(Node::of(space(20, 20)), {strokedLine(0, 20, 10, thin)}), 20);
    // The line crosses all 20 columns, so at least one marked pixel per column is expected even
    // though no width was given.
    EXPECT_GE(count(hairline, {0, 8, 20, 4}, [](QRgb c) { return !isWhite(c); }), 20);
    // At y 10 the line sits on the border between two pixel rows. Smoothing may spread it over
    // both, but more than two rows would be too thick.
    EXPECT_LE(count(hairline, hairline.rect(), [](QRgb c) { return !isWhite(c); }), 2 * 20);
    PlainMap square = colourPaint("#ff0000");
    square.emplace_back("width", 4);
    square.emplace_back("cap", "square");
    const QImage capped = paint(listOf(Node::of(space(20, 20)), {strokedLine(5, 15, 10, square)}), 20);
    // A square cap adds half the width, 2 units, so the stroke begins at x 3 and covers pixel 4.
    EXPECT_TRUE(isRed(capped.pixel(4, 10))) << "a square cap reaches past the end";
    PlainMap butt = colourPaint("#ff0000");
    butt.emplace_back("width", 4);
    const QImage flat = paint(listOf(Node::of(space(20, 20)), {strokedLine(5, 15, 10, butt)}), 20);
    // Without a cap member the stroke ends flat at x 5, so pixel 4 stays clear.
    EXPECT_FALSE(isRed(flat.pixel(4, 10)));
}

TEST(PictureStrokes, MiterLimitAsARatioToTheWidth) {
    // Arms meeting at about 30 degrees: the miter is 3.84 widths long, within 4 but not within 3.
    const auto seg = [](const char* name, std::vector<int> v) {
        std::vector<Value> items{pn::text(name)};
        for (int n : v) items.push_back(pn::integer(std::to_string(n)));
        return pn::seq(std::move(items));
    };
    // Each arm drops 27 over a run of 100, a half angle of 15.1 degrees. One over its sine is
    // 3.84, the ratio that the limits 4 and 3 enclose.
    const Value segments = pn::seq({seg("move", {0, 23}), seg("line", {100, 50}), seg("line", {0, 77})});
    struct Case {
        int miter;
        bool tip;
    } cases[] = {{4, true}, {3, false}};
    for (const Case& c : cases) {
        PlainMap stroke = colourPaint("#ff0000");
        stroke.emplace_back("width", 10);
        stroke.emplace_back("miter", c.miter);
        // The segments are nodes already, so they are added once the plain members have been
        // turned into a node.
        Value entry = with(Node::of(PlainMap{{"draw", "path"}, {"stroke", stroke}}), "segments", segments);
        const QImage image = paint(listOf(Node::of(space(140, 100)), {entry}), 140);
        EXPECT_TRUE(isRed(image.pixel(100, 50))) << c.miter;
        // With width 10 the miter is 38.4 long and half of it lies past the corner, so the tip
        // reaches x 119. A cut corner stops near x 101, which makes x 110 a clear probe between
        // the two.
        EXPECT_EQ(isRed(image.pixel(110, 50)), c.tip) << c.miter;
    }
}

// Each outside point tells the shape from a simpler one. At (12, 12) a plain rectangle would be
// filled, but the rounded corner is centred on (40, 40) with radius 30 and the point is about 39
// away. The polygon's last 7 has no partner and must be ignored; (80, 80) lies beyond its slanted
// closing side.
TEST(PicturePrimitives, Outlines) {
    struct Case {
        const char* name;
        PlainMap entry;
        QPoint inside;
        QPoint outside;
    } cases[] = {
        {"ellipse", {{"draw", "ellipse"}, {"cx", 50}, {"cy", 50}, {"rx", 40}, {"ry", 20}, {"fill", colourPaint("#f00")}},
         {50, 60}, {50, 80}},
        {"rounded rect", {{"draw", "rect"}, {"x", 10}, {"y", 10}, {"width", 80}, {"height", 80}, {"radius", 30},
                          {"fill", colourPaint("#f00")}}, {50, 12}, {12, 12}},
        {"polygon closes", {{"draw", "polygon"}, {"points", PlainList{10, 10, 90, 10, 10, 90, 7}},
                            {"fill", colourPaint("#f00")}}, {20, 20}, {80, 80}},
        {"even-odd path", {{"draw", "path"}, {"fill", PlainMap{{"paint", PlainMap{{"kind", "colour"}, {"colour", "#f00"}}},
                                                                {"rule", "evenodd"}}}},
         {5, 5}, {50, 50}},
    };
    for (Case& c : cases) {
        Value entry = Node::of(c.entry);
        // This row is picked by its name, so renaming it in the table without changing the text
        // here would leave the path without segments.
        if (std::string(c.name) == "even-odd path") {
            entry = with(entry, "segments", pn::seq({}));
            // Both squares go into one flat segment list, each with its own move and close. Under
            // even-odd the inner one becomes a hole, so (5, 5) is red and (50, 50) is not.
            const auto inner = Node::items(segmentsOfRect(25, 25, 50, 50));
            auto all = Node::items(segmentsOfRect(0, 0, 100, 100));
            all.insert(all.end(), inner.begin(), inner.end());
            entry = with(entry, "segments", pn::seq(all));
        }
        const QImage image = paint(listOf(Node::of(space(100, 100)), {entry}), 100);
        EXPECT_TRUE(isRed(image.pixel(c.inside))) << c.name;
        EXPECT_FALSE(isRed(image.pixel(c.outside))) << c.name;
    }
}

// An entry whose draw kind is unknown is not skipped silently: a label in the danger colour
// appears at the top left. The checks use its bounds and not its letters, since the exact pixels
// depend on the font.
TEST(PictureRefusals, UnknownKindsAreLabelled) {
    const QImage star = paint(drawList(space(200, 100), {PlainMap{{"draw", "star"}}}), 200);
    const QRect ink = inkBounds(star);
    // Fatal, because the later checks measure other labels against these bounds.
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(count(star, ink, isDanger), 0);
    EXPECT_LE(ink.top(), 10);
    EXPECT_LE(ink.left(), 6);
    // The base size is 14, so the label is set at 10.5 and a second line would reach below row 20.
    EXPECT_LE(ink.bottom(), 20) << "one line at 0.75 of the base size";
    // A longer subject gives a longer label, on the same line.
    const QImage longer = paint(drawList(space(200, 100), {PlainMap{{"draw", "starfish-shape"}}}), 200);
    // The second name has ten more characters, so a gain of 20 pixels is a cautious floor for
    // whatever font is in use.
    EXPECT_GT(inkBounds(longer).width(), ink.width() + 20);
    // No draw at all: the subject is ":null".
    EXPECT_FALSE(inkBounds(paint(drawList(space(200, 100), {PlainMap{{"kind", "x"}}}), 200)).isEmpty());
    // The label moves with the entry's matrix.
    Value moved = with(Node::of(PlainMap{{"draw", "star"}}), "matrix", matrix(1, 0, 0, 1, 100, 50));
    const QRect there = inkBounds(paint(listOf(Node::of(space(200, 100)), {moved}), 200));
    // The image is painted at scale 1, so the matrix's shift of 100 units is exactly 100 pixels.
    EXPECT_EQ(there.left() - ink.left(), 100);
    EXPECT_NEAR(there.top() - ink.top(), 50, 1) << "text snaps to whole pixels";
}

// The sides are 2 to 1, so in a square frame cover has to cut something off and contain has to
// leave bands.
QImage twoColours(bool across) {
    // across: red left half, blue right half; else red top half, blue bottom half.
    QImage image(across ? 20 : 10, across ? 10 : 20, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QPainter p(&image);
    // One 10 by 10 square at the top left serves both shapes: it is the left half of a 20 by 10
    // image and the top half of a 10 by 20 one.
    p.fillRect(across ? QRect(0, 0, 10, 10) : QRect(0, 0, 10, 10), Qt::red);
    return image;
}

// The frame is a fixed 40 by 40 square at the origin. The source is only a placeholder, because
// the tests hand over the pixels separately under the key 0.
PlainMap imageEntry(const char* fit, const char* alignX, const char* alignY) {
    return PlainMap{{"draw", "image"}, {"x", 0}, {"y", 0}, {"width", 40}, {"height", 40}, {"fit", fit},
                    {"align-x", alignX}, {"align-y", alignY}, {"source", PlainMap{}}};
}

// Cover scales the wide picture by 4 to 80 by 40 and shows 40 of its columns: the middle gives
// half red and half blue, the start only red, the end only blue. Contain scales by 2 to 40 by 20
// and leaves 10 rows free above and below, or 20 below when aligned to the top. In the last row
// the tall picture must keep red on top even though y points up; drawn flipped it would read bbbr.
TEST(PictureImages, FitAlignmentAndUpright) {
    struct Case {
        const char* name;
        PlainMap entry;
        bool across;
        const char* y;
        // Expected colour at four probes: (5, 15), (35, 15), (15, 5), (15, 35): r, b or w(hite).
        std::string probes;
    } cases[] = {
        {"cover centred: the middle of a wide picture", imageEntry("cover", "middle", "middle"), true, "down", "rbrr"},
        {"cover at the start: its left end", imageEntry("cover", "start", "middle"), true, "down", "rrrr"},
        {"cover at the end: its right end", imageEntry("cover", "end", "middle"), true, "down", "bbbb"},
        {"contain centred: bands above and below", imageEntry("contain", "middle", "middle"), true, "down", "rbww"},
        {"contain at the top", imageEntry("contain", "middle", "start"), true, "down", "rbrw"},
        {"upright with y up", imageEntry("cover", "middle", "middle"), false, "up", "rrrb"},
    };
    for (const Case& c : cases) {
        const QImage image = paint(drawList(space(40, 40, c.y), {c.entry}), 40, {{0, twoColours(c.across)}});
        std::string seen;
        for (QPoint p : {QPoint(5, 15), QPoint(35, 15), QPoint(15, 5), QPoint(15, 35)}) {
            const QRgb px = image.pixel(p);
            // White has to be tested first: its red and blue are equal, so the comparison would
            // call it blue.
            seen += isWhite(px) ? 'w' : qRed(px) > qBlue(px) ? 'r' : 'b';
        }
        EXPECT_EQ(seen, c.probes) << c.name;
    }
}

TEST(PictureImages, LoadingDrawsNothingRefusedShowsItsFrameAndLabel) {
    const Value list = drawList(space(200, 100), {PlainMap{{"draw", "image"}, {"x", 10}, {"y", 10}, {"width", 150},
                                                           {"height", 60}, {"source", "logo.png"}}});
    // With neither an image nor a refusal for the entry, the picture counts as still loading and
    // the space stays blank, without even a frame.
    EXPECT_TRUE(inkBounds(paint(list, 200)).isEmpty());
    // The entry at index 0 is now named as refused, with still no image for it.
    const QImage refused = paint(list, 200, {}, {0});
    // Looser than isDanger, because the frame line is spread over two pixel columns and comes out
    // paler. It asks only that red and blue clearly exceed green.
    const auto tinted = [](QRgb c) { return qRed(c) - qGreen(c) > 40 && qBlue(c) - qGreen(c) > 40; };
    // The frame's left side is at x 10, on the border between columns 9 and 10, so both must carry
    // some of the colour. The right side at x 160 does the same with columns 159 and 160.
    EXPECT_EQ(count(refused, {9, 40, 2, 1}, tinted), 2) << "left edge of the frame";
    EXPECT_EQ(count(refused, {159, 40, 2, 1}, tinted), 2) << "right edge of the frame";
    // Starts at row 40 to stay clear of the label, and keeps 10 pixels away from the sides of the
    // frame.
    EXPECT_EQ(count(refused, {20, 40, 130, 20}, tinted), 0) << "nothing inside the frame below the label";
    EXPECT_GT(count(refused, {12, 12, 140, 16}, isDanger), 10) << "the label";
    // A label wider than the frame is cut to it.
    const Value narrow = drawList(space(200, 100), {PlainMap{{"draw", "image"}, {"x", 10}, {"y", 10}, {"width", 30},
                                                             {"height", 30}, {"source", "a-very-long-picture-name.png"}}});
    const QImage cut = paint(narrow, 200, {}, {0});
    // The frame ends at x 40 and its line may still touch column 40, so the count starts at 41.
    // Any mark from there on would be label text running out of the frame.
    EXPECT_EQ(count(cut, {41, 0, 159, 100}, [](QRgb c) { return !isWhite(c); }), 0);
}

}  // namespace
}  // namespace present
