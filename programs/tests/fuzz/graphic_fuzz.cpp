// Graphic fuzz target: generated scenes and contexts. The program may abort only with
// "invalid Unicode scalar"; its decided list is fixed, and every finding is [code, path, message]
// with a decided code.
// The same request answers the same findings twice.

#include <cstdlib>
#include <string>

#include "graphics_gen.hpp"
#include "programs/graphics/graphic.hpp"
#include "programs/runtime/errors.hpp"

using namespace programs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input input(data, size);
    fuzzing::Gen gen{input};
    const Value block = gen.map(0);
    const Value context = gen.context(gen.map(0));
    Value findings;
    try {
        findings = graphics::f_pg_graphic(block, context);
        if (!deepEqual(findings, graphics::f_pg_graphic(block, context))) std::abort();
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") std::abort();
        return 0;
    }
    fuzzing::checkDecidedFindings(findings, graphics::f_pg_graphic_decided());
    return 0;
}
