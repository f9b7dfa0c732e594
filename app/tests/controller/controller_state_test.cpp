/*
 * Drives the controller against a fake store and timers that move only when a test advances them,
 * so waits are exact to the millisecond. An edit records an undo step and arms a save timer; once
 * that fires, the board goes to the store, and the tests compare the store's call counts and
 * boards with the open one. To catch a save midway, a test puts a gate in the store before the
 * save begins, edits, then finishes the gate. One test uses the event loop's own timers instead
 * and waits in real time.
 */
#include <optional>
#include <regex>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "controller_fixture.hpp"
#include "support/spin.hpp"

namespace oskel::testing {
namespace {

using ControllerState = ControllerFixture;

// The local controller gets no random source from the test, so only the shape of its ids can be
// checked. The fixture's controller gives predictable ids that count up from 0000, which lets
// other tests rely on them.
TEST_F(ControllerState, IdsArePrefixAndFourDrawnCharacters) {
    ControllerEnvironment environment;
    environment.timers = timers;
    OskelController system(store, environment);
    for (int i = 0; i < 20; ++i) {
        const std::string id = system._id("n");
        EXPECT_TRUE(std::regex_match(id, std::regex("n_[0-9a-z]{4}"))) << id;
    }
    EXPECT_EQ(controller()._id("e"), "e_0000");
    EXPECT_EQ(controller()._id("e"), "e_0001");
}

// Only the old default title is replaced, and that costs one save. Any other title stays as it is,
// with no write at all. The new title is not something the user can undo.
TEST_F(ControllerState, StartOpensHomeAndRetitlesTheOldDefault) {
    struct Row {
        std::string title;
        std::string expected;
        int saves;
    };
    const std::vector<Row> rows{{"Garden", "Garden", 0}, {"My first murn", "Home", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // A fresh store for each row starts the save count at zero; otherwise the second row's
        // count would depend on the first.
        store = std::make_shared<FakeStore>();
        store->put(OskelBoard::created("home", row.title, 1, "dev_a"));
        OskelController controller(store, ControllerEnvironment{[] { return std::int64_t(5000); }, random, timers});
        // Loading is already true after construction, before initialize is called.
        EXPECT_TRUE(controller.loading());
        run(controller.initialize());
        EXPECT_FALSE(controller.loading());
        EXPECT_EQ(controller.deviceId(), "dev_a");
        EXPECT_EQ(controller.homeId(), "home");
        EXPECT_EQ((*controller.board())->title, row.expected);
        ASSERT_EQ(controller.crumbs().size(), 1u);
        EXPECT_EQ(controller.crumbs()[0], (BoardCrumb{"home", row.expected}));
        EXPECT_EQ(store->count("save"), row.saves);
        EXPECT_EQ(store->at("home")->title, row.expected);
        EXPECT_TRUE(controller.saved());
        EXPECT_EQ(controller.undoCount(), 0u);
    }
}

// With no boards, the home board cannot be loaded. The exception has to reach the caller, but
// loading must end as well, or the controller would look busy for good.
TEST_F(ControllerState, FailedStartEndsLoadingAndPassesTheFailureOn) {
    store->boards.clear();
    EXPECT_THROW(run(controller().initialize()), hollet::NotFoundException);
    EXPECT_FALSE(controller().loading());
}

// The 41st step pushes out the oldest. Undoing the remaining 40 therefore stops at the board with
// the first card on it, not at the empty board, and all 40 can be redone.
TEST_F(ControllerState, UndoKeepsFortySteps) {
    started();
    for (int i = 0; i < 41; ++i) controller().addCard(CardKind::note, i, 0);
    EXPECT_EQ(controller().undoCount(), 40u);
    while (controller().canUndo()) controller().undo();
    EXPECT_EQ(open()->nodes.size(), 1u);
    EXPECT_EQ(controller().redoCount(), 40u);
}

TEST_F(ControllerState, AStepTakenAgainBeforeAnyChangeIsOneStep) {
    started();
    // As when a card move begins (one step) and ends in a reorder that takes its own.
    controller()._remember();
    controller().addCard(CardKind::note, 0, 0);
    // _remember and addCard each take a step, but the board is the same empty one both times, so
    // they count as one. With two, the first undo would bring back the card's absence and a second
    // would change nothing.
    EXPECT_EQ(controller().undoCount(), 1u);
    controller().undo();
    EXPECT_FALSE(controller().canUndo());
    EXPECT_TRUE(open()->nodes.empty());
}

TEST_F(ControllerState, NewEditAfterUndoClearsRedo) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    controller().undo();
    EXPECT_TRUE(controller().canRedo());
    controller().addCard(CardKind::task, 0, 0);
    EXPECT_FALSE(controller().canRedo());
}

// A redo counts as a new edit: the items it brings back take the clock's latest stamp and this
// device's id, not the ones they had when first made. The selection is emptied.
TEST_F(ControllerState, RedoRestampsEveryItem) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    const std::string first = controller().selection().ids()[0];
    controller().addCard(CardKind::note, 10, 0);
    const std::string second = controller().selection().ids()[0];
    controller().undo();
    controller().undo();
    controller().redo();
    EXPECT_EQ(open()->nodes.size(), 1u);
    EXPECT_TRUE(open()->nodes.contains(first));
    EXPECT_TRUE(controller().canRedo());
    EXPECT_TRUE(controller().selection().empty());
    const std::int64_t t = open()->updatedAt;
    EXPECT_EQ(t, controller().clock().last());
    for (const auto& [id, card] : open()->nodes) {
        EXPECT_EQ(card->m, t);
        EXPECT_EQ(card->by, "dev_a");
    }
    // Brings back the second card, so that both ends of the connection below exist. The edge is
    // then undone and redone to show that edges are restamped as cards are.
    controller().redo();
    EXPECT_FALSE(controller().canRedo());
    controller().connect(first, second);
    controller().undo();
    EXPECT_TRUE(open()->edges.empty());
    controller().redo();
    ASSERT_EQ(open()->edges.size(), 1u);
    for (const auto& [id, edge] : open()->edges) EXPECT_EQ(edge->m, open()->updatedAt);
    EXPECT_FALSE(controller().saved());
}

// Deleting moves an id from the nodes to the tombstones. Undo has to reverse both halves, or the
// id would be listed as present and deleted at once.
TEST_F(ControllerState, UndoRestoresRemovedItemsWithoutTheirTombstones) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    const std::string id = controller().selection().ids()[0];
    controller().deleteSelection();
    EXPECT_TRUE(open()->tomb.contains(id));
    controller().undo();
    EXPECT_TRUE(open()->nodes.contains(id));
    EXPECT_FALSE(open()->tomb.contains(id));
}

