/*
 * Runs card and connector edits through the controller and checks the open board that results. A
 * test seeds the home board or takes the store's own, starts the controller, makes its edits and
 * reads back cards, selection and undo count, so that many tests pin both the new values and the
 * undo steps they cost. Seeding has to come before the start, and startWith keeps that order. The
 * last test sends a table of edits through undo and redo and compares a text form of the board.
 */
#include "controller_fixture.hpp"
#include <QRectF>

namespace oskel::testing {
namespace {

class CardEdits : public ControllerFixture {
protected:
    /// Starts on a home board holding the given cards and connectors.
    void startWith(std::vector<OskelCard> cards, std::vector<OskelEdge> edges = {}) {
        // Boards are keyed by id, so this replaces the home board the store was built with, and it
        // must do so before the controller loads it.
        store->put(boardOf("home", "Home", std::move(cards), std::move(edges)));
        started();
    }
    std::string added(CardKind kind, double x = 0, double y = 0) {
        // The id is read from the selection below, which works because addCard leaves the new card
        // selected.
        controller().addCard(kind, x, y);
        return controller().selection().ids()[0];
    }
};

TEST_F(CardEdits, NewCardsTakeTheirKindsDefaultsAndThePalette) {
    started();
    const std::string first = added(CardKind::note, 5, 6);
    EXPECT_EQ(cardOn(first)->color, "violet");
    EXPECT_EQ(cardOn(first)->z, 1);
    EXPECT_EQ(cardOn(first)->order, 0);
    EXPECT_EQ(cardOn(first)->w, 260);
    EXPECT_EQ(cardOn(first)->title, "Untitled note");
    EXPECT_TRUE(cardOn(first)->body.has_value());
    // The note and these shapes make seven cards ahead of the frame, which takes violet again like
    // the first card.
    for (int i = 0; i < 6; ++i) added(CardKind::shape);
    const std::string frame = added(CardKind::frame);
    EXPECT_EQ(cardOn(frame)->color, "violet");
    EXPECT_EQ(cardOn(frame)->z, 0);
    const std::string task = added(CardKind::task);
    ASSERT_EQ(cardOn(task)->items.size(), 2u);
    EXPECT_EQ(cardOn(task)->items[0].text, "A small first step");
    EXPECT_EQ(cardOn(task)->items[1].text, "Make it yours");
    EXPECT_FALSE(cardOn(task)->items[0].done || cardOn(task)->items[1].done);
    EXPECT_EQ(cardOn(task)->m, open()->updatedAt);
    EXPECT_EQ(controller().undoCount(), 9u);
}

TEST_F(CardEdits, ResizeKeepsMinimumsAndNeverResizesBoardCards) {
    startWith({placed("a", 0, 0, 150, 100), linkCard("b", "x")});
    // The arguments are changes, not sizes: 150 - 100 = 50 and 100 - 100 = 0 fall below the
    // minimums and stop at 110 and 90.
    controller().resizeCard("a", -100, -100);
    EXPECT_EQ(cardOn("a")->w, 110);
    EXPECT_EQ(cardOn("a")->h, 90);
    // A board card keeps its 112 by 112, and the refused call adds no undo step to the one from
    // resizing a.
    controller().resizeCard("b", 50, 50);
    EXPECT_EQ(cardOn("b")->w, 112);
    EXPECT_EQ(controller().undoCount(), 1u);
}

TEST_F(CardEdits, ReorderChangesOnlyCardsOutOfPlace) {
    auto ordered = [](std::string id, std::int64_t order) {
        CardData d = *placed(std::move(id), 0, 0, 10, 10);
        d.order = order;
        return OskelCard(d);
    };
    startWith({ordered("a", 0), ordered("b", 1), ordered("c", 2)});
    // 0 is where a already stands, and 3 and -1 lie outside the places 0 to 2. A step for any of
    // them would make an undo that changes nothing.
    for (int index : {0, 3, -1}) {
        controller().reorderCard("a", index);
        EXPECT_EQ(controller().undoCount(), 0u) << index;
    }
    // Taking c from place 2 to 0 pushes a to 1 and b to 2, and the three changes share one step.
    controller().reorderCard("c", 0);
    EXPECT_EQ(cardOn("c")->order, 0);
    EXPECT_EQ(cardOn("a")->order, 1);
    EXPECT_EQ(cardOn("b")->order, 2);
    EXPECT_EQ(controller().undoCount(), 1u);
}

TEST_F(CardEdits, LayoutToggleAndRememberFalseJoinTheUndoStep) {
    started();
    controller().toggleLayout();
    EXPECT_EQ(open()->layout, BoardLayout::grid);
    controller().toggleLayout();
    EXPECT_EQ(open()->layout, BoardLayout::free);
    EXPECT_EQ(controller().undoCount(), 2u);
    const std::string id = added(CardKind::note);
    CardData d = *cardOn(id);
    d.title = "changed";
    // With false the update records no step of its own. The latest step is still the one from
    // adding the card, so a single undo takes back the title and the card together.
    controller().updateCard(OskelCard(d), false);
    controller().undo();
    EXPECT_FALSE(open()->nodes.contains(id));
}

TEST_F(CardEdits, GroupingMakesTheFrameAroundTheSelection) {
    startWith({placed("a", 100, 100, 50, 50), placed("b", 200, 300, 50, 50)});
    controller().select("a");
    // One selected card makes no group, so the board keeps its two cards.
    controller().groupSelection();
    EXPECT_EQ(open()->nodes.size(), 2u);
    controller().select("b", true);
    controller().groupSelection();
    const std::string frame = controller().selection().ids()[0];
    const OskelCard& f = cardOn(frame);
    EXPECT_EQ(f->kind, CardKind::frame);
    // The cards span x 100 to 250 and y 100 to 350. The frame leaves 26 at the left, right and
    // bottom and 52 at the top, so x is 100 - 26, y is 100 - 52, the width 150 + 26 + 26 and the
    // height 250 + 52 + 26.
    EXPECT_EQ(f->x, 74);
    EXPECT_EQ(f->y, 48);
    EXPECT_EQ(f->w, 202);
    EXPECT_EQ(f->h, 328);
    EXPECT_EQ(f->title, "Grouped notes");
    EXPECT_EQ(f->color, "slate");
    EXPECT_EQ(cardOn("a")->parent, frame);
    EXPECT_EQ(cardOn("b")->m, f->m);
}

TEST_F(CardEdits, CarriedSetsAndHiddenCardsSurviveCycles) {
    CardData rolled = *placed("outer", 0, 0, 400, 400, CardKind::frame);
    rolled.rolled = true;
    // The board holds a chain, leaf in inner in the rolled outer, and a loop, x and y naming each
    // other as parent. A walk along the loop that didn't notice where it had been would never end.
    startWith({OskelCard(rolled), placed("inner", 10, 10, 200, 200, CardKind::frame, "outer"),
               placed("leaf", 20, 20, 10, 10, CardKind::note, "inner"), placed("x", 0, 0, 1, 1, CardKind::note, "y"),
               placed("y", 0, 0, 1, 1, CardKind::note, "x")});
    EXPECT_EQ(controller().cardsCarriedBy("outer"), (IdSet{"outer", "inner", "leaf"}));
    EXPECT_EQ(controller().cardsCarriedBy("leaf"), (IdSet{"leaf"}));
    EXPECT_TRUE(controller().cardsCarriedBy("none").empty());
    EXPECT_EQ(controller().cardsCarriedBy("x"), (IdSet{"x", "y"}));
    // Inner is open but outer above it is rolled, so the search has to go past the direct parent.
    // For x it must leave the loop without having found a rolled card.
    EXPECT_TRUE(controller().isHiddenByParent(cardOn("leaf")));
    EXPECT_FALSE(controller().isHiddenByParent(cardOn("x")));
    EXPECT_FALSE(controller().canDropIntoFrame("x", "inner"));
    EXPECT_FALSE(controller().canDropIntoFrame("outer", "inner"));
}

TEST_F(CardEdits, DraggingAFrameMovesWhatItCarriesWithOneStamp) {
    startWith({placed("f", 0, 0, 300, 300, CardKind::frame), placed("a", 10, 10, 20, 20, CardKind::note, "f"),
               placed("b", 20, 20, 10, 10, CardKind::note, "a")});
    // moveCard records no undo step itself. Taking one before the drag lets a single undo cover
    // the moves that follow.
    controller()._remember();
    // Without the closing true the cards shift but keep their old stamp, while the board already
    // counts as unsaved.
    controller().moveCard("f", 5, 5);
    EXPECT_FALSE(controller().saved());
    EXPECT_EQ(cardOn("b")->m, 0);
    // The closing true stamps the cards. The moves add up, so b ends at 20 + 5 + 5 = 30 and 20 + 5
    // + 0 = 25; it follows f through a, its own parent.
    controller().moveCard("f", 5, 0, true);
    EXPECT_EQ(cardOn("b")->x, 30);
    EXPECT_EQ(cardOn("b")->y, 25);
    EXPECT_EQ(cardOn("f")->m, cardOn("b")->m);
    EXPECT_EQ(cardOn("a")->m, cardOn("b")->m);
    EXPECT_EQ(controller().undoCount(), 1u);
}

TEST_F(CardEdits, DropsAdoptByCentreAndDraggingOutClearsTheParent) {
    startWith({placed("f", 100, 100, 100, 100, CardKind::frame), placed("c", 0, 0, 20, 20)});
    controller()._remember();
    controller().moveCard("c", 90, 90, true);  // centre (100, 100): on the frame's corner
    EXPECT_EQ(cardOn("c")->parent, "f");
    controller()._remember();
    // The card goes to x 590 and its centre to 600, outside the frame's 100 to 200. The step taken
    // before covers position and parent, so one undo restores both.
    controller().moveCard("c", 500, 0, true);
    EXPECT_FALSE(cardOn("c")->parent.has_value());
    controller().undo();
    EXPECT_EQ(cardOn("c")->parent, "f");
    EXPECT_EQ(cardOn("c")->x, 90);
}

TEST_F(CardEdits, SnapDropLandsInsideTheFrame) {
    startWith({placed("f", 100, 100, 400, 400, CardKind::frame), placed("c", 900, 900, 20, 20)});
    controller().select("c");
    // The place follows from the frame and not from where the card was: 24 in from the left, 100 +
    // 24 = 124, and 60 down from the top, 100 + 60 = 160.
    controller().dropCardIntoFrame("c", "f", true);
    EXPECT_EQ(cardOn("c")->x, 124);
    EXPECT_EQ(cardOn("c")->y, 160);
    EXPECT_EQ(cardOn("c")->parent, "f");
}

// Cards dropped into a frame one after another go below each other, and the frame grows to hold
// each: in the grid layout at the frame's left, in the free layout where they were let go.
TEST_F(CardEdits, DropsIntoAFrameStackAndTheFrameGrows) {
    startWith({placed("f", 100, 100, 300, 200, CardKind::frame), placed("a", 900, 900, 200, 100),
               placed("b", 900, 900, 200, 150), placed("c", 900, 900, 320, 40),
               placed("g", 1000, 100, 300, 200, CardKind::frame), placed("d", 1250, 250, 100, 100)});
    for (const char* id : {"a", "b", "c"}) {
        controller().select(id);
        controller().dropCardIntoFrame(id, "f", true);
    }
    const struct {
        const char* id;
        // A card starts 24 below the end of the one before: a ends at 160 + 100 = 260, so b starts
        // at 284; b ends at 284 + 150 = 434, so c starts at 458.
        double x, y;
    } places[] = {{"a", 124, 160}, {"b", 124, 284}, {"c", 124, 458}};
    for (const auto& p : places) {
        EXPECT_EQ(cardOn(p.id)->x, p.x) << p.id;
        EXPECT_EQ(cardOn(p.id)->y, p.y) << p.id;
        EXPECT_EQ(cardOn(p.id)->parent, "f") << p.id;
    }
    // 24 beyond the widest and the lowest card.
    EXPECT_EQ(cardOn("f")->w, 124 + 320 + 24 - 100);
    EXPECT_EQ(cardOn("f")->h, 458 + 40 + 24 - 100);

    // With false the card stays put. It reaches 1350 across and 350 down, past the frame's edges
    // at 1300 and 300, so the frame grows to 374 by 274.
    controller().select("d");
    controller().dropCardIntoFrame("d", "g", false);
    EXPECT_EQ(cardOn("d")->x, 1250);
    EXPECT_EQ(cardOn("d")->y, 250);
    EXPECT_EQ(cardOn("d")->parent, "g");
    EXPECT_EQ(cardOn("g")->w, 1250 + 100 + 24 - 1000);
    EXPECT_EQ(cardOn("g")->h, 250 + 100 + 24 - 100);
}

TEST_F(CardEdits, BringToFrontRaisesNotesNotFramesInOneStep) {
    auto at = [](std::string id, std::int64_t z, CardKind kind = CardKind::note) {
        CardData d = *placed(std::move(id), 0, 0, 10, 10, kind);
        d.z = z;
        return OskelCard(d);
    };
    startWith({at("f", 0, CardKind::frame), at("a", 3), at("b", 5)});
    // The highest z is 5, so raising starts at 6. Numbers follow the order of this selection, b
    // before a, and not the old z, where a was lower. The frame is skipped and uses up no number,
    // which is why a gets 7.
    controller().selectAll({"b", "f", "a"});
    controller().bringToFront();
    EXPECT_EQ(cardOn("b")->z, 6);
    EXPECT_EQ(cardOn("a")->z, 7);
    EXPECT_EQ(cardOn("f")->z, 0);
    EXPECT_EQ(controller().undoCount(), 1u);
}

TEST_F(CardEdits, CoveredNeedsAPositiveOverlap) {
    // touch begins at x 100, where a ends, so they share an edge but no area, while over shares
    // the square from 50 to 100 with a.
    startWith({placed("a", 0, 0, 100, 100), placed("touch", 100, 0, 50, 50), placed("over", 50, 50, 100, 100)});
    EXPECT_TRUE(controller().isCovered("a"));
    EXPECT_FALSE(controller().isCovered("touch"));
    controller().raiseIfCovered("a");
    EXPECT_EQ(cardOn("a")->z, 1);
    EXPECT_FALSE(controller().isCovered("a"));
    // a still overlaps over and now has the higher z, yet in the grid layout over doesn't count as
    // covered.
    controller().toggleLayout();
    EXPECT_FALSE(controller().isCovered("over"));
}

TEST_F(CardEdits, RollingUpAndUnrolling) {
    // This frame is rolled but has no openH to return to, so unrolling it falls back to a height
    // of 320.
    CardData frameWithout = *placed("g", 0, 0, 420, 52, CardKind::frame);
    frameWithout.rolled = true;
    startWith({placed("n", 0, 0, 260, 190), placed("f", 0, 0, 420, 320, CardKind::frame),
               placed("in", 5, 5, 10, 10, CardKind::note, "f"), OskelCard(frameWithout)});
    controller().toggleRolled("n");
    EXPECT_EQ(cardOn("n")->h, 52);
    EXPECT_EQ(cardOn("n")->openH, 190);
    controller().toggleRolled("n");
    EXPECT_EQ(cardOn("n")->h, 190);
    EXPECT_FALSE(cardOn("n")->openH.has_value());
    controller().toggleRolled("g");
    EXPECT_EQ(cardOn("g")->h, 320);
    // in lies inside f and is hidden when f rolls up, so it has to leave the selection, or later
    // edits would act on a card out of sight. n is outside the frame and stays.
    controller().selectAll({"in", "n"});
    controller().toggleRolled("f");
    EXPECT_EQ(controller().selection(), (IdSet{"n"}));
    controller().rollUpAllCards();
    EXPECT_FALSE(controller().canRollUpAll());
    const std::size_t steps = controller().undoCount();
    controller().rollUpAllCards();
    EXPECT_EQ(controller().undoCount(), steps);
}

TEST_F(CardEdits, RevealUnrollsFromTheOutsideInAndShowsDoneItems) {
    CardData outer = *placed("outer", 0, 0, 400, 52, CardKind::frame);
    outer.rolled = true;
    outer.openH = 400;
    CardData inner = *placed("inner", 0, 0, 300, 52, CardKind::frame, "outer");
    inner.rolled = true;
    inner.openH = 300;
    CardData task = *placed("t", 0, 0, 100, 100, CardKind::task, "inner");
    task.title = "Chores";
    task.items = {{"Buy Milk", true}, {"walk", false}};
    startWith({OskelCard(outer), OskelCard(inner), OskelCard(task)});
    // The query matches Buy Milk once outer spaces and case are ignored. That item is done, so the
    // completed items are shown with it.
    controller().reveal("t", "  MILK ");
    EXPECT_FALSE(cardOn("outer")->rolled);
    EXPECT_FALSE(cardOn("inner")->rolled);
    EXPECT_TRUE(controller().showsCompleted("t"));
    // One step for each of the two frames unrolled; showing the completed items adds none.
    EXPECT_EQ(controller().undoCount(), 2u);
    // Showing or hiding completed items must not touch the saved state, so the state is compared
    // with itself and not with a fixed value.
    const bool saved = controller().saved();
    controller().toggleCompleted("t");
    EXPECT_FALSE(controller().showsCompleted("t"));
    EXPECT_EQ(controller().saved(), saved);
    controller().reveal("t", "walk");
    EXPECT_FALSE(controller().showsCompleted("t"));
}

TEST_F(CardEdits, ConnectorsAreMadeOncePerDirection) {
    startWith({placed("a", 0, 0, 10, 10), placed("b", 0, 0, 10, 10)});
    EXPECT_FALSE(controller().connect("a", "a").has_value());
    EXPECT_FALSE(controller().connect("a", "ghost").has_value());
    EXPECT_EQ(controller().undoCount(), 0u);
    // No connector exists yet, so this sets the route that the next new one takes.
    controller().setSelectedRoute(EdgeLine::elbow);
    const OskelEdge ab = *controller().connect("a", "b");
    EXPECT_EQ(ab->line, EdgeLine::elbow);
    EXPECT_EQ(ab->arrow, EdgeArrow::end);
    EXPECT_EQ(ab->kind, EdgeKind::flow);
    EXPECT_EQ(ab->label, "");
    EXPECT_EQ((*controller().connect("a", "b"))->id, ab->id);
    EXPECT_EQ(controller().undoCount(), 1u);
    controller().selectAll({"b", "a"});
    // The selection order gives the direction, b to a, which differs from the existing a to b, so
    // a second connector is made.
    controller().connectSelection();
    EXPECT_EQ(open()->edges.size(), 2u);
    controller().selectAll({ab->id});
    for (const auto& [id, e] : open()->edges) controller().select(id, id != ab->id);
    controller().reverseSelectedEdges();
    for (const auto& [id, e] : open()->edges) EXPECT_EQ(e->m == ab->m, id == ab->id);
}

TEST_F(CardEdits, ArrowChangesOnlyConnectorsThatDiffer) {
    startWith({placed("a", 0, 0, 10, 10), placed("b", 0, 0, 10, 10)},
              {edge("e1", "a", "b"), edge("e2", "b", "a"), edge("e3", "a", "b")});
    controller().updateEdge(open()->edges.find("e2")->copyWith({.arrow = EdgeArrow::none}));
    const std::size_t steps = controller().undoCount();
    controller().selectAll({"e1", "e2", "e3"});
    controller().setSelectedArrow(EdgeArrow::none);
    // e1 and e3 differ from the wanted arrow and cost one step each; e2 already has it and costs
    // none.
    EXPECT_EQ(controller().undoCount(), steps + 2);
    for (const auto& [id, e] : open()->edges) EXPECT_EQ(e->arrow, EdgeArrow::none);
}

TEST_F(CardEdits, DuplicateCopiesCarriedCardsAndRefusesBoardCards) {
    startWith({placed("f", 0, 0, 300, 300, CardKind::frame), placed("a", 10, 10, 10, 10, CardKind::note, "f"),
               placed("b", 20, 20, 10, 10, CardKind::note, "f"), linkCard("nb", "x")});
    controller().select("f");
    controller().duplicateSelection();
    // The frame takes a and b along, so 4 cards and 3 copies make 7, and the new frame alone is
    // selected.
    EXPECT_EQ(open()->nodes.size(), 7u);
    ASSERT_EQ(controller().selection().size(), 1u);
    const std::string copy = controller().selection().ids()[0];
    EXPECT_EQ(cardOn(copy)->x, 26);
    // The set is the copied frame and its two cards, so the copies name the new frame as parent
    // and not f.
    EXPECT_EQ(controller().cardsCarriedBy(copy).size(), 3u);
    controller().select("a");
    controller().duplicateSelection();
    EXPECT_EQ(cardOn(controller().selection().ids()[0])->parent, "f");
    controller().select("nb");
    EXPECT_FALSE(controller().canDuplicateSelection());
}

TEST_F(CardEdits, DeleteTombstonesCardsAndTheirConnectorsWithOneStamp) {
    startWith({placed("a", 0, 0, 10, 10), placed("b", 0, 0, 10, 10), placed("c", 0, 0, 10, 10)},
              {edge("e1", "a", "b"), edge("e2", "c", "a"), edge("e3", "b", "c")});
    controller().select("e3");
    controller().deleteSelection();
    EXPECT_EQ(open()->nodes.size(), 3u);
    controller().select("a");
    // e1 starts at a and e2 ends there, so both go with the card. The shared stamp marks the three
    // removals as one edit.
    controller().deleteSelection();
    const std::int64_t t = *open()->tomb.find("a");
    EXPECT_EQ(*open()->tomb.find("e1"), t);
    EXPECT_EQ(*open()->tomb.find("e2"), t);
    EXPECT_TRUE(open()->edges.empty());
    EXPECT_TRUE(controller().selection().empty());
}

TEST_F(CardEdits, NotesAndTasksConvertBothWays) {
    CardData note = *placed("n", 0, 0, 10, 10);
    // A blank line parts the paragraphs, and each becomes one item. The [x] mark turns into the
    // done flag and leaves the item's text.
    note.body = NoteBody::fromText("[x] done thing\n\nopen thing");
    CardData task = *placed("t", 0, 0, 10, 10, CardKind::task);
    task.items = {{"one", false}, {"two", true}};
    startWith({OskelCard(note), OskelCard(task)});
    controller().selectAll({"n", "t"});
    // With a note and a task selected together, n stays a note; the conversion below works once n
    // is selected alone.
    run(controller().convertSelection(CardKind::task));
    EXPECT_EQ(cardOn("n")->kind, CardKind::note);
    controller().select("n");
    run(controller().convertSelection(CardKind::task));
    ASSERT_EQ(cardOn("n")->items.size(), 2u);
    EXPECT_EQ(cardOn("n")->items[0].text, "done thing");
    EXPECT_TRUE(cardOn("n")->items[0].done);
    EXPECT_EQ(cardOn("n")->items[1].text, "open thing");
    EXPECT_FALSE(cardOn("n")->items[1].done);
    controller().select("t");
    run(controller().convertSelection(CardKind::note));
    EXPECT_EQ(cardOn("t")->kind, CardKind::note);
    EXPECT_EQ(cardOn("t").noteBody().paragraphs(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(cardOn("t")->items.empty());
}

TEST_F(CardEdits, StrokesMakeOrGrowInkCards) {
    startWith({placed("note", 500, 500, 100, 100)});
    // Points come in threes, so this is a single point, which is too little for a stroke and makes
    // no card.
    EXPECT_FALSE(controller().addStroke({1, 1, 0.5}, "slate", false, std::nullopt, 4).has_value());
    // The box leaves 4, the last argument, around the points, so it starts at 100 - 4 = 96. It
    // would be 18 by 8 and is raised to 40 by 40. Points are kept relative to the card: 100 - 96 =
    // 4 and 110 - 96 = 14.
    const std::string ink = *controller().addStroke({100, 100, 0.5, 110, 100, 0.5}, "rose", false, std::nullopt, 4);
    const OskelCard& made = cardOn(ink);
    EXPECT_EQ(made->x, 96);
    EXPECT_EQ(made->y, 96);
    EXPECT_EQ(made->w, 40);
    EXPECT_EQ(made->h, 40);
    EXPECT_EQ(made->title, "Sketch");
    EXPECT_EQ(made->strokes[0].points, (std::vector<double>{4, 4, 0.5, 14, 4, 0.5}));
    // The stroke starts on the sketch and joins it with no target named. The left edge moves 20,
    // to 80 - 4 = 76, so the first stroke's points rise by 20, from 4 to 24, to stay in place on
    // the board.
    EXPECT_EQ(*controller().addStroke({100, 100, 0.5, 80, 90, 0.5}, "rose", false, std::nullopt, 4), ink);
    EXPECT_EQ(cardOn(ink)->x, 76);
    EXPECT_EQ(cardOn(ink)->strokes[0].points[0], 24);
    EXPECT_EQ(cardOn(ink)->strokes.size(), 2u);
    // The target named is a note, which takes no strokes, so a new ink card is made.
    const std::string other = *controller().addStroke({510, 510, 0.5, 520, 520, 0.5}, "rose", false, "note", 4);
    EXPECT_NE(other, "note");
    EXPECT_EQ(cardOn(other)->kind, CardKind::ink);
}

TEST_F(CardEdits, ErasingRemovesOnlyTheTopmostHitStroke) {
    CardData ink = *placed("i", 0, 0, 100, 100, CardKind::ink);
    // The strokes cross at 50, 50. The later one in the list lies on top, so rose goes and slate
    // stays.
    ink.strokes = {{{10, 50, 0.5, 90, 50, 0.5}, 6, "slate", 0, false}, {{50, 10, 0.5, 50, 90, 0.5}, 6, "rose", 0, false}};
    startWith({OskelCard(ink)});
    EXPECT_FALSE(controller().eraseStrokeAt("i", 5, 95));
    EXPECT_TRUE(controller().eraseStrokeAt("i", 50, 50));
    ASSERT_EQ(cardOn("i")->strokes.size(), 1u);
    EXPECT_EQ(cardOn("i")->strokes[0].color, "slate");
}

// Erasing resizes no sketch, whichever way its rectangle came about; what is left stays where it was.
TEST_F(CardEdits, ErasingKeepsTheSketchsRectangleAndTheStrokesItKeeps) {
    // Both strokes are 6 wide and run from 6 to 86, so with 6 of margin they fill 92 by 92, the
    // first case's rectangle. The second case's is larger than they need.
    const std::vector<InkStroke> crossed = {{{6, 46, 0.5, 86, 46, 0.5}, 6, "slate", 0, false},
                                            {{46, 6, 0.5, 46, 86, 0.5}, 6, "rose", 0, false}};
    struct Case {
        const char* name;
        QRectF rect;  // the sketch's rectangle, its strokes as `crossed`
        QPointF erase;
    };
    // Erase points are on the board. Less the rectangle's corner they are 46, 16 and 46, 20, both
    // on the upright stroke and well above the level one at 46.
    const Case cases[] = {
        {"as its strokes made it", {104, 204, 92, 92}, {150, 220}},
        {"sized by hand", {1100, 200, 200, 160}, {1146, 220}},
    };
    std::vector<OskelCard> cards;
    for (const Case& c : cases) {
        CardData ink = *placed(c.name, c.rect.x(), c.rect.y(), c.rect.width(), c.rect.height(), CardKind::ink);
        ink.strokes = crossed;
        cards.push_back(OskelCard(std::move(ink)));
    }
    startWith(cards);
    const auto rect = [&](const std::string& id) { return QRectF(cardOn(id)->x, cardOn(id)->y, cardOn(id)->w, cardOn(id)->h); };
    for (const Case& c : cases) {
        ASSERT_TRUE(controller().eraseStrokeAt(c.name, c.erase.x(), c.erase.y())) << c.name;
        EXPECT_EQ(rect(c.name), c.rect) << c.name;
        ASSERT_EQ(cardOn(c.name)->strokes.size(), 1u) << c.name;
        EXPECT_EQ(cardOn(c.name)->strokes[0].points, crossed[0].points) << c.name;
    }
    // One the pen grew, stroke by stroke.
    const std::string ink = *controller().addStroke({100, 1100, 0.5, 110, 1100, 0.5}, "rose", false, std::nullopt, 4);
    // The sketch so far runs from 96 to 136 across and 1096 to 1136 down. This stroke begins
    // outside it, so the sketch is named as target. The corner moves to 56, 1056 and the far edges
    // stay, which gives 80 by 80.
    ASSERT_EQ(*controller().addStroke({60, 1060, 0.5, 70, 1060, 0.5}, "rose", false, ink, 4), ink);
    const QRectF grown = rect(ink);
    ASSERT_EQ(grown, QRectF(56, 1056, 80, 80));
    // Read after the sketch has grown, because growing shifts the points.
    const std::vector<double> first = cardOn(ink)->strokes.at(0).points;
    // This hits the second stroke. The one left would fit a 40 by 40 box, but the rectangle must
    // not shrink to it.
    ASSERT_TRUE(controller().eraseStrokeAt(ink, 65, 1060));
    EXPECT_EQ(rect(ink), grown);
    EXPECT_EQ(cardOn(ink)->strokes.at(0).points, first);
}

}  // namespace
}  // namespace oskel::testing

namespace oskel::testing {
namespace {

/// The visible content of a board, stamps aside.
std::string contentOf(const OskelBoard& board) {
    // Ids are written too, so undo has to bring back the same cards and connectors, not equal
    // ones. Colour, order, body and openH are left out, and an edit to nothing but these would
    // look like no edit.
    std::string out = board->title + "|" + std::string(valueName(board->layout)) + "|";
    for (const auto& [id, c] : board->nodes)
        out += id + ":" + c->title + ":" + std::to_string(c->x) + "," + std::to_string(c->y) + "," +
               std::to_string(c->w) + "," + std::to_string(c->h) + "," + std::to_string(c->z) + "," +
               (c->parent ? *c->parent : "-") + "," + (c->rolled ? "r" : "o") + std::to_string(c->strokes.size()) +
               std::string(valueName(c->kind)) + ";";
    for (const auto& [id, c] : board->nodes)
        for (const TaskItem& item : c->items) out += item.text + (item.done ? "+" : "-");
    for (const auto& [id, e] : board->edges) out += id + ":" + e->from + ">" + e->to + std::string(valueName(e->arrow)) + ";";
    return out;
}

TEST_F(CardEdits, EveryKindOfEditUndoesAndRedoes) {
    using Edit = std::function<void(OskelController&)>;
    // An entry must change something contentOf writes and come to a single undo step, since one
    // undo has to take it back. The drag therefore calls _remember once, before its moves.
    // Selecting first is harmless, as the selection isn't in the text.
    const std::vector<std::pair<std::string, Edit>> edits{
        {"add", [](OskelController& c) { c.addCard(CardKind::contact, 1, 2); }},
        {"update", [](OskelController& c) { c.updateCard(c.currentCard("a").copyWith({.title = std::string("t")})); }},
        {"resize", [](OskelController& c) { c.resizeCard("a", 40, 40); }},
        {"tick", [](OskelController& c) { c.toggleTask("t", 0); }},
        {"layout", [](OskelController& c) { c.toggleLayout(); }},
        {"tidy", [](OskelController& c) { c.tidy(300); }},
        {"drag", [](OskelController& c) { c._remember(); c.moveCard("a", 30, 30); c.moveCard("a", 0, 0, true); }},
        {"group", [](OskelController& c) { c.selectAll({"a", "t"}); c.groupSelection(); }},
        {"front", [](OskelController& c) { c.select("a"); c.bringToFront(); }},
        {"roll", [](OskelController& c) { c.toggleRolled("a"); }},
        {"roll all", [](OskelController& c) { c.rollUpAllCards(); }},
        {"connect", [](OskelController& c) { c.connect("t", "a"); }},
        {"arrow", [](OskelController& c) { c.select("e"); c.setSelectedArrow(EdgeArrow::none); }},
        {"duplicate", [](OskelController& c) { c.select("a"); c.duplicateSelection(); }},
        {"delete", [](OskelController& c) { c.select("a"); c.deleteSelection(); }},
        {"stroke", [](OskelController& c) { c.addStroke({0, 0, 0.5, 9, 9, 0.5}, "rose", false, std::nullopt, 2); }},
        {"title", [](OskelController& c) { c.setTitle("Renamed"); }},
    };
    CardData task = *placed("t", 400, 0, 100, 100, CardKind::task);
    task.items = {{"x", false}};
    startWith({placed("a", 0, 0, 150, 100), OskelCard(task)}, {edge("e", "a", "t")});
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        const std::string before = contentOf(open());
        edit(controller());
        const std::string after = contentOf(open());
        EXPECT_NE(after, before);
        controller().undo();
        EXPECT_EQ(contentOf(open()), before);
        controller().redo();
        EXPECT_EQ(contentOf(open()), after);
        // Redo left the edit in place. Taking it back again gives the next entry the seeded board;
        // otherwise a would still be rolled up when "roll all" runs.
        controller().undo();
    }
}

}  // namespace
}  // namespace oskel::testing
