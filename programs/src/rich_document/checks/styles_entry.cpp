// The styles group's entry: one environment, then the ten checks in their fixed order.

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "rich_document/checks/styles.hpp"

namespace programs::rich_document {

// A block that does not unwrap to a map gives an empty list, so the checks are handed only a map.
// Otherwise one environment goes by reference through the calls and carries what they share:
// findings gather in it, and the list it holds at the end is returned.
Value f_pg_rich_document_styles(const Value& block, const Value& argumentMap) {
    const Value document = prelude::f_pg_unwrap(block);
    if (!prelude::hasKind(document, "map")) return Value::list();
    styles::StyleEnvironment env = styles::buildEnvironment(document, argumentMap);
    styles::defaults(env, document);
    styles::declaredStyles(env);
    styles::cycles(env);
    styles::fonts(env, document);
    styles::resources(env);
    styles::attachments(env, document);
    styles::inks(env);
    styles::narration(env, document);
    styles::tree(env, document);
    styles::unused(env);
    return env.findings;
}

}  // namespace programs::rich_document
