/*
 * Implements the primitive operations on Value: integer arithmetic, booleans, lists, text, bytes
 * and equality. Operands of the wrong kind raise ArgumentError through fail(), while a failed
 * r_require raises ProgramError with an offset. Integers come in a small and a big form;
 * arithmetic works on int64 when both operands are small and otherwise goes through GMP, and
 * Value::integer builds the result from either path. Put, append, extend and pop change a list in
 * place after checkWritable, whereas slicing, reversing and sorting build new lists. A table made
 * on first use supplies the shared digit, power and kind values.
 */
#include "programs/runtime/primitives.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/text_order.hpp"
#include "runtime/byte_leaves.hpp"
#include "runtime/spelling.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs {

namespace {

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

void checkInt(const Value& v) {
    if (!v.isInt()) fail("expected integer");
}
void checkBool(const Value& v) {
    if (!v.isBool()) fail("expected boolean");
}
void checkText(const Value& v) {
    if (!v.isText()) fail("expected text");
}
void checkBytes(const Value& v) {
    if (!v.isBytes()) fail("expected bytes");
}
void checkList(const Value& v) {
    if (!v.isList()) fail("expected list");
}
// A list a program may change: a frozen one is shared by a decoded tree, and a write into it is the
// program's fault, raised as the other faults of these primitives are.
void checkWritable(const Value& v) {
    checkList(v);
    if (v.frozen()) fail("a write into a frozen list");
}

int sign(const Value& v) {
    if (v.isSmall()) return v.asSmall() < 0 ? -1 : v.asSmall() > 0 ? 1 : 0;
    return sgn(v.asBig());
}

// a < b for two integers of either form.
bool less(const Value& a, const Value& b) {
    if (a.isSmall() && b.isSmall()) return a.asSmall() < b.asSmall();
    // toMpz widens a small operand, so a mixed pair is compared by value here too.
    return cmp(a.toMpz(), b.toMpz()) < 0;
}

struct Tables {
    std::array<Value, 256> digits;
    // Holds 2^0 to 2^52, so 52 is the last valid index; the shifts depend on that bound and read
    // the entries with asSmall.
    std::array<Value, 53> pow2;
    std::array<Value, 7> kinds;
    Value trueValue = Value::boolean(true);
    Value falseValue = Value::boolean(false);
    Value emptyText = Value::text("");
    Tables() {
        static constexpr char hex[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            // The high four bits pick the first digit: 0xAF gives 10 and 15, hence "af".
            char s[2] = {hex[b >> 4], hex[b & 15]};
            digits[b] = Value::text(std::string_view(s, 2));
            digits[b].pinned();
        }
        std::int64_t p = 1;
        for (auto& entry : pow2) {
            entry = Value::integer(p);
            p *= 2;
        }
        // r_kind indexes this array with the numeric value of v.kind(), so the order here has to
        // follow that enumeration.
        const char* names[] = {"null", "bool", "int", "text", "bytes", "list", "other"};
        for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = Value::text(names[i]);
        for (auto& k : kinds) k.pinned();
        emptyText.pinned();
    }
};

const Tables& tables() {
    static const Tables t;  // built once; thread-safe initialisation
    return t;
}

}  // namespace

const Value& _digits(std::uint8_t b) { return tables().digits[b]; }
// at() throws std::out_of_range for an exponent above 52 instead of reading past the table.
const Value& _pow2(unsigned n) { return tables().pow2.at(n); }

// Kinds and checks.

Value r_kind(const Value& v) { return tables().kinds[static_cast<std::size_t>(v.kind())]; }

// Forces the big form: a value that is already big comes back as it is, and a small one is rebuilt
// from its mpz.
Value r_big(const Value& v) {
    checkInt(v);
    return v.isBig() ? v : Value::bigInteger(v.toMpz());
}

void detail::failKind(const char* message) { fail(message); }

// Rebuilds a big integer through Value::integer. Unlike r_big it checks no kind, so a value of
// another kind passes through unchanged.
Value r_norm(const Value& v) { return v.isBig() ? Value::integer(v.asBig()) : v; }

// Integers.

bool _negative(const Value& v) {
    checkInt(v);
    return sign(v) < 0;
}

bool _positive(const Value& v) {
    checkInt(v);
    return sign(v) > 0;
}

Value r_add(const Value& a, const Value& b) {
    checkInt(a);
    checkInt(b);
    // The sum has no overflow check, so it relies on small operands staying within half the int64
    // range; r_sub relies on the same margin.
    if (a.isSmall() && b.isSmall()) return Value::integer(a.asSmall() + b.asSmall());
    return Value::integer(mpz_class(a.toMpz() + b.toMpz()));
}

