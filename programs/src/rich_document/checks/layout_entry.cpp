// The layout group's entry: inputs built once, then the checks in their fixed order.

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "rich_document/checks/layout.hpp"

namespace programs::rich_document {

// Returns an empty list when the unwrapped root is not a map; otherwise the checks append to the
// one findings list in a shared Inputs, so the order of the calls is the order of the findings.
Value f_pg_rich_document_layout(const Value& document, const Value& argumentMap) {
    const Value root = prelude::f_pg_unwrap(document);
    if (!prelude::hasKind(root, "map")) return Value::list();
    layout::Inputs in = layout::buildInputs(root, argumentMap);
    layout::flowAndPages(in);
    layout::masters(in);
    layout::notes(in);
    layout::schemes(in);
    layout::defaultsAndStyles(in);
    layout::blockFormats(in);
    layout::runFormats(in);
    layout::blocks(in);
    layout::narration(in);
    // Any other flow, or none, skips these two checks.
    if (in.flow == "reflowable") {
        layout::notePlacement(in);
        layout::pageReferences(in);
    }
    return in.findings;
}

}  // namespace programs::rich_document
