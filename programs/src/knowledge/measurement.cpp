// The measurement entry, its shared readers, signs of numbers and the uncertainty checks.

#include "programs/knowledge/measurement.hpp"

#include <unordered_set>

#include "knowledge/measurement_parts.hpp"
#include "knowledge/nodes.hpp"
#include "programs/knowledge/readers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::measurement {

using knowledge::detail::found;
using knowledge::detail::index;
using knowledge::detail::key;
using knowledge::detail::rawMember;
using knowledge::detail::seqOf;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;
using prelude::hasKind;
using prelude::nodeItem;

namespace {

// Reads the sign from the text alone, so numbers of any length work without conversion: "-5" is
// Negative, "0" is ZeroOrNaN and "12" is Positive. Only the exact text "0" counts as zero.
Sign digitsSign(std::string_view digits) {
    if (!digits.empty() && digits.front() == '-') return Sign::Negative;
    return digits == "0" ? Sign::ZeroOrNaN : Sign::Positive;
}

// A float payload shorter than its width needs ends in an ArgumentError instead of a read past the
// end.
std::uint8_t byteAt(const Bytes& bytes, std::size_t i) {
    if (i >= bytes.size()) throw ArgumentError("index out of bounds");
    return bytes[i];
}

// The sign-cleared bytes are a NaN of that width: exponent all ones, fraction not zero.
bool isNaN(std::string_view width, const Bytes& b) {
    if (width == "f16") {
        // Dividing the first byte by 4 leaves the five exponent bits, and its two low bits begin
        // the fraction. Bytes 7e 00 give 126 / 4 = 31 and 126 % 4 = 2, a NaN; 7c 00 also gives 31
        // but has a zero fraction, which is infinity.
        if (byteAt(b, 0) / 4 != 31) return false;
        return byteAt(b, 0) % 4 != 0 || byteAt(b, 1) != 0;
    }
    if (width == "f32") {
        // The eight exponent bits are the low seven of the first byte and the top one of the
        // second. So 7f c0 00 00 is a NaN, as 192 % 128 = 64, while 7f 80 00 00 is infinity.
        if (byteAt(b, 0) != 127 || byteAt(b, 1) < 128) return false;
        return byteAt(b, 1) % 128 != 0 || byteAt(b, 2) != 0 || byteAt(b, 3) != 0;
    }
    if (width == "f64") {
        // Here the exponent has eleven bits: seven in the first byte and four in the high half of
        // the second. With 7f f8, 248 / 16 = 15 and 248 % 16 = 8, so the fraction is not zero and
        // the value is a NaN.
        if (byteAt(b, 0) != 127 || byteAt(b, 1) / 16 != 15) return false;
        if (byteAt(b, 1) % 16 != 0) return true;
        // The top four fraction bits were zero, so the other six bytes decide between NaN and
        // infinity.
        for (std::size_t i = 2; i < 8; ++i) {
            if (byteAt(b, i) != 0) return true;
        }
        return false;
    }
    return false;
}

}  // namespace

// Expects the most significant byte first in the hex text. For the f16 bytes bc 00, b0 is 188;
// clearing the sign leaves 60, which is neither zero nor a NaN, and 188 >= 128 makes it Negative.
// Infinities take the sign of their top bit.
Sign f_me_float_sign(const Value& floatNode) {
    const Value& width = nodeItem(floatNode, 1);
    Bytes bytes = r_unhex(nodeItem(floatNode, 2)).asBytes();
    const std::uint8_t b0 = byteAt(bytes, 0);
    // The sign bit is cleared for the tests below, so that negative zero counts as zero and isNaN
    // needs no case for negative input; b0 keeps the original byte.
    bytes[0] = b0 % 128;
    bool zero = true;
    for (std::uint8_t b : bytes) zero = zero && b == 0;
    // Tested before the sign, because the sign bit of a zero or a NaN must not make it Negative or
    // Positive.
    if (zero || isNaN(r_text(width).asText(), bytes)) return Sign::ZeroOrNaN;
    return b0 >= 128 ? Sign::Negative : Sign::Positive;
}

