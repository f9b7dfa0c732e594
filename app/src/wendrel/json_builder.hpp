#include "wendrel/json_boundary.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <rapidjson/error/en.h>
#include <rapidjson/stream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "model/errors.hpp"

namespace oskel {
namespace {

// Maps with more entries than this find repeated keys through a hash index.
constexpr std::size_t kLinearKeySearch = 8;
// Objects with more members than this look for repeated names once, when they end: an index
// kept up to date over all of them would be probed at random far past the caches.
constexpr std::size_t kIndexedMembers = std::size_t{1} << 14;
// The names of such an object are sorted by hash into groups of about this many, each searched
// for repeats in an index small enough for the nearest cache.
constexpr std::size_t kGroupMembers = 2048;

std::string readerFailure(rapidjson::ParseErrorCode code, std::size_t offset) {
    return std::string(rapidjson::GetParseError_En(code)) + " (at byte " + std::to_string(offset) + ")";
}

// True for a JSON number text whose magnitude is below 1 (its first significant digit lies after
// the decimal point once the exponent is applied). Only asked for texts out of binary64 range.
bool isBelowOne(std::string_view text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    std::int64_t order = 0;  // decimal order of the first significant digit, plus one
    bool significant = false, fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            fraction = true;
        } else if (!significant && c == '0') {
            if (fraction) --order;
        } else if (!significant) {
            significant = true;
            if (!fraction) ++order;
        } else if (!fraction) {
            ++order;
        }
    }
    if (!significant) return true;
    std::int64_t exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return order + exponent <= 0;
}

// The value of a JSON number text whose digits, without the point, fit 53 bits and whose power
// of ten is exact in binary64 (up to 10^22): then one rounded product or quotient is the nearest
// double, as a full conversion gives it. None for other texts.
std::optional<double> exactDouble(std::string_view text) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::size_t i = text[0] == '-' ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0, scale = 0;
    for (; digit(i); ++i, ++count) digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        for (++i; digit(i); ++i, ++count, --scale) digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (count > 19 || digits > (std::uint64_t{1} << 53)) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        int exponent = 0;
        for (; digit(i); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1000);
        scale += negative ? -exponent : exponent;
    }
    if (scale < -22 || scale > 22) return std::nullopt;
    const auto whole = static_cast<double>(digits);
    const double value = scale < 0 ? whole / kPowers[-scale] : whole * kPowers[scale];
    return text[0] == '-' ? -value : value;
}

// Large blocks are mapped on their own in whole large pages of this size, aligned to it, where
// the system gives them: memory filled for the first time then stops for a page fault at each
// 2 MiB, not at each 4 KiB. The values' chunks are mapped so from kMappedBlock bytes on.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kMappedBlock = std::size_t{512} << 10;

constexpr std::size_t wholeLargePages(std::size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

// `size` bytes (a multiple of kLargePage) aligned to kLargePage, or null.
void* mapLargePages(std::size_t size) {
    void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (at + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > at) munmap(mapped, aligned - at);
    if (const std::size_t tail = at + kLargePage - aligned) munmap(reinterpret_cast<void*>(aligned + size), tail);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

// The C library's memory for blocks below a large page, large pages from there on: what a builder
// works in (its stacks, the search for repeated names), given back when it is done.
template <class T>
struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() noexcept = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > (std::numeric_limits<std::size_t>::max() - kLargePage) / sizeof(T)) throw std::bad_alloc();
        if (n * sizeof(T) < kLargePage) return std::allocator<T>().allocate(n);
        void* block = mapLargePages(wholeLargePages(n * sizeof(T)));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) >= kLargePage) {
            munmap(p, wholeLargePages(n * sizeof(T)));
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) noexcept { return true; }
};
template <class T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;

// Memory for the values of one decoded reply, handed out in order from a few large chunks. A
// value's block is never reused on its own: the chunks go back together when the last value
// made in them is released, on whichever thread that happens.
class ValuePool {
public:
    // The first chunk is sized for a reply of `bytes` bytes.
    explicit ValuePool(std::size_t bytes) : _chunkBytes(std::clamp<std::size_t>(bytes * 8, 1024, kLargestChunk)) {}
    ValuePool(const ValuePool&) = delete;
    ValuePool& operator=(const ValuePool&) = delete;

    // A block of `bytes` aligned to `align` (a power of two, at most the chunks' alignment): each
    // block takes only its own alignment, so small values lie closer together.
    void* take(std::size_t bytes, std::size_t align) {
        const std::size_t skip = (align - reinterpret_cast<std::uintptr_t>(_next) % align) % align;
        if (static_cast<std::size_t>(_end - _next) < skip + bytes) {
            grow(bytes);
        } else {
            _next += skip;
        }
        void* block = _next;
        _next += bytes;
        ++_taken;
        return block;
    }

    // True when the first chunk is mapped on its own (see kMappedChunk).
    bool mapped() const noexcept { return _chunkBytes >= kMappedChunk; }

