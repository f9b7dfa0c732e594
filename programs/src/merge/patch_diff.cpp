// The diff of two documents as patch operations.

#include "patch.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "programs/merge/merge.hpp"
#include "edit_script.hpp"
#include "patch_ops.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::merge {

namespace {

using detail::kIndexedContainer;
using detail::fieldKey;
using detail::kindPair;
using detail::OpField;
using detail::opNode;

constexpr long kDiffScriptEdits = 1000;

void budget(const List& ops) {
    if (ops.size() > kPatchOperationBudget) fail("diff operation budget exceeded");
}

std::string indexPath(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// The identity of every item, when each has one and no two share it.
// The value of the first member with a key text in a map whose keys are all text nodes; larger maps
// are looked up through a table.
class TextKeyed {
public:
    explicit TextKeyed(const Value& map) : _pairs(mapPairs(map)) {
        if (_pairs.size() >= kIndexedContainer) {
            _first.reserve(_pairs.size());
            for (const Value& p : _pairs) _first.try_emplace(textOf(at(p, 0)), &at(p, 1));
        }
    }
    const Value* find(std::string_view key) const {
        if (_pairs.size() >= kIndexedContainer) {
            auto found = _first.find(key);
            return found == _first.end() ? nullptr : found->second;
        }
        for (const Value& p : _pairs)
            if (textOf(at(p, 0)) == key) return &at(p, 1);
        return nullptr;
    }

private:
    const List& _pairs;
    std::unordered_map<std::string_view, const Value*> _first;
};

using Identities = std::vector<std::string_view>;  // views into the items' identifier texts

// The items' identities, and an index that numbers each by its item's place (they are distinct).
struct Identified {
    Identities ids;
    std::optional<TextIndex> at;  // made once every item has an identity
};

bool identified(const Value& seq, Identified& out) {
    Identities& ids = out.ids;
    ids.clear();
    for (const Value& item : seqItems(seq)) {
        std::string_view id;
        if (!f_dm_sole_identifier(item, id)) return false;
        ids.push_back(id);
    }
    out.at.emplace(ids.size());
    for (std::string_view id : ids)
        if (!out.at->insert(id).second) return false;
    return true;
}

// Whether the items of `seq` carry, position for position, the identities `like` of `likeItems`:
// an item that is the very list at that position of `likeItems` carries them without a look. When
// true, `seq` is identified with those identities; when false, identified() decides as it would.
bool sameIdentities(const Value& seq, const List& likeItems, const Identities& like) {
    const List& items = seqItems(seq);
    if (items.size() != like.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].isList() && items[i].identity() == likeItems[i].identity()) continue;
        std::string_view id;
        if (!f_dm_sole_identifier(items[i], id) || id != like[i]) return false;
    }
    return true;
}

std::string identityPath(const std::string& path, std::string_view id) {
    return std::string(path).append("[@").append(id).append("]");
}

// f_dp_diff, told by `different` that the two are known not to be the same.
void diff(const Value& from, const Value& to, const std::string& path, List& ops, std::size_t depth,
          DiffIdentities* fromIdentities, bool different);

// A member met on both sides at the same place: it adds nothing when the same on both, and no path
// is made for it then.
void diffInPlace(const Value& from, const Value& to, const std::string& path, std::string_view id, List& ops,
                 std::size_t depth, DiffIdentities* fromIdentities) {
    const bool deep = depth + 1 > kDiffDepthBudget;
    const bool different = !deep && !f_dp_same(from, to);
    if (deep || different) diff(from, to, identityPath(path, id), ops, depth + 1, fromIdentities, different);
}

void diffIdentified(const Value& from, const Value& to, const Identified& fromSide, const Identified& toSide,
                    const std::string& path, List& ops, std::size_t depth, DiffIdentities* fromIdentities) {
    const List& fi = seqItems(from);
    const List& ti = seqItems(to);
    const Identities& fromIds = fromSide.ids;
    const Identities& toIds = toSide.ids;
    if (&fromSide == &toSide) {
        // `to` has the identities of `from` in their places: nothing is dropped, added or moved.
        for (std::size_t j = 0; j < ti.size(); ++j) {
            diffInPlace(fi[j], ti[j], path, toIds[j], ops, depth, fromIdentities);
            budget(ops);
        }
        return;
    }
    const TextIndex& fromAt = *fromSide.at;
    const TextIndex& toAt = *toSide.at;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < fi.size(); ++i) {
        if (toAt.find(fromIds[i]) == TextIndex::kNone) ops.push_back(opNode("drop", identityPath(path, fromIds[i]), fi[i], Value()));
        else kept.push_back(i);
    }
    std::vector<bool> placed(fi.size(), false);
    std::size_t cursor = 0;
    for (std::size_t j = 0; j < ti.size(); ++j) {
        const std::size_t f = fromAt.find(toIds[j]);
        if (f == TextIndex::kNone) {
            ops.push_back(opNode("add", indexPath(path, j), Value(), ti[j]));
        } else {
            while (cursor < kept.size() && placed[kept[cursor]]) ++cursor;
            const bool moved = cursor >= kept.size() || kept[cursor] != f;
            placed[f] = true;
            if (moved) {
                std::string idPath = identityPath(path, toIds[j]);
                List pairs{kindPair("move"), node::pair(fieldKey(OpField::Path), node::text(idPath)),
                           node::pair(fieldKey(OpField::To), node::text(indexPath(path, j)))};
                ops.push_back(node::map(std::move(pairs)));
                diff(fi[f], ti[j], idPath, ops, depth + 1, fromIdentities, false);
            } else {
                diffInPlace(fi[f], ti[j], path, toIds[j], ops, depth, fromIdentities);
            }
        }
        budget(ops);
    }
}

}  // namespace

