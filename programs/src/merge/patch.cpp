/*
 * Turns path texts into steps, applies patch operations to a document tree, and derives such
 * operations by comparing two trees. Application runs one operation at a time, and each sees the
 * result of those before it, so indexes refer to the document at that moment and the diff half
 * emits its operations under the same reading. Edits rebuild the nodes along a path and put their
 * annotation layers back. Replay can record inverse operations on the way. A patch block should
 * pass validation before it is applied, because the replay code reads operation fields without
 * repeating those shape checks. Failures are thrown, so a half-patched document is not returned.
 */
#include "patch.hpp"

#include <algorithm>
#include <map>

#include "programs/codec/codec.hpp"
#include "programs/merge/merge.hpp"
#include "edit_script.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::merge {

namespace {

// Decodes to code points, so the path parser steps over whole characters and not single UTF-8
// bytes.
std::u32string points(std::string_view t) {
    std::u32string out;
    Value p = r_text_points(Value::text(t));
    for (const Value& c : p.items()) out.push_back(static_cast<char32_t>(c.asSmall()));
    return out;
}

std::string utf8(const std::u32string& s) {
    List items;
    for (char32_t c : s) items.push_back(Value::integer(static_cast<std::int64_t>(c)));
    return std::string(r_points_text(Value::list(std::move(items))).asText());
}

// Compares encoded bytes, so two nodes count as equal here exactly when they encode alike.
bool equalEncoding(const Value& a, const Value& b) {
    return encoder::f_encode(a).asBytes() == encoder::f_encode(b).asBytes();
}

// Whether one of the node's identifier annotations has the text; no copies.
bool hasIdentity(const Value& n, std::string_view text) {
    const Value* cur = &n;
    // A match does not end the walk: deeper layers are still read, so annotations that are not a
    // seq fail the lookup even after an outer layer has matched.
    bool found = false;
    while (f_dm_is_tag(*cur, "70101")) {
        const Value& content = at(*cur, 2);
        const Value& annotations = at(seqItems(content), 0);
        if (!isKind(annotations, "seq")) fail("expected list");
        for (const Value& a : seqItems(annotations))
            if (f_dm_is_tag(a, "70102") && isKind(a.items()[2], "text") && textOf(a.items()[2]) == text) found = true;
        cur = &at(seqItems(content), 1);
    }
    return found;
}

// Position of a step in a container (annotations stripped); -1 for a missing key when inserting.
std::int64_t locate(const Value& container, const PathStep& step, bool inserting) {
    if (isKind(container, "map")) {
        if (step.kind != 'k') fail("map requires key path");
        // The scan goes on past the first hit so that a repeated key is reported and not settled
        // by position. Pairs whose key is not a text node are passed over, as a path cannot name
        // them.
        std::int64_t found = -1;
        const List& pairs = mapPairs(container);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Value& k = at(pairs[i], 0);
            if (isKind(k, "text") && textOf(k) == step.text) {
                if (found >= 0) fail("ambiguous map key");
                found = static_cast<std::int64_t>(i);
            }
        }
        if (found < 0 && !inserting) fail("missing path key");
        return found;
    }
    if (!isKind(container, "seq")) fail("path traverses a scalar or typed array");
    const auto count = static_cast<std::int64_t>(seqItems(container).size());
    if (step.kind == 'i') {
        // An index equal to the count is a valid place only for an insertion, where it means
        // appending: in a list of 3, [3] can be added to but not read, set or dropped.
        if (step.index < 0 || step.index > count || (!inserting && step.index == count)) fail("path index out of bounds");
        return step.index;
    }
    // An identity names an item that already exists, so it cannot say where a new one goes.
    if (step.kind != 'd' || inserting) fail("sequence insertion requires numeric index");
    std::int64_t found = -1;
    for (std::int64_t i = 0; i < count; ++i) {
        if (hasIdentity(seqItems(container)[i], step.text)) {
            if (found >= 0) fail("ambiguous path identity");
            found = i;
        }
    }
    if (found < 0) fail("missing path identity");
    return found;
}

// Expects a position that locate returned for an existing step. The -1 it gives for an absent key
// when inserting must not reach this point.
const Value& child(const Value& container, std::int64_t position) {
    if (isKind(container, "map")) return at(mapPairs(container)[position], 1);
    return seqItems(container)[position];
}

