#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "sync/synced_oskel_store.hpp"
#include "sync/sync_run_shared.hpp"
#include "core/time_limit.hpp"
#include "wendrel/wendrel_exception.hpp"

// The sync run: up to three passes, each joining the device's boards with the server's.
namespace oskel {
namespace {

using sync_run::addId;

/// Whether a failure belongs to one board alone (the run skips that board and goes on).
std::optional<std::string> boardFault(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const WendrelException& error) {
        const std::string code = error.code().value_or("");
        if (code == "too-large" || code == "unsupported-document-format" || code == "not-found") return error.message();
        if (code == "asset-transfer-failed" && (error.statusCode() == 404 || error.statusCode() == 410)) {
            return error.message();
        }
    } catch (const StateError& error) {
        // Refusals of the local store for this board (its size, its media) and missing media.
        return std::string(error.what());
    } catch (...) {
    }
    return std::nullopt;
}

/// The depth of a board: the distinct boards met going up the parent map.
int depthOf(const std::string& id, const std::map<std::string, std::optional<std::string>>& parents) {
    std::set<std::string> met;
    std::optional<std::string> at = id;
    while (at && met.insert(*at).second) {
        const auto found = parents.find(*at);
        at = found == parents.end() ? std::nullopt : found->second;
    }
    return static_cast<int>(met.size());
}

/// Runs a creation to its end, however late, and keeps its outcome.
QCoro::Task<void> driveCreate(QCoro::Task<OskelBoard> creating, std::shared_ptr<CreateCall> call) {
    try {
        const OskelBoard created = co_await std::move(creating);
        call->serverId = created->id;
    } catch (...) {
        call->failure = std::current_exception();
    }
    call->done->finish();
}

/// Runs a server load to its end, holding the server store, and keeps its outcome.
QCoro::Task<void> driveLoad(std::shared_ptr<WendrelOskelStore> remote, std::string m, std::chrono::milliseconds limit,
                            std::shared_ptr<LoadCall> call) {
    try {
        auto loading = withTimeLimit<OskelBoard>(remote->load(std::move(m)), limit);
        call->board = co_await std::move(loading);
    } catch (...) {
        call->failure = std::current_exception();
    }
    call->done->finish();
}

QCoro::Task<void> answerOf(std::shared_ptr<CreateCall> call) {
    if (call->done->done()) co_return;
    auto waiting = wait(call->done);
    co_await waiting;
}
}  // namespace

void SyncedOskelStore::kick() {
    if (_closed || !_remote) return;
    if (_running) {
        _rerun = true;
        return;
    }
    _running = std::make_shared<Completion>();
    if (auto self = weak_from_this().lock()) {
        _runDrain(std::move(self), _running);
    } else {
        // Not owned by a shared pointer (a test's plain object): run without the keep-alive.
        _runDrain(nullptr, _running);
    }
}

QCoro::Task<void> SyncedOskelStore::synchronize() {
    const auto keep = weak_from_this().lock();
    if (_closed || !_remote) co_return;
    if (!_running) kick();
    if (std::shared_ptr<Completion> running = _running) {
        auto waiting = wait(running);
        co_await waiting;
    }
}

QCoro::Task<void> SyncedOskelStore::_runDrain(std::shared_ptr<SyncedOskelStore> self, std::shared_ptr<Completion> done) {
    // `self` keeps the engine alive for the whole run; the run itself never fails.
    SyncedOskelStore* engine = self.get();
    if (!engine) co_return;
    auto draining = engine->_drain();
    co_await std::move(draining);
    if (engine->_unannounced && engine->onRemoteChange && !engine->_closed) {
        // A pass stopped after it changed a board here and before it told the window: the board is
        // as the pass left it, and the window hears of it now. Later passes find nothing to tell.
        engine->_unannounced = false;
        std::function<QCoro::Task<void>()> callback = engine->onRemoteChange;
        try {
            auto calling = callback();
            co_await std::move(calling);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Oskel: the window could not take a synced change: %s\n", error.what());
        }
    }
    if (engine->_accountWrite) {
        // A run that ended before its first write still leaves connect's account on disk.
        auto committing = engine->_commitInTurn();
        const Committed committed = co_await std::move(committing);
        engine->_accountWritten(committed.failure);
    }
    if (engine->_running == done) engine->_running.reset();
    engine->_notify();
    done->finish();
}

