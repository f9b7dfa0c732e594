/*
 * Answers the board screen's questions by locking a weak pointer to the engine afresh in each
 * call, so the link does not keep the engine alive between calls.
 */
#include "app/engine_link.hpp"

#include "sync/synced_oskel_store.hpp"

namespace oskel {

bool EngineLink::serverAttached() const {
    const std::shared_ptr<SyncedOskelStore> sync = _sync.lock();
    return sync && sync->connected();
}

std::optional<std::string> EngineLink::boardStatus(const std::string& boardId) const {
    const std::shared_ptr<SyncedOskelStore> sync = _sync.lock();
    if (!sync) return std::nullopt;
    return sync->boardStatus(boardId);
}

// A board without a recorded role counts as writable, as does every board once the engine has
// gone.
bool EngineLink::readOnly(const std::string& boardId) const {
    const std::shared_ptr<SyncedOskelStore> sync = _sync.lock();
    if (!sync) return false;
    const std::string* role = sync->roles().find(boardId);
    return role && (*role == "view" || *role == "comment");
}

bool EngineLink::held(const std::string& boardId) const {
    const std::shared_ptr<SyncedOskelStore> sync = _sync.lock();
    return sync && sync->held(boardId);
}

// The locked pointer lives in the coroutine, so the engine stays until the wait ends.
QCoro::Task<void> EngineLink::keepHeld(std::string boardId, bool onAccount) {
    const std::shared_ptr<SyncedOskelStore> sync = _sync.lock();
    if (!sync) co_return;
    co_await sync->keepHeldBoard(std::move(boardId), onAccount);
}

} // namespace oskel