// Replaces identity steps by the indexes they have in this document: [@a].x becomes [2].x when a
// is the third item. Key and index steps stay as written.
Path resolve(const Value& document, const Path& path) {
    Path out = path;
    Value cur = document;
    for (std::size_t i = 0; i < path.size(); ++i) {
        Value inner = f_dp_inner(cur);
        bool last = i + 1 == path.size();
        // The last step is looked up only when it is an identity in a seq. For an add, the final
        // key or index may name a place that does not exist yet, and looking it up would fail.
        if (last && !(path[i].kind == 'd' && isKind(inner, "seq"))) break;
        std::int64_t p = locate(inner, path[i], false);
        if (path[i].kind == 'd' && isKind(inner, "seq")) out[i] = {'i', "", p};
        if (!last) cur = child(inner, p);
    }
    return out;
}

// Stricter than resolve: every step, the last included, must exist. Two paths to the same node
// come out equal whether they were written with an identity or an index, which the move check in
// step relies on.
Path resolved(const Value& document, const Path& path) {
    Path out;
    Value cur = document;
    for (const PathStep& s : path) {
        Value inner = f_dp_inner(cur);
        std::int64_t p = locate(inner, s, false);
        out.push_back(isKind(inner, "map") ? PathStep{'k', s.text, 0} : PathStep{'i', "", p});
        cur = child(inner, p);
    }
    return out;
}

// Rewraps a changed inner value in the annotation layers that `original` had around it.
Value rewrap(const Value& original, const Value& inner) {
    std::vector<Value> layers;
    Value cur = original;
    while (f_dm_is_tag(cur, "70101")) {
        layers.push_back(at(seqItems(at(cur, 2)), 0));
        cur = at(seqItems(at(cur, 2)), 1);
    }
    Value out = inner;
    // Layers were gathered from the outside in, so they go back on in reverse and the outermost is
    // wrapped last.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) out = node::tagged("70101", node::seq({*it, out}));
    return out;
}

// Builds a new tree for one set, add or drop. The path's containers are copied and changed, while
// siblings are carried over as they are. Any kind other than "add" and "set" is treated as a drop.
Value edit(const Value& document, const Path& path, std::string_view kind, const Value& value) {
    if (path.empty()) {
        if (kind != "set") fail("only set can replace document root");
        return f_value_copy(value);
    }
    // The nodes along the path, then the parent rebuilt and the layers above it.
    std::vector<Value> nodes{document};
    // positions[i] is where nodes[i + 1] sits inside nodes[i]. A path of three steps gives three
    // nodes and two positions; the third step is handled on the parent below.
    std::vector<std::int64_t> positions;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Value inner = f_dp_inner(nodes.back());
        std::int64_t p = locate(inner, path[i], false);
        positions.push_back(p);
        nodes.push_back(child(inner, p));
    }
    Value parent = f_dp_inner(nodes.back());
    // Only an add may aim at a missing key or one past the last item. For set and drop, locate
    // fails instead, so p can be used as an index.
    std::int64_t p = locate(parent, path.back(), kind == "add");
    Value changed;
    if (isKind(parent, "map")) {
        List pairs = mapPairs(parent);
        if (kind == "add") {
            if (p >= 0) fail("add destination already exists");
            pairs.push_back(node::pair(node::text(path.back().text), f_value_copy(value)));
        } else if (kind == "set") {
            // The existing key node is kept, along with the pair's place in the map; only the
            // value changes.
            pairs[p] = node::pair(at(pairs[p], 0), f_value_copy(value));
        } else {
            pairs.erase(pairs.begin() + p);
        }
        changed = node::map(std::move(pairs));
    } else {
        List items = seqItems(parent);
        if (kind == "add") items.insert(items.begin() + p, f_value_copy(value));
        else if (kind == "set") items[p] = f_value_copy(value);
        else items.erase(items.begin() + p);
        changed = node::seq(std::move(items));
    }
    Value cur = rewrap(nodes.back(), changed);
    // Goes from the innermost container outwards. cur is the rebuilt child, and it replaces the
    // old one at its recorded position before that container gets its annotation layers back.
    for (std::size_t i = positions.size(); i-- > 0;) {
        Value inner = f_dp_inner(nodes[i]);
        if (isKind(inner, "map")) {
            List pairs = mapPairs(inner);
            pairs[positions[i]] = node::pair(at(pairs[positions[i]], 0), cur);
            cur = rewrap(nodes[i], node::map(std::move(pairs)));
        } else {
            List items = seqItems(inner);
            items[positions[i]] = cur;
            cur = rewrap(nodes[i], node::seq(std::move(items)));
        }
    }
    return cur;
}

