#include <algorithm>
#include <map>
#include <queue>
#include <set>

#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "axis.hpp"

namespace programs::merge {

namespace {

using Keys = std::vector<std::string>;

Keys textsOf(const std::vector<MemberKey>& members) {
    Keys out;
    for (const MemberKey& m : members) out.push_back(m.text);
    return out;
}

using KeySet = std::set<std::string>;

KeySet setOf(const Keys& keys) { return KeySet(keys.begin(), keys.end()); }

Keys filter(const Keys& keys, const KeySet& kept) {
    Keys out;
    for (const std::string& k : keys)
        if (kept.count(k)) out.push_back(k);
    return out;
}


struct Outcome {
    bool ok = false;
    Keys order;
    std::string side;
};

Outcome orderStep(const Keys* base, const Keys& ours, const Keys& theirs, const Keys& kept) {
    const KeySet keptSet = setOf(kept);
    Keys c = filter(ours, keptSet), d = filter(theirs, keptSet), sb = base ? filter(*base, keptSet) : Keys{};
    const KeySet dSet = setOf(d), bSet = setOf(sb);
    KeySet common;
    for (const std::string& k : c)
        if (dSet.count(k) && (!base || bSet.count(k))) common.insert(k);
    Keys oc = filter(c, common), tc = filter(d, common), bc = base ? filter(sb, common) : Keys{};
    Outcome out;
    Keys agreed;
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
    if (agreed.size() == kept.size()) {
        out.ok = true;
        out.order = agreed;
        return out;
    }
    // Place the other kept keys by precedence, the smallest ready key text first.
    std::map<std::string, std::vector<std::string>> edges;
    std::map<std::string, std::size_t> incoming;
    for (const std::string& k : kept) incoming[k] = 0;
    auto edge = [&](const std::string& a, const std::string& b) {
        edges[a].push_back(b);
        ++incoming[b];
    };
    for (std::size_t i = 1; i < agreed.size(); ++i) edge(agreed[i - 1], agreed[i]);
    for (const Keys* side : {&c, &d})
        for (std::size_t i = 1; i < side->size(); ++i)
            if (!(common.count((*side)[i - 1]) && common.count((*side)[i]))) edge((*side)[i - 1], (*side)[i]);
    auto later = [](const std::string& a, const std::string& b) { return text_order::compareCodePoints(a, b) > 0; };
    std::priority_queue<std::string, std::vector<std::string>, decltype(later)> ready(later);
    for (auto& [k, n] : incoming)
        if (n == 0) ready.push(k);
    Keys placed;
    while (!ready.empty()) {
        std::string k = ready.top();
        ready.pop();
        placed.push_back(k);
        for (const std::string& next : edges[k])
            if (--incoming[next] == 0) ready.push(next);
    }
    if (placed.size() < kept.size()) return out;
    out.ok = true;
    out.order = placed;
    return out;
}

Keys sideOrder(const std::string& take, const Keys* base, const Keys& ours, const Keys& theirs, const Keys& kept) {
    const Keys* first = take == "ours" ? &ours : take == "theirs" ? &theirs : base;
    const KeySet keptSet = setOf(kept);
    Keys order = filter(*first, keptSet);
    KeySet placed = setOf(order);
    for (const Keys* side : {&ours, &theirs, base}) {
        if (!side || side == first) continue;
        Keys ks = filter(*side, keptSet);
        for (std::size_t i = 0; i < ks.size(); ++i) {
            if (placed.count(ks[i])) continue;
            placed.insert(ks[i]);
            auto pred = i > 0 ? std::find(order.begin(), order.end(), ks[i - 1]) : order.end();
            if (pred == order.end()) order.insert(order.begin(), ks[i]);
            else order.insert(pred + 1, ks[i]);
        }
    }
    return order;
}

Value operand(const std::vector<MemberKey>* members, const Keys& kept) {
    if (!members) return f_dm_absent();
    const KeySet keptSet = setOf(kept);
    List nodes;
    for (const MemberKey& m : *members)
        if (keptSet.count(m.text)) nodes.push_back(m.node);
    return node::seq(std::move(nodes));
}

}  // namespace

Value f_dm_merge_sequence(MergeState& s, const std::vector<MemberKey>* base, const Value& baseSeq,
                          const std::vector<MemberKey>& ours, const Value& oursSeq, const std::vector<MemberKey>& theirs,
                          const Value& theirsSeq, const List& path, const std::string& pathText, const List& policies,
                          const Scheme& scheme) {
    Keys bk = base ? textsOf(*base) : Keys{}, ok = textsOf(ours), tk = textsOf(theirs);
    Keys joint = bk;
    KeySet seen = setOf(bk);
    for (const Keys* side : {&ok, &tk})
        for (const std::string& k : *side)
            if (seen.insert(k).second) joint.push_back(k);
    std::map<std::string, Value> values;
    Keys kept;
    bool unsettled = false;
    const std::vector<MemberKey>* sides[3] = {base, &ours, &theirs};
    const Value* seqs[3] = {&baseSeq, &oursSeq, &theirsSeq};
    Value sequenceText = Value::text(pathText);
    std::map<std::string, std::size_t> positions[3];
    for (int side = 0; side < 3; ++side)
        if (sides[side])
            for (std::size_t i = 0; i < sides[side]->size(); ++i) positions[side][(*sides[side])[i].text] = i;
    for (const std::string& k : joint) {
        Value v[3];
        Value keyNode;
        for (int side = 0; side < 3; ++side) {
            v[side] = f_dm_absent();
            auto found = positions[side].find(k);
            if (found == positions[side].end()) continue;
            v[side] = seqItems(*seqs[side])[found->second];
            keyNode = (*sides[side])[found->second].node;
        }
        List child = path;
        child.push_back(keyNode);
        Value merged = f_dm_merge(s, v[0], v[1], v[2], child, f_dm_segment_text(pathText, keyNode), policies,
                                  sequenceText, {}, MemberIdentity{true, scheme, k});
        if (f_dm_is_open(merged)) unsettled = true;
        if (f_dm_is_open(merged) || !f_dm_is_absent(merged)) {
            if (!f_dm_is_open(merged)) kept.push_back(k);
            values[k] = merged;
        }
    }
    auto inOrder = [&](const Keys& order) {
        List items;
        for (const std::string& k : order) items.push_back(values[k]);
        return node::seq(std::move(items));
    };
    if (unsettled) {
        s.deferred.push_back(Value::list(f_dm_document_path(s, path, pathText).path));
        Keys all;
        for (const std::string& k : joint)
            if (values.count(k)) all.push_back(k);
        return inOrder(all);
    }
    Outcome outcome = orderStep(base ? &bk : nullptr, ok, tk, kept);
    if (outcome.ok) {
        if (outcome.side != "base") f_dm_automatic(s, path, pathText, outcome.side);
        return inOrder(outcome.order);
    }
    DocumentPath d = f_dm_document_path(s, path, pathText);
    std::string id = "order:" + d.text;
    for (const Value& choice : s.choices) {
        if (at(choice, 0).asText() != id || at(choice, 3).asBool()) continue;
        r_put(choice, Value::integer(3), Value::boolean(true));
        s.usedChoices.push_back(choice);
        std::string take(at(choice, 1).asText());
        if (take == "custom") {
            const Value& v = at(choice, 2);
            bool valid = isKind(v, "seq");
            Keys order;
            if (valid)
                for (const Value& item : seqItems(v)) {
                    if (isKind(item, "text") || isKind(item, "int")) {
                        valid = false;
                        continue;
                    }
                    order.push_back(f_dm_segment_key(item));
                }
            Keys sorted = order, keptSorted = kept;
            std::sort(sorted.begin(), sorted.end());
            std::sort(keptSorted.begin(), keptSorted.end());
            if (!valid || sorted != keptSorted) {
                f_dm_refuse(s, "order-invalid", Value::text(id));
                return inOrder(kept);
            }
            return inOrder(order);
        }
        if (take == "base" && !base) {
            f_dm_refuse(s, "choice-unavailable", Value::text(id));
            return inOrder(kept);
        }
        return inOrder(sideOrder(take, base ? &bk : nullptr, ok, tk, kept));
    }
    if (static_cast<std::int64_t>(s.conflicts.size()) >= s.limits.conflicts) fail("merge conflict limit exceeded");
    s.conflicts.push_back(Value::list({Value::text(id), Value::text("order"), Value::list(std::move(d.path)),
                                       Value::text(d.text), f_dm_axis_operand(s, path, operand(base, kept)),
                                       f_dm_axis_operand(s, path, operand(&ours, kept)),
                                       f_dm_axis_operand(s, path, operand(&theirs, kept)), sequenceText}));
    return f_dm_open();
}

}  // namespace programs::merge
