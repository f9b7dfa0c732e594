// The card of an editing session, when another device takes it off the open board meanwhile.
#include <algorithm>
#include <exception>
#include <iostream>
#include <tuple>

#include <QPointer>

#include "board/board_merge.hpp"
#include "controller/oskel_controller.hpp"

namespace oskel {

std::string cardMovedMessage(const std::string& title) {
    return "This card was moved to " + title + " on another device";
}

QCoro::Task<void> OskelController::setEditedCard(std::optional<std::string> id) {
    const QPointer<OskelController> self = this;
    if (id) {
        if (_editedCard == id) co_return;
        // A new session ends the one before it.
        if (_editedCard) {
            co_await setEditedCard(std::nullopt);
            if (!self) co_return;
        }
        _editedCard = std::move(id);
        _store->editing(_editedCard);
        co_return;
    }
    if (!_editedCard) co_return;
    const std::string ending = *_editedCard;
    // The session's last words are saved (and carried) while it still counts as running, so that a
    // move that arrives now is met as one that arrived while typing.
    co_await flush();
    if (!self) co_return;
    if (_held && _held->id == ending && !_held->holderId) {
        co_await _carryHeld(true);
        if (!self) co_return;
    }
    if (_editedCard == ending) {
        _editedCard.reset();
        // The session's words are stored: a clash that waited for them is settled now.
        _store->editing(std::nullopt);
    }
    if (!_held || _held->id != ending) co_return;
    const HeldCard held = *_held;
    _held.reset();
    if (_board && (*_board)->nodes.contains(held.id)) {
        OrderedMap<OskelCard> nodes = (*_board)->nodes;
        nodes.erase(held.id);
        BoardChanges changes;
        changes.nodes = std::move(nodes);
        // The store holds the board without it already: nothing is saved for this.
        _board = _board->copyWith(changes);
        _selection.remove(held.id);
    }
    if (held.holderId) {
        showMessage(cardMovedMessage(held.holderTitle));
    } else {
        _notify();
    }
}

void OskelController::_noticeHeld(const OskelBoard& stored, const std::optional<OskelBoard>& before) {
    if (!_editedCard || _held || !_board || !before || (*before)->id != stored->id) return;
    const std::string& id = *_editedCard;
    const OskelCard* was = (*before)->nodes.find(id);
    if (!was || stored->nodes.contains(id) || !(*_board)->nodes.contains(id)) return;
    _held = HeldCard{id, *was, std::nullopt, {}, false};
}

OskelBoard OskelController::_keepHeld(OskelBoard next) const {
    if (!_held || !_board) return next;
    const OskelCard* shown = (*_board)->nodes.find(_held->id);
    if (!shown) return next;
    OrderedMap<OskelCard> nodes = next->nodes;
    nodes.set(_held->id, *shown);
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    return next.copyWith(changes);
}

OskelBoard OskelController::_sendable(const OskelBoard& board) const {
    if (!_held || !board->nodes.contains(_held->id)) return board;
    const std::string& id = _held->id;
    const OskelCard shown = *board->nodes.find(id);
    const bool fromBase = _base && (*_base)->id == board->id;
    const std::int64_t* removed = board->tomb.find(id);
    if (!removed && fromBase) removed = (*_base)->tomb.find(id);
    if (!_held->holderId && shown->m != _held->from->m) {
        // No board here holds it (removed, or moved to a board this device has yet to receive): the words
        // typed since are kept on this board, where a restart finds them, newer than the removal; the
        // board that takes the card later takes them from here.
        OrderedMap<OskelCard> nodes = board->nodes;
        if (removed && shown->m <= *removed) nodes.set(id, shown.copyWith({.m = *removed + 1}));
        OrderedMap<std::int64_t> tomb = board->tomb;
        tomb.erase(id);
        BoardChanges changes;
        changes.nodes = std::move(nodes);
        changes.tomb = std::move(tomb);
        return board.copyWith(changes);
    }
    OrderedMap<OskelCard> nodes = board->nodes;
    nodes.erase(id);
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    // The removal stays as the store recorded it; a card kept here since (its words had nowhere else to go)
    // is removed again, later than it was kept.
    std::optional<std::int64_t> stamp;
    if (removed) stamp = *removed;
    if (!stamp && fromBase) {
        if (const OskelCard* kept = (*_base)->nodes.find(id)) stamp = std::max((*kept)->m, shown->m) + 1;
    }
    if (stamp && !board->tomb.contains(id)) {
        OrderedMap<std::int64_t> tomb = board->tomb;
        tomb.set(id, *stamp);
        changes.tomb = std::move(tomb);
    }
    return board.copyWith(changes);
}

QCoro::Task<void> OskelController::_carryHeld(bool ending) {
    const QPointer<OskelController> self = this;
    if (!_held || !_board) co_return;
    const std::string id = _held->id;
    const std::string openId = (*_board)->id;
    std::optional<OskelBoard> holder;
    if (_held->holderId) {
        try {
            const OskelBoard known = co_await _store->load(*_held->holderId);
            if (known->nodes.contains(id)) holder = known;
        } catch (const std::exception&) {
        }
        if (!self) co_return;
    }
    if (!holder && (!_held->sought || ending)) {
        const std::vector<OskelBoard> boards = co_await _store->list();
        if (!self) co_return;
        for (const OskelBoard& board : boards)
            if (board->id != openId && board->nodes.contains(id)) {
                holder = board;
                break;
            }
        if (!holder && _held && _held->id == id) _held->sought = true;
    }
    if (!_held || _held->id != id || !_board || (*_board)->id != openId) co_return;
    const OskelCard* shown = (*_board)->nodes.find(id);
    if (!shown) {
        _held.reset();
        co_return;
    }
    if (!holder) {
        // Not on this device yet (a later pass brings the board it went to), or removed rather than
        // moved, or moved on from the board it went to. Its words are kept here meanwhile; at the
        // session's end they keep the card here, as a newer edit keeps a card another device removed.
        _held->holderId.reset();
        if (ending) {
            _held.reset();
            _saved = false;
            _scheduleSave();
        }
        co_return;
    }
    const OskelCard edited = *shown;
    _held->holderId = (*holder)->id;
    _held->holderTitle = (*holder)->title;
    if (edited->m == _held->from->m) co_return;
    // The card where it now is, joined with the words typed here since they were last carried: both
    // count as changed since then, so that a note's paragraphs are joined rather than one side taken.
    const OskelCard target = *(*holder)->nodes.find(id);
    const auto alone = [&](const OskelCard& card) {
        OrderedMap<OskelCard> nodes;
        nodes.set(id, card.standingAs(target));
        BoardChanges changes;
        changes.nodes = std::move(nodes);
        changes.edges = OrderedMap<OskelEdge>{};
        changes.tomb = OrderedMap<std::int64_t>{};
        return holder->copyWith(changes);
    };
    const MergeResult joined =
        mergeBoards(alone(target), alone(edited), alone(_held->from), nullptr, ClashesBy::eitherDevice);
    const OskelCard* card = joined.board->nodes.find(id);
    if (!card) co_return;
    _clock.observe(target->m);
    _clock.observe((*holder)->updatedAt);
    const std::int64_t t = _clock.tick();
    OrderedMap<OskelCard> nodes = (*holder)->nodes;
    nodes.set(id, _stamped(*card, t));
    // A wording that cannot be joined stays beside it as a copy.
    for (const OskelCard& other : joined.conflicts) {
        CardData data = *_stamped(other, t);
        data.id = _id("n");
        std::tie(data.x, data.y) = clearOfCards(nodes, data.x + 30, data.y + 30, 30);
        data.title = conflictCopyTitle(data.title);
        const std::string key = data.id;
        nodes.set(key, OskelCard(std::move(data)));
    }
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    changes.updatedAt = t;
    changes.by = _deviceId;
    co_await _saveLoaded(holder->copyWith(changes), *holder);
    if (!self || !_held || _held->id != id) co_return;
    _held->from = edited;
}

}  // namespace oskel
