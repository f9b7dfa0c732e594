// The open board renamed or deleted on another device: the trail, the parent shown, the board brought back.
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

// A renames a board that B's window shows, or one above it on B's trail: B's trail takes the new
// name with the pass that brings it.
TEST_F(OpenBoardSync, ARenameOnAnotherDeviceReachesTheTrail) {
    struct Case {
        const char* name;
        int renamed;  // which crumb of B's trail Home, Trip, Day
    };
    const Case cases[] = {{"the open board", 2}, {"its parent", 1}};
    for (const Case& c : cases) {
        SyncDevice& a = device();
        SyncDevice& b = device();
        const std::string email = std::string("rename-") + std::to_string(c.renamed) + "@example.com";
        server->addAccount(email, "pw", "Rename");
        connect(a, email);
        connect(b, email);
        const std::string trip = nested(a, home(a), "Trip");
        const std::string day = nested(a, trip, "Day");
        sync(a);
        sync(b);
        const std::unique_ptr<OskelController> shownB = window(b);
        run(shownB->openBoard(*a.sync->links().find(trip)));
        run(shownB->openBoard(*a.sync->links().find(day)));
        ASSERT_EQ(shownB->crumbs().size(), 3u) << c.name;
        const std::string renamed = c.renamed == 2 ? day : trip;
        const OskelBoard was = load(a, renamed);
        run(a.sync->save(was.copyWith({.title = std::string("Renamed"), .titleM = ++nowMillis, .by = a.deviceId})));
        sync(a);
        sync(b);
        std::vector<std::string> titles;
        for (const BoardCrumb& crumb : shownB->crumbs()) titles.push_back(crumb.title);
        std::vector<std::string> expected{"Home", "Trip", "Day"};
        expected[static_cast<std::size_t>(c.renamed)] = "Renamed";
        EXPECT_EQ(titles, expected) << c.name;
    }
}

