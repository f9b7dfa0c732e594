// The references group's block and run steps: variants named by :only-when, includes of other
// documents and the styles their blocks use, contents lists, and the destinations of links,
// references, notes and citations.

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/checks/references.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::references {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// The other documents of the request, found by identifier, and the fragments inside them; each
// document is searched once however many runs name it.
class Documents {
public:
    explicit Documents(const Value& argumentMap) : _argumentMap(argumentMap) {}

    // The last request document that conforms and carries the identifier, or absent.
    Value find(const std::string& identifier) {
        // An empty identifier never matches, because index() stores none, so this answer costs no
        // scan of the request.
        if (identifier.empty()) return prelude::absentNode();
        // The index is built on the first real lookup, so a document without includes or external
        // fragments does not pay for reading the others.
        if (!_indexed) index();
        const auto found = _byIdentifier.find(identifier);
        return found == _byIdentifier.end() ? prelude::absentNode() : found->second;
    }

    // The map of the last block or run of the document carrying the identifier, if any.
    const Value* fragment(const Value& document, const std::string& identifier) {
        // The cache key is the address of the map's entry list, not the identifier, so it relies
        // on copies of one document value sharing that list. An unset optional means the document
        // was not searched yet; a set but empty map means it was searched and carries no
        // identifiers.
        auto& fragments = _fragments[prelude::nodeItem(document, 1).items().data()];
        if (!fragments) {
            fragments.emplace();
            const Value records = detail::blocksOf(document);
            for (const Value& record : records.items()) {
                const std::string_view id = record.items()[block_record::kIdentifier].asText();
                // Assignment rather than insertion makes the last carrier win. A block is stored
                // before its own runs, so a run with the same identifier as its block replaces the
                // block's map.
                if (!id.empty()) (*fragments)[std::string(id)] = record.items()[block_record::kMap];
                const Value runs = detail::runsOf(record);
                for (const Value& r : runs.items()) {
                    const std::string_view runId = r.items()[run_record::kIdentifier].asText();
                    if (!runId.empty()) (*fragments)[std::string(runId)] = r.items()[run_record::kMap];
                }
            }
        }
        // The returned pointer stays valid while this object lives: a document's fragment map is
        // not changed once filled, and an unordered_map does not move its elements when it grows.
        const auto found = fragments->find(identifier);
        return found == fragments->end() ? nullptr : &found->second;
    }

private:
    void index() {
        // Set before the scan, so a request with no usable documents is not scanned again at the
        // next lookup.
        _indexed = true;
        const Value documents = f_rd_seq(f_pg_get(_argumentMap, "documents"));
        for (const Value& item : documents.items()) {
            if (!isKind(item, "map")) continue;
            for (const Value& entry : prelude::mapEntries(item)) {
                const Value& value = prelude::nodeItem(entry, 1);
                // The conformance mark is read from the unwrapped map, but the identifier is read
                // from the value as written, with its annotation layers still on.
                const Value map = f_pg_unwrap(value);
                if (!isKind(map, "map") || detail::referenceOf(f_pg_get(map, "conforms")) != "vocab/rich-document/v0") continue;
                const Value id = f_rd_identifier(value);
                // A later document with the same identifier replaces the earlier one, which is
                // what makes find() return the last.
                if (!id.asText().empty()) _byIdentifier[std::string(id.asText())] = map;
            }
        }
    }

    Value _argumentMap;
    bool _indexed = false;
    std::unordered_map<std::string, Value> _byIdentifier;
    std::unordered_map<const void*, std::optional<std::unordered_map<std::string, Value>>> _fragments;
};

// Reports each name in the block's :only-when that the document's :variants lack. A member that
// names nothing at all is reported the same way as an unknown name, and a block without the member
// passes.
void onlyWhen(Run& run, const Value& record, const Names& variantNames) {
    const Value* member = prelude::vvFind(record.items()[block_record::kMap], "only-when");
    if (!member) return;
    const Value bare = f_pg_unwrap(*member);
    // A lone value is treated as a list of one, so :only-when draft and :only-when [draft] are
    // checked alike. The lone value is passed on as written, since variantNamed does its own
    // unwrapping.
    const List items = isKind(bare, "seq") ? detail::payload(bare) : List{*member};
    for (const Value& item : items) {
        const auto name = variantNamed(item);
        if (!name || !variantNames.contains(*name)) {
            run.add("variant-undeclared", record.items()[block_record::kPath], "an :only-when naming a variant that is not declared");
        }
    }
}

// Walks the included block and everything below it through :children and :instead with an explicit
// stack, so deep nesting does not use up the call stack. Findings carry the path of the :include,
// because the offending block sits in another document; two nested blocks with undeclared styles
// give two findings at that one path.
void includeStyles(Run& run, const Value& fragment, const Names& styleNames, const Value& path) {
    std::vector<Value> stack{fragment};
    while (!stack.empty()) {
        // Copied out before pop_back, which destroys the stack's own element; the pushes below may
        // also move the remaining ones.
        const Value value = stack.back();
        stack.pop_back();
        if (!isKind(value, "map")) continue;
        std::string name;
        // Only references of the form styles.name are compared. A style written in another way is
        // passed over here.
        if (stripPrefix(detail::referenceOf(f_pg_get(value, "style")), "styles.", name) && !styleNames.contains(name)) {
            run.add("include-style", path, "an included block naming a style the including document does not declare");
        }
        for (std::string_view member : {"children", "instead"}) {
            const Value items = f_rd_seq(f_pg_get(value, member));
            for (const Value& item : items.items()) stack.push_back(f_pg_unwrap(item));
        }
    }
}

// Resolves the document first and the fragment second, and reaches the style check only when both
// are found, so one :include yields at most one include-unresolved finding.
void include(Run& run, Documents& documents, const Value& record, const Names& styleNames) {
    const Value& map = record.items()[block_record::kMap];
    const Value& path = record.items()[block_record::kPath];
    const Value found = documents.find(detail::referenceOf(f_pg_get(map, "of-document")));
    if (!isKind(found, "map")) {
        run.add("include-unresolved", path, "an :include whose :of-document cannot be resolved");
        return;
    }
    const std::string fragment = detail::referenceOf(f_pg_get(map, "fragment"));
    // Without a :fragment there is no single block to start from, so the check ends once the
    // document has been resolved.
    if (fragment.empty()) return;
    const Value* held = documents.fragment(found, fragment);
    if (!held) {
        run.add("include-unresolved", path, "an :include naming a :fragment the document does not declare");
        return;
    }
    includeStyles(run, *held, styleNames, path);
}

void contentsOf(Run& run, const Value& record) {
    const std::string of = detail::referenceOf(f_pg_get(record.items()[block_record::kMap], "of"));
    // Both sets are needed: claimed also holds identifiers of runs, and blockIdentifiers also
    // holds those of blocks whose state is other. An absent or unreadable :of is not reported
    // here.
    if (of.empty() || (run.claimed.contains(of) && run.blockIdentifiers.contains(of))) return;
    run.add("destination-unresolved", record.items()[block_record::kPath], ":of names a block that is not in this document");
}

bool inPages(const Value& path) {
    const List& steps = path.items();
    // A path is a list of steps, each a pair of step kind and value. Testing the first step is
    // enough to tell that a run lies somewhere under the document's :pages.
    return !steps.empty() && steps[0].items()[0].asText() == "key" && detail::textOf(steps[0].items()[1]) == "pages";
}

// Checks a destination already known to carry the external qualifier. The target must read as a
// reference, and the fragment is looked up only when the run has one.
void cross(Run& run, Documents& documents, const Value& runMap, const Value& to, const Value& path) {
    const std::string target = detail::referenceOf(to);
    if (target.empty()) {
        run.add("destination", path, "an external destination must be a reference to a document");
        return;
    }
    const std::string fragment = detail::referenceOf(f_pg_get(runMap, "fragment"));
    if (fragment.empty()) return;
    const Value found = documents.find(target);
    // A target that is not among the request's documents is accepted without a finding, since its
    // fragments cannot be examined; only a document that was found can lack the fragment.
    if (isKind(found, "map") && !documents.fragment(found, fragment)) {
        run.add("fragment-unresolved", path, "an external reference carrying a :fragment the named document does not declare");
    }
}

}  // namespace

