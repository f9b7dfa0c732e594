// insert-text and split-block on notes of about 1, 10 and 100 KiB, through the whole apply
// request: long spelling, the command, the prepared built-in contract and a check double.

#include <benchmark/benchmark.h>

#include "programs/edit/edit.hpp"
#include "programs/runtime/node.hpp"

#include "../support/rich_notes.hpp"

namespace {

using bench_support::note;
using bench_support::setSize;
using programs::Value;
namespace node = programs::node;

// The built-in tables and contract, prepared once, as the host keeps them.
const Value& preparedContext() {
    static const Value context = programs::edit::f_document_edit(
        Value::list({Value::text("prepare"),
                     node::map({node::pair(node::text("tables"), present::richDocumentTables()),
                                node::pair(node::text("contract"), present::detail::contractShape())})}),
        programs::edit::RichDocumentCheck());
    return context;
}

const programs::edit::RichDocumentCheck& checkDouble() {
    static const programs::edit::RichDocumentCheck check = [](const Value&, const Value&) { return Value::list(); };
    return check;
}

// A position in the first paragraph's first run at offset 5.
Value firstParagraph() {
    return node::seq({node::seq({node::text("content"), node::integer("0")}), node::text("content"), node::integer("0"),
                      node::integer("5")});
}

void run(benchmark::State& state, const Value& command, bool withContract = true) {
    const Value document = note(static_cast<std::size_t>(state.range(0)));
    const Value context = withContract ? preparedContext() : node::map({});
    const Value request = Value::list({Value::text("apply"), document, command, context});
    for (auto _ : state) benchmark::DoNotOptimize(programs::edit::f_document_edit(request, checkDouble()));
    setSize(state, document);
}

void BM_InsertText(benchmark::State& state) {
    run(state, node::seq({node::text("insert-text"),
                          node::map({node::pair(node::text("at"), firstParagraph()), node::pair(node::text("text"), node::text("x"))})}));
}

// The same keystroke without a contract: the program's own share of the time.
void BM_InsertTextNoContract(benchmark::State& state) {
    run(state,
        node::seq({node::text("insert-text"),
                   node::map({node::pair(node::text("at"), firstParagraph()), node::pair(node::text("text"), node::text("x"))})}),
        false);
}

void BM_SplitBlock(benchmark::State& state) {
    run(state, node::seq({node::text("split-block"), node::map({node::pair(node::text("at"), firstParagraph())})}));
}

BENCHMARK(BM_InsertText)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertTextNoContract)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitBlock)->Arg(1 << 10)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