    void drop() noexcept {
        if (_balance.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Gives back the block of a map's entries.
    static void release(velto::MapEntryArray* array) noexcept { static_cast<ValuePool*>(array->context)->drop(); }

    // The builder is done: from now on the pool lives exactly as long as its values.
    void close() noexcept {
        const std::size_t settle = kOpen - _taken;
        if (_balance.fetch_sub(settle, std::memory_order_acq_rel) == settle) delete this;
    }

private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    // While the builder works the balance is kOpen less the blocks given back; closing it
    // leaves the number of blocks still in use. Only the building thread takes blocks.
    static constexpr std::size_t kOpen = std::size_t{1} << 62;

    struct Chunk {
        Chunk* next;
        std::size_t mapped;  // the bytes mapped for it; 0 when it came from malloc
    };
    static constexpr std::size_t kChunkHeader = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);
    // Chunks of at least kMappedChunk are mapped on their own in large pages (mapLargePages).
    static constexpr std::size_t kMappedChunk = kMappedBlock;
    // Chunks grow to this size; a larger one is made only for a larger block (a map of very many
    // entries) and is not kept as the spare.
    static constexpr std::size_t kLargestChunk = std::size_t{16} << 20;

    // The last mapped chunk given back, kept for the next large reply as the C library keeps the
    // memory it is given back: a chunk of the sizes asked here is not found again otherwise.
    static std::atomic<Chunk*>& spare() {
        static std::atomic<Chunk*> chunk{nullptr};
        return chunk;
    }

    ~ValuePool() {
        while (_chunks) {
            Chunk* next = _chunks->next;
            if (!_chunks->mapped) {
                std::free(_chunks);
            } else if (Chunk* none = nullptr;
                       _chunks->mapped > kLargestChunk || !spare().compare_exchange_strong(none, _chunks)) {
                munmap(_chunks, _chunks->mapped);
            }
            _chunks = next;
        }
    }

    // A chunk of `size` bytes (a multiple of kLargePage) aligned to kLargePage, or null.
    static Chunk* mapLarge(std::size_t size) {
        if (Chunk* kept = spare().exchange(nullptr)) {
            if (kept->mapped >= size) return kept;
            munmap(kept, kept->mapped);
        }
        auto* chunk = static_cast<Chunk*>(mapLargePages(size));
        if (!chunk) return nullptr;
        chunk->mapped = size;
        return chunk;
    }

    void grow(std::size_t bytes) {
        std::size_t size = std::max(_chunkBytes, bytes + kChunkHeader);
        Chunk* chunk = nullptr;
        if (size >= kMappedChunk) {
            chunk = mapLarge(wholeLargePages(size));
            if (chunk) size = chunk->mapped;
        }
        if (!chunk) {
            chunk = static_cast<Chunk*>(std::malloc(size));
            if (!chunk) throw std::bad_alloc();
            chunk->mapped = 0;
        }
        chunk->next = _chunks;
        _chunks = chunk;
        _next = reinterpret_cast<char*>(chunk) + kChunkHeader;
        _end = reinterpret_cast<char*>(chunk) + size;
        _chunkBytes = std::min<std::size_t>(_chunkBytes * 2, kLargestChunk);
    }

    std::atomic<std::size_t> _balance{kOpen};
    std::size_t _taken = 0;
    std::size_t _chunkBytes;
    Chunk* _chunks = nullptr;
    char* _next = nullptr;
    char* _end = nullptr;
};

// Converts to the std::string parameter of a value's constructor in place, which spares the
// copy of a temporary (a short string's move copies its bytes).
struct TextOf {
    std::string_view text;
    operator std::string() const { return std::string(text); }
};

template <class T>
struct PoolAllocator {
    using value_type = T;
    explicit PoolAllocator(ValuePool* p) noexcept : pool(p) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool(other.pool) {}
    static_assert(alignof(T) <= alignof(std::max_align_t));
    T* allocate(std::size_t n) { return static_cast<T*>(pool->take(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) noexcept { pool->drop(); }
    friend bool operator==(const PoolAllocator& a, const PoolAllocator& b) noexcept { return a.pool == b.pool; }
    ValuePool* pool;
};

// The builder's own memory: for a reply whose pool is mapped, up to kPooledScratch bytes, in
// that pool, whose large pages are there already (the stacks' outgrown blocks stay in the pool
// with the values, so larger replies do not); else a LargePageAllocator's, kept for the thread's
// next reply (the scratch then has no pool).
template <class T>
struct ScratchAllocator {
    using value_type = T;
    explicit ScratchAllocator(ValuePool* p) noexcept : pool(p) {}
    template <class U>
    ScratchAllocator(const ScratchAllocator<U>& other) noexcept : pool(other.pool) {}
    T* allocate(std::size_t n) {
        return pool ? static_cast<T*>(pool->take(n * sizeof(T), alignof(T))) : LargePageAllocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (pool) {
            pool->drop();
        } else {
            LargePageAllocator<T>().deallocate(p, n);
        }
    }
    friend bool operator==(const ScratchAllocator& a, const ScratchAllocator& b) noexcept { return a.pool == b.pool; }
    ValuePool* pool;
};

// Builds Velto values from the reader's events. The items and members of every open container
// wait on two shared stacks, so each finished container is allocated once at its exact size.
class VeltoBuilder {
public:
    explicit VeltoBuilder(std::size_t bytes)
        : _pool(new ValuePool(bytes)), _scratch(scratchFor(_pool, bytes)), _numbered(bytes <= 0xFFFFFFFFu),
          _frames(_scratch->frames), _items(_scratch->items),
          _members(_scratch->members), _texts(_scratch->texts), _integers(_scratch->integers) {}
    VeltoBuilder(const VeltoBuilder&) = delete;
    VeltoBuilder& operator=(const VeltoBuilder&) = delete;
    ~VeltoBuilder() {
        _root.reset();
        keepScratch(std::move(_scratch));
        _pool->close();
    }

    bool Null() { return add(velto::VNull::instance()); }
    bool Bool(bool value) { return add(velto::VBool::of(value)); }
    // Numbers arrive as text (kParseNumbersAsStringsFlag); these are never called.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view number(text, length);
        const bool integral = std::none_of(number.begin(), number.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; });
        return addNumber(number, integral);
    }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        return wellFormed(text, length) && addText(std::string_view(text, length));
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!wellFormed(text, length)) return false;
        key(std::string_view(text, length));
        return true;
    }

    // A JSON number's text; integral when it has no fraction and no exponent.
    bool addNumber(std::string_view number, bool integral) {
        if (integral) {
            std::int64_t integer = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), integer);
            if (error == std::errc() && end == number.data() + number.size()) {
                if (integer >= 0 && integer < static_cast<std::int64_t>(kSharedIntegers)) return add(smallInteger(integer));
                return add(make<velto::VInt>(integer));
            }
        }
        if (const std::optional<double> quick = exactDouble(number)) return add(make<velto::VFloat>(*quick));
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc::result_out_of_range && isBelowOne(number)) {
            value = number[0] == '-' ? -0.0 : 0.0;
        } else if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
            return refuse(kWendrelUnsupportedJson);
        }
        return add(make<velto::VFloat>(value));
    }

    // Text known to be well-formed UTF-8. A short text equal to one of the last ones read is that
    // value again (replies repeat their roles, kinds and names): values never change, so a shared one
    // reads as a copy would.
    bool addText(std::string_view text) {
        if (text.size() > kShareableText) return add(make<velto::VText>(TextOf{text}));
        if (_texts.empty()) _texts.resize(kSharedTexts);
        velto::VValuePtr& slot = _texts[textSlot(text)];
        if (!slot || static_cast<const velto::VText&>(*slot).value() != text) slot = make<velto::VText>(TextOf{text});
        return add(slot);
    }
    // The small non-negative integers a reply repeats (counts, sizes) are one value each in it.
    const velto::VValuePtr& smallInteger(std::int64_t value) {
        if (_integers.empty()) _integers.resize(kSharedIntegers);
        velto::VValuePtr& slot = _integers[static_cast<std::size_t>(value)];
        if (!slot) slot = make<velto::VInt>(value);
        return slot;
    }

    // A member name known to be well-formed UTF-8, viewed until its object ends.
    void key(std::string_view text) {
        Frame& frame = _frames[_depth - 1];
        frame.key = text;
        // In a large object the name's slot is fetched while its value is read.
        if (!frame.index.empty()) {
            frame.keyHash = keyHash(text);
            __builtin_prefetch(&frame.index[frame.keyHash & (frame.index.size() - 1)]);
        }
    }

    std::size_t depth() const { return _depth; }
    bool inObject() const { return _frames[_depth - 1].object; }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }

    // The entries are made in one block of the pool at their exact number.
    bool EndObject(rapidjson::SizeType) {
        Frame& frame = _frames[--_depth];
        if (frame.deferred) joinRepeats(frame.start);
        const std::size_t count = _members.size() - frame.start;
        velto::VValuePtr map;
        if (count == 0) {
            map = make<velto::VMap>(std::vector<velto::MapEntry>());
        } else {
            velto::MapEntryArray* array = entryArray(frame.start, count);
            try {
                map = make<velto::VMap>(array);
            } catch (...) {
                discard(array, count);
                throw;
            }
        }
        _members.resize(frame.start);
        frame.index.clear();
        return add(std::move(map));
    }

    bool EndArray(rapidjson::SizeType) {
        const Frame& frame = _frames[--_depth];
        const auto first = _items.begin() + static_cast<std::ptrdiff_t>(frame.start);
        std::vector<velto::VValuePtr> items(std::make_move_iterator(first), std::make_move_iterator(_items.end()));
        _items.erase(first, _items.end());
        return add(make<velto::VSeq>(std::move(items)));
    }

    const std::optional<std::string>& failure() const { return _failure; }
    velto::VValuePtr root() { return std::move(_root); }

