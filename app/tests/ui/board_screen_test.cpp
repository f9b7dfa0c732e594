// The board screen over a real controller and an in-memory store: moves and editing end to end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

#include "support/pointer_input.hpp"
#include "screen_fixture.hpp"
#include "ui/cards/checklist_editor.hpp"
#include "ui/dialogs/command_palette.hpp"
#include "ui/dialogs/full_screen_editor.hpp"

namespace oskel {
namespace {

// Each card gets the same place and size, so on an autosnap board its position follows from order
// alone. The title repeats the id.
OskelCard ordered(const std::string& id, CardKind kind, std::int64_t order) {
    CardData data = *testing::placed(id, 0, 0, 200, 150, kind);
    data.order = order;
    data.title = id;
    return OskelCard(std::move(data));
}

// The layout is changed on a copy after the board is built, so the cards keep the order values and
// places they were given.
OskelBoard gridBoard(std::vector<OskelCard> cards) {
    BoardChanges grid;
    grid.layout = BoardLayout::grid;
    return testing::boardOf("home", "Home", std::move(cards)).copyWith(grid);
}

TEST(ScreenMoves, InAutosnapTheReleasePointDecidesThePlaceAndTheCardStaysInItsColumn) {
    // Names the release point relative to the target card's rectangle, which is known only after
    // the screen has packed the board.
    enum class Where { centre, rightEdge, gapRight, below };
    struct Case {
        const char* name;
        std::string moving;
        std::string over;
        Where where;
        // The order expected at the top level. A card that goes into a frame drops out of it, as
        // "a" does in the last case.
        std::vector<std::string> order;
        std::optional<std::string> parent;
    };
    // The dragged card takes the place of the one it is released on. In the run a b c d f, "a"
    // released on "d" gives b c d a f, as the others close up, while "d" released on "b" gives a d
    // b c f.
    const Case cases[] = {
        {"inside a packed card", "a", "d", Where::centre, {"b", "c", "d", "a", "f"}, std::nullopt},
        {"a later card inside an earlier one", "d", "b", Where::centre, {"a", "d", "b", "c", "f"}, std::nullopt},
        {"on a packed card's right edge", "a", "c", Where::rightEdge, {"b", "c", "a", "d", "f"}, std::nullopt},
        {"in the gap between two columns", "a", "b", Where::gapRight, {"a", "b", "c", "d", "f"}, std::nullopt},
        {"below every card", "b", "a", Where::below, {"a", "b", "c", "d", "f"}, std::nullopt},
        {"over a frame", "a", "f", Where::centre, {"b", "c", "d", "f"}, std::string("f")},
    };
    for (const Case& c : cases) {
        Screen s(gridBoard({ordered("a", CardKind::note, 0), ordered("b", CardKind::note, 1),
                            ordered("c", CardKind::note, 2), ordered("d", CardKind::note, 3),
                            ordered("f", CardKind::frame, 4)}));
        ASSERT_TRUE(s.canvas()->autosnap());
        // Both rectangles are read before the drag, while the cards stand in their first packing;
        // the release point has to refer to that one.
        const QRectF from = s.shown(c.moving), over = s.shown(c.over);
        const QPointF release = c.where == Where::centre      ? over.center()
                                : c.where == Where::rightEdge ? QPointF(over.right(), over.center().y())
                                : c.where == Where::gapRight  ? QPointF(over.right() + kPackGap / 2, over.center().y())
                                                              : QPointF(over.center().x(), 790);
        const OskelCard before = s.card(c.moving);
        dragMouse(s.canvas(), from.center(), release);
        EXPECT_EQ(s.order(), c.order) << c.name;
        EXPECT_EQ(s.card(c.moving)->parent, c.parent) << c.name;
        // A card taken in by a frame is left out here, because its stored place may change with
        // its new parent.
        if (!c.parent) {
            // Nothing followed the pointer: the stored place is the one before the drag.
            EXPECT_EQ(s.card(c.moving)->x, before->x) << c.name;
            EXPECT_EQ(s.card(c.moving)->y, before->y) << c.name;
        }
        // The moving state must end with the release, or the canvas would go on treating the card
        // as being dragged.
        EXPECT_FALSE(s.canvas()->movingId().has_value()) << c.name;
    }
}

TEST(ScreenAutosnap, ScrollingToACardCentresTheTopLevelCardThatCarriesIt) {
    std::vector<OskelCard> cards;
    // Thirty cards make the run longer than the canvas, so that there is something to scroll and a
    // middle card can be brought to the centre.
    for (int i = 0; i < 30; ++i) cards.push_back(ordered(std::string("n").append(std::to_string(i)), CardKind::frame, i));
    // Its order of 99 would put it at the end of the run. As a child of n20 it has no place there
    // of its own, so a scroll to it has to find its frame.
    CardData inner = *ordered("inner", CardKind::note, 99);
    inner.parent = "n20";
    cards.push_back(OskelCard(std::move(inner)));
    Screen s(gridBoard(std::move(cards)));
    ASSERT_TRUE(s.canvas()->autosnap());
    const double middle = s.canvas()->height() / 2.0;
    // Shown cards stand at their places in the run; the canvas shows the run from its scroll on.
    auto onCanvas = [&](const std::string& id) { return s.shown(id).translated(0, -s.canvas()->runScroll()); };
    struct Case {
        const char* name;
        std::string id;
        std::string centred;  // the card expected at the middle; empty: the run's end is reached first
    };
    const Case cases[] = {
        {"a card deep in the run", "n14", "n14"},
        {"a card inside a frame: its frame", "inner", "n20"},
        {"the first card: the run cannot scroll above its top", "n0", ""},
        {"the last card: the run cannot scroll below its end", "n29", ""},
    };
    for (const Case& c : cases) {
        s.canvas()->scrollRunTo(c.id);
        // The first and last cards cannot reach the middle; where the run stops for them is
        // checked after the loop.
        if (!c.centred.empty()) {
            EXPECT_NEAR(onCanvas(c.centred).center().y(), middle, 0.5) << c.name;
        }
    }
    s.canvas()->scrollRunTo("n0");
    EXPECT_EQ(s.canvas()->runScroll(), 0);
    s.canvas()->scrollRunTo("n29");
    EXPECT_LT(onCanvas("n29").bottom(), s.canvas()->height()) << "the last card is fully shown";
    // Centring the last card would need a scroll beyond the end. Held at the end, the card stays
    // below the middle, which shows that the scroll was limited.
    EXPECT_GT(onCanvas("n29").center().y(), middle);
    const double end = s.canvas()->runScroll();
    s.canvas()->scrollRunTo("missing");
    EXPECT_EQ(s.canvas()->runScroll(), end) << "an unknown card leaves the run where it is";
}

TEST(ScreenMoves, ANestedBoardCardIsADropTargetOnceTheSummariesAllowIt) {
    // What the store does when asked about nested boards: it answers, it fails the request, or it
    // gives the child the role "view". The last two must both leave the card without a drop
    // target.
    enum class Summaries { answer, fail, viewOnly };
    struct Case {
        const char* name;
        BoardLayout layout;
        Summaries summaries;
        bool intoBoard;
    };
    const Case cases[] = {
        {"autosnap, summaries answer", BoardLayout::grid, Summaries::answer, true},
        {"free layout, summaries answer", BoardLayout::free, Summaries::answer, true},
        {"autosnap, summaries fail", BoardLayout::grid, Summaries::fail, false},
        {"autosnap, the nested board is view-only", BoardLayout::grid, Summaries::viewOnly, false},
    };
    for (const Case& c : cases) {
        CardData link = *testing::linkCard("l", "child", 400, 0);
        link.order = 1;
        BoardChanges layout;
        layout.layout = c.layout;
        const OskelBoard home =
            testing::boardOf("home", "Home", {ordered("a", CardKind::note, 0), OskelCard(std::move(link))}).copyWith(layout);
        Screen s(home);
        // The child board and the case's failure or role are put into the store before the press,
        // so they are in force for the whole drag.
        s.store->put(testing::boardOf("child", "Child", {}));
        if (c.summaries == Summaries::fail) s.store->failures.push_back({"summaries"});
        if (c.summaries == Summaries::viewOnly) s.store->roles["child"] = "view";
        const QRectF from = s.shown("a");
        // In autosnap the shown rectangles are used as canvas points directly. In the free layout
        // they are in board units and the view starts at offset (120, 120) with scale 1, hence the
        // shift here and for the start point.
        const QRectF over = c.layout == BoardLayout::grid ? s.shown("l") : s.shown("l").translated(120, 120);
        const QPointF start = c.layout == BoardLayout::grid ? from.center() : from.center() + QPointF(120, 120);
        // The drag is sent event by event, and not with dragMouse, so that settle() can run
        // between the last move and the release. The drop target depends on an answer that arrives
        // while the button is still down.
        sendMouse(s.canvas(), QEvent::MouseButtonPress, start);
        // Four moves, at a quarter, half, three quarters and all of the way, so the drag passes
        // through points between the two cards as a real one would.
        for (int i = 1; i <= 4; ++i) sendMouse(s.canvas(), QEvent::MouseMove, start + (over.center() - start) * i / 4.0);
        s.settle();
        EXPECT_EQ(s.canvas()->dropTarget(), c.intoBoard ? std::optional<std::string>("l") : std::nullopt) << c.name;
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, over.center());
        s.settle();
        // The two checks mirror each other: the card is on exactly one board afterwards, neither
        // lost nor doubled.
        EXPECT_EQ((*s.controller->board())->nodes.contains("a"), !c.intoBoard) << c.name;
        EXPECT_EQ(s.store->at("child")->nodes.contains("a"), c.intoBoard) << c.name;
        if (!c.intoBoard && c.layout == BoardLayout::grid) {
            // Without a target the release reorders: the card takes the nested board's place.
            EXPECT_EQ(s.order(), (std::vector<std::string>{"l", "a"})) << c.name;
        }
    }
}

TEST(ScreenMoves, ACardDroppedOntoAnotherComesToLieAboveItInTheDragsUndoStep) {
    struct Case {
        const char* name;
        QPointF by;
        // The z expected for "low" after the drop; 1 means that it was left as it was.
        std::int64_t z;
    };
    // "low" (z 1) starts clear of "high" (z 5); "frame" (z 9) lies far off and is never counted.
    const Case cases[] = {
        {"onto the card above", {260, 40}, 10},
        {"onto empty board", {0, 400}, 1},
    };
    for (const Case& c : cases) {
        CardData low = *testing::placed("low", 0, 0, 200, 150, CardKind::note);
        low.z = 1;
        CardData high = *testing::placed("high", 300, 0, 200, 150, CardKind::note);
        high.z = 5;
        CardData frame = *testing::placed("frame", 1200, 1200, 300, 300, CardKind::frame);
        frame.z = 9;
        Screen s(testing::boardOf("home", "Home", {OskelCard(std::move(low)), OskelCard(std::move(high)), OskelCard(std::move(frame))}));
        const QRectF from = s.shown("low");
        // Outside autosnap the shown rectangle is in board units, so it has to pass through the
        // viewport before it can be used for a mouse event.
        const QPointF start = s.canvas()->viewport().toScreen(from.center());
        const QPointF end = start + c.by;
        sendMouse(s.canvas(), QEvent::MouseButtonPress, start);
        for (int i = 1; i <= 4; ++i) sendMouse(s.canvas(), QEvent::MouseMove, start + c.by * i / 4.0);
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, end);
        s.settle();
        EXPECT_EQ(s.card("low")->x, c.by.x()) << c.name;
        EXPECT_EQ(s.card("low")->z, c.z) << c.name;
        EXPECT_EQ(s.card("high")->z, 5) << c.name;
        // Drawn in that order: the dropped card last when it lies above.
        std::vector<std::string> drawn;
        for (const OskelCard& card : s.canvas()->shownCards()) drawn.push_back(card->id);
        const auto at = [&](const std::string& id) { return std::find(drawn.begin(), drawn.end(), id) - drawn.begin(); };
        // A larger index means drawn later, that is on top. The comparison covers both cases:
        // raised to 10, "low" must follow "high"; left at 1, it must come before it.
        EXPECT_EQ(at("low") > at("high"), c.z > 5) << c.name;
        // One undo takes back the move and the raise together.
        s.controller->undo();
        s.settle();
        EXPECT_EQ(s.card("low")->x, 0) << c.name;
        EXPECT_EQ(s.card("low")->z, 1) << c.name;
    }
}

