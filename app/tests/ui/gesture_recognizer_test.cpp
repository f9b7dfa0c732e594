/*
 * Feeds a gesture recognizer made-up presses, moves and releases and checks which events come
 * back. Times are passed in as numbers, so nothing waits. Events are returned by the call that
 * causes them, while those that depend on time passing, such as a long press or a delayed single
 * tap, come out of poll(). Each test uses one recognizer throughout, so the order of calls
 * matters.
 */
#include <gtest/gtest.h>

#include "ui/gesture_recognizer.hpp"

namespace oskel {
namespace {

std::vector<GestureKind> kinds(const std::vector<GestureEvent>& events) {
    std::vector<GestureKind> out;
    for (const GestureEvent& event : events) out.push_back(event.kind);
    return out;
}

using K = GestureKind;

TEST(GestureRecognizer, TellsTapDragAndLongPressApart) {
    GestureRecognizer g;
    EXPECT_EQ(kinds(g.press({0, 0}, 0)), (std::vector<K>{K::tapDown}));
    EXPECT_TRUE(kinds(g.move({3, 0}, 10)).empty());  // inside the slop
    EXPECT_EQ(kinds(g.release({3, 0}, 20)), (std::vector<K>{K::tap}));

    g.press({0, 0}, 1000);
    // Leaving the slop reports the start and the first update together, so no movement is lost.
    EXPECT_EQ(kinds(g.move({10, 0}, 1010)), (std::vector<K>{K::dragStart, K::dragUpdate}));
    const std::vector<GestureEvent> update = g.move({15, 5}, 1020);
    ASSERT_EQ(kinds(update), (std::vector<K>{K::dragUpdate}));
    // The delta runs from the previous move at (10, 0); counted from the press it would be (15,
    // 5).
    EXPECT_EQ(update[0].delta, QPointF(5, 5));
    EXPECT_EQ(kinds(g.release({15, 5}, 1030)), (std::vector<K>{K::dragEnd}));

    g.press({0, 0}, 5000);
    EXPECT_TRUE(kinds(g.poll(5400)).empty());
    EXPECT_EQ(kinds(g.poll(5500)), (std::vector<K>{K::longPress}));
    EXPECT_TRUE(kinds(g.release({0, 0}, 5600)).empty());  // no tap after a long press
}

TEST(GestureRecognizer, ASingleTapWaitsUntilItCannotBecomeADoubleTap) {
    GestureSettings settings;
    // With double taps on, a release alone no longer reports a tap.
    settings.doubleTaps = true;
    GestureRecognizer g(settings);
    g.press({0, 0}, 0);
    EXPECT_TRUE(kinds(g.release({0, 0}, 50)).empty());
    EXPECT_TRUE(kinds(g.poll(200)).empty());
    g.press({5, 5}, 250);
    EXPECT_EQ(kinds(g.release({5, 5}, 300)), (std::vector<K>{K::doubleTap}));
    EXPECT_TRUE(kinds(g.poll(2000)).empty());

    g.press({0, 0}, 3000);
    g.release({0, 0}, 3050);
    // 350 ms after the release the wait is over; at 150 ms, above, it was not.
    EXPECT_EQ(kinds(g.poll(3400)), (std::vector<K>{K::tap}));

    // A second press far away reports the first tap at once and starts afresh.
    g.press({0, 0}, 5000);
    g.release({0, 0}, 5050);
    EXPECT_EQ(kinds(g.press({200, 0}, 5100)), (std::vector<K>{K::tap, K::tapDown}));
}

TEST(GestureRecognizer, AWaitingTapCanBeReportedAtOnceAndOnlyOnce) {
    GestureSettings settings;
    settings.doubleTaps = true;
    GestureRecognizer g(settings);
    EXPECT_TRUE(g.flushTap().empty());
    g.press({0, 0}, 0);
    EXPECT_FALSE(g.tapPending());  // pressed, not yet a tap
    g.release({0, 0}, 50);
    EXPECT_TRUE(g.tapPending());
    const std::vector<GestureEvent> flushed = g.flushTap();
    ASSERT_EQ(kinds(flushed), (std::vector<K>{K::tap}));
    EXPECT_EQ(flushed[0].position, QPointF(0, 0));
    EXPECT_FALSE(g.tapPending());
    EXPECT_TRUE(kinds(g.poll(1000)).empty());
    // The next press near the flushed tap is a first press again.
    g.press({2, 2}, 100);
    EXPECT_TRUE(kinds(g.release({2, 2}, 150)).empty());
    EXPECT_TRUE(g.tapPending());
}

TEST(GestureRecognizer, PathCountsEveryMoveAndCancelEndsADrag) {
    GestureSettings settings;
    settings.slop = 1;
    GestureRecognizer g(settings);
    g.press({0, 0}, 0);
    g.move({5, 0}, 1);
    g.move({0, 0}, 2);
    g.move({5, 0}, 3);
    // Three moves of 5 add up to 15, although the pointer ends only 5 from the press.
    EXPECT_DOUBLE_EQ(g.path(), 15);
    EXPECT_EQ(kinds(g.cancel()), (std::vector<K>{K::dragCancel}));
    EXPECT_FALSE(g.pressed());
}

}  // namespace
}  // namespace oskel