bool f_dp_same_identities(const Value& seq, const Value& like) {
    Identified likeIds;
    return identified(like, likeIds) && sameIdentities(seq, seqItems(like), likeIds.ids);
}

void f_dp_diff(const Value& from, const Value& to, const std::string& path, List& ops, std::size_t depth,
               DiffIdentities* fromIdentities) {
    diff(from, to, path, ops, depth, fromIdentities, false);
}

namespace {

void diff(const Value& fromIn, const Value& toIn, const std::string& path, List& ops, std::size_t depth,
          DiffIdentities* fromIdentities, bool different) {
    if (depth > kDiffDepthBudget) fail("diff depth budget exceeded");
    if (!different && f_dp_same(fromIn, toIn)) return;
    Value from = fromIn, to = toIn;
    while (f_dm_is_tag(from, "70101") && f_dm_is_tag(to, "70101") &&
           f_dp_same(at(seqItems(at(from, 2)), 0), at(seqItems(at(to, 2)), 0))) {
        from = at(seqItems(at(from, 2)), 1);
        to = at(seqItems(at(to, 2)), 1);
    }
    bool oneKind = kind(from) == kind(to) && (!isKind(from, "map") || f_dm_text_keys(from, to, from));
    Identified fromIds, toIds;
    const Identified* toSide = nullptr;  // both identified: the identities of `to`
    if (oneKind && isKind(from, "seq") && identified(from, fromIds)) {
        // Mostly the same members in the same places (a merge's result against one side): `to`
        // then has the identities of `from`, and its index serves both.
        if (sameIdentities(to, seqItems(from), fromIds.ids)) toSide = &fromIds;
        else if (identified(to, toIds)) toSide = &toIds;
    }
    if (toSide) {
        diffIdentified(from, to, fromIds, *toSide, path, ops, depth, fromIdentities);
        if (fromIdentities && fromIds.ids.size() >= kIndexedContainer)
            fromIdentities->insert_or_assign(at(from, 1).identity(),
                                             KnownIdentities{std::move(fromIds.ids), std::move(*fromIds.at)});
    } else if (oneKind && isKind(from, "map")) {
        const TextKeyed fromMembers(from), toMembers(to);
        for (const Value& p : mapPairs(from)) {
            std::string key(textOf(at(p, 0)));
            const Value* other = toMembers.find(key);
            if (!other) ops.push_back(opNode("drop", f_dp_key_path(path, key), at(p, 1), Value()));
            else f_dp_diff(at(p, 1), *other, f_dp_key_path(path, key), ops, depth + 1, fromIdentities);
        }
        for (const Value& p : mapPairs(to)) {
            std::string key(textOf(at(p, 0)));
            if (!fromMembers.find(key)) ops.push_back(opNode("add", f_dp_key_path(path, key), Value(), at(p, 1)));
        }
    } else if (oneKind && isKind(from, "seq")) {
        const List& a = seqItems(from);
        const List& b = seqItems(to);
        std::size_t pre = 0, suf = 0;
        while (pre < a.size() && pre < b.size() && f_dp_same(a[pre], b[pre])) ++pre;
        while (pre + suf < a.size() && pre + suf < b.size() && f_dp_same(a[a.size() - 1 - suf], b[b.size() - 1 - suf])) ++suf;
        const long n = static_cast<long>(a.size() - pre - suf), m = static_cast<long>(b.size() - pre - suf);
        auto script = n + m <= kDiffScriptEdits ? nothingInCommon(n, m) : std::nullopt;
        if (!script)
            script = editScript(n, m, kDiffScriptEdits, [&](long x, long y) { return f_dp_same(a[pre + x], b[pre + y]); });
        if (script) {
            std::size_t fromCursor = pre, toCursor = pre, out = pre;
            std::vector<std::size_t> dels, inss;
            script->push_back({'k', 0, 0});
            for (const EditStep& s : *script) {
                if (s.op == 'd') {
                    dels.push_back(fromCursor++);
                } else if (s.op == 'i') {
                    inss.push_back(toCursor++);
                } else {
                    std::size_t paired = std::min(dels.size(), inss.size());
                    for (std::size_t q = 0; q < paired; ++q) f_dp_diff(a[dels[q]], b[inss[q]], indexPath(path, out++), ops, depth + 1, fromIdentities);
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
            for (; i < fe && i < te; ++i) f_dp_diff(a[i], b[i], indexPath(path, i), ops, depth + 1, fromIdentities);
            for (std::size_t q = fe; q-- > i;) ops.push_back(opNode("drop", indexPath(path, q), a[q], Value()));
            for (std::size_t q = i; q < te; ++q) ops.push_back(opNode("add", indexPath(path, q), Value(), b[q]));
        }
    } else {
        ops.push_back(opNode("set", path, fromIn, toIn));
    }
    budget(ops);
}

}  // namespace

}  // namespace programs::merge