// Writes only the sides that the kind calls for: both for set, "was" for drop, "now" for add.
// Callers pass an empty Value for the side that is left out. This matches the presence rules in
// validateOps.
Value opNode(std::string_view kind, const std::string& path, const Value& was, const Value& now) {
    List pairs{node::pair(node::text("op"), symbolNode(kind)), node::pair(node::text("path"), node::text(path))};
    if (kind == "set" || kind == "drop") pairs.push_back(node::pair(node::text("was"), f_value_copy(was)));
    if (kind == "set" || kind == "add") pairs.push_back(node::pair(node::text("now"), f_value_copy(now)));
    return node::map(std::move(pairs));
}

Value patchField(const Value& n, std::string_view key) {
    if (!isKind(n, "map")) fail("expected patch map");
    return f_dm_field(n, key);
}

std::string patchText(const Value& n) {
    if (!isKind(n, "text")) fail("expected patch text");
    return std::string(textOf(n));
}

// Rejects keys that are not text, not in the allowed list or repeated. A missing key is not an
// error here; callers test for absence where a field is required.
void checkKeys(const Value& n, std::initializer_list<std::string_view> allowed) {
    if (!isKind(n, "map")) fail("expected patch map");
    std::vector<std::string> seen;
    for (const Value& p : mapPairs(n)) {
        std::string k = patchText(at(p, 0));
        if (std::find(allowed.begin(), allowed.end(), k) == allowed.end()) fail("unknown patch field");
        if (std::find(seen.begin(), seen.end(), k) != seen.end()) fail("duplicate patch field");
        seen.push_back(k);
    }
}

std::string opKind(const Value& op) {
    Value sym = patchField(op, "op");
    if (!f_dm_is_tag(sym, "70100")) fail("expected operation symbol");
    return patchText(sym.items()[2]);
}

// Checks the shape of the operations without a document. Whether paths exist and "was" matches is
// found out only when step runs them.
void validateOps(const Value& ops) {
    if (!isKind(ops, "seq")) fail("expected operations");
    if (seqItems(ops).size() > kPatchOperationBudget) fail("patch operation budget exceeded");
    for (const Value& raw : seqItems(ops)) {
        Value op = f_dp_inner(raw);
        checkKeys(op, {"op", "path", "was", "now", "to"});
        std::string kind = opKind(op);
        if (kind != "set" && kind != "add" && kind != "drop" && kind != "move") fail("unknown patch operation");
        Path path = f_dp_path(patchText(f_dm_field(op, "path")));
        bool was = !f_dm_is_absent(f_dm_field(op, "was")), now = !f_dm_is_absent(f_dm_field(op, "now"));
        bool to = !f_dm_is_absent(f_dm_field(op, "to"));
        // Each comparison demands the field for the kinds that need it and forbids it for the
        // others: a drop with "now" fails just as a drop without "was" does.
        if (was != (kind == "set" || kind == "drop")) fail("invalid was presence");
        if (now != (kind == "set" || kind == "add")) fail("invalid now presence");
        if (to != (kind == "move")) fail("invalid to presence");
        if (kind == "set") {
            // Only set may have an empty path, which replaces the whole document; the other kinds
            // need a parent container to work in.
            if (equalEncoding(f_dm_field(op, "was"), f_dm_field(op, "now"))) fail("set must change value");
        } else if (path.empty()) {
            fail("operation cannot target root");
        }
        if (kind == "move" && f_dp_path(patchText(f_dm_field(op, "to"))).empty()) fail("move cannot target root");
    }
}

