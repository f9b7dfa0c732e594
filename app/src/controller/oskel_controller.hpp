#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QCoroTask>

#include "core/completion.hpp"
#include "controller/controller_timers.hpp"
#include "core/hybrid_clock.hpp"
#include "core/ids.hpp"
#include "model/board.hpp"
#include "storage/oskel_store.hpp"

namespace oskel {

/// One step of the breadcrumb trail.
struct BoardCrumb {
    std::string id;
    std::string title;
    bool operator==(const BoardCrumb&) const = default;
};

/// A board visited before, with the trail it had.
struct BackRecord {
    std::string id;
    std::vector<BoardCrumb> trail;
};

/// Text ids in the order they were added, each once.
class IdSet {
public:
    IdSet() = default;
    IdSet(std::initializer_list<std::string> ids);
    bool contains(const std::string& id) const;
    /// Adds at the end; false when already present.
    bool add(const std::string& id);
    bool remove(const std::string& id);
    /// Removes when present, else adds.
    void toggle(const std::string& id);
    std::size_t size() const { return _ids.size(); }
    bool empty() const { return _ids.empty(); }
    auto begin() const { return _ids.begin(); }
    auto end() const { return _ids.end(); }
    const std::vector<std::string>& ids() const { return _ids; }
    bool operator==(const IdSet&) const = default;

private:
    std::vector<std::string> _ids;
};

/// A conflict waiting for the dialog; two conflicts are the same only when they are the same object.
using PendingConflict = std::shared_ptr<const CardConflict>;

/// What the controller takes from its surroundings; unset members get the system's own.
struct ControllerEnvironment {
    MillisecondClock now = systemMilliseconds;
    std::shared_ptr<SecureRandom> random;
    std::shared_ptr<ControllerTimers> timers;
    /// The store merges changes into stored boards itself (the synchronised store); a refresh then
    /// takes the stored board unchanged when nothing was edited meanwhile.
    bool syncedStore = false;
};

/// Most undo steps kept.
inline constexpr std::size_t kUndoLimit = 40;
inline constexpr int kSaveDelayMs = 500;
/// Longest a change waits unsaved while changes keep coming (steady typing never rests 500 ms).
inline constexpr int kLongestSaveWaitMs = 2000;
inline constexpr int kMessageMs = 3000;
inline constexpr int kRefreshMs = 8000;
/// Most store saves in one save run.
inline constexpr int kSavesPerRun = 3;
inline constexpr double kRolledHeight = 52;

/// The one object through which the board screen reads and changes the open board.
/// Every change emits `changed`.
class OskelController : public QObject {
    Q_OBJECT

public:
    explicit OskelController(std::shared_ptr<OskelStore> store, ControllerEnvironment environment = {},
                             QObject* parent = nullptr);
    ~OskelController() override;

    // State.
    OskelStore& store() const { return *_store; }
    HybridClock& clock() { return _clock; }
    const std::optional<OskelBoard>& board() const { return _board; }
    /// Why no board is open: the home board could not be opened at the start (its message names it
    /// and why). Cleared when a board opens.
    const std::optional<std::string>& unopened() const { return _unopened; }
    const std::string& deviceId() const { return _deviceId; }
    const std::optional<std::string>& homeId() const { return _homeId; }
    const std::vector<BoardCrumb>& crumbs() const { return _crumbs; }
    const std::vector<BackRecord>& backStack() const { return _backStack; }
    const IdSet& selection() const { return _selection; }
    bool loading() const { return _loading; }
    bool saved() const { return _saved; }
    const std::optional<std::string>& message() const { return _message; }
    /// Why the last save run could not save the open board; none once a save succeeded.
    const std::optional<std::string>& saveFailure() const { return _saveFailure; }
    /// Why the last edit was refused (the board's ceiling), until an edit fits; kept after the toast goes.
    const std::optional<std::string>& lastRefusal() const { return _lastRefusal; }
    /// Why the open board would refuse this card in place of its own (past the ceiling), if it would.
    std::optional<std::string> refusalFor(const OskelCard& card);
    bool busy() const { return _busy; }
    EdgeLine newEdgeLine() const { return _newEdgeLine; }
    const std::vector<PendingConflict>& conflicts() const { return _conflicts; }
    std::size_t undoCount() const { return _undo.size(); }
    std::size_t redoCount() const { return _redo.size(); }

