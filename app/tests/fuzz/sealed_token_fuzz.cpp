// The sealed session token: any bytes unseal to a token or to none, never a failure; bytes that
// unseal are exactly what sealing that token under the same nonce gives; a token sealed from the
// input unseals to itself, and not after any one byte of it is changed or under another key.
//
// Input: the first byte picks the byte to change; the rest is both the sealed bytes tried and
// (its first 12 bytes) the nonce and (the rest) the token sealed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wendrel/token_sealing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oskel;
    if (size == 0) return 0;
    static const QByteArray key(kTokenKeyBytes, '\x5a');
    static const QByteArray otherKey(kTokenKeyBytes, '\x5b');
    const hollet::Bytes given(data + 1, data + size);

    constexpr std::size_t kNonce = 12;
    if (const std::optional<std::string> token = detail::unsealWithKey(key, given)) {
        const QByteArray nonce(reinterpret_cast<const char*>(given.data() + 1), kNonce);
        if (detail::sealWithKey(key, nonce, *token) != given) std::abort();
    }
    if (given.size() < kNonce) return 0;
    const QByteArray nonce(reinterpret_cast<const char*>(given.data()), kNonce);
    const std::string token(given.begin() + kNonce, given.end());
    hollet::Bytes sealed = detail::sealWithKey(key, nonce, token);
    if (detail::unsealWithKey(key, sealed) != token) std::abort();
    if (detail::unsealWithKey(otherKey, sealed)) std::abort();
    sealed[data[0] % sealed.size()] ^= static_cast<std::uint8_t>(1u << (data[0] % 8));
    if (detail::unsealWithKey(key, sealed)) std::abort();
    return 0;
}