// One operation; appends its inverse when asked.
Value step(const Value& document, const Value& op, List* inverse) {
    Path path = f_dp_path(textOf(f_dm_field(op, "path")));
    std::string kind = opKind(op);
    Value was = f_dm_field(op, "was"), now = f_dm_field(op, "now");
    // The recorded old value must match what is there now, so a patch made for other content stops
    // here and does not overwrite it.
    if ((kind == "set" || kind == "drop") && !equalEncoding(f_dp_at(document, path), was)) fail("patch was mismatch");
    // Taken before the edit, since after a drop an identity in the path could no longer be found.
    // The inverse therefore uses indexes, which f_dp_path_text can write.
    std::string source = inverse ? f_dp_path_text(resolve(document, path)) : "";
    if (kind == "move") {
        Path to = f_dp_path(textOf(f_dm_field(op, "to")));
        if (path.empty() || to.empty()) fail("cannot move document root");
        // Both paths are brought to one form, so a prefix test shows whether the target's parent
        // is the source or lies below it. Moving [1] to [1].x[0] fails, because the parent [1].x
        // starts with [1].
        Path from = resolved(document, path);
        Path parent = resolved(document, Path(to.begin(), to.end() - 1));
        if (parent.size() >= from.size() && std::equal(from.begin(), from.end(), parent.begin()))
            fail("move destination is inside source");
        // Must be read before the drop removes it from the tree.
        Value moved = f_value_copy(f_dp_at(document, path));
        Value dropped = edit(document, path, "drop", f_dm_absent());
        std::string destination = inverse ? f_dp_path_text(resolve(dropped, to)) : "";
        // The destination is counted in the document without the moved item. In [a, b, c], moving
        // [0] to [2] first leaves [b, c] and then inserts at 2, giving [b, c, a].
        Value out = edit(dropped, to, "add", moved);
        if (inverse) {
            // A move is undone by two operations that must stay in this order: take the item from
            // its new place, then put it back at the old one.
            inverse->push_back(opNode("drop", destination, moved, Value()));
            inverse->push_back(opNode("add", source, Value(), moved));
        }
        return out;
    }
    Value out = edit(document, path, kind, now);
    if (inverse) {
        // Undoing a set swaps the two values, so its "was" check will expect the value just
        // written.
        if (kind == "set") inverse->push_back(opNode("set", source, now, was));
        else if (kind == "add") inverse->push_back(opNode("drop", source, now, Value()));
        else inverse->push_back(opNode("add", source, Value(), was));
    }
    return out;
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

// An empty text gives no steps and so means the document root. Brackets hold an index or, after @,
// an identity; other steps are plain or quoted keys. For example, a."b.c"[2][@x] yields key a, key
// b.c, index 2 and identity x.
Path f_dp_path(std::string_view text) {
    std::u32string t = points(text);
    Path steps;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] == U'[') {
            ++i;
            std::u32string inside;
            while (i < t.size() && t[i] != U']') inside.push_back(t[i++]);
            // Catches both a bracket that is never closed and an empty pair.
            if (i >= t.size() || inside.empty()) fail("invalid path index");
            ++i;
            if (inside[0] == U'@') {
                if (inside.size() == 1) fail("empty path identity");
                steps.push_back({'d', utf8(inside.substr(1)), 0});
                continue;
            }
            std::int64_t v = 0;
            for (char32_t c : inside) {
                if (!isDigit(c)) fail("invalid path index");
                v = v * 10 + (c - U'0');
                // Tested after each digit, so a long run of digits stops at the budget and v does
                // not keep growing.
                if (v > kPathIndexBudget) fail("path index budget exceeded");
            }
            steps.push_back({'i', "", v});
            continue;
        }
        // A key after any earlier step needs a dot, also after a bracket: [0].a is accepted, [0]a
        // is not. Bracket steps were handled above and take no dot.
        if (!steps.empty()) {
            if (t[i] != U'.') fail("expected path separator");
            ++i;
            if (i >= t.size()) fail("missing path key");
        }
        std::u32string key;
        if (t[i] == U'"') {
            ++i;
            bool closed = false;
            while (i < t.size()) {
                if (t[i] == U'"') {
                    ++i;
                    closed = true;
                    break;
                }
                if (t[i] == U'\\') {
                    // A backslash makes the next character literal, whichever it is. That is how a
                    // quote or a backslash gets into a quoted key; there are no escapes such as a
                    // newline.
                    if (++i >= t.size()) fail("unfinished path escape");
                }
                key.push_back(t[i++]);
            }
            if (!closed) fail("unfinished quoted key");
        } else {
            while (i < t.size() && t[i] != U'.' && t[i] != U'[') key.push_back(t[i++]);
            // Only an unquoted key must be non-empty; "" in quotes names the empty key.
            if (key.empty()) fail("empty path key");
        }
        steps.push_back({'k', utf8(key), 0});
    }
    if (steps.size() > kPathDepthBudget) fail("path depth budget exceeded");
    return steps;
}

