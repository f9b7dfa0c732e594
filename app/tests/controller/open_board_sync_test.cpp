// A board open in a window while its device syncs: saves that meet a pass, copies kept, members.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QPointer>

#include "controller/controller_fixture.hpp"
#include "core/completion.hpp"
#include "storage/sync_fixture.hpp"
#include "controller/open_board_sync_fixture.hpp"

namespace oskel::testing {
namespace {

// A writes in a note and has not saved yet when a sync brings B's edit of the same note into the
// stored board: A's save joins the two instead of writing its older copy over B's words.
TEST_F(OpenBoardSync, ASaveAfterASyncKeepsTheOtherDevicesWordsInTheOpenNote) {
    struct Case {
        const char* name;
        const char *fromA, *fromB;
        std::vector<std::string> onCard;
        std::vector<std::vector<std::string>> conflicts;  // the other version of each queued conflict
    };
    const Case cases[] = {
        {"different paragraphs", "one by A\n\ntwo\n\nthree", "one\n\ntwo\n\nthree by B",
         {"one by A", "two", "three by B"}, {}},
        {"the same paragraph", "one\n\ntwo by A\n\nthree", "one\n\ntwo by B\n\nthree",
         {"one", "two by A", "three"}, {{"one", "two by B", "three"}}},
    };
    const std::string id = "n_plan";
    for (const Case& c : cases) {
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::unique_ptr<OskelController> shown = window(a);
        // The pass the window's start asks for ends first: B's change reaches A after A's edit.
        sync(a);

        rewriteNote(b, hb, id, c.fromB);
        sync(b);
        CardData fromA = *shown->currentCard(id);
        fromA.body = NoteBody::fromText(c.fromA, shown->currentCard(id).noteBody());
        shown->updateCard(OskelCard(fromA));
        sync(a);
        ASSERT_FALSE(shown->saved()) << c.name;
        run(shown->flush());
        sync(a);
        sync(b);

        EXPECT_TRUE(shown->saved()) << c.name;
        EXPECT_EQ(shown->currentCard(id).noteBody().paragraphs(), c.onCard) << c.name;
        for (const auto& [d, h] : {std::pair{&a, ha}, std::pair{&b, hb}})
            EXPECT_EQ(load(*d, h)->nodes.find(id)->noteBody().paragraphs(), c.onCard) << c.name;
        std::vector<std::vector<std::string>> queued;
        for (const PendingConflict& conflict : shown->conflicts()) {
            EXPECT_EQ(conflict->kept->id, id) << c.name;
            queued.push_back(conflict->other.noteBody().paragraphs());
        }
        EXPECT_EQ(queued, c.conflicts) << c.name;
    }
}

// A and B write in the same paragraph of a note that A's window shows: the pass that brings the
// clash to A keeps the other wording as a copy on the open board, titled as a copy, and says so once.
TEST_F(OpenBoardSync, ACopyKeptByASyncIsTitledAsACopyAndSaidOnce) {
    const std::string id = "n_plan";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::unique_ptr<OskelController> shown = window(a);
    // Each time the toast is said, counted and taken down, so that saying it again shows.
    const std::string said = conflictCopiesMessage(1);
    int times = 0;
    QObject::connect(shown.get(), &OskelController::changed, [&] {
        if (shown->message() != said) return;
        ++times;
        shown->withdrawMessage(said);
    });
    rewriteNote(a, two.homeA, id, "one\n\ntwo by A\n\nthree");
    rewriteNote(b, two.homeB, id, "one\n\ntwo by B\n\nthree");
    // Whichever pass meets the clash, later passes bring nothing new.
    for (SyncDevice* d : {&a, &b, &a, &b, &a}) sync(*d);
    std::vector<std::string> copies;
    for (const auto& [key, card] : (*shown->board())->nodes)
        if (key.find(kConflictCopyMark) != std::string::npos) copies.push_back(card->title);
    EXPECT_EQ(copies, std::vector<std::string>{"Plan (copy)"});
    EXPECT_EQ(times, 1);
}

// The window's save of the open board starts at each point of a pass that merges B's change of
// the note into the stored board: whatever the timing, the save joins that change instead of
// writing the board it started from over it. With twenty more changed boards the pass is longer
// and the save starts at one of them.
TEST_F(OpenBoardSync, ASaveStartedAnywhereInAPassKeepsTheOtherDevicesWords) {
    struct Case {
        const char* name;
        SyncPoint point;
        int moreBoards;
    };
    const Case cases[] = {
        {"after the merge", SyncPoint::merged, 0},
        {"after the settle", SyncPoint::settled, 0},
        {"before the closing write", SyncPoint::committing, 0},
        {"after another board's merge", SyncPoint::merged, 20},
        {"after another board's settle", SyncPoint::settled, 20},
        {"before the closing write of a long pass", SyncPoint::committing, 20},
    };
    const std::vector<std::string> joined{"one by A", "two", "three by B"};
    for (const Case& c : cases) {
        // One account for every case: each its own note.
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        std::vector<std::string> more;
        for (int i = 0; i < c.moreBoards; ++i) more.push_back(nested(a, ha, "Board " + std::to_string(i)));
        sync(a);
        const std::unique_ptr<OskelController> shown = window(a);
        // The pass the window's start asks for ends first: B's change reaches A in the pass below.
        sync(a);
        bool reachedEarly = false;
        atPoint = [&](SyncPoint, const std::string& board) { reachedEarly = reachedEarly || board == ha; };

        rewriteNote(b, hb, id, "one\n\ntwo\n\nthree by B");
        sync(b);
        // Changed on the device alone, so that no run starts before the one below.
        for (const std::string& board : more) {
            const OskelBoard was = load(a, board);
            OrderedMap<OskelCard> nodes = was->nodes;
            nodes.set("c_" + board, note(a, "c_" + board, "more"));
            run(a.local->save(was.copyWith({.by = a.deviceId, .updatedAt = ++nowMillis, .nodes = nodes})));
        }
        // A types in the first paragraph of the note as the window shows it.
        std::vector<std::string> typed = shown->currentCard(id).noteBody().paragraphs();
        typed[0] = "one by A";
        CardData fromA = *shown->currentCard(id);
        fromA.body = NoteBody::fromText(typed[0] + "\n\n" + typed[1] + "\n\n" + typed[2], shown->currentCard(id).noteBody());
        shown->updateCard(OskelCard(fromA));
        ASSERT_FALSE(reachedEarly) << c.name;
        const std::string at = more.empty() ? ha : more[more.size() / 2];
        bool started = false;
        saveAt(c.point, at, *shown, started);
        sync(a);
        atPoint = nullptr;
        ASSERT_TRUE(started) << c.name;
        run(shown->flush());
        sync(a);
        sync(b);
        sync(a);

        EXPECT_TRUE(shown->saved()) << c.name;
        EXPECT_EQ(shown->currentCard(id).noteBody().paragraphs(), joined) << c.name;
        for (const auto& [d, h] : {std::pair{&a, ha}, std::pair{&b, hb}})
            EXPECT_EQ(load(*d, h)->nodes.find(id)->noteBody().paragraphs(), joined) << c.name;
        EXPECT_TRUE(shown->conflicts().empty()) << c.name;
    }
}

// The owner shares "Trip" from device A; device B, which holds the board already, learns of the
// member within the turn in which its passes read boards listed unchanged (a board this small:
// `kMemberCheckPasses` passes), although the board's revision is the same, and its window shows it.
// An invitation B's share sheet makes from the list it showed before that pass adds to the
// server's members: the friend keeps the board, and every device ends with both.
TEST_F(OpenBoardSync, EveryDeviceLearnsOfMembersAndAShareAddsToTheServersList) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    connect(b);
    ASSERT_TRUE(has(b, serverTrip));
    sync(b);
    const std::unique_ptr<OskelController> shownB = window(b);
    run(shownB->openBoard(serverTrip));
    // What B's share sheet shows, opened before B hears of the share.
    std::vector<BoardMember> shownBefore = (*shownB->board())->members;
    ASSERT_TRUE(shownBefore.empty());

