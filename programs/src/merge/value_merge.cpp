/*
 * Decides the merged value for one path and works down through annotations, maps and keyed
 * sequences. f_dm_merge takes a side that alone changed, then applies the derived and text rules,
 * then recurses; what remains goes to f_dm_conflict, which answers from a stored choice or records
 * the conflict and returns the open marker. Values travel as results, while automatic steps, stale
 * paths, conflicts and used choices gather in the shared MergeState. A choice is used up by the
 * first conflict that takes it, so the order of the walk matters when conflicts share an id.
 */
#include <algorithm>
#include <string_view>

#include "programs/codec/codec.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "axis.hpp"

namespace programs::merge {

Value f_dm_open() { return Value::list({Value::text("open")}); }
bool f_dm_is_open(const Value& n) { return kind(n) == "open"; }

// Without a base it cannot be said which side changed, so a two-way merge records no automatic
// steps.
void f_dm_automatic(MergeState& s, const List& path, const std::string& text, std::string_view from) {
    if (s.twoWay) return;
    DocumentPath d = f_dm_document_path(s, path, text);
    s.automatic.push_back(Value::list({Value::list(std::move(d.path)), Value::text(d.text), Value::text(from)}));
}

namespace {

// The first test that holds names the kind. The word becomes the front part of the conflict id, so
// a stored choice is found only under the same kind.
std::string changeKind(const MergeState& s, const Value& b, const Value& o, const Value& t) {
    if (s.twoWay) return "difference";
    if (f_dm_is_absent(b)) return "addition";
    if (f_dm_is_absent(o) || f_dm_is_absent(t)) return "deletion";
    if (f_dm_is_tag(b, "70101") && f_dm_is_tag(o, "70101") && f_dm_is_tag(t, "70101")) return "annotation";
    return "replacement";
}

Value annotationsOf(const Value& n) { return at(seqItems(at(n, 2)), 0); }
// Item 0 of the tagged content holds the annotations and item 1 the annotated value; an absent
// side has no content to open and is passed through.
Value innerOrAbsent(const Value& n) { return f_dm_is_absent(n) ? n : at(seqItems(at(n, 2)), 1); }

bool allKind(const MergeState& s, std::string_view k, const Value& b, const Value& o, const Value& t) {
    if (kind(o) != k || kind(t) != k) return false;
    return s.twoWay || kind(b) == k;
}

// The annotations must be the same on all sides, because f_dm_merge puts ours' annotations around
// the merged inner value and a difference would be lost.
bool allAnnotated(const MergeState& s, const Value& b, const Value& o, const Value& t) {
    if (!f_dm_is_tag(o, "70101") || !f_dm_is_tag(t, "70101")) return false;
    if (!f_dp_same(annotationsOf(o), annotationsOf(t))) return false;
    if (s.twoWay) return true;
    return f_dm_is_tag(b, "70101") && f_dp_same(annotationsOf(b), annotationsOf(o));
}

}  // namespace

Value f_dm_decision(MergeState& s, const std::string& id) {
    // The index is rebuilt when the number of choices differs from the number it was made for.
    // Size is the sole signal, so a record must not be given another id in place.
    if (s.choicesIndexed != s.choices.size()) {
        s.choicesById.clear();
        for (std::size_t i = 0; i < s.choices.size(); ++i)
            s.choicesById[std::string(at(s.choices[i], 0).asText())].push_back(i);
        s.choicesIndexed = s.choices.size();
    }
    auto found = s.choicesById.find(id);
    if (found == s.choicesById.end()) return Value();
    for (std::size_t i : found->second) {
        const Value& choice = s.choices[i];
        if (at(choice, 3).asBool()) continue;
        // The mark goes into the record itself. With two choices for one id, the first conflict
        // takes the first and the next conflict takes the second.
        r_put(choice, Value::integer(3), Value::boolean(true));
        s.usedChoices.push_back(choice);
        return choice;
    }
    return Value();
}

// Returns the chosen value, or the open marker when there is no usable choice. A chosen side may
// be absent, and the map and sequence merges then drop the entry.
Value f_dm_conflict(MergeState& s, const std::string& k, const Value& b, const Value& o, const Value& t,
               const List& path, const std::string& text, const Value& sequenceText,
               const MemberIdentity& identity) {
    const std::optional<std::string> element = f_dm_axis_member(s, path);
    DocumentPath d = f_dm_document_path(s, path, text);
    std::string id = k + ":" + d.text;
    if (Value choice = f_dm_decision(s, id); !choice.isNull()) {
        std::string_view take = at(choice, 1).asText();
        // This must stand before the plain custom case, which would return an axis member's value
        // without passing it through f_dm_identity_entry.
        if (take == "custom" && element)
            return f_dm_identity_entry(*element, at(choice, 2));
        if (take == "ours") return o;
        if (take == "theirs") return t;
        if (take == "custom") {
            const Value& v = at(choice, 2);
            // A sequence member is held by its key, so a custom value must give the same key under
            // the scheme. One that does not is refused and the member stays open, though the
            // choice has been used up.
            if (!identity.present) return v;
            MemberKey key;
            if (f_dm_member_key(v, identity.scheme, key) && key.text == identity.key) return v;
            f_dm_refuse(s, "identity-changed", Value::text(id));
            return f_dm_open();
        }
        // What remains is a choice of the base, which a two-way merge cannot offer.
        if (s.twoWay) {
            f_dm_refuse(s, "choice-unavailable", Value::text(id));
            return f_dm_open();
        }
        return b;
    }
    if (static_cast<std::int64_t>(s.conflicts.size()) >= s.limits.conflicts) fail("merge conflict limit exceeded");
    // An axis member is shown by its inner value, without the annotations around it.
    auto shown = [&](const Value& n) { return element ? innerOrAbsent(n) : n; };
    s.conflicts.push_back(Value::list({Value::text(id), Value::text(k), Value::list(std::move(d.path)),
                                       Value::text(d.text), shown(b), shown(o), shown(t), sequenceText}));
    return f_dm_open();
}

// Walks the union of the keys in the byte order of their encodings, which is also the order of the
// result. For base {a, b}, ours {a, c} and theirs {a}, the sorted rows are a, a, a, b, c, and
// three merges follow.
Value f_dm_merge_map(MergeState& s, const Value& b, const Value& o, const Value& t, const List& path,
                     const std::string& text, const List& policies, const Value& sequenceText) {
    std::vector<SortedRow> sides[3] = {f_dm_sorted_pairs(b), f_dm_sorted_pairs(o), f_dm_sorted_pairs(t)};
    std::vector<SortedRow> all;
    for (auto& side : sides) all.insert(all.end(), side.begin(), side.end());
    std::stable_sort(all.begin(), all.end(), [](const SortedRow& x, const SortedRow& y) {
        return text_order::compareBytes(x.keyEncoding.asBytes(), y.keyEncoding.asBytes()) < 0;
    });
    // The cursors advance along the sorted sides as the keys rise, so the loop must keep to sorted
    // order and handle a repeated key once.
    std::size_t cursors[3] = {0, 0, 0};
    List entries;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i].keyEncoding.asBytes() == all[i - 1].keyEncoding.asBytes()) continue;
        Value values[3];
        for (int side = 0; side < 3; ++side) values[side] = f_dm_take(sides[side], cursors[side], all[i].keyEncoding);
        List child = path;
        child.push_back(node::text(textOf(all[i].key)));
        std::string childText = f_dp_key_path(text, textOf(all[i].key));
        Value merged = f_dm_merge(s, values[0], values[1], values[2], child, childText, policies, sequenceText, {b, o, t});
        // An absent result is a deletion and leaves no pair, while an open marker stays in as the
        // value of its key.
        if (!f_dm_is_absent(merged)) entries.push_back(node::pair(all[i].key, merged));
    }
    return node::map(std::move(entries));
}

