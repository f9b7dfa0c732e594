#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmpxx.h>

namespace velto {

/// Which kind a value is; lets code dispatch without RTTI.
enum class VKind : std::uint8_t {
    null, boolean, integer, floating, decimal, text, bytes, seq, map,
    symbol, identifier, reference, hash, timestamp, extension, annotated, tagged,
};

/// Base of every Velto value. Values are immutable and shared through VValuePtr; the family has
/// no value equality (compare encodings where that is needed).
class VValue {
public:
    VValue(const VValue&) = delete;
    VValue& operator=(const VValue&) = delete;
    virtual ~VValue() = default;

    VKind kind() const noexcept { return _kind; }

    /// The value as kind T, or null when it is another kind.
    template <class T>
    const T* as() const noexcept {
        return _kind == T::staticKind ? static_cast<const T*>(this) : nullptr;
    }

protected:
    explicit VValue(VKind kind) noexcept : _kind(kind) {}

private:
    VKind _kind;
};

using VValuePtr = std::shared_ptr<const VValue>;
using Bytes = std::vector<std::uint8_t>;

class VNull final : public VValue {
public:
    static constexpr VKind staticKind = VKind::null;
    VNull() noexcept : VValue(staticKind) {}
    /// The shared null value.
    static const std::shared_ptr<const VNull>& instance();
};

class VBool final : public VValue {
public:
    static constexpr VKind staticKind = VKind::boolean;
    explicit VBool(bool value) noexcept : VValue(staticKind), _value(value) {}
    bool value() const noexcept { return _value; }
    /// The two shared instances.
    static const std::shared_ptr<const VBool>& of(bool value);

private:
    bool _value;
};

/// An integer of unbounded precision; values within 64 bits are held without GMP.
class VInt final : public VValue {
public:
    static constexpr VKind staticKind = VKind::integer;
    /// Any built-in integer type, signed or unsigned, held exactly.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    explicit VInt(T value) : VValue(staticKind) {
        if constexpr (std::is_signed_v<T>) {
            _small = value;
        } else if (static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(INT64_MAX)) {
            _small = static_cast<std::int64_t>(value);
        } else {
            _big = fromUint64(value);
        }
    }
    explicit VInt(const mpz_class& value);

    mpz_class value() const;
    /// True when the value fits in a signed 64-bit integer (then small() holds it).
    bool isSmall() const noexcept { return !_big; }
    std::int64_t small() const noexcept { return _small; }
    /// The GMP value when it does not fit 64 bits, else null.
    const mpz_class* big() const noexcept { return _big ? &*_big : nullptr; }

private:
    static mpz_class fromUint64(std::uint64_t value);
    std::int64_t _small = 0;
    std::optional<mpz_class> _big;
};

class VFloat final : public VValue {
public:
    static constexpr VKind staticKind = VKind::floating;
    explicit VFloat(double value) noexcept : VValue(staticKind), _value(value) {}
    double value() const noexcept { return _value; }

private:
    double _value;
};

/// mantissa × 10^exponent, kept exactly as given (1.50 and 1.5 differ).
class VDecimal final : public VValue {
public:
    static constexpr VKind staticKind = VKind::decimal;
    VDecimal(mpz_class exponent, mpz_class mantissa)
        : VValue(staticKind), _exponent(std::move(exponent)), _mantissa(std::move(mantissa)) {}
    const mpz_class& exponent() const noexcept { return _exponent; }
    const mpz_class& mantissa() const noexcept { return _mantissa; }

private:
    mpz_class _exponent;
    mpz_class _mantissa;
};

/// Text held as UTF-8.
class VText final : public VValue {
public:
    static constexpr VKind staticKind = VKind::text;
    explicit VText(std::string value) noexcept : VValue(staticKind), _value(std::move(value)) {}
    const std::string& value() const noexcept { return _value; }

private:
    std::string _value;
};

