/*
 * Seals and unseals session tokens with AES-256-GCM, using OpenSSL functions reached through a
 * loaded library table. The sealer first gets the key from the secret store, then passes it to the
 * two key-level functions, which do the cipher work and share one byte layout. Sealing may create
 * and store a key, while unsealing only uses one already there. A missing store, key or random
 * source gives none; a cipher failure raises when sealing and gives none when unsealing.
 */
#include "wendrel/token_sealing.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "wendrel/crypto_library.hpp"

namespace oskel {

namespace {

// Written as the first byte, checked before unsealing and covered by the tag. With another value
// here, tokens already stored would no longer unseal.
constexpr std::uint8_t kSealFormat = 1;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&::EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    const CryptoLibrary& c = cryptoLibrary();
    // The context is owned together with the library's own free function, so it is released on
    // every return and exception.
    CipherContext context(c.EVP_CIPHER_CTX_new(), c.EVP_CIPHER_CTX_free);
    if (!context) throw std::bad_alloc();
    return context;
}

const unsigned char* bytesOf(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

std::optional<QByteArray> randomBytes(int count) {
    QByteArray data(count, '\0');
    // Anything but 1 means the buffer cannot be relied on as random; giving none keeps the zero
    // fill from being used as a key or nonce.
    if (cryptoLibrary().RAND_bytes(reinterpret_cast<unsigned char*>(data.data()), count) != 1) return std::nullopt;
    return data;
}

}  // namespace

namespace detail {

hollet::Bytes sealWithKey(const QByteArray& key, const QByteArray& nonce, const std::string& plain) {
    const CipherContext context = newContext();
    const CryptoLibrary& c = cryptoLibrary();
    if (key.size() != kTokenKeyBytes || nonce.size() != kNonceBytes) throw std::invalid_argument("bad sealing key or nonce");
    // The ciphertext starts after the format byte and nonce, at 13, and is as long as the token. A
    // 40-byte token gives 13 + 40 + 16 = 69 bytes, with the tag at offset 53.
    const std::size_t head = 1 + kNonceBytes;
    hollet::Bytes out(head + plain.size() + kTagBytes);
    out[0] = kSealFormat;
    std::memcpy(out.data() + 1, nonce.constData(), kNonceBytes);
    int length = 0, finalLength = 0;
    // The chain stops at the first failure, and its order matters: the cipher is chosen before the
    // nonce length, and the length before key and nonce. The update with a null output adds
    // authenticated data, which must precede the text. The tag can be fetched only after the final
    // step.
    const bool ok =
        c.EVP_EncryptInit_ex(context.get(), c.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        c.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        c.EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) == 1 &&
        // The format byte is authenticated with the token.
        c.EVP_EncryptUpdate(context.get(), nullptr, &length, out.data(), 1) == 1 &&
        c.EVP_EncryptUpdate(context.get(), out.data() + head, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
        c.EVP_EncryptFinal_ex(context.get(), out.data() + head + length, &finalLength) == 1 &&
        c.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + head + plain.size()) == 1;
    if (!ok) throw std::runtime_error("sealing the session token failed");
    return out;
}

std::optional<std::string> unsealWithKey(const QByteArray& key, const hollet::Bytes& sealed) {
    if (key.size() != kTokenKeyBytes) return std::nullopt;
    // 29 bytes is the least a sealed token can have: 1 + 12 + 16 around an empty text. This check
    // also keeps the subtraction below from wrapping; 69 bytes leave 40 of ciphertext.
    if (sealed.size() < std::size_t{1 + kNonceBytes + kTagBytes} || sealed[0] != kSealFormat) return std::nullopt;
    const std::size_t cipherLength = sealed.size() - 1 - kNonceBytes - kTagBytes;
    const unsigned char* nonce = sealed.data() + 1;
    const unsigned char* cipher = nonce + kNonceBytes;
    std::string plain(cipherLength, '\0');
    std::uint8_t tag[kTagBytes];
    // Copied because the control call takes a non-const pointer, while `sealed` is const.
    std::copy(cipher + cipherLength, cipher + cipherLength + kTagBytes, tag);
    const CipherContext context = newContext();
    const CryptoLibrary& c = cryptoLibrary();
    int length = 0, finalLength = 0;
    // Mirrors the sealing steps, with the same format byte as authenticated data. The expected tag
    // must be set before the final call, since that call compares it and fails for a wrong key or
    // altered bytes.
    const bool ok =
        c.EVP_DecryptInit_ex(context.get(), c.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        c.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        c.EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), nonce) == 1 &&
        c.EVP_DecryptUpdate(context.get(), nullptr, &length, sealed.data(), 1) == 1 &&
        c.EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, cipher,
                          static_cast<int>(cipherLength)) == 1 &&
        c.EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
        c.EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) == 1;
    // By now `plain` may hold decrypted but unauthenticated bytes, so it is given out only when
    // the tag matched.
    if (!ok) return std::nullopt;
    return plain;
}

}  // namespace detail

QCoro::Task<std::optional<QByteArray>> TokenSealer::key(bool create) {
    auto reading = _keys->readKey();
    const SecretKeyLookup lookup = co_await std::move(reading);
    // No answer is not the same as no key: creating one here could replace a stored key that is
    // merely out of reach, and tokens sealed under it would be lost.
    if (!lookup.answered) co_return std::nullopt;
    if (lookup.key && lookup.key->size() == kTokenKeyBytes) {
        std::optional<QByteArray> found = lookup.key;
        co_return found;
    }
    // A key of the wrong length is not ours to keep using; it is replaced only when sealing.
    if (!create) co_return std::nullopt;
    std::optional<QByteArray> fresh = randomBytes(kTokenKeyBytes);
    if (!fresh) co_return std::nullopt;
    auto writing = _keys->writeKey(*fresh);
    const bool kept = co_await std::move(writing);
    // A key the store did not keep must not be used: a token sealed under it could not be opened
    // after a restart.
    if (!kept) co_return std::nullopt;
    co_return fresh;
}

QCoro::Task<std::optional<hollet::Bytes>> TokenSealer::seal(std::string token) {
    auto finding = key(true);
    const std::optional<QByteArray> sealingKey = co_await std::move(finding);
    if (!sealingKey) co_return std::nullopt;
    // Each sealing draws a new nonce, because the key is reused and GCM loses its protection when
    // a nonce repeats under one key.
    const std::optional<QByteArray> nonce = randomBytes(kNonceBytes);
    if (!nonce) co_return std::nullopt;
    std::optional<hollet::Bytes> sealed = detail::sealWithKey(*sealingKey, *nonce, token);
    co_return sealed;
}

QCoro::Task<std::optional<std::string>> TokenSealer::unseal(hollet::Bytes sealed) {
    // Asks without creating: a fresh key could not open bytes sealed under an earlier one.
    auto finding = key(false);
    const std::optional<QByteArray> sealingKey = co_await std::move(finding);
    if (!sealingKey) co_return std::nullopt;
    std::optional<std::string> token = detail::unsealWithKey(*sealingKey, sealed);
    co_return token;
}

}  // namespace oskel
