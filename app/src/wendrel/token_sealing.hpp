#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>
#include <hollet_store/value/value.hpp>
#include <qcoro/qcorotask.h>

namespace oskel {

/// Length of the per-user sealing key (AES-256).
inline constexpr int kTokenKeyBytes = 32;

/// What the platform's per-user secret store said about the sealing key.
struct SecretKeyLookup {
    bool answered = false;            ///< false: no secret store answered
    std::optional<QByteArray> key;    ///< the stored key, when there is one
};

/// The platform's per-user secret store, holding the one key that seals session tokens.
class SecretKeyStore {
public:
    virtual ~SecretKeyStore() = default;
    virtual QCoro::Task<SecretKeyLookup> readKey() = 0;
    /// False when no secret store took the key.
    virtual QCoro::Task<bool> writeKey(QByteArray key) = 0;
};

/// The desktop's secret store through QtKeychain (the secret service on Linux).
std::shared_ptr<SecretKeyStore> keychainSecretKeyStore(QString service = QStringLiteral("Oskel"));

/// Seals session tokens with AES-256-GCM under a per-user key from a secret store, so that only
/// the same user (with the same store) can read them back. The key is made on first use.
class TokenSealer {
public:
    explicit TokenSealer(std::shared_ptr<SecretKeyStore> keys) : _keys(std::move(keys)) {}

    /// The sealed token (format byte, 12-byte nonce, ciphertext, 16-byte tag); none when no
    /// secret store answers or it refuses a new key.
    QCoro::Task<std::optional<hollet::Bytes>> seal(std::string token);
    /// The token; none when the bytes cannot be unsealed (other key, damaged, no store).
    QCoro::Task<std::optional<std::string>> unseal(hollet::Bytes sealed);

private:
    QCoro::Task<std::optional<QByteArray>> key(bool create);

    std::shared_ptr<SecretKeyStore> _keys;
};

namespace detail {
/// The AES-256-GCM steps themselves, over a given key and nonce.
hollet::Bytes sealWithKey(const QByteArray& key, const QByteArray& nonce, const std::string& plain);
std::optional<std::string> unsealWithKey(const QByteArray& key, const hollet::Bytes& sealed);
}  // namespace detail

}  // namespace oskel
