#include "sync/synced_oskel_store.hpp"

// The removal step of a pass, and the notices of boards another device brought back.
namespace oskel {

QCoro::Task<void> SyncedOskelStore::_noticeReturns(OskelBoard device, OskelBoard chosen) {
    for (const auto& [id, card] : chosen->nodes) {
        if (card->kind != CardKind::board || !card->boardId) continue;
        const OskelCard* was = device->nodes.find(id);
        // A card that another device put back for a board nothing led to any more.
        const bool putBack = !was && id.rfind(kRecoveredCardPrefix, 0) == 0;
        if (!putBack) {
            if (!was || (*was)->kind != CardKind::board || !(*was)->boardId || (*was)->boardId == card->boardId) continue;
            auto reading = _readOrNull(*(*was)->boardId);
            const std::optional<OskelBoard> left = co_await std::move(reading);
            if (left) continue;
        }
        _remoteNotices.push_back({RemoteNotice::Kind::cameBack, *card->boardId, card->title});
    }
}

QCoro::Task<void> SyncedOskelStore::_removalStep(std::string l, std::string localHome) {
    auto reading = _readOrNull(l);
    const std::optional<OskelBoard> device = co_await std::move(reading);
    const OskelBoard* base = _bases.find(l);
    if (device && base && _sameContent(*device, *base)) {
        if (l != localHome) {
            auto unlinking = _removeLinks(l);
            co_await std::move(unlinking);
            auto deleting = _local->deleteBoard(l);
            co_await std::move(deleting);
            _remoteNotices.push_back({RemoteNotice::Kind::deletedElsewhere, l, (*device)->title});
        }
    } else if (device) {
        // Changed here since: it stays, and is made on the server again by a later pass. The cards
        // that lead to it are sent again with it, so that they lead to it there and on every device.
        auto relinking = _relinkCards(l);
        if (!co_await std::move(relinking)) {
            auto recovering = _recoverLink(*device);
            co_await std::move(recovering);
        }
        _rerun = true;
        _remoteNotices.push_back({RemoteNotice::Kind::keptAfterDelete, l, (*device)->title});
    }
    _boards.erase(l);
    _eraseBase(l);
    _parents.erase(l);
    _roles.erase(l);
    auto writing = _checkpoint();
    co_await std::move(writing);
}

}  // namespace oskel
