#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace oskel {

/// An outcome that several coroutines may await; all run on one thread.
class Completion {
public:
    bool done() const { return _done; }
    /// Finished with a failure.
    bool failed() const { return _done && _error != nullptr; }
    /// Marks the outcome and resumes every waiter in turn.
    void finish(std::exception_ptr error = nullptr) {
        _done = true;
        _error = error;
        std::vector<std::coroutine_handle<>> waiters = std::move(_waiters);
        for (std::coroutine_handle<> waiter : waiters) waiter.resume();
    }

    struct Awaiter {
        std::shared_ptr<Completion> completion;
        bool await_ready() const { return completion->_done; }
        void await_suspend(std::coroutine_handle<> waiter) { completion->_waiters.push_back(waiter); }
        void await_resume() const {
            if (completion->_error) std::rethrow_exception(completion->_error);
        }
    };

private:
    bool _done = false;
    std::exception_ptr _error;
    std::vector<std::coroutine_handle<>> _waiters;
};

/// `co_await wait(completion)` resumes when it finishes and rethrows its failure.
inline Completion::Awaiter wait(std::shared_ptr<Completion> completion) { return {std::move(completion)}; }

}  // namespace oskel
