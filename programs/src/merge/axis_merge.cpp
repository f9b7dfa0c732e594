/*
 * Merges parallel vectors by element identity instead of by position. f_dm_axis_merge reads each
 * side, rewrites it so that vectors become maps keyed by identity, hands these forms to the map
 * merge, and turns a result without new conflicts or refusals back into vectors. While that merge
 * runs, a frame on the state's axisFrames stack tells the path helpers how merge paths relate to
 * document paths; it has to be pushed before the merge and popped before the rebuild. Locating and
 * replacing nodes work on explicit stacks, and each replacement yields a new value.
 */
#include "axis.hpp"

#include <algorithm>
#include <unordered_set>

#include "programs/codec/codec.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"

namespace programs::merge {

namespace {

struct Layout {
    std::size_t width;
    bool little;
    bool isSigned;
};

// The tag's remainder by 4 gives the width as a power of two, a remainder by 8 of 4 or more means
// little endian, and 72 and up means signed. Tag 77 gives 77 % 4 = 1 and so 2 bytes, 77 % 8 = 5
// and so little endian, and signed.
Layout layoutOf(std::int64_t tag) {
    return {std::size_t{1} << (tag % 4), tag % 8 >= 4, tag >= 72};
}

// Annotation layers peeled from the outside: the annotations of each layer and the inner node.
Value peel(const Value& n, List& layers) {
    Value cur = n;
    while (f_dm_is_tag(cur, "70101")) {
        const List& content = seqItems(at(cur, 2));
        layers.push_back(at(content, 0));
        cur = at(content, 1);
    }
    return cur;
}

Value wrap(const List& layers, Value inner) {
    // Walks from the innermost layer out, so that the last wrapper put on is the first one peel
    // met and the nesting returns.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) inner = node::tagged("70101", node::seq({*it, inner}));
    return inner;
}

Value intValue(const Value& intNodeValue) { return r_decimal(at(intNodeValue, 1)); }

}  // namespace

std::int64_t f_dm_integer_tag(const Value& n) {
    if (!isKind(n, "tagged") || n.items().size() != 3 || !n.items()[1].isText()) return -1;
    std::string_view t = n.items()[1].asText();
    // Exactly two digits are required before any arithmetic, so a longer tag such as 70101 is
    // turned away here.
    if (t.size() != 2 || t[0] < '0' || t[0] > '9' || t[1] < '0' || t[1] > '9') return -1;
    std::int64_t tag = (t[0] - '0') * 10 + (t[1] - '0');
    if (tag < 64 || tag > 79 || tag == 76) return -1;
    if (!isKind(n.items()[2], "bytes")) return -1;
    return tag;
}

bool f_dm_vector_elements(const Value& n, List& out) {
    // Cleared first, so a false return leaves an empty list rather than the caller's earlier
    // elements.
    out.clear();
    if (isKind(n, "seq")) {
        out = seqItems(n);
        return true;
    }
    std::int64_t tag = f_dm_integer_tag(n);
    if (tag < 0) return false;
    const Layout lay = layoutOf(tag);
    Value raw = r_unhex(at(n.items()[2], 1));
    const Bytes& bytes = raw.asBytes();
    if (bytes.size() % lay.width != 0) return false;
    out.reserve(bytes.size() / lay.width);
    for (std::size_t offset = 0; offset < bytes.size(); offset += lay.width) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < lay.width; ++i) {
            // Bytes are taken from the most significant down, so a little-endian group is read
            // backwards: at offset 4 with width 2, k is 5 and then 4.
            std::size_t k = lay.little ? offset + lay.width - 1 - i : offset + i;
            v = (v << 8) | bytes[k];
        }
        const unsigned bits = static_cast<unsigned>(8 * lay.width);
        // A set top bit marks a negative value in two's complement: the byte ff under an 8-bit
        // signed tag reads as 255 and becomes 255 - 256 = -1. At 64 bits the cast does this work,
        // since shifting a 64-bit one by 64 is undefined.
        if (lay.isSigned && (v >> (bits - 1)) != 0) {
            std::int64_t s = bits == 64 ? static_cast<std::int64_t>(v)
                                        : static_cast<std::int64_t>(v) - (std::int64_t{1} << bits);
            out.push_back(node::integer(std::to_string(s)));
        } else {
            out.push_back(node::integer(std::to_string(v)));
        }
    }
    return true;
}

