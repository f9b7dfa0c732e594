#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <QObject>
#include <QCoroTask>
#include <qcoro/qcorosignal.h>

namespace oskel {

/// A pending operation that did not complete within its time limit.
class TimeLimitError : public std::runtime_error {
public:
    explicit TimeLimitError(const std::string& message) : std::runtime_error(message) {}
};

/// Tells a waiter that a limited operation has ended.
class TimeLimitSignal final : public QObject {
    Q_OBJECT
signals:
    void done();
};

namespace detail {

template <class T>
struct LimitedOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr failure;
    bool finished = false;
    TimeLimitSignal signal;
};

template <class T>
QCoro::Task<void> driveLimited(QCoro::Task<T> task, std::shared_ptr<LimitedOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            T value = co_await std::move(task);
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->finished = true;
    emit outcome->signal.done();
}

}  // namespace detail

/// The operation's result, or TimeLimitError once `limit` has passed; the operation is not
/// cancelled and its late outcome is dropped.
template <class T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto outcome = std::make_shared<detail::LimitedOutcome<T>>();
    auto driving = detail::driveLimited<T>(std::move(task), outcome);
    if (!outcome->finished) {
        auto waiting = qCoro(&outcome->signal, &TimeLimitSignal::done, limit);
        co_await std::move(waiting);
    }
    if (!outcome->finished) throw TimeLimitError("The server did not answer in time.");
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>) {
        T value = std::move(*outcome->value);
        co_return value;
    }
}

}  // namespace oskel