private:
    template <class T, class... Arguments>
    velto::VValuePtr make(Arguments&&... arguments) {
        return std::allocate_shared<T>(PoolAllocator<T>(_pool), std::forward<Arguments>(arguments)...);
    }

    // The members from `start` on as entries in a block of the pool, their values moved out. The
    // map that takes the block gives it back.
    velto::MapEntryArray* entryArray(std::size_t start, std::size_t count) {
        void* block = _pool->take(sizeof(velto::MapEntryArray) + count * sizeof(velto::MapEntry), alignof(velto::MapEntry));
        auto* array = new (block) velto::MapEntryArray{0, &ValuePool::release, _pool};
        velto::MapEntry* entries = array->entries();
        try {
            for (; array->size < count; ++array->size) {
                Member& member = _members[start + array->size];
                new (entries + array->size) velto::MapEntry(TextOf{member.key}, std::move(member.value));
            }
        } catch (...) {
            discard(array, array->size);
            throw;
        }
        return array;
    }

    // Ends the first `made` entries of an array no map took and gives its block back.
    static void discard(velto::MapEntryArray* array, std::size_t made) noexcept {
        for (std::size_t i = 0; i < made; ++i) array->entries()[i].~MapEntry();
        array->release(array);
    }

    struct Frame {
        bool object = false;
        std::size_t start = 0;  // of its items or entries on the shared stack
        std::string_view key;   // of the member being read
        std::uint64_t names = 0;  // one bit per member name seen (keyBit): most new names need no search
        // For large objects: open addressing over the entries, each slot the key's hash in its high
        // half and 1 + the entry's number in its low half (0: empty).
        std::vector<std::uint64_t> index;
        std::uint32_t keyHash = 0;  // of `key`, once the index exists
        bool deferred = false;  // past kIndexedMembers: repeats are joined when the object ends
    };

    bool refuse(std::string message) {
        _failure = std::move(message);
        return false;
    }

    // The reader lets a lone low-surrogate escape through as ill-formed UTF-8; refuse it as it
    // refuses a lone high one.
    bool wellFormed(const char* text, std::size_t length) {
        bool suspect = false;
        for (std::size_t i = 0; i < length; ++i) suspect |= static_cast<unsigned char>(text[i]) == 0xED;
        if (!suspect || hollet::isWellFormedUtf8(std::string_view(text, length))) return true;
        return refuse("The surrogate pair in string is invalid.");
    }

    bool open(bool object) {
        if (_depth >= kWendrelJsonMaxDepth) return refuse(kWendrelJsonTooDeep);
        if (_depth == _frames.size()) _frames.emplace_back();
        Frame& frame = _frames[_depth++];
        frame.object = object;
        frame.start = object ? _members.size() : _items.size();
        frame.names = 0;
        frame.index.clear();
        frame.deferred = false;
        return true;
    }

    bool add(velto::VValuePtr value) {
        if (_depth == 0) {
            _root = std::move(value);
            return true;
        }
        Frame& frame = _frames[_depth - 1];
        if (!frame.object) {
            _items.push_back(std::move(value));
            return true;
        }
        const std::size_t count = _members.size() - frame.start;
        if (count >= kLinearKeySearch) {
            if (!frame.deferred && (count < kIndexedMembers || !_numbered)) return addIndexed(frame, count, std::move(value));
            if (!frame.deferred) {
                frame.deferred = true;
                frame.index.clear();
            }
            _members.push_back({frame.key, std::move(value)});
            return true;
        }
        const std::uint64_t bit = keyBit(frame.key);
        const bool seen = (frame.names & bit) != 0;
        frame.names |= bit;
        if (const std::optional<std::size_t> at = seen ? findKey(frame, count) : std::nullopt) {
            _members[frame.start + *at].value = std::move(value);
            return true;
        }
        _members.push_back({frame.key, std::move(value)});
        return true;
    }

    static std::uint32_t keyHash(std::string_view key) {
        const std::size_t h = std::hash<std::string_view>{}(key);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    // Puts entry `entry` (whose key hashes to `hash`) into the first free slot of its probe run.
    static void place(std::vector<std::uint64_t>& index, std::uint32_t hash, std::size_t entry) {
        const std::size_t mask = index.size() - 1;
        std::size_t slot = hash & mask;
        while (index[slot] != 0) slot = (slot + 1) & mask;
        index[slot] = (std::uint64_t{hash} << 32) | (entry + 1);
    }

    // Doubles the index (or builds it over the first entries), keeping it at most half full.
    void growIndex(Frame& frame, std::size_t count) {
        std::vector<std::uint64_t> index(std::max<std::size_t>(64, std::bit_ceil((count + 1) * 2)), 0);
        if (frame.index.empty()) {
            for (std::size_t i = 0; i < count; ++i) place(index, keyHash(_members[frame.start + i].key), i);
        } else {
            for (const std::uint64_t slot : frame.index) {
                if (slot != 0) place(index, static_cast<std::uint32_t>(slot >> 32), (slot & 0xFFFFFFFFu) - 1);
            }
        }
        frame.index = std::move(index);
    }

    // An object of many members finds a repeated name through its hash index: linear in the size.
    bool addIndexed(Frame& frame, std::size_t count, velto::VValuePtr value) {
        const bool hashed = !frame.index.empty();
        if ((count + 1) * 2 > frame.index.size()) growIndex(frame, count);
        const std::uint32_t hash = hashed ? frame.keyHash : keyHash(frame.key);
        const std::size_t mask = frame.index.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t held = frame.index[slot];
            if (held == 0) {
                frame.index[slot] = (std::uint64_t{hash} << 32) | (count + 1);
                _members.push_back({frame.key, std::move(value)});
                return true;
            }
            if (static_cast<std::uint32_t>(held >> 32) != hash) continue;
            Member& member = _members[frame.start + (held & 0xFFFFFFFFu) - 1];
            if (member.key == frame.key) {
                member.value = std::move(value);
                return true;
            }
        }
    }

    // Joins the repeated names among the members from `start` on, as addIndexed would have: the
    // first place keeps the last value. The names' hashes are grouped by their top bits, in member
    // order within a group, and each group is searched through a small index; linear in the
    // number of members, and every pass but the search in a group reads or writes in order.
    void joinRepeats(std::size_t start) {
        const std::size_t count = _members.size() - start;
        const unsigned bits = static_cast<unsigned>(std::bit_width(std::bit_ceil(count / kGroupMembers))) - 1;
        LargePageVector<std::uint64_t> hashes(count);
        std::vector<std::uint32_t> firsts((std::size_t{1} << bits) + 1, 0);
        for (std::size_t i = 0; i < count; ++i) {
            hashes[i] = std::hash<std::string_view>{}(_members[start + i].key);
            ++firsts[(hashes[i] >> (64 - bits)) + 1];
        }
        for (std::size_t g = 1; g < firsts.size(); ++g) firsts[g] += firsts[g - 1];
        // Each slot: the hash's low half, and the member's number.
        LargePageVector<std::uint64_t> grouped(count);
        {
            std::vector<std::uint32_t> next(firsts.begin(), firsts.end() - 1);
            for (std::size_t i = 0; i < count; ++i) {
                grouped[next[hashes[i] >> (64 - bits)]++] = (hashes[i] << 32) | i;
            }
        }
        std::vector<std::uint32_t> index;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats;  // (later member, first member)
        for (std::size_t g = 0; g + 1 < firsts.size(); ++g) {
            const std::size_t begin = firsts[g], end = firsts[g + 1];
            index.assign(std::max<std::size_t>(16, std::bit_ceil((end - begin) * 2)), 0);
            const std::size_t mask = index.size() - 1;
            for (std::size_t k = begin; k < end; ++k) {
                const auto low = static_cast<std::uint32_t>(grouped[k] >> 32);
                const auto member = static_cast<std::uint32_t>(grouped[k]);
                for (std::size_t slot = low & mask;; slot = (slot + 1) & mask) {
                    if (index[slot] == 0) {
                        index[slot] = static_cast<std::uint32_t>(k - begin + 1);
                        break;
                    }
                    const std::uint64_t held = grouped[begin + index[slot] - 1];
                    const auto first = static_cast<std::uint32_t>(held);
                    if (static_cast<std::uint32_t>(held >> 32) == low &&
                        _members[start + first].key == _members[start + member].key) {
                        repeats.emplace_back(member, first);
                        break;
                    }
                }
            }
        }
        if (repeats.empty()) return;
        // The last value of each name goes to its first place; the later places go.
        std::sort(repeats.begin(), repeats.end());
        LargePageVector<bool> gone(count, false);
        for (const auto& [later, first] : repeats) {
            _members[start + first].value = std::move(_members[start + later].value);
            gone[later] = true;
        }
        std::size_t kept = start;
        for (std::size_t i = 0; i < count; ++i) {
            if (gone[i]) continue;
            if (kept != start + i) _members[kept] = std::move(_members[start + i]);
            ++kept;
        }
        _members.resize(kept);
    }

    // The slot of a short text among the shared ones: from its length and its first and last bytes.
    static std::size_t textSlot(std::string_view text) {
        std::uint64_t head = 0, tail = 0;
        if (text.size() >= 8) {
            std::memcpy(&head, text.data(), 8);
            std::memcpy(&tail, text.data() + text.size() - 8, 8);
        } else if (!text.empty()) {
            std::memcpy(&head, text.data(), text.size());
        }
        const std::uint64_t mixed = (head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ text.size()) * 0xC2B2AE3D27D4EB4FULL;
        return static_cast<std::size_t>(mixed >> 54) & (kSharedTexts - 1);
    }

    static std::uint64_t keyBit(std::string_view key) {
        const unsigned last = key.empty() ? 0 : static_cast<unsigned char>(key.back());
        return std::uint64_t{1} << ((key.size() * 5 + last) & 63);
    }

    std::optional<std::size_t> findKey(const Frame& frame, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (_members[frame.start + i].key == frame.key) return i;
        }
        return std::nullopt;
    }

    struct Member {
        std::string_view key;  // in the text being read
        velto::VValuePtr value;
    };
    static constexpr std::size_t kPooledScratch = std::size_t{4} << 20;
    template <class T>
    using ScratchVector = std::vector<T, ScratchAllocator<T>>;
    // What a builder works in besides the values; empty of values between replies.
    struct Scratch {
        explicit Scratch(ValuePool* pool)
            : frames(ScratchAllocator<Frame>(pool)), items(ScratchAllocator<velto::VValuePtr>(pool)),
              members(ScratchAllocator<Member>(pool)), texts(ScratchAllocator<velto::VValuePtr>(pool)),
              integers(ScratchAllocator<velto::VValuePtr>(pool)) {}
        ScratchVector<Frame> frames;
        ScratchVector<velto::VValuePtr> items;
        ScratchVector<Member> members;
        ScratchVector<velto::VValuePtr> texts;
        ScratchVector<velto::VValuePtr> integers;
    };
    // Stacks up to these sizes are kept for the next reply; larger ones go back.
    static constexpr std::size_t kKeptItems = 1 << 16, kKeptMembers = 1 << 15, kKeptIndex = 1 << 12;

    static std::unique_ptr<Scratch>& keptScratch() {
        thread_local std::unique_ptr<Scratch> scratch;
        return scratch;
    }
    // Scratch in the pool of a reply of `bytes` bytes, or the thread's kept scratch (see
    // ScratchAllocator). The pool goes if this fails.
    static std::unique_ptr<Scratch> scratchFor(ValuePool* pool, std::size_t bytes) {
        try {
            if (pool->mapped() && bytes <= kPooledScratch) return std::make_unique<Scratch>(pool);
            std::unique_ptr<Scratch> scratch = std::move(keptScratch());
            return scratch ? std::move(scratch) : std::make_unique<Scratch>(nullptr);
        } catch (...) {
            pool->close();
            throw;
        }
    }
    // Lets go of every value the scratch holds; keeps it for the thread's next reply unless it is
    // in a pool.
    static void keepScratch(std::unique_ptr<Scratch> scratch) noexcept {
        scratch->items.clear();
        scratch->members.clear();
        std::fill(scratch->texts.begin(), scratch->texts.end(), nullptr);
        std::fill(scratch->integers.begin(), scratch->integers.end(), nullptr);
        if (scratch->items.get_allocator().pool) return;
        if (scratch->items.capacity() > kKeptItems) ScratchVector<velto::VValuePtr>(scratch->items.get_allocator()).swap(scratch->items);
        if (scratch->members.capacity() > kKeptMembers) ScratchVector<Member>(scratch->members.get_allocator()).swap(scratch->members);
        for (Frame& frame : scratch->frames) {
            if (frame.index.capacity() > kKeptIndex) std::vector<std::uint64_t>().swap(frame.index);
        }
        keptScratch() = std::move(scratch);
    }

    ValuePool* _pool;  // closed once nothing here holds a value
    std::unique_ptr<Scratch> _scratch;
    bool _numbered;  // members are numbered in 32 bits (see joinRepeats)
    ScratchVector<Frame>& _frames;  // kept across containers; the first _depth are open
    std::size_t _depth = 0;
    ScratchVector<velto::VValuePtr>& _items;
    ScratchVector<Member>& _members;
    velto::VValuePtr _root;
    std::optional<std::string> _failure;
    // The last short texts read, by textSlot: made on the first text.
    static constexpr std::size_t kSharedTexts = 1024;
    static constexpr std::size_t kShareableText = 32;
    ScratchVector<velto::VValuePtr>& _texts;
    // The integers 0 to kSharedIntegers − 1 read so far, by value: made on the first.
    static constexpr std::size_t kSharedIntegers = 1024;
    ScratchVector<velto::VValuePtr>& _integers;
};

