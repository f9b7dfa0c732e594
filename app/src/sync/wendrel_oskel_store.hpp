#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>

#include "core/completion.hpp"
#include "storage/oskel_store.hpp"
#include "wendrel/asset_transport.hpp"
#include "wendrel/client.hpp"

namespace oskel {

/// Longest board document sent: Base64 characters of its Velto CBOR.
inline constexpr std::size_t kWendrelDocumentLimit = 700'000;
/// Boards asked for per listing page.
inline constexpr int kWendrelPageSize = 200;

/// The Base64 text of the board's Velto CBOR; refuses a text past kWendrelDocumentLimit
/// ("This board is too large for Wendrel.", code "too-large").
std::string _encodeBoardDocument(const OskelBoard& board);
/// The board a document text holds; every failure is a WendrelException (code
/// "unsupported-document-format" unless the failure was one already).
OskelBoard _decodeBoardDocument(const std::string& text);

/// Milliseconds since the Unix epoch; injected so tests control time.
using MillisecondSource = std::function<std::int64_t()>;

/// What the server tells of a board besides its document.
struct BoardMembership {
    std::string revision;
    std::vector<BoardMember> members;
};

/// A board's document as a save sends it, made ahead of the save from `board`.
struct BoardDocument {
    OskelBoard board;
    std::string text;
};

/// The board store on a Wendrel server: boards through the server's board functions, media
/// through asset tickets. It keeps each board's revision and the copy known to match it, so
/// that a save against an older revision is merged with the server's copy and sent again.
/// Runs on the interface thread; made with make_shared, every call keeps the store alive until it ends
/// (a call outliving its time limit resumes into a live store).
class WendrelOskelStore final : public OskelStore, public std::enable_shared_from_this<WendrelOskelStore> {
public:
    WendrelOskelStore(std::shared_ptr<WendrelClient> client, std::string deviceId,
                      std::shared_ptr<WendrelAssetTransport> assets = {}, MillisecondSource now = {});

    const WendrelClient& client() const noexcept { return *_client; }
    /// The revision last known for a server board id, or none.
    std::optional<std::string> revision(const std::string& id) const;
    /// True when the last listing read every page (a listing that fails is never complete).
    bool lastListingComplete() const noexcept { return _lastListingComplete; }

    QCoro::Task<std::string> home() override;
    QCoro::Task<std::string> deviceId() override;
    QCoro::Task<std::vector<OskelBoard>> list() override;
    QCoro::Task<std::vector<BoardSummary>> summaries() override;
    QCoro::Task<OskelBoard> load(std::string id) override;
    QCoro::Task<OskelBoard> save(OskelBoard board) override;
    /// As save(), sending `made`'s document when it was made of a board with the same stored form.
    QCoro::Task<OskelBoard> saveWith(OskelBoard board, std::shared_ptr<const BoardDocument> made);
    QCoro::Task<OskelBoard> create(std::string title, std::optional<std::string> parentId) override;
    QCoro::Task<void> deleteBoard(std::string id) override;
    QCoro::Task<void> reparent(std::string id, std::optional<std::string> parentId) override;
    QCoro::Task<std::string> putBlob(Bytes bytes, std::string boardId, std::string mime, std::string name) override;
    QCoro::Task<std::optional<Bytes>> loadBlob(std::string assetId) override;
    QCoro::Task<std::string> copyBlobToBoard(std::string assetId) override;
    QCoro::Task<std::vector<BoardMember>> share(std::string boardId, std::vector<BoardMember> members) override;
    QCoro::Task<std::string> exportText() override;
    QCoro::Task<std::vector<std::string>> importText(std::string text) override;
    std::vector<CardConflict> takeConflicts() override;
    /// The server's versions of cards that a stale save's merge removed although the server had
    /// changed them since the save's base (a removal here, an edit there); the list is emptied.
    std::vector<OskelCard> takeRemovedEdits();
    QCoro::Task<void> flush() override;

    /// The board's revision and members as the server holds them, its document left unread.
    QCoro::Task<BoardMembership> membersOf(std::string id);
    /// Characters of the board's document as last read from or sent to the server; none before.
    std::optional<std::size_t> documentSize(const std::string& id) const;
    /// A board for the sync engine: created on the server carrying `localId` as its document's id.
    QCoro::Task<OskelBoard> createForSync(std::string localId, std::optional<std::string> parentId, std::string title);
    /// The server id of an owned board whose document carries `localId`, or none.
    QCoro::Task<std::optional<std::string>> findCreatedForSync(std::string localId);
    /// The asset's bytes, media type and name.
    QCoro::Task<WendrelAsset> _loadAsset(std::string assetId);

private:
    QCoro::Task<OskelBoard> _saveSerialised(OskelBoard board, std::shared_ptr<const BoardDocument> made);
    QCoro::Task<OskelBoard> _saveOnce(OskelBoard board, std::string baseRevision,
                                      std::shared_ptr<const BoardDocument> made = nullptr);
    QCoro::Task<velto::VValuePtr> _call(const char* function, std::vector<velto::MapEntry> entries);
    /// `board_get` of `id`, its reply checked to name that board.
    QCoro::Task<velto::VValuePtr> _getBoard(std::string id);
    OskelBoard _emptyBoard(std::string id, std::string title) const;
    std::int64_t _writeCount(const std::string& id) const;

    std::shared_ptr<WendrelClient> _client;
    std::shared_ptr<WendrelAssetTransport> _assets;
    std::string _deviceId;
    MillisecondSource _now;
    std::map<std::string, std::string> _revisions;
    std::map<std::string, std::size_t> _documentSizes;
    std::optional<std::string> _homeId;
    std::map<std::string, OskelBoard> _serverCopies;
    std::vector<CardConflict> _conflicts;
    std::vector<OskelCard> _removedEdits;
    std::map<std::string, std::int64_t> _writeCounts;
    std::map<std::string, std::shared_ptr<Completion>> _saving;
    bool _lastListingComplete = false;
};

}  // namespace oskel
