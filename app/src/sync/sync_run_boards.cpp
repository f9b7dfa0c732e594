#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "sync/synced_oskel_store.hpp"
#include "sync/sync_run_shared.hpp"
#include "core/time_limit.hpp"

// The boards step of a pass: one board of the device joined with its server copy, and the merge
// made ahead while the pass goes on.
namespace oskel {
namespace {

using sync_run::chosenOf;

// Whether the server's copy of a board names, in one of its board cards, another board than the
// device's links give: a card sent before the board it leads to was created names its local id.
bool leadsElsewhereOnServer(const OskelBoard& merged, const OskelBoard& server, const OrderedMap<std::string>& links) {
    for (const auto& [key, card] : merged->nodes) {
        if (card->kind != CardKind::board || !card->boardId) continue;
        const std::string* link = links.find(*card->boardId);
        const OskelCard* there = server->nodes.find(key);
        if (link && there && (*there)->boardId != *link) return true;
    }
    return false;
}

bool readOnlyRole(const std::string* role) { return role && (*role == "view" || *role == "comment"); }

/// The board's document as its save to the server sends it, made on the thread pool; none when it
/// cannot be made (the save then meets the failure itself).
QFuture<std::shared_ptr<const BoardDocument>> startDocument(OskelBoard board) {
    return QtConcurrent::run([board = std::move(board)]() -> std::shared_ptr<const BoardDocument> {
        try {
            return std::make_shared<const BoardDocument>(BoardDocument{board, _encodeBoardDocument(board)});
        } catch (const std::exception&) {
            return nullptr;
        }
    });
}

}  // namespace

QCoro::Task<void> SyncedOskelStore::_mergeAhead(std::shared_ptr<SyncedOskelStore> self, Remote r, std::string l,
                                               std::string m, std::string localHome,
                                               std::shared_ptr<const OrderedMap<std::string>> reverse,
                                               std::shared_ptr<LoadCall> load) {
    SyncedOskelStore* engine = self.get();
    auto ahead = std::make_shared<MergeAhead>();
    engine->_mergesAhead.set(l, ahead);
    try {
        if (!load->done->done()) {
            auto waiting = wait(load->done);
            co_await waiting;
        }
        if (load->board && !load->failure && !engine->_stopped(r)) {
            ahead->assetIds = engine->_assetIds(m);
            ahead->reverse = reverse;
            const OskelBoard server = _remap(*load->board, l, *reverse, &ahead->assetIds);
            // Only a board read without decoding or mending: nothing here may act on the device.
            auto peeking = engine->_local->peek(l);
            const std::optional<OskelBoard> device = co_await std::move(peeking);
            if (device && !engine->_stopped(r) && !ahead->dropped) {
                const OskelBoard* known = engine->_bases.find(l);
                const std::optional<OskelBoard> base = known ? std::optional<OskelBoard>(*known) : std::nullopt;
                const MergeResult result = mergeBoards(*device, server, base);
                const OskelBoard chosen = chosenOf(result, server, device, base.has_value(), l == localHome, l == m);
                ahead->server = server;
                ahead->device = device;
                ahead->base = base;
                ahead->chosen = chosen;
                ahead->document = startDocument(_remap(chosen, m, engine->_boards, nullptr));
                ahead->ready = true;
                // Compared with the device's version by the merge step.
                engine->_startDigest(*device);
                if (!chosen.sameAs(*device)) {
                    auto preparing = engine->_local->prepareBoardAhead(chosen);
                    ahead->prepared = co_await std::move(preparing);
                    // Its merge step has gone by meanwhile.
                    if (ahead->dropped) engine->_local->forgetPrepared(l);
                }
            }
        }
    } catch (...) {
        // Made ahead only: the merge step makes it again and meets the same failure itself.
        ahead->ready = false;
    }
    ahead->done->finish();
}

std::shared_ptr<SyncedOskelStore::MergeAhead> SyncedOskelStore::_takeMergeAhead(const std::string& l, bool keep) {
    const std::shared_ptr<MergeAhead>* found = _mergesAhead.find(l);
    if (!found) return nullptr;
    std::shared_ptr<MergeAhead> ahead = *found;
    _mergesAhead.erase(l);
    if (!keep) {
        ahead->dropped = true;
        if (ahead->prepared) _local->forgetPrepared(l);
    }
    return ahead;
}

QCoro::Task<void> SyncedOskelStore::_syncBoard(Remote r, std::string l, std::string m, std::string localHome,
                                               std::shared_ptr<const OrderedMap<std::string>> reverse,
                                               std::shared_ptr<const CardPlaces> places, bool idle,
                                               std::shared_ptr<LoadCall> early) {
    const std::chrono::milliseconds limit = _options.callLimit;
    if (idle) {
        // The members are not part of the revision: only the server's board tells whether another
        // device shared it since. Still at the agreed revision with the same members, it is done.
        auto asking = withTimeLimit<BoardMembership>(r->membersOf(m), limit);
        const BoardMembership membership = co_await std::move(asking);
        if (_stopped(r)) co_return;
        const OskelBoard* base = _bases.find(l);
        const std::string* agreed = _agreedRevisions.find(l);
        if (base && agreed && membership.revision == *agreed && (*base)->members == membership.members) co_return;
    }
    std::optional<OskelBoard> fetched;
    if (early) {
        if (!early->done->done()) {
            auto waiting = wait(early->done);
            co_await waiting;
        }
        if (early->failure) std::rethrow_exception(early->failure);
        fetched = early->board;
    } else {
        auto loading = withTimeLimit<OskelBoard>(r->load(m), limit);
        fetched = co_await std::move(loading);
    }
    const OskelBoard loaded = *fetched;
    OrderedMap<std::string> assetIds = _assetIds(m);
    const std::shared_ptr<MergeAhead>* ahead = early ? _mergesAhead.find(l) : nullptr;
    // The version made ahead from the same answer, under the same ids, is this one.
    OskelBoard server = ahead && (*ahead)->ready && (*ahead)->reverse == reverse &&
                                    std::equal((*ahead)->assetIds.begin(), (*ahead)->assetIds.end(), assetIds.begin(),
                                               assetIds.end())
                            ? *(*ahead)->server
                            : _remap(loaded, l, *reverse, &assetIds);
    if (_stopped(r)) co_return;
    // Compared with the merged board once that is made.
    _digests.start(server);
    auto caching = _cacheMedia(server, r, m);
    co_await std::move(caching);
    if (_stopped(r)) co_return;
    std::optional<OskelBoard> merged;
    bool mergedHere = false;
    std::optional<QFuture<std::shared_ptr<const BoardDocument>>> document;
    std::optional<QFuture<std::shared_ptr<const BaseForm>>> mergedForm;
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto merging = _mergeStep(l, m, server, localHome, places, mergedHere, &document, &mergedForm);
        merged = co_await std::move(merging);
    }
    _reach(SyncPoint::merged, l);
    if (mergedHere) _unannounced = true;
    if (mergedHere) {
        auto announcing = _announce(r);
        co_await std::move(announcing);
        if (_stopped(r)) co_return;
    }
    if (!merged) co_return;
    std::vector<OskelCard> extra;
    auto comparing = _digests.same(*merged, server);
    const bool sameAsServer = co_await std::move(comparing) && !leadsElsewhereOnServer(*merged, loaded, _boards);
    std::optional<SentForm> sent;
    if (!sameAsServer && !readOnlyRole(_roles.find(l))) {
        auto written = _linksOnDisk();
        co_await std::move(written);
        if (_stopped(r)) co_return;
        auto uploading = _uploadMedia(_remap(*merged, m, _boards, nullptr), r);
        const OskelBoard outgoing = co_await std::move(uploading);
        if (_stopped(r)) co_return;
        // The server's answer is most often the board sent: the stored form of its next base is
        // made while the server answers.
        sent = SentForm{*merged, mergedForm ? *mergedForm : _formOf(*merged)};
        std::shared_ptr<const BoardDocument> made;
        if (document) {
            const QFuture<std::shared_ptr<const BoardDocument>> making = *document;
            made = co_await making;
        }
        auto saving = withTimeLimit<OskelBoard>(r->saveWith(outgoing, made), limit);
        const OskelBoard answer = co_await std::move(saving);
        assetIds = _assetIds(m);
        server = _remap(answer, l, *reverse, &assetIds);
        // A save that met a newer server version answers with it merged in: its media may be new
        // here, and once settled the board agrees with the server, so no later pass fetches them.
        auto answered = _cacheMedia(server, r, m);
        co_await std::move(answered);
        if (_stopped(r)) co_return;
        const std::vector<OskelCard> removedEdits = r->takeRemovedEdits();
        if (!removedEdits.empty()) {
            // Edits made elsewhere of cards this device moved away meanwhile: carried to where the
            // cards are now, as the merge step does for the edits it sees.
            OrderedMap<OskelCard> nodes;
            for (const OskelCard& card : removedEdits) nodes.set(card->id, card);
            const OskelBoard carrier = _remap(answer.copyWith({.nodes = nodes}), l, *reverse, &assetIds);
            auto turning = _chain.turn();
            SerialTurn turn = co_await std::move(turning);
            auto reading = _readOrNull(l);
            const std::optional<OskelBoard> device = co_await std::move(reading);
            if (device) {
                const OskelBoard* known = _bases.find(l);
                const std::optional<OskelBoard> base = known ? std::optional<OskelBoard>(*known) : std::nullopt;
                auto following = _followMoves(l, *device, carrier, base, places, false);
                co_await std::move(following);
            }
        }
        const std::vector<CardConflict> conflicts = r->takeConflicts();
        if (!conflicts.empty()) {
            OrderedMap<OskelCard> losing;
            for (const CardConflict& conflict : conflicts) losing.set(conflict.other->id, conflict.other);
            const OskelBoard carrier = _remap(answer.copyWith({.nodes = losing}), l, *reverse, &assetIds);
            for (const auto& entry : carrier->nodes) extra.push_back(entry.second);
            auto fetching = _cacheMedia(server.copyWith({.nodes = carrier->nodes}), r, m);
            co_await std::move(fetching);
        }
    }
    bool settledHere = false;
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto settling = _settleStep(l, server, std::move(extra), places, settledHere, std::move(sent));
        co_await std::move(settling);
        // The server version just settled is the one at the revision the server store now knows.
        if (const std::optional<std::string> revision = r->revision(m); revision && _bases.contains(l)) {
            _agreedRevisions.set(l, *revision);
        }
    }
    _reach(SyncPoint::settled, l);
    if (settledHere) _unannounced = true;
    if (settledHere) {
        auto announcing = _announce(r);
        co_await std::move(announcing);
    }
}

}  // namespace oskel
