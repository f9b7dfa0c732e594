// Sound fuzz target: generated segments (typed arrays of wrong tags and lengths, extension
// forms), tiers, rates and films. The program may abort only with "invalid Unicode scalar"; its
// decided list is the fixed twelve, and every finding is well formed with one of them.
// The same request answers the same findings twice.

#include <cstdlib>
#include <set>
#include <string>

#include "motion_gen.hpp"
#include "programs/graphics/sound.hpp"
#include "programs/runtime/errors.hpp"

using namespace programs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input input(data, size);
    fuzzing::MotionGen gen{input};
    List segments;
    for (int i = input.pick(5); i > 0; --i) segments.push_back(input.pick(4) ? gen.segment() : gen.value(2));
    List tiers;
    for (int i = input.pick(4); i > 0; --i) {
        tiers.push_back(gen.entries({{"name", gen.value(3)}, {"spans", gen.seqOf(input.pick(5), 2)}}));
    }
    const Value block = gen.entries({{"rate", gen.annotate(gen.value(2))}, {"segments", node::seq(std::move(segments))},
                                     {"tiers", node::seq(std::move(tiers))}, {"accompanies", gen.map(1)}, {"source", gen.map(1)}});
    const Value film = node::tagged("70101", node::seq({node::seq({node::tagged("70102", gen.word())}), gen.map(2)}));
    const Value context = gen.entries({{"document", gen.entries({{"f", film}, {"g", gen.value(1)}})}});
    Value findings;
    try {
        findings = graphics::f_pg_sound(block, context);
        if (!deepEqual(findings, graphics::f_pg_sound(block, context))) std::abort();
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") std::abort();
        return 0;
    }
    const auto decided = fuzzing::codesOf(graphics::f_pg_sound_decided());
    const std::set<std::string> codes(decided.begin(), decided.end());
    if (decided.size() != 12 || codes.size() != 12) std::abort();
    for (const Value& f : findings.items()) {
        if (!fuzzing::wellFormed(f) || !codes.count(std::string(f.items()[0].asText()))) std::abort();
    }
    return 0;
}