TEST(ScreenMoves, AResizeDragIsOneUndoStepAndOneCommitAtItsEnd) {
    Screen s(testing::boardOf("home", "Home", {testing::placed("n", 0, 0, 200, 150, CardKind::note)}));
    // The card is selected first, and the undo count and the stamp are read after that, so the
    // selection cannot be mistaken for an effect of the drag.
    s.controller->select("n");
    s.settle();
    const std::size_t undoSteps = s.controller->undoCount();
    const std::int64_t stamped = (*s.controller->board())->updatedAt;
    // The grip: 26 square, 5 from the bottom right of the content (insets 12 right and bottom).
    const QPointF grip = s.canvas()->viewport().toScreen(QPointF(200 - 12 - 5 - 13, 150 - 12 - 5 - 13));
    // This is board point (170, 120), the middle of the grip, so a small change in the grip's size
    // does not make the press miss it.
    sendMouse(s.canvas(), QEvent::MouseButtonPress, grip);
    for (int i = 1; i <= 6; ++i) {
        // The clock moves on with each step. If it stood still, a commit made during the drag
        // could write the same updatedAt and go unnoticed.
        s.nowMs += 10;
        sendMouse(s.canvas(), QEvent::MouseMove, grip + QPointF(10, 5) * i);
        s.settle();
        // The card follows the pointer; nothing is committed while the drag lasts.
        EXPECT_GT(s.shown("n").width(), 200) << i;
        EXPECT_EQ((*s.controller->board())->updatedAt, stamped) << i;
    }
    sendMouse(s.canvas(), QEvent::MouseButtonRelease, grip + QPointF(60, 30));
    s.settle();
    // Six steps of (10, 5) make (60, 30), so 200 by 150 becomes 260 by 180. The release repeats
    // the last point and adds nothing.
    EXPECT_NEAR(s.card("n")->w, 260, 1e-6);
    EXPECT_NEAR(s.card("n")->h, 180, 1e-6);
    EXPECT_NE((*s.controller->board())->updatedAt, stamped);
    // The card and its board carry the same stamp, which ties the change of the card to the one
    // commit at the end of the drag.
    EXPECT_EQ(s.card("n")->m, (*s.controller->board())->updatedAt);
    EXPECT_FALSE(s.controller->saved());
    EXPECT_EQ(s.controller->undoCount(), undoSteps + 1);
    // One undo takes the whole drag back.
    s.controller->undo();
    s.settle();
    EXPECT_EQ(s.card("n")->w, 200);
    EXPECT_EQ(s.card("n")->h, 150);
}

