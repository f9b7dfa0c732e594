#include <benchmark/benchmark.h>

#include <string>

#include "programs/text/text_program.hpp"
#include "velto/text.hpp"

namespace {

// A note-like document of about 1 MiB that both readers accept.
const std::string& document() {
  static const std::string text = [] {
    std::string t = "%velto 0 app/bench\n\n";
    for (int i = 0; t.size() < (1u << 20); ++i) {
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
  }();
  return text;
}

void programParse(benchmark::State& state) {
  programs::Value text = programs::Value::text(document());
  for (auto _ : state) benchmark::DoNotOptimize(programs::text::f_tx_parse(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

void programFormat(benchmark::State& state) {
  programs::Value parsed = programs::text::f_tx_parse(programs::Value::text(document()));
  for (auto _ : state) benchmark::DoNotOptimize(programs::text::f_tx_format(parsed));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

void libraryParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velto::parse(document()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

void libraryFormat(benchmark::State& state) {
  velto::VeltoDocument doc = velto::parse(document());
  for (auto _ : state) benchmark::DoNotOptimize(velto::formatDocument(doc));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}

BENCHMARK(programParse)->Unit(benchmark::kMillisecond);
BENCHMARK(libraryParse)->Unit(benchmark::kMillisecond);
BENCHMARK(programFormat)->Unit(benchmark::kMillisecond);
BENCHMARK(libraryFormat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