QCoro::Task<void> SyncedOskelStore::_drain() {
    for (int pass = 1; pass <= kSyncPasses; ++pass) {
        _rerun = false;
        Remote r = _remote;
        if (!r || _closed) co_return;
        std::exception_ptr failure;
        try {
            auto syncing = _sync(r);
            co_await std::move(syncing);
        } catch (...) {
            failure = std::current_exception();
        }
        // Merges made ahead for boards the pass did not reach are let go of.
        while (!_mergesAhead.empty()) _takeMergeAhead(_mergesAhead.begin()->first, false);
        try {
            // A write the pass began and did not wait for is its own: its failure is the pass's.
            auto written = _linksOnDisk();
            co_await std::move(written);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        _linksWrite.reset();
        // A creation still unanswered past its limit, or one whose call failed (the server may have
        // carried it out all the same), may yet make its board: recorded, so that neither a later
        // pass nor a restart asks for the board again while it may.
        for (const auto& [id, call] : _createCalls) {
            if ((call->done->done() && !call->failure) || _lateCreations.contains(id) || _boards.contains(id)) continue;
            _lateCreations.set(id, call->startedAt);
            _checkpointLater();
        }
        {
            // A pass that stopped or failed still leaves what it changed on disk before the run ends.
            auto committing = _commitInTurn();
            const Committed committed = co_await std::move(committing);
            if (!failure) failure = committed.failure;
        }
        if (failure) {
            if (_stopped(r)) co_return;
            try {
                std::rethrow_exception(failure);
            } catch (const WendrelException& error) {
                _error = error.statusCode() == 401 || error.code() == "signed-out" ? kSyncSignInToResume : kSyncWaiting;
            } catch (...) {
                _error = kSyncWaiting;
            }
            co_return;
        }
        _error.reset();
        _notice.reset();
        if (!_rerun || _closed || !_remote) co_return;
    }
}

void SyncedOskelStore::_noteFailedCreation(const std::string& id, std::int64_t startedAt) {
    if (_boards.contains(id)) return;
    _lateCreations.set(id, startedAt);
    _checkpointLater();
}

QCoro::Task<void> SyncedOskelStore::_sync(Remote r) {
    const std::chrono::milliseconds limit = _options.callLimit;
    // 1. Homes and the working values.
    auto homing = _local->home();
    const std::string localHome = co_await std::move(homing);
    auto serverHoming = withTimeLimit<std::string>(r->home(), limit);
    const std::string serverHome = co_await std::move(serverHoming);
    if (_stopped(r)) co_return;
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        _boards.set(localHome, serverHome);
        _checkpointLater();
    }
    auto listing = withTimeLimit<std::vector<BoardSummary>>(r->summaries(), limit);
    const std::vector<BoardSummary> serverSummaries = co_await std::move(listing);
    const bool listingComplete = r->lastListingComplete();
    if (_stopped(r)) co_return;
    std::map<std::string, BoardSummary> serverById;
    for (const BoardSummary& summary : serverSummaries) serverById.emplace(summary.id, summary);
    auto deviceListing = _local->list();
    const std::vector<OskelBoard> deviceBoards = co_await std::move(deviceListing);
    std::map<std::string, OskelBoard> deviceById;
    for (const OskelBoard& board : deviceBoards) deviceById.emplace(board->id, board);
    // Which boards held each card when the pass began: where a card moved to another board went.
    auto places = std::make_shared<CardPlaces>(deviceBoards);
    auto deviceSummarising = _local->summaries();
    std::vector<BoardSummary> deviceSummaries = co_await std::move(deviceSummarising);
    std::map<std::string, std::optional<std::string>> deviceParents;
    for (const BoardSummary& summary : deviceSummaries) deviceParents[summary.id] = summary.parentId;
    {
        // Boards left without their board card are created too, under the board that holds a card
        // for them if any. A board made here is no longer waiting for its card once a card names it.
        std::map<std::string, std::string> holders;
        for (const OskelBoard& board : deviceBoards) {
            for (const auto& [key, c] : board->nodes) {
                if (c->kind == CardKind::board && c->boardId) holders.emplace(*c->boardId, board->id);
            }
        }
        for (const auto& [id, held] : holders) _madeHere.erase(id);
        std::set<std::string> reached;
        for (const BoardSummary& summary : deviceSummaries) reached.insert(summary.id);
        for (const OskelBoard& board : deviceBoards) {
            const std::string& id = board->id;
            if (!_leftWithoutCard(id, reached) || serverById.count(id)) continue;
            // Under a board another account shares with this one, a creation might be refused: such a
            // board is made at the top.
            const auto holder = holders.find(id);
            const std::string* role = holder == holders.end() ? nullptr : _roles.find(holder->second);
            const std::optional<std::string> parent = holder == holders.end() || (role && *role != "owner")
                                                          ? std::nullopt
                                                          : std::optional<std::string>(holder->second);
            deviceParents[id] = parent;
            deviceSummaries.push_back({id, board->title, "owner", false, parent,
                                       static_cast<std::int64_t>(board->nodes.size())});
        }
    }

    // 2. Boards made on the device are created on the server, parents first; those whose link a
    // damaged sync record lost are first matched with the server's.
    auto matching = _matchUnmatched(r, deviceById, serverSummaries);
    co_await std::move(matching);
    if (_stopped(r)) co_return;
    std::vector<std::pair<int, std::string>> byDepth;
    for (const BoardSummary& summary : deviceSummaries) {
        // A board whose stored data cannot be read has nothing to send; it stays as it is.
        if (summary.unreadable) continue;
        byDepth.emplace_back(depthOf(summary.id, deviceParents), summary.id);
    }
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The boards that no earlier pass began to create are recorded together, in one write that is
    // on disk before any of them is created; they need no search for an earlier creation.
    IdOrder recordedNow;
    for (const auto& [depth, id] : byDepth) {
        if (_boards.contains(id) || _deleted.contains(id) || _creating.contains(id) || serverById.count(id)) continue;
        if (_unmatched.contains(id)) continue;
        addId(recordedNow, id);
    }
    if (!recordedNow.empty() || _accountWrite) {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        for (const auto& entry : recordedNow) addId(_creating, entry.first);
        if (!recordedNow.empty()) _checkpointLater();
        // The account that connect recorded goes with this write, and so before any creation.
        auto writing = _commit();
        co_await std::move(writing);
        _accountWritten();
    }
    bool linkedNow = false;
    // Creations asked for ahead of their turn, with the parent each was given: boards of one depth,
    // recorded in this pass, whose parents are linked already. Each is linked in its own turn, in
    // this order, whatever order the answers come in.
    struct Started {
        std::shared_ptr<CreateCall> call;
        std::optional<std::string> parent;
        bool withParent = false;
    };
    std::map<std::string, Started> started;
    // Boards whose creation before a restart may still be carried out, and the boards under them:
    // neither linked nor created in this pass.
    std::set<std::string> awaited;
    const auto underAwaited = [&](const std::string& id) {
        const std::optional<std::string>& parent = deviceParents[id];
        return parent && awaited.count(*parent) > 0;
    };
    for (std::size_t at = 0; at < byDepth.size(); ++at) {
        const auto& [depth, id] = byDepth[at];
        if (_stopped(r)) co_return;
        // A board made here since the boards were read waits for its card as well.
        if (_boards.contains(id) || _deleted.contains(id) || _unmatched.contains(id) || _madeHere.contains(id)) continue;
        if (underAwaited(id)) {
            awaited.insert(id);
            continue;
        }
        // The next boards of this depth that nothing but a creation can link are created meanwhile.
        for (std::size_t next = at, ahead = 0; next < byDepth.size() && byDepth[next].first == depth &&
                                               ahead < kCreationsAhead;
             ++next) {
            const std::string& other = byDepth[next].second;
            if (started.count(other)) {
                ++ahead;
                continue;
            }
            if (!recordedNow.contains(other) || _boards.contains(other) || _deleted.contains(other) ||
                _unmatched.contains(other) || _madeHere.contains(other) || _createCalls.contains(other) || serverById.count(other) ||
                underAwaited(other)) {
                continue;
            }
            Started s;
            s.parent = deviceParents[other];
            std::optional<std::string> serverParent;
            if (s.parent) {
                if (const std::string* link = _boards.find(*s.parent)) serverParent = *link;
            }
            s.withParent = serverParent.has_value();
            const auto found = deviceById.find(other);
            s.call = std::make_shared<CreateCall>();
            s.call->startedAt = _options.now();
            _createCalls.set(other, s.call);
            driveCreate(r->createForSync(other, serverParent, found == deviceById.end() ? std::string() : found->second->title),
                        s.call);
            started.emplace(other, std::move(s));
            ++ahead;
        }
        std::optional<std::string> serverId;
        // Set for a board created here: the parent the server was given, in local terms.
        std::optional<std::optional<std::string>> sentParent;
        if (const auto mine = started.find(id); mine != started.end()) {
            const Started s = mine->second;
            started.erase(mine);
            // The call's limit runs from when it was asked for.
            const std::chrono::milliseconds left =
                std::max(std::chrono::milliseconds(1), limit - std::chrono::milliseconds(_options.now() - s.call->startedAt));
            auto waiting = withTimeLimit<void>(answerOf(s.call), left);
            co_await std::move(waiting);
            _createCalls.erase(id);
            if (s.call->failure) {
                _noteFailedCreation(id, s.call->startedAt);
                std::rethrow_exception(s.call->failure);
            }
            serverId = s.call->serverId;
            sentParent = s.withParent ? s.parent : std::nullopt;
        } else if (const std::shared_ptr<CreateCall>* earlier = _createCalls.find(id)) {
            // A creation of this board that passed its time limit may still create it: no second
            // one is asked for while it may, and its answer links the board.
            const std::shared_ptr<CreateCall> call = *earlier;
            if (!call->done->done() && _options.now() - call->startedAt < kCreateCallPatience * limit.count()) {
                auto waiting = withTimeLimit<void>(answerOf(call), limit);
                co_await std::move(waiting);
                if (_stopped(r)) co_return;
            }
            _createCalls.erase(id);
            serverId = call->serverId;
        }
        bool searched = false;
        if (const std::int64_t* since = _lateCreations.find(id);
            since && !serverId && !_createCalls.contains(id) && !recordedNow.contains(id)) {
            // Asked for before a restart and unanswered past its limit: the board it makes is
            // looked for, and none is asked for again while that creation may still be carried out.
            const std::int64_t askedAt = *since;
            auto finding = withTimeLimit<std::optional<std::string>>(r->findCreatedForSync(id), limit);
            serverId = co_await std::move(finding);
            if (_stopped(r)) co_return;
            searched = true;
            if (!serverId && _options.now() - askedAt < kCreateCallPatience * limit.count()) {
                awaited.insert(id);
                continue;
            }
        }
        if (!serverId && !searched && _creating.contains(id) && !recordedNow.contains(id)) {
            auto finding = withTimeLimit<std::optional<std::string>>(r->findCreatedForSync(id), limit);
            serverId = co_await std::move(finding);
        } else if (!serverId && serverById.count(id)) {
            // A board that came from the server, on a device whose sync record was started afresh:
            // it is the server's board under its own id, not a new one.
            serverId = id;
        }
        if (!serverId && !_creating.contains(id)) {
            auto turning = _chain.turn();
            SerialTurn turn = co_await std::move(turning);
            addId(_creating, id);
            auto writing = _checkpoint();
            co_await std::move(writing);
        }
        if (!serverId) {
            if (_stopped(r)) co_return;
            std::optional<std::string> serverParent;
            const std::optional<std::string>& parent = deviceParents[id];
            if (parent) {
                if (const std::string* link = _boards.find(*parent)) serverParent = *link;
            }
            const auto found = deviceById.find(id);
            const std::string title = found == deviceById.end() ? std::string() : found->second->title;
            auto call = std::make_shared<CreateCall>();
            call->startedAt = _options.now();
            _createCalls.set(id, call);
            // An earlier creation past its patience is given up on: this one is awaited instead.
            _lateCreations.erase(id);
            driveCreate(r->createForSync(id, serverParent, title), call);
            auto waiting = withTimeLimit<void>(answerOf(call), limit);
            co_await std::move(waiting);
            _createCalls.erase(id);
            if (call->failure) {
                _noteFailedCreation(id, call->startedAt);
                std::rethrow_exception(call->failure);
            }
            serverId = call->serverId;
            sentParent = serverParent ? parent : std::nullopt;
        }
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        _boards.set(id, *serverId);
        _roles.set(id, serverById.count(*serverId) ? serverById.at(*serverId).role : std::string("owner"));
        _creating.erase(id);
        _lateCreations.erase(id);
        // As a move sent would be: the next listing reports this parent, and the record is
        // complete in this pass's write rather than the next pass's.
        if (sentParent) _parents.set(id, *sentParent);
        _checkpointLater();
        linkedNow = true;
    }
    if (linkedNow) {
        // On disk before any request that depends on the links: once a board's content is saved,
        // its server copy no longer carries the local id that the search for it looks for. The
        // boards are read and merged while it is written; what the server is asked to change waits.
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto beginning = _beginCommit();
        co_await std::move(beginning);
    }

    // 3. The server's boards that the device lacks keep their server ids.
    {
        std::set<std::string> linkedServer;
        for (const auto& link : _boards) linkedServer.insert(link.second);
        for (const BoardSummary& summary : serverSummaries) {
            if (linkedServer.count(summary.id) || _heldCopies.count(summary.id)) continue;
            auto turning = _chain.turn();
            SerialTurn turn = co_await std::move(turning);
            _boards.set(summary.id, summary.id);
            linkedServer.insert(summary.id);
            _checkpointLater();
        }
    }
    auto reverse = std::make_shared<OrderedMap<std::string>>();
    for (const auto& [l, m] : _boards) reverse->set(m, l);

    // 4. Deletes.
    const std::vector<std::pair<std::string, bool>> deleted(_deleted.begin(), _deleted.end());
    for (const auto& [id, unused] : deleted) {
        if (_stopped(r)) co_return;
        if (const std::string* link = _boards.find(id)) {
            auto written = _linksOnDisk();
            co_await std::move(written);
            auto deleting = withTimeLimit<void>(r->deleteBoard(*link), limit);
            co_await std::move(deleting);
        }
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        _boards.erase(id);
        _eraseBase(id);
        _parents.erase(id);
        _roles.erase(id);
        _deleted.erase(id);
        _pending.erase(id);
        _moves.erase(id);
        _lateCreations.erase(id);
        _checkpointLater();
    }

    // 5. Boards. A board merged on the device is announced at once (`_syncBoard`); `changed` is set
    // by the changes announced at the end.
    bool changed = false;
    const std::vector<std::pair<std::string, std::string>> links(_boards.begin(), _boards.end());
    ++_passes;
    const std::set<std::string> memberChecks = _memberChecks(r, links, serverById);
    // The server versions of the next boards are asked for while this one is merged, saved and
    // settled, and their merges made: reads, asked for only when their turn will surely load them.
    std::map<std::size_t, std::shared_ptr<LoadCall>> asked;
    std::size_t askedUpTo = 0;
    for (std::size_t at = 0; at < links.size(); ++at) {
        const auto& [l, m] = links[at];
        std::shared_ptr<LoadCall> early;
        if (const auto found = asked.find(at); found != asked.end()) {
            early = found->second;
            asked.erase(found);
        }
        if (_stopped(r)) co_return;
        if (_deleted.contains(l)) continue;
        askedUpTo = std::max(askedUpTo, at + 1);
        for (; askedUpTo < links.size() && askedUpTo <= at + kBoardsAhead; ++askedUpTo) {
            const auto& [l2, m2] = links[askedUpTo];
            const bool listed = serverById.count(m2) > 0;
            const bool loads = listed ? !_mayBeIdle(l2, r->revision(m2)) : !_bases.contains(l2);
            if (_deleted.contains(l2) || !loads) continue;
            auto call = std::make_shared<LoadCall>();
            asked.emplace(askedUpTo, call);
            driveLoad(r, m2, limit, call);
            // Its merge step takes this merge if nothing it was made of changed since.
            if (auto self = weak_from_this().lock()) _mergeAhead(std::move(self), r, l2, m2, localHome, reverse, call);
        }
        bool idle = false;
        const auto summary = serverById.find(m);
        if (summary != serverById.end()) {
            const std::string* knownRole = _roles.find(l);
            const bool sameRole = knownRole && *knownRole == summary->second.role;
            _roles.set(l, summary->second.role);
            std::optional<std::string> parent;
            if (summary->second.parentId) {
                if (const std::string* local = reverse->find(*summary->second.parentId)) parent = *local;
            }
            _parents.set(l, parent);
            // Listed at the revision, title and role its base was agreed at, and unchanged here
            // since: merging it would change nothing on either side, unless its members changed.
            if (sameRole && _listedAsBase(l, summary->second) && _mayBeIdle(l, r->revision(m))) {
                // Bound at its base's address: the device copy is its base.
                auto addressing = _local->boardAddress(l);
                const std::optional<hollet::Address> device = co_await std::move(addressing);
                auto basing = _baseAddress(l);
                const std::optional<hollet::Address> base = co_await std::move(basing);
                idle = device && base && *device == *base;
            }
        } else if (_bases.contains(l)) {
            // Gone from the server. Only a complete listing says so.
            if (!listingComplete) continue;
            auto turning = _chain.turn();
            SerialTurn turn = co_await std::move(turning);
            auto removing = _removalStep(l, localHome);
            co_await std::move(removing);
            changed = true;
            _unannounced = true;
            continue;
        }
        if (idle && !memberChecks.count(l)) {
            // Its members are read in their turn.
            _boardErrors.erase(l);
            continue;
        }
        // Read now, in its turn or not: a board whose read fails waits behind the others.
        _membersReadAt.set(l, _passes);
        try {
            auto syncing = _syncBoard(r, l, m, localHome, reverse, places, idle, idle ? nullptr : early);
            co_await std::move(syncing);
            _boardErrors.erase(l);
            _membersWanted.erase(l);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (_stopped(r)) co_return;
            // The links' write failing is the pass's failure, not this board's.
            if (_linksWrite && _linksWrite->failed()) throw;
            const std::optional<std::string> fault = boardFault(failure);
            if (!fault) throw;
            // This board waits; the others go on.
            std::fprintf(stderr, "Oskel: board %s was not synced: %s\n", l.c_str(), fault->c_str());
            _boardErrors.set(l, *fault);
            _notify();
        }
        if (_stopped(r)) co_return;
    }

    // 6. Moves.
    const std::vector<std::pair<std::string, std::optional<std::string>>> moves(_moves.begin(), _moves.end());
    for (const auto& [id, parent] : moves) {
        if (_stopped(r)) co_return;
        const std::string* serverId = _boards.find(id);
        const std::string* serverParent = parent ? _boards.find(*parent) : nullptr;
        if (!serverId || (parent && !serverParent)) continue;
        const std::string serverIdCopy = *serverId;
        std::optional<std::string> serverParentCopy;
        if (serverParent) serverParentCopy = *serverParent;
        auto written = _linksOnDisk();
        co_await std::move(written);
        auto moving = withTimeLimit<void>(r->reparent(serverIdCopy, serverParentCopy), limit);
        co_await std::move(moving);
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        const std::optional<std::string>* still = _moves.find(id);
        if (still && *still == parent) {
            _moves.erase(id);
            _parents.set(id, parent);
        }
        _checkpointLater();
    }

    // 7. End.
    {
        auto written = _linksOnDisk();
        co_await std::move(written);
    }
    _reach(SyncPoint::committing, {});
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto refreshing = _refreshPending();
        co_await std::move(refreshing);
        // Everything the pass changed reaches the disk here, in one write.
        auto committing = _commit();
        co_await std::move(committing);
    }
    if (_stopped(r)) co_return;
    if (changed && onRemoteChange) {
        _unannounced = false;
        std::function<QCoro::Task<void>()> callback = onRemoteChange;
        auto calling = callback();
        co_await std::move(calling);
    }
}

