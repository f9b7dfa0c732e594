#include "controller/oskel_controller.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>

#include <QPointer>

#include <hollet_store/errors/errors.hpp>

#include "board/board_merge.hpp"
#include "model/errors.hpp"
#include "storage/local_oskel_store.hpp"

namespace oskel {

IdSet::IdSet(std::initializer_list<std::string> ids) {
    for (const std::string& id : ids) add(id);
}

bool IdSet::contains(const std::string& id) const { return std::find(_ids.begin(), _ids.end(), id) != _ids.end(); }

bool IdSet::add(const std::string& id) {
    if (contains(id)) return false;
    _ids.push_back(id);
    return true;
}

bool IdSet::remove(const std::string& id) {
    auto found = std::find(_ids.begin(), _ids.end(), id);
    if (found == _ids.end()) return false;
    _ids.erase(found);
    return true;
}

void IdSet::toggle(const std::string& id) {
    if (!remove(id)) _ids.push_back(id);
}

OskelController::OskelController(std::shared_ptr<OskelStore> store, ControllerEnvironment environment,
                                 QObject* parent)
    : QObject(parent),
      _store(std::move(store)),
      _clock(std::move(environment.now)),
      _random(environment.random ? std::move(environment.random) : systemSecureRandom()),
      _timers(environment.timers ? std::move(environment.timers) : eventLoopTimers()),
      _syncedStore(environment.syncedStore) {}

OskelController::~OskelController() {
    // A session the window never ended holds no clash in the store.
    if (_editedCard && _store) _store->editing(std::nullopt);
}

std::vector<OskelCard> OskelController::selectedCards() const {
    std::vector<OskelCard> out;
    if (!_board) return out;
    for (const std::string& id : _selection)
        if (const OskelCard* card = (*_board)->nodes.find(id)) out.push_back(*card);
    return out;
}

std::vector<OskelEdge> OskelController::selectedEdges() const {
    std::vector<OskelEdge> out;
    if (!_board) return out;
    for (const std::string& id : _selection)
        if (const OskelEdge* edge = (*_board)->edges.find(id)) out.push_back(*edge);
    return out;
}

const OskelCard& OskelController::currentCard(const std::string& id) const {
    const OskelCard* card = _board ? (*_board)->nodes.find(id) : nullptr;
    if (card == nullptr) throw StateError("no card " + id + " on the open board");
    return *card;
}

void OskelController::_notify() {
    if (!_disposed) emit changed();
}

std::string OskelController::_id(const std::string& prefix) {
    std::string id = prefix + "_";
    for (int i = 0; i < kIdSuffixLength; ++i) id += kIdAlphabet[_random->below(kIdAlphabet.size())];
    return id;
}

OskelCard OskelController::_stamped(const OskelCard& card, std::int64_t t) const {
    CardData data = *card;
    data.m = t;
    data.by = _deviceId;
    return OskelCard(std::move(data));
}

OskelEdge OskelController::_stamped(const OskelEdge& edge, std::int64_t t) const {
    EdgeData data = *edge;
    data.m = t;
    data.by = _deviceId;
    return OskelEdge(std::move(data));
}

void OskelController::_remember() {
    if (!_board) return;
    _redo.clear();
    // A step taken again before the board changed would undo to the board as it stands.
    if (!_undo.empty() && _undo.back().sameAs(*_board)) return;
    _pushUndo(*_board);
}

void OskelController::_pushUndo(OskelBoard board) {
    _undo.push_back(std::move(board));
    if (_undo.size() > kUndoLimit) _undo.erase(_undo.begin());
}

const OskelController::Measure& OskelController::_lengthOf(const OskelBoard& board) {
    if (!_measured || !_measured->first.sameAs(board)) {
        Measure measure;
        // A board that differs from the last one measured in one card (a key typed into a note) is
        // measured there alone.
        std::optional<std::size_t> kept;
        if (_measured && !_measured->second.refusal) {
            std::optional<BoardPartLength> part;
            if (const auto& was = _measured->second.part) part = BoardPartLength{was->first, was->second};
            kept = boardDocumentLengthBeside(board, _measured->first, _measured->second.length, part);
            if (kept && part) measure.part = std::pair{part->card, part->length};
        }
        if (kept) {
            measure.length = *kept;
        } else {
            try {
                measure.length = boardDocumentLength(board);
            } catch (const hollet::StoreException& error) {
                measure.refusal = error.message();
            }
        }
        _measured = std::pair{board, std::move(measure)};
    }
    return _measured->second;
}

std::optional<std::string> OskelController::_refusalOf(const OskelBoard& made) {
    // Refused when it is made, so that the board as it stands can still be saved: past the ceiling,
    // or a document the store could not write or read back. A board already past the ceiling still
    // takes edits that make it smaller, and one the store cannot write takes any edit.
    if (const Measure measured = _lengthOf(made); measured.refusal) {
        if (!_board || !_lengthOf(*_board).refusal) return boardUnstorableMessage(*measured.refusal);
    } else if (measured.length > kBoardByteCeiling) {
        if (!_board) return boardTooLargeMessage(measured.length);
        if (const Measure& open = _lengthOf(*_board); !open.refusal && measured.length > open.length)
            return boardTooLargeMessage(measured.length);
    }
    return std::nullopt;
}

std::optional<std::string> OskelController::refusalFor(const OskelCard& card) {
    if (!_board) return std::nullopt;
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    nodes.set(card->id, card);
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    return _refusalOf(_board->copyWith(std::move(changes)));
}

void OskelController::_commit(OskelBoard next, std::int64_t t) {
    BoardChanges changes;
    changes.by = _deviceId;
    changes.updatedAt = t;
    _commitMade(next.copyWith(std::move(changes)));
}

void OskelController::_commit(BoardChanges changes, std::int64_t t) {
    if (!_board) return;
    changes.by = _deviceId;
    changes.updatedAt = t;
    _commitMade(_board->copyWith(std::move(changes)));
}

void OskelController::_commitMade(OskelBoard made) {
    if (const std::optional<std::string> refusal = _refusalOf(made)) {
        // The undo step taken for this edit would undo nothing.
        if (_board && !_undo.empty() && _undo.back().sameAs(*_board)) _undo.pop_back();
        _lastRefusal = refusal;
        showMessage(*refusal);
        return;
    }
    _board = std::move(made);
    // A refusal speaks for the edit refused, not for the edits that fit after it.
    _lastRefusal.reset();
    _saved = false;
    _scheduleSave();
    _notify();
}

void OskelController::_scheduleSave() {
    const auto save = [self = QPointer<OskelController>(this)] {
        [](QPointer<OskelController> controller) -> QCoro::Task<void> {
            if (!controller) co_return;
            try {
                co_await controller->flush();
            } catch (const std::exception& error) {
                std::cerr << "Oskel: the scheduled save failed: " << error.what() << "\n";
            }
        }(self);
    };
    // The same timer waits again where it can: cheaper per key than a new one.
    if (!_saveTimer || !_saveTimer->restart()) {
        if (_saveTimer) _saveTimer->cancel();
        _saveTimer = _timers->start(kSaveDelayMs, false, save);
    }
    // Each change restarts the quiet wait; the oldest unsaved change still waits no longer than this.
    if (!_longestWaitTimer) _longestWaitTimer = _timers->start(kLongestSaveWaitMs, false, save);
}

std::shared_ptr<Completion> OskelController::_runInFlight(std::function<QCoro::Task<void>()> start) {
    auto completion = std::make_shared<Completion>();
    _flushing = completion;
    [](QPointer<OskelController> self, std::function<QCoro::Task<void>()> run,
       std::shared_ptr<Completion> done) -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            co_await run();
        } catch (...) {
            error = std::current_exception();
        }
        if (self && self->_flushing == done) self->_flushing.reset();
        done->finish(error);
    }(QPointer<OskelController>(this), std::move(start), completion);
    return completion;
}

