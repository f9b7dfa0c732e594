#pragma once

// The few calls of OpenSSL's libcrypto that seal session tokens, loaded the first time a token is
// sealed or unsealed instead of with the application: most starts never seal anything, and the
// library is large to load.

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace oskel {

/// The loaded calls, named as the library names them.
struct CryptoLibrary {
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
    decltype(&::RAND_bytes) RAND_bytes;
};

/// The library, loaded on the first call (from any thread); throws std::runtime_error when it
/// cannot be loaded or lacks one of the calls.
const CryptoLibrary& cryptoLibrary();

/// Whether the library has been loaded by this process (by `cryptoLibrary` or otherwise).
bool cryptoLibraryLoaded();

}  // namespace oskel
