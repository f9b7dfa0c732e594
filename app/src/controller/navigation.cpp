/*
 * Moves the controller between stored boards and keeps the trail of crumbs, the back stack and the
 * board cards in step with the store. Opening flushes the present board, then replaces `_board`
 * together with `_base`, the stored state that later merges start from. Creating and moving boards
 * also changes a card on the parent, by the ordinary edit calls or on a loaded copy that is saved.
 * Refreshing reads the stored board again and replaces or merges the shown one. A wait may end
 * after the controller is gone or another board was opened, hence the repeated checks of `self`
 * and the board id.
 */
#include <algorithm>
#include <exception>
#include <iostream>
#include <tuple>

#include <QPointer>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "controller/oskel_controller.hpp"
#include "board/board_merge.hpp"
#include "core/text.hpp"
#include "model/errors.hpp"
#include "storage/local_oskel_store.hpp"

namespace oskel {
// Opening boards and the trail.

QCoro::Task<void> OskelController::openBoard(std::string id, bool resetTrail) {
    co_await _openBoard(std::move(id), resetTrail, true);
}

// The load comes before the trail, the undo history or the shown board is touched, so a board that
// cannot be read throws and leaves them as they were. goBack passes `rememberVisit` as false:
// otherwise the board it leaves would be pushed, and going back twice would swing between two
// boards.
QCoro::Task<void> OskelController::_openBoard(std::string id, bool resetTrail, bool rememberVisit) {
    const QPointer<OskelController> self = this;
    co_await flush();
    if (!self) co_return;
    // flush can return with the board still unsaved. Replacing `_board` then would lose those
    // edits, so the opening is refused.
    if (!_saved) throw StateError("The current board could not be saved.");
    const OskelBoard loaded = co_await _store->load(id);
    if (!self) co_return;
    // Who else may see the board is asked of the server afresh, as the person looks.
    _store->wantMembers(loaded->id);
    // A held card's words went where it is with the save above; the board that showed it closes.
    _held.reset();
    // A board read at an earlier version says so; at the start the application says it with the rest.
    if (!_loading) {
        std::string notice;
        for (const std::string& sentence : _store->takeNotices()) notice += (notice.empty() ? "" : " ") + sentence;
        if (!notice.empty()) showLastingMessage(notice);
    }
    // The clock takes in the stamps read here, so that the next tick comes after them even when
    // the device that wrote them runs ahead.
    _clock.observe(loaded->updatedAt);
    _clock.observe(loaded->titleM);
    _clock.observe(loaded->layoutM);
    for (const auto& [key, card] : loaded->nodes) _clock.observe(card->m);
    // The trail is recorded before it is changed below, so goBack can restore it whole. Opening
    // the same board again records no visit.
    if (rememberVisit && _board && (*_board)->id != loaded->id) _backStack.push_back({(*_board)->id, _crumbs});
    _board = loaded;
    // Shown and stored board start out equal; a later refresh tells by `_base` which side changed
    // what.
    _base = loaded;
    _storedMayDiffer = false;
    _unopened.reset();
    _selection = {};
    _undo.clear();
    _redo.clear();
    // A board already in the trail gets no second crumb, so boards that link to each other in a
    // circle do not lengthen it without end.
    const bool known = std::any_of(_crumbs.begin(), _crumbs.end(),
                                   [&](const BoardCrumb& crumb) { return crumb.id == loaded->id; });
    if (resetTrail) {
        _crumbs = {BoardCrumb{loaded->id, loaded->title}};
    } else if (!known) {
        _crumbs.push_back({loaded->id, loaded->title});
    }
    _notify();
    // Not awaited, so the board shows before its linked boards are read. The controller comes as a
    // parameter, which the coroutine keeps for itself; a capture would die with this temporary
    // lambda at the first wait. Errors are caught inside because no caller is left to receive
    // them.
    [](QPointer<OskelController> controller) -> QCoro::Task<void> {
        try {
            co_await controller->refreshBoardLinks();
        } catch (const std::exception& error) {
            std::cerr << "Oskel: the board cards could not be refreshed: " << error.what() << "\n";
        }
    }(self);
}

// Returns false when there is no earlier visit or a step back is already under way. The record is
// popped only once its board is open, so a failed opening throws with the back stack unchanged and
// can be tried again.
QCoro::Task<bool> OskelController::goBack() {
    if (_goingBack || _backStack.empty()) co_return false;
    // Without this flag a second call during the wait would open the same record and then pop one
    // more.
    _goingBack = true;
    const BackRecord record = _backStack.back();
    try {
        co_await _openBoard(record.id, true, false);
    } catch (...) {
        _goingBack = false;
        throw;
    }
    _backStack.pop_back();
    // Opening with a reset left a single crumb; the trail of the recorded visit takes its place.
    _crumbs = record.trail;
    _notify();
    _goingBack = false;
    co_return true;
}

// An index past the end means the last crumb: with three crumbs, index 7 gives min(8, 3) = 3 and
// keeps them all. The kept part is copied first, since opening resets the trail to one crumb, and
// is put back afterwards. If the opening throws, the trail stays whole.
QCoro::Task<void> OskelController::openCrumb(int index) {
    if (_crumbs.empty() || index < 0) co_return;
    std::vector<BoardCrumb> kept(_crumbs.begin(),
                                 _crumbs.begin() + std::min<std::ptrdiff_t>(index + 1, std::ssize(_crumbs)));
    co_await _openBoard(kept.back().id, true);
    _crumbs = std::move(kept);
    _notify();
}

// The trail comes from the store's parent links, not from how the person got here. When it comes
// back empty (summaries unreadable, or the board not among them), the single crumb set by the
// opening stays.
QCoro::Task<void> OskelController::openBoardAt(std::string id) {
    std::vector<BoardCrumb> trail = co_await _trailTo(id);
    co_await _openBoard(id, true);
    if (!trail.empty()) {
        _crumbs = std::move(trail);
        _notify();
    }
}

// Climbs from `id` by parent links and puts each board in front, so the result runs from the
// topmost board down. With C under B under Home it grows as [C], [B, C], [Home, B, C].
QCoro::Task<std::vector<BoardCrumb>> OskelController::_trailTo(std::string id) {
    std::vector<BoardSummary> summaries;
    try {
        summaries = co_await _store->summaries();
    } catch (const std::exception&) {
        co_return std::vector<BoardCrumb>{};
    }
    std::unordered_map<std::string, BoardSummary> byId;
    for (const BoardSummary& summary : summaries) byId.insert_or_assign(summary.id, summary);
    std::vector<BoardCrumb> trail;
    std::unordered_set<std::string> visited;
    auto current = byId.find(id);
    // A parent the summaries do not name ends the climb, and so does a board met before: parent
    // links that form a circle would otherwise never let it end.
    while (current != byId.end() && visited.insert(current->first).second) {
        trail.insert(trail.begin(), BoardCrumb{current->second.id, current->second.title});
        if (!current->second.parentId) break;
        current = byId.find(*current->second.parentId);
    }
    co_return trail;
}

// Copies the card count and title of each linked board onto its board card. All targets are read
// first and the results applied afterwards to the board as it then stands, so edits made during
// the waits survive. `_board` is set without a new stamp or `_commit`: these values follow from
// the nested boards and are no edit of this one.
QCoro::Task<void> OskelController::refreshBoardLinks() {
    const QPointer<OskelController> self = this;
    if (!_board) co_return;
    const OskelBoard start = *_board;
    std::vector<OskelCard> links;
    for (const auto& [id, card] : start->nodes)
        if (card->kind == CardKind::board && card->boardId) links.push_back(card);
    if (links.empty()) co_return;
    std::map<std::string, std::pair<std::int64_t, std::string>> seen;
    for (const OskelCard& link : links) {
        try {
            const OskelBoard target = co_await _store->load(*link->boardId);
            // Cards that link to the same board share one entry. A board that fails to load gets
            // none, and its cards keep the count and title they had.
            seen[*link->boardId] = {static_cast<std::int64_t>(target->nodes.size()), target->title};
        } catch (const std::exception&) {
        }
        if (!self) co_return;
    }
    // The loads may have taken long enough for another board to be opened; its cards are not the
    // ones collected above.
    if (!_board || (*_board)->id != start->id) co_return;
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    bool replaced = false;
    for (const OskelCard& link : links) {
        auto found = seen.find(*link->boardId);
        const OskelCard* current = nodes.find(link->id);
        // A card removed during the loads is not put back.
        if (found == seen.end() || current == nullptr) continue;
        // Cards that are already right leave `replaced` false, so a refresh that finds nothing new
        // replaces no board and notifies nobody.
        if ((*current)->count == found->second.first && (*current)->title == found->second.second) continue;
        CardData data = **current;
        data.count = found->second.first;
        data.title = found->second.second;
        { const std::string key = data.id; nodes.set(key, OskelCard(std::move(data))); }
        replaced = true;
    }
    if (!replaced) co_return;
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    _board = _board->copyWith(changes);
    _notify();
}

// Gathers the titles from a copy of the trail, because `_crumbs` may change during the loads. The
// open board's title is taken from memory, where it may be newer than in the store.
QCoro::Task<void> OskelController::_refreshTrail() {
    const QPointer<OskelController> self = this;
    const std::vector<BoardCrumb> trail = _crumbs;
    std::vector<BoardCrumb> titled;
    for (const BoardCrumb& crumb : trail) {
        if (_board && crumb.id == (*_board)->id) {
            titled.push_back({crumb.id, (*_board)->title});
            continue;
        }
        try {
            const OskelBoard board = co_await _store->load(crumb.id);
            if (!self) co_return;
            titled.push_back({crumb.id, board->title});
        } catch (const std::exception&) {
            // A board that cannot be read keeps its crumb as it is.
            if (!self) co_return;
        }
    }
    bool renamed = false;
    // Matched by id rather than position: the trail may have grown, shrunk or been replaced since
    // the copy was taken. Only titles change here, never the trail's length or order.
    for (const BoardCrumb& now : titled)
        for (BoardCrumb& crumb : _crumbs)
            if (crumb.id == now.id && crumb.title != now.title) {
                crumb.title = now.title;
                renamed = true;
            }
    if (renamed) _notify();
}

// The trail is corrected at once from the title given. The cards on the open board follow through
// refreshBoardLinks, which takes their titles from the store.
QCoro::Task<void> OskelController::boardRenamed(std::string id, std::string title) {
    bool renamed = false;
    for (BoardCrumb& crumb : _crumbs) {
        if (crumb.id != id || crumb.title == title) continue;
        crumb.title = title;
        renamed = true;
    }
    if (renamed) _notify();
    co_await refreshBoardLinks();
}

// Creating, naming, clearing and moving boards.

QCoro::Task<void> OskelController::createBoard(double x, double y) {
    if (!_board) co_return;
    const OskelBoard created = co_await _store->create("New board", (*_board)->id);
    // The open board may have gone during the create.
    if (!_board) co_return;
    addCard(CardKind::board, x, y);
    // The card just added is found through the selection. Unless exactly one card is selected, no
    // card is given the link, so that an unrelated one is not turned towards the new board.
    const std::vector<OskelCard> selected = selectedCards();
    if (selected.size() != 1) co_return;
    CardData data = *selected[0];
    data.boardId = created->id;
    data.title = created->title;
    updateCard(OskelCard(std::move(data)));
}

// Builds the board card for a parent handled as a loaded copy, where addCard does not reach. `n`
// is the number of cards already there: with 3, the card gets order 3, z 4 and palette index 3, so
// it lies after the others.
OskelCard OskelController::_newBoardCard(const std::string& id, const OskelBoard& target, std::int64_t n,
                                         std::int64_t t) const {
    CardData data;
    data.id = id;
    data.kind = CardKind::board;
    data.x = 60;
    data.y = 60;
    data.w = 112;
    data.h = 112;
    data.color = paletteColour(static_cast<std::size_t>(n));
    data.z = n + 1;
    data.order = n;
    data.m = t;
    data.by = _deviceId;
    data.title = target->title;
    data.boardId = target->id;
    return OskelCard(std::move(data));
}

namespace {

// Stamps a board edited outside the open one. Without `tomb` the board keeps the removals it has;
// moveBoard passes one because it takes a card away.
OskelBoard savedForm(const OskelBoard& board, OrderedMap<OskelCard> nodes, std::int64_t t, const std::string& by,
                     std::optional<OrderedMap<std::int64_t>> tomb = std::nullopt) {
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    changes.updatedAt = t;
    changes.by = by;
    changes.tomb = std::move(tomb);
    return board.copyWith(changes);
}

}  // namespace

// An open parent is changed by the ordinary edit calls, so the shown board gets the card too; any
// other parent is loaded, given a card and saved. An unreadable parent is refused before anything
// is made, so no board is left without a card leading to it.
QCoro::Task<OskelBoard> OskelController::createBoardUnder(std::string parentId, std::string title) {
    if (!_board || (*_board)->id != parentId) {
        // A parent that cannot be read cannot take the board card: make nothing, and say why.
        try {
            co_await _store->load(parentId);
        } catch (const UnreadableBoardError& error) {
            throw StateError(std::string("No board was made. ") + error.what());
        } catch (const std::exception&) {
            // Any other failure of the parent's load is met again below, after the board is made.
        }
    }
    const OskelBoard created = co_await _store->create(title, parentId);
    // Asked afresh after the create, since another board may have been opened during the wait.
    if (_board && (*_board)->id == parentId) {
        addCard(CardKind::board, 60, 60);
        const std::vector<OskelCard> selected = selectedCards();
        if (selected.size() == 1) {
            CardData data = *selected[0];
            data.boardId = created->id;
            data.title = created->title;
            updateCard(OskelCard(std::move(data)));
        }
        // The caller gets the new board back with its card already handed to the store, not
        // waiting for a later save.
        co_await flush();
        co_return created;
    }
    const OskelBoard parent = co_await _store->load(parentId);
    const std::int64_t t = _clock.tick();
    const OskelCard card = _newBoardCard(_id("n"), created, static_cast<std::int64_t>(parent->nodes.size()), t);
    OrderedMap<OskelCard> nodes = parent->nodes;
    nodes.set(card->id, card);
    co_await _saveLoaded(savedForm(parent, std::move(nodes), t, _deviceId), parent);
    co_return created;
}

namespace {

/// The board holding only a note of that id, title and body.
OskelBoard boardWithNote(const OskelBoard& board, const std::string& id, const std::string& title, const NoteBody& body,
                         std::int64_t t, const std::string& by) {
    CardData note;
    note.id = id;
    note.kind = CardKind::note;
    note.x = 60;
    note.y = 60;
    note.w = cardDefaults(CardKind::note).w;
    note.h = cardDefaults(CardKind::note).h;
    note.color = paletteColour(0);
    note.z = 1;
    note.m = t;
    note.by = by;
    note.title = title;
    note.body = body;
    // Starts from an empty map, so cards the given board held are dropped. Both callers pass a
    // board just created.
    OrderedMap<OskelCard> nodes;
    nodes.set(id, OskelCard(std::move(note)));
    return savedForm(board, std::move(nodes), t, by);
}

bool holdsBoardCardFor(const OskelBoard& board, const std::string& id) {
    return std::any_of(board->nodes.begin(), board->nodes.end(), [&id](const auto& entry) {
        // `boardId` is optional: a board card that has no link yet compares unequal to any id.
        return entry.second->kind == CardKind::board && entry.second->boardId == id;
    });
}

}  // namespace

// Makes a board under the open one and stores a note as its single card. The order matters: the
// size is checked first, then the board and its card on the parent are made, and the note is saved
// last, so a note that is too large leaves nothing behind.
QCoro::Task<OskelBoard> OskelController::putNoteIntoNewBoard(std::string title, NoteBody body) {
    if (!_board) throw StateError("No board is open.");
    const std::string parent = (*_board)->id;
    // One id serves the measured note and the stored one. The measured board also takes
    // `_clock.last()` rather than a tick, so a refusal spends no stamp.
    const std::string noteId = _id("n");
    // Measured on a board like the one to be made, before anything is made.
    const OskelBoard probe = boardWithNote(OskelBoard::created("l_0000", title, _clock.last(), _deviceId), noteId, title,
                                           body, _clock.last(), _deviceId);
    const std::size_t length = boardDocumentLength(probe);
    // A document of exactly the ceiling still passes.
    if (length > kBoardByteCeiling) throw StateError(boardTooLargeMessage(length));
    const OskelBoard created = co_await createBoardUnder(parent, title);
    // Without its board card on the open board the new board could not be found again: it goes.
    if (!_board || (*_board)->id != parent || !holdsBoardCardFor(*_board, created->id)) {
        const std::string id = created->id;
        co_await _store->deleteBoard(id);
        // The last refusal, where there is one, tells why the card could not be placed; the fixed
        // sentence stands in when none was recorded.
        throw StateError(_lastRefusal.value_or("The board card for the new board could not be placed."));
    }
    const std::int64_t t = _clock.tick();
    OskelBoard saved = co_await _store->save(boardWithNote(created, noteId, title, body, t, _deviceId));
    co_return saved;
}

void OskelController::setTitle(const std::string& text) {
    const std::string title = trimWhite(text);
    if (!_board || title.empty()) return;
    _remember();
    // One tick stamps both the title itself and the commit. The title has its own stamp beside the
    // board's, so a change of cards does not make an old title look new.
    const std::int64_t t = _clock.tick();
    BoardChanges changes;
    changes.title = title;
    changes.titleM = t;
    if (!_crumbs.empty()) _crumbs.back() = BoardCrumb{(*_board)->id, title};
    _commit(_board->copyWith(changes), t);
}

// Sets the list without a tick, `_remember` or `_commit`, so the change carries no stamp. This is
// why _refreshOnce compares the members separately.
void OskelController::setMembers(std::vector<BoardMember> members) {
    if (!_board) return;
    BoardChanges changes;
    changes.members = std::move(members);
    _board = _board->copyWith(changes);
    _notify();
}

// Empties the board but leaves a removal record for each card and edge, so that a merge with a
// device that still holds them reads them as removed, not as new there. The nested boards
// themselves are deleted only when asked.
QCoro::Task<void> OskelController::clearBoard(bool deleteNested) {
    if (!_board) co_return;
    _remember();
    // Collected before the cards go, since the links are found nowhere else on this board.
    std::vector<std::string> nested;
    for (const auto& [id, card] : (*_board)->nodes)
        if (card->kind == CardKind::board && card->boardId) nested.push_back(*card->boardId);
    const std::int64_t t = _clock.tick();
    BoardChanges changes;
    // Starts from the removals already recorded, so that earlier ones are not lost; the ids
    // removed now are added with one shared stamp.
    changes.tomb = (*_board)->tomb;
    for (const auto& [id, card] : (*_board)->nodes) changes.tomb->set(id, t);
    for (const auto& [id, edge] : (*_board)->edges) changes.tomb->set(id, t);
    changes.nodes = OrderedMap<OskelCard>{};
    changes.edges = OrderedMap<OskelEdge>{};
    _selection = {};
    _commit(_board->copyWith(changes), t);
    if (!deleteNested) co_return;
    // A failure is told and the loop goes on, so one board that cannot be deleted does not keep
    // the others.
    for (const std::string& id : nested) {
        try {
            co_await _store->deleteBoard(id);
        } catch (const std::exception& error) {
            showMessage(std::string("A nested board could not be deleted: ") + error.what());
        }
    }
}

// If leaving the open board throws, because it could not be saved or no parent is known, the
// delete is never reached and the board stays.
QCoro::Task<void> OskelController::deleteBoard(std::string id) {
    const QPointer<OskelController> self = this;
    if (_board && (*_board)->id == id) {
        // The board is left before it goes: its parent opens, as its trail leads.
        co_await _leaveBoard(id);
        if (!self) co_return;
    }
    co_await _store->deleteBoard(id);
}

// Picks where to go in this order: the crumb before the board, its parent in the summaries, then
// Home.
QCoro::Task<void> OskelController::_leaveBoard(std::string id) {
    const QPointer<OskelController> self = this;
    std::optional<std::size_t> crumb;
    // Looks for the crumb just before the board. In Home, A, B with `id` B, i = 1 matches and
    // openCrumb(1) keeps Home and A. A board that stands first has no crumb before it and falls to
    // the summaries. Writing `i + 1 < size` also keeps an empty trail from wrapping below zero.
    for (std::size_t i = 0; i + 1 < _crumbs.size(); ++i)
        if (_crumbs[i + 1].id == id) crumb = i;
    if (crumb) {
        co_await openCrumb(static_cast<int>(*crumb));
    } else {
        std::optional<std::string> parent;
        const std::vector<BoardSummary> summaries = co_await _store->summaries();
        for (const BoardSummary& summary : summaries)
            if (summary.id == id) parent = summary.parentId;
        if (!self) co_return;
        // A board that names itself as its parent would only open itself again, so Home is taken
        // instead.
        if (!parent || *parent == id) parent = _homeId;
        if (!parent) throw StateError("The open board has no parent to return to.");
        co_await openBoardAt(*parent);
    }
    // The clean-up has to follow the opening, because _openBoard pushes the board being left onto
    // the back stack.
    if (!self) co_return;
    // No way back leads to it.
    std::erase_if(_backStack, [&](const BackRecord& record) { return record.id == id; });
    for (BackRecord& record : _backStack)
        std::erase_if(record.trail, [&](const BoardCrumb& c) { return c.id == id; });
    _notify();
}

std::string boardCameBackMessage(const std::string& title) {
    return title + " came back from another device, which was still changing it.";
}

// Two of the notices matter only for the open board and are dropped for others; a board that came
// back is told whichever board is open.
void OskelController::_takeRemoteNotices() {
    for (const RemoteNotice& notice : _store->takeRemoteNotices()) {
        // Worked out for each notice anew, as handling the one before may already have opened
        // another board.
        const bool open = _board && (*_board)->id == notice.boardId;
        switch (notice.kind) {
        case RemoteNotice::Kind::deletedElsewhere:
            if (open) {
                // Runs on its own, since this method cannot wait. Id and title are passed by value
                // because the notice ends with the loop.
                [](QPointer<OskelController> controller, std::string id, std::string title) -> QCoro::Task<void> {
                    try {
                        if (controller) co_await controller->_openBoardDeletedElsewhere(id, title);
                    } catch (const std::exception& error) {
                        if (controller) controller->showMessage(std::string(kBoardDeletedElsewhere) + " " + error.what());
                    }
                }(QPointer<OskelController>(this), notice.boardId, notice.title);
            }
            break;
        case RemoteNotice::Kind::keptAfterDelete:
            if (open) showMessage(kBoardKeptAfterDelete);
            break;
        case RemoteNotice::Kind::cameBack:
            showMessage(boardCameBackMessage(notice.title));
            break;
        }
    }
}

// Settles what becomes of the open board after another device deleted it. With nothing left to
// save here, the board is left for its parent. With words still unsaved, or the board in the store
// again, it is kept, and Home gets a card for it if no chain of parents leads there.
QCoro::Task<void> OskelController::_openBoardDeletedElsewhere(std::string id, std::string title) {
    const QPointer<OskelController> self = this;
    bool stored = false;
    try {
        co_await _store->load(id);
        stored = true;
    } catch (const std::exception&) {
    }
    if (!self || !_board || (*_board)->id != id) co_return;
    // Both are needed: unsaved words would be lost by leaving, and a board the store can still
    // load is not gone.
    if (_saved && !stored) {
        showMessage(kBoardDeletedElsewhere);
        co_await _leaveBoard(id);
        co_return;
    }
    // Words typed here after the other device's delete: the board is stored again, and Home leads to it.
    co_await flush();
    if (!self || !_board || (*_board)->id != id || !_homeId) co_return;
    const std::vector<BoardSummary> summaries = co_await _store->summaries();
    if (!self) co_return;
    // Reached when its parents lead to Home: the list also names boards nothing leads to.
    std::map<std::string, const BoardSummary*> byId;
    // The map points into `summaries`, which stays unchanged for as long as the map is used.
    for (const BoardSummary& summary : summaries) byId.emplace(summary.id, &summary);
    bool reached = false;
    std::set<std::string> seen;
    // Climbs by parent links until a summary marked as Home. A missing parent or a circle ends the
    // climb with `reached` still false.
    for (auto at = byId.find(id); at != byId.end() && seen.insert(at->first).second;) {
        if (at->second->isHome) {
            reached = true;
            break;
        }
        if (!at->second->parentId) break;
        at = byId.find(*at->second->parentId);
    }
    if (!reached) {
        const OskelBoard home = co_await _store->load(*_homeId);
        if (!self) co_return;
        _clock.observe(home->updatedAt);
        // Home's removals are observed too: this card may have been on Home before and been
        // removed, and its new stamp must be later than that removal to outlast it in a merge.
        for (const auto& [key, removed] : home->tomb) _clock.observe(removed);
        const std::int64_t t = _clock.tick();
        // The card's id is built from the board's id instead of drawn new, so recovering the same
        // board a second time sets the same card rather than adding another.
        CardData data = *_newBoardCard(kRecoveredCardPrefix + id, *_board, static_cast<std::int64_t>(home->nodes.size()), t);
        data.title = title.empty() ? (*_board)->title : title;
        OrderedMap<OskelCard> nodes = home->nodes;
        { const std::string key = data.id; nodes.set(key, OskelCard(std::move(data))); }
        co_await _saveLoaded(savedForm(home, std::move(nodes), t, _deviceId), home);
        if (!self) co_return;
    }
    showMessage(kBoardKeptAfterDelete);
}

// Refuses a move onto itself, of an unknown board, of Home, to the parent it already has, and into
// a board nested below it.
bool OskelController::canMoveBoard(const std::string& boardId, const std::string& newParentId,
                                   const std::vector<BoardSummary>& summaries) {
    if (boardId == newParentId) return false;
    auto board = std::find_if(summaries.begin(), summaries.end(),
                              [&](const BoardSummary& summary) { return summary.id == boardId; });
    if (board == summaries.end() || board->isHome) return false;
    // A board without a parent compares unequal to any id, so it can still be given one.
    if (board->parentId == newParentId) return false;
    std::unordered_map<std::string, std::optional<std::string>> parents;
    for (const BoardSummary& summary : summaries) parents.insert_or_assign(summary.id, summary.parentId);
    std::unordered_set<std::string> visited;
    std::string at = newParentId;
    // Climbs from the new parent. With A over B over C, moving A under C meets C, B, then A
    // itself: refused, as A would end up below itself and cut off from the top. Moving C under A
    // climbs from A upwards without meeting C: allowed.
    for (;;) {
        if (at == boardId) return false;
        // A circle that does not hold the moved board ends the climb instead of running for ever,
        // and does not forbid the move.
        if (!visited.insert(at).second) return true;
        auto up = parents.find(at);
        if (up == parents.end() || !up->second) return true;
        at = *up->second;
    }
}

// Saves the new parent with the card first, and only then the old parent without it. If a step
// between fails, the board is reachable from both parents rather than from none.
QCoro::Task<void> OskelController::moveBoard(std::string boardId, std::string newParentId) {
    const std::vector<BoardSummary> summaries = co_await _store->summaries();
    if (!canMoveBoard(boardId, newParentId, summaries)) co_return;
    const BoardSummary& moved = *std::find_if(summaries.begin(), summaries.end(),
                                              [&](const BoardSummary& summary) { return summary.id == boardId; });
    const std::optional<std::string> oldParentId = moved.parentId;
    const std::string movedTitle = moved.title;
    // Either parent may be the open board; its pending edits must be in the store before the
    // copies are loaded.
    co_await flush();
    const OskelBoard newParent = co_await _store->load(newParentId);
    std::optional<OskelBoard> oldParent;
    if (oldParentId) oldParent = co_await _store->load(*oldParentId);
    std::optional<OskelCard> existing;
    if (oldParent) {
        for (const auto& [id, card] : (*oldParent)->nodes)
            if (card->kind == CardKind::board && card->boardId == boardId) {
                existing = card;
                break;
            }
    }
    const std::int64_t t = _clock.tick();
    // The card on the old parent moves over with a fresh stamp. Only where there was none is a new
    // card built, titled from the summaries read at the start.
    OskelCard placed = existing ? _stamped(*existing, t) : [&] {
        CardData data = *_newBoardCard(_id("n"), newParent, static_cast<std::int64_t>(newParent->nodes.size()), t);
        data.title = movedTitle;
        return OskelCard(std::move(data));
    }();
    OrderedMap<OskelCard> nodes = newParent->nodes;
    nodes.set(placed->id, placed);
    co_await _saveLoaded(savedForm(newParent, std::move(nodes), t, _deviceId), newParent);
    if (oldParent && existing) {
        OrderedMap<OskelCard> oldNodes = (*oldParent)->nodes;
        oldNodes.erase((*existing)->id);
        OrderedMap<std::int64_t> tomb = (*oldParent)->tomb;
        // The removal is recorded on the old parent alone; the card goes on under the new one with
        // the same stamp.
        tomb.set((*existing)->id, t);
        co_await _saveLoaded(savedForm(*oldParent, std::move(oldNodes), t, _deviceId, std::move(tomb)), *oldParent);
    }
    try {
        co_await _store->reparent(boardId, newParentId);
    } catch (const StateError&) {
    }
    // The saves above went to the store behind the shown board, so an open parent has to read
    // itself again.
    if (_board && ((*_board)->id == newParentId || (*_board)->id == oldParentId)) {
        co_await refresh();
        co_await refreshBoardLinks();
    }
}

// Refresh and conflicts.

QCoro::Task<void> OskelController::refresh() {
    // What the passes did to boards is said at once, whatever holds the refresh back.
    if (!_loading) _takeRemoteNotices();
    // The board a held card went to may have arrived: the next carry looks at every board again.
    if (_held) _held->sought = false;
    if (!_board || _refreshing || !_saved || _loading || _busy) {
        // The save run then joins what the store holds before it writes.
        if (_board && !_saved) _storedMayDiffer = true;
        // Asked again once the start or the operation in the way has ended, or the refresh running
        // if it has read the stored board already.
        if ((_refreshing && _refreshRead) || _loading || _busy) _refreshAsked = true;
        co_return;
    }
    _refreshing = true;
    const QPointer<OskelController> self = this;
    // The request is cleared before each pass, so one made during a pass is seen by the condition.
    // However many arrive meanwhile, they cost one further pass.
    do {
        _refreshAsked = false;
        co_await _refreshOnce();
        if (!self) co_return;
        // A refresh asked for while this one ran may have a newer stored board to show.
    } while (_refreshAsked && _board && _saved && !_loading && !_busy);
    // Reached after a failed read too, since _refreshOnce catches its errors. A request the loop
    // could not serve, because something became busy, stays set for `_refreshIfAsked`.
    _refreshing = false;
}

// Needs an open board, which refresh has checked. `before` is kept to tell whether the shown board
// was changed during the load, and that decides how the two are joined.
QCoro::Task<void> OskelController::_refreshOnce() {
    const QPointer<OskelController> self = this;
    _refreshRead = false;
    try {
        const OskelBoard before = *_board;
        const OskelBoard loaded = co_await _store->load(before->id);
        if (!self) co_return;
        _refreshRead = true;
        // Another board was opened during the load; what was read no longer belongs on screen.
        if (!_board || (*_board)->id != before->id) co_return;
        // The card being edited, moved away by another device, stays until its session ends.
        _noticeHeld(loaded, _base);
        std::optional<MergeResult> merged;
        // Nothing was changed here during the read and nothing waits to be saved, so the stored
        // board of a synced store is taken whole, with no merge.
        if (_syncedStore && _board->sameAs(before) && _saved) {
            merged = MergeResult{loaded, {}};
        } else if (!_board->sameAs(before) && _base && (*_base)->id == before->id) {
            // Edited while the board was read: joined against the board both started from, so that
            // neither side's words in one note are lost and a clash waits as a conflict.
            merged = mergeBoards(*_board, loaded, *_base, nullptr, ClashesBy::eitherDevice);
        } else {
            // Left are a board untouched during the read whose store is not synced or which is now
            // unsaved, and a changed one with no base of its own. These merge without a common
            // start.
            merged = mergeBoards(*_board, loaded);
        }
        // Moves on only now: _noticeHeld and the merge above both needed the former base.
        _base = loaded;
        const OskelBoard next = _keepHeld(merged->board);
        _observeStamps(next);
        if (!boardsAgree(next, *_board)) {
            // Counted before `_board` is replaced, as it compares what was shown with what comes.
            const std::size_t copies = newConflictCopies(*_board, next);
            _board = next;
            // Ids of cards and edges that the merge took away leave the selection, so that no
            // later action works on something that is gone.
            IdSet kept;
            for (const std::string& id : _selection)
                if (next->nodes.contains(id) || next->edges.contains(id)) kept.add(id);
            _selection = kept;
            _queueConflicts(merged->conflicts);
            if (copies > 0) showMessage(conflictCopiesMessage(copies));
            _notify();
        } else if (next->members != (*_board)->members) {
            // Sharing changes the members alone, which the stamps do not show.
            BoardChanges changes;
            changes.members = next->members;
            _board = _board->copyWith(changes);
            _notify();
        }
        // The board cards show the counts and titles of their boards as they are now, also when only
        // a nested board changed (renamed on another device); a board of the trail shows its new name.
        if (self && _board && (*_board)->id == before->id) co_await refreshBoardLinks();
        // Checked again, because refreshing the links waits on loads during which another board
        // may be opened.
        if (self && _board && (*_board)->id == before->id) co_await _refreshTrail();
    } catch (const std::exception&) {
    }
}

// Starts a refresh that had to be put off. While a cause for the delay lasts it does nothing and
// leaves the request set, so a later call can still serve it.
void OskelController::_refreshIfAsked() {
    if (!_refreshAsked || _refreshing || _loading || _busy) return;
    [](QPointer<OskelController> controller) -> QCoro::Task<void> {
        if (controller) co_await controller->refresh();
    }(QPointer<OskelController>(this));
}

// The running timer is ended first in either case, so switching on twice leaves one timer, with
// its period begun anew.
void OskelController::setRefreshing(bool on) {
    if (_refreshTimer) _refreshTimer->cancel();
    _refreshTimer.reset();
    if (!on) return;
    // The action holds a guarded pointer and does nothing once the controller is gone. A firing
    // that meets a running refresh is turned away by refresh itself, so passes do not pile up.
    _refreshTimer = _timers->start(kRefreshMs, true, [self = QPointer<OskelController>(this)] {
        [](QPointer<OskelController> controller) -> QCoro::Task<void> {
            if (controller) co_await controller->refresh();
        }(self);
    });
}

// Adds the other wording as a card of its own, with a new id, a fresh stamp and a title that marks
// it as a copy. The card on the board is left as it is, so both wordings remain.
void OskelController::keepConflictCopy(const PendingConflict& conflict) {
    std::erase(_conflicts, conflict);
    if (!_board) return;
    _remember();
    const std::int64_t t = _clock.tick();
    CardData data = *_stamped(conflict->other, t);
    data.id = _id("n");
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    // Never exactly on another card, as a sync's copy.
    std::tie(data.x, data.y) = clearOfCards(nodes, data.x + 30, data.y + 30, 30);
    data.title = conflictCopyTitle(data.title);
    { const std::string key = data.id; nodes.set(key, OskelCard(std::move(data))); }
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    _commit(_board->copyWith(changes), t);
}

// Notifies only when the queue really grew, since a conflict handed over need not lengthen it.
void OskelController::queueConflict(const OskelCard& other) {
    if (!_board) return;
    const std::size_t before = _conflicts.size();
    _queueConflicts({other});
    if (_conflicts.size() != before) _notify();
}

// The chosen wording goes through updateCard like any other edit. The conflict leaves the queue
// first, so it no longer counts as open when the card changes.
void OskelController::resolveConflict(const PendingConflict& conflict, const OskelCard& chosen) {
    std::erase(_conflicts, conflict);
    updateCard(chosen);
}

}  // namespace oskel
