#include "patch.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "programs/codec/codec.hpp"
#include "programs/merge/merge.hpp"
#include "patch_ops.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::merge {

namespace detail {

namespace {

// A leaf node that every operation holds alike, made once: sealed and frozen like the leaves a
// decoding shares between the places they occur, so nothing writes into it; pinned, never counted.
const Value& constant(const Value& leaf) {
    if (leaf.items().size() == 3) constant(leaf.items()[2]);  // a symbol's text node
    leaf.seal();
    leaf.freeze();
    return leaf.pinned();
}

constexpr std::array<std::string_view, 4> kKindNames{"set", "add", "drop", "move"};

}  // namespace

// The symbol node of an operation kind: those of the kinds the patch functions write are made once.
Value kindSymbol(std::string_view kind) {
    static const std::array<Value, 4> kKinds = [] {
        std::array<Value, 4> out;
        for (std::size_t i = 0; i < kKindNames.size(); ++i) out[i] = constant(symbolNode(kKindNames[i]));
        return out;
    }();
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == kind) return kKinds[i];
    return symbolNode(kind);
}

const Value& fieldKey(OpField field) {
    static const std::array<Value, 5> kKeys{constant(node::text("op")), constant(node::text("path")),
                                            constant(node::text("was")), constant(node::text("now")),
                                            constant(node::text("to"))};
    return kKeys[static_cast<std::size_t>(field)];
}

Value kindPair(std::string_view kind) {
    static const std::array<Value, 4> kPairs = [] {
        std::array<Value, 4> out;
        for (std::size_t i = 0; i < kKindNames.size(); ++i)
            out[i] = constant(node::pair(fieldKey(OpField::Op), kindSymbol(kKindNames[i])));
        return out;
    }();
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == kind) return kPairs[i];
    return node::pair(fieldKey(OpField::Op), kindSymbol(kind));
}

// Nothing changes a list of a value once made but the working copy of an application, which
// copies a list before its first change: a value taken into an operation or a document is shared,
// and counted against the copy budget as its copy would be.
Value placed(const Value& v) {
    f_value_copy_budget(f_value_copy_count(v));
    return v;
}

Value opNode(std::string_view kind, const std::string& path, const Value& was, const Value& now) {
    const bool hasWas = kind == "set" || kind == "drop", hasNow = kind == "set" || kind == "add";
    List pairs;
    pairs.reserve(2 + hasWas + hasNow);
    pairs.push_back(kindPair(kind));
    pairs.push_back(node::pair(fieldKey(OpField::Path), node::text(path)));
    if (hasWas) pairs.push_back(node::pair(fieldKey(OpField::Was), placed(was)));
    if (hasNow) pairs.push_back(node::pair(fieldKey(OpField::Now), placed(now)));
    return node::map(std::move(pairs));
}

}  // namespace detail

namespace {

std::u32string points(std::string_view t) {
    if (std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::u32string(t.begin(), t.end());
    std::u32string out;
    Value p = r_text_points(Value::text(t));
    for (const Value& c : p.items()) out.push_back(static_cast<char32_t>(c.asSmall()));
    return out;
}

std::string utf8(std::u32string_view s) {
    if (std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; })) return std::string(s.begin(), s.end());
    List items;
    for (char32_t c : s) items.push_back(Value::integer(static_cast<std::int64_t>(c)));
    return std::string(r_points_text(Value::list(std::move(items))).asText());
}

// The text of a text node that encodes as its length's head and its bytes, never refused: no byte
// of it can begin a surrogate. Such nodes encode alike exactly when their texts are equal.
bool plainText(const Value& n, std::string_view& text) {
    if (!n.isList()) return false;
    const List& items = n.items();
    if (items.size() != 2 || !items[0].isText() || items[0].asText() != "text" || !items[1].isText()) return false;
    text = items[1].asText();
    return text.empty() || std::memchr(text.data(), 0xED, text.size()) == nullptr;
}

// Whether the two encode alike; refusals are those of encoding `a`, then `b`. Two nodes that are
// the same encode alike, so then only `a` is encoded, for its refusal.
bool equalEncoding(const Value& a, const Value& b) {
    if (std::string_view x, y; plainText(a, x) && plainText(b, y)) return x == y;
    if (!a.isOther() && !b.isOther() && f_dp_same(a, b)) {
        const encoder::ScratchEncoding encoded(a);
        return true;
    }
    const encoder::ScratchEncoding first(a);
    return encoder::f_encode(b, first.bytes().size()).asBytes() == first.bytes();
}

using detail::kIndexedContainer;
using detail::kindSymbol;
using detail::opNode;
using detail::placed;

// The members of a sequence in their order, each a handle that keeps naming it while members are
// put in and taken out around it: a tree of the handles by position, split and joined at random
// by the sizes of the parts, so that a handle's position is found on the way up from it. Until
// the first change, each handle is its position and there is no tree.
class MemberOrder {
public:
    static constexpr std::int32_t kNone = -1;

    explicit MemberOrder(std::size_t count = 0) : _count(static_cast<std::uint32_t>(count)) {}

    std::int64_t position(std::uint32_t handle) const {
        if (_node.empty()) return handle;
        std::int64_t p = size(_node[handle].left);
        for (std::int32_t x = static_cast<std::int32_t>(handle); _node[x].parent != kNone; x = _node[x].parent) {
            const Node& up = _node[_node[x].parent];
            if (up.right == x) p += size(up.left) + 1;
        }
        return p;
    }

