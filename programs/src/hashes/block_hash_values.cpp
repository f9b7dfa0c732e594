// The block hash and hash combine over program values.

#include "hashes/block_hash.hpp"
#include "hashes/message.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::hashes {

using namespace detail;

namespace {

const Value& zero() {
    static const Value v = Value::integer(std::int64_t{0});
    return v;
}

// The seed as the hash uses it: 0 is no seed; a list fails scalar equality, other non-integers
// and negative seeds fail the shift.
Lookup3Seed seedOf(const Value& seed) {
    if (r_eq(seed, zero()).asBool()) return {};
    // The shifted result is discarded; the call is there for the errors it raises.
    r_shift_right(seed, Value::integer(std::int64_t{32}));
    // Presence is judged on the whole seed, so 2^64 counts as present although its low 64 bits are
    // zero, and still triggers a mix.
    return {true, low64(seed)};
}

Lookup3State stateOf(const Value& state) {
    const std::vector<std::uint32_t> words = wordList32(state, 3);
    return {words[0], words[1], words[2]};
}

Value stateValue(const Lookup3State& s) {
    return Value::list({Value::integer(std::int64_t{s[0]}), Value::integer(std::int64_t{s[1]}),
                        Value::integer(std::int64_t{s[2]})});
}

// 2^64 - 1, used to reduce sums modulo 2^64.
const mpz_class& mask64() {
    static const mpz_class m("18446744073709551615");
    return m;
}

const mpz_class& combineConstant() {
    static const mpz_class c("5305509591434766563");
    return c;
}

}  // namespace

// Items 1 and 2 are passed on as the operands. An operation other than the two names tested falls
// through to the combine.
Value f_hs_probe_lookup3(const Value& request) {
    const Value operation = r_get(request, Value::integer(std::int64_t{0}));
    const Value x = r_get(request, Value::integer(std::int64_t{1}));
    const Value y = r_get(request, Value::integer(std::int64_t{2}));
    if (r_eq(operation, Value::text("lookup3")).asBool()) return f_hs_lookup3_bytes(x, y);
    if (r_eq(operation, Value::text("lookup3u")).asBool()) return f_hs_lookup3_uint32(x, y);
    return f_hs_combine64(x, y);
}

// The message check precedes the seed check and the reading follows it; this order decides which
// error surfaces when both arguments are bad.
Value f_hs_lookup3_bytes(const Value& message, const Value& seed) {
    requireMessage(message);
    const Lookup3Seed s = seedOf(seed);
    const Message m = readMessage(message, ItemOrder::blockHash);
    return fromUint64(lookup3Bytes(m.bytes(), s));
}

Value f_hs_lookup3_uint32(const Value& value, const Value& seed) {
    const bool negative = _negative(value);
    const Lookup3Seed s = seedOf(seed);
    mpz_class v = value.toMpz();
    // Maps a negative value to its two's complement word: -1 becomes 4294967295. Anything below
    // -2^32 stays negative and is refused, while larger positive values keep just their low 32
    // bits.
    if (negative) v += mpz_class(1) << 32;
    if (sgn(v) < 0) throw ArgumentError("bitwise domain");
    const std::uint32_t word = static_cast<std::uint32_t>(low64(Value::integer(v)));
    return fromUint64(lookup3Uint32(word, s));
}

// Computes s ^ ((v + constant + (s << 54 mod 2^64) + (s >> 7)) mod 2^64). With seed 0 and value 0
// the result is the constant itself. The seed is not reduced before the xor, so one wider than 64
// bits gives a wider result.
Value f_hs_combine64(const Value& seed, const Value& value) {
    const mpz_class v = r_int(value).toMpz();
    if (_negative(seed)) throw ArgumentError("shift domain");
    const mpz_class s = seed.toMpz();
    mpz_class t = v + combineConstant();
    t += (s << 54) & mask64();
    t += s >> 7;
    // Must come before the mask: GMP's & treats a negative number as two's complement, so masking
    // first would turn it non-negative and hide the error.
    if (sgn(t) < 0) throw ArgumentError("bitwise domain");
    t &= mask64();
    return Value::integer(mpz_class(s ^ t));
}

Value f_hs_lookup3_seed(const Value& state, const Value& seed) {
    const Lookup3Seed s = seedOf(seed);
    // Returns before stateOf, so with a zero seed the state is handed back unread.
    if (!s.present) return state;
    return stateValue(lookup3Seed(stateOf(state), s));
}

Value f_hs_mix3(const Value& state) { return stateValue(mix3(stateOf(state))); }
Value f_hs_final3(const Value& state) { return stateValue(final3(stateOf(state))); }

// Rotates left by joining the two shifted parts: 0x80000001 by 4 gives 0x10 | 0x8 = 0x18. Just the
// left part is masked, so the word must already fit 32 bits for the result to do so.
Value f_hs_rot32(const Value& word, const Value& count) {
    const Value mask = Value::integer(std::int64_t{0xFFFFFFFF});
    const Value left = r_bit_and(r_shift_left(word, count), mask);
    return r_bit_or(left, r_shift_right(word, r_sub(Value::integer(std::int64_t{32}), count)));
}

}  // namespace programs::hashes
