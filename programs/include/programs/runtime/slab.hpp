#pragma once

// Memory for program values: small blocks carved from 64 KiB slabs in allocation order.
//
// Each thread owns a heap of slabs, one current slab per size class. A block freed on its own
// thread goes back to its slab; a block freed on another thread is queued to the owner, which
// takes the queue back the next time a slab runs out. A slab that filled up hands out blocks
// again only once half of them are free: new values go to fresh slabs in allocation order
// rather than into scattered single holes, at the cost of at most twice the memory of what
// is alive in slabs that stay more than half used. A slab whose blocks are all free becomes
// a spare of its heap, then of a bounded reserve shared by all threads, then goes back to the
// system. A heap whose thread ended is taken over
// by the next thread that starts allocating. Slabs are mapped 2 MiB at a time; a heap's first
// run is faulted in page by page as it is used, later runs are made at once in huge pages.

#include <cstddef>
#include <new>
#include <vector>

namespace programs::detail {

/// Largest block served from slabs; larger requests go to operator new.
inline constexpr std::size_t kSlabLargestBlock = 1024;
/// Bytes in one slab (also its alignment).
inline constexpr std::size_t kSlabBytes = 64 * 1024;
/// Empty slabs a heap keeps for itself; past it, half go to the shared reserve.
inline constexpr std::size_t kSpareSlabLimit = 16;
/// Empty slabs kept mapped for all threads (128 MiB); past it, slabs go back to the system.
/// A merge of a 1 MiB note peaks near 64 MiB of slabs: the next one takes them back from here
/// instead of mapping and zeroing them again.
inline constexpr std::size_t kReserveSlabLimit = 2048;

void* slabAllocate(std::size_t bytes);               // 1 <= bytes <= kSlabLargestBlock
void slabFree(void* block, std::size_t bytes) noexcept;  // the same bytes as when allocated

inline void* allocateBytes(std::size_t bytes) {
    return bytes <= kSlabLargestBlock ? slabAllocate(bytes == 0 ? 1 : bytes) : ::operator new(bytes);
}

inline void freeBytes(void* block, std::size_t bytes) noexcept {
    if (bytes <= kSlabLargestBlock) {
        slabFree(block, bytes == 0 ? 1 : bytes);
    } else {
        ::operator delete(block);
    }
}

/// Gives the empty slabs of the shared reserve (and those waiting to leave) back to the system:
/// for a host that let go of a large value and expects no like work soon, so that their pages
/// are not kept resident. Heaps keep their own few spares.
void releaseSlabReserve() noexcept;

/// Moves the calling thread's empty slabs (its spares, and a size's current slab with nothing
/// in it) to the shared reserve, from where `releaseSlabReserve` can give them back: for a host
/// that has just let go of a large working set on this thread.
void shedIdleSlabsOfThisThread() noexcept;

/// What the calling thread's heap holds, for tests and benchmarks. Frees queued by other
/// threads are taken back first.
struct SlabCounts {
    std::size_t slabs = 0;   // slabs holding at least one block in use
    std::size_t spares = 0;  // empty slabs kept for reuse
    std::size_t blocks = 0;  // blocks handed out and not yet freed
    std::size_t reserve = 0;  // empty slabs in the shared reserve
};
SlabCounts slabCountsOfThisThread();

/// The bytes of the block a request of `bytes` takes (its size class).
std::size_t slabBlockBytes(std::size_t bytes) noexcept;  // 1 <= bytes <= kSlabLargestBlock

/// What the calling thread's heap holds in each size class, smallest first.
struct SlabClassCounts {
    std::size_t blockBytes = 0;
    std::size_t slabs = 0;   // slabs of this class holding at least one block in use
    std::size_t blocks = 0;  // blocks of this class in use
};
std::vector<SlabClassCounts> slabClassesOfThisThread();

/// The bytes of all slabs mapped in the process, in use or not.
std::size_t slabBytesMapped() noexcept;

}  // namespace programs::detail
