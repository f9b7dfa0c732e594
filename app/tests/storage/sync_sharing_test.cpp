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

// Two devices: shared boards, their roles and members.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncTwoDevices = SyncFixture;

TEST_F(SyncTwoDevices, SharedBoardsFollowRolesAndReadOnlyBoardsAreNeverSent) {
    SyncDevice& a = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    put(a, trip, note(a, "t1", "tickets"));
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    const std::vector<BoardMember> members = run(a.sync->share(trip, {{kFriend, "Friend", "view"}}));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].role, "view");
    connect(f, kFriend);
    ASSERT_TRUE(has(f, serverTrip));
    EXPECT_EQ(*f.sync->roles().find(serverTrip), "view");
    EXPECT_EQ(cardTitle(f, serverTrip, "t1"), "tickets");
    // Reachable without a board card, listed with the role the server gave.
    bool listed = false;
    for (const BoardSummary& s : run(f.sync->summaries())) {
        if (s.id == serverTrip) listed = s.role == "view" && !s.isHome;
    }
    EXPECT_TRUE(listed);
    const Raised refused = raised(f.sync->save(load(f, serverTrip)));
    EXPECT_EQ(refused.message, "This board is read-only.");
    EXPECT_EQ(raised(f.sync->deleteBoard(serverTrip)).message, "Only the owner can delete this board.");
    EXPECT_EQ(raised(f.sync->reparent(serverTrip, std::nullopt)).message, "Only the owner can move this board.");
    // The owner's later change arrives; the members reach the owner's copy.
    put(a, trip, note(a, "t2", "hotel"));
    sync(a);
    sync(f);
    EXPECT_EQ(cardTitle(f, serverTrip, "t2"), "hotel");
    EXPECT_EQ(load(a, trip)->members.size(), 1u);
    const std::string before = server->board(serverTrip)->revision;
    sync(f);
    EXPECT_EQ(server->board(serverTrip)->revision, before);
}

// The member list is not part of the board's revision: sharing changes the members without a new
// revision, and the device's copy still takes them at the next pass. Unsharing takes the board
// off the friend's device, which keeps what the friend had changed there as a board of its own.
TEST_F(SyncTwoDevices, SharingAndUnsharingReachTheOwnersCopyAndTheFriendsDevice) {
    SyncDevice& a = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    const std::string plans = nested(a, home(a), "Plans");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    const std::string serverPlans = *a.sync->links().find(plans);
    run(a.sync->share(trip, {{kFriend, "Friend", "view"}}));
    run(a.sync->share(plans, {{kFriend, "Friend", "edit"}}));
    sync(a);
    for (const std::string& id : {trip, plans}) {
        const std::vector<BoardMember> members = load(a, id)->members;
        ASSERT_EQ(members.size(), 1u) << id;
        EXPECT_EQ(members[0].email, kFriend);
    }
    connect(f, kFriend);
    ASSERT_TRUE(has(f, serverTrip));
    ASSERT_TRUE(has(f, serverPlans));
    // Offline, the friend writes on the board the owner is about to unshare.
    run(f.sync->pause());
    put(f, serverPlans, note(f, "p1", "the friend's words"));
    run(a.sync->share(trip, {}));
    run(a.sync->share(plans, {}));
    sync(a);
    EXPECT_TRUE(load(a, trip)->members.empty());
    EXPECT_TRUE(load(a, plans)->members.empty());
    connect(f, kFriend);
    EXPECT_FALSE(has(f, serverTrip));
    EXPECT_FALSE(f.sync->links().contains(serverTrip));
    ASSERT_TRUE(has(f, serverPlans));
    EXPECT_EQ(cardTitle(f, serverPlans, "p1"), "the friend's words");
    EXPECT_NE(load(f, home(f))->nodes.find("n_recovered_" + serverPlans), nullptr);
    const std::string* again = f.sync->links().find(serverPlans);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(*again, serverPlans);
    EXPECT_EQ(server->board(*again)->ownerId, server->accountByEmail(kFriend)->id);
    EXPECT_NE(serverBoard(*again)->nodes.find("p1"), nullptr);
    EXPECT_EQ(f.sync->status(), kSyncSynced);
}

