// Node helpers, paths and positions, writing at a path, payload readers.

#include <algorithm>
#include <limits>

#include "edit/edit_internal.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::edit {

namespace {

// Far beyond the length of a real sequence, so bounds checks turn it away and clamps pin it to an
// end, yet small enough that adding 1 to an index cannot overflow.
constexpr std::int64_t kSaturated = std::int64_t{1} << 60;

// Expects an integer. For a big one just the sign is looked at, so two different big values can
// come out equal.
std::int64_t saturate(const Value& v) {
    if (v.isSmall()) return v.asSmall();
    return sgn(v.asBig()) < 0 ? -kSaturated : kSaturated;
}

// An integer node's value (its decimal text read exactly), saturated beyond the small range.
std::optional<std::int64_t> intNodeValue(const Value& n) {
    // A node of another kind, or one without its decimal text, gives no value rather than 0, so
    // the caller can tell it from a real zero.
    if (!isNodeKind(n, "int") || n.items().size() < 2) return std::nullopt;
    return saturate(r_decimal(n.items()[1]));
}

}  // namespace

// ---- nodes ----

Value absent() { return prelude::absentNode(); }
// Looks at the node itself and not through annotation layers, so an annotated node does not count
// as absent here.
bool isAbsent(const Value& n) { return isNodeKind(n, "absent"); }
bool isNodeKind(const Value& n, std::string_view kind) { return node::kindOf(n) == kind; }
// Also proves that items()[2], the tagged content, exists. Callers read that item straight after
// this test without checking the size again.
bool isTagged(const Value& n, std::string_view tag) {
    return isNodeKind(n, "tagged") && n.items().size() >= 3 && n.items()[1].isText() && n.items()[1].asText() == tag;
}
Value f_pg_unwrap(const Value& n) { return prelude::f_pg_unwrap(n); }
bool f_de_wrapped(const Value& n) { return isTagged(n, prelude::kAnnotationTag); }

// Recognises one annotation layer: a tagged node whose content is a sequence of exactly two items,
// the annotations and the value. The returned pointer reaches into n, so it is good only while n
// lives unchanged.
const List* layerInPlace(const Value& n) {
    if (!f_de_wrapped(n)) return nullptr;
    const Value& content = n.items()[2];
    if (!isNodeKind(content, "seq") || content.items().size() < 2 || !content.items()[1].isList()) return nullptr;
    const List& pair = content.items()[1].items();
    return pair.size() == 2 ? &pair : nullptr;
}

// Takes off the outermost layer only. When there is none the two outputs are left as they were.
bool layerOf(const Value& n, Value& annotations, Value& value) {
    const List* pair = layerInPlace(n);
    if (!pair) return false;
    annotations = (*pair)[0];
    value = (*pair)[1];
    return true;
}

// Puts the layers of the old node around the new one, so that an edit to the bare value does not
// lose its annotations. Layers the new node already has stay inside them.
Value f_de_rekeep(const Value& oldNode, const Value& newNode) {
    std::vector<Value> layers;
    Value cur = oldNode;
    Value annotations, value;
    while (layerOf(cur, annotations, value)) {
        layers.push_back(annotations);
        cur = value;
    }
    Value out = newNode;
    // The layers were collected from the outside in, so they are put back in reverse: with A
    // around B around the old value, B is wrapped first and A ends up outermost again.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        out = node::tagged(prelude::kAnnotationTag, node::seq({*it, out}));
    }
    return out;
}

// Without annotations no layer is made, so a plain value stays plain.
Value f_de_wrap(const List& annotations, const Value& value) {
    if (annotations.empty()) return value;
    return node::tagged(prelude::kAnnotationTag, node::seq({node::seq(annotations), value}));
}

// Reads the outermost layer and returns the first identifier in it. The empty result stands for no
// layer, no identifier, or an empty one.
std::string identifierOf(const Value& n) {
    Value annotations, value;
    if (!layerOf(n, annotations, value)) return "";
    for (const Value& a : f_de_items(annotations)) {
        if (isTagged(a, prelude::kIdentifierTag) && isNodeKind(a.items()[2], "text"))
            return std::string(a.items()[2].items()[1].asText());
    }
    return "";
}

// Sets, replaces or, given an empty id, removes the identifier. Old identifiers in the outer layer
// are filtered out, its other annotations keep their order behind the new one.
Value f_de_with_id(const Value& n, std::string_view id) {
    List kept;
    if (!id.empty()) kept.push_back(node::tagged(prelude::kIdentifierTag, node::text(id)));
    Value annotations, value;
    if (layerOf(n, annotations, value)) {
        for (const Value& a : f_de_items(annotations)) {
            if (!isTagged(a, prelude::kIdentifierTag)) kept.push_back(a);
        }
    }
    return f_de_wrap(kept, f_pg_unwrap(n));
}

