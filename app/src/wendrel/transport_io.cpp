#include "wendrel/transport_io.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <qcoro/qcoronetworkreply.h>

#include "wendrel/wendrel_exception.hpp"

namespace oskel {
namespace {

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

// Plain function: the slots must not capture a coroutine's parameters.
void watch(QNetworkReply* reply, const std::shared_ptr<CappedBody>& body) {
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, body] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!body->tooLarge && length.isValid() && length.toLongLong() > body->cap) refuseBody(reply, *body);
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, body] { drain(reply, *body); });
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
    // The announced length counts the bytes on the wire; an unpacked body has its own length.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && !reply->hasRawHeader("content-encoding") && body.size() < length.toLongLong()) {
        return QStringLiteral("The reply ended after %1 of %2 bytes.").arg(body.size()).arg(length.toLongLong());
    }
    return std::nullopt;
}

// The reply's signals resume the waiting coroutine inside their emission: the client and its reply
// are deleted later, from the event loop, never while one of their signals runs.
std::atomic<int> inFlight{0};
// The clients of the requests in flight; touched on the interface thread only.
std::set<QNetworkAccessManager*> liveClients;

struct DeleteLater {
    QNetworkAccessManager* client;
    ~DeleteLater() {
        liveClients.erase(client);
        client->deleteLater();
        inFlight.fetch_sub(1, std::memory_order_relaxed);
    }
};

}  // namespace

int wendrelExchangesInFlight() { return inFlight.load(std::memory_order_relaxed); }

void endWendrelExchanges(std::chrono::milliseconds limit) {
    // Copied first: an abort resumes its request's coroutine, which leaves the set.
    const std::set<QNetworkAccessManager*> clients = liveClients;
    for (QNetworkAccessManager* client : clients) {
        if (!liveClients.count(client)) continue;
        for (QNetworkReply* reply : client->findChildren<QNetworkReply*>()) reply->abort();
    }
    QElapsedTimer waited;
    waited.start();
    while (wendrelExchangesInFlight() > 0 && waited.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<WendrelResponse> exchangeWendrelRequest(QNetworkRequest request, QByteArray method,
                                                    std::optional<QByteArray> body, qint64 cap,
                                                    std::string tooLargeMessage) {
    // A compressed body is measured by the cap as it unpacks, so that a body unpacking past it is
    // refused as too large; the client's own ratio check would end it as a bare decoding failure.
    request.setDecompressedSafetyCheckThreshold(-1);
    auto* manager = new QNetworkAccessManager;
    inFlight.fetch_add(1, std::memory_order_relaxed);
    liveClients.insert(manager);
    const DeleteLater release{manager};
    QNetworkReply* reply = body ? manager->sendCustomRequest(request, method, *body)
                                : manager->sendCustomRequest(request, method);
    const auto received = std::make_shared<CappedBody>(cap);
    watch(reply, received);
    if (!reply->isFinished()) {
        auto waiting = qCoro(*reply);
        auto finished = waiting.waitForFinished();
        co_await std::move(finished);
    }
    drain(reply, *received);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> statusCode = status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
    if (received->tooLarge) throw WendrelException(tooLargeMessage, statusCode, "reply-too-large");
    if (const std::optional<QString> failure = transferFailure(reply, received->bytes)) {
        // Nothing of a reply that did not arrive whole is kept.
        throw WendrelNetworkError(failure->toStdString());
    }
    WendrelResponse response{status.toInt(), received->bytes};
    co_return response;
}

QCoro::Task<WendrelResponse> DefaultWendrelTransport::send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                                           std::optional<std::string> token) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("accept", "application/json");
    if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    if (token) request.setRawHeader("authorization", "Bearer " + QByteArray::fromStdString(*token));
    auto exchange = exchangeWendrelRequest(std::move(request), std::move(method), std::move(body),
                                           kMaxWendrelReplyBytes, "Wendrel sent a reply larger than 16 MiB.");
    WendrelResponse response = co_await std::move(exchange);
    co_return response;
}

}  // namespace oskel