QCoro::Task<void> OskelController::flush() {
    // The controller may go while this waits; nothing of it is touched then.
    const QPointer<OskelController> self = this;
    for (;;) {
        if (_saveTimer) {
            _saveTimer->cancel();
            _saveTimer.reset();
        }
        if (_longestWaitTimer) {
            _longestWaitTimer->cancel();
            _longestWaitTimer.reset();
        }
        if (_flushing) {
            std::shared_ptr<Completion> running = _flushing;
            try {
                co_await wait(running);
            } catch (...) {
            }
            if (!self) co_return;
            continue;
        }
        std::shared_ptr<Completion> mine = _runInFlight([this] { return _flush(); });
        co_await wait(mine);
        co_return;
    }
}

QCoro::Task<void> OskelController::_flush() {
    const QPointer<OskelController> self = this;
    if (!_saved && _board) {
        // The board as shown; what is sent leaves out a card held for its editing session.
        OskelBoard whole = *_board;
        if (_storedMayDiffer) {
            whole = co_await _joinStored(whole);
            if (!self) co_return;
        }
        int saves = 0;
        for (;;) {
            ++saves;
            const OskelBoard sent = _sendable(whole);
            std::optional<OskelBoard> stored;
            std::vector<OskelCard> clashes;
            std::string failure;
            bool failed = false;
            try {
                // The store joins the board with a stored one that changed since `_base`.
                std::optional<OskelBoard> from;
                if (_base && (*_base)->id == sent->id) from = *_base;
                EditedSave answer = co_await _store->saveEdited(sent, std::move(from));
                stored = std::move(answer.board);
                clashes = std::move(answer.conflicts);
            } catch (const std::exception& error) {
                failed = true;
                failure = error.what();
            }
            if (!self) co_return;
            if (failed) {
                if (!_board || (*_board)->id != sent->id) co_return;
                _saved = false;
                _message = "Could not save this board: " + failure;
                _saveFailure = *_message;
                break;
            }
            if (!_board || (*_board)->id != sent->id) co_return;
            _saveFailure.reset();
            _base = *stored;
            _observeStamps(*stored);
            // The store carried the edited card to the board another device moved it to.
            _noticeHeld(*stored, sent);
            if (_board->sameAs(whole)) {
                _board = _keepHeld(*stored);
                _saved = true;
                _queueConflicts(clashes);
                break;
            }
            // Edited while the save ran: joined with what the store kept against the board sent, so that
            // words the store joined in and words typed meanwhile both stay, and a clash waits as a conflict.
            MergeResult joined = mergeBoards(*_board, *stored, sent, nullptr, ClashesBy::eitherDevice);
            _board = _keepHeld(std::move(joined.board));
            _queueConflicts(clashes);
            _queueConflicts(joined.conflicts);
            if (saves < kSavesPerRun) {
                whole = *_board;
                continue;
            }
            _saved = false;
            _scheduleSave();
            break;
        }
        _notify();
        // A refresh declined while this run was on its way may have a stored change to show.
        if (_storedMayDiffer && _saved) {
            _storedMayDiffer = false;
            _refreshAsked = true;
            _refreshIfAsked();
        }
    }
    if (_held) {
        try {
            co_await _carryHeld();
        } catch (const std::exception& error) {
            // Kept on the open board, shown, until a later save carries it.
            if (self) std::cerr << "Oskel: the edited card's words could not reach its board: " << error.what() << "\n";
        }
        if (!self) co_return;
    }
    co_await _store->flush();
}

