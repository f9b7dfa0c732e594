// Resident memory of a long note drawn on a card of the board canvas, as a board shows it (a
// free board, the card at the size a new note takes, 1920 x 1080 at zoom 1), beside a fresh start.
// Each reading is a child process of its own (posix_spawn + wait4): it starts the toolkit and a
// canvas showing a board with one short note, paints, and reads its resident set (the fresh
// start); then it decodes the long note from its stored bytes, as the store hands it over, puts it
// on the board, paints again and reads its resident set once more. Both readings are printed; the
// row's time is the child's own processor time. The note is made once by the bench and handed to
// the children in a file; sizes: 10 KiB, 100 KiB and 1 MiB stored.
// A note's decoding into program values is let go of once resolved: what making it again costs
// (BM_DecodingANoteAgain) beside the resolution that needs it (BM_ResolvingANote), in this process.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>
#include <velto_present/observables/observables.hpp>

#include "../support/child_process.hpp"
#include "model/board.hpp"
#include "ui/canvas/board_canvas.hpp"


namespace {

constexpr const char* kHeader = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                                "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                                "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n";

// A paragraph of ordinary length; every fifth has a bold word and a link.
std::string paragraph(int i) {
    const std::string n = std::to_string(i);
    if (i % 5 == 4) {
        return R"({ block :paragraph, id "p)" + n + R"(", content [ "Paragraph )" + n +
               R"( holds a sentence with ", { kind :text, text "one bold word", format { weight 700 } }, " and ", { kind :link, to "https://example.org/)" +
               n + R"(", content [ "a link" ] }, "." ] })";
    }
    return R"({ block :paragraph, id "p)" + n + R"(", content [ "Paragraph )" + n +
           R"( holds a sentence of ordinary length, enough to wrap once on a card." ] })";
}

// The note's stored form: canonical CBOR of its body.
hollet::Bytes storedNoteOf(int paragraphs) {
    std::string text = std::string(kHeader) + "  content [ ";
    for (int i = 0; i < paragraphs; ++i) text += (i ? ", " : "") + paragraph(i);
    text += " ]\n}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    const programs::Bytes bytes = present::encodeCbor(document);
    return hollet::encodeCanonicalCbor(hollet::decodeCanonicalCbor(hollet::ByteView(bytes.data(), bytes.size())));
}

// About `kib` KiB stored: as many paragraphs as a sample's size per paragraph says.
hollet::Bytes storedNote(std::int64_t kib) {
    constexpr int kSample = 100;
    const double each = static_cast<double>(storedNoteOf(kSample).size()) / kSample;
    return storedNoteOf(std::max(1, static_cast<int>(static_cast<double>(kib) * 1024 / each)));
}

oskel::OskelBoard boardWith(const oskel::NoteBody& body) {
    oskel::BoardData data;
    data.id = "bench";
    oskel::CardData card;
    card.id = "note";
    card.kind = oskel::CardKind::note;
    card.x = 200;
    card.y = 160;
    card.w = 280;
    card.h = 300;
    card.title = "Note";
    card.body = body;
    data.nodes.set(card.id, oskel::OskelCard(std::move(card)));
    return oskel::OskelBoard(std::move(data));
}

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void paint(const oskel::BoardCanvas& canvas, QImage& image) {
    QPainter painter(&image);
    canvas.paintCanvas(painter, QSizeF(image.size()));
}

hollet::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return hollet::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The child: the fresh start's reading, then the long note's, read from the file at `path`.
int measureChild(const std::string& path) {
    oskel::BoardCanvas canvas;
    canvas.setClock([] { return std::int64_t{0}; });
    canvas.resize(1920, 1080);
    canvas.viewport().size = QSizeF(1920, 1080);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    canvas.setBoard(boardWith(oskel::NoteBody::fromText("A short note.")), {});
    paint(canvas, image);
    QCoreApplication::processEvents();
    const std::int64_t fresh = residentBytes();
    std::size_t storedSize = 0;
    {
        const hollet::Bytes stored = readFile(path);
        storedSize = stored.size();
        const oskel::NoteBody body(hollet::decodeCanonicalCbor(hollet::ByteView(stored.data(), stored.size())));
        canvas.setBoard(boardWith(body), {});
    }
    paint(canvas, image);
    QCoreApplication::processEvents();
    paint(canvas, image);
    const std::int64_t drawn = residentBytes();
    std::printf("%lld %lld %lld\n", static_cast<long long>(fresh), static_cast<long long>(drawn),
                static_cast<long long>(storedSize));
    return 0;
}

std::string self;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

void BM_ResidentOfANoteOnACard(benchmark::State& state) {
    char name[] = "/tmp/oskel-note-card-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        state.SkipWithError("no file for the note");
        return;
    }
    const hollet::Bytes note = storedNote(state.range(0));
    const bool written = write(fd, note.data(), note.size()) == static_cast<ssize_t>(note.size());
    close(fd);
    if (!written) {
        unlink(name);
        state.SkipWithError("the note was not written");
        return;
    }
    double freshMB = 0, drawnMB = 0, storedKiB = 0;
    for (auto _ : state) {
        const auto run = bench_support::runSelf(self, std::string("--measure-note=") + name);
        if (!run) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        const std::string& out = run->out;
        const rusage& usage = run->usage;
        long long fresh = 0, drawn = 0, stored = 0;
        if (std::sscanf(out.c_str(), "%lld %lld %lld", &fresh, &drawn, &stored) != 3 || stored == 0) {
            state.SkipWithError("the measuring process printed nothing");
            break;
        }
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
        freshMB = static_cast<double>(fresh) / 1e6;
        drawnMB = static_cast<double>(drawn) / 1e6;
        storedKiB = static_cast<double>(stored) / 1024;
    }
    unlink(name);
    state.counters["stored_KiB"] = storedKiB;
    state.counters["fresh_MB"] = freshMB;
    state.counters["with_note_MB"] = drawnMB;
    state.counters["beyond_fresh_MB"] = drawnMB - freshMB;
}
BENCHMARK(BM_ResidentOfANoteOnACard)
    ->ArgName("KiB")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1024)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

oskel::NoteBody bodyOf(const hollet::Bytes& stored) {
    return oskel::NoteBody(hollet::decodeCanonicalCbor(hollet::ByteView(stored.data(), stored.size())));
}

void BM_DecodingANoteAgain(benchmark::State& state) {
    const oskel::NoteBody body = bodyOf(storedNote(state.range(0)));
    body.bytes();
    for (auto _ : state) {
        // The body holds no decoding: each one is made from its bytes.
        auto decoded = body.decoded();
        benchmark::DoNotOptimize(decoded.get());
    }
}
BENCHMARK(BM_DecodingANoteAgain)->ArgName("KiB")->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_ResolvingANote(benchmark::State& state) {
    const oskel::NoteBody body = bodyOf(storedNote(state.range(0)));
    const auto decoded = body.decoded();
    for (auto _ : state) {
        auto observables = present::resolve(*decoded);
        benchmark::DoNotOptimize(&observables);
    }
}
BENCHMARK(BM_ResolvingANote)->ArgName("KiB")->Arg(10)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    self = bench_support::selfPath(argv[0]);
    const std::string prefix = "--measure-note=";
    if (argc == 2 && std::string(argv[1]).rfind(prefix, 0) == 0) return measureChild(std::string(argv[1]).substr(prefix.size()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
