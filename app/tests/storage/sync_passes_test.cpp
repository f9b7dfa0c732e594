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

// Two devices: a pass while the device goes on, its status, time limits, pausing, and a fault at any request.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncTwoDevices = SyncFixture;

// A board's merge is made while the board before it syncs: a change the device makes meanwhile is
// merged in the board's own turn and reaches the server in the same pass, in a first run and later.
TEST_F(SyncTwoDevices, ABoardChangedWhileTheBoardBeforeItSyncsIsSentInItsOwnTurn) {
    struct Case {
        const char* what;
        SyncPoint point;  // of the board before it
        bool linked;      // synced once before
    };
    const std::vector<Case> cases = {
        {"at the merge before it, first run", SyncPoint::merged, false},
        {"at the settle before it, first run", SyncPoint::settled, false},
        {"at the merge before it", SyncPoint::merged, true},
        {"at the settle before it", SyncPoint::settled, true},
    };
    for (const Case& c : cases) {
        SyncDevice& a = device();
        std::vector<std::string> made;
        for (int i = 0; i < 3; ++i) made.push_back(nested(a, home(a), std::string(c.what) + " " + std::to_string(i)));
        if (c.linked) {
            connect(a);
            // Changed here, so that the next pass merges every board.
            for (std::size_t i = 0; i < made.size(); ++i) put(a, made[i], note(a, "here" + std::to_string(i), "here"));
        }
        std::string changed;
        bool heldAtItsMerge = false;
        bool sentAtItsSettle = false;
        atPoint = [&](SyncPoint point, const std::string& at) {
            if (changed.empty() && point == c.point) {
                const std::vector<std::pair<std::string, std::string>> links(a.sync->links().begin(),
                                                                             a.sync->links().end());
                for (std::size_t i = 0; i + 1 < links.size(); ++i) {
                    const bool before = links[i].first == at;
                    if (!before || std::find(made.begin(), made.end(), links[i + 1].first) == made.end()) continue;
                    changed = links[i + 1].first;
                    // Read and saved through the engine at once: on the chain before its merge.
                    [](std::shared_ptr<SyncedOskelStore> store, std::string id, OskelCard late,
                       std::int64_t stamp) -> QCoro::Task<void> {
                        auto loading = store->load(id);
                        const OskelBoard now = co_await std::move(loading);
                        OrderedMap<OskelCard> nodes = now->nodes;
                        nodes.set(late->id, late);
                        const OskelBoard changedBoard = now.copyWith({.updatedAt = stamp, .nodes = nodes});
                        auto saving = store->save(changedBoard);
                        co_await std::move(saving);
                    }(a.sync, changed, note(a, "late", "late"), ++nowMillis);
                }
            } else if (!changed.empty() && at == changed && point == SyncPoint::merged) {
                heldAtItsMerge = load(a, changed)->nodes.contains("late");
            } else if (!changed.empty() && at == changed && point == SyncPoint::settled) {
                sentAtItsSettle = serverBoard(*a.sync->links().find(changed))->nodes.contains("late");
            }
        };
        if (c.linked) sync(a);
        else connect(a);
        atPoint = nullptr;
        ASSERT_FALSE(changed.empty()) << c.what;
        EXPECT_TRUE(heldAtItsMerge) << c.what;
        EXPECT_TRUE(sentAtItsSettle) << c.what;
        EXPECT_EQ(a.sync->status(), kSyncSynced) << c.what;
    }
}

