#pragma once
// Native digest engines over plain bytes: MD5, SHA-1, SHA-224/256, SHA-384/512.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "hollet_store/sha256/sha256.hpp"

namespace programs::hashes::detail {

enum class Algorithm { md5, sha1, sha224, sha256, sha384, sha512 };

/// Digest length in bytes.
std::size_t digestLength(Algorithm algorithm);
/// The block size HMAC pairs with the algorithm.
std::size_t blockSize(Algorithm algorithm);

using Sha256State = std::array<std::uint32_t, 8>;
using Sha512State = std::array<std::uint64_t, 8>;

// SHA-256 runs on the object store's engine: its constants, its rounds, its choice of instructions.
using hollet::detail::kSha256Initial;
using hollet::detail::kSha256Round;
inline constexpr Sha256State kSha224Initial{0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                            0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
inline constexpr Sha512State kSha512Initial{
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
inline constexpr Sha512State kSha384Initial{
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};

extern const std::array<std::uint64_t, 80> kSha512Round;
extern const std::array<std::uint32_t, 64> kMd5Additive;
extern const std::array<std::uint8_t, 64> kMd5Rotation;

/// One SHA-256 compression of sixteen message words onto the state.
void sha256CompressWords(Sha256State& state, const std::array<std::uint32_t, 16>& words);
/// SHA-256 compressions of whole 64-byte blocks, with the processor's SHA instructions when it has them.
void sha256Blocks(Sha256State& state, const std::uint8_t* data, std::size_t blocks);
/// The same with the portable rounds only.
void sha256BlocksPortable(Sha256State& state, const std::uint8_t* data, std::size_t blocks);
/// Whether the processor has the SHA instructions.
bool sha256Accelerated();
/// The same with the SHA instructions; false, and nothing done, when the processor lacks them.
bool sha256BlocksAccelerated(Sha256State& state, const std::uint8_t* data, std::size_t blocks);
void sha512Blocks(Sha512State& state, const std::uint8_t* data, std::size_t blocks);
void sha1Blocks(std::array<std::uint32_t, 5>& state, const std::uint8_t* data, std::size_t blocks);
void md5Blocks(std::array<std::uint32_t, 4>& state, const std::uint8_t* data, std::size_t blocks);

/// Merkle-Damgard framing shared by the four families: buffering, padding, length field.
template <typename State, std::size_t Block, std::size_t LengthBytes, bool LittleEndian,
          void (*Compress)(State&, const std::uint8_t*, std::size_t)>
class BlockEngine {
public:
    explicit BlockEngine(const State& initial) : _state(initial) {}
    /// Continues from a state that has already absorbed `absorbed` bytes (a whole number of blocks).
    BlockEngine(const State& state, std::size_t absorbed) : _state(state), _total(absorbed) {}

    void update(std::span<const std::uint8_t> data) {
        const std::uint8_t* p = data.data();
        std::size_t n = data.size();
        _total += n;
        if (_buffered > 0) {
            std::size_t take = std::min(n, Block - _buffered);
            std::copy_n(p, take, _buffer.begin() + _buffered);
            _buffered += take;
            p += take;
            n -= take;
            if (_buffered < Block) return;
            Compress(_state, _buffer.data(), 1);
            _buffered = 0;
        }
        if (n >= Block) {
            Compress(_state, p, n / Block);
            p += n / Block * Block;
            n %= Block;
        }
        std::copy_n(p, n, _buffer.begin());
        _buffered = n;
    }

    /// Pads and returns the final state; the engine is spent afterwards.
    const State& finish() {
        const std::uint64_t bits = static_cast<std::uint64_t>(_total) * 8;
        _buffer[_buffered++] = 0x80;
        if (_buffered > Block - LengthBytes) {
            std::fill(_buffer.begin() + _buffered, _buffer.end(), 0);
            Compress(_state, _buffer.data(), 1);
            _buffered = 0;
        }
        std::fill(_buffer.begin() + _buffered, _buffer.end(), 0);
        // Only the low 64 bits of the bit count are ever non-zero here.
        for (std::size_t k = 0; k < 8; ++k) {
            const auto byte = static_cast<std::uint8_t>(bits >> (8 * k));
            if (LittleEndian)
                _buffer[Block - LengthBytes + k] = byte;
            else
                _buffer[Block - 1 - k] = byte;
        }
        Compress(_state, _buffer.data(), 1);
        return _state;
    }

private:
    State _state;
    std::array<std::uint8_t, Block> _buffer{};
    std::size_t _buffered = 0;
    std::size_t _total = 0;
};

using Md5Engine = BlockEngine<std::array<std::uint32_t, 4>, 64, 8, true, md5Blocks>;
using Sha1Engine = BlockEngine<std::array<std::uint32_t, 5>, 64, 8, false, sha1Blocks>;
using Sha256Engine = BlockEngine<Sha256State, 64, 8, false, sha256Blocks>;
using Sha512Engine = BlockEngine<Sha512State, 128, 16, false, sha512Blocks>;

/// Streaming digest of any of the six algorithms.
class Hasher {
public:
    explicit Hasher(Algorithm algorithm);
    void update(std::span<const std::uint8_t> data);
    /// The digest bytes; the hasher is spent afterwards.
    std::vector<std::uint8_t> finish();

private:
    Algorithm _algorithm;
    std::variant<Md5Engine, Sha1Engine, Sha256Engine, Sha512Engine> _engine;
};

std::vector<std::uint8_t> digest(Algorithm algorithm, std::span<const std::uint8_t> message);

/// SHA-256 framing from any initial state, emitting the first `words` state words.
std::vector<std::uint8_t> sha256Core(std::span<const std::uint8_t> message, const Sha256State& initial,
                                     std::size_t words);
/// SHA-512 framing from any initial state, emitting the first `length` bytes of the state.
std::vector<std::uint8_t> sha512Core(std::span<const std::uint8_t> message, const Sha512State& initial,
                                     std::size_t length);

}  // namespace programs::hashes::detail
