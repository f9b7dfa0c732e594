/*
 * Sends Qt mouse, wheel and resize events to a BoardCanvas and checks which hooks it calls and
 * which cards it shows. The fixture's hooks write to a Recorder and leave the board alone, so a
 * test that needs another board or selection hands it over with setBoard. Gesture time is a plain
 * counter: a test adds milliseconds and calls pollGestures, which reports a tap that has waited
 * out its double-tap window. Screen pixels equal board units until a test pans or scales. The last
 * test needs no fixture and compares a long-lived canvas with a fresh one after random steps.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <random>
#include <tuple>

#include "every_kind.hpp"
#include "support/pointer_input.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/chrome/input_kind.hpp"

namespace oskel {
namespace {

// Calls are logged as "verb id" strings in the order they come, so one vector comparison checks
// both what was called and in which order. Moves are left out of that list and summed in dx and
// dy, because the number of move steps in a drag is not part of what the tests promise.
struct Recorder {
    std::vector<std::string> calls;
    double dx = 0, dy = 0;
    std::vector<std::string> band;
    std::optional<std::string> target;
    // Starts at -2 because endMove can report -1 for "no reordering"; a test that expects -1
    // therefore also proves that the hook was called.
    int index = -2;
    std::vector<QPointF> summons;
};

// The note covers (0, 0) to (200, 150) and the frame (300, 0) to (600, 300), with a strip of
// background between them. Points used all over the tests follow from this: (100, 100) is on the
// note, (400, 200) on the frame and (800, 600) on neither.
class CanvasFixture : public testing::Test {
protected:
    void SetUp() override {
        BoardData data;
        data.id = "b";
        CardChanges frameZ;
        frameZ.z = 0;
        data.nodes.set("frame", sampleCard("frame", CardKind::frame, 300, 0, 300, 300, "Box").copyWith(frameZ));
        CardChanges noteZ;
        noteZ.z = 1;
        data.nodes.set("note", sampleCard("note", CardKind::note, 0, 0, 200, 150).copyWith(noteZ));
        board.emplace(std::move(data));
        canvas.resize(1000, 800);
        // The viewport gets its size by hand, because Qt holds back the resize event of a widget
        // that is not shown yet.
        canvas.viewport().size = QSizeF(1000, 800);
        canvas.viewport().setViewport({0, 0}, 1.0);
        CanvasHooks hooks;
        hooks.select = [this](const std::string& id, bool) { rec.calls.push_back("select " + id); };
        hooks.clearSelection = [this] { rec.calls.push_back("clear"); };
        hooks.selectAll = [this](const std::vector<std::string>& ids, bool) {
            rec.calls.push_back("band");
            rec.band = ids;
        };
        hooks.beginMove = [this](const std::string& id) { rec.calls.push_back("begin " + id); };
        // The deltas are added up, so a drag sent in several steps gives the same total as one
        // sent in a single step.
        hooks.moveCard = [this](const std::string&, double dx, double dy) {
            rec.dx += dx;
            rec.dy += dy;
        };
        hooks.endMove = [this](const std::string& id, const std::optional<std::string>& target, int index) {
            rec.calls.push_back("end " + id);
            rec.target = target;
            rec.index = index;
        };
        hooks.edit = [this](const std::string& id) { rec.calls.push_back("edit " + id); };
        hooks.stopEditing = [this] { rec.calls.push_back("stop"); };
        hooks.summon = [this](QPointF at) { rec.summons.push_back(at); };
        hooks.toggleRolled = [this](const std::string& id) { rec.calls.push_back("roll " + id); };
        // The answer depends on the candidate target alone: a frame takes whatever is dragged over
        // it, a note takes nothing.
        hooks.accepts = [](const std::string&, const OskelCard& c) { return c->kind == CardKind::frame; };
        canvas.setHooks(hooks);
        // The canvas reads this counter as its time, so no test has to sleep and nothing expires
        // until a test adds to it.
        canvas.setClock([this] { return clock; });
        canvas.setBoard(board, {});
        // The board screen's observer keeps the last input kind; here the canvas alone is watched.
        canvas.installEventFilter(&observer);
    }
    // LastInput is one instance for the whole process. Without this reset a test that ended on a
    // touch press would leave the next one starting with touch as the last input.
    void TearDown() override { usePointer(testMouse()); }

    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        sendMouse(&canvas, type, at, Qt::LeftButton, mods);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) { dragMouse(&canvas, from, to, mods); }
    /// Makes the last input kind that of the device, as a press elsewhere on the screen would.
    void usePointer(const QPointingDevice* device) {
        // The event goes straight to the observer and not to a widget, so it changes the last
        // input kind without starting a gesture on the canvas.
        QMouseEvent press(QEvent::MouseButtonPress, {}, {}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, device);
        LastInput::instance().observe(&press);
    }
    /// Press, hold for `holdMs` with the clock stepped by hand, release.
    void press(QPointF at, Qt::MouseButton button, const QPointingDevice* device, std::int64_t holdMs, QPointF wobble = {}) {
        sendMouse(&canvas, QEvent::MouseButtonPress, at, button, Qt::NoModifier, device);
        // The move is skipped for a zero wobble, so those cases test a press that gets no move
        // event at all.
        if (!wobble.isNull()) sendMouse(&canvas, QEvent::MouseMove, at + wobble, button, Qt::NoModifier, device);
        // Time passes before the poll and before the release, so the poll sees a button that is
        // still down and has been held for holdMs.
        clock += holdMs;
        canvas.pollGestures();
        sendMouse(&canvas, QEvent::MouseButtonRelease, at + wobble, button, Qt::NoModifier, device);
        // Another second and a poll let any waiting tap be reported now, so it cannot pair with
        // the press of the next case as a double tap.
        clock += 1000;
        canvas.pollGestures();
    }

    std::optional<OskelBoard> board;
    BoardCanvas canvas;
    InputKindObserver observer;
    Recorder rec;
    std::int64_t clock = 0;
};

TEST_F(CanvasFixture, DraggingACardSelectsItMovesItInBoardUnitsAndNamesTheDropTarget) {
    // At scale 2 the press at (100, 100) is board point (50, 50), still on the note. A canvas that
    // mixed up screen and board units would report a move of 600 instead of 300.
    canvas.viewport().setViewport({0, 0}, 2.0);
    drag({100, 100}, {700, 140});
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0], "select note");
    EXPECT_EQ(rec.calls[1], "begin note");
    // Moves are not logged in calls, so the end of the move is the last entry however many steps
    // the drag took.
    EXPECT_EQ(rec.calls.back(), "end note");
    EXPECT_NEAR(rec.dx, 300, 1e-9);  // 600 screen pixels at scale 2
    EXPECT_NEAR(rec.dy, 20, 1e-9);
    EXPECT_EQ(rec.target, std::optional<std::string>("frame"));  // board point (350, 70)
    EXPECT_EQ(rec.index, -1);  // no reordering in the free layout
}

TEST_F(CanvasFixture, AnUnselectedFrameShowsTheGrabCursorAndTakesNoDragTillSelected) {
    // Moves the pointer with no button down and returns the cursor that the canvas chose for that
    // point.
    const auto hover = [&](QPointF at) {
        sendMouse(&canvas, QEvent::MouseMove, at, Qt::NoButton);
        return canvas.cursor().shape();
    };
    EXPECT_EQ(hover({400, 200}), Qt::OpenHandCursor);
    EXPECT_EQ(hover({100, 100}), Qt::ArrowCursor) << "a note moves as it is";
    // Unselected, the drag pans the board and the frame stays.
    const QPointF before = canvas.viewport().offset;
    drag({400, 200}, {450, 260});
    // Just the start of a move is ruled out here; other calls, such as those for a background
    // gesture, would not fail the test.
    EXPECT_TRUE(std::find(rec.calls.begin(), rec.calls.end(), "begin frame") == rec.calls.end());
    EXPECT_EQ(rec.dx, 0);
    EXPECT_EQ(canvas.viewport().offset, before + QPointF(50, 60));
    // Selected, it moves: the cursor says so at once, with the pointer still over it.
    canvas.viewport().setViewport(before, 1.0);
    EXPECT_EQ(hover({400, 200}), Qt::OpenHandCursor);
    // No mouse event follows this call, so the next check proves that a changed selection alone
    // refreshes the cursor under a resting pointer.
    canvas.setBoard(board, {"frame"});
    EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
    rec.calls.clear();
    EXPECT_EQ(hover({400, 200}), Qt::ArrowCursor);
    drag({400, 200}, {450, 260});
    ASSERT_GE(rec.calls.size(), 2u);
    // The first entry is the begin and not a select, because the frame is already selected when
    // the drag starts.
    EXPECT_EQ(rec.calls[0], "begin frame");
    EXPECT_EQ(rec.calls.back(), "end frame");
    EXPECT_NEAR(rec.dx, 50, 1e-9);
    EXPECT_NEAR(rec.dy, 60, 1e-9);
    EXPECT_EQ(canvas.viewport().offset, before);
}

TEST_F(CanvasFixture, BackgroundTapRuleAndRubberBand) {
    drag({800, 600}, {810, 605});  // path shorter than 18: a tap
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"clear"}));
    EXPECT_EQ(canvas.viewport().offset, QPointF(10, 5));  // it panned on the way
    rec.calls.clear();
    // The tap above moved the view by (10, 5). Resetting it makes screen and board points equal
    // again for the band's corners.
    canvas.viewport().setViewport({0, 0}, 1.0);
    // The band spans (100, 100) to (900, 700). Both cards start at y 0, so neither lies wholly
    // inside it: touching the band is enough to be picked.
    drag({900, 700}, {100, 100}, Qt::ShiftModifier);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"band"}));
    EXPECT_EQ(rec.band, (std::vector<std::string>{"frame", "note"}));
    EXPECT_FALSE(canvas.band().has_value());
}

TEST_F(CanvasFixture, ControlWheelZoomsAboutThePointerAndPlainWheelPans) {
    const QPointF pointer(500, 400);
    const QPointF anchor = canvas.viewport().toWorld(pointer);
    // An angle delta of 120 is one notch of an ordinary wheel. The pixel delta is zero, so the
    // zoom has to come from the angle.
    QWheelEvent zoom(pointer, canvas.mapToGlobal(pointer), QPoint(0, 0), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &zoom);
    EXPECT_GT(canvas.viewport().scale, 1.0);
    // The board point under the pointer has to be the same before and after the zoom; a zoom about
    // the corner or the centre of the view would shift it.
    EXPECT_NEAR(canvas.viewport().toWorld(pointer).x(), anchor.x(), 1e-9);
    const QPointF before = canvas.viewport().offset;
    // Both deltas are set and differ, -30 pixels against an angle of -120, so the expected offset
    // shows that the pixel delta is what the pan uses.
    QWheelEvent pan(pointer, canvas.mapToGlobal(pointer), QPoint(0, -30), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &pan);
    EXPECT_EQ(canvas.viewport().offset, before + QPointF(0, -30));
}

TEST_F(CanvasFixture, CardsUnderARolledFrameAreNotShownOrHit) {
    BoardData data = **board;
    CardChanges rolled;
    rolled.rolled = true;
    data.nodes.set("frame", (*data.nodes.find("frame")).copyWith(rolled));
    CardChanges inside;
    inside.parent = std::optional<std::string>("frame");
    // Above the frame's z of 0, so if the hidden card could still be hit, it and not the frame
    // would answer at the tested point.
    inside.z = 5;
    data.nodes.set("inner", sampleCard("inner", CardKind::note, 320, 20, 100, 100).copyWith(inside));
    canvas.setBoard(OskelBoard(std::move(data)), {});
    for (const OskelCard& card : canvas.shownCards()) EXPECT_NE(card->id, "inner");
    const std::optional<OskelCard> hit = canvas.cardAt({350, 40});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ((*hit)->id, "frame");
}

TEST_F(CanvasFixture, TheBackgroundSummonsOnARightPressAndOnATouchLongPressOnly) {
    // Note at (0, 0, 200, 150), frame at (300, 0, 300, 300); the rest is background.
    struct Case {
        const char* name;
        QPointF at;
        Qt::MouseButton button;
        const QPointingDevice* device;
        std::int64_t holdMs;
        QPointF wobble;
        bool summons;
    };
    const Case cases[] = {
        {"right press on the background", {800, 600}, Qt::RightButton, testMouse(), 0, {}, true},
        {"right press on a card", {100, 100}, Qt::RightButton, testMouse(), 0, {}, false},
        {"right press on a frame", {400, 200}, Qt::RightButton, testMouse(), 0, {}, false},
        {"mouse long press on the background", {800, 600}, Qt::LeftButton, testMouse(), 700, {}, false},
        {"touch long press on the background", {800, 600}, Qt::LeftButton, testTouchScreen(), 700, {}, true},
        {"touch long press that wobbles inside the slop", {800, 600}, Qt::LeftButton, testTouchScreen(), 700, {5, 4}, true},
        {"short touch on the background", {800, 600}, Qt::LeftButton, testTouchScreen(), 100, {}, false},
        {"touch long press on a card", {100, 100}, Qt::LeftButton, testTouchScreen(), 700, {}, false},
    };
    // The canvas and the clock carry over from case to case and the recorder alone is emptied,
    // which is why press() has to leave no gesture waiting.
    for (const Case& c : cases) {
        rec = {};
        press(c.at, c.button, c.device, c.holdMs, c.wobble);
        if (c.summons) {
            ASSERT_EQ(rec.summons.size(), 1u) << c.name;
            // The place reported is where the press began: the wobbling case ends at (805, 604)
            // but must still give (800, 600).
            EXPECT_EQ(rec.summons[0], c.at) << c.name;
            // A long press is not also a tap: the selection stays.
            EXPECT_TRUE(rec.calls.empty()) << c.name;
        } else {
            EXPECT_TRUE(rec.summons.empty()) << c.name;
        }
    }
}

TEST_F(CanvasFixture, TheEditedCardAbsorbsTapsDragsAndDoubleTaps) {
    // The note is selected from the start, so the drag in the second case is expected to begin the
    // move without a select before it.
    canvas.setBoard(board, {"note"});
    struct Case {
        const char* name;
        std::optional<std::string> editing;
        std::vector<std::string> afterTap, afterDoubleTap, afterDrag;
    };
    const Case cases[] = {
        {"the note edited", std::string("note"), {}, {}, {}},
        {"another card edited", std::string("frame"), {"select note"}, {"edit note"}, {"begin note", "end note"}},
    };
    for (const Case& c : cases) {
        canvas.setEditing(c.editing);
        const QPointF offset = canvas.viewport().offset;
        rec = {};
        mouse(QEvent::MouseButtonPress, {100, 100});
        mouse(QEvent::MouseButtonRelease, {100, 100});
        clock += 1000;  // past the double-tap window
        canvas.pollGestures();
        EXPECT_EQ(rec.calls, c.afterTap) << c.name;
        // Once the tap is dealt with or absorbed, nothing may wait any longer, or the canvas would
        // go on polling for no gesture.
        EXPECT_FALSE(canvas.polling()) << c.name;

        rec = {};
        // The presses come 100 ms apart, close enough for a double tap. In the second case the
        // pair gives one edit and no select, as the first tap is swallowed by the double tap.
        for (int i = 0; i < 2; ++i) {
            mouse(QEvent::MouseButtonPress, {100, 100});
            clock += 50;
            mouse(QEvent::MouseButtonRelease, {100, 100});
            clock += 50;
        }
        canvas.pollGestures();
        EXPECT_EQ(rec.calls, c.afterDoubleTap) << c.name;

        rec = {};
        clock += 1000;
        drag({100, 100}, {160, 140});
        EXPECT_EQ(rec.calls, c.afterDrag) << c.name;
        // Neither the card nor the board moved.
        EXPECT_EQ(canvas.viewport().offset, offset) << c.name;
        // With the other card edited the note really is dragged, so dx is checked just for the
        // case in which the note must hold still.
        if (c.editing == std::optional<std::string>("note")) {
            EXPECT_EQ(rec.dx, 0) << c.name;
        }
    }
}

TEST_F(CanvasFixture, ACardTapWaitsForTheDoubleTapWindowAndAPressElsewhereReportsItFirst) {
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100});
    EXPECT_TRUE(rec.calls.empty());
    // The canvas keeps polling so that the tap is reported once its window has passed.
    EXPECT_TRUE(canvas.polling());
    // The tap is still held back 200 ms after the release and is out after 400 ms, so the test
    // pins the window between these two and not to an exact length.
    clock += 200;
    canvas.pollGestures();
    EXPECT_TRUE(rec.calls.empty());
    clock += 200;
    canvas.pollGestures();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"select note"}));
    EXPECT_FALSE(canvas.polling());

    rec = {};
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100});
    // A press on another card can no longer complete the note's double tap, so the note's select
    // comes out at this press, without time passing. The same press also begins the frame's own
    // double tap below.
    mouse(QEvent::MouseButtonPress, {400, 200});  // the frame, inside the double-tap window
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"select note"}));
    mouse(QEvent::MouseButtonRelease, {400, 200});
    mouse(QEvent::MouseButtonPress, {400, 200});
    mouse(QEvent::MouseButtonRelease, {400, 200});
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"select note", "edit frame"}));

    // The window system delivers the second press of a double click as its own event.
    rec = {};
    clock += 1000;
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100});
    mouse(QEvent::MouseButtonDblClick, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100});
    // The expected list has no select: the double click must count as the second tap, not as a
    // press that follows a finished one.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"edit note"}));

    // A tap on the body and one on the roll button of the same card: a tap and a toggle, no edit.
    rec = {};
    const QPointF roll(176, 22);
    // Checks that the point really lies on the roll button, so that a changed card header fails
    // here and not as a puzzling list of calls further down.
    ASSERT_EQ(CardPainter().hit(*(*board)->nodes.find("note"), roll, {}), CardHit::rollButton);
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100});
    mouse(QEvent::MouseButtonPress, roll);
    mouse(QEvent::MouseButtonRelease, roll);
    // The hook just records, so the note stays unrolled and its button stays under the same point.
    // Two quick presses there must give two toggles and not an edit.
    mouse(QEvent::MouseButtonPress, roll);
    mouse(QEvent::MouseButtonRelease, roll);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"select note", "roll note", "roll note"}));
}

TEST_F(CanvasFixture, APressOnTheEditedCardKeepsTheTitleFieldFocusedAndOneElsewhereTakesIt) {
    canvas.show();
    // Qt gives keyboard focus to a widget in the active window, so without this the field could
    // not report that it has the focus.
    QApplication::setActiveWindow(&canvas);
    canvas.setEditing(std::string("note"));
    ASSERT_NE(canvas.titleField(), nullptr);
    canvas.titleField()->setFocus();
    ASSERT_TRUE(canvas.titleField()->hasFocus());
    mouse(QEvent::MouseButtonPress, {100, 120});
    mouse(QEvent::MouseButtonRelease, {100, 120});
    EXPECT_TRUE(canvas.titleField()->hasFocus());
    mouse(QEvent::MouseButtonPress, {800, 600});
    // The stopEditing hook only records and nobody calls setEditing again, so the title field is
    // still there to be asked.
    EXPECT_FALSE(canvas.titleField()->hasFocus());
    mouse(QEvent::MouseButtonRelease, {800, 600});
}

TEST_F(CanvasFixture, InAutosnapTheCardEditedInPlaceIsMeasuredAgainOnlyWhenEditingStops) {
    // Both cards get the same text and the same stored size, so any difference between their shown
    // heights comes from one of them being edited.
    auto boardWith = [](const std::string& text) {
        BoardData data;
        data.id = "b";
        data.layout = BoardLayout::grid;
        for (const char* id : {"edited", "other"}) {
            CardChanges body;
            body.body = NoteBody::fromText(text);
            data.nodes.set(id, sampleCard(id, CardKind::note, 0, 0, 200, 150).copyWith(body));
        }
        return OskelBoard(std::move(data));
    };
    auto shownHeight = [this](const std::string& id) {
        for (const OskelCard& card : canvas.shownCards())
            if (card->id == id) return card->h;
        ADD_FAILURE() << id;
        return 0.0;
    };
    canvas.setBoard(boardWith("One line."), {});
    const double shortHeight = shownHeight("edited");
    // Editing has to start before the long text arrives, since the height the card had at that
    // time is the one it must keep.
    canvas.setEditing(std::string("edited"));
    std::string longText;
    for (int i = 0; i < 12; ++i) longText += "Another line of text that wraps in its column.\n";
    canvas.setBoard(boardWith(longText), {});
    EXPECT_EQ(shownHeight("edited"), shortHeight);
    EXPECT_GT(shownHeight("other"), shortHeight);
    // No new board is handed over: ending the edit must by itself make the canvas measure the card
    // again.
    canvas.setEditing(std::nullopt);
    EXPECT_EQ(shownHeight("edited"), shownHeight("other"));
}

}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

// The shown cards are worked out again only when the board, its packing or the edited card changes: after
// every step of random changes of cards, parents, rolls, layouts, sizes and editing, they are what a canvas
// that never worked them out gives.
TEST(ShownCards, AfterRandomStepsTheyAreWhatAFreshCanvasShows) {
    // The seed is fixed and the generator's output is set by the C++ standard, so a failing step
    // number comes back on the next run.
    std::mt19937 random(7);
    std::vector<OskelCard> cards;
    for (const auto& [id, card] : everyKindCards()) cards.push_back(card);
    BoardData data;
    data.id = "shown";
    for (const OskelCard& card : cards) data.nodes.set(card->id, card);
    OskelBoard board(std::move(data));
    std::optional<std::string> editing;
    QSize size(900, 600);
    BoardCanvas canvas;
    canvas.resize(size);
    QResizeEvent sized(size, QSize());
    QApplication::sendEvent(&canvas, &sized);
    canvas.setBoard(board, {});
    // Shown, the note edited in place has its editor, and typing there takes the board without packing it.
    canvas.show();
    // Lists what can be seen of each shown card, in the order given, so a wrong drawing order
    // fails as surely as a wrong place, size or text.
    auto shownBy = [&](BoardCanvas& c) {
        std::vector<std::tuple<std::string, double, double, double, double, std::string>> out;
        for (const OskelCard& card : c.shownCards())
            out.emplace_back(card->id, card->x, card->y, card->w, card->h, card->body ? card->body->searchText() : std::string());
        return out;
    };
    int grids = 0, hidden = 0;
    for (int step = 0; step < 80; ++step) {
        SCOPED_TRACE(step);
        const OskelCard& some = cards[random() % cards.size()];
        // Points into the current board, which is replaced near the end of the step; it must not
        // be used after that. The entry in cards gives just the id, as its other values are those
        // from before the first step.
        const OskelCard* now = board->nodes.find(some->id);
        BoardData next = *board;
        CardChanges change;
        bool boardStays = false;
        switch (random() % 8) {
        case 7:
            // Typing in the note edited in place: the canvas takes the board without packing it again.
            if (canvas.autosnap()) break;
            editing = cards[0]->id;
            canvas.setEditing(editing);
            change.body = NoteBody::fromText(QStringLiteral("typed %1").arg(step).toStdString());
            next.nodes.set(cards[0]->id, next.nodes.find(cards[0]->id)->copyWith(change));
            // Emptied again so that the typed body is not also copied onto the randomly picked
            // card by the common write after the switch.
            change = CardChanges();
            break;
        case 0: change.rolled = !(*now)->rolled; break;
        case 1: change.z = static_cast<std::int64_t>(random() % 20); break;
        case 2:
            // Half of the time the parent is cleared, otherwise it is drawn from the whole list,
            // whatever kind of card that turns out to be.
            change.parent = random() % 2 ? Change<std::string>(std::string(cards[random() % cards.size()]->id))
                                         : cleared<std::string>();
            break;
        case 3: change.x = (*now)->x + static_cast<double>(random() % 60) - 30; break;
        case 4:
            next.layout = next.layout == BoardLayout::grid ? BoardLayout::free : BoardLayout::grid;
            // Editing stays on free boards: on an autosnap board the edited card keeps the height it was
            // packed with until editing stops, which a fresh canvas measures anew.
            editing.reset();
            canvas.setEditing(editing);
            break;
        case 5: {
            const QSize before = size;
            // The width falls between 600 and 1199 while the height stays, so a step changes the
            // room for columns and nothing else.
            size = QSize(600 + static_cast<int>(random() % 600), 600);
            canvas.resize(size);
            QResizeEvent resized(size, before);
            QApplication::sendEvent(&canvas, &resized);
            // The board stays: only the packing follows the new width.
            boardStays = true;
            break;
        }
        default: {
            if (canvas.autosnap()) break;
            const OskelCard& task = cards[1];
            editing = random() % 2 ? std::optional<std::string>(task->id) : std::nullopt;
            canvas.setEditing(editing);
            break;
        }
        }
        next.nodes.set(some->id, now->copyWith(change));
        if (!boardStays) {
            board = OskelBoard(std::move(next));
            canvas.setBoard(board, {});
        }
        // Built from nothing in each step and given the same size, board and editing, so it has no
        // earlier result to reuse and serves as the expected value.
        BoardCanvas fresh;
        fresh.resize(size);
        QResizeEvent resized(size, QSize());
        QApplication::sendEvent(&fresh, &resized);
        fresh.setBoard(board, {});
        fresh.setEditing(editing);
        EXPECT_EQ(shownBy(canvas), shownBy(fresh));
        // Asking twice without a change in between must give the same list, so a kept result is
        // not spoilt by reading it.
        EXPECT_EQ(shownBy(canvas), shownBy(canvas)) << "asked again";
        grids += canvas.autosnap();
        hidden += canvas.shownCards().size() < cards.size();
    }
    // Guards against an empty success: if the steps reached no autosnap board or hid no card, the
    // comparisons above would say little.
    EXPECT_GT(grids, 0);
    EXPECT_GT(hidden, 0) << "some steps hid cards under a rolled frame";
}

}  // namespace
}  // namespace oskel
