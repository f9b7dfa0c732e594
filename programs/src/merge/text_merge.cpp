/*
 * Merges a text changed on both sides by comparing each side with the base, code point by code
 * point. An edit script becomes ascending replacements of base ranges, these are widened until
 * their borders no longer cut joined code points, and both lists are then applied in one pass over
 * the base. Texts or edits beyond the limits, and hunks that overlap without being equal, go to
 * f_dm_conflict instead.
 */
#include <algorithm>

#include "programs/runtime/primitives.hpp"
#include "edit_script.hpp"
#include "state.hpp"
#include "text/unicode16_tables.hpp"

namespace programs::merge {

namespace {

constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kCr = 13;
constexpr char32_t kLf = 10;

std::u32string pointsOf(const Value& textNode) {
    std::u32string out;
    Value points = r_text_points(at(textNode, 1));
    for (const Value& p : points.items()) out.push_back(static_cast<char32_t>(p.asSmall()));
    return out;
}

Value textNode(const std::u32string& points) {
    List items;
    for (char32_t c : points) items.push_back(Value::integer(static_cast<std::int64_t>(c)));
    return node::text(r_points_text(Value::list(std::move(items))));
}

// Tells whether the border before the hunk separates code points that belong together, in the base
// or once the replacement stands there. At the start of the text there is nothing to separate. At
// its end base[s] does not exist, so just the replacement and the point before are tested.
bool badStart(const std::u32string& base, const Hunk& h) {
    std::size_t s = h.start;
    if (s == 0) return false;
    if (s < base.size() && (f_dm_extends(base[s]) || (base[s - 1] == kCr && base[s] == kLf))) return true;
    if (!h.replacement.empty() &&
        (f_dm_extends(h.replacement.front()) || (base[s - 1] == kCr && h.replacement.front() == kLf)))
        return true;
    return base[s - 1] == kJoiner;
}

bool badEnd(const std::u32string& base, const Hunk& h) {
    std::size_t e = h.end;
    if (e >= base.size()) return false;
    bool hasP = !h.replacement.empty() || e > 0;
    // The point before the border is the last one of the replacement or, when that is empty, the
    // base point just before `end`.
    char32_t p = !h.replacement.empty() ? h.replacement.back() : e > 0 ? base[e - 1] : 0;
    return f_dm_extends(base[e]) || (hasP && p == kJoiner) || (hasP && p == kCr && base[e] == kLf);
}

// Ranges are half-open, so [3, 5) and an insertion at 5 only touch and do not overlap. Two
// insertions at one place have empty ranges, and it is the equal start that makes them overlap.
bool overlap(const Hunk& h, const Hunk& g) {
    return h.start == g.start || (h.start < g.end && g.start < h.end);
}

}  // namespace

bool f_dm_extends(char32_t c) {
    if (c == kJoiner) return true;
    if ((c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x1F1E6 && c <= 0x1F1FF))
        return true;
    return unicode16::inRanges(unicode16::markRanges(), c);
}

// A kept point closes the hunk, so neighbouring deletions and insertions gather in one whatever
// their order. From abc to aXc the result is the single hunk [1, 2) with X. On false, `out` is
// left as it was.
bool f_dm_hunks(const std::u32string& a, const std::u32string& b, std::size_t limit, std::vector<Hunk>& out) {
    auto steps = editScript(static_cast<long>(a.size()), static_cast<long>(b.size()), static_cast<long>(limit),
                            [&](long x, long y) { return a[x] == b[y]; });
    if (!steps) return false;
    out.clear();
    bool open = false;
    for (const EditStep& s : *steps) {
        if (s.op == 'k') {
            open = false;
            continue;
        }
        if (!open) {
            out.push_back({static_cast<std::size_t>(s.x), static_cast<std::size_t>(s.x), {}});
            open = true;
        }
        if (s.op == 'd') out.back().end = static_cast<std::size_t>(s.x) + 1;
        else out.back().replacement.push_back(b[s.y]);
    }
    return true;
}

// Rounds repeat until nothing changes, since a moved border can be bad in turn. If the base is e
// and a combining mark, and the hunk [0, 1) replaces e with a, the border before the mark is bad
// and the hunk grows to [0, 2) with a and the mark. A change to the mark alone grows to [0, 2)
// too, so the two clash in f_dm_combine. The hunks must come in ascending order.
std::vector<Hunk> f_dm_widen(const std::u32string& base, std::vector<Hunk> hunks) {
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<Hunk> merged;
        for (const Hunk& h : hunks) {
            if (!merged.empty() && h.start <= merged.back().end) {
                merged.back().end = h.end;
                merged.back().replacement += h.replacement;
                changed = true;
            } else {
                merged.push_back(h);
            }
        }
        for (std::size_t i = 0; i < merged.size(); ++i) {
            Hunk& h = merged[i];
            if (badStart(base, h)) {
                // If the previous hunk already ends here, moving the start would run into it; the
                // next round joins the two.
                if (!(i > 0 && merged[i - 1].end == h.start)) {
                    --h.start;
                    // The base point taken into the range also goes into the replacement, so the
                    // resulting text stays the same.
                    h.replacement.insert(h.replacement.begin(), base[h.start]);
                }
                changed = true;
            }
            if (badEnd(base, h)) {
                if (!(i + 1 < merged.size() && merged[i + 1].start == h.end)) {
                    h.replacement.push_back(base[h.end]);
                    ++h.end;
                }
                changed = true;
            }
        }
        hunks = std::move(merged);
    }
    return hunks;
}