// A moves a card from one board to another while B changes it on the board it left, with no editing
// session (a colour, a title: nothing holds the card in B's window). B's save was read before the move
// and reaches the store while the pass that brings the move runs, after the board the card went to has
// been merged: the change follows the card there at once, and the card does not come back where it was,
// on the device or on the server, not even until a later pass.
TEST_F(SyncTwoDevices, AChangeSavedWhileAPassBringsTheCardsMoveFollowsTheCard) {
    const struct {
        const char* what;
        CardChanges change;
    } cases[] = {{"a colour", {.color = std::string("rose")}}, {"a title", {.title = std::string("Renamed by B")}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncDevice& a = device();
        SyncDevice& b = device();
        const std::string email = std::string("moved-") + (c.change.color ? "colour" : "title") + "@example.com";
        server->addAccount(email, "pw");
        connect(a, email);
        connect(b, email);
        const std::vector<std::string> madeOnA = {nested(a, home(a), "P"), nested(a, home(a), "Q")};
        sync(a);
        sync(b);
        // The board B's pass meets second is the one the card leaves.
        std::vector<std::string> order;
        for (const auto& [l, m] : b.sync->links())
            for (const std::string& made : madeOnA)
                if (m == *a.sync->links().find(made)) order.push_back(made);
        ASSERT_EQ(order.size(), 2u);
        const std::string fromA = order[1], toA = order[0];
        const std::string fromB = *a.sync->links().find(fromA), toB = *a.sync->links().find(toA);
        put(a, fromA, note(a, "n_card", "Card"));
        sync(a);
        sync(b);
        const OskelBoard read = load(b, fromB);
        ASSERT_TRUE(read->nodes.contains("n_card"));

        // A's move: the same card on the other board, a tombstone where it was.
        const std::int64_t t = ++nowMillis;
        const OskelBoard from = load(a, fromA);
        const OskelCard card = *from->nodes.find("n_card");
        OrderedMap<OskelCard> left = from->nodes;
        left.erase("n_card");
        OrderedMap<std::int64_t> tomb = from->tomb;
        tomb.set("n_card", t);
        run(a.sync->save(from.copyWith({.by = a.deviceId, .updatedAt = t, .nodes = left, .tomb = tomb})));
        const OskelBoard to = load(a, toA);
        OrderedMap<OskelCard> arrived = to->nodes;
        arrived.set("n_card", card.copyWith({.m = t, .by = a.deviceId}));
        run(a.sync->save(to.copyWith({.by = a.deviceId, .updatedAt = t, .nodes = arrived})));
        sync(a);

        // B's change, of the board as B read it before the move.
        CardChanges stamped = c.change;
        stamped.m = ++nowMillis;
        stamped.by = b.deviceId;
        OrderedMap<OskelCard> nodes = read->nodes;
        nodes.set("n_card", (*read->nodes.find("n_card")).copyWith(stamped));
        const OskelBoard edited = read.copyWith({.by = b.deviceId, .updatedAt = nowMillis, .nodes = nodes});
        std::optional<QCoro::Task<EditedSave>> saving;
        atPoint = [&](SyncPoint point, const std::string& board) {
            if (point == SyncPoint::settled && board == fromB && !saving) {
                ASSERT_TRUE(load(b, toB)->nodes.contains("n_card")) << "the board it went to is not merged yet";
                saving.emplace(b.sync->saveEdited(edited, read));
            }
        };
        sync(b);
        atPoint = nullptr;
        ASSERT_TRUE(saving.has_value());
        run(std::move(*saving));
        const auto expectOnlyOn = [&](SyncDevice& d, const std::string& onBoard, const char* who) {
            std::size_t held = 0;
            for (const OskelBoard& board : run(d.local->list())) held += board->nodes.contains("n_card");
            EXPECT_EQ(held, 1u) << who;
            const OskelCard* kept = load(d, onBoard)->nodes.find("n_card");
            ASSERT_NE(kept, nullptr) << who;
            EXPECT_EQ((*kept)->color, c.change.color.value_or(card->color)) << who;
            EXPECT_EQ((*kept)->title, c.change.title.value_or(card->title)) << who;
        };
        // At once, and in what B's next pass sends: the card is back nowhere.
        expectOnlyOn(b, toB, "B, as saved");
        sync(b);
        EXPECT_FALSE(serverBoard(fromB)->nodes.contains("n_card"));
        for (SyncDevice* d : {&a, &b}) sync(*d);
        expectOnlyOn(b, toB, "B");
        expectOnlyOn(a, toA, "A");
        EXPECT_FALSE(serverBoard(fromB)->nodes.contains("n_card"));
        EXPECT_TRUE(serverBoard(toB)->nodes.contains("n_card"));
    }
}

TEST_F(SyncTwoDevices, StatusTextsFollowTheRun) {
    SyncDevice& a = device();
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sign in to sync");
    server->inject(WendrelTestServer::Fault::unauthorized, "functions/board_home");
    connect(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sign in to resume sync");
    // The client dropped its token: later runs need a new sign-in.
    sync(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sign in to resume sync");
    connect(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 synced");
    server->inject(WendrelTestServer::Fault::serverErrorJson, "functions/board_list");
    sync(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 waiting to sync");
    run(a.sync->pause());
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sync paused");
    put(a, home(a), note(a, "c1", "offline"));
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sync paused");
    connect(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 synced");
}

TEST_F(SyncTwoDevices, ACallPastItsTimeLimitEndsTheRunWaitingToSync) {
    callLimit = std::chrono::milliseconds(200);
    SyncDevice& a = device();
    connect(a);
    server->inject(WendrelTestServer::Fault::slow, "functions/board_list", 1, std::chrono::milliseconds(1500));
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncWaiting);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, PausingDuringACallEndsThePassQuietly) {
    SyncDevice& a = device();
    connect(a);
    const int changes = a.remoteChanges;
    server->addBoard(kOwner, "New", _encodeBoardDocument(board("n")));
    server->inject(WendrelTestServer::Fault::slow, "functions/board_list", 1, std::chrono::milliseconds(300));
    a.sync->kick();
    ASSERT_TRUE(a.sync->running());
    run(a.sync->pause());
    EXPECT_FALSE(a.sync->running());
    EXPECT_EQ(a.sync->error(), std::nullopt);
    EXPECT_EQ(a.remoteChanges, changes);
    EXPECT_EQ(a.sync->status(), kSyncPaused);
}

// A pass that merged another device's change into a board on the device and is then stopped (the
// account reconnected, the sync paused) still tells the window: the next passes find nothing to merge
// and would never tell it.
TEST_F(SyncTwoDevices, AChangeMergedByAPassThatIsThenStoppedIsStillTold) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string homeB = home(b);
    put(a, home(a), note(a, "n1", "from A"));
    sync(a);
    std::optional<QCoro::Task<void>> pausing;
    atPoint = [&](SyncPoint point, const std::string& board) {
        if (point == SyncPoint::merged && board == homeB && !pausing) pausing.emplace(b.sync->pause());
    };
    const int told = b.remoteChanges;
    b.sync->kick();
    run(b.sync->synchronize());
    atPoint = nullptr;
    ASSERT_TRUE(pausing.has_value());
    run(std::move(*pausing));
    ASSERT_EQ(cardTitle(b, homeB, "n1"), "from A");
    EXPECT_GT(b.remoteChanges, told);
}

// A board made while a pass runs, after the pass chose the boards to create, is created by the
// next pass; its parent's server copy, sent by the first pass with the card's local id, then leads
// to it, on the server and on every device.
TEST_F(SyncTwoDevices, ABoardMadeDuringAPassIsReachedFromItsParentEverywhere) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string h = home(a);
    put(a, h, note(a, "n1", "from A"));
    std::string made;
    server->beforeNext("functions/board_get", [&] { made = nested(a, h, "Meanwhile"); });
    sync(a);
    ASSERT_FALSE(made.empty());
    for (SyncDevice* d : {&a, &a, &b}) sync(*d);
    const std::string* link = a.sync->links().find(made);
    ASSERT_NE(link, nullptr);
    const auto ledTo = [](const OskelBoard& board) {
        std::vector<std::string> ids;
        for (const auto& [key, card] : board->nodes)
            if (card->kind == CardKind::board && card->boardId) ids.push_back(*card->boardId);
        return ids;
    };
    EXPECT_EQ(ledTo(serverBoard(*server->homeOf(kOwner))), std::vector<std::string>{*link});
    const std::vector<std::string> onB = ledTo(load(b, home(b)));
    ASSERT_EQ(onB.size(), 1u);
    ASSERT_TRUE(has(b, onB[0]));
    EXPECT_EQ(load(b, onB[0])->title, "Meanwhile");
}

// A fixture driven by hand, to end a test while a run is still waiting on the server.
class HandDrivenSync : public SyncFixture {
public:
    void TestBody() override {}
    void start() { SetUp(); }
    void end() { TearDown(); }
    using SyncFixture::connect;
    using SyncFixture::device;
    using SyncFixture::server;
};

TEST(SyncFixtureEnd, ARunLeftInFlightFinishesBeforeTheFixtureGoes) {
    HandDrivenSync f;
    f.start();
    SyncDevice& a = f.device();
    f.connect(a);
    f.server->inject(WendrelTestServer::Fault::slow, "functions/board_list", 1, std::chrono::milliseconds(300));
    a.sync->kick();
    ASSERT_TRUE(a.sync->running());
    const std::weak_ptr<SyncedOskelStore> engine = a.sync;
    const std::weak_ptr<WendrelOskelStore> remote = a.remote;
    f.end();
    // Left running, the run would read the fixture's clock after the fixture is gone.
    EXPECT_TRUE(engine.expired());
    EXPECT_TRUE(remote.expired());
}

TEST_F(SyncTwoDevices, AnotherAccountIsRefusedOnceBoardsAreLinked) {
    SyncDevice& a = device();
    connect(a);
    auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(kFriend));
    auto other = std::make_shared<WendrelOskelStore>(client, a.deviceId);
    const Raised refused = raised(a.sync->connect(other, accountKey(kFriend)));
    EXPECT_EQ(refused.message, "Sign in with the account already linked to these boards.");
    EXPECT_FALSE(a.sync->connected());
    EXPECT_EQ(a.sync->account(), accountKey(kOwner));
    connect(a);
    EXPECT_TRUE(a.sync->connected());
    a.sync->dispose();
    EXPECT_EQ(raised(a.sync->connect(a.remote, accountKey(kOwner))).message, "This workspace is closed.");
}

TEST_F(SyncTwoDevices, CountingTheServerLeavesAFaultArmedForTheDevice) {
    SyncDevice& a = device();
    connect(a);
    nested(a, home(a), "Offline");
    server->inject(WendrelTestServer::Fault::serverErrorJson, "functions/board_list");
    EXPECT_EQ(server->boardsTitled(kOwner, "Offline"), 0u);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncWaiting) << "the device's pass met the fault";
    sync(a);
    EXPECT_EQ(server->boardsTitled(kOwner, "Offline"), 1u);
}

// Every fault of the test server at every step of a pass: the run ends, the next run converges,
// and no card made on either device is lost.
struct FaultCase {
    WendrelTestServer::Fault fault;
    const char* path;
};

class SyncFaultMatrix : public SyncFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SyncFaultMatrix, NoCardIsLost) {
    callLimit = std::chrono::milliseconds(250);
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string trip = nested(a, home(a), "Trip");
    const std::string asset = run(a.sync->putBlob(Bytes{1, 2}, trip, "image/png", "p.png"));
    CardData picture = *note(a, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = asset;
    put(a, trip, OskelCard(picture));
    const std::string spare = nested(a, home(a), "Spare");
    // The matrix's short call limit can end a run early on a loaded machine: before the fault each
    // device syncs until it is synced.
    const auto settle = [&](SyncDevice& d) {
        sync(d);
        for (int i = 0; i < 10 && d.sync->status() != kSyncSynced; ++i) sync(d);
    };
    settle(a);
    settle(b);
    const std::string* serverTripAt = a.sync->links().find(trip);
    const std::string* serverSpareAt = a.sync->links().find(spare);
    ASSERT_NE(serverTripAt, nullptr);
    ASSERT_NE(serverSpareAt, nullptr);
    const std::string serverTrip = *serverTripAt;
    const std::string serverSpare = *serverSpareAt;
    // New work on both devices, then the fault.
    put(a, home(a), note(a, "a1", "from a"));
    put(a, trip, note(a, "a2", "from a"));
    const std::string offline = nested(a, home(a), "Offline");
    put(a, offline, note(a, "a3", "from a"));
    put(b, home(b), note(b, "b1", "from b"));
    put(b, serverTrip, note(b, "b2", "from b"));
    const std::string bPicture = run(b.sync->putBlob(Bytes{3, 4}, home(b), "image/png", "q.png"));
    CardData second = *note(b, "pic2", "");
    second.kind = CardKind::media;
    second.blobId = bPicture;
    put(b, home(b), OskelCard(second));
    run(a.sync->deleteBoard(spare));
    const FaultCase c = GetParam();
    // A lost answer is lost for good only when the HTTP client's one resend is lost too.
    server->inject(c.fault, c.path, c.fault == WendrelTestServer::Fault::lostReplyAfterCreate ? 2 : 1,
                   std::chrono::milliseconds(600));
    // Counted on the server itself: a count through a client would take the fault armed for the
    // device when the device's pass ended before it reached it.
    auto offlineCopies = [&] { return server->boardsTitled(kOwner, "Offline"); };
    sync(a);
    const std::size_t copiesAfterFault = offlineCopies();
    sync(b);
    // Three rounds, and more while a call past the limit left a device waiting.
    const auto saves = [&] {
        return std::count_if(server->requests().begin(), server->requests().end(),
                             [](const auto& request) { return request.path == "functions/board_save"; });
    };
    for (int round = 0; round < 12; ++round) {
        // Passes come a while apart, as they do: a creation whose call failed is asked again once
        // the server has had its time to carry out the first.
        nowMillis += callLimit.count();
        const auto savedBefore = saves();
        for (SyncDevice* d : {&a, &b}) {
            // A refused token is signed in again.
            if (d->sync->status() == kSyncSignInToResume) connect(*d);
            sync(*d);
        }
        // Synced on both, in a round that sent nothing the other device has not seen yet.
        if (round >= 2 && a.sync->status() == kSyncSynced && b.sync->status() == kSyncSynced && saves() == savedBefore) break;
    }
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(b.sync->status(), kSyncSynced);
    const std::string* serverOfflineAt = a.sync->links().find(offline);
    ASSERT_NE(serverOfflineAt, nullptr);
    const std::string serverOffline = *serverOfflineAt;
    const struct {
        SyncDevice* d;
        std::string homeId, tripId, offlineId;
    } views[] = {{&a, home(a), trip, offline}, {&b, home(b), serverTrip, serverOffline}};
    for (const auto& v : views) {
        EXPECT_TRUE(cardTitle(*v.d, v.homeId, "a1").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.homeId, "b1").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.tripId, "a2").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.tripId, "b2").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.tripId, "pic").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.offlineId, "a3").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.homeId, "pic2").has_value());
    }
    EXPECT_EQ(server->board(serverSpare), nullptr);
    EXPECT_FALSE(has(b, serverSpare));
    const OskelBoard aHome = load(a, home(a));
    const OskelBoard bTrip = load(b, serverTrip);
    const OskelCard* aMedia = aHome->nodes.find("pic2");
    const OskelCard* bMedia = bTrip->nodes.find("pic");
    ASSERT_TRUE(aMedia && (*aMedia)->blobId);
    ASSERT_TRUE(bMedia && (*bMedia)->blobId);
    EXPECT_EQ(run(a.local->loadBlob(*(*aMedia)->blobId)), (Bytes{3, 4}));
    EXPECT_EQ(run(b.local->loadBlob(*(*bMedia)->blobId)), (Bytes{1, 2}));
    // One server board for the one made offline; a second only when the transport's resend
    // made it before the fault ended the run, and none after.
    EXPECT_EQ(offlineCopies(), std::max<std::size_t>(1, copiesAfterFault));
}

