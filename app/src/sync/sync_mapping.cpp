/*
 * Translates boards between the ids used on this device and those used on the server, moves their
 * pictures both ways, and repairs cards after clashes and lost links. The _assets map ties the
 * media work together: a key is a board id, a bar and the device's picture id, and the value is
 * the server's id. _uploadMedia and _cacheMedia fill it, holding a turn on _chain for each write,
 * and _assetIds reads it backwards, in the form _remap takes. The link repairs save through _local
 * first and then mark the changed board in _pending.
 */
#include <algorithm>
#include <set>

#include <QString>

#include <hollet_store/errors/errors.hpp>

#include "sync/synced_oskel_store.hpp"
#include "core/time_limit.hpp"

// Id mapping between the device and the server, media in both directions and card repairs.
namespace oskel {
namespace {

// The bar closes the board id, so the prefix for b1 does not match the keys of b10.
std::string startsWithKey(const std::string& m) { return m + "|"; }

// Made only from the card's id, m and by, so the same losing card gives the same copy id each
// time: c1 with m 7 and by d2 becomes c1, the mark, then 7_d2. untouchedCopiesOf rebuilds this id
// to recognise copies, so a change of form here would make it miss the copies already stored.
std::string conflictCopyId(const OskelCard& c) {
    std::string id = c->id;
    id += kConflictCopyMark;
    id += std::to_string(c->m);
    id += "_";
    id += c->by;
    return id;
}

/// Whether every word of `part` appears in `whole`, in the same order. Words, not letters: nearly
/// any long text holds the letters of a short one.
bool holdsInOrder(const std::string& whole, const std::string& part) {
    const QStringList w = QString::fromStdString(whole).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList p = QString::fromStdString(part).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype at = 0;
    for (const QString& word : w) {
        // One pass with the earliest match is enough. For the part "b d" in "a b c d", at reaches
        // 1 at b and 2 at d, so the part is held; for "d b" it stops at 1. An empty part is held
        // by every text.
        if (at < p.size() && p[at] == word) ++at;
    }
    return at == p.size();
}

}  // namespace

// Compares title, searchable text and pictures; position and colour play no part. _keepConflicts
// drops the older card on a true answer, so anything but two notes gets false.
bool holdsAllOf(const OskelCard& newer, const OskelCard& older) {
    if (newer->kind != CardKind::note || older->kind != CardKind::note) return false;
    if (!holdsInOrder(newer->title, older->title)) return false;
    if (!holdsInOrder(newer.noteBody().searchText(), older.noteBody().searchText())) return false;
    const std::set<std::string> had = older.assetIds();
    const std::set<std::string> has = newer.assetIds();
    // std::includes needs both ranges sorted, which std::set guarantees.
    return std::includes(has.begin(), has.end(), had.begin(), had.end());
}

namespace {

/// The copies a clash made of card `id` that nobody changed since: their stamp and device are still
/// the ones their ids were made from. Newest first.
std::vector<OskelCard> untouchedCopiesOf(const OrderedMap<OskelCard>& nodes, const std::string& id) {
    const std::string prefix = id + kConflictCopyMark;
    std::vector<OskelCard> found;
    for (const auto& [key, card] : nodes) {
        // With the original id put back, the copy id is built again from the card's present m and
        // by. A copy made at m 7 and since changed to m 9 gives an id ending in 9, which no longer
        // equals its key, so it is left out.
        if (key.compare(0, prefix.size(), prefix) == 0 && key == conflictCopyId(card.withId(id))) found.push_back(card);
    }
    std::stable_sort(found.begin(), found.end(), [](const OskelCard& a, const OskelCard& b) { return a->m > b->m; });
    return found;
}

}  // namespace

// z and order both follow from n, which _recoverLink sets to the number of cards on the home
// board: with 3 cards there, the new one gets z 4 and order 3. The title is the one the target has
// at this moment.
OskelCard boardCardFor(const std::string& id, double x, double y, std::int64_t n, std::int64_t stamp,
                       const std::string& device, const OskelBoard& target) {
    CardData data;
    data.id = id;
    data.kind = CardKind::board;
    data.x = x;
    data.y = y;
    data.w = 112;
    data.h = 112;
    data.color = "violet";
    data.z = n + 1;
    data.m = stamp;
    data.by = device;
    data.title = target->title;
    data.boardId = target->id;
    data.count = 0;
    data.shape = "rect";
    data.order = n;
    return OskelCard(std::move(data));
}

// Cards keep their keys. A boardId with no entry in boardIds stays as it is, and a null assetIds
// leaves the pictures alone.
OskelBoard SyncedOskelStore::_remap(const OskelBoard& board, std::string id, const OrderedMap<std::string>& boardIds,
                                    const OrderedMap<std::string>* assetIds) {
    BoardData data = *board;
    data.id = std::move(id);
    OrderedMap<OskelCard> nodes;
    nodes.reserve(board->nodes.size());
    const AssetRename rename = [assetIds](const std::string& asset) -> std::optional<std::string> {
        if (!assetIds) return std::nullopt;
        const std::string* mapped = assetIds->find(asset);
        return mapped ? std::optional<std::string>(*mapped) : std::nullopt;
    };
    for (const auto& [key, card] : board->nodes) {
        OskelCard next = card;
        if (card->boardId) {
            if (const std::string* mapped = boardIds.find(*card->boardId); mapped && *mapped != *card->boardId) {
                next = next.copyWith({.boardId = Change<std::string>(*mapped)});
            }
        }
        if (assetIds) next = next.withAssets(rename);
        nodes.set(key, next);
    }
    data.nodes = std::move(nodes);
    return OskelBoard(std::move(data));
}

OrderedMap<std::string> SyncedOskelStore::_assetIds(const std::string& m) const {
    const std::string prefix = startsWithKey(m);
    OrderedMap<std::string> ids;
    for (const auto& [key, server] : _assets) {
        if (key.size() >= prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
            // Turned round: the key "b1|p7" with the value "s9" gives "s9" to "p7", so a board
            // from the server can be put back on the device's own picture ids.
            ids.set(server, key.substr(prefix.size()));
        }
    }
    return ids;
}

QCoro::Task<void> SyncedOskelStore::_cacheMedia(OskelBoard board, Remote remote, std::string m) {
    std::vector<std::string> ids;
    for (const auto& [key, card] : board->nodes) {
        for (const std::string& id : card.assetIds()) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    for (const std::string& id : ids) {
        // Asked again before each picture, since the sync may have been stopped during the awaits
        // of the one before.
        if (_stopped(remote)) co_return;
        std::optional<Bytes> held;
        bool damaged = false;
        try {
            // Three outcomes: a blob means nothing to do, none means the picture is missing here,
            // and a StoreException means a damaged copy. The last two both go on to the fetch; the
            // flag decides the error and the notice later on.
            auto checking = _local->loadBlob(id);
            held = co_await std::move(checking);
        } catch (const hollet::StoreException&) {
            // The copy here is damaged: fetched again from the server, which mends it.
            damaged = true;
        }
        if (held) continue;
        const std::string* record = _assets.find(startsWithKey(m) + id);
        // Without a record, the id on the card is taken to be the server's own.
        const std::string serverId = record ? *record : id;
        std::optional<WendrelAsset> asset;
        try {
            auto fetching = withTimeLimit<WendrelAsset>(remote->_loadAsset(serverId), _options.callLimit);
            asset = co_await std::move(fetching);
        } catch (const WendrelException& error) {
            // Whole nowhere: this board waits, named; the other boards go on.
            const bool absent = error.code() == std::optional<std::string>("not-found") || error.statusCode() == 404 ||
                                error.statusCode() == 410;
            // Only a copy damaged here and gone from the server gets this error. A time-out, or a
            // picture missing on both sides, passes on as it came.
            if (damaged && absent) throw StateError(kSyncPictureDamaged);
            throw;
        }
        // Stored under the id the cards on this device use, not under serverId.
        auto caching = _local->cacheAsset(id, Bytes(asset->bytes.begin(), asset->bytes.end()), asset->mime, asset->name);
        co_await std::move(caching);
        if (damaged) {
            _local->addNotice("The stored copy of the picture \u201C" + asset->name +
                              "\u201D was damaged and was fetched again from the server; nothing was lost.");
        }
        // The turn is taken only now, so a slow download does not hold up the chain. The record is
        // written after the picture is stored, so it does not name one that failed to arrive.
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        _assets.set(startsWithKey(m) + id, serverId);
        _checkpointLater();
    }
}

// Returns the board with its cards naming the server's picture ids. Each upload is recorded as
// soon as it succeeds, so a picture used by two cards is sent once, and a retry after a failure
// passes over those already recorded.
QCoro::Task<OskelBoard> SyncedOskelStore::_uploadMedia(OskelBoard board, Remote remote) {
    const std::string m = board->id;
    OrderedMap<OskelCard> nodes;
    nodes.reserve(board->nodes.size());
    for (const auto& [key, card] : board->nodes) {
        // Throws where _cacheMedia simply returns: nodes holds only the cards done so far, and
        // must not leave here as a whole board.
        if (_stopped(remote)) throw StateError("Sync paused.");
        OrderedMap<std::string> noted;
        for (const std::string& id : card.assetIds()) {
            if (const std::string* record = _assets.find(startsWithKey(m) + id)) {
                noted.set(id, *record);
                continue;
            }
            std::optional<StoredAsset> asset;
            try {
                auto reading = _local->readAsset(id);
                asset = co_await std::move(reading);
            } catch (const hollet::StoreException&) {
                // Named on this board, which waits; the other boards go on.
                throw StateError(kSyncPictureDamaged);
            }
            if (!asset) throw MediaMissingError();
            auto uploading =
                withTimeLimit<std::string>(remote->putBlob(asset->bytes, m, asset->mime, asset->name), _options.callLimit);
            const std::string serverId = co_await std::move(uploading);
            {
                // The block releases the turn before the next picture is read and sent.
                auto turning = _chain.turn();
                SerialTurn turn = co_await std::move(turning);
                _assets.set(startsWithKey(m) + id, serverId);
                _checkpointLater();
            }
            noted.set(id, serverId);
        }
        // No pictures on this card, so it goes over unchanged.
        if (noted.empty()) {
            nodes.set(key, card);
            continue;
        }
        nodes.set(key, card.withAssets([&noted](const std::string& id) -> std::optional<std::string> {
            const std::string* mapped = noted.find(id);
            return mapped ? std::optional<std::string>(*mapped) : std::nullopt;
        }));
    }
    co_return board.copyWith({.nodes = std::move(nodes)});
}

// Works in two passes: the first adds a copy for each losing card, the second removes older copies
// that the merged card has come to contain. Nodes and tomb are changed together and put on the
// board at the end.
OskelBoard SyncedOskelStore::_keepConflicts(const MergeResult& result) {
    if (result.conflicts.empty()) return result.board;
    OrderedMap<OskelCard> nodes = result.board->nodes;
    OrderedMap<std::int64_t> tomb = result.board->tomb;
    const auto drop = [&](const OskelCard& kept) {
        nodes.erase(kept->id);
        const std::int64_t* had = tomb.find(kept->id);
        // The removal is noted no earlier than the card's own m, and a later note is kept: m 7
        // gives 7 when there was none, but 9 stays 9.
        tomb.set(kept->id, std::max(kept->m, had ? *had : kept->m));
    };
    for (const OskelCard& c : result.conflicts) {
        const std::string id = conflictCopyId(c);
        // This very clash already has its copy, perhaps edited since; making it again would
        // overwrite that.
        if (nodes.contains(id)) continue;
        OskelCard copy = c.withId(id);
        const bool boardCard = c->kind == CardKind::board;
        // As a note without a boardId, the copy is no second link to the same board, and
        // _relinkCards and _removeLinks pass it by.
        if (boardCard) copy = copy.asKind(CardKind::note);
        CardChanges changes;
        changes.x = c->x + 24;
        changes.y = c->y + 24;
        changes.title = conflictCopyTitle(c->title);
        if (boardCard) changes.boardId = cleared<std::string>();
        copy = copy.copyWith(changes);
        // A later clash of the same card, while the copy of the earlier one is as that clash made
        // it, joins into that copy where it stands, when it holds all the copy did.
        if (const std::vector<OskelCard> earlier = untouchedCopiesOf(nodes, c->id);
            !earlier.empty() && holdsAllOf(copy, earlier.front())) {
            drop(earlier.front());
            nodes.set(id, copy.standingAs(earlier.front()));
            continue;
        }
        // Never exactly on another card, so that no copy hides another.
        const auto [x, y] = clearOfCards(nodes, copy->x, copy->y, 24);
        // clearOfCards sees the copies already added in this loop, so several clashes at one place
        // do not pile up.
        if (x != copy->x || y != copy->y) copy = copy.copyWith({.x = x, .y = y});
        nodes.set(id, copy);
    }
    // Two devices typing on in one card lose to each other in turn: an earlier copy whose words the
    // card now holds, untouched since, says nothing the card does not, and goes.
    for (const OskelCard& c : result.conflicts) {
        // The card may be gone from the merged board; then nothing holds the words of its copies,
        // and they stay.
        const OskelCard* card = nodes.find(c->id);
        if (!card) continue;
        const std::string made = conflictCopyId(c);
        for (const OskelCard& kept : untouchedCopiesOf(nodes, c->id)) {
            // The card borrows the copy's title for the comparison, because conflictCopyTitle gave
            // the copy a title of its own; only text and pictures decide. The copy made for this
            // clash is spared. The list holds its own cards, so dropping from nodes does not
            // disturb the loop.
            if (kept->id != made && holdsAllOf(card->withId(kept->id).copyWith({.title = kept->title}), kept)) drop(kept);
        }
    }
    return result.board.copyWith({.nodes = std::move(nodes), .tomb = std::move(tomb)});
}

// Puts a card for the board on the home board, unless the summaries already list the board.
QCoro::Task<void> SyncedOskelStore::_recoverLink(OskelBoard board) {
    auto summarising = _local->summaries();
    const std::vector<BoardSummary> summaries = co_await std::move(summarising);
    for (const BoardSummary& summary : summaries) {
        if (summary.id == board->id) co_return;
    }
    auto homing = _local->home();
    const std::string homeId = co_await std::move(homing);
    auto loading = _local->load(homeId);
    const OskelBoard home = co_await std::move(loading);
    const auto n = static_cast<std::int64_t>(home->nodes.size());
    std::int64_t stamp = std::max(_options.now(), home->updatedAt);
    // The card's id below is the same each time, so an earlier removal may still be noted for it.
    // The stamp has to pass every such note: now 100, updatedAt 120 and a removal at 130 give 131.
    for (const auto& [id, removed] : home->tomb) stamp = std::max(stamp, removed);
    stamp += 1;
    auto identifying = _local->deviceId();
    const std::string dev = co_await std::move(identifying);
    OrderedMap<OskelCard> nodes = home->nodes;
    // Derived from the board's id, so recovering the same board twice sets one card rather than
    // adding a second.
    const std::string cardId = kRecoveredCardPrefix + board->id;
    nodes.set(cardId, boardCardFor(cardId, 60, 60, n, stamp, dev, board));
    auto saving = _local->save(home.copyWith({.by = dev, .updatedAt = stamp, .nodes = std::move(nodes)}));
    co_await std::move(saving);
    // Marked only once the save has succeeded; an entry already there keeps its value.
    if (!_pending.contains(homeId)) _pending.set(homeId, true);
}

// Gives the cards that link to board `id` a fresh stamp and this device as their author, leaving
// their place and target alone. Boards in _deleted are passed over. The answer tells whether at
// least one board was saved.
QCoro::Task<bool> SyncedOskelStore::_relinkCards(std::string id) {
    auto identifying = _local->deviceId();
    const std::string dev = co_await std::move(identifying);
    auto listing = _local->list();
    const std::vector<OskelBoard> boards = co_await std::move(listing);
    bool relinked = false;
    for (const OskelBoard& b : boards) {
        if (_deleted.contains(b->id)) continue;
        std::int64_t stamp = std::max(_options.now(), b->updatedAt);
        bool found = false;
        for (const auto& [key, card] : b->nodes) {
            if (card->kind == CardKind::board && card->boardId == id) {
                found = true;
                stamp = std::max(stamp, card->m);
            }
        }
        if (!found) continue;
        // One above the clock, the board and its linking cards, whose m may come from a device
        // with a faster clock: now 50, updatedAt 40 and m 60 give 61.
        stamp += 1;
        OrderedMap<OskelCard> nodes;
        for (const auto& [key, card] : b->nodes) {
            nodes.set(key, card->kind == CardKind::board && card->boardId == id ? card.copyWith({.m = stamp, .by = dev})
                                                                                : card);
        }
        // An empty device id does not replace the board's author.
        const std::string by = dev.empty() ? b->by : dev;
        auto saving = _local->save(b.copyWith({.by = by, .updatedAt = stamp, .nodes = std::move(nodes)}));
        co_await std::move(saving);
        if (!_pending.contains(b->id)) _pending.set(b->id, true);
        relinked = true;
    }
    co_return relinked;
}

// The counterpart of _relinkCards: takes the cards that link to board `id` off every listed board
// and notes each removal in tomb.
QCoro::Task<void> SyncedOskelStore::_removeLinks(std::string id) {
    auto identifying = _local->deviceId();
    const std::string dev = co_await std::move(identifying);
    auto listing = _local->list();
    const std::vector<OskelBoard> boards = co_await std::move(listing);
    for (const OskelBoard& b : boards) {
        std::vector<std::string> found;
        std::int64_t stamp = std::max(_options.now(), b->updatedAt);
        for (const auto& [key, card] : b->nodes) {
            if (card->kind == CardKind::board && card->boardId == id) {
                found.push_back(key);
                stamp = std::max(stamp, card->m);
            }
        }
        // A board without such a card is neither saved nor marked, so it causes no needless sync.
        if (found.empty()) continue;
        stamp += 1;
        OrderedMap<OskelCard> nodes;
        for (const auto& [key, card] : b->nodes) {
            if (std::find(found.begin(), found.end(), key) == found.end()) nodes.set(key, card);
        }
        OrderedMap<std::int64_t> tomb = b->tomb;
        // The stamp is above the m of each card removed, so the removal counts as later than the
        // card's last change.
        for (const std::string& key : found) tomb.set(key, stamp);
        const std::string by = dev.empty() ? b->by : dev;
        auto saving = _local->save(
            b.copyWith({.by = by, .updatedAt = stamp, .nodes = std::move(nodes), .tomb = std::move(tomb)}));
        co_await std::move(saving);
        if (!_pending.contains(b->id)) _pending.set(b->id, true);
    }
}

}  // namespace oskel
