// Choreography fuzz target: generated actions, casts and verbs tables over bound and unbound
// graphics. The program may abort only with "invalid Unicode scalar"; its decided list is the
// thirteen codes in order with at most action-outside-duration and action-overlap left out, and
// every finding is well formed with one of the thirteen.
// The same request answers the same findings twice.

#include <cstdlib>
#include <set>
#include <string>

#include "motion_gen.hpp"
#include "programs/graphics/choreography.hpp"
#include "programs/runtime/errors.hpp"

using namespace programs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::Input input(data, size);
    fuzzing::MotionGen gen{input};
    const Value reference = gen.annotate(node::tagged("70103", gen.text("pic")));
    const Value block = gen.entries({{"binds", gen.entries({{"document", reference}})}, {"duration", gen.value(2)},
                                     {"actions", gen.seqOf(input.pick(8), 1)}, {"cast", gen.seqOf(input.pick(4), 1)}});
    const Value graphic = gen.entries({{"conforms", gen.annotate(node::tagged("70103", gen.text("vocab/graphic/v0")))},
                                       {"scene", gen.scene(5)}});
    const Value identified = node::tagged("70101", node::seq({node::seq({node::tagged("70102", gen.text("pic"))}), graphic}));
    const Value context = gen.entries({{"document", gen.entries({{"g", input.pick(4) ? identified : gen.value(1)}})},
                                       {"documents", node::seq({gen.entries({{"h", identified}})})},
                                       {"tables", gen.entries({{"verbs", gen.seqOf(input.pick(4), 1)}})}});
    Value findings, decidedFor;
    try {
        findings = graphics::f_pg_choreography(block, context);
        decidedFor = graphics::f_pg_choreography_decided_for(block, context);
        if (!deepEqual(findings, graphics::f_pg_choreography(block, context))) std::abort();
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") std::abort();
        return 0;
    }
    const auto all = fuzzing::codesOf(graphics::f_pg_choreography_decided());
    const std::set<std::string> codes(all.begin(), all.end());
    if (all.size() != 13 || codes.size() != 13) std::abort();
    // The decided codes keep the fixed order and leave out only the two timing codes.
    std::size_t at = 0;
    for (const std::string& code : fuzzing::codesOf(decidedFor)) {
        while (at < all.size() && all[at] != code) {
            if (all[at] != "action-outside-duration" && all[at] != "action-overlap") std::abort();
            ++at;
        }
        if (at == all.size()) std::abort();
        ++at;
    }
    for (; at < all.size(); ++at) {
        if (all[at] != "action-outside-duration" && all[at] != "action-overlap") std::abort();
    }
    for (const Value& f : findings.items()) {
        if (!fuzzing::wellFormed(f) || !codes.count(std::string(f.items()[0].asText()))) std::abort();
    }
    return 0;
}
