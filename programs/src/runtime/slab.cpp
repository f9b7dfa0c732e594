#include "programs/runtime/slab.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

#include "runtime/slab_pages.hpp"

// g++ names AddressSanitizer with a macro, clang with a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSKEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OSKEL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define OSKEL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define OSKEL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define OSKEL_POISON(p, n) ((void)(p), (void)(n))
#define OSKEL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace programs::detail {

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kSlabsPerMapping = 32;  // 2 MiB: one huge page

constexpr std::size_t kClassSizes[] = {16,  32,  48,  64,  80,  96,  112, 128, 144, 160, 176, 192,
                                       208, 224, 240, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
constexpr std::size_t kClassCount = std::size(kClassSizes);
static_assert(kClassSizes[kClassCount - 1] == kSlabLargestBlock);

// Size class by (bytes + 15) / 16: the smallest class that holds the bytes.
constexpr auto kClassOf = [] {
    std::array<std::uint8_t, kSlabLargestBlock / kGrain + 1> table{};
    std::size_t c = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        while (kClassSizes[c] < i * kGrain) ++c;
        table[i] = static_cast<std::uint8_t>(c);
    }
    return table;
}();

// A slab that filled up joins its class's partial list again once no more than half its blocks
// are used.
constexpr auto kReuseAt = [] {
    std::array<std::uint32_t, kClassCount> table{};
    for (std::size_t c = 0; c < kClassCount; ++c) {
        table[c] = static_cast<std::uint32_t>((kSlabBytes - kHeaderBytes) / kClassSizes[c] / 2);
    }
    return table;
}();

struct FreeBlock {
    FreeBlock* next;
};

struct Heap;

// The header at the start of each slab; blocks follow it.
struct Slab {
    Heap* heap;
    FreeBlock* free;  // freed blocks, taken before the untouched rest
    char* bump;       // first never-used block
    char* end;
    Slab* prev;  // links in the class's partial list, or the spares
    Slab* next;
    std::uint32_t used;
    std::uint16_t cls;
    bool listed;  // in the partial list
    std::uint32_t at;  // in its heap's slabs in use
};
static_assert(sizeof(Slab) <= kHeaderBytes);

char* blocksOf(Slab* s) noexcept { return reinterpret_cast<char*>(s) + kHeaderBytes; }

Slab* slabOf(void* block) noexcept {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kSlabBytes} - 1));
}

struct SizeClass {
    Slab* current = nullptr;  // the slab handing out blocks; never listed
    Slab* partial = nullptr;  // other slabs with free blocks; full slabs are in no list
};

struct Heap {
    SizeClass classes[kClassCount];
    std::atomic<FreeBlock*> remote{nullptr};  // blocks freed by other threads
    Slab* spares = nullptr;
    std::size_t spareCount = 0;
    std::size_t slabs = 0;
    std::size_t blocks = 0;
    std::vector<Slab*> inUse;  // the slabs counted in `slabs`, each at its `at`
    bool mapped = false;  // it mapped its first run
    Heap* nextOrphan = nullptr;
};

// Heaps are never deleted: a slab's owner stays valid while any of its blocks lives.
constinit std::mutex orphanLock;
constinit Heap* orphans = nullptr;

// Empty slabs shared by all threads, up to kReserveSlabLimit; their pages stay mapped, so a
// slab taken from here costs neither a page fault nor the unmapping's cache flushes.
constinit std::mutex reserveLock;
constinit Slab* reserve = nullptr;
constinit std::size_t reserveCount = 0;

// Slabs past the reserve wait here and go back to the system kUnmapBatch at a time, sorted so
// that neighbours go in one call: each call costs a flush of the address cache. Until then
// they are taken again before anything new is mapped.
constexpr std::size_t kUnmapBatch = 256;
constinit std::array<char*, kUnmapBatch> leaving{};
constinit std::size_t leavingCount = 0;
// One shedding moves at most a heap's spares, so it fills the batch at most once.
static_assert(kSpareSlabLimit + 1 <= kUnmapBatch);

// Moves spares past `keep` to the reserve, then to the slabs leaving.
void shedSpares(Heap* h, std::size_t keep) noexcept {
    std::array<char*, kUnmapBatch> batch;
    std::size_t batchCount = 0;
    {
        std::lock_guard lock(reserveLock);
        while (h->spareCount > keep) {
            Slab* s = h->spares;
            h->spares = s->next;
            --h->spareCount;
            if (reserveCount < kReserveSlabLimit) {
                s->next = reserve;
                reserve = s;
                ++reserveCount;
                continue;
            }
            if (leavingCount == kUnmapBatch) {
                batch = leaving;
                batchCount = leavingCount;
                leavingCount = 0;
            }
            leaving[leavingCount++] = reinterpret_cast<char*>(s);
        }
    }
    if (batchCount > 0) unmapSlabs(batch.data(), batchCount);
}