TEST(ScreenEditing, StoppingATaskCardDropsItsEmptyItemsWithoutAnUndoStepAndSavesAtOnce) {
    struct Case {
        const char* name;
        // An item made of spaces counts as empty even when it is ticked, but spaces around real
        // text are kept, as " eggs " shows.
        std::vector<TaskItem> items;
        std::vector<std::string> kept;
        // Whether stopping changes the card at all. It decides both if the card gets a new stamp
        // and if a save is expected.
        bool written;
    };
    const Case cases[] = {
        {"two empty items and one filled", {{"", false}, {"Buy milk", false}, {"  ", true}}, {"Buy milk"}, true},
        {"no empty item", {{"Buy milk", false}, {" eggs ", true}}, {"Buy milk", " eggs "}, false},
    };
    for (const Case& c : cases) {
        CardData data = *testing::placed("t", 100, 100, 250, 200, CardKind::task);
        data.items = c.items;
        // A known stamp: any other value after the edit means that the card was written, and 5
        // means that it was left alone.
        data.m = 5;
        Screen s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
        // Free layout at offset (120, 120) and scale 1: the card's body lies around (345, 400).
        const QPointF body(345, 400);
        // Two clicks at the same point make the double tap that opens the card for editing in
        // place.
        s.click(body);
        s.click(body);
        ASSERT_EQ(s.canvas()->editingId(), std::optional<std::string>("t")) << c.name;
        // Counted once editing has begun, so the differences below belong to stopping alone.
        const std::size_t undoSteps = s.controller->undoCount();
        const int saves = s.store->count("save"), flushes = s.store->count("flush");

        s.click({900, 700});  // a background tap stops editing
        // The background tap is reported once its double-tap window has passed, so the gesture
        // clock is moved and polled before anything is checked.
        s.gestureMs += 1000;
        s.canvas()->pollGestures();
        s.settle();
        EXPECT_FALSE(s.canvas()->editingId().has_value()) << c.name;
        std::vector<std::string> texts;
        for (const TaskItem& item : s.card("t")->items) texts.push_back(item.text);
        EXPECT_EQ(texts, c.kept) << c.name;
        EXPECT_EQ(s.card("t")->m != 5, c.written) << c.name;
        EXPECT_EQ(s.controller->undoCount(), undoSteps) << c.name;
        // Saved at once, without waiting for the delayed save (the timers never advanced).
        EXPECT_EQ(s.store->count("flush"), flushes + 1) << c.name;
        // A flush is expected in both cases, but a save just when items were dropped: stopping
        // without a change must not write the board again.
        EXPECT_EQ(s.store->count("save"), saves + (c.written ? 1 : 0)) << c.name;
        // Looks at the stored copy as well, since the card in the controller could be right while
        // the store still held the empty items.
        EXPECT_EQ((*s.store->at("home")->nodes.find("t"))->items.size(), c.kept.size()) << c.name;
    }
}

