// The structure check's entry and context, the contract table readers with their caches, and
// the shared required-key, enumeration and identifier checks.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace detail {

// Checks a document against contract tables and returns the list of findings. The entry builds one
// context list holding the arguments, findings, claimed names and caches, then hands it to the
// passes in turn. Table readers answer questions about rows and go through a memo step, which
// looks in the context's cache, reads the table only on a miss, and stores the result. The
// required-key, enumeration and identifier checks are built on those readers and report through
// the context. Because the context's lists are appended to in place, a context serves one run over
// one document and one argument map.
Value texts(std::initializer_list<std::string_view> items) {
    List out;
    for (std::string_view s : items) out.push_back(Value::text(s));
    return Value::list(std::move(out));
}

Value keyed(const Value& path, std::string_view key) { return f_rd_key(path, key); }

Value pathOf(std::initializer_list<std::string_view> keys) {
    List steps;
    for (std::string_view k : keys) steps.push_back(prelude::f_pg_k(k));
    return Value::list(std::move(steps));
}

}  // namespace detail

namespace {

// The result refers to the list held inside the context, so appending through it changes what
// every later lookup on this context sees. Both at() calls are bounds checked and throw on a bad
// slot or cache number.
const Value& cacheOf(const Value& ctx, std::size_t cache) {
    return r_list(r_list(ctx).items().at(structure_slot::kCaches)).items().at(cache);
}

bool textIs(const Value& v, std::string_view s) { return v.isText() && v.asText() == s; }

}  // namespace

// A cache entry is a list of three items: first key, second key, value. The scan returns the
// earliest match, or null on a miss. The pointer aims into the cache's own storage, so use or copy
// it before anything is appended to that cache.
const Value* detail::scannedTriple(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second) {
    for (const Value& triple : cacheOf(ctx, cache).items()) {
        if (textIs(triple.items()[0], first) && textIs(triple.items()[1], second)) return &triple;
    }
    return nullptr;
}

// Uses the index when one is found for this context and a linear scan otherwise, so both routes
// have to give the same answer.
bool detail::inKept(const Value& ctx, const Value& list, std::string_view text) {
    if (StructureIndex* index = StructureIndex::of(ctx)) return index->in(list, text);
    return f_rst_in(list, text);
}

namespace {

const Value* firstTriple(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second) {
    if (StructureIndex* index = StructureIndex::of(ctx)) return index->kept(cache, first, second);
    return scannedTriple(ctx, cache, first, second);
}

}  // namespace

// Returns the whole triple rather than its value. A miss is an empty list and a hit has three
// items, so a cached value that is itself empty can still be told from a miss.
Value f_rst_kept(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second) {
    const Value* triple = firstTriple(ctx, cache, first, second);
    return triple ? *triple : Value::list();
}

// Appends without looking for an existing entry. As the scan takes the earliest match, a second
// value stored under the same two keys would not replace the first; memo calls this only after a
// miss.
Value f_rst_keep(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second,
                 const Value& value) {
    cacheOf(ctx, cache).mutableItems().push_back(Value::list({Value::text(first), Value::text(second), value}));
    return value;
}

namespace {

// The value is copied out of the triple at once, so no pointer into the cache outlives the call.
// On a miss, read() finishes before the new triple is appended, which lets a reader fill caches
// itself through nested memo calls.
template <class Read>
Value memo(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second, Read&& read) {
    if (const Value* kept = firstTriple(ctx, cache, first, second)) return kept->items()[2];
    return f_rst_keep(ctx, cache, first, second, read());
}

}  // namespace

Value f_rst_rows(const Value& ctx, std::string_view table) {
    return f_rd_table(r_list(ctx).items().at(structure_slot::kArguments), table);
}