    // A new handle for a member put in at `position`.
    std::uint32_t insert(std::int64_t position) {
        grow();
        const auto handle = static_cast<std::uint32_t>(_node.size());
        _node.push_back({});
        auto [before, after] = split(_root, position);
        _root = join(join(before, static_cast<std::int32_t>(handle)), after);
        _node[_root].parent = kNone;
        return handle;
    }

    // The handle of the member taken out at `position`.
    std::uint32_t erase(std::int64_t position) {
        grow();
        auto [before, rest] = split(_root, position);
        auto [taken, after] = split(rest, 1);
        _root = join(before, after);
        if (_root != kNone) _node[_root].parent = kNone;
        return static_cast<std::uint32_t>(taken);
    }

private:
    struct Node {
        std::int32_t left = kNone, right = kNone, parent = kNone;
        std::uint32_t size = 1;
    };

    std::int64_t size(std::int32_t n) const { return n == kNone ? 0 : _node[n].size; }

    void update(std::int32_t n) {
        Node& x = _node[n];
        x.size = static_cast<std::uint32_t>(1 + size(x.left) + size(x.right));
        if (x.left != kNone) _node[x.left].parent = n;
        if (x.right != kNone) _node[x.right].parent = n;
    }

    // The tree of the handles 0 … count - 1 in order, balanced, at the first change.
    void grow() {
        if (!_node.empty() || _count == 0) return;
        _node.resize(_count);
        _root = build(0, static_cast<std::int32_t>(_count));
        _node[_root].parent = kNone;
    }

    std::int32_t build(std::int32_t from, std::int32_t to) {
        if (from >= to) return kNone;
        const std::int32_t mid = from + (to - from) / 2;
        _node[mid].left = build(from, mid);
        _node[mid].right = build(mid + 1, to);
        update(mid);
        return mid;
    }

    // The first `count` members of the tree, and the rest.
    std::pair<std::int32_t, std::int32_t> split(std::int32_t tree, std::int64_t count) {
        if (tree == kNone) return {kNone, kNone};
        Node& t = _node[tree];
        if (size(t.left) < count) {
            auto [a, b] = split(t.right, count - size(t.left) - 1);
            _node[tree].right = a;
            update(tree);
            return {tree, b};
        }
        auto [a, b] = split(t.left, count);
        _node[tree].left = b;
        update(tree);
        return {a, tree};
    }

    // The root of each part is the joined root in proportion to its size.
    std::int32_t join(std::int32_t a, std::int32_t b) {
        if (a == kNone) return b;
        if (b == kNone) return a;
        _seed = _seed * 6364136223846793005ULL + 1442695040888963407ULL;
        if ((_seed >> 33) % static_cast<std::uint64_t>(size(a) + size(b)) < static_cast<std::uint64_t>(size(a))) {
            _node[a].right = join(_node[a].right, b);
            update(a);
            return a;
        }
        _node[b].left = join(a, _node[b].left);
        update(b);
        return b;
    }

    std::uint32_t _count;
    std::vector<Node> _node;  // by handle; empty until the first change
    std::int32_t _root = kNone;
    std::uint64_t _seed = 0x853C49E6748FEA9BULL;
};

// Locates path steps in the containers of one document. A large container is scanned once into an
// index (key text or identity to the members that have it, and the first member whose scan
// failed), which answers every later step exactly as a full scan would. A member put in or taken
// out of the container moves the positions after it, which the index finds through its members'
// handles; only the member at hand is read again.
class Locator {
public:
    // Position of a step in a container (annotations stripped); -1 for a missing key when inserting.
    std::int64_t locate(const Value& container, const PathStep& step, bool inserting) {
        if (isKind(container, "map")) {
            if (step.kind != 'k') fail("map requires key path");
            std::int64_t found = find(container, step.text, "ambiguous map key");
            if (found < 0 && !inserting) fail("missing path key");
            return found;
        }
        if (!isKind(container, "seq")) fail("path traverses a scalar or typed array");
        const auto count = static_cast<std::int64_t>(seqItems(container).size());
        if (step.kind == 'i') {
            if (step.index < 0 || step.index > count || (!inserting && step.index == count))
                fail("path index out of bounds");
            return step.index;
        }
        if (step.kind != 'd' || inserting) fail("sequence insertion requires numeric index");
        std::int64_t found = find(container, step.text, "ambiguous path identity");
        if (found < 0) fail("missing path identity");
        return found;
    }

    // Identities a diff read of sequences of the document, served instead of reading the items.
    const DiffIdentities* known = nullptr;

    // The container's member at `position` was put in, or put in place of the one there.
    void inserted(const Value& container, std::int64_t position) { update(container, position, false, true); }
    void replaced(const Value& container, std::int64_t position) { update(container, position, true, true); }
    // The container's member at `position` was taken out.
    void erased(const Value& container, std::int64_t position) { update(container, position, true, false); }

