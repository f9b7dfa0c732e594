// Paint time of the board canvas into a 1920 x 1080 image with 500 cards of mixed kinds, and with 500 note
// cards of formatted text; with 300 connectors of every kind, while a connection drag runs, and from a pen
// sample to the painted stroke. Each case runs on one core and on all the cores the bench was given
// (`taskset -c` chooses them).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QDir>
#include <QEvent>
#include <QPainter>
#include <QThreadPool>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>

#include "every_kind.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/cards/image_scaler.hpp"

namespace {

/// The cores the bench was started on.
const cpu_set_t& givenCores() {
    static const cpu_set_t given = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return given;
}

int allCores() { return CPU_COUNT(&givenCores()); }

/// Binds every thread of the process, the toolkit's pooled ones too, to the first `cores` given cores, and
/// sizes the pool as the toolkit sizes it from them.
void useCores(int cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, &givenCores())) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(task.toInt(), sizeof set, &set);
    QThreadPool::globalInstance()->setMaxThreadCount(taken);
}

/// Each case at its arguments, on one core and on all.
void onCores(benchmark::internal::Benchmark* b, std::initializer_list<std::int64_t> args) {
    b->ArgNames({"", "cores"});
    for (std::int64_t arg : args) {
        b->Args({arg, 1});
        if (allCores() > 1) b->Args({arg, allCores()});
    }
    b->Unit(benchmark::kMillisecond);
}

// `count` cards of mixed kinds, 25 to a row.
oskel::OskelBoard boardOf(int count) {
    const oskel::OrderedMap<oskel::OskelCard> kinds = oskel::everyKindCards();
    std::vector<oskel::OskelCard> samples;
    for (const auto& [id, card] : kinds)
        if (!card->parent) samples.push_back(card);
    oskel::BoardData data;
    data.id = "bench";
    for (int i = 0; i < count; ++i) {
        const oskel::OskelCard& sample = samples[static_cast<std::size_t>(i) % samples.size()];
        oskel::CardChanges changes;
        changes.x = (i % 25) * 320.0;
        changes.y = (i / 25) * 260.0;
        changes.z = i;
        const oskel::OskelCard card = sample.copyWith(changes).withId("card_" + std::to_string(i));
        data.nodes.set(card->id, card);
    }
    return oskel::OskelBoard(std::move(data));
}

