// The layout group's inputs: block nodes, runs (plain entries included), identifiers and
// line-number properties, and the rule that judges a reference to a numbering scheme.

#include "rich_document/checks/layout.hpp"

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::layout {

using detail::isKind;
using prelude::f_pg_unwrap;

// Gathers what the layout checks share and gives them small readers for maps and block records.
// buildInputs reads the flow and the declared numbering, then builds blocks, runs and identifiers
// in that order, because runs are read from the blocks marked kernel and identifiers from both
// lists. The identifiers sit in a vector with an index from name to position. Checks report
// through add, which appends to findings, and needNumbering is the common judge of a scheme
// reference.
void Inputs::add(std::string_view code, const Value& path, std::string_view message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

// The pointer leads into the identifiers vector, so it holds only until that vector grows. Null
// means the name was not collected.
const IdentifierEntry* Inputs::identifier(const std::string& name) const {
    const auto found = identifierIndex.find(name);
    return found == identifierIndex.end() ? nullptr : &identifiers[found->second];
}

// A non-map gives the absent node, so symbolAt and referenceAt can be used on whatever a caller
// holds without testing it first.
Value member(const Value& map, std::string_view name) {
    if (!isKind(map, "map")) return prelude::absentNode();
    return prelude::f_vv_get(map, name);
}

bool has(const Value& map, std::string_view name) { return prelude::f_pg_has(map, name); }

std::string symbolAt(const Value& map, std::string_view name) { return detail::symbolOf(member(map, name)); }

std::string referenceAt(const Value& map, std::string_view name) { return detail::referenceOf(member(map, name)); }

// These accessors hand out references and views into node.record; do not keep a result longer than
// the node.
const Value& blockPath(const BlockNode& node) { return node.record.items()[block_record::kPath]; }
const Value& blockMap(const BlockNode& node) { return node.record.items()[block_record::kMap]; }
std::string_view blockKind(const BlockNode& node) { return node.record.items()[block_record::kKind].asText(); }
std::string_view blockIdentifier(const BlockNode& node) {
    return node.record.items()[block_record::kIdentifier].asText();
}

// Rows without a symbol under the key are dropped, so a position in the result is not a row
// number. Repeated symbols are kept.
std::vector<std::string> column(const Value& argumentMap, std::string_view table, std::string_view key) {
    std::vector<std::string> out;
    const detail::TableRows rows(argumentMap, table);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string text = rows.symbol(i, key);
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

// On a match rest holds what follows the prefix: "numbering.main" with "numbering." gives "main".
// Without a match rest is left untouched.
bool stripPrefix(std::string_view text, std::string_view prefix, std::string& rest) {
    if (!detail::startsWith(text, prefix)) return false;
    rest.assign(text.substr(prefix.size()));
    return true;
}

bool countedRun(const Value& run) {
    return isKind(run.items()[run_record::kMap], "map") && !run.items()[run_record::kKind].asText().empty();
}

namespace {

std::unordered_set<std::string> keyTexts(const Value& map) {
    std::unordered_set<std::string> out;
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (isKind(key, "text")) out.emplace(detail::textOf(key));
    }
    return out;
}

// The kind of a plain entry of each block kind: the last matching row of `block-contract`
// whose `plain` is not :none decides.
std::unordered_map<std::string, std::string> plainKinds(const Value& argumentMap) {
    std::unordered_map<std::string, std::string> out;
    const detail::TableRows rows(argumentMap, "block-contract");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string kind = rows.symbol(i, "block");
        if (kind.empty()) continue;
        std::string plain = rows.symbol(i, "plain");
        // A row with no plain symbol stores an empty text over an earlier answer, and buildRuns
        // then reads no plain entries for that block. A row saying none leaves the earlier answer
        // standing.
        if (plain != "none") out[kind] = std::move(plain);
    }
    return out;
}

void buildNodes(Inputs& in) {
    std::unordered_set<std::string> kernelKinds;
    for (std::string& kind : column(in.argumentMap, "blocks", "block")) kernelKinds.insert(std::move(kind));
    const std::unordered_set<std::string> derived = keyTexts(f_rd_declared(in.document, "derived"));
    const Value records = detail::blocksOf(in.document);
    in.blocks.reserve(records.items().size());
    for (const Value& record : records.items()) {
        BlockNode node{record, false, false};
        if (isKind(blockMap(node), "map")) {
            const std::string_view kind = blockKind(node);
            if (!kind.empty()) {
                node.live = node.kernel = kernelKinds.contains(std::string(kind));
            } else {
                // A map without a kind may name a derived block instead. Both "derived.aside" and
                // "aside" look up "aside" among the declared ones, and such a node becomes live
                // but not kernel.
                const std::string reference = referenceAt(blockMap(node), "block");
                std::string name;
                if (!stripPrefix(reference, "derived.", name)) name = reference;
                node.live = !reference.empty() && derived.contains(name);
            }
        }
        // Pushed even when neither flag is set, since notePlacement and the second pass of
        // buildIdentifiers also look at blocks that are not live.
        in.blocks.push_back(std::move(node));
    }
}

void buildRuns(Inputs& in) {
    const auto plain = plainKinds(in.argumentMap);
    List& out = in.runs.mutableItems();
    for (const BlockNode& node : in.blocks) {
        if (!node.kernel) continue;
        const Value runs = detail::runsOf(node.record);
        for (const Value& run : runs.items()) out.push_back(run);
        const auto found = plain.find(std::string(blockKind(node)));
        if (found == plain.end() || found->second.empty()) continue;
        const Value children = prelude::f_pg_get(blockMap(node), "children");
        if (!isKind(children, "seq")) continue;
        const Value childrenPath = f_rd_key(blockPath(node), "children");
        const List& items = detail::payload(children);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!isKind(items[i], "seq")) continue;
            // The path uses i, the position among all children, so a skipped child does not shift
            // the paths of later ones. The new runs are appended after the block's own.
            f_rd_walk_runs(r_list(prelude::nodeItem(items[i], 1)), f_rd_index(childrenPath, static_cast<std::int64_t>(i)),
                           node.record, in.runs);
        }
    }
}

