// Styles and references fuzz target: a decoded document, also given as the host's `document`,
// checked by both groups under the built-in tables. Only the runtime's shape errors may stop a
// group; every code is one of the group's; every path reaches the document as written; the same
// input gives the same answer twice.

#include <cstdlib>
#include <set>
#include <string>

#include "programs/codec/codec.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/runtime.hpp"
#include "velto_present/documents/documents.hpp"

#include "finding_paths.hpp"

namespace {

using programs::Value;

// Codes the styles group may report. One missing here aborts the run, so a new code in that group
// must be added to this set.
const std::set<std::string> kStyleCodes = {
    "resolution-total", "based-on-undeclared", "based-on-cycle", "font-no-licence", "font-stack", "face-carrier",
    "face-digest", "digest-mismatch", "embedded-fonts-none", "attachment", "ink-no-fallback", "resource-unused",
    "role-value", "style-undeclared", "style-applies-to", "figure-name", "figure-source", "resource-undeclared",
    "scene-path-reference", "family-undeclared", "ink-undeclared", "axes-refused"};
// Kept apart from the style codes so that a code reported by the wrong group is caught too.
const std::set<std::string> kReferenceCodes = {
    "bibliography", "variant-undeclared", "variant-excluded", "derived-cycle", "include-unresolved", "include-style",
    "destination-unresolved", "destination-external-qualifier", "cite", "destination", "destination-path",
    "derived-destination-position", "fragment-unresolved", "field-form", "form-controls", "control-role",
    "state-binding", "signature"};

using Group = Value (*)(const Value&, const Value&);

// Runs one group twice on the same input and checks the findings of the first run. The second call
// stands outside the try, so a group that answered once and then throws is not excused as a shape
// error.
void check(Group group, const std::set<std::string>& codes, const Value& document, const Value& args) {
    using namespace programs;
    Value first;
    try {
        first = group(document, args);
    } catch (const ArgumentError& e) {
        if (!fuzzing::shapeError(e.message())) std::abort();
        return;
    }
    // Paths start below the document's own annotation layers. An empty path takes no step in
    // reaches and passes, which lets a finding point at the document itself.
    const Value root = prelude::f_pg_unwrap(document);
    for (const Value& finding : first.items()) {
        // A finding is a list with its code at 0 and its path at 1.
        if (!codes.contains(std::string(finding.items()[0].asText()))) std::abort();
        if (!fuzzing::reaches(root, finding.items()[1])) std::abort();
    }
    if (!deepEqual(first, group(document, args))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    Value document;
    try {
        document = decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(data, size)));
    } catch (const ProgramError&) {
        return 0;
    } catch (const ArgumentError&) {
        return 0;
    }
    // Built afresh for each input because it holds the document itself. The "name" entry and the
    // key inside "document" must both be "d", so that the name leads back to the document under
    // check.
    const Value args = node::map({node::pair(node::text("tables"), present::richDocumentTables()),
                                  node::pair(node::text("name"), node::text("d")),
                                  node::pair(node::text("document"), node::map({node::pair(node::text("d"), document)}))});
    // A shape error only returns from check, so the references group still runs when the styles
    // group has stopped.
    check(rich_document::f_pg_rich_document_styles, kStyleCodes, document, args);
    check(rich_document::f_pg_rich_document_references, kReferenceCodes, document, args);
    return 0;
}
