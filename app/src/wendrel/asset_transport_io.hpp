#pragma once

#include "wendrel/asset_transport.hpp"

namespace oskel {

/// Transfers over the platform's HTTP client, one client per transfer, with no credentials;
/// downloads longer than kMaxWendrelAssetBytes are refused whole.
class DefaultWendrelAssetTransport final : public WendrelAssetTransport {
public:
    QCoro::Task<void> upload(QUrl url, QByteArray bytes, QString mime) override;
    QCoro::Task<QByteArray> download(QUrl url) override;
};

}  // namespace oskel
