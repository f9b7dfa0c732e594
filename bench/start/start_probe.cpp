// Preloaded into a program to time its start: once the object OSKEL_PROBE_TARGET names ("label": a
// label; "board": the board canvas painting an open board) has painted and the frame holding it has
// gone to the window, the nanoseconds of the monotonic clock at the first paint of any kind and at that
// paint, the processor time the program used up to then, the longest time the interface thread went
// without running a short timer from its first run to then (its longest stall), the most processor
// time the interface thread itself used within one such gap (its longest run of work: a stall less the
// time it waited to be scheduled), and the longest stall from the first paint on (the window shown),
// the time from the probe's start (the toolkit's application made) to the event loop's first turn, and
// the interface thread's gap that holds the window's first paint (its first expose and paint), are written
// to the descriptor in OSKEL_PROBE_FD, and the program quits. With OSKEL_PROBE_SETTLE_MS it
// first waits that long after the paint and adds its resident and peak resident memory (kB), and the
// interface thread's longest stall and longest run of work in that wait, at the end of the line. With OSKEL_PROBE_TRACE naming a file, every gap over 6 ms is written there with the
// events the thread handled in it, to find what held it. With OSKEL_PROBE_SHOT naming a file, the screen
// as the display holds it once the picture has gone there is saved to it (PNG), to compare starts.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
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
#include <utility>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "ui/canvas/board_canvas.hpp"

namespace {

long long monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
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
    PaintProbe(int fd, bool board, int settle, std::FILE* trace, QString shot)
        : _fd(fd), _board(board), _settle(settle), _trace(trace), _shot(std::move(shot)) {
        _ticks.setTimerType(Qt::PreciseTimer);
        _ticks.setInterval(kTick);
        QObject::connect(&_ticks, &QTimer::timeout, this, [this] { tick(); });
        _ticks.start();
        _started = monotonicNs();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_trace) note(watched, event);
        if (event->type() != QEvent::Paint || _done) return false;
        if (_first == 0) {
            _first = monotonicNs();
            _tickBeforeFirst = _lastTick;
        }
        if (!paintedTarget(watched, _board)) return false;
        _done = true;
        // After this paint the frame goes to the window in the same pass; a zero timer runs after it.
        QTimer::singleShot(0, this, [this] {
            const long long painted = monotonicNs();
            const long long cpuNow = threadCpuNs();
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            // The timer's own interval is not a stall.
            const long long last = painted - _lastTick;
            const long long stall = std::max(std::max(_longestGap, last) - kTick * 1000000LL, 0LL);
            const long long work = std::max(_longestWork, cpuNow - _lastTickCpu);
            const long long shown = std::max(std::max(_longestShownGap, last) - kTick * 1000000LL, 0LL);
            // The first paint's gap, when no tick has come since it.
            if (_firstPaintGap < 0) _firstPaintGap = std::max(painted - _tickBeforeFirst - kTick * 1000000LL, 0LL);
            _paintedAt = painted;
            char line[200];
            const int length = std::snprintf(line, sizeof line, "%lld %lld %lld %lld %lld %lld %lld %lld", _first, painted,
                                             static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec, stall,
                                             work, shown, _beforeLoop, _firstPaintGap);
            _line.assign(line, static_cast<std::size_t>(length));
            // Read back from the display after the times are taken: the frame sent before is what it holds.
            if (!_shot.isEmpty()) {
                if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(_shot, "PNG");
            }
            if (_trace) {
                gap(painted, cpuNow);
                std::fprintf(_trace, "painted\n");
            }
            if (_settle <= 0) return report();
            QTimer::singleShot(_settle, this, [this] {
                _line += " " + std::to_string(statusKb("VmRSS:")) + " " + std::to_string(statusKb("VmHWM:"));
                const long long after = std::max(_longestAfterGap, monotonicNs() - _lastTick) - kTick * 1000000LL;
                const long long afterWork = std::max(_longestAfterWork, threadCpuNs() - _lastTickCpu);
                _line += " " + std::to_string(std::max(after, 0LL)) + " " + std::to_string(afterWork);
                report();
            });
        });
        return false;
    }