// Writes key and index steps back as text. Identity steps are refused, so a path that may hold
// them goes through resolve first.
std::string f_dp_path_text(const Path& path) {
    std::string out;
    for (const PathStep& s : path) {
        if (s.kind == 'k') out = f_dp_key_path(out, s.text);
        else if (s.kind == 'i') out.append("[").append(std::to_string(s.index)).append("]");
        else fail("unresolved path identity");
    }
    return out;
}

// Annotations are stripped from the containers passed through but not from the node returned, so a
// "was" comparison covers the target's annotations too. An empty path returns the document itself.
Value f_dp_at(const Value& document, const Path& path) {
    Value cur = document;
    for (const PathStep& s : path) {
        Value inner = f_dp_inner(cur);
        cur = child(inner, locate(inner, s, false));
    }
    return cur;
}

Value f_dp_document(std::string_view baseDigest, std::string_view resultDigest, const List& ops) {
    Value block = node::map({node::pair(node::text("conforms"), referenceNode("vocab/patch/v0")),
                             node::pair(node::text("base"), f_dm_hash_node(baseDigest)),
                             node::pair(node::text("result"), f_dm_hash_node(resultDigest)),
                             node::pair(node::text("ops"), node::seq(ops))});
    // The block sits inside an annotation layer that carries an identifier. f_dp_validate strips
    // that layer again before it reads the fields.
    Value holder = node::tagged("70101", node::seq({node::seq({identifierNode("patch/generated/v0")}), block}));
    return node::map({node::pair(node::text("patch"), holder)});
}

// Returns the block without its annotation layers, in the form f_dp_apply reads.
Value f_dp_validate(const Value& patch) {
    if (!isKind(patch, "map")) fail("expected patch document");
    if (mapPairs(patch).size() != 1) fail("patch must contain one block");
    Value block = f_dp_inner(at(mapPairs(patch)[0], 1));
    checkKeys(block, {"conforms", "base", "result", "ops", "at", "by", "intent", "doc"});
    Value conforms = f_dm_field(block, "conforms");
    if (!f_dm_is_absent(conforms) && !f_dp_same(conforms, referenceNode("vocab/patch/v0")))
        fail("patch conforms to another vocabulary");
    // Called for their failure on a malformed digest; the text they return is not needed.
    f_dp_hash(f_dm_field(block, "base"));
    f_dp_hash(f_dm_field(block, "result"));
    for (const char* k : {"by", "intent", "doc"}) {
        Value v = f_dm_field(block, k);
        if (!f_dm_is_absent(v)) patchText(v);
    }
    Value time = f_dm_field(block, "at");
    if (!f_dm_is_absent(time) && !f_dm_is_tag(time, "70106")) fail("expected timestamp");
    validateOps(f_dm_field(block, "ops"));
    return block;
}

RunResult f_dp_run(const Value& document, const List& ops) {
    Value doc = f_value_copy(document);
    std::vector<List> inverses;
    for (const Value& op : ops) {
        List inv;
        doc = step(doc, f_dp_inner(op), &inv);
        inverses.push_back(std::move(inv));
    }
    RunResult out{doc, {}};
    // Groups are joined from the last operation back to the first, but the order inside a group is
    // kept. After a move and then a set, the inverse reads: undo the set, drop the moved item, add
    // it back.
    for (auto it = inverses.rbegin(); it != inverses.rend(); ++it) out.inverse.insert(out.inverse.end(), it->begin(), it->end());
    return out;
}

Value f_dp_apply(const Value& document, const Value& block) {
    Value doc = f_value_copy(document);
    for (const Value& op : seqItems(f_dm_field(block, "ops"))) doc = step(doc, f_dp_inner(op), nullptr);
    return doc;
}

// Encodes n only when the direct comparison fails. expectedEncoding must belong to expected, or
// the two tests would answer different questions.
bool f_dm_matches_bytes(const Value& n, const Value& expected, const Value& expectedEncoding) {
    if (f_dp_same(n, expected)) return true;
    return encoder::f_encode(n).asBytes() == expectedEncoding.asBytes();
}

}  // namespace programs::merge

