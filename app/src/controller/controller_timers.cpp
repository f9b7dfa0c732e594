/*
 * Backs the controller's timers with QTimer: the factory returns a timer that is already running,
 * and its action is called from the event loop, never from within start.
 */
#include "controller/controller_timers.hpp"

#include <QTimer>

namespace oskel {
namespace {

class EventLoopTimer final : public ControllerTimer {
public:
    EventLoopTimer(int milliseconds, bool periodic, std::function<void()> fire) {
        _timer.setSingleShot(!periodic);
        _timer.setInterval(milliseconds);
        // The connection ends with its sender `_timer`, a member, so destroying the wrapper stops
        // the wait and drops the action.
        QObject::connect(&_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        _timer.start();
    }
    void cancel() override { _timer.stop(); }
    bool restart() override {
        _timer.start();
        return true;
    }

private:
    QTimer _timer;
};

class EventLoopTimers final : public ControllerTimers {
public:
    std::unique_ptr<ControllerTimer> start(int milliseconds, bool periodic, std::function<void()> fire) override {
        return std::make_unique<EventLoopTimer>(milliseconds, periodic, std::move(fire));
    }
};

}  // namespace

std::shared_ptr<ControllerTimers> eventLoopTimers() { return std::make_shared<EventLoopTimers>(); }

}  // namespace oskel
