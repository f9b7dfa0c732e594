#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace oskel::testing {

/// Runs the event loop until the condition holds or a generous step limit passes.
inline bool spinUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

/// The result of a task, running the event loop until it completes (a failure when it never does).
template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> result;
    [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<void> { out = co_await std::move(t); }(std::move(task),
                                                                                                         result);
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
    return std::move(*result);
}

}  // namespace oskel::testing
