#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <gmpxx.h>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hollet {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

/// The sixteen kinds of Hollet value.
enum class ValueKind : std::uint8_t {
    Null,
    Bool,
    Int,
    Float,
    Decimal,
    Text,
    Bytes,
    Seq,
    Map,
    Symbol,
    Identifier,
    Reference,
    Hash,
    Extension,
    Timestamp,
    Annotated,
};

/// The kind name of a kind ("null", "int", "map", ...).
std::string_view typeNameOf(ValueKind kind) noexcept;

class VNull;
class VBool;
class VInt;
class VFloat;
class VDecimal;
class VText;
class VBytes;
class VSeq;
class VMap;
class VSymbol;
class VIdentifier;
class VReference;
class VHash;
class VExtension;
class VTimestamp;
class VAnnotated;

namespace detail {
struct Node;
template <class T> struct NodeOf;
template <class T> struct KindOf;
} // namespace detail

/// True for the sixteen kind classes.
template <class T>
concept ValueKindType = requires { detail::KindOf<T>::value; };

/// An immutable Hollet value of any kind. Cheap to copy: the node is shared.
/// Build one from a kind (`VValue v = VInt(3);`); read it with `as<VMap>()`.
class VValue {
public:
    /// The null value.
    VValue();
    template <ValueKindType T> VValue(T kind); // NOLINT: implicit by design

    ValueKind kind() const noexcept;
    std::string_view typeName() const noexcept { return typeNameOf(kind()); }
    bool is(ValueKind k) const noexcept { return kind() == k; }

    /// The kind object when this value is of kind T, else nullptr.
    template <ValueKindType T> const T* as() const noexcept;

    /// Value equality: maps ignore entry order, every NaN equals every NaN, 0.0 and -0.0 differ.
    bool operator==(const VValue& other) const;
    /// A hash that agrees with equality.
    std::size_t hash() const;
    /// The node this value shares with its copies: equal identities are the same value.
    const void* identity() const noexcept { return _node.get(); }

private:
    explicit VValue(std::shared_ptr<const detail::Node> node) : _node(std::move(node)) {}
    std::shared_ptr<const detail::Node> _node;
};

/// An entry of a map: a text key and a value.
struct VEntry {
    std::string key;
    VValue value;
    bool operator==(const VEntry& other) const = default;
    std::size_t hash() const;
};

/// An annotation names a symbol or an identifier.
class VAnnotation {
public:
    enum class Kind : std::uint8_t { Symbol, Identifier };
    Kind kind() const noexcept { return _kind; }
    const std::string& name() const noexcept { return _name; }
    bool operator==(const VAnnotation& other) const = default;
    std::size_t hash() const;

protected:
    VAnnotation(Kind kind, std::string name) : _kind(kind), _name(std::move(name)) {}

private:
    Kind _kind;
    std::string _name;
};

class SymbolAnnotation : public VAnnotation {
public:
    explicit SymbolAnnotation(std::string name) : VAnnotation(Kind::Symbol, std::move(name)) {}
};

class IdentifierAnnotation : public VAnnotation {
public:
    explicit IdentifierAnnotation(std::string name) : VAnnotation(Kind::Identifier, std::move(name)) {}
};

class VNull {
public:
    static constexpr ValueKind kind = ValueKind::Null;
    bool operator==(const VNull&) const = default;
    std::size_t hash() const { return 0; }
};

class VBool {
public:
    static constexpr ValueKind kind = ValueKind::Bool;
    explicit VBool(bool value) : _value(value) {}
    bool value() const noexcept { return _value; }
    bool operator==(const VBool&) const = default;
    std::size_t hash() const { return _value ? 1231 : 1237; }

private:
    bool _value;
};

class VInt {
public:
    static constexpr ValueKind kind = ValueKind::Int;
    explicit VInt(mpz_class value) : _value(std::move(value)) {}
    template <std::signed_integral I> explicit VInt(I value) : _value(fromSigned(value)) {}
    template <std::unsigned_integral I>
        requires(!std::same_as<I, bool>)
    explicit VInt(I value) : _value(fromUnsigned(value)) {}
    const mpz_class& value() const noexcept { return _value; }
    /// The integer when it fits in 64 signed bits.
    std::optional<std::int64_t> toInt64() const;
    bool operator==(const VInt& other) const { return _value == other._value; }
    std::size_t hash() const;

private:
    static mpz_class fromSigned(long long value);
    static mpz_class fromUnsigned(unsigned long long value);
    mpz_class _value;
};