// Both lists must be ascending and free of overlaps within themselves. For base abcd, X for [0, 1)
// and Y for [2, 3) give XbYd. After false, `out` may hold a part of the text and is of no use.
bool f_dm_combine(const std::u32string& base, const std::vector<Hunk>& a, const std::vector<Hunk>& b,
                  std::u32string& out) {
    out.clear();
    std::size_t i = 0, j = 0, pos = 0;
    while (i < a.size() || j < b.size()) {
        const Hunk* taken;
        if (i < a.size() && j < b.size()) {
            if (overlap(a[i], b[j])) {
                // An edit made alike on both sides is taken once, and both lists move on.
                if (!(a[i] == b[j])) return false;
                taken = &a[i++];
                ++j;
            } else if (a[i].start <= b[j].start) {
                taken = &a[i++];
            } else {
                taken = &b[j++];
            }
        } else if (i < a.size()) {
            taken = &a[i++];
        } else {
            taken = &b[j++];
        }
        out.append(base, pos, taken->start - pos);
        out += taken->replacement;
        pos = taken->end;
    }
    out.append(base, pos, std::u32string::npos);
    return true;
}

Value f_dm_text_merge(MergeState& s, const Value& base, const Value& ours, const Value& theirs, const List& path,
                      const std::string& pathText, const Value& sequenceText) {
    std::u32string b = pointsOf(base), o = pointsOf(ours), t = pointsOf(theirs);
    // The result may be a settled value and not the open marker, when a stored choice answers the
    // conflict.
    auto clash = [&](const char* kind) { return f_dm_conflict(s, kind, base, ours, theirs, path, pathText, sequenceText); };
    const auto limit = static_cast<std::size_t>(s.limits.text);
    if (b.size() > limit || o.size() > limit || t.size() > limit) return clash("replacement");
    std::vector<Hunk> ho, ht;
    const auto edits = static_cast<std::size_t>(s.limits.diffEdits);
    if (!f_dm_hunks(b, o, edits, ho) || !f_dm_hunks(b, t, edits, ht)) return clash("replacement");
    std::u32string combined;
    // The kind "text" means that the hunks were compared and clash, while "replacement" above
    // means that the comparison was given up.
    if (!f_dm_combine(b, f_dm_widen(b, ho), f_dm_widen(b, ht), combined)) return clash("text");
    f_dm_automatic(s, path, pathText, "combined");
    return textNode(combined);
}

}  // namespace programs::merge
