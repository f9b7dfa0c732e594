// Graphic drawing fuzz target: a scene decoded from the input, drawn and transcribed. Each run
// answers or stops with one of the program's fixed failures; every fact's `at` points into the answer.

#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/render/graphic_draw.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

// Whole messages are compared, so rewording one of these failures in the program makes this target
// abort until the text here follows.
bool fixedFailure(const std::string& message) {
    return message == "graphic-draw: a scene is a map" || message == "graphic-draw: groups nested too deep" ||
           message == render::graphic_draw::kNumberLimitMessage || message == "invalid integer spelling";
}

// Walks each fact's path from the root of the answer, one step at a time. A node keeps its kind
// first and its content second, hence the repeated items()[1]. A path of "a" then 2 needs a member
// "a" in the answer and at least three items in that sequence.
void checkFacts(const Value& answer) {
    for (const Value& fact : prelude::f_pg_get(answer, "undecided").items()[1].items()) {
        Value target = answer;
        for (const Value& key : prelude::f_pg_get(fact, "at").items()[1].items()) {
            if (node::kindOf(key) == "text") {
                if (!prelude::f_pg_has(target, key.items()[1].asText())) std::abort();
                target = prelude::f_pg_get(target, key.items()[1].asText());
            } else {
                // The index is held as decimal text. A negative one such as -1 wraps to a huge
                // unsigned number and so fails the bound test.
                const std::size_t i = std::stoul(std::string(key.items()[1].asText()));
                if (node::kindOf(target) != "seq" || i >= target.items()[1].items().size()) std::abort();
                target = target.items()[1].items()[i];
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Value> decoded = fuzzing::decodedInput(data, size);
    if (!decoded) return 0;
    Value scene = *decoded;
    for (const char* op : {"draw", "transcript"}) {
        // The try sits inside the loop, so a scene refused by "draw" is still given to
        // "transcript".
        try {
            checkFacts(render::graphic_draw::f_graphic_draw(Value::list({Value::text(op), scene})));
        } catch (const ArgumentError& e) {
            if (!fixedFailure(e.message())) std::abort();
        }
    }
    return 0;
}
