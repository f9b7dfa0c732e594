// The spreadsheet program over workbooks of 10^3 to 10^5 rows and six columns (values, a
// running total, a column sum, a division at scale 10, a product), and the decimal kernel
// against the same operations on raw GMP integers.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "programs/runtime/node.hpp"
#include "programs/spreadsheet/spreadsheet.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace {

using namespace programs;
using programs::spreadsheet::Decimal;

Value text(std::string_view s) { return node::text(s); }
Value sym(std::string_view s) { return node::tagged("70100", text(s)); }
Value integer(long long v) { return node::integer(std::to_string(v)); }
// Tag 4 holds the exponent before the mantissa, and the exponent is the scale negated: mantissa 15
// at scale 1 becomes [-1, 15], which is 1.5.
Value decimal(const Decimal& d) {
    return node::tagged("4", node::seq({integer(-d.scale), node::integer(d.mantissa)}));
}
Value map(std::vector<std::pair<std::string, Value>> entries) {
    List pairs;
    for (auto& [k, v] : entries) pairs.push_back(node::pair(text(k), v));
    return node::map(std::move(pairs));
}
Value ref(std::string_view name) { return map({{"name", sym(name)}}); }
// The members come by value, so putting the operation's name in front leaves the caller's list
// alone.
Value op(std::string_view name, std::vector<std::pair<std::string, Value>> members) {
    members.insert(members.begin(), {"op", sym(name)});
    return map(std::move(members));
}

// A workbook whose stored values are all up to date, so the run reports nothing.
Value workbook(long long rows) {
    List a, b, running, total, quotient, product;
    long long sum = 0;
    // Every row of the total column stores the sum of the whole column, so it has to be known
    // before the first row is written. With 4 rows each one stores 10.
    for (long long i = 1; i <= rows; ++i) sum += i;
    long long run = 0;
    for (long long i = 1; i <= rows; ++i) {
        // Row 3 stores a = 3, b = 4, a running total of 6, a product of 12 and a quotient of 0.75.
        run += i;
        a.push_back(integer(i));
        b.push_back(integer(i + 1));
        running.push_back(integer(run));
        total.push_back(integer(sum));
        // Scale and rounding must match the arithmetic settings of the workbook returned below, or
        // the stored quotients would no longer agree with the formula. The divisor is at least 2,
        // so no row divides by zero.
        quotient.push_back(decimal(spreadsheet::xd::div({mpz_class(static_cast<long>(i)), 0}, {mpz_class(static_cast<long>(i + 1)), 0}, 10, spreadsheet::Rounding::HalfEven)));
        product.push_back(integer(i * (i + 1)));
    }
    auto column = [](long long at, List values, Value formula) {
        std::vector<std::pair<std::string, Value>> m = {{"at", integer(at)}, {"type", sym("number")}, {"values", node::seq(std::move(values))}};
        // An empty Value stands for no formula; the member is then left out, which makes a and b
        // columns of plain values.
        if (!node::kindOf(formula).empty()) m.emplace_back("formula", formula);
        return map(std::move(m));
    };
    const Value field = op("field", {{"of", ref("a")}});
    // The stored lists above have to follow these formulas: a change to one needs the same change
    // to the other. The running total adds a to the prior result, starting from the literal 0,
    // which gives 1, 3, 6 for the first three rows.
    const Value columns = map({
        {"a", column(0, a, Value())},
        {"b", column(1, b, Value())},
        {"running", column(2, running, op("add", {{"terms", node::seq({op("prior", {{"of", map({})}, {"initial", op("literal", {{"value", integer(0)}})}}), field})}}))},
        {"total", column(3, total, op("sum", {{"over", ref("a")}}))},
        {"quotient", column(4, quotient, op("divide", {{"a", field}, {"b", op("field", {{"of", ref("b")}})}}))},
        {"product", column(5, product, op("multiply", {{"terms", node::seq({field, op("field", {{"of", ref("b")}})})}}))},
    });
    const Value sheet = map({{"ordinal", integer(0)}, {"rows", integer(rows)}, {"columns", columns}});
    return map({{"arithmetic", map({{"scale", integer(10)}, {"rounding", sym("half-even")}})}, {"sheets", map({{"s", sheet}})}});
}

