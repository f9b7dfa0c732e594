/*
 * Maps an algorithm choice to a block engine and an initial state, feeds bytes through it and
 * serialises the final state words as the digest. Hasher keeps the algorithm beside the engine
 * variant, since SHA-224 and SHA-256 share one engine type, as do SHA-384 and SHA-512, and differ
 * in initial state and output length. Calls run construct, update any number of times, then finish
 * once. The two core functions skip the algorithm choice and take the initial state from the
 * caller.
 */
#include "hashes/digest.hpp"

namespace programs::hashes::detail {

namespace {

constexpr std::array<std::uint32_t, 4> kMd5Initial{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
constexpr std::array<std::uint32_t, 5> kSha1Initial{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                                    0xc3d2e1f0};

// Takes byte i from word i / width. For 32-bit big-endian words, i = 5 gives word 1, k = 1 and
// shift 16, its second-highest byte; little-endian gives shift 8. The caller must keep bytes
// within N * width, as the index is not checked here.
template <typename Word, std::size_t N>
void emitWords(std::vector<std::uint8_t>& out, const std::array<Word, N>& state, std::size_t bytes,
               bool littleEndian) {
    constexpr std::size_t width = sizeof(Word);
    for (std::size_t i = 0; i < bytes; ++i) {
        const Word word = state[i / width];
        const std::size_t k = i % width;
        const std::size_t shift = 8 * (littleEndian ? k : width - 1 - k);
        out.push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

// Each return wraps its engine in the variant, because decltype(auto) needs the same type from
// every return.
decltype(auto) engineFor(Algorithm algorithm) {
    using Engine = std::variant<Md5Engine, Sha1Engine, Sha256Engine, Sha512Engine>;
    switch (algorithm) {
    case Algorithm::md5: return Engine(Md5Engine(kMd5Initial));
    case Algorithm::sha1: return Engine(Sha1Engine(kSha1Initial));
    case Algorithm::sha224: return Engine(Sha256Engine(kSha224Initial));
    case Algorithm::sha256: return Engine(Sha256Engine(kSha256Initial));
    case Algorithm::sha384: return Engine(Sha512Engine(kSha384Initial));
    case Algorithm::sha512: break;
    }
    return Engine(Sha512Engine(kSha512Initial));
}

}  // namespace

std::size_t digestLength(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::md5: return 16;
    case Algorithm::sha1: return 20;
    case Algorithm::sha224: return 28;
    case Algorithm::sha256: return 32;
    case Algorithm::sha384: return 48;
    case Algorithm::sha512: break;
    }
    return 64;
}

std::size_t blockSize(Algorithm algorithm) {
    return algorithm == Algorithm::sha384 || algorithm == Algorithm::sha512 ? 128 : 64;
}

Hasher::Hasher(Algorithm algorithm) : _algorithm(algorithm), _engine(engineFor(algorithm)) {}

void Hasher::update(std::span<const std::uint8_t> data) {
    std::visit([&](auto& engine) { engine.update(data); }, _engine);
}

std::vector<std::uint8_t> Hasher::finish() {
    std::vector<std::uint8_t> out;
    // This length does the truncation: SHA-224 emits 28 bytes, so the eighth state word is left
    // out.
    const std::size_t length = digestLength(_algorithm);
    out.reserve(length);
    const bool littleEndian = _algorithm == Algorithm::md5;
    std::visit([&](auto& engine) { emitWords(out, engine.finish(), length, littleEndian); }, _engine);
    return out;
}

std::vector<std::uint8_t> digest(Algorithm algorithm, std::span<const std::uint8_t> message) {
    Hasher hasher(algorithm);
    hasher.update(message);
    return hasher.finish();
}

std::vector<std::uint8_t> sha256Core(std::span<const std::uint8_t> message, const Sha256State& initial,
                                     std::size_t words) {
    Sha256Engine engine(initial);
    engine.update(message);
    std::vector<std::uint8_t> out;
    // The clamp to 8 words keeps emitWords inside the state; 3 words give 12 bytes.
    emitWords(out, engine.finish(), 4 * std::min<std::size_t>(words, 8), false);
    return out;
}

std::vector<std::uint8_t> sha512Core(std::span<const std::uint8_t> message, const Sha512State& initial,
                                     std::size_t length) {
    Sha512Engine engine(initial);
    engine.update(message);
    std::vector<std::uint8_t> out;
    // The length counts bytes, so it may end inside a word: 10 emits the first word and the top
    // two bytes of the second.
    emitWords(out, engine.finish(), std::min<std::size_t>(length, 64), false);
    return out;
}

}  // namespace programs::hashes::detail
