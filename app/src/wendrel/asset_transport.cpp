/*
 * Transfers media in two steps: a client call yields a ticket URL, then the transport moves the
 * bytes to or from it. Each ticket text becomes a checked http or https URL before the transport
 * gets it. Loading a blob wraps loading an asset and turns one kind of refusal into an empty
 * result.
 */
#include "wendrel/asset_transport.hpp"

#include "wendrel/client.hpp"
#include "wendrel/reply_read.hpp"
#include "wendrel/wendrel_exception.hpp"

namespace oskel {
namespace {

velto::VValuePtr textValue(std::string text) { return std::make_shared<velto::VText>(std::move(text)); }

}  // namespace

QUrl _ticketUri(const WendrelAddress& address, const std::string& text) {
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) {
        throw WendrelException("Wendrel returned an invalid asset ticket URL.", std::nullopt, "invalid-asset-ticket");
    }
    // Resolving comes before the scheme check, so a ticket such as "/t/9" is judged by the
    // origin's scheme instead of being refused for having none.
    if (url.scheme().isEmpty()) url = address.origin().resolved(url);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        throw WendrelException("Wendrel returned a non-HTTP asset ticket URL.", std::nullopt, "invalid-asset-ticket");
    }
    return url;
}

void _requireSuccess(int status) {
    // Both ends count as success: 299 passes, while 304 throws and carries its status in the
    // exception.
    if (status >= 200 && status <= 299) return;
    throw WendrelException("The asset transfer returned " + std::to_string(status) + ".", status,
                           "asset-transfer-failed");
}

QCoro::Task<std::string> putWendrelAsset(WendrelClient& client, WendrelAssetTransport& assets, QByteArray bytes,
                                         std::string boardId, std::string mime, std::string name) {
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("board", textValue(std::move(boardId)));
    // Copied, not moved like the board id and name, because the upload below still needs the media
    // type.
    entries.emplace_back("mime", textValue(mime));
    entries.emplace_back("name", textValue(std::move(name)));
    auto calling = client.call(QStringLiteral("asset_put"), std::make_shared<velto::VMap>(std::move(entries)));
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "asset_put");
    std::string id = requiredText(map, "id");
    const QUrl url = _ticketUri(client.address(), requiredText(map, "upload"));
    auto uploading = assets.upload(url, std::move(bytes), QString::fromStdString(mime));
    co_await std::move(uploading);
    // Reached only once the upload has finished; if it throws, the caller gets no id although
    // asset_put has already succeeded.
    co_return id;
}

QCoro::Task<WendrelAsset> loadWendrelAsset(WendrelClient& client, WendrelAssetTransport& assets, std::string assetId) {
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("id", textValue(std::move(assetId)));
    auto calling = client.call(QStringLiteral("asset_get"), std::make_shared<velto::VMap>(std::move(entries)));
    // The reply stays in a local because the map below is bound by reference and read until the
    // ticket is resolved.
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "asset_get");
    WendrelAsset asset;
    asset.mime = requiredText(map, "mime");
    asset.name = textOrNull(map, "name").value_or("");
    const QUrl url = _ticketUri(client.address(), requiredText(map, "url"));
    auto downloading = assets.download(url);
    asset.bytes = co_await std::move(downloading);
    co_return asset;
}

QCoro::Task<std::optional<QByteArray>> loadWendrelBlob(WendrelClient& client, WendrelAssetTransport& assets,
                                                       std::string assetId) {
    std::optional<QByteArray> bytes;
    try {
        auto loading = loadWendrelAsset(client, assets, std::move(assetId));
        WendrelAsset asset = co_await std::move(loading);
        bytes = std::move(asset.bytes);
    } catch (const WendrelException& error) {
        // With "not-found" the result stays nullopt, which differs from an asset of zero bytes:
        // that gives an engaged, empty array.
        if (error.code() != "not-found") throw;
    }
    co_return bytes;
}

}  // namespace oskel