// Peels annotation layers from the outside in and answers true at the first layer whose
// annotations hold the symbol external. A layer has the shape [tagged, tag, [seq, [annotations,
// value]]], so items[0] is searched and items[1] is the next value to peel.
bool externalQualifier(const Value& value) {
    Value current = value;
    for (std::size_t layer = 0; layer < prelude::kUnwrapLayerLimit; ++layer) {
        if (!isKind(current, "tagged")) return false;
        const Value& tag = prelude::nodeItem(current, 1);
        const Value& content = prelude::nodeItem(current, 2);
        // Any other tag ends the search, as does a value that is not tagged: the qualifier counts
        // only in the unbroken run of annotation layers around the destination.
        if (!tag.isText() || tag.asText() != prelude::kAnnotationTag || !isKind(content, "seq")) return false;
        const List& items = detail::payload(content);
        if (items.size() != 2) return false;
        if (isKind(items[0], "seq")) {
            for (const Value& annotation : detail::payload(items[0])) {
                if (!isKind(annotation, "tagged")) continue;
                const Value& t = prelude::nodeItem(annotation, 1);
                const Value& inner = prelude::nodeItem(annotation, 2);
                if (t.isText() && t.asText() == prelude::kSymbolTag && isKind(inner, "text") &&
                    detail::textOf(inner) == "external") {
                    return true;
                }
            }
        }
        // Taken as a separate copy first, because items refers into current and assigning to
        // current directly would overwrite what is being read.
        const Value next = items[1];
        current = next;
    }
    // Reached when the layer limit runs out, so a qualifier buried deeper than that is not seen.
    return false;
}

