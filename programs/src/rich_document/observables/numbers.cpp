// Exact numbers of observable values: decimals kept as mantissa and exponent, compared without
// building powers of ten; lengths in EMU, canonical decimal texts, and the value comparisons.

#include <vector>

#include "programs/rich_document/resolution.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

namespace {

// Bounds the powers of ten and runs of zeros that the functions below would otherwise build in
// memory.
bool withinLimit(const mpz_class& e) { return abs(e) <= kDecimalExponentLimit; }

// Digits of |m| with the trailing zeros moved into the exponent.
std::string strippedDigits(const Decimal& d, mpz_class& exponent) {
    // 1200 with exponent 0 gives "12" and exponent 2. The loop keeps at least one digit, and the
    // sign is dropped, so callers add it back themselves.
    std::string s = mpz_class(abs(d.mantissa)).get_str();
    std::size_t end = s.size();
    while (end > 1 && s[end - 1] == '0') --end;
    exponent = d.exponent + static_cast<unsigned long>(s.size() - end);
    s.resize(end);
    return s;
}

}  // namespace

// Exponents of zero or less give 1; the caller has to deal with negative ones itself, as
// f_ck_rational does by negating. Past the limit there is no value.
std::optional<mpz_class> f_ck_pow10(const mpz_class& n) {
    if (n <= 0) return mpz_class(1);
    if (n > kDecimalExponentLimit) return std::nullopt;
    mpz_class out;
    mpz_ui_pow_ui(out.get_mpz_t(), 10, n.get_ui());
    return out;
}

// Reads an integer or a tagged pair after removing annotations; other shapes give no value.
std::optional<Decimal> f_ck_number(const Value& value) {
    const Value bare = prelude::f_pg_unwrap(value);
    const std::string_view kind = kindOf(bare);
    if (kind == "int") return Decimal{intValue(bare), 0};
    if (!isTagged(bare, "4")) return std::nullopt;
    const Value& payload = nodeItem(bare, 2);
    if (!is(payload, "seq")) return std::nullopt;
    const List& items = itemsIn(payload);
    if (items.size() != 2 || !is(items[0], "int") || !is(items[1], "int")) return std::nullopt;
    // The pair stores the exponent first and the mantissa second, the reverse of Decimal: [-2,
    // 314] is 3.14.
    return Decimal{intValue(items[1]), intValue(items[0])};
}

std::optional<Rational> f_ck_rational(const Decimal& number) {
    if (!withinLimit(number.exponent)) return std::nullopt;
    // The limit check above ensures that both f_ck_pow10 calls return a value, so they can be
    // dereferenced directly.
    if (number.exponent >= 0) return Rational{number.mantissa * *f_ck_pow10(number.exponent), 1};
    return Rational{number.mantissa, *f_ck_pow10(-number.exponent)};
}

// Compares by value, not by form: 12 with exponent 3 equals 12000 with exponent 0. Signs are
// settled first, so two zeros are equal whatever their exponents.
bool f_ck_decimal_equal(const Decimal& a, const Decimal& b) {
    const int sa = sgn(a.mantissa), sb = sgn(b.mantissa);
    if (sa == 0 || sb == 0 || sa != sb) return sa == sb;
    if (a.exponent == b.exponent) return a.mantissa == b.mantissa;
    // Scale the one with the larger exponent; a scale past the other's digits cannot match.
    const bool aHigher = a.exponent > b.exponent;
    const Decimal& hi = aHigher ? a : b;
    const Decimal& lo = aHigher ? b : a;
    const mpz_class d = hi.exponent - lo.exponent;
    // The scaled mantissa has more than d digits, so it cannot equal one with fewer than d. This
    // also keeps the power of ten no larger than the number being compared, even when the
    // exponents are far apart.
    if (d > static_cast<unsigned long>(mpz_sizeinbase(lo.mantissa.get_mpz_t(), 10))) return false;
    mpz_class scaled;
    mpz_ui_pow_ui(scaled.get_mpz_t(), 10, d.get_ui());
    return hi.mantissa * scaled == lo.mantissa;
}

