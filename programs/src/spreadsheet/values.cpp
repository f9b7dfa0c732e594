// Calculator values, stored-value reading, typed arrays and the calendar.

#include <array>

#include "calc.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/readers.hpp"
#include "programs/spreadsheet/values.hpp"

namespace programs::spreadsheet {

namespace {

// Shared by the readers below for stored values whose shape or range they cannot take.
constexpr const char* kInvalidValue = "invalid spreadsheet value; validate the structural contract first";

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

std::string_view kindOf(const Value& node) { return node::kindOf(node); }

const Value& item(const Value& node, std::size_t i) { return prelude::nodeItem(node, i); }

// The closed set of error words a stored symbol may carry; a symbol with any other word is not a
// calculator value.
bool isErrorWord(std::string_view w) { return w == "div-zero" || w == "value" || w == "na" || w == "num"; }

// The array is indexed by the enumerator's number, so its order must follow CalcKind. Adding or
// moving a kind means changing both together.
const Value& kindWord(CalcKind kind) {
    static const std::array<Value, 6> words = [] {
        std::array<Value, 6> w = {Value::text("blank"), Value::text("number"), Value::text("text"),
                                  Value::text("boolean"), Value::text("date"), Value::text("error")};
        for (const Value& v : w) v.pinned();
        return w;
    }();
    return words[static_cast<std::size_t>(kind)];
}

// The integer of a bare int node, else "expected integer".
mpz_class intOf(const Value& node) { return r_int(f_ss_int(node)).toMpz(); }

// A tag-4 decimal [exponent, mantissa] as a calculator number, within the exponent limit.
CalcValue decimalNumber(const mpz_class& exponent, mpz_class mantissa) {
    // Must come before get_si, which would cut a larger exponent short, and before pow10, whose
    // result grows with it.
    if (abs(exponent) > kStoredExponentLimit) fail(kInvalidValue);
    const long e = exponent.get_si();
    // Numbers are held as a mantissa and a count of decimal places, and that count is kept from
    // going negative here. Exponent 2 with mantissa 5 becomes 500 at scale 0; exponent -2 with
    // mantissa 314 becomes 314 at scale 2, that is 3.14.
    if (e > 0) {
        mpz_class scratch;
        return CalcValue::numberOf({mantissa * pow10(e, scratch), 0});
    }
    return CalcValue::numberOf({std::move(mantissa), -e});
}

// The view borrows from the node's tag text, so the node has to outlive it. An untagged node gives
// nullopt.
std::optional<std::string_view> tagOf(const Value& node) {
    if (kindOf(node) != "tagged") return std::nullopt;
    const Value& t = item(node, 1);
    if (!t.isText()) return std::nullopt;
    return t.asText();
}

// The symbol text of a bare symbol node, else "".
std::string_view bareSymbol(const Value& node) {
    if (tagOf(node) != std::optional<std::string_view>("70100")) return {};
    const Value& content = item(node, 2);
    if (kindOf(content) != "text") return {};
    return item(content, 1).asText();
}

}  // namespace

// The four known words are built once and handed out again. Any other word still makes an error
// value, so callers that must restrict the word check isErrorWord first.
CalcValue CalcValue::error(std::string_view word) {
    static const std::array<Value, 4> words = [] {
        std::array<Value, 4> w = {Value::text("div-zero"), Value::text("value"), Value::text("na"), Value::text("num")};
        for (const Value& v : w) v.pinned();
        return w;
    }();
    for (const Value& w : words) {
        if (w.asText() == word) return {CalcKind::Error, {}, w, false};
    }
    return {CalcKind::Error, {}, Value::text(word), false};
}

std::string_view kindName(CalcKind kind) { return kindWord(kind).asText(); }

// Builds the two-item list [kind word, payload] that fromList takes apart again. Text, date and
// error share the default branch because all three keep their payload in text; a blank leaves the
// payload as a default Value.
Value calcValue(const CalcValue& v, bool numberText) {
    Value payload;
    switch (v.kind) {
    case CalcKind::Blank: break;
    case CalcKind::Number:
        payload = numberText ? Value::text(xd::text(v.number)) : decimalValue(v.number);
        break;
    case CalcKind::Boolean: payload = Value::boolean(v.truth); break;
    default: payload = v.text; break;
    }
    return Value::list({kindWord(v.kind), std::move(payload)});
}

// The calculator's reading: every annotation layer stripped, failing on what it cannot read.
CalcValue storedValue(const Value& node) {
    const Value bare = f_ss_strip(node);
    const std::string_view kind = kindOf(bare);
    if (kind == "null") return CalcValue::blank();
    if (kind == "int") return CalcValue::numberOf({intOf(bare), 0});
    if (kind == "text") return CalcValue::textOf(item(bare, 1));
    if (kind == "bool") return CalcValue::boolean(r_bool(item(bare, 1)).asBool());
    if (const auto tag = tagOf(bare)) {
        const Value& content = item(bare, 2);
        if (*tag == "4") {
            const Value& items = item(content, 1);
            return decimalNumber(intOf(r_get(items, Value::integer(0))), intOf(r_get(items, Value::integer(1))));
        }
        // The date text is taken as it is; dateOf later decides whether it has the form of a
        // calendar date.
        if (*tag == "70106") return CalcValue::date(item(content, 1));
        // What is left can only be an error word held in a symbol. f_ss_word gives "" for other
        // tags, which is no error word, so those fall through to fail.
        const Value word = f_ss_word(bare);
        if (isErrorWord(word.asText())) return CalcValue::error(word.asText());
    }
    fail(kInvalidValue);
}

// Tests the shape first and calls storedValue only afterwards, so an unsuitable literal makes
// formulaReady return false instead of stopping it with an exception.
std::optional<CalcValue> admissibleValue(const Value& node) {
    const Value bare = prelude::f_pg_unwrap(node);
    const std::string_view kind = kindOf(bare);
    if (kind == "null" || kind == "bool" || kind == "text") return storedValue(bare);
    if (kind == "int") {
        if (!item(bare, 1).isText() || !f_su_fits(item(bare, 1).asText())) return std::nullopt;
        return storedValue(bare);
    }
    const auto tag = tagOf(bare);
    if (!tag) return std::nullopt;
    const Value& content = item(bare, 2);
    if (*tag == "4") {
        if (kindOf(content) != "seq" || !item(content, 1).isList()) return std::nullopt;
        const List& items = item(content, 1).items();
        if (items.size() != 2 || kindOf(items[0]) != "int" || kindOf(items[1]) != "int") return std::nullopt;
        // Uses the same limit as decimalNumber, so a pair accepted here does not fail that check
        // when storedValue reads it.
        if (abs(intOf(items[0])) > kStoredExponentLimit) return std::nullopt;
        return storedValue(bare);
    }
    if (*tag == "70106") {
        if (kindOf(content) != "text") return std::nullopt;
        return storedValue(bare);
    }
    if (*tag == "70100" && isErrorWord(bareSymbol(bare))) return CalcValue::error(bareSymbol(bare));
    return std::nullopt;
}

// Reads either a seq of stored values or a typed array, a tagged byte string of fixed-width
// integers (tags 64 to 79, as in RFC 8746). An empty seq or byte string gives an empty vector.
CalcValues readVector(const Value& node) {
    const Value bare = f_ss_strip(node);
    CalcValues out;
    if (kindOf(bare) == "seq") {
        const List& items = r_list(item(bare, 1)).items();
        out.reserve(items.size());
        for (const Value& v : items) out.push_back(storedValue(v));
        return out;
    }
    const auto tag = tagOf(bare);
    if (!tag) fail("expected values vector");
    // Wraps the tag's text as an int node so that intOf can parse it; the range check is then done
    // on the big integer, before it is narrowed to long.
    const mpz_class t = intOf(node::integer(*tag));
    if (t < 64 || t > 79) fail("expected integer array");
    const long tagNumber = t.get_si();
    if (tagNumber == 76) fail("reserved integer array tag");
    // The tag number encodes the layout: the low two bits give the width, the next bit the byte
    // order, and 72 upwards means signed. Tag 69 gives 69 % 4 = 1, so 2 bytes, and 69 % 8 = 5, so
    // little-endian, unsigned.
    const std::size_t width = std::size_t{1} << (tagNumber % 4);
    const bool little = tagNumber % 8 >= 4;
    const bool isSigned = tagNumber >= 72;
    const Value octets = f_ss_octets(item(item(bare, 2), 1));
    const List& bytes = octets.items();
    if (bytes.size() % width != 0) fail("invalid integer array length");
    out.reserve(bytes.size() / width);
    for (std::size_t at = 0; at < bytes.size(); at += width) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < width; ++k) {
            // Visits the bytes from most to least significant in either byte order, so one
            // shift-and-or serves both. Under tag 69 the bytes 01 02 are read as 02, 01 and give
            // 513.
            const std::size_t index = little ? at + width - 1 - k : at + k;
            v = (v << 8) | static_cast<std::uint64_t>(bytes[index].asSmall());
        }
        mpz_class n;
        // Imports the 64-bit word as raw memory, since mpz_class has no constructor for that type
        // where long has 32 bits.
        mpz_import(n.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
        // Two's complement: with the top bit set, 2^bits is subtracted. Bytes FE FF under tag 77
        // give 65534 - 65536 = -2. The span is a big integer because 2^64 does not fit in v's
        // type.
        if (isSigned && width * 8 <= 64 && (v >> (width * 8 - 1)) != 0) {
            mpz_class span = 1;
            span <<= static_cast<unsigned>(width * 8);
            n -= span;
        }
        out.push_back(CalcValue::numberOf({std::move(n), 0}));
    }
    return out;
}

