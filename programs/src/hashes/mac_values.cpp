// HMAC and PBKDF2 over program values: the checks in the order the routines make them, then the native core.

#include <limits>

#include "hashes/digest_values.hpp"
#include "hashes/mac.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::hashes {

using namespace detail;

namespace {

// The longest key the 32-bit block counter can number: (2^32 - 1) blocks of 32 bytes.
constexpr std::int64_t kDerivedKeyLimit = 0xFFFFFFFFLL * 32;

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

std::size_t itemCount(const Value& v) { return static_cast<std::size_t>(r_length(v).asSmall()); }

// The key's octets: a key longer than the block is digested first, so its items follow the digest's rules.
std::vector<std::uint8_t> keyOctets(Algorithm algorithm, std::size_t block, const Value& key) {
    if (itemCount(key) > block) {
        const Message m = readMessage(key, itemOrder(algorithm));
        return digest(algorithm, m.bytes());
    }
    const Message m = readMessage(key, ItemOrder::bigEndian);
    return std::vector<std::uint8_t>(m.bytes().begin(), m.bytes().end());
}

std::uint64_t iterationCount(const Value& given) {
    if (!given.isInt()) fail("expected integer");
    const Value v = r_norm(given);
    if (!_positive(v)) return 1;
    return v.isSmall() ? static_cast<std::uint64_t>(v.asSmall()) : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

Value f_hs_hmac(const Value& name, const Value& key, const Value& message) {
    const std::size_t block = blockSizeNamed(name);
    const Algorithm algorithm = algorithmNamed(name);
    const std::vector<std::uint8_t> octets = keyOctets(algorithm, block, key);
    const auto parts = flattenMessage(message);
    // The key is now at most one block, so the core uses it as it is.
    return Value::bytes(hmac(algorithm, block, octets, parts));
}

Value f_hs_pbkdf2_sha256(const Value& password, const Value& salt, const Value& iterations, const Value& wanted) {
    const Value length = r_norm(wanted);
    const std::size_t count = itemCount(password);
    std::vector<std::uint8_t> key;
    if (count > 64) {
        key = keyOctets(Algorithm::sha256, 64, password);
    } else {
        checkItemKinds(password, ItemOrder::bigEndian);
    }
    if (!length.isInt()) fail("expected integer");
    if (_negative(length)) fail("slice out of bounds");
    if (!_positive(length)) return Value::bytes(Bytes{});
    if (count <= 64) key = keyOctets(Algorithm::sha256, 64, password);
    const auto parts = flattenMessage(salt);
    const std::uint64_t rounds = iterationCount(iterations);
    if (!length.isSmall() || length.asSmall() > kDerivedKeyLimit) fail("derived key too long");
    Bytes joined;
    for (auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return Value::bytes(pbkdf2Sha256(key, joined, rounds, static_cast<std::size_t>(length.asSmall())));
}

}  // namespace programs::hashes