// Writes the shortest plain form without an exponent: 150 with exponent -2 becomes "1.5". Values
// that are not numbers, or whose stripped exponent is past the limit, give no text.
std::optional<std::string> f_ck_decimal_text(const Value& number) {
    const Value bare = prelude::f_pg_unwrap(number);
    if (is(bare, "int")) return std::string(textIn(bare));
    const std::optional<Decimal> d = f_ck_number(bare);
    if (!d) return std::nullopt;
    if (d->mantissa == 0) return std::string("0");
    mpz_class e;
    std::string digits = strippedDigits(*d, e);
    if (!withinLimit(e)) return std::nullopt;
    const std::string sign = d->mantissa < 0 ? "-" : "";
    if (e >= 0) return sign + digits + std::string(e.get_ui(), '0');
    const std::size_t k = mpz_class(-e).get_ui();
    // Pads so that at least one digit stands before the point: 5 with exponent -3 becomes "0005"
    // and then "0.005".
    if (digits.size() <= k) digits.insert(0, k + 1 - digits.size(), '0');
    return sign + digits.substr(0, digits.size() - k) + "." + digits.substr(digits.size() - k);
}

// Gives the answer that comparing with f_ck_decimal_text would, but checks lengths and pieces of
// the given text instead of building one. It therefore needs no exponent limit.
bool f_ck_is_decimal_text(const Decimal& number, std::string_view text) {
    if (number.mantissa == 0) return text == "0";
    mpz_class e;
    const std::string digits = strippedDigits(number, e);
    const std::string sign = number.mantissa < 0 ? "-" : "";
    if (!startsWith(text, sign)) return false;
    const std::string_view rest = text.substr(sign.size());
    if (e >= 0) {
        // The sum is kept as a big integer, so a huge exponent simply fails to match the length.
        // After this check the text must be the digits followed by zeros.
        if (mpz_class(static_cast<unsigned long>(rest.size())) != digits.size() + e) return false;
        if (rest.substr(0, digits.size()) != digits) return false;
        return rest.find_first_not_of('0', digits.size()) == std::string_view::npos;
    }
    const mpz_class k = -e;
    if (k < static_cast<unsigned long>(digits.size())) {
        // 315 with exponent -2 has its point after 3 - 2 = 1 digit and matches "3.15".
        const std::size_t point = digits.size() - k.get_ui();
        return rest.size() == digits.size() + 1 && rest.substr(0, point) == digits.substr(0, point) &&
               rest[point] == '.' && rest.substr(point + 1) == digits.substr(point);
    }
    // 0.000ddd: k - |digits| zeros after the point.
    if (mpz_class(static_cast<unsigned long>(rest.size())) != k + 2) return false;
    // For 0.005 the text length is k + 2 = 5, which leaves 5 - 2 - 1 = 2 zeros between the point
    // and the digit. The length check makes this subtraction non-negative, since k is at least the
    // digit count here.
    const std::size_t zeros = rest.size() - 2 - digits.size();
    return startsWith(rest, "0.") && rest.substr(2, zeros).find_first_not_of('0') == std::string_view::npos &&
           rest.substr(2 + zeros) == digits;
}

