// The diagram picker, the shape painter's paths, and placing shapes and routes from the board screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "dialog_doubles.hpp"
#include "support/pointer_input.hpp"
#include "screen_fixture.hpp"
#include "ui/dialogs/diagram_picker.hpp"

namespace oskel {
namespace {

using testing::spinUntil;

// Absolute slack for frame bounds. The checks on the actor's top and foot use a looser 1e-3
// instead.
constexpr double kTolerance = 1e-6;

// Non-fatal checks let a wrong rectangle report each side that is off, and the name tells which
// shape it was.
void expectRect(const QRectF& actual, const QRectF& expected, const char* name) {
    EXPECT_NEAR(actual.left(), expected.left(), kTolerance) << name;
    EXPECT_NEAR(actual.top(), expected.top(), kTolerance) << name;
    EXPECT_NEAR(actual.width(), expected.width(), kTolerance) << name;
    EXPECT_NEAR(actual.height(), expected.height(), kTolerance) << name;
}

TEST(ShapePaintTable, EachShapeDrawsInsideTheTwoPixelFrame) {
    const QSizeF box(104, 64);  // frame (2, 2) to (102, 62)
    const QRectF frame(2, 2, 100, 60);
    // The loop holds pointers to the two tables, so the shapes are read in place rather than
    // copied into the list.
    for (const auto* group : {&basicShapes(), &umlShapes()}) {
        for (const DiagramShape& shape : *group) {
            const ShapePaths paths = shapePaths(shape.name, box);
            // The frame has to hold both paths together, so their bounds are united. When one path
            // is empty, the next two lines take the bounds of the other alone.
            QRectF bounds = paths.outline.boundingRect() | paths.fill.boundingRect();
            if (paths.outline.isEmpty()) bounds = paths.fill.boundingRect();
            if (paths.fill.isEmpty()) bounds = paths.outline.boundingRect();
            // The actor's head stands 0.04 H above the frame (centre at 0.14 H, radius 0.18 H).
            if (std::string(shape.name) == "umlActor") bounds.setTop(bounds.top() + 0.04 * 60);
            // For the actor in this box the head's top is 2 + 8.4 - 10.8 = -0.4, and the shift of
            // 2.4 brings it to 2, right on the frame's edge. Bounds that touch the edge are
            // expected, so the frame is widened by the tolerance to absorb rounding.
            EXPECT_TRUE(frame.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(bounds)) << shape.name;
        }
    }
}

TEST(ShapePaintTable, FillsOnlyWhereTheShapeHasThem) {
    const QSizeF box(104, 64);
    for (const auto* group : {&basicShapes(), &umlShapes()}) {
        for (const DiagramShape& shape : *group) {
            const std::string name = shape.name;
            const ShapePaths paths = shapePaths(name, box);
            const bool fills = name == "umlStart" || name == "umlEnd" || name == "umlBar";
            EXPECT_EQ(!paths.fill.isEmpty(), fills) << name;
            // "umlEnd" is missing here on purpose: it has a filled disc and an outlined ring, so
            // it fills but its outline is not empty.
            EXPECT_EQ(paths.outline.isEmpty(), name == "umlStart" || name == "umlBar") << name;
        }
    }
}

TEST(ShapePaintTable, SquaresFillTheFrameWhileCirclesStayRound) {
    const QSizeF box(104, 64);
    expectRect(shapePaths("square", box).outline.boundingRect(), QRectF(2, 2, 100, 60), "square");
    // The circle takes the frame's shorter side, 60, as its diameter and is centred across the
    // width: 2 + (100 - 60) / 2 = 22.
    expectRect(shapePaths("circle", box).outline.boundingRect(), QRectF(22, 2, 60, 60), "circle");
    expectRect(shapePaths("ellipse", box).outline.boundingRect(), QRectF(2, 2, 100, 60), "ellipse");
    // "umlEnd": a ring of the shorter half and a filled disc of m / 3.4.
    expectRect(shapePaths("umlEnd", box).fill.boundingRect(), QRectF(52 - 60 / 3.4, 32 - 60 / 3.4, 120 / 3.4, 120 / 3.4),
               "umlEnd");
}

TEST(ShapePaintTable, ThePreviewBoxGivesTheFrameAndActorItsSizes) {
    // The two-pixel margin on each side leaves a frame of 34 x 20, so W = 34 and H = 20 in the
    // formulas below.
    const QSizeF preview(38, 24);
    expectRect(shapePaths("umlBar", preview).fill.boundingRect(), QRectF(2, 2, 34, 20), "bar");
    // The head: a circle of 0.18 x H = 3.6 about (2 + 0.5 W, 2 + 0.14 H).
    const QPainterPath actor = shapePaths("umlActor", preview).outline;
    // The centre is at y = 4.8 and the radius is 3.6, so the top comes out at 1.2, above the
    // frame's own top of 2.
    EXPECT_NEAR(actor.boundingRect().top(), 2 + 0.14 * 20 - 3.6, 1e-3);
    EXPECT_TRUE(actor.contains(QPointF(19, 2 + 0.14 * 20)));  // inside the head
    EXPECT_NEAR(actor.boundingRect().bottom(), 22, 1e-3);  // the legs reach the frame's foot
}

TEST(ShapePaintTable, RectangleIsReadAsRectAndUnknownNamesAreRoundedRectangles) {
    const QSizeF box(104, 64);
    EXPECT_EQ(shapePaths("rectangle", box).outline, shapePaths("rect", box).outline);
    const QPainterPath unknown = shapePaths("zigzag", box).outline;
    QPainterPath rounded;
    // Path equality compares the path's elements and not the area it covers, so the reference has
    // to be built with the same call and the same corner radius of 10.
    rounded.addRoundedRect(QRectF(2, 2, 100, 60), 10, 10);
    EXPECT_EQ(unknown, rounded);
    EXPECT_NE(unknown, shapePaths("rect", box).outline);
}

TEST(ShapePaintTable, PolygonsRunThroughTheirUnitPoints) {
    const QSizeF box(104, 64);
    const QPainterPath diamond = shapePaths("diamond", box).outline;
    // The corners are the midpoints of the frame's sides: 2 + 100 / 2 = 52 across and 2 + 60 / 2 =
    // 32 down.
    for (const QPointF corner : {QPointF(52, 2), QPointF(102, 32), QPointF(52, 62), QPointF(2, 32)})
        EXPECT_TRUE(diamond.boundingRect().adjusted(-1, -1, 1, 1).contains(corner));
    EXPECT_TRUE(diamond.contains(QPointF(52, 32)));
    // The bounds check above would also pass for a plain rectangle; this point near the frame's
    // corner is what tells a diamond from one.
    EXPECT_FALSE(diamond.contains(QPointF(5, 5)));
    const QPainterPath note = shapePaths("umlNote", box).outline;
    EXPECT_FALSE(note.contains(QPointF(101, 3)));  // the cut corner
    EXPECT_TRUE(note.contains(QPointF(3, 61)));
}

TEST(ShapeTable, LabelsAndDefaultSizes) {
    // These counts also fix the picker's indexes: shapes take 0 to 21 (12 + 10) and the routes
    // follow from 22, so adding a shape shifts the literal indexes used in the next test.
    EXPECT_EQ(basicShapes().size(), 12u);
    EXPECT_EQ(umlShapes().size(), 10u);
    EXPECT_EQ(shapeLabel("parallelogram"), QStringLiteral("In / out"));
    EXPECT_EQ(shapeLabel("umlBar"), QStringLiteral("Fork / join"));
    // A name outside the tables serves as its own label.
    EXPECT_EQ(shapeLabel("mystery"), QStringLiteral("mystery"));
    const struct {
        const char* name;
        QSizeF size;
    } cases[] = {{"rect", {190, 115}}, {"umlActor", {110, 160}}, {"umlBar", {200, 26}}, {"cylinder", {160, 170}},
                 {"umlStart", {70, 70}}, {"rectangle", {190, 115}}, {"zigzag", {190, 115}}};
    // "rectangle" and the unknown "zigzag" both end up with the size of "rect", 190 x 115.
    for (const auto& c : cases) EXPECT_EQ(shapeDefaultSize(c.name), c.size) << c.name;
}

TEST(DiagramPickerView, ChoicesByIndexAndTheConnectorHint) {
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(DiagramPicker::choiceAt(0));
    EXPECT_EQ(std::get<ShapeChoice>(*DiagramPicker::choiceAt(0)).shape, "rect");
    EXPECT_EQ(std::get<ShapeChoice>(*DiagramPicker::choiceAt(12)).shape, "umlClass");
    // Index 23 is the second route (23 - 22 = 1). std::get throws if the choice at an index is of
    // the other kind, so these lines check the kind as well as the value.
    EXPECT_EQ(std::get<RouteChoice>(*DiagramPicker::choiceAt(23)).route, EdgeLine::straight);
    EXPECT_FALSE(DiagramPicker::choiceAt(-1));
    // The last valid index is 24, the third route; 25 is the first one past the end.
    EXPECT_FALSE(DiagramPicker::choiceAt(25));
    testing::CommandScreen s;
    DiagramPicker without(s.screen->window(), EdgeLine::curve, false, OskelTheme::light());
    EXPECT_EQ(without.connectorHint(), QStringLiteral("Drag from one card to another to draw one."));
    DiagramPicker with(s.screen->window(), EdgeLine::elbow, true, OskelTheme::light());
    EXPECT_EQ(with.connectorHint(), QStringLiteral("Restyles the connectors you have selected."));
    const auto chips = with.findChildren<QPushButton*>(QStringLiteral("routeChip"));
    ASSERT_EQ(chips.size(), 3);
    // The chip for the route passed to the constructor starts out checked; elbow is the third.
    EXPECT_TRUE(chips[2]->isChecked());
    EXPECT_FALSE(chips[0]->isChecked());
}

OskelBoard homeWith(BoardLayout layout) {
    BoardChanges changes;
    changes.layout = layout;
    return OskelBoard::created("home", "Home", 1, "dev_a").copyWith(changes);
}

// Gives null both when no dialog is shown and when the one shown is of another type, so it can be
// polled. The tests look the picker up anew for each use instead of keeping a pointer to it.
DiagramPicker* pickerOver(const testing::ScreenFixture& s) {
    return qobject_cast<DiagramPicker*>(ModalDialog::shownOver(s.screen->window()));
}

// Counts through the basic shapes and then the UML ones, the order choiceAt uses, so "umlClass"
// gives 12. An unknown name gives -1, for which choiceAt has no choice.
int indexOf(const std::string& name) {
    int i = 0;
    for (const auto* group : {&basicShapes(), &umlShapes()})
        for (const DiagramShape& shape : *group) {
            if (name == shape.name) return i;
            ++i;
        }
    return -1;
}

TEST(DiagramEntry, FreeLayoutPicksAShapeThenATapPlacesItInTwoUndoSteps) {
    testing::ScreenFixture s(homeWith(BoardLayout::free));
    s.screen->_runEntry(CardSourceEntry::diagram);
    // The test waits for the picker rather than rely on it being up when _runEntry returns.
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    pickerOver(s)->finish(indexOf("umlActor"));
    ASSERT_TRUE(spinUntil([&] { return s.screen->pendingShape().has_value(); }));
    EXPECT_EQ(*s.screen->pendingShape(), "umlActor");
    ASSERT_TRUE(s.controller->message());
    EXPECT_EQ(*s.controller->message(), "Tap the board to place it.");
    // Picking in a free layout only arms the shape; no card exists until the tap.
    EXPECT_TRUE(s.board()->nodes.empty());
    // Read after the pick and just before the tap, so the difference checked below covers the
    // placing alone.
    const std::size_t undo = s.controller->undoCount();
    const QPointF at(300, 260);
    // Worked out before the click, so that nothing the placing does to the view can change the
    // expected point.
    const QPointF expected = s.canvas()->viewport().toWorld(at);
    s.click(at);
    s.settle();
    ASSERT_EQ(s.board()->nodes.size(), 1u);
    EXPECT_EQ(s.controller->message(), std::nullopt);
    // A copy, so its id can still be read after the undo below has changed the board.
    const OskelCard card = s.board()->nodes.begin()->second;
    EXPECT_EQ(card->kind, CardKind::shape);
    EXPECT_EQ(card->shape, "umlActor");
    EXPECT_EQ(card->title, "");
    EXPECT_DOUBLE_EQ(card->w, 110);
    EXPECT_DOUBLE_EQ(card->h, 160);
    EXPECT_DOUBLE_EQ(card->x, expected.x());
    EXPECT_DOUBLE_EQ(card->y, expected.y());
    EXPECT_EQ(s.controller->undoCount(), undo + 2);
    EXPECT_FALSE(s.screen->pendingShape());
    // Taking back one of the two steps leaves the card on the board as a plain "rect": the card is
    // added first and given its chosen shape second.
    s.controller->undo();
    EXPECT_EQ(s.controller->currentCard(card->id)->shape, "rect");
}

TEST(DiagramEntry, GridLayoutPlacesTheShapeAtOnceAtTheOrigin) {
    testing::ScreenFixture s(homeWith(BoardLayout::grid));
    s.screen->_runEntry(CardSourceEntry::diagram);
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    pickerOver(s)->finish(indexOf("cloud"));
    // No tap is sent in this layout, so the wait is for the card itself and not for a pending
    // shape.
    ASSERT_TRUE(spinUntil([&] { return s.board()->nodes.size() == 1; }));
    const OskelCard card = s.board()->nodes.begin()->second;
    EXPECT_EQ(card->shape, "cloud");
    EXPECT_DOUBLE_EQ(card->x, 0);
    EXPECT_DOUBLE_EQ(card->y, 0);
    EXPECT_FALSE(s.screen->pendingShape());
}

TEST(DiagramEntry, ChoosingAShapeTurnsTheEraserOffSoTheTapPlacesIt) {
    testing::ScreenFixture s(homeWith(BoardLayout::free));
    s.screen->_enterPen();
    // Pen mode and the eraser are both on before the pick. Both must be off afterwards, or the
    // click would go to the pen tools instead of placing the shape.
    s.canvas()->pen().erasing = true;
    s.screen->_runEntry(CardSourceEntry::diagram);
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    pickerOver(s)->finish(indexOf("diamond"));
    ASSERT_TRUE(spinUntil([&] { return s.screen->pendingShape().has_value(); }));
    EXPECT_FALSE(s.canvas()->penMode());
    EXPECT_FALSE(s.canvas()->pen().erasing);
    s.click({400, 400});
    s.settle();
    ASSERT_EQ(s.board()->nodes.size(), 1u);
    EXPECT_EQ(s.board()->nodes.begin()->second->shape, "diamond");
}

TEST(DiagramEntry, ARouteRestylesTheSelectedConnectorsAndNewOnes) {
    testing::ScreenFixture s(homeWith(BoardLayout::free));
    s.controller->addCard(CardKind::note, 0, 0);
    // A newly added card is the selected one, which is how its id is obtained here and for the
    // second card.
    const std::string a = s.controller->selectedCards().at(0)->id;
    s.controller->addCard(CardKind::note, 400, 0);
    const std::string b = s.controller->selectedCards().at(0)->id;
    const std::optional<OskelEdge> edge = s.controller->connect(a, b);
    ASSERT_TRUE(edge);
    s.controller->select((*edge)->id);
    // Guards the setup: without a selected connector the picker would show its other hint and
    // there would be nothing to restyle.
    ASSERT_FALSE(s.controller->selectedEdges().empty());
    s.screen->_runEntry(CardSourceEntry::diagram);
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    EXPECT_EQ(pickerOver(s)->connectorHint(), QStringLiteral("Restyles the connectors you have selected."));
    // 12 + 10 + 1 = 23, the straight route.
    pickerOver(s)->finish(static_cast<int>(basicShapes().size() + umlShapes().size()) + 1);
    ASSERT_TRUE(spinUntil([&] { return s.controller->newEdgeLine() == EdgeLine::straight; }));
    // Read from the board again, because the edge returned by connect dates from before the
    // restyle.
    EXPECT_EQ((*s.board()->edges.find((*edge)->id))->line, EdgeLine::straight);
    EXPECT_EQ(*s.controller->message(), "New connectors will use this route.");
    EXPECT_FALSE(s.screen->pendingShape());
}

TEST(DiagramEntry, ClosingThePickerChangesNothingAndEscapeDropsAPendingShape) {
    testing::ScreenFixture s(homeWith(BoardLayout::free));
    s.screen->_runEntry(CardSourceEntry::note);
    ASSERT_TRUE(s.screen->pendingEntry());
    s.screen->_runEntry(CardSourceEntry::diagram);
    // Checked without waiting: starting the diagram entry has to drop the pending note before the
    // picker is up.
    EXPECT_FALSE(s.screen->pendingEntry());
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    pickerOver(s)->dismiss();
    // Lets work left over from the dismissed picker finish, so a late change would show in the
    // checks below.
    s.settle();
    EXPECT_FALSE(s.screen->pendingShape());
    EXPECT_TRUE(s.board()->nodes.empty());

    s.screen->_runEntry(CardSourceEntry::diagram);
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    pickerOver(s)->finish(0);
    ASSERT_TRUE(spinUntil([&] { return s.screen->pendingShape().has_value(); }));
    s.screen->runShortcut(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(s.screen->pendingShape());
    // A click after Escape shows that the shape is really gone and not merely hidden from
    // pendingShape.
    s.click({300, 300});
    s.settle();
    EXPECT_TRUE(s.board()->nodes.empty());
}

TEST(DiagramEntry, ARightClickPlacesAPendingShapeAndTheRadialDiagramArmOpensThePicker) {
    testing::ScreenFixture s(homeWith(BoardLayout::free));
    s.screen->_runEntry(CardSourceEntry::diagram);
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    pickerOver(s)->finish(indexOf("hexagon"));
    ASSERT_TRUE(spinUntil([&] { return s.screen->pendingShape().has_value(); }));
    const QPointF at(500, 400);
    const QPointF expected = s.canvas()->viewport().toWorld(at);
    // With a shape pending, a right press places it and must not summon the radial source, which
    // the last check of this part confirms.
    sendMouse(s.canvas(), QEvent::MouseButtonPress, at, Qt::RightButton);
    s.settle();
    ASSERT_EQ(s.board()->nodes.size(), 1u);
    EXPECT_EQ(s.board()->nodes.begin()->second->shape, "hexagon");
    EXPECT_DOUBLE_EQ(s.board()->nodes.begin()->second->x, expected.x());
    EXPECT_EQ(OverlayLayer::shownOver<RadialCardSource>(s.screen->window()), nullptr);

    // The radial source's diagram arm opens the picker, and the chosen shape lands where it was summoned.
    const QPointF second(200, 500);
    const QPointF there = s.canvas()->viewport().toWorld(second);
    // The same press with nothing pending does summon the radial source.
    sendMouse(s.canvas(), QEvent::MouseButtonPress, second, Qt::RightButton);
    s.settle();
    auto* radial = OverlayLayer::shownOver<RadialCardSource>(s.screen->window());
    ASSERT_NE(radial, nullptr);
    static_cast<QAbstractButton*>(radial->arm(CardSourceEntry::diagram))->click();
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s) != nullptr; }));
    pickerOver(s)->finish(indexOf("umlStart"));
    // Although the layout is free, no further tap is needed, since the summoning point already
    // gives the position.
    ASSERT_TRUE(spinUntil([&] { return s.board()->nodes.size() == 2; }));
    // Found through the selection, because the order of the board's map does not tell which card
    // came last.
    const OskelCard placed = s.controller->selectedCards().at(0);
    EXPECT_EQ(placed->shape, "umlStart");
    EXPECT_DOUBLE_EQ(placed->x, there.x());
    EXPECT_DOUBLE_EQ(placed->w, 70);
}

}  // namespace
}  // namespace oskel
