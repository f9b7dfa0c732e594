#include "app/shutdown.hpp"

#include <QEventLoop>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"

namespace oskel {

void finishPendingSaves(OskelApp& app) {
    OskelController* controller = app.controller();
    if (!controller) return;
    QEventLoop loop;
    bool done = false;
    auto run = [](OskelController* c, QEventLoop& l, bool& finished) -> QCoro::Task<void> {
        try {
            co_await c->flush();
        } catch (...) {
            // The save failure is already the controller's message; quitting goes on.
        }
        finished = true;
        l.quit();
    };
    auto task = run(controller, loop, done);
    if (!done) loop.exec();
}

} // namespace oskel
