#include "document_editor_release.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <vector>

namespace present::detail {

namespace {

/// After the window's paints (posted at low priority): what a key lets go of waits for its frame.
constexpr int kAfterPaints = Qt::LowEventPriority - 1;

/// The releases asked for on the interface thread in one turn, handed to the pool as one job once the
/// turn's frame is painted: a pool thread woken for each would take a core from the frame where there are few.
/// A frame is built in a turn of its own and painted in a later one, so a view that asks for a
/// paint holds the job until it is done.
class TurnReleases : public QObject {
public:
    explicit TurnReleases(QObject* parent) : QObject(parent) {
        _wait.setSingleShot(true);
        _wait.setInterval(kFrameWaitMs);
        connect(&_wait, &QTimer::timeout, this, [this] { painted(); });
    }
    // The application is going: what is left is let go of here.
    ~TurnReleases() override {
        for (auto& work : _pending) work();
    }

    void add(std::function<void()> work) {
        if (_pending.empty()) post();
        _pending.push_back(std::move(work));
    }
    void awaited() {
        _awaited = true;
        _wait.start();
    }
    void painted() {
        if (!_awaited) return;
        _awaited = false;
        _wait.stop();
        if (!_pending.empty()) post();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        _posted = false;
        // Posted again when the paint is done.
        if (_awaited) return true;
        if (!_pending.empty()) {
            QThreadPool::globalInstance()->start([works = std::exchange(_pending, {})]() mutable {
                for (auto& work : works) work();
                works.clear();
            });
        }
        return true;
    }

private:
    void post() {
        if (_posted) return;
        _posted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), kAfterPaints);
    }

    std::vector<std::function<void()>> _pending;
    bool _posted = false;
    bool _awaited = false;
    QTimer _wait;
};

TurnReleases* turnReleases() {
    static QPointer<TurnReleases> releases;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    if (!releases) releases = new TurnReleases(app);
    return releases;
}

}  // namespace

void frameAwaited() {
    if (TurnReleases* releases = turnReleases()) releases->awaited();
}

void framePainted() {
    if (TurnReleases* releases = turnReleases()) releases->painted();
}

// The global pool: it is drained before the application goes, as the store's work is.
void releaseOffThread(std::function<void()> work) {
    if (TurnReleases* releases = turnReleases()) {
        releases->add(std::move(work));
        return;
    }
    QThreadPool::globalInstance()->start(std::move(work));
}

}  // namespace present::detail
