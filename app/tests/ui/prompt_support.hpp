#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QString>

#include "support/spin.hpp"

#include <optional>

namespace oskel::testing {

/// Runs the work the event loop has ready now (queued calls, deferred deletes), a few rounds deep.
inline void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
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