TEST_F(ControllerState, ThreeQuickEditsAreSavedOnce) {
    started();
    for (int i = 0; i < 3; ++i) {
        controller().addCard(CardKind::note, i, 0);
        timers->advance(100);
    }
    // The edits fall at 0, 100 and 200 ms, and each one restarts the 500 ms wait, so the save is
    // due at 700. The loop ends at 300; 399 more gives 699, still unsaved, and the next
    // millisecond saves all three cards.
    timers->advance(399);
    EXPECT_EQ(store->count("save"), 0);
    EXPECT_FALSE(controller().saved());
    timers->advance(1);
    EXPECT_EQ(store->count("save"), 1);
    EXPECT_TRUE(controller().saved());
    EXPECT_EQ(store->at("home")->nodes.size(), 3u);
}

// Typing without a pause of half a second never holds more than the last two seconds unsaved.
TEST_F(ControllerState, SteadyEditsAreSavedWithinTheLongestWait) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    const std::string id = controller().selection().ids()[0];
    // Saves the empty note first, so the card is in the store before the typing starts and can be
    // looked up there.
    run(controller().flush());
    const int keyMs = 100;
    std::string typed;
    for (int key = 1; key <= 80; ++key) {
        typed += 'a';
        controller().updateCard(cardOn(id).copyWith({.title = typed}), false);
        timers->advance(keyMs);
        // Only the keys of the last two seconds may be missing from the store.
        const std::size_t mayWait = kLongestSaveWaitMs / keyMs;
        // Until more than 20 keys are typed, the store may lack all of them. After that it must
        // hold a beginning of the text at most 20 letters short: after key 45, at least 25
        // letters.
        if (typed.size() <= mayWait) continue;
        const std::string stored = (*store->at("home")->nodes.find(id))->title;
        ASSERT_TRUE(typed.starts_with(stored) && stored.size() + mayWait >= typed.size())
            << "after key " << key << " the store holds \"" << stored << "\"";
    }
    // The flush before the typing accounts for one of these saves, so at least two came while the
    // keys kept restarting the short wait.
    EXPECT_GE(store->count("save"), 3);
    // The quiet rule still saves the rest half a second after the last key.
    timers->advance(kSaveDelayMs);
    EXPECT_TRUE(controller().saved());
    EXPECT_EQ((*store->at("home")->nodes.find(id))->title, typed);
}

