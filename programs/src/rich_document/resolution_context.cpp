// Holders and plain children read in long spelling, annotation helpers, and the resolution
// context filled from the document, the argument map and the contract tables.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

const Value& slot(const Value& context, std::size_t n) { return r_list(context).items().at(n); }

bool textEquals(const Value& text, std::string_view s) { return text.isText() && text.asText() == s; }

}  // namespace

bool f_rr_holds(const Value& context, std::string_view kind) {
    for (const Value& k : slot(context, context_slot::kHolders).items()) {
        if (textEquals(k, kind)) return true;
    }
    return false;
}

// A block is a holder when expansion is on, its kind is in the holders table, and it has content
// but no children. Written children take precedence: with both members present the content is not
// turned into a paragraph.
bool f_rr_holder(const Value& context, const Value& blockMap, std::string_view kind, const Value& mode) {
    if (!r_bool(r_get(mode, Value::integer(0))).asBool()) return false;
    if (!f_rr_holds(context, kind) || !prelude::f_pg_has(blockMap, "content")) return false;
    return !prelude::f_pg_has(blockMap, "children");
}

// The last matching pair decides if a kind is listed twice. An empty text means the kind has no
// plain block, and its children are then left unwrapped.
Value f_rr_plain_of(const Value& context, std::string_view kind) {
    Value found = Value::text("");
    for (const Value& pair : slot(context, context_slot::kPlainChildren).items()) {
        if (textEquals(pair.items()[0], kind)) found = pair.items()[1];
    }
    return found;
}

// Gives the children in long spelling. A holder yields one paragraph around its content.
// Otherwise, if the mode expands and the kind has a plain block, each bare text or sequence child
// is wrapped in that block and other children are kept.
Value f_rr_child_items(const Value& context, const Value& blockMap, std::string_view kind, const Value& mode) {
    if (f_rr_holder(context, blockMap, kind, mode)) {
        return Value::list({f_rst_block_map("paragraph", prelude::f_vv_get(blockMap, "content"))});
    }
    const Value* member = prelude::f_pg_member(blockMap, "children");
    const Value children = member ? f_rd_seq(*member) : Value::list();
    const bool expand = r_bool(r_get(mode, Value::integer(0))).asBool();
    const Value plain = expand ? f_rr_plain_of(context, kind) : Value::text("");
    if (plain.asText().empty()) return children;
    List out;
    for (const Value& child : children.items()) {
        if (node::kindOf(child) == "text") {
            out.push_back(f_rst_block_map(plain.asText(), node::seq({child})));
        } else if (node::kindOf(child) == "seq") {
            out.push_back(f_rst_block_map(plain.asText(), child));
        } else {
            out.push_back(child);
        }
    }
    return Value::list(std::move(out));
}

bool f_rr_starts(const Value& text, const Value& prefix) {
    return startsWith(r_text(text).asText(), r_text(prefix).asText());
}

// A text without the prefix comes back unchanged, so a caller cannot tell from the result whether
// anything was removed. "library/a" after "library/" gives "a".
Value f_rr_after(const Value& text, const Value& prefix) {
    if (!f_rr_starts(text, prefix)) return text;
    return Value::text(text.asText().substr(prefix.asText().size()));
}

// Collects the symbols that annotate a value, in written order. The value must be tagged as an
// annotation and hold a sequence of two, the annotations first; any other shape gives an empty
// list, so callers need not test it beforehand.
Value f_rr_quals(const Value& value) {
    Value names = Value::list();
    if (!isKind(value, "tagged") || !textEquals(prelude::nodeItem(value, 1), prelude::kAnnotationTag)) return names;
    const Value& inner = prelude::nodeItem(value, 2);
    if (!isKind(inner, "seq") || payload(inner).size() != 2) return names;
    const Value& annotations = payload(inner)[0];
    if (!isKind(annotations, "seq")) return names;
    for (const Value& a : payload(annotations)) {
        // Annotations that are not symbols are skipped without ending the scan, so a unit is still
        // found when it follows another sort of annotation.
        if (!isKind(a, "tagged") || !textEquals(prelude::nodeItem(a, 1), prelude::kSymbolTag)) continue;
        const Value& content = prelude::nodeItem(a, 2);
        if (isKind(content, "text")) names.mutableItems().push_back(prelude::nodeItem(content, 1));
    }
    return names;
}

// Gives the identifier and block pair, or an empty list if there is none. An empty identifier, as
// from a value that is not a reference, matches nothing, and among equal identifiers the last
// document wins.
Value f_rr_find(const Value& context, std::string_view identifier) {
    if (identifier.empty()) return Value::list();
    Value found = Value::list();
    for (const Value& pair : slot(context, context_slot::kDocuments).items()) {
        if (textEquals(pair.items()[0], identifier)) found = pair;
    }
    return found;
}

bool f_rr_carried(const Value& node) {
    const Value id = f_rd_identifier(node);
    const std::string_view s = id.asText();
    if (s == "presentation" || s == "library") return true;
    // The slash is part of the prefix, so "library/x" is carried while "libraryx" is not.
    return startsWith(s, "presentation/") || startsWith(s, "library/");
}

