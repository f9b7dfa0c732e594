// The encyclopaedia entry: context documents, identifiers, declarations and the analysis driver.

#include "programs/knowledge/encyclopaedia.hpp"

#include <algorithm>

#include "knowledge/encyclopaedia_parts.hpp"
#include "knowledge/nodes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"

namespace programs::encyclopaedia {

using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;
using prelude::hasKind;
using prelude::nodeItem;
using rich_document::f_rd_seq;

namespace detail {

// Returns the items by value, so callers can loop over the result even when node is a temporary.
List sequence(const Value& node) { return f_rd_seq(node).items(); }

std::string symbolText(const Value& node) { return std::string(prelude::f_pg_symbol(node).asText()); }

// Drops a single leading @, so that references written with and without it compare equal: @a/b/v0
// becomes a/b/v0, while @@a keeps one @.
std::string refText(const Value& node) {
    const Value ref = prelude::f_pg_ref(node);
    const std::string_view text = ref.asText();
    return std::string(!text.empty() && text.front() == '@' ? text.substr(1) : text);
}

// Keeps each code once, in the order first noted, so passes may note the same code repeatedly.
void Undecided::note(const std::string& code) {
    if (!holds(code)) _codes.push_back(code);
}

bool Undecided::holds(const std::string& code) const {
    return std::find(_codes.begin(), _codes.end(), code) != _codes.end();
}

// Lists the text-keyed members that are maps once stripped. Both forms are kept because
// identifiers sit in the annotation layer, which stripping removes.
std::vector<BlockEntry> blocksOf(const Value& document) {
    std::vector<BlockEntry> out;
    const List* entries = knowledge::detail::mapOf(document);
    if (!entries) return out;
    for (const Value& entry : *entries) {
        const Value& k = nodeItem(entry, 0);
        if (!hasKind(k, "text")) continue;
        const Value& raw = nodeItem(entry, 1);
        Value map = f_pg_unwrap(raw);
        if (hasKind(map, "map")) out.push_back({std::string(prelude::textOf(k)), raw, std::move(map)});
    }
    return out;
}

namespace {

// Calls `visit` with each identifier text the outermost annotation layer of `raw` carries.
template <class F>
void eachIdentifier(const Value& raw, F&& visit) {
    // A value without an annotation on the outside has no identifiers here, even if something
    // inside it is annotated.
    if (knowledge::detail::tagOf(raw) != prelude::kAnnotationTag) return;
    const List* layer = knowledge::detail::seqOf(nodeItem(raw, 2));
    if (!layer || layer->size() != 2) return;
    const List* annotations = knowledge::detail::seqOf((*layer)[0]);
    if (!annotations) return;
    for (const Value& annotation : *annotations) {
        if (knowledge::detail::isTaggedText(annotation, prelude::kIdentifierTag)) {
            // The view passed on points into raw. A visitor that stores it must keep raw alive or
            // make a copy, as identifiersOf does.
            visit(prelude::textOf(nodeItem(annotation, 2)));
        }
    }
}

}  // namespace

std::vector<std::string> identifiersOf(const Value& raw) {
    std::vector<std::string> out;
    eachIdentifier(raw, [&](std::string_view id) { out.emplace_back(id); });
    return out;
}

// Collects the context's own document first and the others after it. analyse relies on this order
// when it passes 0 as the position of the own document. Entries that are not maps are left out, so
// positions count only the documents kept.
Documents::Documents(const Value& context) {
    Value document = f_pg_block(f_pg_get(context, "document"));
    if (hasKind(document, "map")) _documents.push_back(std::move(document));
    for (const Value& item : sequence(f_pg_get(context, "documents"))) {
        Value bare = f_pg_unwrap(item);
        if (hasKind(bare, "map")) _documents.push_back(std::move(bare));
    }
}

// Builds the index on the first lookup and reuses it afterwards. Its keys and pointers refer into
// _documents, which must not change from then on. Only identifiers already wanted are entered, so
// each want call has to come before the first find or carries; a later one would look unresolved.
const std::unordered_map<std::string_view, const Value*>& Documents::index() const {
    if (!_index) {
        // The first block carrying each identifier, in document order, then block order.
        _index = std::make_unique<std::unordered_map<std::string_view, const Value*>>();
        std::size_t blocks = 0;
        for (const Value& document : _documents) blocks += knowledge::detail::mapOf(document)->size();
        // The smaller number is the better size hint: three wanted identifiers among 500 blocks
        // reserve room for three.
        _index->reserve(std::min(blocks, _wanted.size()));
        for (const Value& document : _documents) {
            const List* entries = knowledge::detail::mapOf(document);
            if (!entries) continue;
            for (const Value& entry : *entries) {
                if (!hasKind(nodeItem(entry, 0), "text")) continue;
                const Value& raw = nodeItem(entry, 1);
                if (knowledge::detail::tagOf(raw) != prelude::kAnnotationTag) continue;  // carries nothing
                if (!hasKind(f_pg_unwrap(raw), "map")) continue;
                eachIdentifier(raw, [&](std::string_view id) {
                    // emplace leaves an existing key alone, which is what makes the first block
                    // win when two carry the same identifier.
                    if (_wanted.count(std::string(id))) _index->emplace(id, &raw);
                });
            }
        }
    }
    return *_index;
}

// Gives the stripped map, or the absent node when no block carries the identifier. Since the index
// admits only blocks that strip to a map, a caller can tell the two apart by testing for a map.
Value Documents::find(const std::string& identifier) const {
    const auto& all = index();
    const auto it = all.find(identifier);
    return it == all.end() ? prelude::absentNode() : f_pg_unwrap(*it->second);
}

bool Documents::carries(const std::string& identifier) const { return index().count(identifier) != 0; }

namespace {

// Pairs [key, declaration map or absent] of a map's text-keyed members.
std::vector<std::pair<std::string, Value>> named(const Value& node) {
    std::vector<std::pair<std::string, Value>> out;
    const Value block = f_pg_block(node);
    const List* entries = knowledge::detail::mapOf(block);
    if (!entries) return out;
    for (const Value& e : *entries) {
        const Value& k = nodeItem(e, 0);
        if (!hasKind(k, "text")) continue;
        Value value = f_pg_unwrap(nodeItem(e, 1));
        // The name is kept even when its declaration is no map, so the member still counts as
        // declared and merely has no details.
        if (!hasKind(value, "map")) value = prelude::absentNode();
        out.emplace_back(std::string(prelude::textOf(k)), std::move(value));
    }
    return out;
}

// Merges the properties, branch extensions and relation types of one source into the analysis. It
// runs once for the entry's block and once for each used vocabulary that was found.
void declare(Analysis& a, const Value& source) {
    for (const auto& [name, decl] : named(f_pg_get(source, "properties"))) {
        Property p;
        p.datatype = symbolText(f_pg_get(decl, "datatype"));
        p.temporal = symbolText(f_pg_get(decl, "temporality")) == "temporal";
        const Value single = f_pg_get(decl, "single");
        // Only a literal true makes a property single; an absent or non-boolean member means
        // false.
        p.single = hasKind(single, "bool") && nodeItem(single, 1).isBool() && nodeItem(single, 1).asBool();
        const Value values = f_pg_get(decl, "values");
        if (hasKind(values, "seq")) {
            for (const Value& item : prelude::seqItems(values)) {
                const Value map = f_pg_block(item);
                // An item that is not a map adds an empty string instead of being skipped, so
                // allowed has one entry per listed value and is not empty when values were listed.
                p.allowed.push_back(hasKind(map, "map") ? symbolText(f_pg_get(map, "value")) : std::string());
            }
        }
        a.properties.put(name, std::move(p));
    }
    for (const auto& [name, decl] : named(f_pg_get(source, "branch-extensions"))) {
        a.extensions.put(name, symbolText(f_pg_get(decl, "parent")));
    }
    for (const auto& [name, decl] : named(f_pg_get(source, "relation-types"))) {
        // Relation types come from several sources and from the context tables, so each name is
        // added only if it is new.
        if (std::find(a.relationNames.begin(), a.relationNames.end(), name) == a.relationNames.end()) {
            a.relationNames.push_back(name);
        }
    }
}

List tableRows(const Value& tables, std::string_view name) { return sequence(f_pg_get(tables, name)); }

// Loads the closed branches and known relation types from the context. A top-level branch is
// stored with an empty parent, the others with the parent named in their row.
void readContextTables(Analysis& a) {
    const Value tables = f_pg_get(a.context, "tables");
    for (const Value& row : tableRows(tables, "branch-top-level")) {
        a.closed.put(symbolText(f_pg_get(f_pg_block(row), "branch")), "");
    }
    for (const Value& row : tableRows(tables, "branches")) {
        const Value map = f_pg_block(row);
        a.closed.put(symbolText(f_pg_get(map, "branch")), symbolText(f_pg_get(map, "parent")));
    }
    for (const Value& row : tableRows(tables, "relation-types")) {
        std::string type = symbolText(f_pg_get(f_pg_block(row), "type"));
        if (std::find(a.relationNames.begin(), a.relationNames.end(), type) == a.relationNames.end()) {
            a.relationNames.push_back(std::move(type));
        }
    }
}

// Reads the context and declarations into one Analysis, runs the passes over it, then removes
// findings whose code turned out to be undecided.
Analysis analyse(const Value& block, const Value& context) {
    Analysis a;
    a.block = block;
    a.context = context;
    Documents documents(context);
    // The own document, if it is a map, is the first one in documents; -1 says there is none.
    const int self = hasKind(f_pg_block(f_pg_get(context, "document")), "map") ? 0 : -1;
    a.role = symbolText(f_pg_get(block, "role"));
    readContextTables(a);
    // Every identifier the analysis asks about is known before the documents are indexed.
    std::vector<std::string> uses;
    for (const Value& item : sequence(f_pg_get(block, "uses"))) {
        std::string text = refText(item);
        // The encyclopaedia vocabulary itself is not looked up, so its absence from the documents
        // does not mark the analysis incomplete.
        if (text.empty() || text == "vocab/encyclopaedia/v0") continue;
        documents.want(text);
        uses.push_back(std::move(text));
    }
    // Targets matter only to the lookup in unresolved, which is skipped when there are no
    // documents, so gathering them would be wasted work.
    const std::vector<std::string> entryRefs = documents.empty() ? std::vector<std::string>{} : entryTargets(block);
    for (const std::string& t : entryRefs) {
        documents.want(t);
        // Each target is wanted in two spellings, so that a reference to a/b can also be met by a
        // block identified as a/b/v0.
        documents.want(t + "/v0");
    }
    // The entry's own block is declared first, then the used vocabularies in the order of :uses.
    List sources = {block};
    for (const std::string& text : uses) {
        Value found = documents.find(text);
        if (hasKind(found, "map")) {
            sources.push_back(std::move(found));
        } else {
            // A vocabulary that cannot be found may hold declarations the passes would miss, so
            // the flag is set before they run.
            a.incomplete = true;
        }
    }
    for (const Value& source : sources) declare(a, source);
    // These passes receive nothing but the analysis, so the role, tables and declarations must all
    // be in it by now.
    claims(a);
    classify(a);
    roles(a);
    targets(a);
    relations(a);
    if (documents.empty()) {
        // With no documents to search, neither question can be answered, so both codes are noted
        // as undecided instead of passing as clear.
        a.undecided.note("unresolved-count");
        a.undecided.note("subject-duplicate");
    } else {
        unresolved(a, documents, entryRefs);
        duplicates(a, documents, self);
    }
    // An undecided code is never found: an extension's "branch-undeclared", emitted whatever the
    // flag, goes when a classified branch leaves that code undecided.
    if (!a.undecided.codes().empty()) {
        // Filtering waits until the passes are done, because a code may be noted after a finding
        // with it was added. The first item of a finding is its code, and the remaining findings
        // keep their order.
        List kept;
        for (const Value& finding : a.findings.items()) {
            if (!a.undecided.holds(std::string(finding.items()[0].asText()))) kept.push_back(finding);
        }
        a.findings = Value::list(std::move(kept));
    }
    return a;
}

const std::vector<std::string>& decidedCodes() {
    // Built once on the first call, so returning a reference is valid for the rest of the program.
    // Both functions that publish codes follow this order.
    static const std::vector<std::string> codes = {
        "claim-source",    "claim-as-of",     "claim-datatype",   "property-undeclared", "single-conflict",
        "branch-undeclared", "extension-depth", "branch-ancestor", "classify-absent",    "kind-role",
        "redirect-keys",   "claims-refused",  "target-unresolved", "unresolved-count",   "relation-type-unknown",
        "subject-duplicate"};
    return codes;
}

}  // namespace

}  // namespace detail

// Returns the findings alone. An empty list does not say whether some codes were left undecided;
// f_pg_encyclopaedia_decided_for answers that.
Value f_pg_encyclopaedia(const Value& block, const Value& context) { return detail::analyse(block, context).findings; }

Value f_pg_encyclopaedia_decided() {
    List out;
    for (const std::string& code : detail::decidedCodes()) out.push_back(Value::text(code));
    return Value::list(std::move(out));
}

// Runs the whole analysis again for this block and lists the codes it could decide. Without
// documents at least unresolved-count and subject-duplicate drop out, leaving at most 14 of the
// 16.
Value f_pg_encyclopaedia_decided_for(const Value& block, const Value& context) {
    const detail::Analysis a = detail::analyse(block, context);
    List out;
    for (const std::string& code : detail::decidedCodes()) {
        if (!a.undecided.holds(code)) out.push_back(Value::text(code));
    }
    return Value::list(std::move(out));
}

}  // namespace programs::encyclopaedia