// A's window shows a nested board and deletes it from the board explorer: the window goes to the
// board above it first, and nothing leads back to the deleted board.
TEST_F(OpenBoardSync, DeletingTheOpenBoardShowsItsParent) {
    SyncDevice& a = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    const std::string day = nested(a, trip, "Day");
    const std::string night = nested(a, trip, "Night");
    sync(a);
    struct Case {
        const char* name;
        std::vector<std::string> opened;  // from Home, in turn
        std::string deleted;
        std::vector<std::string> trail;  // after the delete
    };
    const Case cases[] = {
        {"from its parent's trail", {trip, day}, day, {"Home", "Trip"}},
        {"opened from the explorer", {night}, night, {"Home", "Trip"}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<OskelController> shown = window(a);
        for (const std::string& id : c.opened) {
            if (c.opened.size() == 1) run(shown->openBoardAt(id));
            else run(shown->openBoard(id));
        }
        run(shown->deleteBoard(c.deleted));
        EXPECT_FALSE(has(a, c.deleted)) << c.name;
        ASSERT_TRUE(shown->board()) << c.name;
        EXPECT_EQ((*shown->board())->id, trip) << c.name;
        std::vector<std::string> titles;
        for (const BoardCrumb& crumb : shown->crumbs()) titles.push_back(crumb.title);
        EXPECT_EQ(titles, c.trail) << c.name;
        for (const BackRecord& record : shown->backStack()) {
            EXPECT_NE(record.id, c.deleted) << c.name;
            for (const BoardCrumb& crumb : record.trail) EXPECT_NE(crumb.id, c.deleted) << c.name;
        }
        // A later save of the window writes the board it shows, not the deleted one.
        shown->addCard(CardKind::note, 10, 10);
        run(shown->flush());
        EXPECT_FALSE(has(a, c.deleted)) << c.name;
    }
}

// A deletes a board that B's window shows while B types in its note, with B's words saved or not
// when the delete reaches B: B is told at once, the board stays with every word B typed, before and
// after, and comes back with a card that leads to it on both devices; A is told that it came back.
TEST_F(OpenBoardSync, ABoardDeletedWhileAnotherDeviceTypesInItComesBackReachableAndBothAreTold) {
    struct Case {
        const char* name;
        bool savedWhenDeleted;
        bool deletedFromWindow;  // A deletes it from the board explorer of a window showing Home
    };
    const Case cases[] = {
        {"B's words saved when the delete arrives", true, false},
        {"B typing when the delete arrives", false, false},
        {"deleted from A's window, B's words saved", true, true},
        {"deleted from A's window, B typing", false, true},
    };
    int account = 0;
    for (const Case& c : cases) {
        const std::string email = "deleted" + std::to_string(++account) + "@example.com";
        server->addAccount(email, "pw", "Deleted");
        SyncDevice& a = device();
        SyncDevice& b = device();
        connect(a, email);
        connect(b, email);
        const std::string trip = nested(a, home(a), "Trip");
        CardData written = *note(a, "n_trip", "Plan");
        written.body = NoteBody::fromText("one\n\ntwo\n\nthree");
        put(a, trip, OskelCard(written));
        sync(a);
        sync(b);
        const std::string tripOnB = *a.sync->links().find(trip);
        const std::unique_ptr<OskelController> shownA = window(a);
        const std::unique_ptr<OskelController> shownB = window(b);
        run(shownB->openBoard(tripOnB));
        const auto saidBy = [](OskelController& w) {
            auto said = std::make_shared<std::vector<std::string>>();
            QObject::connect(&w, &OskelController::changed, [&w, said] {
                if (w.message() && (said->empty() || said->back() != *w.message())) said->push_back(*w.message());
            });
            return said;
        };
        const auto saidA = saidBy(*shownA);
        const auto saidB = saidBy(*shownB);
        std::string typed = "three";
        const auto type = [&](const std::string& word) {
            nowMillis += 600;
            typed += " " + word;
            ASSERT_TRUE(shownB->board() && (*shownB->board())->nodes.contains("n_trip")) << c.name;
            CardData data = *shownB->currentCard("n_trip");
            data.body = NoteBody::fromText("one\n\ntwo\n\n" + typed, shownB->currentCard("n_trip").noteBody());
            shownB->updateCard(OskelCard(data), false);
        };
        type("w1");
        run(shownB->flush());
        sync(b);
        nowMillis += 1000;
        if (c.deletedFromWindow) run(shownA->deleteBoard(trip));
        else run(a.sync->deleteBoard(trip));
        sync(a);
        type("w2");
        if (c.savedWhenDeleted) run(shownB->flush());
        sync(b);
        EXPECT_EQ(*saidB, std::vector<std::string>{kBoardKeptAfterDelete}) << c.name;
        type("w3");
        run(shownB->flush());
        for (SyncDevice* d : {&b, &a, &b, &a}) sync(*d);

        ASSERT_TRUE(shownB->board()) << c.name;
        EXPECT_EQ((*shownB->board())->id, tripOnB) << c.name;
        const std::vector<std::string> words{"one", "two", "three w1 w2 w3"};
        for (SyncDevice* d : {&a, &b}) {
            // One board holds the note with every word, and Home leads to it.
            std::vector<std::string> holders;
            for (const OskelBoard& board : run(d->local->list()))
                if (const OskelCard* kept = board->nodes.find("n_trip")) {
                    EXPECT_EQ(kept->noteBody().paragraphs(), words) << c.name;
                    holders.push_back(board->id);
                }
            ASSERT_EQ(holders.size(), 1u) << c.name;
            std::vector<std::string> reached;
            for (const BoardSummary& summary : run(d->local->summaries())) reached.push_back(summary.id);
            EXPECT_NE(std::find(reached.begin(), reached.end(), holders[0]), reached.end()) << c.name;
            EXPECT_EQ(load(*d, holders[0])->title, "Trip") << c.name;
            // The card on Home opens it.
            std::vector<std::string> ledTo;
            for (const auto& [key, card] : load(*d, home(*d))->nodes)
                if (card->kind == CardKind::board && card->boardId) ledTo.push_back(*card->boardId);
            EXPECT_EQ(ledTo, std::vector<std::string>{holders[0]}) << c.name;
        }
        EXPECT_EQ(*saidA, std::vector<std::string>{boardCameBackMessage("Trip")}) << c.name;
        // Told as every toast tells: the words go after their time.
        timers->advance(kMessageMs);
        EXPECT_FALSE(shownA->message()) << c.name;
        EXPECT_FALSE(shownB->message()) << c.name;
    }
}

// A deletes a board that B's window shows and B has not changed: B's window says so, shows the board
// above it, and the words go after their time like every toast's.
TEST_F(OpenBoardSync, ABoardDeletedElsewhereIsSaidForAToastsTimeAndItsParentShows) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    sync(b);
    const std::string tripOnB = *a.sync->links().find(trip);
    const std::unique_ptr<OskelController> shownB = window(b);
    run(shownB->openBoard(tripOnB));
    run(a.sync->deleteBoard(trip));
    sync(a);
    sync(b);
    // The window leaves the board once it has read that the store no longer holds it.
    sync(b);
    ASSERT_TRUE(shownB->board());
    EXPECT_EQ((*shownB->board())->id, home(b));
    EXPECT_EQ(shownB->message(), std::optional<std::string>(kBoardDeletedElsewhere));
    timers->advance(kMessageMs);
    EXPECT_FALSE(shownB->message());
}

}  // namespace
}  // namespace oskel::testing