// Frames of `board` at `scale`; with `zooming` the scale moves a little below it every frame (6 is the
// largest zoom), as during a zoom gesture, so nothing drawn for the last frame's transform can be reused
// as it is. The frames before the measured ones lay out the visible cards and keep what a still view
// keeps.
void paintAt(benchmark::State& state, const oskel::OskelBoard& board, double scale, bool zooming = false) {
    useCores(static_cast<int>(state.range(1)));
    oskel::BoardCanvas canvas;
    // A clock that stands still: applet icons stay at rest, as once their first turn is done.
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.resize(1920, 1080);
    canvas.viewport().size = QSizeF(1920, 1080);
    canvas.setBoard(board, {"card_3", "card_40"});
    canvas.viewport().setViewport({40, 40}, scale);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (int warm = 0; warm < 3; ++warm) {
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
    }
    int frame = 0;
    for (auto _ : state) {
        if (zooming) canvas.viewport().setViewport({40, 40}, scale * (1 - 0.001 * (frame++ % 50)));
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// 300 connectors between neighbouring cards: every kind, route and arrowhead, one in five labelled.
oskel::OskelBoard withConnectors(oskel::OskelBoard board) {
    oskel::BoardData data = *board;
    const oskel::EdgeKind kinds[] = {oskel::EdgeKind::flow, oskel::EdgeKind::link};
    const oskel::EdgeLine lines[] = {oskel::EdgeLine::curve, oskel::EdgeLine::straight, oskel::EdgeLine::elbow};
    for (int i = 0; i < 300; ++i) {
        oskel::EdgeData edge;
        edge.id = "edge_" + std::to_string(i);
        edge.from = "card_" + std::to_string(i);
        edge.to = "card_" + std::to_string(i % 3 == 0 ? i + 25 : i + 1);
        edge.kind = kinds[i % 2];
        edge.line = lines[(i / 2) % 3];
        edge.arrow = i % 7 == 0 ? oskel::EdgeArrow::none : oskel::EdgeArrow::end;
        if (i % 5 == 0) edge.label = "step " + std::to_string(i);
        data.edges.set(edge.id, oskel::OskelEdge(std::move(edge)));
    }
    return oskel::OskelBoard(std::move(data));
}

// Frames of the board with its connectors at `scale`; with `dragging` a connection drag from a selected card
// moves its pointer a little every frame, across other cards.
void paintConnectors(benchmark::State& state, double scale, bool dragging) {
    useCores(static_cast<int>(state.range(1)));
    oskel::BoardCanvas canvas;
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.resize(1920, 1080);
    canvas.viewport().size = QSizeF(1920, 1080);
    canvas.setBoard(withConnectors(boardOf(500)), {"card_3", "edge_4"});
    canvas.viewport().setViewport({40, 40}, scale);
    if (dragging) canvas.beginConnection("card_3", {320, 130});
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        if (dragging) canvas.dragConnection(QPointF((frame++ % 40 < 20 ? 9 : -9), 3));
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_ConnectorsPaint(benchmark::State& state) {
    paintConnectors(state, static_cast<double>(state.range(0)) / 100.0, false);
}
BENCHMARK(BM_ConnectorsPaint)->Apply([](auto* b) { onCores(b, {10, 100, 600}); });

void BM_ConnectionDragPaint(benchmark::State& state) {
    paintConnectors(state, static_cast<double>(state.range(0)) / 100.0, true);
}
BENCHMARK(BM_ConnectionDragPaint)->Apply([](auto* b) { onCores(b, {10, 100}); });

// Pen input to the painted stroke: one sample added to a stroke of `range` samples, and the frame the canvas
// paints for it, which covers the area the sample changed. The stroke writes rows 800 pixels long to and fro
// and zigzags along them, so its outline crosses itself everywhere; it grows by up to 64 samples and then
// starts again from `range` (not timed).
oskel::InkSample penSample(int i) {
    const int along = i * 2 % 800, row = i * 2 / 800;
    return {100.0 + (row % 2 == 0 ? along : 800 - along), 300.0 + row * 30 + (i % 9) * 3, 0.5};
}

void BM_PenSampleToFrame(benchmark::State& state) {
    useCores(static_cast<int>(state.range(1)));
    oskel::BoardCanvas canvas;
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.resize(1920, 1080);
    canvas.viewport().size = QSizeF(1920, 1080);
    canvas.setBoard(withConnectors(boardOf(500)), {});
    canvas.viewport().setViewport({40, 40}, 1);
    canvas.setPenMode(true);
    canvas.pen().highlighter = state.range(2) != 0;
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const auto samples = static_cast<int>(state.range(0));
    auto restart = [&] {
        canvas.pen().stroke.clear();
        canvas.syncLiveStroke();
        for (int i = 0; i < samples; ++i) canvas.pen().stroke.push_back(penSample(i));
        canvas.syncLiveStroke();
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
    };
    restart();
    int added = 0;
    for (auto _ : state) {
        if (added == 64) {
            state.PauseTiming();
            restart();
            added = 0;
            state.ResumeTiming();
        }
        canvas.pen().stroke.push_back(penSample(samples + added++));
        const QRegion changed = canvas.syncLiveStroke();
        QPainter painter(&image);
        painter.setClipRegion(changed);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PenSampleToFrame)->Apply([](auto* b) {
    b->ArgNames({"", "cores", "highlighter"});
    for (std::int64_t samples : {50, 500, 2000})
        for (std::int64_t highlighter : {0, 1}) b->Args({samples, 1, highlighter});
    b->Unit(benchmark::kMillisecond);
});

const oskel::OskelBoard& mixedBoard() {
    static const oskel::OskelBoard board = boardOf(500);
    return board;
}

/// The mixed board of 500 cards, or of another count.
const oskel::OskelBoard& mixedBoard(int count) {
    static std::map<int, oskel::OskelBoard> boards;
    if (count == 500) return mixedBoard();
    return boards.try_emplace(count, boardOf(count)).first->second;
}

void BM_CanvasPaint(benchmark::State& state) { paintAt(state, mixedBoard(), static_cast<double>(state.range(0)) / 100.0); }
BENCHMARK(BM_CanvasPaint)->Apply([](auto* b) { onCores(b, {10, 100, 600}); });

void BM_CanvasZoomingPaint(benchmark::State& state) {
    paintAt(state, mixedBoard(), static_cast<double>(state.range(0)) / 100.0, true);
}
BENCHMARK(BM_CanvasZoomingPaint)->Apply([](auto* b) {
    onCores(b, {10, 100, 600});
    // At zoom 1 also on two and four cores, where the toolkit splits large fills over its pooled threads.
    for (std::int64_t cores : {2, 4})
        if (cores < allCores()) b->Args({100, cores});
});

// 500 note cards whose bodies are formatted documents: a heading, emphasis, a link, a list, code and a
// table; `i` makes each body its own.
oskel::NoteBody formattedBody(int i) {
    const std::string n = std::to_string(i);
    const std::string text =
        "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
        "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
        "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n"
        "  content [ { block :section, name [ \"Plan " + n + "\" ], children [\n"
        "    { block :paragraph, content [ \"Pack \", { kind :text, text \"light\", format { weight 700 } }, "
        "\" and read \", { kind :link, to \"https://example.org/" + n + "\", content [ \"the guide\" ] }, "
        "\" before the walk starts on the ridge.\" ] },\n"
        "    { block :list, children [ { block :list-item, children [ { block :paragraph, content [ \"Boots\" ] } ] },\n"
        "      { block :list-item, children [ { block :paragraph, content [ \"Map " + n + "\" ] } ] } ] },\n"
        "    { block :code, lines [ [ \"km = " + n + "\" ] ] },\n"
        "    { block :table, children [\n"
        "      { block :table-row, children [ { block :table-header, content [ \"Item\" ] }, "
        "{ block :table-header, content [ \"Cost\" ] } ] },\n"
        "      { block :table-row, children [ { block :table-cell, content [ \"Tent\" ] }, "
        "{ block :table-cell, content [ \"" + n + "\" ] } ] } ] } ] } ]\n}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return oskel::NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

const oskel::OskelBoard& noteBoard() {
    static const oskel::OskelBoard board = [] {
        oskel::BoardData data;
        data.id = "notes";
        for (int i = 0; i < 500; ++i) {
            oskel::CardChanges changes;
            changes.body = formattedBody(i);
            const oskel::OskelCard card = oskel::sampleCard("card_" + std::to_string(i), oskel::CardKind::note,
                                                            (i % 25) * 320.0, (i / 25) * 340.0, 280, 300, "Note")
                                              .copyWith(changes);
            data.nodes.set(card->id, card);
        }
        return oskel::OskelBoard(std::move(data));
    }();
    return board;
}

void BM_NoteCanvasPaint(benchmark::State& state) { paintAt(state, noteBoard(), static_cast<double>(state.range(0)) / 100.0); }
BENCHMARK(BM_NoteCanvasPaint)->Apply([](auto* b) { onCores(b, {10, 100, 600}); });

void BM_NoteCanvasZoomingPaint(benchmark::State& state) {
    paintAt(state, noteBoard(), static_cast<double>(state.range(0)) / 100.0, true);
}
BENCHMARK(BM_NoteCanvasZoomingPaint)->Apply([](auto* b) { onCores(b, {10, 100, 600}); });

// A pinch zoom over `board` that starts at `range(0)` hundredths and moves the scale by `range(1)` hundredths
// of itself every frame (a pinch moves it 1 to 5 %), to 2, back down to 0.25 and up again to where it
// began, about the canvas centre. Every frame is timed: the 50th and 99th percentiles and the worst frame
// are counters (ms) beside the mean (the pictures the canvas makes once frames at rest stop are made first), with the 99th percentile and the worst of the process's CPU time per
// frame (a loaded machine stretches wall times); `over8` is the share of frames above 8 ms. `rest` is the
// frame drawn once the gesture rests (the view at rest, its text laid out again), outside the measured frames.
void pinchAt(benchmark::State& state, const oskel::OskelBoard& board) {
    useCores(static_cast<int>(state.range(2)));
    const double start = static_cast<double>(state.range(0)) / 100.0;
    const double step = 1 + static_cast<double>(state.range(1)) / 100.0;
    oskel::BoardCanvas canvas;
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.resize(1920, 1080);
    canvas.viewport().size = QSizeF(1920, 1080);
    canvas.setBoard(board, {"card_3", "card_40"});
    canvas.viewport().setViewport({40, 40}, start);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    };
    for (int warm = 0; warm < 3; ++warm) paint();
    // What the canvas makes in slices once frames at rest stop: the pictures the gesture draws.
    while (canvas.cardPainter().prepareZoomImages(oskel::kZoomPrepareSliceMs)) {
    }
    // Each frame's wall time and the process's CPU time (the toolkit's pooled threads included).
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    using Clock = std::chrono::steady_clock;
    std::vector<double> frames, cpu;
    double factor = step;
    for (auto _ : state) {
        const double next = canvas.viewport().scale * factor;
        if (next > 2 || next < 0.25) factor = 1 / factor;
        const Clock::time_point begun = Clock::now();
        const double cpuBegun = cpuNow();
        canvas.zoomGestureAt(canvas.viewport().centre(), factor);
        paint();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
        cpu.push_back(cpuNow() - cpuBegun);
    }
    canvas.restZoom();
    const Clock::time_point begun = Clock::now();
    paint();
    const double rest = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
    auto at = [](std::vector<double>& times, double q) {
        std::sort(times.begin(), times.end());
        return times[std::min(times.size() - 1, static_cast<std::size_t>(q * static_cast<double>(times.size())))];
    };
    state.counters["over8"] = static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double t) { return t > 8; })) /
                              static_cast<double>(frames.size());
    state.counters["p50"] = at(frames, 0.5);
    state.counters["p99"] = at(frames, 0.99);
    state.counters["worst"] = frames.back();
    state.counters["p99cpu"] = at(cpu, 0.99);
    state.counters["worstcpu"] = cpu.back();
    state.counters["rest"] = rest;
}

// Frames enough for a whole sweep (to 2, to 0.25 and back) at the step, and at least 400.
std::int64_t sweepFrames(double step) {
    const double sweep = 2 * std::log(2 / 0.25) / std::log(1 + step / 100);
    return static_cast<std::int64_t>(std::ceil(std::max(1.0, std::ceil(400 / sweep)) * sweep));
}

void BM_CanvasPinchPaint(benchmark::State& state) { pinchAt(state, mixedBoard()); }
void BM_NoteCanvasPinchPaint(benchmark::State& state) { pinchAt(state, noteBoard()); }

[[maybe_unused]] const bool pinchRegistered = [] {
    for (auto [name, run] : {std::pair{"BM_CanvasPinchPaint", &BM_CanvasPinchPaint},
                             std::pair{"BM_NoteCanvasPinchPaint", &BM_NoteCanvasPinchPaint}})
        for (std::int64_t zoom : {50, 100})
            for (std::int64_t step : {1, 2, 5})
                for (std::int64_t cores : {1, 2}) {
                    if (cores > allCores()) continue;
                    benchmark::RegisterBenchmark(name, run)
                        ->ArgNames({"", "step", "cores"})
                        ->Args({zoom, step, cores})
                        ->Iterations(sweepFrames(static_cast<double>(step)))
                        ->Unit(benchmark::kMillisecond);
                }
    return true;
}();

// Paints of a shown widget through its window's backing store, each to its flush: `repaint()` paints and
// flushes at once; a frame the widget asks for itself (`update()`) comes from the event loop, and the time
// its update request arrived is noted.
class FrameWatch : public QObject {
public:
    /// Counts the paints that begin while `counted` holds.
    FrameWatch(QWidget* widget, std::function<bool()> counted) : _widget(widget), _counted(std::move(counted)) {
        widget->installEventFilter(this);
    }
    using Clock = std::chrono::steady_clock;
    int paints = 0;
    Clock::time_point requested;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _widget && event->type() == QEvent::UpdateRequest) requested = Clock::now();
        if (watched == _widget && event->type() == QEvent::Paint && _counted()) ++paints;
        return false;
    }

