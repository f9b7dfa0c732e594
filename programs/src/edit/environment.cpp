// The edit context, its preparation, the edit environment and fresh block identifiers.

#include <algorithm>
#include <array>

#include "edit/edit_internal.hpp"
#include "programs/contract/contract.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"

namespace programs::edit {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

const std::vector<std::string>& emptyNames() {
    static const std::vector<std::string> none;
    return none;
}

}  // namespace

// Extends the first entry for the key, or appends a new one, so keys and values keep the order
// they were first met. A value already listed is not added again: adding "a", "b", "a" under one
// key leaves ["a", "b"].
void f_de_assoc_add(Assoc& a, const std::string& key, const std::string& value) {
    for (auto& [k, values] : a) {
        if (k == key) {
            if (!contains(values, value)) values.push_back(value);
            return;
        }
    }
    a.push_back({key, {value}});
}

// Where f_de_assoc_add extends an entry's list, this throws the old list away; the entry keeps its
// place in the order.
void f_de_assoc_put(Assoc& a, const std::string& key, std::vector<std::string> values) {
    for (auto& [k, v] : a) {
        if (k == key) {
            v = std::move(values);
            return;
        }
    }
    a.push_back({key, std::move(values)});
}

// The reference points into `a`, or to the shared empty list, so it must not be held across a
// change to `a`. A missing key and a key with no values look the same to the caller.
const std::vector<std::string>& f_de_assoc(const Assoc& a, std::string_view key) {
    for (const auto& [k, v] : a) {
        if (k == key) return v;
    }
    return emptyNames();
}

// Items that are not maps are skipped, so an index into the result need not match an index into
// the table. A missing table gives no rows, not a failure.
List f_de_rows(const Value& context, std::string_view table) {
    const Value tables = f_pg_unwrap(f_de_get(context, "tables"));
    if (!isNodeKind(tables, "map")) return {};
    List rows;
    for (const Value& item : f_de_items(f_de_get(tables, table))) {
        const Value bare = f_pg_unwrap(item);
        if (isNodeKind(bare, "map")) rows.push_back(bare);
    }
    return rows;
}

// Items that are not symbols are dropped without a word; the rest keep their order, duplicates
// included.
std::vector<std::string> f_de_symbols(const Value& n) {
    std::vector<std::string> out;
    if (!isSeqNode(n)) return out;
    for (const Value& item : f_de_items(n)) {
        const Value bare = f_pg_unwrap(item);
        if (isTagged(bare, prelude::kSymbolTag)) out.push_back(symbolName(bare));
    }
    return out;
}

// The first row naming the kind wins. The first call on an environment makes it read its tables,
// and the reference points into that stored copy, so it is good only while `env` keeps it. A kind
// without a row and a kind without runs both give the empty list.
const std::vector<std::string>& f_de_runs_keys(const Env& env, std::string_view kind) {
    for (const auto& [name, runs] : env.tables().blockContract) {
        if (name == kind) return runs;
    }
    return emptyNames();
}

// A "prepared" member is taken as it stands; only a contract without one is prepared here.
Value f_de_prepared(const Value& contractMember) {
    if (isAbsent(contractMember)) return absent();
    const Value bare = f_pg_unwrap(contractMember);
    const Value prepared = f_de_get(bare, "prepared");
    if (!isAbsent(prepared)) return f_pg_unwrap(prepared);
    return contract::f_vv_prepare(bare);
}

// Does the contract's preparation ahead of time: the contract member becomes a map holding just
// "prepared", which f_de_prepared later picks up without preparing again. A second call finds that
// member and returns the context unchanged, as it does when there is no contract.
Value f_de_prepare(const Value& context) {
    const Value bare = f_pg_unwrap(context);
    if (!isNodeKind(bare, "map")) stop("a context is a map");
    const Value contract = f_de_get(bare, "contract");
    if (isAbsent(contract)) return context;
    if (f_de_has(contract, "prepared")) return context;
    const Value prepared = contract::f_vv_prepare(f_pg_unwrap(contract));
    return f_de_rekeep(context, f_de_set(bare, "contract", f_de_mp({{"prepared", prepared}})));
}