TEST(ScreenEditing, EscapeAndEnterKeepTheEditsAsOneUndoStepThatUndoAndRedoCross) {
    struct Case {
        const char* name;
        int key;
    };
    const Case cases[] = {{"Escape", Qt::Key_Escape}, {"Enter", Qt::Key_Return}};
    for (const Case& c : cases) {
        CardData data = *testing::placed("n", 100, 100, 250, 200, CardKind::note);
        data.title = "Plan";
        Screen s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
        s.click({345, 400});
        s.click({345, 400});
        QLineEdit* field = s.canvas()->titleField();
        ASSERT_NE(field, nullptr) << c.name;
        const std::size_t undoSteps = s.controller->undoCount();
        // The cursor goes behind the four letters of "Plan", which also drops any selection, so
        // the keys add to the title and do not replace it.
        field->setCursorPosition(4);
        // A space and a letter are sent as single key events so that each goes through the field's
        // own key handling, as typed text does.
        for (const QString& text : {QStringLiteral(" "), QStringLiteral("B")}) {
            QKeyEvent press(QEvent::KeyPress, text == " " ? Qt::Key_Space : Qt::Key_B, Qt::NoModifier, text);
            QApplication::sendEvent(field, &press);
        }
        EXPECT_EQ(s.card("n")->title, "Plan B") << c.name;  // written as the user types
        EXPECT_EQ(s.controller->undoCount(), undoSteps) << c.name;
        QKeyEvent finish(QEvent::KeyPress, c.key, Qt::NoModifier);
        // Ends the editing, and the field may go with it, so the pointer is not used after this
        // line.
        QApplication::sendEvent(field, &finish);
        s.settle();
        // Kept edits are one undo step of their own, none while typing.
        EXPECT_EQ(s.card("n")->title, "Plan B") << c.name;
        EXPECT_FALSE(s.canvas()->editingId().has_value()) << c.name;
        EXPECT_EQ(s.controller->undoCount(), undoSteps + 1) << c.name;
        EXPECT_EQ((*s.store->at("home")->nodes.find("n"))->title, "Plan B") << c.name << ": saved at once";
        EXPECT_TRUE(s.screen->runShortcut(Qt::Key_Z, Qt::ControlModifier));
        // A single undo goes back over both typed characters, from "Plan B" to "Plan".
        EXPECT_EQ(s.card("n")->title, "Plan") << c.name << ": undone";
        EXPECT_TRUE(s.screen->runShortcut(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
        EXPECT_EQ(s.card("n")->title, "Plan B") << c.name << ": redone";
    }
}

TEST(ScreenEditing, TypingRightAfterOpeningACardInPlaceGoesIntoItsField) {
    struct Case {
        const char* name;
        CardKind kind;
        // A rolled card is 52 high and keeps its open height of 150 in openH, so its title is the
        // part left to edit.
        bool rolled;
    };
    const Case cases[] = {
        {"a shape's label", CardKind::shape, false},
        {"a container's title", CardKind::frame, false},
        {"a rolled checklist's title", CardKind::task, true},
        {"a rolled note's title", CardKind::note, true},
    };
    for (const Case& c : cases) {
        CardData data = *testing::placed("c", 100, 100, 200, 150, c.kind);
        data.title = "Plan";
        if (c.rolled) {
            data.rolled = true;
            data.openH = 150.0;
            data.h = 52;
        }
        Screen s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
        s.screen->activateWindow();
        // Free layout at offset (120, 120) and scale 1.
        const QPointF on(320, 220 + (c.rolled ? 26 : 75));
        // The card's corner is at (220, 220) on the screen, so the click lands in its middle: 100
        // to the right, and 75 down when open or 26 down when rolled.
        s.click(on);
        s.click(on);
        ASSERT_EQ(s.canvas()->editingId(), std::optional<std::string>("c")) << c.name;
        for (const QString& text : {QStringLiteral(" "), QStringLiteral("B")}) {
            // The focus is looked up anew for each key and no field is focused by the test. That
            // is the point: the keyboard must already be in the right field when the card opens.
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr) << c.name;
            QKeyEvent press(QEvent::KeyPress, text == " " ? Qt::Key_Space : Qt::Key_B, Qt::NoModifier, text);
            QApplication::sendEvent(focused, &press);
        }
        // The result also shows that the cursor stood at the end with nothing selected; a selected
        // title would have been replaced by the typed text.
        EXPECT_EQ(s.card("c")->title, "Plan B") << c.name;
    }
}

/// A contact whose fields stand out of the editor's order, with a key the editor does not show, on a
/// screen that edits it in place with the keys in its in-place field.
struct ContactScreen {
    // Opens the editor by two clicks on the middle of the card: its corner is at (220, 220) on the
    // screen and it measures 270 by 220, which gives (355, 330).
    ContactScreen() : s(home()) {
        s.screen->activateWindow();
        s.click({355, 330});
        s.click({355, 330});
        field = s.canvas()->inPlaceField();
    }
    // Static because it supplies the board for s while the object itself is still being built.
    static OskelBoard home() {
        CardData data = *testing::placed("c", 100, 100, 270, 220, CardKind::contact);
        data.title = "Ada";
        data.fields.set("phone", "1");
        data.fields.set("email", "a@x");
        data.fields.set("twitter", "@ada");
        return testing::boardOf("home", "Home", {OskelCard(std::move(data))});
    }
    /// Types at the end of the given line (0-based) of the field.
    void typeAtLineEnd(int line, const QString& text) {
        QTextCursor cursor(field->document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::EndOfBlock);
        field->setTextCursor(cursor);
        for (QChar ch : text) {
            // A line break is sent as the Return key with "\r", the way a keyboard delivers it.
            // Other characters carry their text with an unknown key, so what is inserted comes
            // from the text.
            QKeyEvent press(QEvent::KeyPress, ch == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                            ch == QLatin1Char('\n') ? QStringLiteral("\r") : QString(ch));
            QApplication::sendEvent(field, &press);
        }
    }
    // Returns the pairs in their stored order, so a comparison also fails when a field is right
    // but stands in the wrong place.
    std::vector<std::pair<std::string, std::string>> fields() const {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& [key, value] : s.card("c")->fields) pairs.emplace_back(key, value);
        return pairs;
    }

    Screen s;
    // Null if the card did not open, which the tests assert first. It belongs to the editor in
    // place, so it must not be used once editing has ended.
    QTextEdit* field = nullptr;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ScreenEditing, TypingInAContactsFieldReplacesItsFieldsInFirstPlaceOrderWithoutUndoSteps) {
    struct Case {
        const char* name;
        // Counted from 0 in the order of the list below: 4 is the phone line, 7 the address line
        // and 8 the twitter line.
        int line;
        QString typed;
        Pairs fields;
    };
    // The eight keys, then the field the editor shows after them.
    auto eight = [](std::string email, std::string phone) {
        return Pairs{{"name", ""},  {"title", ""},    {"company", ""}, {"email", std::move(email)},
                     {"phone", std::move(phone)}, {"mobile", ""}, {"website", ""}, {"address", ""}, {"twitter", "@ada"}};
    };
    Pairs typedKey = eight("a@x", "1");
    // The new line is typed behind the address line and so stands before the twitter line, which
    // is why "fax" goes in before the last pair.
    typedKey.insert(typedKey.end() - 1, {"fax", "9"});
    // The repeated email is typed after the address, yet its value belongs in the fourth place,
    // where the first email line stands. The spaces around "b@x" are dropped.
    const Case cases[] = {
        {"a digit on the phone line", 4, QStringLiteral("7"), eight("a@x", "17")},
        {"a repeated key takes the later value in its first place", 7, QStringLiteral("\nemail:  b@x "), eight("b@x", "1")},
        {"a new key typed at the end comes last", 7, QStringLiteral("\nfax: 9"), typedKey},
    };
    for (const Case& c : cases) {
        ContactScreen screen;
        ASSERT_NE(screen.field, nullptr) << c.name;
        ASSERT_EQ(QApplication::focusWidget(), screen.field) << c.name;
        const std::size_t undoSteps = screen.s.controller->undoCount();
        screen.typeAtLineEnd(c.line, c.typed);
        // The key that is not one of the eight stays, on its line after them.
        EXPECT_EQ(screen.fields(), c.fields) << c.name;
        EXPECT_EQ(screen.s.controller->undoCount(), undoSteps) << c.name;
        EXPECT_EQ(screen.s.canvas()->editingId(), std::optional<std::string>("c")) << c.name;
    }
}