// The event loop's save timer is restarted rather than made again per key: each restart, before it
// fired, after it fired or after a cancel, fires the same action once more, once.
TEST(EventLoopTimers, ARestartedTimerFiresOnceAfterEachWait) {
    // These tests have no application of their own: the event loop needs one.
    static int argc = 1;
    // QCoreApplication keeps references to argc and argv for as long as it lives, so these are
    // static rather than temporary.
    static char name[] = "controller_tests";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    // Qt allows one application object per process, so one is made only if none exists, and the
    // optional destroys it when the test ends.
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    const std::shared_ptr<ControllerTimers> timers = eventLoopTimers();
    int fired = 0;
    const std::unique_ptr<ControllerTimer> timer = timers->start(1, false, [&] { ++fired; });
    ASSERT_TRUE(timer->restart());
    // Waits until the count is reached, then runs the loop for about 15 ms more. That is far
    // longer than the timer's 1 ms, so a surplus firing would show up in the returned number.
    const auto settled = [&](int count) {
        EXPECT_TRUE(spinUntil([&] { return fired >= count; }));
        // A few more turns of the loop: nothing fires twice.
        for (int i = 0; i < 3; ++i) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return fired;
    };
    EXPECT_EQ(settled(1), 1);
    ASSERT_TRUE(timer->restart());
    EXPECT_EQ(settled(2), 2);
    timer->cancel();
    ASSERT_TRUE(timer->restart());
    EXPECT_EQ(settled(3), 3);
}

TEST_F(ControllerState, EditDuringSaveIsMergedAndSavedInTheSameRun) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    const std::string first = controller().selection().ids()[0];
    store->gate = std::make_shared<Completion>();
    // The timer starts the save, which is counted and then waits at the gate; the next card is
    // added while it is held there.
    timers->advance(500);
    ASSERT_EQ(store->count("save"), 1);
    controller().addCard(CardKind::task, 0, 0);
    const std::string second = controller().selection().ids()[0];
    auto gate = store->gate;
    // The gate is taken out of the store before it is finished, so the follow-up save does not
    // meet it. That save runs within finish, with no time advanced.
    store->gate.reset();
    gate->finish();
    EXPECT_EQ(store->count("save"), 2);
    EXPECT_TRUE(controller().saved());
    EXPECT_TRUE(open()->nodes.contains(first));
    EXPECT_TRUE(open()->nodes.contains(second));
    EXPECT_TRUE(store->at("home")->nodes.contains(second));
    // The second edit's timer finds nothing left to save.
    timers->advance(500);
    EXPECT_EQ(store->count("save"), 2);
}