class VFloat {
public:
    static constexpr ValueKind kind = ValueKind::Float;
    explicit VFloat(double value) : _value(value) {}
    double value() const noexcept { return _value; }
    bool operator==(const VFloat& other) const;
    std::size_t hash() const;

private:
    double _value;
};

/// mantissa × 10^exponent, compared field by field.
class VDecimal {
public:
    static constexpr ValueKind kind = ValueKind::Decimal;
    VDecimal(mpz_class exponent, mpz_class mantissa)
        : _exponent(std::move(exponent)), _mantissa(std::move(mantissa)) {}
    const mpz_class& exponent() const noexcept { return _exponent; }
    const mpz_class& mantissa() const noexcept { return _mantissa; }
    bool operator==(const VDecimal& other) const {
        return _exponent == other._exponent && _mantissa == other._mantissa;
    }
    std::size_t hash() const;

private:
    mpz_class _exponent;
    mpz_class _mantissa;
};

namespace detail {
/// Shared shape of the kinds that hold one text.
template <ValueKind K> class TextKind {
public:
    static constexpr ValueKind kind = K;
    explicit TextKind(std::string text) : _text(std::move(text)) {}
    bool operator==(const TextKind&) const = default;
    std::size_t hash() const;

protected:
    std::string _text;
};
} // namespace detail

class VText : public detail::TextKind<ValueKind::Text> {
public:
    using TextKind::TextKind;
    const std::string& value() const noexcept { return _text; }
};

class VSymbol : public detail::TextKind<ValueKind::Symbol> {
public:
    using TextKind::TextKind;
    const std::string& name() const noexcept { return _text; }
};

class VIdentifier : public detail::TextKind<ValueKind::Identifier> {
public:
    using TextKind::TextKind;
    const std::string& name() const noexcept { return _text; }
};

/// Refers to an identifier by name.
class VReference : public detail::TextKind<ValueKind::Reference> {
public:
    using TextKind::TextKind;
    const std::string& name() const noexcept { return _text; }
};

/// A timestamp kept as written.
class VTimestamp : public detail::TextKind<ValueKind::Timestamp> {
public:
    using TextKind::TextKind;
    const std::string& text() const noexcept { return _text; }
};

class VBytes {
public:
    static constexpr ValueKind kind = ValueKind::Bytes;
    explicit VBytes(Bytes value) : _value(std::move(value)) {}
    const Bytes& value() const noexcept { return _value; }
    bool operator==(const VBytes&) const = default;
    std::size_t hash() const;

private:
    Bytes _value;
};

class VSeq {
public:
    static constexpr ValueKind kind = ValueKind::Seq;
    explicit VSeq(std::vector<VValue> items) : _items(std::move(items)) {}
    const std::vector<VValue>& items() const noexcept { return _items; }
    std::size_t size() const noexcept { return _items.size(); }
    bool operator==(const VSeq& other) const { return _items == other._items; }
    std::size_t hash() const;

private:
    std::vector<VValue> _items;
};

/// A map of text keys, entries kept in the order given; a repeated key is refused.
class VMap {
public:
    static constexpr ValueKind kind = ValueKind::Map;
    /// Throws InvalidArgumentError "duplicate key <key>" on a repeated key.
    explicit VMap(std::vector<VEntry> entries);
    VMap() = default;
    /// One entry per pair, in the map's order.
    static VMap fromMap(const std::map<std::string, VValue>& map);

    const std::vector<VEntry>& entries() const noexcept { return _entries; }
    std::size_t size() const noexcept { return _entries.size(); }
    /// The value under key, or nullptr.
    const VValue* operator[](std::string_view key) const noexcept;

    /// Equal entries in any order.
    bool operator==(const VMap& other) const;
    std::size_t hash() const;

private:
    std::vector<VEntry> _entries;
};

class VHash {
public:
    static constexpr ValueKind kind = ValueKind::Hash;
    VHash(std::string algorithm, Bytes digest) : _algorithm(std::move(algorithm)), _digest(std::move(digest)) {}
    const std::string& algorithm() const noexcept { return _algorithm; }
    const Bytes& digest() const noexcept { return _digest; }
    bool operator==(const VHash&) const = default;
    std::size_t hash() const;

private:
    std::string _algorithm;
    Bytes _digest;
};

