// Effective property values: contract rows, defaults, style chains and declarations.

#include <algorithm>

#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

const std::vector<PropertyRow>& f_ck_props(ObservablesState& state) {
    if (!state.propertyRows.empty()) return state.propertyRows;
    for (const Value list = f_rd_table(state.hostContext, "properties"); const Value& written : list.items()) {
        const Value row = prelude::f_pg_unwrap(written);
        Value defaultValue = prelude::f_vv_get(row, "default");  // "contract expected map" for a non-map row
        PropertyRow r{symbolMember(row, "key"), symbolMember(row, "inherited") == "yes", std::move(defaultValue)};
        state.propertyIndex[r.key] = state.propertyRows.size();
        state.propertyRows.push_back(std::move(r));
    }
    return state.propertyRows;
}

const PropertyRow* f_ck_prop(ObservablesState& state, std::string_view name) {
    f_ck_props(state);
    const auto found = state.propertyIndex.find(std::string(name));
    return found == state.propertyIndex.end() ? nullptr : &state.propertyRows[found->second];
}

bool f_ck_unsupported(ObservablesState& state) {
    state.unsupported += 1;
    return true;
}

Value f_ck_zero() {
    return node::tagged(prelude::kAnnotationTag,
                        node::seq({node::seq({f_ck_symbol("pt")}), node::integer(std::string_view("0"))}));
}

namespace {

// The contract default of a row, and whether reading it raises `unsupported`.
std::pair<Value, bool> tableDefaultOf(const ObservablesState& state, const PropertyRow& row) {
    const Value& d = row.defaultValue;
    if (f_ck_annotated(d)) return {f_ck_zero(), false};
    if (const Value* symbol = textPayload(d, prelude::kSymbolTag)) {
        const std::string_view s = symbol->asText();
        if (s == "required") return {node::null(), false};
        if (s == "default-stops") return {textNode("default-stops"), false};
        if (s == "intrinsic") return {f_ck_symbol("content"), false};
        if (s == "one-column") {
            return {node::map({f_ck_pair("count", node::integer(std::string_view("1"))), f_ck_pair("gap", f_ck_zero())}),
                    false};
        }
        if (s == "by-flow") return {f_ck_symbol(state.flow == "paginated" ? "foot" : "inline"), false};
        if (!s.empty()) return {f_ck_symbol(s), false};
    }
    const std::string_view kind = kindOf(d);
    if ((kind == "seq" || kind == "map") && itemsIn(d).empty()) return {d, false};
    if (kind == "bool" || kind == "int") return {d, false};
    return {absent(), true};
}

Value tableDefaultRow(ObservablesState& state, const PropertyRow& row) {
    const std::size_t at = static_cast<std::size_t>(&row - state.propertyRows.data());
    if (state.tableDefaults.size() < state.propertyRows.size()) state.tableDefaults.resize(state.propertyRows.size());
    if (at < state.tableDefaults.size() && !state.tableDefaults[at].isNull()) return state.tableDefaults[at];
    auto [value, raises] = tableDefaultOf(state, row);
    if (raises) {
        f_ck_unsupported(state);
    } else if (at < state.tableDefaults.size()) {
        state.tableDefaults[at] = value;
    }
    return value;
}

const Value& defaultsOf(ObservablesState& state) {
    if (!state.defaults) {
        const Value d = prelude::f_pg_unwrap(prelude::f_pg_get(state.document, "defaults"));
        state.defaults = is(d, "map") ? d : absent();
    }
    return *state.defaults;
}

Value defaultRow(ObservablesState& state, const PropertyRow& row) {
    const Value& defaults = defaultsOf(state);
    if (!isAbsent(defaults)) {
        if (const Value* v = prelude::vvFind(defaults, row.key)) return *v;
    }
    return tableDefaultRow(state, row);
}

}  // namespace

Value f_ck_table_default(ObservablesState& state, std::string_view name) {
    const PropertyRow* row = f_ck_prop(state, name);
    return row ? tableDefaultRow(state, *row) : absent();
}

Value f_ck_default(ObservablesState& state, std::string_view name) {
    const PropertyRow* row = f_ck_prop(state, name);
    if (!row) {
        const Value& defaults = defaultsOf(state);
        if (!isAbsent(defaults)) {
            if (const Value* v = prelude::vvFind(defaults, name)) return *v;
        }
        return absent();
    }
    return defaultRow(state, *row);
}

namespace obs {

HolderView holderView(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap) {
    HolderView view{parentBlock, {}, absent()};
    if (const std::string style = refMember(holderMap, "style"); !style.empty()) {
        for (const Value& s : f_ck_style_chain(state, style)) {
            const Value properties = prelude::f_pg_unwrap(prelude::f_pg_get(s, "properties"));
            if (is(properties, "map")) view.styleProperties.push_back(properties);
        }
    }
    const Value format = prelude::f_pg_unwrap(prelude::f_pg_get(holderMap, "format"));
    if (is(format, "map")) view.format = format;
    return view;
}

}  // namespace obs

Value f_ck_declared(const ObservablesState& state, std::string_view key, std::string_view name) {
    if (name.empty()) return absent();
    Value result = absent();
    const Value uses = prelude::f_pg_get(state.document, "uses");
    if (is(uses, "seq")) {
        for (const Value& item : itemsIn(uses)) {
            const Value found = f_rr_find(state.resolution, refText(item));
            if (found.items().empty()) continue;
            const Value member = prelude::f_pg_unwrap(prelude::f_pg_get(found.items()[1], key));
            if (!is(member, "map")) continue;
            if (const Value* v = prelude::vvFind(member, name)) result = *v;
        }
    }
    if (const Value* own = prelude::vvFind(f_rd_declared(state.document, key), name)) return *own;
    return result;
}

std::vector<Value> f_ck_style_chain(const ObservablesState& state, std::string_view reference) {
    std::vector<std::string> seen;
    std::vector<Value> chain;
    std::string name = after(reference, "styles.");
    while (!name.empty()) {
        const Value declared = f_ck_declared(state, "styles", name);
        if (isAbsent(declared)) break;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) break;
        seen.push_back(name);
        const Value style = prelude::f_pg_unwrap(declared);
        if (!is(style, "map")) break;
        chain.push_back(style);
        name = after(refMember(style, "based-on"), "styles.");
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace programs::rich_document
