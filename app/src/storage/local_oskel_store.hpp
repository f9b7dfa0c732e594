#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include <hollet_store/store/hollet_store.hpp>

#include "core/ids.hpp"
#include "model/interface_preference.hpp"
#include "storage/board_cache.hpp"
#include "storage/oskel_store.hpp"

namespace oskel {

/// Largest canonical encoding of one board document that is stored.
inline constexpr std::size_t kBoardByteCeiling = 1048576;
/// Largest media file that is stored (32 MiB).
inline constexpr std::size_t kMediaByteCeiling = 33554432;

inline constexpr std::string_view kBoardRootPrefix = "oskel/board/";
inline constexpr std::string_view kAssetRootPrefix = "oskel/asset/";
inline constexpr std::string_view kHomeRoot = "oskel/meta/home";
inline constexpr std::string_view kDeviceRoot = "oskel/meta/device";
inline constexpr std::string_view kInterfaceRoot = "oskel/meta/interface";
inline constexpr std::string_view kSyncRoot = "oskel/meta/sync";
/// A small record of the addresses of the two sync checkpoints written before the current one
/// (keys "previous" and "older"), which the store keeps: where a damaged checkpoint falls back to.
inline constexpr std::string_view kSyncGenerationsRoot = "oskel/meta/sync-generations";
/// The keys of that record, the later first.
inline constexpr std::string_view kSyncPreviousGeneration = "previous";
inline constexpr std::string_view kSyncOlderGeneration = "older";
/// Further keys of that record, left out by records written before them: the checkpoint bound with
/// it, and a stamp later than that of the record it replaced, so that the newest checkpoint can be
/// found again without a manifest.
inline constexpr std::string_view kSyncCurrentGeneration = "current";
inline constexpr std::string_view kSyncGenerationStamp = "stamp";

/// A stored media file.
struct StoredAsset {
    Bytes bytes;
    std::string mime;
    std::string name;
};

/// The name a listing gives a board that cannot be read and that no board card names.
inline constexpr const char* kUnreadableBoardTitle = "A board that could not be opened";

/// When a change reaches the disk: before its operation completes (now), or with the next write the
/// store makes (staged), so that changes made together share one manifest write.
enum class Write { now, staged };

/// A stored board or picture that could not be read, so a listing or an export went on without it.
struct UnreadableItem {
    std::string id;
    /// The title a board card gives a board; empty when none does, and for a picture.
    std::string title;
    /// "The board “Title”" (the title a board card gives it, else its address), or "The picture “name”".
    std::string label;
    /// Why, in words for the user: never the exception's class or the object's hash.
    std::string reason;
    /// "<label> could not be read (<reason>) and was left out."
    std::string sentence() const;
};

/// What a store whose list of boards could not be read found again among its stored objects.
struct StoreRecovery {
    std::size_t boards = 0;
    std::size_t pictures = 0;
    /// Boards found whose last recorded change was their deletion: they stay deleted.
    std::size_t deleted = 0;
    /// Boards found again that nothing places: no card leads to them, no sync record names them, and
    /// they are not Home. They are kept, and named, until the person chooses where they go.
    std::vector<std::pair<std::string, std::string>> unplaced;  // id, title
};

/// Microseconds since the Unix epoch; injected so tests control time.
using MicrosecondClock = std::function<std::int64_t()>;
std::int64_t systemMicroseconds();

/// Everything the application keeps on this device, over one object store.
/// Every call keeps the store alive until it completes, so dropping the last reference while a save
/// is on its way to disk finishes the save instead of resuming into a freed store.
class LocalOskelStore final : public OskelStore, public std::enable_shared_from_this<LocalOskelStore> {
public:
    LocalOskelStore(std::shared_ptr<hollet::HolletStore> objects, std::shared_ptr<SecureRandom> random,
                    MicrosecondClock clock = systemMicroseconds);