/// A value under an extension tag (a text naming the extension).
class VExtension {
public:
    static constexpr ValueKind kind = ValueKind::Extension;
    VExtension(std::string tag, VValue value) : _tag(std::move(tag)), _value(std::move(value)) {}
    const std::string& tag() const noexcept { return _tag; }
    const VValue& value() const noexcept { return _value; }
    bool operator==(const VExtension&) const = default;
    std::size_t hash() const;

private:
    std::string _tag;
    VValue _value;
};

class VAnnotated {
public:
    static constexpr ValueKind kind = ValueKind::Annotated;
    /// Throws InvalidArgumentError "annotations cannot be empty" on an empty list.
    VAnnotated(std::vector<VAnnotation> annotations, VValue value);
    const std::vector<VAnnotation>& annotations() const noexcept { return _annotations; }
    const VValue& value() const noexcept { return _value; }
    bool operator==(const VAnnotated&) const = default;
    std::size_t hash() const;

private:
    std::vector<VAnnotation> _annotations;
    VValue _value;
};

/// True when both byte strings have the same length and bytes.
bool bytesEqual(ByteView a, ByteView b) noexcept;
/// True when both lists have the same length and pairwise equal items.
bool listEqual(const std::vector<VValue>& a, const std::vector<VValue>& b);
/// The 8 bytes of a binary64 number, most significant first.
std::array<std::uint8_t, 8> doubleBytes(double x) noexcept;

namespace detail {
struct Node {
    explicit Node(ValueKind k) : kind(k) {}
    virtual ~Node() = default;
    ValueKind kind;
};
template <class T> struct NodeOf final : Node {
    explicit NodeOf(T v) : Node(T::kind), value(std::move(v)) {}
    T value;
};
// clang-format off
template <> struct KindOf<VNull> { static constexpr ValueKind value = ValueKind::Null; };
template <> struct KindOf<VBool> { static constexpr ValueKind value = ValueKind::Bool; };
template <> struct KindOf<VInt> { static constexpr ValueKind value = ValueKind::Int; };
template <> struct KindOf<VFloat> { static constexpr ValueKind value = ValueKind::Float; };
template <> struct KindOf<VDecimal> { static constexpr ValueKind value = ValueKind::Decimal; };
template <> struct KindOf<VText> { static constexpr ValueKind value = ValueKind::Text; };
template <> struct KindOf<VBytes> { static constexpr ValueKind value = ValueKind::Bytes; };
template <> struct KindOf<VSeq> { static constexpr ValueKind value = ValueKind::Seq; };
template <> struct KindOf<VMap> { static constexpr ValueKind value = ValueKind::Map; };
template <> struct KindOf<VSymbol> { static constexpr ValueKind value = ValueKind::Symbol; };
template <> struct KindOf<VIdentifier> { static constexpr ValueKind value = ValueKind::Identifier; };
template <> struct KindOf<VReference> { static constexpr ValueKind value = ValueKind::Reference; };
template <> struct KindOf<VHash> { static constexpr ValueKind value = ValueKind::Hash; };
template <> struct KindOf<VExtension> { static constexpr ValueKind value = ValueKind::Extension; };
template <> struct KindOf<VTimestamp> { static constexpr ValueKind value = ValueKind::Timestamp; };
template <> struct KindOf<VAnnotated> { static constexpr ValueKind value = ValueKind::Annotated; };
// clang-format on
std::shared_ptr<const Node> nullNode();
} // namespace detail

template <ValueKindType T>
VValue::VValue(T kind) {
    if constexpr (std::is_same_v<T, VNull>) {
        _node = detail::nullNode();
    } else {
        _node = std::make_shared<const detail::NodeOf<T>>(std::move(kind));
    }
}

template <ValueKindType T>
const T* VValue::as() const noexcept {
    if (_node->kind != detail::KindOf<T>::value) return nullptr;
    return &static_cast<const detail::NodeOf<T>&>(*_node).value;
}

inline ValueKind VValue::kind() const noexcept { return _node->kind; }

} // namespace hollet

template <> struct std::hash<hollet::VValue> {
    std::size_t operator()(const hollet::VValue& v) const { return v.hash(); }
};
