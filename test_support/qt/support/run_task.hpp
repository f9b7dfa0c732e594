#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace hollet::test {

/// Deletes the application made by `ensureApplication` once the tests have run, before statics
/// go: its destructor waits for the global thread pool, so no queued work outlives what it uses.
void deleteApplicationAfterTests();

/// One application object per test program, made on first use.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "hollet_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() != nullptr) return;
    new QCoreApplication(argc, argv);
    deleteApplicationAfterTests();
}

namespace detail {
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};
template <> struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template <class T> QCoro::Task<void> drive(QCoro::Task<T> task, Outcome<T>& outcome, QEventLoop& loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}
} // namespace detail

/// Runs a task to its end in a local event loop; rethrows its failure.
template <class T> T run(QCoro::Task<T> task) {
    ensureApplication();
    QEventLoop loop;
    detail::Outcome<T> outcome;
    auto driver = detail::drive(std::move(task), outcome, loop);
    if (!outcome.done) loop.exec();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

} // namespace hollet::test

// The application's tests name it in their own namespace.
namespace oskel::testing {
using hollet::test::run;
}
