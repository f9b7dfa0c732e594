// The interface programs over large documents: a user-interface surface with expressions and
// effects, a presentation with many marks, derived marks and nested repeated elements, and the
// doubling chain of derived elements that stops at the element bound.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "programs/interface/interface.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

Value T(std::string_view s) { return node::text(s); }
Value I(long long v) { return node::integer(std::to_string(v)); }
// Sym and Ref both wrap a text node and differ only in the tag, so swapping them still compiles
// but builds another kind of node.
Value Sym(std::string_view s) { return node::tagged("70100", T(s)); }
Value Ref(std::string_view s) { return node::tagged("70103", T(s)); }
// Takes the entries by value so that each Value can be moved into its pair. A caller passing a
// named vector without std::move keeps its own copy.
Value Map(std::vector<std::pair<std::string, Value>> entries) {
    List pairs;
    for (auto& [k, v] : entries) pairs.push_back(node::pair(T(k), std::move(v)));
    return node::map(std::move(pairs));
}
Value Seq(List items) { return node::seq(std::move(items)); }
std::string numbered(std::string_view stem, long i) {
    std::string s(stem);
    s += std::to_string(i);
    return s;
}

// The tables name the roles, operators and effects that the documents below use, with arities to
// match: eq is given two operands and not is given one. Keep them in step with uiElement.
Value uiContext() {
    auto row = [](std::string_view column, std::string_view name) { return Map({{std::string(column), Sym(name)}}); };
    return Map({{"tables",
                 Map({{"element-contract", Seq({row("role", "surface"), row("role", "group"), row("role", "button")})},
                      {"operators", Seq({Map({{"operator", Sym("eq")}, {"arity", I(2)}}),
                                         Map({{"operator", Sym("not")}, {"arity", I(1)}})})},
                      {"effects", Seq({row("effect", "set"), row("effect", "emit")})}})}});
}

// Groups and buttons both come from here, so each carries the same load: one nested expression and
// two effects. That keeps the work per element even as n grows.
Value uiElement(std::string_view role) {
    return Map({{"role", Sym(role)},
                {"when", Seq({Sym("eq"), Ref("state.count"), Seq({Sym("not"), I(1)})})},
                {"on", Map({{"press", Seq({Map({{"do", Sym("set")}, {"at", Ref("state.count")}, {"value", I(1)}}),
                                           Map({{"do", Sym("emit")}, {"intent", Sym("save")},
                                                {"payload", Map({{"id", I(1)}})}})})}})}});
}

// n elements: groups of ten buttons under the surface.
Value uiDocument(long n) {
    List groups;
    // One group and its nine buttons make ten elements: n = 10000 gives 1000 groups and 9000
    // buttons, with the surface on top. A remainder of n below ten is dropped by the division.
    for (long g = 0; g < n / 10; ++g) {
        List buttons;
        for (int b = 0; b < 9; ++b) buttons.push_back(uiElement("button"));
        Value group = uiElement("group");
        // Adds the children entry to a map node that is already built. Index 1 of the node's items
        // is taken to be its list of pairs, so this line depends on the layout that node::map
        // produces.
        group.items()[1].mutableItems().push_back(node::pair(T("children"), Seq(std::move(buttons))));
        groups.push_back(std::move(group));
    }
    // Declares what uiElement refers to: the count behind state.count, and the save intent whose
    // payload has the id that the emit effect sends. Renaming one side means renaming the other.
    return Map({{"locale", Map({{"language", T("en")}, {"direction", Sym("ltr")}})},
                {"title", T("t")},
                {"state", Map({{"count", Map({{"type", Sym("int")}, {"initial", I(0)}})}})},
                {"intents", Map({{"save", Map({{"doc", T("d")}, {"payload", Map({{"id", Map({})}})}})}})},
                {"surface", Map({{"role", Sym("surface")}, {"children", Seq(std::move(groups))}})}});
}

void BM_UiSurface(benchmark::State& state) {
    // Document and context are built before the loop, so their cost stays out of the timing and
    // only the program call is measured.
    const Value block = uiDocument(state.range(0));
    const Value context = uiContext();
    for (auto _ : state) benchmark::DoNotOptimize(ui::f_pg_ui(block, context));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UiSurface)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each of d0 to d39 is a group that uses the next definition twice, so full expansion from d0