Value r_sub(const Value& a, const Value& b) {
    checkInt(a);
    checkInt(b);
    if (a.isSmall() && b.isSmall()) return Value::integer(a.asSmall() - b.asSmall());
    return Value::integer(mpz_class(a.toMpz() - b.toMpz()));
}

Value r_mul(const Value& a, const Value& b) {
    checkInt(a);
    checkInt(b);
    if (a.isSmall() && b.isSmall()) {
        std::int64_t p;
        // A product beyond int64 is dropped and computed again by GMP: 2^40 times 2^40 is 2^80,
        // which takes the path below.
        if (!__builtin_mul_overflow(a.asSmall(), b.asSmall(), &p)) return Value::integer(p);
    }
    return Value::integer(mpz_class(a.toMpz() * b.toMpz()));
}

namespace {

// Requires a dividend of at least zero and a divisor above zero, so division by zero ends here and
// truncation equals rounding down: 7 by 2 gives 3, remainder 1. The integer kind checks come from
// _negative and _positive, which is why r_div and r_mod have none of their own.
void divisionChecks(const Value& a, const Value& b, const char* domain) {
    if (_negative(a)) fail(domain);
    if (!_positive(b)) fail(domain);
}

}  // namespace

Value r_div(const Value& a, const Value& b) {
    divisionChecks(a, b, "division domain");
    if (a.isSmall() && b.isSmall()) return Value::integer(a.asSmall() / b.asSmall());
    mpz_class q;
    mpz_tdiv_q(q.get_mpz_t(), a.toMpz().get_mpz_t(), b.toMpz().get_mpz_t());
    return Value::integer(q);
}

Value r_mod(const Value& a, const Value& b) {
    divisionChecks(a, b, "remainder domain");
    if (a.isSmall() && b.isSmall()) return Value::integer(a.asSmall() % b.asSmall());
    mpz_class r;
    mpz_tdiv_r(r.get_mpz_t(), a.toMpz().get_mpz_t(), b.toMpz().get_mpz_t());
    return Value::integer(r);
}

Value r_lt(const Value& a, const Value& b) {
    checkInt(a);
    checkInt(b);
    return Value::boolean(less(a, b));
}

// Checks the operands and also picks the path: true means both are small and the int64 operators
// apply. Negative operands are refused, so the results never depend on how a sign is represented.
bool _bitsNative(const Value& a, const Value& b) {
    if (_negative(a)) fail("bitwise domain");
    if (_negative(b)) fail("bitwise domain");
    return a.isSmall() && b.isSmall();
}

Value r_bit_and(const Value& a, const Value& b) {
    if (_bitsNative(a, b)) return Value::integer(a.asSmall() & b.asSmall());
    return Value::integer(mpz_class(a.toMpz() & b.toMpz()));
}

Value r_bit_or(const Value& a, const Value& b) {
    if (_bitsNative(a, b)) return Value::integer(a.asSmall() | b.asSmall());
    return Value::integer(mpz_class(a.toMpz() | b.toMpz()));
}

Value r_bit_xor(const Value& a, const Value& b) {
    if (_bitsNative(a, b)) return Value::integer(a.asSmall() ^ b.asSmall());
    return Value::integer(mpz_class(a.toMpz() ^ b.toMpz()));
}

std::int64_t _shiftCount(const Value& x, const Value& n) {
    if (_negative(x)) fail("shift domain");
    // The cap of 65535 bounds how many bits one left shift can add. A count in big form is refused
    // whatever its value, and isSmall has to be tested before asSmall is read.
    if (!n.isSmall() || n.asSmall() < 0 || n.asSmall() > 65535) fail("shift domain");
    return n.asSmall();
}

Value r_shift_left(const Value& x, const Value& n) {
    std::int64_t c = _shiftCount(x, n);
    if (x.isSmall() && c <= 52) {
        std::int64_t p = _pow2(static_cast<unsigned>(c)).asSmall();
        // Dividing the limit tests the product without computing it, so the multiplication below
        // cannot overflow. For x = 5 and c = 3, p is 8, and 5 is compared with kSmallLimit / 8
        // before 40 is returned.
        if (x.asSmall() <= kSmallLimit / p) return Value::integer(x.asSmall() * p);
    }
    mpz_class r;
    mpz_mul_2exp(r.get_mpz_t(), x.toMpz().get_mpz_t(), static_cast<mp_bitcnt_t>(c));
    return Value::integer(r);
}

