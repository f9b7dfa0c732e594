// The profile group: a document against the capabilities and refused font licences of the host's
// rendering profile.

#include <string>
#include <unordered_set>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// The symbol texts of a `requires` sequence that are not among the capabilities, repeats kept.
std::vector<std::string> lacking(const Value& requires_, const std::unordered_set<std::string>& capabilities) {
    std::vector<std::string> out;
    const Value items = f_rd_seq(requires_);
    for (const Value& item : items.items()) {
        std::string name = detail::symbolOf(item);
        // Items that yield no symbol text are passed over. Repeats each count: with only :a among
        // the capabilities, a list of :a, :b, :b returns b twice, which makes two findings.
        if (!name.empty() && !capabilities.contains(name)) out.push_back(std::move(name));
    }
    return out;
}

// One face that is a map with a "bytes" member is enough. A font without such a face is not
// treated as embedded, and its licence then raises no finding.
bool carries(const Value& font) {
    const Value faces = f_rd_seq(f_pg_get(font, "faces"));
    for (const Value& face : faces.items()) {
        const Value map = f_pg_unwrap(face);
        if (isKind(map, "map") && prelude::f_pg_has(map, "bytes")) return true;
    }
    return false;
}

}  // namespace

Value f_pg_rich_document_profile(const Value& documentNode, const Value& argumentMap) {
    Value findings = Value::list();
    auto add = [&](std::string_view code, const Value& path, const std::string& message) {
        findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
    };
    // With no profile, or one that is not a map, there is nothing to compare with and the result
    // is an empty list.
    if (!prelude::f_pg_has(argumentMap, "profile")) return findings;
    const Value profile = f_pg_get(argumentMap, "profile");
    if (!isKind(profile, "map")) return findings;
    const Value document = f_pg_unwrap(documentNode);

    std::unordered_set<std::string> capabilities;
    const Value rows = f_rd_seq(f_pg_get(profile, "capabilities"));
    for (const Value& row : rows.items()) {
        const Value map = f_pg_unwrap(row);
        // A capability counts only when its row's symbol is exactly "present"; a row with any
        // other leaves it out of the set, so a block that requires it can be reported.
        if (detail::memberSymbol(map, "present") != "present") continue;
        std::string name = detail::memberSymbol(map, "capability");
        if (!name.empty()) capabilities.insert(std::move(name));
    }
    std::unordered_set<std::string> refused;
    const Value licences = f_rd_seq(f_pg_get(profile, "refuses-licences"));
    for (const Value& item : licences.items()) {
        if (isKind(item, "text")) refused.emplace(detail::textOf(item));
    }

    std::unordered_set<std::string> kinds;
    const detail::TableRows blockRows(argumentMap, "blocks");
    for (std::size_t i = 0; i < blockRows.size(); ++i) kinds.insert(blockRows.symbol(i, "block"));
    const Value records = detail::blocksOf(document);
    for (const Value& record : records.items()) {
        const Value& map = record.items()[block_record::kMap];
        const std::string kind(record.items()[block_record::kKind].asText());
        // Only kinds named in the blocks table are checked. The empty kind is tested apart, so a
        // block without one is skipped even if the set holds an empty name. A block with an
        // "instead" member may lack any capability unreported.
        if (!isKind(map, "map") || kind.empty() || !kinds.contains(kind) || prelude::f_pg_has(map, "instead")) continue;
        for (const std::string& name : lacking(f_pg_get(map, "requires"), capabilities)) {
            add("capability-refused", record.items()[block_record::kPath],
                "for this target: :" + name + " is required and the profile lacks it, on a block with no :instead");
        }
    }
    // No fallback is looked for here: each missing capability of the document itself is a finding,
    // placed at its "requires" member.
    for (const std::string& name : lacking(f_pg_get(document, "requires"), capabilities)) {
        add("capability-refused", f_rd_key(Value::list(), "requires"),
            "for this target: the document requires :" + name + " and the profile lacks it");
    }
    const Value fonts = f_rd_declared(document, "fonts");
    for (const Value& entry : prelude::mapEntries(fonts)) {
        const Value& key = prelude::nodeItem(entry, 0);
        const Value font = f_pg_unwrap(prelude::nodeItem(entry, 1));
        if (!isKind(key, "text") || !isKind(font, "map")) continue;
        const Value licence = f_pg_get(font, "licence");
        // Without a licence written as a text there is nothing to look up among the refused ones,
        // so the font is passed over.
        if (!isKind(licence, "text")) continue;
        const std::string text(detail::textOf(licence));
        // The licence must equal a refused text exactly, letter case included. The finding is
        // placed at the font's own key under "fonts".
        if (refused.contains(text) && carries(font)) {
            add("licence-refused", f_rd_key(f_rd_key(Value::list(), "fonts"), prelude::nodeItem(key, 1)),
                "for this target: an embedded font whose licence the profile refuses: " + text);
        }
    }
    return findings;
}

}  // namespace programs::rich_document
