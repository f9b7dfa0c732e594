#pragma once

// The sync record of a device as the tests read and damage it: its checkpoint's generations, the
// objects behind them, and the boards the device and the server hold.
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "model/value_read.hpp"
#include "storage/sync_fixture.hpp"
#include "support/damage.hpp"

namespace oskel::testing {

inline hollet::VMap checkpointWith(std::vector<hollet::VEntry> entries) { return hollet::VMap(std::move(entries)); }

/// The file of a stored object in the device's folder.
inline QString objectFile(SyncDevice& d, const hollet::Address& address) {
    const QString hex = QString::fromStdString(address.hex());
    return d.dir.path() + "/objects/" + hex.left(2) + "/" + hex;
}

/// The checkpoint bound now, and the earlier ones its record of generations names.
inline std::vector<hollet::Address> checkpointGenerations(SyncDevice& d) {
    const auto objects = d.local->objects();
    std::vector<hollet::Address> found{run(objects->resolve(std::string(kSyncRoot)))};
    const hollet::VValue record = run(objects->get(run(objects->resolve(std::string(kSyncGenerationsRoot)))));
    for (const std::string_view key : {kSyncPreviousGeneration, kSyncOlderGeneration}) {
        found.push_back(hollet::Address::parse(VMapRead::text(VValueRead::asMap(record), key)));
    }
    return found;
}

/// Damages the stored object so that it no longer matches its address.
inline void damageObject(SyncDevice& d, const hollet::Address& address, Damage damage) {
    damageFile(objectFile(d, address), damage);
}

/// The device's boards by id with their titles, and the server's titles, sorted.
struct BoardsHeld {
    std::vector<std::pair<std::string, std::string>> device;
    std::vector<std::string> server;
    bool operator==(const BoardsHeld&) const = default;
};

inline BoardsHeld boardsHeld(SyncFixture& f, SyncDevice& d, WendrelTestServer& server) {
    BoardsHeld held;
    for (const OskelBoard& b : run(d.local->list())) held.device.emplace_back(b->id, b->title);
    std::sort(held.device.begin(), held.device.end());
    for (const char* title : {"Home", "Made here", "Second", "Third"}) {
        for (std::size_t i = server.boardsTitled(kOwner, title); i > 0; --i) held.server.emplace_back(title);
    }
    (void)f;
    return held;
}

inline void PrintTo(const BoardsHeld& h, std::ostream* out) {
    *out << "device:";
    for (const auto& [id, title] : h.device) *out << " " << title;
    *out << "; server:";
    for (const auto& title : h.server) *out << " " << title;
}

}  // namespace oskel::testing