// These three look through annotation layers, unlike isNodeKind, so an annotated map still counts
// as a map.
bool isMapNode(const Value& n) { return isNodeKind(f_pg_unwrap(n), "map"); }
bool isSeqNode(const Value& n) { return isNodeKind(f_pg_unwrap(n), "seq"); }
bool f_de_null(const Value& n) { return isNodeKind(f_pg_unwrap(n), "null"); }

namespace {

// The items of a bare sequence node as f_de_items reads them, in place; null where it reads none.
const List* seqItemsIn(const Value& bare) {
    // The result points into `bare`, which the caller has to keep alive while using it. This
    // spares f_de_at and f_de_replace a copy of the whole list when they want one item.
    if (!isNodeKind(bare, "seq") || bare.items().size() < 2 || !bare.items()[1].isList()) return nullptr;
    return &bare.items()[1].items();
}

}  // namespace

// Returns a list of its own, which callers may change freely. A node that is not a sequence gives
// an empty list, so where that differs from an empty sequence, isSeqNode must be asked first.
List f_de_items(const Value& n) {
    const Value bare = f_pg_unwrap(n);
    if (!isNodeKind(bare, "seq") || bare.items().size() < 2 || !bare.items()[1].isList()) return {};
    return bare.items()[1].items();
}

const List& pairsOf(const Value& mapNode) { return prelude::mapEntries(mapNode); }

// On failure `out` keeps its earlier content; the result has to be checked, since an empty text is
// a success.
bool textNodeText(const Value& n, std::string& out) {
    const Value bare = f_pg_unwrap(n);
    if (!isNodeKind(bare, "text") || bare.items().size() < 2 || !bare.items()[1].isText()) return false;
    out = std::string(bare.items()[1].asText());
    return true;
}

// A node that is not a symbol gives the empty string, which f_de_name_arg takes as a missing name.
std::string symbolName(const Value& n) {
    const Value bare = f_pg_unwrap(n);
    if (isTagged(bare, prelude::kSymbolTag) && isNodeKind(bare.items()[2], "text") && bare.items()[2].items().size() >= 2 &&
        bare.items()[2].items()[1].isText())
        return std::string(bare.items()[2].items()[1].asText());
    return "";
}

Value textNode(std::string_view t) { return node::text(t); }
Value symbolNode(std::string_view name) { return node::tagged(prelude::kSymbolTag, node::text(name)); }
Value referenceNode(std::string_view target) { return node::tagged(prelude::kReferenceTag, node::text(target)); }
// Integer nodes hold their value as decimal text, which is why reading one goes through r_decimal.
Value intNode(std::int64_t v) { return node::integer(std::to_string(v)); }
Value emptyMap() { return node::map({}); }
Value emptyTextSeq() { return node::seq({node::text("")}); }

// The key is compared as it stands, without unwrapping, so an annotated key does not match.
bool isTextKey(const Value& key, std::string_view text) {
    return isNodeKind(key, "text") && key.items().size() >= 2 && key.items()[1].isText() && key.items()[1].asText() == text;
}

// The first entry with the key wins. A missing key and a node that is not a map both give the
// absent node, so lookups can be chained and tested once at the end.
Value f_de_get(const Value& n, std::string_view key) {
    const Value bare = f_pg_unwrap(n);
    if (!isNodeKind(bare, "map")) return absent();
    for (const Value& entry : pairsOf(bare)) {
        if (entry.isList() && entry.items().size() == 2 && isTextKey(entry.items()[0], key)) return entry.items()[1];
    }
    return absent();
}

// A key whose value is null is still there, so this is true for it.
bool f_de_has(const Value& n, std::string_view key) { return !isAbsent(f_de_get(n, key)); }
Value f_de_map(const Value& n) {
    const Value bare = f_pg_unwrap(n);
    return isNodeKind(bare, "map") ? bare : emptyMap();
}

// An existing entry keeps its place in the map, and a new key goes to the end. If the key occurs
// more than once, each occurrence gets the value. The result has no annotation layers; callers
// restore them with f_de_rekeep.
Value f_de_set(const Value& bareMap, std::string_view key, const Value& value) {
    List pairs;
    bool matched = false;
    for (const Value& entry : pairsOf(bareMap)) {
        if (entry.isList() && entry.items().size() == 2 && isTextKey(entry.items()[0], key)) {
            pairs.push_back(node::pair(entry.items()[0], value));
            matched = true;
        } else {
            pairs.push_back(entry);
        }
    }
    if (!matched) pairs.push_back(node::pair(node::text(key), value));
    return node::map(std::move(pairs));
}

