#include "wendrel/transport_io.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <zlib.h>

#include "wendrel/wendrel_exception.hpp"

namespace oskel {
namespace {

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

// Requests sent whose coroutine has not ended yet (including those whose caller stopped waiting).
std::atomic<int> inFlight{0};

struct Counted {
    Counted() { inFlight.fetch_add(1, std::memory_order_relaxed); }
    ~Counted() { inFlight.fetch_sub(1, std::memory_order_relaxed); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

// Plain function: the callback must not capture a coroutine's parameters. The answer resumes the
// waiting coroutine from the event loop, once the module has let its client go.
QFuture<HttpAnswer> sendLater(const WendrelIoCalls& io, HttpExchange request) {
    auto promise = std::make_shared<QPromise<HttpAnswer>>();
    QFuture<HttpAnswer> answer = promise->future();
    promise->start();
    io.exchange(std::move(request), [promise](HttpAnswer given) {
        promise->addResult(std::move(given));
        promise->finish();
    });
    return answer;
}

}  // namespace

int wendrelExchangesInFlight() { return inFlight.load(std::memory_order_relaxed); }

void endWendrelExchanges(std::chrono::milliseconds limit) {
    // A process that never loaded the HTTP client sent nothing.
    if (wendrelIoLoaded()) {
        if (const WendrelIoCalls* io = wendrelIo()) io->abortExchanges();
    }
    QElapsedTimer waited;
    waited.start();
    while (wendrelExchangesInFlight() > 0 && waited.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<WendrelResponse> exchangeWendrelRequest(HttpExchange request, std::string tooLargeMessage) {
    const WendrelIoCalls* io = wendrelIo();
    if (!io) throw WendrelNetworkError("The HTTP client could not be loaded: " + wendrelIoLoadError().toStdString());
    // Packed bodies are unpacked here, not by the HTTP client: it keeps a packed body that ended
    // early without a word. Asking for the codings ourselves hands us the bytes as they came.
    const bool asksCodings = std::any_of(request.rawHeaders.begin(), request.rawHeaders.end(),
                                         [](const auto& header) { return header.first.toLower() == "accept-encoding"; });
    if (!asksCodings) request.rawHeaders.append({QByteArrayLiteral("accept-encoding"), QByteArrayLiteral("gzip, deflate")});
    const qint64 cap = request.cap;
    const Counted counted;
    QFuture<HttpAnswer> sending = sendLater(*io, std::move(request));
    const HttpAnswer answer = co_await sending;
    if (answer.tooLarge) throw WendrelException(tooLargeMessage, answer.status, "reply-too-large");
    if (answer.failure) throw WendrelNetworkError(answer.failure->toStdString());
    const int status = answer.status.value_or(0);
    if (answer.contentEncoding.isEmpty() || answer.body.isEmpty()) {
        WendrelResponse response{status, answer.body};
        co_return response;
    }
    // Unpacking up to the cap takes a while: off this thread.
    QFuture<Unpacked> unpacking = unpackLater(answer.contentEncoding, answer.body, cap);
    const Unpacked unpacked = co_await unpacking;
    if (unpacked.tooLarge) throw WendrelException(tooLargeMessage, answer.status, "reply-too-large");
    if (unpacked.failure) throw WendrelNetworkError(unpacked.failure->toStdString());
    WendrelResponse response{status, unpacked.bytes};
    co_return response;
}

QCoro::Task<WendrelResponse> DefaultWendrelTransport::send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                                           std::optional<std::string> token) {
    HttpExchange request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.sameOriginRedirects = true;
    request.rawHeaders.append({QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")});
    if (body) request.contentType = QByteArrayLiteral("application/json; charset=utf-8");
    if (token) request.rawHeaders.append({QByteArrayLiteral("authorization"), "Bearer " + QByteArray::fromStdString(*token)});
    request.body = std::move(body);
    request.cap = kMaxWendrelReplyBytes;
    auto exchange = exchangeWendrelRequest(std::move(request), "Wendrel sent a reply larger than 16 MiB.");
    WendrelResponse response = co_await std::move(exchange);
    co_return response;
}

}  // namespace oskel