bool f_ck_ends(std::string_view text, std::string_view suffix) {
    // UTF-8 keeps code-point boundaries: a byte suffix that is well formed is a code-point suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An annotated value carries a pair: the list of annotations and the value they apply to.
bool f_ck_annotated(const Value& value) {
    if (!isTagged(value, prelude::kAnnotationTag)) return false;
    const Value& payload = nodeItem(value, 2);
    return is(payload, "seq") && itemsIn(payload).size() == 2;
}

// Call this just for values that pass f_ck_annotated, since the payload's shape is not checked
// again. The result refers into the given value, which must outlive it.
const List& f_ck_annotations(const Value& value) { return itemsIn(itemsIn(nodeItem(value, 2))[0]); }

bool f_ck_is_object(const Value& value) { return isTagged(value, "obj"); }

// Needs an annotated number. The first qualifier with a known unit sets the factor, and qualifiers
// with factor 0 are passed over as not being units.
std::optional<Decimal> f_ck_as_emu(const Value& value) {
    if (!f_ck_annotated(value)) return std::nullopt;
    std::int64_t factor = 0;
    for (const Value list = f_rr_quals(value); const Value& q : list.items()) {
        const std::string_view unit = q.asText();
        factor = unit == "emu" ? 1 : f_ck_unit_emu(unit);
        if (factor != 0) break;
    }
    if (factor == 0) return std::nullopt;
    std::optional<Decimal> n = f_ck_number(value);
    if (!n) return std::nullopt;
    // Scaling the mantissa alone keeps the result exact: 2.5 with factor 12700 becomes 317500 with
    // exponent -1.
    n->mantissa *= factor;
    return n;
}

namespace {

// Texts, bools and nulls compare at once; anything else goes through the work list.
std::optional<bool> scalarEqual(const Value& a, const Value& b) {
    const std::string_view ka = kindOf(a), kb = kindOf(b);
    if (ka == "text" && kb == "text") return textIn(a) == textIn(b);
    if (ka == "bool" && kb == "bool") return nodeItem(a, 1).asBool() == nodeItem(b, 1).asBool();
    if (ka == "null") return kb == "null";
    return std::nullopt;
}

}  // namespace

// Strict equality of two nodes, except that numbers compare by value and map entries may come in
// any order. Annotations must be present on both sides and agree in order. Nested pairs go onto a
// work list instead of the call stack, so deep nesting does not use up the stack.
bool f_ck_equal(const Value& a0, const Value& b0) {
    if (const std::optional<bool> quick = scalarEqual(a0, b0)) return *quick;
    std::vector<std::pair<Value, Value>> work{{a0, b0}};
    while (!work.empty()) {
        const auto [a, b] = std::move(work.back());
        work.pop_back();
        if (f_ck_annotated(a) || f_ck_annotated(b)) {
            if (!f_ck_annotated(a) || !f_ck_annotated(b)) return false;
            const List& pa = itemsIn(nodeItem(a, 2));
            const List& pb = itemsIn(nodeItem(b, 2));
            if (!is(pa[0], "seq") || !is(pb[0], "seq")) return false;
            const List& la = itemsIn(pa[0]);
            const List& lb = itemsIn(pb[0]);
            if (la.size() != lb.size()) return false;
            work.emplace_back(pa[1], pb[1]);
            // Pushed from last to first, so the pairs are taken off in their original order.
            for (std::size_t i = la.size(); i-- > 0;) work.emplace_back(la[i], lb[i]);
            continue;
        }
        const std::string_view ka = kindOf(a), kb = kindOf(b);
        if (ka == "null") {
            if (kb != "null") return false;
            continue;
        }
        // Numbers are compared before kinds because an integer and a tagged decimal differ in kind
        // yet can be equal, as 1 and 10 with exponent -1 are.
        const std::optional<Decimal> na = f_ck_number(a);
        const std::optional<Decimal> nb = na ? f_ck_number(b) : std::nullopt;
        if (na && nb) {
            if (!f_ck_decimal_equal(*na, *nb)) return false;
            continue;
        }
        if (ka != kb) return false;
        if (ka == "text") {
            if (textIn(a) != textIn(b)) return false;
        } else if (ka == "bool") {
            if (nodeItem(a, 1).asBool() != nodeItem(b, 1).asBool()) return false;
        } else if (ka == "seq") {
            const List& la = itemsIn(a);
            const List& lb = itemsIn(b);
            if (la.size() != lb.size()) return false;
            for (std::size_t i = la.size(); i-- > 0;) work.emplace_back(la[i], lb[i]);
        } else if (ka == "map") {
            const List& la = itemsIn(a);
            // Equal sizes together with a lookup of each key make the comparison independent of
            // entry order. A key that is not text makes the maps unequal.
            if (la.size() != itemsIn(b).size()) return false;
            for (const Value& entry : la) {
                const Value& key = nodeItem(entry, 0);
                if (!is(key, "text")) return false;
                const Value* other = prelude::vvFind(b, textIn(key));
                if (!other) return false;
                work.emplace_back(nodeItem(entry, 1), *other);
            }
        } else if (ka == "tagged") {
            if (nodeItem(a, 1).asText() != nodeItem(b, 1).asText()) return false;
            const Value& pa = nodeItem(a, 2);
            const Value& pb = nodeItem(b, 2);
            if (is(pa, "text") && is(pb, "text")) {
                if (textIn(pa) != textIn(pb)) return false;
            } else if (!prelude::f_vv_equal(a, b)) {
                return false;
            }
        } else if (!prelude::f_vv_equal(a, b)) {
            return false;
        }
    }
    return true;
}

namespace {

// A pending comparison. When partial is set, expected is a map whose entries must be found in the
// observed object, and further members of that object are ignored.
struct Match {
    bool partial;
    Value expected;
    Value observed;
};

// One step of a match: false when it fails at once; nested matches go onto the work list.
bool matchStep(const Match& m, std::vector<Match>& work) {
    const Value& e0 = m.expected;
    const Value& o0 = m.observed;
    if (m.partial) {
        // An empty expected map matches whatever was observed, because the object test sits inside
        // the loop.
        for (const Value& entry : itemsIn(e0)) {
            const Value& key = nodeItem(entry, 0);
            if (!is(key, "text") || !f_ck_is_object(o0)) return false;
            const Value* member = prelude::vvFind(nodeItem(o0, 2), textIn(key));
            if (!member) return false;
            const Value& ev = nodeItem(entry, 1);
            if (!is(ev, "map")) {
                work.push_back({false, ev, *member});
            } else if (f_ck_is_object(*member)) {
                work.push_back({true, ev, *member});
            } else if (!itemsIn(ev).empty()) {
                // A nested expected map can still match a member that is not an object, but just
                // when that map is empty.
                return false;
            }
        }
        return true;
    }
    // Two lengths are compared in EMU, so different units can match. If one side is not a length,
    // the steps below compare without this conversion.
    const std::optional<Decimal> emuE = f_ck_as_emu(e0);
    if (emuE) {
        if (const std::optional<Decimal> emuO = f_ck_as_emu(o0)) return f_ck_decimal_equal(*emuE, *emuO);
    }
    const Value e = prelude::f_pg_unwrap(e0);
    const Value o = prelude::f_pg_unwrap(o0);
    if (is(e, "map") && is(o, "map")) {
        if (itemsIn(e).size() != itemsIn(o).size()) return false;
        for (const Value& entry : itemsIn(e)) {
            const Value& key = nodeItem(entry, 0);
            if (!is(key, "text")) return false;
            const Value* member = prelude::vvFind(o, textIn(key));
            if (!member) return false;
            work.push_back({false, nodeItem(entry, 1), *member});
        }
        return true;
    }
    // A plain map set against an object is taken as a partial description, unlike map against map
    // above, where the sizes must agree.
    if (is(e, "map") && f_ck_is_object(o0)) {
        work.push_back({true, e, o0});
        return true;
    }
    if (is(e, "seq") && is(o, "seq")) {
        const List& le = itemsIn(e);
        const List& lo = itemsIn(o);
        if (le.size() != lo.size()) return false;
        for (std::size_t i = 0; i < le.size(); ++i) work.push_back({false, le[i], lo[i]});
        return true;
    }
    // An expected symbol also accepts an observed text with the same spelling.
    if (const Value* s = textPayload(e, prelude::kSymbolTag)) {
        if (is(o0, "text") && textIn(o0) == s->asText()) return true;
        if (const Value* p = textPayload(o0, prelude::kSymbolTag); p && p->asText() == s->asText()) return true;
        return f_ck_equal(e0, o0);
    }
    if (const Value* r = textPayload(e, prelude::kReferenceTag)) {
        const std::string name(r->asText());
        if (is(o0, "text")) {
            const std::string t(textIn(o0));
            // One name may be a dotted tail of the other: expected "notes.a" matches "a" as well
            // as "x.notes.a". The added dot keeps "ba" from matching "a".
            return t == name || f_ck_ends(name, "." + t) || f_ck_ends(t, "." + name);
        }
        const Value* p = textPayload(o0, prelude::kSymbolTag);
        if (!p) p = textPayload(o0, prelude::kIdentifierTag);
        if (p) return p->asText() == name || "notes." + std::string(p->asText()) == name;
        return f_ck_equal(e0, o0);
    }
    if (is(e, "text")) return is(o0, "text") && textIn(o0) == textIn(e);
    if (const std::optional<Decimal> n = f_ck_number(e)) {
        if (is(o0, "int")) return f_ck_decimal_equal(*n, Decimal{intValue(o0), 0});
        // A text matches a number in canonical form alone: the number 2.50 matches "2.5" but not
        // "2.50".
        if (is(o0, "text")) return f_ck_is_decimal_text(*n, textIn(o0));
    }
    return f_ck_equal(e0, o0);
}

// The order in which matches are taken does not affect the result, since one failure fails the
// whole. Each match is moved out before the step runs, because matchStep pushes onto the same
// vector and may reallocate it.
bool runMatch(Match first) {
    std::vector<Match> work{std::move(first)};
    while (!work.empty()) {
        const Match m = std::move(work.back());
        work.pop_back();
        if (!matchStep(m, work)) return false;
    }
    return true;
}

}  // namespace

bool f_ck_same(const Value& expected, const Value& observed) { return runMatch({false, expected, observed}); }

// The expected value has to be a map node, since a partial step goes straight to its entries.
bool f_ck_partial(const Value& expected, const Value& observed) { return runMatch({true, expected, observed}); }

}  // namespace programs::rich_document
