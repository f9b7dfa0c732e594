/*
 * Moves content between two boards that are stored separately: cards into a nested board, a nested
 * board into a frame on its parent, and a frame into a new nested board. Each operation takes the
 * busy flag, flushes the source, writes stamped copies to the destination and checks that the
 * stored result kept them. Only then does it flush again, compare the source with what was copied
 * and remove the originals through _saveMovedSourceInFlight. This order means that an interruption
 * leaves content on both boards, not on neither. Because the coroutines suspend often, the open
 * board is tested again after awaits.
 */
#include <algorithm>
#include <exception>
#include <functional>
#include <map>

#include "controller/oskel_controller.hpp"
#include "board/board_merge.hpp"
#include "core/text.hpp"
#include "model/errors.hpp"

namespace oskel {
namespace {

/// Clears `busy` when the operation ends, however it ends; a refresh declined meanwhile runs then.
class BusyScope {
public:
    // Sets the flag without testing it, so callers must return early on a busy controller before
    // building the scope. Owner and flag are held by reference and must outlive it.
    BusyScope(OskelController& owner, bool& busy) : _owner(owner), _busy(busy) { _busy = true; }
    ~BusyScope() {
        // The flag drops first, so whatever _refreshIfAsked starts already finds the controller
        // idle.
        _busy = false;
        _owner._refreshIfAsked();
    }
    // A copy would clear the flag a second time, possibly while another operation holds it.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    OskelController& _owner;
    bool& _busy;
};

// A card missing from the board counts as different. The toVelto comparison runs only when sameAs
// says no, so two cards with equal toVelto forms still match.
bool sameCard(const OskelBoard& board, const OskelCard& card) {
    const OskelCard* other = board->nodes.find(card->id);
    return other != nullptr && (other->sameAs(card) || other->toVelto() == card.toVelto());
}

bool sameEdge(const OskelBoard& board, const OskelEdge& edge) {
    const OskelEdge* other = board->edges.find(edge->id);
    return other != nullptr && (other->sameAs(edge) || other->toVelto() == edge.toVelto());
}

/// Whether the stored board kept every written card and connector.
bool retainsAll(const OskelBoard& board, const std::vector<OskelCard>& cards, const std::vector<OskelEdge>& edges) {
    // Additional cards or connectors on the board do not matter, and empty lists pass. That lets a
    // store merge in other edits without failing the check.
    return std::all_of(cards.begin(), cards.end(), [&](const OskelCard& c) { return sameCard(board, c); }) &&
           std::all_of(edges.begin(), edges.end(), [&](const OskelEdge& e) { return sameEdge(board, e); });
}

// The result points into the given vector, so it is valid only while that vector lives unchanged.
// A missing id and an unknown id both give null.
const BoardSummary* summaryOf(const std::vector<BoardSummary>& summaries, const std::optional<std::string>& id) {
    if (!id) return nullptr;
    for (const BoardSummary& summary : summaries)
        if (summary.id == *id) return &summary;
    return nullptr;
}

// Shows the clock the stamps of the board, its cards and its tombstones, so that the next tick
// comes out later than them. Call it before the tick that stamps a write to this board.
void observeBoard(HybridClock& clock, const OskelBoard& board) {
    clock.observe(board->updatedAt);
    for (const auto& [id, card] : board->nodes) clock.observe(card->m);
    for (const auto& [id, stamp] : board->tomb) clock.observe(stamp);
}

/// Copies each asset of the cards once; gives the store's new id per asset id.
QCoro::Task<std::map<std::string, std::string>> copyAssets(OskelStore& store, std::vector<OskelCard> cards) {
    std::map<std::string, std::string> renamed;
    // The cards are a by-value parameter because this coroutine suspends inside the loop, and a
    // reference to a caller's temporary could dangle. The store is held by reference and must
    // outlive the call.
    for (const OskelCard& card : cards)
        for (const std::string& asset : card.assetIds())
            if (!renamed.count(asset)) renamed[asset] = co_await store.copyBlobToBoard(asset);
    co_return renamed;
}

// An id with no entry in the map is answered with nullopt rather than an empty string.
OskelCard renamedAssets(const OskelCard& card, const std::map<std::string, std::string>& renamed) {
    return card.withAssets([&](const std::string& id) -> std::optional<std::string> {
        auto found = renamed.find(id);
        if (found == renamed.end()) return std::nullopt;
        return found->second;
    });
}

/// Asks the store to move each nested board under `parent`; a store that keeps the tree by board
/// cards alone refuses with a state error, which is fine.
QCoro::Task<void> reparentNested(OskelStore& store, std::vector<OskelCard> cards, std::string parent) {
    for (const OskelCard& card : cards) {
        if (!card->boardId) continue;
        // Only StateError is swallowed, and the loop goes on with the next card. Another exception
        // leaves the coroutine with the earlier boards already moved.
        try {
            co_await store.reparent(*card->boardId, parent);
        } catch (const StateError&) {
        }
    }
}

}  // namespace

// Saves the source without the moved items, confirms that the stored board really lacks them, and
// only then updates the open board. `removed` mixes card and connector ids; `expectedNodes` lists
// cards that must be present afterwards, such as the icon replacing a frame.
QCoro::Task<void> OskelController::_saveMovedSource(OskelBoard before, OskelBoard after, IdSet removed,
                                                    OrderedMap<OskelCard> expectedNodes) {
    // Joined with a stored source that changed behind the move (a sync's merge), not written over it.
    std::optional<OskelBoard> from;
    // The last known stored state serves as the starting point only if it belongs to this board;
    // after a switch, _base describes another one.
    if (_base && (*_base)->id == after->id) from = *_base;
    const EditedSave answer = co_await _store->saveEdited(after, std::move(from));
    const OskelBoard stored = answer.board;
    // An id may name a card or a connector, so it must be absent from both maps.
    bool kept = std::all_of(removed.begin(), removed.end(), [&](const std::string& id) {
        return !stored->nodes.contains(id) && !stored->edges.contains(id);
    });
    for (const auto& [id, card] : expectedNodes) kept = kept && sameCard(stored, card);
    // Thrown before any controller field is touched, so the open board stays as it was.
    if (!kept) throw StateError("A newer source edit prevented removal. The destination copy was kept.");
    // Another board may have been opened during the save. The stored source is already right by
    // then, and the fields below belong to that other board.
    if (!_board || (*_board)->id != before->id) co_return;
    _base = stored;
    // If nothing changed while the save ran, the stored board is adopted as it is. Otherwise the
    // edits made meanwhile are merged with it, and the result is marked unsaved and scheduled for
    // its own save.
    if (_board->sameAs(before)) {
        _board = stored;
        _saved = true;
    } else {
        _board = mergeBoards(*_board, stored).board;
        _saved = false;
        _scheduleSave();
    }
    for (const std::string& id : removed) _selection.remove(id);
    _queueConflicts(answer.conflicts);
    // Undo and redo steps from before the removal could bring the moved items back here while they
    // also exist in the destination.
    _undo.clear();
    _redo.clear();
    _notify();
}

namespace {
/// Built outside any coroutine: g++ 12 mishandles lambdas that capture a coroutine's parameters.
std::function<QCoro::Task<void>()> removalJob(
    std::function<QCoro::Task<void>(OskelBoard, OskelBoard, IdSet, OrderedMap<OskelCard>)> save, OskelBoard before,
    OskelBoard after, IdSet removed, OrderedMap<OskelCard> expected) {
    // The closure owns all its data, so it can run after the caller's arguments are gone. It is
    // not mutable, so the call passes copies and leaves the captured values intact.
    return [save = std::move(save), before = std::move(before), after = std::move(after),
            removed = std::move(removed), expected = std::move(expected)] {
        return save(before, after, removed, expected);
    };
}
}  // namespace

QCoro::Task<void> OskelController::_saveMovedSourceInFlight(OskelBoard before, OskelBoard after, IdSet removed,
                                                            OrderedMap<OskelCard> expectedNodes) {
    // Held as the save in flight, so that a flush meanwhile waits instead of writing the source.
    while (_flushing) {
        // A failure of the earlier save is ignored here, since this wait only needs it to be over.
        // The loop then tests _flushing again, because another save may have started before this
        // coroutine resumed.
        try {
            co_await wait(_flushing);
        } catch (...) {
        }
    }
    // The inner lambda captures the controller itself, which must therefore stay alive until the
    // job has finished.
    std::function<QCoro::Task<void>()> job = removalJob(
        [this](OskelBoard b, OskelBoard a, IdSet r, OrderedMap<OskelCard> e) {
            return _saveMovedSource(std::move(b), std::move(a), std::move(r), std::move(e));
        },
        std::move(before), std::move(after), std::move(removed), std::move(expectedNodes));
    co_await wait(_runInFlight(std::move(job)));
}

// Moving cards into a nested board.

bool OskelController::canDropOnBoardCard(const std::string& draggedId, const std::string& targetId,
                                         const std::optional<std::vector<BoardSummary>>& summaries) const {
    // Works on the open board as it is now, so an answer given before an await has to be asked for
    // again afterwards.
    if (!_board) return false;
    const OskelCard* target = (*_board)->nodes.find(targetId);
    // The target must be a board card that names a board, and not the board that is already open,
    // which would make source and destination the same.
    if (target == nullptr || (*target)->kind != CardKind::board || !(*target)->boardId ||
        *(*target)->boardId == (*_board)->id)
        return false;
    if (isHiddenByParent(*target)) return false;
    // The set holds the dragged card and what travels with it. If it includes the target, for
    // example when dragging a frame that contains the target's icon, the drop would put a board's
    // own card inside that board.
    const IdSet moved = cardsCarriedBy(draggedId);
    if (moved.empty() || moved.contains(targetId)) return false;
    // Without summaries the role check is skipped, which gives a provisional answer for plain
    // cards. moveCardIntoBoard passes summaries, so the role counts there.
    if (summaries) {
        const BoardSummary* destination = summaryOf(*summaries, (*target)->boardId);
        if (destination == nullptr || (destination->role != "owner" && destination->role != "edit")) return false;
    }
    // Each carried card that stands for a board must itself be allowed to move under the
    // destination. Without summaries this cannot be decided, so such a drag is refused.
    for (const std::string& id : moved) {
        const OskelCard& card = *(*_board)->nodes.find(id);
        if (!card->boardId) continue;
        if (!summaries || !canMoveBoard(*card->boardId, *(*target)->boardId, *summaries)) return false;
    }
    return true;
}

// Returns silently if another operation is running; refusals after that point arrive as
// StateError.
QCoro::Task<void> OskelController::moveCardIntoBoard(std::string draggedId, std::string targetId) {
    if (_busy) co_return;
    BusyScope busy(*this, _busy);
    const std::string sourceId = _board ? (*_board)->id : std::string();
    // Compares ids rather than board values, so edits to the source pass this test and only
    // closing or switching the board fails it.
    auto sourceOpen = [&] { return _board && (*_board)->id == sourceId; };
    co_await flush();
    if (!_saved || !sourceOpen()) throw StateError("Save the source board before moving a card.");
    const std::vector<BoardSummary> summaries = co_await _store->summaries();
    if (!sourceOpen() || !canDropOnBoardCard(draggedId, targetId, summaries))
        throw StateError("This board cannot receive that card.");
    const std::string destinationId = *currentCard(targetId)->boardId;
    const OskelBoard destination = co_await _store->load(destinationId);
    // Loading suspended the coroutine, so the cards may have changed since the last check. The
    // board is read afresh, but the summaries are those fetched above.
    if (!sourceOpen() || !canDropOnBoardCard(draggedId, targetId, summaries))
        throw StateError("The source changed while preparing the move.");

    // Nothing suspends between the check above and these reads, so the snapshot, the carried set
    // and the dragged card agree with each other.
    const OskelBoard start = *_board;
    const IdSet moved = cardsCarriedBy(draggedId);
    const OskelCard d = currentCard(draggedId);
    std::vector<OskelCard> movedCards;
    for (const std::string& id : moved) movedCards.push_back(*start->nodes.find(id));

    // Bounding box of the whole moved group. Reading the first element is valid because
    // canDropOnBoardCard refuses an empty set.
    double left = movedCards[0]->x, top = movedCards[0]->y;
    double right = left + movedCards[0]->w, bottom = top + movedCards[0]->h;
    for (const OskelCard& card : movedCards) {
        left = std::min(left, card->x);
        top = std::min(top, card->y);
        right = std::max(right, card->x + card->w);
        bottom = std::max(bottom, card->y + card->h);
    }
    // px and py are where the dragged card lands, and the rest of the group shifts by the same
    // amount. With the card at (200, 100), the first attempt shifts everything by (-140, -40).
    double px = 60, py = 60;
    for (;;) {
        const double sx = px - d->x, sy = py - d->y;
        double lowest = 0;
        bool blocked = false;
        for (const auto& [id, card] : destination->nodes) {
            // A destination card with a moved id will be overwritten by the moved one, so it does
            // not take up space.
            if (moved.contains(id)) continue;
            // The comparisons are strict, so boxes that merely touch do not block each other.
            if (card->x < right + sx && left + sx < card->x + card->w && card->y < bottom + sy &&
                top + sy < card->y + card->h) {
                lowest = blocked ? std::max(lowest, card->y + card->h) : card->y + card->h;
                blocked = true;
            }
        }
        if (!blocked) break;
        // Puts the top of the group 24 below the lowest blocking card. With lowest 300, the card
        // at y 150 and the group's top at 100, py becomes 374, the shift 224 and the new top 324.
        // The group only ever moves down past its blockers, so the loop ends.
        py = lowest + 24 + d->y - top;
    }

    const std::map<std::string, std::string> assets = co_await copyAssets(*_store, movedCards);
    observeBoard(_clock, destination);
    const std::int64_t v = _clock.tick();
    // Starting from -1 gives the first card order 0 on an empty destination; with a highest order
    // of 7 it gets 8.
    std::int64_t nextOrder = -1, level = 0;
    for (const auto& [id, card] : destination->nodes) {
        nextOrder = std::max(nextOrder, card->order);
        level = std::max(level, card->z);
    }
    ++nextOrder;
    BoardChanges written;
    // Starts from the full destination content, since the changes replace whole maps and anything
    // left out would be lost.
    written.nodes = destination->nodes;
    written.edges = destination->edges;
    written.tomb = destination->tomb;
    std::vector<OskelCard> placed;
    for (const OskelCard& source : movedCards) {
        CardData data = *renamedAssets(source, assets);
        data.x += px - d->x;
        data.y += py - d->y;
        // A parent that stays behind does not exist on the destination, so the link is dropped.
        // Links between cards moved together stay.
        if (data.parent && !moved.contains(*data.parent)) data.parent.reset();
        data.order = nextOrder++;
        // Frames go to level 0, and other cards are stacked one by one above the highest existing
        // level, in the order of the moved set.
        data.z = data.kind == CardKind::frame ? 0 : ++level;
        data.m = v;
        data.by = _deviceId;
        placed.emplace_back(std::move(data));
        written.nodes->set(placed.back()->id, placed.back());
        // The id may carry a tombstone from an earlier deletion or move away from this board,
        // which would contradict the live card.
        written.tomb->erase(placed.back()->id);
    }
    std::vector<OskelEdge> movedEdges;
    for (const auto& [id, edge] : start->edges) {
        // A connector travels only if both of its ends do. One with a single moved end is not
        // copied and is removed from the source later.
        if (!moved.contains(edge->from) || !moved.contains(edge->to)) continue;
        movedEdges.push_back(_stamped(edge, v));
        written.edges->set(id, movedEdges.back());
        written.tomb->erase(id);
    }
    written.updatedAt = v;
    written.by = _deviceId;
    // The stored board may differ from the one sent, so the check below uses the returned board
    // and not the local copy.
    const OskelBoard stored = co_await _saveLoaded(destination.copyWith(written), destination);
    const bool retained = retainsAll(stored, placed, movedEdges);
    if (!retained) throw StateError("The destination did not retain every moved card.");
    co_await reparentNested(*_store, movedCards, destinationId);

    // Saves edits made to the source during the awaits above, so that the comparison and the
    // removal work on a saved state.
    co_await flush();
    // Only the moved cards have to be unchanged; edits elsewhere on the source do not stop the
    // move.
    const bool unchanged = _saved && sourceOpen() && std::all_of(movedCards.begin(), movedCards.end(), [&](const OskelCard& c) {
        return sameCard(*_board, c);
    });
    if (!unchanged)
        throw StateError("The source changed. A copy is saved in the destination; the source card was kept.");
    // The removal starts from the current board and not from the earlier snapshot, so that
    // unrelated edits made meanwhile survive.
    const OskelBoard current = *_board;
    IdSet removed = moved;
    // Reads the current connectors, so one drawn to a moved card during the operation goes too
    // instead of being left with a missing end.
    for (const auto& [id, edge] : current->edges)
        if (moved.contains(edge->from) || moved.contains(edge->to)) removed.add(id);
    observeBoard(_clock, current);
    const std::int64_t u = _clock.tick();
    BoardChanges after;
    after.nodes = current->nodes;
    after.edges = current->edges;
    after.tomb = current->tomb;
    // The set mixes both kinds of id, so each is erased from both maps. The tombstone records the
    // removal with a stamp later than those observed on the current board.
    for (const std::string& id : removed) {
        after.nodes->erase(id);
        after.edges->erase(id);
        after.tomb->set(id, u);
    }
    after.updatedAt = u;
    after.by = _deviceId;
    co_await _saveMovedSourceInFlight(current, current.copyWith(after), removed);
    co_await refreshBoardLinks();
}

// Turning a nested board into a frame.

std::optional<std::string> OskelController::_containerParent(const std::string& boardId,
                                                             const std::vector<BoardSummary>& summaries) {
    const BoardSummary* board = summaryOf(summaries, boardId);
    // Conversion ends by deleting this board, which is why ownership is required, while the parent
    // is only edited, so either role will do. The home board is refused.
    if (board == nullptr || board->isHome || board->role != "owner") return std::nullopt;
    const BoardSummary* parent = summaryOf(summaries, board->parentId);
    if (parent == nullptr || (parent->role != "owner" && parent->role != "edit")) return std::nullopt;
    return parent->id;
}

QCoro::Task<bool> OskelController::canConvertBoardToContainer() {
    if (_busy || !_board || (*_board)->id == _homeId) co_return false;
    const std::string id = (*_board)->id;
    const std::vector<BoardSummary> summaries = co_await _store->summaries();
    // Another board may have been opened while the summaries were loading, and the answer would
    // then concern the wrong one.
    if (!_board || (*_board)->id != id) co_return false;
    co_return _containerParent(id, summaries).has_value();
}

// Returns the id of the new frame on the parent, or nullopt if another operation is running. The
// width is handed on to _tidiedNodes for laying out the cards.
QCoro::Task<std::optional<std::string>> OskelController::convertBoardToContainer(double width) {
    if (_busy) co_return std::nullopt;
    BusyScope busy(*this, _busy);
    const std::optional<std::string> sourceId = _board ? std::optional((*_board)->id) : std::nullopt;
    auto sourceOpen = [&] { return sourceId && _board && (*_board)->id == *sourceId; };
    co_await flush();
    if (!sourceOpen() || !_saved) throw StateError("Save the board before converting it.");
    const std::vector<BoardSummary> summaries = co_await _store->summaries();
    const std::optional<std::string> parentId = _containerParent(*sourceId, summaries);
    if (!parentId) throw StateError("This board needs an editable parent and must be owned by you.");
    const OskelBoard parent = co_await _store->load(*parentId);
    // Fetched before anything is written, because the parent becomes the open board at the end and
    // needs its trail.
    const std::vector<BoardCrumb> parentTrail = co_await _trailTo(*parentId);
    if (!sourceOpen()) throw StateError("The open board changed while preparing conversion.");

    const OskelBoard source = *_board;
    std::vector<OskelCard> icons;
    // This icon is turned into the frame, so there must be exactly one; with none or several there
    // is no single place for the content.
    for (const auto& [id, card] : parent->nodes)
        if (card->kind == CardKind::board && card->boardId == *sourceId) icons.push_back(card);
    if (icons.size() != 1) throw StateError("The parent must contain one icon for this board.");
    // Cards and connectors keep their ids on the parent, so a shared id would overwrite something
    // there. Both maps are searched because tombstones and removals treat the two kinds as one set
    // of ids.
    for (const auto& [id, card] : source->nodes)
        if (parent->nodes.contains(id) || parent->edges.contains(id))
            throw StateError("The parent already contains a card or connector with the same identity.");
    for (const auto& [id, edge] : source->edges)
        if (parent->nodes.contains(id) || parent->edges.contains(id))
            throw StateError("The parent already contains a card or connector with the same identity.");

    std::vector<OskelCard> sourceCards;
    for (const auto& [id, card] : source->nodes) sourceCards.push_back(card);
    const std::map<std::string, std::string> assets = co_await copyAssets(*_store, sourceCards);
    observeBoard(_clock, parent);
    const std::int64_t c = _clock.tick();
    const OrderedMap<OskelCard> tidied = _tidiedNodes(source, c, width);
    double left = 0, top = 0, right = 0, bottom = 0;
    // Tells an empty board from one whose content starts at 0, so that the first card sets the box
    // instead of being measured against the origin.
    bool any = false;
    for (const auto& [id, card] : tidied) {
        left = any ? std::min(left, card->x) : card->x;
        top = any ? std::min(top, card->y) : card->y;
        right = any ? std::max(right, card->x + card->w) : card->x + card->w;
        bottom = any ? std::max(bottom, card->y + card->h) : card->y + card->h;
        any = true;
    }
    CardData frame = *icons[0].asKind(CardKind::frame);
    frame.title = source->title;
    frame.boardId.reset();
    frame.count = 0;
    frame.z = 0;
    // Leaves 24 on each side, 52 above and 24 below the content. A content box of 300 by 200 gives
    // a frame of 348 by 276, and an empty board gets the minimum of 110 by 90.
    frame.w = any ? std::max(110.0, right - left + 48) : 110;
    frame.h = any ? std::max(90.0, bottom - top + 52 + 24) : 90;
    frame.rolled = false;
    frame.openH.reset();
    frame.m = c;
    frame.by = _deviceId;
    const OskelCard frameCard(frame);

    BoardChanges out;
    out.nodes = parent->nodes;
    out.edges = parent->edges;
    out.tomb = parent->tomb;
    std::vector<OskelCard> writtenCards{frameCard};
    out.nodes->set(frameCard->id, frameCard);
    out.tomb->erase(frameCard->id);
    for (const auto& [id, card] : tidied) {
        CardData data = *renamedAssets(card, assets);
        // Shifts the content so that its leftmost edge sits 24 inside the frame and its topmost
        // edge 52 below the frame's top, matching the size computed above.
        data.x = data.x - left + frame.x + 24;
        data.y = data.y - top + frame.y + 52;
        // Cards nested in a frame on the source keep that parent, which moves along with them.
        // Cards without a parent there become children of the new frame.
        if (!data.parent || !source->nodes.contains(*data.parent)) data.parent = frame.id;
        // Cards other than frames get at least level 1, which keeps them above the new frame at
        // level 0.
        data.z = data.kind == CardKind::frame ? 0 : std::max<std::int64_t>(data.z, 1);
        data.m = c;
        data.by = _deviceId;
        writtenCards.emplace_back(std::move(data));
        out.nodes->set(id, writtenCards.back());
        out.tomb->erase(id);
    }
    std::vector<OskelEdge> writtenEdges;
    for (const auto& [id, edge] : source->edges) {
        writtenEdges.push_back(_stamped(edge, c));
        out.edges->set(id, writtenEdges.back());
        out.tomb->erase(id);
    }
    out.updatedAt = c;
    out.by = _deviceId;
    const OskelBoard written = co_await _saveLoaded(parent.copyWith(out), parent);
    const bool retained = retainsAll(written, writtenCards, writtenEdges);
    if (!retained) throw StateError("The parent did not retain every card. The source board was kept.");
    co_await reparentNested(*_store, sourceCards, *parentId);

    co_await flush();
    // Stricter than moving single cards: the whole board is compared with the snapshot, because
    // everything on it is about to be removed.
    bool unchanged = _saved && sourceOpen() && boardsAgree(*_board, source);
    for (const OskelCard& card : sourceCards) unchanged = unchanged && sameCard(*_board, card);
    for (const auto& [id, edge] : source->edges) unchanged = unchanged && sameEdge(*_board, edge);
    if (!unchanged) throw StateError("The source changed. It was kept; a copy is saved in the parent.");
    const OskelBoard current = *_board;
    IdSet removed;
    for (const auto& [id, card] : source->nodes) removed.add(id);
    for (const auto& [id, edge] : source->edges) removed.add(id);
    _clock.observe(current->updatedAt);
    const std::int64_t s = _clock.tick();
    BoardChanges emptied;
    // The maps are replaced by empty ones, so the tombstones are what records each removal.
    // Existing tombstones are kept.
    emptied.nodes = OrderedMap<OskelCard>{};
    emptied.edges = OrderedMap<OskelEdge>{};
    emptied.tomb = current->tomb;
    for (const std::string& id : removed) emptied.tomb->set(id, s);
    emptied.updatedAt = s;
    emptied.by = _deviceId;
    co_await _saveMovedSourceInFlight(current, current.copyWith(emptied), removed);

    // Deletion would take any late edit with it, so the stored board and the open one must both be
    // empty first.
    const OskelBoard reloaded = co_await _store->load(*sourceId);
    if (!reloaded->nodes.empty() || !reloaded->edges.empty() || !_saved || !sourceOpen() ||
        !(*_board)->nodes.empty() || !(*_board)->edges.empty())
        throw StateError("A newer edit kept the source board. The parent copy is safe.");
    // By now the content is on the parent, so a failed deletion does not undo the conversion. The
    // text is kept and shown after the switch to the parent.
    std::optional<std::string> deleteFailure;
    try {
        co_await _store->deleteBoard(*sourceId);
    } catch (const std::exception& error) {
        deleteFailure = std::string("Converted, but the empty source board could not be removed: ") + error.what();
    }

    // Opens the parent from the stored result. Board, base and saved flag change together, with no
    // await between them, so no other coroutine sees a mixture.
    _board = written;
    _base = written;
    _saved = true;
    _selection = {frameCard->id};
    // If no trail was found, a single crumb for the parent stands in for it.
    _crumbs = parentTrail.empty() ? std::vector<BoardCrumb>{{*parentId, written->title}} : parentTrail;
    // The source board is gone, so its back records and its crumbs in the remaining trails are
    // dropped. Records for the parent at the end of the stack go as well, since going back would
    // lead to the board already open.
    std::erase_if(_backStack, [&](const BackRecord& record) { return record.id == *sourceId; });
    for (BackRecord& record : _backStack)
        std::erase_if(record.trail, [&](const BoardCrumb& crumb) { return crumb.id == *sourceId; });
    while (!_backStack.empty() && _backStack.back().id == *parentId) _backStack.pop_back();
    // The recorded steps belong to the source board and do not fit the parent now open.
    _undo.clear();
    _redo.clear();
    _notify();
    co_await refreshBoardLinks();
    if (deleteFailure) showMessage(*deleteFailure);
    co_return frameCard->id;
}

// Turning a frame into a nested board.

QCoro::Task<void> OskelController::convertContainerToBoard(std::string frameId) {
    // A missing board or an id that is not a frame ends the call without an error, before the busy
    // flag is taken.
    if (_busy || !_board) co_return;
    const OskelCard* found = (*_board)->nodes.find(frameId);
    if (found == nullptr || (*found)->kind != CardKind::frame) co_return;
    BusyScope busy(*this, _busy);
    const std::string sourceId = (*_board)->id;
    auto sourceOpen = [&] { return _board && (*_board)->id == sourceId; };
    co_await flush();
    if (!_saved || !sourceOpen()) throw StateError("Save the source board before converting a container.");
    const OskelBoard source = *_board;
    // Looked up again because the earlier pointer refers to the board as it was before the flush,
    // and the frame may have gone since.
    const OskelCard* frameFound = source->nodes.find(frameId);
    if (frameFound == nullptr || (*frameFound)->kind != CardKind::frame) co_return;
    const OskelCard frame = *frameFound;
    // Everything the frame carries, including cards nested deeper, but not the frame itself, which
    // stays on the source and becomes the icon.
    IdSet contents = cardsCarriedBy(frameId);
    contents.remove(frameId);
    std::vector<OskelCard> contentCards;
    for (const std::string& id : contents) contentCards.push_back(*source->nodes.find(id));

    const std::vector<BoardSummary> summaries = co_await _store->summaries();
    // The new board does not exist yet, so contained boards are tested against the source, which
    // will be its parent. Boards already directly under the source pass without the canMoveBoard
    // test.
    for (const OskelCard& card : contentCards) {
        if (!card->boardId) continue;
        const BoardSummary* summary = summaryOf(summaries, card->boardId);
        if (summary != nullptr && !summary->isHome && summary->parentId == sourceId) continue;
        if (!canMoveBoard(*card->boardId, sourceId, summaries))
            throw StateError("A contained board cannot be moved here.");
    }
    const std::string title = isBlank(frame->title) ? "New board" : frame->title;
    const OskelBoard created = co_await _store->create(title, sourceId);
    const std::map<std::string, std::string> assets = co_await copyAssets(*_store, contentCards);
    // An empty frame leaves both at 0 and yields an empty board.
    double left = 0, top = 0;
    for (std::size_t i = 0; i < contentCards.size(); ++i) {
        left = i ? std::min(left, contentCards[i]->x) : contentCards[i]->x;
        top = i ? std::min(top, contentCards[i]->y) : contentCards[i]->y;
    }
    _clock.observe(created->updatedAt);
    const std::int64_t e = _clock.tick();
    BoardChanges inner;
    inner.nodes = created->nodes;
    inner.edges = created->edges;
    std::vector<OskelCard> newCards;
    for (const OskelCard& card : contentCards) {
        CardData data = *renamedAssets(card, assets);
        // Puts the content's top left corner at (60, 60) and keeps the distances. Cards at x 200
        // and 320 end up at 60 and 180.
        data.x = data.x - left + 60;
        data.y = data.y - top + 60;
        // Direct children of the frame lose their parent, since the frame does not come along;
        // cards in inner frames keep theirs.
        if (data.parent && !contents.contains(*data.parent)) data.parent.reset();
        data.m = e;
        data.by = _deviceId;
        newCards.emplace_back(std::move(data));
        inner.nodes->set(newCards.back()->id, newCards.back());
    }
    std::vector<OskelEdge> newEdges;
    for (const auto& [id, edge] : source->edges) {
        if (!contents.contains(edge->from) || !contents.contains(edge->to)) continue;
        newEdges.push_back(_stamped(edge, e));
        inner.edges->set(id, newEdges.back());
    }
    inner.updatedAt = e;
    inner.by = _deviceId;
    const OskelBoard stored = co_await _store->save(created.copyWith(inner));
    const bool retained = retainsAll(stored, newCards, newEdges);
    if (!retained) throw StateError("The new board did not retain every contained card.");
    co_await reparentNested(*_store, contentCards, created->id);

    co_await flush();
    bool unchanged = _saved && sourceOpen();
    // The frame must still carry exactly the copied cards: three contents make a carried set of
    // four with the frame. A card dropped into the frame meanwhile has no copy, and removal would
    // lose it, so a different count stops here.
    if (unchanged) {
        const OskelBoard& current = *_board;
        const IdSet carried = _carriedBy(current->nodes, frameId);
        unchanged = carried.size() == contents.size() + 1 && carried.contains(frameId) && sameCard(current, frame);
        for (const OskelCard& card : contentCards)
            unchanged = unchanged && carried.contains(card->id) && sameCard(current, card);
        // Connectors touching the contents are compared in both directions: this pass finds
        // deleted or changed ones, the next finds ones added since the snapshot.
        for (const auto& [id, edge] : source->edges)
            if (contents.contains(edge->from) || contents.contains(edge->to))
                unchanged = unchanged && sameEdge(current, edge);
        for (const auto& [id, edge] : current->edges)
            if (contents.contains(edge->from) || contents.contains(edge->to))
                unchanged = unchanged && sameEdge(source, edge);
    }
    if (!unchanged)
        throw StateError("The container changed. Its source was kept; a copy is saved in the new board.");
    const OskelBoard current = *_board;
    _clock.observe(current->updatedAt);
    const std::int64_t u = _clock.tick();
    std::int64_t top_z = 0;
    for (const auto& [id, card] : current->nodes) top_z = std::max(top_z, card->z);
    CardData icon = *frame.asKind(CardKind::board);
    icon.title = title;
    icon.boardId = created->id;
    // Counts all cards moved to the new board, including those inside inner frames.
    icon.count = static_cast<std::int64_t>(newCards.size());
    icon.w = 112;
    icon.h = 112;
    icon.rolled = false;
    icon.openH.reset();
    icon.mark.reset();
    // Places the icon above every card now on the source.
    icon.z = top_z + 1;
    icon.m = u;
    icon.by = _deviceId;
    const OskelCard iconCard(icon);
    // The frame's own id is not in this set, so a connector between the frame and an outside card
    // stays and ends at the icon.
    IdSet removed = contents;
    for (const auto& [id, edge] : current->edges)
        if (contents.contains(edge->from) || contents.contains(edge->to)) removed.add(id);
    BoardChanges after;
    after.nodes = current->nodes;
    after.edges = current->edges;
    after.tomb = current->tomb;
    // The icon takes the frame's key in the map, so the frame is replaced rather than removed and
    // gets no tombstone.
    after.nodes->set(frameId, iconCard);
    for (const std::string& id : removed) {
        after.nodes->erase(id);
        after.edges->erase(id);
        after.tomb->set(id, u);
    }
    after.updatedAt = u;
    after.by = _deviceId;
    // Makes _saveMovedSource confirm that the icon was stored, and not only that the contents are
    // gone; without the icon the source would have no card for the new board.
    OrderedMap<OskelCard> expected;
    expected.set(frameId, iconCard);
    co_await _saveMovedSourceInFlight(current, current.copyWith(after), removed, expected);
    co_await refreshBoardLinks();
}

}  // namespace oskel
