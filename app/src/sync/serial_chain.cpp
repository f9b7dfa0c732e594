/*
 * Links turns through shared Completions: turn() makes a new one the tail and waits for the one
 * before it, and releasing a SerialTurn finishes its own.
 */
#include "sync/serial_chain.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace oskel {

SerialTurn& SerialTurn::operator=(SerialTurn&& other) noexcept {
    if (this != &other) {
        release();
        _mine = std::move(other._mine);
        other._mine.reset();
    }
    return *this;
}

void SerialTurn::release() {
    if (!_mine) return;
    // Emptied before finishing, so a second release, such as the destructor's, does nothing.
    std::shared_ptr<Completion> mine = std::move(_mine);
    _mine.reset();
    // The next action starts from the event loop, not inside this one's unwinding.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, [mine] { mine->finish(); }, Qt::QueuedConnection);
    } else {
        mine->finish();
    }
}

QCoro::Task<SerialTurn> SerialChain::turn() {
    std::shared_ptr<Completion> previous = _tail;
    auto mine = std::make_shared<Completion>();
    // Replaced before any wait, so a third caller queues behind the second, not beside it.
    _tail = mine;
    if (previous && !previous->done()) {
        auto waiting = wait(previous);
        co_await waiting;
    }
    co_return SerialTurn(mine);
}

// Takes no turn itself, and does not wait for turns asked for later.
QCoro::Task<void> SerialChain::drain() {
    std::shared_ptr<Completion> last = _tail;
    if (last && !last->done()) {
        auto waiting = wait(last);
        co_await waiting;
    }
}

}  // namespace oskel
