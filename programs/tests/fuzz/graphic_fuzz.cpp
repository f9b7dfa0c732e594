// Graphic fuzz target: generated scenes and contexts. The program may abort only with
// "invalid Unicode scalar"; its decided list is fixed, and every finding is [code, path, message]
// with a decided code.
// The same request answers the same findings twice.

#include <cstdlib>
#include <set>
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
    std::set<std::string> decided;
    const Value codes = graphics::f_pg_graphic_decided();
    for (const Value& code : codes.items()) decided.emplace(code.asText());
    if (decided.size() != 14) std::abort();
    for (const Value& f : findings.items()) {
        if (!f.isList() || f.items().size() != 3 || !f.items()[0].isText() || !f.items()[1].isList() || !f.items()[2].isText()) std::abort();
        if (!decided.count(std::string(f.items()[0].asText()))) std::abort();
    }
    return 0;
}
