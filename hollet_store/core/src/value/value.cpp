/*
 * Implements equality, hashing and checked construction for an immutable tree of values, each
 * VValue sharing a node tagged with its kind. VValue compares and hashes by dispatching on that
 * tag to the concrete type, and containers call back into VValue for their children, so both
 * operations recurse through the tree. Equality and hashing must be changed together: whatever
 * compares equal here has to hash alike, which is why maps ignore entry order and NaNs share one
 * hash. Constructors reject duplicate map keys and empty annotation lists by throwing, and the map
 * comparison relies on that uniqueness.
 */
#include "hollet_store/value/value.hpp"

#include "hollet_store/errors/errors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_set>

namespace hollet {

namespace {

// The result depends on the order of the calls, so sequences with the same items in another order
// generally hash differently, and unordered data must be sorted first.
std::size_t combine(std::size_t seed, std::size_t value) noexcept {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashBytes(ByteView bytes) noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::size_t hashText(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

std::size_t hashInteger(const mpz_class& n) noexcept {
    const mpz_srcptr z = n.get_mpz_t();
    // Limbs hold only the magnitude, so the sign goes into the seed as 0, 1 or 2 to separate 5
    // from -5. Zero has no limbs and hashes to 1.
    std::size_t seed = static_cast<std::size_t>(mpz_sgn(z) + 1);
    const std::size_t limbs = mpz_size(z);
    for (std::size_t i = 0; i < limbs; ++i) seed = combine(seed, static_cast<std::size_t>(mpz_getlimbn(z, i)));
    return seed;
}

// Sorted pointers to a map's entries, for order-free comparison and hashing.
std::vector<const VEntry*> sortedEntries(const std::vector<VEntry>& entries) {
    std::vector<const VEntry*> sorted;
    sorted.reserve(entries.size());
    for (const VEntry& e : entries) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](const VEntry* a, const VEntry* b) { return a->key < b->key; });
    return sorted;
}

// Up to this size a map is checked and compared by nested scans, which need no extra allocation;
// above it, a set or sorting avoids the quadratic cost.
constexpr std::size_t kSmallMap = 8;

} // namespace

std::string_view typeNameOf(ValueKind kind) noexcept {
    switch (kind) {
    case ValueKind::Null: return "null";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int: return "int";
    case ValueKind::Float: return "float";
    case ValueKind::Decimal: return "decimal";
    case ValueKind::Text: return "text";
    case ValueKind::Bytes: return "bytes";
    case ValueKind::Seq: return "seq";
    case ValueKind::Map: return "map";
    case ValueKind::Symbol: return "symbol";
    case ValueKind::Identifier: return "identifier";
    case ValueKind::Reference: return "reference";
    case ValueKind::Hash: return "hash";
    case ValueKind::Extension: return "extension";
    case ValueKind::Timestamp: return "timestamp";
    case ValueKind::Annotated: return "annotated";
    }
    return "unknown";
}

namespace detail {
std::shared_ptr<const Node> nullNode() {
    // One node serves every default-constructed value, so creating one allocates nothing after the
    // first, and two of them compare equal by pointer.
    static const std::shared_ptr<const Node> shared = std::make_shared<const NodeOf<VNull>>(VNull{});
    return shared;
}

// The kind is not mixed in, so a text and a symbol with the same characters hash alike;
// VValue::operator== still tells them apart. The template body lives here, so a further text-like
// kind needs its own instantiation line below.
template <ValueKind K> std::size_t TextKind<K>::hash() const { return hashText(_text); }
template class TextKind<ValueKind::Text>;
template class TextKind<ValueKind::Symbol>;
template class TextKind<ValueKind::Identifier>;
template class TextKind<ValueKind::Reference>;
template class TextKind<ValueKind::Timestamp>;
} // namespace detail

VValue::VValue() : _node(detail::nullNode()) {}

namespace {
// Calls f with the concrete type behind the tag. f must return the same type for every kind, since
// all the branches share one deduced return type. A new kind needs a case here, or it would be
// treated as null.
template <class F> decltype(auto) visit(const VValue& v, F&& f) {
    switch (v.kind()) {
    case ValueKind::Null: return f(*v.as<VNull>());
    case ValueKind::Bool: return f(*v.as<VBool>());
    case ValueKind::Int: return f(*v.as<VInt>());
    case ValueKind::Float: return f(*v.as<VFloat>());
    case ValueKind::Decimal: return f(*v.as<VDecimal>());
    case ValueKind::Text: return f(*v.as<VText>());
    case ValueKind::Bytes: return f(*v.as<VBytes>());
    case ValueKind::Seq: return f(*v.as<VSeq>());
    case ValueKind::Map: return f(*v.as<VMap>());
    case ValueKind::Symbol: return f(*v.as<VSymbol>());
    case ValueKind::Identifier: return f(*v.as<VIdentifier>());
    case ValueKind::Reference: return f(*v.as<VReference>());
    case ValueKind::Hash: return f(*v.as<VHash>());
    case ValueKind::Extension: return f(*v.as<VExtension>());
    case ValueKind::Timestamp: return f(*v.as<VTimestamp>());
    case ValueKind::Annotated: return f(*v.as<VAnnotated>());
    }
    return f(VNull{});
}
} // namespace

bool VValue::operator==(const VValue& other) const {
    // Values sharing a node are equal without walking the tree, which makes comparing copies of a
    // large value cheap.
    if (_node == other._node) {
        return true;
    }
    // The kinds must match before the visit, because the lambda reads the other node as the type
    // found in this one.
    if (kind() != other.kind()) return false;
    return visit(*this, [&](const auto& mine) {
        using T = std::decay_t<decltype(mine)>;
        return mine == *other.as<T>();
    });
}

std::size_t VValue::hash() const {
    return visit(*this, [](const auto& k) { return k.hash(); });
}

std::size_t VEntry::hash() const { return combine(hashText(key), value.hash()); }

std::size_t VAnnotation::hash() const {
    return combine(_kind == Kind::Symbol ? 0 : 1, hashText(_name));
}

mpz_class VInt::fromSigned(long long value) {
    // GMP's C++ class is built from long, which is 32 bits on some platforms. There a value such
    // as 5000000000 takes the decimal text route below.
    if (value >= std::numeric_limits<long>::min() && value <= std::numeric_limits<long>::max()) {
        return mpz_class(static_cast<long>(value));
    }
    return mpz_class(std::to_string(value));
}

mpz_class VInt::fromUnsigned(unsigned long long value) {
    if (value <= std::numeric_limits<unsigned long>::max()) return mpz_class(static_cast<unsigned long>(value));
    return mpz_class(std::to_string(value));
}

std::optional<std::int64_t> VInt::toInt64() const {
    static const mpz_class lo(std::to_string(std::numeric_limits<std::int64_t>::min()));
    static const mpz_class hi(std::to_string(std::numeric_limits<std::int64_t>::max()));
    // Values outside the range give nullopt rather than wrapping: 9223372036854775807 converts,
    // one more does not. The check also keeps stoll below from throwing when long is too narrow.
    if (_value < lo || _value > hi) return std::nullopt;
    if (_value.fits_slong_p()) return static_cast<std::int64_t>(_value.get_si());
    return static_cast<std::int64_t>(std::stoll(_value.get_str()));
}

std::size_t VInt::hash() const { return hashInteger(_value); }

bool VFloat::operator==(const VFloat& other) const {
    // All NaNs count as equal whatever their payload, so a value holding one still equals its
    // copy. Other numbers compare by bits, which makes 0.0 and -0.0 different.
    if (std::isnan(_value) && std::isnan(other._value)) return true;
    return std::bit_cast<std::uint64_t>(_value) == std::bit_cast<std::uint64_t>(other._value);
}

std::size_t VFloat::hash() const {
    // NaNs with different bits are equal above, so they must share one hash instead of hashing
    // their bytes.
    if (std::isnan(_value)) return 32256;
    const auto bytes = doubleBytes(_value);
    return hashBytes(bytes);
}

// The stored pair is hashed as it stands, without reducing the mantissa or adjusting the exponent
// here.
std::size_t VDecimal::hash() const { return combine(hashInteger(_exponent), hashInteger(_mantissa)); }

std::size_t VBytes::hash() const { return hashBytes(_value); }

std::size_t VSeq::hash() const {
    // The nonzero start differs from those of maps and annotated values, so an empty sequence and
    // an empty map hash differently.
    std::size_t seed = 0x5e9;
    for (const VValue& item : _items) seed = combine(seed, item.hash());
    return seed;
}

// Keeps the entries in the order given and throws on a repeated key. At the small limit of 8
// entries the nested loops make at most 28 comparisons.
VMap::VMap(std::vector<VEntry> entries) : _entries(std::move(entries)) {
    if (_entries.size() <= kSmallMap) {
        for (std::size_t i = 0; i < _entries.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (_entries[i].key == _entries[j].key) throw InvalidArgumentError("duplicate key " + _entries[i].key);
            }
        }
        return;
    }
    // The views point into the keys of _entries, so the entries must not move or change while the
    // set is in use.
    std::unordered_set<std::string_view> seen;
    seen.reserve(_entries.size());
    for (const VEntry& e : _entries) {
        if (!seen.insert(e.key).second) throw InvalidArgumentError("duplicate key " + e.key);
    }
}