    // A list was copied to `copy` with the same members: an index of it now serves the copy.
    void copied(const Value& list, const Value& copy) {
        if (list.items().size() < kIndexedContainer) return;  // never indexed
        auto found = _indexes.find(list.identity());
        if (found == _indexes.end()) return;
        Index index = std::move(found->second);
        _indexes.erase(found);
        index.members = copy;
        _indexes.insert_or_assign(copy.identity(), std::move(index));
    }

private:
    // The first position with a name, and whether a second member has it too.
    struct Positions {
        std::int64_t first;
        bool twice;
    };

    struct Index {
        Value members;  // held so that the list's address is not reused while indexed
        std::deque<std::string> names;  // each name once, where no edit of the document reaches it
        TextIndex numbers{0};  // of `names`
        // The first member (by handle) with each name, by its number, and the others with it.
        std::vector<std::uint32_t> holders;
        std::unordered_multimap<std::size_t, std::uint32_t> others;
        std::exception_ptr failure;  // what the scan of the first failing member threw
        // The diff's index of the first members' identities, all distinct, each numbered by its
        // handle: it serves for those members instead of the tables above.
        const TextIndex* known = nullptr;
        MemberOrder order;
        std::vector<bool> out;  // by handle: the member was taken out

        // Adds a member's names, each once.
        void hold(std::vector<std::string_view>& memberNames, std::uint32_t handle) {
            for (std::size_t i = 0; i < memberNames.size(); ++i) {
                const std::string_view n = memberNames[i];
                if (std::find(memberNames.begin(), memberNames.begin() + static_cast<std::ptrdiff_t>(i), n) !=
                    memberNames.begin() + static_cast<std::ptrdiff_t>(i))
                    continue;
                if (const std::size_t number = numbers.find(n); number != TextIndex::kNone) {
                    others.emplace(number, handle);
                    continue;
                }
                numbers.insert(names.emplace_back(n));
                holders.push_back(handle);
            }
        }

        std::optional<Positions> find(std::string_view name) const {
            std::optional<Positions> found;
            auto meet = [&](std::uint32_t handle) {
                if (handle < out.size() && out[handle]) return;
                const std::int64_t p = order.position(handle);
                if (!found) found = Positions{p, false};
                else found = Positions{std::min(found->first, p), true};
            };
            if (known)
                if (const std::size_t n = known->find(name); n != TextIndex::kNone) meet(static_cast<std::uint32_t>(n));
            const std::size_t n = numbers.find(name);
            if (n == TextIndex::kNone) return found;
            meet(holders[n]);
            if (!others.empty())
                for (auto [i, end] = others.equal_range(n); i != end; ++i) meet(i->second);
            return found;
        }
    };

    // The names a member answers to: a map pair's text key, or a sequence item's identities.
    template <class Each>
    static void eachName(bool map, const Value& member, Each each) {
        if (!map) return f_dm_each_identifier(member, [&](const Value&, std::string_view n) { each(n); }, true);
        const Value& k = at(member, 0);
        if (isKind(k, "text")) each(textOf(k));
    }

    // The one member with the name, -1 without one; a second one fails with `ambiguous`.
    std::int64_t find(const Value& container, const std::string& name, const char* ambiguous) {
        const bool map = isKind(container, "map");
        const List& members = at(container, 1).items();
        if (members.size() < kIndexedContainer) {
            std::int64_t found = -1;
            for (std::size_t i = 0; i < members.size(); ++i) {
                bool match = false;
                eachName(map, members[i], [&](std::string_view n) { match = match || n == name; });
                if (match) {
                    if (found >= 0) fail(ambiguous);
                    found = static_cast<std::int64_t>(i);
                }
            }
            return found;
        }
        const Index& index = indexOf(container, map);
        const std::optional<Positions> at = index.find(name);
        // The scan stopped at the failing member, so every position held lies before it.
        if (at && at->twice) fail(ambiguous);
        if (index.failure) std::rethrow_exception(index.failure);
        return at ? at->first : -1;
    }

    const Index& indexOf(const Value& container, bool map) {
        const Value& members = at(container, 1);
        auto [slot, fresh] = _indexes.try_emplace(members.identity());
        Index& index = slot->second;
        if (!fresh) return index;
        index.members = members;
        const List& items = members.items();
        index.order = MemberOrder(items.size());
        // Each item of an identified sequence has exactly its one identity as its name.
        if ((index.known = knownNames(members, map))) return index;
        index.numbers = TextIndex(items.size());
        index.holders.reserve(items.size());
        std::vector<std::string_view> names;  // one member's, read whole before any is held
        for (std::size_t i = 0; i < items.size(); ++i) {
            names.clear();
            try {
                eachName(map, items[i], [&](std::string_view n) { names.push_back(n); });
            } catch (...) {
                index.failure = std::current_exception();
                break;
            }
            index.hold(names, static_cast<std::uint32_t>(i));
        }
        return index;
    }

    // The member at `position` was taken out and/or one put in there: the index follows, or is
    // dropped where a scan stopped at a failing member or the new member's scan fails.
    void update(const Value& container, std::int64_t position, bool takenOut, bool putIn) {
        const Value& members = at(container, 1);
        auto found = _indexes.find(members.identity());
        if (found == _indexes.end()) return;
        Index& index = found->second;
        if (index.failure || members.items().size() < kIndexedContainer) {
            _indexes.erase(found);
            return;
        }
        if (takenOut) {
            const std::uint32_t handle = index.order.erase(position);
            if (index.out.size() <= handle) index.out.resize(handle + 1);
            index.out[handle] = true;
        }
        if (!putIn) return;
        std::vector<std::string_view> names;
        try {
            eachName(isKind(container, "map"), members.items()[static_cast<std::size_t>(position)],
                     [&](std::string_view n) { names.push_back(n); });
        } catch (...) {
            _indexes.erase(found);
            return;
        }
        index.hold(names, index.order.insert(position));
    }

