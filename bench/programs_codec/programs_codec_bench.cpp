// The programs' codec beside QCborValue and libcbor, on the same bytes; then what a stored note
// of 100 KiB, 1 MiB and 10 MiB costs to decode and to hold, each reading in a child process of
// its own.

#include <benchmark/benchmark.h>
#include <cbor.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <QByteArray>
#include <QCborValue>

#include "../support/child_process.hpp"
#include "programs/codec/codec.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/text/text_program.hpp"

namespace {

using namespace programs;

// A note body of about 1 MiB: paragraphs of annotated runs, with ids, marks and the odd number.
Value noteTree() {
    List blocks;
    std::size_t size = 0;
    // The size is an estimate of 250 bytes a block and is not measured. The loop stops once the
    // sum reaches 1,048,576, which happens after 4195 blocks.
    for (int i = 0; size < (1u << 20); ++i) {
        // Counting from 100000 keeps each id at six digits, so the blocks stay alike in length.
        std::string id = "b_" + std::to_string(100000 + i);
        List runs;
        runs.push_back(node::text("The quick brown fox jumps over the lazy dog, paragraph " + std::to_string(i) + ". "));
        // The escapes are the UTF-8 bytes of "été", so the codecs also meet text outside ASCII.
        runs.push_back(node::tagged("70101", node::seq({node::seq({node::tagged("70100", node::text("strong"))}),
                                                         node::text("emphasis \xc3\xa9t\xc3\xa9")})));
        runs.push_back(node::text("More prose follows here to make the run longer than a line."));
        List pairs;
        pairs.push_back(node::pair(node::text("id"), node::tagged("70102", node::text(id))));
        pairs.push_back(node::pair(node::text("kind"), node::tagged("70100", node::text("paragraph"))));
        pairs.push_back(node::pair(node::text("runs"), node::seq(std::move(runs))));
        pairs.push_back(node::pair(node::text("level"), node::integer(std::to_string(i % 7))));
        pairs.push_back(node::pair(node::text("weight"), node::floating("f64", "3fb999999999999a")));
        blocks.push_back(node::map(std::move(pairs)));
        size += 250;
    }
    return node::map({node::pair(node::text("blocks"), node::seq(std::move(blocks))),
                      node::pair(node::text("title"), node::text("Benchmark note"))});
}

// Wraps a single integer in kCodecDepthLimit arrays of one item each, which takes the nesting as
// far as the codec's limit constant while the data stays tiny. It measures the cost of depth,
// where the note measures the cost of volume.
Value chainTree() {
    Value at = node::integer("0");
    for (std::size_t i = 0; i < kCodecDepthLimit; ++i) at = node::seq({at});
    return at;
}

// Zero picks the note and any other number the chain. The first call builds both, whichever is
// asked for, so the benchmarks fetch their input before the timed loop.
const Value& tree(int which) {
    static const Value note = noteTree();
    static const Value chain = chainTree();
    return which == 0 ? note : chain;
}

// The programs' own encoder makes these bytes once, and all the decoders compared here read them.
const Value& bytesOf(int which) {
    static const Value note = encoder::f_encode(tree(0));
    static const Value chain = encoder::f_encode(tree(1));
    return which == 0 ? note : chain;
}

// Called after the loop, when the iteration count is final. The rate is based on the encoded size
// for encoders and decoders alike, which keeps their rows comparable. The 4096 in the chain's
// label is written by hand and does not follow kCodecDepthLimit.
void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "note 1MiB" : "chain 4096");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytesOf(static_cast<int>(state.range(0))).asBytes().size()));
}

void BM_ProgramsEncode(benchmark::State& state) {
    const Value& t = tree(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encoder::f_encode(t));
    label(state);
}

void BM_ProgramsDecodeWithCheck(benchmark::State& state) {
    const Value& b = bytesOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(decoder::f_decode(b));
    label(state);
}