    /// The store over the data folder's object store.
    static QCoro::Task<std::shared_ptr<LocalOskelStore>> open();
    /// The store over the object store in `folder` (created when missing).
    static QCoro::Task<std::shared_ptr<LocalOskelStore>> openAt(QString folder);

    const std::shared_ptr<hollet::HolletStore>& objects() const noexcept { return _objects; }
    /// Manifest files that could not be read when the store opened, moved aside under these paths.
    const std::vector<QString>& setAsideManifests() const noexcept { return _setAside; }
    /// Set when no manifest could be read and the boards were found again from the stored objects.
    const std::optional<StoreRecovery>& recovered() const noexcept { return _recovered; }
    /// Finds the boards and pictures again from the stored objects when the folder has objects but
    /// no manifest could be read: the newest readable value of each board id but for boards whose
    /// deletion was recorded after it, the pictures by the records written beside them, the home
    /// board by its record or as the root of the others, the newest sync checkpoint and the
    /// interface preference by the records written with them.
    /// Writes one fresh manifest; deletes nothing. Called by open() and openAt().
    QCoro::Task<void> recoverWithoutManifest();

    QCoro::Task<std::string> home() override;
    QCoro::Task<std::string> deviceId() override;
    QCoro::Task<std::vector<OskelBoard>> list() override;
    QCoro::Task<std::vector<BoardSummary>> summaries() override;
    QCoro::Task<OskelBoard> load(std::string id) override;
    /// The address of the board's stored value, none when no board has the id. Equal addresses are
    /// equal canonical encodings, so content is compared without reading the board.
    QCoro::Task<std::optional<hollet::Address>> boardAddress(std::string id);
    /// The id and stored address of every board, in root order.
    QCoro::Task<std::vector<std::pair<std::string, hollet::Address>>> boardAddresses();
    QCoro::Task<OskelBoard> save(OskelBoard board) override;
    QCoro::Task<OskelBoard> create(std::string title, std::optional<std::string> parentId) override;
    QCoro::Task<void> deleteBoard(std::string id) override;
    QCoro::Task<void> reparent(std::string id, std::optional<std::string> parentId) override;
    QCoro::Task<std::string> putBlob(Bytes bytes, std::string boardId, std::string mime,
                                     std::string name) override;
    QCoro::Task<std::optional<Bytes>> loadBlob(std::string assetId) override;
    QCoro::Task<std::string> copyBlobToBoard(std::string assetId) override;
    QCoro::Task<std::vector<BoardMember>> share(std::string boardId, std::vector<BoardMember> members) override;
    QCoro::Task<std::string> exportText() override;
    QCoro::Task<std::vector<std::string>> importText(std::string text) override;
    std::vector<CardConflict> takeConflicts() override { return {}; }
    std::vector<std::string> leftOut() const override;
    std::vector<std::string> takeNotices() override;
    /// Adds a sentence to the notices takeNotices() gives: what the sync engine mended here.
    void addNotice(std::string sentence) { _notices.push_back(std::move(sentence)); }
    /// The boards the last list() could not read (summaries and exports list through it).
    const std::vector<UnreadableItem>& unreadableBoards() const noexcept { return _unreadableBoards; }
    /// The pictures the last export could not read.
    const std::vector<UnreadableItem>& unreadableAssets() const noexcept { return _unreadableAssets; }
    QCoro::Task<void> flush() override;