// Drops each entry with the key, and a key that is not there leaves the same entries.
Value f_de_delete(const Value& bareMap, std::string_view key) {
    List pairs;
    for (const Value& entry : pairsOf(bareMap)) {
        if (!(entry.isList() && entry.items().size() == 2 && isTextKey(entry.items()[0], key))) pairs.push_back(entry);
    }
    return node::map(std::move(pairs));
}

// The pairs are written in the given order with no check for repeated keys.
Value f_de_mp(std::initializer_list<std::pair<std::string_view, Value>> pairs) {
    List out;
    for (const auto& [k, v] : pairs) out.push_back(node::pair(node::text(k), v));
    return node::map(std::move(out));
}

// ---- paths and positions ----

Position f_de_pos(Path path, std::string key, std::optional<std::int64_t> run, std::optional<std::int64_t> offset) {
    return Position{std::move(path), std::move(key), run, offset};
}
// A caret is a selection whose two ends are the same position.
Selection f_de_caret(const Position& p) { return {p, p}; }

Path f_de_path_of(const Value& pathNode) {
    Path out;
    for (const Value& item : f_de_items(pathNode)) {
        const Value bare = f_pg_unwrap(item);
        if (isNodeKind(bare, "int") && bare.items().size() >= 2) {
            // The index stays an exact integer in the path; it is saturated later, when indexOf
            // turns it into a position in a list.
            out.push_back(r_decimal(bare.items()[1]));
        } else if (isNodeKind(bare, "text") && bare.items().size() >= 2 && bare.items()[1].isText()) {
            out.push_back(bare.items()[1]);
        } else {
            stop("a path holds keys and indices");
        }
    }
    return out;
}

// Only the path is required. A run or offset that is left out, or is not an integer, stays unset,
// and a key that is not a text is left at its default.
Position f_de_position(const Value& n) {
    const List items = f_de_items(n);
    // This also stops on a node that is not a sequence, since f_de_items gives an empty list for
    // it.
    if (items.empty()) stop("a position is [path, key, run, offset]");
    Position p;
    std::string key;
    if (items.size() > 1 && textNodeText(items[1], key)) p.key = key;
    if (items.size() > 2) p.run = intNodeValue(f_pg_unwrap(items[2]));
    if (items.size() > 3) p.offset = intNodeValue(f_pg_unwrap(items[3]));
    p.path = f_de_path_of(items[0]);
    return p;
}

// Takes the path by value, so the caller's path is left as it was and a temporary can be moved
// through.
Path withStep(Path p, Value step) {
    p.push_back(std::move(step));
    return p;
}
Path withKey(Path p, std::string_view key) { return withStep(std::move(p), Value::text(key)); }
Path withIndex(Path p, std::int64_t i) { return withStep(std::move(p), Value::integer(i)); }
// A count beyond the end gives the whole path. Callers that drop the last step check for an empty
// path first, because size() - 1 would wrap around there.
Path f_de_prefix(const Path& p, std::size_t count) {
    return Path(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(count, p.size())));
}
bool isIndexStep(const Value& s) { return s.isInt(); }
std::int64_t indexOf(const Value& s) { return saturate(s); }

// The kinds are compared before the values, so index 3 and key "3" differ and asText is not called
// on an integer. Integers go through r_eq, which compares them exactly, without saturation.
bool f_de_same_path(const Path& a, const Path& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].isInt() != b[i].isInt()) return false;
        if (a[i].isInt() ? !r_eq(a[i], b[i]).asBool() : a[i].asText() != b[i].asText()) return false;
    }
    return true;
}

// A path counts as a prefix of itself, and the empty path as a prefix of every path.
bool isPrefixPath(const Path& prefix, const Path& p) {
    return prefix.size() <= p.size() && f_de_same_path(prefix, f_de_prefix(p, prefix.size()));
}

// Looks through annotation layers on the way down but returns the node with its own layers, which
// is what f_de_rekeep needs from it. A step that leads nowhere gives the absent node instead of
// stopping.
Value f_de_at(const Value& n, const Path& path) {
    Value cur = n;
    for (const Value& step : path) {
        const Value bare = f_pg_unwrap(cur);
        if (step.isText()) {
            Value next = f_de_get(bare, step.asText());
            if (isAbsent(next)) return next;
            cur = next;
        } else {
            if (!isNodeKind(bare, "seq")) return absent();
            const List* items = seqItemsIn(bare);
            const std::int64_t i = indexOf(step);
            // Saturated big indices are turned away here together with negative ones and those
            // past the end.
            if (!items || i < 0 || i >= static_cast<std::int64_t>(items->size())) return absent();
            // `bare` still holds the list that `items` points into while `cur` is overwritten.
            cur = (*items)[static_cast<std::size_t>(i)];
        }
    }
    return cur;
}