bool f_dm_integer_array(std::int64_t tag, const List& elements, Value& out) {
    // Expects a tag that f_dm_integer_tag accepts; this is not checked here. The output is written
    // only on success.
    const Layout lay = layoutOf(tag);
    const unsigned bits = static_cast<unsigned>(8 * lay.width);
    mpz_class low = 0, high;  // admitted: low <= v < high
    mpz_ui_pow_ui(high.get_mpz_t(), 2, bits);
    // Halving the span gives the signed range: for 8 bits high goes from 256 to 128 and low
    // becomes -128, so 127 fits and 128 does not.
    if (lay.isSigned) {
        high /= 2;
        low = -high;
    }
    Bytes bytes;
    bytes.reserve(elements.size() * lay.width);
    for (const Value& e : elements) {
        if (!isKind(e, "int")) return false;
        mpz_class v = intValue(e).toMpz();
        if (v < low || v >= high) return false;
        // Adding the full span gives the two's complement pattern, so -1 in 8 bits becomes 255 and
        // the divisions below meet no negative remainder.
        if (v < 0) {
            mpz_class span;
            mpz_ui_pow_ui(span.get_mpz_t(), 2, bits);
            v += span;
        }
        std::uint8_t group[8];
        for (std::size_t i = 0; i < lay.width; ++i) {
            group[i] = static_cast<std::uint8_t>(mpz_class(v % 256).get_ui());
            v /= 256;
        }
        // The group was filled least significant byte first, so only big-endian tags need turning
        // round.
        if (!lay.little) std::reverse(group, group + lay.width);
        bytes.insert(bytes.end(), group, group + lay.width);
    }
    out = node::tagged(std::to_string(tag), node::bytes(std::span<const std::uint8_t>(bytes.data(), bytes.size())));
    return true;
}

// Works through a stack of places, each paired with a pattern position. Annotations are looked
// through when descending and add no segment, while the reported node keeps its own, which lets a
// caller detect or restore them.
std::vector<Location> f_dm_locate(const Value& start, const List& pattern, const Value& parent) {
    struct Task {
        Value node;
        std::size_t pos;
        List segments;
        Value parent;
        std::string text;  // the segments' location text, which names the place uniquely
    };
    std::vector<Location> found;
    // A place reached again at the same pattern position finds only what it found the first time.
    std::unordered_set<std::string> seen;
    std::vector<Task> stack;
    stack.push_back({start, 0, {}, parent, ""});
    while (!stack.empty()) {
        Task t = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(std::to_string(t.pos) + "#" + t.text).second) continue;
        if (t.pos >= pattern.size()) {
            found.push_back({std::move(t.segments), t.node, t.parent});
            continue;
        }
        const Value inner = f_dp_inner(t.node);
        const Value& segment = pattern[t.pos];
        std::vector<Task> next;
        auto members = [&](std::size_t pos, const Value* only) {
            if (!isKind(inner, "map")) return;
            for (const Value& p : mapPairs(inner)) {
                const Value& key = at(p, 0);
                if (!isKind(key, "text") || (only && textOf(key) != only->asText())) continue;
                List segs = t.segments;
                segs.push_back(key);
                next.push_back({at(p, 1), pos, std::move(segs), inner, f_dm_segment_text(t.text, key)});
            }
        };
        auto items = [&](std::size_t pos) {
            if (!isKind(inner, "seq")) return;
            const List& xs = seqItems(inner);
            for (std::size_t i = 0; i < xs.size(); ++i) {
                Value index = intNode(static_cast<long long>(i));
                List segs = t.segments;
                segs.push_back(index);
                next.push_back({xs[i], pos, std::move(segs), inner, f_dm_segment_text(t.text, index)});
            }
        };
        // An any segment covers zero or more levels: the first task moves past it without
        // descending, the others go one level down and stay on it. Followed by the key "a", it
        // finds a member a at the top as well as one nested deeper.
        if (isWord(segment, "any")) {
            next.push_back({t.node, t.pos + 1, t.segments, t.parent, t.text});
            members(t.pos, nullptr);
            items(t.pos);
        } else if (isWord(segment, "member")) {
            items(t.pos + 1);
        } else if (isWord(segment, "key")) {
            members(t.pos + 1, nullptr);
        } else {
            members(t.pos + 1, &at(segment, 1));
        }
        // Pushed in reverse because the stack hands back the last one first; this keeps the
        // results in stored order.
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
    }
    return found;
}