// This QByteArray constructor makes a deep copy, so the result does not depend on the shared
// bytes. The callers make it outside their timed loops.
QByteArray qbytes(int which) {
    const Bytes& b = bytesOf(which).asBytes();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

void BM_QCborDecode(benchmark::State& state) {
    QByteArray b = qbytes(static_cast<int>(state.range(0)));
    QCborParserError error;
    for (auto _ : state) benchmark::DoNotOptimize(QCborValue::fromCbor(b, &error));
    // The error is overwritten in each round, but the input is the same each time, so the last one
    // speaks for all. A refused row gets a label and no byte rate.
    if (error.error != QCborError::NoError) state.SetLabel("refused: " + error.errorString().toStdString());
    else label(state);
}

void BM_QCborEncode(benchmark::State& state) {
    QCborParserError error;
    // Reading happens once, before the timing. If it fails the loop still runs on whatever value
    // came back, and the label then says that the row's time stands for no encoding.
    QCborValue v = QCborValue::fromCbor(qbytes(static_cast<int>(state.range(0))), &error);
    for (auto _ : state) benchmark::DoNotOptimize(v.toCbor());
    if (error.error != QCborError::NoError) state.SetLabel("refused on reading: nothing to encode");
    else label(state);
}

// libcbor refuses nesting past its own limit; such rows are labelled, never timed as work done.
std::string libcborRefusal(const cbor_load_result& result) {
    // An empty string means success, and the callers test for just that. The return after the
    // switch covers a code outside the listed ones.
    switch (result.error.code) {
    case CBOR_ERR_NONE: return {};
    case CBOR_ERR_MEMERROR: return "refused: out of memory or nesting too deep";
    case CBOR_ERR_NOTENOUGHDATA: return "refused: not enough data";
    case CBOR_ERR_NODATA: return "refused: no data";
    case CBOR_ERR_MALFORMATED: return "refused: malformed";
    case CBOR_ERR_SYNTAXERROR: return "refused: syntax error";
    }
    return "refused";
}

// Returns either an item whose one reference the caller must release, or null with a non-empty
// refusal. The two lines after the load force every outcome into one of these forms, so a caller
// may test either of them.
cbor_item_t* libcborLoad(const Bytes& b, std::string& refusal) {
    cbor_load_result result;
    cbor_item_t* item = cbor_load(b.data(), b.size(), &result);
    refusal = libcborRefusal(result);
    if (!item && refusal.empty()) refusal = "refused";
    // cbor_decref sets the pointer to null when it drops the last reference, so the return below
    // hands back null and not a freed item.
    if (!refusal.empty() && item) cbor_decref(&item);
    return item;
}

void BM_LibcborDecode(benchmark::State& state) {
    const Bytes& b = bytesOf(static_cast<int>(state.range(0))).asBytes();
    std::string refusal;
    for (auto _ : state) {
        cbor_item_t* item = libcborLoad(b, refusal);
        benchmark::DoNotOptimize(item);
        // The release is part of the timed work. That matches the other decoders, whose results
        // are destroyed within each round as well.
        if (item) cbor_decref(&item);
    }
    if (!refusal.empty()) state.SetLabel(refusal);
    else label(state);
}

void BM_LibcborEncode(benchmark::State& state) {
    const Bytes& b = bytesOf(static_cast<int>(state.range(0))).asBytes();
    std::string refusal;
    cbor_item_t* item = libcborLoad(b, refusal);
    for (auto _ : state) {
        if (!item) continue;  // refused on reading: the row is labelled, not timed as work
        unsigned char* buffer = nullptr;
        std::size_t capacity = 0;
        // The call allocates a new buffer in each round, which the caller owns and must free. The
        // allocation and the free are therefore both in the time.
        std::size_t written = cbor_serialize_alloc(item, &buffer, &capacity);
        benchmark::DoNotOptimize(written);
        free(buffer);
    }
    // Leaving here also keeps the null item away from cbor_decref, which expects a real one.
    if (!item) {
        state.SetLabel(refusal + " on reading: nothing to encode");
        return;
    }
    cbor_decref(&item);
    label(state);
}

// Argument 0 is the note and 1 the chain, in all six rows.
BENCHMARK(BM_ProgramsEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramsDecodeWithCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCborDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCborEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcborDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcborEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Stored notes: the editor's note of plain paragraphs, in its canonical spelling, as the store
// keeps it. 1,000 paragraphs are about 100 KiB.

std::string sentence(int i) {
    // The sentence is pasted between double quotes in the note's text, so it must not contain a
    // quote itself.
    return "Paragraph " + std::to_string(i) + " holds a sentence of ordinary length, enough to wrap once.";
}

// Goes the whole way from text to stored bytes: the note is written as Velto text, parsed, lifted
// out of the parser's answer, put into canonical spelling and encoded.
Bytes storedNote(int paragraphs) {
    std::string text = R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  content [ )";
    for (int i = 0; i < paragraphs; ++i) {
        // The separator comes before each paragraph except the first, so the list has no trailing
        // comma.
        text += std::string(i ? ", " : "") + R"({ block :paragraph, content [ ")" + sentence(i) + R"(" ] })";
    }
    text += " ]\n}\n";
    const Value parsed = text::run(Value::list({Value::text("parse"), Value::text(text)}));
    // These positions follow the shape of the parse program's answer down to the note's value, and
    // they have to change along with that shape.
    const Value note = parsed.items().at(2).items().at(0).items().at(1).items().at(0).items().at(1);
    const Value canonical = rich_document::runSpelling(Value::list({Value::text("canonical"), note}));
    return encoder::run(canonical).asBytes();
}

// The stored note of `paragraphs` in a file of its own, written once per run.
const std::string& noteFile(int paragraphs) {
    // An empty path marks a note not yet written, since looking up a new count inserts an empty
    // string. Entries of a std::map stay where they are when others are added, so the returned
    // reference remains valid.
    static std::map<int, std::string> files;
    auto& path = files[paragraphs];
    if (path.empty()) {
        // The process id in the name keeps two runs at the same time from sharing a file.
        path = (std::filesystem::temp_directory_path() /
                ("oskel-codec-bench-" + std::to_string(getpid()) + "-" + std::to_string(paragraphs) + ".cbor"))
                   .string();
        const Bytes b = storedNote(paragraphs);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before another process opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    return path;
}

// The counts must match the arguments of the stored-note benchmarks, and the name must be put
// together just as in noteFile. The error code overload lets a file that a filtered run never
// wrote pass without an exception.
void removeNoteFiles() {
    for (int paragraphs : {1000, 10000, 100000}) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::temp_directory_path() /
                                    ("oskel-codec-bench-" + std::to_string(getpid()) + "-" + std::to_string(paragraphs) + ".cbor"),
                                ignored);
    }
}

Bytes readFile(const std::string& path) {
    // Opening at the end makes tellg give the file's size, which sizes the buffer in one go. The
    // path has to name a readable file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes b(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
}

void noteLabel(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.counters["stored_KiB"] = static_cast<double>(bytes) / 1024;
}

// Decoding a stored note as the app does (the decoder's entry, with its exchange), beside the
// same bytes read by QCborValue and libcbor.
void BM_NoteDecode(benchmark::State& state) {
    const Value b = Value::bytes(readFile(noteFile(static_cast<int>(state.range(0)))));
    // This goes through decoder::run, while the 1 MiB rows above call f_decode directly, so the
    // two timings do not cover the same steps.
    for (auto _ : state) benchmark::DoNotOptimize(decoder::run(b));
    noteLabel(state, b.asBytes().size());
}

void BM_QCborNoteDecode(benchmark::State& state) {
    const Bytes b = readFile(noteFile(static_cast<int>(state.range(0))));
    const QByteArray q(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    for (auto _ : state) benchmark::DoNotOptimize(QCborValue::fromCbor(q));
    noteLabel(state, b.size());
}

void BM_LibcborNoteDecode(benchmark::State& state) {
    const Bytes b = readFile(noteFile(static_cast<int>(state.range(0))));
    std::string refusal;
    for (auto _ : state) {
        cbor_item_t* item = libcborLoad(b, refusal);
        benchmark::DoNotOptimize(item);
        if (item) cbor_decref(&item);
    }
    if (!refusal.empty()) state.SetLabel(refusal);
    noteLabel(state, b.size());
}

BENCHMARK(BM_NoteDecode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCborNoteDecode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcborNoteDecode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Memory. A fresh child reads its resident set, reads the stored note from its file and holds
// it as `which` says (the program value the decoder builds, with the bytes let go; that value and
// its program form beside it, as an editor holds an open note; the bytes themselves; or a
// QCborValue, with the bytes let go), reads the resident set again and prints both.
std::int64_t residentBytes() {
    // The first two fields of statm are the total and the resident size in pages, so the first is
    // read only to get past it. With pages of 4096 bytes, 2500 resident pages come to 10,240,000
    // bytes.
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

int measureChild(const std::string& argument) {
    // Only the first colon separates the two parts, so a path may contain more of them.
    const auto colon = argument.find(':');
    const std::string which = argument.substr(0, colon);
    const std::string path = argument.substr(colon + 1);
    const std::int64_t before = residentBytes();
    // These live outside the branches because whatever is to be measured must still be held when
    // the resident set is read the second time. Moving one into its branch would free it too
    // early.
    Value value, native;
    Bytes raw;
    QCborValue qcbor;
    std::size_t stored = 0;
    if (which == "value" || which == "native") {
        // The stored bytes belong to this block and are released at its end, before the second
        // reading. Pages that the allocator keeps after the release still count as resident.
        Value b = Value::bytes(readFile(path));
        stored = b.asBytes().size();
        value = decoder::run(b);
        if (which == "native") native = toNative(value);
    } else if (which == "qcbor") {
        const Bytes b = readFile(path);
        stored = b.size();
        qcbor = QCborValue::fromCbor(QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    } else {
        // Any other word ends up here, "bytes" among them.
        raw = readFile(path);
        stored = raw.size();
    }
    const std::int64_t after = residentBytes();
    const auto slabs = detail::slabCountsOfThisThread();
    // The parent reads these five numbers back with sscanf, so their order and number must agree
    // with the format in residentGrowth.
    std::printf("%lld %lld %zu %zu %zu\n", static_cast<long long>(before), static_cast<long long>(after), stored,
                slabs.slabs, slabs.blocks);
    return 0;
}

// Path of the running program, set by main before any benchmark runs, so that residentGrowth can
// start the same program again as its child.
std::string self;

void residentGrowth(benchmark::State& state, const char* which) {
    const int paragraphs = static_cast<int>(state.range(0));
    // Fetched before the loop, so that the file exists when the child starts and writing it is not
    // timed.
    const std::string& path = noteFile(paragraphs);
    for (auto _ : state) {
        const auto run = bench_support::runSelf(self, std::string("--measure-memory=") + which + ":" + path);
        long long before = 0, after = 0;
        std::size_t stored = 0, slabs = 0, blocks = 0;
        // A child that did not run, an incomplete line and a stored size of zero all count as
        // failure. The last test also protects the division by stored below.
        if (!run || std::sscanf(run->out.c_str(), "%lld %lld %zu %zu %zu", &before, &after, &stored, &slabs, &blocks) != 5 ||
            stored == 0) {
            state.SkipWithError("the measuring process failed");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
        state.counters["stored_KiB"] = static_cast<double>(stored) / 1024;
        // If the child grows from 10,240,000 to 11,264,000 bytes for 102,400 stored ones,
        // grown_KiB is 1000 and x_stored is 10.
        state.counters["grown_KiB"] = static_cast<double>(after - before) / 1024;
        state.counters["x_stored"] = static_cast<double>(after - before) / static_cast<double>(stored);
        state.counters["B_per_paragraph"] = static_cast<double>(after - before) / paragraphs;
        // Counts each slab as 64 KiB, so the factor has to follow the slab size of the runtime.
        state.counters["slab_KiB"] = static_cast<double>(slabs) * 64;
        state.counters["blocks"] = static_cast<double>(blocks);
    }
}

void BM_ResidentNoteValue(benchmark::State& state) { residentGrowth(state, "value"); }
void BM_ResidentNoteValueAndProgramForm(benchmark::State& state) { residentGrowth(state, "native"); }
void BM_ResidentNoteBytes(benchmark::State& state) { residentGrowth(state, "bytes"); }
void BM_ResidentNoteQCborValue(benchmark::State& state) { residentGrowth(state, "qcbor"); }
// One iteration is one child process. The reported time is that of starting and running the child,
// and the result of interest is in the counters.
BENCHMARK(BM_ResidentNoteValue)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentNoteValueAndProgramForm)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentNoteBytes)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResidentNoteQCborValue)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    self = bench_support::selfPath(argv[0]);
    const std::string prefix = "--measure-memory=";
    // The child's mode is checked before the benchmark library sees the arguments, and it returns
    // without running any benchmark. From "--measure-memory=value:/tmp/a.cbor" the child gets
    // "value:/tmp/a.cbor".
    if (argc == 2 && std::string(argv[1]).rfind(prefix, 0) == 0) return measureChild(std::string(argv[1]).substr(prefix.size()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The files are shared between benchmarks, so they can go only after the last one. The child
    // returns earlier and never gets here.
    removeNoteFiles();
    return 0;
}
