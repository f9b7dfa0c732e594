/*
 * Pins the arithmetic of the canvas viewport and of pinch zooming with worked numbers, without a
 * widget or an event loop. A screen point is the board point times the scale plus the offset, and
 * toWorld undoes that; several tests follow one board point through a change to show that it stays
 * where it should. In the pinch tests, down records fingers and starts a pinch at the second, move
 * only updates positions, and apply then changes the viewport. With the autosnap flag set, zooming
 * acts on cardScale and leaves scale and offset alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/canvas/viewport.hpp"

namespace oskel {
namespace {

void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

TEST(Viewport, StartsAtTheStartViewportAndMapsBothWays) {
    Viewport v;
    EXPECT_EQ(v.offset, QPointF(120, 120));
    EXPECT_EQ(v.scale, 1);
    v.setViewport({10, -20}, 2.0);
    // 5 * 2 + 10 = 20 and 5 * 2 - 20 = -10.
    expectNear(v.toScreen(QPointF(5, 5)), QPointF(20, -10));
    expectNear(v.toWorld(QPointF(20, -10)), QPointF(5, 5));
}

TEST(Viewport, ZoomKeepsTheBoardPointUnderThePointerAndClamps) {
    struct Case {
        double start, factor, expected;
    };
    // The last three run into the limits: 5 * 2 = 10 is held at 6, 0.1 * 0.5 = 0.05 is raised to
    // 0.08, and 6 * 1.25 stays at 6.
    const Case cases[] = {{1, 1.25, 1.25}, {1, 0.8, 0.8}, {5, 2, 6.0}, {0.1, 0.5, 0.08}, {6, 1.25, 6.0}};
    for (const Case& c : cases) {
        Viewport v;
        v.setViewport({33, 47}, c.start);
        const QPointF pointer(400, 300);
        const QPointF before = v.toWorld(pointer);
        v.zoomAt(pointer, c.factor, false);
        EXPECT_NEAR(v.scale, c.expected, 1e-12) << c.start << " x " << c.factor;
        // This holds for the clamped cases too, so the offset must follow from the scale actually
        // reached and not from the factor asked for.
        expectNear(v.toWorld(pointer), before);
    }
}

TEST(Viewport, AutosnapZoomChangesOnlyTheCardScaleWithinItsRange) {
    Viewport v;
    v.zoomAt({0, 0}, 10, true);
    EXPECT_EQ(v.cardScale, 3.0);
    // Starts from the 3.0 reached above: 3 * 0.01 = 0.03, raised to the lower limit 0.4.
    v.zoomAt({0, 0}, 0.01, true);
    EXPECT_EQ(v.cardScale, 0.4);
    EXPECT_EQ(v.scale, 1);
    EXPECT_EQ(v.offset, QPointF(120, 120));
}

TEST(Viewport, WheelFactorZoomsInForAwayScrolls) {
    EXPECT_GT(wheelZoomFactor(-100), 1);
    EXPECT_LT(wheelZoomFactor(100), 1);
    EXPECT_NEAR(wheelZoomFactor(-100), std::exp(1.0), 1e-12);
}

TEST(Viewport, FitCentresTheBoundsAndCapsTheScale) {
    Viewport v;
    v.size = QSizeF(1220, 820);
    v.fitAll({QRectF(0, 0, 100, 100), QRectF(900, 500, 100, 100)});
    // min((1220-220)/1000, (820-220)/600) = 1
    EXPECT_NEAR(v.scale, 1.0, 1e-12);
    // The bounds run from (0, 0) to (1000, 600), so their centre (500, 300) must land in the
    // middle of the 1220 by 820 view.
    expectNear(v.toScreen(QPointF(500, 300)), QPointF(610, 410));
    // A card 20 wide would fit at min(1000 / 20, 600 / 20) = 30; the cap of 1.5 wins.
    v.fitAll({QRectF(10, 10, 20, 20)});
    EXPECT_NEAR(v.scale, 1.5, 1e-12);
    // With nothing to fit, the scale is 1 and the board's origin sits in the middle of the view.
    v.fitAll({});
    EXPECT_EQ(v.scale, 1);
    EXPECT_EQ(v.offset, QPointF(610, 410));
}

TEST(Viewport, HundredPercentZoomsAboutTheCentre) {
    Viewport v;
    v.size = QSizeF(800, 600);
    v.setViewport({0, 0}, 2.5);
    // The view's centre (400, 300) shows board point (160, 120) at scale 2.5, and must still show
    // it at scale 1.
    const QPointF before = v.toWorld(v.centre());
    v.zoomToHundred(false);
    EXPECT_NEAR(v.scale, 1, 1e-12);
    expectNear(v.toWorld(v.centre()), before);
}

TEST(Viewport, BringIntoViewKeepsAReadableScaleOrFitsALargeCard) {
    Viewport v;
    v.size = QSizeF(1000, 800);
    v.setViewport({0, 0}, 1.0);
    v.bringIntoView(QRectF(3000, 3000, 200, 100), 144, 96);
    EXPECT_EQ(v.scale, 1.0);
    // 144 at the top and 96 at the bottom are kept clear, so the card's centre goes to y 144 + 560
    // / 2 = 424.
    expectNear(v.toScreen(QPointF(3100, 3050)), QPointF(500, 144 + (800 - 96 - 144) / 2.0));
    v.setViewport({0, 0}, 0.5);
    v.bringIntoView(QRectF(0, 0, 200, 100), 144, 96);
    EXPECT_EQ(v.scale, 1.0);  // below the readable scale: min(fit, 1)
    v.bringIntoView(QRectF(0, 0, 4000, 100), 144, 96);
    // The width decides: 1000 less 48 leaves 952 for a card 4000 wide, a scale of 0.238.
    EXPECT_NEAR(v.scale, 952.0 / 4000, 1e-12);
}

TEST(Pinch, ZoomsByTheRatioOfSpreadsAboutTheFirstCentroid) {
    Viewport v;
    v.setViewport({0, 0}, 1.0);
    PinchTracker pinch;
    EXPECT_FALSE(pinch.down(1, {100, 100}, v));
    EXPECT_TRUE(pinch.down(2, {200, 100}, v));
    const QPointF anchor = v.toWorld(QPointF(150, 100));
    // The spread grows from 100 to 200 about the same centroid (150, 100), which doubles the
    // scale.
    pinch.move(1, {50, 100});
    pinch.move(2, {250, 100});
    ASSERT_TRUE(pinch.apply(v, false));
    EXPECT_NEAR(v.scale, 2.0, 1e-12);
    expectNear(v.toScreen(anchor), QPointF(150, 100));
    // Moving both fingers carries the anchored point with the centroid.
    pinch.move(1, {80, 130});
    // The spread is still 200, so the scale stays at 2 while the centroid moves by (30, 30).
    pinch.move(2, {280, 130});
    ASSERT_TRUE(pinch.apply(v, false));
    expectNear(v.toScreen(anchor), QPointF(180, 130));
}

TEST(Pinch, AutosnapTakesTheSpreadRatioItselfAndTinyStartsDoNotZoom) {
    Viewport v;
    v.cardScale = 2;
    PinchTracker pinch;
    pinch.down(1, {0, 0}, v);
    pinch.down(2, {100, 0}, v);
    pinch.move(2, {150, 0});
    ASSERT_TRUE(pinch.apply(v, true));
    // 150 / 100 = 1.5 replaces the earlier cardScale of 2; multiplying would have given 3.
    EXPECT_NEAR(v.cardScale, 1.5, 1e-12);

    PinchTracker close;
    close.down(1, {0, 0}, v);
    // A starting spread of 0.5 is too small to divide by sensibly, so apply refuses however far
    // the fingers part later.
    close.down(2, {0.5, 0}, v);
    close.move(2, {300, 0});
    EXPECT_FALSE(close.apply(v, false));
}

TEST(Pinch, ReleasingAPointerEndsOrRestartsThePinch) {
    Viewport v;
    PinchTracker pinch;
    pinch.down(1, {0, 0}, v);
    pinch.down(2, {10, 0}, v);
    pinch.down(3, {20, 0}, v);
    EXPECT_TRUE(pinch.multiTouch());
    EXPECT_NEAR(pinch.centroid().x(), 10, 1e-12);
    // Fingers 2 and 3 remain at x 10 and 20, which gives the spread of 10 below.
    EXPECT_TRUE(pinch.release(1, v));  // two left: a new pinch from them
    EXPECT_NEAR(pinch.spread(), 10, 1e-12);
    EXPECT_FALSE(pinch.release(2, v));
    EXPECT_FALSE(pinch.multiTouch());
    EXPECT_FALSE(pinch.apply(v, false));
}

}  // namespace
}  // namespace oskel
