/*
 * Keeps one secret key per service name in the desktop's secret store, turning the I/O module's
 * callback-style calls into coroutines. Reading and writing follow the same path: fetch the
 * module's calls, start the request with a callback that fills a wait object, suspend until that
 * object signals, then turn what it holds into the result. When the module cannot be loaded, a
 * warning is logged and the caller gets an empty lookup or false, not an exception.
 */
#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "wendrel/token_sealing.hpp"
#include "wendrel/wendrel_io_module.hpp"

namespace oskel {

namespace {

// Reading and writing must use the same name; changing it would leave a key stored earlier
// unfound.
constexpr const char* kTokenKeyName = "session-token-key";

/// The module's secret-store calls, awaited through a signal of the interface thread.
class SecretWait final : public QObject {
    Q_OBJECT
public:
    bool over = false;
    KeychainAnswer answer;
    bool kept = false;

    void finish() {
        // Set before the signal, so an answer that arrives before anyone listens is still noticed
        // by waitFor.
        over = true;
        emit finished();
    }

signals:
    void finished();
};

QCoro::Task<void> waitFor(SecretWait& wait) {
    // The callback may already have run inside the module call. Its signal is then past, and
    // waiting for it would never end.
    if (wait.over) co_return;
    auto finishing = qCoro(&wait, &SecretWait::finished);
    co_await std::move(finishing);
}

const WendrelIoCalls* secretCalls() {
    const WendrelIoCalls* io = wendrelIo();
    if (!io) qWarning("Oskel: the secret store cannot be reached: %s", qPrintable(wendrelIoLoadError()));
    return io;
}

/// The desktop's secret store with its plain-text fallback off: without one nothing is kept.
class KeychainSecretKeyStore final : public SecretKeyStore {
public:
    explicit KeychainSecretKeyStore(QString service) : _service(std::move(service)) {}

    QCoro::Task<SecretKeyLookup> readKey() override {
        const WendrelIoCalls* io = secretCalls();
        if (!io) co_return SecretKeyLookup{};
        auto wait = std::make_unique<SecretWait>();
        // The guard turns null when the wait object is destroyed, as happens if the coroutine is
        // dropped while suspended; a late answer then finds nothing to write to.
        QPointer<SecretWait> waiting(wait.get());
        io->readSecret(_service, QLatin1String(kTokenKeyName), [waiting](KeychainAnswer answer) {
            if (!waiting) return;
            waiting->answer = std::move(answer);
            waiting->finish();
        });
        co_await waitFor(*wait);
        SecretKeyLookup lookup;
        // Kept apart from found, so a store that answered without a key can be told from one that
        // did not answer.
        lookup.answered = wait->answer.answered;
        if (wait->answer.found) lookup.key = wait->answer.data;
        co_return lookup;
    }

    QCoro::Task<bool> writeKey(QByteArray key) override {
        const WendrelIoCalls* io = secretCalls();
        if (!io) co_return false;
        auto wait = std::make_unique<SecretWait>();
        QPointer<SecretWait> waiting(wait.get());
        io->writeSecret(_service, QLatin1String(kTokenKeyName), key, [waiting](bool kept) {
            if (!waiting) return;
            waiting->kept = kept;
            waiting->finish();
        });
        co_await waitFor(*wait);
        // False covers both a refused write and, above, a module that did not load.
        co_return wait->kept;
    }

private:
    QString _service;
};

}  // namespace

std::shared_ptr<SecretKeyStore> keychainSecretKeyStore(QString service) {
    return std::make_shared<KeychainSecretKeyStore>(std::move(service));
}

}  // namespace oskel

#include "keychain_io.moc"
