#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "sync/synced_oskel_store.hpp"
#include "core/time_limit.hpp"

// Boards made on this device whose link a damaged sync record lost: found on the server by what
// the device can prove, never created twice.
namespace oskel {

QCoro::Task<void> SyncedOskelStore::_searchBeforeCreating() {
    std::optional<std::string> localHome;
    try {
        auto homing = _local->home();
        localHome = co_await std::move(homing);
    } catch (const std::exception&) {
        // A damaged record of Home: no pass links anything until it reads.
    }
    auto summarising = _local->summaries();
    const std::vector<BoardSummary> reachable = co_await std::move(summarising);
    std::set<std::string> reached;
    for (const BoardSummary& summary : reachable) {
        reached.insert(summary.id);
        if (summary.unreadable || summary.id == localHome || _boards.contains(summary.id)) continue;
        if (_deleted.contains(summary.id) || _unmatched.contains(summary.id)) continue;
        _unmatched.set(summary.id, true);
    }
    // So are the boards no board card leads to, which a pass creates too.
    auto addressing = _local->boardAddresses();
    const std::vector<std::pair<std::string, hollet::Address>> stored = co_await std::move(addressing);
    for (const auto& [id, address] : stored) {
        if (id != localHome && _leftWithoutCard(id, reached)) _unmatched.set(id, true);
    }
}

namespace {

// A board keeps the stamps of its title and of its layout from its making until they change: a
// server board that shares one of them with a board made here is that board's copy.
bool sharesAStamp(const OskelBoard& device, const OskelBoard& server) {
    return device->titleM == server->titleM || device->layoutM == server->layoutM;
}

}  // namespace

QCoro::Task<void> SyncedOskelStore::_matchUnmatched(Remote r, std::map<std::string, OskelBoard> deviceById,
                                                    std::vector<BoardSummary> serverSummaries) {
    _heldCopies.clear();
    if (_unmatched.empty()) co_return;
    const std::chrono::milliseconds limit = _options.callLimit;
    std::set<std::string> serverIds;
    for (const BoardSummary& summary : serverSummaries) serverIds.insert(summary.id);
    std::set<std::string> linked;
    for (const auto& link : _boards) linked.insert(link.second);
    // Links made here, then recorded on the chain together.
    std::map<std::string, std::string> found;
    std::vector<std::string> waiting;
    std::vector<std::string> settled;  // linked, deleted or gone since
    for (const auto& [id, unused] : _unmatched) {
        if (_boards.contains(id) || _deleted.contains(id) || !deviceById.count(id)) {
            settled.push_back(id);
            continue;
        }
        if (_deviceOnly.contains(id)) continue;  // the person chose: never sent, nothing to prove
        if (serverIds.count(id)) {
            found[id] = id;  // a board that came from the server keeps its id
        } else {
            waiting.push_back(id);
        }
    }
    std::map<std::string, OskelBoard> candidates;
    for (const BoardSummary& summary : serverSummaries) {
        if (waiting.empty()) break;
        if (summary.role != "owner" || linked.count(summary.id) || _unmatched.contains(summary.id)) continue;
        auto loading = withTimeLimit<OskelBoard>(r->load(summary.id), limit);
        OskelBoard loaded = co_await std::move(loading);
        if (_stopped(r)) co_return;
        candidates.emplace(summary.id, std::move(loaded));
    }
    // A proof holds only when it is one to one.
    std::map<std::string, std::vector<std::string>> claims;  // server id → the boards here it may be
    std::map<std::string, std::vector<std::string>> matches;  // board here → the server boards it may be
    for (const std::string& id : waiting) {
        for (const auto& [m, copy] : candidates) {
            if (!sharesAStamp(deviceById.at(id), copy)) continue;
            claims[m].push_back(id);
            matches[id].push_back(m);
        }
    }
    std::set<std::string> claimed;
    std::vector<std::string> unproven;
    for (const std::string& id : waiting) {
        const auto match = matches.find(id);
        if (match != matches.end() && match->second.size() == 1 && claims[match->second.front()].size() == 1) {
            found[id] = match->second.front();
            claimed.insert(match->second.front());
        } else {
            unproven.push_back(id);
        }
    }
    // A creation whose answer was lost carries the board's own id.
    std::vector<std::string> held;
    std::vector<std::string> fresh;
    for (const std::string& id : unproven) {
        auto finding = withTimeLimit<std::optional<std::string>>(r->findCreatedForSync(id), limit);
        const std::optional<std::string> created = co_await std::move(finding);
        if (_stopped(r)) co_return;
        if (created && !claimed.count(*created)) {
            found[id] = *created;
            claimed.insert(*created);
        } else {
            held.push_back(id);
        }
    }
    std::set<std::string> unclaimed;
    for (const auto& [m, copy] : candidates) {
        if (!claimed.count(m)) unclaimed.insert(m);
    }
    // With no server board left that could be its copy, a board that nothing proves was never sent;
    // one that a recovery found and nothing placed waits for the person all the same.
    if (unclaimed.empty()) {
        for (std::string& id : std::exchange(held, {})) (_unplaced.contains(id) ? held : fresh).push_back(std::move(id));
    }
    auto turning = _chain.turn();
    SerialTurn turn = co_await std::move(turning);
    for (const auto& [id, m] : found) {
        _boards.set(id, m);
        _roles.set(id, "owner");
        _creating.erase(id);
        _unmatched.erase(id);
        _unplaced.erase(id);
        _boardErrors.erase(id);
    }
    for (const std::string& id : fresh) _unmatched.erase(id);
    for (const std::string& id : settled) {
        _unmatched.erase(id);
        _deviceOnly.erase(id);
        _unplaced.erase(id);
    }
    bool heldForACopy = false;
    for (const std::string& id : held) {
        if (_unplaced.contains(id)) {
            // Held for where it belongs, not for a copy on the server: no server board is held back for it.
            _boardErrors.set(id, kSyncUnplacedBoard);
            continue;
        }
        heldForACopy = true;
        if (!_boardErrors.contains(id)) {
            std::fprintf(stderr, "Oskel: a board made here could not be matched with the server; it is kept on this device\n");
        }
        _boardErrors.set(id, kSyncUnmatchedBoard);
    }
    if (heldForACopy) _heldCopies = std::move(unclaimed);
    _checkpointLater();
}

QCoro::Task<void> SyncedOskelStore::keepHeldBoard(std::string localId, bool onAccount) {
    const auto keep = weak_from_this().lock();
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        if (!_unmatched.contains(localId)) co_return;
        if (onAccount) {
            // Made on the server as a new board by the next pass; a server board that may have been
            // its copy is no longer held back and comes down beside it.
            _unmatched.erase(localId);
            _deviceOnly.erase(localId);
            _unplaced.erase(localId);
            _pending.set(localId, true);
        } else {
            _deviceOnly.set(localId, true);
            _pending.erase(localId);
        }
        _boardErrors.erase(localId);
        auto writing = _checkpoint();
        co_await std::move(writing);
    }
    _notify();
    kick();
}

}  // namespace oskel
