/*
 * Reads, searches and compares nodes, which are lists led by a kind word such as text, map, seq or
 * tagged, and builds paths and findings, which are plain lists too. Map lookup goes through
 * vvFind, which hands back a pointer into the map; the getters that return by value turn its null
 * into the absent node. Annotation layers are peeled by f_pg_unwrapped, which f_pg_get applies to
 * the value it found, not to the map it searches. Pointers and references taken from a node reach
 * into it, so the node must outlive them.
 */
#include "programs/prelude/prelude.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::prelude {

namespace {

// Constant texts, built once and never changed.
const Value& keyWord() {
    static const Value key = Value::text("key");
    return key;
}
const Value& textWord() {
    static const Value text = Value::text("text");
    return text;
}
const Value& refusedWord() {
    static const Value refused = Value::text("resolution-refused");
    return refused;
}
const Value& emptyText() {
    static const Value empty = Value::text("");
    return empty;
}

bool isTextKey(const Value& key, std::string_view name) {
    return hasKind(key, "text") && textOf(key) == name;
}

// One layer: ["tagged", "70101", ["seq", [annotations, value]]]; returns the value or null.
const Value* annotatedValue(const Value& node) {
    if (!hasKind(node, "tagged")) return nullptr;
    const Value& tag = nodeItem(node, 1);
    if (!tag.isText() || tag.asText() != kAnnotationTag) return nullptr;
    const Value& content = nodeItem(node, 2);
    if (!hasKind(content, "seq")) return nullptr;
    const Value& items = nodeItem(content, 1);
    if (!items.isList()) {
        r_length(items);                              // neither list nor bytes: the length error
        if (items.asBytes().size() == 2) r_list(items);  // two bytes: the list error
        return nullptr;
    }
    // A seq of any other length is no layer, so the node then counts as its own value. The pointer
    // aims into node's own list.
    return items.items().size() == 2 ? &items.items()[1] : nullptr;
}

// Peels the annotation layers, then asks for both the tag and a text as content. A mismatch gives
// the shared constant of emptyText, not the absent node, so isAbsent cannot be used to detect a
// miss.
Value taggedText(const Value& node, std::string_view tag) {
    const Value& bare = f_pg_unwrapped(node);
    if (hasKind(bare, "tagged")) {
        const Value& t = nodeItem(bare, 1);
        const Value& content = nodeItem(bare, 2);
        if (t.isText() && t.asText() == tag && hasKind(content, "text")) return nodeItem(content, 1);
    }
    return emptyText();
}

bool scalarEqual(const Value& a, const Value& b) {
    if (a.isText() && b.isText()) return a.asText() == b.asText();
    return r_eq(a, b).asBool();
}

// Compares whole encodings byte for byte. Both nodes are encoded in full, which is why f_vv_equal
// tries its cheaper rules first.
bool encodedEqual(const Value& a, const Value& b) {
    const Value ea = encoder::f_encode(a);
    const Value eb = encoder::f_encode(b);
    return ea.asBytes() == eb.asBytes();
}

}  // namespace

const Value& sharedAbsentNode() {
    // One list for every miss: nobody changes a node it was given, and it is never freed.
    static const Value absent = Value::list({Value::text("absent")}).pinned().seal();
    return absent;
}

Value absentNode() { return sharedAbsentNode(); }

bool isAbsent(const Value& node) { return hasKind(node, "absent"); }

// The result is a view, not a copy, so it must not outlive the node. The kind is not checked here;
// callers test it first.
std::string_view textOf(const Value& textNode) { return r_text(nodeItem(textNode, 1)).asText(); }

// Reads item 1 whatever the kind word says, so a caller has to know it holds a map.
const List& mapEntries(const Value& mapNode) { return r_list(nodeItem(mapNode, 1)).items(); }

const List& seqItems(const Value& seqNode) { return r_list(nodeItem(seqNode, 1)).items(); }

// Steps inward by pointer without copying: for a value inside two layers it takes two steps and
// stops at the first node that is no layer. At most kUnwrapLayerLimit layers are peeled, and a
// deeper node comes back still wrapped.
const Value& f_pg_unwrapped(const Value& node) {
    const Value* current = &node;
    for (std::size_t layers = 0; layers < kUnwrapLayerLimit; ++layers) {
        const Value* inner = annotatedValue(*current);
        if (!inner) break;
        current = inner;
    }
    return *current;
}

