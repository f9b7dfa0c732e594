/*
 * Exercises the operations that carry cards across a board boundary: moving a card into another
 * board through its board card, turning a nested board into a frame on its parent, and turning a
 * frame into a nested board. Each fixture fills a fake store, starts the controller on it and then
 * runs one operation as a task. Plain tests pin down exact positions, sizes and leftovers. The
 * parameterized suites repeat the operation with one stage disturbed through the store's failures,
 * roles or hooks, and check the error text, the busy flag and which board holds the cards. Across
 * those rows the cards stay on at least one board, because the destination is written and checked
 * before the source lets go of them.
 */
#include "controller_fixture.hpp"

namespace oskel::testing {
namespace {

class TwoBoards : public ControllerFixture {
protected:
    /// Home holds frame "f" (carrying "a" and "b", joined by "ab", and "a" to the outside "o" by "ao"),
    /// and the board card "icon" for board "dest".
    void startMove(std::vector<OskelCard> destCards = {}) {
        CardData media = *placed("b", 150, 150, 50, 50, CardKind::media, "f");
        media.blobId = "asset1";
        store->put(boardOf("home", "Home",
                           {placed("f", 100, 100, 200, 200, CardKind::frame), placed("a", 110, 160, 50, 50, CardKind::note, "f"),
                            OskelCard(media), placed("o", 600, 600, 50, 50), linkCard("icon", "dest", 900, 900)},
                           {edge("ab", "a", "b"), edge("ao", "a", "o")}));
        store->put(boardOf("dest", "Dest", std::move(destCards)));
        started();
    }

    /// Whether the id is on the stored or the open version of a board.
    bool onBoard(const std::string& board, const std::string& id) {
        // The count check comes first so that an id with no stored board, such as a new board that
        // was not created, gives false instead of reaching at().
        if (store->boards.count(board) && store->at(board)->nodes.contains(id)) return true;
        return controller().board() && open()->id == board && open()->nodes.contains(id);
    }