// A missing key or an index out of range changes nothing, a level that cannot be stepped into
// fails, and entries with equal keys are all replaced. The replacement takes the place of the
// whole stored node, so annotations on the final node are lost unless the caller wraps them in
// again.
Value f_dm_replace_at(const Value& root, const List& segments, const Value& replacement) {
    // Post-order over the levels that the segments pass, without recursion.
    struct Frame {
        Frame(Value n, std::size_t p) : node(std::move(n)), pos(p) {}
        Value node;
        std::size_t pos;
        bool expanded = false;
        std::vector<std::size_t> slots;  // map entries or the seq item replaced below
    };
    std::vector<Frame> stack;
    std::vector<Value> results;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.pos >= segments.size()) {
            results.push_back(replacement);
            stack.pop_back();
            continue;
        }
        const Value& segment = segments[f.pos];
        if (!f.expanded) {
            f.expanded = true;
            // Node and position are copied because the emplace_back calls below may move the
            // stack's storage and leave f dangling.
            Value n = f.node;
            std::size_t pos = f.pos;
            if (f_dm_is_tag(n, "70101")) {
                // An annotation layer uses up no segment, matching the paths that f_dm_locate
                // builds.
                stack.emplace_back(at(seqItems(at(n, 2)), 1), pos);
            } else if (isKind(n, "map")) {
                const List& pairs = mapPairs(n);
                std::vector<std::size_t> slots;
                for (std::size_t i = 0; i < pairs.size(); ++i)
                    if (f_dp_same(at(pairs[i], 0), segment)) slots.push_back(i);
                // The slots are stored while this frame is still on top. Its children then go on
                // in reverse, so that their results arrive in slot order.
                stack.back().slots = slots;
                for (auto it = slots.rbegin(); it != slots.rend(); ++it) stack.emplace_back(at(pairs[*it], 1), pos + 1);
            } else {
                if (!isKind(n, "seq") || !isKind(segment, "int")) fail("axis location is not addressable");
                mpz_class i = intValue(segment).toMpz();
                const List& xs = seqItems(n);
                if (i >= 0 && i < static_cast<unsigned long>(xs.size())) {
                    stack.back().slots = {static_cast<std::size_t>(i.get_ui())};
                    stack.emplace_back(xs[i.get_ui()], pos + 1);
                }
            }
            continue;
        }
        Value n = f.node;
        if (f_dm_is_tag(n, "70101")) {
            Value inner = std::move(results.back());
            results.pop_back();
            results.push_back(node::tagged("70101", node::seq({at(seqItems(at(n, 2)), 0), inner})));
        } else {
            List xs = isKind(n, "map") ? mapPairs(n) : seqItems(n);
            const std::size_t count = f.slots.size();
            for (std::size_t k = 0; k < count; ++k) {
                // The last count results belong to this frame, in slot order: with five results
                // and two slots, results 3 and 4 fill the first and second slot.
                Value v = std::move(results[results.size() - count + k]);
                std::size_t slot = f.slots[k];
                xs[slot] = isKind(n, "map") ? node::pair(at(xs[slot], 0), v) : v;
            }
            results.resize(results.size() - count);
            results.push_back(isKind(n, "map") ? node::map(std::move(xs)) : node::seq(std::move(xs)));
        }
        stack.pop_back();
    }
    return results.back();
}

Value f_dm_canonical_map(List pairs) {
    struct Row {
        Value encoding;
        Value pair;
    };
    std::vector<Row> rows;
    rows.reserve(pairs.size());
    for (Value& p : pairs) rows.push_back({encoder::f_encode(at(p, 0)), std::move(p)});
    // Order follows the encoded bytes of the key, not its plain text, and pairs with equal keys
    // keep their given order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return text_order::compareBytes(x.encoding.asBytes(), y.encoding.asBytes()) < 0;
    });
    List out;
    out.reserve(rows.size());
    for (Row& r : rows) out.push_back(std::move(r.pair));
    return node::map(std::move(out));
}

