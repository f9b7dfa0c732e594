/*
 * Finds which policy rows apply at a path. The records are first narrowed to a subject by the
 * conforms field of its values, and then the row patterns are tested against the steps below the
 * subject. Rows that match one path with different values are an error and are not settled by
 * their order. The ambiguity check runs over the text keys found in the three sides, with the same
 * narrowing as the lookups use.
 */
#include "programs/runtime/primitives.hpp"
#include "state.hpp"

namespace programs::merge {

namespace {

// Whether the pattern matches the path from its second step; a table from the ends, no recursion.
bool matches(const List& pattern, const List& path) {
    // The first step is the subject's key and is not matched. Testing for an empty path keeps the
    // unsigned subtraction from wrapping.
    const std::size_t n = pattern.size(), m = path.size() > 0 ? path.size() - 1 : 0;
    auto step = [&](std::size_t j) -> const Value& { return path[j + 1]; };
    std::vector<char> table((n + 1) * (m + 1), 0);
    auto T = [&](std::size_t i, std::size_t j) -> char& { return table[i * (m + 1) + j]; };
    // T(i, j) tells whether the pattern from i on matches the steps from j on. Both indexes run
    // down because an entry reads those at i + 1 and j + 1. "any" takes zero or more steps: for
    // the pattern any, key and the steps a, b, it takes a and leaves b to key.
    for (std::size_t i = n + 1; i-- > 0;)
        for (std::size_t j = m + 1; j-- > 0;) {
            bool r;
            if (i == n) r = j == m;
            else if (isWord(pattern[i], "any")) r = T(i + 1, j) || (j < m && T(i, j + 1));
            else if (j == m) r = false;
            else {
                const Value& s = step(j);
                bool text = isKind(s, "text");
                // A list asks for a text step equal to its own text, "key" accepts a text step of
                // any content, and another word accepts a step that is not text.
                bool fits = pattern[i].isList() ? text && textOf(s) == at(pattern[i], 1).asText()
                            : isWord(pattern[i], "key") ? text
                                                           : !text;
                r = fits && T(i + 1, j + 1);
            }
            T(i, j) = r;
        }
    return T(0, 0);
}

}  // namespace

// One matching side is enough: if base conforms to A and ours to B, the records for both apply. A
// record whose first slot is null applies to every subject.
List f_dm_subject_policies(const List& records, const List& values) {
    List conforms;
    for (const Value& v : values) {
        if (f_dm_is_absent(v)) continue;
        Value c = f_dm_field(f_dp_inner(v), "conforms");
        if (!f_dm_is_absent(c)) conforms.push_back(c);
    }
    List kept;
    for (const Value& record : records) {
        const Value& over = at(record, 0);
        bool keep = over.isNull();
        for (const Value& c : conforms) keep = keep || f_dp_same(over, c);
        if (keep) kept.push_back(record);
    }
    return kept;
}

void f_dm_subjects_unambiguous(const List& records, const Value& base, const Value& ours, const Value& theirs) {
    std::vector<std::string> keys;
    for (const Value* d : {&base, &ours, &theirs}) {
        if (!isKind(*d, "map")) continue;
        for (const Value& p : mapPairs(*d))
            if (isKind(at(p, 0), "text")) keys.emplace_back(textOf(at(p, 0)));
    }
    for (const std::string& key : keys) {
        List values;
        for (const Value* d : {&base, &ours, &theirs})
            if (isKind(*d, "map")) values.push_back(f_dm_field(*d, key));
        List kept = f_dm_subject_policies(records, values);
        // Slot 2 is left out because its rows only answer yes, so several matches cannot
        // contradict each other.
        for (std::size_t slot : {1, 3, 4}) f_dm_ambiguity(kept, slot, true);
    }
}

Value f_dm_rule(const List& records, const List& path, std::size_t tableSlot, const Value& fallback) {
    const Value* found = nullptr;
    for (const Value& record : records)
        for (const Value& row : at(record, tableSlot).items()) {
            if (!matches(at(row, 0).items(), path)) continue;
            // The scan goes on after a match so that a second, different value is caught; equal
            // values from several rows are accepted.
            if (!found) found = &row.items()[1];
            else if (!f_dp_same(*found, row.items()[1])) fail("policy pattern ambiguous");
        }
    return found ? *found : fallback;
}

// A row without a field name marks the path as derived outright. Otherwise the field must be
// present in at least one parent, so such a row does not match when no parents are given.
bool f_dm_derived(const List& records, const List& path, const List& parents) {
    for (const Value& record : records)
        for (const Value& row : at(record, 2).items()) {
            if (!matches(at(row, 0).items(), path)) continue;
            const Value& when = at(row, 1);
            if (when.isNull()) return true;
            for (const Value& parent : parents)
                if (!f_dm_is_absent(parent) && !f_dm_is_absent(f_dm_field(f_dp_inner(parent), when.asText())))
                    return true;
        }
    return false;
}

bool f_dm_has_derived(const List& records) {
    for (const Value& record : records)
        if (!at(record, 2).items().empty()) return true;
    return false;
}

}  // namespace programs::merge