private:
    QWidget* _widget;
    std::function<bool()> _counted;
};

/// The process's CPU time in milliseconds (the toolkit's pooled threads included).
double cpuNowMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// A 1920 x 1080 canvas shown in a window of its own, holding the mixed board at `zoom`, its frames warm
/// and the pictures it makes while nothing moves made.
struct ShownCanvas {
    oskel::BoardCanvas canvas;
    /// The canvas's clock: it stands still once the applets' icons have turned, so no frame asks for more.
    std::int64_t time = 0;
    ShownCanvas(double zoom, int cards) {
        canvas.setClock([this] { return time; });
        canvas.resize(1920, 1080);
        canvas.viewport().size = QSizeF(1920, 1080);
        canvas.setBoard(mixedBoard(cards), {"card_3", "card_40"});
        canvas.viewport().setViewport({40, 40}, zoom);
        canvas.show();
        QApplication::processEvents();
        canvas.repaint();
        time = oskel::kAppletTurnMs;
        for (int warm = 0; warm < 3; ++warm) canvas.repaint();
        idle();
    }
    void idle() {
        while (canvas.cardPainter().prepareZoomImages(oskel::kZoomPrepareSliceMs)) {
        }
    }
};

// The frame drawn once a pinch zoom rests, as a person meets it, beside the frame of the same board at that
// zoom standing still (`still_ms`, the canvas's usual frame, and `ratio`). The canvas is a shown window;
// each iteration pinches from `range(0)` hundredths in or out by 2 % a frame for 12 frames (untimed: the
// gesture's own frames are measured above), each painted and flushed. Then the event loop runs as the app
// runs it: the zoom stands still, the canvas's timers decide when the gesture rests and do what they do
// before it, and the frame at rest is painted and flushed. The time is from the last gesture frame's flush
// to the rest frame's flush, less the fixed wait `kZoomSettleMs` after which the gesture counts as resting:
// what a person waits beyond that wait, with all the work done in it. `frame_ms` is the rest frame alone
// (from its update request to its flush), `wait_cpu_ms` the CPU time spent in the wait. Between iterations
// the canvas is left idle as a person leaves it: the slices it makes pictures in while nothing moves run.
void BM_CanvasPinchRest(benchmark::State& state) {
    useCores(static_cast<int>(state.range(1)));
    ShownCanvas shown(static_cast<double>(state.range(0)) / 100.0, static_cast<int>(state.range(2)));
    oskel::BoardCanvas& canvas = shown.canvas;
    // The frame at rest: painted once the gesture rests.
    FrameWatch watch(&canvas, [&] { return !canvas.settling() && !canvas.zoomGestureMoving(); });
    using Clock = FrameWatch::Clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> rest, frames, waitCpu, still;
    int gesture = 0;
    for (auto _ : state) {
        // In and out in turn, so the zoom stays near where it began.
        const double factor = gesture++ % 2 == 0 ? 1.02 : 1 / 1.02;
        for (int i = 0; i < 12; ++i) {
            canvas.zoomGestureAt(canvas.viewport().centre(), factor);
            canvas.repaint();
        }
        const Clock::time_point last = Clock::now();
        const double cpuBegun = cpuNowMs();
        const int paints = watch.paints;
        while (watch.paints == paints) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const Clock::time_point flushed = Clock::now();
        rest.push_back(ms(flushed - last) - oskel::kZoomSettleMs);
        frames.push_back(ms(flushed - watch.requested));
        waitCpu.push_back(cpuNowMs() - cpuBegun);
        state.SetIterationTime(rest.back() / 1e3);
        shown.idle();
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point stillBegun = Clock::now();
            canvas.repaint();
            still.push_back(ms(Clock::now() - stillBegun));
        }
    }
    auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    state.counters["rest_ms"] = median(rest);
    state.counters["rest_worst_ms"] = *std::max_element(rest.begin(), rest.end());
    state.counters["frame_ms"] = median(frames);
    state.counters["wait_cpu_ms"] = median(waitCpu);
    state.counters["still_ms"] = median(still);
    state.counters["ratio"] = median(rest) / median(still);
}
/// The rest rows and their anchors: zooms 0.5 and 1 on one core, 0.5 on two, and 0.5 on a board of ten times
/// the cards (the same cards in view).
void restRows(benchmark::internal::Benchmark* b) {
    b->ArgNames({"", "cores", "cards"})->Args({50, 1, 500})->Args({100, 1, 500})->Args({50, 2, 500})->Args({50, 1, 5000});
    b->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CanvasPinchRest)->Apply(restRows);

