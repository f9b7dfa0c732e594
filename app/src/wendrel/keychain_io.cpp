#include <qt6keychain/keychain.h>
#include <qcoro/qcorosignal.h>

#include "wendrel/token_sealing.hpp"

namespace oskel {

namespace {

constexpr const char* kTokenKeyName = "session-token-key";

/// QtKeychain with its plain-text fallback off: without a secret store nothing is kept.
class KeychainSecretKeyStore final : public SecretKeyStore {
public:
    explicit KeychainSecretKeyStore(QString service) : _service(std::move(service)) {}

    QCoro::Task<SecretKeyLookup> readKey() override {
        auto* job = new QKeychain::ReadPasswordJob(_service);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(QLatin1String(kTokenKeyName));
        job->start();
        auto finishing = qCoro(job, &QKeychain::Job::finished);
        co_await std::move(finishing);
        SecretKeyLookup lookup;
        switch (job->error()) {
            case QKeychain::NoError:
                lookup.answered = true;
                lookup.key = job->binaryData();
                break;
            case QKeychain::EntryNotFound: lookup.answered = true; break;
            default: break;
        }
        job->deleteLater();
        co_return lookup;
    }

    QCoro::Task<bool> writeKey(QByteArray key) override {
        auto* job = new QKeychain::WritePasswordJob(_service);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(QLatin1String(kTokenKeyName));
        job->setBinaryData(key);
        job->start();
        auto finishing = qCoro(job, &QKeychain::Job::finished);
        co_await std::move(finishing);
        const bool kept = job->error() == QKeychain::NoError;
        job->deleteLater();
        co_return kept;
    }

private:
    QString _service;
};

}  // namespace

std::shared_ptr<SecretKeyStore> keychainSecretKeyStore(QString service) {
    return std::make_shared<KeychainSecretKeyStore>(std::move(service));
}

}  // namespace oskel