// Reads a reply straight from its bytes into the builder when it is well-formed JSON in well-formed
// UTF-8 whose numbers the reader takes as they are. At anything else it gives up (read() is
// false) and the reader reads the reply again, for its own verdict and message.
class DirectReader {
public:
    DirectReader(std::string_view bytes, VeltoBuilder& builder)
        : _next(bytes.data()), _end(bytes.data() + bytes.size()), _builder(builder) {}

    bool read() {
        skipSpace();
        for (;;) {
            if (!value()) return false;
            // Close what ends after the value, up to the next value due.
            for (;;) {
                skipSpace();
                if (_builder.depth() == 0) return _next == _end;
                if (_next == _end) return false;
                const char c = *_next++;
                const bool object = _builder.inObject();
                if (c == ',') {
                    skipSpace();
                    if (object && !member()) return false;
                    break;
                }
                if (c != (object ? '}' : ']') || !(object ? _builder.EndObject(0) : _builder.EndArray(0))) return false;
            }
        }
    }

private:
    // One value, or the opening of a container up to its first value due.
    bool value() {
        for (;;) {
            if (_next == _end) return false;
            switch (*_next) {
                case '{':
                    ++_next;
                    if (!_builder.StartObject()) return false;
                    skipSpace();
                    if (_next != _end && *_next == '}') {
                        ++_next;
                        return _builder.EndObject(0);
                    }
                    if (!member()) return false;
                    continue;
                case '[':
                    ++_next;
                    if (!_builder.StartArray()) return false;
                    skipSpace();
                    if (_next != _end && *_next == ']') {
                        ++_next;
                        return _builder.EndArray(0);
                    }
                    continue;
                case '"': {
                    std::string_view text;
                    return string(text, false) && _builder.addText(text);
                }
                case 't': return word("true") && _builder.Bool(true);
                case 'f': return word("false") && _builder.Bool(false);
                case 'n': return word("null") && _builder.Null();
                default: return number();
            }
        }
    }