TEST(ScreenEditing, EscapeInTheContactFieldKeepsWhatWasTypedAndUndoBringsBackTheFields) {
    ContactScreen screen;
    ASSERT_NE(screen.field, nullptr);
    const Pairs before = screen.fields();
    const std::size_t undoSteps = screen.s.controller->undoCount();
    screen.typeAtLineEnd(0, QStringLiteral("Ada Byron"));
    // Makes sure that the typing reached the card; without that, the check after the undo would
    // succeed on a card that had not changed.
    ASSERT_NE(screen.fields(), before);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(screen.field, &escape);
    screen.s.settle();
    const Pairs typed = screen.fields();
    EXPECT_EQ(typed.front(), (std::pair<std::string, std::string>("name", "Ada Byron")));
    EXPECT_FALSE(screen.s.canvas()->editingId().has_value());
    EXPECT_EQ(screen.s.controller->undoCount(), undoSteps + 1);
    screen.s.controller->undo();
    // The undo has to bring back the three fields phone, email and twitter in their old order,
    // without the empty keys that typing added.
    EXPECT_EQ(screen.fields(), before);
    screen.s.controller->redo();
    EXPECT_EQ(screen.fields(), typed);
}

TEST(ScreenEditing, KeysThatDestroyOrRestructureDoNothingWhileTypingInTheContactField) {
    ContactScreen screen;
    ASSERT_NE(screen.field, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), screen.field);
    for (int key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_G}) {
        // A false result means that the screen left the key alone, so the text field can have it.
        // The card is checked too, in case the key acted all the same.
        EXPECT_FALSE(screen.s.screen->runShortcut(key, Qt::NoModifier)) << key;
        EXPECT_TRUE((*screen.s.controller->board())->nodes.contains("c")) << key;
    }
    // Once the field has lost the focus, editing has ended and Delete acts again.
    screen.field->clearFocus();
    screen.s.settle();
    EXPECT_FALSE(screen.s.canvas()->editingId().has_value());
    // The same key as in the loop, now taken by the screen: the focus made the difference, not the
    // key or the card.
    EXPECT_TRUE(screen.s.screen->runShortcut(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_FALSE((*screen.s.controller->board())->nodes.contains("c"));
}


/// The desktops' own binding of Control+K in text fields, which deletes text (to the end of the line)
/// and which the headless platform lacks, played by a shortcut that empties the field as typing would.
void bindControlKToDelete(QWidget* field) {
    // The shortcut is a child of the field and goes when the field does.
    auto* binding = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), field);
    // Works while the field's window is active, so it competes with the screen's own use of
    // Control+K and the test can show which of them acts.
    binding->setContext(Qt::WindowShortcut);
    // With the field as the receiver the connection ends when the field is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(binding, &QShortcut::activated, field, [field] {
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            line->selectAll();
            line->del();
        } else {
            // QTextEdit and QPlainTextEdit each have a clear slot but no common base class that
            // declares it, so it is called by name.
            QMetaObject::invokeMethod(field, "clear");
        }
    });
}