namespace {

TableRows tableRows(const Value& ctx, std::string_view table) {
    return TableRows(r_list(ctx).items().at(structure_slot::kArguments), table);
}

// The block of the first row whose `column` is `text`, or the absent node.
Value firstRowWith(const Value& ctx, std::string_view table, std::string_view column, std::string_view text) {
    const TableRows rows = tableRows(ctx, table);
    // Stays the absent node when no row matches, so callers get a node to query in either case and
    // never a null.
    Value found = prelude::absentNode();
    rows.anyWith(column, text, [&](std::size_t i) {
        found = prelude::f_pg_block(rows.row(i));
        // Returning true ends the walk, which is what makes the first matching row win over later
        // ones.
        return true;
    });
    return found;
}

// Calls `each` with each row, in order, whose :requirement is :required and whose key is not
// `skipped`, with that key: read as a walk of every row reads them, key first.
template <class Each>
void eachRequired(const TableRows& rows, std::string_view skipped, Each&& each) {
    // The shortcut through the matching rows is taken only if both columns are indexed; otherwise
    // the loop below tests each row. Both paths must pass on the same rows in the same order,
    // since callers build ordered key lists from them.
    if (rows.isIndexed("key") && rows.isIndexed("requirement")) {
        rows.anyWith("requirement", "required", [&](std::size_t i) {
            const std::string key = rows.symbol(i, "key");
            if (key != skipped) each(i, key);
            // False keeps the walk going, so it reaches every required row instead of ending at
            // the first.
            return false;
        });
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string key = rows.symbol(i, "key");
        if (key == skipped || !rows.symbolIs(i, "requirement", "required")) continue;
        each(i, key);
    }
}

}  // namespace

Value f_rst_row_with(const Value& ctx, std::string_view table, std::string_view key) {
    return firstRowWith(ctx, table, "key", key);
}

Value f_rst_property_row(const Value& ctx, std::string_view name) {
    return memo(ctx, structure_cache::kPropertyRow, name, "", [&] { return f_rst_row_with(ctx, "properties", name); });
}

namespace {

Value contractRowRead(const Value& ctx, std::string_view kind) { return firstRowWith(ctx, "block-contract", "block", kind); }

}  // namespace

Value f_rst_contract_row(const Value& ctx, std::string_view kind) {
    return memo(ctx, structure_cache::kContractRow, kind, "", [&] { return contractRowRead(ctx, kind); });
}

// Keeps order and duplicates. Anything that is not a sequence gives an empty list, so a column
// holding a single symbol such as all contributes no symbols to the callers that read applies-to
// through here.
Value f_rst_symbols(const Value& node) {
    Value out = Value::list();
    const Value bare = f_pg_unwrap(node);
    if (!isKind(bare, "seq")) return out;
    for (const Value& item : payload(bare)) out.mutableItems().push_back(Value::text(symbolOf(item)));
    return out;
}

Value f_rst_enum(const Value& rule) { return f_rst_symbols(f_pg_get(rule, "enum")); }

// Cached under table and key together, because the same key may occur in several tables with
// different enumerations.
Value f_rst_rule_enum(const Value& ctx, std::string_view table, std::string_view key) {
    return memo(ctx, structure_cache::kRuleEnum, table, key,
                [&] { return f_rst_enum(f_pg_get(f_rst_row_with(ctx, table, key), "rule")); });
}

// Yields one text for each row, in row order and with duplicates kept, so item i of the result
// belongs to row i of the table.
Value f_rst_column_read(const Value& ctx, std::string_view table, std::string_view column) {
    List out;
    const TableRows rows = tableRows(ctx, table);
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(Value::text(rows.symbol(i, column)));
    return Value::list(std::move(out));
}

Value f_rst_column(const Value& ctx, std::string_view table, std::string_view column) {
    return memo(ctx, structure_cache::kColumn, table, column, [&] { return f_rst_column_read(ctx, table, column); });
}

bool f_rst_has_key_read(const Value& ctx, std::string_view table, std::string_view key) {
    const TableRows rows = tableRows(ctx, table);
    return rows.anyWith("key", key, [](std::size_t) { return true; });
}

// The answer is stored as a boolean value, so a negative result is cached as well and a key
// missing from the table is not looked up again.
bool f_rst_has_key(const Value& ctx, std::string_view table, std::string_view key) {
    return memo(ctx, structure_cache::kHasKey, table, key,
                [&] { return Value::boolean(f_rst_has_key_read(ctx, table, key)); })
        .asBool();
}