/// The cards of the mixed board in view at `zoom`, each drawn once into a picture of its own at its place
/// in device pixels, and a window that draws those pictures with a plain QPainter.
class PicturesWindow : public QWidget {
public:
    PicturesWindow(double zoom, int count) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(1920, 1080);
        oskel::BoardCanvas canvas;
        canvas.resize(1920, 1080);
        canvas.viewport().size = QSizeF(1920, 1080);
        canvas.setBoard(mixedBoard(count), {"card_3", "card_40"});
        canvas.viewport().setViewport({40, 40}, zoom);
        oskel::CardPainter cards;
        const QRectF view(0, 0, 1920, 1080);
        for (const oskel::OskelCard& card : canvas.shownCards()) {
            const QPointF at = canvas.viewport().toScreen(QPointF(card->x, card->y));
            // The card's box with the reach of its shadow.
            const QRect reach = QRectF(at, QSizeF(card->w, card->h) * zoom)
                                    .adjusted(-45 * zoom - 2, -45 * zoom - 2, 45 * zoom + 2, 52 * zoom + 2)
                                    .toAlignedRect();
            if (!view.intersects(reach)) continue;
            QImage image(reach.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.translate(at - reach.topLeft());
            painter.scale(zoom, zoom);
            oskel::CardPaintState look;
            look.selected = card->id == "card_3" || card->id == "card_40";
            cards.paint(painter, card, look);
            painter.end();
            _pictures.emplace_back(reach.topLeft(), std::move(image));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), oskel::OskelTheme::light().page);
        for (const auto& [at, image] : _pictures) painter.drawImage(at, image);
    }

