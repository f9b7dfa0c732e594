/*
 * Moves a merge between its running state, a positional list and a plan document, and takes
 * decisions back in. toList and fromList convert MergeState by slot number, so the two must agree
 * on the order. f_dm_plan writes conflicts, paths, used choices and input hashes as one tagged
 * block; f_dm_read_plan checks such a block against the digests of the present inputs and returns
 * its round. f_dm_decisions splits offered choices into kept records and refusals. A document of
 * the wrong shape ends in fail, while a mismatch that can be reported is gathered in the state's
 * refusals.
 */
#include <algorithm>
#include <optional>

#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "state.hpp"

namespace programs::merge {

namespace {

// fromList reads these five back by index from slot 8, so a new limit has to be added at the same
// place on both sides.
Value fromLimits(const Limits& l) {
    return Value::list({Value::integer(l.depth), Value::integer(l.members), Value::integer(l.conflicts),
                        Value::integer(l.text), Value::integer(l.diffEdits)});
}

// The limits are kept as std::int64_t, so an integer outside the small range is rejected here
// before asSmall is asked for it.
std::int64_t smallAt(const Value& list, std::size_t i) {
    const Value& v = r_int(at(list, i));
    if (!v.isSmall()) fail("invalid merge continuation");
    return v.asSmall();
}

List listAt(const Value& list, std::size_t i) { return r_list(at(list, i)).items(); }

// The text of a text node that encodes as it stands (no lone surrogate), or null.
const Value* plainText(const Value& n) {
    if (!isKind(n, "text") || n.items().size() != 2 || !n.items()[1].isText()) return nullptr;
    const std::string_view t = n.items()[1].asText();
    // Encoded surrogates begin with the byte ED, but so do ordinary characters from U+D000 to
    // U+D7FF: U+D55C is ED 95 9C and is turned down as well. That costs only speed, since the
    // caller then takes the general route through f_dm_canonical.
    return std::find(t.begin(), t.end(), '\xED') == t.end() ? &n.items()[1] : nullptr;
}

// A path segment that is a plain text node or an identifier or reference node over one: its
// canonical form, in fresh lists, is a copy of the same shape. Null for any other segment.
std::optional<Value> plainSegment(const Value& segment) {
    if (const Value* t = plainText(segment)) return node::text(*t);
    if (!f_dm_is_tag(segment, "70102") && !f_dm_is_tag(segment, "70103")) return std::nullopt;
    // A tagged node is laid out as kind, tag, inner node, so the size is tested before item 2 is
    // read. The copy keeps the tag it found and renews only the lists around the text.
    const Value* t = segment.items().size() == 3 ? plainText(segment.items()[2]) : nullptr;
    if (!t) return std::nullopt;
    return node::tagged(segment.items()[1], node::text(*t));
}

// The plan's map of one automatic record [path, path text, from], with the given path node. The
// record's texts are made as texts are, so its nodes take them as they stand.
Value automaticMap(const Value& record, Value path) {
    static const Value kAt = Value::text("at").pinned(), kFrom = Value::text("from").pinned(),
                       kPath = Value::text("path").pinned();
    const Value& from = at(record, 2);
    List pairs;
    pairs.reserve(3);
    // The order at, from, path matters: maps made for canonicalAutomatic are put into the plan
    // after f_dm_canonical has run, so no later step would sort them.
    pairs.push_back(node::pair(node::text(kAt), node::text(at(record, 1))));
    pairs.push_back(node::pair(node::text(kFrom), symbolNode(from)));
    pairs.push_back(node::pair(node::text(kPath), std::move(path)));
    return node::map(std::move(pairs));
}

// The automatic maps in canonical form (members at, from, path; fresh lists), when every path
// segment is plain; none otherwise.
std::optional<Value> canonicalAutomatic(const List& records) {
    List maps;
    maps.reserve(records.size());
    for (const Value& a : records) {
        const List& path = r_list(at(a, 0)).items();
        List segments;
        segments.reserve(path.size());
        for (const Value& segment : path) {
            std::optional<Value> copy = plainSegment(segment);
            // One segment that is not plain gives up the whole table, and f_dm_plan then builds
            // every map anew and leaves them to f_dm_canonical. A mixture of the two forms never
            // arises.
            if (!copy) return std::nullopt;
            segments.push_back(std::move(*copy));
        }
        maps.push_back(automaticMap(a, node::seq(std::move(segments))));
    }
    return node::seq(std::move(maps));
}

}  // namespace

// The slot numbers are the format: fromList reads 0 to 10 in this same order, with the limits as a
// nested list in slot 8. Inserting a member in the middle shifts the ones after it and must be
// matched there.
Value MergeState::toList() const {
    return Value::list({Value::boolean(twoWay), Value::list(policies), Value::list(choices),
                        Value::list(conflicts), Value::list(deferred), Value::list(automatic),
                        Value::list(stale), Value::list(usedChoices), fromLimits(limits),
                        Value::list(refusals), Value::list(axisFrames)});
}

MergeState MergeState::fromList(const Value& v) {
    MergeState s;
    s.twoWay = r_bool(at(v, 0)).asBool();
    s.policies = listAt(v, 1);
    s.choices = listAt(v, 2);
    s.conflicts = listAt(v, 3);
    s.deferred = listAt(v, 4);
    s.automatic = listAt(v, 5);
    s.stale = listAt(v, 6);
    s.usedChoices = listAt(v, 7);
    const Value& l = at(v, 8);
    s.limits = {smallAt(l, 0), smallAt(l, 1), smallAt(l, 2), smallAt(l, 3), smallAt(l, 4)};
    s.refusals = listAt(v, 9);
    s.axisFrames = listAt(v, 10);
    return s;
}

// Only records the pair of code and detail; the caller carries on, so one reading can gather
// several refusals.
void f_dm_refuse(MergeState& s, std::string_view code, const Value& detail) {
    s.refusals.push_back(Value::list({Value::text(code), detail}));
}

// Takes a record in the shape f_dm_decisions keeps: conflict id, take, value, flag. The flag in
// slot 3 is not written.
Value f_dm_choice_node(const Value& record) {
    std::string_view take = at(record, 1).asText();
    List pairs{node::pair(node::text("conflict"), node::text(at(record, 0))),
               node::pair(node::text("take"), symbolNode(take))};
    // A value goes with custom alone. f_dm_decisions refuses a value on another take, so a map
    // written with one could not be read back as a choice.
    if (take == "custom") pairs.push_back(node::pair(node::text("value"), at(record, 2)));
    return node::map(std::move(pairs));
}

// Result i lists the ids of the other conflicts whose group key in slot 7 equals that of conflict
// i. If conflicts 0, 2 and 5 share a key, entry 2 gets the ids of 0 and 5. A conflict with a null
// key, or alone in its group, gets an empty list.
std::vector<List> f_dm_related(const List& conflicts) {
    std::vector<List> related(conflicts.size());
    struct Row {
        std::string key;
        std::size_t position;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < conflicts.size(); ++i) {
        const Value& g = at(conflicts[i], 7);
        if (!g.isNull()) rows.push_back({std::string(g.asText()), i});
    }
    // Sorting brings equal keys together so that each group is one run. Stability keeps the rows
    // of a run in conflict order, which makes the order of the related ids repeatable.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return text_order::compareBytes(a.key, b.key) < 0;
    });
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start;
        while (end < rows.size() && rows[end].key == rows[start].key) ++end;
        // Within the run from start up to end, every row is paired with every other row but
        // itself, so the cost grows with the square of the group's size.
        for (std::size_t a = start; a < end; ++a)
            for (std::size_t b = start; b < end; ++b)
                if (a != b)
                    related[rows[a].position].push_back(node::text(at(conflicts[rows[b].position], 0)));
        start = end;
    }
    return related;
}