namespace programs::merge {

namespace {

// Limit handed to editScript. When no script comes back, f_dp_diff compares the lists position by
// position.
constexpr long kDiffScriptEdits = 1000;

// Uses the same limit as validateOps, so a finished diff is never too long to validate. It runs
// after operations are appended, and ops is shared by the whole recursion, so the total is what
// counts.
void budget(const List& ops) {
    if (ops.size() > kPatchOperationBudget) fail("diff operation budget exceeded");
}

std::string indexPath(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// The identity of every item, when each has one and no two share it.
bool identified(const Value& seq, std::vector<std::string>& out) {
    out.clear();
    for (const Value& item : seqItems(seq)) {
        // Exactly one identity that a path text can carry: non-empty, without a closing bracket.
        std::vector<std::string> ids = f_dm_identifiers(item);
        if (ids.size() != 1 || ids[0].empty() || ids[0].find(']') != std::string::npos) return false;
        out.push_back(ids[0]);
    }
    // Sorts a copy to bring duplicates together; out must stay in item order because callers use
    // its positions. An empty seq passes as identified.
    std::vector<std::string> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// Drops vanished items first, then builds the target from left to right. Before round j, the first
// j places of the working list already match the target, followed by the kept items not yet
// placed, in their old order.
void diffIdentified(const Value& from, const Value& to, const std::vector<std::string>& fromIds,
                    const std::vector<std::string>& toIds, const std::string& path, List& ops, std::size_t depth) {
    const List& fi = seqItems(from);
    const List& ti = seqItems(to);
    std::map<std::string, std::size_t> fromAt, toAt;
    for (std::size_t i = 0; i < fromIds.size(); ++i) fromAt[fromIds[i]] = i;
    for (std::size_t j = 0; j < toIds.size(); ++j) toAt[toIds[j]] = j;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < fi.size(); ++i) {
        if (!toAt.count(fromIds[i])) ops.push_back(opNode("drop", path + "[@" + fromIds[i] + "]", fi[i], Value()));
        else kept.push_back(i);
    }
    std::vector<bool> placed(fi.size(), false);
    std::size_t cursor = 0;
    for (std::size_t j = 0; j < ti.size(); ++j) {
        auto found = fromAt.find(toIds[j]);
        if (found == fromAt.end()) {
            ops.push_back(opNode("add", indexPath(path, j), Value(), ti[j]));
        } else {
            std::size_t f = found->second;
            while (cursor < kept.size() && placed[kept[cursor]]) ++cursor;
            std::string idPath = path + "[@" + toIds[j] + "]";
            // The first unplaced kept item already stands at place j, so only a different item
            // needs a move. From [a, b, c] to [c, a, b], c moves to [0], and a and b then fall
            // into place without operations.
            if (cursor >= kept.size() || kept[cursor] != f) {
                List pairs{node::pair(node::text("op"), symbolNode("move")), node::pair(node::text("path"), node::text(idPath)),
                           node::pair(node::text("to"), node::text(indexPath(path, j)))};
                ops.push_back(node::map(std::move(pairs)));
            }
            placed[f] = true;
            // Inner changes follow the move and address the item by identity, which still finds it
            // in its new place.
            f_dp_diff(fi[f], ti[j], idPath, ops, depth + 1);
        }
        budget(ops);
    }
}

}  // namespace

// Appends to ops the operations that turn fromIn into toIn at path. Order matters, since later
// paths assume the earlier operations have been applied.
void f_dp_diff(const Value& fromIn, const Value& toIn, const std::string& path, List& ops, std::size_t depth) {
    if (depth > kDiffDepthBudget) fail("diff depth budget exceeded");
    if (f_dp_same(fromIn, toIn)) return;
    Value from = fromIn, to = toIn;
    // Equal annotation layers are peeled off together, so a change inside them gives small
    // operations. At the first layer that differs, peeling stops.
    while (f_dm_is_tag(from, "70101") && f_dm_is_tag(to, "70101") &&
           f_dp_same(at(seqItems(at(from, 2)), 0), at(seqItems(at(to, 2)), 0))) {
        from = at(seqItems(at(from, 2)), 1);
        to = at(seqItems(at(to, 2)), 1);
    }
    // Maps are compared key by key only if f_dm_text_keys accepts them, because a path can name
    // only text keys. It takes three maps, so from fills the spare place.
    bool oneKind = kind(from) == kind(to) && (!isKind(from, "map") || f_dm_text_keys(from, to, from));
    std::vector<std::string> fromIds, toIds;
    if (oneKind && isKind(from, "seq") && identified(from, fromIds) && identified(to, toIds)) {
        diffIdentified(from, to, fromIds, toIds, path, ops, depth);
    } else if (oneKind && isKind(from, "map")) {
        for (const Value& p : mapPairs(from)) {
            std::string key(textOf(at(p, 0)));
            Value other = f_dm_field(to, key);
            if (f_dm_is_absent(other)) ops.push_back(opNode("drop", f_dp_key_path(path, key), at(p, 1), Value()));
            else f_dp_diff(at(p, 1), other, f_dp_key_path(path, key), ops, depth + 1);
        }
        // Keys found only in the target are added last. A mere difference in key order gives no
        // operation.
        for (const Value& p : mapPairs(to)) {
            std::string key(textOf(at(p, 0)));
            if (f_dm_is_absent(f_dm_field(from, key)))
                ops.push_back(opNode("add", f_dp_key_path(path, key), Value(), at(p, 1)));
        }
    } else if (oneKind && isKind(from, "seq")) {
        const List& a = seqItems(from);
        const List& b = seqItems(to);
        // Equal items at both ends are set aside first. The suffix may not reach into the prefix:
        // for [x, x] against [x], pre is 1 and suf stays 0, leaving one item to drop at [1].
        std::size_t pre = 0, suf = 0;
        while (pre < a.size() && pre < b.size() && f_dp_same(a[pre], b[pre])) ++pre;
        while (pre + suf < a.size() && pre + suf < b.size() && f_dp_same(a[a.size() - 1 - suf], b[b.size() - 1 - suf])) ++suf;
        const long n = static_cast<long>(a.size() - pre - suf), m = static_cast<long>(b.size() - pre - suf);
        auto script = editScript(n, m, kDiffScriptEdits, [&](long x, long y) { return f_dp_same(a[pre + x], b[pre + y]); });
        if (script) {
            // The first two cursors index the old and new lists; out is the place in the list as
            // patched so far, where operations must point.
            std::size_t fromCursor = pre, toCursor = pre, out = pre;
            std::vector<std::size_t> dels, inss;
            // An extra keep step at the end flushes the last run of deletions and insertions,
            // since runs are written out only when a keep is met.
            script->push_back({'k', 0, 0});
            for (const EditStep& s : *script) {
                if (s.op == 'd') {
                    dels.push_back(fromCursor++);
                } else if (s.op == 'i') {
                    inss.push_back(toCursor++);
                } else {
                    // Deletions and insertions between two kept items are paired and compared in
                    // place, so a changed item can yield inner operations. With items 3 and 4
                    // deleted and one inserted at out 3, the first pair is compared at [3] and the
                    // leftover is dropped at [4].
                    std::size_t paired = std::min(dels.size(), inss.size());
                    for (std::size_t q = 0; q < paired; ++q) f_dp_diff(a[dels[q]], b[inss[q]], indexPath(path, out++), ops, depth + 1);
                    // out stays put here, because each drop moves the next surplus item into the
                    // same place; the adds below advance it.
                    for (std::size_t q = paired; q < dels.size(); ++q) ops.push_back(opNode("drop", indexPath(path, out), a[dels[q]], Value()));
                    for (std::size_t q = paired; q < inss.size(); ++q) ops.push_back(opNode("add", indexPath(path, out++), Value(), b[inss[q]]));
                    dels.clear();
                    inss.clear();
                    ++fromCursor, ++toCursor, ++out;
                }
            }
        } else {
            std::size_t i = pre;
            const std::size_t fe = a.size() - suf, te = b.size() - suf;
            for (; i < fe && i < te; ++i) f_dp_diff(a[i], b[i], indexPath(path, i), ops, depth + 1);
            // Drops run from the back so that the indexes still to come stay valid: with i at 3
            // and fe at 5, [4] goes before [3].
            for (std::size_t q = fe; q-- > i;) ops.push_back(opNode("drop", indexPath(path, q), a[q], Value()));
            for (std::size_t q = i; q < te; ++q) ops.push_back(opNode("add", indexPath(path, q), Value(), b[q]));
        }
    } else {
        // Uses the nodes as passed in, with the peeled layers, because the path addresses the
        // annotated node and "was" is checked against all of it.
        ops.push_back(opNode("set", path, fromIn, toIn));
    }
    budget(ops);
}

}  // namespace programs::merge
