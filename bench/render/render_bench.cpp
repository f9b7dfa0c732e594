// The graphic drawing program on scenes of 1,000 and 10,000 primitives and a 200-deep group
// chain, for both operations. Each primitive is a rectangle or a path with a fill and a stroke.

#include <benchmark/benchmark.h>

#include <string>

#include "programs/render/graphic_draw.hpp"
#include "support/nodes.hpp"

namespace {

using namespace programs;
using namespace programs::testing;

// Odd numbers give a path with a fill, even ones a scaled rectangle with a stroke, so a flat scene
// alternates the two. The paths are all alike, while a rectangle's x, y and shift follow its
// number.
Value primitive(long i) {
    const Value fill = TM({{"paint", Sym("accent")}, {"opacity", Dec(-1, 5)}});
    if (i % 2) {
        return TM({{"role", Sym("path")}, {"ops", Typed(64, "00010305")}, {"coords", Typed(73, "000a0014001e0028fff60005000100020003")},
                   {"fill", fill}});
    }
    return TM({{"role", Sym("rect")}, {"x", I(i)}, {"y", Dec(-2, i * 7)}, {"width", I(10)}, {"height", I(5)},
               {"transform", TM({{"a", Dec(-1, 15)}, {"d", Dec(-1, 15)}, {"e", I(i)}})}, {"stroke", TM({{"width", I(2)}})}});
}

// Numbering starts at 0, so 1,000 primitives are 500 rectangles and 500 paths, beginning with a
// rectangle.
Value flatScene(long count) {
    List items;
    for (long i = 0; i < count; ++i) items.push_back(primitive(i));
    return TM({{"precision", TM({{"coordinate", Dec(-1, 5)}})}, {"scene", node::seq(std::move(items))}});
}

// Built from the inside out: each turn wraps what exists so far as the only child of a new group.
// A depth of 200 thus gives 200 nested transforms around a single rectangle, and a depth of 0
// leaves the rectangle bare.
Value chainScene(int depth) {
    Value v = primitive(0);
    for (int i = 0; i < depth; ++i) {
        v = TM({{"role", Sym("group")}, {"transform", TM({{"a", Dec(-1, 11)}, {"b", Dec(-2, 3)}, {"c", Dec(-2, -3)}, {"d", Dec(-1, 11)}, {"e", I(1)}})},
                {"children", S({v})}});
    }
    return TM({{"scene", S({v})}});
}

// The request, operation name first and scene second, is made before the loop, so building the
// scene is not timed.
void run(benchmark::State& state, const Value& scene, const char* op) {
    const Value request = Value::list({Value::text(op), scene});
    for (auto _ : state) benchmark::DoNotOptimize(render::graphic_draw::f_graphic_draw(request));
}

void BM_Draw(benchmark::State& state) { run(state, flatScene(state.range(0)), "draw"); }
void BM_Transcript(benchmark::State& state) { run(state, flatScene(state.range(0)), "transcript"); }
void BM_DrawChain(benchmark::State& state) { run(state, chainScene(static_cast<int>(state.range(0))), "draw"); }
void BM_TranscriptChain(benchmark::State& state) { run(state, chainScene(static_cast<int>(state.range(0))), "transcript"); }

BENCHMARK(BM_Draw)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transcript)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The argument is the nesting depth here, not a number of primitives.
BENCHMARK(BM_DrawChain)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptChain)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