Value f_dm_plan(const MergeState& s, const List& digests, std::int64_t round, std::string_view status) {
    List offered{symbolNode("ours"), symbolNode("theirs")};
    // A two-way merge has no base to take, so that word is offered only in the three-way case.
    if (!s.twoWay) offered.push_back(symbolNode("base"));
    offered.push_back(symbolNode("custom"));
    std::vector<List> related = f_dm_related(s.conflicts);
    List conflictMaps;
    for (std::size_t i = 0; i < s.conflicts.size(); ++i) {
        const Value& c = s.conflicts[i];
        // A conflict record is read by slot: 0 id, 1 kind, 2 path, 3 path as text, 4 base, 5 ours,
        // 6 theirs, 7 group key. The related list is matched by position, so s.conflicts must not
        // be reordered after f_dm_related has run.
        List pairs{node::pair(node::text("at"), node::text(at(c, 3))),
                   node::pair(node::text("id"), node::text(at(c, 0)))};
        f_dm_put(pairs, "base", at(c, 4));
        pairs.push_back(node::pair(node::text("kind"), symbolNode(at(c, 1).asText())));
        f_dm_put(pairs, "ours", at(c, 5));
        pairs.push_back(node::pair(node::text("path"), node::seq(r_list(at(c, 2)).items())));
        f_dm_put(pairs, "theirs", at(c, 6));
        pairs.push_back(node::pair(node::text("choices"), node::seq(offered)));
        pairs.push_back(node::pair(node::text("related"), node::seq(related[i])));
        conflictMaps.push_back(node::map(std::move(pairs)));
    }
    auto paths = [](const List& from) {
        List out;
        for (const Value& p : from) out.push_back(node::seq(r_list(p).items()));
        return out;
    };
    // Without conflicts, the automatic maps (one per member a side changed) are written in their
    // canonical form at once; the rest of the plan is brought into it as a whole.
    std::optional<Value> canonical = s.conflicts.empty() ? canonicalAutomatic(s.automatic) : std::nullopt;
    // Stays empty when the canonical maps are ready; the block then carries an empty sequence as a
    // placeholder that is replaced after f_dm_canonical.
    List automatic;
    if (!canonical)
        for (const Value& a : s.automatic) automatic.push_back(automaticMap(a, node::seq(r_list(at(a, 0)).items())));
    List choices;
    for (const Value& c : s.usedChoices) choices.push_back(f_dm_choice_node(c));

    List block{node::pair(node::text("conforms"), referenceNode("vocab/merge/v0")),
               node::pair(node::text("rules"), referenceNode("policy/three-way-merge/v0"))};
    // The digests come as base, ours, theirs, policy, the order in which f_dm_read_plan pairs them
    // with its names.
    f_dm_put(block, "policy", f_dm_hash_or_absent(at(digests, 3)));
    f_dm_put(block, "base", f_dm_hash_or_absent(at(digests, 0)));
    block.push_back(node::pair(node::text("ours"), f_dm_hash_or_absent(at(digests, 1))));
    block.push_back(node::pair(node::text("theirs"), f_dm_hash_or_absent(at(digests, 2))));
    block.push_back(node::pair(node::text("round"), intNode(round)));
    block.push_back(node::pair(node::text("status"), symbolNode(status)));
    block.push_back(node::pair(node::text("conflicts"), node::seq(std::move(conflictMaps))));
    block.push_back(node::pair(node::text("deferred"), node::seq(paths(s.deferred))));
    block.push_back(node::pair(node::text("automatic"), node::seq(std::move(automatic))));
    block.push_back(node::pair(node::text("stale"), node::seq(paths(s.stale))));
    block.push_back(node::pair(node::text("choices"), node::seq(std::move(choices))));
    Value root = node::pair(
        node::text("merge"),
        node::tagged("70101", node::seq({node::seq({identifierNode("merge/generated/v0")}),
                                         node::map(std::move(block))})));
    Value plan = f_dm_canonical(node::map({root}));
    if (canonical) {
        // The empty automatic table of the canonical copy gets its maps: nothing after it in the
        // plan's encoding depends on them, and no copy of them can fail.
        const Value& holder = at(mapPairs(plan)[0], 1);
        // The way down is the root's only pair, its tagged value, the sequence inside, and item 1
        // of that, the block after the identifier. The key is searched for because the canonical
        // copy may order members differently. The pair's own list is changed, so plan shows the
        // maps without being rebuilt.
        const Value& written = at(seqItems(at(holder, 2)), 1);
        for (const Value& pair : mapPairs(written))
            if (f_dp_same(at(pair, 0), node::text("automatic"))) pair.mutableItems()[1] = std::move(*canonical);
    }
    return plan;
}