// Returns a new document with the node at the path exchanged; an empty path gives the new node
// itself. Unlike f_de_at it stops when the path does not fit.
Value f_de_replace(const Value& n, const Path& path, const Value& newNode) {
    // Walk down, keeping each level's node, then rebuild upwards: no recursion on long paths.
    struct Level {
        Value node;
        Value bare;
        std::int64_t index;  // for index steps
    };
    std::vector<Level> levels;
    levels.reserve(path.size());
    Value cur = n;
    for (const Value& step : path) {
        const Value bare = f_pg_unwrap(cur);
        if (step.isText()) {
            if (!isNodeKind(bare, "map")) stop("a path steps into a map where there is none");
            levels.push_back({cur, bare, 0});
            // A missing key gives the absent node. As the last step that is fine, and the key is
            // added on the way up, but a further step stops because it finds neither map nor
            // sequence.
            cur = f_de_get(bare, step.asText());
        } else {
            if (!isNodeKind(bare, "seq")) stop("a path steps into a sequence where there is none");
            const std::int64_t i = indexOf(step);
            if (i < 0) stop("a negative index");
            const List* items = seqItemsIn(bare);
            const auto size = static_cast<std::int64_t>(items ? items->size() : 0);
            // An index equal to the size is allowed and means append: in a sequence of 3, index 3
            // adds a fourth item and index 4 stops.
            if (i > size) stop("an index past the end");
            levels.push_back({cur, bare, i});
            cur = i < size ? (*items)[static_cast<std::size_t>(i)] : absent();
        }
    }
    Value out = newNode;
    // Runs from the deepest level to the root, and each rebuilt level becomes the new child of the
    // one above. For [content, 2], item 2 is set first, then "content" in the document.
    for (std::size_t j = levels.size(); j-- > 0;) {
        const Level& level = levels[j];
        Value rebuilt;
        if (path[j].isText()) {
            rebuilt = f_de_set(level.bare, path[j].asText(), out);
        } else {
            List items = f_de_items(level.bare);
            const auto i = static_cast<std::size_t>(level.index);
            if (i < items.size()) {
                items[i] = out;
            } else {
                items.push_back(out);
            }
            rebuilt = node::seq(std::move(items));
        }
        // Each level was unwrapped on the way down, so its layers are put back before it goes into
        // its parent.
        out = f_de_rekeep(level.node, rebuilt);
    }
    return out;
}

// Inserts the nodes in front of the item at the path's last index. An absent holder counts as an
// empty sequence and is created by the write; a holder of another kind gives no value, which the
// caller has to handle.
std::optional<Value> f_de_insert(const Value& document, const Path& path, const List& nodes) {
    if (path.empty()) fail("index out of bounds");
    if (!path.back().isInt()) stop("a block is inserted at an index");
    const Path prefix = f_de_prefix(path, path.size() - 1);
    const Value holder = f_de_at(document, prefix);
    if (!isAbsent(holder) && !isSeqNode(holder)) return std::nullopt;
    List items = f_de_items(holder);
    // The index is pinned to the sequence, so 10 in a sequence of 3 becomes 3 and the nodes go to
    // the end.
    const std::int64_t index = std::clamp<std::int64_t>(indexOf(path.back()), 0, static_cast<std::int64_t>(items.size()));
    items.insert(items.begin() + index, nodes.begin(), nodes.end());
    return f_de_replace(document, prefix, f_de_rekeep(holder, node::seq(std::move(items))));
}

// Here the holder must be a sequence, while an index outside it removes nothing.
Value f_de_remove(const Value& document, const Path& path) {
    if (path.empty()) fail("index out of bounds");
    if (!path.back().isInt()) stop("a block is removed by an index");
    const Path prefix = f_de_prefix(path, path.size() - 1);
    const Value holder = f_de_at(document, prefix);
    if (!isSeqNode(holder)) stop("nothing to remove from");
    List items = f_de_items(holder);
    const std::int64_t index = indexOf(path.back());
    if (index >= 0 && index < static_cast<std::int64_t>(items.size())) items.erase(items.begin() + index);
    return f_de_replace(document, prefix, f_de_rekeep(holder, node::seq(std::move(items))));
}

