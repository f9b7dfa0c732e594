// Throughput of each digest on 1 MiB and 64-byte messages, ours beside OpenSSL's (through the
// test oracle, so both sides return a fresh vector).
// Run with OPENSSL_ia32cap=":~0x20000000" to compare against OpenSSL without the SHA extensions;
// portableSha256 is our SHA-256 without them.

#include <benchmark/benchmark.h>

#include <vector>

#include "hashes/digest.hpp"
#include "hashes/oracle.hpp"
#include "hashes/mac.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/hashes/sha256.hpp"

namespace {

using programs::hashes::detail::Algorithm;

// A fixed non-zero seed makes the bytes repeatable, and a shorter message is a prefix of a longer
// one. Zero would make the xorshift produce only zeros.
std::vector<std::uint8_t> input(std::size_t length) {
    std::vector<std::uint8_t> out(length);
    std::uint32_t x = 2463534242u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

void ours(benchmark::State& state, Algorithm algorithm) {
    // The message is built before the timed loop, so only the digest is measured.
    const auto message = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::hashes::detail::digest(algorithm, message));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void openssl(benchmark::State& state, Algorithm algorithm) {
    const auto message = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(hashes_test::opensslDigest(algorithm, message));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The application's paths: the plain native function and a program request over a byte array.
void nativeSha256(benchmark::State& state) {
    const auto message = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(programs::hashes::sha256(message));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The portable rounds alone, for processors without the SHA instructions.
void portableSha256(benchmark::State& state) {
    const auto message = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The rounds update the state in place, so each iteration starts again from the initial
        // values.
        auto s = programs::hashes::detail::kSha256Initial;
        // Only whole blocks are processed, with no padding. A 64-byte message is one block here,
        // while a complete SHA-256 needs a second one for padding and length. Sizes must be
        // multiples of 64, or the tail is skipped but still counted as processed.
        programs::hashes::detail::sha256BlocksPortable(s, message.data(), message.size() / 64);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void probeSha256(benchmark::State& state) {
    using programs::Value;
    // The request is a list of operation, algorithm and a list of arguments. It is built once
    // before timing, so filling the message is not measured.
    const Value request = Value::list({Value::text("digest"), Value::text("sha256"),
                                       Value::list({Value::bytes(input(static_cast<std::size_t>(state.range(0))))})});
    for (auto _ : state) benchmark::DoNotOptimize(programs::hashes::f_hs_probe(request));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void pbkdf2(benchmark::State& state) {
    // Both calls start from the same seed, so password and salt hold the same 16 bytes; that does
    // not change the amount of work.
    const auto password = input(16), salt = input(16);
    for (auto _ : state)
        benchmark::DoNotOptimize(programs::hashes::detail::pbkdf2Sha256(password, salt, 10000, 32));
}

void opensslPbkdf2(benchmark::State& state) {
    const auto password = input(16), salt = input(16);
    for (auto _ : state) benchmark::DoNotOptimize(hashes_test::opensslPbkdf2(password, salt, 10000, 32));
}

// The 64-bit type matches what Arg takes and keeps products such as 32 * kMiB in 64 bits.
constexpr std::int64_t kMiB = 1 << 20;

// The name serves both as the report label and as the Algorithm enumerator, so it must match one
// exactly. The last line has no semicolon because each use supplies it.
#define OSKEL_DIGEST_BENCH(name)                                                            \
    BENCHMARK_CAPTURE(ours, name, Algorithm::name)->Arg(64)->Arg(kMiB);                     \
    BENCHMARK_CAPTURE(openssl, name, Algorithm::name)->Arg(64)->Arg(kMiB)

OSKEL_DIGEST_BENCH(md5);
OSKEL_DIGEST_BENCH(sha1);
OSKEL_DIGEST_BENCH(sha224);
OSKEL_DIGEST_BENCH(sha256);
OSKEL_DIGEST_BENCH(sha384);
OSKEL_DIGEST_BENCH(sha512);
BENCHMARK(portableSha256)->Arg(64)->Arg(kMiB);
// The plain function and the program request run at the same 32 MiB, so the difference between
// them shows what the request path adds.
BENCHMARK(nativeSha256)->Arg(32 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(probeSha256)->Arg(32 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(pbkdf2)->Unit(benchmark::kMillisecond);
BENCHMARK(opensslPbkdf2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
