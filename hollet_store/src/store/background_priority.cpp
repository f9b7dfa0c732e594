#include "hollet_store/store/background_priority.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QSemaphore>
#include <QThreadPool>

#include "store/worker.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace hollet {

void lowerThreadPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    // A job the interface thread runs itself (a wait that takes a queued job over) leaves it as it is.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread()) return;
    lowered = true;
#ifdef __linux__
    // On Linux the nice value is a thread's own: it is set for the calling thread alone.
    const pid_t thread = gettid();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(now + kBackgroundNiceSteps, 19));
#endif
}

QThreadPool& savePool() {
    // Its last jobs are waited for as the application closes: the save that quitting waits for ends there.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        // Every thread it will have is made now and lowered once, and kept: none starts later unlowered.
        const int threads = std::max(1, QThread::idealThreadCount());
        made->setMaxThreadCount(threads);
        made->setExpiryTimeout(-1);
        // Each job holds its thread until all are made; the semaphores outlive the last one's wake.
        const auto started = std::make_shared<QSemaphore>();
        const auto go = std::make_shared<QSemaphore>();
        for (int i = 0; i < threads; ++i) {
            made->start([started, go] {
                lowerThreadPriority();
                started->release();
                go->acquire();
            });
        }
        started->acquire(threads);
        go->release(threads);
        if (QCoreApplication::instance() != nullptr) qAddPostRoutine([] { savePool().waitForDone(); });
        return made;
    }();
    return *pool;
}

namespace detail {

QThreadPool& backgroundPool() {
    // Its last jobs are waited for as the application closes, before the statics they may read go.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        if (QCoreApplication::instance() != nullptr) qAddPostRoutine([] { backgroundPool().waitForDone(); });
        return made;
    }();
    return *pool;
}

} // namespace detail

} // namespace hollet
