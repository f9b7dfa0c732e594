#pragma once

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace hollet::detail {

/// Opens once; coroutines waiting on it resume, in the order they came, when it opens.
/// Everything runs on one thread.
class Gate {
public:
    bool isOpen() const noexcept { return _open; }
    void open() {
        if (_open) return;
        _open = true;
        std::vector<std::shared_ptr<Gate>> followers = std::move(_followers);
        for (const auto& gate : followers) gate->open();
        std::vector<std::coroutine_handle<>> waiters = std::move(_waiters);
        for (std::coroutine_handle<> waiter : waiters) waiter.resume();
    }
    /// Opens `next` when this gate opens (at once when it is open).
    void openWith(std::shared_ptr<Gate> next) {
        if (_open) {
            next->open();
        } else {
            _followers.push_back(std::move(next));
        }
    }

    struct Awaiter {
        std::shared_ptr<Gate> gate;
        bool await_ready() const noexcept { return gate == nullptr || gate->_open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->_waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

private:
    bool _open = false;
    std::vector<std::shared_ptr<Gate>> _followers;
    std::vector<std::coroutine_handle<>> _waiters;
};

/// Changes that wait for work of their own before they apply still apply in the order they were
/// called: each takes a turn, waits until the turn before it has applied, and opens its own turn
/// once it has applied (or failed).
class TurnOrder {
public:
    class Turn {
    public:
        Turn(std::shared_ptr<Gate> before, std::shared_ptr<Gate> mine)
            : _before(std::move(before)), _mine(std::move(mine)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        /// A turn left without applying (a failure) lets the next one go once the earlier ones have.
        ~Turn() {
            if (!_mine || _mine->isOpen()) return;
            if (_before) {
                _before->openWith(_mine);
            } else {
                _mine->open();
            }
        }
        /// `co_await` it before applying; a named awaiter, not a temporary inside co_await.
        Gate::Awaiter earlierApplied() const { return Gate::Awaiter{_before}; }
        /// This change has applied (after earlierApplied()): later turns may apply.
        void done() {
            if (_mine) _mine->open();
        }

    private:
        std::shared_ptr<Gate> _before;
        std::shared_ptr<Gate> _mine;
    };

    Turn take() {
        auto mine = std::make_shared<Gate>();
        std::shared_ptr<Gate> before = std::exchange(_last, mine);
        return Turn(std::move(before), std::move(mine));
    }

private:
    std::shared_ptr<Gate> _last;
};

} // namespace hollet::detail