    bool canUndo() const { return !_busy && !_undo.empty(); }
    bool canRedo() const { return !_busy && !_redo.empty(); }
    std::vector<OskelCard> selectedCards() const;
    std::vector<OskelEdge> selectedEdges() const;
    /// The open board's card; the id must name one.
    const OskelCard& currentCard(const std::string& id) const;

    // Start, end, saving, undo.
    QCoro::Task<void> initialize();
    /// Stops both timers and drops listeners; does not save.
    void dispose();
    /// Saves at once; a refused store save ends in `saved` false with the message, not a failure.
    QCoro::Task<void> flush();
    void undo();
    void redo();
    /// Shows the text; it is cleared 3 seconds later unless a newer message replaced it.
    void showMessage(const std::string& text);
    /// Shows the text until a newer message replaces it, as a failed save's message stays.
    void showLastingMessage(const std::string& text);
    /// Takes the text away at once when it is still the message shown.
    void withdrawMessage(const std::string& text);
    void select(const std::string& id, bool additive = false);
    void selectAll(const std::vector<std::string>& ids, bool additive = false);
    void clearSelection();
    /// Records an undo step; the canvas calls it when a card drag begins.
    void _remember();

    // Cards.
    void addCard(CardKind kind, double x, double y);
    void updateCard(const OskelCard& card, bool remember = true);
    /// What in-place editing of a card's fields changes: its title, body and contact fields.
    static CardChanges editedContent(const OskelCard& card);
    /// Records the in-place edits of one card as an undo step of their own, when its content differs
    /// from `before`: the step is the open board with that card's content as `before` holds it.
    void rememberEdits(const OskelCard& before);
    /// How a resize reaches the board: whole (one undo step, committed); one step of a drag (in memory,
    /// no stamp, nothing saved: the canvas records the undo step when the drag begins); the drag's end
    /// (stamped and committed, no undo step of its own).
    enum class ResizeStep { whole, drag, end };
    void resizeCard(const std::string& id, double dw, double dh, ResizeStep step = ResizeStep::whole);
    void toggleTask(const std::string& id, int index);
    void reorderCard(const std::string& id, int newIndex);
    /// The top-level cards by ascending `order`: the list whose places `reorderCard` counts.
    static std::vector<OskelCard> _orderList(const OrderedMap<OskelCard>& cards);
    void toggleLayout();
    void tidy(double width);

    // Frames and moving.
    IdSet cardsCarriedBy(const std::string& id) const;
    static IdSet _carriedBy(const OrderedMap<OskelCard>& cards, const std::string& id);
    bool isHiddenByParent(const OskelCard& card) const;
    bool canDropIntoFrame(const std::string& cardId, const std::string& frameId) const;
    void moveCard(const std::string& id, double dx, double dy, bool finished = false);
    void dropCardIntoFrame(const std::string& id, const std::string& frameId, bool snap);
    void groupSelection();

    // Stacking, rolling, revealing.
    void bringToFront();
    bool isCovered(const std::string& id) const;
    /// With `remember` false the raise joins the undo step already taken (a drag's).
    void raiseIfCovered(const std::string& id, bool remember = true);
    void toggleRolled(const std::string& id);
    bool canRollUpAll() const;
    void rollUpAllCards();
    bool showsCompleted(const std::string& id) const { return _completedShown.contains(id); }
    void toggleCompleted(const std::string& id);
    void reveal(const std::string& id, const std::string& search);

    // Connectors.
    std::optional<OskelEdge> connect(const std::string& from, const std::string& to);
    void connectSelection();
    void updateEdge(const OskelEdge& edge);
    void setSelectedArrow(EdgeArrow arrow);
    void setSelectedRoute(EdgeLine line);
    void reverseSelectedEdges();