Value r_shift_right(const Value& x, const Value& n) {
    std::int64_t c = _shiftCount(x, n);
    if (x.isBig()) {
        mpz_class r;
        // x is known not to be negative, so rounding down agrees with the truncating division used
        // for small values.
        mpz_fdiv_q_2exp(r.get_mpz_t(), x.asBig().get_mpz_t(), static_cast<mp_bitcnt_t>(c));
        return Value::integer(r);
    }
    // The power table ends at 2^52. Answering zero from 53 on is right as long as small values
    // stay below 2^53.
    if (c >= 53) return Value::integer(std::int64_t{0});
    return Value::integer(x.asSmall() / _pow2(static_cast<unsigned>(c)).asSmall());
}

Value r_decimal(const Value& t) {
    checkText(t);
    std::string_view s = t.asText();
    if (!spelling::canonicalDecimal(s)) fail("invalid integer spelling");
    // Fifteen characters reach at most 999999999999999, which fits int64, and the spelling has
    // been checked already, so the result of from_chars needs no test.
    if (s.size() <= 15) {
        std::int64_t v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return Value::integer(v);
    }
    return Value::integer(mpz_class(std::string(s), 10));
}

Value r_integer_text(const Value& x) {
    checkInt(x);
    if (x.isSmall()) {
        // An int64 takes at most 20 characters with its sign, so to_chars cannot run out of room.
        // Digits and the minus sign are ASCII, which lets the byte length serve as the point
        // count.
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, x.asSmall()).ptr;
        return Value::textTrusted(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), static_cast<std::size_t>(end - buffer));
    }
    std::string s = x.asBig().get_str();
    // The size is read before the move because argument evaluation order is unspecified, and
    // s.size() beside std::move(s) could see an emptied string.
    std::size_t n = s.size();
    return Value::textTrusted(std::move(s), n);
}

// Booleans and assertions.

Value r_not(const Value& a) {
    checkBool(a);
    return Value::boolean(!a.asBool());
}

// Both operands are checked even when a decides the result, so a false a does not hide a b that is
// not a boolean. r_or does the same.
Value r_and(const Value& a, const Value& b) {
    checkBool(a);
    checkBool(b);
    return a.asBool() ? b : a;
}

Value r_or(const Value& a, const Value& b) {
    checkBool(a);
    checkBool(b);
    return a.asBool() ? a : b;
}

Value r_assert(const Value& condition, const Value& message) {
    // The message is checked even if the condition holds; r_require looks at its message only once
    // the condition has failed.
    checkText(message);
    checkBool(condition);
    if (!condition.asBool()) throw ArgumentError(std::string(message.asText()));
    return Value();
}

Value r_require(const Value& condition, const Value& message, const Value& offset) {
    // The offset is checked on every call, so a negative one raises ArgumentError even when the
    // condition is true.
    if (_negative(offset)) fail("negative diagnostic offset");
    checkBool(condition);
    if (!condition.asBool()) {
        checkText(message);
        throw ProgramError(std::string(message.asText()), offset.toMpz());
    }
    return Value();
}

// Lists and indices.

std::size_t r_index(const Value& i, std::size_t length, bool inclusive) {
    checkInt(i);
    if (!i.isSmall() || i.asSmall() < 0) fail("index out of bounds");
    auto k = static_cast<std::size_t>(i.asSmall());
    if (inclusive ? k > length : k >= length) fail("index out of bounds");
    return k;
}

Value r_length(const Value& v) {
    if (v.isList()) return Value::integer(static_cast<std::int64_t>(v.items().size()));
    if (v.isBytes()) return Value::integer(static_cast<std::int64_t>(v.asBytes().size()));
    fail("length requires list or bytes");
}

Value r_get(const Value& v, const Value& i) {
    if (v.isList()) return v.items()[r_index(i, v.items().size())];
    if (v.isBytes()) return Value::integer(std::int64_t{v.asBytes()[r_index(i, v.asBytes().size())]});
    fail("index requires list or bytes");
}

Value r_put(const Value& list, const Value& i, const Value& v) {
    checkWritable(list);
    // The index is checked before the write, so a bad one leaves the list as it was.
    std::size_t k = r_index(i, list.items().size());
    list.mutableItems()[k] = v;
    return Value();
}

Value r_append(const Value& list, const Value& v) {
    checkWritable(list);
    list.mutableItems().push_back(v);
    return Value();
}

