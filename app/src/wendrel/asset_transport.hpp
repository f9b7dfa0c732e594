#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "wendrel/address.hpp"

namespace oskel {

class WendrelClient;

/// Largest media file downloaded: the local store keeps none longer.
inline constexpr qint64 kMaxWendrelAssetBytes = 33'554'432;

/// Moves media bytes to and from ticket URLs, without the API root and without the token.
class WendrelAssetTransport {
public:
    virtual ~WendrelAssetTransport() = default;
    virtual QCoro::Task<void> upload(QUrl url, QByteArray bytes, QString mime) = 0;
    virtual QCoro::Task<QByteArray> download(QUrl url) = 0;
};

/// A server asset: its bytes, media type and name ("" when the server has none).
struct WendrelAsset {
    QByteArray bytes;
    std::string mime;
    std::string name;
};

/// A ticket text as an absolute http or https URL; a reference without a scheme is resolved
/// against the origin (not the API root). Raises "invalid-asset-ticket" refusals.
QUrl _ticketUri(const WendrelAddress& address, const std::string& text);
/// Raises "The asset transfer returned <status>." for a status outside 200 to 299.
void _requireSuccess(int status);

/// asset_put, then the upload; the new asset's server id.
QCoro::Task<std::string> putWendrelAsset(WendrelClient& client, WendrelAssetTransport& assets, QByteArray bytes,
                                         std::string boardId, std::string mime, std::string name);
/// asset_get, then the download.
QCoro::Task<WendrelAsset> loadWendrelAsset(WendrelClient& client, WendrelAssetTransport& assets, std::string assetId);
/// The asset's bytes, or none when the server answers "not-found"; other failures are raised.
QCoro::Task<std::optional<QByteArray>> loadWendrelBlob(WendrelClient& client, WendrelAssetTransport& assets,
                                                       std::string assetId);

}  // namespace oskel
