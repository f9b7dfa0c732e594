// The loopback HTTP server and the secret store, loaded by the application at first use
// (wendrel/wendrel_io_module.hpp): nothing else of the application is linked in.

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <qt6keychain/keychain.h>

#include "wendrel/wendrel_io_module.hpp"

namespace oskel {

namespace {

class Server final : public QAbstractHttpServer, public LoopbackServer {
public:
    explicit Server(LoopbackHandler handler) : _handler(std::move(handler)) {}

    bool start() {
        _port = listen(QHostAddress(QHostAddress::LocalHost), 0);
        return _port != 0;
    }

    quint16 port() const override { return _port; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        LoopbackRequest given;
        given.get = request.method() == QHttpServerRequest::Method::Get;
        given.post = request.method() == QHttpServerRequest::Method::Post;
        given.path = request.url().path(QUrl::FullyEncoded).toUtf8();
        given.query = request.url().query(QUrl::FullyEncoded).toUtf8();
        given.body = request.body();
        const LoopbackReply reply = _handler(given);
        responder.write(reply.body, reply.type, static_cast<QHttpServerResponder::StatusCode>(reply.status));
        socket->flush();
        // The answer reaches the browser before the connection closes.
        if (reply.close) socket->disconnectFromHost();
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    LoopbackHandler _handler;
    quint16 _port = 0;
};

LoopbackServer* listenLoopback(LoopbackHandler handler) {
    auto* server = new Server(std::move(handler));
    if (server->start()) return server;
    delete server;
    return nullptr;
}

// QtKeychain with its plain-text fallback off: without a secret store nothing is kept.
void readSecret(const QString& service, const QString& key, std::function<void(KeychainAnswer)> done) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
        KeychainAnswer answer;
        switch (job->error()) {
            case QKeychain::NoError:
                answer.answered = true;
                answer.found = true;
                answer.data = job->binaryData();
                break;
            case QKeychain::EntryNotFound: answer.answered = true; break;
            default: break;
        }
        job->deleteLater();
        done(std::move(answer));
    });
    job->start();
}

void writeSecret(const QString& service, const QString& key, const QByteArray& data, std::function<void(bool)> done) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setBinaryData(data);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, done = std::move(done)] {
        const bool kept = job->error() == QKeychain::NoError;
        job->deleteLater();
        done(kept);
    });
    job->start();
}

const WendrelIoCalls kCalls{kWendrelIoVersion, &listenLoopback, &readSecret, &writeSecret};

}  // namespace

}  // namespace oskel

extern "C" Q_DECL_EXPORT const oskel::WendrelIoCalls* oskel_wendrel_io() { return &oskel::kCalls; }