// Answers two questions at once: whether the node is a number, and which sign it has. isNumber
// uses the first part and the uncertainty checks the second.
SignReading f_me_sign(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    const std::string_view kind = prelude::nodeKind(bare);
    if (kind == "int") return {true, digitsSign(prelude::textOf(bare))};
    if (kind == "float") return {true, f_me_float_sign(bare)};
    if (kind == "tagged" && knowledge::detail::tagOf(bare) == "4") {
        const List* items = seqOf(nodeItem(bare, 2));
        if (items && items->size() == 2 && hasKind((*items)[0], "int") && hasKind((*items)[1], "int")) {
            // The second integer alone decides the sign: items -2 and -15 give Negative, whatever
            // the first one is.
            return {true, digitsSign(prelude::textOf((*items)[1]))};
        }
        return {true, Sign::Positive};
    }
    // Any other kind gives the default reading, which callers treat as not a number.
    return {};
}

namespace detail {

bool isNumber(const Value& node) { return f_me_sign(node).number; }

List quantityRows(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    const List* items = seqOf(bare);
    if (!items) return {};
    List rows;
    for (const Value& item : *items) {
        Value map = f_pg_unwrap(item);
        // One item that is no map empties the whole result, so the positions used in finding paths
        // match the source sequence.
        if (!hasKind(map, "map")) return {};
        rows.push_back(std::move(map));
    }
    return rows;
}

std::vector<std::string> axisNames(const Value& variable) {
    std::vector<std::string> names;
    const Value axes = f_pg_get(variable, "axes");
    const List* items = seqOf(axes);
    if (!items) return names;
    for (const Value& item : *items) {
        // Repeated names are kept in their order, which axisRepeated depends on; items that are
        // not symbols are left out.
        if (knowledge::f_me_sym_ok(item)) names.emplace_back(knowledge::detail::symbolView(item));
    }
    return names;
}

List members(const Value& block, std::string_view name) { return prelude::f_pg_members(f_pg_get(block, name)).items(); }

namespace {

// Unlike digitsSign, this rejects empty text as well as a minus sign and "0".
bool positiveDigits(std::string_view text) { return !text.empty() && text.front() != '-' && text != "0"; }

// Accepts only integers and tag 4 pairs whose second item is a positive integer. A float is a
// number to f_me_sign but is never positive here, so a float precision is reported.
bool positive(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    if (hasKind(bare, "int")) return positiveDigits(prelude::textOf(bare));
    if (knowledge::detail::tagOf(bare) == "4") {
        const List* items = seqOf(nodeItem(bare, 2));
        return items && items->size() == 2 && hasKind((*items)[1], "int") && positiveDigits(prelude::textOf((*items)[1]));
    }
    return false;
}

Value raw(const Value& map, std::string_view name) {
    const Value* found = rawMember(map, name);
    return found ? *found : prelude::absentNode();
}

struct Part {
    // Empty when the uncertainty is itself the number; otherwise the member name, which extends
    // the path of a finding. The view refers to string literals in uncertaintyForm.
    std::string_view key;
    Value value;
};
struct Form {
    // False means the shape was not recognised, and the parts must then be ignored. A recognised
    // form may have no parts, as with null and exact, and then has no sign to check.
    bool form = false;
    std::vector<Part> parts;
};

Form uncertaintyForm(const Value& node) {
    if (hasKind(node, "null")) return {true, {}};
    // A symbol is settled here whatever its text, so one other than exact is refused without
    // trying the later forms.
    if (knowledge::detail::tagOf(node) == prelude::kSymbolTag) {
        return {knowledge::detail::symbolView(node) == "exact", {}};
    }
    if (isNumber(node)) return {true, {{"", node}}};
    const Value bare = f_pg_unwrap(node);
    // The size must be exactly two, so a map with minus, plus and a third member is not a valid
    // form.
    if (hasKind(bare, "map") && prelude::f_pg_size(bare) == 2) {
        for (const auto& [a, b] : {std::pair<std::string_view, std::string_view>{"minus", "plus"}, {"expanded", "k"}}) {
            if (!f_pg_has(bare, a) || !f_pg_has(bare, b)) continue;
            const Value x = raw(bare, a), y = raw(bare, b);
            // The parts are filled in even if one of them is no number; the false flag keeps
            // uncertaintySigns from reading them.
            return {isNumber(x) && isNumber(y), {{a, x}, {b, y}}};
        }
    }
    return {};
}

// Zero and NaN share one sign value, so they pass for every part except k, which must be strictly
// Positive. With expanded 0 and k 0 there is one finding, on k.
void uncertaintySigns(Value& findings, const Value& base, const Form& form) {
    if (!form.form) return;
    for (const Part& part : form.parts) {
        const Sign sign = f_me_sign(part.value).sign;
        const Value path = part.key.empty() ? base : key(base, part.key);
        if (part.key == "k") {
            if (sign != Sign::Positive) found(findings, "uncertainty-negative", path, "is not positive");
        } else if (sign == Sign::Negative) {
            found(findings, "uncertainty-negative", path, "is negative");
        }
    }
}

}  // namespace

// A missing value or source-fill is not reported; only one that is present and unsuitable is.
void notNumbers(Value& findings, const Value& block, const List& quantities) {
    const Value base = key(Value::list(), "quantities");
    for (std::size_t n = 0; n < quantities.size(); ++n) {
        const Value* value = rawMember(quantities[n], "value");
        if (value && !isNumber(*value)) {
            found(findings, "not-a-number", key(index(base, static_cast<std::int64_t>(n)), "value"),
                  "is not an integer, an exact decimal or a float");
        }
    }
    const Value variables = key(Value::list(), "variables");
    for (const Value& pair : members(block, "variables")) {
        const Value* fill = rawMember(memberMap(pair), "source-fill");
        // A single number is accepted first; otherwise a sequence is expected, and each bad
        // element gets its own finding with its position. An empty sequence gives none.
        if (!fill || isNumber(*fill)) continue;
        const Value path = key(key(variables, memberName(pair)), "source-fill");
        const Value bare = f_pg_unwrap(*fill);
        const List* items = seqOf(bare);
        if (!items) {
            found(findings, "not-a-number", path, "is neither a number nor a sequence of numbers");
            continue;
        }
        for (std::size_t k = 0; k < items->size(); ++k) {
            if (!isNumber((*items)[k])) found(findings, "not-a-number", index(path, static_cast<std::int64_t>(k)), "is not a number");
        }
    }
}

void uncertainty(Value& findings, const Value& block, const List& quantities) {
    const Value base = key(Value::list(), "quantities");
    for (std::size_t n = 0; n < quantities.size(); ++n) {
        const Value* value = rawMember(quantities[n], "uncertainty");
        if (!value) continue;
        const Value path = key(index(base, static_cast<std::int64_t>(n)), "uncertainty");
        // An unrecognised form gives one finding, and uncertaintySigns then returns at once, so
        // the same value is not reported twice.
        const Form form = uncertaintyForm(*value);
        if (!form.form) {
            found(findings, "uncertainty-form", path,
                  "is none of the five forms: a non-negative number, :exact, null, { minus, plus } or { expanded, k }");
        }
        uncertaintySigns(findings, path, form);
    }
    const Value variables = key(Value::list(), "variables");
    for (const Value& pair : members(block, "variables")) {
        const Value* value = rawMember(memberMap(pair), "uncertainty");
        // For variables, only a plain number has its sign checked here; other uncertainties pass
        // without a finding from this function.
        if (!value || !isNumber(*value)) continue;
        uncertaintySigns(findings, key(key(variables, memberName(pair)), "uncertainty"), uncertaintyForm(*value));
    }
}

namespace {

void axesAbsent(Value& findings, const Value& block) {
    if (f_pg_has(block, "variables") && !f_pg_has(block, "axes")) {
        found(findings, "axes-absent", key(Value::list(), "axes"), "is required when :variables is present");
    }
}

void source(Value& findings, const Value& block) {
    const Value map = f_pg_get(block, "source");
    if (!hasKind(map, "map")) return;
    const Value path = key(Value::list(), "source");
    // Any one of the four origins is enough. The first three are members of the source map, but
    // the instrument is looked up on the block itself.
    if (!f_pg_has(map, "url") && !f_pg_has(map, "citation") && !f_pg_has(map, "generator") &&
        !f_pg_has(block, "instrument")) {
        found(findings, "source-origin-absent", path,
              "has no :url, :citation or :generator and the root carries no :instrument, so the numbers came from "
              "nowhere");
    }
    if (f_pg_has(map, "url") && !f_pg_has(map, "fetched")) {
        // The path names the missing member, not the source map that lacks it.
        found(findings, "fetched-absent", key(path, "fetched"), "is required when :url is present");
    }
}

void axisRepeated(Value& findings, const Value& block) {
    const Value variables = key(Value::list(), "variables");
    for (const Value& pair : members(block, "variables")) {
        // A new set for each variable, since different variables may share axes.
        std::unordered_set<std::string> met;
        for (const std::string& name : axisNames(memberMap(pair))) {
            if (!met.insert(name).second) {
                // The path leads to the whole axes member, so names a, b, a, a give two findings
                // with the same path.
                found(findings, "axis-repeated", key(key(variables, memberName(pair)), "axes"), "names an axis twice");
            }
        }
    }
}

void axisMembers(Value& findings, const Value& block) {
    const Value axes = key(Value::list(), "axes");
    for (const Value& pair : members(block, "axes")) {
        const Value& axis = memberMap(pair);
        const Value path = key(axes, memberName(pair));
        if (f_pg_has(axis, "values") && f_pg_has(axis, "labels")) {
            found(findings, "axis-values-and-labels", path, "carries both :values and :labels");
        }
        // Independent of the test above, so one axis can receive both findings.
        if (f_pg_has(axis, "since") && !f_pg_has(axis, "unit")) {
            found(findings, "since-without-unit", path, "carries :since and no :unit");
        }
    }
}

void variableMembers(Value& findings, const Value& block) {
    const Value variables = key(Value::list(), "variables");
    for (const Value& pair : members(block, "variables")) {
        const Value& variable = memberMap(pair);
        const Value path = key(variables, memberName(pair));
        const Value* kind = rawMember(variable, "kind");
        // The symbol text alone is not enough: the kind must also pass the symbol test before the
        // unit is reported.
        if (f_pg_has(variable, "unit") && kind && knowledge::detail::symbolView(*kind) == "index" &&
            knowledge::f_me_sym_ok(*kind)) {
            found(findings, "unit-on-index", key(path, "unit"), "is on a variable of :kind :index");
        }
        // Presence is tested first, because positive() would be false for a missing precision too
        // and a variable without one would be reported.
        if (f_pg_has(variable, "precision") && !positive(f_pg_get(variable, "precision"))) {
            found(findings, "precision-not-positive", key(path, "precision"), "is not a positive exact decimal");
        }
    }
}

void quantityRepeated(Value& findings, const List& quantities) {
    std::unordered_set<std::string> seen;
    const Value base = key(Value::list(), "quantities");
    for (std::size_t n = 0; n < quantities.size(); ++n) {
        const Value text = f_pg_get(quantities[n], "quantity");
        if (!hasKind(text, "text")) continue;
        // The first use of a text is silent and each later one is reported at its own position.
        // Entries whose quantity is not text are skipped but still counted in n, so paths stay
        // correct.
        if (!seen.emplace(prelude::textOf(text)).second) {
            found(findings, "quantity-repeated", key(index(base, static_cast<std::int64_t>(n)), "quantity"), "repeats");
        }
    }
}

}  // namespace

}  // namespace detail