    run(a.sync->share(trip, {{kFriend, "Friend", "edit"}}));
    for (int pass = 0; pass < kMemberCheckPasses + 1 && load(b, serverTrip)->members.empty(); ++pass) sync(b);
    ASSERT_EQ(load(b, serverTrip)->members.size(), 1u);
    EXPECT_EQ(load(b, serverTrip)->members[0].email, kFriend);
    ASSERT_EQ((*shownB->board())->members.size(), 1u);

    std::vector<BoardMember> invited = shownBefore;
    invited.push_back({"third@example.com", "Third", "view"});
    const std::vector<BoardMember> answer = run(b.sync->shareEdited(serverTrip, invited, shownBefore));
    const std::vector<std::string> both{kFriend, "third@example.com"};
    const auto emails = [](const auto& members) {
        std::vector<std::string> out;
        for (const auto& m : members) out.push_back(m.email);
        return out;
    };
    EXPECT_EQ(emails(answer), both);
    EXPECT_EQ(emails(server->board(serverTrip)->members), both);
    // A hears of the invitation B made within its turn too.
    for (int pass = 0; pass < kMemberCheckPasses + 1 && emails(load(a, trip)->members) != both; ++pass) sync(a);
    sync(b);
    EXPECT_EQ(emails(load(a, trip)->members), both);
    EXPECT_EQ(emails(load(b, serverTrip)->members), both);
    EXPECT_EQ(emails((*shownB->board())->members), both);
    connect(f, kFriend);
    EXPECT_TRUE(has(f, serverTrip));
    EXPECT_EQ(*f.sync->roles().find(serverTrip), "edit");
}

// Members shared elsewhere wait their turn, but the board a person opens is read for them at once:
// opening it asks for a pass, which brings them to the window.
TEST_F(OpenBoardSync, OpeningABoardReadsItsMembersAtTheNextPass) {
    memberCheckPasses = 1000;
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    connect(b);
    sync(b);
    const std::unique_ptr<OskelController> shownB = window(b);
    run(a.sync->share(trip, {{kFriend, "Friend", "edit"}}));
    sync(b);
    ASSERT_TRUE(load(b, serverTrip)->members.empty()) << "read in its turn only";
    run(shownB->openBoard(serverTrip));
    run(b.sync->synchronize());
    ASSERT_EQ(load(b, serverTrip)->members.size(), 1u);
    ASSERT_EQ((*shownB->board())->members.size(), 1u);
    EXPECT_EQ((*shownB->board())->members[0].email, kFriend);
}

}  // namespace
}  // namespace oskel::testing
