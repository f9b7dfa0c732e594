// The diagram program over 10^3 and 10^4 primitives in nested groups with 10^3 invariants, the
// sound program's finite test over the hex text of a 10-minute stereo float segment beside
// std::isfinite over the same samples, and a choreography of 10^4 actions over 100 performers.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../programs/src/graphics/sound_readers.hpp"
#include "programs/graphics/choreography.hpp"
#include "programs/graphics/diagram.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

Value text(std::string_view s) { return node::text(s); }
Value sym(std::string_view s) { return node::tagged("70100", text(s)); }
Value reference(std::string_view s) { return node::tagged("70103", text(s)); }
Value ident(std::string_view s) { return node::tagged("70102", text(s)); }
Value integer(long long v) { return node::integer(std::to_string(v)); }
// The exponent comes first, as in a tag 4 decimal fraction: decimal(-1, 5) is 0.5 and decimal(-2,
// 750) is 7.50.
Value decimal(long long exponent, long long mantissa) { return node::tagged("4", node::seq({integer(exponent), integer(mantissa)})); }
Value map(std::vector<std::pair<std::string, Value>> entries) {
    List pairs;
    for (auto& [k, v] : entries) pairs.push_back(node::pair(text(k), v));
    return node::map(std::move(pairs));
}
Value named(Value v, const std::string& name) { return node::tagged("70101", node::seq({node::seq({ident(name)}), v})); }
std::string numbered(char prefix, long i) {
    std::string s(1, prefix);
    s += std::to_string(i);
    return s;
}

// Mixes integers with decimals so that both number forms are read. For x = 20 the left edge is 205
// × 10^-1 = 20.5, and the height is 7.5.
Value rect(long x, long y) {
    return map({{"role", sym("rect")}, {"x", decimal(-1, x * 10 + 5)}, {"y", integer(y)}, {"width", integer(8)},
                {"height", decimal(-2, 750)}, {"fill", map({{"paint", sym("ink")}})}});
}

// Each top-level group holds ten primitives: four rectangles, a group of four more and a text.
Value diagramBlock(long primitives) {
    // A remainder is dropped, so 1005 primitives give 100 groups. The argument must be at least
    // ten, because the number of groups is used as a divisor below.
    const long groups = primitives / 10;
    List scene, nodes, order;
    // Groups start 20 units apart. The rightmost rectangle of group g ends at 20g + 3.5 + 8 = 20g
    // + 11.5, so neighbouring groups do not touch.
    for (long g = 0; g < groups; ++g) {
        List inner, outer;
        for (long k = 0; k < 4; ++k) inner.push_back(rect(g * 20 + k, k * 3));
        for (long k = 0; k < 4; ++k) outer.push_back(rect(g * 20 + k, 20 + k));
        outer.push_back(map({{"role", sym("group")}, {"children", node::seq(std::move(inner))}}));
        outer.push_back(map({{"role", sym("text")}, {"x", integer(g * 20)}, {"y", integer(40)}, {"size", integer(12)},
                             {"extent", map({{"width", integer(10)}, {"height", integer(12)}})}}));
        const std::string name = numbered('g', g);
        scene.push_back(named(map({{"role", sym("group")}, {"children", node::seq(std::move(outer))}}), name));
        nodes.push_back(node::pair(text(name), map({{"drawn-by", reference(name)}})));
        order.push_back(reference("nodes." + name));
    }
    // The fixed seed keeps the choice of groups the same from run to run.
    std::mt19937 rng(40);
    List invariants;
    static const char* kChecks[] = {"within", "no-overlap", "aligned", "ordered", "spacing", "contains"};
    for (long i = 0; i < 1000; ++i) {
        const std::string check = kChecks[i % 6];
        List of;
        // Draws are independent, so one invariant may name the same group twice or more.
        for (int k = 0; k < 3; ++k) of.push_back(reference(numbered('g', static_cast<long>(rng() % groups))));
        // Each invariant carries the keys for all six kinds of check, whichever it asks for. The
        // list is copied, not moved, because it is used for both "of" and "inner".
        invariants.push_back(map({{"check", sym(check)}, {"of", node::seq(of)}, {"on", sym("x")}, {"gap", integer(1)},
                                  {"tolerance", decimal(-1, 5)}, {"outer", reference("nodes.g0")}, {"inner", node::seq(of)}}));
    }
    // For 100 groups the width is 2020, while the last group starts at 1980 and its shapes end by
    // 1991.5. The lowest shape, the text, ends at 40 + 12 = 52 of 100.
    return map({{"space", map({{"width", integer(groups * 20 + 20)}, {"height", integer(100)}})},
                {"palette", map({{"ink", text("#102030")}})},
                {"scene", node::seq(std::move(scene))},
                {"nodes", node::map(std::move(nodes))},
                {"reading-order", node::seq(std::move(order))},
                {"invariants", node::seq(std::move(invariants))}});
}

