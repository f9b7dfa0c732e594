#pragma once
// Loading words from bytes in either order, and adding one state onto another.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace programs::hashes::detail {

template <typename Word>
inline Word loadWord(const std::uint8_t* p, bool littleEndian) {
    Word v;
    std::memcpy(&v, p, sizeof v);
    if ((std::endian::native == std::endian::little) != littleEndian) {
        if constexpr (sizeof(Word) == 8)
            v = __builtin_bswap64(v);
        else
            v = __builtin_bswap32(v);
    }
    return v;
}

inline std::uint32_t loadBig32(const std::uint8_t* p) { return loadWord<std::uint32_t>(p, false); }
inline std::uint64_t loadBig64(const std::uint8_t* p) { return loadWord<std::uint64_t>(p, false); }
inline std::uint32_t loadLittle32(const std::uint8_t* p) { return loadWord<std::uint32_t>(p, true); }

/// The feed-forward of a compression: each chaining word plus its working word.
template <typename State, typename... Words>
inline void addWorking(State& state, Words... working) {
    std::size_t i = 0;
    ((state[i++] += working), ...);
}

}  // namespace programs::hashes::detail