// Hands out a Value of its own, so the result may outlive node, unlike the reference from
// f_pg_unwrapped.
Value f_pg_unwrap(const Value& node) { return f_pg_unwrapped(node); }

// The two sides differ: node itself must be a bare map, since an annotated one gives null, while
// the value found is unwrapped. The map test also keeps vvFind from throwing.
const Value* f_pg_member(const Value& node, std::string_view name) {
    if (!hasKind(node, "map")) return nullptr;
    const Value* found = vvFind(node, name);
    return found ? &f_pg_unwrapped(*found) : nullptr;
}

// Equal texts of the same size: the first bytes differ in most misses, so memcmp runs rarely;
// short texts (most keys) are compared in line.
inline bool sameBytes(std::string_view a, std::string_view b) noexcept {
    // Both loops below trust a's size for b as well, so the caller must have compared the sizes.
    // This return has to come before a[0] is read.
    if (a.empty()) return true;
    if (a[0] != b[0]) return false;
    if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (std::size_t i = 1; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline bool textWord(std::string_view kind) noexcept {
    return kind.size() == 4 && kind[0] == 't' && kind[1] == 'e' && kind[2] == 'x' && kind[3] == 't';
}

// Returns the first entry whose key is a text equal to name, so a later duplicate is never seen.
// The value is given as stored, annotations included; null means a miss, while a node that is no
// map throws.
const Value* vvFind(const Value& mapNode, std::string_view name) {
    if (!hasKind(mapNode, "map")) throw ArgumentError("contract expected map");
    for (const Value& entry : mapEntries(mapNode)) {
        const Value& key = nodeItem(entry, 0);
        // A text node's text, compared by size first: most keys differ in it.
        if (key.isList()) {
            const List& k = key.items();
            if (k.size() >= 2 && k[0].isText() && k[1].isText()) {
                // A text of another size names another member, whatever the kind text says: the
                // kind is a text, so the general test below would only answer no.
                const std::string_view text = k[1].asText();
                if (text.size() != name.size()) continue;
                if (textWord(k[0].asText())) {
                    if (sameBytes(text, name)) return &nodeItem(entry, 1);
                    continue;
                }
            }
        }
        // The general test, for keys whose leading two items are not both texts, and for
        // same-sized ones under another kind word.
        if (isTextKey(key, name)) return &nodeItem(entry, 1);
    }
    return nullptr;
}

// Keeps the annotations on the value and, through vvFind, throws when node is no map; f_pg_get
// does neither.
Value f_vv_get(const Value& node, std::string_view name) {
    const Value* found = vvFind(node, name);
    return found ? *found : absentNode();
}

Value f_pg_get(const Value& node, std::string_view name) {
    const Value* found = f_pg_member(node, name);
    return found ? *found : absentNode();
}

bool f_pg_has(const Value& node, std::string_view name) {
    return hasKind(node, "map") && vvFind(node, name) != nullptr;
}

Value f_pg_block(const Value& node) {
    const Value& bare = f_pg_unwrapped(node);
    if (hasKind(bare, "map")) return bare;
    return absentNode();
}

Value f_pg_symbol(const Value& node) { return taggedText(node, kSymbolTag); }

Value f_pg_ref(const Value& node) { return taggedText(node, kReferenceTag); }

// Counts entries as they stand, duplicate keys included. Anything but a bare map counts as 0, an
// annotated map too.
std::size_t f_pg_size(const Value& node) {
    if (!hasKind(node, "map")) return 0;
    return mapEntries(node).size();
}

// Gives rows of [name, map] in entry order, for text keys whose unwrapped value is a map. Other
// entries are dropped without a word: a map with a block under a and an int under b yields one
// row, for a.
Value f_pg_members(const Value& node) {
    Value rows = Value::list();
    // Held in a local because the entries looped over below are references into it.
    const Value block = f_pg_block(node);
    if (!hasKind(block, "map")) return rows;
    List& out = rows.mutableItems();
    for (const Value& entry : mapEntries(block)) {
        const Value& key = nodeItem(entry, 0);
        if (!hasKind(key, "text")) continue;
        Value bare = f_pg_unwrap(nodeItem(entry, 1));
        if (hasKind(bare, "map")) out.push_back(Value::list({nodeItem(key, 1), std::move(bare)}));
    }
    return rows;
}

// One path step: the name fill becomes ["key", ["text", "fill"]].
Value f_pg_k(std::string_view name) {
    return Value::list({keyWord(), Value::list({textWord(), Value::text(name)})});
}

Value f_pg_under(const Value& path, std::string_view name) {
    // Called for its error alone: a path that is neither list nor bytes fails with the length
    // error before r_list can raise its own.
    r_length(path);
    // A copy, so the caller's path stays as it was and can be extended again for a sibling.
    List steps = r_list(path).items();
    steps.push_back(f_pg_k(name));
    return Value::list(std::move(steps));
}

Value f_pg_found(const Value& code, const Value& path, const Value& message) {
    return Value::list({code, path, message});
}

Value f_pg_found(const Value& path, const Value& message) {
    return Value::list({refusedWord(), path, message});
}

// Takes a plain list of scalars, not a seq node, and scans it with r_eq; an empty list gives
// false.
bool f_vv_has(const Value& list, const Value& scalar) {
    for (const Value& item : r_list(list).items()) {
        if (r_eq(item, scalar).asBool()) return true;
    }
    return false;
}

// Walks text, tagged, int and seq nodes itself and leaves the rest to their encodings. The
// explicit stack replaces recursion, so deep nesting does not use up the call stack here.
bool f_vv_equal(const Value& a, const Value& b) {
    // Texts, the common case of enum items and field limits, need no work stack.
    if (hasKind(a, "text") && hasKind(b, "text")) return scalarEqual(nodeItem(a, 1), nodeItem(b, 1));
    // So do tagged texts under the same tag (symbols, the usual enum items of a block kind).
    if (hasKind(a, "tagged") && hasKind(b, "tagged") && scalarEqual(nodeItem(a, 1), nodeItem(b, 1)) &&
        hasKind(nodeItem(a, 2), "text") && hasKind(nodeItem(b, 2), "text")) {
        return scalarEqual(nodeItem(nodeItem(a, 2), 1), nodeItem(nodeItem(b, 2), 1));
    }
    // Pairs still to compare, the next one last; taken depth first, left to right.
    std::vector<std::pair<Value, Value>> work;
    work.emplace_back(a, b);
    while (!work.empty()) {
        // The pair is moved out before pop_back destroys its slot, and the pushes below may
        // reallocate the vector, so x and y must not refer into it.
        auto [x, y] = std::move(work.back());
        work.pop_back();
        const std::string_view kind = nodeKind(x);
        if (kind != nodeKind(y)) return false;
        if (kind == "text") {
            if (!scalarEqual(nodeItem(x, 1), nodeItem(y, 1))) return false;
            continue;
        }
        if (kind == "tagged" && scalarEqual(nodeItem(x, 1), nodeItem(y, 1))) {
            work.emplace_back(nodeItem(x, 2), nodeItem(y, 2));
            continue;
        }
        if (kind == "int") {
            const Value& dx = nodeItem(x, 1);
            const Value& dy = nodeItem(y, 1);
            if (scalarEqual(dx, dy)) continue;
            // Ints whose digits differ as text may still be equal in value, so short ones are
            // compared as decimals. Longer ones fall through to the encoding.
            if (r_text(dx).textPoints() <= 15 && r_text(dy).textPoints() <= 15) {
                if (!r_eq(r_decimal(dx), r_decimal(dy)).asBool()) return false;
                continue;
            }
        } else if (kind == "seq") {
            const List& ix = r_list(nodeItem(x, 1)).items();
            const List& iy = r_list(nodeItem(y, 1)).items();
            if (ix.size() != iy.size()) return false;
            // Pushed from the back so that the first pair ends on top: for three items the pushes
            // are 2, 1, 0 and the next pair taken is 0.
            for (std::size_t i = ix.size(); i-- > 0;) work.emplace_back(ix[i], iy[i]);
            continue;
        }
        // Reached by maps and other kinds, by tagged nodes with unequal tags, and by long ints
        // with unequal digits.
        if (!encodedEqual(x, y)) return false;
    }
    return true;
}

}  // namespace programs::prelude
