// Framing rules: framed pictures belong to the owner's media, primary placement, crop regions.

#include <array>
#include <set>

#include "programs/genealogy/checks.hpp"
#include "programs/graphics/numbers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::genealogy {

using prelude::f_pg_has;
using prelude::f_pg_under;
using prelude::hasKind;

namespace {

void found(Value& findings, std::string_view code, const Value& path, std::string message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

// Numbers here are a pair of mantissa and power of ten, so this is 1 times 10 to the 0. Being a
// function-local static, it is built on first use and can be returned by reference.
const Value& one() {
    static const Value v = Value::list({Value::integer(1), Value::integer(0)});
    return v;
}

constexpr std::array<std::string_view, 4> kEdges = {"left", "top", "right", "bottom"};

Value entryPath(const FramingRow& row, std::size_t n) { return f_gn_at(f_pg_under(row.owner, "framing"), n); }

// Each framed picture has to be in the owner's :media and may be framed once. A target is
// remembered even when it is not linked, but the link test comes first, so an unlinked picture
// framed twice is reported as unlinked both times.
void linking(Value& findings, const FramingRow& row) {
    std::set<std::string, std::less<>> linked, framed;
    for (const Value& item : row.media) linked.insert(f_gn_ref(item));
    const List& entries = row.framing;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const std::string t = f_gn_ref(f_gn_get(f_gn_block(entries[n]), "of"));
        // An entry with no readable :of has no target to compare and is left out of both tests.
        if (t.empty()) continue;
        const Value path = f_pg_under(entryPath(row, n), "of");
        if (!linked.count(t)) {
            found(findings, "framing-unlinked", path, "@" + t + " is not in :media here");
        } else if (framed.count(t)) {
            found(findings, "framing-unlinked", path, "@" + t + " is framed a second time");
        }
        framed.insert(t);
    }
}

// Allows one true :primary, and only on the first picture of :media. A false one is reported but
// not counted, so false followed by true does not make the true one a second.
void primaries(Value& findings, const FramingRow& row) {
    // Empty when the owner has no media, in which case a primary entry that does name a picture is
    // reported as framing another one.
    const std::string first = row.media.empty() ? std::string() : f_gn_ref(row.media[0]);
    std::size_t count = 0;
    const List& entries = row.framing;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Value e = f_gn_block(entries[n]);
        const Value primary = f_gn_get(e, "primary");
        if (!hasKind(primary, "bool")) continue;
        const Value path = f_pg_under(entryPath(row, n), "primary");
        if (!prelude::nodeItem(primary, 1).asBool()) {
            found(findings, "primary-placement", path, "is false, which says only what leaving it out says");
        } else if (++count > 1) {
            found(findings, "primary-placement", path, "is a second :primary row");
        } else if (f_gn_ref(f_gn_get(e, "of")) != first) {
            found(findings, "primary-placement", path, "frames a picture other than the first entry of :media");
        }
    }
}

}  // namespace

// Reads a number into its pair of mantissa and exponent. Whole numbers that f_gn_int64 turns down
// give an empty list, which f_gn_crops takes as no value and skips.
Value f_gn_fraction(const Value& node) {
    const Value bare = prelude::f_pg_unwrap(node);
    if (hasKind(bare, "int")) {
        const Value& digits = prelude::nodeItem(bare, 1);
        if (!digits.isText() || !f_gn_int64(digits.asText())) return Value::list();
    }
    return graphics::f_gr_number(bare);
}

