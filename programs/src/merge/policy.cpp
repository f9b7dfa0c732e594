/*
 * Reads a policy document into one positional record per map entry and rejects tables whose rows
 * could contradict each other. f_dm_policies hands each entry to readBlock, which checks the rows,
 * turns their path patterns into segment lists and lowers the caller's limits as it goes. Once all
 * records exist, f_dm_ambiguity compares rows across them, asking f_dm_patterns_meet whether one
 * path could match two patterns. Anything malformed ends in fail, so returned records need no
 * second check of their shape.
 */
#include <algorithm>

#include "programs/runtime/primitives.hpp"
#include "state.hpp"

namespace programs::merge {

namespace {

// The field is stored in the caller's holder because the result is a reference and needs something
// that outlives this call.
const Value& member(const Value& map, std::string_view key, Value& holder) {
    holder = f_dm_field(map, key);
    return holder;
}

// A pattern as a list of segments: ["exact", text], or the words "key", "member", "any".
Value readPattern(const Value& n) {
    if (!isKind(n, "seq")) fail("policy pattern must be a sequence");
    List segments;
    for (const Value& item : seqItems(n)) {
        if (isKind(item, "text")) {
            // Literal text becomes a list and a wildcard a bare word, so a key that happens to be
            // spelled any is not mistaken for the wildcard.
            segments.push_back(Value::list({Value::text("exact"), at(item, 1)}));
            continue;
        }
        std::string name = f_dm_symbol_name(item);
        if (name != "key" && name != "member" && name != "any") fail("unknown policy pattern segment");
        segments.push_back(Value::text(name));
    }
    return Value::list(std::move(segments));
}

// An absent table reads as an empty one, so the loops in readBlock need no test of their own;
// kNone is static because a reference to it is returned.
const List& table(const Value& block, std::string_view key, Value& holder) {
    static const List kNone;
    member(block, key, holder);
    if (f_dm_is_absent(holder)) return kNone;
    if (!isKind(holder, "seq")) fail("policy table must be a sequence");
    return seqItems(holder);
}

bool nonEmptyText(const Value& n) { return isKind(n, "text") && !textOf(n).empty(); }

// The record's slots are 0 over, 1 identities, 2 derived, 3 text, 4 axes. f_dm_policies passes
// these numbers to f_dm_ambiguity, so the order must stay.
Value readBlock(const Value& block, Limits& limits) {
    f_dm_closed(block, {"conforms", "title", "over", "identities", "derived", "text", "axes", "limits", "doc"}, "policy");
    Value h;
    if (!f_dm_same(member(block, "conforms", h), referenceNode("vocab/merge-policy/v0")))
        fail("policy conforms to another vocabulary");
    Value over = f_dm_field(block, "over");
    if (!f_dm_is_absent(over) && !f_dm_is_tag(over, "70103")) fail("policy over must be a reference");
    List identities, derived, texts, axes;
    for (const Value& row : table(block, "identities", h)) {
        f_dm_closed(row, {"at", "by"}, "policy identity");
        Value by = f_dm_field(row, "by"), scheme;
        // A text names a field and becomes a pair of the word field and that name; a symbol
        // becomes one of three bare words.
        if (isKind(by, "text")) {
            if (textOf(by).empty()) fail("empty identity field");
            scheme = Value::list({Value::text("field"), at(by, 1)});
        } else {
            std::string name = f_dm_symbol_name(by);
            if (name != "identifier" && name != "reference" && name != "atomic") fail("unknown identity scheme");
            scheme = Value::text(name);
        }
        identities.push_back(Value::list({readPattern(f_dm_field(row, "at")), scheme}));
    }
    for (const Value& row : table(block, "derived", h)) {
        // A row that is not a map is taken as the pattern itself, with null in the place of the
        // when key.
        if (!isKind(row, "map")) {
            derived.push_back(Value::list({readPattern(row), Value()}));
            continue;
        }
        f_dm_closed(row, {"at", "when"}, "policy derived");
        Value when = f_dm_field(row, "when");
        if (!nonEmptyText(when)) fail("derived when must be a key");
        derived.push_back(Value::list({readPattern(f_dm_field(row, "at")), at(when, 1)}));
    }
    for (const Value& row : table(block, "text", h)) {
        f_dm_closed(row, {"at", "by"}, "policy text");
        std::string name = f_dm_symbol_name(f_dm_field(row, "by"));
        if (name != "whole" && name != "hunks") fail("unknown text policy");
        texts.push_back(Value::list({readPattern(f_dm_field(row, "at")), Value::text(name)}));
    }
    Value limitsNode = f_dm_field(block, "limits");
    if (!f_dm_is_absent(limitsNode)) {
        f_dm_closed(limitsNode, {"depth", "members", "conflicts", "text"}, "policy limits");
        std::pair<const char*, std::int64_t*> slots[] = {
            {"depth", &limits.depth}, {"members", &limits.members}, {"conflicts", &limits.conflicts}, {"text", &limits.text}};
        for (auto& [key, slot] : slots) {
            Value v = f_dm_field(limitsNode, key);
            if (f_dm_is_absent(v)) continue;
            if (!isKind(v, "int")) fail("policy limit must be an integer");
            mpz_class n(std::string(textOf(v)));
            if (n < 1) fail("policy limit must be positive");
            // A policy can only tighten a limit. With 64 from the caller, 100 changes nothing and
            // 10 lowers it to 10; a later block asking for 20 leaves 10. The comparison also makes
            // get_si exact, since n is then at least 1 and below a 64-bit value.
            if (n < *slot) *slot = n.get_si();
        }
    }
    for (const Value& row : table(block, "axes", h)) {
        f_dm_closed(row, {"at", "identities", "count", "vectors", "anchors"}, "policy axis");
        Value ids = f_dm_field(row, "identities");
        if (!nonEmptyText(ids)) fail("axis identities must be a key");
        Value count = f_dm_field(row, "count");
        if (!f_dm_is_absent(count) && !nonEmptyText(count)) fail("axis count must be a key");
        List vectors, anchors;
        for (const Value& p : table(row, "vectors", h)) vectors.push_back(readPattern(p));
        // Vectors are required, while anchors and count may be left out; a missing count is stored
        // as null.
        if (vectors.empty()) fail("an axis needs vectors");
        for (const Value& p : table(row, "anchors", h)) anchors.push_back(readPattern(p));
        Value description = Value::list({at(ids, 1), f_dm_is_absent(count) ? Value() : at(count, 1),
                                         Value::list(std::move(vectors)), Value::list(std::move(anchors))});
        axes.push_back(Value::list({readPattern(f_dm_field(row, "at")), description}));
    }
    return Value::list({f_dm_is_absent(over) ? Value() : over, Value::list(std::move(identities)),
                        Value::list(std::move(derived)), Value::list(std::move(texts)), Value::list(std::move(axes))});
}

}  // namespace

// Tells whether some path could match both patterns. The word any stands for zero or more
// segments, key meets key or any exact text, and member meets only member or any.
bool f_dm_patterns_meet(const List& p, const List& r) {
    // meet[i][j]: P from i meets R from j; filled from the ends, so no recursion.
    const std::size_t n = p.size(), m = r.size();
    // One row and one column more than the patterns have segments, for the states where a pattern
    // is used up.
    std::vector<char> meet((n + 1) * (m + 1), 0);
    auto M = [&](std::size_t i, std::size_t j) -> char& { return meet[i * (m + 1) + j]; };
    for (std::size_t i = n + 1; i-- > 0;) {
        for (std::size_t j = m + 1; j-- > 0;) {
            bool result;
            // The any cases come before the test for a used-up pattern, so a trailing any can
            // still match nothing. For exact a, any against exact a: M(2, 1) is true, so M(1, 1)
            // is true by skipping any, and M(0, 0) follows because the texts agree.
            if (i == n && j == m) result = true;
            else if (i < n && isWord(p[i], "any")) result = M(i + 1, j) || (j < m && M(i, j + 1));
            else if (j < m && isWord(r[j], "any")) result = M(i, j + 1) || (i < n && M(i + 1, j));
            else if (i == n || j == m) result = false;
            else if (isWord(p[i], "member") || isWord(r[j], "member"))
                result = isWord(p[i], "member") && isWord(r[j], "member") && M(i + 1, j + 1);
            else if (p[i].isList() && r[j].isList())
                result = at(p[i], 1).asText() == at(r[j], 1).asText() && M(i + 1, j + 1);
            else result = M(i + 1, j + 1);
            M(i, j) = result;
        }
    }
    return M(0, 0);
}

// Two rows clash when their patterns can meet and their values differ; overlapping rows with the
// same value are allowed. Rows of one record are compared with each other as well as with those of
// other records.
void f_dm_ambiguity(const List& records, std::size_t tableSlot, bool allPairs) {
    struct Entry {
        Value over, pattern, value;
    };
    std::vector<Entry> entries;
    for (const Value& record : records)
        for (const Value& row : at(record, tableSlot).items()) entries.push_back({at(record, 0), at(row, 0), at(row, 1)});
    for (std::size_t a = 0; a < entries.size(); ++a)
        for (std::size_t b = a + 1; b < entries.size(); ++b) {
            const Entry &x = entries[a], &y = entries[b];
            // Without allPairs, a pair is passed over only when both records name an over and the
            // two differ. A null over applies beside every other, so it is compared with all.
            bool examined = allPairs || x.over.isNull() || y.over.isNull() || f_dp_same(x.over, y.over);
            if (examined && f_dm_patterns_meet(x.pattern.items(), y.pattern.items()) && !f_dp_same(x.value, y.value))
                fail("policy pattern ambiguous");
        }
}

List f_dm_policies(const Value& policy, Limits& limits) {
    // No policy gives no records and leaves the limits as they were.
    if (f_dm_is_absent(policy)) return {};
    if (!isKind(policy, "map")) fail("expected policy document");
    if (mapPairs(policy).empty()) fail("policy document has no policy");
    List records;
    for (const Value& p : mapPairs(policy)) records.push_back(readBlock(f_dp_inner(at(p, 1)), limits));
    // Runs after all blocks are read, because a clash may lie between two of them. Slots 1, 3 and
    // 4 are the identities, text and axes tables.
    f_dm_ambiguity(records, 1, false);
    f_dm_ambiguity(records, 3, false);
    f_dm_ambiguity(records, 4, false);
    return records;
}

}  // namespace programs::merge
