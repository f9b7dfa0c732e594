// Interface programs fuzz target: the input decodes to [program, block, context] and runs the
// user-interface, presentation, vocabulary-definition or design program. A run either stops with
// one of the runtime's known messages (or the element bound's), or gives findings whose codes the
// program decides; the user-interface and presentation findings all have the empty path.
// The same request answers the same findings twice.

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/interface/interface.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

std::set<std::string> texts(const Value& list) {
    std::set<std::string> out;
    for (const Value& item : list.items()) out.emplace(item.asText());
    return out;
}

void check(const Value& findings, const Value& again, const Value& decided, bool emptyPaths) {
    if (!deepEqual(findings, again)) std::abort();
    const std::set<std::string> codes = texts(decided);
    for (const Value& finding : findings.items()) {
        if (!finding.isList() || finding.items().size() != 3) std::abort();
        if (!codes.count(std::string(finding.items()[0].asText()))) std::abort();
        if (emptyPaths && !finding.items()[1].items().empty()) std::abort();
        if (!finding.items()[2].isText()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    static const std::set<std::string> known = {
        "invalid Unicode scalar", "invalid integer spelling", "contract expected map", "expected list",
        "expected text", "index out of bounds", "index requires list or bytes", "equality requires scalar operands",
        std::string(ui::kUiElementLimitMessage)};
    const std::optional<Value> decoded = fuzzing::decodedInput(data, size);
    if (!decoded) return 0;
    Value tree = *decoded;
    if (node::kindOf(tree) != "seq") return 0;
    const List& items = prelude::seqItems(tree);
    if (items.size() != 3 || node::kindOf(items[0]) != "int") return 0;
    const Value block = prelude::f_pg_block(items[1]);
    if (node::kindOf(block) != "map") return 0;
    const Value& context = items[2];
    const std::string_view digits = prelude::textOf(items[0]);
    const int program = digits.empty() ? 0 : (digits.back() - '0') % 4;
    try {
        switch (program) {
        case 0: check(ui::f_pg_ui(block, context), ui::f_pg_ui(block, context), ui::f_pg_ui_decided(), true); break;
        case 1:
            check(presentation::f_pg_presentation(block, context), presentation::f_pg_presentation(block, context),
                  presentation::f_pg_presentation_decided(), true);
            break;
        case 2:
            check(vocabulary_definition::f_pg_vocabulary(block, context), vocabulary_definition::f_pg_vocabulary(block, context),
                  vocabulary_definition::f_pg_vocabulary_decided(), false);
            break;
        default: check(design::f_pg_design(block), design::f_pg_design(block), Value::list({Value::text("built-while-open")}), false); break;
        }
    } catch (const ArgumentError& e) {
        if (!known.count(e.message())) std::abort();
    }
    return 0;
}