    // The index of the identities a diff read of the items of `members`, when it read them.
    const TextIndex* knownNames(const Value& members, bool map) const {
        if (!known || map) return nullptr;
        auto found = known->find(members.identity());
        if (found == known->end() || found->second.ids.size() != members.items().size()) return nullptr;
        return &found->second.at;
    }

    std::unordered_map<const void*, Index> _indexes;
};

const Value& child(const Value& container, std::int64_t position) {
    if (isKind(container, "map")) return at(mapPairs(container)[position], 1);
    return seqItems(container)[position];
}

Path resolve(Locator& loc, const Value& document, const Path& path) {
    Path out = path;
    Value cur = document;
    for (std::size_t i = 0; i < path.size(); ++i) {
        Value inner = f_dp_inner(cur);
        bool last = i + 1 == path.size();
        if (last && !(path[i].kind == 'd' && isKind(inner, "seq"))) break;
        std::int64_t p = loc.locate(inner, path[i], false);
        if (path[i].kind == 'd' && isKind(inner, "seq")) out[i] = {'i', "", p};
        if (!last) cur = child(inner, p);
    }
    return out;
}

Path resolved(Locator& loc, const Value& document, const Path& path) {
    Path out;
    Value cur = document;
    for (const PathStep& s : path) {
        Value inner = f_dp_inner(cur);
        std::int64_t p = loc.locate(inner, s, false);
        out.push_back(isKind(inner, "map") ? PathStep{'k', s.text, 0} : PathStep{'i', "", p});
        cur = child(inner, p);
    }
    return out;
}

// The node at the path; with `positions`, each step's position in its container goes there.
Value nodeAt(Locator& loc, const Value& document, const Path& path, std::vector<std::int64_t>* positions = nullptr) {
    if (positions) positions->clear();
    Value cur = document;
    for (const PathStep& s : path) {
        Value inner = f_dp_inner(cur);
        const std::int64_t p = loc.locate(inner, s, false);
        if (positions) positions->push_back(p);
        cur = child(inner, p);
    }
    return cur;
}

// A key step as f_dp_key_path writes it.
void appendKey(std::string& out, std::string_view key) {
    if (!out.empty()) out += '.';
    out += '"';
    for (std::size_t from = 0;;) {
        const std::size_t special = key.find_first_of("\"\\", from);
        out.append(key.substr(from, special - from));
        if (special == std::string_view::npos) break;
        out += '\\';
        out += key[special];
        from = special + 1;
    }
    out += '"';
}

void appendIndex(std::string& out, std::int64_t index) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    out += '[';
    out.append(digits, end);
    out += ']';
}

// The text of a path that nodeAt walked, with the positions it found: each identity step, which
// can only have passed a sequence, written as its index.
std::string locatedText(const Path& path, const std::vector<std::int64_t>& positions) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i].kind == 'k') appendKey(out, path[i].text);
        else appendIndex(out, positions[i]);
    }
    return out;
}

// The working copy of one application. It starts as the document itself and copies a list the
// first time a change reaches it, so it shares every unchanged part and the document never changes.
class Working {
public:
    // `items`: what a value copy of the document counts.
    explicit Working(std::size_t items) : items(f_value_copy_budget(items)), count(items) {}

    const std::size_t items;

    // What a value copy of the working document counts, kept through every change while `counted`:
    // a change counts what it puts in and what it takes out, never the rest.
    std::size_t count;
    bool counted = true;

    // The copy count of a node taken out; one past the budget leaves the count unknown.
    std::size_t takenOut(const Value& v) {
        const std::size_t n = f_value_copy_count(v);
        if (n > kValueCopyBudget || n >= count) counted = false;
        return n;
    }

    Locator loc;

    // Where the steps of the path of the operation at hand were found.
    std::vector<std::int64_t> positions;

    // The list in the slot, made this copy's own (a shallow copy, once).
    Value& own(Value& slot) {
        const std::uint64_t hash = hashOf(slot.identity());
        auto same = [&](std::size_t n) { return _own[n].identity() == slot.identity(); };
        if (!_slots.empty() && _slots.at(_slots.probe(hash, same)) != SlotIndex::kNone) return slot;
        Value copy = Value::list(slot.items());
        loc.copied(slot, copy);
        slot = std::move(copy);
        _slots.reserve(_own.size() + 1, 64, [&](std::size_t n) { return hashOf(_own[n].identity()); });
        _slots.put(_slots.probe(hashOf(slot.identity()), [](std::size_t) { return false; }), hashOf(slot.identity()),
                   _own.size());
        _own.push_back(slot);  // held, so no other list takes its address
        return slot;
    }