// Drops each entry under the key before adding the new one, so an absent value deletes the member;
// transform takes out the count this way.
Value f_dm_with_key(const Value& map, std::string_view key, const Value& value) {
    List kept;
    for (const Value& p : mapPairs(map)) {
        const Value& k = at(p, 0);
        if (!(isKind(k, "text") && textOf(k) == key)) kept.push_back(p);
    }
    if (!f_dm_is_absent(value)) kept.push_back(node::pair(node::text(key), value));
    return f_dm_canonical_map(std::move(kept));
}

Value f_dm_axis_node(std::string_view key, std::string_view identity) {
    return node::map({node::pair(node::text("is"), node::text(identity)), node::pair(node::text("axis"), node::text(key))});
}

// rebuild reads the identity back from the annotation and the carried elements from the value
// beneath it.
Value f_dm_identity_entry(std::string_view id, Value value) {
    return node::tagged("70101", node::seq({node::seq({identifierNode(id)}), std::move(value)}));
}

bool f_dm_axis_segment(const Value& n) { return isKind(n, "map") && !f_dm_is_absent(f_dm_field(n, "axis")); }

namespace {

// The innermost axis frame: depth, identities key, vectors [location text, segments].
struct Frame {
    std::size_t depth;
    std::string_view key;  // held by the state's frame
    const List* vectors;
};

// The view borrows its key and vectors from the last frame, so it must not outlive a push or pop
// on axisFrames.
std::optional<Frame> topFrame(const MergeState& s) {
    if (s.axisFrames.empty()) return std::nullopt;
    const Value& f = s.axisFrames.back();
    return Frame{static_cast<std::size_t>(at(f, 0).asSmall()), at(f, 1).asText(), &at(f, 2).items()};
}

bool isText(const Value& n, std::string_view t) { return isKind(n, "text") && textOf(n) == t; }

}  // namespace

// Answers only for a path exactly two steps below the axis map: the identities key and then a
// tagged identifier. Shorter and longer paths give nothing.
std::optional<std::string> f_dm_axis_member(const MergeState& s, const List& path) {
    std::optional<Frame> f = topFrame(s);
    if (!f || path.size() != f->depth + 2 || !isText(path[f->depth], f->key)) return std::nullopt;
    std::string id;
    if (!f_dm_tagged_text(path[f->depth + 1], "70102", id)) return std::nullopt;
    return id;
}

// Acts only on the identities list itself, one step below the axis map, where tagged identifiers
// become axis nodes and other items stay. Other operands pass through as given.
Value f_dm_axis_operand(const MergeState& s, const List& path, const Value& operand) {
    std::optional<Frame> f = topFrame(s);
    if (!f || f_dm_is_absent(operand) || path.size() != f->depth + 1 || !isText(path[f->depth], f->key)) return operand;
    List items;
    std::string id;
    for (const Value& item : seqItems(operand))
        items.push_back(f_dm_tagged_text(item, "70102", id) ? f_dm_axis_node(f->key, id) : item);
    return node::seq(std::move(items));
}