// Expects both numbers to be at least 0 and below 1, which f_gn_crops ensures. For 0.6 as [6, -1]
// and 0.45 as [45, -2], d is 1 and the smaller part has 2 digits, so the sum is 6 * 10 + 45 = 105
// at exponent -2, which is 1.05 and reaches one.
bool f_gn_sum_reaches_one(const Value& a, const Value& b) {
    // Zero is settled first because its exponent says nothing about its size and would mislead the
    // comparison of exponents below.
    if (graphics::f_gr_sign(a) == 0) return graphics::f_gr_cmp(b, one()) >= 0;
    if (graphics::f_gr_sign(b) == 0) return graphics::f_gr_cmp(a, one()) >= 0;
    const Value& high = r_lt(a.items()[1], b.items()[1]).asBool() ? b : a;
    // Compares addresses, not values, so low is the other operand even when both numbers are
    // equal.
    const Value& low = &high == &a ? b : a;
    // With both edges below 1, high <= 1 - 10^e1; when low's mantissa has no more digits than
    // d = e1 - e2, low < 10^e1 and the sum stays below 1. Otherwise d is small: scale.
    const Value d = r_sub(high.items()[1], low.items()[1]);
    const Value digits = Value::integer(graphics::f_gr_digits(low.items()[0]));
    // Also bounds the work: without it, a tiny edge with a very negative exponent would call for
    // an enormous power of ten. For [9, -1] and [5, -3], d is 2 and the digit count 1, so the
    // answer is false without adding.
    if (!r_lt(d, digits).asBool()) return false;
    const Value sum = r_add(r_mul(high.items()[0], graphics::f_gr_pow10(d)), low.items()[0]);
    return graphics::f_gr_cmp(Value::list({sum, low.items()[1]}), one()) >= 0;
}

// Takes the edges as pairs of name and value, holding only those that passed their own range test.
// If either side is missing, nothing is said, so a bad edge is not reported a second time as part
// of a pair.
void f_gn_opposite(Value& findings, const Value& cropPath, const Value& edges, std::string_view first,
                   std::string_view second) {
    const Value* a = nullptr;
    const Value* b = nullptr;
    for (const Value& edge : edges.items()) {
        const std::string_view name = edge.items()[0].asText();
        if (name == first) a = &edge.items()[1];
        if (name == second) b = &edge.items()[1];
    }
    if (a == nullptr || b == nullptr || !f_gn_sum_reaches_one(*a, *b)) return;
    std::string message(":");
    message.append(first).append(" and :").append(second).append(" leave nothing of the picture");
    found(findings, "crop-region", cropPath, std::move(message));
}

void f_gn_crops(Value& findings, const FramingRow& row) {
    const List& entries = row.framing;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const Value e = f_gn_block(entries[n]);
        if (!f_pg_has(e, "crop")) continue;
        const Value path = f_pg_under(entryPath(row, n), "crop");
        const Value crop = f_gn_once(f_gn_get(e, "crop"));
        // Without a readable map that has entries there are no edges to test, so this one finding
        // replaces the rest.
        if (!hasKind(crop, "map") || prelude::mapEntries(crop).empty()) {
            found(findings, "crop-region", path, "states no edge");
            continue;
        }
        Value valid = Value::list();
        for (std::string_view name : kEdges) {
            const Value value = f_gn_fraction(f_gn_get(crop, name));
            // Covers edges left out as well as values that could not be read as a number; neither
            // is reported here.
            if (value.items().empty()) continue;
            // Only edges in range reach the valid list, which f_gn_sum_reaches_one depends on for
            // its shortcut.
            if (graphics::f_gr_sign(value) < 0 || graphics::f_gr_cmp(value, one()) >= 0) {
                found(findings, "crop-region", f_pg_under(path, name), "is an edge from 0 up to but not including 1");
            } else {
                valid.mutableItems().push_back(Value::list({Value::text(name), value}));
            }
        }
        f_gn_opposite(findings, path, valid, "left", "right");
        f_gn_opposite(findings, path, valid, "top", "bottom");
    }
}

void f_gn_framing_rules(Value& findings, const Index& index) {
    for (const FramingRow& row : index.framings) {
        linking(findings, row);
        primaries(findings, row);
        f_gn_crops(findings, row);
    }
}

}  // namespace programs::genealogy
