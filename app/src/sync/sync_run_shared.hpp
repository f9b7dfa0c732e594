#pragma once

// What the sync run's steps share: the board a merge keeps, and the id lists they grow.

#include <optional>
#include <string>

#include "sync/synced_oskel_store.hpp"

namespace oskel::sync_run {

inline void addId(IdOrder& ids, const std::string& id) {
    if (!ids.contains(id)) ids.set(id, true);
}

inline bool untouchedHome(const OskelBoard& board) {
    return board->nodes.empty() && board->edges.empty() && board->title == "Home";
}

inline OskelBoard withDeviceHeading(const OskelBoard& merged, const OskelBoard& device) {
    return merged.copyWith({.title = device->title,
                            .titleM = device->titleM,
                            .layout = device->layout,
                            .layoutM = device->layoutM});
}

/// The board a merge step keeps of the merge `result` of board `l` (server board `m`).
inline OskelBoard chosenOf(const MergeResult& result, const OskelBoard& server, const std::optional<OskelBoard>& device,
                           bool hasBase, bool home, bool sameId) {
    const OskelBoard merged = SyncedOskelStore::_keepConflicts(result).copyWith({.members = server->members});
    if (device && !hasBase && !home && !sameId) return withDeviceHeading(merged, *device);
    if (!hasBase && sameId) return server;
    if (device && !hasBase && home && untouchedHome(*device) && (*device)->layout == BoardLayout::free) return server;
    if (device && !hasBase && home && untouchedHome(server)) return withDeviceHeading(merged, *device);
    return merged;
}

}  // namespace oskel::sync_run
