// The programs' codec beside QCborValue and libcbor, on the same bytes.

#include <benchmark/benchmark.h>
#include <cbor.h>

#include <QByteArray>
#include <QCborValue>

#include "programs/codec/codec.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

// A note body of about 1 MiB: paragraphs of annotated runs, with ids, marks and the odd number.
Value noteTree() {
    List blocks;
    std::size_t size = 0;
    for (int i = 0; size < (1u << 20); ++i) {
        std::string id = "b_" + std::to_string(100000 + i);
        List runs;
        runs.push_back(node::text("The quick brown fox jumps over the lazy dog, paragraph " + std::to_string(i) + ". "));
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

Value chainTree() {
    Value at = node::integer("0");
    for (std::size_t i = 0; i < kCodecDepthLimit; ++i) at = node::seq({at});
    return at;
}

const Value& tree(int which) {
    static const Value note = noteTree();
    static const Value chain = chainTree();
    return which == 0 ? note : chain;
}

const Value& bytesOf(int which) {
    static const Value note = encoder::f_encode(tree(0));
    static const Value chain = encoder::f_encode(tree(1));
    return which == 0 ? note : chain;
}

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

QByteArray qbytes(int which) {
    const Bytes& b = bytesOf(which).asBytes();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

void BM_QCborDecode(benchmark::State& state) {
    QByteArray b = qbytes(static_cast<int>(state.range(0)));
    QCborParserError error;
    for (auto _ : state) benchmark::DoNotOptimize(QCborValue::fromCbor(b, &error));
    if (error.error != QCborError::NoError) state.SetLabel("refused: " + error.errorString().toStdString());
    else label(state);
}

void BM_QCborEncode(benchmark::State& state) {
    QCborParserError error;
    QCborValue v = QCborValue::fromCbor(qbytes(static_cast<int>(state.range(0))), &error);
    for (auto _ : state) benchmark::DoNotOptimize(v.toCbor());
    if (error.error != QCborError::NoError) state.SetLabel("refused on reading: nothing to encode");
    else label(state);
}

// libcbor refuses nesting past its own limit; such rows are labelled, never timed as work done.
std::string libcborRefusal(const cbor_load_result& result) {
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

cbor_item_t* libcborLoad(const Bytes& b, std::string& refusal) {
    cbor_load_result result;
    cbor_item_t* item = cbor_load(b.data(), b.size(), &result);
    refusal = libcborRefusal(result);
    if (!item && refusal.empty()) refusal = "refused";
    if (!refusal.empty() && item) cbor_decref(&item);
    return item;
}

void BM_LibcborDecode(benchmark::State& state) {
    const Bytes& b = bytesOf(static_cast<int>(state.range(0))).asBytes();
    std::string refusal;
    for (auto _ : state) {
        cbor_item_t* item = libcborLoad(b, refusal);
        benchmark::DoNotOptimize(item);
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
        std::size_t written = cbor_serialize_alloc(item, &buffer, &capacity);
        benchmark::DoNotOptimize(written);
        free(buffer);
    }
    if (!item) {
        state.SetLabel(refusal + " on reading: nothing to encode");
        return;
    }
    cbor_decref(&item);
    label(state);
}

BENCHMARK(BM_ProgramsEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramsDecodeWithCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCborDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCborEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcborDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcborEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
