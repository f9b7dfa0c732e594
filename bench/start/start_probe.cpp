// Preloaded into a program to time its start: once the object OSKEL_PROBE_TARGET names ("label": a
// label; "board": the board canvas painting an open board) has painted and the frame holding it has
// gone to the window, the nanoseconds of the monotonic clock at the first paint of any kind and at that
// paint, the processor time the program used up to then, and the longest time the interface thread
// went without running a short timer from its first run to then (its longest stall), are written to
// the descriptor in OSKEL_PROBE_FD, and the program quits. With OSKEL_PROBE_SETTLE_MS it first waits
// that long after the paint and adds its resident and peak resident memory (kB) at the end of the line.
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    PaintProbe(int fd, bool board, int settle) : _fd(fd), _board(board), _settle(settle) {
        _ticks.setTimerType(Qt::PreciseTimer);
        _ticks.setInterval(kTick);
        QObject::connect(&_ticks, &QTimer::timeout, this, [this] {
            const long long now = monotonicNs();
            if (_lastTick != 0) _longestGap = std::max(_longestGap, now - _lastTick);
            _lastTick = now;
        });
        _ticks.start();
    }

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
            // The timer's own interval is not a stall.
            const long long stall = std::max(std::max(_longestGap, painted - _lastTick) - kTick * 1000000LL, 0LL);
            char line[128];
            const int length = std::snprintf(line, sizeof line, "%lld %lld %lld %lld", _first, painted,
                                             static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec, stall);
            _line.assign(line, static_cast<std::size_t>(length));
            if (_settle <= 0) return report();
            QTimer::singleShot(_settle, this, [this] {
                _line += " " + std::to_string(statusKb("VmRSS:")) + " " + std::to_string(statusKb("VmHWM:"));
                report();
            });
        });
        return false;
    }

private:
    static constexpr int kTick = 2;

    static long long statusKb(const char* field) {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (!status) return 0;
        char row[256];
        long long kb = 0;
        const std::size_t n = std::strlen(field);
        while (std::fgets(row, sizeof row, status)) {
            if (std::strncmp(row, field, n) == 0) kb = std::atoll(row + n);
        }
        std::fclose(status);
        return kb;
    }

    void report() {
        _line += "\n";
        if (write(_fd, _line.data(), _line.size()) != static_cast<ssize_t>(_line.size())) std::perror("probe");
        close(_fd);
        QCoreApplication::quit();
    }

    int _fd;
    bool _board;
    int _settle;
    std::string _line;
    long long _first = 0;
    bool _done = false;
    QTimer _ticks;
    long long _lastTick = 0;
    long long _longestGap = 0;
};

void installProbe() {
    const char* fd = std::getenv("OSKEL_PROBE_FD");
    const char* target = std::getenv("OSKEL_PROBE_TARGET");
    if (!fd || !target) return;
    // Processes the program starts do not inherit it.
    fcntl(std::atoi(fd), F_SETFD, FD_CLOEXEC);
    const char* settle = std::getenv("OSKEL_PROBE_SETTLE_MS");
    QCoreApplication::instance()->installEventFilter(
        new PaintProbe(std::atoi(fd), std::strcmp(target, "board") == 0, settle ? std::atoi(settle) : 0));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
