#pragma once

// Runs a store or client task to its end inside a fuzz target.

#include <exception>
#include <optional>
#include <utility>

#include <QEventLoop>

#include <QCoroTask>

namespace oskel::fuzzing {

/// The task's value, or none when it failed in a way `clear` accepts (a refusal the input may
/// earn); any other failure is thrown on.
template <class T, class Clear>
std::optional<T> runTask(QCoro::Task<T> task, Clear clear) {
    std::optional<T> out;
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T>& result, bool& finished, QEventLoop& l, Clear accepts) -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(t));
        } catch (...) {
            if (!accepts(std::current_exception())) throw;
        }
        finished = true;
        l.quit();
    }(std::move(task), out, done, loop, std::move(clear));
    if (!done) loop.exec();
    return out;
}

}  // namespace oskel::fuzzing
