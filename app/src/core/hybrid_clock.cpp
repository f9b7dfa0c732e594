/*
 * Issues strictly increasing stamps: after observing 500 while the clock reads 400, the next tick
 * gives 501 and not 400.
 */
#include "core/hybrid_clock.hpp"

#include <chrono>

namespace oskel {

std::int64_t systemMilliseconds() {
    using namespace std::chrono;
    return floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

std::int64_t HybridClock::tick() {
    const std::int64_t now = _now();
    _last = _last >= now ? _last + 1 : now;
    return _last;
}

void HybridClock::observe(std::int64_t stamp) {
    if (stamp > _last) _last = stamp;
}

}  // namespace oskel
