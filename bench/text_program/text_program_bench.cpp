#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "programs/text/text_program.hpp"
#include "velto/text.hpp"

namespace {

// A note-like document of about `bytes` that both readers accept.
std::string makeDocument(std::size_t bytes) {
    std::string t = "%velto 0 app/bench\n\n";
    for (int i = 0; t.size() < bytes; ++i) {
      std::string n = std::to_string(i);
      t += "block" + n + " {\n";
      t += "  id @b" + n + "\n";
      t += "  kind :paragraph\n";
      t += "  text \"Paragraph " + n + " with some words of ordinary prose, a comma, and \\\"quotes\\\".\"\n";
      t += "  weight " + std::to_string(i % 977) + ".25\n";
      t += "  scale 1.5f\n";
      t += "  flags [true, false, null]\n";
      t += "  runs [\n";
      t += "    { at " + n + ", len 12, style :bold }\n";
      t += "    { at " + std::to_string(i + 12) + ", len 3, style :italic, link -> @b" + std::to_string(i / 2) + " }\n";
      t += "  ]\n";
      t += "}\n";
    }
    return t;
}

// One document per size, built once.
const std::string& document(int64_t bytes) {
  static std::map<int64_t, std::string> made;
  auto it = made.find(bytes);
  if (it == made.end()) it = made.emplace(bytes, makeDocument(static_cast<std::size_t>(bytes))).first;
  return it->second;
}

void programParse(benchmark::State& state) {
  programs::Value text = programs::Value::text(document(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(programs::text::f_tx_parse(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(state.range(0)).size()));
}

void programFormat(benchmark::State& state) {
  programs::Value parsed = programs::text::f_tx_parse(programs::Value::text(document(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(programs::text::f_tx_format(parsed));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(state.range(0)).size()));
}

// The library lexes the whole text into one vector of tokens first (136 bytes each, about 216,000
// at 1 MiB). Past 32 MiB of capacity the allocator maps that vector afresh on every parse, so its
// 1 MiB time is mostly page faults; smaller sizes pay the same when run first in the process.
// With GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=2000000000 the memory
// is kept and it parses at the same rate per byte at every size.
void libraryParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velto::parse(document(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(state.range(0)).size()));
}

void libraryFormat(benchmark::State& state) {
  velto::VeltoDocument doc = velto::parse(document(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velto::formatDocument(doc));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document(state.range(0)).size()));
}

BENCHMARK(programParse)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(libraryParse)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(programFormat)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(libraryFormat)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
