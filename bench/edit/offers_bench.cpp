// One offers request at a caret and at a range on notes of about 1, 10 and 100 KiB, with the
// built-in tables, the prepared contract and the prose lect: with a check double, without the
// contract (the program's own share), and with the whole rich-document check.

#include <benchmark/benchmark.h>

#include "programs/edit/edit.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"

#include "../support/rich_notes.hpp"

namespace {

using bench_support::note;
using bench_support::setSize;
using programs::List;
using programs::Value;
namespace node = programs::node;

// Runs the program's own `prepare` request, which takes no check. The result depends on the flag,
// so it is made anew on each call; run() calls it before its loop, off the clock.
Value preparedContext(bool withContract) {
    List pairs{node::pair(node::text("tables"), present::richDocumentTables()),
               node::pair(node::text("lect"), present::proseLect())};
    // Without the contract the key is left out altogether, not set to an empty value.
    if (withContract) pairs.push_back(node::pair(node::text("contract"), present::detail::contractShape()));
    return programs::edit::f_document_edit(Value::list({Value::text("prepare"), node::map(std::move(pairs))}),
                                           programs::edit::RichDocumentCheck());
}

// Answers an empty list for every document, so the check adds next to nothing to the time. The
// static object outlives each run, which lets run() hold it by reference.
const programs::edit::RichDocumentCheck& checkDouble() {
    static const programs::edit::RichDocumentCheck check = [](const Value&, const Value&) { return Value::list(); };
    return check;
}

// Forwards to the real rich-document check, so its full cost lands inside the timed request.
const programs::edit::RichDocumentCheck& wholeCheck() {
    static const programs::edit::RichDocumentCheck check = [](const Value& document, const Value& context) {
        return programs::rich_document::f_pg_rich_document(document, context);
    };
    return check;
}

// Four parts: the path to the first block, the member `content`, run 0 and the offset in that run.
// Integers are handed over as decimal text, hence to_string.
Value position(int offset) {
    return node::seq({node::seq({node::text("content"), node::integer("0")}), node::text("content"), node::integer("0"),
                      node::integer(std::to_string(offset))});
}

// Double has the contract and the empty check, NoContract the empty check alone, Whole the
// contract and the real check.
enum class Gate { Double, NoContract, Whole };

void run(benchmark::State& state, bool range, Gate gate) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    const Value context = preparedContext(gate != Gate::NoContract);
    // A selection of one position is a caret, of two a range: here offset 5, or 5 to 10, in the
    // same run.
    const Value selection = range ? node::seq({position(5), position(10)}) : node::seq({position(5)});
    // Built once and reused by every pass, so neither the note nor the context is made on the
    // clock.
    const Value request = Value::list({Value::text("offers"), document, selection, context});
    const programs::edit::RichDocumentCheck& check = gate == Gate::Whole ? wholeCheck() : checkDouble();
    for (auto _ : state) benchmark::DoNotOptimize(programs::edit::f_document_edit(request, check));
    setSize(state, document);
}

void BM_OffersCaret(benchmark::State& state) { run(state, false, Gate::Double); }
void BM_OffersRange(benchmark::State& state) { run(state, true, Gate::Double); }
void BM_OffersCaretNoContract(benchmark::State& state) { run(state, false, Gate::NoContract); }
void BM_OffersRangeNoContract(benchmark::State& state) { run(state, true, Gate::NoContract); }
void BM_OffersCaretWholeCheck(benchmark::State& state) { run(state, false, Gate::Whole); }
void BM_OffersRangeWholeCheck(benchmark::State& state) { run(state, true, Gate::Whole); }

// The arguments are byte counts: 1024, 10240 and 102400.
BENCHMARK(BM_OffersCaret)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffersRange)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffersCaretNoContract)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffersRangeNoContract)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffersCaretWholeCheck)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffersRangeWholeCheck)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

// This main makes no Qt application object, so rows added here can't use widgets.
BENCHMARK_MAIN();
