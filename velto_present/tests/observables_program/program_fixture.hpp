#pragma once

// The observables program run on documents written as Velto text under the built-in contract's
// tables, with a precise text rendering of its answers.

#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/render/rich_document_observables.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace present::testing {

using programs::List;
using programs::Value;

inline const std::string kProgramHeader = R"(conforms -> @vocab/rich-document/v0
  title    "Note"
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
)";

/// The document node of a note body written as the members `more` after the header.
inline Value noteDocument(const std::string& more, const std::string& header = kProgramHeader) {
    const Value root = parseText("%velto 0 note/body/v0\n\nnote {\n  " + header + "\n  " + more + "\n}\n");
    return root.items().at(1).items().at(0).items().at(1);
}

/// The context the host's service sends: the built-in tables and no documents.
inline Value builtinContext(List more = {}) {
    List pairs{programs::node::pair(programs::node::text("tables"), richDocumentTables()),
               programs::node::pair(programs::node::text("documents"), programs::node::seq({}))};
    for (Value& p : more) pairs.push_back(std::move(p));
    return programs::node::map(std::move(pairs));
}

/// The answer of the op for the document, from the program's entry (the runtime's run copies
/// the whole contract tables in and the answer out on every call; a few tests go through it).
inline Value observe(const std::string& op, const Value& document, const Value& context = builtinContext()) {
    return programs::render::rich_document_observables::f_rich_document_observables(
        Value::list({Value::text(op), document, context}));
}

/// A member of a map node, or an absent node.
inline Value member(const Value& map, std::string_view key) {
    if (const Value* v = programs::prelude::vvFind(map, key)) return *v;
    return programs::prelude::absentNode();
}
/// Item i of a seq node.
inline Value item(const Value& seq, std::size_t i) { return programs::prelude::seqItems(seq).at(i); }
/// The member names of a map node, in order.
inline std::vector<std::string> keysOf(const Value& map) {
    std::vector<std::string> out;
    for (const Value& e : programs::prelude::mapEntries(map)) out.emplace_back(programs::prelude::textOf(e.items()[0]));
    return out;
}

/// A node as one line: texts quoted, ints by digits, :symbol, ->reference, "N unit" for an
/// annotated number with one symbol, dec(e,m) for a decimal, maps {k: v}, seqs [..].
std::string render(const Value& v);
/// The same over several lines, each map member and seq item of depth below `open` on its own
/// line; the golden files are written this way.
std::string renderTree(const Value& v, int open = 3);

}  // namespace present::testing