// Kinds are never converted, so a blank does not equal 0. With exact, numbers must match in scale
// as well: 10 at scale 1 and 1 at scale 0 are equal by value but not exactly.
bool equalValues(const CalcValue& x, const CalcValue& y, bool exact) {
    if (x.kind != y.kind) return false;
    switch (x.kind) {
    case CalcKind::Number:
        if (exact) return x.number.scale == y.number.scale && x.number.mantissa == y.number.mantissa;
        return xd::cmp(x.number, y.number) == 0;
    case CalcKind::Blank: return true;
    case CalcKind::Boolean: return x.truth == y.truth;
    default: return r_eq(x.text, y.text).asBool();
    }
}

// Accepts only ten characters in the form YYYY-MM-DD, hence years 0000 to 9999. Month must be 1 to
// 12 and day 1 to 31; the length of the month plays no part.
std::optional<Ymd> dateOf(const CalcValue& v) {
    if (v.kind != CalcKind::Date || !v.text.isText()) return std::nullopt;
    const std::string_view s = v.text.asText();
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    }
    auto number = [&](std::size_t from, std::size_t count) {
        std::int64_t n = 0;
        for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
        return n;
    };
    const Ymd d{number(0, 4), number(5, 2), number(8, 2)};
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return std::nullopt;
    return d;
}

