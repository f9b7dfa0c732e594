#pragma once

#include <cstdint>
#include <functional>

namespace oskel {

/// Wall-clock source in whole milliseconds since the Unix epoch.
using MillisecondClock = std::function<std::int64_t()>;

/// The system clock in whole milliseconds, rounded down.
std::int64_t systemMilliseconds();

/// Change stamps that strictly increase even when the wall clock stands still or goes back.
class HybridClock {
public:
    explicit HybridClock(MillisecondClock now = systemMilliseconds) : _now(std::move(now)) {}

    /// The next stamp: now, unless the last stamp is at least now, then last + 1.
    std::int64_t tick();
    /// Raises the last stamp to the given one when that is larger.
    void observe(std::int64_t stamp);
    std::int64_t last() const { return _last; }

private:
    MillisecondClock _now;
    std::int64_t _last = 0;
};

}  // namespace oskel