// would reach 2^40 uses of d40, about 10^12. The document itself stays small, with 41 definitions;
// only the expansion is huge.
void BM_UiDoublingChain(benchmark::State& state) {
    std::vector<std::pair<std::string, Value>> definitions;
    for (int i = 0; i < 40; ++i) {
        const Value use = Map({{"role", Ref(numbered("d", i + 1))}});
        definitions.push_back({numbered("d", i), Map({{"body", Map({{"role", Sym("group")}, {"children", Seq({use, use})}})}})});
    }
    // At i = 39 the loop refers to d40, so this childless definition ends the chain. Without it
    // the last reference would name nothing, and the input would no longer test growth alone.
    definitions.push_back({"d40", Map({{"body", Map({{"role", Sym("group")}})}})});
    const Value block = Map({{"locale", Map({{"language", T("en")}, {"direction", Sym("ltr")}})}, {"title", T("t")},
                             {"derived", Map(definitions)}, {"surface", Map({{"role", Ref("d0")}})}});
    const Value context = uiContext();
    for (auto _ : state) {
        // The ArgumentError is the expected outcome, and the time up to the throw is what is
        // measured. A normal return means the expansion was not stopped, so it is reported as a
        // benchmark error.
        try {
            benchmark::DoNotOptimize(ui::f_pg_ui(block, context));
            state.SkipWithError("the chain passed the bound");
        } catch (const ArgumentError&) {
        }
    }
}
BENCHMARK(BM_UiDoublingChain)->Unit(benchmark::kMillisecond);

// Describes the two marks the document below draws with, rect taking a box and group taking marks,
// and the picture codomain that its emits entry names.
Value presentationContext() {
    return Map({{"tables", Map({{"codomains", Seq({Map({{"emits", Sym("picture")}})})},
                                {"kernel-marks", Seq({Map({{"mark", Sym("rect")}, {"takes", Seq({Sym("box")})}}),
                                                      Map({{"mark", Sym("group")}, {"takes", Seq({Sym("marks")})}})})}})}});
}

// n marks (groups of ten rects), n / 10 derived marks each using the next.
Value presentationDocument(long n) {
    List marks;
    // Each group holds nine rects and one reference to a derived mark, ten in all, so n = 10000
    // gives 1000 groups. The modulo leaves g unchanged here, because g stays below n / 10: group 3
    // uses derived.m3.
    for (long g = 0; g < n / 10; ++g) {
        List rects;
        for (int r = 0; r < 9; ++r) rects.push_back(Map({{"mark", Sym("rect")}, {"box", I(r)}}));
        rects.push_back(Map({{"mark", Ref(numbered("derived.m", g % (n / 10)))}}));
        marks.push_back(Map({{"mark", Sym("group")}, {"marks", Seq(std::move(rects))}}));
    }
    std::vector<std::pair<std::string, Value>> derived;
    for (long d = 0; d < n / 10; ++d) {
        const std::string next = numbered("derived.m", (d + 1) % (n / 10 + 1));
        derived.push_back({numbered("m", d), Map({{"doc", T("d")}, {"body", Seq({Map({{"mark", Ref(next)}})})}})});
    }
    return Map({{"conforms", T("c")}, {"title", T("t")}, {"status", T("s")}, {"at", T("a")}, {"over", T("o")},
                {"emits", Sym("picture")}, {"space", T("s")}, {"precision", I(1)},
                {"derived", Map(std::move(derived))}, {"marks", Seq(std::move(marks))}});
}

void BM_PresentationMarks(benchmark::State& state) {
    const Value block = presentationDocument(state.range(0));
    const Value context = presentationContext();
    for (auto _ : state) benchmark::DoNotOptimize(presentation::f_pg_presentation(block, context));
    // Counts the n marks inside the groups; the group marks and the derived definitions are not
    // included in the rate.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PresentationMarks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A chain of `depth` repeated elements, each binding two fields: every binding walk covers the
// whole subtree below it again, so the work grows with the square of the depth.
void BM_PresentationNestedRepeats(benchmark::State& state) {
    const long depth = state.range(0);
    // Built from the inside out: the leaf refers to r0, which the first pass of the loop binds
    // directly around it. For a depth of 100 the outermost element binds r99.
    Value inner = Map({{"v", Ref("r0.a")}});
    for (long i = 0; i < depth; ++i) {
        const std::string var = numbered("r", i);
        inner = Map({{"each", Map({{"of", Ref("projections.p")}, {"as", Sym(var)}})},
                     {"x", Ref(var + ".a")},
                     {"y", Ref(var + ".b")},
                     {"children", Seq({inner})}});
    }
    // Every level repeats over the same projection p, so a deeper document adds nesting but no
    // further projections. It emits a scene and has content in place of marks, which is why its
    // context needs no kernel-marks table.
    const Value block = Map({{"conforms", T("c")}, {"title", T("t")}, {"status", T("s")}, {"at", T("a")},
                             {"over", T("o")}, {"emits", Sym("scene")},
                             {"projections", Map({{"p", Map({{"start", T("s")}, {"emit", Seq({T("a")})},
                                                             {"order", Sym("o")}})}})},
                             {"content", inner}});
    const Value context = Map({{"tables", Map({{"codomains", Seq({Map({{"emits", Sym("scene")}})})}})}});
    for (auto _ : state) benchmark::DoNotOptimize(presentation::f_pg_presentation(block, context));
}
// Counting the levels covered from each start, depth 100 gives 100 + 99 + ... + 1 = 5050 and depth
// 1000 gives 500500, so expect roughly a hundredfold step between the two rows.
BENCHMARK(BM_PresentationNestedRepeats)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