namespace {

// f_de_get on a bare map without the copies: the member as written, or null where f_de_get
// answers absent (or finds the absent node).
const Value* memberOf(const Value& bareMap, std::string_view key) {
    if (!isNodeKind(bareMap, "map")) return nullptr;
    for (const Value& entry : pairsOf(bareMap)) {
        if (entry.isList() && entry.items().size() == 2 && isTextKey(entry.items()[0], key)) {
            // The first entry with the key decides, even when it holds the absent node; later
            // duplicates are not looked at. The pointer leads into the map, which must outlive it.
            return isAbsent(entry.items()[1]) ? nullptr : &entry.items()[1];
        }
    }
    return nullptr;
}

// memberOf for several keys at once, in one walk of the map's entries: each found[k] is
// memberOf(bareMap, keys[k]).
template <std::size_t N>
std::array<const Value*, N> membersOf(const Value& bareMap, const std::array<std::string_view, N>& keys) {
    std::array<const Value*, N> found{};
    // Kept apart from `found` because a first entry holding the absent node leaves null there, yet
    // must still shut out a later duplicate, as memberOf does.
    std::array<bool, N> seen{};
    if (!isNodeKind(bareMap, "map")) return found;
    std::size_t left = N;
    for (const Value& entry : pairsOf(bareMap)) {
        if (!entry.isList() || entry.items().size() != 2) continue;
        const Value& key = entry.items()[0];
        if (!isNodeKind(key, "text") || key.items().size() < 2 || !key.items()[1].isText()) continue;
        const std::string_view text = key.items()[1].asText();
        for (std::size_t k = 0; k < N; ++k) {
            if (seen[k] || text != keys[k]) continue;
            seen[k] = true;
            found[k] = isAbsent(entry.items()[1]) ? nullptr : &entry.items()[1];
            --left;
        }
        // Once each key has met its first entry, nothing further on can change the answer.
        if (left == 0) break;
    }
    return found;
}

// symbolName without the copies; "" for a missing member.
std::string_view nameOf(const Value* n) {
    // The returned view lies in the node's own text, so the tree must outlive it.
    if (!n) return {};
    const Value& bare = prelude::f_pg_unwrapped(*n);
    if (isTagged(bare, prelude::kSymbolTag) && isNodeKind(bare.items()[2], "text") && bare.items()[2].items().size() >= 2 &&
        bare.items()[2].items()[1].isText())
        return bare.items()[2].items()[1].asText();
    return {};
}

// f_de_symbols of a member, or of absent when it is missing.
std::vector<std::string> symbolsOf(const Value* n) { return n ? f_de_symbols(*n) : std::vector<std::string>{}; }

// f_de_rows without copying the table: `each` sees every row map, annotations stripped.
template <class Each>
void eachRow(const Value& context, std::string_view table, Each&& each) {
    // Any missing or misshapen step on the way to the rows ends the walk quietly, leaving `each`
    // uncalled. Rows are handed over by reference into the context, which lets a caller keep
    // pointers to their members after the walk.
    const Value* tablesMember = memberOf(prelude::f_pg_unwrapped(context), "tables");
    if (!tablesMember) return;
    const Value& tables = prelude::f_pg_unwrapped(*tablesMember);
    if (!isNodeKind(tables, "map")) return;
    const Value* rows = memberOf(tables, table);
    if (!rows) return;
    const Value& seq = prelude::f_pg_unwrapped(*rows);
    if (!isNodeKind(seq, "seq") || seq.items().size() < 2 || !seq.items()[1].isList()) return;
    for (const Value& item : seq.items()[1].items()) {
        const Value& bare = prelude::f_pg_unwrapped(item);
        if (isNodeKind(bare, "map")) each(bare);
    }
}

}  // namespace