namespace {
// Rounds towards minus infinity for a positive divisor, where C++ division would truncate towards
// zero: floorDiv(-1, 400) is -1, not 0. dayNumber needs this for year 0, whose January and
// February count as year -1.
std::int64_t floorDiv(std::int64_t p, std::int64_t a) { return p >= 0 ? p / a : -((-p + a - 1) / a); }
}  // namespace

// Days since 1970-01-01. Years are counted from March, so a leap day comes last and shifts no
// later month. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
// 719468 = 0.
std::int64_t dayNumber(const Ymd& date) {
    const std::int64_t y = date.month <= 2 ? date.year - 1 : date.year;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - 400 * era;
    const std::int64_t doy = (153 * ((date.month + 9) % 12) + 2) / 5 + date.day - 1;
    const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    return 146097 * era + doe - 719468;
}

// The inverse of dayNumber, for a day of any size. Floor division leaves doe in 0 to 146096 even
// for negative days, so only the year needs big integers. Day 0 gives era 4, doe 135080, yoe 369,
// doy 306, mp 10, and so 1970-01-01.
std::string dateText(const mpz_class& day) {
    const mpz_class z = day + 719468;
    mpz_class era;
    mpz_fdiv_q_ui(era.get_mpz_t(), z.get_mpz_t(), 146097);
    const long doe = mpz_class(z - era * 146097).get_si();
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    mpz_class y = era * 400 + yoe;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted at the end of the previous March-based year, so the
    // calendar year is one higher.
    if (m <= 2) ++y;
    // Pads to a minimum width and never shortens, so a year above 9999 keeps all its digits;
    // dateOf does not read such a longer text back.
    auto pad = [](std::string s, std::size_t width) {
        if (s.size() < width) s.insert(0, width - s.size(), '0');
        return s;
    };
    // Years before 0000 keep their sign in front of the padded magnitude.
    const std::string year = sgn(y) < 0 ? joined({"-", pad(mpz_class(-y).get_str(), 4)}) : pad(y.get_str(), 4);
    return joined({year, "-", pad(std::to_string(m), 2), "-", pad(std::to_string(d), 2)});
}

// The list forms.

Value f_ss_strip(const Value& node) {
    Value current = node;
    for (;;) {
        if (tagOf(current) != std::optional<std::string_view>("70101")) return current;
        // The inner node is taken into its own Value before current is overwritten, because it is
        // reached through current.
        Value inner = r_get(item(item(current, 2), 1), Value::integer(1));
        current = std::move(inner);
    }
}

// The first entry with a matching text key wins, and its value comes back stripped. A node that is
// not a map and a missing key both give the absent node, which f_ss_pairs turns into an empty
// list.
Value f_ss_get(const Value& node, std::string_view key) {
    const Value bare = f_ss_strip(node);
    if (kindOf(bare) == "map") {
        for (const Value& entry : r_list(item(bare, 1)).items()) {
            const Value& k = item(entry, 0);
            if (kindOf(k) == "text" && item(k, 1).asText() == key) return f_ss_strip(item(entry, 1));
        }
    }
    return prelude::absentNode();
}

