#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace oskel {

/// Largest reply body read from the API; a longer one is refused whole.
inline constexpr qint64 kMaxWendrelReplyBytes = 16 * 1024 * 1024;

/// One HTTP answer: its status and its whole body (possibly empty).
struct WendrelResponse {
    int statusCode = 0;
    QByteArray body;
};

/// One HTTP exchange with a Wendrel server.
class WendrelTransport {
public:
    virtual ~WendrelTransport() = default;
    /// Sends the request (with "authorization: Bearer <token>" when a token is given) and reads
    /// the whole answer. Network failures raise WendrelNetworkError.
    virtual QCoro::Task<WendrelResponse> send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                              std::optional<std::string> token) = 0;
};

}  // namespace oskel
