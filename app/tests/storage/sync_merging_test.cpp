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

// Two devices: Home, boards made offline, edits joined, notes joined by paragraph and clashes kept.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncTwoDevices = SyncFixture;

TEST_F(SyncTwoDevices, AnUntouchedHomeBecomesTheServersHomeAndServerBoardsArriveUnderTheirIds) {
    SyncDevice& a = device();
    connect(a);
    const std::string serverHome = *server->homeOf(kOwner);
    EXPECT_EQ(*a.sync->links().find(home(a)), serverHome);
    // Another device made a board on the server meanwhile.
    BoardData data = *board("ignored");
    data.title = "Shared plans";
    data.nodes = cards({card("c1", CardKind::note, 5, "devZ")});
    const std::string id = server->addBoard(kOwner, "Shared plans", _encodeBoardDocument(OskelBoard(data))).id;
    sync(a);
    ASSERT_TRUE(has(a, id));
    EXPECT_EQ(load(a, id)->title, "Shared plans");
    EXPECT_NE(load(a, id)->nodes.find("c1"), nullptr);
    EXPECT_EQ(*a.sync->links().find(id), id);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_GE(a.remoteChanges, 1);
}

TEST_F(SyncTwoDevices, AHomeWithCardsKeepsItsTitleAndReachesAnUntouchedServerHome) {
    SyncDevice& a = device();
    const std::string h = home(a);
    put(a, h, note(a, "c1", "from the device"));
    run(a.sync->save(load(a, h).copyWith({.title = "My desk", .titleM = ++nowMillis})));
    connect(a);
    const OskelBoard onServer = serverBoard(*server->homeOf(kOwner));
    EXPECT_EQ(onServer->title, "My desk");
    EXPECT_NE(onServer->nodes.find("c1"), nullptr);
    EXPECT_EQ(load(a, h)->title, "My desk");
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, EditsOnBothDevicesMergeAndABoardMadeOfflineArrivesWithItsParent) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string ha = home(a), hb = home(b);
    const std::string trip = nested(a, ha, "Trip");
    put(a, trip, note(a, "t1", "tickets"));
    sync(a);
    // The board keeps its local id on the device and is linked to the server's.
    const std::string serverTrip = *a.sync->links().find(trip);
    EXPECT_NE(serverTrip, trip);
    EXPECT_EQ(server->board(serverTrip)->title, "Trip");
    EXPECT_EQ(server->board(serverTrip)->parentId, *server->homeOf(kOwner));
    EXPECT_NE(serverBoard(serverTrip)->nodes.find("t1"), nullptr);
    // The board card on Home names the server id on the server.
    EXPECT_EQ(*(*serverBoard(*server->homeOf(kOwner))->nodes.find("n_" + trip))->boardId, serverTrip);

    sync(b);
    ASSERT_TRUE(has(b, serverTrip));
    EXPECT_EQ(cardTitle(b, serverTrip, "t1"), "tickets");
    EXPECT_EQ(*(*load(b, hb)->nodes.find("n_" + trip))->boardId, serverTrip);

    put(a, trip, note(a, "t2", "hotel"));
    put(b, serverTrip, note(b, "t3", "car"));
    sync(a);
    sync(b);
    sync(a);
    for (const char* c : {"t1", "t2", "t3"}) {
        EXPECT_TRUE(cardTitle(a, trip, c).has_value()) << c;
        EXPECT_TRUE(cardTitle(b, serverTrip, c).has_value()) << c;
    }
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(b.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, ClashingEditsLeaveTheSameConflictCopyOnBothDevices) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string h = home(a);
    put(a, h, note(a, "c1", "first"));
    sync(a);
    sync(b);
    const std::string hb = home(b);
    ASSERT_EQ(cardTitle(b, hb, "c1"), "first");
    put(a, h, note(a, "c1", "A's words"));
    put(b, hb, note(b, "c1", "B's words"));
    sync(a);
    sync(b);
    sync(a);
    std::set<std::string> copiesA, copiesB;
    for (const auto& [id, c] : load(a, h)->nodes) {
        if (id.find("_conflict_") != std::string::npos) copiesA.insert(id);
    }
    for (const auto& [id, c] : load(b, hb)->nodes) {
        if (id.find("_conflict_") != std::string::npos) copiesB.insert(id);
    }
    ASSERT_EQ(copiesA.size(), 1u);
    EXPECT_EQ(copiesA, copiesB);
    // Both texts survive: one on the card, the other on its copy, which says it is one.
    const std::string copyTitle = *cardTitle(a, h, *copiesA.begin());
    ASSERT_TRUE(copyTitle.ends_with(" (copy)")) << copyTitle;
    std::set<std::string> texts{*cardTitle(a, h, "c1"), copyTitle.substr(0, copyTitle.size() - 7)};
    EXPECT_EQ(texts, (std::set<std::string>{"A's words", "B's words"}));
    EXPECT_EQ(load(a, h)->nodes.size(), load(b, hb)->nodes.size());
}