// Translates by the innermost frame only. Take depth 0, identities key ids and a vector at x, y:
// the path ids, identifier a, location text of x, y becomes x, y, {is: a, axis: ids}, and so does
// the path x, y, a. A path of neither shape comes back with its text as given.
DocumentPath f_dm_document_path(const MergeState& s, const List& path, const std::string& text) {
    std::optional<Frame> f = topFrame(s);
    if (!f || path.size() <= f->depth) return {path, text};
    const std::size_t n = f->depth;
    List out(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
    const std::size_t rest = path.size() - n;
    auto tail = [&](std::size_t from) {
        for (std::size_t i = n + from; i < path.size(); ++i) out.push_back(path[i]);
    };
    std::string id;
    if (isText(path[n], f->key) && rest >= 2 && f_dm_tagged_text(path[n + 1], "70102", id)) {
        Value segment = f_dm_axis_node(f->key, id);
        const Value* vector = nullptr;
        if (rest >= 3 && isKind(path[n + 2], "text"))
            for (const Value& v : *f->vectors)
                if (at(v, 0).asText() == textOf(path[n + 2])) {
                    vector = &v;
                    break;
                }
        if (vector) {
            for (const Value& r : at(*vector, 1).items()) out.push_back(r);
            out.push_back(segment);
            tail(3);
        } else {
            // No known vector is named, so the path stays inside the identities list and just the
            // identifier is rewritten.
            out.push_back(path[n]);
            out.push_back(segment);
            tail(2);
        }
        return {out, f_dm_path_text(out)};
    }
    for (const Value& v : *f->vectors) {
        const List& r = at(v, 1).items();
        // At least one step must follow the vector's own segments, since that step is the
        // identity; the size test also guards the index after it.
        if (r.size() >= rest || !isKind(path[n + r.size()], "text")) continue;
        bool prefix = true;
        for (std::size_t i = 0; i < r.size() && prefix; ++i) prefix = f_dp_same(r[i], path[n + i]);
        if (!prefix) continue;
        out.insert(out.end(), r.begin(), r.end());
        out.push_back(f_dm_axis_node(f->key, textOf(path[n + r.size()])));
        tail(r.size() + 1);
        return {out, f_dm_path_text(out)};
    }
    return {path, text};
}

Value f_dm_lookup_axis(const List& maps, const Value& current, const Value& segment) {
    const AxisParts parts = f_dm_axis_parts(segment);
    const Value* labels = nullptr;
    Value held;
    // The search runs from the last map back. The field is held outside the loop because labels
    // points to it afterwards.
    for (auto it = maps.rbegin(); it != maps.rend() && !labels; ++it) {
        held = f_dm_field(*it, parts.axis);
        if (isKind(held, "seq")) labels = &held;
    }
    if (!labels) return f_dm_absent();
    const List& xs = seqItems(*labels);
    std::size_t p = xs.size();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // The loop goes on after a match, so a label anywhere in the list that is no text makes
        // the lookup absent. Of equal labels the first counts.
        if (!isKind(xs[i], "text")) return f_dm_absent();
        if (p == xs.size() && textOf(xs[i]) == parts.is) p = i;
    }
    if (p == xs.size()) return f_dm_absent();
    List elements;
    if (!f_dm_vector_elements(current, elements)) fail("axis identity into a value that is not a vector");
    return p < elements.size() ? elements[p] : f_dm_absent();
}

namespace {

// The pointers reach into the rule node, which has to outlive this view.
struct Rule {
    std::string identities;
    std::optional<std::string> count;
    const List* vectors;
    const List* anchors;
};

Rule readRule(const Value& rule) {
    Rule r{std::string(at(rule, 0).asText()), std::nullopt, &at(rule, 2).items(), &at(rule, 3).items()};
    if (!at(rule, 1).isNull()) r.count = std::string(at(rule, 1).asText());
    return r;
}

// The location text matches a vector with its counterpart on the other sides; the tag is -1 for a
// plain seq.
struct VectorRecord {
    std::string text;
    List segments;
    List elements;
    std::int64_t tag;
    Value parent;
};

struct Reading {
    // Kept in stored order, because a position here also indexes the elements of each vector.
    std::vector<std::string> identities;
    std::vector<VectorRecord> vectors;
    std::vector<std::string> index;  // the identities sorted bytewise