// Runs the checks in a fixed order, and the findings are appended to one list in that order, so
// moving a call changes the order of the result. Only the units check receives the context.
Value f_pg_measurement(const Value& block, const Value& context) {
    using namespace detail;
    Value findings = Value::list();
    // Shared by the four array checks below, notArrays, shapes, axisCounts and masked, and lives
    // for this one call.
    ArrayCache cache;
    axesAbsent(findings, block);
    source(findings, block);
    axisRepeated(findings, block);
    axisMembers(findings, block);
    variableMembers(findings, block);
    // Read once and handed to each check that needs the quantities, so they all number the rows
    // alike.
    const List quantities = quantityRows(f_pg_get(block, "quantities"));
    quantityRepeated(findings, quantities);
    notArrays(findings, block, cache);
    shapes(findings, block, cache);
    axisCounts(findings, block, cache);
    notNumbers(findings, block, quantities);
    uncertainty(findings, block, quantities);
    masked(findings, block, cache);
    units(findings, block, context, quantities);
    return findings;
}

// Lists finding codes as text values. All codes reported by the checks above are included, so a
// check that gains a new code needs an entry here to keep that true.
Value f_pg_measurement_decided() {
    static const char* const codes[] = {
        "axes-absent",       "source-origin-absent",  "fetched-absent",         "not-a-typed-array",
        "axis-repeated",     "shape-mismatch",        "axis-count",             "axis-values-and-labels",
        "since-without-unit", "unit-on-index",        "precision-not-positive", "not-a-number",
        "uncertainty-negative", "uncertainty-form",   "uncertainty-masked",     "unit-spelling",
        "units-undeclared",  "quantity-repeated"};
    List out;
    for (const char* code : codes) out.push_back(Value::text(code));
    return Value::list(std::move(out));
}

}  // namespace programs::measurement
