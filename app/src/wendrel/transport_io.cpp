#include "wendrel/transport_io.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <zlib.h>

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
    // The body is read as it came on the wire, packed or not: the announced length counts it.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && body.size() < length.toLongLong()) {
        return QStringLiteral("The reply ended after %1 of %2 bytes.").arg(body.size()).arg(length.toLongLong());
    }
    return std::nullopt;
}

using detail::Unpacked;

// Inflates a gzip (windowBits 15 + 16) or zlib (15) or raw deflate (-15) stream of one or more
// members. A stream that stops before its end is a transfer that ended early.
Unpacked inflateBody(const QByteArray& packed, int windowBits, qint64 cap) {
    Unpacked out;
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        out.failure = QStringLiteral("The compressed reply could not be unpacked.");
        return out;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = static_cast<uInt>(packed.size());
    char buffer[64 * 1024];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = static_cast<qint64>(sizeof buffer - stream.avail_out);
        if (out.bytes.size() + produced > cap) {
            out.tooLarge = true;
            out.bytes.clear();
            break;
        }
        out.bytes.append(buffer, produced);
        if (result == Z_STREAM_END) {
            if (stream.avail_in == 0) break;
            inflateReset(&stream);  // a further member follows
            continue;
        }
        if (result == Z_OK) continue;
        out.bytes.clear();
        out.failure = result == Z_BUF_ERROR && stream.avail_in == 0
                          ? QStringLiteral("The compressed reply ended before its end.")
                          : QStringLiteral("The compressed reply could not be unpacked.");
        break;
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace

namespace detail {

// By the content coding; the request offers gzip and deflate.
Unpacked unpackBody(const QByteArray& coding, const QByteArray& body, qint64 cap) {
    const QByteArray name = coding.trimmed().toLower();
    if (name.isEmpty() || name == "identity") return {body, false, std::nullopt};
    if (name == "gzip" || name == "x-gzip") return inflateBody(body, 15 + 16, cap);
    if (name == "deflate") {
        // Meant as zlib-framed; some servers send the bare stream.
        const auto byte = [&](int i) { return static_cast<unsigned char>(body[i]); };
        const bool framed = body.size() >= 2 && (byte(0) & 0x0F) == 8 && ((byte(0) << 8) | byte(1)) % 31 == 0;
        return inflateBody(body, framed ? 15 : -15, cap);
    }
    return {{}, false, QStringLiteral("The reply came in an encoding that was not asked for.")};
}

}  // namespace detail

namespace {

using detail::unpackBody;

// Plain function: the lambda must not capture a coroutine's parameters.
QFuture<Unpacked> unpackLater(QByteArray coding, QByteArray packed, qint64 cap) {
    return QtConcurrent::run([coding, packed, cap] { return unpackBody(coding, packed, cap); });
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
    // Packed bodies are unpacked here, not by the HTTP client: it keeps a packed body that ended
    // early without a word. Asking for the codings ourselves hands us the bytes as they came.
    if (!request.hasRawHeader("accept-encoding")) request.setRawHeader("accept-encoding", "gzip, deflate");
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
    const QByteArray coding = reply->rawHeader("content-encoding");
    if (coding.isEmpty() || received->bytes.isEmpty()) {
        WendrelResponse response{status.toInt(), received->bytes};
        co_return response;
    }
    // Unpacking up to the cap takes a while: off this thread.
    const QByteArray packed = std::move(received->bytes);
    QFuture<Unpacked> unpacking = unpackLater(coding, packed, cap);
    const Unpacked unpacked = co_await unpacking;
    if (unpacked.tooLarge) throw WendrelException(tooLargeMessage, statusCode, "reply-too-large");
    if (unpacked.failure) throw WendrelNetworkError(unpacked.failure->toStdString());
    WendrelResponse response{status.toInt(), unpacked.bytes};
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