// The argument is the number of rows. Workbook and request are built once, outside the timed loop.
void BM_SpreadsheetProgram(benchmark::State& state) {
    const Value request = Value::list({Value::text("vocab/spreadsheet/v0"), workbook(state.range(0)), node::map({})});
    std::size_t findings = 0;
    for (auto _ : state) {
        const Value answer = vocabulary::f_vocabulary_programs(request);
        // The first item of the answer is the list of findings. Its size is summed over all
        // iterations, so a finding in any one of them fails the run after the loop.
        findings += answer.items()[0].items().size();
        benchmark::DoNotOptimize(answer);
    }
    if (findings != 0) state.SkipWithError("the workbook should be up to date");
    // Items are rows, not cells: the six columns of a row count as one.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Steady state: the first run of a large workbook mostly pays for first-touch page faults.
BENCHMARK(BM_SpreadsheetProgram)->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(2)->Unit(benchmark::kMillisecond);

// The parts of one request: the findings entry, the decided-codes entry and the calculator.
void BM_SpreadsheetParts(benchmark::State& state) {
    // The first argument picks the part to time, the second is the number of rows.
    const Value block = workbook(state.range(1));
    const Value context = node::map({});
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(spreadsheet::f_pg_spreadsheet(block, context)); break;
        case 1: benchmark::DoNotOptimize(spreadsheet::f_pg_spreadsheet_decided_for(block, context)); break;
        default: benchmark::DoNotOptimize(spreadsheet::f_spreadsheet_calculate(block)); break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}
// Three parts by two sizes gives six runs.
BENCHMARK(BM_SpreadsheetParts)->ArgsProduct({{0, 1, 2}, {10000, 100000}})->MinTime(1)->Unit(benchmark::kMillisecond);

// Both generators have fixed seeds, so the decimal and the raw benchmark work on the same numbers
// for a given width.
std::vector<Decimal> operands(std::size_t n, int bits) {
    std::mt19937_64 random(38);
    gmp_randclass draw(gmp_randinit_default);
    draw.seed(38);
    std::vector<Decimal> out;
    for (std::size_t i = 0; i < n; ++i) {
        // Up to 60 bits, the top bits of one 64-bit draw are kept: a width of 40 shifts by 24 and
        // leaves a value below 2^40, which still fits a signed long. Wider mantissas come from
        // GMP's own generator.
        mpz_class m = bits <= 60 ? mpz_class(static_cast<long>(random() >> (64 - bits))) : mpz_class(draw.get_z_bits(bits));
        // A further draw decides the sign. All operands have scale 4, so a mantissa of 12345 means
        // 1.2345.
        out.push_back({random() % 2 ? mpz_class(-m) : m, 4});
    }
    return out;
}

// Add, multiply and compare: the kernel on decimals of one scale, and the same work on mantissas.
void BM_DecimalKernel(benchmark::State& state) {
    const auto xs = operands(1024, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The sum starts at the operands' scale and afresh in each iteration, so it does not keep
        // growing over the run.
        Decimal sum{0, 4};
        int order = 0;
        for (std::size_t i = 1; i < xs.size(); ++i) {
            spreadsheet::xd::addTo(sum, xs[i]);
            // Each product takes two neighbours, which is why the loop starts at 1.
            const Decimal p = spreadsheet::xd::mul(xs[i - 1], xs[i]);
            order += spreadsheet::xd::cmp(p, sum);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(order);
    }
    // 1,024 operands give 1,023 rounds of three operations.
    state.SetItemsProcessed(state.iterations() * 3 * 1023);
}
BENCHMARK(BM_DecimalKernel)->Arg(40)->Arg(200)->Arg(2000);

void BM_RawMpz(benchmark::State& state) {
    const auto xs = operands(1024, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        mpz_class sum = 0;
        int order = 0;
        for (std::size_t i = 1; i < xs.size(); ++i) {
            sum = sum + xs[i].mantissa;
            const mpz_class p = xs[i - 1].mantissa * xs[i].mantissa;
            // Compares the bare integers without regard to scale; the tally only keeps the
            // comparison's result in use.
            order += cmp(p, sum) < 0 ? -1 : 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(order);
    }
    state.SetItemsProcessed(state.iterations() * 3 * 1023);
}
BENCHMARK(BM_RawMpz)->Arg(40)->Arg(200)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
