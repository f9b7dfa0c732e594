/*
 * Drives the recognizer with made-up positions and times, so the results depend on no real clock
 * or timer. Presses, moves, releases and polls each return the events they cause, and the tests
 * compare those lists in order. With double taps enabled, a single tap is held back until a poll
 * after the window, a flush or a distant press lets it out. The later tests run scripts of presses
 * through one helper to check the count of consecutive taps.
 */
#include <gtest/gtest.h>

#include "velto_present/editor/gesture_recognizer.hpp"

namespace present {
namespace {

std::vector<GestureKind> kinds(const std::vector<GestureEvent>& events) {
    std::vector<GestureKind> out;
    for (const GestureEvent& event : events) out.push_back(event.kind);
    return out;
}

using K = GestureKind;

// The three gestures share one recognizer, so each also shows that the one before left nothing
// behind.
TEST(GestureRecognizer, TellsTapDragAndLongPressApart) {
    GestureRecognizer g;
    EXPECT_EQ(kinds(g.press({0, 0}, 0)), (std::vector<K>{K::tapDown}));
    EXPECT_TRUE(kinds(g.move({3, 0}, 10)).empty());  // inside the slop
    EXPECT_EQ(kinds(g.release({3, 0}, 20)), (std::vector<K>{K::tap}));

    g.press({0, 0}, 1000);
    // One move past the slop gives both the start and a first update, so the distance covered
    // before the drag began is not dropped.
    EXPECT_EQ(kinds(g.move({10, 0}, 1010)), (std::vector<K>{K::dragStart, K::dragUpdate}));
    const std::vector<GestureEvent> update = g.move({15, 5}, 1020);
    ASSERT_EQ(kinds(update), (std::vector<K>{K::dragUpdate}));
    // The delta runs from the previous move, not from the press: (15, 5) less (10, 0) is (5, 5).
    EXPECT_EQ(update[0].delta, QPointF(5, 5));
    EXPECT_EQ(kinds(g.release({15, 5}, 1030)), (std::vector<K>{K::dragEnd}));

    g.press({0, 0}, 5000);
    EXPECT_TRUE(kinds(g.poll(5400)).empty());
    // The long press is reported by a poll while the pointer is still down; 400 after the press is
    // too soon, 500 is enough.
    EXPECT_EQ(kinds(g.poll(5500)), (std::vector<K>{K::longPress}));
    EXPECT_TRUE(kinds(g.release({0, 0}, 5600)).empty());  // no tap after a long press
}

TEST(GestureRecognizer, ASingleTapWaitsUntilItCannotBecomeADoubleTap) {
    GestureSettings settings;
    settings.doubleTaps = true;
    GestureRecognizer g(settings);
    g.press({0, 0}, 0);
    EXPECT_TRUE(kinds(g.release({0, 0}, 50)).empty());
    EXPECT_TRUE(kinds(g.poll(200)).empty());
    g.press({5, 5}, 250);
    EXPECT_EQ(kinds(g.release({5, 5}, 300)), (std::vector<K>{K::doubleTap}));
    // The double tap used up both taps, so no late single tap follows.
    EXPECT_TRUE(kinds(g.poll(2000)).empty());

    g.press({0, 0}, 3000);
    g.release({0, 0}, 3050);
    // The poll comes 350 after the release, when a second press could no longer make a double tap.
    EXPECT_EQ(kinds(g.poll(3400)), (std::vector<K>{K::tap}));

    // A second press far away reports the first tap at once and starts afresh.
    g.press({0, 0}, 5000);
    g.release({0, 0}, 5050);
    // Order matters: the held tap comes before the new tap down, though only 50 has passed since
    // the release.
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
    // Had the flushed tap still counted, this release, whose press came 50 after the earlier one,
    // would report a double tap. An empty result means it waits as a single tap.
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
    // The path adds up 5 out, 5 back and 5 out again, although the pointer ends only 5 from the
    // press.
    EXPECT_DOUBLE_EQ(g.path(), 15);
    EXPECT_EQ(kinds(g.cancel()), (std::vector<K>{K::dragCancel}));
    EXPECT_FALSE(g.pressed());
}

// A press of the script: where, when, how far it moves before release, and when it is released.
struct Press {
    QPointF at;
    std::int64_t down;
    // A distance to the right; 0 sends no move.
    double moveBy;
    std::int64_t up;
};

// The tap count each press of the script reports on tap down and on its tap or drag.
std::vector<int> counts(const std::vector<Press>& script, GestureSettings settings = {}) {
    GestureRecognizer g(settings);
    std::vector<int> out;
    for (const Press& p : script) {
        const std::vector<GestureEvent> down = g.press(p.at, p.down);
        // The last event is the tap down; a held single tap may come before it in the same list.
        int count = down.back().taps;
        if (p.moveBy > 0) {
            for (const GestureEvent& e : g.move(p.at + QPointF(p.moveBy, 0), p.down + 1)) {
                if (e.kind == GestureKind::dragStart) {
                    EXPECT_EQ(e.taps, count);
                }
            }
        }
        // A long press needs a poll to be noticed, so a press held long enough gets one just
        // before its release.
        if (p.up - p.down >= settings.longPressDelay) g.poll(p.up);
        for (const GestureEvent& e : g.release(p.at, p.up)) {
            if (e.kind == GestureKind::tap || e.kind == GestureKind::doubleTap) {
                EXPECT_EQ(e.taps, count);
            }
        }
        out.push_back(count);
    }
    return out;
}

TEST(GestureRecognizer, CountsConsecutiveTaps) {
    struct Case {
        const char* name;
        std::vector<Press> script;
        std::vector<int> taps;
    };
    // The window is measured from release to next press and includes 300: released at 200 and
    // pressed at 500 counts 2, while released at 10 and pressed at 311 is 301 later and counts 1.
    // A drag or long press keeps the count its press was given, but the press after it starts
    // again at 1.
    const std::vector<Case> cases = {
        {"one press", {{{0, 0}, 0, 0, 10}}, {1}},
        {"double", {{{0, 0}, 0, 0, 10}, {{2, 1}, 100, 0, 110}}, {1, 2}},
        {"triple and on", {{{0, 0}, 0, 0, 10}, {{0, 0}, 100, 0, 110}, {{0, 0}, 200, 0, 210}, {{0, 0}, 300, 0, 310}},
         {1, 2, 3, 4}},
        {"window counts from the release", {{{0, 0}, 0, 0, 200}, {{0, 0}, 500, 0, 510}}, {1, 2}},
        {"too late", {{{0, 0}, 0, 0, 10}, {{0, 0}, 311, 0, 320}}, {1, 1}},
        {"too far", {{{0, 0}, 0, 0, 10}, {{41, 0}, 100, 0, 110}}, {1, 1}},
        {"a drag is not a tap", {{{0, 0}, 0, 20, 10}, {{0, 0}, 100, 0, 110}}, {1, 1}},
        {"a drag after a double tap keeps its count", {{{0, 0}, 0, 0, 10}, {{0, 0}, 100, 20, 110}, {{0, 0}, 200, 0, 210}},
         {1, 2, 1}},
        {"a long press starts again", {{{0, 0}, 0, 0, 10}, {{0, 0}, 100, 0, 700}, {{0, 0}, 750, 0, 760}}, {1, 2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(counts(c.script), c.taps) << c.name;
}

TEST(GestureRecognizer, TapCountsHoldWhileSingleTapsWaitForADouble) {
    GestureSettings settings;
    settings.doubleTaps = true;
    // The first release reports nothing here, so its count is seen only on the tap down. The third
    // press, 90 after the double tap's release, still counts 3.
    EXPECT_EQ(counts({{{0, 0}, 0, 0, 10}, {{0, 0}, 100, 0, 110}, {{0, 0}, 200, 0, 210}}, settings),
              (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace present
