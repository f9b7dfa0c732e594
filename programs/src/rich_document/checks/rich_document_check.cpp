// The whole rich-document check: seven groups in their order, and the codes a check decides for
// a block and context.

#include <algorithm>
#include <initializer_list>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/structure.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

namespace {

// Keeps the codes in the order they are written, so the lists built from it come out the same on
// every call.
Value texts(std::initializer_list<std::string_view> codes) {
    List out;
    for (std::string_view code : codes) out.push_back(Value::text(code));
    return Value::list(std::move(out));
}

// Copies the items to the end and leaves what is already there, so the order of the calls is the
// order of the result. The argument must be a list value, as its items are read without a test.
void append(List& out, const Value& list) { out.insert(out.end(), list.items().begin(), list.items().end()); }

}  // namespace

// Refusals come first and the findings of the block's checks after them. Neither part looks at the
// other's result, so a refusal does not keep the checks from running.
Value f_pg_rich_document_resolution(const Value& document, const Value& argumentMap) {
    List out;
    append(out, f_rr_refusals(document, argumentMap));
    append(out, f_pg_rich_document_checks_findings(document, argumentMap));
    return Value::list(std::move(out));
}

// Runs each group on the same two arguments and joins what they return, without sorting or
// removing repeats. With two findings from the structure group and one from the styles group, the
// structure findings stand at 0 and 1 and the styles finding at 2. The shared records must be a
// named local that outlives the loop, since the groups can reach them only while that object
// exists.
Value f_pg_rich_document(const Value& document, const Value& argumentMap) {
    // The groups that walk the blocks and runs read one build of them, and the tables one read
    // of each, for this call only.
    detail::SharedRecords shared(document);
    detail::SharedTables tables(argumentMap);
    List out;
    // The list needs functions of one signature, and its order is the order of the findings.
    for (const auto group : {f_pg_rich_document_structure, f_pg_rich_document_styles, f_pg_rich_document_layout,
                             f_pg_rich_document_references, f_pg_rich_document_resolution, f_pg_rich_document_profile,
                             f_pg_rich_document_lect}) {
        append(out, group(document, argumentMap));
    }
    return Value::list(std::move(out));
}

Value f_pg_rich_document_structure_decided() {
    return texts({"required-key", "property-value", "not-a-block", "not-a-run", "unknown-block", "unknown-run-kind",
                  "unknown-property", "key-not-for-block", "key-not-for-run", "property-as-key", "property-applies-to",
                  "child-refused", "run-only-text", "code-line", "content-or-children", "plain-written-long",
                  "entry-one-string", "authored-derived", "length-no-unit", "float-refused", "logical-edges", "ruby",
                  "inferred-not-final", "identifier-collision", "identifier-reserved"});
}

Value f_pg_rich_document_styles_decided() {
    return texts({"resolution-total", "style-undeclared", "style-applies-to", "based-on-undeclared", "based-on-cycle",
                  "family-undeclared", "font-stack", "font-no-licence", "face-carrier", "face-digest", "digest-mismatch",
                  "embedded-fonts-none", "axes-refused", "ink-undeclared", "ink-no-fallback", "resource-undeclared",
                  "resource-unused", "attachment", "figure-name", "figure-source", "scene-path-reference", "role-value"});
}

Value f_pg_rich_document_layout_decided() {
    return texts({"pages-and-flow", "page-reference-reflowable", "note-placement", "master", "master-collision",
                  "marks-no-bleed", "numbering-undeclared", "numbering-incomplete", "continues", "contents-entries",
                  "contents-of", "contents-empty", "table-ragged", "table-overlap", "table-repeat", "headers",
                  "narration-span"});
}

Value f_pg_rich_document_references_decided() {
    return texts({"destination", "destination-external-qualifier", "destination-path", "destination-unresolved",
                  "fragment-unresolved", "derived-destination-position", "cite", "bibliography", "variant-undeclared",
                  "variant-excluded", "include-unresolved", "include-style", "derived-cycle", "form-controls",
                  "field-form", "control-role", "state-binding"});
}

// Joins the codes in the order in which the check runs its groups, with the last three groups'
// codes written out here. The codes check-failed and signature are left out because they depend on
// the block and its context; f_pg_rich_document_decided_for adds them.
Value f_pg_rich_document_decided() {
    List out;
    for (const Value& group : {f_pg_rich_document_structure_decided(), f_pg_rich_document_styles_decided(),
                               f_pg_rich_document_layout_decided(), f_pg_rich_document_references_decided(),
                               texts({"resolution-refused"}), texts({"capability-refused", "licence-refused"}),
                               texts({"lect-value-fixed", "lect-key-refused", "lect-property-refused",
                                      "lect-value-restricted"})}) {
        append(out, group);
    }
    return Value::list(std::move(out));
}

// Starts from the full list, adds the two codes that depend on the block, then takes away those
// whose table in the argument map cannot be read as a map.
Value f_pg_rich_document_decided_for(const Value& blockNode, const Value& argumentMap) {
    const Value block = prelude::f_pg_unwrap(blockNode);
    Value codes = f_pg_rich_document_decided();
    // A reference into codes, so the additions and removals below change the value that is
    // returned.
    List& out = codes.mutableItems();
    const bool blockMap = detail::isKind(block, "map");
    // A block without checks leaves nothing open, so the code counts as decided; with checks it
    // does so only if they are decidable. The map test comes first so that keys are asked only of
    // a map.
    if (!(blockMap && prelude::f_pg_has(block, "checks")) || f_pg_rich_document_checks_decidable(block, argumentMap)) {
        out.push_back(Value::text("check-failed"));
    }
    // The test is negated here, unlike the one above: for a block with signatures, a true answer
    // from f_rf_signatures keeps the code off the list.
    if (!(blockMap && prelude::f_pg_has(block, "signatures")) || !f_rf_signatures(block, argumentMap)) {
        out.push_back(Value::text("signature"));
    }
    // Compares by text and ignores a code that is not in the list.
    auto drop = [&](std::initializer_list<std::string_view> dropped) {
        std::erase_if(out, [&](const Value& code) {
            return std::find(dropped.begin(), dropped.end(), code.asText()) != dropped.end();
        });
    };
    // True only for a member that is present with another kind. An absent profile therefore keeps
    // capability-refused and licence-refused, while a profile given as a text drops both.
    auto notMap = [&](std::string_view member) {
        return prelude::f_pg_has(argumentMap, member) && !detail::isKind(prelude::f_pg_get(argumentMap, member), "map");
    };
    if (notMap("profile")) drop({"capability-refused", "licence-refused"});
    if (notMap("lect")) drop({"lect-value-fixed", "lect-key-refused", "lect-property-refused", "lect-value-restricted"});
    return codes;
}

}  // namespace programs::rich_document
