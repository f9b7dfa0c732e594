#pragma once

// The memory of one decoded reply: its values' pool in large pages and the builder's scratch.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace oskel::detail {

// Large blocks are mapped on their own in whole large pages of this size, aligned to it, where
// the system gives them: memory filled for the first time then stops for a page fault at each
// 2 MiB, not at each 4 KiB. The values' chunks are mapped so from kMappedBlock bytes on.
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kMappedBlock = std::size_t{512} << 10;

constexpr std::size_t wholeLargePages(std::size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

// `size` bytes (a multiple of kLargePage) aligned to kLargePage, or null.
inline void* mapLargePages(std::size_t size) {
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

}  // namespace oskel::detail
