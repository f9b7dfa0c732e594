#include "nodes.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "programs/codec/codec.hpp"
#include "programs/merge/merge.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "axis.hpp"

namespace programs::merge {

const Value& at(const Value& list, std::size_t i) { return at(r_list(list).items(), i); }

const Value& at(const List& items, std::size_t i) {
    if (i >= items.size()) fail("index out of bounds");
    return items[i];
}

std::string_view textOf(const Value& n) { return at(n, 1).asText(); }
const List& seqItems(const Value& n) { return r_list(at(n, 1)).items(); }
const List& mapPairs(const Value& n) { return r_list(at(n, 1)).items(); }

bool f_dm_freeze(const Value& tree) {
    if (!tree.isList() || tree.frozen()) return tree.isList();
    struct Open {
        const Value* list;
        std::size_t next;
        bool whole;  // every item so far may stand in a frozen list
    };
    std::vector<Open> open{{&tree, 0, true}};
    while (!open.empty()) {
        Open& o = open.back();
        const List& items = o.list->items();
        const Value* inner = nullptr;
        while (o.next < items.size() && inner == nullptr) {
            const Value& item = items[o.next++];
            if (item.isList()) {
                if (!item.frozen()) inner = &item;
            } else if (item.isInt() || item.isOther()) {
                o.whole = false;
            }
        }
        if (inner != nullptr) {
            // A list deeper than any encoding reaches (a cycle, say) is left as it is, and so is what holds it.
            if (open.size() > kCodecDepthLimit) o.whole = false;
            else open.push_back({inner, 0, true});
            continue;
        }
        const bool whole = o.whole;
        if (whole) o.list->freeze();
        open.pop_back();
        if (!whole && !open.empty()) open.back().whole = false;
    }
    return tree.frozen();
}

Value f_dm_absent() {
    static const Value kAbsent = Value::list({Value::text("absent")}).pinned();  // shared, never counted
    return kAbsent;
}

bool f_dm_is_absent(const Value& n) { return kind(n) == "absent"; }

// Asked of most nodes a merge meets: lengths first, then the bytes.
bool f_dm_is_tag(const Value& n, std::string_view tag) {
    constexpr std::string_view kTagged = "tagged";
    if (!n.isList()) return false;
    const List& items = n.items();
    if (items.size() < 3 || !items[0].isText() || !items[1].isText()) return false;
    const std::string_view k = items[0].asText(), t = items[1].asText();
    return k.size() == kTagged.size() && std::memcmp(k.data(), kTagged.data(), kTagged.size()) == 0 &&
           t.size() == tag.size() && std::memcmp(t.data(), tag.data(), tag.size()) == 0;
}

namespace {

// Same kind and same scalar; for two lists only their lengths are compared.
// Equal texts: lengths first, then the bytes.
bool sameText(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool shallowSame(const Value& x, const Value& y) {
    // Lists and texts first: node trees are made of little else.
    if (x.isList()) return y.isList() && x.items().size() == y.items().size();
    if (x.isText()) return y.isText() && sameText(x.asText(), y.asText());  // short texts have no identity
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return x.asBool() == y.asBool();
    case Kind::Int: return x.isSmall() && y.isSmall() ? x.asSmall() == y.asSmall() : x.toMpz() == y.toMpz();
    case Kind::Text: return x.asText() == y.asText();
    case Kind::Bytes: return x.asBytes() == y.asBytes();
    case Kind::Other: return x.identity() == y.identity();
    case Kind::List: return x.items().size() == y.items().size();
    }
    return false;
}

// One list met on both sides is the same without reading it: a shared member of a long
// sequence costs no miss on its header.
bool sameList(const Value& x, const Value& y) noexcept { return x.isList() && x.identity() == y.identity(); }

// Lists open at once beyond any nesting the codec admits: the walk may be going round a cycle.
constexpr std::size_t kSameWalkDepth = 2 * kCodecDepthLimit;

}  // namespace

// A walk of both trees side by side that passes over a list met on both sides at once.
bool f_dp_same(const Value& a, const Value& b) {
    if (a.isOther() || b.isOther()) throw ArgumentError("equality requires scalar operands");
    if (sameList(a, b)) return true;
    if (!shallowSame(a, b)) return false;
    if (!a.isList()) return true;
    struct Open {
        const List* xs;
        const List* ys;
        std::size_t next;
    };
    // Node trees are shallow: the first levels open without allocating.
    constexpr std::size_t kNear = 32;
    Open near[kNear];
    std::vector<Open> far;
    std::size_t depth = 0;
    auto top = [&]() -> Open& { return depth <= kNear ? near[depth - 1] : far[depth - kNear - 1]; };
    auto push = [&](Open o) {
        if (depth < kNear) near[depth] = o;
        else if (depth - kNear < far.size()) far[depth - kNear] = o;
        else far.push_back(o);
        ++depth;
    };
    push({&a.items(), &b.items(), 0});
    while (depth > 0) {
        Open& o = top();
        if (o.next == o.xs->size()) {
            --depth;
            continue;
        }
        const Value& x = (*o.xs)[o.next];
        const Value& y = (*o.ys)[o.next];
        ++o.next;
        if (sameList(x, y)) continue;
        if (!shallowSame(x, y)) return false;
        if (!x.isList()) continue;
        if (depth >= kSameWalkDepth) return deepEqual(a, b);  // it tells cycles apart
        push({&x.items(), &y.items(), 0});
    }
    return true;
}

bool f_dm_same(const Value& a, const Value& b) {
    if (sameList(a, b)) return true;
    bool aa = f_dm_is_absent(a), ba = f_dm_is_absent(b);
    if (aa || ba) return aa && ba;
    return f_dp_same(a, b);
}

namespace {

// The pairs of f_dm_same_three, each a bit: ours and theirs, base and ours, base and theirs.
constexpr unsigned kPairs = 3;
constexpr std::size_t kPairSides[kPairs][2] = {{1, 2}, {0, 1}, {0, 2}};

SameThree threeApart(const Value& b, const Value& o, const Value& t) {
    return {f_dm_same(o, t), f_dm_same(b, o), f_dm_same(b, t)};
}

}  // namespace

SameThree f_dm_same_three(const Value& b, const Value& o, const Value& t) {
    if (!b.isList() || !o.isList() || !t.isList() || f_dm_is_absent(b) || f_dm_is_absent(o) || f_dm_is_absent(t))
        return threeApart(b, o, t);
    // Two of them the very same list: the other two pairs are one comparison.
    if (sameList(o, t)) {
        const bool same = f_dp_same(b, o);
        return {true, same, same};
    }
    if (sameList(b, o)) {
        const bool same = f_dp_same(o, t);
        return {same, true, same};
    }
    if (sameList(b, t)) {
        const bool same = f_dp_same(o, t);
        return {same, same, true};
    }
    const Value* roots[3] = {&b, &o, &t};
    unsigned alive = 0;  // the pairs not yet found to differ
    for (unsigned p = 0; p < kPairs; ++p)
        if (shallowSame(*roots[kPairSides[p][0]], *roots[kPairSides[p][1]])) alive |= 1u << p;
    struct Open {
        const List* sides[3];
        std::size_t size;
        std::size_t next;
        unsigned pairs;  // the pairs this level compares: not met as one list above
    };
    std::vector<Open> open;
    open.reserve(32);
    auto push = [&](const Value* const* lists, unsigned pairs) {
        Open o{{nullptr, nullptr, nullptr}, 0, 0, pairs};
        for (unsigned p = 0; p < kPairs; ++p) {
            if ((pairs & (1u << p)) == 0) continue;
            for (std::size_t side : kPairSides[p]) o.sides[side] = &lists[side]->items();
        }
        for (const List* l : o.sides)
            if (l) o.size = l->size();  // the pairs compared hold lists of one length
        open.push_back(o);
    };
    if (alive != 0) push(roots, alive);
    while (!open.empty() && alive != 0) {
        Open& top = open.back();
        const unsigned pairs = top.pairs & alive;
        if (pairs == 0 || top.next == top.size) {
            open.pop_back();
            continue;
        }
        const std::size_t i = top.next++;
        const Value* items[3] = {nullptr, nullptr, nullptr};
        for (std::size_t side = 0; side < 3; ++side)
            if (top.sides[side]) items[side] = &(*top.sides[side])[i];
        unsigned deeper = 0;
        for (unsigned p = 0; p < kPairs; ++p) {
            if ((pairs & (1u << p)) == 0) continue;
            const Value& x = *items[kPairSides[p][0]];
            const Value& y = *items[kPairSides[p][1]];
            if (sameList(x, y)) continue;
            if (!shallowSame(x, y)) alive &= ~(1u << p);
            else if (x.isList()) deeper |= 1u << p;
        }
        deeper &= alive;
        if (deeper == 0) continue;
        if (open.size() >= kSameWalkDepth) return threeApart(b, o, t);  // f_dp_same tells cycles apart there
        push(items, deeper);
    }
    return {(alive & 1u) != 0, (alive & 2u) != 0, (alive & 4u) != 0};
}

Value f_dp_inner(const Value& n) {
    Value cur = n;
    while (f_dm_is_tag(cur, "70101")) cur = at(at(at(cur, 2), 1), 1);
    return cur;
}

std::vector<SortedRow> f_dm_sorted_pairs(const Value& n) {
    std::vector<SortedRow> rows;
    if (!isKind(n, "map")) return rows;
    for (const Value& p : mapPairs(n)) rows.push_back({encoder::f_encode(at(p, 0)), at(p, 0), at(p, 1)});
    std::stable_sort(rows.begin(), rows.end(), [](const SortedRow& x, const SortedRow& y) {
        return text_order::compareBytes(x.keyEncoding.asBytes(), y.keyEncoding.asBytes()) < 0;
    });
    return rows;
}

Value f_dm_take(const std::vector<SortedRow>& rows, std::size_t& cursor, const Value& keyEncoding) {
    const Bytes& k = keyEncoding.asBytes();
    while (cursor < rows.size() && text_order::compareBytes(rows[cursor].keyEncoding.asBytes(), k) < 0) ++cursor;
    if (cursor < rows.size() && rows[cursor].keyEncoding.asBytes() == k) return rows[cursor].value;
    return f_dm_absent();
}

bool f_dm_text_keys(const Value& a, const Value& b, const Value& c) {
    for (const Value* n : {&a, &b, &c}) {
        if (!isKind(*n, "map")) continue;
        for (const Value& p : mapPairs(*n))
            if (!isKind(at(p, 0), "text")) return false;
    }
    return true;
}

void f_dm_put(List& pairs, std::string_view key, const Value& value) {
    if (!f_dm_is_absent(value)) pairs.push_back(node::pair(node::text(key), value));
}

// The structural copy: what decoding the encoding gives, in fresh lists, without the bytes between.
Value f_dm_canonical(const Value& n) { return decoder::f_recode(n); }

Value f_dm_hash_node(std::string_view digestHex) {
    return node::tagged("70104", node::seq({node::text("sha256"), node::bytesHex(digestHex)}));
}

Value f_dm_hash_or_absent(const Value& digest) {
    if (digest.isNull()) return f_dm_absent();
    return f_dm_hash_node(digest.asText());
}

namespace {

std::uint64_t hashOf(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

}  // namespace

TextIndex::TextIndex(std::size_t expected) {
    _slots.reserve(expected, 16, [](std::size_t) { return std::uint64_t{0}; });  // nothing in yet
    _texts.reserve(expected);
}

std::pair<std::size_t, bool> TextIndex::insert(std::string_view text) {
    const std::uint64_t hash = hashOf(text);
    auto same = [&](std::size_t n) { return _texts[n] == text; };
    std::size_t place = _slots.probe(hash, same);
    if (const std::size_t n = _slots.at(place); n != SlotIndex::kNone) return {n, false};
    if (_slots.reserve(_texts.size() + 1, 16, [&](std::size_t n) { return hashOf(_texts[n]); }))
        place = _slots.probe(hash, same);
    _slots.put(place, hash, _texts.size());
    _texts.push_back(text);
    return {_texts.size() - 1, true};
}

std::size_t TextIndex::find(std::string_view text) const noexcept {
    return _slots.at(_slots.probe(hashOf(text), [&](std::size_t n) { return _texts[n] == text; }));
}

Normalised f_dm_input(const Value& input) {
    decoder::SpanTable alone;
    return f_dm_input(input, alone);
}

Normalised f_dm_input(const Value& input, decoder::SpanTable& shared, std::size_t expected) {
    // The decoder takes only bytes that its tree encodes to again: they are that encoding.
    if (input.isBytes()) return {decoder::f_decode(input, shared), input};
    if (f_dm_is_absent(input)) return {f_dm_absent(), Value()};
    decoder::EncodedTree t = decoder::f_encode_decode(input, shared, expected);
    t.encoding.nameEncoded(t.node);  // fresh bytes: what the finish step counts is then in them
    return {std::move(t.node), std::move(t.encoding)};
}

namespace {

// The walk of a value copy: every item under a list value, counted against the copy budget. `step` takes
// each item with what its list's visit carries and answers what the item's own list's visit carries.
// Lists are visited first to last, depth first: the order a tree is read in and, for a decoded
// tree, laid out in (a walk against that order reads it several times slower).
template <class Carry, class Step>
void copyWalk(const Value& v, Carry root, Step step) {
    std::vector<std::pair<const List*, Carry>> open;
    open.emplace_back(&v.items(), std::move(root));
    std::size_t counted = 0;
    while (!open.empty()) {
        auto [items, carry] = std::move(open.back());
        open.pop_back();
        const std::size_t mark = open.size();
        for (const Value& item : *items) {
            if (++counted > kValueCopyBudget) fail("value copy budget exceeded");
            Carry inner = step(item, carry);
            if (item.isList()) open.emplace_back(&item.items(), std::move(inner));
        }
        std::reverse(open.begin() + static_cast<std::ptrdiff_t>(mark), open.end());  // first list next
    }
}

}  // namespace

Value f_value_copy(const Value& v) {
    if (v.isBytes()) return Value::bytes(v.asBytes());
    if (!v.isList()) return v;
    Value root = Value::listWithRoom(v.items().size());
    copyWalk(v, root, [](const Value& item, const Value& copy) {
        List& out = copy.mutableItems();
        if (item.isList()) {
            Value fresh = Value::listWithRoom(item.items().size());  // its items in its own block
            out.push_back(fresh);
            return fresh;
        }
        out.push_back(item.isBytes() ? Value::bytes(item.asBytes()) : item);
        return Value();
    });
    return root;
}

namespace {

// Items under `list` (its own included), counted as a value copy counts them; the walk stops once
// past the copy budget and answers a count past it.
std::size_t itemsUnder(const List& list) {
    std::vector<const List*> open{&list};
    std::size_t counted = 0;
    while (!open.empty()) {
        const List* items = open.back();
        open.pop_back();
        counted += items->size();
        if (counted > kValueCopyBudget) return counted;
        for (auto item = items->rbegin(); item != items->rend(); ++item)  // first list next
            if (item->isList()) open.push_back(&item->items());
    }
    return counted;
}

}  // namespace

std::size_t f_value_copy_count(const Value& v) { return v.isList() ? itemsUnder(v.items()) : 0; }

// Each item's node: a text, bytes, integer or boolean node holds 2 items, null 1, a float 3; a seq
// node 2 and one per item, a map node 2 and three per pair (the pair and its two places), a tagged
// node 3 and its content, but a bignum is an integer node of 2, its bytes content left unread.
std::size_t f_value_copy_count_of_encoding(const Bytes& encoding) {
    const std::uint8_t* p = encoding.data();
    const std::size_t n = encoding.size();
    std::size_t pos = 0, count = 0;
    std::vector<std::uint64_t> open;  // items each open container still holds
    bool uncounted = false;  // the next item is a bignum's content
    while (pos < n) {
        const unsigned major = p[pos] >> 5, info = p[pos] & 31;
        ++pos;
        std::uint64_t argument = info;
        if (info >= 24 && info <= 27) {
            const std::size_t width = std::size_t{1} << (info - 24);
            argument = 0;
            for (std::size_t i = 0; i < width && pos < n; ++i) argument = (argument << 8) | p[pos++];
        }
        std::uint64_t inner = 0;
        std::size_t items = 2;
        switch (major) {
        case 2:
        case 3: pos += static_cast<std::size_t>(argument); break;
        case 4: inner = argument, items = 2 + static_cast<std::size_t>(argument); break;
        case 5: inner = 2 * argument, items = 2 + 3 * static_cast<std::size_t>(argument); break;
        case 6:
            inner = 1;
            items = argument == 2 || argument == 3 ? 2 : 3;
            break;
        case 7: items = info == 22 ? 1 : info >= 25 ? 3 : 2; break;
        default: break;
        }
        if (!uncounted) count += items;
        uncounted = major == 6 && (argument == 2 || argument == 3);
        if (inner > 0) {
            open.push_back(inner);
            continue;
        }
        while (!open.empty() && --open.back() == 0) open.pop_back();
    }
    return count;
}

// The count of `v` is the known one plus what `v` has where the two differ, less what `known` has
// there. Lists at the same place that are one list count alike and are not read; every list of `v`
// that is read counts towards the budget, so a cycle ends the walk too.
std::size_t f_value_copy_count_beside(const Value& v, const Value& known, std::size_t knownCount) {
    if (!v.isList() || !known.isList()) return f_value_copy_count(v);
    std::size_t read = 0, added = 0, removed = 0;
    std::vector<std::pair<const List*, const List*>> open{{&v.items(), &known.items()}};
    while (!open.empty()) {
        auto [mine, theirs] = open.back();
        open.pop_back();
        if (mine->size() != theirs->size()) {
            added += itemsUnder(*mine);
            removed += itemsUnder(*theirs);
        } else {
            read += mine->size();
            for (std::size_t i = mine->size(); i-- > 0;) {  // first list next
                const Value& a = (*mine)[i];
                const Value& b = (*theirs)[i];
                if (a.isList() && b.isList()) {
                    if (a.identity() != b.identity()) open.emplace_back(&a.items(), &b.items());
                } else if (a.isList()) {
                    added += itemsUnder(a.items());
                } else if (b.isList()) {
                    removed += itemsUnder(b.items());
                }
            }
        }
        if (read + added > kValueCopyBudget) return read + added;
    }
    return knownCount + added - removed;
}

std::size_t f_value_copy_budget(std::size_t count) {
    if (count > kValueCopyBudget) fail("value copy budget exceeded");
    return count;
}

Value f_dm_field(const Value& map, std::string_view key) {
    if (!isKind(map, "map")) return f_dm_absent();
    for (const Value& p : mapPairs(map)) {
        const Value& k = at(p, 0);
        if (isKind(k, "text") && textOf(k) == key) return at(p, 1);
    }
    return f_dm_absent();
}

const Value& f_dm_closed(const Value& n, std::initializer_list<std::string_view> names,
                         std::string_view what) {
    if (!isKind(n, "map")) fail("expected " + std::string(what));
    for (const Value& p : mapPairs(n)) {
        const Value& k = at(p, 0);
        bool ok = isKind(k, "text") &&
                  std::find(names.begin(), names.end(), textOf(k)) != names.end();
        if (!ok) fail("unknown " + std::string(what) + " key");
    }
    return n;
}

std::string f_dm_symbol_name(const Value& n) {
    if (!f_dm_is_tag(n, "70100") || !isKind(n.items()[2], "text")) fail("expected symbol");
    return std::string(textOf(n.items()[2]));
}

Value symbolNode(const Value& name) {
    static const Value kSymbol = Value::text("70100").pinned();  // the tag's text made once
    return node::tagged(kSymbol, node::text(name));
}

Value symbolNode(std::string_view name) { return symbolNode(Value::text(name)); }
Value referenceNode(std::string_view name) { return node::tagged("70103", node::text(name)); }
Value identifierNode(std::string_view name) { return node::tagged("70102", node::text(name)); }
Value intNode(long long v) { return node::integer(std::to_string(v)); }

std::string f_dm_quote(std::string_view t) {
    std::string out = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string f_dp_key_path(std::string_view so_far, std::string_view key) {
    if (so_far.empty()) return f_dm_quote(key);
    return std::string(so_far) + "." + f_dm_quote(key);
}

bool f_dm_tagged_text(const Value& n, std::string_view tag, std::string& out) {
    if (!f_dm_is_tag(n, tag) || !isKind(n.items()[2], "text")) return false;
    out = textOf(n.items()[2]);
    return true;
}

AxisParts f_dm_axis_parts(const Value& s) {
    f_dm_closed(s, {"axis", "is"}, "path segment");
    Value axis = f_dm_field(s, "axis"), is = f_dm_field(s, "is");
    if (!isKind(axis, "text") || !isKind(is, "text")) fail("invalid axis identity");
    return {std::string(textOf(axis)), std::string(textOf(is))};
}

std::string f_dm_segment_text(std::string_view x, const Value& s) {
    std::string inner;
    if (isKind(s, "text")) return f_dp_key_path(x, textOf(s));
    if (isKind(s, "int")) return std::string(x) + "[" + std::string(textOf(s)) + "]";
    if (f_dm_tagged_text(s, "70102", inner)) return std::string(x) + "[@" + inner + "]";
    if (f_dm_tagged_text(s, "70103", inner)) return std::string(x) + "[->" + inner + "]";
    if (isKind(s, "map")) {
        if (!f_dm_is_absent(f_dm_field(s, "axis"))) {
            AxisParts a = f_dm_axis_parts(s);
            return std::string(x) + "[" + a.axis + "=" + f_dm_quote(a.is) + "]";
        }
        f_dm_closed(s, {"field", "is"}, "path segment");
        Value field = f_dm_field(s, "field"), is = f_dm_field(s, "is");
        if (!isKind(field, "text")) fail("invalid field identity");
        std::string value = isKind(is, "text") ? f_dm_quote(textOf(is)) : ":" + f_dm_symbol_name(is);
        return std::string(x) + "[" + std::string(textOf(field)) + "=" + value + "]";
    }
    fail("invalid path segment");
}

std::string f_dm_path_text(const List& segments) {
    std::string x;
    for (const Value& s : segments) x = f_dm_segment_text(x, s);
    return x;
}

std::string f_dm_segment_key(const Value& s) {
    std::string inner;
    if (f_dm_tagged_text(s, "70102", inner)) return inner;
    if (isKind(s, "map") && !f_dm_is_absent(f_dm_field(s, "axis"))) {
        f_dm_closed(s, {"axis", "is"}, "path segment");
        Value is = f_dm_field(s, "is");
        if (!isKind(is, "text")) fail("invalid axis identity");
        return std::string(textOf(is));
    }
    if (f_dm_tagged_text(s, "70103", inner)) return "->" + inner;
    f_dm_closed(s, {"field", "is"}, "path segment");
    Value is = f_dm_field(s, "is");
    if (isKind(is, "text")) return std::string(textOf(is));
    return ":" + f_dm_symbol_name(is);
}

std::vector<std::string> f_dm_identifiers(const Value& n) {
    std::vector<std::string> out;
    f_dm_each_identifier(n, [&](const Value&, std::string_view text) { out.emplace_back(text); });
    return out;
}

const Value* f_dm_sole_identifier(const Value& n, std::string_view& text) {
    std::size_t count = 0;
    const Value* only = nullptr;
    f_dm_each_identifier(n, [&](const Value& a, std::string_view t) {
        if (++count == 1) only = &a, text = t;
    });
    if (count != 1 || text.empty() || text.find(']') != std::string_view::npos) return nullptr;
    return only;
}

bool f_dm_member_key(const Value& n, const Scheme& scheme, MemberKey& out) {
    if (scheme.word == "identifier" || scheme.word == "auto") {
        std::string_view text;
        if (const Value* only = f_dm_sole_identifier(n, text)) {
            // The annotation is the key node itself when it has exactly the identifier node's form.
            const Value& inner = only->items()[2];
            bool plain = only->items().size() == 3 && inner.items().size() == 2;
            out = {std::string(text), plain ? *only : identifierNode(text)};
            return true;
        }
        if (scheme.word == "identifier") return false;
    }
    if (scheme.word == "reference" || scheme.word == "auto") {
        std::string inner;
        if (!f_dm_tagged_text(n, "70103", inner)) return false;
        out = {"->" + inner, referenceNode(inner)};
        return true;
    }
    if (scheme.word == "field") {
        Value v = f_dm_field(f_dp_inner(n), scheme.field);
        Value segment = node::map({node::pair(node::text("is"), v),
                                   node::pair(node::text("field"), node::text(scheme.field))});
        if (isKind(v, "text")) {
            out = {std::string(textOf(v)), segment};
            return true;
        }
        if (f_dm_is_tag(v, "70100") && isKind(v.items()[2], "text")) {
            out = {":" + std::string(textOf(v.items()[2])), segment};
            return true;
        }
    }
    return false;
}

Scheme f_dm_segment_scheme(const Value& s) {
    if (f_dm_is_tag(s, "70102")) return {"identifier", ""};
    if (f_dm_is_tag(s, "70103")) return {"reference", ""};
    if (!isKind(s, "map")) fail("invalid path segment");
    Value f = f_dm_field(s, "field");
    return {"field", isKind(f, "text") ? std::string(textOf(f)) : std::string()};
}

Value f_dm_lookup(const Value& document, const List& segments) {
    Value n = document;
    List maps;  // the maps passed on the way, where axis labels are looked up
    for (const Value& s : segments) {
        Value inner = f_dp_inner(n);
        if (isKind(inner, "map")) maps.push_back(inner);
        if (f_dm_axis_segment(s)) return f_dm_lookup_axis(maps, inner, s);
        if (isKind(s, "text")) {
            if (!isKind(inner, "map")) fail("path key into a value that is not a map");
            n = f_dm_field(inner, textOf(s));
            if (f_dm_is_absent(n)) return n;
        } else if (isKind(s, "int")) {
            if (!isKind(inner, "seq")) fail("path index into a value that is not a sequence");
            mpz_class i(std::string(textOf(s)));
            const List& items = seqItems(inner);
            if (i < 0 || i >= static_cast<unsigned long>(items.size())) return f_dm_absent();
            n = items[i.get_ui()];
        } else {
            if (!isKind(inner, "seq")) fail("path identity into a value that is not a sequence");
            Scheme scheme = f_dm_segment_scheme(s);
            std::string key = f_dm_segment_key(s);
            const Value* found = nullptr;
            for (const Value& item : seqItems(inner)) {
                MemberKey mk;
                if (f_dm_member_key(item, scheme, mk) && mk.text == key) {
                    if (found) fail("ambiguous path identity");
                    found = &item;
                }
            }
            if (!found) return f_dm_absent();
            n = *found;
        }
    }
    return n;
}

}  // namespace programs::merge

namespace programs::merge {

std::string f_dp_hash(const Value& n) {
    if (!f_dm_is_tag(n, "70104")) fail("expected SHA-256 hash");
    const Value& inner = n.items()[2];
    if (!isKind(inner, "seq") || seqItems(inner).size() != 2) fail("invalid hash");
    if (!f_dp_same(seqItems(inner)[0], node::text("sha256"))) fail("expected SHA-256 hash");
    const Value& b = seqItems(inner)[1];
    if (!isKind(b, "bytes")) fail("invalid hash");
    Value raw = r_unhex(at(b, 1));
    if (raw.asBytes().size() != 32) fail("invalid digest length");
    return std::string(r_hex(raw).asText());
}

}  // namespace programs::merge
