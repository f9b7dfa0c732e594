#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QPointer>

#include "controller/controller_fixture.hpp"
#include "storage/sync_fixture.hpp"

namespace oskel::testing {
namespace {

/// Two devices and the server; device A shows its board in a window, wired to its sync engine as
/// the application wires it.
class OpenBoardSync : public SyncFixture {
protected:
    /// The window's controller; it must go before the test ends, since it holds the engine.
    std::unique_ptr<OskelController> window(SyncDevice& d) {
        ControllerEnvironment environment;
        environment.now = [this] { return nowMillis; };
        environment.timers = timers;
        environment.random = std::make_shared<CountingRandom>();
        environment.syncedStore = true;
        auto controller = std::make_unique<OskelController>(d.sync, environment);
        QPointer<OskelController> guard = controller.get();
        d.sync->onRemoteChange = [guard]() -> QCoro::Task<void> {
            if (guard) return guard->refresh();
            return []() -> QCoro::Task<void> { co_return; }();
        };
        run(controller->initialize());
        return controller;
    }

    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
};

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
        const std::string at = more.empty() ? ha : more[more.size() / 2];
        bool started = false;
        QPointer<OskelController> guard = shown.get();
        atPoint = [&](SyncPoint point, const std::string& board) {
            if (started || point != c.point || (point != SyncPoint::committing && board != at)) return;
            started = true;
            [](QPointer<OskelController> w) -> QCoro::Task<void> {
                if (w) co_await w->flush();
            }(guard);
        };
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
// member at its next pass although the board's revision is the same, and its window shows it.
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
    sync(b);
    sync(b);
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
    sync(a);
    sync(b);
    EXPECT_EQ(emails(load(a, trip)->members), both);
    EXPECT_EQ(emails(load(b, serverTrip)->members), both);
    EXPECT_EQ(emails((*shownB->board())->members), both);
    connect(f, kFriend);
    EXPECT_TRUE(has(f, serverTrip));
    EXPECT_EQ(*f.sync->roles().find(serverTrip), "edit");
}

// A's window drags the note on Home onto the card of a nested board while B types in it, in
// either order and with either device syncing first: one card remains, on the nested board where
// A put it, with B's words, and Home's card for the nested board counts it.
TEST_F(OpenBoardSync, ANoteMovedWhileAnotherDeviceEditsItEndsInOnePlaceWithEveryWord) {
    struct Case {
        const char* name;
        bool editFirst, aSyncsFirst;
    };
    const Case cases[] = {
        {"edit then move, A syncs first", true, true},
        {"edit then move, B syncs first", true, false},
        {"move then edit, A syncs first", false, true},
        {"move then edit, B syncs first", false, false},
    };
    const std::vector<std::string> words{"one", "two", "three by B"};
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::string inner = nested(a, ha, std::string("Inner ") + c.name);
        sync(a);
        sync(b);
        const std::string innerOnB = *a.sync->links().find(inner);
        const std::unique_ptr<OskelController> shown = window(a);
        const auto edit = [&] {
            nowMillis += 1000;
            rewriteNote(b, hb, id, "one\n\ntwo\n\nthree by B");
        };
        const auto move = [&] {
            nowMillis += 1000;
            run(shown->moveCardIntoBoard(id, "n_" + inner));
        };
        if (c.editFirst) {
            edit();
            move();
        } else {
            move();
            edit();
        }
        for (SyncDevice* d : c.aSyncsFirst ? std::vector{&a, &b, &a, &b, &a} : std::vector{&b, &a, &b, &a, &b}) sync(*d);

        for (const auto& [d, h, in] : {std::tuple{&a, ha, inner}, std::tuple{&b, hb, innerOnB}}) {
            std::size_t held = 0;
            for (const OskelBoard& board : run(d->local->list())) held += board->nodes.contains(id);
            EXPECT_EQ(held, 1u) << c.name;
            EXPECT_FALSE(load(*d, h)->nodes.contains(id)) << c.name;
            const OskelCard* moved = load(*d, in)->nodes.find(id);
            ASSERT_NE(moved, nullptr) << c.name;
            EXPECT_EQ(moved->noteBody().paragraphs(), words) << c.name;
            EXPECT_EQ((*moved)->x, 60) << c.name;
        }
        EXPECT_FALSE(shown->board().value()->nodes.contains(id)) << c.name;
        EXPECT_EQ(shown->currentCard("n_" + inner)->count, 1) << c.name;
    }
}

}  // namespace
}  // namespace oskel::testing