    QCoro::Task<InterfacePreference> readInterface();
    QCoro::Task<void> writeInterface(InterfacePreference preference);
    QCoro::Task<std::optional<hollet::VMap>> readSyncState();
    /// One of the earlier checkpoints (kSyncPreviousGeneration, kSyncOlderGeneration), or none;
    /// raises when it cannot be read.
    QCoro::Task<std::optional<hollet::VMap>> readSyncGeneration(std::string_view generation);
    QCoro::Task<void> writeSyncState(hollet::VMap map, Write write = Write::now);
    /// As above, with the bytes of parts of the map made before (their identity and place; none for null).
    QCoro::Task<void> writeSyncState(hollet::VMap map, Write write, std::shared_ptr<const hollet::EncodedParts> parts);
    /// As save(), staged: the board is bound at once and reaches the disk with the next write.
    QCoro::Task<OskelBoard> saveStaged(OskelBoard board);
    /// As saveStaged(), with the board's stored form already made by prepareBoard().
    QCoro::Task<OskelBoard> saveStaged(OskelBoard board, hollet::PreparedValue prepared);
    /// The board's stored form, checked and encoded as a save does it, in one job off this thread;
    /// its address is the board's content digest.
    static QCoro::Task<hollet::PreparedValue> prepareBoard(OskelBoard board);
    /// As prepareBoard(), with the index of the board's next save made in the same job: saving this
    /// very prepared form does not walk the board again. forgetPrepared() lets go of that index
    /// when the form is not saved.
    QCoro::Task<hollet::PreparedValue> prepareBoardAhead(OskelBoard board);
    void forgetPrepared(const std::string& id);
    /// The board as stored now when reading it needs no decoding, else none (also when no board
    /// has the id): nothing is read from disk or mended.
    QCoro::Task<std::optional<OskelBoard>> peek(std::string id);
    /// Completes when every staged change is on disk (one manifest write, or none).
    QCoro::Task<void> writeStaged();
    QCoro::Task<void> cacheAsset(std::string assetId, Bytes bytes, std::string mime, std::string name);
    QCoro::Task<std::optional<StoredAsset>> readAsset(std::string assetId);

    void setImportProgress(std::function<void(std::size_t done, std::size_t total)> progress) override {
        _importProgress = std::move(progress);
    }

    /// The boards decoded so far, for the reads that decode whole boards.
    const BoardCache& boardCache() const noexcept { return _boards; }
    /// The content digest of this very board as read or saved here, when its canonical encoding is
    /// known to be its stored bytes (their address); none otherwise.
    std::optional<hollet::Address> knownDigest(const OskelBoard& board) const { return _boards.exactAddress(board); }

private:
    /// The board stored at an address, decoded once and then taken from the cache.
    QCoro::Task<OskelBoard> _boardAt(hollet::Address address);
    /// The value bound at the root; none when the root or its object is absent.
    QCoro::Task<std::optional<hollet::VValue>> _valueAt(std::string root);
    QCoro::Task<std::optional<hollet::Address>> _boundAt(std::string root);
    QCoro::Task<std::optional<hollet::VMap>> _asset(std::string assetId);
    QCoro::Task<std::optional<std::string>> _metaText(std::string root);
    /// Puts an asset and a record of its id beside it, then binds its root.
    QCoro::Task<void> _bindAsset(std::string assetId, hollet::VValue value, Write write = Write::now);
    /// Puts a small unbound record that the root holds the value at `address` from now on, or, when
    /// `unbound`, that it let go of it: what a recovery without a manifest goes by.
    QCoro::Task<void> _recordRoot(std::string root, hollet::Address address, bool unbound);
    /// Home found again as the root of the other boards when its record cannot be read, and the
    /// record written again; none when no board can be read.
    QCoro::Task<std::optional<std::string>> _homeFromBoards();
    /// Writes the object at the address again from the manifest's copy of the value bound at the
    /// root; false when there is no such copy.
    QCoro::Task<bool> _mendFromIndex(std::string root, hollet::Address address);
    /// The board at a damaged address, read again once mended from the manifest; a notice is kept.
    QCoro::Task<std::optional<OskelBoard>> _mendedBoard(std::string id, hollet::Address address);
    /// The home board when it is the only stored board, readable, titled "Home" and empty.
    QCoro::Task<std::optional<OskelBoard>> _replaceableHome();
    /// "the home board" or "the board “Title”".
    QCoro::Task<std::string> _noticeLabel(std::string id, std::string title);
    /// The newest readable stored version of each board, other than at the damaged addresses,
    /// rebound in place of the damaged one; a notice is kept for each.
    QCoro::Task<std::map<std::string, OskelBoard>> _fallBack(std::map<std::string, hollet::Address> damaged);
    /// The home board's id when it can be read, without creating one.
    QCoro::Task<std::optional<std::string>> _knownHome();
    QCoro::Task<void> _bindValue(std::string root, hollet::VValue value, Write write = Write::now);
    QCoro::Task<void> _bindAddress(std::string root, hollet::Address address, Write write);
    QCoro::Task<OskelBoard> _save(OskelBoard board, Write write,
                                  std::optional<hollet::PreparedValue> prepared = std::nullopt);
    /// A fresh id with the prefix that no root of the given prefix holds yet.
    QCoro::Task<std::string> _freshId(std::string_view prefix, std::string_view rootPrefix);
    std::int64_t _nowMillis() const { return _clock() / 1000; }