// The store joins another device's words into the note on its way in (as the sync engine's store does),
// stamped past this clock, while this device types on in the same note: the save's answer and the newer
// typing are joined against the board the save sent, so neither loses words and a clash waits as a conflict.
TEST_F(ControllerState, TypingDuringASaveThatJoinedAnotherDevicesWordsKeepsBoth) {
    // The save sends "one by A", "two", "three", and the store turns the third into "three by B".
    // If A meanwhile changes only the second paragraph, both changes fit together. If A changes
    // the third too, B's stays on the card and A's whole text is kept as a conflict.
    struct Case {
        const char* name;
        const char* typedDuring;
        std::vector<std::string> onCard;
        std::vector<std::vector<std::string>> conflicts;
    };
    const Case cases[] = {
        {"another paragraph", "one by A\n\ntwo by A\n\nthree", {"one by A", "two by A", "three by B"}, {}},
        {"the joined paragraph", "one by A\n\ntwo\n\nthree by A", {"one by A", "two", "three by B"},
         {{"one by A", "two", "three by A"}}},
    };
    // Each case has its own note, n0 and n1, so the first case's text and conflicts cannot affect
    // the second.
    store->put(homeOfThreeParagraphNotes(std::size(cases)));
    started();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = "n" + std::to_string(i);
        const auto type = [&](const char* text) {
            CardData mine = *cardOn(id);
            mine.body = NoteBody::fromText(text, cardOn(id).noteBody());
            controller().updateCard(OskelCard(mine));
        };
        type("one by A\n\ntwo\n\nthree");
        store->storeAs = [&](const OskelBoard& board) {
            const OskelCard sent = *board->nodes.find(id);
            std::vector<std::string> joined = sent.noteBody().paragraphs();
            // Index 2 exists because the text typed just before has three paragraphs.
            joined[2] = "three by B";
            OrderedMap<OskelCard> nodes = board->nodes;
            nodes.set(id, sent.copyWith({.m = controller().clock().last() + 1000,
                                         .body = Change<NoteBody>(NoteBody::fromText(
                                             joined[0] + "\n\n" + joined[1] + "\n\n" + joined[2], sent.noteBody()))}));
            return board.copyWith({.nodes = nodes});
        };
        store->gate = std::make_shared<Completion>();
        timers->advance(500);
        type(c.typedDuring);
        auto gate = store->gate;
        store->gate.reset();
        // Only the save under way joins them.
        store->before = [&](const std::string& op, const std::string&) {
            if (op == "save") store->storeAs = nullptr;
        };
        gate->finish();
        store->before = nullptr;
        // The hook refers to this pass's local id, so it must not outlive the pass.
        store->storeAs = nullptr;
        timers->advance(500);
        expectSavedNote(id, c.onCard, c.conflicts, c.name);
    }
}

// One run saves at most three times. Each of those saves is met by a new card, so the third card
// added is still unsaved when the run gives up, and it waits for a fresh 500 ms timer instead of
// looping on. The fourth save stores all 4 cards.
TEST_F(ControllerState, EditsDuringThreeSavesLeaveTheBoardUnsavedWithANewTimer) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    int edits = 0;
    store->before = [&](const std::string& op, const std::string&) {
        if (op == "save" && edits < 3) {
            ++edits;
            controller().addCard(CardKind::note, 0, 0);
        }
    };
    timers->advance(500);
    EXPECT_EQ(store->count("save"), 3);
    EXPECT_FALSE(controller().saved());
    EXPECT_EQ(open()->nodes.size(), 4u);
    timers->advance(499);
    EXPECT_EQ(store->count("save"), 3);
    timers->advance(1);
    EXPECT_EQ(store->count("save"), 4);
    EXPECT_TRUE(controller().saved());
    EXPECT_EQ(store->at("home")->nodes.size(), 4u);
}