void OskelController::_observeStamps(const OskelBoard& board) {
    for (const auto& [id, card] : board->nodes) _clock.observe(card->m);
    _clock.observe(board->updatedAt);
    _clock.observe(board->titleM);
    _clock.observe(board->layoutM);
}

void OskelController::_queueConflicts(const std::vector<OskelCard>& others) {
    for (const OskelCard& other : others)
        if (const OskelCard* kept = (*_board)->nodes.find(other->id))
            _conflicts.push_back(std::make_shared<const CardConflict>(CardConflict{*kept, other}));
}

QCoro::Task<OskelBoard> OskelController::_saveLoaded(OskelBoard board, OskelBoard base) {
    const QPointer<OskelController> self = this;
    EditedSave answer = co_await _store->saveEdited(std::move(board), std::move(base));
    // A clash is shown only on the open board; the other boards' writes add or remove cards of
    // their own.
    if (self && _board && (*_board)->id == answer.board->id) _queueConflicts(answer.conflicts);
    OskelBoard stored = std::move(answer.board);
    co_return stored;
}

QCoro::Task<OskelBoard> OskelController::_joinStored(OskelBoard open) {
    const QPointer<OskelController> self = this;
    _storedMayDiffer = false;
    std::optional<OskelBoard> loaded;
    std::optional<MergeResult> joined;
    try {
        loaded = co_await _store->load(open->id);
        if (!self) co_return open;
        // Three ways against the base: a note changed on both sides joins by paragraph, a clash
        // gives a conflict.
        if (_base && (*_base)->id == open->id && !boardsAgree(*loaded, *_base)) {
            _noticeHeld(*loaded, _base);
            joined = mergeBoards(_sendable(open), *loaded, *_base, nullptr, ClashesBy::eitherDevice);
        }
    } catch (const std::exception& error) {
        if (self) std::cerr << "Oskel: the stored board could not be joined before saving: " << error.what() << "\n";
    }
    if (!self || !joined) co_return open;
    const OskelBoard next = joined->board;
    _observeStamps(next);
    if (!_board || (*_board)->id != open->id) co_return next;
    _base = *loaded;
    const std::size_t copies = newConflictCopies(*_board, next);
    // Edits made while the load ran are kept as a save run keeps them.
    std::optional<MergeResult> meanwhile;
    if (!_board->sameAs(open)) meanwhile = mergeBoards(*_board, next, open, nullptr, ClashesBy::eitherDevice);
    _board = _keepHeld(meanwhile ? meanwhile->board : next);
    _queueConflicts(joined->conflicts);
    if (meanwhile) _queueConflicts(meanwhile->conflicts);
    if (copies > 0) showMessage(conflictCopiesMessage(copies));
    _notify();
    OskelBoard out = *_board;
    co_return out;
}