    // A member's name and colon, up to its value.
    bool member() {
        std::string_view name;
        if (_next == _end || *_next != '"' || !string(name, true)) return false;
        _builder.key(name);
        skipSpace();
        if (_next == _end || *_next != ':') return false;
        ++_next;
        skipSpace();
        return true;
    }

    void skipSpace() {
        while (_next != _end && (*_next == ' ' || *_next == '\n' || *_next == '\r' || *_next == '\t')) ++_next;
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(_end - _next) < w.size() || std::memcmp(_next, w.data(), w.size()) != 0) return false;
        _next += w.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Leaves to the reader the numbers it may find too big: integer parts of many digits and
    // large positive exponents.
    bool number() {
        const char* start = _next;
        if (*_next == '-') ++_next;
        if (_next == _end || !digit(*_next)) return false;
        if (*_next++ != '0') {
            while (_next != _end && digit(*_next)) ++_next;
        }
        if (_next - start > 300) return false;
        bool integral = true;
        if (_next != _end && *_next == '.') {
            integral = false;
            const char* digits = ++_next;
            while (_next != _end && digit(*_next)) ++_next;
            if (_next == digits) return false;
        }
        if (_next != _end && (*_next == 'e' || *_next == 'E')) {
            integral = false;
            ++_next;
            bool positive = true;
            if (_next != _end && (*_next == '+' || *_next == '-')) positive = *_next++ == '+';
            const char* digits = _next;
            int exponent = 0;
            for (; _next != _end && digit(*_next); ++_next) exponent = std::min(exponent * 10 + (*_next - '0'), 100000);
            if (_next == digits || (positive && exponent > 290)) return false;
        }
        return _builder.addNumber(std::string_view(start, static_cast<std::size_t>(_next - start)), integral);
    }

