/*
 * Supplies reference results from OpenSSL for the digest, HMAC and PBKDF2 tests, together with the
 * hex and random data they need. The OpenSSL wrappers choose the digest from the same Algorithm
 * values as the tested code, except PBKDF2, which is fixed to SHA-256. They turn a failed library
 * call into an exception, so a test cannot go on to compare with an unfilled buffer. Nothing is
 * kept between calls, so the order of calls does not matter.
 */
#include "oracle.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <stdexcept>

namespace hashes_test {

namespace {

const EVP_MD* evp(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::md5: return EVP_md5();
    case Algorithm::sha1: return EVP_sha1();
    case Algorithm::sha224: return EVP_sha224();
    case Algorithm::sha256: return EVP_sha256();
    case Algorithm::sha384: return EVP_sha384();
    // SHA-512 leaves the switch for the final return, which gives the function a result on every
    // path.
    case Algorithm::sha512: break;
    }
    return EVP_sha512();
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        // The high four bits come first, so 0xAF becomes "af".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

ByteVector unhex(std::string_view text) {
    // Two digits make one octet, so an odd count cannot be split; empty text gives an empty
    // vector.
    if (text.size() % 2) throw std::invalid_argument("odd hex");
    ByteVector out;
    for (std::size_t i = 0; i < text.size(); i += 2) out.push_back(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return out;
}

ByteVector ascii(std::string_view text) { return ByteVector(text.begin(), text.end()); }

ByteVector randomBytes(std::size_t length, std::uint32_t seed) {
    // The standard fixes the output of mt19937, so a seed gives the same octets on every platform.
    // With equal seeds, a shorter result is a prefix of a longer one.
    std::mt19937 generator(seed);
    ByteVector out(length);
    for (auto& b : out) b = static_cast<std::uint8_t>(generator());
    return out;
}

ByteVector opensslDigest(Algorithm algorithm, std::span<const std::uint8_t> message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(message.data(), message.size(), out, &length, evp(algorithm), nullptr))
        throw std::runtime_error("EVP_Digest failed");
    return ByteVector(out, out + length);
}

ByteVector opensslHmac(Algorithm algorithm, std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    static const unsigned char none = 0;
    // An empty span may hold a null pointer, so an empty key is passed as the address of a real
    // octet with length 0.
    if (!HMAC(evp(algorithm), key.empty() ? &none : key.data(), static_cast<int>(key.size()), message.data(),
              message.size(), out, &length))
        throw std::runtime_error("HMAC failed");
    return ByteVector(out, out + length);
}

ByteVector opensslPbkdf2(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, int iterations,
                         std::size_t length) {
    ByteVector out(length);
    // OpenSSL takes these lengths as int, so they must fit that type. The output vector already
    // has its full size, because the call writes straight into it.
    if (!PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                           salt.data(), static_cast<int>(salt.size()), iterations, EVP_sha256(),
                           static_cast<int>(length), out.data()))
        throw std::runtime_error("PKCS5_PBKDF2_HMAC failed");
    return out;
}

}  // namespace hashes_test