// One row with this key and applies-to all is enough; other rows with the same key may name
// specific kinds without changing the answer.
bool f_rst_universal_block_read(const Value& ctx, std::string_view key) {
    const TableRows rows = tableRows(ctx, "block-keys");
    return rows.anyWith("key", key, [&](std::size_t i) { return rows.symbolIs(i, "applies-to", "all"); });
}

// The block key counts as universal whatever the table says, and is answered before any cache or
// table is touched.
bool f_rst_universal_block(const Value& ctx, std::string_view key) {
    if (key == "block") return true;
    return memo(ctx, structure_cache::kUniversalBlock, key, "",
                [&] { return Value::boolean(f_rst_universal_block_read(ctx, key)); })
        .asBool();
}

// The result is a tagged list: derived alone, none alone, or kinds followed by a list of kinds.
// Callers have to look at the first item before expecting a second.
Value f_rst_block_applies_read(const Value& ctx, std::string_view key) {
    if (key != "block") {
        const TableRows uses = tableRows(ctx, "derived-use-keys");
        // The row index is ignored: the callback runs only if some derived-use row has this key,
        // and then asks whether the key is also universal for blocks. A universal key therefore
        // falls through to the block-keys rows below.
        if (uses.anyWith("key", key, [&](std::size_t) { return !f_rst_universal_block(ctx, key); })) return texts({"derived"});
    }
    Value kinds = Value::list();
    const TableRows rows = tableRows(ctx, "block-keys");
    // Merges every row for the key, dropping repeats. Two rows listing a, b and b, c give a, b, c.
    rows.anyWith("key", key, [&](std::size_t i) {
        for (const Value list_ = f_rst_symbols(rows.get(i, "applies-to")); const Value& kind : list_.items()) {
            if (!f_rst_in(kinds, kind.asText())) kinds.mutableItems().push_back(kind);
        }
        return false;
    });
    if (kinds.items().empty()) return texts({"none"});
    return Value::list({Value::text("kinds"), kinds});
}

// Collects the required keys whose applies-to sequence names this kind, each key once even if
// several rows carry it. Rows without such a sequence add nothing, and the block key is skipped.
Value f_rst_block_requires_read(const Value& ctx, std::string_view kind) {
    Value keys = Value::list();
    const TableRows rows = tableRows(ctx, "block-keys");
    eachRequired(rows, "block", [&](std::size_t i, const std::string& key) {
        if (!f_rst_in(f_rst_symbols(rows.get(i, "applies-to")), kind)) return;
        if (!f_rst_in(keys, key)) keys.mutableItems().push_back(Value::text(key));
    });
    return keys;
}

Value f_rst_block_requires(const Value& ctx, std::string_view kind) {
    return memo(ctx, structure_cache::kBlockRequires, kind, "", [&] { return f_rst_block_requires_read(ctx, kind); });
}

namespace {

// Works as the block version does, with kind as the skipped key, but repeats are not filtered: two
// matching rows for one key list it twice.
Value runRequiresRead(const Value& ctx, std::string_view kind) {
    Value keys = Value::list();
    const TableRows rows = tableRows(ctx, "run-keys");
    eachRequired(rows, "kind", [&](std::size_t i, const std::string& key) {
        if (f_rst_in(f_rst_symbols(rows.get(i, "applies-to")), kind)) keys.mutableItems().push_back(Value::text(key));
    });
    return keys;
}

// Unlike the block reader, this takes the first row of the key whose applies-to is a sequence and
// does not merge later ones. Rows with another form are passed over, and if none qualifies the
// result is none.
Value runAppliesRead(const Value& ctx, std::string_view key) {
    const TableRows rows = tableRows(ctx, "run-keys");
    Value applies = texts({"none"});
    rows.anyWith("key", key, [&](std::size_t i) {
        const Value appliesTo = rows.get(i, "applies-to");
        if (!isKind(appliesTo, "seq")) return false;
        applies = Value::list({Value::text("kinds"), f_rst_symbols(appliesTo)});
        return true;
    });
    return applies;
}

bool runUniversalRead(const Value& ctx, std::string_view key) {
    const TableRows rows = tableRows(ctx, "run-keys");
    return rows.anyWith("key", key, [&](std::size_t i) { return rows.symbolIs(i, "applies-to", "all"); });
}

// Looks only at rows describing the kind key and compares with the first symbol of each row's
// enumeration. If one row lists a, b and another lists c, then a and c are known through them, but
// b is not. The emptiness test guards the access to item 0.
bool runKnownRead(const Value& ctx, std::string_view kind) {
    const TableRows rows = tableRows(ctx, "run-keys");
    return rows.anyWith("key", "kind", [&](std::size_t i) {
        const Value kinds = f_rst_enum(rows.get(i, "rule"));
        return !kinds.items().empty() && kinds.items()[0].asText() == kind;
    });
}

}  // namespace