    // At the opening quote; the text is a view of the bytes unless it holds escapes. A member
    // name's view lasts the read, a value's until the next string.
    bool string(std::string_view& text, bool name) {
        const char* start = ++_next;
        for (;;) {
            skipPlain();
            if (_next == _end) return false;
            const auto c = static_cast<unsigned char>(*_next);
            if (c == '"') {
                text = std::string_view(start, static_cast<std::size_t>(_next++ - start));
                return true;
            }
            if (c == '\\') return escaped(start, name ? _names.emplace_front() : _text, text);
            if (c < 0x20) return false;
            if (c < 0x80) {
                ++_next;
            } else if (!sequence()) {
                return false;
            }
        }
    }

    // Past printable ASCII other than quote and backslash, eight bytes at a time.
    void skipPlain() {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
            while (_end - _next >= 8) {
                std::uint64_t w;
                std::memcpy(&w, _next, 8);
                const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
                // A high bit marks the first byte that is a quote, a backslash, a control or not ASCII.
                const std::uint64_t marks =
                    (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | (w - ones * 0x20) | w) & high;
                if (marks) {
                    _next += std::countr_zero(marks) / 8;
                    return;
                }
                _next += 8;
            }
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes.
    bool sequence() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(_next);
        const unsigned char lead = bytes[0];
        std::size_t size = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(_end - _next) < size || bytes[1] < low || bytes[1] > high) return false;
        for (std::size_t i = 2; i < size; ++i) {
            if ((bytes[i] & 0xC0) != 0x80) return false;
        }
        _next += size;
        return true;
    }

    // The rest of a string from its first escape, unescaped into `out`. Kept out of line, so that
    // the common string without escapes is read inline.
    [[gnu::noinline]] bool escaped(const char* start, std::string& out, std::string_view& text) {
        out.assign(start, _next);
        for (;;) {
            if (_next == _end) return false;
            const auto c = static_cast<unsigned char>(*_next);
            if (c == '"') {
                ++_next;
                text = out;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const char* from = _next;
                if (!sequence()) return false;
                out.append(from, _next);
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++_next;
                continue;
            }
            if (_end - _next < 2) return false;
            const char e = _next[1];
            _next += 2;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex(code)) return false;
                    if (code >= 0xDC00 && code <= 0xDFFF) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (_end - _next < 2 || _next[0] != '\\' || _next[1] != 'u') return false;
                        _next += 2;
                        if (!hex(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: return false;
            }
        }
    }

    bool hex(std::uint32_t& code) {
        if (_end - _next < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const char c = *_next++;
            std::uint32_t d;
            if (c >= '0' && c <= '9') {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            code = code * 16 + d;
        }
        return true;
    }

    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    const char* _next;
    const char* _end;
    VeltoBuilder& _builder;
    std::forward_list<std::string> _names;  // member names with escapes, which the builder views
    std::string _text;                      // the last text value with escapes
};

