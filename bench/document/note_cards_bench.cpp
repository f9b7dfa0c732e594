// Frames of the board canvas, 1920 x 1080, holding 500 note cards whose bodies are formatted
// documents (headings, lists, links, code, a table with a footnote), at zoom 0.1, 1 and 6; still,
// and while zooming, when nothing drawn for the last frame's transform can be reused.

#include <benchmark/benchmark.h>

#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>

#include "every_kind.hpp"
#include "ui/canvas/board_canvas.hpp"

namespace {

// `members` is spliced in as the last lines of the note and may hold several members, as body()
// does with `content` and `notes`. The parsed value is encoded to CBOR and decoded again with the
// store's decoder, which gives the kind of value NoteBody is made from.
oskel::NoteBody noteOf(const std::string& members) {
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                             "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n" +
                             members + "\n}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return oskel::NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

// A formatted body; `i` makes each one its own document.
oskel::NoteBody body(int i) {
    const std::string n = std::to_string(i);
    // `n` the variable is spliced in between the raw strings; the `n` in `@notes.n` and `notes {
    // n` is literal text, the footnote's identifier, and the two must match.
    return noteOf(R"(content [
    { block :section, name [ "Plan )" + n + R"(" ], children [
      { block :paragraph, content [ "Pack ", { kind :text, text "light", format { weight 700 } }, " and read ", { kind :link, to "https://example.org/)" + n + R"(", content [ "the guide" ] }, ", then a note", { kind :note, to -> @notes.n }, "." ] },
      { block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "Boots" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "Map )" + n + R"(" ] } ] } ] },
      { block :code, lines [ [ "km = )" + n + R"(" ] ] },
      { block :table, children [
        { block :table-row, children [ { block :table-header, content [ "Item" ] }, { block :table-header, content [ "Cost" ] } ] },
        { block :table-row, children [ { block :table-cell, content [ "Tent" ] }, { block :table-cell, content [ ")" + n + R"(" ] } ] } ] } ] } ]
  notes { n { doc "n", children [ { block :paragraph, content [ "Prices with tax." ] } ] } })");
}

// The cards fill 25 columns and 20 rows at a pitch of 320 by 340, leaving gaps of 40 around cards
// of 280 by 300. Card 37 is in column 12, row 1, at (3840, 340). `i / 25` must stay an integer
// division, or the rows would slant.
oskel::OskelBoard boardOf500Notes() {
    oskel::BoardData data;
    data.id = "bench";
    for (int i = 0; i < 500; ++i) {
        oskel::CardChanges changes;
        changes.body = body(i);
        const oskel::OskelCard card =
            oskel::sampleCard("card_" + std::to_string(i), oskel::CardKind::note, (i % 25) * 320.0, (i / 25) * 340.0, 280, 300, "Note")
                .copyWith(changes);
        // Identifiers run from card_0 to card_499 without repeats, so no card replaces another.
        data.nodes.set(card->id, card);
    }
    return oskel::OskelBoard(std::move(data));
}

void paintAt(benchmark::State& state, bool zooming) {
    // Benchmark arguments are integers, so the zoom comes in hundredths: 10 is 0.1 and 600 is 6.
    // At 0.1 the whole grid is about 796 by 676 pixels; at 6 a single card is 1680 by 1800, taller
    // than the frame.
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    oskel::BoardCanvas canvas;
    // A clock that stands still keeps elapsed time from changing what the frames draw.
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.resize(1920, 1080);
    // The canvas is never shown, and Qt holds back a hidden widget's resize event, so the viewport
    // is given its size directly.
    canvas.viewport().size = QSizeF(1920, 1080);
    canvas.setBoard(boardOf500Notes(), {});
    canvas.viewport().setViewport({40, 40}, scale);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    {
        // The first frame resolves and lays out the visible notes; the frames measured draw them.
        QPainter painter(&image);
        // The braces end this painter before the loop opens another: an image takes one painter at
        // a time.
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
    }
    int frame = 0;
    for (auto _ : state) {
        // The factor climbs from 1 to 1.049 in 50 steps, then drops back to 1: at zoom 6 the
        // frames run 6, 6.006 and so on to 6.294. Neighbouring frames therefore never share a
        // transform.
        if (zooming) canvas.viewport().setViewport({40, 40}, scale * (1 + 0.001 * (frame++ % 50)));
        QPainter painter(&image);
        canvas.paintCanvas(painter, QSizeF(1920, 1080));
        // Ending the painter here puts its closing work on the clock and finishes the image before
        // its bits are read.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_NoteCardsPaint(benchmark::State& state) { paintAt(state, false); }
BENCHMARK(BM_NoteCardsPaint)->Arg(10)->Arg(100)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_NoteCardsZoomingPaint(benchmark::State& state) { paintAt(state, true); }
BENCHMARK(BM_NoteCardsZoomingPaint)->Arg(10)->Arg(100)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application is constructed, so this must come first.
    // The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