// Both devices write in one note before either syncs: edits of different paragraphs join in the
// one card; edits of the same paragraph keep one on the card and the other on a conflict copy,
// the same on both devices.
TEST_F(SyncTwoDevices, EditsOfOneNoteJoinByParagraphAndAClashKeepsBothWordings) {
    struct Case {
        const char* name;
        const char *fromA, *fromB;
        std::vector<std::vector<std::string>> expected;  // the card's paragraphs, then any copy's
    };
    const Case cases[] = {
        {"different paragraphs", "one!\n\ntwo\n\nthree", "one\n\ntwo\n\nthree?", {{"one!", "two", "three?"}}},
        {"the same paragraph", "one\n\ntwo by A\n\nthree", "one\n\ntwo by B\n\nthree",
         {{"one", "two by B", "three"}, {"one", "two by A", "three"}}},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + (c.name[0] == 'd' ? "diff" : "same");
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        ASSERT_TRUE(cardTitle(b, hb, id).has_value()) << c.name;
        rewriteNote(a, ha, id, c.fromA);
        rewriteNote(b, hb, id, c.fromB);
        sync(a);
        sync(b);
        sync(a);
        for (SyncDevice* d : {&a, &b}) {
            const OskelBoard h = load(*d, d == &a ? ha : hb);
            std::vector<std::vector<std::string>> found{h->nodes.find(id)->noteBody().paragraphs()};
            for (const auto& [key, card] : h->nodes) {
                if (key.rfind(id + "_conflict_", 0) == 0) found.push_back(card.noteBody().paragraphs());
            }
            EXPECT_EQ(found, c.expected) << c.name;
            EXPECT_EQ(d->sync->status(), kSyncSynced) << c.name;
        }
    }
}

// Both devices go on writing in the same paragraph of one note, each in its own wording, and clash
// at every pass: the losing wording stays on one copy, which each later clash joins into, the same
// on both devices, with every word either device wrote.
TEST_F(SyncTwoDevices, RepeatedClashesOnOneNoteKeepOneCopyWithEveryWord) {
    const NoteOnTwo two = noteOnTwoDevices("n_race");
    SyncDevice &a = two.a, &b = two.b;
    std::string wordsA = "one", wordsB = "one";
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("clash " + std::to_string(round));
        wordsA += " a" + std::to_string(round);
        wordsB += " b" + std::to_string(round);
        rewriteNote(a, two.homeA, "n_race", (wordsA + "\n\ntwo\n\nthree").c_str());
        rewriteNote(b, two.homeB, "n_race", (wordsB + "\n\ntwo\n\nthree").c_str());
        sync(a);
        sync(b);
        sync(a);
        for (SyncDevice* d : {&a, &b}) {
            const OskelBoard h = load(*d, d == &a ? two.homeA : two.homeB);
            std::vector<OskelCard> copies;
            for (const auto& [key, c] : h->nodes) {
                if (key.rfind("n_race_conflict_", 0) == 0) copies.push_back(c);
            }
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0]->title, "Plan (copy)");
            const std::set<std::string> wordings{h->nodes.find("n_race")->noteBody().paragraphs()[0],
                                                 copies[0].noteBody().paragraphs()[0]};
            EXPECT_EQ(wordings, (std::set<std::string>{wordsA, wordsB}));
        }
    }
}

