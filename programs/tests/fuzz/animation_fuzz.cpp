// Animation fuzz target: generated takes over bound and unbound graphics. The program may abort
// only with "invalid Unicode scalar"; its decided list is fixed and every finding is well formed
// with a decided code.
// The same request answers the same findings twice.

#include <cstdlib>
#include <string>

#include "graphics_gen.hpp"
#include "programs/graphics/animation.hpp"
#include "programs/runtime/errors.hpp"

using namespace programs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input input(data, size);
    fuzzing::Gen gen{input};
    const Value take = gen.entries({{"binds", gen.entries({{"document", gen.annotate(node::tagged("70103", gen.text("pic")))}})},
                                    {"interval", gen.value(1)}, {"rate", gen.annotate(gen.value(2))},
                                    {"channels", gen.value(0)}, {"probes", gen.value(1)}, {"checks", gen.value(1)}});
    const Value graphic = gen.entries({{"conforms", node::tagged("70103", gen.text("vocab/graphic/v0"))}, {"scene", gen.value(0)},
                                       {"precision", gen.map(1)}});
    const Value context = gen.context(graphic);
    Value findings;
    try {
        findings = graphics::f_pg_animation(take, context);
        if (!deepEqual(findings, graphics::f_pg_animation(take, context))) std::abort();
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") std::abort();
        return 0;
    }
    fuzzing::checkDecidedFindings(findings, graphics::f_pg_animation_decided());
    return 0;
}