void blocks(Run& run) {
    const Names styleNames = nameSet(prelude::f_vv_get(run.document, "styles"));
    const Names variantNames = nameSet(prelude::f_vv_get(run.document, "variants"));
    // One lookup object serves the whole step, so several includes of one document share its index
    // and fragment map.
    Documents documents(run.argumentMap);
    for (std::size_t i = 0; i < run.states.size(); ++i) {
        // Blocks of state derived or other are skipped. After a successful plainViews the states
        // are empty and this loop does nothing.
        if (run.states[i] != BlockState::kernel) continue;
        const Value& record = run.record(i);
        onlyWhen(run, record, variantNames);
        const std::string_view kind = record.items()[block_record::kKind].asText();
        if (kind == "include") include(run, documents, record, styleNames);
        if (kind == "contents") contentsOf(run, record);
    }
}

void runs(Run& run) {
    const Names noteNames = nameSet(prelude::f_vv_get(run.document, "notes"));
    const Names bibliographyNames = nameSet(prelude::f_vv_get(run.document, "bibliography"));
    std::unordered_map<std::string, std::string> legalIn;  // derived destination -> where it is legal
    const detail::TableRows rows(run.argumentMap, "derived-destinations");
    // try_emplace keeps the first row when the table lists a destination twice.
    for (std::size_t i = 0; i < rows.size(); ++i) legalIn.try_emplace(rows.symbol(i, "destination"), rows.symbol(i, "legal-in"));
    Documents documents(run.argumentMap);
    for (const LiveRun& live : run.liveRuns) {
        const Value& map = live.record.items()[run_record::kMap];
        const Value& path = live.record.items()[run_record::kPath];
        const std::string_view kind = live.record.items()[run_record::kKind].asText();
        // Tested for live runs of any kind, and the checks that follow still run, so one run can
        // get this finding and another about its :to.
        if (prelude::f_pg_has(map, "external")) {
            run.add("destination-external-qualifier", path, "an external written as a key rather than as a qualifier on :to");
        }
        if (kind == "cite") {
            std::string name = detail::referenceOf(f_pg_get(map, "to"));
            std::string rest;
            // The prefix is optional: bibliography.smith and smith both look up smith.
            if (stripPrefix(name, "bibliography.", rest)) name = std::move(rest);
            if (name.empty() || !bibliographyNames.contains(name)) {
                run.add("cite", path, "a :cite naming no entry in :bibliography");
            }
            continue;
        }
        if (kind != "link" && kind != "reference" && kind != "note") continue;
        // The member is taken as written because externalQualifier needs its annotation layers; an
        // absent :to ends as an empty reference and is reported below.
        const Value* member = prelude::vvFind(map, "to");
        const Value to = member ? *member : prelude::absentNode();
        // A text is a URI, which this step does not examine.
        if (isKind(f_pg_unwrap(to), "text")) continue;
        if (externalQualifier(to)) {
            cross(run, documents, map, to, path);
            continue;
        }
        const std::string reference = detail::referenceOf(to);
        std::string rest;
        // The order of the tests matters. A slash is looked for first, so doc/a.b counts as
        // cross-document and not as a dotted path. The notes. prefix comes before the dot test,
        // since notes.a contains a dot and would otherwise be reported as a path into :content.
        if (reference.empty()) {
            run.add("destination", path, "a :to that is neither an identifier reference nor a URI");
        } else if (reference.find('/') != std::string::npos) {
            run.add("destination-external-qualifier", path, "a cross-document destination with no external qualifier");
        } else if (stripPrefix(reference, "notes.", rest)) {
            if (!noteNames.contains(rest)) run.add("destination-unresolved", path, "a note destination that resolves to nothing");
        } else if (reference.find('.') != std::string::npos) {
            run.add("destination-path", path, "a destination written as a dotted path into :content");
        } else if (const auto legal = legalIn.find(reference); legal != legalIn.end() && !reference.empty()) {
            // Derived destinations are settled here and not looked up in claimed, which leaves
            // their names out on purpose of buildViews' claim rule.
            if (legal->second == "running" && !inPages(path)) {
                run.add("derived-destination-position", path, "a derived destination legal only in a page master's :header or :footer");
            }
        } else if (!run.claimed.contains(reference)) {
            run.add("destination-unresolved", path, "an internal destination that resolves to nothing");
        }
    }
}

}  // namespace programs::rich_document::references