void DiagramProgram(benchmark::State& state) {
    const Value block = diagramBlock(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(graphics::f_pg_diagram(block));
    // The rate is per primitive, which is exact because both registered sizes are multiples of
    // ten.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(DiagramProgram)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Ten minutes of stereo float samples at 24 kHz: 28.8 million samples, about 230 MB of hex.
struct Signal {
    // Both members describe the same samples; the hex text has eight digits for each float.
    std::vector<float> samples;
    std::string hex;
};
const Signal& signal() {
    // Built once, on the first call, and then shared by both benchmarks. The samples take about
    // 115 MB in addition to the hex.
    static const Signal s = [] {
        Signal out;
        const std::size_t count = 600ull * 24000 * 2;
        out.samples.resize(count);
        out.hex.resize(count * 8);
        std::mt19937 rng(40);
        // The range holds only finite values, so a finite test finds nothing to stop at and has to
        // cover the whole signal.
        std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
        static const char* digits = "0123456789abcdef";
        for (std::size_t i = 0; i < count; ++i) {
            out.samples[i] = amplitude(rng);
            const std::uint32_t w = std::bit_cast<std::uint32_t>(out.samples[i]);
            // Writes the highest four bits first: k = 0 shifts by 28 and k = 7 by 0. The sample
            // 0.5 has the bits 0x3f000000 and becomes "3f000000".
            for (int k = 0; k < 8; ++k) out.hex[i * 8 + static_cast<std::size_t>(k)] = digits[(w >> (28 - 4 * k)) & 15];
        }
        return out;
    }();
    return s;
}

void SoundFiniteHex(benchmark::State& state) {
    const Signal& s = signal();
    for (auto _ : state) benchmark::DoNotOptimize(graphics::sound::f_sd_finite_hex(s.hex));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.hex.size()));
}
BENCHMARK(SoundFiniteHex)->Unit(benchmark::kMillisecond);

void StdIsFiniteFloats(benchmark::State& state) {
    const Signal& s = signal();
    for (auto _ : state) {
        bool finite = true;
        // The &= has no early exit, so each sample is tested.
        for (float f : s.samples) finite &= std::isfinite(f);
        benchmark::DoNotOptimize(finite);
    }
    // Counts the hex length, not the four bytes per float, so that equal rates mean equal time
    // over the same signal in both benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.hex.size()));
}
BENCHMARK(StdIsFiniteFloats)->Unit(benchmark::kMillisecond);

Value choreographyBlock(long actions, long performers) {
    List rows;
    std::mt19937 rng(40);
    static const char* kVerbs[] = {"move", "fade", "scale", "follow"};
    // Action i goes to performer i % performers and starts at 3.0 × (i / performers): with 100
    // performers, action 250 belongs to p50 and starts at 6.0. Durations run from 1.0 to 2.9, so
    // each action ends before the same performer's next one starts.
    for (long i = 0; i < actions; ++i) {
        // With 100 performers, a multiple of 4, each performer keeps one verb throughout: p0
        // always moves and p1 always fades.
        const std::string verb = kVerbs[i % 4];
        // Each performer's actions follow one another: every component track is checked in full.
        rows.push_back(map({{"verb", sym(verb)}, {"of", text(numbered('p', i % performers))},
                            {"at", decimal(-1, (i / performers) * 30)}, {"for", decimal(-1, 10 + static_cast<long long>(rng() % 20))},
                            {"to", decimal(-1, 5)}, {"along", text("track")}}));
    }
    // With 10000 actions over 100 performers, the last round starts at 297.0 and ends by 299.9,
    // just inside the duration of 300. More rounds would need a larger value here.
    return map({{"binds", map({{"document", reference("pic")}})}, {"duration", integer(300)}, {"actions", node::seq(std::move(rows))}});
}

// The scene must name what the block refers to: the same p0, p1 and so on, and the path "track".
// Pass the same number of performers to both builders.
Value choreographyContext(long performers) {
    List scene;
    for (long i = 0; i < performers; ++i) scene.push_back(map({{"name", text(numbered('p', i))}, {"role", sym("rect")}}));
    scene.push_back(map({{"name", text("track")}, {"role", sym("path")}}));
    const Value graphic = map({{"conforms", reference("vocab/graphic/v0")}, {"scene", node::seq(std::move(scene))}});
    List verbs;
    for (const char* v : {"move", "fade", "scale", "follow"}) {
        // move and follow share the translation component, while fade and scale each use their own
        // name. strcmp is needed because == on these C strings would compare addresses.
        verbs.push_back(map({{"verb", sym(v)}, {"component", sym(std::strcmp(v, "move") == 0 || std::strcmp(v, "follow") == 0 ? "translation" : v)}}));
    }
    // The graphic is named "pic", the name that the block's binds member refers to.
    return map({{"document", map({{"g", named(graphic, "pic")}})}, {"tables", map({{"verbs", node::seq(std::move(verbs))}})}});
}

void ChoreographyProgram(benchmark::State& state) {
    const Value block = choreographyBlock(10000, 100);
    const Value context = choreographyContext(100);
    for (auto _ : state) benchmark::DoNotOptimize(graphics::f_pg_choreography(block, context));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(ChoreographyProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
