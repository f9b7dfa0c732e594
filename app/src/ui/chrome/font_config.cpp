#include "ui/chrome/font_config.hpp"

#include <fontconfig/fontconfig.h>
#include <sched.h>

#include <future>

namespace oskel {

namespace {

/// Set once by the main thread before the threads that wait for it exist.
std::shared_future<void>& reading() {
    static std::shared_future<void> pending;
    return pending;
}

bool mayRunOnTwoCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 2;
}

}  // namespace

void readFontConfigurationAhead() {
    if (reading().valid() || !mayRunOnTwoCores()) return;
    // The same default configuration the toolkit loads at its first font; it is loaded once per
    // process, so the toolkit then takes this one.
    reading() = std::async(std::launch::async, [] { FcInit(); }).share();
}

void awaitFontConfiguration() {
    const std::shared_future<void> pending = reading();
    if (pending.valid()) pending.wait();
}

}  // namespace oskel
