/*
 * Drives the clock from injected time sources so that each expected stamp follows from known
 * readings, then checks the system source's unit.
 */
#include "core/hybrid_clock.hpp"

#include <gtest/gtest.h>

namespace oskel {
namespace {

TEST(HybridClock, TicksStrictlyIncreaseWhateverTheWallClockDoes) {
    std::int64_t now = 1000;
    // The lambda captures now by reference, so later assignments change what the clock reads.
    HybridClock clock([&now] { return now; });
    EXPECT_EQ(clock.last(), 0);
    EXPECT_EQ(clock.tick(), 1000);
    EXPECT_EQ(clock.tick(), 1001);  // same millisecond
    now = 900;                      // clock went back
    // 900 is below the last stamp, 1001, so the tick gives 1001 + 1.
    EXPECT_EQ(clock.tick(), 1002);
    now = 5000;
    EXPECT_EQ(clock.tick(), 5000);
}

TEST(HybridClock, ObservingAFutureStampMovesTheNextTickPastIt) {
    HybridClock clock([] { return std::int64_t{1000}; });
    clock.observe(90000);
    EXPECT_EQ(clock.tick(), 90001);
    clock.observe(5);  // an older stamp changes nothing
    EXPECT_EQ(clock.last(), 90001);
}

TEST(HybridClock, SystemClockIsInMilliseconds) {
    const std::int64_t ms = systemMilliseconds();
    EXPECT_GT(ms, 1'600'000'000'000);  // after 2020 in milliseconds
    EXPECT_LT(ms, 100'000'000'000'000);
}

}  // namespace
}  // namespace oskel