class VBytes final : public VValue {
public:
    static constexpr VKind staticKind = VKind::bytes;
    explicit VBytes(Bytes value) noexcept : VValue(staticKind), _value(std::move(value)) {}
    const Bytes& value() const noexcept { return _value; }

private:
    Bytes _value;
};

class VSeq final : public VValue {
public:
    static constexpr VKind staticKind = VKind::seq;
    explicit VSeq(std::vector<VValuePtr> items) noexcept : VValue(staticKind), _items(std::move(items)) {}
    const std::vector<VValuePtr>& items() const noexcept { return _items; }

private:
    std::vector<VValuePtr> _items;
};

/// One entry of a map, with the comment lines that stood before it in text.
class MapEntry {
public:
    MapEntry(std::string key, VValuePtr value, std::vector<std::string> comments = {}) noexcept
        : _key(std::move(key)), _value(std::move(value)),
          _comments(comments.empty() ? nullptr : new std::vector<std::string>(std::move(comments))) {}
    MapEntry(const MapEntry& other)
        : _key(other._key), _value(other._value),
          _comments(other._comments ? std::make_unique<std::vector<std::string>>(*other._comments) : nullptr) {}
    MapEntry(MapEntry&&) noexcept = default;
    MapEntry& operator=(const MapEntry& other) {
        if (this != &other) *this = MapEntry(other);
        return *this;
    }
    MapEntry& operator=(MapEntry&&) noexcept = default;
    ~MapEntry() = default;

    const std::string& key() const noexcept { return _key; }
    const VValuePtr& value() const noexcept { return _value; }
    const std::vector<std::string>& comments() const noexcept { return _comments ? *_comments : noComments(); }

private:
    static const std::vector<std::string>& noComments() noexcept {
        static const std::vector<std::string> none;
        return none;
    }

    std::string _key;
    VValuePtr _value;
    // Held apart: most entries have none, and a map's entries lie side by side.
    std::unique_ptr<std::vector<std::string>> _comments;
};

/// A map's entries in order, valid while the map lives.
class MapEntries {
public:
    using value_type = MapEntry;
    using size_type = std::size_t;
    using const_iterator = const MapEntry*;
    using iterator = const_iterator;

    MapEntries(const MapEntry* data, std::size_t size) noexcept : _data(data), _size(size) {}

    const MapEntry* begin() const noexcept { return _data; }
    const MapEntry* end() const noexcept { return _data + _size; }
    const MapEntry* data() const noexcept { return _data; }
    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }
    const MapEntry& operator[](std::size_t i) const noexcept { return _data[i]; }
    /// Raises std::out_of_range past the end, as a vector's at() does.
    const MapEntry& at(std::size_t i) const;
    const MapEntry& front() const noexcept { return _data[0]; }
    const MapEntry& back() const noexcept { return _data[_size - 1]; }

private:
    const MapEntry* _data;
    std::size_t _size;
};

/// Entries made in place in memory a map's maker provides: `size` entries lie right after this
/// header. The map ends them when it goes, then calls `release` (with the header) for the memory.
struct MapEntryArray {
    std::size_t size;
    void (*release)(MapEntryArray* array) noexcept;
    void* context;  // the maker's, for `release`

    MapEntry* entries() noexcept { return reinterpret_cast<MapEntry*>(this + 1); }
};
static_assert(sizeof(MapEntryArray) % alignof(MapEntry) == 0);

/// Entries in the order given; writers sort them themselves.
class VMap final : public VValue {
public:
    static constexpr VKind staticKind = VKind::map;
    explicit VMap(std::vector<MapEntry> entries) noexcept : VValue(staticKind), _entries(std::move(entries)) {}
    /// Takes over an array of made entries.
    explicit VMap(MapEntryArray* array) noexcept : VValue(staticKind), _array(array) {}
    VMap(const VMap&) = delete;
    VMap& operator=(const VMap&) = delete;
    ~VMap() override;

    MapEntries entries() const noexcept {
        return _array ? MapEntries(_array->entries(), _array->size) : MapEntries(_entries.data(), _entries.size());
    }
    /// The value of the first entry with this key, or null.
    const VValue* find(std::string_view key) const noexcept;

private:
    std::vector<MapEntry> _entries;
    MapEntryArray* _array = nullptr;
};

