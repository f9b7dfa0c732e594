#pragma once

// The calls of the HTTP client, of the sign-in's loopback HTTP server and of the desktop's secret
// store, built as a module of their own: their libraries (the toolkit's network module with its
// Kerberos and proxy libraries, the HTTP server with its WebSockets, QtKeychain) are loaded the first
// time a request, a sign-in or a token key needs them, not with the application.
// Only types defined in this header, the standard library's and Qt's cross the boundary.

#include <functional>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace oskel {

/// One request the loopback server received.
struct LoopbackRequest {
    bool get = false;
    bool post = false;
    QByteArray path;   ///< percent-encoded
    QByteArray query;  ///< percent-encoded, without the "?"
    QByteArray body;
};

/// What the server answers; `close` ends the connection once the answer is written.
struct LoopbackReply {
    QByteArray body;
    QByteArray type = "text/plain";
    int status = 200;
    bool close = false;
};

using LoopbackHandler = std::function<LoopbackReply(const LoopbackRequest&)>;

/// A listening server; deleting it stops listening and drops its connections.
class LoopbackServer {
public:
    virtual ~LoopbackServer() = default;
    virtual quint16 port() const = 0;
};

/// What the secret store said: `answered` false when no store answered, `found` whether the entry exists.
struct KeychainAnswer {
    bool answered = false;
    bool found = false;
    QByteArray data;
};

/// One HTTP request, sent on a client of its own.
struct HttpExchange {
    QByteArray method;
    QUrl url;
    /// The request's content type, when not empty.
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> rawHeaders;
    std::optional<QByteArray> body;
    /// A body longer than this is refused as it arrives, and none of it kept.
    qint64 cap = 0;
    /// Redirects are followed only within the request's origin.
    bool sameOriginRedirects = false;
};

/// How an exchange ended: a status and the body as it came on the wire (packed or not, with its
/// content coding), or a body over the cap, or why the reply did not arrive whole.
struct HttpAnswer {
    std::optional<int> status;
    QByteArray contentEncoding;
    QByteArray body;
    bool tooLarge = false;
    std::optional<QString> failure;
};

/// The module's calls. The done callbacks run later, from the event loop.
struct WendrelIoCalls {
    int version;
    /// A server on 127.0.0.1 at a free port, or null when it cannot listen.
    LoopbackServer* (*listenLoopback)(LoopbackHandler handler);
    void (*readSecret)(const QString& service, const QString& key, std::function<void(KeychainAnswer)> done);
    void (*writeSecret)(const QString& service, const QString& key, const QByteArray& data,
                        std::function<void(bool)> done);
    /// Sends the request; `done` runs once, after its client has been let go.
    void (*exchange)(HttpExchange request, std::function<void(HttpAnswer)> done);
    /// Aborts every request in flight: each ends as a failed transfer.
    void (*abortExchanges)();
};

inline constexpr int kWendrelIoVersion = 2;
/// The one symbol the module exports: `const WendrelIoCalls* oskel_wendrel_io()`.
inline constexpr const char* kWendrelIoEntry = "oskel_wendrel_io";

/// The module's calls, loaded on the first call (from the interface thread); null when the module
/// cannot be loaded, with the reason in `wendrelIoLoadError`.
const WendrelIoCalls* wendrelIo();
QString wendrelIoLoadError();

/// Whether this process has loaded the module.
bool wendrelIoLoaded();

}  // namespace oskel