    bool holds(const std::string& id) const { return std::binary_search(index.begin(), index.end(), id); }
};

// A reading exists only if the identities are distinct non-empty texts, a declared count agrees,
// and each vector has one element per identity. Later code indexes elements by identity position
// and relies on this.
std::optional<Reading> readSide(const Value& side, const Rule& rule) {
    if (!isKind(side, "map")) return std::nullopt;
    Value ids = f_dm_field(side, rule.identities);
    if (!isKind(ids, "seq")) return std::nullopt;
    Reading r;
    for (const Value& item : seqItems(ids)) {
        if (!isKind(item, "text") || textOf(item).empty()) return std::nullopt;
        r.identities.emplace_back(textOf(item));
    }
    r.index = r.identities;
    std::sort(r.index.begin(), r.index.end());
    if (std::adjacent_find(r.index.begin(), r.index.end()) != r.index.end()) return std::nullopt;
    if (rule.count) {
        Value count = f_dm_field(side, *rule.count);
        if (!isKind(count, "int") || intValue(count).toMpz() != static_cast<unsigned long>(r.identities.size()))
            return std::nullopt;
    }
    for (const Value& pattern : *rule.vectors)
        for (Location& l : f_dm_locate(side, pattern.items(), side)) {
            // Replacing an annotated vector would drop its layers, and the record has no place to
            // keep them.
            if (f_dm_is_tag(l.node, "70101")) return std::nullopt;
            // The identities themselves are no vector: merged as one they would be lost in the rebuild.
            if (!l.segments.empty() && isText(l.segments[0], rule.identities)) return std::nullopt;
            // The text is made before the segments are moved, as braced initializers are evaluated
            // left to right.
            VectorRecord v{f_dm_path_text(l.segments), std::move(l.segments), {}, f_dm_integer_tag(l.node), l.parent};
            if (!f_dm_vector_elements(l.node, v.elements) || v.elements.size() != r.identities.size()) return std::nullopt;
            r.vectors.push_back(std::move(v));
        }
    return r;
}

// One vector across the sides, with index 0 for the base. The pointers lead into the readings,
// which must stay in place until rebuild is done.
struct Entry {
    std::string text;
    List segments;
    bool derived = false;
    const VectorRecord* in[3] = {};  // its vector in each reading, null where a reading lacks it
};

using Readings = std::optional<Reading>[3];

// The anchor's position when it is [x, int] inside its layers.
bool anchorPosition(const Value& node, List& layers, Value& first, mpz_class& position) {
    Value inner = peel(node, layers);
    if (!isKind(inner, "seq") || seqItems(inner).size() != 2 || !isKind(seqItems(inner)[1], "int")) return false;
    first = seqItems(inner)[0];
    position = intValue(seqItems(inner)[1]).toMpz();
    return true;
}

// Turns one side into its merge form. Take identities a, b, c where another side lacks c: a vector
// v of 1, 2, 3 becomes {a: 1, b: 2}, the entries for a and b hold null, and the entry for c
// carries {v: 3} unless v is derived or missing on a side that has c.
Value transform(const Value& side, int self, const Readings& readings, const std::vector<Entry>& list, const Rule& rule) {
    const Reading& r = *readings[self];
    std::vector<bool> common;
    for (const std::string& id : r.identities) {
        bool all = true;
        // A side without a reading, the base of a two-way merge, does not count against an
        // identity.
        for (const auto& other : readings) all = all && (!other || other->holds(id));
        common.push_back(all);
    }
    List entries;
    for (std::size_t j = 0; j < r.identities.size(); ++j) {
        const std::string& id = r.identities[j];
        if (common[j]) {
            entries.push_back(f_dm_identity_entry(id, node::null()));
            continue;
        }
        List carried;
        for (const Entry& e : list) {
            // Not carried, so that rebuild finds no element for this identity, fills in null and
            // lists the vector as stale.
            if (e.derived) continue;
            bool everywhere = true;
            // This side holds the identity itself, so passing the test also proves that in[self]
            // is not null below.
            for (int i = 0; i < 3; ++i)
                if (readings[i] && readings[i]->holds(id) && !e.in[i]) everywhere = false;
            if (everywhere) carried.push_back(node::pair(node::text(e.text), e.in[self]->elements[j]));
        }
        entries.push_back(f_dm_identity_entry(id, f_dm_canonical_map(std::move(carried))));
    }
    Value form = f_dm_with_key(side, rule.identities, node::seq(std::move(entries)));
    // The count follows from the identities, so it stays out of the merge and rebuild sets it
    // anew.
    if (rule.count) form = f_dm_with_key(form, *rule.count, f_dm_absent());
    for (const VectorRecord& v : r.vectors) {
        List members;
        for (std::size_t j = 0; j < r.identities.size(); ++j)
            if (common[j]) members.push_back(node::pair(node::text(r.identities[j]), v.elements[j]));
        form = f_dm_replace_at(form, v.segments, f_dm_canonical_map(std::move(members)));
    }
    const mpz_class n = static_cast<unsigned long>(r.identities.size());
    for (const Value& pattern : *rule.anchors)
        for (const Location& l : f_dm_locate(form, pattern.items(), form)) {
            List layers;
            Value first;
            mpz_class v;
            // Positions from n up are stored as a distance past the elements, so they follow a
            // change in their number: with 3 identities 5 becomes beneath 2, and a rebuild with 4
            // identities makes it 6. Lower positions stay as they are.
            if (!anchorPosition(l.node, layers, first, v) || v < n) continue;
            Value beneath = node::map({node::pair(node::text("beneath"), node::integer(mpz_class(v - n)))});
            form = f_dm_replace_at(form, l.segments, wrap(layers, node::seq({first, beneath})));
        }
    return form;
}

// Reverses transform. The merged identities list decides the order and number of elements, and
// each vector it fills gets exactly that length.
Value rebuild(MergeState& s, const Value& merged, const std::vector<Entry>& list, const Rule& rule,
              const List& path) {
    std::vector<std::string> ids;
    List values;
    Value idsMember = f_dm_field(merged, rule.identities);
    if (isKind(idsMember, "seq"))
        for (const Value& entry : seqItems(idsMember)) {
            std::vector<std::string> found = f_dm_identifiers(entry);
            if (found.empty()) continue;  // an entry a custom choice left without its identity
            ids.push_back(found[0]);
            values.push_back(at(seqItems(at(entry, 2)), 1));
        }
    // Places are gathered before any replacement, so filling one vector cannot alter what the
    // patterns reach for the next.
    std::vector<Location> locations;
    for (const Value& pattern : *rule.vectors)
        for (Location& l : f_dm_locate(merged, pattern.items(), merged)) locations.push_back(std::move(l));
    Value out = merged;
    for (const Location& l : locations) {
        const std::string text = f_dm_path_text(l.segments);
        auto entry = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.text == text; });
        // A place that was no vector on any side, or that the merge left as something other than a
        // map, stays as merged.
        if (entry == list.end() || !isKind(l.node, "map")) continue;
        std::vector<std::pair<std::string, std::size_t>> keys;  // the element map's key index
        const List& pairs = mapPairs(l.node);
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (isKind(at(pairs[i], 0), "text")) keys.emplace_back(textOf(at(pairs[i], 0)), i);
        // Stable, so that among equal keys the lower_bound below lands on the one stored first.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        List elements;
        bool missing = false;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            auto hit = std::lower_bound(keys.begin(), keys.end(), ids[k],
                                        [](const auto& row, const std::string& id) { return row.first < id; });
            if (hit != keys.end() && hit->first == ids[k]) {
                elements.push_back(at(pairs[hit->second], 1));
                continue;
            }
            // Elements of identities not shared by all sides travel in the identity's own value,
            // under the vector's text. Where that has none, null fills the slot so that later
            // positions still line up.
            Value carried = f_dm_field(values[k], text);
            if (f_dm_is_absent(carried)) {
                carried = node::null();
                missing = true;
            }
            elements.push_back(carried);
        }
        std::int64_t tag = -2;  // none seen yet
        for (const VectorRecord* v : entry->in) {
            if (!v) continue;
            // The tag survives only if all sides with this vector agree: 72 and 72 stay 72, while
            // 72 and 66 give -1, which no later side can undo. A plain seq brings -1 itself.
            tag = tag == -2 || tag == v->tag ? v->tag : -1;
        }
        Value vector;
        // A null or an integer out of the tag's range makes f_dm_integer_array refuse, and the
        // vector becomes a plain seq. The elements are moved only after that attempt.
        if (tag < 0 || !f_dm_integer_array(tag, elements, vector)) vector = node::seq(std::move(elements));
        out = f_dm_replace_at(out, l.segments, vector);
        if (missing && entry->derived) {
            List stale = path;
            stale.insert(stale.end(), l.segments.begin(), l.segments.end());
            // This axis's own frame is already popped, so only an enclosing frame, if there is
            // one, translates the path.
            Value p = Value::list(f_dm_document_path(s, stale, "").path);
            bool known = std::any_of(s.stale.begin(), s.stale.end(), [&](const Value& x) { return f_dp_same(x, p); });
            if (!known) s.stale.push_back(p);
        }
    }
    List texts;
    for (const std::string& id : ids) texts.push_back(node::text(id));
    out = f_dm_with_key(out, rule.identities, node::seq(std::move(texts)));
    if (rule.count) out = f_dm_with_key(out, *rule.count, intNode(static_cast<long long>(ids.size())));
    const mpz_class n = static_cast<unsigned long>(ids.size());
    for (const Value& pattern : *rule.anchors)
        for (const Location& l : f_dm_locate(out, pattern.items(), out)) {
            List layers;
            Value inner = peel(l.node, layers);
            if (!isKind(inner, "seq") || seqItems(inner).size() != 2) continue;
            const Value& beneath = seqItems(inner)[1];
            // Only the shape that transform writes, [x, {beneath: int}], is turned back, with n
            // now the merged number of identities.
            if (!isKind(beneath, "map") || mapPairs(beneath).size() != 1) continue;
            Value b = f_dm_field(beneath, "beneath");
            if (!isKind(b, "int")) continue;
            Value position = node::integer(mpz_class(n + intValue(b).toMpz()));
            out = f_dm_replace_at(out, l.segments, wrap(layers, node::seq({seqItems(inner)[0], position})));
        }
    return out;
}

}  // namespace