// Strips nothing itself: a map still wrapped in annotation layers is refused with "expected map".
Value f_ss_pairs(const Value& node) {
    if (kindOf(node) == "absent") return Value::list();
    if (kindOf(node) != "map") fail("expected map");
    return item(node, 1);
}

Value f_ss_word(const Value& node) {
    const Value bare = f_ss_strip(node);
    return Value::text(bareSymbol(bare));
}

// Expects a node already stripped; an annotated integer is refused like any other kind.
Value f_ss_int(const Value& node) {
    if (kindOf(node) != "int") fail("expected integer");
    return r_decimal(item(node, 1));
}

bool f_ss_has(const Value& list, const Value& value) {
    for (const Value& v : r_list(list).items()) {
        if (r_eq(v, value).asBool()) return true;
    }
    return false;
}

Value f_ss_number(const Value& n) { return calcValue(CalcValue::numberOf({r_int(n).toMpz(), 0})); }

Value f_ss_error(std::string_view word) { return calcValue(CalcValue::error(word)); }

Value f_ss_value(const Value& node) { return calcValue(storedValue(node)); }

Value f_ss_vector(const Value& node) {
    Value out = Value::list();
    for (const CalcValue& v : readVector(node)) out.mutableItems().push_back(calcValue(v));
    return out;
}

// Turns pairs of hex digits of either case into byte values: "0aFF" gives 10 and 255. Empty text
// gives an empty list.
Value f_ss_octets(const Value& hex) {
    const Value points = r_text_points(hex);
    const List& cps = points.items();
    auto digit = [](const Value& p) -> int {
        const std::int64_t c = p.asSmall();
        if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
        fail("invalid hex");
    };
    Value out = Value::list();
    List& bytes = out.mutableItems();
    bytes.reserve(cps.size() / 2);
    std::size_t i = 0;
    for (; i + 1 < cps.size(); i += 2) bytes.push_back(Value::integer(digit(cps[i]) * 16 + digit(cps[i + 1])));
    if (i < cps.size()) {
        // The leftover character is checked first, so a bad one is reported as invalid hex and
        // only a valid one as a wrong length.
        digit(cps[i]);
        fail("invalid hex length");
    }
    return out;
}

namespace {
// Reverses calcValue. Any kind word not named here becomes an error value, so the list should come
// from calcValue or have the same form.
CalcValue fromList(const Value& v) {
    const Value head = r_get(v, Value::integer(0));
    const std::string_view kind = r_text(head).asText();
    const Value payload = r_get(v, Value::integer(1));
    if (kind == "number") return CalcValue::numberOf(decimalOf(payload));
    if (kind == "blank") return CalcValue::blank();
    if (kind == "boolean") return CalcValue::boolean(r_bool(payload).asBool());
    CalcValue out;
    out.kind = kind == "text" ? CalcKind::Text : kind == "date" ? CalcKind::Date : CalcKind::Error;
    out.text = payload;
    return out;
}
}  // namespace

bool f_ss_equal(const Value& x, const Value& y, bool exact) {
    const Value kx = r_get(x, Value::integer(0)), ky = r_get(y, Value::integer(0));
    // Comparing the kind words first means values of different kinds are unequal without their
    // payloads being read.
    if (!r_eq(kx, ky).asBool()) return false;
    return equalValues(fromList(x), fromList(y), exact);
}

// Gives [year, month, day], the form f_ss_day takes, or an empty list when the value is not a
// readable date. Callers test for the empty list before going on.
Value f_ss_date(const Value& value) {
    const auto d = dateOf(fromList(value));
    if (!d) return Value::list();
    return Value::list({Value::integer(d->year), Value::integer(d->month), Value::integer(d->day)});
}

Value f_ss_day(const Value& ymd) {
    const Ymd d{r_int(r_get(ymd, Value::integer(0))).asSmall(), r_int(r_get(ymd, Value::integer(1))).asSmall(),
                r_int(r_get(ymd, Value::integer(2))).asSmall()};
    return Value::integer(dayNumber(d));
}

Value f_ss_date_text(const Value& day) { return Value::text(dateText(r_int(day).toMpz())); }

// Rounds towards minus infinity, so -7 over 2 gives -4. The divisor must not be zero. The
// temporaries behind get_mpz_t live until the call has finished, which keeps the pointers valid.
Value f_ss_floor(const Value& p, const Value& a) {
    mpz_class q;
    mpz_fdiv_q(q.get_mpz_t(), r_int(p).toMpz().get_mpz_t(), r_int(a).toMpz().get_mpz_t());
    return Value::integer(q);
}

// The width is a minimum: 7 at width 2 gives "07", while longer text stays whole.
Value f_ss_pad(const Value& n, std::int64_t width) {
    std::string s(r_integer_text(n).asText());
    if (static_cast<std::int64_t>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return Value::text(s);
}

}  // namespace programs::spreadsheet
