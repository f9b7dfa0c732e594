#include "hollet_store/store/background_priority.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include "store/worker.hpp"

#include <algorithm>
#include <cerrno>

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
        made->setThreadPriority(QThread::IdlePriority);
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
