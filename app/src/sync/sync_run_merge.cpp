#include <algorithm>

#include "sync/synced_oskel_store.hpp"
#include "sync/sync_run_shared.hpp"

// The merge step of a pass and what follows it: cards moved or removed on one side followed on
// the other, and the merged board settled on both.
namespace oskel {
namespace {

using sync_run::addId;
using sync_run::chosenOf;

bool sameBoards(const std::optional<OskelBoard>& a, const std::optional<OskelBoard>& b) {
    return a ? b && a->sameAs(*b) : !b;
}

/// The card `target` (where a move took it) joined with `edited` (another device's edit of the card
/// where it was, from `was`): its place from `target`, its content from both, stamped after both.
MergeResult carriedEdit(const OskelBoard& onto, const OskelCard& target, const OskelCard& edited, const OskelCard& was,
                        std::int64_t now, ClashesBy clashes = ClashesBy::otherDevices) {
    const auto alone = [&](const OskelCard& card) {
        OrderedMap<OskelCard> nodes;
        nodes.set(target->id, card.standingAs(target));
        return onto.copyWith({.nodes = std::move(nodes), .edges = OrderedMap<OskelEdge>{}, .tomb = OrderedMap<std::int64_t>{}});
    };
    MergeResult joined = mergeBoards(alone(target), alone(edited), alone(was), nullptr, clashes);
    OrderedMap<OskelCard> nodes = onto->nodes;
    if (const OskelCard* card = joined.board->nodes.find(target->id)) {
        CardData data = **card;
        data.m = std::max({target->m, edited->m, now}) + 1;
        nodes.set(target->id, OskelCard(std::move(data)));
    }
    return MergeResult{onto.copyWith({.nodes = std::move(nodes)}), std::move(joined.conflicts)};
}

/// The board without the card, removed by a tombstone at `stamp` or later.
OskelBoard withoutCard(const OskelBoard& board, const std::string& id, std::int64_t stamp) {
    OrderedMap<OskelCard> nodes = board->nodes;
    nodes.erase(id);
    OrderedMap<std::int64_t> tomb = board->tomb;
    const std::int64_t* had = tomb.find(id);
    tomb.set(id, std::max(stamp, had ? *had : stamp));
    return board.copyWith({.nodes = std::move(nodes), .tomb = std::move(tomb)});
}

/// The board with card `id` as `from` holds it, or without it when `from` has none.
OskelBoard withCardOf(const OskelBoard& board, const std::string& id, const OskelBoard& from) {
    OrderedMap<OskelCard> nodes = board->nodes;
    OrderedMap<std::int64_t> tomb = board->tomb;
    if (const OskelCard* card = from->nodes.find(id)) {
        nodes.set(id, *card);
        tomb.erase(id);
    } else {
        nodes.erase(id);
        if (const std::int64_t* removed = from->tomb.find(id)) tomb.set(id, *removed);
    }
    return board.copyWith({.nodes = std::move(nodes), .tomb = std::move(tomb)});
}

}  // namespace

std::optional<std::string> SyncedOskelStore::_holdEditedClash(MergeResult& result, const OskelBoard& device,
                                                              const OskelBoard& server,
                                                              const std::optional<OskelBoard>& base) {
    if (!_editedCard || !base) return std::nullopt;
    const std::string id = *_editedCard;
    const OskelCard* mine = device->nodes.find(id);
    const OskelCard* agreed = (*base)->nodes.find(id);
    // A clash is met again only against the card both sides last agreed on.
    if (!mine || !agreed) return std::nullopt;
    const auto clashing = [&id](const OskelCard& other) { return other->id == id; };
    const bool clashes = std::any_of(result.conflicts.begin(), result.conflicts.end(), clashing);
    // Two saves of the note met on the server: the other device's clash kept this device's words as a
    // copy (which may not have reached the server yet), and its own wording would take their place
    // under the caret.
    const OskelCard* there = server->nodes.find(id);
    const bool replaced = !clashes && there && (*agreed)->m == (*mine)->m && (*there)->m != (*mine)->m &&
                          (*there)->by != (*mine)->by && (*mine)->kind == CardKind::note &&
                          (*there)->kind == CardKind::note && !holdsAllOf(*there, *mine);
    if (!clashes && !replaced) return std::nullopt;
    std::erase_if(result.conflicts, clashing);
    result.board = withCardOf(result.board, id, device);
    _clashWaits = true;
    return id;
}

void SyncedOskelStore::editing(const std::optional<std::string>& cardId) {
    if (_editedCard == cardId) return;
    _editedCard = cardId;
    // The clash that waited for the session is settled now.
    if (!cardId && std::exchange(_clashWaits, false)) kick();
}

QCoro::Task<std::optional<OskelBoard>> SyncedOskelStore::_mergeStep(
    std::string l, std::string m, OskelBoard server, std::string localHome, std::shared_ptr<const CardPlaces> places,
    bool& changed, std::optional<QFuture<std::shared_ptr<const BoardDocument>>>* document,
    std::optional<QFuture<std::shared_ptr<const BaseForm>>>* form) {
    if (_deleted.contains(l)) co_return std::nullopt;
    auto reading = _readOrNull(l);
    const std::optional<OskelBoard> device = co_await std::move(reading);
    const OskelBoard* known = _bases.find(l);
    const std::optional<OskelBoard> base = known ? std::optional<OskelBoard>(*known) : std::nullopt;
    MergeResult result{server, {}};
    bool asIs = false;
    // The card under the person's caret keeps its words while its clash waits; the server keeps its own.
    std::optional<std::string> held;
    if (device) {
        auto joining = _joinFollowing(l, *device, server, base, places, &asIs);
        result = co_await std::move(joining);
        held = _holdEditedClash(result, *device, server, base);
    }
    OskelBoard chosen = chosenOf(result, server, device, base.has_value(), l == localHome, l == m);
    bool unchanged = false;
    std::optional<hollet::PreparedValue> prepared;
    // Made ahead from these very versions, the merge is this one: the same steps of the same boards.
    std::shared_ptr<MergeAhead> ahead = _takeMergeAhead(l, true);
    const bool aheadFits = ahead && ahead->ready && asIs && ahead->server->sameAs(server) &&
                           sameBoards(ahead->device, device) && sameBoards(ahead->base, base);
    if (ahead && (held || !aheadFits)) {
        ahead->dropped = true;
        _local->forgetPrepared(l);
        ahead.reset();
    }
    if (ahead) {
        if (!ahead->done->done()) {
            auto waiting = wait(ahead->done);
            co_await waiting;
        }
        chosen = *ahead->chosen;
        prepared = std::move(ahead->prepared);
        if (document) *document = ahead->document;
        if (prepared) _digests.learn(chosen, prepared->address);
    }
    if ((!device || !chosen.sameAs(*device)) && !prepared) {
        // The chosen board's stored form is made once: its address is its content digest, and its
        // bytes are what the save stores. The device's digest is made meanwhile.
        if (device) _startDigest(*device);
        try {
            auto preparing = LocalOskelStore::prepareBoard(chosen);
            prepared = co_await std::move(preparing);
            _digests.learn(chosen, prepared->address);
        } catch (const std::exception&) {
            // A form the store refuses: compared and saved as without it, and the save says why.
            prepared.reset();
        }
    }
    if (device) {
        auto comparing = _digests.same(chosen, *device);
        unchanged = co_await std::move(comparing);
    }
    // The stored form made for the save is the next base's when the server takes the board as sent.
    if (prepared && form && !held) *form = _formFrom(*prepared);
    if (!unchanged) {
        auto saving = prepared ? _local->saveStaged(chosen, std::move(*prepared)) : _local->saveStaged(chosen);
        prepared.reset();
        try {
            co_await std::move(saving);
        } catch (...) {
            if (ahead) _local->forgetPrepared(l);
            throw;
        }
        changed = true;
        if (device) {
            auto noticing = _noticeReturns(*device, chosen);
            co_await std::move(noticing);
        }
        // The settle step compares the board as stored now: its digest is made while the server answers.
        auto peeking = _local->peek(l);
        if (const std::optional<OskelBoard> stored = co_await std::move(peeking)) _startDigest(*stored);
    }
    // What was made ahead and not taken by a save is let go of.
    if (ahead) _local->forgetPrepared(l);
    // What goes to the server: the held card as the server has it.
    if (held) chosen = withCardOf(chosen, *held, server);
    co_return chosen;
}

QCoro::Task<MergeResult> SyncedOskelStore::_joinFollowing(std::string l, OskelBoard device, OskelBoard server,
                                                           std::optional<OskelBoard> base,
                                                           std::shared_ptr<const CardPlaces> places, bool* asIs) {
    auto following = _followMoves(l, device, server, base, places, true);
    const OskelBoard followed = co_await std::move(following);
    if (asIs) *asIs = followed.sameAs(device);
    if (base) {
        // A card edited here that the server's side removed: a board met later may hold it, moved
        // there by another device.
        for (const auto& [id, was] : (*base)->nodes) {
            const OskelCard* edited = followed->nodes.find(id);
            if (edited && (*edited)->m != was->m && !server->nodes.contains(id) && server->tomb.contains(id)) {
                _dropped.set(id, DroppedCard{l, *edited, was});
                _checkpointLater();
            }
        }
        while (_dropped.size() > kDroppedCardsKept) _dropped.erase(_dropped.begin()->first);
    }
    MergeResult result = mergeBoards(followed, server, base);
    co_return result;
}

QCoro::Task<std::optional<OskelBoard>> SyncedOskelStore::_holderOf(std::string cardId, std::string besides,
                                                                    std::shared_ptr<const CardPlaces> places) {
    if (places) {
        const auto found = places->find(cardId);
        const std::vector<std::string> ids = found == places->end() ? std::vector<std::string>{} : found->second;
        for (const std::string& id : ids) {
            if (id == besides || _deleted.contains(id)) continue;
            auto reading = _readOrNull(id);
            const std::optional<OskelBoard> board = co_await std::move(reading);
            if (board && (*board)->nodes.contains(cardId)) co_return board;
        }
    }
    // A move made since the pass began: every board is looked at.
    auto listing = _local->list();
    const std::vector<OskelBoard> boards = co_await std::move(listing);
    for (const OskelBoard& board : boards) {
        if (board->id != besides && !_deleted.contains(board->id) && board->nodes.contains(cardId)) {
            std::optional<OskelBoard> found = board;
            co_return found;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<OskelBoard> SyncedOskelStore::_followRemoved(std::string l, OskelBoard edited, OskelBoard stored,
                                                          OskelBoard base) {
    OskelBoard out = edited;
    const std::int64_t now = _options.now();
    for (const auto& [id, was] : base->nodes) {
        const OskelCard* mine = out->nodes.find(id);
        if (!mine || stored->nodes.contains(id) || !stored->tomb.contains(id)) continue;
        auto finding = _holderOf(id, l, nullptr);
        const std::optional<OskelBoard> holder = co_await std::move(finding);
        const OskelCard card = *mine;
        if (!holder) {
            // Removed, or moved to a board this pass has yet to bring: the merge keeps the newer
            // edit here, and the board the card arrives on takes it from here.
            if (card->m != was->m) {
                _dropped.set(id, DroppedCard{l, card, was});
                _checkpointLater();
            }
            continue;
        }
        if (card->m != was->m) {
            // Both sides may be this device's (a pass carried the earlier words there): they are
            // joined, never one taken for the other.
            const OskelCard target = *(*holder)->nodes.find(id);
            auto storing = _storeFollowed(_keepConflicts(carriedEdit(*holder, target, card, was, now, ClashesBy::eitherDevice)));
            co_await std::move(storing);
        }
        out = withoutCard(out, id, std::max(card->m, now) + 1);
    }
    co_return out;
}

QCoro::Task<void> SyncedOskelStore::_storeFollowed(OskelBoard board) {
    auto saving = _local->saveStaged(board);
    co_await std::move(saving);
    addId(_pending, board->id);
    _rerun = true;
    _unannounced = true;
}

QCoro::Task<OskelBoard> SyncedOskelStore::_followMoves(std::string l, OskelBoard device, OskelBoard server,
                                                       std::optional<OskelBoard> base,
                                                       std::shared_ptr<const CardPlaces> places, bool arrivals) {
    // A move takes a card to another board under the same id, with a tombstone where it was. When
    // another device edited the card meanwhile, the edit joins the card where it now is, and the
    // card stays off the board it left: one card, in one place, with every word.
    OskelBoard out = device;
    const std::int64_t now = _options.now();
    // Moved away from here on this device, changed here on the server's side since the base (or
    // brought back there after this device's removal).
    for (const auto& [id, edited] : server->nodes) {
        if (device->nodes.contains(id) || !device->tomb.contains(id)) continue;
        const OskelCard* was = base ? (*base)->nodes.find(id) : nullptr;
        if (was && (*was)->m == edited->m) continue;
        auto finding = _holderOf(id, l, places);
        const std::optional<OskelBoard> holder = co_await std::move(finding);
        if (!holder) continue;
        const OskelCard target = *(*holder)->nodes.find(id);
        // Without a base card, the card as the move took it is what the edit started from; its
        // stamp is unlike either side's, so that both sides count as changed and are joined.
        const OskelCard from = was ? *was : target.copyWith({.m = -1});
        const MergeResult carried = carriedEdit(*holder, target, edited, from, now);
        auto storing = _storeFollowed(_keepConflicts(carried));
        co_await std::move(storing);
        out = withoutCard(out, id, std::max(edited->m, now) + 1);
    }
    if (!arrivals) co_return out;
    // Moved here on the server's side, edited on this device where it was.
    for (const auto& [id, arrived] : server->nodes) {
        if (device->nodes.contains(id) || device->tomb.contains(id) || (base && (*base)->nodes.contains(id))) continue;
        std::optional<OskelCard> edited;
        std::optional<OskelCard> was;
        std::optional<OskelBoard> left;
        if (const DroppedCard* dropped = _dropped.find(id); dropped && dropped->board != l) {
            edited = dropped->edited;
            was = dropped->was;
            // Its merge may have kept it there, the edit being newer than the removal.
            auto reading = _readOrNull(dropped->board);
            const std::optional<OskelBoard> there = co_await std::move(reading);
            if (there && (*there)->nodes.contains(id)) {
                left = there;
                // Edited there again since: the newest words go along.
                if (const OskelCard* newer = (*there)->nodes.find(id); (*newer)->m > (*edited)->m) edited = *newer;
            }
        } else if (places->count(id)) {
            auto finding = _holderOf(id, l, places);
            const std::optional<OskelBoard> holder = co_await std::move(finding);
            const OskelBoard* holderBase = holder ? _bases.find((*holder)->id) : nullptr;
            const OskelCard* before = holderBase ? (*holderBase)->nodes.find(id) : nullptr;
            const OskelCard* there = holder ? (*holder)->nodes.find(id) : nullptr;
            if (before && there && (*there)->m != (*before)->m) {
                edited = *there;
                was = *before;
                left = holder;
            }
        }
        if (!edited) continue;
        if (_dropped.erase(id)) _checkpointLater();
        OrderedMap<OskelCard> nodes = out->nodes;
        nodes.set(id, arrived);
        out = _keepConflicts(carriedEdit(out.copyWith({.nodes = std::move(nodes)}), arrived, *edited, *was, now));
        if (left) {
            auto storing = _storeFollowed(withoutCard(*left, id, std::max((*edited)->m, now) + 1));
            co_await std::move(storing);
        }
    }
    co_return out;
}

QCoro::Task<void> SyncedOskelStore::_settleStep(std::string l, OskelBoard server, std::vector<OskelCard> extra,
                                                std::shared_ptr<const CardPlaces> places, bool& changed,
                                                std::optional<SentForm> sent) {
    if (_deleted.contains(l)) co_return;
    // The new base's stored form and its digest are made while the device's version is merged,
    // unless made already from the board sent, which has the same form.
    const QFuture<std::shared_ptr<const BaseForm>> serverForm =
        sent && ContentDigests::sameParts(sent->board, server) ? sent->form : _formOf(server);
    auto reading = _readOrNull(l);
    const std::optional<OskelBoard> device = co_await std::move(reading);
    if (!device) co_return;
    const OskelBoard* known = _bases.find(l);
    const std::optional<OskelBoard> base = known ? std::optional<OskelBoard>(*known) : std::nullopt;
    // The server's answer to a save may hold another device's move or edit that the merge step
    // did not see.
    auto joining = _joinFollowing(l, *device, server, base, places);
    MergeResult result = co_await std::move(joining);
    const std::optional<std::string> heldCard = _holdEditedClash(result, *device, server, base);
    if (heldCard) {
        // The server kept another version over this device's of the held card: the device still has
        // the words, under the caret.
        const std::string& id = *heldCard;
        const std::string& by = (*(*device)->nodes.find(id))->by;
        std::erase_if(extra, [&](const OskelCard& other) { return other->id == id && other->by == by; });
    }
    result.conflicts.insert(result.conflicts.end(), extra.begin(), extra.end());
    const OskelBoard settled = _keepConflicts(result).copyWith({.members = server->members});
    auto comparing = _digests.same(settled, *device);
    const bool unchanged = co_await std::move(comparing);
    if (!unchanged) {
        auto saving = _local->saveStaged(settled);
        co_await std::move(saving);
        changed = true;
    }
    // A held card's base stays as both sides last agreed on it, so that its clash is met again.
    const OskelBoard agreedOn = heldCard ? withCardOf(server, *heldCard, *base) : server;
    auto basing = _settleBase(l, agreedOn, heldCard ? _formOf(agreedOn) : serverForm);
    co_await std::move(basing);
    auto agreeing = _digests.same(heldCard ? withCardOf(settled, *heldCard, server) : settled, server);
    const bool agreed = co_await std::move(agreeing);
    if (agreed && !heldCard) {
        _pending.erase(l);
    } else {
        addId(_pending, l);
        // A held clash alone waits for the session's end, not for another pass.
        if (!agreed) _rerun = true;
    }
    _checkpointLater();
}

}  // namespace oskel