private:
    static constexpr int kTick = 2;
    static constexpr long long kTracedGapNs = 6000000;

    void tick() {
        const long long now = monotonicNs();
        const long long cpu = threadCpuNs();
        if (_lastTick != 0) {
            _longestGap = std::max(_longestGap, now - _lastTick);
            _longestWork = std::max(_longestWork, cpu - _lastTickCpu);
            if (_first != 0 && _lastTick >= _first) _longestShownGap = std::max(_longestShownGap, now - _lastTick);
            if (_first != 0 && _firstPaintGap < 0) _firstPaintGap = std::max(now - _tickBeforeFirst - kTick * 1000000LL, 0LL);
            if (_paintedAt != 0 && _lastTick >= _paintedAt) {
                _longestAfterGap = std::max(_longestAfterGap, now - _lastTick);
                _longestAfterWork = std::max(_longestAfterWork, cpu - _lastTickCpu);
            }
            if (_trace) gap(now, cpu);
        } else {
            // Until the loop's first turn the thread answers nothing: the time since the probe's start.
            _beforeLoop = now - _started;
            if (_trace) std::fprintf(_trace, "first tick at %.1f ms\n", _beforeLoop / 1e6);
        }
        _lastTick = now;
        _lastTickCpu = cpu;
        _events.clear();
    }

    // The events handled since the last tick, with the thread's processor time at each.
    void note(QObject* watched, QEvent* event) {
        if (_events.size() >= 400) return;
        const char* name = watched->metaObject()->className();
        _events.push_back({monotonicNs(), threadCpuNs(), static_cast<int>(event->type()), name});
    }

    void gap(long long now, long long cpu) {
        if (_lastTick == 0 || now - _lastTick < kTracedGapNs) return;
        std::fprintf(_trace, "gap at %.1f ms (clock %.3f s): %.1f ms, thread cpu %.1f ms%s\n", (_lastTick - _started) / 1e6,
                     _lastTick / 1e9, (now - _lastTick) / 1e6, (cpu - _lastTickCpu) / 1e6,
                     _first && _lastTick >= _first ? " (shown)" : "");
        long long at = _lastTick, atCpu = _lastTickCpu;
        for (const Event& e : _events) {
            std::fprintf(_trace, "  +%.1f ms (cpu %.1f) before event %d to %s\n", (e.wall - at) / 1e6,
                         (e.cpu - atCpu) / 1e6, e.type, e.receiver);
            at = e.wall;
            atCpu = e.cpu;
        }
        std::fprintf(_trace, "  +%.1f ms (cpu %.1f) to the tick\n", (now - at) / 1e6, (cpu - atCpu) / 1e6);
    }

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
        if (_trace) {
            std::fclose(_trace);
            _trace = nullptr;
        }
        _line += "\n";
        if (write(_fd, _line.data(), _line.size()) != static_cast<ssize_t>(_line.size())) std::perror("probe");
        close(_fd);
        QCoreApplication::quit();
    }

    struct Event {
        long long wall, cpu;
        int type;
        const char* receiver;
    };

    int _fd;
    bool _board;
    int _settle;
    std::FILE* _trace;
    QString _shot;
    std::string _line;
    long long _started = 0;
    long long _beforeLoop = 0;
    long long _tickBeforeFirst = 0, _firstPaintGap = -1;
    long long _first = 0;
    bool _done = false;
    QTimer _ticks;
    long long _lastTick = 0, _lastTickCpu = 0;
    long long _longestGap = 0, _longestWork = 0, _longestShownGap = 0;
    long long _paintedAt = 0, _longestAfterGap = 0, _longestAfterWork = 0;
    std::vector<Event> _events;
};

void installProbe() {
    const char* fd = std::getenv("OSKEL_PROBE_FD");
    const char* target = std::getenv("OSKEL_PROBE_TARGET");
    if (!fd || !target) return;
    // Processes the program starts do not inherit it.
    fcntl(std::atoi(fd), F_SETFD, FD_CLOEXEC);
    const char* settle = std::getenv("OSKEL_PROBE_SETTLE_MS");
    const char* trace = std::getenv("OSKEL_PROBE_TRACE");
    const char* shot = std::getenv("OSKEL_PROBE_SHOT");
    QCoreApplication::instance()->installEventFilter(new PaintProbe(std::atoi(fd), std::strcmp(target, "board") == 0,
                                                                    settle ? std::atoi(settle) : 0,
                                                                    trace && *trace ? std::fopen(trace, "w") : nullptr,
                                                                    shot ? QString::fromLocal8Bit(shot) : QString()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
