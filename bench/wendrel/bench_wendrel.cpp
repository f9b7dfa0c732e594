// Reading a board listing answer of about 1 MiB through the Wendrel JSON boundary (to Velto values,
// with order, repeated keys and number classes kept) beside a plain RapidJSON DOM parse of the
// same bytes that checks UTF-8 as a client must; and writing a request body back.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../support/child_process.hpp"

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
const std::string& manyKeys(std::int64_t keys) {
    static std::map<std::int64_t, std::string> objects;
    std::string& bytes = objects[keys];
    if (bytes.empty()) {
        bytes.push_back('{');
        for (std::int64_t i = 0; i < keys; ++i) {
            if (i > 0) bytes += ',';
            // (Appending, not prefix + text: g++ 12 warns falsely about the latter.)
            bytes += "\"k";
            bytes += std::to_string(i);
            bytes += "\":";
            bytes += std::to_string(i % 1000);
        }
        bytes += '}';
    }
    return bytes;
}

void BM_WendrelBoundaryDecodeKeys(benchmark::State& state) {
    const std::string& bytes = manyKeys(state.range(0));
    for (auto _ : state) {
        velto::VValuePtr value = oskel::decodeWendrelJson(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WendrelBoundaryDecodeKeys)->Arg(1'000'000)->Arg(100'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The same objects through a plain DOM parse, which neither keeps order nor looks for repeats.
void BM_RapidJsonDomParseKeys(benchmark::State& state) {
    const std::string& bytes = manyKeys(state.range(0));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
        if (document.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RapidJsonDomParseKeys)->Arg(1'000'000)->Arg(100'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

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

// The first decode of a 1 MiB listing in a process, as a user meets it: a child process reads the reply's
// bytes into one buffer and decodes them once (wall and CPU time), then decodes them 5 times more, whose
// median is the steady decode; the rows give the medians of 5 children, with the ratio.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Page faults the calling thread has taken so far (each first touch of a page of fresh memory).
long threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

template <class Decode>
int measureFirst(const std::string& path, Decode&& decode) {
    // Read into one buffer of the reply's size, as a reply of announced length arrives.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    if (bytes.empty() || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return 1;
    using Clock = std::chrono::steady_clock;
    long faults = 0;
    auto timed = [&](double& cpu) {
        const long faultsBegun = threadFaults();
        const Clock::time_point begun = Clock::now();
        const double cpuBegun = threadCpuMs();
        if (!decode(bytes)) return -1.0;
        cpu = threadCpuMs() - cpuBegun;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
        faults = threadFaults() - faultsBegun;
        return ms;
    };
    double firstCpu = 0, cpu = 0;
    const double first = timed(firstCpu);
    const long firstFaults = faults;
    std::vector<double> steady, steadyCpu;
    std::vector<long> steadyFaults;
    for (int i = 0; i < 5; ++i) {
        steady.push_back(timed(cpu));
        steadyCpu.push_back(cpu);
        steadyFaults.push_back(faults);
    }
    std::sort(steady.begin(), steady.end());
    std::sort(steadyCpu.begin(), steadyCpu.end());
    std::sort(steadyFaults.begin(), steadyFaults.end());
    if (first < 0 || steady.front() < 0) return 1;
    std::printf("%f %f %f %f %ld %ld\n", first, firstCpu, steady[2], steadyCpu[2], firstFaults, steadyFaults[2]);
    return 0;
}

int measureChild(const std::string& what) {
    const std::size_t colon = what.find(':');
    const std::string decoder = what.substr(0, colon), path = what.substr(colon + 1);
    if (decoder == "wendrel")
        return measureFirst(path, [](const std::string& bytes) {
            velto::VValuePtr value = oskel::decodeWendrelJson(bytes);
            benchmark::DoNotOptimize(value);
            return value != nullptr;
        });
    return measureFirst(path, [](const std::string& bytes) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(document);
        return !document.HasParseError();
    });
}

std::string self;

// The children of one decoder: each one's first and steady decode (wall and CPU ms) and page faults.
struct FirstDecodes {
    std::vector<double> first, firstCpu, steady, steadyCpu, firstFaults, steadyFaults;

    bool run(const char* decoder, const std::string& path) {
        const auto child = bench_support::runSelf(self, std::string("--first-decode=") + decoder + ":" + path);
        double f = 0, fc = 0, s = 0, sc = 0, ff = 0, sf = 0;
        if (!child || std::sscanf(child->out.c_str(), "%lf %lf %lf %lf %lf %lf", &f, &fc, &s, &sc, &ff, &sf) != 6) return false;
        first.push_back(f);
        firstCpu.push_back(fc);
        steady.push_back(s);
        steadyCpu.push_back(sc);
        firstFaults.push_back(ff);
        steadyFaults.push_back(sf);
        return true;
    }

    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    void report(benchmark::State& state, const std::string& prefix) const {
        if (first.empty()) return;
        state.counters[prefix + "first_ms"] = median(first);
        state.counters[prefix + "first_cpu_ms"] = median(firstCpu);
        state.counters[prefix + "steady_ms"] = median(steady);
        state.counters[prefix + "steady_cpu_ms"] = median(steadyCpu);
        state.counters[prefix + "first_x_steady"] = median(first) / median(steady);
        state.counters[prefix + "first_faults"] = median(firstFaults);
        state.counters[prefix + "steady_faults"] = median(steadyFaults);
    }
};

// The reply's bytes in a file of their own for the children, removed afterwards.
struct ListingFile {
    std::string path = "/tmp/bench_wendrel_listing_" + std::to_string(getpid()) + ".json";
    explicit ListingFile(std::size_t size = 1u << 20) { std::ofstream(path, std::ios::binary) << listing(size); }
    ~ListingFile() { std::remove(path.c_str()); }
};

void firstDecode(benchmark::State& state, const char* decoder) {
    const ListingFile file;
    FirstDecodes decodes;
    for (auto _ : state) {
        if (!decodes.run(decoder, file.path)) {
            state.SkipWithError("the measuring process failed");
            break;
        }
    }
    decodes.report(state, "");
}

void BM_WendrelBoundaryFirstDecode(benchmark::State& state) { firstDecode(state, "wendrel"); }
BENCHMARK(BM_WendrelBoundaryFirstDecode)->Iterations(5)->Unit(benchmark::kMillisecond);
void BM_RapidJsonFirstDomParse(benchmark::State& state) { firstDecode(state, "rapidjson"); }
BENCHMARK(BM_RapidJsonFirstDomParse)->Iterations(5)->Unit(benchmark::kMillisecond);

// Both decoders' children in one row, each round the two in a random order, so that neither meets
// the machine in another state; counters prefixed `wendrel_` and `rapidjson_`. The argument is the
// listing's size.
void BM_FirstDecodeBesideRapidJson(benchmark::State& state) {
    const ListingFile file(static_cast<std::size_t>(state.range(0)));
    static std::mt19937 random(76);
    FirstDecodes wendrel, rapidjson;
    for (auto _ : state) {
        const bool wendrelFirst = random() % 2 == 0;
        const bool ran = wendrelFirst ? wendrel.run("wendrel", file.path) && rapidjson.run("rapidjson", file.path)
                                      : rapidjson.run("rapidjson", file.path) && wendrel.run("wendrel", file.path);
        if (!ran) {
            state.SkipWithError("the measuring process failed");
            break;
        }
    }
    wendrel.report(state, "wendrel_");
    rapidjson.report(state, "rapidjson_");
}
BENCHMARK(BM_FirstDecodeBesideRapidJson)->Arg(1 << 20)->Arg(100 << 10)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    self = bench_support::selfPath(argv[0]);
    const std::string prefix = "--first-decode=";
    if (argc == 2 && std::string(argv[1]).rfind(prefix, 0) == 0) return measureChild(std::string(argv[1]).substr(prefix.size()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