VMap VMap::fromMap(const std::map<std::string, VValue>& map) {
    std::vector<VEntry> entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map) entries.push_back(VEntry{key, value});
    return VMap(std::move(entries));
}

// Scans linearly and returns a pointer into this map's own storage, or nullptr when the key is
// absent. The pointer must not outlive the map.
const VValue* VMap::operator[](std::string_view key) const noexcept {
    for (const VEntry& e : _entries) {
        if (e.key == key) return &e.value;
    }
    return nullptr;
}

bool VMap::operator==(const VMap& other) const {
    if (_entries.size() != other._entries.size()) return false;
    if (_entries.size() <= kSmallMap) {
        // One direction is enough: with equal sizes and unique keys, finding each of these entries
        // on the other side leaves none over there.
        for (const VEntry& e : _entries) {
            const VValue* theirs = other[e.key];
            if (theirs == nullptr || !(*theirs == e.value)) return false;
        }
        return true;
    }
    // Keys are unique on both sides, so sorted entries must match pairwise.
    const auto mine = sortedEntries(_entries);
    const auto theirs = sortedEntries(other._entries);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (!(*mine[i] == *theirs[i])) return false;
    }
    return true;
}

std::size_t VMap::hash() const {
    std::size_t seed = 0x3a9;
    // Sorting by key makes the hash independent of entry order, as equality is.
    for (const VEntry* e : sortedEntries(_entries)) seed = combine(seed, e->hash());
    return seed;
}

std::size_t VHash::hash() const { return combine(hashText(_algorithm), hashBytes(_digest)); }

std::size_t VExtension::hash() const { return combine(hashText(_tag), _value.hash()); }

VAnnotated::VAnnotated(std::vector<VAnnotation> annotations, VValue value)
    : _annotations(std::move(annotations)), _value(std::move(value)) {
    if (_annotations.empty()) throw InvalidArgumentError("annotations cannot be empty");
}

std::size_t VAnnotated::hash() const {
    std::size_t seed = 0xa77;
    for (const VAnnotation& a : _annotations) seed = combine(seed, a.hash());
    return combine(seed, _value.hash());
}

bool bytesEqual(ByteView a, ByteView b) noexcept {
    // The empty case skips memcmp, which must not be given null pointers even for a length of
    // zero.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool listEqual(const std::vector<VValue>& a, const std::vector<VValue>& b) { return a == b; }

// Most significant byte first on any platform, because the bytes come from shifts rather than
// memory order: 1.0 gives 3F F0 followed by six zero bytes.
std::array<std::uint8_t, 8> doubleBytes(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    std::array<std::uint8_t, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    return out;
}

} // namespace hollet
