#include "runtime/slab_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#include "programs/runtime/slab.hpp"

// Under the leak checker the slabs are scanned for pointers as the heap is: a block allocated
// elsewhere and held only from a slab is not a leak.
#if defined(__SANITIZE_ADDRESS__)
#define OSKEL_SLAB_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSKEL_SLAB_ROOTS 1
#endif
#endif
#if defined(OSKEL_SLAB_ROOTS)
#include <sanitizer/lsan_interface.h>
#endif

namespace programs::detail {

namespace {

void registerSlabs([[maybe_unused]] char* first, [[maybe_unused]] std::size_t count) {
#if defined(OSKEL_SLAB_ROOTS)
    for (std::size_t i = 0; i < count; ++i) __lsan_register_root_region(first + i * kSlabBytes, kSlabBytes);
#endif
}

void unregisterSlab([[maybe_unused]] char* slab) {
#if defined(OSKEL_SLAB_ROOTS)
    __lsan_unregister_root_region(slab, kSlabBytes);
#endif
}

// Runs of whole huge pages are offered to the kernel as such: a large document's values then
// need one address-cache entry per 2 MiB instead of one per 4 KiB.
constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

std::atomic<std::size_t> mappedSlabs{0};

}  // namespace

std::size_t slabBytesMapped() noexcept { return mappedSlabs.load(std::memory_order_relaxed) * kSlabBytes; }

// Maps more than asked and trims the ends, so the run starts on a slab boundary (on a huge page
// boundary when it spans whole huge pages). The pages are made at once rather than faulted in
// one at a time.
void* mapSlabs(std::size_t count, bool eager) {
    const std::size_t wanted = count * kSlabBytes;
    const bool huge = eager && wanted % kHugePageBytes == 0;
    const std::size_t alignment = huge ? kHugePageBytes : kSlabBytes;
    const std::size_t mapped = wanted + alignment;
    const int populate = eager && !huge ? MAP_POPULATE : 0;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = start + mapped - (aligned + wanted);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + wanted), tail);
    if (huge) {
        void* run = reinterpret_cast<void*>(aligned);
        ::madvise(run, wanted, MADV_HUGEPAGE);  // a hint: refused, the run stays in small pages
        if (::madvise(run, wanted, MADV_POPULATE_WRITE) != 0) {
            for (std::size_t at = 0; at < wanted; at += 4096) static_cast<volatile char*>(run)[at] = 0;
        }
    }
    registerSlabs(reinterpret_cast<char*>(aligned), count);
    mappedSlabs.fetch_add(count, std::memory_order_relaxed);
    return reinterpret_cast<void*>(aligned);
}

void unmapSlabs(char** slabs, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) unregisterSlab(slabs[i]);
    mappedSlabs.fetch_sub(count, std::memory_order_relaxed);
    std::sort(slabs, slabs + count);
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i + 1;
        while (j < count && slabs[j] == slabs[j - 1] + kSlabBytes) ++j;
        ::munmap(slabs[i], (j - i) * kSlabBytes);
        i = j;
    }
}

}  // namespace programs::detail
