// Narration spans, compared exactly; for reflowable documents, note placement and page references.

#include "programs/prelude/prelude.hpp"
#include <algorithm>

#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/layout.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::layout {

using detail::isKind;

namespace {

// Checks the times and targets of narration spans, foot notes asked for in formats, and references
// to page numbers. The functions walk the document and the records in Inputs, and append findings
// as they go, with paths built up from the empty root. narration needs the identifier index and
// pageReferences needs the runs, so buildInputs must come first. notePlacement and pageReferences
// do not test the flow themselves; the caller must run them for reflowable documents only.
const Value& root() {
    static const Value empty = Value::list();
    return empty;
}

// Unwraps the node itself, so a caller can pass a format just as written.
bool foot(const Value& node) {
    const Value map = prelude::f_pg_unwrap(node);
    return isKind(map, "map") && symbolAt(map, "note-placement") == "foot";
}

// True when the outermost annotation layer of the node as written carries the symbol :external.
bool qualifiedExternal(const Value& node) {
    if (!isKind(node, "tagged")) return false;
    const Value& tag = prelude::nodeItem(node, 1);
    if (!tag.isText() || tag.asText() != prelude::kAnnotationTag) return false;
    // The payload of an annotation node must be a sequence of two, with the annotations first;
    // only this one layer is searched, not the layers inside it.
    const Value& layer = prelude::nodeItem(node, 2);
    if (!isKind(layer, "seq") || detail::payload(layer).size() != 2) return false;
    const Value& annotations = detail::payload(layer)[0];
    if (!isKind(annotations, "seq")) return false;
    for (const Value& annotation : detail::payload(annotations)) {
        if (detail::symbolOf(annotation) == "external") return true;
    }
    return false;
}

}  // namespace

void narration(Inputs& in) {
    const Value rows = prelude::f_pg_members(member(in.document, "narration"));
    for (const Value& row : rows.items()) {
        const Value spans = prelude::f_pg_get(row.items()[1], "spans");
        if (!isKind(spans, "seq")) continue;
        const Value spansPath = f_rd_key(f_rd_key(f_rd_key(root(), "narration"), row.items()[0]), "spans");
        const List& items = detail::payload(spans);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Value span = prelude::f_pg_unwrap(items[i]);
            if (!isKind(span, "map")) continue;
            // The index counts skipped entries too, so the path names the span's place as written.
            const Value path = f_rd_index(spansPath, static_cast<std::int64_t>(i));
            const Value start = f_rst_number(member(span, "start"));
            const Value end = f_rst_number(member(span, "end"));
            // No order is judged when either number is absent. Equal times are reported: 2 to 2
            // gives a finding, 2 to 2.5 does not.
            if (!prelude::isAbsent(start) && !prelude::isAbsent(end) && !f_rst_greater(end, start)) {
                in.add("narration-span", path, "a :narration span whose :end is not after its :start");
            }
            const std::string at = referenceAt(span, "at");
            // A target under "resources." is not looked up here. The index also holds identifiers
            // of counted runs, so a span may point at a run as well as a block.
            if (!at.empty() && !detail::startsWith(at, "resources.") && !in.identifier(at)) {
                in.add("narration-span", path, "a :narration span naming a block that is not in the tree");
            }
        }
    }
}

void notePlacement(Inputs& in) {
    static constexpr std::string_view message = "a :note-placement of :foot in a :reflowable document, which has no foot";
    if (foot(member(in.document, "defaults"))) in.add("note-placement", f_rd_key(root(), "defaults"), message);
    const Value rows = prelude::f_pg_members(member(in.document, "styles"));
    for (const Value& row : rows.items()) {
        if (foot(member(row.items()[1], "properties"))) {
            in.add("note-placement", f_rd_key(f_rd_key(f_rd_key(root(), "styles"), row.items()[0]), "properties"),
                   message);
        }
    }
    // Takes in blocks that are not live as well, unlike blockFormats.
    for (const BlockNode& node : in.blocks) {
        // The member as written, as member() reads it; a block without one builds nothing.
        const Value* format = isKind(blockMap(node), "map") ? prelude::vvFind(blockMap(node), "format") : nullptr;
        if (format && foot(*format)) {
            in.add("note-placement", f_rd_key(blockPath(node), "format"), message);
        }
    }
}

void pageReferences(Inputs& in) {
    const std::vector<std::string> derived = column(in.argumentMap, "derived-destinations", "destination");
    for (const Value& run : in.runs.items()) {
        if (!countedRun(run)) continue;
        const std::string_view kind = run.items()[run_record::kKind].asText();
        if (kind != "link" && kind != "reference" && kind != "note") continue;
        // Read as written, because qualifiedExternal needs the annotation layer that unwrapping
        // would take off.
        const Value to = member(run.items()[run_record::kMap], "to");
        if (qualifiedExternal(to)) continue;
        const std::string reference = detail::referenceOf(to);
        // A reference with a slash or dot in it is not a bare destination name and is left alone.
        if (reference.empty() || reference.find_first_of("/.") != std::string::npos) continue;
        // The two page names count only if the argument map's table lists them as derived
        // destinations; without those rows nothing is reported.
        if (std::find(derived.begin(), derived.end(), reference) == derived.end()) continue;
        if (reference == "page-number" || reference == "page-count") {
            in.add("page-reference-reflowable", run.items()[run_record::kPath], "a page reference in a :reflowable document");
        }
    }
}

}  // namespace programs::rich_document::layout
