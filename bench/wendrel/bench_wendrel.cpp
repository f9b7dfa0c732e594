// Reading a board listing answer of about 1 MiB through the Wendrel JSON boundary (to Velto values,
// with order, repeated keys and number classes kept) beside a plain RapidJSON DOM parse of the
// same bytes that checks UTF-8 as a client must; and writing a request body back.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <map>
#include <random>
#include <string>

#include "wendrel/json_boundary.hpp"

namespace {

// {"boards":[{id, revision, title, role, parentId, cardCount, score}...],"next":"..."} of about `size` bytes.
std::string makeListing(std::size_t size) {
    std::mt19937 random(11);
    const char* words[] = {"Plan", "Ideas", "Draft", "Review", "Notes", "Meeting", "Budget", "Sketch", "Todo", "Trip"};
    const char* roles[] = {"owner", "edit", "comment", "view"};
    std::string out = R"({"boards":[)";
    for (int i = 0; out.size() + 200 < size; ++i) {
        if (i > 0) out += ',';
        out += R"({"id":"b)" + std::to_string(100000 + i) + R"(","revision":"rev-)" + std::to_string(random()) +
               R"(","title":")" + words[random() % 10] + " " + words[random() % 10] + " \u00e9t\u00e9" +
               R"(","role":")" + roles[random() % 4] + R"(","parentId":)" +
               (i % 3 == 0 ? std::string("null") : "\"b" + std::to_string(100000 + i / 3) + "\"") +
               R"(,"cardCount":)" + std::to_string(random() % 500) + R"(,"score":)" +
               std::to_string(static_cast<double>(random() % 100000) / 7.0) + "}";
    }
    out += R"(],"next":"cur-8f3a2c"})";
    return out;
}

const std::string& listing(std::size_t size = 1u << 20) {
    static std::map<std::size_t, std::string> listings;
    std::string& bytes = listings[size];
    if (bytes.empty()) bytes = makeListing(size);
    return bytes;
}

// Listings of 1 MiB, 100 KiB and 10 KiB, the largest first: what a decode costs depends on what
// the C library's allocator learned from earlier ones (a large block given back raises the size
// it maps on its own and the free memory it keeps), and the 1 MiB rows keep the conditions they
// were always measured in.
void sizes(benchmark::internal::Benchmark* b) {
    for (const int size : {1 << 20, 100 << 10, 10 << 10}) b->Arg(size);
}

void BM_WendrelBoundaryDecode(benchmark::State& state) {
    const std::string& bytes = listing(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        velto::VValuePtr value = oskel::decodeWendrelJson(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WendrelBoundaryDecode)->Apply(sizes)->Unit(benchmark::kMillisecond);

// One object of `keys` members {"k0":0,"k1":1,...}: the cost of the repeated-key check, which
// must grow with the reply's size and no faster.
void BM_WendrelBoundaryDecodeKeys(benchmark::State& state) {
    static std::map<std::int64_t, std::string> objects;
    std::string& bytes = objects[state.range(0)];
    if (bytes.empty()) {
        bytes.push_back('{');
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            if (i > 0) bytes += ',';
            // (Appending, not prefix + text: g++ 12 warns falsely about the latter.)
            bytes += "\"k";
            bytes += std::to_string(i);
            bytes += "\":";
            bytes += std::to_string(i % 1000);
        }
        bytes += '}';
    }
    for (auto _ : state) {
        velto::VValuePtr value = oskel::decodeWendrelJson(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WendrelBoundaryDecodeKeys)->Arg(1'000'000)->Arg(100'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDomParse(benchmark::State& state) {
    const std::string& bytes = listing(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
        if (document.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RapidJsonDomParse)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_WendrelBoundaryEncode(benchmark::State& state) {
    const velto::VValuePtr value = oskel::decodeWendrelJson(listing());
    const auto& map = *value->as<velto::VMap>();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string json = oskel::encodeWendrelJson(map);
        size = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WendrelBoundaryEncode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