/// Base of the kinds that carry one name (symbol, identifier, reference).
template <VKind K>
class VNamed final : public VValue {
public:
    static constexpr VKind staticKind = K;
    explicit VNamed(std::string name) noexcept : VValue(staticKind), _name(std::move(name)) {}
    const std::string& name() const noexcept { return _name; }

private:
    std::string _name;
};

/// ":name" in text.
using VSymbol = VNamed<VKind::symbol>;
/// "@name" in text.
using VIdentifier = VNamed<VKind::identifier>;
/// "-> @name" in text.
using VReference = VNamed<VKind::reference>;

/// A digest labelled with its algorithm; the digest is copied.
class VHash final : public VValue {
public:
    static constexpr VKind staticKind = VKind::hash;
    VHash(std::string algorithm, Bytes digest) noexcept
        : VValue(staticKind), _algorithm(std::move(algorithm)), _digest(std::move(digest)) {}
    const std::string& algorithm() const noexcept { return _algorithm; }
    const Bytes& digest() const noexcept { return _digest; }

private:
    std::string _algorithm;
    Bytes _digest;
};

/// A date or date-time held as the exact text written.
class VTimestamp final : public VValue {
public:
    static constexpr VKind staticKind = VKind::timestamp;
    explicit VTimestamp(std::string text) noexcept : VValue(staticKind), _text(std::move(text)) {}
    const std::string& text() const noexcept { return _text; }

private:
    std::string _text;
};

class VExtension final : public VValue {
public:
    static constexpr VKind staticKind = VKind::extension;
    VExtension(std::string name, VValuePtr value) noexcept
        : VValue(staticKind), _name(std::move(name)), _value(std::move(value)) {}
    const std::string& name() const noexcept { return _name; }
    const VValuePtr& value() const noexcept { return _value; }

private:
    std::string _name;
    VValuePtr _value;
};

/// An annotation before a value: a bare word (symbol annotation) or "@name" (identifier annotation).
class Annotation {
public:
    enum class Kind : std::uint8_t { symbol, identifier };
    Kind kind() const noexcept { return _kind; }
    const std::string& name() const noexcept { return _name; }
    bool isSymbol() const noexcept { return _kind == Kind::symbol; }

protected:
    Annotation(Kind kind, std::string name) noexcept : _kind(kind), _name(std::move(name)) {}

private:
    Kind _kind;
    std::string _name;
};

class SymbolAnnotation final : public Annotation {
public:
    explicit SymbolAnnotation(std::string name) noexcept : Annotation(Kind::symbol, std::move(name)) {}
};

class IdentifierAnnotation final : public Annotation {
public:
    explicit IdentifierAnnotation(std::string name) noexcept : Annotation(Kind::identifier, std::move(name)) {}
};

class VAnnotated final : public VValue {
public:
    static constexpr VKind staticKind = VKind::annotated;
    VAnnotated(std::vector<Annotation> annotations, VValuePtr value) noexcept
        : VValue(staticKind), _annotations(std::move(annotations)), _value(std::move(value)) {}
    const std::vector<Annotation>& annotations() const noexcept { return _annotations; }
    const VValuePtr& value() const noexcept { return _value; }

private:
    std::vector<Annotation> _annotations;
    VValuePtr _value;
};

/// A CBOR tag the library does not interpret (tag number 0 to 2^64 − 1).
class VTagged final : public VValue {
public:
    static constexpr VKind staticKind = VKind::tagged;
    VTagged(mpz_class tag, VValuePtr value) noexcept
        : VValue(staticKind), _tag(std::move(tag)), _value(std::move(value)) {}
    const mpz_class& tag() const noexcept { return _tag; }
    const VValuePtr& value() const noexcept { return _value; }

private:
    mpz_class _tag;
    VValuePtr _value;
};

}  // namespace velto
