/*
 * Checks how removals and moves pass between a device's own boards, its sync state and the test
 * server. Each test builds boards with nested and runs a pass with sync, after which links() gives
 * the server id for a device's board id. That id is copied out early, because a later pass may
 * drop or replace the link. The checks then compare both sides: what the server holds, and what
 * the device still has stored, linked or waiting.
 */
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "storage/sync_fixture.hpp"
#include "support/damage.hpp"

// Two devices: deletes, boards gone from the server, a listing cut short and moves waiting for their parent.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncTwoDevices = SyncFixture;

TEST_F(SyncTwoDevices, DeletesOnTheDeviceReachTheServerAndTheOtherDeviceRemovesItsBoardCards) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    // Device B received the board from the server and holds it under this server id, so the checks
    // on B use it and not A's own id.
    const std::string serverTrip = *a.sync->links().find(trip);
    sync(b);
    ASSERT_TRUE(has(b, serverTrip));
    // A removes the card and deletes the board.
    const OskelBoard ha = load(a, home(a));
    // copyWith gets the complete card map, so every card except the board card is carried over;
    // one left out here would be removed as well.
    OrderedMap<OskelCard> nodes;
    for (const auto& [id, c] : ha->nodes) {
        if (id != "n_" + trip) nodes.set(id, c);
    }
    run(a.sync->save(ha.copyWith({.nodes = nodes})));
    run(a.sync->deleteBoard(trip));
    // The deletion is kept in deleted() until a pass has carried it out on the server; only then
    // do this entry and the link go.
    EXPECT_TRUE(a.sync->deleted().contains(trip));
    EXPECT_TRUE(a.sync->hasPendingChanges());
    sync(a);
    EXPECT_EQ(server->board(serverTrip), nullptr);
    EXPECT_FALSE(a.sync->deleted().contains(trip));
    EXPECT_FALSE(a.sync->links().contains(trip));
    sync(b);
    EXPECT_FALSE(has(b, serverTrip));
    const OskelBoard hb = load(b, home(b));
    EXPECT_EQ(hb->nodes.find("n_" + trip), nullptr);
    EXPECT_FALSE(b.sync->links().contains(serverTrip));
}

TEST_F(SyncTwoDevices, ABoardGoneFromTheServerIsRemovedOnlyWhenUnchangedAndHomeNeverIs) {
    SyncDevice& a = device();
    connect(a);
    const std::string kept = nested(a, home(a), "Kept");
    const std::string dropped = nested(a, home(a), "Dropped");
    sync(a);
    const std::string serverKept = *a.sync->links().find(kept);
    const std::string serverDropped = *a.sync->links().find(dropped);
    // Both go from the server while the device is offline and changes one of them.
    run(a.sync->pause());
    put(a, kept, note(a, "k1", "still needed"));
    // This client calls the server directly, so the device has no deletion of its own recorded and
    // learns of the loss from its next listing.
    auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(kOwner));
    run(client->call("board_delete", map({{"id", text(serverKept)}})));
    run(client->call("board_delete", map({{"id", text(serverDropped)}})));
    connect(a);
    EXPECT_FALSE(has(a, dropped));
    EXPECT_EQ(load(a, home(a))->nodes.find("n_" + dropped), nullptr);
    // The removed board card leaves its id in the home board's tomb.
    EXPECT_TRUE(load(a, home(a))->tomb.contains("n_" + dropped));
    ASSERT_TRUE(has(a, kept));
    EXPECT_EQ(cardTitle(a, kept, "k1"), "still needed");
    // Created afresh on the server by a following pass.
    ASSERT_TRUE(a.sync->links().contains(kept));
    const std::string again = *a.sync->links().find(kept);
    // The board keeps its id on the device while its link now points to a new server board, since
    // the old one was deleted.
    EXPECT_NE(again, serverKept);
    EXPECT_NE(serverBoard(again)->nodes.find("k1"), nullptr);
    EXPECT_TRUE(has(a, home(a)));
}

TEST_F(SyncTwoDevices, AnIncompleteListingDeletesNothingOnTheDevice) {
    SyncDevice& a = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    // The extra boards spread the listing over several pages once a page holds one board.
    for (int i = 0; i < 3; ++i) server->addBoard(kOwner, "Filler " + std::to_string(i), _encodeBoardDocument(board("f")));
    sync(a);
    // The listing stops at a repeated cursor before it reaches the board.
    server->setPageSize(1);
    server->inject(WendrelTestServer::Fault::repeatedCursor);
    sync(a);
    // A pass that could not finish its listing ends as waiting, and a board missing from that
    // listing does not count as deleted.
    EXPECT_EQ(a.sync->status(), kSyncWaiting);
    EXPECT_TRUE(has(a, trip));
    EXPECT_TRUE(a.sync->links().contains(trip));
    EXPECT_NE(server->board(serverTrip), nullptr);
    server->setPageSize(200);
    sync(a);
    EXPECT_TRUE(has(a, trip));
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, MovesWaitUntilTheirParentIsLinked) {
    SyncDevice& a = device();
    connect(a);
    const std::string parent = nested(a, home(a), "Parent");
    const std::string child = nested(a, home(a), "Child");
    sync(a);
    const std::string serverParent = *a.sync->links().find(parent);
    const std::string serverChild = *a.sync->links().find(child);
    run(a.sync->reparent(child, parent));
    EXPECT_TRUE(a.sync->hasPendingChanges());
    EXPECT_EQ(a.sync->status(), kSyncSyncing);
    sync(a);
    // The server stores the parent by server id, while parents() below holds the device's own ids.
    EXPECT_EQ(server->board(serverChild)->parentId, serverParent);
    EXPECT_TRUE(a.sync->moves().empty());
    EXPECT_EQ(*a.sync->parents().find(child), parent);

    // A move under a board not linked yet waits in the moves.
    run(a.sync->pause());
    // Created while paused, this board has no server id that the move could name as parent, so the
    // server keeps the child under its earlier parent.
    const OskelBoard offline = run(a.sync->create("Offline", std::nullopt));
    run(a.sync->reparent(child, offline->id));
    EXPECT_TRUE(a.sync->moves().contains(child));
    EXPECT_EQ(server->board(serverChild)->parentId, serverParent);
}

}  // namespace
}  // namespace oskel