// Refills the spares from the reserve, then the slabs leaving, else from the system.
void gatherSpares(Heap* h) {
    {
        std::lock_guard lock(reserveLock);
        while (reserve && h->spareCount < kSpareSlabLimit / 2) {
            Slab* s = reserve;
            reserve = s->next;
            --reserveCount;
            s->next = h->spares;
            h->spares = s;
            ++h->spareCount;
        }
        while (leavingCount > 0 && h->spareCount < kSpareSlabLimit / 2) {
            auto* s = reinterpret_cast<Slab*>(leaving[--leavingCount]);
            s->next = h->spares;
            h->spares = s;
            ++h->spareCount;
        }
    }
    if (h->spares) return;
    // A heap's first run is faulted in as it is used: a thread that holds little keeps little.
    char* run = static_cast<char*>(mapSlabs(kSlabsPerMapping, h->mapped));
    h->mapped = true;
    for (std::size_t i = kSlabsPerMapping; i-- > 0;) {
        auto* spare = reinterpret_cast<Slab*>(run + i * kSlabBytes);
        spare->next = h->spares;
        h->spares = spare;
        ++h->spareCount;
    }
}

struct HeapGuard {
    Heap* heap = nullptr;
    ~HeapGuard();
};

constinit thread_local Heap* tlsHeap = nullptr;
constinit thread_local bool tlsEnded = false;
thread_local HeapGuard tlsGuard;

void link(SizeClass& c, Slab* s) noexcept {
    s->prev = nullptr;
    s->next = c.partial;
    if (c.partial) c.partial->prev = s;
    c.partial = s;
    s->listed = true;
}

void unlink(SizeClass& c, Slab* s) noexcept {
    if (s->prev) s->prev->next = s->next;
    else c.partial = s->next;
    if (s->next) s->next->prev = s->prev;
    s->listed = false;
}

void retire(Heap* h, Slab* s) noexcept {
    --h->slabs;
    Slab* last = h->inUse.back();
    h->inUse[s->at] = last;
    last->at = s->at;
    h->inUse.pop_back();
    OSKEL_UNPOISON(blocksOf(s), kSlabBytes - kHeaderBytes);
    s->next = h->spares;
    h->spares = s;
    if (++h->spareCount > kSpareSlabLimit) shedSpares(h, kSpareSlabLimit / 2);
}

Slab* freshSlab(Heap* h, std::size_t cls) {
    if (h->inUse.size() == h->inUse.capacity()) h->inUse.reserve(std::max<std::size_t>(64, 2 * h->inUse.capacity()));
    if (!h->spares) gatherSpares(h);
    Slab* s = h->spares;
    h->spares = s->next;
    --h->spareCount;
    const std::size_t size = kClassSizes[cls];
    s->heap = h;
    s->free = nullptr;
    s->bump = blocksOf(s);
    s->end = s->bump + (kSlabBytes - kHeaderBytes) / size * size;
    s->prev = s->next = nullptr;
    s->used = 0;
    s->cls = static_cast<std::uint16_t>(cls);
    s->listed = false;
    OSKEL_POISON(blocksOf(s), kSlabBytes - kHeaderBytes);
    ++h->slabs;
    s->at = static_cast<std::uint32_t>(h->inUse.size());
    h->inUse.push_back(s);
    return s;
}

void localFree(Heap* h, Slab* s, void* block) noexcept {
    auto* b = static_cast<FreeBlock*>(block);
    b->next = s->free;
    s->free = b;
    OSKEL_POISON(b, kClassSizes[s->cls]);
    --h->blocks;
    const std::uint32_t used = --s->used;
    SizeClass& c = h->classes[s->cls];
    if (s == c.current) {
        if (used == 0) {  // start again from the slab's first block
            s->free = nullptr;
            s->bump = blocksOf(s);
        }
        return;
    }
    if (used == 0) {
        if (s->listed) unlink(c, s);
        retire(h, s);
    } else if (!s->listed && used <= kReuseAt[s->cls]) {
        link(c, s);  // it was full
    }
}

void drainRemote(Heap* h) noexcept {
    if (!h->remote.load(std::memory_order_relaxed)) return;
    FreeBlock* b = h->remote.exchange(nullptr, std::memory_order_acquire);
    while (b) {
        FreeBlock* next = b->next;
        localFree(h, slabOf(b), b);
        b = next;
    }
}

void remoteFree(Heap* owner, void* block) noexcept {
    auto* b = static_cast<FreeBlock*>(block);
    FreeBlock* head = owner->remote.load(std::memory_order_relaxed);
    do {
        b->next = head;
    } while (!owner->remote.compare_exchange_weak(head, b, std::memory_order_release, std::memory_order_relaxed));
}