    // The slot of the node under the annotation layers of the node in `slot`, each layer made own.
    Value* ownInner(Value* slot) {
        (void)f_dp_inner(*slot);  // its checks, before anything is copied
        while (f_dm_is_tag(*slot, "70101")) {
            Value& content = own(own(*slot).mutableItems()[2]);
            Value& layer = own(content.mutableItems()[1]);
            slot = &layer.mutableItems()[1];
        }
        return slot;
    }

private:
    // The probe starts from the low bits: those of a plain product are zero for aligned addresses,
    // so the product's upper half is folded into them.
    static std::uint64_t hashOf(const void* list) noexcept {
        const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(list)) * 0x9E3779B97F4A7C15ULL;
        return h ^ (h >> 32);
    }

    std::vector<Value> _own;  // the lists made own, found by address in `_slots`
    SlotIndex _slots;
};

// A member is a handle, a tag and a word: its bytes in another slot are the member moved there.
// Putting one in or taking one out of a long list moves the members after it as one block of
// bytes, where moving them one by one costs a call each: a patch of k additions to a list of n
// members moves k times n of them.
static_assert(sizeof(Value) == 16 && std::is_nothrow_move_constructible_v<Value>);

void insertMember(List& members, std::size_t p, Value value) {
    // Growing moves every member to new room anyway; at the end nothing moves.
    if (members.size() == members.capacity() || p == members.size()) {
        members.insert(members.begin() + static_cast<std::ptrdiff_t>(p), std::move(value));
        return;
    }
    members.emplace_back();  // the room at the end, null: its bytes may be written over
    Value* slots = members.data();
    const std::size_t after = members.size() - 1 - p;
    std::memmove(static_cast<void*>(slots + p + 1), static_cast<const void*>(slots + p), after * sizeof(Value));
    new (slots + p) Value(std::move(value));  // over bytes now held by the slot after it
}

void eraseMember(List& members, std::size_t p) {
    Value gone = std::move(members[p]);  // released once the slots have moved
    Value* slots = members.data();
    const std::size_t last = members.size() - 1;
    std::memmove(static_cast<void*>(slots + p), static_cast<const void*>(slots + p + 1), (last - p) * sizeof(Value));
    new (slots + last) Value();  // over bytes now held by the slot before it
    members.pop_back();
}

// One primitive change of the working copy; returns its document (a new root once it is copied).
// `positions`: where nodeAt found the steps of the path in this very document, for a change that
// inserts nothing.
Value edit(Working& w, const Value& document, const Path& path, std::string_view kind, const Value& value,
           const std::vector<std::int64_t>* positions = nullptr) {
    if (path.empty()) {
        if (kind != "set") fail("only set can replace document root");
        w.count = f_value_copy_budget(f_value_copy_count(value));
        return value;
    }
    Value root = document;
    Value* slot = &root;
    for (std::size_t i = 0;; ++i) {
        slot = w.ownInner(slot);
        const bool last = i + 1 == path.size();
        std::int64_t p = positions ? (*positions)[i] : w.loc.locate(*slot, path[i], last && kind == "add");
        const bool map = isKind(*slot, "map");
        List& members = w.own(w.own(*slot).mutableItems()[1]).mutableItems();
        if (!last) {
            slot = map ? &w.own(members[p]).mutableItems()[1] : &members[p];
            continue;
        }
        // A value put in is counted against the budget as its copy would be.
        auto putIn = [&] { return f_value_copy_budget(f_value_copy_count(value)); };
        if (map) {
            if (kind == "add") {
                if (p >= 0) fail("add destination already exists");
                Value key = node::text(path.back().text);
                const std::size_t n = putIn();
                members.push_back(node::pair(std::move(key), value));
                w.count += 1 + 2 + 2 + n;  // the pair in the pairs, its two places, the key's two
                w.loc.inserted(*slot, static_cast<std::int64_t>(members.size()) - 1);
            } else if (kind == "set") {
                // The pair keeps its key, so the member keeps its name.
                const std::size_t n = putIn();
                const std::size_t out = w.takenOut(at(members[p], 1));
                members[p] = node::pair(at(members[p], 0), value);
                w.count = w.count - out + n;
            } else {
                w.count -= 1 + w.takenOut(members[p]);
                eraseMember(members, static_cast<std::size_t>(p));
                w.loc.erased(*slot, p);
            }
        } else {
            if (kind == "add") {
                const std::size_t n = putIn();
                insertMember(members, static_cast<std::size_t>(p), value);
                w.count += 1 + n;
                w.loc.inserted(*slot, p);
            } else if (kind == "set") {
                const std::size_t n = putIn();
                const std::size_t out = w.takenOut(members[p]);
                members[p] = value;
                w.count = w.count - out + n;
                w.loc.replaced(*slot, p);
            } else {
                w.count -= 1 + w.takenOut(members[p]);
                eraseMember(members, static_cast<std::size_t>(p));
                w.loc.erased(*slot, p);
            }
        }
        return root;
    }
}

// A view of the text of a text node; `n` must outlive it.
std::string_view patchText(const Value& n) {
    if (!isKind(n, "text")) fail("expected patch text");
    return textOf(n);
}

void checkKeys(const Value& n, std::initializer_list<std::string_view> allowed) {
    if (!isKind(n, "map")) fail("expected patch map");
    std::uint32_t seen = 0;  // by the place of the name in `allowed`
    for (const Value& p : mapPairs(n)) {
        const std::string_view k = patchText(at(p, 0));
        const auto found = std::find(allowed.begin(), allowed.end(), k);
        if (found == allowed.end()) fail("unknown patch field");
        const std::uint32_t bit = std::uint32_t{1} << (found - allowed.begin());
        if (seen & bit) fail("duplicate patch field");
        seen |= bit;
    }
}

