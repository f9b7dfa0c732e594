/*
 * Recognises symbol nodes and reads integer nodes of limited length into machine integers,
 * unwrapping annotation layers for the integers.
 */
#include "programs/knowledge/readers.hpp"

#include "knowledge/nodes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::knowledge {

bool f_me_sym_ok(const Value& node) { return detail::isTaggedText(node, prelude::kSymbolTag); }

IntReading f_me_int(const Value& node) {
    const Value bare = prelude::f_pg_unwrap(node);
    if (!prelude::hasKind(bare, "int")) return {};
    const std::string_view digits = prelude::textOf(bare);
    // The limit counts a minus sign too, and comes before parsing because get_si cannot report a
    // number too large for it.
    if (digits.size() > kIntReadDigits) return {};
    if (!digits.empty() && digits.front() == '-') {
        const Value magnitude = r_decimal(Value::text(digits.substr(1)));
        return {true, -r_int(magnitude).toMpz().get_si()};
    }
    return {true, r_int(r_decimal(prelude::nodeItem(bare, 1))).toMpz().get_si()};
}

}  // namespace programs::knowledge
