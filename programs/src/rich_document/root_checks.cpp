// Checks of the document root as written: root keys, :content, :conforms, :status, :flow,
// :locale, :defaults, :checks, :metadata, :requires and :source.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

// Checks the root of a document against the vocabulary tables reached through the context and
// reports each problem through f_rst_found. f_rst_document is the main entry and calls
// f_rst_checks and f_rst_metadata, while f_rst_source is called on its own. All of them return
// true whatever they find, so the outcome is read from the findings and not from the result. A
// section that is missing or of an unexpected kind is mostly passed over here, without a finding.
bool f_rst_document(const Value& ctx, const Value& document) {
    const Value root = Value::list();
    f_rst_keyed(ctx, document, "keys", "", root);
    // One of the three keys is enough: a root with only :numbering passes as a style sheet.
    if (!prelude::f_pg_has(document, "content") && !prelude::f_pg_has(document, "styles") &&
        !prelude::f_pg_has(document, "numbering")) {
        f_rst_found(ctx, "required-key", root, ":content is required unless the document is a style sheet");
    }
    if (prelude::f_pg_has(document, "conforms")) {
        const Value conforms = f_pg_get(document, "conforms");
        // The tag is tested apart from the target, so a tagged value with another tag is refused
        // even if its text matches.
        const bool reference = isKind(conforms, "tagged") && prelude::nodeItem(conforms, 1).isText() &&
                               prelude::nodeItem(conforms, 1).asText() == prelude::kReferenceTag;
        if (!reference || referenceOf(conforms) != "vocab/rich-document/v0") {
            f_rst_found(ctx, "property-value", pathOf({"conforms"}), ":conforms is -> @vocab/rich-document/v0");
        }
    }
    f_rst_one_of(ctx, document, "status", "keys", pathOf({"status"}), "status");
    f_rst_one_of(ctx, document, "flow", "keys", pathOf({"flow"}), "flow");
    const Value locale = f_pg_get(document, "locale");
    if (isKind(locale, "map")) f_rst_keyed(ctx, locale, "locale-keys", "", pathOf({"locale"}));
    const Value defaults = f_pg_get(document, "defaults");
    // A property is accepted if it covers at least one of these four kinds, so one that covers
    // only cells passes here although f_rst_run would refuse it on a text run.
    if (isKind(defaults, "map")) f_rst_props(ctx, defaults, pathOf({"defaults"}), texts({"block", "text", "cell", "image"}));
    f_rst_checks(ctx, document);
    f_rst_metadata(ctx, document);
    const Value requires_ = f_pg_get(document, "requires");
    if (isKind(requires_, "seq")) {
        const List& items = payload(requires_);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string capability = symbolOf(items[i]);
            // An item that is no symbol gives an empty name and gets the same finding as an
            // unknown capability, at its own index.
            if (capability.empty() || !inKept(ctx, f_rst_column(ctx, "capabilities", "capability"), capability)) {
                f_rst_found(ctx, "property-value", f_rd_index(pathOf({"requires"}), static_cast<std::int64_t>(i)),
                            "not a capability this vocabulary declares");
            }
        }
    }
    return true;
}

bool f_rst_checks(const Value& ctx, const Value& document) {
    const Value checks = f_pg_get(document, "checks");
    if (!isKind(checks, "seq")) return true;
    Value kinds = Value::list();
    // The list is held in the loop's own variable because the rows are read by reference;
    // iterating over a temporary's items would leave those references dangling. Allowed kinds are
    // gathered once, before the entries are looked at.
    for (const Value list_ = f_rst_rows(ctx, "check-keys"); const Value& row : list_.items()) {
        const Value map = prelude::f_pg_block(row);
        if (memberSymbol(map, "key") != "check") continue;
        for (const Value list_ = f_rst_enum(f_pg_get(map, "rule")); const Value& kind : list_.items()) kinds.mutableItems().push_back(kind);
    }
    const List& items = payload(checks);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value entry = f_pg_unwrap(items[i]);
        // Skipped entries still count in i, so a path names the position as written.
        if (!isKind(entry, "map")) continue;
        const Value path = f_rd_index(pathOf({"checks"}), static_cast<std::int64_t>(i));
        f_rst_keyed(ctx, entry, "check-keys", "check", path);
        const std::string kind = memberSymbol(entry, "check");
        // A :check that is missing or no symbol gives an empty kind and is not reported by this
        // test.
        if (!kind.empty() && !f_rst_in(kinds, kind)) f_rst_found(ctx, "property-value", path, ":check is one of the check kinds");
    }
    return true;
}

bool f_rst_metadata(const Value& ctx, const Value& document) {
    const Value metadata = f_pg_get(document, "metadata");
    if (!isKind(metadata, "map")) return true;
    f_rst_keyed(ctx, metadata, "metadata-keys", "", pathOf({"metadata"}));
    const Value contributors = f_pg_get(metadata, "contributors");
    // Leaves early because the contributors are the last thing checked; a later check of another
    // metadata key has to go above this line.
    if (!isKind(contributors, "seq")) return true;
    const List& items = payload(contributors);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value contributor = f_pg_unwrap(items[i]);
        if (!isKind(contributor, "map")) continue;
        const Value path = f_rd_index(pathOf({"metadata", "contributors"}), static_cast<std::int64_t>(i));
        f_rst_keyed(ctx, contributor, "contributor-keys", "", path);
        f_rst_one_of(ctx, contributor, "role", "contributor-keys", path, "role");
    }
    return true;
}

// Takes the whole document and not just :source, since the rule on final documents reads the
// root's :status.
bool f_rst_source(const Value& ctx, const Value& document) {
    const Value source = f_pg_get(document, "source");
    if (!isKind(source, "map")) return true;
    const Value path = pathOf({"source"});
    f_rst_keyed(ctx, source, "source-keys", "", path);
    const std::string method = memberSymbol(source, "method");
    if (!method.empty() && !inKept(ctx, f_rst_rule_enum(ctx, "source-keys", "method"), method)) {
        f_rst_found(ctx, "property-value", path, ":method is :stated or :inferred");
    }
    // The two tests are independent: an inferred source without :inferred on a final document gets
    // both findings.
    if (method == "inferred") {
        if (!prelude::vvFind(source, "inferred")) {
            f_rst_found(ctx, "required-key", path, ":inferred is required when :method is :inferred");
        }
        if (memberSymbol(document, "status") == "final") {
            f_rst_found(ctx, "inferred-not-final", path,
                        "a :source with :method :inferred on a document whose :status is :final");
        }
    }
    return true;
}

}  // namespace programs::rich_document