    // Selection commands.
    bool canDuplicateSelection() const;
    void duplicateSelection();
    void deleteSelection();
    QCoro::Task<void> convertSelection(CardKind target);

    // Ink.
    std::optional<std::string> addStroke(const std::vector<double>& points, const std::string& colour,
                                         bool highlighter, const std::optional<std::string>& target, double size);
    bool eraseStrokeAt(const std::string& cardId, double x, double y);

    // Navigation.
    QCoro::Task<void> openBoard(std::string id, bool resetTrail = false);
    bool canGoBack() const { return !_backStack.empty(); }
    QCoro::Task<bool> goBack();
    QCoro::Task<void> openCrumb(int index);
    QCoro::Task<void> openBoardAt(std::string id);
    QCoro::Task<std::vector<BoardCrumb>> _trailTo(std::string id);
    QCoro::Task<void> refreshBoardLinks();
    /// A board that is not the open one was renamed in the store: the trail and the open board's board
    /// cards take the new title at once.
    QCoro::Task<void> boardRenamed(std::string id, std::string title);

    // Board structure.
    QCoro::Task<void> createBoard(double x, double y);
    QCoro::Task<OskelBoard> createBoardUnder(std::string parentId, std::string title);
    /// A new board nested in the open board (through a board card there) holding one note of `body`:
    /// where words one note holds, and the open board cannot, fit. Refused, with nothing made, when the
    /// new board could not hold the note; gives the new board.
    QCoro::Task<OskelBoard> putNoteIntoNewBoard(std::string title, NoteBody body);
    void setTitle(const std::string& text);
    void setMembers(std::vector<BoardMember> members);
    QCoro::Task<void> clearBoard(bool deleteNested);
    /// Deletes a board through the store; when it is the open board, its parent (as the trail leads,
    /// else as the listing says, else Home) opens first, and no way back leads to it.
    QCoro::Task<void> deleteBoard(std::string id);
    static bool canMoveBoard(const std::string& boardId, const std::string& newParentId,
                             const std::vector<BoardSummary>& summaries);
    QCoro::Task<void> moveBoard(std::string boardId, std::string newParentId);

    // Two-board operations.
    bool canDropOnBoardCard(const std::string& draggedId, const std::string& targetId,
                            const std::optional<std::vector<BoardSummary>>& summaries) const;
    QCoro::Task<void> moveCardIntoBoard(std::string draggedId, std::string targetId);
    QCoro::Task<bool> canConvertBoardToContainer();
    static std::optional<std::string> _containerParent(const std::string& boardId,
                                                       const std::vector<BoardSummary>& summaries);
    QCoro::Task<std::optional<std::string>> convertBoardToContainer(double width);
    QCoro::Task<void> convertContainerToBoard(std::string frameId);

    // Refresh and conflicts.
    QCoro::Task<void> refresh();
    /// The store holds a change made behind the controller (a sync pass merged a board): a refresh,
    /// asked again after one under way, whose read may have begun before the change.
    QCoro::Task<void> storeChanged();
    /// Starts a refresh that was asked for while another ran, the controller started or was busy.
    void _refreshIfAsked();
    void setRefreshing(bool on);
    void keepConflictCopy(const PendingConflict& conflict);
    void resolveConflict(const PendingConflict& conflict, const OskelCard& chosen);
    /// Queues another version of a card of the open board as a conflict with that card, and notifies.
    void queueConflict(const OskelCard& other);

    // Editing sessions.
    /// The board screen tells which card it edits, in place or full screen; none ends the session (and
    /// saves). While it runs, a change from elsewhere that takes the card off the open board (another
    /// device moved it) leaves it shown and edited here; what is typed goes to the board that now holds
    /// it, and when the session ends the card leaves the open board and the screen says where it went.
    QCoro::Task<void> setEditedCard(std::optional<std::string> id);
    const std::optional<std::string>& editedCard() const { return _editedCard; }
    /// The edited card was taken off the open board elsewhere; it stays shown until the session ends.
    bool editedCardHeld() const { return _held.has_value(); }

