#include "runtime/slab_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "programs/runtime/slab.hpp"

namespace programs::detail {

// Maps one slab more than asked and trims the ends, so the run starts on a slab boundary.
// The pages are made at once rather than faulted in one at a time.
void* mapSlabs(std::size_t count) {
    const std::size_t wanted = count * kSlabBytes;
    const std::size_t mapped = wanted + kSlabBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kSlabBytes - 1) & ~(std::uintptr_t{kSlabBytes} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = start + mapped - (aligned + wanted);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + wanted), tail);
    return reinterpret_cast<void*>(aligned);
}

void unmapSlabs(char** slabs, std::size_t count) noexcept {
    std::sort(slabs, slabs + count);
    for (std::size_t i = 0; i < count;) {
        std::size_t j = i + 1;
        while (j < count && slabs[j] == slabs[j - 1] + kSlabBytes) ++j;
        ::munmap(slabs[i], (j - i) * kSlabBytes);
        i = j;
    }
}

}  // namespace programs::detail
