#pragma once

// One value type for every document program. See runtime.hpp for a short guide.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "programs/runtime/slab.hpp"

namespace programs {
class Value;
}  // namespace programs

// Views a value hands out live no longer than the value itself (checked where the compiler can).
#if defined(__clang__)
#define OSKEL_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define OSKEL_LIFETIMEBOUND
#endif

// Every vector of values (list items, work stacks) takes its buffer from the slabs.
template <>
struct std::allocator<programs::Value> {
    using value_type = programs::Value;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    constexpr allocator() noexcept = default;
    constexpr allocator(const allocator&) noexcept = default;
    constexpr allocator& operator=(const allocator&) noexcept = default;
    template <class U>
    constexpr allocator(const std::allocator<U>&) noexcept {}

    [[nodiscard]] programs::Value* allocate(std::size_t n);
    void deallocate(programs::Value* p, std::size_t n) noexcept;

    friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};

namespace programs {

// Kinds as `r_kind` names them.
enum class Kind : std::uint8_t { Null, Bool, Int, Text, Bytes, List, Other };

// Largest magnitude held as a small integer: 2^53 - 1.
inline constexpr std::int64_t kSmallLimit = 9007199254740991;

namespace detail {

enum class HeapKind : std::uint8_t { Big, Text, Bytes, List, Other, Items };

struct HeapObject {
    explicit HeapObject(HeapKind k) : kind(k) {}
    std::atomic<std::uint32_t> refs{1};
    HeapKind kind;
    bool immortal = false;  // shared constants: never counted, never freed
    std::atomic<std::uint8_t> block{0};  // lists: what still uses their block (BlockUse bits)
    std::uint8_t marks = 0;  // lists: kSealed, kFrozen (see Value::sealed, Value::frozen)
};
inline constexpr std::uint8_t kSealed = 1;
inline constexpr std::uint8_t kFrozen = 2;
static_assert(sizeof(HeapObject) == 8);

void release(HeapObject* object) noexcept;

// A write into a frozen list is a fault of the program that tried it: nothing may change one.
[[noreturn]] void writeIntoFrozen() noexcept;

// A block of values handed back that lies in a list's own block (see ListObject).
void freeHostedItems(HeapObject* host) noexcept;

}  // namespace detail

using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;

// 16 bytes: a tag and either an immediate (bool, small integer) or an intrusively counted heap object.
class Value {
public:
    Value() noexcept : _w{Tag::Null, {}, {0}} {}
    Value(const Value& other) noexcept : _w(other._w) { retain(); }
    Value(Value&& other) noexcept : _w(other._w) { other._w = Wide{Tag::Null, {}, {0}}; }
    Value& operator=(const Value& other) noexcept {
        Value copy(other);
        swap(copy);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        Value moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Value() {
        if (isHeap() && !_w.heap->immortal) detail::release(_w.heap);
    }
    void swap(Value& other) noexcept { std::swap(_w, other._w); }

    // Construction.
    static Value null() noexcept { return Value(); }
    static Value boolean(bool b) noexcept;
    static Value integer(std::int64_t v) {           // small within +/-(2^53-1), else big
        if (v >= -kSmallLimit && v <= kSmallLimit) [[likely]] {
            Value small;
            small._w.tag = Tag::Small;
            small._w.small = v;
            return small;
        }
        return bigFromInt(v);
    }
    static Value integer(const mpz_class& v);        // normalised the same way
    static Value bigInteger(const mpz_class& v);     // always the big form (host-form answers)
    static Value text(std::string_view wtf8);        // checked: throws ArgumentError "invalid Unicode scalar"
    static Value textFromUtf16(std::u16string_view units);  // lone surrogates kept (WTF-8)
    static Value bytes(Bytes b);
    static Value bytes(std::span<const std::uint8_t> b);
    static Value list(List items = {});
    static Value list(std::initializer_list<Value> items);
    static Value other();                            // an opaque value of kind "other"

    // Internal fast path: wtf8 must already be well formed, points its code-point count.
    static Value textTrusted(std::string_view wtf8, std::size_t points) {
        if (wtf8.size() > kShortTextBytes) return longText(wtf8, points);
        Value v;
        v._s.tag = Tag::ShortText;
        v._s.size = static_cast<std::uint8_t>(wtf8.size());
        v._s.points = static_cast<std::uint8_t>(points);
        if (!wtf8.empty()) std::memcpy(v._s.bytes, wtf8.data(), wtf8.size());
        return v;
    }

    // Internal: an empty list with room for n items in its own block.
    static Value listWithRoom(std::size_t n);

    // Internal (the encoder's): bytes made as the encoding of `tree`, naming it when it is a
    // frozen list (see `encodes`); the bytes then hold the tree as long as they live.
    static Value bytesEncoding(Bytes b, const Value& tree);
    // Internal (the codec's): the same naming for bytes the encoder made and nobody else holds yet.
    void nameEncoded(const Value& tree) const noexcept;

    // Internal: makes a heap value a never-freed constant (for tables built once).
    const Value& pinned() const noexcept {
        if (isHeap()) _w.heap->immortal = true;
        return *this;
    }

    // Reading.
    Kind kind() const noexcept;
    bool isNull() const noexcept { return tag() == Tag::Null; }
    bool isBool() const noexcept { return tag() == Tag::False || tag() == Tag::True; }
    bool isInt() const noexcept { return tag() == Tag::Small || tag() == Tag::Big; }
    bool isSmall() const noexcept { return tag() == Tag::Small; }
    bool isBig() const noexcept { return tag() == Tag::Big; }
    bool isText() const noexcept { return tag() == Tag::ShortText || tag() == Tag::Text; }
    bool isBytes() const noexcept { return tag() == Tag::Bytes; }
    bool isList() const noexcept { return tag() == Tag::List; }
    bool isOther() const noexcept { return tag() == Tag::Other; }

    bool asBool() const noexcept { return tag() == Tag::True; }
    std::int64_t asSmall() const noexcept { return _w.small; }
    const mpz_class& asBig() const noexcept;
    mpz_class toMpz() const;  // either integer form
    std::string_view asText() const noexcept OSKEL_LIFETIMEBOUND;  // WTF-8
    std::size_t textPoints() const noexcept;       // cached code-point count
    const Bytes& asBytes() const noexcept;
    const List& items() const noexcept;
    List& mutableItems() const noexcept;  // lists are shared and mutable

    // Identity of a heap value (lists compare by identity in the exchange); null for immediates,
    // short texts included.
    const void* identity() const noexcept { return isHeap() ? _w.heap : nullptr; }

    // A sealed list is a leaf of a decoded tree (a leaf node: a kind word and texts, booleans,
    // nulls or sealed lists; or a map's pair of two leaf nodes) that a decoding hands out in
    // every place its encoding occurs. Like every list a program is given, nobody changes it;
    // the exchange passes it across as it is, since converting it would give the same items.
    bool sealed() const noexcept { return tag() == Tag::List && (_w.heap->marks & detail::kSealed) != 0; }
    // Internal: marks a list of such items sealed.
    const Value& seal() const noexcept {
        if (tag() == Tag::List) _w.heap->marks |= detail::kSealed;
        return *this;
    }

    // A frozen list is a node of a decoded tree, whole: its items are texts, booleans, nulls,
    // bytes or frozen lists, never an integer, so the exchange would convert it to the same
    // items and passes it across as it is. Nothing writes into it (`mutableItems` stops the
    // process): one note's nodes can be held by the note, its rewrites and its resolution.
    bool frozen() const noexcept { return tag() == Tag::List && (_w.heap->marks & detail::kFrozen) != 0; }
    // Internal: marks a finished list of such items frozen.
    const Value& freeze() const noexcept {
        if (tag() == Tag::List) _w.heap->marks |= detail::kFrozen;
        return *this;
    }

    // Bytes the encoder made as the encoding of this very frozen list: nothing can change either,
    // so they are its encoding for as long as both live.
    bool encodes(const Value& tree) const noexcept;

    // True when this is the only reference to a counted heap value: nothing else can reach it.
    bool heldOnce() const noexcept {
        return isHeap() && !_w.heap->immortal && _w.heap->refs.load(std::memory_order_acquire) == 1;
    }

private:
    friend void detail::release(detail::HeapObject* object) noexcept;
    static Value bigFromInt(std::int64_t v);
    static Value longText(std::string_view wtf8, std::size_t points);
    // Everything from Big on is a counted heap object.
    enum class Tag : std::uint8_t { Null, False, True, Small, ShortText, Big, Text, Bytes, List, Other };
    Value(Tag tag, detail::HeapObject* heap) noexcept : _w{tag, {}, {0}} { _w.heap = heap; }
    Tag tag() const noexcept { return _w.tag; }
    bool isHeap() const noexcept { return _w.tag >= Tag::Big; }
    void retain() const noexcept {
        if (isHeap() && !_w.heap->immortal) _w.heap->refs.fetch_add(1, std::memory_order_relaxed);
    }

    // Every kind but short texts: a tag and an immediate or a heap object.
    struct Wide {
        Tag tag;
        std::uint8_t spare[7];
        union {
            std::int64_t small;
            detail::HeapObject* heap;
        };
    };
    // A short text keeps its bytes in the value itself: no block, no count, no pointer to follow.
    struct Short {
        Tag tag;
        std::uint8_t size;
        std::uint8_t points;
        char bytes[13];
    };
    union {
        Wide _w;
        Short _s;
    };

public:
    /// Longest text kept inside the value; longer texts live in a block of their own.
    static constexpr std::size_t kShortTextBytes = sizeof(Short::bytes);
};

static_assert(sizeof(Value) == 16, "program values stay 16 bytes");

}  // namespace programs


namespace programs {

namespace detail {

struct BigObject : HeapObject {
    explicit BigObject(mpz_class v) : HeapObject(HeapKind::Big), value(std::move(v)) {}
    mpz_class value;
};

// The text's bytes follow the object in the same allocation.
struct TextObject : HeapObject {
    TextObject(std::size_t s, std::size_t n) : HeapObject(HeapKind::Text), size(s), points(n) {}
    std::size_t size;
    std::size_t points;
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
    std::string_view text() noexcept { return {data(), size}; }
    static TextObject* make(std::string_view s, std::size_t points);
    static void destroy(TextObject* t) noexcept;
};

struct BytesObject : HeapObject {
    explicit BytesObject(Bytes b) : HeapObject(HeapKind::Bytes), bytes(std::move(b)) {}
    Bytes bytes;
    Value encoded;  // the frozen list these bytes are the encoding of, or null
};

// Every buffer of values starts kItemsHeader bytes into a block; the header is either a bare
// HeapObject of kind Items or, once the buffer became a list's items, the ListObject itself:
// a list and its items are one block, the items right after the object. When the list's vector
// grows out of that buffer, or the buffer is moved to another vector, the block lives on until
// both the list and whoever holds the buffer are done with it (the BlockUse bits).
struct ListObject : HeapObject {
    explicit ListObject(List&& v) noexcept : HeapObject(HeapKind::List), items(std::move(v)) {}
    List items;
    Value* ownItems() noexcept { return reinterpret_cast<Value*>(reinterpret_cast<char*>(this) + sizeof(ListObject)); }
};

inline constexpr std::size_t kItemsHeader = sizeof(ListObject);
static_assert(kItemsHeader % alignof(Value) == 0 && kItemsHeader == 32);

enum BlockUse : std::uint8_t { kListAlive = 1, kItemsInUse = 2, kBlockLarge = 4 };

inline std::size_t itemsBlockBytes(std::size_t n) noexcept { return kItemsHeader + n * sizeof(Value); }

struct OtherObject : HeapObject {
    OtherObject() : HeapObject(HeapKind::Other) {}
};

}  // namespace detail

}  // namespace programs

inline programs::Value* std::allocator<programs::Value>::allocate(std::size_t n) {
    using namespace programs::detail;
    if (n > (std::size_t(-1) - kItemsHeader) / sizeof(programs::Value)) throw std::bad_array_new_length();
    void* block = allocateBytes(itemsBlockBytes(n));
    new (block) HeapObject(HeapKind::Items);
    return reinterpret_cast<programs::Value*>(static_cast<char*>(block) + kItemsHeader);
}

inline void std::allocator<programs::Value>::deallocate(programs::Value* p, std::size_t n) noexcept {
    using namespace programs::detail;
    auto* header = reinterpret_cast<HeapObject*>(reinterpret_cast<char*>(p) - kItemsHeader);
    if (header->kind == HeapKind::Items) [[likely]] {
        freeBytes(header, itemsBlockBytes(n));
    } else {
        freeHostedItems(header);
    }
}

namespace programs {


inline const mpz_class& Value::asBig() const noexcept { return static_cast<detail::BigObject*>(_w.heap)->value; }
inline std::string_view Value::asText() const noexcept OSKEL_LIFETIMEBOUND {
    if (tag() == Tag::ShortText) return {_s.bytes, _s.size};
    return static_cast<detail::TextObject*>(_w.heap)->text();
}
inline std::size_t Value::textPoints() const noexcept {
    return tag() == Tag::ShortText ? _s.points : static_cast<detail::TextObject*>(_w.heap)->points;
}
inline const Bytes& Value::asBytes() const noexcept { return static_cast<detail::BytesObject*>(_w.heap)->bytes; }
inline bool Value::encodes(const Value& tree) const noexcept {
    if (tag() != Tag::Bytes || !tree.isList()) return false;
    const Value& encoded = static_cast<detail::BytesObject*>(_w.heap)->encoded;
    return encoded.isList() && encoded.identity() == tree.identity();
}
inline const List& Value::items() const noexcept { return static_cast<detail::ListObject*>(_w.heap)->items; }
inline List& Value::mutableItems() const noexcept {
    if (_w.heap->marks & detail::kFrozen) [[unlikely]] detail::writeIntoFrozen();
    return static_cast<detail::ListObject*>(_w.heap)->items;
}

// Deep structural equality for hosts and tests: integers by value, texts and bytes by content,
// lists item by item (iterative; lists met again in the same position pair are taken as equal).
bool deepEqual(const Value& a, const Value& b);

}  // namespace programs
