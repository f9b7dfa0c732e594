#include "app/shutdown.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <hollet_store/store/hollet_store.hpp>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"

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

void closeWindow(std::unique_ptr<OskelApp>& window, std::chrono::milliseconds bound) {
    if (!window) return;
    std::weak_ptr<hollet::BackingStore> backing;
    if (const std::shared_ptr<LocalOskelStore>& store = window->store()) backing = store->objects()->backing();
    window.reset();
    // The controller's last save resumes on this thread, and its deletion is posted once the event
    // loop has ended: neither would run otherwise.
    const QDeadlineTimer deadline(bound);
    QTimer turns;
    turns.start(10);
    while (!backing.expired() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace oskel
