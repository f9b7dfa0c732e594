#include "programs/runtime/value.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs {

namespace detail {

namespace {

// Heap objects live in slab blocks of their own size.
template <class T, class... Arguments>
T* make(Arguments&&... arguments) {
    void* memory = allocateBytes(sizeof(T));
    try {
        return new (memory) T(std::forward<Arguments>(arguments)...);
    } catch (...) {
        freeBytes(memory, sizeof(T));
        throw;
    }
}

template <class T>
void unmake(T* object) noexcept {
    object->~T();
    freeBytes(object, sizeof(T));
}

// Not lists: those go through release's work list.
void destroyOne(HeapObject* object) noexcept {
    switch (object->kind) {
    case HeapKind::Big: unmake(static_cast<BigObject*>(object)); break;
    case HeapKind::Text: TextObject::destroy(static_cast<TextObject*>(object)); break;
    case HeapKind::Bytes: unmake(static_cast<BytesObject*>(object)); break;
    case HeapKind::Other: unmake(static_cast<OtherObject*>(object)); break;
    case HeapKind::List:
    case HeapKind::Items: break;
    }
}

// Only whether the block came from the slabs matters to freeBytes.
void freeListBlock(HeapObject* block, bool large) noexcept { freeBytes(block, large ? kSlabLargestBlock + 1 : kItemsHeader); }

// A list whose items were all released already.
void unmakeList(ListObject* list) noexcept {
    if (list->items.data() == list->ownItems()) [[likely]] {
        // Nobody else can hold the buffer this vector holds: the block goes at once.
        freeListBlock(list, (list->block.load(std::memory_order_relaxed) & kBlockLarge) != 0);
        return;
    }
    list->items.~List();  // hands back the buffer it grew into, if any
    const std::uint8_t was = list->block.fetch_and(static_cast<std::uint8_t>(~kListAlive), std::memory_order_acq_rel);
    if ((was & kItemsInUse) == 0) freeListBlock(list, (was & kBlockLarge) != 0);
}

// Makes the header of `items`' buffer the list object, which then owns the block.
ListObject* adopt(List&& items) noexcept {
    auto* header = reinterpret_cast<HeapObject*>(reinterpret_cast<char*>(items.data()) - kItemsHeader);
    const bool large = itemsBlockBytes(items.capacity()) > kSlabLargestBlock;
    auto* list = new (header) ListObject(std::move(items));
    list->block.store(static_cast<std::uint8_t>(kListAlive | kItemsInUse | (large ? kBlockLarge : 0)),
                      std::memory_order_relaxed);
    return list;
}

ListObject* emptyList() {
    auto* list = new (allocateBytes(kItemsHeader)) ListObject(List());
    list->block.store(kListAlive, std::memory_order_relaxed);
    return list;
}

bool adoptable(const List& items) noexcept {
    return items.data() != nullptr &&
           reinterpret_cast<const HeapObject*>(reinterpret_cast<const char*>(items.data()) - kItemsHeader)->kind ==
               HeapKind::Items;
}

}  // namespace

void writeIntoFrozen() noexcept {
    std::fputs("Oskel: a write into a frozen list\n", stderr);
    std::abort();
}

void freeHostedItems(HeapObject* host) noexcept {
    const std::uint8_t was = host->block.fetch_and(static_cast<std::uint8_t>(~kItemsInUse), std::memory_order_acq_rel);
    if ((was & kListAlive) == 0) freeListBlock(host, (was & kBlockLarge) != 0);
}

TextObject* TextObject::make(std::string_view s, std::size_t points) {
    void* memory = allocateBytes(sizeof(TextObject) + s.size());
    auto* t = new (memory) TextObject(s.size(), points);
    if (!s.empty()) std::memcpy(t->data(), s.data(), s.size());
    return t;
}

void TextObject::destroy(TextObject* t) noexcept {
    const std::size_t bytes = sizeof(TextObject) + t->size;
    t->~TextObject();
    freeBytes(t, bytes);
}

// Lists are torn down with a work list, so a deep chain never recurses: a sub-list whose last
// reference goes away is detached from its parent and queued instead of released in place.
// The work list allocates only when a sub-list dies with its parent.
namespace {

// Drops one reference; true when it was the last. A sole holder skips the locked decrement:
// nobody else can reach the object to count it up meanwhile, and plain loads let the misses
// of a large teardown overlap.
bool dropLast(HeapObject* object) noexcept {
    if (object->refs.load(std::memory_order_acquire) == 1) return true;
    return object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

}  // namespace

void release(HeapObject* object) noexcept {
    if (object->immortal || !dropLast(object)) return;
    if (object->kind != HeapKind::List) {
        destroyOne(object);
        return;
    }
    auto* list = static_cast<ListObject*>(object);
    std::vector<ListObject*> work;
    for (;;) {
        const std::size_t mark = work.size();
        for (Value& item : list->items) {
            if (!item.isHeap() || item._w.heap->immortal) continue;
            if (dropLast(item._w.heap)) {
                if (item._w.tag == Value::Tag::List) {
                    work.push_back(static_cast<ListObject*>(item._w.heap));
                } else {
                    destroyOne(item._w.heap);
                }
            }
            item._w.tag = Value::Tag::Null;  // already released above
        }
        std::reverse(work.begin() + static_cast<std::ptrdiff_t>(mark), work.end());  // first child next
        unmakeList(list);
        if (work.empty()) return;
        list = work.back();
        work.pop_back();
    }
}

}  // namespace detail

using namespace detail;

Value Value::boolean(bool b) noexcept {
    Value v;
    v._w.tag = b ? Tag::True : Tag::False;
    return v;
}

Value Value::bigFromInt(std::int64_t i) { return Value(Tag::Big, make<BigObject>(mpz_class(static_cast<long>(i)))); }

Value Value::integer(const mpz_class& i) {
    if (mpz_fits_slong_p(i.get_mpz_t())) {
        long s = i.get_si();
        if (s >= -kSmallLimit && s <= kSmallLimit) return integer(static_cast<std::int64_t>(s));
    }
    return Value(Tag::Big, make<BigObject>(i));
}

Value Value::bigInteger(const mpz_class& i) { return Value(Tag::Big, make<BigObject>(i)); }

Value Value::text(std::string_view wtf8) {
    std::size_t points = 0;
    if (!wtf8::valid(wtf8, points)) throw ArgumentError("invalid Unicode scalar");
    return textTrusted(wtf8, points);
}

Value Value::longText(std::string_view wtf8, std::size_t points) {
    return Value(Tag::Text, TextObject::make(wtf8, points));
}

Value Value::textFromUtf16(std::u16string_view units) {
    std::string out;
    std::size_t points = 0;
    wtf8::fromUtf16(units, out, points);
    return textTrusted(std::move(out), points);
}

Value Value::bytes(Bytes b) { return Value(Tag::Bytes, make<BytesObject>(std::move(b))); }

Value Value::bytes(std::span<const std::uint8_t> b) { return bytes(Bytes(b.begin(), b.end())); }

Value Value::bytesEncoding(Bytes b, const Value& tree) {
    Value v = bytes(std::move(b));
    v.nameEncoded(tree);
    return v;
}

void Value::nameEncoded(const Value& tree) const noexcept {
    if (tag() == Tag::Bytes && tree.frozen()) static_cast<BytesObject*>(_w.heap)->encoded = tree;
}

// The list and its items go into one block: the items' own buffer when it is exactly full,
// else a fresh one of the exact size.
Value Value::list(List items) {
    if (items.empty()) return Value(Tag::List, emptyList());
    if (items.capacity() == items.size() && adoptable(items)) return Value(Tag::List, adopt(std::move(items)));
    List exact;
    exact.reserve(items.size());
    for (Value& item : items) exact.push_back(std::move(item));
    return Value(Tag::List, adopt(std::move(exact)));
}

Value Value::listWithRoom(std::size_t n) {
    if (n == 0) return Value(Tag::List, emptyList());
    List room;
    room.reserve(n);
    return Value(Tag::List, adopt(std::move(room)));
}

Value Value::list(std::initializer_list<Value> items) { return list(List(items)); }

Value Value::other() { return Value(Tag::Other, make<OtherObject>()); }

Kind Value::kind() const noexcept {
    switch (tag()) {
    case Tag::Null: return Kind::Null;
    case Tag::False:
    case Tag::True: return Kind::Bool;
    case Tag::Small:
    case Tag::Big: return Kind::Int;
    case Tag::ShortText:
    case Tag::Text: return Kind::Text;
    case Tag::Bytes: return Kind::Bytes;
    case Tag::List: return Kind::List;
    case Tag::Other: return Kind::Other;
    }
    return Kind::Other;
}

mpz_class Value::toMpz() const {
    if (tag() == Tag::Small) return mpz_class(static_cast<long>(_w.small));
    return asBig();
}

bool deepEqual(const Value& a, const Value& b) {
    struct PairHash {
        std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
            return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
        }
    };
    std::unordered_set<std::pair<const void*, const void*>, PairHash> seen;
    std::vector<std::pair<Value, Value>> work{{a, b}};
    while (!work.empty()) {
        auto [x, y] = std::move(work.back());
        work.pop_back();
        if (x.kind() != y.kind()) return false;
        switch (x.kind()) {
        case Kind::Null: break;
        case Kind::Bool:
            if (x.asBool() != y.asBool()) return false;
            break;
        case Kind::Int:
            if (x.isSmall() && y.isSmall()) {
                if (x.asSmall() != y.asSmall()) return false;
            } else if (x.toMpz() != y.toMpz()) {
                return false;
            }
            break;
        case Kind::Text:
            if (x.asText() != y.asText()) return false;
            break;
        case Kind::Bytes:
            if (x.asBytes() != y.asBytes()) return false;
            break;
        case Kind::Other:
            if (x.identity() != y.identity()) return false;
            break;
        case Kind::List: {
            if (!seen.insert({x.identity(), y.identity()}).second) break;
            const List& xs = x.items();
            const List& ys = y.items();
            if (xs.size() != ys.size()) return false;
            for (std::size_t i = xs.size(); i-- > 0;) work.emplace_back(xs[i], ys[i]);
            break;
        }
        }
    }
    return true;
}

}  // namespace programs