void OskelController::undo() {
    if (_busy || _undo.empty()) return;
    if (_board) _redo.push_back(*_board);
    OskelBoard snapshot = _undo.back();
    _undo.pop_back();
    _restore(std::move(snapshot));
}

void OskelController::redo() {
    if (_busy || _redo.empty()) return;
    if (_board) _pushUndo(*_board);
    OskelBoard snapshot = _redo.back();
    _redo.pop_back();
    _restore(std::move(snapshot));
}

void OskelController::_restore(OskelBoard snapshot) {
    const std::int64_t t = _clock.tick();
    OrderedMap<OskelCard> nodes;
    for (const auto& [id, card] : snapshot->nodes) nodes.set(id, _stamped(card, t));
    OrderedMap<OskelEdge> edges;
    for (const auto& [id, edge] : snapshot->edges) edges.set(id, _stamped(edge, t));
    OrderedMap<std::int64_t> tomb;
    for (const auto& [id, stamp] : snapshot->tomb)
        if (!nodes.contains(id) && !edges.contains(id)) tomb.set(id, stamp);
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    changes.edges = std::move(edges);
    changes.tomb = std::move(tomb);
    changes.by = _deviceId;
    changes.updatedAt = t;
    _board = snapshot.copyWith(changes);
    // The open board's crumb shows the title the snapshot brings back.
    if (!_crumbs.empty() && _crumbs.back().id == (*_board)->id) _crumbs.back().title = (*_board)->title;
    _selection = {};
    _saved = false;
    _scheduleSave();
    _notify();
}

std::string conflictCopiesMessage(std::size_t count) {
    if (count == 1)
        return "A card was changed here and on another device at once: the other version was kept beside it "
               "as a copy.";
    return std::to_string(count) +
           " cards were changed here and on another device at once: the other versions were kept beside them "
           "as copies.";
}

void OskelController::showMessage(const std::string& text) {
    _message = text;
    _notify();
    _messageTimers.push_back(_timers->start(kMessageMs, false, [this, text] {
        if (_message == text) {
            _message.reset();
            _notify();
        }
    }));
}

void OskelController::showLastingMessage(const std::string& text) {
    _message = text;
    _notify();
}

void OskelController::withdrawMessage(const std::string& text) {
    if (_message != text) return;
    _message.reset();
    _notify();
}

void OskelController::select(const std::string& id, bool additive) {
    if (additive) {
        _selection.toggle(id);
    } else {
        _selection = {id};
    }
    _notify();
}

void OskelController::selectAll(const std::vector<std::string>& ids, bool additive) {
    if (!additive) _selection = {};
    for (const std::string& id : ids) _selection.add(id);
    _notify();
}

void OskelController::clearSelection() {
    if (_selection.empty()) return;
    _selection = {};
    _notify();
}

QCoro::Task<void> OskelController::initialize() {
    _loading = true;
    _notify();
    try {
        _deviceId = co_await _store->deviceId();
        try {
            _homeId = co_await _store->home();
            co_await _openBoard(*_homeId, true);
        } catch (const UnreadableBoardError& error) {
            // Also when the record of which board is Home cannot be read: then no home id is known.
            // The rest stays usable: no board is open, and the screen says which could not be and why.
            _unopened = error.what();
            _crumbs.clear();
        }
        if (_board && (*_board)->title == "My first murn") {
            const std::int64_t t = _clock.tick();
            BoardChanges changes;
            changes.title = "Home";
            changes.titleM = t;
            _commit(_board->copyWith(changes), t);
            _crumbs = {BoardCrumb{*_homeId, "Home"}};
            co_await flush();
        }
    } catch (...) {
        _loading = false;
        _notify();
        throw;
    }
    _loading = false;
    _notify();
    _refreshIfAsked();
}

QCoro::Task<void> OskelController::storeChanged() {
    // A refresh under way may have read the stored board before this change: it runs once more.
    if (_refreshing) _refreshAsked = true;
    co_await refresh();
}

void OskelController::dispose() {
    if (_saveTimer) _saveTimer->cancel();
    _saveTimer.reset();
    if (_longestWaitTimer) _longestWaitTimer->cancel();
    _longestWaitTimer.reset();
    if (_refreshTimer) _refreshTimer->cancel();
    _refreshTimer.reset();
    _messageTimers.clear();
    _disposed = true;
}

}  // namespace oskel