// Wrong structure fails at once, whereas other rules or changed inputs become refusals and reading
// goes on. The caller must therefore look at s.refusals even though a round is returned.
std::int64_t f_dm_read_plan(MergeState& s, const Value& plan, const List& digests) {
    if (!isKind(plan, "map")) fail("expected merge plan document");
    if (mapPairs(plan).size() != 1) fail("merge plan must contain one block");
    Value block = f_dp_inner(at(mapPairs(plan)[0], 1));
    // These are the thirteen names f_dm_plan puts into the block; a member added there has to be
    // listed here too.
    f_dm_closed(block,
                {"conforms", "rules", "policy", "base", "ours", "theirs", "round", "status", "conflicts",
                 "deferred", "automatic", "stale", "choices"},
                "merge plan");
    if (!f_dm_same(f_dm_field(block, "conforms"), referenceNode("vocab/merge/v0")))
        fail("merge plan conforms to another vocabulary");
    Value rules = f_dm_field(block, "rules");
    if (!f_dm_is_tag(rules, "70103") || !isKind(rules.items()[2], "text"))
        fail("merge plan rules must be a reference");
    if (textOf(rules.items()[2]) != "policy/three-way-merge/v0")
        f_dm_refuse(s, "rules-mismatch", at(rules.items()[2], 1));
    // The position of each name is its index in digests.
    const char* names[] = {"base", "ours", "theirs", "policy"};
    for (std::size_t i = 0; i < 4; ++i) {
        Value member = f_dm_field(block, names[i]);
        // A missing member matches only a null digest. If just one side is missing the input
        // counts as stale, and only when both are present are the hashes compared. Each of the
        // four is tested, so one plan can yield four stale-input refusals.
        const Value& digest = at(digests, i);
        bool stale;
        if (f_dm_is_absent(member)) stale = !digest.isNull();
        else if (digest.isNull()) stale = true;
        else stale = f_dp_hash(member) != digest.asText();
        if (stale) f_dm_refuse(s, "stale-input", Value::text(names[i]));
    }
    Value round = f_dm_field(block, "round");
    if (!isKind(round, "int")) fail("merge plan round must be an integer");
    // Parsed at arbitrary precision, so a round of any length reaches the range tests without
    // overflowing.
    mpz_class r(std::string(textOf(round)));
    if (r < 1) fail("merge plan round must be positive");
    // The upper bound is one below kSmallLimit, which leaves room for the round to be raised by
    // one without passing it.
    if (!r.fits_slong_p() || r > kSmallLimit - 1) fail("merge plan round must be an integer");
    return r.get_si();
}