// The members of an operation map, each found as f_dm_field finds it (the first pair with that text
// key), in one pass over the pairs that reads no pair a lookup of the same members in the same order
// by f_dm_field would not have read.
class OpFields {
public:
    enum Name : std::size_t { kOp, kPath, kWas, kNow, kTo };

    explicit OpFields(const Value& op) : _op(op) {}

    // A member in place in the operation, which outlives it: nothing is counted to read it.
    const Value& operator[](Name name) {
        static const Value kAbsent = f_dm_absent();
        if (!_found[name]) scanFor(name);
        return _found[name] ? at(*_found[name], 1) : kAbsent;
    }

private:
    static constexpr std::array<std::string_view, 5> kNames{"op", "path", "was", "now", "to"};

    void scanFor(Name name) {
        if (!_pairs) {
            if (!isKind(_op, "map")) return;
            _pairs = &mapPairs(_op);
        }
        while (!_found[name] && _next < _pairs->size()) {
            const Value& p = (*_pairs)[_next++];
            const Value& k = at(p, 0);
            if (!isKind(k, "text")) continue;
            const std::string_view t = textOf(k);
            for (std::size_t n = 0; n < kNames.size(); ++n)
                if (t == kNames[n]) {
                    if (!_found[n]) _found[n] = &p;
                    break;
                }
        }
    }

    const Value& _op;
    const List* _pairs = nullptr;  // once `_op` is known to be a map
    std::size_t _next = 0;         // pairs read
    std::array<const Value*, 5> _found{};
};

// The operation's kind; a view into `op`.
std::string_view opKind(const Value& op, OpFields& fields) {
    if (!isKind(op, "map")) fail("expected patch map");
    const Value& sym = fields[OpFields::kOp];
    if (!f_dm_is_tag(sym, "70100")) fail("expected operation symbol");
    return patchText(sym.items()[2]);
}

void validateOps(const Value& ops, std::vector<ReadOp>* read) {
    if (!isKind(ops, "seq")) fail("expected operations");
    if (seqItems(ops).size() > kPatchOperationBudget) fail("patch operation budget exceeded");
    if (read) read->reserve(seqItems(ops).size());
    for (const Value& raw : seqItems(ops)) {
        Value op = f_dp_inner(raw);
        checkKeys(op, {"op", "path", "was", "now", "to"});
        OpFields fields(op);
        const std::string_view kind = opKind(op, fields);
        if (kind != "set" && kind != "add" && kind != "drop" && kind != "move") fail("unknown patch operation");
        Path path = f_dp_path(patchText(fields[OpFields::kPath]));
        bool was = !f_dm_is_absent(fields[OpFields::kWas]), now = !f_dm_is_absent(fields[OpFields::kNow]);
        bool to = !f_dm_is_absent(fields[OpFields::kTo]);
        if (was != (kind == "set" || kind == "drop")) fail("invalid was presence");
        if (now != (kind == "set" || kind == "add")) fail("invalid now presence");
        if (to != (kind == "move")) fail("invalid to presence");
        if (kind == "set") {
            if (equalEncoding(fields[OpFields::kWas], fields[OpFields::kNow])) fail("set must change value");
        } else if (path.empty()) {
            fail("operation cannot target root");
        }
        if (kind == "move" && f_dp_path(patchText(fields[OpFields::kTo])).empty()) fail("move cannot target root");
        if (read) read->push_back({op, kind, std::move(path), fields[OpFields::kWas], fields[OpFields::kNow]});
    }
}

// One operation on the working copy; appends its inverse when asked.
Value step(Working& w, const Value& document, const ReadOp& read, List* inverse) {
    Locator& loc = w.loc;
    const Value& op = read.op;
    const Path& path = read.path;
    const std::string_view kind = read.kind;
    const Value& was = read.was;
    const Value& now = read.now;
    if (kind == "set" || kind == "drop") {
        // One walk finds the node, the steps of the inverse's path and those of the change.
        if (!equalEncoding(nodeAt(loc, document, path, &w.positions), was)) fail("patch was mismatch");
        std::string source = inverse ? locatedText(path, w.positions) : "";
        Value out = edit(w, document, path, kind, now, &w.positions);
        if (inverse) {
            if (kind == "set") inverse->push_back(opNode("set", source, now, was));
            else inverse->push_back(opNode("add", source, Value(), was));
        }
        return out;
    }
    std::string source = inverse ? f_dp_path_text(resolve(loc, document, path)) : "";
    if (kind == "move") {
        Path to = f_dp_path(textOf(f_dm_field(op, "to")));
        if (path.empty() || to.empty()) fail("cannot move document root");
        Path from = resolved(loc, document, path);
        Path parent = resolved(loc, document, Path(to.begin(), to.end() - 1));
        if (parent.size() >= from.size() && std::equal(from.begin(), from.end(), parent.begin()))
            fail("move destination is inside source");
        Value moved = f_value_copy(nodeAt(loc, document, path));
        Value dropped = edit(w, document, path, "drop", f_dm_absent());
        std::string destination = inverse ? f_dp_path_text(resolve(loc, dropped, to)) : "";
        Value out = edit(w, dropped, to, "add", moved);
        if (inverse) {
            inverse->push_back(opNode("drop", destination, moved, Value()));
            inverse->push_back(opNode("add", source, Value(), moved));
        }
        return out;
    }
    Value out = edit(w, document, path, kind, now);
    if (inverse) {
        if (kind == "set") inverse->push_back(opNode("set", source, now, was));
        else if (kind == "add") inverse->push_back(opNode("drop", source, now, Value()));
        else inverse->push_back(opNode("add", source, Value(), was));
    }
    return out;
}