    // Runs the task to its end and returns the StateError text, or an empty string when nothing
    // was thrown, so a row that fails to provoke its error shows up as a message mismatch. Other
    // exception types pass through and fail the test. The task is taken by value and moved on
    // because a QCoro task cannot be copied.
    std::string failureOf(QCoro::Task<void> task) {
        try {
            run(std::move(task));
        } catch (const StateError& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(TwoBoards, MovingAFrameCarriesItsCardsConnectorAndMedia) {
    startMove();
    run(controller().moveCardIntoBoard("f", "icon"));
    const OskelBoard& dest = store->at("dest");
    const OskelCard& f = *dest->nodes.find("f");
    // The frame's corner goes from 100,100 to 60,60, a shift of -40,-40. Its cards get the same
    // shift, so "a" goes from x 110 to x 70 and keeps its place inside the frame.
    EXPECT_EQ(f->x, 60);
    EXPECT_EQ(f->y, 60);
    EXPECT_EQ(f->z, 0);
    // The moved frame is at top level on the destination, while "a" below still names "f" as its
    // parent, because parent and child travelled together.
    EXPECT_FALSE(f->parent.has_value());
    EXPECT_EQ((*dest->nodes.find("a"))->x, 70);
    EXPECT_EQ((*dest->nodes.find("a"))->parent, "f");
    // Stacking is numbered afresh on the empty destination, frame first: 0 for "f", then 1 for "a"
    // and 2 for "b".
    EXPECT_EQ((*dest->nodes.find("a"))->z, 1);
    EXPECT_EQ((*dest->nodes.find("b"))->z, 2);
    // The media card must refer to a copy of its blob made for the destination, not to the source
    // board's blob. Only "b" has one, hence the single copyBlobToBoard call expected below.
    EXPECT_EQ((*dest->nodes.find("b"))->blobId, "asset1_copy");
    EXPECT_TRUE(dest->edges.contains("ab"));
    // "ao" joins a moved card to one that stays, so it fits on neither board: it is not carried
    // over, and it is removed from the source as well.
    EXPECT_FALSE(dest->edges.contains("ao"));
    for (const std::string id : {"f", "a", "b", "ab", "ao"}) {
        EXPECT_FALSE(open()->nodes.contains(id) || open()->edges.contains(id)) << id;
        // Removal has to leave a tomb entry for each id, not just a missing card. That includes
        // "ao", which was dropped rather than moved.
        EXPECT_TRUE(open()->tomb.contains(id)) << id;
    }
    EXPECT_TRUE(store->at("home")->tomb.contains("ao"));
    EXPECT_TRUE(controller().saved());
    EXPECT_FALSE(controller().busy());
    // No undo step may remain, since undoing on the source alone would bring back cards that now
    // live on the destination too.
    EXPECT_FALSE(controller().canUndo());
    EXPECT_EQ(store->count("copyBlobToBoard"), 1);
    // The board card's count is brought up to date with the destination, which now holds "f", "a"
    // and "b".
    EXPECT_EQ(cardOn("icon")->count, 3);
}

TEST_F(TwoBoards, PlacementStepsBelowObstacles) {
    startMove({placed("d1", 40, 40, 200, 100)});
    run(controller().moveCardIntoBoard("o", "icon"));
    const OskelCard& moved = *store->at("dest")->nodes.find("o");
    EXPECT_EQ(moved->x, 60);
    // The usual spot 60,60 lies on "d1", which covers y 40 to 140. The card keeps x 60 and drops
    // to 24 below that edge: 40 + 100 + 24 = 164.
    EXPECT_EQ(moved->y, 164);
    EXPECT_EQ(moved->order, 1);
}

TEST_F(TwoBoards, DropChecks) {
    startMove();
    const std::vector<BoardSummary> summaries = run(store->summaries());
    EXPECT_TRUE(controller().canDropOnBoardCard("f", "icon", summaries));
    // Refused in turn: a board card dropped on itself, a target that is a note and not a board
    // card, and a destination whose role is only "view".
    EXPECT_FALSE(controller().canDropOnBoardCard("icon", "icon", summaries));
    EXPECT_FALSE(controller().canDropOnBoardCard("f", "a", summaries));
    store->roles["dest"] = "view";
    EXPECT_FALSE(controller().canDropOnBoardCard("f", "icon", run(store->summaries())));
    // Without summaries the role is unknown and the drop is allowed at this point. The move itself
    // still checks, as the "refused" row below shows.
    EXPECT_TRUE(controller().canDropOnBoardCard("f", "icon", std::nullopt));
}

/// One row per stage of the move: how to provoke it, its message, and where the moved card ends up.
struct MoveRow {
    std::string name;
    std::function<void(TwoBoards&, FakeStore&, OskelController&)> arrange;
    std::string message;
    bool onSource;
    bool onDestination;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const MoveRow& row, std::ostream* out) { *out << row.name; }

class MoveStages : public TwoBoards, public ::testing::WithParamInterface<MoveRow> {};

TEST_P(MoveStages, EveryFailureKeepsTheCardsAndNamesTheStage) {
    startMove();
    const MoveRow& row = GetParam();
    // Arranged after startMove() so that hooks and failures hit the move and not the loads and
    // saves of start-up.
    row.arrange(*this, *store, controller());
    EXPECT_EQ(failureOf(controller().moveCardIntoBoard("f", "icon")), row.message);
    EXPECT_FALSE(controller().busy());
    for (const std::string id : {"f", "a", "b"}) {
        EXPECT_EQ(onBoard("home", id), row.onSource) << id;
        EXPECT_EQ(onBoard("dest", id), row.onDestination) << id;
        // Does not depend on the row's flags: even a row that expected false on both boards would
        // fail here, because a card must never vanish from both.
        EXPECT_TRUE(onBoard("home", id) || onBoard("dest", id)) << id;
    }
}

// Gives a copy of the board without one card, for storeAs hooks that play a store losing a card on
// save. The nodes are copied before the erase, so the board passed in stays as it was. Connectors
// are not touched, even those that end at the erased card.
OskelBoard dropping(const OskelBoard& board, const std::string& id) {
    BoardChanges changes;
    changes.nodes = board->nodes;
    changes.nodes->erase(id);
    return board.copyWith(changes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MoveStages,
    ::testing::Values(
        MoveRow{"unsaved",
                [](TwoBoards&, FakeStore& s, OskelController& c) {
                    // Both steps are needed: the new note leaves the source with something to
                    // save, and the failing save keeps it unsaved when the move asks for a clean
                    // board.
                    c.addCard(CardKind::note, 0, 0);
                    s.failures.push_back({"save", "home"});
                },
                "Save the source board before moving a card.", true, false},
        MoveRow{"refused", [](TwoBoards&, FakeStore& s, OskelController&) { s.roles["dest"] = "comment"; },
                "This board cannot receive that card.", true, false},
        MoveRow{"changed while loading",
                [](TwoBoards&, FakeStore& s, OskelController& c) {
                    // The hook runs inside the move, while it waits for the destination, and
                    // deletes the very board card the move is aimed at. The move has to compare
                    // the source again after loading instead of trusting what it read at the
                    // start.
                    s.before = [&c](const std::string& op, const std::string& id) {
                        if (op == "load" && id == "dest") {
                            c.select("icon");
                            c.deleteSelection();
                        }
                    };
                },
                "The source changed while preparing the move.", true, false},
        MoveRow{"destination kept its old version",
                [](TwoBoards&, FakeStore& s, OskelController&) {
                    // Answers a save of "dest" with the version already stored, so the save
                    // appears to work but none of the moved cards are in it. The move must check
                    // the stored result before it removes anything from the source.
                    s.storeAs = [&s](const OskelBoard& b) { return b->id == "dest" ? s.at("dest") : b; };
                },
                "The destination did not retain every moved card.", true, false},
        MoveRow{"source edited after the destination was written",
                [](TwoBoards&, FakeStore& s, OskelController& c) {
                    // The edit to "a" arrives as the destination is being saved, too late to be
                    // part of the copy. Removing the source card now would lose the new title, so
                    // both boards keep the cards.
                    s.before = [&c](const std::string& op, const std::string& id) {
                        if (op == "save" && id == "dest") {
                            CardData d = *c.currentCard("a");
                            d.title = "edited";
                            c.updateCard(OskelCard(d));
                        }
                    };
                },
                "The source changed. A copy is saved in the destination; the source card was kept.", true, true},
        MoveRow{"source save brought a card back",
                [](TwoBoards&, FakeStore& s, OskelController&) {
                    s.storeAs = [&s](const OskelBoard& b) {
                        // Saves of "home" that still hold "f" pass unchanged. Only the save made
                        // after the removal is altered: it gets all three cards back from the
                        // version stored until then, as if a newer edit had won.
                        if (b->id != "home" || b->nodes.contains("f")) return b;
                        BoardChanges changes;
                        changes.nodes = b->nodes;
                        changes.nodes->set("f", *s.at("home")->nodes.find("f"));
                        changes.nodes->set("a", *s.at("home")->nodes.find("a"));
                        changes.nodes->set("b", *s.at("home")->nodes.find("b"));
                        return b.copyWith(changes);
                    };
                },
                "A newer source edit prevented removal. The destination copy was kept.", true, true}),
    [](const ::testing::TestParamInfo<MoveRow>& info) { return "Stage" + std::to_string(info.index); });

TEST_F(TwoBoards, StoreFailuresArePassedOnWithNothingLost) {
    for (const std::string op : {"copyBlobToBoard", "load"}) {
        SCOPED_TRACE(op);
        // Each round gets its own store and controller, so neither a used failure nor a half-done
        // move carries over. The fixture's controller() is not used here, as it does not work on
        // this store.
        store = std::make_shared<FakeStore>();
        ControllerEnvironment environment{[] { return std::int64_t(1); }, random, timers};
        auto local = std::make_unique<OskelController>(store, environment);
        CardData media = *placed("m", 0, 0, 10, 10, CardKind::media);
        media.blobId = "x";
        store->put(boardOf("home", "Home", {OskelCard(media), linkCard("icon", "dest")}));
        store->put(boardOf("dest", "Dest", {}));
        run(local->initialize());
        const std::string id = op == "load" ? "dest" : "*";
        // One more than the calls counted so far selects the next matching call, so loads already
        // done by initialize() do not use up the failure and it strikes within the move.
        store->failures.push_back({op, id, store->count(op, id) + 1, [] { throw StateError("medium gone"); }});
        EXPECT_THROW(run(local->moveCardIntoBoard("m", "icon")), StateError);
        EXPECT_FALSE(local->busy());
        EXPECT_TRUE(store->at("home")->nodes.contains("m"));
    }
}

TEST_F(TwoBoards, ASecondMoveWhileOneRunsDoesNothing) {
    startMove();
    bool inner = false;
    store->before = [&](const std::string& op, const std::string&) {
        // The flag lets the hook act once. Without it, a further summaries call made from inside
        // the hook would start the nested calls again.
        if (op == "summaries" && !inner) {
            inner = true;
            EXPECT_TRUE(controller().busy());
            const std::size_t undo = controller().undoCount();
            // The outer move is suspended in the store at this point, so undo, a second move and a
            // refresh are all tried while the controller is busy. Each must return without effect,
            // and without waiting for the outer move, which cannot go on until the hook returns.
            controller().undo();
            EXPECT_EQ(controller().undoCount(), undo);
            run(controller().moveCardIntoBoard("o", "icon"));
            run(controller().refresh());
        }
    };
    run(controller().moveCardIntoBoard("f", "icon"));
    EXPECT_FALSE(store->at("dest")->nodes.contains("o"));
    EXPECT_TRUE(store->at("dest")->nodes.contains("f"));
}

// A refresh asked for while a move runs is asked again when the move ends: the source board that
// changed in the store meanwhile shows at once.
TEST_F(TwoBoards, ARefreshDeclinedDuringAMoveRunsWhenItEnds) {
    startMove();
    store->before = [&](const std::string& op, const std::string& id) {
        // After the source is saved, the move's last step reads the destination for its card's count.
        if (op != "load" || id != "dest" || store->count("save", "home") == 0) return;
        store->before = nullptr;
        BoardData changed = *store->at("home");
        CardData o = **changed.nodes.find("o");
        o.title = "changed elsewhere";
        o.m = 9000;
        changed.nodes.set("o", OskelCard(o));
        // Written straight to the store, behind the controller's back, so the open board can show
        // the new title only by reading the store again.
        store->put(OskelBoard(changed));
        run(controller().refresh());
    };
    run(controller().moveCardIntoBoard("a", "icon"));
    EXPECT_EQ(cardOn("o")->title, "changed elsewhere");
}

// Nested board into a frame.

class BoardToFrame : public TwoBoards {
protected:
    // Opens "src" last, so the source is the open board and its parent "home" is only in the
    // store. This is the reverse of the card move, where the source stays open and the destination
    // is loaded.
    void startInside(std::vector<OskelCard> inner = {placed("c", 500, 500, 200, 100)}) {
        store->put(boardOf("home", "Home", {linkCard("icon", "src", 40, 40), placed("h", 0, 0, 10, 10)}));
        store->put(boardOf("src", "Inner", std::move(inner)));
        started();
        run(controller().openBoard("src"));
    }
};

TEST_F(BoardToFrame, OneCardBecomesAFrameOfTheWorkedSize) {
    startInside();
    const std::optional<std::string> frame = run(controller().convertBoardToContainer(1000));
    // The board card itself turns into the frame and keeps its id, so whatever refers to "icon" on
    // the parent still finds it.
    ASSERT_EQ(frame, "icon");
    EXPECT_EQ(open()->id, "home");
    const OskelCard& f = cardOn("icon");
    EXPECT_EQ(f->kind, CardKind::frame);
    // The frame wraps the contents with 24 at the left, right and bottom and 52 at the top: 24 +
    // 200 + 24 = 248 wide and 52 + 100 + 24 = 176 high. The card's offsets below follow from the
    // same margins.
    EXPECT_EQ(f->w, 248);
    EXPECT_EQ(f->h, 176);
    EXPECT_EQ(f->title, "Inner");
    EXPECT_EQ(cardOn("c")->x, f->x + 24);
    EXPECT_EQ(cardOn("c")->y, f->y + 52);
    EXPECT_EQ(cardOn("c")->parent, "icon");
    EXPECT_EQ(cardOn("c")->z, 1);
    // The emptied source board is deleted, so the crumbs and the way back must not lead to it any
    // more.
    EXPECT_FALSE(store->boards.count("src"));
    EXPECT_EQ(controller().selection(), (IdSet{"icon"}));
    EXPECT_EQ(controller().crumbs(), (std::vector<BoardCrumb>{{"home", "Home"}}));
    EXPECT_FALSE(controller().canGoBack());
    EXPECT_FALSE(controller().busy());
}

TEST_F(BoardToFrame, EmptyBoardBecomesTheSmallestFrame) {
    startInside({});
    run(controller().convertBoardToContainer(1000));
    // With no cards to measure, the size falls back to a minimum of 110 by 90.
    EXPECT_EQ(cardOn("icon")->w, 110);
    EXPECT_EQ(cardOn("icon")->h, 90);
}

TEST_F(BoardToFrame, RefusedDeleteStillConvertsWithAMessage) {
    startInside();
    // By the time the delete fails the cards are already on the parent, so the conversion counts
    // as done. The error becomes a passing message that carries its text, and no exception reaches
    // the caller.
    store->failures.push_back({"deleteBoard", "*", 1, [] { throw StateError("locked"); }});
    run(controller().convertBoardToContainer(1000));
    EXPECT_EQ(controller().message(), "Converted, but the empty source board could not be removed: locked");
    timers->advance(3000);
    EXPECT_FALSE(controller().message().has_value());
}

// One row per stage of the conversion. The message is compared with the text of a thrown
// StateError, and the flags tell where a card with the id "c" is found afterwards.
struct FrameRow {
    std::string name;
    std::function<void(FakeStore&, OskelController&)> arrange;
    std::string message;
    bool onSource;
    bool onParent;
};

void PrintTo(const FrameRow& row, std::ostream* out) { *out << row.name; }

class BoardToFrameStages : public BoardToFrame, public ::testing::WithParamInterface<FrameRow> {};

TEST_P(BoardToFrameStages, EveryFailureKeepsTheCardsAndNamesTheStage) {
    startInside();
    const FrameRow& row = GetParam();
    row.arrange(*store, controller());
    std::string message;
    try {
        run(controller().convertBoardToContainer(1000));
    } catch (const StateError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, row.message);
    EXPECT_FALSE(controller().busy());
    EXPECT_EQ(onBoard("src", "c"), row.onSource);
    EXPECT_EQ(onBoard("home", "c"), row.onParent);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BoardToFrameStages,
    ::testing::Values(
        FrameRow{"unsaved",
                 [](FakeStore& s, OskelController& c) {
                     c.addCard(CardKind::note, 0, 0);
                     s.failures.push_back({"save", "src"});
                 },
                 "Save the board before converting it.", true, false},
        FrameRow{"not owned", [](FakeStore& s, OskelController&) { s.roles["src"] = "edit"; },
                 "This board needs an editable parent and must be owned by you.", true, false},
        FrameRow{"parent view only", [](FakeStore& s, OskelController&) { s.roles["home"] = "view"; },
                 "This board needs an editable parent and must be owned by you.", true, false},
        FrameRow{"another board opened",
                 [](FakeStore& s, OskelController& c) {
                     s.before = [&c](const std::string& op, const std::string& id) {
                         // The test for "src" being open makes the hook act once: after "other"
                         // has been opened, a later load of "home" passes through. The conversion
                         // must notice that its source is no longer the open board and stop before
                         // writing.
                         if (op == "load" && id == "home" && c.board() && (*c.board())->id == "src")
                             run(c.openBoard("other"));
                     };
                     s.put(boardOf("other", "Other", {}));
                 },
                 "The open board changed while preparing conversion.", true, false},
        FrameRow{"two icons",
                 [](FakeStore& s, OskelController&) {
                     BoardData d = *s.at("home");
                     d.nodes.set("icon2", linkCard("icon2", "src"));
                     s.put(OskelBoard(d));
                 },
                 "The parent must contain one icon for this board.", true, false},
        FrameRow{"id clash",
                 [](FakeStore& s, OskelController&) {
                     BoardData d = *s.at("home");
                     // The parent has its own "c" from the start, which is why the row expects the
                     // id on both boards although nothing was moved. Writing the contents would
                     // have replaced that unrelated card.
                     d.nodes.set("c", placed("c", 0, 0, 5, 5));
                     s.put(OskelBoard(d));
                 },
                 "The parent already contains a card or connector with the same identity.", true, true},
        FrameRow{"parent dropped a card",
                 [](FakeStore& s, OskelController&) {
                     s.storeAs = [](const OskelBoard& b) { return b->id == "home" ? dropping(b, "c") : b; };
                 },
                 "The parent did not retain every card. The source board was kept.", true, false},
        FrameRow{"source edited after the parent was written",
                 [](FakeStore& s, OskelController& c) {
                     s.before = [&c](const std::string& op, const std::string& id) {
                         // The edit goes in only while "src" is still open, because currentCard
                         // and updateCard work on the open board. It falls between the copy being
                         // made and the source being emptied.
                         if (op == "save" && id == "home" && c.board() && (*c.board())->id == "src") {
                             CardData d = *c.currentCard("c");
                             d.title = "edited";
                             c.updateCard(OskelCard(d));
                         }
                     };
                 },
                 "The source changed. It was kept; a copy is saved in the parent.", true, true},
        FrameRow{"source save brought a card back",
                 [](FakeStore& s, OskelController&) {
                     s.storeAs = [&s](const OskelBoard& b) {
                         // Touches only the save that empties the source, and restores "c" from
                         // the version still in the store.
                         if (b->id != "src" || b->nodes.contains("c")) return b;
                         BoardData d = *b;
                         d.nodes.set("c", *s.at("src")->nodes.find("c"));
                         return OskelBoard(d);
                     };
                 },
                 "A newer source edit prevented removal. The destination copy was kept.", true, true},
        FrameRow{"emptied source did not stay empty",
                 [](FakeStore& s, OskelController&) {
                     int loads = 0;
                     s.before = [&s, loads](const std::string& op, const std::string& id) mutable {
                         // The board id is tested before the counter is raised, so only loads of
                         // "src" count, and only those after the conversion began. The card "late"
                         // is put in at the first one, so the board must not be deleted. "c"
                         // itself has left the source by then, hence false and true.
                         if (op == "load" && id == "src" && ++loads == 1) {
                             BoardData d = *s.at("src");
                             d.nodes.set("late", placed("late", 0, 0, 5, 5));
                             s.put(OskelBoard(d));
                         }
                     };
                 },
                 "A newer edit kept the source board. The parent copy is safe.", false, true}),
    [](const ::testing::TestParamInfo<FrameRow>& info) { return "Stage" + std::to_string(info.index); });

// Frame into a nested board.

class FrameToBoard : public TwoBoards {
protected:
    // The two notes lie well away from the frame's corner at 10,10, so the tests can tell whether
    // positions are measured from the frame or from its contents. "ab" stays within the frame and
    // "ax" crosses its border.
    void startFrame(std::string title = "Plans ") {
        CardData frame = *placed("f", 10, 10, 600, 600, CardKind::frame);
        frame.title = std::move(title);
        store->put(boardOf("home", "Home",
                           {OskelCard(frame), placed("a", 300, 500, 50, 50, CardKind::note, "f"),
                            placed("b", 400, 520, 50, 50, CardKind::note, "f"), placed("out", 900, 900, 10, 10)},
                           {edge("ab", "a", "b"), edge("ax", "a", "out")}));
        started();
    }
};

TEST_F(FrameToBoard, ContentsMoveToANewBoardAtSixtySixty) {
    startFrame();
    // Goes through the selection, as opposed to the other tests here, which call
    // convertContainerToBoard directly.
    controller().select("f");
    run(controller().convertSelection(CardKind::board));
    const OskelCard& icon = cardOn("f");
    EXPECT_EQ(icon->kind, CardKind::board);
    // The trailing space is kept on both the card and the new board. Only a title that is blank
    // throughout is replaced, as the next test shows.
    EXPECT_EQ(icon->title, "Plans ");
    EXPECT_EQ(icon->w, 112);
    EXPECT_EQ(icon->count, 2);
    EXPECT_EQ(icon->z, 1);
    ASSERT_TRUE(icon->boardId.has_value());
    const OskelBoard& inner = store->at(*icon->boardId);
    EXPECT_EQ(inner->title, "Plans ");
    // The contents are shifted as a group so that their top left, x 300 and y 500, lands on 60,60.
    // The shift of -240,-440 takes "b" from 400,520 to 160,80.
    EXPECT_EQ((*inner->nodes.find("a"))->x, 60);
    EXPECT_EQ((*inner->nodes.find("a"))->y, 60);
    EXPECT_EQ((*inner->nodes.find("b"))->x, 160);
    EXPECT_EQ((*inner->nodes.find("b"))->y, 80);
    // The frame does not travel with its cards, so a parent id left on them would name a card the
    // new board does not have.
    EXPECT_FALSE((*inner->nodes.find("a"))->parent.has_value());
    EXPECT_TRUE(inner->edges.contains("ab"));
    EXPECT_FALSE(inner->edges.contains("ax"));
    EXPECT_TRUE(open()->tomb.contains("ax"));
    EXPECT_FALSE(open()->nodes.contains("a"));
    EXPECT_EQ(store->createdUnder.back(), "home");
}

TEST_F(FrameToBoard, BlankTitleGivesNewBoard) {
    startFrame("  ");
    run(controller().convertContainerToBoard("f"));
    EXPECT_EQ(cardOn("f")->title, "New board");
}

struct ContainerRow {
    std::string name;
    std::function<void(FakeStore&, OskelController&)> arrange;
    std::string message;
    bool onSource;
    bool onNewBoard;
};

void PrintTo(const ContainerRow& row, std::ostream* out) { *out << row.name; }

class FrameToBoardStages : public FrameToBoard, public ::testing::WithParamInterface<ContainerRow> {};

TEST_P(FrameToBoardStages, EveryFailureKeepsTheCardsAndNamesTheStage) {
    startFrame();
    const ContainerRow& row = GetParam();
    row.arrange(*store, controller());
    std::string message;
    try {
        run(controller().convertContainerToBoard("f"));
    } catch (const StateError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, row.message);
    EXPECT_FALSE(controller().busy());
    EXPECT_EQ(onBoard("home", "a"), row.onSource);
    // "b_1" is the id the new board gets in the fake store. Rows that fail before it is created
    // still work, because onBoard gives false for a board that does not exist.
    EXPECT_EQ(onBoard("b_1", "a"), row.onNewBoard);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameToBoardStages,
    ::testing::Values(
        ContainerRow{"unsaved",
                     [](FakeStore& s, OskelController& c) {
                         c.addCard(CardKind::note, 0, 0);
                         s.failures.push_back({"save", "home"});
                     },
                     "Save the source board before converting a container.", true, false},
        ContainerRow{"contained board cannot move",
                     [](FakeStore& s, OskelController& c) {
                         // "up" (the home board here) holds the source's board card: it lies above the source.
                         s.put(boardOf("up", "Up", {linkCard("toHome", "home")}));
                         s.homeId = "up";
                         CardData nb = *linkCard("nb", "up");
                         // Being inside the frame, this board card would have to move along with
                         // the notes. The whole conversion is refused, so "a" stays too and no
                         // part of the contents is moved alone.
                         nb.parent = "f";
                         c.updateCard(OskelCard(nb));
                     },
                     "A contained board cannot be moved here.", true, false},
        ContainerRow{"new board dropped a card",
                     [](FakeStore& s, OskelController&) {
                         s.storeAs = [](const OskelBoard& b) { return b->id == "b_1" ? dropping(b, "a") : b; };
                     },
                     "The new board did not retain every contained card.", true, false},
        ContainerRow{"container changed",
                     [](FakeStore& s, OskelController& c) {
                         s.before = [&c](const std::string& op, const std::string& id) {
                             if (op == "save" && id == "b_1") {
                                 CardData d = *c.currentCard("out");
                                 // No copied card is edited here; instead "out" joins the frame
                                 // while the new board is being saved. The check after the save
                                 // must therefore compare which cards the frame contains, or "out"
                                 // would be left with a parent that is no longer a frame.
                                 d.parent = "f";
                                 c.updateCard(OskelCard(d));
                             }
                         };
                     },
                     "The container changed. Its source was kept; a copy is saved in the new board.", true, true},
        ContainerRow{"source save brought a card back",
                     [](FakeStore& s, OskelController&) {
                         s.storeAs = [&s](const OskelBoard& b) {
                             // Lets saves that still hold "a" through and alters only the one made
                             // after the contents were removed, so the copy on the new board is
                             // already complete.
                             if (b->id != "home" || b->nodes.contains("a")) return b;
                             BoardData d = *b;
                             d.nodes.set("a", *s.at("home")->nodes.find("a"));
                             return OskelBoard(d);
                         };
                     },
                     "A newer source edit prevented removal. The destination copy was kept.", true, true}),
    [](const ::testing::TestParamInfo<ContainerRow>& info) { return "Stage" + std::to_string(info.index); });

}  // namespace
}  // namespace oskel::testing
