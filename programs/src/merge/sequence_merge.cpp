/*
 * Merges one keyed sequence across base, ours and theirs, members first and order second. Member
 * keys become ids in a joint order, and positions, values and flags are indexed by those ids. Ids
 * whose merged value is present form the kept set, for which orderStep looks for an order. When it
 * finds none, a stored choice settles the matter, with sideOrder slotting in the kept keys the
 * chosen side lacks, or an order conflict is recorded and the open marker returned. A member that
 * is itself still open defers the order step.
 */
#include <optional>
#include <queue>
#include <string_view>

#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "axis.hpp"

namespace programs::merge {

namespace {

// Members are numbered by their place in the joint order; a side is the list of its members' numbers.
using Ids = std::vector<std::size_t>;

// The ids of `ids` whose flag is set, in order.
Ids filter(const Ids& ids, const std::vector<char>& flags) {
    Ids out;
    out.reserve(ids.size());
    for (std::size_t id : ids)
        if (flags[id]) out.push_back(id);
    return out;
}

// Makes membership a plain lookup by id; `count` must be greater than the largest id, since the
// flags are indexed without a check.
std::vector<char> flagsOf(const Ids& ids, std::size_t count) {
    std::vector<char> flags(count, 0);
    for (std::size_t id : ids) flags[id] = 1;
    return flags;
}

// `order` and `side` count only when `ok` is set: a failed outcome can still carry a side, written
// before the placing ran into a cycle.
struct Outcome {
    bool ok = false;
    Ids order;
    std::string side;
};

// Compares the relative order of the keys common to the present sides; a reordering made by one
// side alone wins. Without a base, ours and theirs must agree on those keys. `kept` and
// `keptFlags` must describe the same ids.
Outcome orderStep(const Ids* base, const Ids& ours, const Ids& theirs, const Ids& kept,
                  const std::vector<char>& keptFlags, const std::vector<std::string_view>& texts) {
    const std::size_t count = texts.size();
    Ids c = filter(ours, keptFlags), d = filter(theirs, keptFlags), sb = base ? filter(*base, keptFlags) : Ids{};
    const std::vector<char> dFlags = flagsOf(d, count), bFlags = flagsOf(sb, count);
    // For base [a, b, c], ours [a, c, x] and theirs [c, a], the common keys are a and c. Ours and
    // base then both read a, c while theirs reads c, a, so the order of theirs is followed.
    std::vector<char> common(count, 0);
    for (std::size_t k : c)
        if (dFlags[k] && (!base || bFlags[k])) common[k] = 1;
    Ids oc = filter(c, common), tc = filter(d, common), bc = base ? filter(sb, common) : Ids{};
    Outcome out;
    Ids agreed;
    if (oc == tc) {
        agreed = oc;
        out.side = !base || oc == bc ? "base" : "both";
    } else if (!base) {
        return out;
    } else if (oc == bc) {
        agreed = tc;
        out.side = "theirs";
    } else if (tc == bc) {
        agreed = oc;
        out.side = "ours";
    } else {
        return out;
    }
    // The common keys are a subset of the kept ones, so equal sizes mean that nothing is left to
    // place.
    if (agreed.size() == kept.size()) {
        out.ok = true;
        out.order = agreed;
        return out;
    }
    // Place the other kept keys by precedence, the smallest ready key text first.
    std::vector<Ids> edges(count);
    // Both sides may add the same edge; it is then counted twice here and taken off twice below,
    // so duplicates need no check.
    std::vector<std::size_t> incoming(count, 0);
    auto edge = [&](std::size_t a, std::size_t b) {
        edges[a].push_back(b);
        ++incoming[b];
    };
    // The agreed order is a chain, and the sides add their neighbour pairs unless both keys are
    // common, since such a pair could bring back the order that lost. With base [a, b], ours [a,
    // x, b] and theirs [a, y, b], both x and y must stand between a and b, and the text order
    // makes it a, x, y, b.
    for (std::size_t i = 1; i < agreed.size(); ++i) edge(agreed[i - 1], agreed[i]);
    for (const Ids* side : {&c, &d})
        for (std::size_t i = 1; i < side->size(); ++i)
            if (!(common[(*side)[i - 1]] && common[(*side)[i]])) edge((*side)[i - 1], (*side)[i]);
    // std::priority_queue keeps its greatest element on top, so the comparison is turned round to
    // bring up the smallest text.
    auto later = [&](std::size_t a, std::size_t b) { return text_order::compareCodePoints(texts[a], texts[b]) > 0; };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> ready(later);
    for (std::size_t k : kept)
        if (incoming[k] == 0) ready.push(k);
    Ids placed;
    while (!ready.empty()) {
        std::size_t k = ready.top();
        ready.pop();
        placed.push_back(k);
        for (std::size_t next : edges[k])
            if (--incoming[next] == 0) ready.push(next);
    }
    // Keys in a cycle never become ready. With base [a, b], ours [b, a] and theirs [a, y, b], the
    // agreed order puts b before a, but theirs puts a before y and y before b, so nothing is
    // placed and the step fails.
    if (placed.size() < kept.size()) return out;
    out.ok = true;
    out.order = placed;
    return out;
}

// Follows the chosen side and puts a key it lacks right after that key's predecessor on its own
// side, or at the front when it has none. Taking ours [a, b] with theirs [x, a, y, b] gives x, a,
// y, b. A take other than "ours" or "theirs" means the base, which must then be present.
Ids sideOrder(const std::string& take, const Ids* base, const Ids& ours, const Ids& theirs,
              const std::vector<char>& keptFlags) {
    const Ids* first = take == "ours" ? &ours : take == "theirs" ? &theirs : base;
    const std::size_t count = keptFlags.size();
    // The order as a linked list over the ids, so that a key goes in right after its predecessor at once.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> next(count, none);
    std::vector<char> placed(count, 0);
    std::size_t head = none, tail = none;
    for (std::size_t k : filter(*first, keptFlags)) {
        (tail == none ? head : next[tail]) = k;
        tail = k;
        placed[k] = 1;
    }
    // When two sides bring different keys after the same predecessor, the side visited later ends
    // up nearer to it: base [a] with ours [a, x] and theirs [a, y] gives a, y, x.
    for (const Ids* side : {&ours, &theirs, base}) {
        if (!side || side == first) continue;
        Ids ks = filter(*side, keptFlags);
        for (std::size_t i = 0; i < ks.size(); ++i) {
            const std::size_t k = ks[i];
            if (placed[k]) continue;
            placed[k] = 1;
            // From the second turn on the predecessor is already in the list, placed before or by
            // the previous turn, so no search is needed.
            if (i > 0 && placed[ks[i - 1]] && ks[i - 1] != k) {
                next[k] = next[ks[i - 1]];
                next[ks[i - 1]] = k;
            } else {
                next[k] = head;
                head = k;
            }
        }
    }
    Ids order;
    for (std::size_t k = head; k != none; k = next[k]) order.push_back(k);
    return order;
}

// Builds what a conflict record shows for a side: the key nodes of its kept members in its own
// order, not their values. `ids` must run parallel to `members`.
Value operand(const std::vector<MemberKey>* members, const Ids* ids, const std::vector<char>& keptFlags) {
    if (!members) return f_dm_absent();
    List nodes;
    for (std::size_t i = 0; i < members->size(); ++i)
        if (keptFlags[(*ids)[i]]) nodes.push_back((*members)[i].node);
    return node::seq(std::move(nodes));
}

// The first side present when every present side holds the same key texts in the same order;
// null otherwise.
const std::vector<MemberKey>* sameKeys(const std::vector<MemberKey>* const (&sides)[3]) {
    const std::vector<MemberKey>* first = nullptr;
    for (const std::vector<MemberKey>* side : sides) {
        if (!side) continue;
        if (!first) {
            first = side;
            continue;
        }
        if (side->size() != first->size()) return nullptr;
        for (std::size_t i = 0; i < side->size(); ++i)
            if ((*side)[i].text != (*first)[i].text) return nullptr;
    }
    return first;
}

}  // namespace

// Members are merged before the order because a key takes part in the order only if its merged
// value is present. Each key vector must match the items of its seq node place by place, since a
// key's position is used to fetch the item. A null `base` means there is no base to compare with.
Value f_dm_merge_sequence(MergeState& s, const std::vector<MemberKey>* base, const Value& baseSeq,
                          const std::vector<MemberKey>& ours, const Value& oursSeq, const std::vector<MemberKey>& theirs,
                          const Value& theirsSeq, const List& path, const std::string& pathText, const List& policies,
                          const Scheme& scheme) {
    // The joint order: base's keys, then ours' new ones, then theirs' new ones; each side as ids.
    const std::vector<MemberKey>* sides[3] = {base, &ours, &theirs};
    const Value* seqs[3] = {&baseSeq, &oursSeq, &theirsSeq};
    // These are views of the key texts in the callers' vectors, which must stay unchanged during
    // the call.
    std::vector<std::string_view> texts;
    Ids sideIds[3];
    std::optional<TextIndex> idOf;  // the members' numbers by key text
    // With base [a, b], ours [b, c] and theirs [d, a], the ids are a 0, b 1, c 2 and d 3, and the
    // sides become 0 1, 1 2 and 3 0.
    auto numberAll = [&] {
        // Sized once for every key of the three sides: a large sequence is not rehashed on the way.
        std::size_t keys = 0;
        for (const std::vector<MemberKey>* side : sides)
            if (side) keys += side->size();
        idOf.emplace(keys);
        texts.reserve(keys);
        for (int side = 0; side < 3; ++side) {
            if (!sides[side]) continue;
            sideIds[side].reserve(sides[side]->size());
            for (const MemberKey& m : *sides[side]) {
                const auto [number, fresh] = idOf->insert(m.text);  // numbered as `texts` grows
                if (fresh) texts.push_back(m.text);
                sideIds[side].push_back(number);
            }
        }
    };
    if (const std::vector<MemberKey>* first = sameKeys(sides)) {
        // Every side holds the same keys in the same order: the joint order is theirs, each side's
        // ids run 0, 1, 2 ..., and nothing needs numbering by text.
        texts.reserve(first->size());
        for (const MemberKey& m : *first) texts.push_back(m.text);
        for (int side = 0; side < 3; ++side) {
            if (!sides[side]) continue;
            sideIds[side].resize(first->size());
            for (std::size_t i = 0; i < first->size(); ++i) sideIds[side][i] = i;
        }
    } else {
        numberAll();
    }
    const std::size_t count = texts.size();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> positions[3];
    for (int side = 0; side < 3; ++side) {
        // This is the inverse of sideIds: the place of an id on this side, or `none` when the side
        // lacks it.
        positions[side].assign(count, none);
        for (std::size_t i = 0; i < sideIds[side].size(); ++i) positions[side][sideIds[side][i]] = i;
    }
    std::vector<Value> values(count);
    std::vector<char> hasValue(count, 0);
    Ids kept;
    bool unsettled = false;
    Value sequenceText = Value::text(pathText);
    List child = path;
    // The spare last step is overwritten for a member that goes through f_dm_merge, which saves
    // copying the whole path for it.
    child.emplace_back();
    for (std::size_t k = 0; k < count; ++k) {
        const Value* member[3] = {nullptr, nullptr, nullptr};
        int named = 0;  // the side whose key names the member: theirs', else ours', else base's
        for (int side = 0; side < 3; ++side) {
            const std::size_t pos = positions[side][k];
            if (pos == none) continue;
            member[side] = &seqItems(*seqs[side])[pos];
            named = side;
        }
        // A member that is the very same list on every side is its own merge, as the value merge
        // would find after its depth test (below the subjects, which it would choose at depth 1),
        // without a path text made for it.
        const bool one = child.size() != 1 && static_cast<std::int64_t>(child.size()) <= s.limits.depth &&
                         member[1] && member[2] && member[1]->isList() &&
                         member[1]->identity() == member[2]->identity() &&
                         (s.twoWay || (member[0] && member[0]->identity() == member[1]->identity()));
        Value merged;
        if (one) {
            merged = *member[1];
        } else {
            // A side without the member passes the absent value, so additions and deletions show
            // as such. The parents list is empty, so a derived row that asks for a parent's field
            // does not match the member itself. The identity lets f_dm_conflict refuse a custom
            // value that changes the key.
            Value v[3];
            for (int side = 0; side < 3; ++side) v[side] = member[side] ? *member[side] : f_dm_absent();
            child.back() = (*sides[named])[positions[named][k]].node;
            merged = f_dm_merge(s, v[0], v[1], v[2], child, f_dm_segment_text(pathText, child.back()), policies,
                                sequenceText, {}, MemberIdentity{true, scheme, std::string(texts[k])});
        }
        // This tests the member's own value: a map merged with an open field inside comes back as
        // a map and does not hold up the order.
        if (f_dm_is_open(merged)) unsettled = true;
        // An open member gets a value but stays out of `kept`; an absent one has been deleted and
        // gets neither.
        if (f_dm_is_open(merged) || !f_dm_is_absent(merged)) {
            if (!f_dm_is_open(merged)) kept.push_back(k);
            values[k] = merged;
            hasValue[k] = 1;
        }
    }
    auto inOrder = [&](const Ids& order) {
        List items;
        items.reserve(order.size());
        for (std::size_t k : order) items.push_back(values[k]);
        return node::seq(std::move(items));
    };
    // An open member may still turn out absent, which would change the set to be ordered, so no
    // order is decided yet. The members come back in joint order, with open markers in their
    // places.
    if (unsettled) {
        s.deferred.push_back(Value::list(f_dm_document_path(s, path, pathText).path));
        Ids all;
        for (std::size_t k = 0; k < count; ++k)
            if (hasValue[k]) all.push_back(k);
        return inOrder(all);
    }
    const Ids* baseIds = base ? &sideIds[0] : nullptr;
    const std::vector<char> keptFlags = flagsOf(kept, count);
    Outcome outcome = orderStep(baseIds, sideIds[1], sideIds[2], kept, keptFlags, texts);
    if (outcome.ok) {
        // "base" stands for an order with no change to report, either because the common keys kept
        // the base's order or because there is no base.
        if (outcome.side != "base") f_dm_automatic(s, path, pathText, outcome.side);
        return inOrder(outcome.order);
    }
    DocumentPath d = f_dm_document_path(s, path, pathText);
    // The lookup marks the choice as taken, and that holds even if the choice is refused below.
    std::string id = "order:" + d.text;
    if (Value choice = f_dm_decision(s, id); !choice.isNull()) {
        std::string take(at(choice, 1).asText());
        if (take == "custom") {
            const Value& v = at(choice, 2);
            // A value that is not a seq, or a text or int item within it, spoils the whole order;
            // nothing later sets `valid` back to true.
            bool valid = isKind(v, "seq");
            std::vector<std::string> named;
            if (valid)
                for (const Value& item : seqItems(v)) {
                    if (isKind(item, "text") || isKind(item, "int")) {
                        valid = false;
                        continue;
                    }
                    named.push_back(f_dm_segment_key(item));
                }
            // Valid: every kept key exactly once and nothing else.
            Ids order;
            std::vector<char> seen(count, 0);
            // With a, b and c kept, [a, b] fails on the count here, and [a, a, b] fails in the
            // loop at the second a.
            valid = valid && named.size() == kept.size();
            for (const std::string& key : named) {
                if (!valid) break;
                if (!idOf) {
                    // The same keys on every side: a key's number is its place in `texts`.
                    idOf.emplace(texts.size());
                    for (std::string_view text : texts) idOf->insert(text);
                }
                const std::size_t found = idOf->find(key);
                // kNone has to be tested first, because it is not an index into the flags.
                valid = found != TextIndex::kNone && keptFlags[found] && !seen[found];
                if (valid) {
                    seen[found] = 1;
                    order.push_back(found);
                }
            }
            // A refused choice still yields a sequence, in joint order, and the refusal is
            // recorded beside it.
            if (!valid) {
                f_dm_refuse(s, "order-invalid", Value::text(id));
                return inOrder(kept);
            }
            return inOrder(order);
        }
        if (take == "base" && !base) {
            f_dm_refuse(s, "choice-unavailable", Value::text(id));
            return inOrder(kept);
        }
        return inOrder(sideOrder(take, baseIds, sideIds[1], sideIds[2], keptFlags));
    }
    // The test comes before the push, so the list does not grow past the limit here; reaching it
    // stops the merge.
    if (static_cast<std::int64_t>(s.conflicts.size()) >= s.limits.conflicts) fail("merge conflict limit exceeded");
    s.conflicts.push_back(Value::list({Value::text(id), Value::text("order"), Value::list(std::move(d.path)),
                                       Value::text(d.text),
                                       f_dm_axis_operand(s, path, operand(base, baseIds, keptFlags)),
                                       f_dm_axis_operand(s, path, operand(&ours, &sideIds[1], keptFlags)),
                                       f_dm_axis_operand(s, path, operand(&theirs, &sideIds[2], keptFlags)),
                                       sequenceText}));
    // The whole sequence is open, so the merged member values are not returned here.
    return f_dm_open();
}

}  // namespace programs::merge
