// Diagram fuzz target: generated diagrams with nested scenes, sections and invariants. The
// program may abort only with "invalid Unicode scalar"; its decided list is the fixed sixteen,
// and every finding is well formed with one of them.
// The same request answers the same findings twice.

#include <cstdlib>
#include <set>
#include <string>

#include "motion_gen.hpp"
#include "programs/graphics/diagram.hpp"
#include "programs/runtime/errors.hpp"

using namespace programs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input input(data, size);
    fuzzing::MotionGen gen{input};
    const Value block = gen.entries({{"space", gen.map(1)}, {"palette", gen.map(1)}, {"scene", gen.annotate(gen.scene(6))},
                                     {"nodes", gen.map(1)}, {"edges", gen.map(1)}, {"regions", gen.map(1)},
                                     {"reading-order", gen.value(1)}, {"invariants", gen.seqOf(input.pick(6), 1)}});
    Value findings;
    try {
        findings = graphics::f_pg_diagram(block);
        if (!deepEqual(findings, graphics::f_pg_diagram(block))) std::abort();
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") std::abort();
        return 0;
    }
    const auto decided = fuzzing::codesOf(graphics::f_pg_diagram_decided());
    const std::set<std::string> codes(decided.begin(), decided.end());
    if (decided.size() != 16 || codes.size() != 16) std::abort();
    for (const Value& f : findings.items()) {
        if (!fuzzing::wellFormed(f) || !codes.count(std::string(f.items()[0].asText()))) std::abort();
    }
    return 0;
}
