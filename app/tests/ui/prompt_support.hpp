#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace oskel::testing {

/// Runs the event loop's ready work, a bounded number of rounds, until `done` holds.
inline bool settleUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 50 && !done(); ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

/// The answer of a prompt, once it came.
struct PromptAnswer {
    bool done = false;
    std::optional<QString> text;
};

inline QCoro::Task<void> collect(QCoro::Task<std::optional<QString>> task, PromptAnswer& out) {
    out.text = co_await std::move(task);
    out.done = true;
}

}  // namespace oskel::testing
