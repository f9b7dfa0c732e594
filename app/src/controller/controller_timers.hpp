#pragma once

#include <functional>
#include <memory>

namespace oskel {

/// A started timer; destroying or cancelling it stops it.
class ControllerTimer {
public:
    virtual ~ControllerTimer() = default;
    virtual void cancel() = 0;
    /// Starts a one-shot timer's wait again from now, with the same action, whether it fired, was
    /// cancelled or still waits; false where this timer cannot (then start a new one).
    virtual bool restart() { return false; }
};

/// Starts the controller's timers; injected so tests fire them without waiting.
class ControllerTimers {
public:
    virtual ~ControllerTimers() = default;
    /// A one-shot (or periodic) timer that calls `fire` after `milliseconds`.
    virtual std::unique_ptr<ControllerTimer> start(int milliseconds, bool periodic, std::function<void()> fire) = 0;
};

/// Timers of the interface thread's event loop.
std::shared_ptr<ControllerTimers> eventLoopTimers();

}  // namespace oskel
