/*
 * Runs f_dm_merge on short sequences whose members carry identifiers and checks the merged order,
 * the records left in the MergeState, or the refusal of a choice. The small cases go through
 * merge(), which boils the state down to two strings. The cases about shared nodes run the same
 * merge twice, once on values that hold the very same member lists and once on deep copies, and
 * demand equal text from both. A MergeState collects the records of one merge, so each run starts
 * with a fresh one, with twoWay set to match an absent base.
 */
#include <gtest/gtest.h>

#include "builders.hpp"
#include "merge/state.hpp"

namespace programs::merge::testing {
namespace {

// An empty v means the id doubles as the content, so item("a") and item("a", "a2") are the same
// member with different text. An empty text can't be asked for this way.
Value item(std::string id, std::string v = "") { return Ann({Id(id)}, T(v.empty() ? id : v)); }
Value seqOf(std::vector<std::string> ids) {
    List items;
    for (auto& i : ids) items.push_back(item(i));
    return S(items);
}

// The merged order as "a b c", or "order conflict", with the automatic froms.
struct Result {
    // Identifiers joined by single spaces when the merge closes. It can also hold "open" or the
    // shown list of refusals.
    std::string order;
    // Each word is followed by a space, so one record taken from ours reads "ours " in the
    // expected values.
    std::string automatic;
};

Result merge(Value base, Value ours, Value theirs, List choices = {}) {
    MergeState s;
    // The flag has to agree with the base passed below, as the merge is told separately that it
    // has two sides.
    s.twoWay = f_dm_is_absent(base);
    s.choices = choices;
    Value r = f_dm_merge(s, base, ours, theirs, {T("list")}, "\"list\"", {}, Value(), {});
    Result out;
    // The merge is called with a path of one step, so the size test keeps the records at that path
    // and leaves out those with longer ones.
    for (const Value& a : s.automatic)
        if (a.items()[0].items().size() == 1) out.automatic += std::string(a.items()[2].asText()) + " ";
    // Refusals are looked at first: a refused choice is reported whole, whatever the state of the
    // result or the conflicts.
    if (!s.refusals.empty()) {
        out.order = show(Value::list(s.refusals));
        return out;
    }
    if (f_dm_is_open(r)) {
        // The last conflict names the outcome, so a final record of kind "order" reads "order
        // conflict". An open result without a conflict is still told apart as "open".
        out.order = s.conflicts.empty() ? "open" : std::string(s.conflicts.back().items()[1].asText()) + " conflict";
        return out;
    }
    for (const Value& i : seqItems(r)) {
        if (!out.order.empty()) out.order += " ";
        // The first identifier is read without a check, so a merged member that had lost its
        // identity would break here. The merges that use this helper build their members with
        // item().
        out.order += f_dm_identifiers(i)[0];
    }
    return out;
}

// The first word ties the choice to the sequence at path text "list", the one merge() uses. The
// value stays absent except for "custom", which brings the wanted order along.
Value orderChoice(std::string take, Value value = f_dm_absent()) {
    return L({W("order:\"list\""), W(take), value, Value::boolean(false)});
}

// What a merge of one sequence recorded, as text: the result and every record of the state.
std::string mergeRecord(Value base, Value ours, Value theirs, const std::string& scheme) {
    MergeState s;
    s.twoWay = f_dm_is_absent(base);
    // "auto" is what a sequence without an identity row gets.
    if (scheme != "auto") {
        // A field scheme is written as a text node naming the member key, here k, while the other
        // schemes are written as a symbol.
        Value by = scheme == "field" ? T("k") : Sym(scheme);
        // The policy row names the same one-step path that the merge below is given; with another
        // path the scheme would not apply to this sequence.
        s.policies = f_dm_policies(M({{"p", policyBlock({{"identities", S({policyRow(S({T("list")}), by)})}})}}), s.limits);
    }
    Value r = f_dm_merge(s, base, ours, theirs, {T("list")}, "\"list\"", {}, Value(), {});
    return show(r) + show(Value::list(s.automatic)) + show(Value::list(s.conflicts)) + show(Value::list(s.deferred));
}

// Sides that hold many of the base's very member lists are keyed without reading those again;
// the merge is the merge of unshared copies of the sides, whatever changed beside them.
TEST(MergeSequence, SidesSharingMemberListsMergeAsUnsharedCopies) {
    // The id stands both as the identifier and under k, so keying by identifier and keying by
    // field can find the same member.
    auto member = [](const std::string& id, const std::string& v) {
        return Ann({Id(id)}, M({{"k", T(id)}, {"v", T(v)}}));
    };
    List base;
    for (const char* id : {"a", "b", "c", "d", "e"}) base.push_back(member(id, id));
    using Edit = std::function<void(List&)>;
    // The list is copied but its members are not, so whatever the edit leaves alone is still the
    // base's own node. That sharing is what the comparisons below depend on.
    auto side = [&](const Edit& edit) {
        List items = base;
        edit(items);
        return S(items);
    };
    const Edit same = [](List&) {};
    struct Row {
        std::string label;
        // Edits work by position on a b c d e. "a member twice" writes c over d and gives a b c c
        // e, and "another member in place" puts x where c stood.
        Edit ours, theirs;
    } rows[] = {
        {"unchanged", same, same},
        {"one edited each", [&](List& l) { l[1] = member("b", "B"); }, [&](List& l) { l[3] = member("d", "D"); }},
        {"another member in place", [&](List& l) { l[2] = member("x", "c"); }, same},
        {"one dropped", [](List& l) { l.erase(l.begin() + 1); }, same},
        {"one added", same, [&](List& l) { l.insert(l.begin() + 2, member("y", "y")); }},
        {"two swapped", [](List& l) { std::swap(l[0], l[4]); }, same},
        {"a member twice", [](List& l) { l[3] = l[2]; }, same},
        {"a member without identifier", [&](List& l) { l[4] = M({{"k", T("e")}, {"v", T("e")}}); }, same},
        {"same edit both", [&](List& l) { l[0] = member("a", "A"); }, [&](List& l) { l[0] = member("a", "A"); }},
    };
    // A null like makes f_dm_keyed work from seq alone; otherwise like is a sequence that may
    // share members with it.
    auto keysOf = [](const Value& seq, const Scheme& scheme, const Value* like) {
        MergeState s;
        std::vector<MemberKey> keys;
        // A sequence that can't be keyed gives a text of its own, so a refusal has to match
        // between the two ways of keying too.
        if (!f_dm_keyed(s, seq, scheme, keys, like)) return std::string("not keyed");
        std::string shown;
        for (const MemberKey& k : keys) shown += k.text + "=" + show(k.node) + " ";
        return shown;
    };
    for (const std::string scheme : {"identifier", "auto", "field"}) {
        // The field name k has to be the one mergeRecord() puts in its policy, or the key check
        // and the merge check would test different schemes.
        const Scheme keying = scheme == "field" ? Scheme{"field", "k"} : Scheme{scheme, ""};
        for (const Row& r : rows) {
            const Value b = S(base), o = side(r.ours), t = side(r.theirs);
            // The oracle reads every member.
            EXPECT_EQ(keysOf(o, keying, &b), keysOf(o, keying, nullptr)) << r.label << " " << scheme;
            // Theirs is keyed against ours, not against the base. In "one edited each" ours has a
            // new b and theirs a new d, so the two still share a, c and e.
            EXPECT_EQ(keysOf(t, keying, &o), keysOf(t, keying, nullptr)) << r.label << " " << scheme;
            // The three values are copied one by one, so no member list is common to two sides in
            // the second run.
            EXPECT_EQ(mergeRecord(b, o, t, scheme), mergeRecord(f_value_copy(b), f_value_copy(o), f_value_copy(t), scheme))
                << r.label << " " << scheme;
            // With the base absent, the sharing left to test is the one between ours and theirs.
            EXPECT_EQ(mergeRecord(f_dm_absent(), o, t, scheme),
                      mergeRecord(f_dm_absent(), f_value_copy(o), f_value_copy(t), scheme))
                << r.label << " " << scheme << " two-way";
        }
    }
}

// Additions at different places combine: x after a and y after b give "a x b y". Where both sides
// add after the same member, b comes before y and p10 before p2, which is their order as text and
// not as numbers. Two different reorders conflict, and so does a reorder against an insertion
// between the moved members, whichever side does which. A drop or a reorder made alike by both
// sides is recorded as "both".
TEST(MergeSequence, OrderingWorkedExamples) {
    struct Row {
        std::vector<std::string> base, ours, theirs;
        std::string order, automatic;
    } rows[] = {
        {{"a", "b"}, {"a", "x", "b"}, {"a", "b", "y"}, "a x b y", ""},
        {{"a"}, {"a", "y"}, {"a", "b"}, "a b y", ""},
        {{"a"}, {"a", "p2"}, {"a", "p10"}, "a p10 p2", ""},
        {{"a", "b"}, {"b", "a"}, {"b", "a"}, "b a", "both "},
        {{"a", "b", "c"}, {"b", "a", "c"}, {"a", "c", "b"}, "order conflict", ""},
        {{"a", "b"}, {"a", "x", "b"}, {"b", "a"}, "order conflict", ""},
        {{"a", "b"}, {"b", "a"}, {"a", "y", "b"}, "order conflict", ""},
        {{"a", "b", "c"}, {"a", "c"}, {"a", "b", "c"}, "a c", "ours "},
        {{"a", "b", "c"}, {"a", "c"}, {"a", "c"}, "a c", "both "},
    };
    for (const Row& r : rows) {
        Result got = merge(seqOf(r.base), seqOf(r.ours), seqOf(r.theirs));
        EXPECT_EQ(got.order, r.order);
        EXPECT_EQ(got.automatic, r.automatic) << got.order;
    }
}

// Ours moves a behind b and theirs changes the text of a to a2. The two don't compete: the result
// is b, then a with a2. The nodes are compared whole because identifiers alone would not show that
// the edit survived.
TEST(MergeSequence, OursReorderWithTheirsEdit) {
    Value base = S({item("a"), item("b")});
    Value ours = S({item("b"), item("a")});
    Value theirs = S({item("a", "a2"), item("b")});
    MergeState s;
    Value r = f_dm_merge(s, base, ours, theirs, {T("list")}, "\"list\"", {}, Value(), {});
    EXPECT_EQ(show(r), show(S({item("b"), item("a", "a2")})));
}

// Ours swaps a and b while theirs puts y between them, which conflicts when no choice is given. A
// choice settles the order and not the membership: taking ours gives b a and still keeps y at the
// end, and taking base keeps a before b with y in its place.
TEST(MergeSequence, OrderChoices) {
    Value base = seqOf({"a", "b"}), ours = seqOf({"b", "a"}), theirs = seqOf({"a", "y", "b"});
    struct Row {
        List choices;
        // Holds a refusal where the custom order is unfit. It must name y, b and a once each: "y
        // b" leaves out a, "y b b" repeats b, "y b z" names a stranger, and the last row adds a
        // text that is no identifier.
        std::string order;
    } rows[] = {
        {{orderChoice("ours")}, "b a y"},
        {{orderChoice("theirs")}, "a y b"},
        {{orderChoice("base")}, "a y b"},
        {{orderChoice("custom", S({Id("y"), Id("b"), Id("a")}))}, "y b a"},
        {{orderChoice("custom", S({Id("y"), Id("b")}))}, "[[\"order-invalid\",\"order:\"list\"\"]]"},
        {{orderChoice("custom", S({Id("y"), Id("b"), Id("b")}))}, "[[\"order-invalid\",\"order:\"list\"\"]]"},
        {{orderChoice("custom", S({Id("y"), Id("b"), Id("z")}))}, "[[\"order-invalid\",\"order:\"list\"\"]]"},
        {{orderChoice("custom", S({Id("y"), Id("b"), Id("a"), T("a")}))}, "[[\"order-invalid\",\"order:\"list\"\"]]"},
    };
    for (const Row& r : rows) EXPECT_EQ(merge(base, ours, theirs, r.choices).order, r.order);
}

TEST(MergeSequence, TwoWayOrderAndOpenMembers) {
    // Without a base there is no telling which side moved the members, so differing orders
    // conflict.
    EXPECT_EQ(merge(f_dm_absent(), seqOf({"a", "b"}), seqOf({"b", "a"})).order, "order conflict");
    // Taking the base is refused, since a two-way merge has none to take.
    EXPECT_EQ(merge(f_dm_absent(), seqOf({"a", "b"}), seqOf({"b", "a"}), {orderChoice("base")}).order,
              "[[\"choice-unavailable\",\"order:\"list\"\"]]");
    // A member that only one side has holds the order back in a two-way merge.
    MergeState s;
    s.twoWay = true;
    Value r = f_dm_merge(s, f_dm_absent(), seqOf({"a", "b"}), seqOf({"b"}), {T("list")}, "\"list\"", {}, Value(), {});
    // The sequence itself closes although a is undecided: the difference is recorded as a conflict
    // at the member's own path, and one entry is deferred.
    EXPECT_FALSE(f_dm_is_open(r));
    EXPECT_EQ(s.deferred.size(), 1u);
    EXPECT_EQ(show(s.conflicts[0].items()[0]), show(W("difference:\"list\"[@a]")));
}

TEST(MergeSequence, CustomMemberValuesKeepTheirIdentity) {
    Value base = seqOf({"a"}), ours = S({item("a", "x")}), theirs = S({item("a", "y")});
    // Both sides changed the text inside a, so the choice addresses a replacement at the path of
    // that member and its value is the bare text.
    auto custom = [](Value v) { return L({W("replacement:\"list\"[@a]"), W("custom"), v, Value::boolean(false)}); };
    // Equal annotations merge inside, so the custom value is wrapped again.
    EXPECT_EQ(merge(base, ours, theirs, {custom(T("z"))}).order, "a");
    Value deleted = S({});
    // One side has no member left here, so the custom value stands for the whole member and must
    // bring its own identifier. One identified as b is refused as a changed identity, while a with
    // new text passes.
    auto del = [](Value v) { return L({W("deletion:\"list\"[@a]"), W("custom"), v, Value::boolean(false)}); };
    EXPECT_EQ(merge(base, deleted, theirs, {del(item("b"))}).order, "[[\"identity-changed\",\"deletion:\"list\"[@a]\"]]");
    EXPECT_EQ(merge(base, deleted, theirs, {del(item("a", "k"))}).order, "a");
}

// Members that are the very same list on every side (as inputs decoded together share them) merge
// as their deep copies do: the same value and the same records, or the same failure.
TEST(MergeSequence, MembersSharedByEverySideMergeAsTheirCopies) {
    auto block = [](const std::string& id, const std::string& text) {
        return Ann({Id(id)}, M({{"content", S({T(text)})}}));
    };
    std::vector<Value> blocks;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        blocks.push_back(block(std::string("p").append(n), std::string("paragraph ").append(n)));
    }
    // Edits: ours changes a member, theirs drops one and adds one. Else both only move members.
    auto sides = [&](bool copied, bool withBase, bool edits) {
        // Uncopied, every list gets the same node for block i. Copied, each call makes another
        // one, so no two sides share it.
        auto take = [&](std::size_t i) { return copied ? f_value_copy(blocks[i]) : blocks[i]; };
        List base, ours, theirs;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            base.push_back(take(i));
            // The changed block keeps the id p1, so it is an edit of that member and not a drop
            // with an addition.
            ours.push_back(edits && i == 1 ? block("p1", "ours") : take(i));
            if (!edits || i != 4) theirs.push_back(take(i));
        }
        if (edits) {
            theirs.push_back(block("n9", "theirs"));
        } else {
            // The swaps touch different pairs: ours starts p1 p0, and theirs has p4 before p3. All
            // six members stay shared and only their places differ.
            std::swap(ours[0], ours[1]);
            std::swap(theirs[3], theirs[4]);
        }
        return std::vector<Value>{withBase ? S(base) : f_dm_absent(), S(ours), S(theirs)};
    };
    struct Row {
        std::string label;
        bool withBase, edits;
        List path;
        // Members lie one step below the path. With two steps they sit at depth 3, past a limit of
        // 2, and with one step at depth 2, which is still allowed.
        std::int64_t depth;
        bool fails;
    } rows[] = {
        {"three sides", true, true, {T("document"), T("blocks")}, 256, false},
        {"two sides", false, true, {T("document"), T("blocks")}, 256, false},
        {"moves only", true, false, {T("document"), T("blocks")}, 256, false},
        {"members at the root", true, true, {}, 256, false},
        {"members one step past the depth limit", true, true, {T("document"), T("blocks")}, 2, true},
        {"moved members one step past the depth limit", true, false, {T("document"), T("blocks")}, 2, true},
        {"moved members at the depth limit", true, false, {T("blocks")}, 2, false},
    };
    auto outcome = [](const Row& r, const std::vector<Value>& v) {
        MergeState s;
        s.twoWay = !r.withBase;
        s.limits.depth = r.depth;
        try {
            Value merged = f_dm_merge(s, v[0], v[1], v[2], r.path, f_dm_path_text(r.path), {}, Value(), {});
            // The value and the whole state go into one text, and a failure gives its message
            // instead, so the two runs can be compared either way.
            return show(merged) + " " + show(s.toList());
        } catch (const ArgumentError& e) {
            return std::string(e.message());
        }
    };
    for (const Row& r : rows) {
        const std::string shared = outcome(r, sides(false, r.withBase, r.edits));
        EXPECT_EQ(shared, outcome(r, sides(true, r.withBase, r.edits))) << r.label;
        // Equal outcomes would also come from two runs that both miss the limit, so the message is
        // checked against the row as well.
        EXPECT_EQ(shared == "merge depth limit exceeded", r.fails) << r.label << ": " << shared;
    }
}

}  // namespace
}  // namespace programs::merge::testing
