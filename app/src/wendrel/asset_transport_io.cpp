#include "wendrel/asset_transport_io.hpp"

#include <QNetworkRequest>

#include "wendrel/transport_io.hpp"

namespace oskel {

QCoro::Task<void> DefaultWendrelAssetTransport::upload(QUrl url, QByteArray bytes, QString mime) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, mime.toUtf8());
    auto exchange = exchangeWendrelRequest(std::move(request), "PUT", std::move(bytes), kMaxWendrelReplyBytes,
                                           "The asset transfer sent a reply larger than 16 MiB.");
    const WendrelResponse response = co_await std::move(exchange);
    _requireSuccess(response.statusCode);
}

QCoro::Task<QByteArray> DefaultWendrelAssetTransport::download(QUrl url) {
    auto exchange = exchangeWendrelRequest(QNetworkRequest(url), "GET", std::nullopt, kMaxWendrelAssetBytes,
                                           "The asset is larger than 32 MiB.");
    const WendrelResponse response = co_await std::move(exchange);
    _requireSuccess(response.statusCode);
    QByteArray bytes = response.body;
    co_return bytes;
}

}  // namespace oskel