EnvTables f_de_tables(const Value& context) {
    EnvTables t;
    eachRow(context, "blocks", [&](const Value& row) {
        const std::string_view name = nameOf(memberOf(row, "block"));
        if (!name.empty()) t.kernel.emplace_back(name);
    });
    eachRow(context, "block-contract", [&](const Value& row) {
        const auto [block, runs] = membersOf<2>(row, {"block", "runs"});
        t.blockContract.push_back({std::string(nameOf(block)), symbolsOf(runs)});
    });
    // Seeded first, so "block" counts as a key of every kind whatever the rows say; the passes
    // below skip it.
    t.allKeys.push_back("block");
    // Each row's members read once, for both passes.
    struct KeyRow {
        // `key` and `appliesTo` point into the context; text is copied only when it goes into `t`.
        std::string_view key;
        const Value* appliesTo;
        bool all;
        bool required;
    };
    std::vector<KeyRow> keyRows;
    eachRow(context, "block-keys", [&](const Value& row) {
        const auto [key, appliesTo, requirement] = membersOf<3>(row, {"key", "applies-to", "requirement"});
        // `all` holds just for the bare symbol "all". A sequence of kinds gives nameOf an empty
        // name, and its symbols are read in the second pass.
        keyRows.push_back({nameOf(key), appliesTo, nameOf(appliesTo) == "all", nameOf(requirement) == "required"});
    });
    for (const KeyRow& row : keyRows) {
        if (row.key != "block" && row.all && !contains(t.allKeys, row.key)) t.allKeys.emplace_back(row.key);
    }
    // A required row for key "k" applying to [a, b] adds a and b under "k" in kindsByKey, and "k"
    // under both a and b in requiredByKind.
    for (const KeyRow& row : keyRows) {
        if (row.key == "block" || row.all) continue;
        const std::string key(row.key);
        for (const std::string& kind : symbolsOf(row.appliesTo)) {
            f_de_assoc_add(t.kindsByKey, key, kind);
            if (row.required) f_de_assoc_add(t.requiredByKind, kind, key);
        }
    }
    eachRow(context, "derived-use-keys", [&](const Value& row) {
        const std::string_view key = nameOf(memberOf(row, "key"));
        // Needs allKeys complete, since a key open to all kinds must not be narrowed here. For
        // other keys the marker replaces any kinds gathered above: [a, b] becomes ["*derived"],
        // while requiredByKind stays as it was.
        if (key != "block" && !contains(t.allKeys, key)) f_de_assoc_put(t.kindsByKey, std::string(key), {"*derived"});
    });
    eachRow(context, "properties", [&](const Value& row) {
        const std::string_view key = nameOf(memberOf(row, "key"));
        if (!key.empty()) t.properties.emplace_back(key);
    });
    return t;
}

// Keeps the address of `check`, so the caller's object must outlive the environment. The tables
// are not read here, and `fresh.unread` is left empty for whoever holds the document to fill.
Env f_de_env(const Value& context, const RichDocumentCheck& check) {
    Env env;
    env.check = &check;
    env.context = context;
    const Value& bare = prelude::f_pg_unwrapped(context);
    List checkPairs;
    checkPairs.reserve(5);
    checkPairs.push_back(node::pair(textNode("name"), textNode("document")));
    for (std::string_view member : {"tables", "documents", "lect", "profile"}) {
        // A missing member is left out of the check's context, not written as absent.
        if (const Value* value = memberOf(bare, member)) checkPairs.push_back(node::pair(textNode(member), *value));
    }
    env.checkContext = node::map(std::move(checkPairs));
    const Value* contract = memberOf(bare, "contract");
    // Prepares the contract on this call unless f_de_prepare has already done so.
    env.prepared = f_de_prepared(contract ? *contract : absent());
    if (const Value* fresh = memberOf(bare, "fresh")) {
        // The member's presence alone turns naming on; with an empty list the first identifier
        // asked for already finds the supply exhausted.
        env.fresh.on = true;
        for (const Value& item : f_de_items(*fresh)) {
            std::string text;
            if (!textNodeText(item, text)) stop(":fresh holds identifier texts");
            env.fresh.texts.push_back(std::move(text));
        }
    }
    return env;
}

// ---- fresh identifiers ----