// Tests the shape alone: no foreign keys, a conflict id that is not empty, and a take that is one
// of four symbols. Whether a value is present when it should be is left to f_dm_decisions.
bool f_dm_choice_form(const Value& n) {
    if (!isKind(n, "map")) return false;
    for (const Value& p : mapPairs(n)) {
        const Value& k = at(p, 0);
        if (!isKind(k, "text")) return false;
        std::string_view t = textOf(k);
        if (t != "conflict" && t != "take" && t != "value") return false;
    }
    Value conflict = f_dm_field(n, "conflict");
    if (!isKind(conflict, "text") || textOf(conflict).empty()) return false;
    Value take = f_dm_field(n, "take");
    if (!f_dm_is_tag(take, "70100") || !isKind(take.items()[2], "text")) return false;
    std::string_view t = textOf(take.items()[2]);
    return t == "ours" || t == "theirs" || t == "base" || t == "custom";
}

List f_dm_decisions(MergeState& s, const Value& choices) {
    if (!isKind(choices, "seq")) fail("expected choices");
    List kept;
    for (const Value& item : seqItems(choices)) {
        Value conflict = f_dm_field(item, "conflict");
        // Read before the form test so that a malformed item can still be named in its refusal;
        // the id is empty when the conflict is not text.
        Value id = Value::text(isKind(conflict, "text") ? textOf(conflict) : "");
        if (!f_dm_choice_form(item)) {
            f_dm_refuse(s, "value-form", id);
            continue;
        }
        std::string take = f_dm_symbol_name(f_dm_field(item, "take"));
        Value value = f_dm_field(item, "value");
        bool refused = false;
        if (take == "custom" && f_dm_is_absent(value)) refused = (f_dm_refuse(s, "value-required", id), true);
        if (take != "custom" && !f_dm_is_absent(value)) refused = (f_dm_refuse(s, "value-unexpected", id), true);
        // The search covers kept choices only. The first valid choice for a conflict stays and a
        // later one is refused, but a refused choice does not block a correct one after it.
        for (const Value& k : kept)
            if (at(k, 0).asText() == id.asText()) {
                f_dm_refuse(s, "choice-duplicate", id);
                refused = true;
                break;
            }
        if (!refused) kept.push_back(Value::list({id, Value::text(take), value, Value::boolean(false)}));
    }
    return kept;
}

}  // namespace programs::merge
