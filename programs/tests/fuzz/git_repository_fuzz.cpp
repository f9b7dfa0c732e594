// Git repository fuzz target: decoder bytes give [block, context]; both entries run. Findings
// carry only the nineteen codes, and the decided codes hold every code found.
// The same request answers the same findings twice.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/git_repository/git_repository.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

// Abort rather than throw, so a failed check inside the try block below cannot be taken for a
// refusal by the program.
void fail(const char* what) {
    std::fprintf(stderr, "git repository fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Input that does not decode to a request, or whose block is not a map, ends the run without
    // reaching the program.
    const std::optional<std::array<Value, 2>> request = fuzzing::decodedRequest(data, size);
    if (!request) return 0;
    Value block = prelude::f_pg_block((*request)[0]);
    if (node::kindOf(block) != "map") return 0;
    Value context = (*request)[1];
    Value findings, decided;
    try {
        findings = git_repository::f_pg_git_repository(block, context);
        decided = git_repository::f_pg_git_repository_decided_for(block, context);
        // The second call must deeply equal the first, so state carried from one call to the next
        // would show here.
        if (!deepEqual(findings, git_repository::f_pg_git_repository(block, context))) fail("a second answer differs");
    } catch (const ArgumentError& e) {
        // One refusal is accepted and ends the run before the code checks, since findings or
        // decided may still be unset. Another message is printed as the reason for the abort.
        if (e.message() != "invalid Unicode scalar") fail(e.message().c_str());
        return 0;
    }
    std::set<std::string> all, held;
    // The full list takes no request, while decided holds the codes for this block and context.
    // The first must contain the second, and the second must contain the code of each finding.
    const Value codes = git_repository::f_pg_git_repository_decided();
    for (const Value& code : codes.items()) all.emplace(code.asText());
    for (const Value& code : decided.items()) {
        if (!all.count(std::string(code.asText()))) fail("decided code outside the nineteen");
        held.emplace(code.asText());
    }
    for (const Value& f : findings.items()) {
        const std::string code(f.items().at(0).asText());
        // Tested before held, so the message tells an unknown code from a known one that this
        // request did not decide.
        if (!all.count(code)) fail("finding code outside the nineteen");
        if (!held.count(code)) fail("finding code not decided");
    }
    return 0;
}