// The reader's verdict on a reply, with its own message for what it refuses.
velto::VValuePtr readWithReader(std::string_view bytes) {
    // The reader reads in place from a copy: strings and member names are taken from the text
    // itself until the values are built. Checking a UTF-8 sequence cut short by the end, it takes
    // up to three bytes past the end: NULs of the copy, never what lies beyond it.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag;
    std::string text(bytes.size() + 4, '\0');
    bytes.copy(text.data(), bytes.size());
    rapidjson::InsituStringStream stream(text.data());
    VeltoBuilder builder(bytes.size());
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (builder.failure()) throw FormatError(*builder.failure());
    // The reader itself stops at some numbers past binary64 (they would read as infinite).
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) throw FormatError(kWendrelUnsupportedJson);
    if (result.IsError()) throw FormatError(readerFailure(result.Code(), result.Offset()));
    // The reader takes a NUL byte for the end of input: whatever follows one is not JSON.
    if (stream.Tell() != bytes.size()) {
        throw FormatError(readerFailure(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell()));
    }
    return builder.root();
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

[[noreturn]] void noJsonForm() { throw FormatError(kWendrelNoJsonForm); }

void writeText(JsonWriter& writer, const std::string& text) {
    if (!writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) noJsonForm();
}

void writeValue(JsonWriter& writer, const velto::VValue& value, std::size_t depth);

