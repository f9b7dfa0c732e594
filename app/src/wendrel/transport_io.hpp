#pragma once

#include <chrono>
#include <optional>

#include "wendrel/transport.hpp"
#include "wendrel/wendrel_io_module.hpp"

namespace oskel {

/// The transport over the platform's HTTP client: one client per request; redirects are followed
/// only within the same origin, so the bearer token never leaves it.
class DefaultWendrelTransport final : public WendrelTransport {
public:
    QCoro::Task<WendrelResponse> send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                      std::optional<std::string> token) override;
};

/// Requests sent and not yet finished (including those whose caller stopped waiting).
int wendrelExchangesInFlight();

/// Aborts every request still in flight (each ends as a network failure) and runs the event loop
/// for at most `limit` until their clients are gone. Called once when quitting, while the
/// application object still exists: a client left behind would reconnect during the exit.
void endWendrelExchanges(std::chrono::milliseconds limit);

/// Sends one request on its own HTTP client and reads the answer whole. A body longer than the
/// request's cap is refused (WendrelException with tooLargeMessage, the status and code
/// "reply-too-large") without keeping any of it; a failure without an HTTP status, or an HTTP client
/// that could not be loaded, raises WendrelNetworkError.
QCoro::Task<WendrelResponse> exchangeWendrelRequest(HttpExchange request, std::string tooLargeMessage);

namespace detail {

/// A packed body unpacked, or why it could not be.
struct Unpacked {
    QByteArray bytes;
    bool tooLarge = false;
    std::optional<QString> failure;
};

/// The body as the server meant it, by its content coding (gzip, deflate with or without its
/// zlib frame, identity), never more than cap bytes: past it, tooLarge and no bytes.
Unpacked unpackBody(const QByteArray& coding, const QByteArray& body, qint64 cap);

}  // namespace detail

}  // namespace oskel
