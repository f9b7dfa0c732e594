// Paint time of the board canvas into a 1920 x 1080 image with 500 cards of mixed kinds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "every_kind.hpp"
#include "ui/board_canvas.hpp"

namespace {

oskel::OskelBoard boardOf500() {
    const oskel::OrderedMap<oskel::OskelCard> kinds = oskel::everyKindCards();
    std::vector<oskel::OskelCard> samples;
    for (const auto& [id, card] : kinds)
        if (!card->parent) samples.push_back(card);
    oskel::BoardData data;
    data.id = "bench";
    for (int i = 0; i < 500; ++i) {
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

// Frames at `scale`; with `zooming` the scale moves a little every frame, as during a zoom gesture, so
// nothing drawn for the last frame's transform can be reused.
void paintAt(benchmark::State& state, double scale, bool zooming = false) {
    oskel::BoardCanvas canvas;
    // A clock that stands still: applet icons stay at rest, as once their first turn is done.
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.resize(1920, 1080);
    canvas.viewport().size = QSizeF(1920, 1080);
    canvas.setBoard(boardOf500(), {"card_3", "card_40"});
    canvas.viewport().setViewport({40, 40}, scale);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        if (zooming) canvas.viewport().setViewport({40, 40}, scale * (1 + 0.001 * (frame++ % 50)));
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_CanvasPaint(benchmark::State& state) { paintAt(state, static_cast<double>(state.range(0)) / 100.0); }
BENCHMARK(BM_CanvasPaint)->Arg(10)->Arg(100)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_CanvasZoomingPaint(benchmark::State& state) { paintAt(state, static_cast<double>(state.range(0)) / 100.0, true); }
BENCHMARK(BM_CanvasZoomingPaint)->Arg(10)->Arg(100)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