Heap* acquireHeap() {
    Heap* h = nullptr;
    if (!tlsEnded) {
        std::lock_guard lock(orphanLock);
        if (orphans) {
            h = orphans;
            orphans = h->nextOrphan;
            h->nextOrphan = nullptr;
        }
    }
    if (!h) h = new Heap();
    // A thread past its own teardown keeps the heap to the end; it is never taken over.
    if (!tlsEnded) tlsGuard.heap = h;
    tlsHeap = h;
    return h;
}

// The ending thread hands its heap on with the blocks still alive in it.
HeapGuard::~HeapGuard() {
    if (!heap) return;
    drainRemote(heap);
    for (SizeClass& c : heap->classes) {
        if (c.current && c.current->used == 0) {
            retire(heap, c.current);
            c.current = nullptr;
        }
    }
    shedSpares(heap, 0);
    tlsHeap = nullptr;
    tlsEnded = true;
    std::lock_guard lock(orphanLock);
    heap->nextOrphan = orphans;
    orphans = heap;
    heap = nullptr;
}

void* take(Heap* h, Slab* s) noexcept {
    void* block;
    if (FreeBlock* b = s->free) {
        OSKEL_UNPOISON(b, kClassSizes[s->cls]);
        s->free = b->next;
        block = b;
    } else {
        block = s->bump;
        s->bump += kClassSizes[s->cls];
        OSKEL_UNPOISON(block, kClassSizes[s->cls]);
    }
    ++s->used;
    ++h->blocks;
    return block;
}

bool hasRoom(const Slab* s) noexcept { return s->free || s->bump != s->end; }

void* allocateSlow(std::size_t cls) {
    Heap* h = tlsHeap ? tlsHeap : acquireHeap();
    drainRemote(h);
    SizeClass& c = h->classes[cls];
    if (c.current && hasRoom(c.current)) return take(h, c.current);
    Slab* s = c.partial;
    if (s) {
        unlink(c, s);
    } else {
        s = freshSlab(h, cls);
    }
    c.current = s;  // a full current slab joins no list until a block of it is freed
    return take(h, s);
}

}  // namespace

void* slabAllocate(std::size_t bytes) {
    const std::size_t cls = kClassOf[(bytes + kGrain - 1) / kGrain];
    if (Heap* h = tlsHeap) [[likely]] {
        Slab* s = h->classes[cls].current;
        if (s && hasRoom(s)) [[likely]] return take(h, s);
    }
    return allocateSlow(cls);
}

void slabFree(void* block, std::size_t) noexcept {
    Slab* s = slabOf(block);
    Heap* h = tlsHeap;
    if (s->heap == h) [[likely]] {
        localFree(h, s, block);
    } else {
        remoteFree(s->heap, block);
    }
}

void releaseSlabReserve() noexcept {
    std::array<char*, kUnmapBatch> batch;
    for (;;) {
        std::size_t count = 0;
        {
            std::lock_guard lock(reserveLock);
            while (reserve && count < kUnmapBatch) {
                batch[count++] = reinterpret_cast<char*>(reserve);
                reserve = reserve->next;
                --reserveCount;
            }
            while (leavingCount > 0 && count < kUnmapBatch) batch[count++] = leaving[--leavingCount];
        }
        if (count == 0) return;
        unmapSlabs(batch.data(), count);
    }
}

void shedIdleSlabsOfThisThread() noexcept {
    Heap* h = tlsHeap;
    if (!h) return;
    drainRemote(h);
    for (SizeClass& c : h->classes) {
        if (c.current && c.current->used == 0) {
            retire(h, c.current);
            c.current = nullptr;
        }
    }
    shedSpares(h, 0);
}

std::size_t slabBlockBytes(std::size_t bytes) noexcept {
    return kClassSizes[kClassOf[(bytes + kGrain - 1) / kGrain]];
}

std::vector<SlabClassCounts> slabClassesOfThisThread() {
    Heap* h = tlsHeap ? tlsHeap : acquireHeap();
    drainRemote(h);
    std::vector<SlabClassCounts> out(kClassCount);
    for (std::size_t c = 0; c < kClassCount; ++c) out[c].blockBytes = kClassSizes[c];
    for (const Slab* s : h->inUse) {
        if (s->used == 0) continue;  // an idle current slab
        ++out[s->cls].slabs;
        out[s->cls].blocks += s->used;
    }
    return out;
}

SlabCounts slabCountsOfThisThread() {
    Heap* h = tlsHeap ? tlsHeap : acquireHeap();
    drainRemote(h);
    std::size_t idle = 0;  // current slabs with nothing in them
    for (const SizeClass& c : h->classes) idle += c.current && c.current->used == 0;
    std::lock_guard lock(reserveLock);
    return {h->slabs - idle, h->spareCount, h->blocks, reserveCount};
}

}  // namespace programs::detail