void buildIdentifiers(Inputs& in) {
    std::unordered_set<std::string> excluded;
    for (std::string& name : column(in.argumentMap, "derived-destinations", "destination")) {
        excluded.insert(std::move(name));
    }
    auto collect = [&](std::string_view identifier) {
        if (identifier.empty()) return;
        std::string name(identifier);
        if (excluded.contains(name) || in.identifierIndex.contains(name)) return;
        // The position must be stored before push_back: size() is then still the new entry's
        // place, 0 for the first name, and name is moved from on the next line.
        in.identifierIndex.emplace(name, in.identifiers.size());
        in.identifiers.push_back({std::move(name), false, ""});
    };
    for (const BlockNode& node : in.blocks) {
        if (node.live) collect(blockIdentifier(node));
    }
    for (const Value& run : in.runs.items()) {
        if (countedRun(run)) collect(run.items()[run_record::kIdentifier].asText());
    }
    // The first block map carrying each identifier, live or not.
    for (const BlockNode& node : in.blocks) {
        if (!isKind(blockMap(node), "map") || blockIdentifier(node).empty()) continue;
        const auto found = in.identifierIndex.find(std::string(blockIdentifier(node)));
        // The name can be missing from the index when it is a derived destination, or when no live
        // block and no counted run carries it.
        if (found == in.identifierIndex.end()) continue;
        IdentifierEntry& entry = in.identifiers[found->second];
        if (entry.held) continue;
        entry.held = true;
        entry.kind = blockKind(node);
    }
}

void buildLineProperties(Inputs& in) {
    const detail::TableRows rows(in.argumentMap, "properties");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows.symbolIs(i, "kind", "line-numbers")) continue;
        LineProperty property{rows.symbol(i, "key"), {}};
        const Value covers = rows.get(i, "covers");
        if (isKind(covers, "seq")) {
            // If covers is not a sequence the list stays empty, and lineNumbers then passes over
            // the property.
            for (const Value& item : detail::payload(covers)) property.covers.push_back(detail::symbolOf(item));
        }
        in.lineProperties.push_back(std::move(property));
    }
}

}  // namespace

Inputs buildInputs(const Value& document, const Value& argumentMap) {
    Inputs in;
    in.document = document;
    in.argumentMap = argumentMap;
    in.flow = symbolAt(document, "flow");
    in.numberingMap = f_rd_declared(document, "numbering");
    in.numbering = keyTexts(in.numberingMap);
    // A document none of whose blocks or runs the checks would report on needs no records.
    if (!detail::quickWalks() || !recordsQuiet(document)) {
        buildNodes(in);
        buildRuns(in);
        buildIdentifiers(in);
    }
    // Needed even when the records were skipped, because the formats in defaults and styles are
    // judged with these properties.
    buildLineProperties(in);
    return in;
}

void needNumbering(Inputs& in, std::string_view reference, const Value& path) {
    if (reference.empty()) return;
    std::string name;
    // The prefix is required: with "main" declared, "numbering.main" passes but a plain "main" is
    // reported.
    if (stripPrefix(reference, "numbering.", name) && in.numbering.contains(name)) return;
    in.add("numbering-undeclared", path, ":numbering names a scheme that is not declared");
}

}  // namespace programs::rich_document::layout