// B joins its words with A's into one note, A's newer version winning; A, not synced since, writes on in
// its own version. A's next pass joins the two by paragraph: B's words stay.
TEST_F(SyncTwoDevices, ANoteJoinedOnAnotherDeviceStillJoinsTheWinningDevicesNextEdit) {
    const NoteOnTwo two = noteOnTwoDevices("n_plan");
    SyncDevice &a = two.a, &b = two.b;
    rewriteNote(a, two.homeA, "n_plan", "one by A\n\ntwo\n\nthree");
    sync(a);
    const std::int64_t stampA = (*load(a, two.homeA)->nodes.find("n_plan"))->m;
    // B wrote before A did, and syncs after.
    const OskelCard was = *load(b, two.homeB)->nodes.find("n_plan");
    put(b, two.homeB,
        was.copyWith({.m = stampA - 1, .by = b.deviceId,
                      .body = Change<NoteBody>(NoteBody::fromText("one\n\ntwo\n\nthree by B", was.noteBody()))}));
    sync(b);
    const OskelCard joinedOnB = *load(b, two.homeB)->nodes.find("n_plan");
    ASSERT_EQ(joinedOnB.noteBody().paragraphs(), (std::vector<std::string>{"one by A", "two", "three by B"}));
    rewriteNote(a, two.homeA, "n_plan", "one by A\n\ntwo by A\n\nthree");
    for (SyncDevice* d : {&a, &b, &a}) sync(*d);
    const std::vector<std::string> joined{"one by A", "two by A", "three by B"};
    for (const auto& [d, h] : {std::pair{&a, two.homeA}, std::pair{&b, two.homeB}})
        EXPECT_EQ(load(*d, h)->nodes.find("n_plan")->noteBody().paragraphs(), joined);
}

// While the person edits a note on A, a clash of it waits: A keeps its words, the server B's, the
// note's base stays as both last agreed, and a pass sends nothing for it nor asks for another pass. The
// session's end asks for the pass that settles it, with one copy.
TEST_F(SyncTwoDevices, AClashOfTheNoteBeingEditedWaitsForTheSessionsEnd) {
    const NoteOnTwo two = noteOnTwoDevices("n_held");
    SyncDevice &a = two.a, &b = two.b;
    const std::string serverHome = *a.sync->links().find(two.homeA);
    const auto firstOf = [](const OskelBoard& board) {
        std::multiset<std::string> firsts;
        for (const auto& [key, card] : board->nodes)
            if (key.rfind("n_held", 0) == 0) firsts.insert(card.noteBody().paragraphs()[0]);
        return firsts;
    };
    a.sync->editing(std::string("n_held"));
    rewriteNote(b, two.homeB, "n_held", "one by B\n\ntwo\n\nthree");
    sync(b);
    rewriteNote(a, two.homeA, "n_held", "one by A\n\ntwo\n\nthree");
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        server->clearRequests();
        sync(a);
        EXPECT_EQ(firstOf(load(a, two.homeA)), (std::multiset<std::string>{"one by A"}));
        EXPECT_EQ(firstOf(serverBoard(serverHome)), (std::multiset<std::string>{"one by B"}));
        EXPECT_EQ(firstOf(*a.sync->bases().find(two.homeA)), (std::multiset<std::string>{"one"}));
        EXPECT_TRUE(a.sync->pending().contains(two.homeA));
        std::size_t reads = 0, saves = 0;
        for (const auto& request : server->requests()) {
            reads += request.path == "functions/board_get";
            saves += request.path == "functions/board_save";
        }
        // At first the run the save here asked for is under way, and it sends the board's own stamp.
        if (pass > 0) {
            EXPECT_EQ(reads, 1u);
            EXPECT_EQ(saves, 0u);
        }
    }
    a.sync->editing(std::nullopt);
    ASSERT_TRUE(a.sync->running()) << "the session's end asked for no pass";
    run(a.sync->synchronize());
    const std::multiset<std::string> both{"one by A", "one by B"};
    EXPECT_EQ(firstOf(load(a, two.homeA)), both);
    sync(b);
    EXPECT_EQ(firstOf(load(b, two.homeB)), both);
    EXPECT_EQ(firstOf(serverBoard(serverHome)), both);
}

}  // namespace
}  // namespace oskel
