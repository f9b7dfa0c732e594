// Observables program fuzz target: a document and context decoded from the input (a seq of the
// two, or a document alone under a small fixed contract table), asked with each op. Each run
// answers or stops with one of the program's fixed failures; every fact's `at` points into the
// answer.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/render/rich_document_observables.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

// Messages are compared whole, so rewording one in the program, or adding a new refusal, makes the
// target abort until this list follows.
bool fixedFailure(const std::string& message) {
    return message == "rich-document observables: the op is observables, content-tree or format-table" ||
           message == "a block is a map" || message == "a context is a map" ||
           message == render::rich_document_observables::kDepthLimitMessage || message == "contract expected map" ||
           // The runtime's item access on an annotation layer of a malformed shape.
           message == "index out of bounds" || message == "expected list" || message == "index requires list or bytes" ||
           message == "equality requires scalar operands";
}

Value sym(std::string_view s) { return node::tagged("70100", node::text(s)); }

// Tables of a few properties (one default of each kind the program reads, and one it does not),
// the length units and two block tags.
const Value& fixedContext() {
    // Built on the first call and then shared by later runs, so it must stay unchanged.
    static const Value context = [] {
        auto row = [](std::string_view key, bool inherited, Value d) {
            return node::map({node::pair(node::text("key"), sym(key)),
                              node::pair(node::text("inherited"), sym(inherited ? "yes" : "no")),
                              node::pair(node::text("default"), std::move(d))});
        };
        // A zero length: the integer 0 under an annotation layer whose only mark is the unit pt.
        const Value pt0 = node::tagged("70101", node::seq({node::seq({sym("pt")}), node::integer(std::string_view("0"))}));
        const Value properties = node::seq({row("size", true, pt0), row("width", false, sym("fill")),
                                            row("indent-start", false, pt0), row("columns", false, sym("one-column")),
                                            row("note-placement", false, sym("by-flow")),
                                            row("tabs", true, sym("default-stops")), row("odd", false, node::text("x"))});
        List units;
        for (const char* u : {"pt", "mm", "in", "em", "pct"}) units.push_back(node::map({node::pair(node::text("unit"), sym(u))}));
        const Value blocks = node::seq({node::map({node::pair(node::text("block"), sym("paragraph")), node::pair(node::text("tag"), node::text("P"))}),
                                        node::map({node::pair(node::text("block"), sym("include")), node::pair(node::text("tag"), node::text("none"))})});
        // The documents entry is present but empty, so under this context there is no other
        // document to find.
        return node::map({node::pair(node::text("tables"),
                                     node::map({node::pair(node::text("properties"), properties),
                                                node::pair(node::text("lengths"), node::seq(std::move(units))),
                                                node::pair(node::text("blocks"), blocks)})),
                          node::pair(node::text("documents"), node::seq({}))});
    }();
    return context;
}

// Follows each fact's path from the root of the answer and aborts when a step leads nowhere. It
// relies on the answer having an "undecided" entry and each fact an "at" entry, since both lookups
// are dereferenced directly.
void checkFacts(const Value& answer) {
    for (const Value& fact : prelude::vvFind(answer, "undecided")->items()[1].items()) {
        // Starts again at the root for each fact. A path of "undecided" then 0 would first take
        // that entry of the answer map, then the first element of its seq.
        Value target = answer;
        for (const Value& step : prelude::vvFind(fact, "at")->items()[1].items()) {
            if (node::kindOf(step) == "text") {
                // A text step is a map key; a target that is not a map gives the same null as a
                // missing key, and both abort.
                const Value* next = node::kindOf(target) == "map" ? prelude::vvFind(target, step.items()[1].asText()) : nullptr;
                if (!next) std::abort();
                target = *next;
            } else {
                // Integer nodes hold their digits as text, so the index is parsed here. A negative
                // one such as "-1" wraps to a huge unsigned number and then fails the range test.
                const std::size_t i = std::stoul(std::string(step.items()[1].asText()));
                if (node::kindOf(target) != "seq" || i >= target.items()[1].items().size()) std::abort();
                target = target.items()[1].items()[i];
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Value> decoded = fuzzing::decodedInput(data, size);
    // Input that does not decode gives nothing to ask about and is not a failure.
    if (!decoded) return 0;
    Value input = *decoded;
    Value document = input;
    Value context = fixedContext();
    // A pair replaces both defaults, so a fuzzed context is used in place of the fixed one.
    // Anything else is taken whole as the document.
    if (const List* pair = fuzzing::pairOf(input)) {
        document = (*pair)[0];
        context = (*pair)[1];
    }
    // The try block sits inside the loop, so an op that is refused does not keep the following
    // ones from running on the same document.
    for (const char* op : {"observables", "content-tree", "format-table"}) {
        try {
            // The facts are checked for each op's answer, so all three answers need the
            // "undecided" entry. Only ArgumentError is caught; an exception of an unrelated type
            // leaves the function and ends the run as a crash.
            checkFacts(render::rich_document_observables::f_rich_document_observables(
                Value::list({Value::text(op), document, context})));
        } catch (const ArgumentError& e) {
            // The message is printed first because abort alone would not show which failure was
            // unexpected.
            if (!fixedFailure(e.message())) {
                std::fprintf(stderr, "unexpected failure: %s\n", e.message().c_str());
                std::abort();
            }
        }
    }
    return 0;
}