// Exchanges one item for a list of nodes: [a, b, c] with index 1 and nodes [x, y] becomes [a, x,
// y, c]. An empty list just removes the item.
Value spliceAt(const Value& document, const Path& path, const List& nodes) {
    if (path.empty()) fail("index out of bounds");
    if (!path.back().isInt()) stop("a block is removed by an index");
    const Path prefix = f_de_prefix(path, path.size() - 1);
    const Value holder = f_de_at(document, prefix);
    if (!isSeqNode(holder)) stop("nothing to remove from");
    List items = f_de_items(holder);
    const std::int64_t index = indexOf(path.back());
    // Outside the sequence there is no item to exchange, so the nodes are not inserted either.
    if (index < 0 || index >= static_cast<std::int64_t>(items.size())) return document;
    items.erase(items.begin() + index);
    items.insert(items.begin() + index, nodes.begin(), nodes.end());
    return f_de_replace(document, prefix, f_de_rekeep(holder, node::seq(std::move(items))));
}

// ---- payload readers ----

Position f_de_position_arg(const Value& payload, std::string_view key) {
    const Value member = f_de_get(payload, key);
    if (isAbsent(member)) stop("this command needs :" + std::string(key));
    return f_de_position(member);
}

// The member comes back as it is, annotation layers included, and its kind is left to the caller
// to check.
Value f_de_value_arg(const Value& payload, std::string_view key) {
    const Value member = f_de_get(payload, key);
    if (isAbsent(member)) stop("this command needs :" + std::string(key));
    return member;
}

// A missing member stops as well, because the absent node is not a text. An empty text is
// accepted.
std::string f_de_text_arg(const Value& payload, std::string_view key) {
    std::string out;
    if (!textNodeText(f_de_get(payload, key), out)) stop(":" + std::string(key) + " is a text");
    return out;
}

// A name may be given as a text or as a symbol, and the text is tried first. An empty text passes,
// whereas an empty symbol stops like a missing one.
std::string f_de_name_arg(const Value& payload, std::string_view key) {
    const Value member = f_de_get(payload, key);
    std::string out;
    if (textNodeText(member, out)) return out;
    out = symbolName(member);
    if (out.empty()) stop(":" + std::string(key) + " is a name");
    return out;
}

// A missing member and one that is not an integer both give no value; a big integer comes back
// saturated.
std::optional<std::int64_t> f_de_int_arg(const Value& payload, std::string_view key) {
    return intNodeValue(f_pg_unwrap(f_de_get(payload, key)));
}

// Anything but a true boolean node is false, a missing member included.
bool f_de_bool_arg(const Value& payload, std::string_view key) {
    const Value bare = f_pg_unwrap(f_de_get(payload, key));
    return isNodeKind(bare, "bool") && bare.items().size() >= 2 && bare.items()[1].isBool() && bare.items()[1].asBool();
}

// Only a missing member becomes an empty map; one of another kind is returned unchanged.
Value f_de_map_arg(const Value& payload, std::string_view key) {
    const Value member = f_de_get(payload, key);
    return isAbsent(member) ? emptyMap() : member;
}

std::string f_de_strip(std::string_view text, std::string_view prefix) {
    // WTF-8 bytes compare in code-point order, so a byte prefix is a code-point prefix.
    if (text.size() < prefix.size() || text.substr(0, prefix.size()) != prefix) return std::string(text);
    // Takes off one occurrence, so "styles.h1" without "styles." is "h1". A text equal to the
    // prefix becomes empty.
    return std::string(text.substr(prefix.size()));
}

// Brings the accepted ways of naming a target to one form: a reference is returned with its
// layers, a missing or null value becomes null, and a text becomes a reference.
Value f_de_ref(const Value& n, std::string_view prefix) {
    const Value bare = f_pg_unwrap(n);
    if (isTagged(bare, prelude::kReferenceTag)) return n;
    if (isAbsent(bare) || isNodeKind(bare, "null")) return node::null();
    std::string text;
    if (!textNodeText(bare, text)) stop("a reference is given as a reference or a text");
    // A text with a dot is taken as already complete. With prefix "styles.", "h1" becomes
    // "styles.h1" while "notes.h1" stays as it is.
    if (text.find('.') != std::string::npos || prefix.empty()) return referenceNode(text);
    return referenceNode(std::string(prefix) + text);
}

// An explicit null counts as given, since f_de_has only asks whether the key is there.
bool f_de_given(const Value& payload, std::string_view key) { return f_de_has(payload, key); }

}  // namespace programs::edit
