// The formula evaluator over compiled formulas: the forty operations, their operands in
// order, and the error values of bad data.

#include <algorithm>

#include "calculation.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/spreadsheet.hpp"

namespace programs::spreadsheet {

namespace {

std::string_view kindOf(const Value& node) { return node::kindOf(node); }

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

// Builds the Expr tree for one node's formula into out. Faults in the formula are recorded in the
// Expr rather than thrown, because a branch that is never evaluated must not fail.
struct Compiler {
    const std::vector<CalcNode>& nodes;
    const NodeIndex& index;
    std::size_t self;
    Compiled& out;

    std::int64_t reference(const Value& ref) const {
        Value sheet = f_ss_word(f_ss_get(ref, "sheet"));
        // A reference without a sheet means the sheet of the node that owns the formula. Without a
        // name the result is -1, and the evaluator treats a negative index as unresolved.
        if (sheet.asText().empty()) sheet = nodes[self].sheet;
        const Value name = f_ss_word(f_ss_get(ref, "name"));
        if (name.asText().empty()) return -1;
        return index.find(sheet, name);
    }

    const Expr* compile(const Value& raw, std::int64_t depth) {
        // A missing operand is kept as null and fails only if eval reaches it.
        if (prelude::isAbsent(raw)) return nullptr;
        out.arena.push_back(std::make_unique<Expr>());
        // This reference survives the recursive calls below: the arena owns each Expr through a
        // pointer, so a growing vector moves the pointers and not the Expr.
        Expr& e = *out.arena.back();
        // The recursion stops here, which bounds the depth of eval as well, since it walks the
        // same tree.
        if (depth > kFormulaDepthLimit) {
            e.tooDeep = true;
            return &e;
        }
        const Value node = f_ss_strip(raw);
        e.op = operationOf(f_ss_word(f_ss_get(node, "op")).asText());
        const auto keys = childKeys();
        // The slot number is the position in childKeys, so that list has to keep the order of the
        // Child enum. The operands are compiled whatever the operation is.
        for (std::size_t k = 0; k < keys.size(); ++k) e.child[k] = compile(f_ss_get(node, keys[k]), depth + 1);
        if (takesTerms(e.op)) {
            const Value terms = f_ss_get(node, "terms");
            // When terms is not a sequence the flag stays false, and the evaluation of this node
            // fails instead of treating it as an empty list.
            e.termsSeq = kindOf(terms) == "seq";
            if (e.termsSeq) {
                for (const Value& t : prelude::seqItems(terms)) {
                    const Expr* term = compile(t, depth + 1);
                    e.terms.push_back(term);
                }
            }
        }
        if (e.op == Operation::Literal) {
            try {
                e.literal = storedValue(f_ss_get(node, "value"));
            } catch (const ArgumentError&) {
                e.literalFault = "invalid spreadsheet value; validate the structural contract first";
            }
        }
        if (e.op == Operation::Round || e.op == Operation::TextOf) {
            const Value scale = f_ss_get(node, "scale");
            e.hasScale = !prelude::isAbsent(scale);
            if (e.hasScale) {
                if (kindOf(scale) != "int") {
                    e.scaleFault = "expected integer";
                } else {
                    const Value v = f_ss_int(scale);
                    // A scale too big for the small form is replaced by one that has the same
                    // effect: -1 makes the rescaling fail, and one past the limit gives "num".
                    e.scale = v.isSmall() ? v.asSmall() : (sgn(v.asBig()) < 0 ? -1 : kScaleLimit + 1);
                }
            }
            const Value rounding = f_ss_get(node, "rounding");
            e.hasRounding = !prelude::isAbsent(rounding);
            if (e.hasRounding) e.rounding = roundingOf(f_ss_word(rounding).asText());
        }
        if (e.op == Operation::Field || e.op == Operation::Prior || e.op == Operation::Cell) {
            const Value of = f_ss_get(node, "of");
            e.of = reference(of);
            // An index of -1 alone cannot tell a missing name from one that was not found. Prior
            // needs the difference: without a name it reads its own column.
            e.ofNameless = f_ss_word(f_ss_get(of, "name")).asText().empty();
        }
        if (isAggregate(e.op)) {
            e.over = reference(f_ss_get(node, "over"));
            const Value where = f_ss_get(node, "where");
            // Likewise keeps "no filter" apart from a filter that cannot be resolved; fold gives
            // "value" for the second instead of counting all rows.
            e.wherePresent = !prelude::isAbsent(where);
            if (e.wherePresent) e.where = reference(where);
        }
        if (e.op == Operation::Lookup) {
            e.in = reference(f_ss_get(node, "in"));
            e.take = reference(f_ss_get(node, "take"));
        }
        return &e;
    }
};

CalcValue err(std::string_view word) { return CalcValue::error(word); }

bool oversized(const Decimal& d) {
    if (d.scale > kNumberDigitLimit) return true;
    // Only an estimate of exactly limit + 1 is ambiguous and needs the costly comparison. With a
    // limit of 3, both 999 and 1000 are estimated at 4 digits, and comparing with 10^3 separates
    // them.
    const std::size_t estimate = mpz_sizeinbase(d.mantissa.get_mpz_t(), 10);  // exact or one too many
    if (estimate <= static_cast<std::size_t>(kNumberDigitLimit)) return false;
    if (estimate > static_cast<std::size_t>(kNumberDigitLimit) + 1) return true;
    mpz_class scratch;
    return abs(d.mantissa) >= pow10(kNumberDigitLimit, scratch);
}

// A calculated number, or "num" when it is past the digit bound.
CalcValue number(Decimal d) {
    if (oversized(d)) return err("num");
    return CalcValue::numberOf(std::move(d));
}

// Values calculated in this run take precedence over the stored ones. The index must not be
// negative, so callers test for an unresolved reference first.
const CalcValues& valuesOf(const EvalContext& c, std::int64_t index) {
    const auto i = static_cast<std::size_t>(index);
    return c.computed[i] ? *c.computed[i] : c.nodes[i].stored();
}

// A division to the context's scale: "num" past the scale bound; the decimal module fails
// on a negative scale or an unknown mode.
CalcValue divide(const EvalContext& c, const Decimal& a, const Decimal& b) {
    if (c.scale > kScaleLimit) return err("num");
    return number(xd::div(a, b, c.scale, c.rounding));
}

// Looks at the scale and not at the value, so 2.0, held as {20, 1}, does not count as whole. Power
// uses another test and accepts it.
bool wholeNumber(const Decimal& d) { return d.scale == 0; }

// A text that two values share exactly when they are equal by value: numbers without their
// trailing zeros; none for a payload that is not a text.
std::optional<std::string> valueKey(const CalcValue& v) {
    switch (v.kind) {
    case CalcKind::Blank: return std::string("b");
    case CalcKind::Boolean: return std::string(v.truth ? "B1" : "B0");
    case CalcKind::Number: {
        mpz_class m = v.number.mantissa;
        std::int64_t s = v.number.scale;
        // Equal numbers must give the same key: 1.50 as {150, 2} is reduced to {15, 1} and becomes
        // "n15e1". Zero is handled after the loop, so 0.00 and 0 both give "n0e0".
        while (s > 0 && sgn(m) != 0 && mpz_divisible_ui_p(m.get_mpz_t(), 10)) {
            m /= 10;
            --s;
        }
        if (sgn(m) == 0) s = 0;
        return joined({"n", m.get_str(), "e", std::to_string(s)});
    }
    default:
        if (!v.text.isText()) return std::nullopt;
        // The leading letter keeps kinds apart, so a text and a date with the same characters do
        // not match.
        return joined({v.kind == CalcKind::Text ? "t" : (v.kind == CalcKind::Date ? "d" : "e"), v.text.asText()});
    }
}

// A lookup's `in` column reads only final or stored values, so one node's pass indexes it once.
const LookupIndex* lookupIndex(EvalContext& c, const Expr& e, const CalcValues& in) {
    // The entry is made before the column is read and stays empty if the column cannot be indexed,
    // so a failed attempt is not repeated for each row.
    auto [it, fresh] = c.lookups.try_emplace(&e);
    if (fresh) {
        LookupIndex index;
        bool usable = true;
        for (std::size_t k = 0; k < in.size() && usable; ++k) {
            // Errors get no key; only the position of the first is kept, for the caller to compare
            // with the match.
            if (in[k].isError()) {
                index.firstError = std::min(index.firstError, k);
                continue;
            }
            const auto key = valueKey(in[k]);
            usable = key.has_value();
            // try_emplace leaves an existing entry alone, so the first of several equal values is
            // the one found.
            if (usable) index.first.try_emplace(*key, k);
        }
        if (usable) it->second = std::move(index);
    }
    return it->second ? &*it->second : nullptr;
}

CalcValue eval(EvalContext& c, const Expr* e);
CalcValue terms(EvalContext& c, const Expr& e);
CalcValue aggregate(EvalContext& c, const Expr& e);
CalcValue dateOperation(EvalContext& c, const Expr& e, const CalcValue& a);

// The operations that do not evaluate `a` first; none when the operation is another.
std::optional<CalcValue> reading(EvalContext& c, const Expr* e) {
    switch (e->op) {
    case Operation::Literal:
        if (e->literalFault) fail(e->literalFault);
        return *e->literal;
    case Operation::Row:
        // A cell's formula has row -1 and therefore no row number. Rows count from 0.
        if (c.row < 0) return err("value");
        return CalcValue::numberOf({c.row, 0});
    case Operation::Field: {
        if (e->of < 0) return err("value");
        const CalcValues& values = valuesOf(c, e->of);
        // Reads the same row of another column; a shorter column gives "value" rather than a
        // blank.
        if (c.row < 0 || static_cast<std::size_t>(c.row) >= values.size()) return err("value");
        return values[static_cast<std::size_t>(c.row)];
    }
    case Operation::Cell: {
        if (e->of < 0) return err("value");
        const CalcValues& values = valuesOf(c, e->of);
        if (values.size() != 1) return err("value");
        return values[0];
    }
    case Operation::Prior: {
        // The first row has no predecessor, so its value comes from the initial operand. A cell's
        // formula, at row -1, gets p = -2 and falls through to "value" below.
        if (c.row == 0) return eval(c, e->child[kInitial]);
        const std::int64_t p = c.row - 1;
        const CalcValues* values;
        // A formula that refers to its own column reads c.own, the values of the current pass, and
        // not the calculated or stored ones that valuesOf would give.
        if (e->ofNameless || e->of == static_cast<std::int64_t>(c.self)) {
            values = &c.own;
        } else {
            if (e->of < 0) return err("value");
            values = &valuesOf(c, e->of);
        }
        if (p < 0 || static_cast<std::size_t>(p) >= values->size()) return err("value");
        return (*values)[static_cast<std::size_t>(p)];
    }
    case Operation::Lookup: {
        CalcValue key = eval(c, e->child[kKey]);
        // An error in the key comes before an unresolved column.
        if (key.isError()) return key;
        if (e->in < 0 || e->take < 0) return err("value");
        const CalcValues& in = valuesOf(c, e->in);
        if (const LookupIndex* index = lookupIndex(c, *e, in)) {
            if (const auto keyText = valueKey(key)) {
                const auto it = index->first.find(*keyText);
                const std::size_t match = it == index->first.end() ? in.size() : it->second;
                // An error placed before the match wins, just as in the scan below: with an error
                // at 2, a match at 5 returns the error, but a match at 1 returns its value.
                if (index->firstError < match) return in[index->firstError];
                if (match == in.size()) return err("na");
                const CalcValues& take = valuesOf(c, e->take);
                return match < take.size() ? take[match] : err("na");
            }
        }
        // Used when the column or the key has a payload that valueKey cannot express. It must give
        // the same answers as the index, so a change to one needs the same change in the other.
        for (std::size_t k = 0; k < in.size(); ++k) {
            if (in[k].isError()) return in[k];
            if (equalValues(in[k], key, false)) {
                const CalcValues& take = valuesOf(c, e->take);
                return k < take.size() ? take[k] : err("na");
            }
        }
        return err("na");
    }
    case Operation::If: {
        CalcValue test = eval(c, e->child[kTest]);
        if (test.isError()) return test;
        if (test.kind != CalcKind::Boolean) return err("value");
        // Only the chosen branch is evaluated, so a missing operand or an error in the other has
        // no effect.
        return eval(c, e->child[test.truth ? kThen : kElse]);
    }
    default: return std::nullopt;
    }
}

// The operations on texts, booleans and dates, after `a`; none for the numeric ones.
std::optional<CalcValue> onKinds(EvalContext& c, const Expr* e, const CalcValue& a) {
    switch (e->op) {
    case Operation::Not:
        if (a.kind != CalcKind::Boolean) return err("value");
        return CalcValue::boolean(!a.truth);
    case Operation::Length:
        if (a.kind != CalcKind::Text) return err("value");
        // Counts the items of r_text_points, the same units in which Slice counts its start and
        // count.
        return CalcValue::numberOf({static_cast<long>(r_length(r_text_points(a.text)).asSmall()), 0});
    case Operation::Contains: {
        CalcValue find = eval(c, e->child[kFind]);
        if (find.isError()) return find;
        if (a.kind != CalcKind::Text || find.kind != CalcKind::Text) return err("value");
        r_text_points(a.text);
        r_text_points(find.text);
        // An empty search text is found at position 0, so the answer is true.
        return CalcValue::boolean(a.text.asText().find(find.text.asText()) != std::string_view::npos);
    }
    case Operation::Slice: {
        // Both operands are evaluated before either is judged, and then start is judged before
        // count and count before the kind of `a`. This order decides which error is seen.
        CalcValue start = eval(c, e->child[kStart]);
        CalcValue count = eval(c, e->child[kCount]);
        if (start.isError()) return start;
        if (start.kind != CalcKind::Number) return err("value");
        if (count.isError()) return count;
        if (count.kind != CalcKind::Number) return err("value");
        if (a.kind != CalcKind::Text) return err("value");
        if (!wholeNumber(start.number) || !wholeNumber(count.number) || sgn(start.number.mantissa) < 0 ||
            sgn(count.number.mantissa) < 0) {
            return err("num");
        }
        const Value points = r_text_points(a.text);
        // The sum is a big integer, so huge operands cannot overflow before the test. For a text
        // of 5 points, start 2 with count 3 ends at 5 and is allowed; start 3 with count 3 ends at
        // 6 and gives "value".
        const mpz_class end = start.number.mantissa + count.number.mantissa;
        if (end > static_cast<unsigned long>(points.items().size())) return err("value");
        const Value from = Value::integer(start.number.mantissa), to = Value::integer(end);
        return CalcValue::textOf(r_points_text(r_slice(points, from, to)));
    }
    case Operation::DaysBetween: case Operation::DaysAfter: case Operation::Year: case Operation::Month:
    case Operation::Day:
        return dateOperation(c, *e, a);
    case Operation::Equal: {
        CalcValue b = eval(c, e->child[kB]);
        if (b.isError()) return b;
        return CalcValue::boolean(equalValues(a, b, false));
    }
    case Operation::Less: {
        CalcValue b = eval(c, e->child[kB]);
        if (b.isError()) return b;
        // Two numbers are compared by value whatever their scales; otherwise both sides must be
        // readable as dates.
        if (a.kind == CalcKind::Number && b.kind == CalcKind::Number) return CalcValue::boolean(xd::cmp(a.number, b.number) < 0);
        const auto da = dateOf(a), db = dateOf(b);
        if (da && db) return CalcValue::boolean(dayNumber(*da) < dayNumber(*db));
        return err("value");
    }
    default: return std::nullopt;
    }
}

// The numeric operations: `a` is a number; an unknown operation ends here.
CalcValue onNumbers(EvalContext& c, const Expr* e, const CalcValue& a) {
    switch (e->op) {
    // Changing the sign adds no digits and leaves the scale alone, so these two results skip the
    // digit check.
    case Operation::Negate: return CalcValue::numberOf({-a.number.mantissa, a.number.scale});
    case Operation::Absolute: return CalcValue::numberOf({abs(a.number.mantissa), a.number.scale});
    case Operation::Round: case Operation::TextOf: {
        if (e->scaleFault) fail(e->scaleFault);
        // A scale or mode given in the formula replaces the context's, each on its own.
        const std::int64_t scale = e->hasScale ? e->scale : c.scale;
        const Rounding mode = e->hasRounding ? e->rounding : c.rounding;
        // Tested before rescaling, so no huge power of ten is built for a scale past the limit.
        if (scale > kScaleLimit) return err("num");
        const Decimal rounded = xd::rescale(a.number, scale, mode);
        if (oversized(rounded)) return err("num");
        if (e->op == Operation::Round) return CalcValue::numberOf(rounded);
        return CalcValue::textOf(Value::text(xd::text(rounded)));
    }
    default: break;
    }

    // The remaining operations need a second number. Its error or wrong kind is reported before a
    // zero divisor is considered.
    CalcValue b = eval(c, e->child[kB]);
    if (b.isError()) return b;
    if (b.kind != CalcKind::Number) return err("value");
    switch (e->op) {
    case Operation::Subtract: return number(xd::sub(a.number, b.number));
    case Operation::Divide:
        if (sgn(b.number.mantissa) == 0) return err("div-zero");
        return divide(c, a.number, b.number);
    case Operation::Modulo:
        if (sgn(b.number.mantissa) == 0) return err("div-zero");
        return number(xd::mod(a.number, b.number));
    case Operation::Power: {
        // The exponent must be whole in value: 2.0 is cut to 2 and still equal, while 2.5 is cut
        // to 2 and gives "num".
        const Decimal cut = xd::rescale(b.number, 0, Rounding::Down);
        if (xd::cmp(cut, b.number) != 0) return err("num");
        const mpz_class exponent = abs(cut.mantissa);
        const mpz_class& base = a.number.mantissa;
        if (sgn(base) == 0 && sgn(cut.mantissa) < 0) return err("div-zero");
        // Past the digit bound without building the power.
        const mpz_class scale = exponent * a.number.scale;
        if (scale > kNumberDigitLimit) return err("num");
        mpz_class p;
        // Bases 0, 1 and -1 never grow, so they are settled without mpz_pow_ui, even for an
        // enormous exponent. 0^0 is 1, and -1 follows the parity of the exponent.
        if (sgn(base) == 0) {
            p = sgn(exponent) == 0 ? 1 : 0;
        } else if (abs(base) == 1) {
            p = (sgn(base) < 0 && mpz_odd_p(exponent.get_mpz_t())) ? -1 : 1;
        } else {
            // A base of n bits is at least 2^(n-1), which gives a lower bound for the power's
            // size: 10 has 4 bits, so 10^5 is at least 2^15. As the base is at least 2 here,
            // passing the test also bounds the exponent, which then fits get_ui.
            const mpz_class bits = exponent * static_cast<unsigned long>(mpz_sizeinbase(base.get_mpz_t(), 2) - 1);
            if (bits > 4 * kNumberDigitLimit) return err("num");  // 2^(4 * limit) has more digits than the limit
            mpz_pow_ui(p.get_mpz_t(), base.get_mpz_t(), exponent.get_ui());
        }
        const Decimal power{p, scale.get_si()};
        if (sgn(cut.mantissa) >= 0) return number(power);
        if (sgn(p) == 0) return err("div-zero");
        if (oversized(power)) return err("num");
        // A negative exponent inverts the positive power and rounds to the context's scale: 2^-2
        // at scale 2 is 1/4 = 0.25.
        return divide(c, Decimal{1, 0}, power);
    }
    default:
        // An unknown operation takes the numeric path before it fails.
        fail("unknown spreadsheet operation");
    }
}

// Picks the group that handles an operation, and the order matters. Operations that must not
// evaluate `a` come first, then the folds, and the rest share one evaluation of `a`. An error
// value is returned as data, while a faulty formula throws.
CalcValue eval(EvalContext& c, const Expr* e) {
    if (!e) fail("missing expression");
    if (e->tooDeep) fail("formula nesting too deep");
    if (auto v = reading(c, e)) return std::move(*v);
    if (isAggregate(e->op)) return aggregate(c, *e);
    if (takesTerms(e->op)) return terms(c, *e);

    CalcValue a = eval(c, e->child[kA]);
    // These two must stand before the general return of errors, since they exist to receive one.
    // The else operand of OnError is evaluated only when `a` is an error.
    if (e->op == Operation::IsError) return CalcValue::boolean(a.isError());
    if (e->op == Operation::OnError) return a.isError() ? eval(c, e->child[kElse]) : a;
    if (a.isError()) return a;

    // Has to come before the number test, because these operations accept other kinds.
    if (auto v = onKinds(c, e, a)) return std::move(*v);
    if (a.kind != CalcKind::Number) return err("value");
    return onNumbers(c, e, a);
}

// Folds the terms from left to right and stops at the first error or wrong kind. With no terms the
// result is the starting value: 0 for Add, 1 for Multiply, an empty text for Concat and true for
// And.
CalcValue terms(EvalContext& c, const Expr& e) {
    if (!e.termsSeq) fail("expected terms");
    Decimal sum{0, 0}, product{1, 0};
    bool truth = e.op == Operation::And;
    std::string text;
    for (const Expr* t : e.terms) {
        CalcValue v = eval(c, t);
        if (v.isError()) return v;
        switch (e.op) {
        case Operation::Add:
            if (v.kind != CalcKind::Number) return err("value");
            xd::addTo(sum, v.number);
            // Tested after each term, which keeps the running number small. A sum that passes the
            // bound midway is "num" even if later terms would bring it back.
            if (oversized(sum)) return err("num");
            break;
        case Operation::Multiply:
            if (v.kind != CalcKind::Number) return err("value");
            xd::mulInto(product, v.number);
            if (oversized(product)) return err("num");
            break;
        case Operation::Concat:
            if (v.kind != CalcKind::Text) return err("value");
            text.append(v.text.asText());
            break;
        case Operation::And:
            if (v.kind != CalcKind::Boolean) return err("value");
            // There is no early exit on false, so an error in a later term still surfaces: false
            // followed by an error gives the error.
            truth = truth && v.truth;
            break;
        default:
            if (v.kind != CalcKind::Boolean) return err("value");
            truth = truth || v.truth;
            break;
        }
    }
    switch (e.op) {
    case Operation::Add: return CalcValue::numberOf(std::move(sum));
    case Operation::Multiply: return CalcValue::numberOf(std::move(product));
    case Operation::Concat: return CalcValue::textOf(Value::text(text));
    default: return CalcValue::boolean(truth);
    }
}

CalcValue fold(EvalContext& c, const Expr& e) {
    if (e.over < 0) return err("value");
    if (e.wherePresent && e.where < 0) return err("value");
    const CalcValues& values = valuesOf(c, e.over);
    const CalcValues* where = e.wherePresent ? &valuesOf(c, e.where) : nullptr;
    std::int64_t rows = 0, n = 0;
    Decimal sum{0, 0}, product{1, 0};
    // Points into the column instead of copying. The strict comparisons below keep the first of
    // equal values, so 1.0 before 1.00 returns 1.0.
    const CalcValue* best = nullptr;
    bool notNumber = false, tooBig = false;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (where) {
            // A filter shorter than the column gives "value"; surplus filter rows are never read.
            if (k >= where->size()) return err("value");
            const CalcValue& w = (*where)[k];
            if (w.isError()) return w;
            if (w.kind != CalcKind::Boolean) return err("value");
            // A row that is filtered out is not looked at, so its error does not spread.
            if (!w.truth) continue;
        }
        const CalcValue& x = values[k];
        if (x.isError()) return x;
        // Blanks count for Rows but not for Count or Mean. A column of 5, blank and "x" has Rows 3
        // and Count 2, and its Sum is "value".
        ++rows;
        // The fold's own verdicts wait until every selected row has shown its error.
        if (x.kind == CalcKind::Blank || notNumber) continue;
        if (e.op == Operation::Count) {
            ++n;
            continue;
        }
        if (e.op == Operation::Rows) continue;
        if (x.kind != CalcKind::Number) {
            notNumber = true;
            continue;
        }
        ++n;
        switch (e.op) {
        case Operation::Sum: case Operation::Mean: xd::addTo(sum, x.number); break;
        case Operation::Product:
            // Once past the digit bound the product is "num"; later rows still show their errors.
            if (!tooBig) {
                xd::mulInto(product, x.number);
                tooBig = oversized(product);
            }
            break;
        case Operation::Min:
            if (!best || xd::cmp(x.number, best->number) < 0) best = &x;
            break;
        case Operation::Max:
            if (!best || xd::cmp(x.number, best->number) > 0) best = &x;
            break;
        default: break;
        }
    }
    switch (e.op) {
    case Operation::Rows: return CalcValue::numberOf({static_cast<long>(rows), 0});
    case Operation::Count: return CalcValue::numberOf({static_cast<long>(n), 0});
    default: break;
    }
    if (notNumber) return err("value");
    switch (e.op) {
    // The bound is applied to the finished sum only, unlike Add, which tests after each term.
    case Operation::Sum: return number(std::move(sum));
    case Operation::Product: return tooBig ? err("num") : number(std::move(product));
    case Operation::Mean:
        // Without numbers each fold has its own answer: Mean gives "div-zero", Min and Max give
        // "na", Sum gives 0 and Product 1.
        if (n == 0) return err("div-zero");
        return divide(c, sum, Decimal{static_cast<long>(n), 0});
    default:
        if (!best) return err("na");
        return *best;
    }
}

// An aggregate reads only final or stored values, so one node's pass folds each once.
CalcValue aggregate(EvalContext& c, const Expr& e) {
    // The memo is keyed by the address of the Expr and keeps errors too. It is valid only while
    // the columns read do not change, so it must not be carried over to another node's pass.
    const auto it = c.aggregates.find(&e);
    if (it != c.aggregates.end()) return it->second;
    CalcValue v = fold(c, e);
    c.aggregates.emplace(&e, v);
    return v;
}

CalcValue dateOperation(EvalContext& c, const Expr& e, const CalcValue& a) {
    // May be empty; this is not reported until the second operand has been evaluated, so an error
    // there comes first.
    const auto d = dateOf(a);
    switch (e.op) {
    case Operation::DaysBetween: {
        CalcValue b = eval(c, e.child[kB]);
        if (b.isError()) return b;
        const auto db = dateOf(b);
        if (!d || !db) return err("value");
        // Counts from `a` to `b`: 1 January to 31 January is 30, and the result is negative when
        // `b` is earlier.
        return CalcValue::numberOf({static_cast<long>(dayNumber(*db) - dayNumber(*d)), 0});
    }
    case Operation::DaysAfter: {
        CalcValue days = eval(c, e.child[kDays]);
        if (days.isError()) return days;
        if (days.kind != CalcKind::Number || !d) return err("value");
        if (days.number.scale != 0) return err("num");
        // Added as big integers, so a huge number of days cannot overflow before dateText receives
        // it.
        return CalcValue::date(Value::text(dateText(mpz_class(static_cast<long>(dayNumber(*d))) + days.number.mantissa)));
    }
    case Operation::Year: return d ? CalcValue::numberOf({static_cast<long>(d->year), 0}) : err("value");
    case Operation::Month: return d ? CalcValue::numberOf({static_cast<long>(d->month), 0}) : err("value");
    default: return d ? CalcValue::numberOf({static_cast<long>(d->day), 0}) : err("value");
    }
}

}  // namespace

// The result can be moved freely: root points to an Expr on the heap, owned by the arena that
// moves along with it. Depth counts from 1 at the root.
Compiled compileFormula(const std::vector<CalcNode>& nodes, const NodeIndex& index, std::size_t self) {
    Compiled out;
    Compiler compiler{nodes, index, self, out};
    out.root = compiler.compile(nodes[self].formula, 1);
    return out;
}

CalcValue evaluate(EvalContext& context, const Expr* expr) { return eval(context, expr); }

}  // namespace programs::spreadsheet