// The entries in order of first occurrence, each with the value of its last occurrence.
std::vector<std::pair<const std::string*, const velto::VValue*>> distinctEntries(const velto::VMap& map) {
    std::vector<std::pair<const std::string*, const velto::VValue*>> out;
    out.reserve(map.entries().size());
    std::unordered_map<std::string_view, std::size_t> index;
    const bool indexed = map.entries().size() > kLinearKeySearch;
    for (const velto::MapEntry& entry : map.entries()) {
        std::optional<std::size_t> at;
        if (indexed) {
            const auto [found, inserted] = index.emplace(entry.key(), out.size());
            if (!inserted) at = found->second;
        } else {
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (*out[i].first == entry.key()) at = i;
            }
        }
        if (at) {
            out[*at].second = entry.value().get();
        } else {
            out.emplace_back(&entry.key(), entry.value().get());
        }
    }
    return out;
}

void writeMap(JsonWriter& writer, const velto::VMap& map, std::size_t depth) {
    writer.StartObject();
    for (const auto& [key, value] : distinctEntries(map)) {
        if (!writer.Key(key->data(), static_cast<rapidjson::SizeType>(key->size()))) noJsonForm();
        writeValue(writer, *value, depth);
    }
    writer.EndObject();
}

void writeValue(JsonWriter& writer, const velto::VValue& value, std::size_t depth) {
    switch (value.kind()) {
        case velto::VKind::null: writer.Null(); return;
        case velto::VKind::boolean: writer.Bool(value.as<velto::VBool>()->value()); return;
        case velto::VKind::integer: {
            const auto& integer = *value.as<velto::VInt>();
            if (!integer.isSmall() || integer.small() > kWendrelSafeInteger || integer.small() < -kWendrelSafeInteger) {
                throw FormatError(kWendrelUnsafeInteger);
            }
            writer.Int64(integer.small());
            return;
        }
        case velto::VKind::floating: {
            const double number = value.as<velto::VFloat>()->value();
            if (!std::isfinite(number)) noJsonForm();
            writer.Double(number);
            return;
        }
        case velto::VKind::text: writeText(writer, value.as<velto::VText>()->value()); return;
        case velto::VKind::symbol: writeText(writer, value.as<velto::VSymbol>()->name()); return;
        case velto::VKind::timestamp: writeText(writer, value.as<velto::VTimestamp>()->text()); return;
        case velto::VKind::map:
        case velto::VKind::seq:
            if (depth >= kWendrelJsonMaxDepth) throw FormatError(kWendrelJsonTooDeep);
            if (const auto* map = value.as<velto::VMap>()) {
                writeMap(writer, *map, depth + 1);
            } else {
                writer.StartArray();
                for (const velto::VValuePtr& item : value.as<velto::VSeq>()->items()) writeValue(writer, *item, depth + 1);
                writer.EndArray();
            }
            return;
        default: noJsonForm();
    }
}

}  // namespace

velto::VValuePtr decodeWendrelJson(std::string_view bytes) {
    {
        VeltoBuilder builder(bytes.size());
        if (DirectReader(bytes, builder).read()) return builder.root();
    }
    return readWithReader(bytes);
}

std::string encodeWendrelJson(const velto::VMap& map) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeMap(writer, map, 1);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace oskel
