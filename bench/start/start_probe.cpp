// Preloaded into a program to time its start: once the object OSKEL_PROBE_TARGET names ("label": a
// label; "board": the board canvas painting an open board) has painted and the frame holding it has
// gone to the window, the nanoseconds of the monotonic clock at the first paint of any kind and at that
// paint, and the processor time the program used up to then, are written to the descriptor in
// OSKEL_PROBE_FD, and the program quits.
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <typeinfo>
#include <fcntl.h>
#include <unistd.h>

#include "ui/canvas/board_canvas.hpp"

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool paintedTarget(QObject* painted, bool board) {
    if (!board) return qobject_cast<QLabel*>(painted) != nullptr;
    // Found by its type's name: the program's own classes are not exported to a preloaded library.
    if (std::strcmp(typeid(*painted).name(), "N5oskel11BoardCanvasE") != 0) return false;
    return static_cast<const oskel::BoardCanvas*>(painted)->board().has_value();
}

class PaintProbe : public QObject {
public:
    PaintProbe(int fd, bool board) : _fd(fd), _board(board) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _done) return false;
        if (_first == 0) _first = monotonicNs();
        if (!paintedTarget(watched, _board)) return false;
        _done = true;
        // After this paint the frame goes to the window in the same pass; a zero timer runs after it.
        QTimer::singleShot(0, this, [this] {
            const long long painted = monotonicNs();
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            char line[96];
            const int length = std::snprintf(line, sizeof line, "%lld %lld %lld\n", _first, painted,
                                             static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
            if (write(_fd, line, static_cast<std::size_t>(length)) != length) std::perror("probe");
            close(_fd);
            QCoreApplication::quit();
        });
        return false;
    }

private:
    int _fd;
    bool _board;
    long long _first = 0;
    bool _done = false;
};

void installProbe() {
    const char* fd = std::getenv("OSKEL_PROBE_FD");
    const char* target = std::getenv("OSKEL_PROBE_TARGET");
    if (!fd || !target) return;
    // Processes the program starts do not inherit it.
    fcntl(std::atoi(fd), F_SETFD, FD_CLOEXEC);
    QCoreApplication::instance()->installEventFilter(new PaintProbe(std::atoi(fd), std::strcmp(target, "board") == 0));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