    /// A fresh id: the prefix, "_" and 4 characters of 0-9 and a-z.
    std::string _id(const std::string& prefix);

signals:
    void changed();

private:
    void _notify();
    /// Makes `next` the open board, unless it would be past the ceiling for one board document and
    /// larger than the open board: then the board stays as it is and the store's refusal is shown.
    void _commit(OskelBoard next, std::int64_t t);
    /// `_commit` of the open board with `changes`, built in one copy.
    void _commit(BoardChanges changes, std::int64_t t);
    /// The rest of `_commit` for the stamped board.
    void _commitMade(OskelBoard made);
    /// Why `made` may not become the open board, if it may not (see `_commit`).
    std::optional<std::string> _refusalOf(const OskelBoard& made);
    /// The board's encoded length, or the encoder's or decoder's refusal of it; the last one measured kept.
    struct Measure {
        std::size_t length = 0;
        std::optional<std::string> refusal;
        /// Where a one-card measure found it: the length of the board's own fields with that card alone
        /// (none for no card), for the next such measure beside it.
        std::optional<std::pair<std::optional<std::string>, std::size_t>> part;
    };
    const Measure& _lengthOf(const OskelBoard& board);
    void _scheduleSave();
    /// Appends an undo step, the oldest dropped beyond the limit; the redo list is left as it is.
    void _pushUndo(OskelBoard board);
    void _restore(OskelBoard snapshot);
    QCoro::Task<void> _flush();
    /// Before a save: joins the stored board into the open board when it changed since `_base`;
    /// gives the board to send.
    QCoro::Task<OskelBoard> _joinStored(OskelBoard open);
    /// Saves `board`, an edit of `base` as loaded from the store, joined with what the store holds
    /// when that changed since (a sync's merge); gives the board as stored.
    QCoro::Task<OskelBoard> _saveLoaded(OskelBoard board, OskelBoard base);
    /// One reload and join of the open board (refresh's steps 3 to 11).
    QCoro::Task<void> _refreshOnce();
    /// The trail's titles as the store holds them now (the open board's as it is shown).
    QCoro::Task<void> _refreshTrail();
    /// Says what the store's passes did to boards, and acts on it for the open board.
    void _takeRemoteNotices();
    /// The open board was deleted on another device: words not yet stored, or stored again since, keep
    /// it (saved, with a card on Home that leads to it); else the board above it opens.
    QCoro::Task<void> _openBoardDeletedElsewhere(std::string id, std::string title);
    /// Opens the board above the open board `id`: the trail's, else the listing's, else Home.
    QCoro::Task<void> _leaveBoard(std::string id);
    /// Lets the clock catch up with every stamp of a board taken from the store.
    void _observeStamps(const OskelBoard& board);
    /// Queues each other version whose card the open board holds as a conflict with that card.
    void _queueConflicts(const std::vector<OskelCard>& others);
    /// The edited card is on the open board and `stored`, the store's board, no longer holds it while
    /// `before`, the store's board before, did: it is held from now on, its words carried from `before`'s.
    void _noticeHeld(const OskelBoard& stored, const std::optional<OskelBoard>& before);
    /// `next` with the held card as the open board shows it now.
    OskelBoard _keepHeld(OskelBoard next) const;
    /// The board to save: without the held card, whose words go to the board holding it.
    OskelBoard _sendable(const OskelBoard& board) const;
    /// Joins the held card's words typed since they were last carried into the card where it now is.
    /// With `ending` (the session ends), a card that no other board holds is no longer held: the
    /// words keep it on the open board.
    QCoro::Task<void> _carryHeld(bool ending = false);
    std::shared_ptr<Completion> _runInFlight(std::function<QCoro::Task<void>()> start);
    QCoro::Task<void> _openBoard(std::string id, bool resetTrail, bool rememberVisit = true);
    QCoro::Task<void> _saveMovedSource(OskelBoard before, OskelBoard after, IdSet removed,
                                       OrderedMap<OskelCard> expectedNodes = {});
    QCoro::Task<void> _saveMovedSourceInFlight(OskelBoard before, OskelBoard after, IdSet removed,
                                               OrderedMap<OskelCard> expectedNodes = {});
    OrderedMap<OskelCard> _tidiedNodes(const OskelBoard& board, std::int64_t t, double width) const;
    OskelCard _stamped(const OskelCard& card, std::int64_t t) const;
    OskelEdge _stamped(const OskelEdge& edge, std::int64_t t) const;
    OskelCard _newBoardCard(const std::string& id, const OskelBoard& target, std::int64_t n, std::int64_t t) const;
    bool _matchesOnlyCompleted(const OskelCard& card, const std::string& lowered) const;