Value f_rst_run_requires(const Value& ctx, std::string_view kind) {
    return memo(ctx, structure_cache::kRunRequires, kind, "", [&] { return runRequiresRead(ctx, kind); });
}

Value f_rst_run_applies(const Value& ctx, std::string_view key) {
    return memo(ctx, structure_cache::kRunApplies, key, "", [&] { return runAppliesRead(ctx, key); });
}

bool f_rst_run_universal(const Value& ctx, std::string_view key) {
    if (key == "kind") return true;
    return memo(ctx, structure_cache::kRunUniversal, key, "",
                [&] { return Value::boolean(runUniversalRead(ctx, key)); })
        .asBool();
}

bool f_rst_run_known(const Value& ctx, std::string_view kind) {
    return memo(ctx, structure_cache::kRunKnown, kind, "", [&] { return Value::boolean(runKnownRead(ctx, kind)); })
        .asBool();
}

namespace {

Value requiredRead(const Value& ctx, std::string_view table, std::string_view extra) {
    Value keys = Value::list();
    const TableRows rows = tableRows(ctx, table);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string key = rows.symbol(i, "key");
        // A row with no applies-to column entry counts as applying to all, so tables without that
        // column can use this reader too.
        const bool forAll = !rows.has(i, "applies-to") || rows.symbolIs(i, "applies-to", "all");
        if (forAll && rows.symbolIs(i, "requirement", "required")) keys.mutableItems().push_back(Value::text(key));
        // An empty extra key names no row.
        if (!extra.empty() && key == extra) keys.mutableItems().push_back(Value::text(key));
    }
    return keys;
}

}  // namespace

Value f_rst_required(const Value& ctx, std::string_view table, std::string_view extra) {
    return memo(ctx, structure_cache::kRequired, table, extra, [&] { return requiredRead(ctx, table, extra); });
}

// Nodes that are not maps are passed over silently; reporting a wrong shape is left to the caller.
// The test is for presence alone, so a key with an unsuitable value still satisfies it.
void f_rst_keyed(const Value& ctx, const Value& node, std::string_view table, std::string_view extra, const Value& path) {
    if (!isKind(node, "map")) return;
    for (const Value list_ = f_rst_required(ctx, table, extra); const Value& key : list_.items()) {
        if (!prelude::vvFind(node, key.asText())) f_rst_found(ctx, "required-key", path, joined({":", key.asText(), " is required"}));
    }
}

// Accepts the symbol none, or a map whose count key holds an integer. A map with a missing or
// non-integer count gets the caller's message in addition to any required-key findings, while a
// value that is not a map gets the message alone.
void f_rst_keyed_count(const Value& ctx, const Value& value, const Value& path, std::string_view table,
                       std::string_view countKey, std::string_view message) {
    if (symbolOf(value) == "none") return;
    const Value map = prelude::f_pg_block(value);
    if (isKind(map, "map")) {
        f_rst_keyed(ctx, map, table, "", path);
        if (isKind(f_pg_get(map, countKey), "int")) return;
    }
    f_rst_found(ctx, "property-value", path, message);
}

