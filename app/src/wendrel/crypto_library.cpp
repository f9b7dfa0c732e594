/*
 * Loads libcrypto at run time and hands out a table of its functions. The first cryptoLibrary call
 * runs load, which opens the library and fills the table through resolve; one missing name fails
 * the whole load.
 */
#include "wendrel/crypto_library.hpp"

#include <QLibrary>

#include <openssl/opensslv.h>

#include <stdexcept>
#include <string>

namespace oskel {

namespace {

// The library of the major version the headers describe (libcrypto.so.3).
QLibrary& library() {
    // One QLibrary object serves loading, lookup and the isLoaded query. Nothing here unloads it,
    // so the resolved pointers stay usable.
    static QLibrary crypto(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR);
    return crypto;
}

template <class Call>
void resolve(Call& call, const char* name) {
    // The type comes from the field passed in and the cast checks nothing, so the name must be
    // that of the same function.
    call = reinterpret_cast<Call>(library().resolve(name));
    if (!call) throw std::runtime_error(std::string("the cryptography library lacks ") + name);
}

CryptoLibrary load() {
    if (!library().load())
        throw std::runtime_error("the cryptography library could not be loaded: " +
                                 library().errorString().toStdString());
    CryptoLibrary c{};
    resolve(c.EVP_CIPHER_CTX_new, "EVP_CIPHER_CTX_new");
    resolve(c.EVP_CIPHER_CTX_free, "EVP_CIPHER_CTX_free");
    resolve(c.EVP_CIPHER_CTX_ctrl, "EVP_CIPHER_CTX_ctrl");
    resolve(c.EVP_aes_256_gcm, "EVP_aes_256_gcm");
    resolve(c.EVP_EncryptInit_ex, "EVP_EncryptInit_ex");
    resolve(c.EVP_EncryptUpdate, "EVP_EncryptUpdate");
    resolve(c.EVP_EncryptFinal_ex, "EVP_EncryptFinal_ex");
    resolve(c.EVP_DecryptInit_ex, "EVP_DecryptInit_ex");
    resolve(c.EVP_DecryptUpdate, "EVP_DecryptUpdate");
    resolve(c.EVP_DecryptFinal_ex, "EVP_DecryptFinal_ex");
    resolve(c.RAND_bytes, "RAND_bytes");
    return c;
}

}  // namespace

const CryptoLibrary& cryptoLibrary() {
    // A failed load throws out of the initialiser, so the next call tries again.
    static const CryptoLibrary loaded = load();
    return loaded;
}

// Asking does not trigger a load.
bool cryptoLibraryLoaded() { return library().isLoaded(); }

}  // namespace oskel
