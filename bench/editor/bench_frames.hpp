#pragma once

// What the typing rows share: a key typed as the window system hands it to the focused widget, the
// end of the next painted and flushed frame of a whole window, the timing of one key to that frame
// with its median and 90th percentile, and the anchor: a plain rich-text window holding the same
// words, typed into the same way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "bench_notes.hpp"

namespace bench_frames {

/// Counts the window's update requests: each one it handles paints what is dirty and flushes it.
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QWidget* window) : _window(window) { window->installEventFilter(this); }
    ~FrameCounter() override {
        if (_window) _window->removeEventFilter(this);
        if (_watched) _watched->removeEventFilter(this);
    }
    long frames() const { return _frames; }
    /// Paints of `widget` are stamped with what `stamp` answers then (such as an editor's frame count).
    void watch(QWidget* widget, std::function<long()> stamp) {
        if (_watched) _watched->removeEventFilter(this);
        _watched = widget;
        _stamp = std::move(stamp);
        _painted = -1;
        widget->installEventFilter(this);
    }
    /// The stamp of the watched widget's last paint, -1 before the first.
    long paintedAt() const { return _painted; }

    /// Runs the event loop until a frame begun after `after` frames has been painted and flushed;
    /// false when none came within ten seconds.
    bool waitPast(long after, const std::function<bool()>& ready = {}) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!((!ready || ready()) && _frames > after)) {
            if (std::chrono::steady_clock::now() > until) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _window && event->type() == QEvent::UpdateRequest) ++_frames;
        if (watched == _watched && event->type() == QEvent::Paint) _painted = _stamp();
        return false;
    }

private:
    QWidget* _window;
    long _frames = 0;
    QPointer<QWidget> _watched;
    std::function<long()> _stamp;
    long _painted = -1;
};

/// One key typed into the focused widget, press and release, as the window system delivers it
/// (the shortcut override first, then the key, spontaneous).
inline void typeKey(char key = 'x') { QTest::keyClick(static_cast<QWidget*>(nullptr), key); }

/// Lets the event loop do what a frame left for its next turns (untimed, as between a typist's keys);
/// answers how long that took.
inline double idleTurns() {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// The row's times of one key each, in milliseconds: the iteration's time is the key's, and the
/// counters are the median, the 90th percentile and the untimed turns after each frame.
class KeyTimes {
public:
    void add(benchmark::State& state, std::chrono::steady_clock::duration took) {
        const double ms = std::chrono::duration<double, std::milli>(took).count();
        _times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    void idle(double ms) { _idle += ms; }
    void report(benchmark::State& state) {
        if (_times.empty()) return;
        std::vector<double> sorted = _times;
        std::sort(sorted.begin(), sorted.end());
        state.counters["p50_ms"] = sorted[sorted.size() / 2];
        state.counters["p90_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 9 / 10)];
        state.counters["idle_ms"] = _idle / static_cast<double>(_times.size());
    }

private:
    std::vector<double> _times;
    double _idle = 0;
};

/// The anchor: a plain rich-text window holding the note's words, caret in the first paragraph.
struct PlainWindow {
    QTextEdit edit;
    explicit PlainWindow(bench_notes::Shape shape, int count, QSize size = {1280, 820})
        : PlainWindow(bench_notes::plainTextOf(shape, count), size) {}
    explicit PlainWindow(const QString& text, QSize size = {1280, 820}) {
        edit.setPlainText(text);
        edit.resize(size);
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(4);
        edit.setTextCursor(cursor);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
};

/// Times keys typed into the anchor window, each to its painted and flushed frame.
inline void typeIntoPlainWindow(benchmark::State& state, const QString& text) {
    PlainWindow window(text);
    FrameCounter counter(&window.edit);
    KeyTimes times;
    for (auto _ : state) {
        const long before = counter.frames();
        const auto start = std::chrono::steady_clock::now();
        typeKey();
        if (!counter.waitPast(before)) state.SkipWithError("no frame after the key");
        times.add(state, std::chrono::steady_clock::now() - start);
        times.idle(idleTurns());
    }
    times.report(state);
}

inline void typeIntoPlainWindow(benchmark::State& state, bench_notes::Shape shape, int count) {
    typeIntoPlainWindow(state, bench_notes::plainTextOf(shape, count));
}

}  // namespace bench_frames