// A failed save is not retried by itself: ten seconds later the count is still 1. Its message also
// stays beyond the three seconds an ordinary message lasts.
TEST_F(ControllerState, FailedSaveKeepsItsMessageAndSchedulesNothing) {
    started();
    store->failures.push_back({"save", "*", 1, [] { throw StateError("disk full"); }});
    controller().addCard(CardKind::note, 0, 0);
    timers->advance(500);
    EXPECT_FALSE(controller().saved());
    EXPECT_EQ(controller().message(), "Could not save this board: disk full");
    timers->advance(10000);
    EXPECT_EQ(controller().message(), "Could not save this board: disk full");
    EXPECT_EQ(store->count("save"), 1);
    // A flush tries again and succeeds; a failed store save never fails the flush itself.
    run(controller().flush());
    EXPECT_TRUE(controller().saved());
    EXPECT_EQ(store->count("save"), 2);
}

TEST_F(ControllerState, FailureOfTheStoresFlushFailsFlush) {
    started();
    // The number says which call fails, counted from the store's start. Adding one to the present
    // count picks the next flush, whatever started() has already used, and leaves the one after it
    // to succeed.
    store->failures.push_back({"flush", "*", store->count("flush") + 1});
    EXPECT_THROW(run(controller().flush()), StateError);
    run(controller().flush());
}

// Both flushes start at once, before either is waited for, and share the one save. The gate must
// be finished before run is called on them, since neither can end while it is held.
TEST_F(ControllerState, SecondFlushWaitsForTheRunInFlight) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    store->gate = std::make_shared<Completion>();
    auto first = controller().flush();
    auto second = controller().flush();
    EXPECT_EQ(store->count("save"), 1);
    auto gate = store->gate;
    store->gate.reset();
    gate->finish();
    run(std::move(first));
    run(std::move(second));
    EXPECT_EQ(store->count("save"), 1);
    EXPECT_TRUE(controller().saved());
}

TEST_F(ControllerState, NewerMessageLivesItsFullThreeSeconds) {
    started();
    controller().showMessage("first");
    timers->advance(1000);
    controller().showMessage("second");
    // The second message appears at 1000 ms and is due to go at 4000. This stops at 3999, well
    // past 3000, where the first message's timer would have cleared it had it still been running.
    timers->advance(2999);
    EXPECT_EQ(controller().message(), "second");
    timers->advance(1);
    EXPECT_FALSE(controller().message().has_value());
}

// With true, select toggles an id and selectAll adds to the selection; without it, both replace
// what was there. Each of the six changes notifies once, while clearing an empty selection
// notifies nobody.
TEST_F(ControllerState, SelectionOperations) {
    started();
    const int before = notifications;
    controller().clearSelection();
    EXPECT_EQ(notifications, before);
    controller().select("a");
    controller().select("b", true);
    controller().select("a", true);
    EXPECT_EQ(controller().selection(), (IdSet{"b"}));
    controller().selectAll({"c", "d"}, true);
    EXPECT_EQ(controller().selection(), (IdSet{"b", "c", "d"}));
    controller().selectAll({"d", "a"});
    EXPECT_EQ(controller().selection(), (IdSet{"d", "a"}));
    controller().clearSelection();
    EXPECT_TRUE(controller().selection().empty());
    EXPECT_EQ(notifications, before + 6);
    // Ids that name nothing are skipped by the readers.
    controller().select("ghost");
    EXPECT_TRUE(controller().selectedCards().empty());
    EXPECT_TRUE(controller().selectedEdges().empty());
}

// Dispose drops the pending save instead of writing it, so an edit that must be kept needs a flush
// first. No timer may stay live, as it would fire into a disposed controller.
TEST_F(ControllerState, DisposeStopsTheSaveTimer) {
    started();
    controller().addCard(CardKind::note, 0, 0);
    controller().setRefreshing(true);
    controller().dispose();
    timers->advance(10000);
    EXPECT_EQ(store->count("save"), 0);
    EXPECT_EQ(timers->live(), 0);
}

}  // namespace
}  // namespace oskel::testing