using F = WendrelTestServer::Fault;
const FaultCase kFaults[] = {
    {F::unauthorized, "functions/board_home"},   {F::unauthorized, "functions/board_list"},
    {F::unauthorized, "functions/board_get"},    {F::unauthorized, "functions/board_save"},
    {F::serverErrorJson, "functions/board_home"}, {F::serverErrorJson, "functions/board_list"},
    {F::serverErrorJson, "functions/board_get"}, {F::serverErrorJson, "functions/board_save"},
    {F::serverErrorText, "functions/board_get"}, {F::serverErrorText, "functions/board_save"},
    {F::serverErrorText, "functions/asset_get"}, {F::slow, "functions/board_home"},
    {F::slow, "functions/board_list"},           {F::slow, "functions/board_get"},
    {F::slow, "functions/board_save"},           {F::slow, "functions/asset_get"},
    {F::serverErrorJson, "functions/board_delete"}, {F::serverErrorJson, "functions/asset_put"},
    {F::slow, "functions/asset_put"},            {F::unauthorized, "functions/board_delete"},
    {F::lostReplyAfterCreate, "functions/board_save"},
};

std::string faultName(const ::testing::TestParamInfo<FaultCase>& info) {
    static const char* names[] = {"unauthorized", "serverErrorJson", "serverErrorText", "slow",
                                  "lostReply",    "badBase64",       "repeatedCursor"};
    std::string path = QString::fromLatin1(info.param.path).mid(10).toStdString();
    return std::string(names[static_cast<int>(info.param.fault)]) + "_" + path;
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncFaultMatrix, ::testing::ValuesIn(kFaults), faultName);

}  // namespace
}  // namespace oskel
