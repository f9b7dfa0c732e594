// The graphic program over scenes of 10^3 to 10^5 named paths holding 10^6 path ops in total,
// the exact comparison and grid test beside GMP's rational comparison, and tick counts at
// exponents up to 10^12.

#include <benchmark/benchmark.h>

#include <gmpxx.h>

#include <random>
#include <string>

#include "programs/graphics/graphic.hpp"
#include "programs/graphics/numbers.hpp"
#include "programs/runtime/node.hpp"
#include "../../programs/src/graphics/ticks.hpp"

namespace {

using namespace programs;

Value text(std::string_view s) { return node::text(s); }
Value sym(std::string_view s) { return node::tagged("70100", text(s)); }
Value integer(long long v) { return node::integer(std::to_string(v)); }
Value map(std::vector<std::pair<std::string, Value>> entries) {
    List pairs;
    for (auto& [k, v] : entries) pairs.push_back(node::pair(text(k), v));
    return node::map(std::move(pairs));
}

// The total stays at a million ops while the number of paths varies: 1000 paths get 1000 ops each,
// 100000 paths get 10. The count should divide 1000000, or the remainder is lost.
Value graphicBlock(long primitives) {
    const long opsEach = 1000000 / primitives;
    std::string opsHex(static_cast<std::size_t>(opsEach) * 2, '0');
    // Each op takes two hex digits. Setting the second digit of all but the first gives one opcode
    // 0 followed by 1s: four ops read 00010101.
    for (long i = 1; i < opsEach; ++i) opsHex[static_cast<std::size_t>(i) * 2 + 1] = '1';
    // Eight hex digits, or four bytes, per op: two coordinates of two bytes each, matching the
    // arity of 2 that context() gives both opcodes.
    const std::string coordsHex(static_cast<std::size_t>(opsEach) * 2 * 4, '0');
    List scene;
    auto name = [](long i) {
        std::string n = std::to_string(i);
        n.insert(n.begin(), 'p');
        return text(n);
    };
    // Path i is clipped by its mirror image in the list, so with 1000 paths p0 names p999. With an
    // even count no path names itself, and half of the references point forward.
    for (long i = 0; i < primitives; ++i) {
        scene.push_back(map({{"role", sym("path")},
                             {"name", name(i)},
                             {"ops", node::tagged("64", node::bytesHex(opsHex))},
                             {"coords", node::tagged("65", node::bytesHex(coordsHex))},
                             {"opacity", node::tagged("4", node::seq({integer(-1), integer(5)}))},
                             {"clip", map({{"paths", node::seq({name(primitives - 1 - i)})}})}}));
    }
    return map({{"scene", node::seq(std::move(scene))}, {"precision", map({{"coordinate", integer(1)}})}});
}

// Supplies the tables for the block: rows for opcodes 0 and 1, the only two that graphicBlock
// writes.
Value context() {
    auto row = [](long code, long arity) { return map({{"code", integer(code)}, {"arity", integer(arity)}}); };
    return map({{"tables", map({{"path-opcodes", node::seq({row(0, 2), row(1, 2)})},
                                {"coordinate-keys", node::seq({map({{"holder", sym("space")}, {"keys", node::seq({sym("x")})}})})}})}});
}

void GraphicProgram(benchmark::State& state) {
    const Value block = graphicBlock(state.range(0));
    const Value ctx = context();
    std::size_t findings = 0;
    // The count from the last iteration is reported as a counter, not checked, so read it beside
    // the time to see what the program found.
    for (auto _ : state) findings = graphics::f_pg_graphic(block, ctx).items().size();
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(GraphicProgram)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Two numbers of `digits` digits whose exponents lie `gap` apart, as exact decimals and as rationals.
struct Pair {
    Value a, b;
    mpq_class qa, qb;
};
// Builds m × 10^-gap and m + 1 in both forms. The seed depends only on the arguments, so the exact
// and the GMP benchmarks compare the same numbers.
Pair numbers(long digits, long gap) {
    std::mt19937_64 rng(static_cast<unsigned long>(digits * 31 + gap));
    std::string s(static_cast<std::size_t>(digits), '1');
    // Digits run from 1 to 9, so the number has its full length and no trailing zeros to strip.
    for (auto& c : s) c = static_cast<char>('1' + rng() % 9);
    const mpz_class m(s);
    // These lists hold the mantissa first and the exponent second, the reverse of the tag 4
    // opacity above.
    Pair p{Value::list({Value::integer(m), Value::integer(-gap)}), Value::list({Value::integer(m + 1), Value::integer(0)}), {}, {}};
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(gap));
    p.qa = mpq_class(m, scale);
    // GMP's rational functions expect lowest terms, and m may share a factor of 2 or 5 with the
    // power of ten.
    p.qa.canonicalize();
    p.qb = mpq_class(m + 1);
    return p;
}

void ExactCompare(benchmark::State& state) {
    const Pair p = numbers(state.range(0), state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(graphics::f_gr_cmp(p.a, p.b));
}
void GmpRationalCompare(benchmark::State& state) {
    const Pair p = numbers(state.range(0), state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(mpq_cmp(p.qa.get_mpq_t(), p.qb.get_mpq_t()));
}
void GridTest(benchmark::State& state) {
    const Pair p = numbers(state.range(0), state.range(1));
    // The grid step is 3 × 10^-2 = 0.03.
    const Value grid = Value::list({Value::integer(3), Value::integer(-2)});
    for (auto _ : state) benchmark::DoNotOptimize(graphics::f_gr_on_grid(p.a, grid));
}
// Each pair is digits, then exponent gap. In the last one the rational form starts from a
// denominator of 100001 digits, while the exact form stores just the exponent -100000.
BENCHMARK(ExactCompare)->Args({1, 0})->Args({100, 50})->Args({1000, 500})->Args({1000, 100000});
BENCHMARK(GmpRationalCompare)->Args({1, 0})->Args({100, 50})->Args({1000, 500})->Args({1000, 100000});
BENCHMARK(GridTest)->Args({1, 0})->Args({100, 50})->Args({1000, 500})->Args({1000, 100000});

// Counts from 10^-e to 1 at rate 30. With e = 10^12, writing out the power would take a trillion
// digits, so the start is given only as mantissa and exponent.
void TickCount(benchmark::State& state) {
    const long e = state.range(0);
    const Value start = Value::list({Value::integer(1), Value::integer(-e)});
    const Value end = Value::list({Value::integer(1), Value::integer(0)});
    const Value rate = Value::list({Value::integer(30), Value::integer(0)});
    for (auto _ : state) benchmark::DoNotOptimize(graphics::ticks::countTicks(start, end, rate));
}
BENCHMARK(TickCount)->Arg(10)->Arg(1000)->Arg(1000000000000L);

}  // namespace

BENCHMARK_MAIN();