    std::shared_ptr<hollet::HolletStore> _objects;
    std::shared_ptr<SecureRandom> _random;
    std::vector<QString> _setAside;
    std::optional<StoreRecovery> _recovered;
    std::vector<std::string> _notices;
    /// Damaged board versions for which no earlier readable version was found.
    std::set<hollet::Address> _withoutEarlier;
    /// Damaged values already said in a notice.
    std::set<hollet::Address> _toldDamaged;
    std::function<void(std::size_t, std::size_t)> _importProgress;
    std::vector<UnreadableItem> _unreadableBoards;
    std::vector<UnreadableItem> _unreadableAssets;
    MicrosecondClock _clock;
    BoardCache _boards;
};

/// Why a stored value could not be read, in words for the user: "<what> is damaged", "<what> is
/// missing", "<file> could not be read from the disk" or "<what> cannot be decoded".
std::string unreadableReason(std::exception_ptr failure, std::string_view what = "its stored data",
                             std::string_view file = "its file");

/// "<label> could not be opened (<reason>). Nothing was deleted."
std::string unopenableSentence(const std::string& label, const std::string& reason);

/// Whether a read failure is damage of the stored bytes (so an earlier version may serve), not a
/// failure of the disk.
bool isDamage(std::exception_ptr failure);

/// The refusal of a board document over the ceiling, naming its encoded length.
std::string boardTooLargeMessage(std::size_t length);

/// The length of the board's canonical encoding, as a save measures it, without encoding the note
/// bodies again. Throws what the encoder or the decoder would refuse of the board (too deep a
/// nesting, text that is not UTF-8), as a save would.
std::size_t boardDocumentLength(const OskelBoard& board);

/// `boardDocumentLength` of `board`, found from `measured`'s (`length`, which it has without a refusal)
/// where the two boards differ in at most one card and in the board's own fields: only those are
/// measured again. None where they differ otherwise, or where that measure is refused (the whole
/// measure then says why).
std::optional<std::size_t> boardDocumentLengthBeside(const OskelBoard& board, const OskelBoard& measured,
                                                     std::size_t length);

/// What that measure measures of one board: the card it differs in (none for none), and the length of
/// the board's own fields with that card alone.
struct BoardPartLength {
    std::optional<std::string> card;
    std::size_t length = 0;
};
/// The same, taking `part` (when it holds one) as `measured`'s part where it is that card's, instead of
/// measuring it again; `part` is left holding `board`'s part, or none where the measure found none.
std::optional<std::size_t> boardDocumentLengthBeside(const OskelBoard& board, const OskelBoard& measured,
                                                     std::size_t length, std::optional<BoardPartLength>& part);

/// The refusal of a paste of `bytes` into a board with `room` bytes left below its ceiling.
std::string pasteTooLargeMessage(std::size_t bytes, std::size_t room);

/// The refusal of an edit that would leave the board a document the store cannot write or read back,
/// `reason` being the encoder's or decoder's message.
std::string boardUnstorableMessage(const std::string& reason);

} // namespace oskel
