#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QTimer>

#include "core/completion.hpp"
#include "board/board_merge.hpp"
#include "model/errors.hpp"
#include "model/ordered_map.hpp"
#include "sync/content_digests.hpp"
#include "storage/local_oskel_store.hpp"
#include "storage/oskel_store.hpp"
#include "sync/serial_chain.hpp"
#include "sync/wendrel_oskel_store.hpp"

namespace oskel {

// The status line of the sync engine.
inline constexpr const char* kSyncSignInToSync = "Saved on this device \u00b7 sign in to sync";
inline constexpr const char* kSyncPaused = "Saved on this device \u00b7 sync paused";
inline constexpr const char* kSyncSyncing = "Saved on this device \u00b7 syncing";
inline constexpr const char* kSyncSynced = "Saved on this device \u00b7 synced";
inline constexpr const char* kSyncSignInToResume = "Saved on this device \u00b7 sign in to resume sync";
inline constexpr const char* kSyncWaiting = "Saved on this device \u00b7 waiting to sync";
/// Shown after an unreadable sync record was set aside, until the next completed pass.
inline constexpr const char* kSyncRecordReset = "Saved on this device \u00b7 sync record set aside, syncing afresh";
/// Why a board made here, not linked after a damaged sync record, is neither linked nor created.
inline constexpr const char* kSyncUnmatchedBoard =
    "its sync record was damaged and nothing proves which board on the server it is, so it is kept on this "
    "device rather than made twice (choose where to keep it from the account menu)";
/// Why a board found again after the list of boards was lost, which nothing placed, is neither linked
/// nor created.
inline constexpr const char* kSyncUnplacedBoard =
    "it was found again after the list of your boards was lost, but no card leads to it and nothing shows "
    "where it belongs, so it is kept on this device (choose where to keep it from the account menu)";
/// The status of a held board the person chose to keep on this device only.
inline constexpr const char* kBoardKeptOnDevice = "Saved on this device \u00b7 kept on this device only, not synced";
/// Why a board whose picture's stored data on this device is damaged is not sent.
inline constexpr const char* kSyncPictureDamaged =
    "A picture on this board could not be read (its stored data is damaged).";
/// The status of a board that a run skipped, before the reason.
inline constexpr const char* kBoardNotSyncedPrefix = "Saved on this device \u00b7 not synced: ";

/// Most passes of one sync run.
inline constexpr int kSyncPasses = 3;
/// Version of the sync checkpoint written.
inline constexpr int kSyncCheckpointVersion = 1;
inline constexpr std::chrono::milliseconds kSyncInterval{20'000};
inline constexpr std::chrono::milliseconds kSyncCallLimit{15'000};
/// The members of a board the server lists unchanged travel only with its whole document: such a
/// board is read for them at most once in this many passes...
inline constexpr int kMemberCheckPasses = 10;
/// ...and these reads take no more than this many characters of documents a pass, on average.
inline constexpr std::int64_t kMemberCheckBytesPerPass = 64 * 1024;
/// Roots that unreadable sync checkpoints are moved to, followed by the time in milliseconds.
inline constexpr std::string_view kSyncSetAsidePrefix = "oskel/meta/sync-unreadable-";

/// A card refers to media that neither the server board nor the device holds.
class MediaMissingError : public StateError {
public:
    MediaMissingError() : StateError("Media is missing on this device.") {}
};

/// Points of a pass, for tests that act at a given one: after a board's merge step, after its
/// settle step (both with the board's local id), and before the pass's closing write.
enum class SyncPoint { merged, settled, committing };

/// How many cards removed on the server's side while edited here a sync engine remembers.
inline constexpr std::size_t kDroppedCardsKept = 256;

/// A board's creation on the server, which may answer after its time limit.
struct CreateCall {
    std::optional<std::string> serverId;
    std::exception_ptr failure;
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    /// Milliseconds since the Unix epoch.
    std::int64_t startedAt = 0;
};
/// A server board asked for ahead of its turn in a pass: its answer, or its failure, once done.
struct LoadCall {
    std::optional<OskelBoard> board;
    std::exception_ptr failure;
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
};
/// How many boards after the one being synced a pass asks the server for, and merges, ahead of their turn.
inline constexpr std::size_t kBoardsAhead = 3;
/// How many creations of boards at one depth a pass has under way at once; each is linked in its turn.
inline constexpr std::size_t kCreationsAhead = 8;
/// How many call limits a later pass waits for an unanswered creation before it searches the
/// server and creates the board again.
inline constexpr std::int64_t kCreateCallPatience = 8;

/// What the engine takes from its surroundings; tests shorten the periods.
struct SyncOptions {
    std::chrono::milliseconds interval = kSyncInterval;
    std::chrono::milliseconds callLimit = kSyncCallLimit;
    int memberCheckPasses = kMemberCheckPasses;
    std::int64_t memberCheckBytesPerPass = kMemberCheckBytesPerPass;
    /// Milliseconds since the Unix epoch.
    MillisecondSource now = {};
    /// Called when a pass reaches each point; unset in the application.
    std::function<void(SyncPoint, const std::string& localId)> atPoint = {};
};

/// Whether the note `newer` holds everything the note `older` does: every word of its title and
/// text in order, and every medium it refers to.
bool holdsAllOf(const OskelCard& newer, const OskelCard& older);

/// Ids in insertion order, each once.
using IdOrder = OrderedMap<bool>;
/// Card id → the boards on the device that hold a card of that id.
/// Made from the device's boards as a pass began, on first use: most passes never ask.
class CardPlaces {
public:
    using Map = std::map<std::string, std::vector<std::string>>;
    CardPlaces() = default;
    explicit CardPlaces(std::vector<OskelBoard> boards) : _boards(std::move(boards)) {}
    Map::const_iterator find(const std::string& cardId) const { return _map().find(cardId); }
    Map::const_iterator end() const { return _map().end(); }
    std::size_t count(const std::string& cardId) const { return _map().count(cardId); }

private:
    const Map& _map() const {
        std::call_once(_made, [this] {
            for (const OskelBoard& board : _boards)
                for (const auto& entry : board->nodes) _places[entry.first].push_back(board->id);
            _boards.clear();
        });
        return _places;
    }
    mutable std::vector<OskelBoard> _boards;
    mutable Map _places;
    mutable std::once_flag _made;
};

/// The board store the application hands to the controller. Reads come from the device; every
/// change is made on the device first, in order on one serial chain, and sync runs carry changes
/// to and from the server while a server-backed store is attached.
///
/// For the interface: `status()` is the top bar's line and `boardStatus(id)` a board's own (it
/// names why a run skipped the board); `changed` is emitted whenever either may have changed.
/// The application calls `initialize` (or its two halves), `connect`, `pause` and `dispose`. Conflicting card edits
/// become conflict copies on the board, so `takeConflicts` is always empty.
/// Made with make_shared: every operation keeps the engine alive until it ends.
class SyncedOskelStore final : public QObject,
                               public OskelStore,
                               public std::enable_shared_from_this<SyncedOskelStore> {
    Q_OBJECT
public:
    explicit SyncedOskelStore(std::shared_ptr<LocalOskelStore> local, SyncOptions options = {});
    ~SyncedOskelStore() override;

    /// Reads the checkpoint, finishes interrupted deletes, recomputes the pending set, starts the timer.
    QCoro::Task<void> initialize();
    /// The first half of initialize(): reads the checkpoint and finishes interrupted deletes.
    QCoro::Task<void> openRecord();
    /// The second half: recomputes the pending set (which reads every board), starts the timer.
    QCoro::Task<void> refreshPending();
    /// Attaches the server store for the account; refuses another account once boards are linked.
    QCoro::Task<void> connect(std::shared_ptr<WendrelOskelStore> remote, std::string accountKey);
    /// Detaches the server store; completes when the running sync is over.
    QCoro::Task<void> pause();
    /// Closes the engine; a running sync stops at its next check.
    void dispose();

    std::string status() const;
    /// The board's status: why the last run could not sync it, else `status()`.
    std::string boardStatus(const std::string& localId) const;
    /// Why the last run skipped the board, or none.
    std::optional<std::string> boardSyncError(const std::string& localId) const;
    /// Whether the board is held after a damaged sync record (nothing proves which server board it
    /// is), or kept on this device only: the person may choose where it is kept.
    bool held(const std::string& localId) const { return _unmatched.contains(localId); }
    /// The person's choice for a held board: on the account (made there as a new board by the next
    /// pass) or on this device only (never sent, without a fault in its status). Does nothing for a
    /// board that is not held.
    QCoro::Task<void> keepHeldBoard(std::string localId, bool onAccount);
    bool hasPendingChanges() const { return !_pending.empty() || !_deleted.empty() || !_moves.empty(); }
    bool connected() const { return _remote != nullptr; }
    bool running() const { return _running != nullptr; }
    bool closed() const { return _closed; }

    /// Awaited after a pass that changed boards on the device.
    std::function<QCoro::Task<void>()> onRemoteChange;

    /// Asks for a sync; returns at once.
    void kick();
    /// The person looks at the board's members (it opened, or its share sheet did): the next pass,
    /// asked for now, reads them from the server although it lists the board unchanged.
    void wantMembers(const std::string& localId) override;
    /// Completes when the current or a new run is over; never fails.
    QCoro::Task<void> synchronize();
    /// The card the person edits (none: the session ended). While the session runs, a clash of that
    /// card waits: the device keeps its version, the server its own, and the card's base stays as both
    /// last agreed, so that the first pass after the session meets the clash and settles it.
    void editing(const std::optional<std::string>& cardId) override;

    // The engine's bookkeeping, read-only (tests and diagnostics).
    const std::optional<std::string>& account() const { return _account; }
    const OrderedMap<std::string>& links() const { return _boards; }
    const OrderedMap<OskelBoard>& bases() const { return _bases; }
    const OrderedMap<std::string>& assetRecords() const { return _assets; }
    const OrderedMap<std::optional<std::string>>& parents() const { return _parents; }
    const OrderedMap<std::string>& roles() const { return _roles; }
    const OrderedMap<std::optional<std::string>>& moves() const { return _moves; }
    const IdOrder& creating() const { return _creating; }
    const IdOrder& deleted() const { return _deleted; }
    const IdOrder& unmatched() const { return _unmatched; }
    const OrderedMap<std::int64_t>& lateCreations() const { return _lateCreations; }
    const IdOrder& keptOnDevice() const { return _deviceOnly; }
    const IdOrder& pending() const { return _pending; }
    const std::optional<std::string>& error() const { return _error; }
    /// Where an unreadable checkpoint was moved at start, or none.
    const std::optional<std::string>& setAsideCheckpoint() const { return _setAside; }

    // The board store.
    QCoro::Task<std::string> home() override;
    QCoro::Task<std::string> deviceId() override;
    QCoro::Task<std::vector<OskelBoard>> list() override;
    QCoro::Task<std::vector<BoardSummary>> summaries() override;
    QCoro::Task<OskelBoard> load(std::string id) override;
    QCoro::Task<OskelBoard> save(OskelBoard board) override;
    QCoro::Task<EditedSave> saveEdited(OskelBoard board, std::optional<OskelBoard> base) override;
    QCoro::Task<OskelBoard> create(std::string title, std::optional<std::string> parentId) override;
    QCoro::Task<void> deleteBoard(std::string id) override;
    QCoro::Task<void> reparent(std::string id, std::optional<std::string> parentId) override;
    QCoro::Task<std::string> putBlob(Bytes bytes, std::string boardId, std::string mime, std::string name) override;
    QCoro::Task<std::optional<Bytes>> loadBlob(std::string assetId) override;
    QCoro::Task<std::string> copyBlobToBoard(std::string assetId) override;
    QCoro::Task<std::vector<BoardMember>> share(std::string boardId, std::vector<BoardMember> members) override;
    QCoro::Task<std::vector<BoardMember>> shareEdited(std::string boardId, std::vector<BoardMember> members,
                                                      std::vector<BoardMember> from) override;
    QCoro::Task<std::string> exportText() override;
    QCoro::Task<std::vector<std::string>> importText(std::string text) override;
    std::vector<CardConflict> takeConflicts() override { return {}; }
    std::vector<std::string> leftOut() const override;
    std::vector<std::string> takeNotices() override;
    void setImportProgress(std::function<void(std::size_t done, std::size_t total)> progress) override;
    QCoro::Task<void> flush() override;

    // Id mapping and repairs (used by a pass; public for their tests).
    /// The board under `id`, board-card targets and asset ids renamed through the mappings.
    static OskelBoard _remap(const OskelBoard& board, std::string id, const OrderedMap<std::string>& boardIds,
                             const OrderedMap<std::string>* assetIds);
    /// Server asset id → device asset id, for the records of server board `m`.
    OrderedMap<std::string> _assetIds(const std::string& m) const;
    /// The merged board with a conflict copy of each losing version, each added once.
    static OskelBoard _keepConflicts(const MergeResult& result);
    QCoro::Task<void> _recoverLink(OskelBoard board);
    QCoro::Task<void> _removeLinks(std::string id);
    /// Stamps afresh every board card on the device that leads to board `id`, so that the boards
    /// holding them are sent again and lead to the board under the server id it gets next; false
    /// when no card leads to it.
    QCoro::Task<bool> _relinkCards(std::string id);
    /// What passes did to boards since the last call, for the window; then forgotten.
    std::vector<RemoteNotice> takeRemoteNotices() override { return std::exchange(_remoteNotices, {}); }
    /// Base64 of the canonical encoding of the board's stored form.
    static std::string _revision(const OskelBoard& board);
    static bool _sameContent(const OskelBoard& a, const OskelBoard& b);
    /// Where a base's form sits in the checkpoint: in its map "bases", two maps deep.
    static constexpr int kBaseLevel = 2;
    /// A base's stored form with its bytes as the checkpoint holds them and their digest, which is
    /// the board's; no bytes when the checkpoint's own encoding is to say why it cannot hold it.
    struct BaseForm {
        hollet::VValue form;
        std::shared_ptr<const hollet::Bytes> bytes;
        std::optional<hollet::Address> digest;
    };
    /// The board's BaseForm, made on the thread pool.
    static QFuture<std::shared_ptr<const BaseForm>> _formOf(OskelBoard board);
    /// The BaseForm of the board whose stored form is `prepared` (its value, canonical bytes and
    /// their address), as _formOf makes it, without encoding or hashing the board again.
    static QFuture<std::shared_ptr<const BaseForm>> _formFrom(hollet::PreparedValue prepared);

signals:
    /// The status may have changed.
    void changed();

private:
    using Remote = std::shared_ptr<WendrelOskelStore>;

    void _notify();
    /// Makes the board's digest known to `_digests`: taken from the store when it knows it, else
    /// started on the thread pool.
    void _startDigest(const OskelBoard& board);
    /// Changes of `_bases` go through these, which keep the stored forms the checkpoint writes.
    /// `form`: the board's stored form, when it is made already.
    void _setBase(const std::string& id, const OskelBoard& board, std::optional<hollet::VValue> form = std::nullopt);
    /// As _setBase, compared with the old base and the new form made off this thread.
    /// `forming`: the board's BaseForm (_formOf), made while the caller went on.
    QCoro::Task<void> _settleBase(std::string id, OskelBoard board, QFuture<std::shared_ptr<const BaseForm>> forming);
    void _eraseBase(const std::string& id);
    /// The address of the base's stored form (encoded off this thread once, then kept); none
    /// without a base. A board bound at that address has the base's content.
    QCoro::Task<std::optional<hollet::Address>> _baseAddress(std::string id);
    /// Writes the checkpoint from the fields (staged: with the store's next write).
    QCoro::Task<void> _checkpoint(Write write = Write::now);
    /// Inside a pass: the checkpoint is written by the pass's next commit, not at once.
    void _checkpointLater() { _checkpointDue = true; }
    /// On the chain: a due checkpoint and every staged board reach the disk in one write.
    QCoro::Task<void> _commit();
    /// How a commit ended: its failure, or none.
    struct Committed {
        std::exception_ptr failure;
    };
    /// _commit() in a turn of its own on the chain.
    QCoro::Task<Committed> _commitInTurn();
    /// On the chain: as _commit(), but only the write is begun (what it carries is taken now); it
    /// goes on while the pass does, and `_linksOnDisk()` waits for it.
    QCoro::Task<void> _beginCommit();
    /// Completes once the write begun by `_beginCommit()` is on disk; fails with its failure.
    /// Every request whose safety rests on the links being on disk waits for it first.
    QCoro::Task<void> _linksOnDisk();
    QCoro::Task<std::optional<OskelBoard>> _readOrNull(std::string id);
    /// The chain action of a save: with a base, the board is joined with a stored board that changed
    /// since that base.
    QCoro::Task<EditedSave> _saveOnChain(OskelBoard board, std::optional<OskelBoard> base);
    void _reach(SyncPoint point, const std::string& localId) const {
        if (_options.atPoint) _options.atPoint(point, localId);
    }
    QCoro::Task<void> _refreshPending();
    /// Fills the state from a checkpoint. Strict: as the format says, failing on the first fault;
    /// otherwise a salvage that takes every entry that reads and skips the rest.
    QCoro::Task<void> _applyCheckpoint(const hollet::VMap& map, bool strict);
    QCoro::Task<void> _setCheckpointAside(std::string reason);
    /// The checkpoint read from its object's bytes as they are, when they no longer match the
    /// object's address; none when they do not decode to a map either.
    QCoro::Task<std::optional<hollet::VMap>> _rawCheckpoint();
    void _resetState();
    /// After a damaged record: the boards reachable here that no link names are searched for on
    /// the server before any of them is created.
    QCoro::Task<void> _searchBeforeCreating();
    /// Links each board of `_unmatched` to the unlinked owned server board that it provably is:
    /// the one whose stored document carries its id, or the only one that shares the stamp of its
    /// title or of its layout (and no other board here claims). A board that nothing proves while
    /// such server boards are left is held: neither linked nor created, and named; those server
    /// boards are not linked either. The others are left to be created.
    QCoro::Task<void> _matchUnmatched(Remote r, std::map<std::string, OskelBoard> deviceById,
                                      std::vector<BoardSummary> serverSummaries);
    bool _stopped(const Remote& r) const { return _closed || _remote != r; }

    static QCoro::Task<void> _runDrain(std::shared_ptr<SyncedOskelStore> self, std::shared_ptr<Completion> done);
    QCoro::Task<void> _drain();
    QCoro::Task<void> _sync(Remote r);
    /// `early`: the server's version of `m`, asked for ahead of this board's turn (none: asked here).
    QCoro::Task<void> _syncBoard(Remote r, std::string l, std::string m, std::string localHome,
                                 std::shared_ptr<const OrderedMap<std::string>> reverse,
                                 std::shared_ptr<const CardPlaces> places, bool idle,
                                 std::shared_ptr<LoadCall> early = nullptr);
    /// A board's merge made while the boards before it are synced, from the versions it was made
    /// of: its merge step takes it when it meets the very same versions.
    struct MergeAhead {
        std::shared_ptr<Completion> done = std::make_shared<Completion>();
        /// Set once the versions and the merge are made.
        bool ready = false;
        /// Set when its merge step did not take it.
        bool dropped = false;
        OrderedMap<std::string> assetIds;
        std::shared_ptr<const OrderedMap<std::string>> reverse;
        std::optional<OskelBoard> server;
        std::optional<OskelBoard> device;
        std::optional<OskelBoard> base;
        std::optional<OskelBoard> chosen;
        /// The chosen board's stored form, with the index of its save (when it differs from the device's).
        std::optional<hollet::PreparedValue> prepared;
        /// The document of the chosen board in server terms, as its save to the server sends it.
        std::optional<QFuture<std::shared_ptr<const BoardDocument>>> document;
    };
    /// Makes board `l`'s MergeAhead from `load`, the server read of `m` asked for ahead of its turn.
    static QCoro::Task<void> _mergeAhead(std::shared_ptr<SyncedOskelStore> self, Remote r, std::string l, std::string m,
                                         std::string localHome, std::shared_ptr<const OrderedMap<std::string>> reverse,
                                         std::shared_ptr<LoadCall> load);
    /// Takes the merge made ahead for `l` out of those kept; what it made is let go of unless `keep`.
    std::shared_ptr<MergeAhead> _takeMergeAhead(const std::string& l, bool keep);
    /// Whether the board may be found unchanged on both sides, so that a pass need not load it.
    bool _mayBeIdle(const std::string& l, const std::optional<std::string>& listed) const;
    /// `document`: set to the merged board's server document made ahead, when the merge made ahead is taken.
    /// `form`: set to the merged board's BaseForm, when its stored form was made here or ahead.
    QCoro::Task<std::optional<OskelBoard>> _mergeStep(
        std::string l, std::string m, OskelBoard server, std::string localHome, std::shared_ptr<const CardPlaces> places,
        bool& changed, std::optional<QFuture<std::shared_ptr<const BoardDocument>>>* document = nullptr,
        std::optional<QFuture<std::shared_ptr<const BaseForm>>>* form = nullptr);
    /// The device's version of board `l`, with the edits of cards moved between boards carried to
    /// where the cards now are (the other boards are stored as they change): cards moved away from
    /// here, and with `arrivals`, cards the server's side moved here.
    QCoro::Task<OskelBoard> _followMoves(std::string l, OskelBoard device, OskelBoard server,
                                         std::optional<OskelBoard> base, std::shared_ptr<const CardPlaces> places,
                                         bool arrivals);
    /// `edited`, an edit of `base` saved onto board `l`, without the cards that `stored` no longer
    /// holds since `base` because another device moved them: their edits are joined into the board
    /// that holds them now, and they stay off this one.
    /// A creation whose call failed may still be carried out by the server: it counts as one
    /// unanswered past its limit until the server's list answers for it.
    void _noteFailedCreation(const std::string& id, std::int64_t startedAt);
    QCoro::Task<OskelBoard> _followRemoved(std::string l, OskelBoard edited, OskelBoard stored, OskelBoard base);
    /// A board on the device other than `besides` that holds the card, as stored now; `places`
    /// (none: every board is looked at) tells which boards to look at.
    QCoro::Task<std::optional<OskelBoard>> _holderOf(std::string cardId, std::string besides,
                                                     std::shared_ptr<const CardPlaces> places);
    /// Stores a board that a moved card's edit changed; a later pass sends it.
    QCoro::Task<void> _storeFollowed(OskelBoard board);
    /// A board sent to the server, with its stored form made while the server answers.
    struct SentForm {
        OskelBoard board;
        QFuture<std::shared_ptr<const BaseForm>> form;
    };
    QCoro::Task<void> _settleStep(std::string l, OskelBoard server, std::vector<OskelCard> extra,
                                  std::shared_ptr<const CardPlaces> places, bool& changed,
                                  std::optional<SentForm> sent = std::nullopt);
    /// The merge of the device's version of board `l` with the server's, against the base, after
    /// `_followMoves`; `asIs`, when given, tells whether no card's move changed the device's version.
    QCoro::Task<MergeResult> _joinFollowing(std::string l, OskelBoard device, OskelBoard server,
                                            std::optional<OskelBoard> base, std::shared_ptr<const CardPlaces> places,
                                            bool* asIs = nullptr);
    QCoro::Task<void> _removalStep(std::string l, std::string localHome);
    /// Whether `result`, a merge of `device` and `server` against `base`, has a clash of the edited card,
    /// or would put in place of its words another device's note that lacks some of them (that device's
    /// clash kept them as a copy): if so the clash waits, taken out of `result`, whose card is the
    /// device's; gives the card's id.
    std::optional<std::string> _holdEditedClash(MergeResult& result, const OskelBoard& device, const OskelBoard& server,
                                                const std::optional<OskelBoard>& base);
    /// Shares after a sync; `members` change `from` (none: the members the device holds now), and
    /// the change is made on the members the sync brought.
    QCoro::Task<std::vector<BoardMember>> _share(std::string boardId, std::vector<BoardMember> members,
                                                 std::optional<std::vector<BoardMember>> from);
    /// Tells the window (`onRemoteChange`) that a board changed on the device.
    QCoro::Task<void> _announce(Remote r);
    /// Set when a pass changes a board on the device, until the window is told: a pass stopped
    /// before it told leaves it for the end of its run.
    bool _unannounced = false;
    QCoro::Task<void> _cacheMedia(OskelBoard board, Remote remote, std::string m);
    QCoro::Task<OskelBoard> _uploadMedia(OskelBoard board, Remote remote);

    std::shared_ptr<LocalOskelStore> _local;
    SyncOptions _options;
    /// The encodings compared by a pass, as digests: each board is encoded once, off this thread.
    ContentDigests _digests;
    Remote _remote;
    std::optional<std::string> _account;
    OrderedMap<std::string> _boards;
    OrderedMap<OskelBoard> _bases;
    OrderedMap<hollet::VValue> _baseForms;
    /// The checkpoint's bytes of a base's form, while `_baseForms` holds that very form.
    OrderedMap<std::shared_ptr<const BaseForm>> _baseBytes;
    std::uint64_t _basesVersion = 0;
    OrderedMap<hollet::Address> _baseAddresses;
    /// What the last completed checkpoint write held, so an unchanged state is not written again.
    struct WrittenCheckpoint {
        std::uint64_t basesVersion;
        hollet::VMap others;
    };
    std::optional<WrittenCheckpoint> _written;
    OrderedMap<std::string> _assets;
    /// The server revision at which each base was agreed (kept in memory only): a board still
    /// listed at that revision whose device copy is its base has nothing to carry either way.
    OrderedMap<std::string> _agreedRevisions;
    /// Passes begun since the engine was made, and the pass at which each linked board's server
    /// copy was last read (in memory only): boards listed unchanged are read for their members in
    /// turn, the longest unread first, within `_memberCredit` characters.
    std::uint64_t _passes = 0;
    OrderedMap<std::uint64_t> _membersReadAt;
    std::int64_t _memberCredit = 0;
    /// Boards whose members the person wants read at the next pass.
    IdOrder _membersWanted;
    /// Whether the server lists the board with the title of its base.
    bool _listedAsBase(const std::string& l, const BoardSummary& listed) const;
    /// The links of this pass whose idle boards are read for their members.
    std::set<std::string> _memberChecks(const Remote& r, const std::vector<std::pair<std::string, std::string>>& links,
                                        const std::map<std::string, BoardSummary>& listed);
    OrderedMap<std::optional<std::string>> _parents;
    OrderedMap<std::string> _roles;
    OrderedMap<std::optional<std::string>> _moves;
    IdOrder _creating;
    IdOrder _deleted;
    IdOrder _pending;
    SerialChain _chain;
    std::shared_ptr<Completion> _running;
    QTimer _timer;
    bool _closed = false;
    bool _rerun = false;
    bool _checkpointDue = false;
    std::optional<std::string> _error;
    std::optional<std::string> _notice;
    std::optional<std::string> _setAside;
    OrderedMap<std::string> _boardErrors;
    /// A card edited on the device that the server's side removed from a board, met by a merge: a
    /// board met later may hold it, moved there. The newest `kDroppedCardsKept`, in memory only.
    struct DroppedCard {
        std::string board;
        OskelCard edited;
        OskelCard was;
    };
    OrderedMap<DroppedCard> _dropped;
    std::vector<RemoteNotice> _remoteNotices;
    /// The card of the person's editing session, as the window told.
    std::optional<std::string> _editedCard;
    /// A clash of the edited card waited: the session's end asks for a pass.
    bool _clashWaits = false;
    /// Board cards of `chosen` that lead elsewhere than in `device`, away from a board this device
    /// no longer holds: another device brought the board back. Each is noticed.
    QCoro::Task<void> _noticeReturns(OskelBoard device, OskelBoard chosen);
    /// Merges made ahead in this pass, by local id.
    OrderedMap<std::shared_ptr<MergeAhead>> _mergesAhead;
    /// The write begun by `_beginCommit()`, until a pass has waited for it.
    std::shared_ptr<Completion> _linksWrite;
    /// Set by `connect` until the account it recorded is on disk: the run it starts carries it in
    /// its first write, before any request that changes the server.
    std::shared_ptr<Completion> _accountWrite;
    /// Finishes `_accountWrite`, if set, with the outcome of a write that carried it.
    void _accountWritten(std::exception_ptr failure = nullptr);
    /// Creations that passed their time limit and have not answered yet, by local id.
    OrderedMap<std::shared_ptr<CreateCall>> _createCalls;
    /// When each creation that passed its time limit unanswered, or whose call failed, was asked for
    /// (milliseconds since the epoch), by local id, until its board is linked: after a restart, no second creation is
    /// asked for while the first may still be carried out. Stored with the checkpoint (key
    /// "lateCreations") only while it is not empty.
    OrderedMap<std::int64_t> _lateCreations;
    /// Boards reachable here that no link named after a damaged sync record: matched before any is
    /// created. Stored with the checkpoint (key "unmatched") only while it is not empty.
    IdOrder _unmatched;
    /// Held boards the person chose to keep on this device only; each stays in `_unmatched` as well,
    /// so that a reader of the checkpoint without this key still holds it. Key "deviceOnly".
    IdOrder _deviceOnly;
    /// Held boards that a recovery found again and nothing placed: never created before the person
    /// chooses, even with no server board left that could be their copy. Each stays in `_unmatched`
    /// as well. Key "unplaced".
    IdOrder _unplaced;
    /// Server boards that may be a held board's copy: this pass does not link them.
    std::set<std::string> _heldCopies;
    /// Boards made through `create` in this session that no board card has named yet: their card
    /// is on its way. Any other board that is neither linked nor reached from Home was left without
    /// its card (the device stopped in between, or the card was removed before it synced): it is
    /// pending, listed and synced as it is.
    IdOrder _madeHere;
    /// Whether the board, not among `reached` (the boards Home leads to), is such a board.
    bool _leftWithoutCard(const std::string& id, const std::set<std::string>& reached) const {
        return !reached.count(id) && !_boards.contains(id) && !_deleted.contains(id) && !_unmatched.contains(id) &&
               !_madeHere.contains(id);
    }
};

}  // namespace oskel
