/*
 * Times SHA-256 over generated buffers in three ways: the library's own entry point, its portable
 * block function called directly, and OpenSSL's one-shot digest. Each benchmark fills its buffer
 * before the timed loop and reports throughput from the size argument, so rows of equal size can
 * be compared.
 */
#include "hollet_store/sha256/sha256.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

std::vector<std::uint8_t> input(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    // The cast keeps the value modulo 256, giving 7, 138, 13 and so on, the same on each run.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return data;
}

void BM_Sha256Hollet(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(hollet::sha256(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    // The label records which engine produced the timing, since figures from different engines are
    // not comparable.
    switch (hollet::detail::sha256Engine()) {
    case hollet::detail::Sha256Engine::ShaExtensions: state.SetLabel("sha-extensions"); break;
    case hollet::detail::Sha256Engine::PortableBmi2: state.SetLabel("portable-bmi2"); break;
    case hollet::detail::Sha256Engine::Portable: state.SetLabel("portable"); break;
    }
}

void BM_Sha256HolletPortable(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    std::uint32_t s[8] = {};
    for (auto _ : state) {
        // Takes a count of 64-byte blocks, 256 for 16384 bytes. The state starts at zero and
        // carries over between iterations, so this measures block work and yields no digest.
        hollet::detail::sha256BlocksPortable(s, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Sha256OpenSsl(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[32];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_Sha256Hollet)->Arg(64)->Arg(1024)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Sha256HolletPortable)->Arg(16384)->Arg(1 << 20);
BENCHMARK(BM_Sha256OpenSsl)->Arg(64)->Arg(1024)->Arg(16384)->Arg(1 << 20);