void f_rst_one_of(const Value& ctx, const Value& node, std::string_view name, std::string_view table, const Value& path,
                  std::string_view rowKey) {
    const std::string symbol = memberSymbol(node, name);
    // An empty symbol is not reported here. A row that yields no enumeration gives an empty list,
    // so any non-empty symbol is then reported.
    if (symbol.empty() || inKept(ctx, f_rst_rule_enum(ctx, table, rowKey), symbol)) return;
    f_rst_found(ctx, "property-value", path, joined({":", name, " is not one of its values"}));
}

// Records the name only when it passes both tests. The reserved test comes first, so a name that
// matches a derived destination is reported as reserved each time and never as a collision.
void f_rst_claim(const Value& ctx, std::string_view name, const Value& path) {
    if (inKept(ctx, f_rst_column(ctx, "derived-destinations", "destination"), name)) {
        f_rst_found(ctx, "identifier-reserved", path, joined({"an identifier with the name of a derived destination: @", name}));
        return;
    }
    const Value& claimed = r_list(ctx).items().at(structure_slot::kClaimed);
    StructureIndex* index = StructureIndex::of(ctx);
    // The lookup has to come before the append below, or each name would collide with itself.
    if (index ? index->claimed(name) : f_rst_in(claimed, name)) {
        f_rst_found(ctx, "identifier-collision", path, joined({"two blocks or runs claiming one identifier: @", name}));
        return;
    }
    claimed.mutableItems().push_back(Value::text(name));
}

// Compares text items exactly and skips items of other types, so a mixed list is accepted. The
// cost grows with the list's length.
bool f_rst_in(const Value& list, std::string_view text) {
    for (const Value& item : r_list(list).items()) {
        if (textIs(item, text)) return true;
    }
    return false;
}

// A node without a block member gives an empty text, not an absent node, so the result can be
// compared as text. That empty value is built once and shared by all calls.
Value f_rst_kind_of(const Value& node) {
    static const Value none = Value::text("").pinned();
    const Value* block = prelude::f_pg_member(prelude::f_pg_unwrapped(node), "block");
    return block ? prelude::f_pg_symbol(*block) : none;
}

// Takes the key names in entry order and leaves out keys that are not text nodes; a node that is
// not a map gives an empty list.
Value f_rst_names(const Value& node) {
    Value out = Value::list();
    if (!isKind(node, "map")) return out;
    for (const Value& entry : prelude::mapEntries(node)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (isKind(key, "text")) out.mutableItems().push_back(prelude::nodeItem(key, 1));
    }
    return out;
}

// A missing prefix gives the absent node, while text equal to the prefix gives an empty text node,
// so the two cases stay distinct. Stripping ab from abc gives c.
Value f_rst_strip(std::string_view text, std::string_view prefix) {
    if (!startsWith(text, prefix)) return prelude::absentNode();
    return node::text(text.substr(prefix.size()));
}

// The order of the items must match the structure_slot constants, since readers fetch them by
// position. The caches are separate lists because they are appended to in place: one shared list
// would mix triples whose keys coincide but whose values answer different questions.
Value f_rst_context(const Value& document, const Value& argumentMap) {
    List caches;
    // Each cache a list of its own.
    for (std::size_t i = 0; i < structure_cache::kCount; ++i) caches.push_back(Value::list());
    return Value::list({argumentMap, Value::list(), f_rst_names(f_rd_declared(document, "derived")), Value::list(),
                        document, Value::list(std::move(caches))});
}

Value f_pg_rich_document_structure(const Value& document, const Value& argumentMap) {
    // Without rows in the blocks table there is no contract to check against, so the result is an
    // empty list and no pass runs.
    if (f_rd_table(argumentMap, "blocks").items().empty()) return Value::list();
    const Value ctx = f_rst_context(document, argumentMap);
    // Built after the context it indexes and kept as a local, so it lasts through all the passes
    // below. Lookups that find no index fall back to scanning.
    StructureIndex index(ctx);
    f_rst_document(ctx, document);
    f_rst_source(ctx, document);
    f_rst_declarations(ctx, document);
    checkSpellingAndTree(ctx, document);
    // The findings are read from the context only after the last pass, because the passes have no
    // return value used here.
    return r_list(ctx).items()[structure_slot::kFindings];
}

}  // namespace programs::rich_document