namespace {

// The keyed members of a side that another side's keying may take items from.
struct KeyedSide {
    // Both pointers refer to storage held elsewhere, so the seq node and the key vector must
    // outlive this record.
    const List* items = nullptr;
    const std::vector<MemberKey>* keys = nullptr;
    std::string by;  // the scheme word that keyed it: "identifier", "reference" or "field"
    std::string field;
};

// Keyed members under one scheme (not "auto"), or false. An item that is the very list `like`
// keyed at the same place under this scheme has the key it had there: a side that kept most of
// another's members is not read again, and when its keys are the other's, they are distinct.
bool keyedBy(const List& items, const Scheme& scheme, std::vector<MemberKey>& out, const KeyedSide* like) {
    // Keys read in another way cannot be reused. Under "auto" this happens when the base fell back
    // to references while ours is still tried by identifiers.
    if (like && (like->by != scheme.word || like->field != scheme.field)) like = nullptr;
    out.clear();
    out.reserve(items.size());
    bool same = like && like->keys->size() == items.size();  // the keys so far are like's, place by place
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i];
        if (like && i < like->items->size() && item.isList() && item.identity() == (*like->items)[i].identity()) {
            out.push_back((*like->keys)[i]);
            continue;
        }
        MemberKey k;
        if (!f_dm_member_key(item, scheme, k)) return false;
        // Once `same` is false the rest is not evaluated, which guards the index when `like` is
        // null or has another number of keys.
        same = same && k.text == (*like->keys)[i].text;
        out.push_back(std::move(k));
    }
    if (same) return true;
    // A repeated key would leave two members that cannot be told apart, so it makes the keying
    // fail.
    TextIndex seen(out.size());
    for (const MemberKey& k : out)
        if (!seen.insert(k.text).second) return false;
    return true;
}

