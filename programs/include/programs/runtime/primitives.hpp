#pragma once

// The r_ primitives. Every failure is an ArgumentError with the message the check names,
// except r_require, which raises ProgramError.

#include <cstddef>

#include "programs/runtime/value.hpp"

namespace programs {

namespace detail {
// The kind checks' failure, out of line so the checks themselves inline small.
[[noreturn, gnu::cold]] void failKind(const char* message);
}  // namespace detail

// Kinds and checks.
Value r_kind(const Value& v);          // text "null", "bool", "int", "text", "bytes", "list", "other"
inline const Value& r_int(const Value& v) {
    if (!v.isInt()) detail::failKind("expected integer");
    return v;
}
Value r_big(const Value& v);
Value r_norm(const Value& v);          // a big integer, normalised; other values unchanged
inline const Value& r_bool(const Value& v) {
    if (!v.isBool()) detail::failKind("expected boolean");
    return v;
}
inline const Value& r_text(const Value& v OSKEL_LIFETIMEBOUND) {
    if (!v.isText()) detail::failKind("expected text");
    return v;
}
inline const Value& r_bytes(const Value& v OSKEL_LIFETIMEBOUND) {
    if (!v.isBytes()) detail::failKind("expected bytes");
    return v;
}
inline const Value& r_list(const Value& v) {
    if (!v.isList()) detail::failKind("expected list");
    return v;
}

// Integers.
bool _negative(const Value& v);
bool _positive(const Value& v);
Value r_add(const Value& a, const Value& b);
Value r_sub(const Value& a, const Value& b);
Value r_mul(const Value& a, const Value& b);
Value r_div(const Value& a, const Value& b);
Value r_mod(const Value& a, const Value& b);
Value r_lt(const Value& a, const Value& b);
bool _bitsNative(const Value& a, const Value& b);
Value r_bit_and(const Value& a, const Value& b);
Value r_bit_or(const Value& a, const Value& b);
Value r_bit_xor(const Value& a, const Value& b);
std::int64_t _shiftCount(const Value& x, const Value& n);
Value r_shift_left(const Value& x, const Value& n);
Value r_shift_right(const Value& x, const Value& n);
Value r_decimal(const Value& t);
Value r_integer_text(const Value& x);

// Booleans and assertions.
Value r_not(const Value& a);
Value r_and(const Value& a, const Value& b);
Value r_or(const Value& a, const Value& b);
Value r_assert(const Value& condition, const Value& message);
Value r_require(const Value& condition, const Value& message, const Value& offset);

// Lists and indices.
std::size_t r_index(const Value& i, std::size_t length, bool inclusive = false);
Value r_length(const Value& v);
Value r_get(const Value& v, const Value& i);
Value r_put(const Value& list, const Value& i, const Value& v);
Value r_append(const Value& list, const Value& v);
Value r_extend(const Value& list, const Value& other);
Value r_pop(const Value& list);
Value r_slice(const Value& list, const Value& from, const Value& to);
Value r_reverse(const Value& list);
Value r_flatten(const Value& tree);

// Texts.
Value r_text_join(const Value& list, const Value& separator);
Value r_text_points(const Value& t);
Value r_points_text(const Value& list);
Value r_text_compare(const Value& a, const Value& b);
Value r_utf8(const Value& t);
Value r_utf8_read(const Value& bytes);

// Bytes.
Value r_hex(const Value& bytes);
Value r_unhex(const Value& t);
Value r_octets(const Value& list);
Value r_bytes_slice(const Value& bytes, const Value& from, const Value& to);
Value r_compare_bytes(const Value& a, const Value& b);
Value r_bytes_less(const Value& a, const Value& b);
Value r_sort_bytes_at(const Value& rows);

// Equality of scalars.
Value r_eq(const Value& a, const Value& b);

// Constant tables, built once on first use (thread-safe).
const Value& _digits(std::uint8_t b);      // "00" .. "ff"
const Value& _pow2(unsigned n);             // 2^n for n in 0..52

}  // namespace programs