// Boards the server lists unchanged are read for their members in turn: each at most once in
// `memberCheckPasses` passes, within `memberCheckBytesPerPass` characters of documents a pass. A
// member change made elsewhere reaches the device within the turn that gives; a board the person
// opens, or whose members are shared from the device, is read at the very next pass.
TEST_F(SyncTwoDevices, MembersOfBoardsListedUnchangedAreReadInTurnWithinTheirBound) {
    struct Case {
        int boards;
        int passes;
        double documentsPerPass;  // the budget, in documents of the average size
    };
    int account = 0;
    for (const Case c : {Case{5, 4, 100}, Case{5, 1, 1.5}, Case{7, 2, 2.5}}) {
        SCOPED_TRACE(::testing::Message() << c.boards << " boards, every " << c.passes << " passes, "
                                        << c.documentsPerPass << " documents a pass");
        const std::string email = "member" + std::to_string(++account) + "@example.com";
        server->addAccount(email, "pw");
        memberCheckPasses = c.passes;
        SyncDevice& a = device();
        connect(a, email);
        const std::vector<std::string> boards = nestedBoards(a, c.boards);
        sync(a);
        std::size_t documents = 0;
        std::size_t linked = 0;
        for (const auto& [l, m] : a.sync->links()) {
            documents += server->board(m)->doc.size();
            ++linked;
        }
        memberCheckBytesPerPass = static_cast<std::int64_t>(c.documentsPerPass * static_cast<double>(documents) /
                                                            static_cast<double>(linked));
        SyncDevice& b = device();
        connect(b, email);
        sync(b);
        // Every board read once in this many passes.
        const int turn = std::max(c.passes, static_cast<int>((documents + memberCheckBytesPerPass - 1) /
                                                             static_cast<std::size_t>(memberCheckBytesPerPass)));
        server->clearRequests();
        const int idle = 3 * turn;
        for (int pass = 0; pass < idle; ++pass) sync(b);
        const auto reads = std::count_if(server->requests().begin(), server->requests().end(),
                                         [](const auto& r) { return r.path == "functions/board_get"; });
        EXPECT_GE(reads, 1);
        EXPECT_LE(static_cast<std::size_t>(reads), linked * static_cast<std::size_t>(idle / turn + 1));
        EXPECT_EQ(b.sync->status(), kSyncSynced);

        const std::string shared = boards.back();
        const std::string serverShared = *a.sync->links().find(shared);
        const std::string onB = *b.sync->links().find(serverShared) == serverShared ? serverShared : shared;
        ASSERT_TRUE(has(b, onB));
        run(a.sync->share(shared, {{kFriend, "Friend", "view"}}));
        int passes = 0;
        while (load(b, onB)->members.empty() && passes <= turn + 1) {
            sync(b);
            ++passes;
        }
        EXPECT_EQ(load(b, onB)->members.size(), 1u);
        EXPECT_LE(passes, turn + 1);

        // Opened: the next pass reads it.
        run(a.sync->share(shared, {{kFriend, "Friend", "edit"}}));
        sync(b);
        b.sync->wantMembers(onB);
        run(b.sync->synchronize());
        ASSERT_EQ(load(b, onB)->members.size(), 1u);
        EXPECT_EQ(load(b, onB)->members[0].role, "edit");
        // Shared from here: the change is made on the members the server holds, so none is lost.
        run(a.sync->share(shared, {{kFriend, "Friend", "edit"}, {kOwner, "Owner", "view"}}));
        sync(b);
        const std::vector<BoardMember> answer = run(b.sync->shareEdited(
            onB, {{kFriend, "Friend", "edit"}, {"third@example.com", "", "view"}}, {{kFriend, "Friend", "edit"}}));
        std::vector<std::string> emails;
        for (const BoardMember& member : answer) emails.push_back(member.email);
        EXPECT_EQ(emails, (std::vector<std::string>{kFriend, kOwner, "third@example.com"}));
    }
}

// While members wait their turn, every other change made elsewhere still arrives in one pass:
// content, title and the role the listing gives.
TEST_F(SyncTwoDevices, ContentTitleAndRoleChangesArriveInOnePassWhileMembersWaitTheirTurn) {
    memberCheckPasses = 1000;
    SyncDevice& a = device();
    SyncDevice& b = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    put(a, trip, note(a, "t1", "tickets"));
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    run(a.sync->share(trip, {{kFriend, "Friend", "view"}}));
    connect(b);
    connect(f, kFriend);
    sync(b);
    sync(f);
    ASSERT_EQ(*f.sync->roles().find(serverTrip), "view");
    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<bool()> arrived;
    };
    const Change changes[] = {
        {"content", [&] { put(a, trip, note(a, "t2", "hotel")); },
         [&] { return cardTitle(b, serverTrip, "t2") == "hotel" && cardTitle(f, serverTrip, "t2") == "hotel"; }},
        {"title",
         [&] {
             const OskelBoard board = load(a, trip);
             run(a.sync->save(board.copyWith({.title = "Trip south", .titleM = ++nowMillis})));
         },
         [&] { return load(b, serverTrip)->title == "Trip south" && load(f, serverTrip)->title == "Trip south"; }},
        // Renamed in the listing alone, at the same revision: each device reads the board again.
        {"listed title",
         [&] {
             server->board(serverTrip)->title = "Trip north";
             server->clearRequests();
         },
         [&] {
             const auto reads = std::count_if(server->requests().begin(), server->requests().end(), [&](const auto& r) {
                 return r.path == "functions/board_get" &&
                        QJsonDocument::fromJson(r.body)["id"].toString().toStdString() == serverTrip;
             });
             return reads == 3;
         }},
        {"role", [&] { run(a.sync->share(trip, {{kFriend, "Friend", "edit"}})); },
         [&] { return *f.sync->roles().find(serverTrip) == "edit"; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        sync(a);
        sync(b);
        sync(f);
        EXPECT_TRUE(change.arrived());
    }
}

}  // namespace
}  // namespace oskel