// Returns an empty string for null and for other widget types. The test asserts that the text is
// not empty before it presses the key, so an unknown field type cannot pass unnoticed.
QString fieldText(const QWidget* field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->text();
    if (const auto* text = qobject_cast<const QTextEdit*>(field)) return text->toPlainText();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) return plain->toPlainText();
    return {};
}

TEST(ScreenEditing, ThePalettesKeyInATextFieldOpensThePaletteAndDeletesNothing) {
    enum class Where { inPlace, fullScreen };
    struct Case {
        const char* name;
        CardKind kind;
        Where where;
        // A function and not a pointer, because the field exists only after the case has opened
        // its editor.
        std::function<QWidget*(testing::ScreenFixture&)> field;
    };
    const auto page = [](testing::ScreenFixture& s) { return OverlayLayer::shownOver<FullScreenEditor>(s.screen->window()); };
    // Gives null when there is no checklist or no row in it, so the test stops at its own check
    // instead of reading an empty list.
    const auto firstRow = [](ChecklistEditor* editor) -> QWidget* {
        return editor && !editor->shownRows().empty() ? editor->shownRows().front().first : nullptr;
    };
    const Case cases[] = {
        {"a note's title in place", CardKind::note, Where::inPlace, [](auto& s) { return s.canvas()->titleField(); }},
        {"a contact's fields in place", CardKind::contact, Where::inPlace,
         [](auto& s) { return s.canvas()->inPlaceField(); }},
        {"the title in the full-screen editor", CardKind::note, Where::fullScreen,
         [&](auto& s) -> QWidget* { return page(s) ? page(s)->titleField() : nullptr; }},
        {"a contact's fields in the full-screen editor", CardKind::contact, Where::fullScreen,
         [&](auto& s) -> QWidget* { return page(s) ? page(s)->contactField() : nullptr; }},
        {"a task's item in the full-screen editor", CardKind::task, Where::fullScreen,
         [&](auto& s) -> QWidget* { return page(s) ? firstRow(page(s)->checklist()) : nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each kind of card gets a title, an email and an item, whether it shows them or not, so
        // the checks at the end are the same for all cases.
        CardData data = *testing::placed("c", 100, 100, 270, 220, c.kind);
        data.title = "Plan";
        data.fields.set("email", "a@x");
        data.items = {TaskItem{"milk", false}};
        // Declared before the fixture and therefore destroyed after it, so the window that hosts
        // the screen outlives it.
        QWidget window;
        testing::ScreenFixture s(testing::boardOf("home", "Home", {OskelCard(std::move(data))}));
        testing::hostInWindow(window, *s.screen);
        if (c.where == Where::inPlace) {
            // This is a board point on the card, half way across its width of 270 and 40 below its
            // top edge.
            s.doubleClick(s.canvas()->viewport().toScreen({235, 140}));
        } else {
            s.screen->_showFullScreenEditor(s.controller->currentCard("c"));
        }
        s.settle();
        // Editing in place ends when the palette takes the keyboard, and the field goes with it.
        const QPointer<QWidget> field = c.field(s);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        s.settle();
        const QString before = fieldText(field);
        ASSERT_FALSE(before.isEmpty());
        bindControlKToDelete(field);
        // The key goes to whichever widget has the focus, as it would from a keyboard, even if the
        // field passes its focus on to another widget.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // QTest offers the key to shortcuts before the widget gets it. A key event sent straight
        // to the field would bypass them and test nothing here.
        QTest::keyClick(focused, Qt::Key_K, Qt::ControlModifier);
        s.settle();
        CommandPalette* palette = OverlayLayer::shownOver<CommandPalette>(s.screen->window());
        EXPECT_NE(palette, nullptr);
        // The guarded pointer is null if the field was deleted when editing in place ended; the
        // card's own content is checked below in either case.
        if (field) {
            EXPECT_EQ(fieldText(field), before);
        }
        const std::vector<TaskItem> milk{TaskItem{"milk", false}};
        // Null in the cases edited in place. Otherwise the editor's working copy has to be intact
        // too, since a deletion there might not have reached the card yet.
        if (FullScreenEditor* editor = page(s)) {
            EXPECT_EQ(editor->working().title, QStringLiteral("Plan"));
            // The working copy is expected to hold the contact text for a contact card alone, so
            // this one line checks its presence there and its absence for the other kinds.
            EXPECT_EQ(editor->working().contact.contains(QStringLiteral("a@x")), c.kind == CardKind::contact);
            EXPECT_EQ(editor->working().items, milk);
        }
        const OskelCard card = s.controller->currentCard("c");
        EXPECT_EQ(card->title, "Plan");
        // A missing field reads as an empty string, so a deleted email fails the comparison and
        // does not dereference null.
        EXPECT_EQ(card->fields.find("email") ? *card->fields.find("email") : "", "a@x");
        EXPECT_EQ(card->items, milk);
        // The palette was opened last and is finished first, then the editor under it; settle()
        // lets both go before the fixture and the window are destroyed.
        if (palette) palette->finish(-1);
        if (FullScreenEditor* editor = page(s)) editor->finish(0);
        s.settle();
    }
}

}  // namespace
}  // namespace oskel