private:
    std::vector<std::pair<QPoint, QImage>> _pictures;
};

// The anchor of the row above, in the same run: the same cards' pictures at that zoom, made beforehand, drawn
// by a plain QPainter into a shown window and flushed (`repaint()`), once per iteration.
void BM_CanvasPinchRestAnchor(benchmark::State& state) {
    useCores(static_cast<int>(state.range(1)));
    PicturesWindow window(static_cast<double>(state.range(0)) / 100.0, static_cast<int>(state.range(2)));
    window.show();
    QApplication::processEvents();
    for (int warm = 0; warm < 3; ++warm) window.repaint();
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const Clock::time_point begun = Clock::now();
        window.repaint();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begun).count());
    }
}
BENCHMARK(BM_CanvasPinchRestAnchor)->Apply(restRows);

// One card-sized image (premultiplied, opaque inside rounded corners, with text-like strokes) drawn at
// `range(0)` hundredths of its size at a sub-pixel offset: by the toolkit's smooth scaling, and by the
// canvas's own scaler, into a frame.
QImage cardLikeImage() {
    QImage image(600, 440, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(250, 246, 230));
    painter.setPen(QPen(QColor(40, 40, 40, 200), 1.5));
    painter.drawRoundedRect(QRectF(10, 10, 580, 420), 18, 18);
    for (int y = 40; y < 420; y += 14) painter.drawLine(QPointF(30, y + 0.3), QPointF(560, y + 0.3));
    return image;
}

void paintScaled(benchmark::State& state, bool own) {
    useCores(static_cast<int>(state.range(1)));
    const QImage card = cardLikeImage();
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    oskel::ImageScaler scaler;
    for (auto _ : state) {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < 8; ++i) {
            const QTransform place(scale, 0, 0, scale, 20.3 + (i % 4) * 470, 30.6 + (i / 4) * 520);
            if (own) {
                scaler.draw(painter, card, place);
            } else {
                painter.setTransform(place);
                painter.drawImage(QPointF(0, 0), card);
            }
        }
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 8 * card.width() * card.height());
}

void BM_SmoothScaleToolkit(benchmark::State& state) { paintScaled(state, false); }
BENCHMARK(BM_SmoothScaleToolkit)->Apply([](auto* b) { onCores(b, {80, 95, 125}); });

void BM_SmoothScaleOwn(benchmark::State& state) { paintScaled(state, true); }
BENCHMARK(BM_SmoothScaleOwn)->Apply([](auto* b) { onCores(b, {80, 95, 125}); });

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    useCores(allCores());
    return 0;
}

