// Open sets read from the context's tables, and the documents' declared extensions.

#include <array>
#include <utility>

#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::genealogy {

using prelude::hasKind;

namespace {

// Tests the values a document takes from open sets against the members found in the context's
// tables, and tests the document's own declared extensions. f_gn_column gives the column that
// holds a set's symbols, f_gn_members_of reads that column into sorted keys, and OpenSets::members
// keeps each list after its first reading. The two rules share one OpenSets, and so its cache,
// when the caller passes them the same object.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kColumns{{
    {"source-kinds", "kind"},
    {"record-kinds", "kind"},
    {"media-kinds", "kind"},
    {"name-part-types", "type"},
    {"place-types", "type"},
    {"event-types", "type"},
    {"relation-types", "type"},
    {"attribute-types", "type"},
    {"group-types", "type"},
    {"name-uses", "use"},
    {"calendars", "calendar"},
    {"containment-purposes", "purpose"},
    {"event-roles", "role"},
    {"parentage-bases", "basis"},
    {"clipping-includes", "value"},
}};

std::string sym(const Value& node) { return std::string(spreadsheet::f_su_sym(node).asText()); }

void found(Value& findings, std::string_view code, Value path, std::string message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), std::move(path), Value::text(message)));
}

Value declaredPath(std::size_t i, std::string_view member) {
    return prelude::f_pg_under(f_gn_at(prelude::f_pg_under(Value::list(), "declared"), i), member);
}

}  // namespace

// An empty result means the name is not one of the sets; "calendars" gives "calendar".
// f_gn_declared_extends uses that emptiness as its membership test.
std::string_view f_gn_column(std::string_view set) {
    for (const auto& [name, column] : kColumns) {
        if (name == set) return column;
    }
    return {};
}

// A missing table, a row that is not a map and an empty symbol are passed over without error, so
// the result may be empty.
std::vector<Keyed<bool>> f_gn_members_of(const Value& context, std::string_view set) {
    std::vector<Keyed<bool>> members;
    const Value table = prelude::f_pg_get(prelude::f_pg_get(context, "tables"), set);
    if (!hasKind(table, "seq")) return members;
    const std::string_view column = f_gn_column(set);
    for (const Value& item : prelude::seqItems(table)) {
        const Value row = prelude::f_pg_unwrap(item);
        if (!hasKind(row, "map") || column.empty()) continue;
        std::string text = sym(prelude::f_vv_get(row, column));
        if (!text.empty()) members.push_back(Keyed<bool>{std::move(text), true});
    }
    f_gn_sorted_rows(members);
    return members;
}

const std::vector<Keyed<bool>>& OpenSets::members(const std::string& set) {
    auto it = _cache.find(set);
    // An empty list is cached as well, so a set without a table is read only once.
    if (it == _cache.end()) it = _cache.emplace(set, f_gn_members_of(_context, set)).first;
    return it->second;
}

void f_gn_undeclared_value(Value& findings, const Index& index, OpenSets& sets) {
    for (const OpenSetValue& row : index.openSetValues) {
        const std::string symbol = sym(row.value);
        if (symbol.empty()) continue;
        if (f_gn_first(sets.members(row.set), symbol) >= 0) continue;
        // Declared keys are spelled set, slash, symbol, as in "event-types/census"; a symbol
        // declared for one set therefore does not admit it in another.
        if (f_gn_first(index.declared, row.set + "/" + symbol) >= 0) continue;
        found(findings, "undeclared-value", row.path, ":" + symbol + " is in neither " + row.set + " nor :declared");
    }
}

void f_gn_declared_extends(Value& findings, const Value& block, OpenSets& sets) {
    const Value tables = prelude::f_pg_get(sets.context(), "tables");
    const List entries = rich_document::f_rd_seq(f_gn_get(block, "declared")).items();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry that is not a map becomes an absent node here, so its name stays empty and the
        // entry is reported under extends.
        const Value entry = f_gn_block(entries[i]);
        const Value extends = f_gn_get(entry, "extends");
        const std::string name = hasKind(extends, "text") ? std::string(prelude::textOf(extends)) : std::string();
        // A known set name is not enough: the context must also supply its table, or there would
        // be no members to compare nearest with.
        if (f_gn_column(name).empty() || !hasKind(tables, "map") || !prelude::f_pg_has(tables, name)) {
            found(findings, "declared-extends", declaredPath(i, "extends"),
                  "names something that is not one of this vocabulary's open sets");
            continue;
        }
        const std::string nearest = sym(f_gn_get(entry, "nearest"));
        // "none" is accepted without a lookup, and so is an entry that gives no nearest symbol.
        if (nearest.empty() || nearest == "none") continue;
        if (f_gn_first(sets.members(name), nearest) < 0) {
            found(findings, "declared-extends", declaredPath(i, "nearest"), ":" + nearest + " is not a member of " + name);
        }
    }
}

}  // namespace programs::genealogy