// Keyed members of a sequence under a scheme, or false; `side` tells a later side what keyed it.
bool keyed(const MergeState& s, const Value& seqNode, const Scheme& scheme, std::vector<MemberKey>& out,
           KeyedSide& side, const KeyedSide* like = nullptr) {
    const List& items = seqItems(seqNode);
    // Too many members stop the merge outright, unlike a failed keying, which f_dm_merge turns
    // into a conflict.
    if (static_cast<std::int64_t>(items.size()) > s.limits.members) fail("merge member limit exceeded");
    side = {&items, &out, scheme.word, scheme.field};
    if (scheme.word != "auto") return keyedBy(items, scheme, out, like);
    // With "auto" a side is keyed by identifiers throughout or else by references throughout, not
    // by a mixture. keyedBy clears `out` first, so a broken-off first try leaves nothing behind.
    side.by = "identifier";
    if (keyedBy(items, {"identifier", ""}, out, like)) return true;
    side.by = "reference";
    return keyedBy(items, {"reference", ""}, out, like);
}

}  // namespace

bool f_dm_keyed(const MergeState& s, const Value& seq, const Scheme& scheme, std::vector<MemberKey>& out,
                const Value* likeSeq) {
    std::vector<MemberKey> likeKeys;
    KeyedSide like, side;
    // If the other sequence cannot be keyed, its keys may be incomplete or repeated, so `seq` is
    // read without them.
    const bool liked = likeSeq && keyed(s, *likeSeq, scheme, likeKeys, like);
    return keyed(s, seq, scheme, out, side, liked ? &like : nullptr);
}

namespace {

// One member with an identifier on one side is enough for f_dm_merge to call a failed "auto"
// keying "identity" and not "replacement".
bool anyIdentifier(std::initializer_list<const Value*> nodes) {
    for (const Value* n : nodes) {
        if (!isKind(*n, "seq")) continue;
        for (const Value& item : seqItems(*n)) {
            bool any = false;
            f_dm_each_identifier(item, [&](const Value&, std::string_view) { any = true; });
            if (any) return true;
        }
    }
    return false;
}

}  // namespace

