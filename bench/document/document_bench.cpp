// The document cell on note bodies of about 1 and 10 KiB of Velto text (sections of formatted
// paragraphs with links, note marks and a table), resolved once: the first build and layout at a
// card's width, a relayout at another width, and a paint into an image at zoom 1.

#include <benchmark/benchmark.h>

#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "velto_present/document/document_cell.hpp"
#include "velto_present/documents/documents.hpp"

namespace {

using programs::Value;

// The number goes into the name, the text, the link and a table cell, while `@notes.n` is literal
// text: every section points at the one note that observablesOf defines. Each section ends in a
// comma, so sections join by plain concatenation.
std::string section(int i) {
    const std::string n = std::to_string(i);
    return R"(    { block :section, name [ "Part )" + n + R"(" ], children [
      { block :paragraph, content [ "Some text of part )" + n + R"( with  spaces, ", { kind :text, text "bold words", format { weight 700 } }, " and a link ", { kind :link, to "https://example.test/)" + n + R"(", content [ "here" ] }, ", then a note", { kind :note, to -> @notes.n )" + "}" + R"(, "." ] },
      { block :paragraph, format { space-before pt 6, indent-start mm 4.5 }, content [ "A second paragraph that runs on for a while to make the note longer, with ", { kind :text, text "italic", format { slant :italic, size em 1.1 } }, " words." ] },
      { block :table, children [ { block :table-row, children [ { block :table-header, content [ "Key" ] }, { block :table-header, content [ "Value" ] } ] },
        { block :table-row, children [ { block :table-cell, content [ "k)" + n + R"(" ] }, { block :table-cell, content [ "v" ] } ] } ] } ] },
)";
}

// Whole sections are added until the content reaches the asked size, so it overshoots by up to one
// section: one is under 1024 bytes, so `kib` = 1 takes two. The header and the note come on top.
present::Observables observablesOf(int kib) {
    std::string content;
    for (int i = 0; content.size() < static_cast<std::size_t>(kib) * 1024; ++i) content += section(i);
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n  title \"Bench\"\n"
                             "  defaults { family :sans, size pt 12, line-height em 1.4 }\n  content [\n" + content +
                             "  ]\n  notes { n { doc \"n\", children [ { block :paragraph, content [ \"The note.\" ] } ] } }\n}\n";
    // The path goes by position, not by name (item 1, then 0, then 1), so it holds only while the
    // text keeps this shape.
    const Value root = present::parseText(text);
    return present::resolve(root.items().at(1).items().at(0).items().at(1));
}

present::ColourScheme scheme() {
    present::ColourScheme s;
    s.primary = present::Colour::fromArgb(0xFF3050C0);
    s.onSurface = s.onBackground = present::Colour::fromArgb(0xFF101010);
    s.surface = present::Colour::fromArgb(0xFFFFFFFF);
    return s;
}

present::TextStyle base() {
    present::TextStyle t;
    t.family = "Arial";
    return t;
}

// Resolving happens before the loop and stays off the clock. Each pass builds a new fit, so no
// pass can lean on an earlier layout.
void BM_BuildAndLayout(benchmark::State& state) {
    present::DocumentCell cell(observablesOf(int(state.range(0))), nullptr);
    for (auto _ : state) {
        auto fit = cell.build(scheme(), base());
        benchmark::DoNotOptimize(fit->layout(present::BoxConstraints::tightWidth(280)).height);
    }
}

void BM_Relayout(benchmark::State& state) {
    present::DocumentCell cell(observablesOf(int(state.range(0))), nullptr);
    auto fit = cell.build(scheme(), base());
    double width = 280;
    for (auto _ : state) {
        // The first pass runs at 281, the next at 280, and so on, so the width differs from the
        // previous pass each time. Comparing doubles exactly works because only these two literals
        // are ever assigned.
        width = width == 280 ? 281 : 280;
        fit->markNeedsLayout();
        benchmark::DoNotOptimize(fit->layout(present::BoxConstraints::tightWidth(width)).height);
    }
}

void BM_Paint(benchmark::State& state) {
    present::DocumentCell cell(observablesOf(int(state.range(0))), nullptr);
    auto fit = cell.build(scheme(), base());
    fit->layout(present::BoxConstraints{0, 280, 0, 600});
    // The image is 20 pixels larger each way than the 280 and 600 given to the layout. Qt's raster
    // painter works fastest on premultiplied pixels.
    QImage image(300, 620, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Without the fill, smoothed glyph edges would blend over the previous pass's and darken.
        // Its cost is part of the measured time.
        image.fill(Qt::white);
        // The painter ends with the loop body, before the next fill touches the image.
        QPainter painter(&image);
        fit->paint(painter, {});
    }
}

}  // namespace

BENCHMARK(BM_BuildAndLayout)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relayout)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Fonts need the application object, so it comes before any row runs. No widget is made, so
    // QGuiApplication is enough.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