// One operation as given, read in the order the application reads its members.
Value step(Working& w, const Value& document, const Value& op, List* inverse) {
    OpFields fields(op);
    Path path = f_dp_path(textOf(fields[OpFields::kPath]));
    const std::string_view kind = opKind(op, fields);
    return step(w, document, ReadOp{op, kind, std::move(path), fields[OpFields::kWas], fields[OpFields::kNow]}, inverse);
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

namespace {

// The path grammar over code points `t`; `toText` turns a view of some of them into UTF-8.
template <class Units, class ToText>
Path readPath(const Units& t, ToText toText) {
    using Unit = typename Units::value_type;
    using View = std::basic_string_view<Unit>;
    const View all(t.data(), t.size());
    std::basic_string<Unit> unescaped;  // of a quoted key with escapes
    Path steps;
    steps.reserve(8);
    std::size_t i = 0;
    // The end of the run of units from `from` up to the first that `stops`.
    auto runEnd = [&](std::size_t from, auto stops) {
        while (from < t.size() && !stops(t[from])) ++from;
        return from;
    };
    while (i < t.size()) {
        if (t[i] == U'[') {
            ++i;
            const std::size_t end = runEnd(i, [](auto c) { return c == U']'; });
            const View inside = all.substr(i, end - i);
            i = end;
            if (i >= t.size() || inside.empty()) fail("invalid path index");
            ++i;
            if (inside[0] == U'@') {
                if (inside.size() == 1) fail("empty path identity");
                steps.emplace_back().kind = 'd';
                steps.back().text = toText(inside.substr(1));
                continue;
            }
            std::int64_t v = 0;
            for (char32_t c : inside) {
                if (!isDigit(c)) fail("invalid path index");
                v = v * 10 + (c - U'0');
                if (v > kPathIndexBudget) fail("path index budget exceeded");
            }
            PathStep& index = steps.emplace_back();
            index.kind = 'i';
            index.index = v;
            continue;
        }
        if (!steps.empty()) {
            if (t[i] != U'.') fail("expected path separator");
            ++i;
            if (i >= t.size()) fail("missing path key");
        }
        View key;
        if (t[i] == U'"') {
            // The key is a view of the text until its first escape, and is unescaped from there on.
            const std::size_t start = ++i;
            bool closed = false, escaped = false;
            while (i < t.size()) {
                const std::size_t end = runEnd(i, [](auto c) { return c == U'"' || c == U'\\'; });
                if (escaped) unescaped.append(all.substr(i, end - i));
                i = end;
                if (i >= t.size()) break;
                if (t[i] == U'"') {
                    ++i;
                    closed = true;
                    break;
                }
                if (!escaped) unescaped.assign(all.substr(start, i - start));
                escaped = true;
                if (++i >= t.size()) fail("unfinished path escape");
                unescaped.push_back(t[i++]);
            }
            if (!closed) fail("unfinished quoted key");
            key = escaped ? View(unescaped) : all.substr(start, i - 1 - start);
        } else {
            const std::size_t end = runEnd(i, [](auto c) { return c == U'.' || c == U'['; });
            key = all.substr(i, end - i);
            i = end;
            if (key.empty()) fail("empty path key");
        }
        PathStep& keyed = steps.emplace_back();
        keyed.kind = 'k';
        keyed.text = toText(key);
    }
    if (steps.size() > kPathDepthBudget) fail("path depth budget exceeded");
    return steps;
}

}  // namespace

// Path texts are nearly always ASCII: those are read as they stand, without a code-point copy.
Path f_dp_path(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return readPath(text, [](std::string_view piece) { return std::string(piece); });
    return readPath(points(text), [](std::u32string_view piece) { return utf8(piece); });
}

std::string f_dp_path_text(const Path& path) {
    std::string out;
    for (const PathStep& s : path) {
        if (s.kind == 'k') appendKey(out, s.text);
        else if (s.kind == 'i') appendIndex(out, s.index);
        else fail("unresolved path identity");
    }
    return out;
}

Value f_dp_at(const Value& document, const Path& path) {
    Locator loc;
    return nodeAt(loc, document, path);
}

Value f_dp_document(std::string_view baseDigest, std::string_view resultDigest, const List& ops) {
    Value block = node::map({node::pair(node::text("conforms"), referenceNode("vocab/patch/v0")),
                             node::pair(node::text("base"), f_dm_hash_node(baseDigest)),
                             node::pair(node::text("result"), f_dm_hash_node(resultDigest)),
                             node::pair(node::text("ops"), node::seq(ops))});
    Value holder = node::tagged("70101", node::seq({node::seq({identifierNode("patch/generated/v0")}), block}));
    return node::map({node::pair(node::text("patch"), holder)});
}

Value f_dp_validate(const Value& patch, std::vector<ReadOp>* read) {
    if (!isKind(patch, "map")) fail("expected patch document");
    if (mapPairs(patch).size() != 1) fail("patch must contain one block");
    Value block = f_dp_inner(at(mapPairs(patch)[0], 1));
    checkKeys(block, {"conforms", "base", "result", "ops", "at", "by", "intent", "doc"});
    Value conforms = f_dm_field(block, "conforms");
    if (!f_dm_is_absent(conforms) && !f_dp_same(conforms, referenceNode("vocab/patch/v0")))
        fail("patch conforms to another vocabulary");
    f_dp_hash(f_dm_field(block, "base"));
    f_dp_hash(f_dm_field(block, "result"));
    for (const char* k : {"by", "intent", "doc"}) {
        Value v = f_dm_field(block, k);
        if (!f_dm_is_absent(v)) patchText(v);
    }
    Value time = f_dm_field(block, "at");
    if (!f_dm_is_absent(time) && !f_dm_is_tag(time, "70106")) fail("expected timestamp");
    validateOps(f_dm_field(block, "ops"), read);
    return block;
}

Value f_dp_validate(const Value& patch) { return f_dp_validate(patch, nullptr); }

namespace {

// With `kept`, the working copy is left there.
template <class Ops, class Read>
RunResult runOps(const Value& document, const Ops& ops, Read read, const DiffIdentities* known, std::optional<std::size_t> items,
                 std::optional<Working>* kept = nullptr) {
    std::optional<Working> local;
    std::optional<Working>& slot = kept ? *kept : local;
    Working& w = slot.emplace(items ? *items : f_value_copy_count(document));
    w.loc.known = known;
    Value doc = document;
    // Each operation's inverses, in one list: the run's inverse takes them operation by operation,
    // the last first.
    List inverses;
    std::vector<std::size_t> starts;
    starts.reserve(ops.size());
    for (const auto& op : ops) {
        starts.push_back(inverses.size());
        doc = step(w, doc, read(op), &inverses);
    }
    RunResult out{doc, {}, w.items, std::nullopt};
    if (w.counted) out.resultItems = w.count;
    out.inverse.reserve(inverses.size());
    for (std::size_t end = inverses.size(), n = starts.size(); n-- > 0; end = starts[n])
        out.inverse.insert(out.inverse.end(), std::make_move_iterator(inverses.begin() + static_cast<std::ptrdiff_t>(starts[n])),
                           std::make_move_iterator(inverses.begin() + static_cast<std::ptrdiff_t>(end)));
    return out;
}

template <class Ops, class Read>
Value applyOps(const Value& document, const Ops& ops, Read read, const CountedDocument* alike) {
    Working w(alike ? f_value_copy_count_beside(document, alike->document, alike->items) : f_value_copy_count(document));
    Value doc = document;
    for (const auto& op : ops) doc = step(w, doc, read(op), nullptr);
    return doc;
}

Value inner(const Value& op) { return f_dp_inner(op); }
const ReadOp& same(const ReadOp& op) { return op; }

}  // namespace

RunResult f_dp_run(const Value& document, const List& ops, const DiffIdentities* known, std::optional<std::size_t> items) {
    return runOps(document, ops, inner, known, items);
}

RunResult f_dp_run_read(const Value& document, const std::vector<ReadOp>& ops, const DiffIdentities* known,
                        std::optional<std::size_t> items) {
    return runOps(document, ops, same, known, items);
}

struct PatchRoundTrip::State {
    std::optional<Working> working;
    Value document;  // the run's
};

PatchRoundTrip::PatchRoundTrip() : _s(std::make_unique<State>()) {}
PatchRoundTrip::~PatchRoundTrip() = default;

RunResult PatchRoundTrip::run(const Value& document, const std::vector<ReadOp>& ops, const DiffIdentities* known,
                              std::optional<std::size_t> items) {
    RunResult out = runOps(document, ops, same, known, items, &_s->working);
    _s->document = out.document;
    return out;
}

Value PatchRoundTrip::applyBack(const Value& document, const std::vector<ReadOp>& ops, const CountedDocument* alike) {
    Working& w = *_s->working;
    // The document is the same as the run's, whose count the run kept.
    f_value_copy_budget(w.counted                ? w.count
                        : alike ? f_value_copy_count_beside(document, alike->document, alike->items)
                                : f_value_copy_count(document));
    Value doc = std::move(_s->document);
    for (const ReadOp& op : ops) doc = step(w, doc, op, nullptr);
    return doc;
}

Value f_dp_apply(const Value& document, const Value& block, const CountedDocument* alike) {
    return applyOps(document, seqItems(f_dm_field(block, "ops")), inner, alike);
}

Value f_dp_apply_read(const Value& document, const std::vector<ReadOp>& ops, const CountedDocument* alike) {
    return applyOps(document, ops, same, alike);
}

bool f_dm_matches_bytes(const Value& n, const Value& expected, const Value& expectedEncoding) {
    if (f_dp_same(n, expected)) return true;
    return encoder::f_encode(n, expectedEncoding.asBytes().size()).asBytes() == expectedEncoding.asBytes();
}

}  // namespace programs::merge
