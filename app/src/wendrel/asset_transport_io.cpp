/*
 * Moves asset bytes by plain PUT and GET: both methods fill an HttpExchange, await
 * exchangeWendrelRequest and pass the status to _requireSuccess, so a download hands back its body
 * only after that check.
 */
#include "wendrel/asset_transport_io.hpp"

#include "wendrel/transport_io.hpp"

namespace oskel {

QCoro::Task<void> DefaultWendrelAssetTransport::upload(QUrl url, QByteArray bytes, QString mime) {
    HttpExchange request;
    request.method = QByteArrayLiteral("PUT");
    request.url = std::move(url);
    request.contentType = mime.toUtf8();
    request.body = std::move(bytes);
    // The cap and its message concern the server's reply to the PUT, not the size of the bytes
    // being sent.
    request.cap = kMaxWendrelReplyBytes;
    auto exchange = exchangeWendrelRequest(std::move(request), "The asset transfer sent a reply larger than 16 MiB.");
    const WendrelResponse response = co_await std::move(exchange);
    _requireSuccess(response.statusCode);
}

QCoro::Task<QByteArray> DefaultWendrelAssetTransport::download(QUrl url) {
    HttpExchange request;
    request.method = QByteArrayLiteral("GET");
    request.url = std::move(url);
    request.cap = kMaxWendrelAssetBytes;
    auto exchange = exchangeWendrelRequest(std::move(request), "The asset is larger than 32 MiB.");
    const WendrelResponse response = co_await std::move(exchange);
    _requireSuccess(response.statusCode);
    QByteArray bytes = response.body;
    co_return bytes;
}

}  // namespace oskel