    std::shared_ptr<OskelStore> _store;
    HybridClock _clock;
    std::shared_ptr<SecureRandom> _random;
    std::shared_ptr<ControllerTimers> _timers;
    bool _syncedStore = false;
    std::vector<OskelBoard> _undo;
    std::vector<OskelBoard> _redo;
    std::unique_ptr<ControllerTimer> _saveTimer;
    /// Started by the oldest unsaved change, not restarted by later ones.
    std::unique_ptr<ControllerTimer> _longestWaitTimer;
    std::optional<OskelBoard> _board;
    /// The open board as the store last gave or took it.
    std::optional<OskelBoard> _base;
    /// A refresh was declined while the open board was unsaved: the stored board may have changed.
    bool _storedMayDiffer = false;
    std::optional<std::string> _unopened;
    std::string _deviceId;
    std::optional<std::string> _homeId;
    std::vector<BoardCrumb> _crumbs;
    std::vector<BackRecord> _backStack;
    bool _goingBack = false;
    IdSet _selection;
    bool _loading = true;
    bool _saved = true;
    std::optional<std::string> _message;
    std::optional<std::string> _saveFailure;
    std::optional<std::string> _lastRefusal;
    std::optional<std::pair<OskelBoard, Measure>> _measured;
    bool _busy = false;
    IdSet _completedShown;
    EdgeLine _newEdgeLine = EdgeLine::curve;
    std::vector<PendingConflict> _conflicts;
    /// The card of the editing session, as the screen told.
    std::optional<std::string> _editedCard;
    /// The edited card, taken off the open board elsewhere while the session runs.
    struct HeldCard {
        std::string id;
        /// The card as last carried to the board holding it (or as the store last held it here).
        OskelCard from;
        std::optional<std::string> holderId;
        std::string holderTitle;
        /// Every board was looked at for it since the store last changed behind the window: the next
        /// look waits for a refresh (a pass that brings the board it went to refreshes).
        bool sought = false;
    };
    std::optional<HeldCard> _held;
    std::unique_ptr<ControllerTimer> _refreshTimer;
    bool _refreshing = false;
    /// A refresh was declined because another ran, the controller started or was busy.
    bool _refreshAsked = false;
    /// The refresh running has read the stored board.
    bool _refreshRead = false;
    std::shared_ptr<Completion> _flushing;
    std::vector<std::unique_ptr<ControllerTimer>> _messageTimers;
    bool _disposed = false;
};

/// Said when the open board was deleted on another device.
inline constexpr const char* kBoardDeletedElsewhere = "This board was deleted on another device.";
/// Said when the open board, deleted on another device, stays for the changes made here.
inline constexpr const char* kBoardKeptAfterDelete =
    "This board was deleted on another device. Your changes keep it: it is back, with its card, and syncs again.";
/// Said when a board deleted here, or that nothing here led to, came back from another device that was
/// still changing it.
std::string boardCameBackMessage(const std::string& title);
/// Said when an editing session ends on a card that another device moved to the board titled `title`.
std::string cardMovedMessage(const std::string& title);

/// The toast that says a sync kept the other versions of `count` clashing cards as copies.
std::string conflictCopiesMessage(std::size_t count);

/// Default size and title of a new card of each kind.
struct CardDefaults {
    double w = 0;
    double h = 0;
    std::string title;
};
const CardDefaults& cardDefaults(CardKind kind);

/// The card colour rotation.
const std::vector<std::string>& cardPalette();
/// The palette entry for a board that holds `count` cards.
const std::string& paletteColour(std::size_t count);

}  // namespace oskel