Value r_extend(const Value& list, const Value& other) {
    checkWritable(list);
    checkList(other);
    // The copy matters when a list is extended by itself: insert must not read from the vector it
    // is growing. [1, 2] extended by itself becomes [1, 2, 1, 2].
    List taken = other.items();  // taken before anything is added
    List& items = list.mutableItems();
    items.insert(items.end(), std::make_move_iterator(taken.begin()),
                 std::make_move_iterator(taken.end()));
    return Value();
}

Value r_pop(const Value& list) {
    checkWritable(list);
    List& items = list.mutableItems();
    // back() on an empty vector is undefined, so this test has to come first.
    if (items.empty()) fail("pop empty list");
    Value last = std::move(items.back());
    items.pop_back();
    return last;
}

namespace {

// Bounds of a slice: to, then from, as integers; to < from; from, then to, inclusive indices.
std::pair<std::size_t, std::size_t> sliceBounds(const Value& from, const Value& to,
                                                std::size_t length, const char* order) {
    checkInt(to);
    checkInt(from);
    // Order is judged before range: for length 3, from 5 and to 4 raise the order message, not
    // "index out of bounds". Past this point f is at most t, which the callers need for a valid
    // iterator range.
    if (less(to, from)) fail(order);
    std::size_t f = r_index(from, length, true);
    std::size_t t = r_index(to, length, true);
    return {f, t};
}

}  // namespace

Value r_slice(const Value& list, const Value& from, const Value& to) {
    checkList(list);
    const List& items = list.items();
    auto [f, t] = sliceBounds(from, to, items.size(), "slice out of bounds");
    // The range is half open: 1 to 3 takes items 1 and 2, and equal bounds give an empty list.
    return Value::list(List(items.begin() + static_cast<std::ptrdiff_t>(f),
                            items.begin() + static_cast<std::ptrdiff_t>(t)));
}

Value r_reverse(const Value& list) {
    checkList(list);
    return Value::list(List(list.items().rbegin(), list.items().rend()));
}

Value r_flatten(const Value& tree) {
    Bytes out;
    // The byte runs are appended in the order byteLeaves returns them, and no runs at all give
    // empty bytes.
    for (const auto part : detail::byteLeaves(tree, "cyclic list", std::numeric_limits<std::size_t>::max(), "")) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return Value::bytes(std::move(out));
}

// Texts.

Value r_text_join(const Value& list, const Value& separator) {
    checkList(list);
    checkText(separator);
    std::string out;
    std::size_t points = 0;
    bool first = true;
    for (const Value& item : list.items()) {
        checkText(item);
        if (!first) {
            points += separator.textPoints() - wtf8::join(out, separator.asText());
        }
        // The number join returns is taken off the count, because in WTF-8 a lead surrogate ending
        // one piece and a trail surrogate starting the next merge into one code point. Two such
        // one-point pieces count 1, then 1 - 1 more, for a total of 1.
        points += item.textPoints() - wtf8::join(out, item.asText());
        first = false;
    }
    return Value::textTrusted(std::move(out), points);
}

Value r_text_points(const Value& t) {
    checkText(t);
    std::string_view s = t.asText();
    List out;
    out.reserve(t.textPoints());
    // The loop has no increment of its own since next() moves i past the code point it reads.
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = wtf8::next(s, i);
        // WTF-8 text can hold lone surrogates, which are not Unicode scalars, so they are refused
        // instead of listed.
        if (cp >= 0xD800 && cp < 0xE000) fail("invalid Unicode scalar");
        out.push_back(Value::integer(static_cast<std::int64_t>(cp)));
    }
    return Value::list(std::move(out));
}

Value r_points_text(const Value& list) {
    checkList(list);
    std::string out;
    for (const Value& item : list.items()) {
        checkInt(item);
        if (!item.isSmall()) fail("invalid Unicode scalar");
        std::int64_t cp = item.asSmall();
        // Surrogates are refused along with values beyond 0x10FFFF. No two items can therefore
        // merge into one code point, and the list length is the point count passed below.
        if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) fail("invalid Unicode scalar");
        wtf8::append(out, static_cast<char32_t>(cp));
    }
    return Value::textTrusted(std::move(out), list.items().size());
}

Value r_text_compare(const Value& a, const Value& b) {
    checkText(a);
    checkText(b);
    return Value::integer(std::int64_t{text_order::compareCodePoints(a.asText(), b.asText())});
}

Value r_utf8(const Value& t) {
    checkText(t);
    std::string_view s = t.asText();
    // Without surrogates WTF-8 and UTF-8 are the same bytes, so the text can be copied out
    // unchanged.
    if (wtf8::hasSurrogate(s)) fail("invalid Unicode scalar");
    return Value::bytes(Bytes(s.begin(), s.end()));
}