bool SyncedOskelStore::_listedAsBase(const std::string& l, const BoardSummary& listed) const {
    const OskelBoard* base = _bases.find(l);
    if (!base) return false;
    // The listing names a board without a title as "Untitled board".
    const std::string& title = (*base)->title;
    return listed.title == (title.empty() ? std::string("Untitled board") : title);
}

std::set<std::string> SyncedOskelStore::_memberChecks(const Remote& r,
                                                      const std::vector<std::pair<std::string, std::string>>& links,
                                                      const std::map<std::string, BoardSummary>& listed) {
    const std::int64_t budget = _options.memberCheckBytesPerPass;
    _memberCredit = std::min(_memberCredit + budget, budget);
    std::set<std::string> chosen;
    struct Due {
        std::uint64_t readAt;
        std::size_t order;
        const std::string* l;
        const std::string* m;
    };
    std::vector<Due> due;
    for (std::size_t at = 0; at < links.size(); ++at) {
        const auto& [l, m] = links[at];
        if (_deleted.contains(l) || !listed.count(m)) continue;
        if (_membersWanted.contains(l)) {
            chosen.insert(l);
            continue;
        }
        // A board listed changed is read whole anyway.
        if (!_mayBeIdle(l, r->revision(m))) continue;
        const std::uint64_t* readAt = _membersReadAt.find(l);
        if (readAt && _passes - *readAt < static_cast<std::uint64_t>(std::max(1, _options.memberCheckPasses))) continue;
        due.push_back({readAt ? *readAt : 0, at, &l, &m});
    }
    std::sort(due.begin(), due.end(),
              [](const Due& a, const Due& b) { return a.readAt != b.readAt ? a.readAt < b.readAt : a.order < b.order; });
    for (const Due& board : due) {
        if (_memberCredit <= 0) break;
        chosen.insert(*board.l);
        const std::optional<std::size_t> size = r->documentSize(*board.m);
        _memberCredit -= size ? static_cast<std::int64_t>(*size) : budget;
    }
    return chosen;
}

void SyncedOskelStore::wantMembers(const std::string& localId) {
    _membersWanted.set(localId, true);
    kick();
}

bool SyncedOskelStore::_mayBeIdle(const std::string& l, const std::optional<std::string>& listed) const {
    const std::string* agreed = _agreedRevisions.find(l);
    return agreed && listed && *agreed == *listed && !_pending.contains(l);
}

QCoro::Task<void> SyncedOskelStore::_announce(Remote r) {
    // The window hears of a merged board at once: a save it starts later joins that board.
    if (_stopped(r) || !onRemoteChange) co_return;
    _unannounced = false;
    std::function<QCoro::Task<void>()> callback = onRemoteChange;
    auto calling = callback();
    co_await std::move(calling);
}

}  // namespace oskel
