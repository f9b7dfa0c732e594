// Effective property values: contract rows, defaults, style chains and declarations.

#include <algorithm>

#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

// Turns the contract's property table into indexed rows, and answers from them which value a
// property falls back to and which converted values a block has kept. A default is looked up first
// in the document's defaults map and then in the contract row, with results cached per row in the
// shared ObservablesState. The rows are built on first use, and the caches and each block's slots
// are indexed by row position, so the table must keep its order once they are filled. Style and
// declaration lookups leave the rows alone and read the document and its resolved uses.
const std::vector<PropertyRow>& f_ck_props(ObservablesState& state) {
    if (!state.propertyRows.empty()) return state.propertyRows;
    for (const Value list = f_rd_table(state.hostContext, "properties"); const Value& written : list.items()) {
        const Value row = prelude::f_pg_unwrap(written);
        Value defaultValue = prelude::f_vv_get(row, "default");  // "contract expected map" for a non-map row
        PropertyRow r{symbolMember(row, "key"), symbolMember(row, "inherited") == "yes", std::move(defaultValue), -1};
        // A repeated key moves its index entry to the later row: keys a, b, a leave a at 2, so
        // lookups by name find the last row while the earlier one stays in the vector.
        state.propertyIndex[r.key] = state.propertyRows.size();
        state.propertyRows.push_back(std::move(r));
    }
    // Needs its own pass, since a later duplicate can still move an index entry while rows are
    // being added. With keys a, b, a, row 0 ends with named 2.
    for (PropertyRow& r : state.propertyRows) r.named = static_cast<std::int64_t>(state.propertyIndex.at(r.key));
    return state.propertyRows;
}

const PropertyRow* f_ck_prop(ObservablesState& state, std::string_view name) {
    f_ck_props(state);
    const auto found = state.propertyIndex.find(name);
    return found == state.propertyIndex.end() ? nullptr : &state.propertyRows[found->second];
}

std::int64_t f_ck_prop_index(ObservablesState& state, std::string_view name) {
    f_ck_props(state);
    const auto found = state.propertyIndex.find(name);
    return found == state.propertyIndex.end() ? -1 : static_cast<std::int64_t>(found->second);
}

void f_ck_keep_converted(ObservablesState& state, std::int64_t block, std::string name, Value value) {
    const std::int64_t row = f_ck_prop_index(state, name);
    f_ck_keep_converted_at(state, block, row, std::move(name), std::move(value));
}

// Appends the value and, for a known row, notes its position in convertedSlots so that
// f_ck_converted_at finds it without a search. A negative row is appended with no slot, and a
// block number out of range throws.
void f_ck_keep_converted_at(ObservablesState& state, std::int64_t block, std::int64_t row, std::string name, Value value) {
    ObservableBlock& b = state.blocks.at(static_cast<std::size_t>(block));
    if (b.convertedProperties.empty()) b.convertedProperties.reserve(state.propertyRows.size());
    if (row >= 0) {
        const auto r = static_cast<std::size_t>(row);
        if (b.convertedSlots.size() <= r) b.convertedSlots.resize(std::max(r + 1, state.propertyRows.size()), -1);
        // Must run before the append, because the current size is the position the new value will
        // take. The first value kept for a row holds the slot; later ones are appended but not
        // found through it.
        if (b.convertedSlots[r] < 0) b.convertedSlots[r] = static_cast<std::int32_t>(b.convertedProperties.size());
    }
    b.convertedProperties.emplace_back(std::move(name), std::move(value));
}

// The pointer refers into convertedProperties, so it is invalid after an append that reallocates
// that vector.
const Value* f_ck_converted_at(const ObservableBlock& block, std::int64_t row) {
    if (row < 0 || static_cast<std::size_t>(row) >= block.convertedSlots.size()) return nullptr;
    const std::int32_t at = block.convertedSlots[static_cast<std::size_t>(row)];
    return at < 0 ? nullptr : &block.convertedProperties[static_cast<std::size_t>(at)].second;
}

