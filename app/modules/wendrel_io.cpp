// The HTTP client, the loopback HTTP server and the secret store, loaded by the application at first
// use (wendrel/wendrel_io_module.hpp): nothing else of the application is linked in.

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <qt6keychain/keychain.h>

#include <memory>
#include <set>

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

struct CappedBody {
    explicit CappedBody(qint64 cap) : cap(cap) {}
    qint64 cap;
    QByteArray bytes;
    bool tooLarge = false;
};

void refuseBody(QNetworkReply* reply, CappedBody& body) {
    body.tooLarge = true;
    body.bytes.clear();
    reply->abort();
}

void drain(QNetworkReply* reply, CappedBody& body) {
    if (body.tooLarge) return;
    if (body.bytes.size() + reply->bytesAvailable() > body.cap) return refuseBody(reply, body);
    body.bytes += reply->readAll();
}

// Why the reply did not arrive whole, or none when it did. A failure status is an answer, not a
// failed transfer: the error the client derives from it passes, as does a redirect it refused.
std::optional<QString> transferFailure(QNetworkReply* reply, const QByteArray& body) {
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return reply->errorString();
    const bool refusedRedirect =
        error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError;
    const bool fromStatus = status.toInt() >= 400 && error >= QNetworkReply::ContentAccessDenied;
    if (error != QNetworkReply::NoError && !refusedRedirect && !fromStatus) return reply->errorString();
    // The body is read as it came on the wire, packed or not: the announced length counts it.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && body.size() < length.toLongLong()) {
        return QStringLiteral("The reply ended after %1 of %2 bytes.").arg(body.size()).arg(length.toLongLong());
    }
    return std::nullopt;
}

// The clients of the requests in flight; touched on the interface thread only.
std::set<QNetworkAccessManager*>& liveClients() {
    static std::set<QNetworkAccessManager*> clients;
    return clients;
}

HttpAnswer answerOf(QNetworkReply* reply, CappedBody& received) {
    drain(reply, received);
    HttpAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) answer.status = status.toInt();
    answer.tooLarge = received.tooLarge;
    if (answer.tooLarge) return answer;
    // Nothing of a reply that did not arrive whole is kept.
    answer.failure = transferFailure(reply, received.bytes);
    if (answer.failure) return answer;
    answer.contentEncoding = reply->rawHeader("content-encoding");
    answer.body = std::move(received.bytes);
    return answer;
}

void exchange(HttpExchange request, std::function<void(HttpAnswer)> done) {
    QNetworkRequest sent(request.url);
    if (request.sameOriginRedirects)
        sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : request.rawHeaders) sent.setRawHeader(name, value);
    if (!request.contentType.isEmpty()) sent.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    auto* client = new QNetworkAccessManager;
    liveClients().insert(client);
    QNetworkReply* reply = request.body ? client->sendCustomRequest(sent, request.method, *request.body)
                                        : client->sendCustomRequest(sent, request.method);
    const auto received = std::make_shared<CappedBody>(request.cap);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, received] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!received->tooLarge && length.isValid() && length.toLongLong() > received->cap) refuseBody(reply, *received);
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, received] { drain(reply, *received); });
    // The client and its reply are deleted later, from the event loop, never while one of their
    // signals runs; the caller hears once the client is no longer counted.
    const auto ended = [client, reply, received, done = std::move(done)] {
        if (!liveClients().erase(client)) return;
        HttpAnswer answer = answerOf(reply, *received);
        client->deleteLater();
        done(std::move(answer));
    };
    QObject::connect(reply, &QNetworkReply::finished, client, ended);
    // A reply that ended before it was watched is taken from the event loop, as a signal would be.
    if (reply->isFinished()) QMetaObject::invokeMethod(client, ended, Qt::QueuedConnection);
}

void abortExchanges() {
    // Copied first: an abort ends its request, which leaves the set.
    const std::set<QNetworkAccessManager*> clients = liveClients();
    for (QNetworkAccessManager* client : clients) {
        if (!liveClients().count(client)) continue;
        for (QNetworkReply* reply : client->findChildren<QNetworkReply*>()) reply->abort();
    }
}

const WendrelIoCalls kCalls{kWendrelIoVersion, &listenLoopback, &readSecret, &writeSecret, &exchange, &abortExchanges};

}  // namespace

}  // namespace oskel

extern "C" Q_DECL_EXPORT const oskel::WendrelIoCalls* oskel_wendrel_io() { return &oskel::kCalls; }
