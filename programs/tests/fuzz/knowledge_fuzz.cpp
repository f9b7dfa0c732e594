// Knowledge fuzz target: the first byte picks the information-model, measurement or
// encyclopaedia program; the rest decodes to a node, taken as [block, context] when it is a seq
// of two, else as the block alone, and runs through the vocabulary dispatcher. A run either stops
// with a known runtime message or answers findings whose codes the program decides, with paths
// of key and index steps.
// The same request answers the same findings twice.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace {

using namespace programs;

const char* const kPrograms[] = {"vocab/information-model/v0", "vocab/measurement/v0", "vocab/encyclopaedia/v0"};

bool knownMessage(std::string_view m) {
    static const std::string_view known[] = {"a block is a map",       "invalid Unicode scalar",
                                             "invalid integer spelling", "invalid hexadecimal bytes",
                                             "duplicate canonical key", "structural depth limit"};
    return std::find(std::begin(known), std::end(known), m) != std::end(known);
}

bool isText(const Value& v) { return v.isText(); }

bool wellFormedPath(const Value& path) {
    if (!path.isList()) return false;
    for (const Value& step : path.items()) {
        if (!step.isList() || step.items().size() != 2 || !isText(step.items()[0])) return false;
        const std::string_view kind = step.items()[0].asText();
        const Value& at = step.items()[1];
        if (kind == "key") {
            if (!at.isList() || at.items().size() != 2 || !isText(at.items()[0]) || at.items()[0].asText() != "text" ||
                !isText(at.items()[1])) {
                return false;
            }
        } else if (kind == "index") {
            if (!at.isSmall() || at.asSmall() < 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* program = kPrograms[data[0] % 3];
    const std::optional<Value> decoded = fuzzing::decodedInput(data + 1, size - 1);
    if (!decoded) return 0;
    Value tree = *decoded;
    List request = {Value::text(program)};
    const List& parts = tree.items();
    if (parts[0].asText() == "seq" && parts[1].items().size() == 2) {
        request.push_back(parts[1].items()[0]);
        request.push_back(parts[1].items()[1]);
    } else {
        request.push_back(tree);
    }
    Value answer;
    try {
        answer = vocabulary::f_vocabulary_programs(Value::list(request));
        if (!deepEqual(answer, vocabulary::f_vocabulary_programs(Value::list(std::move(request))))) std::abort();
    } catch (const ArgumentError& e) {
        if (!knownMessage(e.message())) std::abort();
        return 0;
    }
    if (!answer.isList() || answer.items().size() != 2) std::abort();
    const List& decided = answer.items()[1].items();
    for (const Value& finding : answer.items()[0].items()) {
        const List& f = finding.items();
        if (f.size() != 3 || !isText(f[0]) || !isText(f[2]) || !wellFormedPath(f[1])) std::abort();
        const bool listed = std::any_of(decided.begin(), decided.end(),
                                        [&](const Value& code) { return code.asText() == f[0].asText(); });
        if (!listed) std::abort();
    }
    return 0;
}