// Chooses the one block that stands for a host document, as an identifier and block pair. A single
// conforming block wins. If none conforms, a single block that is not carried is taken. Two
// conforming blocks, or two candidates in the fallback, give an empty list.
Value f_rr_declaring(const Value& hostDocument) {
    List conforming;
    List uncarried;
    for (const Value& entry : prelude::mapEntries(hostDocument)) {
        const Value& written = prelude::nodeItem(entry, 1);
        const Value block = f_pg_unwrap(written);
        if (!isKind(block, "map")) continue;
        std::string conforms = referenceOf(f_pg_get(block, "conforms"));
        // The reference may be written with or without a leading @, so that is removed before the
        // comparison.
        if (!conforms.empty() && conforms[0] == '@') conforms.erase(0, 1);
        if (conforms == "vocab/rich-document/v0") conforming.push_back(Value::list({f_rd_identifier(written), block}));
        // The two tests are independent, so a block may enter both lists. The second list counts
        // only when the first is empty.
        if (!f_rr_carried(written)) uncarried.push_back(Value::list({f_rd_identifier(written), block}));
    }
    if (conforming.size() == 1) return conforming[0];
    if (conforming.empty() && uncarried.size() == 1) return uncarried[0];
    return Value::list();
}

Value f_rr_documents(const Value& argumentMap) {
    Value documents = Value::list();
    const Value given = f_pg_get(argumentMap, "documents");
    if (!isKind(given, "seq")) return documents;
    for (const Value& item : payload(given)) {
        const Value host = f_pg_unwrap(item);
        if (!isKind(host, "map")) continue;
        Value pair = f_rr_declaring(host);
        // A host without a clear block, or whose block has no identifier, is left out, since
        // nothing could refer to it. A document that uses it then gets the finding from f_rr_uses.
        if (!pair.items().empty() && !pair.items()[0].asText().empty()) documents.mutableItems().push_back(pair);
    }
    return documents;
}

Value f_rr_table_plain(const Value& argumentMap) {
    Value pairs = Value::list();
    const TableRows rows(argumentMap, "block-contract");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string plain = rows.symbol(i, "plain");
        // Rows with no plain block are dropped, so f_rr_plain_of gives an empty text for those
        // kinds.
        if (plain.empty() || plain == "none") continue;
        pairs.mutableItems().push_back(Value::list({Value::text(rows.symbol(i, "block")), Value::text(plain)}));
    }
    return pairs;
}

Value f_rr_table_holders(const Value& argumentMap) {
    Value kinds = Value::list();
    const TableRows rows(argumentMap, "block-keys");
    // The callback returns false in every case, because it is there to collect from all the
    // matching rows and not to stop at one.
    rows.anyWith("key", "content", [&](std::size_t i) {
        if (!rows.symbolIs(i, "requirement", "conditional")) return false;
        const Value appliesTo = rows.get(i, "applies-to");
        if (!isKind(appliesTo, "seq")) return false;
        for (const Value& item : payload(appliesTo)) kinds.mutableItems().push_back(Value::text(symbolOf(item)));
        return false;
    });
    return kinds;
}

Value f_rr_table_names(const Value& argumentMap) {
    Value names = Value::list();
    const TableRows rows(argumentMap, "derived-destinations");
    for (std::size_t i = 0; i < rows.size(); ++i) names.mutableItems().push_back(Value::text(rows.symbol(i, "destination")));
    return names;
}

namespace {

// Adds a pair of name text and written value for each text key. Anything but a map adds nothing,
// so a missing table needs no test by the caller.
void appendDeclarations(const Value& declared, List& out) {
    if (!isKind(declared, "map")) return;
    for (const Value& entry : prelude::mapEntries(declared)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text")) continue;
        out.push_back(Value::list({prelude::nodeItem(key, 1), prelude::nodeItem(entry, 1)}));
    }
}

}  // namespace

// The used documents come first, in the order of uses, and the document's own declarations last. A
// used document that cannot be found is skipped here because f_rr_uses reports it.
Value f_rr_derived_declared(const Value& document, const Value& context) {
    List out;
    const Value uses = f_pg_get(document, "uses");
    if (isKind(uses, "seq")) {
        for (const Value& item : payload(uses)) {
            const Value found = f_rr_find(context, referenceOf(item));
            if (found.items().empty()) continue;
            appendDeclarations(f_pg_get(found.items()[1], "derived"), out);
        }
    }
    appendDeclarations(f_rd_declared(document, "derived"), out);
    return Value::list(std::move(out));
}

// Builds the shared state of one check as a list whose positions must match the context_slot
// constants. Adding or moving an item here without changing them would make readers take the wrong
// slot.
Value f_rr_context(const Value& document, const Value& argumentMap, const Value& selected) {
    Value context = Value::list({
        Value::list(),
        Value::list({Value::boolean(false)}),
        f_rr_documents(argumentMap),
        f_rr_table_plain(argumentMap),
        f_rr_table_holders(argumentMap),
        f_rr_table_names(argumentMap),
        Value::list(),
        selected,
        Value::list(),
        Value::list(),
        Value::list(),
        Value::list({Value::integer(0), Value::boolean(false), Value::integer(0)}),
    });
    // This slot is filled after the list is built, because f_rr_derived_declared looks up used
    // documents in the context itself.
    context.mutableItems()[context_slot::kDerivedDeclarations] = f_rr_derived_declared(document, context);
    const Value bibliography = f_rd_declared(document, "bibliography");
    List& names = context.mutableItems()[context_slot::kBibliography].mutableItems();
    for (const Value& entry : prelude::mapEntries(bibliography)) {
        const Value& key = prelude::nodeItem(entry, 0);
        // Only the names of the bibliography entries are kept, which is what f_rr_destination
        // needs to leave references to them out of the check.
        if (isKind(key, "text")) names.push_back(prelude::nodeItem(key, 1));
    }
    return context;
}

}  // namespace programs::rich_document