// A false return comes before the state or the output is touched, leaving the caller free to treat
// the maps another way.
bool f_dm_axis_merge(MergeState& s, const Value& b, const Value& o, const Value& t, const List& path,
                     const std::string& text, const List& policies, const Value& sequenceText, const Value& ruleNode,
                     Value& out) {
    const Rule rule = readRule(ruleNode);
    const Value* sides[3] = {&b, &o, &t};
    Readings readings;
    for (int i = 0; i < 3; ++i) {
        if (i == 0 && s.twoWay) continue;
        readings[i] = readSide(*sides[i], rule);
        if (!readings[i]) return false;
    }
    // Collects the union of the vectors, matched by location text. If two patterns reach the same
    // vector on one side, the first record is kept.
    std::vector<Entry> list;
    for (int i = 0; i < 3; ++i) {
        if (!readings[i]) continue;
        for (const VectorRecord& v : readings[i]->vectors) {
            auto e = std::find_if(list.begin(), list.end(), [&](const Entry& x) { return x.text == v.text; });
            if (e == list.end()) e = list.insert(list.end(), {v.text, v.segments});
            if (!e->in[i]) e->in[i] = &v;
        }
    }
    // Without a base no vector is marked derived, so a two-way merge lists none as stale.
    if (!s.twoWay)
        for (Entry& e : list) {
            List parents;
            for (const VectorRecord* v : e.in)
                if (v) parents.push_back(v->parent);
            List place = path;
            place.insert(place.end(), e.segments.begin(), e.segments.end());
            e.derived = f_dm_derived(policies, place, parents);
        }
    Value forms[3];
    for (int i = 0; i < 3; ++i) forms[i] = readings[i] ? transform(*sides[i], i, readings, list, rule) : f_dm_absent();
    List vectors;
    for (const Entry& e : list) vectors.push_back(Value::list({Value::text(e.text), Value::list(e.segments)}));
    // The frame is [depth, identities key, vectors], the order topFrame unpacks. The depth is the
    // length of the path to this map, so path[depth] is the first step below it.
    s.axisFrames.push_back(Value::list({Value::integer(static_cast<std::int64_t>(path.size())),
                                        Value::text(rule.identities), Value::list(std::move(vectors))}));
    const std::size_t conflicts = s.conflicts.size(), refusals = s.refusals.size();
    Value merged = f_dm_merge_map(s, forms[0], forms[1], forms[2], path, text, policies, sequenceText);
    s.axisFrames.pop_back();
    // Comparing sizes reveals conflicts or refusals added during this merge, not earlier ones. If
    // there are some, the result is handed back in its merge form.
    if (s.conflicts.size() != conflicts || s.refusals.size() != refusals) out = merged;
    else out = rebuild(s, merged, list, rule, path);
    return true;
}

}  // namespace programs::merge
