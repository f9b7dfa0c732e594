// The digest framework over program lists, written with the runtime's exact operations.

#include "programs/hashes/hashes.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::hashes {

namespace {

Value integer(std::int64_t v) { return Value::integer(v); }

bool truth(const Value& v) { return r_bool(v).asBool(); }

bool below(const Value& a, const Value& b) { return r_lt(a, b).asBool(); }

}  // namespace

// Builds a new list item by item, which lets f_hs_pad append to its result without changing the
// caller's message.
Value f_hs_list(const Value& value) {
    const Value length = r_length(value);
    List out;
    out.reserve(static_cast<std::size_t>(length.asSmall()));
    for (std::int64_t i = 0; i < length.asSmall(); ++i) out.push_back(r_get(value, integer(i)));
    return Value::list(std::move(out));
}

Value f_u_hs_copy(const Value& list) { return Value::list(r_list(list).items()); }

Value f_hs_pad(const Value& message, const Value& block, const Value& width, const Value& littleEndian) {
    Value out = f_hs_list(message);
    // The bit count is taken before the 128 marker is appended, so it covers the message alone.
    const Value bits = r_mul(r_length(out), integer(8));
    r_append(out, integer(128));
    const Value room = r_sub(block, width);
    Value filled = r_mod(r_length(out), block);
    // A field wider than the block, or negative, would never be reached.
    if (_negative(room) || _negative(width)) throw ArgumentError("padding width out of range");
    // With block 64 and width 8, a 3-item message has 4 items after the marker and gains 52 zeros
    // to reach 56. A 56-item message is already past 56 with its marker, so it fills on to 120 and
    // ends at 128.
    while (!r_eq(filled, room).asBool()) {
        r_append(out, integer(0));
        filled = r_mod(r_length(out), block);
    }
    const bool little = truth(littleEndian);
    for (Value k = integer(0); below(k, width); k = r_add(k, integer(1))) {
        // Big-endian width 8 starts at index 7, a shift of 56, so the highest byte goes first.
        const Value index = little ? k : r_sub(r_sub(width, integer(1)), k);
        r_append(out, r_bit_and(r_shift_right(bits, r_mul(integer(8), index)), integer(255)));
    }
    return out;
}

// Items 1, 2, 3, 4 give 0x01020304 in big-endian order; little-endian starts from the last index
// and gives 0x04030201. A count of 0 gives 0.
Value f_hs_word(const Value& bytes, const Value& start, const Value& count, const Value& littleEndian) {
    const bool little = truth(littleEndian);
    Value w = integer(0);
    for (Value i = integer(0); below(i, count); i = r_add(i, integer(1))) {
        const Value index = little ? r_sub(r_sub(r_add(start, count), integer(1)), i) : r_add(start, i);
        w = r_bit_or(r_shift_left(w, integer(8)), r_get(bytes, index));
    }
    return w;
}

// Appends to the caller's target in place and returns it. Bits above count bytes are dropped:
// 0x0102 with count 1 appends only 2.
Value f_hs_emit(const Value& target, const Value& value, const Value& count, const Value& littleEndian) {
    const bool little = truth(littleEndian);
    for (Value i = integer(0); below(i, count); i = r_add(i, integer(1))) {
        const Value shift = r_mul(integer(8), little ? i : r_sub(r_sub(count, integer(1)), i));
        r_append(target, r_bit_and(r_shift_right(value, shift), integer(255)));
    }
    return target;
}

}  // namespace programs::hashes