// Adds to a running count, which defaultAt compares before and after a reading to learn whether
// that reading raised.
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
    // An annotated default gives zero points whatever it holds.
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
        // Every flow other than "paginated" gives "inline".
        if (s == "by-flow") return {f_ck_symbol(state.flow == "paginated" ? "foot" : "inline"), false};
        if (!s.empty()) return {f_ck_symbol(s), false};
    }
    const std::string_view kind = kindOf(d);
    if ((kind == "seq" || kind == "map") && itemsIn(d).empty()) return {d, false};
    if (kind == "bool" || kind == "int") return {d, false};
    // Reached by an empty symbol, a non-empty sequence or map, and any other kind not matched
    // above.
    return {absent(), true};
}

Value tableDefaultRow(ObservablesState& state, const PropertyRow& row) {
    // The position comes from pointer subtraction, so row must be an element of state.propertyRows
    // itself; a copy would give a meaningless index.
    const std::size_t at = static_cast<std::size_t>(&row - state.propertyRows.data());
    if (state.tableDefaults.size() < state.propertyRows.size()) state.tableDefaults.resize(state.propertyRows.size());
    // Null marks an empty slot, so a default that is itself null, as for "required", is worked out
    // again on each call.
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
        // A defaults member that is not a map is remembered as absent, so the document is read for
        // it only once.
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

// Gives the contract's default alone, passing over the document's defaults map, which f_ck_default
// puts first.
Value f_ck_table_default(ObservablesState& state, std::string_view name) {
    const PropertyRow* row = f_ck_prop(state, name);
    return row ? tableDefaultRow(state, *row) : absent();
}

namespace {

// f_ck_default of row `at`'s key, where `at` is the row a lookup by that key finds.
Value defaultAt(ObservablesState& state, std::size_t at) {
    if (state.defaultsByRow.size() < state.propertyRows.size()) state.defaultsByRow.resize(state.propertyRows.size());
    if (!state.defaultsByRow[at].isNull()) return state.defaultsByRow[at];
    const std::uint64_t before = state.unsupported;
    Value value = defaultRow(state, state.propertyRows[at]);
    // Kept only if nothing was raised: if the count goes from 4 to 5 the slot stays null, and the
    // next read raises again instead of hiding it behind the cache.
    if (state.unsupported == before) state.defaultsByRow[at] = value;
    return value;
}

}  // namespace

Value f_ck_default(ObservablesState& state, std::string_view name) {
    const std::int64_t at = f_ck_prop_index(state, name);
    // A name outside the contract can still have a value in the document's defaults; failing that
    // it is absent, and nothing is counted as unsupported.
    if (at < 0) {
        const Value& defaults = defaultsOf(state);
        if (!isAbsent(defaults)) {
            if (const Value* v = prelude::vvFind(defaults, name)) return *v;
        }
        return absent();
    }
    return defaultAt(state, static_cast<std::size_t>(at));
}

Value f_ck_default_of(ObservablesState& state, const PropertyRow& row) {
    // Falls back to a lookup by key for a row whose named was not set to a valid position.
    if (row.named < 0 || static_cast<std::size_t>(row.named) >= state.propertyRows.size()) return f_ck_default(state, row.key);
    return defaultAt(state, static_cast<std::size_t>(row.named));
}

namespace obs {

HolderView holderView(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap) {
    HolderView view{parentBlock, {}, absent()};
    if (const std::string style = refMember(holderMap, "style"); !style.empty()) {
        // The chain arrives base style first, so in styleProperties a later map belongs to the
        // more derived style.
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
            // No early exit, so when several uses declare the name, the last one in order wins.
            if (const Value* v = prelude::vvFind(member, name)) result = *v;
        }
    }
    // The document's own declaration beats every use.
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
        // Ends a based-on cycle: if a is based on b and b on a, the walk collects a and b, meets a
        // again and stops.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) break;
        seen.push_back(name);
        const Value style = prelude::f_pg_unwrap(declared);
        // A declaration that is not a map ends the chain but keeps the styles already collected.
        if (!is(style, "map")) break;
        chain.push_back(style);
        name = after(refMember(style, "based-on"), "styles.");
    }
    // Collected from the referenced style down to its base, then turned round: c based on b based
    // on a is returned as a, b, c.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace programs::rich_document
