// insert-block, remove-block, move-block and set-block.

#include <algorithm>

#include "edit/edit_internal.hpp"

namespace programs::edit {

namespace {

constexpr const char* kNoHolder = "no sequence of blocks at that path";

bool contains(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// The caret for a block just placed or changed: its path, the content key and both offsets zero.
Selection caretAt(const Path& path) { return f_de_caret(f_de_pos(path, "content", 0, 0)); }

}  // namespace

// The new block passes through f_de_made before it goes in, unlike a moved block, which is
// inserted as it was read.
Result f_de_insert_block(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value block = f_de_value_arg(payload, "block");
    const Value made = f_de_made(env, block);
    const std::optional<Value> d = f_de_insert(document, a.path, {made});
    if (!d) return f_de_refusal("no-block", kNoHolder);
    return f_de_done(*d, caretAt(a.path), node::null());
}

Result f_de_remove_block(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    return f_de_done(f_de_remove(document, a.path), {}, node::null());
}

// The block is read before it is removed, because afterwards the same path may name a sibling or
// nothing. Both paths are given in terms of the document before the move.
Result f_de_move_block(Env&, const Value& document, const Value& payload) {
    const Position f = f_de_position_arg(payload, "from");
    const Position g = f_de_position_arg(payload, "to");
    const Value moved = f_de_at(document, f.path);
    if (isAbsent(moved)) return f_de_refusal("no-block", "nothing at that path");
    // A destination below the block would vanish with it: moving path p to p plus further steps is
    // refused. Equal paths pass, and the block goes back where it was.
    if (g.path.size() > f.path.size() && isPrefixPath(f.path, g.path))
        return f_de_refusal("no-block", "a block cannot move into itself");
    const Value removed = f_de_remove(document, f.path);
    Path destination = g.path;
    // Within one holder, taking out an earlier block shifts the later ones down by one, so the
    // target index drops too. Moving index 1 to 3 in A B C D leaves A C D and inserts at 2, giving
    // A C B D: the block lands before the one that stood at 3.
    if (!f.path.empty() && f.path.size() == g.path.size() &&
        f_de_same_path(f_de_prefix(f.path, f.path.size() - 1), f_de_prefix(g.path, g.path.size() - 1)) &&
        f.path.back().isInt() && g.path.back().isInt() && indexOf(f.path.back()) < indexOf(g.path.back())) {
        destination.back() = Value::integer(indexOf(g.path.back()) - 1);
    }
    const std::optional<Value> d = f_de_insert(removed, destination, {moved});
    if (!d) return f_de_refusal("no-block", kNoHolder);
    return f_de_done(*d, caretAt(destination), node::null());
}

// The starting value for a required key that a block lacks. Keys without a case here get null.
// Sequences come back raw, and f_de_set_block passes them through f_de_made_seq.
Value f_de_default_for(Env& env, std::string_view key, std::string_view kind) {
    if (key == "name" || key == "content" || key == "lines" || key == "source") return emptyTextSeq();
    if (key == "children") {
        if (kind == "list") {
            return node::seq({f_de_mp({{"block", symbolNode("list-item")}, {"children", node::seq({f_de_paragraph()})}})});
        }
        return node::seq({f_de_paragraph()});
    }
    if (key == "scope") return symbolNode("column");
    if (key == "over") return symbolNode("sections");
    if (key == "controls") return emptyMap();
    (void)env;
    return node::null();
}

// Builds a fresh map of the new kind, then fills it in a fixed order: old keys the new kind
// accepts, converted content or children, keys from the payload, and last the defaults. Later
// steps overwrite earlier ones, except that defaults fill only keys still missing.
Result f_de_set_block(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value q = f_de_at(document, a.path);
    if (!isMapNode(q)) return f_de_refusal("no-block", "nothing at that path");
    const std::string kind = f_de_name_arg(payload, "block");
    if (!contains(env.tables().kernel, kind)) return f_de_refusal("unknown-block", ":" + kind + " is not a kernel block");
    const Value o = f_pg_unwrap(q);
    const std::string oldKind = f_de_kind(o);
    Value block = f_de_mp({{"block", symbolNode(kind)}});
    for (const Value& entry : pairsOf(o)) {
        std::string key;
        if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text")) continue;
        textNodeText(entry.items()[0], key);
        if (key == "block") continue;
        // A key survives if the tables list it for all blocks or list the new kind among those
        // that take it.
        if (contains(env.tables().allKeys, key) || contains(f_de_assoc(env.tables().kindsByKey, key), kind)) {
            List pairs = pairsOf(block);
            pairs.push_back(entry);
            block = node::map(std::move(pairs));
        }
    }
    const bool oldHolds = contains(f_de_runs_keys(env, oldKind), "content");
    const bool newHolds = contains(f_de_runs_keys(env, kind), "content");
    List following;  // children that follow the new block in its holder
    // Going from a block with content to one without, the old runs are wrapped in a single
    // paragraph, so the text is kept as a child.
    if (oldHolds && !newHolds && f_de_has(o, "content")) {
        const Value paragraph = f_de_mp({{"block", symbolNode("paragraph")}, {"content", f_de_get(o, "content")}});
        block = f_de_set(f_de_delete(block, "content"), "children", node::seq({f_de_made(env, paragraph)}));
    } else if (!oldHolds && newHolds && f_de_has(o, "children")) {
        // The other way round, the first child's content becomes the block's own and the remaining
        // children follow it as siblings. With three children, the first gives its content and two
        // follow; if the first has no content sequence, the content starts empty and all three
        // follow.
        const List children = f_de_items(f_de_get(o, "children"));
        Value content = emptyTextSeq();
        std::size_t taken = 0;
        if (!children.empty()) {
            const Value first = f_de_get(f_pg_unwrap(children[0]), "content");
            if (isSeqNode(first)) {
                content = f_pg_unwrap(first);
                taken = 1;
            }
        }
        following.assign(children.begin() + static_cast<std::ptrdiff_t>(taken), children.end());
        block = f_de_set(f_de_delete(block, "children"), "content", content);
    }
    const Value keys = f_pg_unwrap(f_de_get(payload, "keys"));
    if (isNodeKind(keys, "map")) {
        for (const Value& entry : pairsOf(keys)) {
            std::string key;
            if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text")) continue;
            textNodeText(entry.items()[0], key);
            block = f_de_set(block, key, entry.items()[1]);
        }
    }
    for (const std::string& key : f_de_assoc(env.tables().requiredByKind, kind)) {
        if (f_de_has(block, key)) continue;
        Value value = f_de_default_for(env, key, kind);
        if (isNodeKind(value, "seq")) value = f_de_made_seq(env, value);
        block = f_de_set(block, key, value);
    }
    Value d = f_de_replace(document, a.path, f_de_rekeep(q, block));
    // The followers go in right after the replaced block: for a block at index 2 they start at 3.
    // The replacement keeps the block's index, so the path is still good here. A refusal returns
    // without the half-changed document in d.
    if (!following.empty()) {
        if (a.path.empty() || !a.path.back().isInt())
            return f_de_refusal("no-block", "the block's other children have no holder to follow it into");
        const Path next = withIndex(f_de_prefix(a.path, a.path.size() - 1), indexOf(a.path.back()) + 1);
        const std::optional<Value> inserted = f_de_insert(d, next, following);
        if (!inserted) return f_de_refusal("no-block", kNoHolder);
        d = *inserted;
    }
    return f_de_done(d, caretAt(a.path), node::null());
}

}  // namespace programs::edit
