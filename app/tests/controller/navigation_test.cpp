/*
 * Drives the controller through navigation, board creation and moving, refresh and conflict
 * settling, and compares what it shows with what the store holds. Tests fill the store first and
 * start the controller next, then await its operations through `run`. Faults and races are staged
 * from the store: `failures` makes a chosen call throw, `before` runs code as a call begins, and
 * `loadGates` holds a load open. Saves and periodic refreshes happen only when a test advances the
 * manual timers or flushes, so the order of events is fixed.
 */
#include "controller_fixture.hpp"

namespace oskel::testing {
namespace {

// Adds a four-board tree and two readers that reduce the trail and the back stack to ids, so order
// can be compared without titles.
class Navigation : public ControllerFixture {
protected:
    /// Home holds A, A holds B; C sits under A too.
    void startTree() {
        store->put(boardOf("home", "Home", {linkCard("toA", "A")}));
        store->put(boardOf("A", "Alpha", {linkCard("toB", "B"), linkCard("toC", "C")}));
        // The one card here is the count of 1 that B's board card in A is expected to show.
        store->put(boardOf("B", "Beta", {placed("x", 0, 0, 10, 10)}));
        store->put(boardOf("C", "Gamma", {}));
        // The boards are stored before the start because starting opens home: several tests edit
        // home straight after this call without opening it.
        started();
    }
    std::vector<std::string> trailIds() {
        std::vector<std::string> ids;
        for (const BoardCrumb& crumb : controller().crumbs()) ids.push_back(crumb.id);
        return ids;
    }
    std::vector<std::string> backIds() {
        std::vector<std::string> ids;
        for (const BackRecord& record : controller().backStack()) ids.push_back(record.id);
        return ids;
    }
};

TEST_F(Navigation, TrailAndBackStackFollowTheVisits) {
    startTree();
    // Home is open already, so opening it again must leave no back record.
    run(controller().openBoard("home"));
    EXPECT_TRUE(controller().backStack().empty());
    run(controller().openBoard("A"));
    run(controller().openBoard("B"));
    EXPECT_EQ(trailIds(), (std::vector<std::string>{"home", "A", "B"}));
    EXPECT_EQ(backIds(), (std::vector<std::string>{"home", "A"}));
    // Going back takes the last record off and adds none for the board left: home, A becomes home,
    // and B is not remembered.
    EXPECT_TRUE(run(controller().goBack()));
    EXPECT_EQ(open()->id, "A");
    EXPECT_EQ(trailIds(), (std::vector<std::string>{"home", "A"}));
    EXPECT_EQ(backIds(), (std::vector<std::string>{"home"}));
    run(controller().openBoard("B"));
    // Crumb 0 is home. The trail is cut down to that crumb, but unlike going back this counts as a
    // visit, so B, the board left, goes on the back stack.
    run(controller().openCrumb(0));
    EXPECT_EQ(open()->id, "home");
    EXPECT_EQ(trailIds(), (std::vector<std::string>{"home"}));
    EXPECT_EQ(backIds().back(), "B");
}

TEST_F(Navigation, OpenBoardAtBuildsTheTrailFromTheListing) {
    startTree();
    run(controller().openBoard("B"));
    // A was never visited, since B was opened straight from home. Its place in the trail can
    // therefore come only from the parents in the listing.
    run(controller().openBoardAt("C"));
    EXPECT_EQ(trailIds(), (std::vector<std::string>{"home", "A", "C"}));
    // The last field is which call fails, counted from the store's first. The count so far plus
    // one hits the next listing.
    store->failures.push_back({"summaries", "*", store->count("summaries") + 1});
    // Without a listing the parents are unknown, so the board still opens but its trail holds only
    // itself.
    run(controller().openBoardAt("B"));
    EXPECT_EQ(trailIds(), (std::vector<std::string>{"B"}));
}

TEST_F(Navigation, TrailOfACycleHoldsEachBoardOnce) {
    store->put(boardOf("P", "P", {linkCard("toQ", "Q")}));
    store->put(boardOf("Q", "Q", {linkCard("toP", "P")}));
    started();
    // The walk goes up from P to its parent Q, whose parent is P again. It must stop there instead
    // of looping, which leaves Q, P with the asked board last.
    const std::vector<BoardCrumb> trail = run(controller()._trailTo("P"));
    EXPECT_EQ(trail, (std::vector<BoardCrumb>{{"Q", "Q"}, {"P", "P"}}));
}

TEST_F(Navigation, UnsavedChangesBlockEveryOpen) {
    startTree();
    // The note is the unsaved change. With the link card to A it makes the two nodes that must
    // still be there after the refused open.
    controller().addCard(CardKind::note, 0, 0);
    store->failures.push_back({"save", "*", 1});
    std::string message;
    // If nothing is thrown, the message stays empty and the comparison below fails, so a silent
    // success is caught too.
    try {
        run(controller().openBoard("A"));
    } catch (const StateError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "The current board could not be saved.");
    EXPECT_EQ(open()->id, "home");
    EXPECT_EQ(open()->nodes.size(), 2u);
    EXPECT_TRUE(controller().backStack().empty());
}

TEST_F(Navigation, BoardCardsShowTheirBoardsTitleAndCountUnstamped) {
    startTree();
    run(controller().openBoard("A"));
    EXPECT_EQ(cardOn("toB")->title, "Beta");
    EXPECT_EQ(cardOn("toB")->count, 1);
    // Taking over a nested board's title and count is no edit: the stamp stays 0 and the board
    // still counts as saved. A new stamp would make merely looking at a board compete with real
    // changes from elsewhere.
    EXPECT_EQ(cardOn("toB")->m, 0);
    EXPECT_TRUE(controller().saved());
    // The layout change gives the flush something to write, so the stored A now carries the title
    // its card for C took on. That title is what the card falls back on once C is gone from the
    // store.
    controller().toggleLayout();
    run(controller().flush());
    store->boards.erase("C");
    run(controller().openBoard("B"));
    run(controller().openBoard("A"));
    EXPECT_EQ(cardOn("toC")->title, "Gamma");
}

TEST_F(Navigation, SetTitleTrimsAndRenamesTheLastCrumb) {
    startTree();
    // A title of spaces trims to nothing and is dropped without an undo step.
    controller().setTitle("   ");
    EXPECT_EQ(controller().undoCount(), 0u);
    controller().setTitle("  Top  ");
    EXPECT_EQ(open()->title, "Top");
    // The rename and the board's last change carry one and the same stamp.
    EXPECT_EQ(open()->titleM, open()->updatedAt);
    EXPECT_EQ(controller().crumbs().back(), (BoardCrumb{"home", "Top"}));
}

TEST_F(Navigation, UndoAndRedoOfARenameTakeTheLastCrumbAlong) {
    startTree();
    run(controller().openBoard("A"));
    const std::string before = open()->title;
    // A copy, because the rename changes the controller's own list and the undo is checked against
    // the old state.
    const std::vector<BoardCrumb> trail = controller().crumbs();
    controller().setTitle("Renamed");
    ASSERT_EQ(controller().crumbs().back(), (BoardCrumb{"A", "Renamed"}));
    controller().undo();
    EXPECT_EQ(open()->title, before);
    EXPECT_EQ(controller().crumbs(), trail);
    controller().redo();
    EXPECT_EQ(controller().crumbs().back(), (BoardCrumb{"A", "Renamed"}));
    // Undoing an edit that is not a rename leaves the trail as it is.
    controller().addCard(CardKind::note, 0, 0);
    controller().undo();
    EXPECT_EQ(controller().crumbs().back(), (BoardCrumb{"A", "Renamed"}));
    EXPECT_EQ(controller().crumbs().front(), trail.front());
}

TEST_F(Navigation, ClearBoardTombstonesEverythingAndDeletesNestedBoards) {
    // Three cards and two edges make the five tombstones expected below.
    store->put(boardOf("home", "Home", {placed("a", 0, 0, 1, 1), linkCard("n1", "A"), linkCard("n2", "B")},
                       {edge("e1", "a", "n1"), edge("e2", "n1", "n2")}));
    store->put(boardOf("A", "A", {}));
    store->put(boardOf("B", "B", {}));
    started();
    // Only the first deletion of A fails. B must still be deleted after it, and the failure ends
    // up in the message instead of stopping the clearing.
    store->failures.push_back({"deleteBoard", "A", 1, [] { throw StateError("busy"); }});
    run(controller().clearBoard(true));
    EXPECT_TRUE(open()->nodes.empty());
    EXPECT_EQ(open()->tomb.size(), 5u);
    const std::int64_t t = *open()->tomb.find("a");
    // One shared stamp shows that cards and edges went in a single change, which matches the
    // single undo step.
    for (const auto& [id, stamp] : open()->tomb) EXPECT_EQ(stamp, t) << id;
    EXPECT_EQ(controller().undoCount(), 1u);
    EXPECT_EQ(controller().message(), "A nested board could not be deleted: busy");
    EXPECT_TRUE(store->boards.count("A"));
    EXPECT_FALSE(store->boards.count("B"));
}

TEST_F(Navigation, CanMoveBoard) {
    // The tree as a listing: A and C lie under home, B under A.
    const std::vector<BoardSummary> s{{"home", "Home", "owner", true, std::nullopt, 0},
                                      {"A", "A", "owner", false, "home", 0},
                                      {"B", "B", "owner", false, "A", 0},
                                      {"C", "C", "owner", false, "home", 0}};
    struct Row {
        std::string board, parent;
        bool allowed;
    };
    // Refused in turn: home itself, A into itself, A to the parent it already has, A into its own
    // child B, and a board the listing does not know. A and B may both go under C.
    for (const Row& row : {Row{"home", "A", false}, Row{"A", "A", false}, Row{"A", "home", false},
                           Row{"A", "B", false}, Row{"A", "C", true}, Row{"B", "C", true}, Row{"ghost", "C", false}})
        EXPECT_EQ(OskelController::canMoveBoard(row.board, row.parent, s), row.allowed) << row.board << row.parent;
}

TEST_F(Navigation, MovingABoardMovesItsCard) {
    // A position and colour of its own show that the move carries this very card over and does not
    // put a fresh one on C.
    CardData icon = *linkCard("toB", "B", 300, 200);
    icon.color = "rose";
    store->put(boardOf("home", "Home", {linkCard("toA", "A"), linkCard("toC", "C")}));
    store->put(boardOf("A", "A", {OskelCard(icon)}));
    store->put(boardOf("B", "Beta", {}));
    store->put(boardOf("C", "C", {placed("c1", 0, 0, 1, 1)}));
    started();
    run(controller().moveBoard("B", "C"));
    const OskelCard& moved = *store->at("C")->nodes.find("toB");
    EXPECT_EQ(moved->x, 300);
    EXPECT_EQ(moved->color, "rose");
    EXPECT_FALSE(store->at("A")->nodes.contains("toB"));
    // The tombstone left on A has the same stamp as the card on C, so both sides of the move count
    // as one moment.
    EXPECT_EQ(*store->at("A")->tomb.find("toB"), moved->m);
    EXPECT_EQ(store->reparented.back(), (std::pair<std::string, std::string>{"B", "C"}));
}

TEST_F(Navigation, CreatingBoards) {
    startTree();
    run(controller().createBoard(10, 20));
    ASSERT_EQ(controller().selection().size(), 1u);
    const OskelCard& made = cardOn(controller().selection().ids()[0]);
    EXPECT_EQ(made->boardId, "b_1");
    EXPECT_EQ(made->title, "New board");
    // Creating a board on the open one leaves two undo steps, not one.
    EXPECT_EQ(controller().undoCount(), 2u);
    const OskelBoard under = run(controller().createBoardUnder("home", "Here"));
    EXPECT_TRUE(controller().saved());
    // The link to A, the card made above and the card for the new board. The earlier unsaved card
    // reaches the store along with the new one.
    EXPECT_EQ(store->at("home")->nodes.size(), 3u);
    // C is not the open board, so its card has to be written into the stored C directly.
    const OskelBoard elsewhere = run(controller().createBoardUnder("C", "There"));
    const OskelBoard& c = store->at("C");
    ASSERT_EQ(c->nodes.size(), 1u);
    const OskelCard& card = c->nodes.begin()->second;
    EXPECT_EQ(card->boardId, elsewhere->id);
    EXPECT_EQ(card->x, 60);
    EXPECT_EQ(card->color, "violet");
    EXPECT_EQ(card->title, "There");
    EXPECT_EQ(under->title, "Here");
}

// Refresh and conflicts.

TEST_F(Navigation, RefreshTakesStoredChangesOnlyWhenSaved) {
    store->put(boardOf("home", "Home", {placed("a", 0, 0, 1, 1), placed("b", 0, 0, 1, 1)}));
    started();
    controller().selectAll({"a", "b"});
    controller().addCard(CardKind::note, 0, 0);
    controller().selectAll({"a", "b"});
    // Writes to the store as another device would: card a retitled with stamp `m`, card b removed
    // with a tombstone of the same stamp.
    auto changeStored = [&](const std::string& title, std::int64_t m) {
        BoardData changed = *store->at("home");
        CardData a = **changed.nodes.find("a");
        a.title = title;
        a.m = m;
        changed.nodes.set("a", OskelCard(a));
        changed.nodes.erase("b");
        changed.tomb.set("b", m);
        store->put(OskelBoard(changed));
    };
    changeStored("from elsewhere", 5000);
    // The added note is still unsaved, so the refresh leaves the open board alone and b stays for
    // now.
    run(controller().refresh());
    EXPECT_TRUE(open()->nodes.contains("b"));
    // The save joins what the store took meanwhile instead of writing over it.
    timers->advance(500);
    EXPECT_TRUE(controller().saved());
    EXPECT_EQ(cardOn("a")->title, "from elsewhere");
    EXPECT_FALSE(store->at("home")->nodes.contains("b"));
    changeStored("from elsewhere again", 6000);
    const int before = notifications;
    run(controller().refresh());
    EXPECT_EQ(cardOn("a")->title, "from elsewhere again");
    EXPECT_FALSE(open()->nodes.contains("b"));
    // The card that vanished with the refresh must leave the selection too, or later actions would
    // aim at a card that no longer exists.
    EXPECT_EQ(controller().selection(), (IdSet{"a"}));
    EXPECT_EQ(notifications, before + 1);
    // The clock moves up to the newest stamp it has seen, so the next edit here is not stamped
    // older than the change just taken in.
    EXPECT_GE(controller().clock().last(), 6000);
    // Nothing changed in the store since, so this refresh must not notify again.
    run(controller().refresh());
    EXPECT_EQ(notifications, before + 1);
}

// Another device's change of a note reaches the store while the open board types into the same note
// and the refresh reads it: both changes stay, by paragraph, and a clash waits as a conflict, whichever
// stamp is newer.
TEST_F(Navigation, AnEditMadeWhileARefreshReadsTheBoardJoinsTheStoredChange) {
    struct Case {
        const char* name;
        std::int64_t storedStamp;  // the other device's, against this clock at 2000
        const char* stored;
        std::vector<std::string> onCard;
        std::vector<std::vector<std::string>> conflicts;
    };
    const Case cases[] = {
        {"the stored change newer", 9000, "one\n\ntwo\n\nthree by B", {"one by A", "two", "three by B"}, {}},
        {"the stored change older", 1500, "one\n\ntwo\n\nthree by B", {"one by A", "two", "three by B"}, {}},
        {"the same paragraph", 9000, "one by B\n\ntwo\n\nthree", {"one by B", "two", "three"},
         {{"one by A", "two", "three"}}},
    };
    store->put(homeOfThreeParagraphNotes(std::size(cases)));
    started();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string id = "n" + std::to_string(i);
        // Each case starts 10000 later and the stored stamp shifts by the same amount. In the
        // second case 1500 becomes 11500 against a clock of 12000, so it stays older.
        nowMs = 2000 + 10000 * static_cast<std::int64_t>(i);
        bool changedOnce = false;
        store->before = [&](const std::string& op, const std::string& board) {
            // The flag is set only when home is loaded, as the earlier conditions end the test
            // first. Later loads of home then pass through without a second change.
            if (op != "load" || board != "home" || std::exchange(changedOnce, true)) return;
            BoardData changed = *store->at("home");
            const OskelCard was = *changed.nodes.find(id);
            CardData theirs = *was;
            theirs.body = NoteBody::fromText(c.stored, was.noteBody());
            theirs.m = c.storedStamp + 10000 * static_cast<std::int64_t>(i);
            changed.nodes.set(id, OskelCard(theirs));
            store->put(OskelBoard(changed));
            CardData mine = *cardOn(id);
            mine.body = NoteBody::fromText("one by A\n\ntwo\n\nthree", cardOn(id).noteBody());
            controller().updateCard(OskelCard(mine));
        };
        run(controller().refresh());
        // The hook refers to variables of this round of the loop, so it must be gone before they
        // are.
        store->before = nullptr;
        timers->advance(500);
        expectSavedNote(id, c.onCard, c.conflicts, c.name);
    }
}

TEST_F(Navigation, OverlappingRefreshesRunOnce) {
    started();
    store->before = [&](const std::string& op, const std::string&) {
        // This asks again before the load has read anything, so the running refresh will see the
        // newest board anyway. The inner call must return without a load, or it would call itself
        // without end.
        if (op == "load") run(controller().refresh());
    };
    const int loads = store->count("load");
    run(controller().refresh());
    EXPECT_EQ(store->count("load"), loads + 1);
}

// A refresh asked for while another has read the stored board already is asked again when that
// one ends, so a board that changed meanwhile shows without waiting for the next timer.
TEST_F(Navigation, ARefreshAskedDuringOneThatHasReadTheBoardRunsAfterIt) {
    store->put(boardOf("home", "Home", {linkCard("toA", "A"), placed("x", 0, 0, 10, 10)}));
    store->put(boardOf("A", "Alpha", {}));
    started();
    const auto retitle = [&](const std::string& title, std::int64_t m) {
        BoardData changed = *store->at("home");
        CardData x = **changed.nodes.find("x");
        x.title = title;
        x.m = m;
        changed.nodes.set("x", OskelCard(x));
        store->put(OskelBoard(changed));
    };
    retitle("first", 5000);
    // While the refresh brings the board cards up to date, the board changes again.
    store->before = [&](const std::string& op, const std::string& id) {
        // A is loaded for its board card, after home was read with the title "first". The change
        // made here is therefore one the running refresh has already missed.
        if (op != "load" || id != "A") return;
        store->before = nullptr;
        retitle("second", 6000);
        run(controller().refresh());
    };
    run(controller().refresh());
    EXPECT_EQ(cardOn("x")->title, "second");
}

// The store tells of a change while a refresh waits for a read of the board that began before the
// change: the change still shows once that refresh is over, with no other refresh to come.
TEST_F(Navigation, AStoreChangeToldWhileARefreshReadsTheOlderBoardShows) {
    started();
    auto gate = std::make_shared<Completion>();
    store->loadGates["home"] = gate;
    const int loads = store->count("load", "home");
    QCoro::Task<void> reading = controller().refresh();
    // The refresh runs up to its load as soon as it is called, so the read is under way before the
    // store changes.
    ASSERT_EQ(store->count("load", "home"), loads + 1);
    CardData theirs = *placed("x", 40, 40, 100, 80);
    theirs.m = 5000;
    theirs.by = "dev_b";
    store->put(boardOf("home", "Home", {OskelCard(theirs)}));
    // This has to finish while the gate is still shut: the change is noted for later, not waited
    // out, or the test would hang here.
    run(controller().storeChanged());
    gate->finish();
    run(std::move(reading));
    EXPECT_TRUE(open()->nodes.contains("x"));
}

TEST_F(Navigation, PeriodicRefreshKeepsOneTimer) {
    started();
    controller().setRefreshing(true);
    controller().setRefreshing(true);
    EXPECT_EQ(timers->live(), 1);
    const int loads = store->count("load");
    timers->advance(16000);
    // Two loads in 16 seconds come from one timer; a second timer would add loads of its own.
    EXPECT_EQ(store->count("load"), loads + 2);
    controller().setRefreshing(false);
    EXPECT_EQ(timers->live(), 0);
}

TEST_F(Navigation, ConflictsAreSettledByCopyOrChoice) {
    store->put(boardOf("home", "Home", {placed("k", 100, 40, 10, 10)}));
    started();
    CardData other = *placed("k", 100, 40, 10, 10);
    other.title = "Other";
    const auto first = std::make_shared<const CardConflict>(CardConflict{cardOn("k"), OskelCard(other)});
    // Equal in content to the first but a separate object, so settling one must remove just that
    // one from the list.
    const auto second = std::make_shared<const CardConflict>(CardConflict{cardOn("k"), OskelCard(other)});
    // Conflicts reach the list only through a refresh; settle two that a test puts there the same way.
    std::vector<PendingConflict>& list = const_cast<std::vector<PendingConflict>&>(controller().conflicts());
    list = {first, second};
    controller().keepConflictCopy(first);
    ASSERT_EQ(controller().conflicts().size(), 1u);
    EXPECT_EQ(controller().conflicts()[0], second);
    ASSERT_EQ(open()->nodes.size(), 2u);
    for (const auto& [id, card] : open()->nodes) {
        if (id == "k") continue;
        EXPECT_EQ(card->x, 130);
        EXPECT_EQ(card->y, 70);
        EXPECT_EQ(card->title, "Other (copy)");
    }
    controller().resolveConflict(second, OskelCard(other));
    EXPECT_TRUE(controller().conflicts().empty());
    EXPECT_EQ(cardOn("k")->title, "Other");
    // The chosen version gets a fresh stamp, as any edit does, and does not keep the one it came
    // with.
    EXPECT_EQ(cardOn("k")->m, open()->updatedAt);
    EXPECT_EQ(controller().undoCount(), 2u);
}

// The dialog's copy of the other version stands 30 below and right of it, never exactly on another
// card: it steps on by 30 past each card that stands where it would.
TEST_F(Navigation, AKeptConflictCopyNeverLandsExactlyOnACard) {
    struct Case {
        std::vector<std::pair<double, double>> taken;
        double x, y;
    };
    const std::vector<Case> cases = {
        {{}, 130, 70},
        {{{130, 70}}, 160, 100},
        {{{130, 70}, {160, 100}}, 190, 130},
        // Touching or overlapping is fine: only a card exactly there hides the copy.
        {{{131, 70}}, 130, 70},
    };
    started();
    for (const Case& c : cases) {
        std::vector<OskelCard> cards = {placed("k", 100, 40, 10, 10)};
        for (std::size_t i = 0; i < c.taken.size(); ++i)
            cards.push_back(placed(std::string("t").append(std::to_string(i)), c.taken[i].first, c.taken[i].second, 10, 10));
        store->put(boardOf("home", "Home", cards));
        // Home is open already; the second argument makes the controller read it anew, so this
        // case's cards replace the last one's.
        run(controller().openBoard("home", true));
        CardData other = *placed("k", 100, 40, 10, 10);
        other.title = "Other";
        const auto conflict = std::make_shared<const CardConflict>(CardConflict{cardOn("k"), OskelCard(other)});
        const_cast<std::vector<PendingConflict>&>(controller().conflicts()) = {conflict};
        controller().keepConflictCopy(conflict);
        std::vector<OskelCard> copies;
        for (const auto& [id, card] : open()->nodes)
            if (card->title == "Other (copy)") copies.push_back(card);
        ASSERT_EQ(copies.size(), 1u) << c.taken.size();
        EXPECT_EQ(copies[0]->x, c.x) << c.taken.size();
        EXPECT_EQ(copies[0]->y, c.y) << c.taken.size();
        // Saves the copy now. Left unsaved, it would be written into the next case's home and
        // could stand where that case expects a free place.
        run(controller().flush());
    }
}

// A nested board renamed elsewhere (another device, through a pass) changes no stamp of the open
// board: its card still takes the new title and count in the same refresh.
TEST_F(Navigation, ABoardCardFollowsItsBoardRenamedElsewhereInTheSameRefresh) {
    startTree();
    run(controller().openBoard("A"));
    ASSERT_EQ(cardOn("toB")->title, "Beta");
    BoardData renamed = *store->at("B");
    renamed.title = "Beta renamed";
    renamed.titleM = 9000;
    // With x already on B this makes two cards, the count expected on the card in A.
    renamed.nodes.set("y", placed("y", 20, 20, 10, 10));
    store->put(OskelBoard(renamed));
    run(controller().refresh());
    EXPECT_EQ(cardOn("toB")->title, "Beta renamed");
    EXPECT_EQ(cardOn("toB")->count, 2);
    EXPECT_EQ(cardOn("toB")->m, 0);
    EXPECT_TRUE(controller().saved());
}

}  // namespace
}  // namespace oskel::testing
