#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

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

}  // namespace oskel::testing