// Reports malformed input in its result instead of raising: the answer is a flag and a text, false
// with the empty text when the bytes are not UTF-8. The count filled in by validUtf8 becomes the
// point count of the new text.
Value r_utf8_read(const Value& bytes) {
    checkBytes(bytes);
    const Bytes& b = bytes.asBytes();
    std::size_t points = 0;
    if (!wtf8::validUtf8(b.data(), b.size(), points)) {
        return Value::list({tables().falseValue, tables().emptyText});
    }
    return Value::list(
        {tables().trueValue, Value::textTrusted(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), points)});
}

// Bytes.

Value r_hex(const Value& bytes) {
    checkBytes(bytes);
    const Bytes& b = bytes.asBytes();
    std::string out = spelling::lowerHex(b.data(), b.size());
    return Value::textTrusted(out, out.size());
}

Value r_unhex(const Value& t) {
    checkText(t);
    std::string_view s = t.asText();
    // Two characters make one byte, so "0aff" needs a buffer of 2. It is sized before the digits
    // are checked and is discarded if readHex refuses them.
    Bytes out(s.size() / 2);
    if (!spelling::readHex(s, out.data())) fail("invalid hexadecimal bytes");
    return Value::bytes(std::move(out));
}

Value r_octets(const Value& list) {
    checkList(list);
    Bytes out;
    out.reserve(list.items().size());
    for (const Value& item : list.items()) {
        checkInt(item);
        // The range test must precede the cast, which would otherwise wrap 256 to 0.
        if (!item.isSmall() || item.asSmall() < 0 || item.asSmall() > 255) fail("octet out of range");
        out.push_back(static_cast<std::uint8_t>(item.asSmall()));
    }
    return Value::bytes(std::move(out));
}

Value r_bytes_slice(const Value& bytes, const Value& from, const Value& to) {
    checkBytes(bytes);
    const Bytes& b = bytes.asBytes();
    auto [f, t] = sliceBounds(from, to, b.size(), "byte slice out of bounds");
    return Value::bytes(Bytes(b.begin() + static_cast<std::ptrdiff_t>(f),
                              b.begin() + static_cast<std::ptrdiff_t>(t)));
}

Value r_compare_bytes(const Value& a, const Value& b) {
    checkBytes(a);
    checkBytes(b);
    return Value::integer(std::int64_t{text_order::compareBytes(a.asBytes(), b.asBytes())});
}

Value r_bytes_less(const Value& a, const Value& b) {
    checkBytes(a);
    checkBytes(b);
    return Value::boolean(text_order::compareBytes(a.asBytes(), b.asBytes()) < 0);
}

Value r_sort_bytes_at(const Value& rows) {
    checkList(rows);
    const List& items = rows.items();
    // Every row is checked before sorting starts, so the comparator can read item 0 as bytes
    // without any checks.
    for (const Value& row : items) {
        checkList(row);
        if (row.items().empty()) fail("index out of bounds");
        checkBytes(row.items()[0]);
    }
    // Sorting a copy leaves the argument's order alone. Rows with equal keys keep their input
    // order: keys 02, 01, 02 give 01, then the first 02 row, then the second.
    List sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Value& x, const Value& y) {
        return text_order::compareBytes(x.items()[0].asBytes(), y.items()[0].asBytes()) < 0;
    });
    return Value::list(std::move(sorted));
}

// Equality.

Value r_eq(const Value& a, const Value& b) {
    if (a.isInt() && b.isInt()) {
        if (a.isSmall() && b.isSmall()) return Value::boolean(a.asSmall() == b.asSmall());
        return Value::boolean(cmp(a.toMpz(), b.toMpz()) == 0);
    }
    if (a.isText() && b.isText()) return Value::boolean(a.asText() == b.asText());
    if (a.isBool() && b.isBool()) return Value::boolean(a.asBool() == b.asBool());
    // This has to come before the kind comparison, which would answer false for a list against a
    // scalar instead of failing.
    if (a.isList() || a.isOther() || b.isList() || b.isOther()) {
        fail("equality requires scalar operands");
    }
    // Scalars of different kinds are unequal, not an error. Pairs of integers, texts and booleans
    // have returned by now, leaving only two bytes values or two nulls below.
    if (a.kind() != b.kind()) return Value::boolean(false);
    if (a.isBytes()) return Value::boolean(a.asBytes() == b.asBytes());
    return Value::boolean(true);  // two nulls
}

}  // namespace programs