void f_de_identifiers(const Value& tree, std::unordered_set<std::string>& out, const std::unordered_set<std::string_view>* among) {
    // The nodes are read in place: every one lives in `tree`.
    std::vector<const Value*> stack{&tree};
    // An explicit stack keeps deep documents off the call stack. The visiting order is of no
    // account, as the results go into a set.
    while (!stack.empty()) {
        const Value& n = *stack.back();
        stack.pop_back();
        const std::string_view kind = node::kindOf(n);
        if (kind == "tagged" && n.items().size() >= 3) {
            if (const List* layer = layerInPlace(n)) {
                std::string id = identifierOf(n);
                if (!id.empty() && (!among || among->count(id))) out.insert(std::move(id));
                // Goes on into the value only, so annotations are not searched; a further layer
                // beneath is met as a node of its own and gives its identifier too.
                stack.push_back(&(*layer)[1]);
            } else {
                stack.push_back(&n.items()[2]);
            }
        } else if (kind == "map" && n.items().size() >= 2 && n.items()[1].isList()) {
            for (const Value& entry : n.items()[1].items()) {
                // Map keys are not searched, only the members' values.
                if (entry.isList() && entry.items().size() == 2) stack.push_back(&entry.items()[1]);
            }
        } else if (kind == "seq" && n.items().size() >= 2 && n.items()[1].isList()) {
            for (const Value& item : n.items()[1].items()) stack.push_back(&item);
        }
    }
}

std::string f_de_next_fresh(FreshState& fresh) {
    if (fresh.unread) {
        // Only the host's texts are ever asked about.
        const std::unordered_set<std::string_view> among(fresh.texts.begin(), fresh.texts.end());
        f_de_identifiers(*fresh.unread, fresh.inUse, &among);
        // Cleared so that the tree is walked once; from here on `inUse` is kept current by the
        // insert below.
        fresh.unread.reset();
    }
    // `next` moves past taken texts as well, so each is considered once. With texts [a, b, c] and
    // a in use, the calls give b, then c, then "" with `exhausted` set.
    while (true) {
        if (fresh.next >= fresh.texts.size()) {
            fresh.exhausted = true;
            return "";
        }
        const std::string& text = fresh.texts[fresh.next++];
        if (fresh.inUse.count(text)) continue;
        // Also guards against a text listed twice by the host: the second copy is skipped.
        fresh.inUse.insert(text);
        return text;
    }
}

// The checks come before f_de_next_fresh so that a node needing no identifier uses up no text and
// causes no document walk. When the supply runs out the node comes back unnamed, and `exhausted`
// is the only sign of it.
Value f_de_fresh_one(Env& env, const Value& n) {
    if (!env.fresh.on) return n;
    if (!f_de_has(f_pg_unwrap(n), "block")) return n;
    if (!identifierOf(n).empty()) return n;
    const std::string id = f_de_next_fresh(env.fresh);
    return id.empty() ? n : f_de_with_id(n, id);
}

Value f_de_fresh_tree(Env& env, const Value& n) {
    if (!env.fresh.on) return n;
    if (!isMapNode(n) || !f_de_has(n, "block")) return n;
    // The block is named before its descendants, so texts are handed out from the top down: with
    // [x, y, z], a block with two childless children takes x and they take y and z.
    const Value named = f_de_fresh_one(env, n);
    Value block = f_pg_unwrap(named);
    for (std::string_view member : {"children", "instead"}) {
        const Value items = f_de_get(block, member);
        if (!isSeqNode(items)) continue;
        List out;
        for (const Value& item : f_de_items(items)) out.push_back(f_de_fresh_tree(env, item));
        block = f_de_set(block, member, node::seq(std::move(out)));
    }
    // Puts back the layers stripped for editing, among them the one carrying the new identifier.
    return f_de_rekeep(named, block);
}

Value f_de_made(Env& env, const Value& n) {
    if (!env.fresh.on) return n;
    // Expansion comes first so that the naming walk meets blocks in their long spelling. With
    // naming off, the node is returned as written, unexpanded.
    return f_de_fresh_tree(env, rich_document::f_rs_expand(n, 0));
}

// Items draw on one supply in order. Anything that is not a sequence gives an empty sequence.
Value f_de_made_seq(Env& env, const Value& n) {
    List out;
    for (const Value& item : f_de_items(n)) out.push_back(f_de_made(env, item));
    return node::seq(std::move(out));
}

}  // namespace programs::edit