Value f_dm_merge(MergeState& s, const Value& b, const Value& o, const Value& t, const List& path,
                 const std::string& text, const List& given, const Value& sequenceText, const List& parents,
                 const MemberIdentity& identity) {
    if (s.limits.depth < static_cast<std::int64_t>(path.size())) fail("merge depth limit exceeded");
    // A path of one step is a subject. Its records are picked here from the full list and handed
    // down as `given`, so deeper calls do not narrow them again.
    const List subject = path.size() == 1 ? f_dm_subject_policies(s.policies, {o, t, b}) : List{};
    const List& policies = path.size() == 1 ? subject : given;  // no copy below the subjects
    if (s.twoWay) {
        if (f_dm_same(o, t)) return o;
    } else {
        // Equality is settled before the rules, so a change on one side is taken even where a path
        // is derived or atomic. The side taken may be absent, which is how a deletion passes
        // through.
        const SameThree same = f_dm_same_three(b, o, t);
        if (same.oursTheirs) {
            if (!same.baseOurs) f_dm_automatic(s, path, text, "both");
            return o;
        }
        if (same.baseOurs) {
            f_dm_automatic(s, path, text, "theirs");
            return t;
        }
        if (same.baseTheirs) {
            f_dm_automatic(s, path, text, "ours");
            return o;
        }
    }
    if (!s.twoWay && !path.empty()) {
        // At this point both sides changed the value in different ways. For a derived value ours
        // is kept without a conflict, and the path is listed as stale.
        if (f_dm_derived(policies, path, parents)) {
            s.stale.push_back(Value::list(f_dm_document_path(s, path, text).path));
            return o;
        }
        // Hunks need a text on all three sides; two different texts added without a base text go
        // on to the conflict at the end.
        if (isWord(f_dm_rule(policies, path, 3, Value::text("whole")), "hunks") && isKind(b, "text") &&
            isKind(o, "text") && isKind(t, "text"))
            return f_dm_text_merge(s, b, o, t, path, text, sequenceText);
    }
    if (allAnnotated(s, b, o, t)) {
        // Annotations add no step, so the path stays the same; the recursion ends because each
        // call strips one layer.
        Value inner = f_dm_merge(s, innerOrAbsent(b), innerOrAbsent(o), innerOrAbsent(t), path, text, policies,
                                 sequenceText, parents);
        // A bare result keeps an open or absent value visible to the callers' tests, which would
        // not see it inside a tag.
        if (f_dm_is_open(inner) || f_dm_is_absent(inner)) return inner;
        return node::tagged("70101", node::seq({annotationsOf(o), inner}));
    }
    if (allKind(s, "map", b, o, t) && f_dm_text_keys(b, o, t)) {
        if (!path.empty()) {
            // The axis merge is tried first; when it returns false, the maps are merged key by
            // key.
            Value rule = f_dm_rule(policies, path, 4, Value());
            Value merged;
            if (!rule.isNull() && f_dm_axis_merge(s, b, o, t, path, text, policies, sequenceText, rule, merged))
                return merged;
        }
        return f_dm_merge_map(s, b, o, t, path, text, policies, sequenceText);
    }
    if (allKind(s, "seq", b, o, t)) {
        // The root is above the subjects and has no rule of its own, so it falls to "auto".
        Value rule = path.empty() ? Value::text("auto") : f_dm_rule(policies, path, 1, Value::text("auto"));
        if (isWord(rule, "atomic"))
            return f_dm_conflict(s, changeKind(s, b, o, t), b, o, t, path, text, sequenceText, identity);
        // A rule that is not a text is read as a list whose item 1 names the field.
        Scheme scheme = rule.isText() ? Scheme{std::string(rule.asText()), ""}
                                      : Scheme{"field", std::string(at(rule, 1).asText())};
        std::vector<MemberKey> kb, ko, kt;
        KeyedSide sb, so, st;
        // The base is keyed first because ours and theirs may take keys from it; in a two-way
        // merge theirs takes them from ours. The chain stops at the first failure, so a side is
        // not lent to a later one unless its own keying succeeded.
        bool all = (s.twoWay || keyed(s, b, scheme, kb, sb)) && keyed(s, o, scheme, ko, so, s.twoWay ? nullptr : &sb) &&
                   keyed(s, t, scheme, kt, st, s.twoWay ? &so : &sb);
        if (all) return f_dm_merge_sequence(s, s.twoWay ? nullptr : &kb, b, ko, o, kt, t, path, text, policies, scheme);
        std::string k = s.twoWay                                              ? "difference"
                        : scheme.word != "auto" || anyIdentifier({&b, &o, &t}) ? "identity"
                                                                                : "replacement";
        return f_dm_conflict(s, k, b, o, t, path, text, sequenceText, identity);
    }
    // This takes what cannot be entered: values of different kinds, plain values, and maps for
    // which f_dm_text_keys is false.
    return f_dm_conflict(s, changeKind(s, b, o, t), b, o, t, path, text, sequenceText, identity);
}

}  // namespace programs::merge
