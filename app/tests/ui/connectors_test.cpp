// Connectors on the board screen: connection drags, tap selection, labels, off-screen ends.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "prompt_support.hpp"
#include "screen_fixture.hpp"
#include "ui/dialogs/modal_dialog.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

// Builds small boards whose geometry can be worked out by hand, opens each in a ScreenFixture, and
// compares what the canvas, the controller and the board report after mouse input or direct calls.
// This helper forces a straight line so that the drawn path is predictable, and twoCards supplies
// the two cards it usually joins. Cards are placed in board coordinates while taps and drags are
// sent in canvas coordinates, so a board point needs kOffset added first. Table-driven tests build
// a new screen for each case, so no selection or drag carries over.
OskelEdge straightEdge(const std::string& id, const std::string& from, const std::string& to, std::string label = "") {
    EdgeData data = *testing::edge(id, from, to);
    data.line = EdgeLine::straight;
    data.label = std::move(label);
    return OskelEdge(std::move(data));
}

// The cards face each other across a gap of 200: a ends at x = 200, b starts at x = 400, and both
// have their middle at y = 50. A straight connector between them therefore runs from (200, 50) to
// (400, 50), which the expected points below rely on.
OskelBoard twoCards(std::vector<OskelEdge> edges = {}, BoardLayout layout = BoardLayout::free) {
    BoardData data = *testing::boardOf("home", "Home",
                                       {testing::placed("a", 0, 0, 200, 100), testing::placed("b", 400, 0, 200, 100)});
    for (const OskelEdge& e : edges) data.edges.set(e->id, e);
    data.layout = layout;
    return OskelBoard(std::move(data));
}

// Free layout at offset (120, 120), scale 1: board point p is drawn at p + (120, 120).
constexpr QPointF kOffset(120, 120);

TEST(ConnectorDrag, ADragFromAHandleConnectsOnlyWhenItEndsOnAnotherCard) {
    enum class End { otherCard, ownCard, emptyBoard, connectedCard };
    const struct {
        const char* name;
        End end;
        std::size_t edges;
    } cases[] = {{"on another card", End::otherCard, 1},
                 {"on its own card", End::ownCard, 0},
                 {"on the empty board", End::emptyBoard, 0},
                 {"on a card already connected", End::connectedCard, 1}};
    for (const auto& c : cases) {
        // The connected case starts with an a-to-b connector already stored, so its expected count
        // of 1 means that the drag added no second one.
        ScreenFixture s(twoCards(c.end == End::connectedCard ? std::vector<OskelEdge>{testing::edge("e", "a", "b")}
                                                              : std::vector<OskelEdge>{}));
        // Handles show only on selected cards, so a must be selected before the press can land on
        // one.
        s.controller->select("a");
        // The handle at a's right middle, (200, 50).
        const QPointF handle = QPointF(200, 50) + kOffset;
        // The own-card point is a's centre, the empty point lies well below both cards, which end
        // at y = 100, and the remaining two cases end on b's centre.
        const QPointF release = c.end == End::ownCard      ? QPointF(100, 50) + kOffset
                                : c.end == End::emptyBoard ? QPointF(300, 400) + kOffset
                                                           : QPointF(500, 50) + kOffset;
        sendMouse(s.canvas(), QEvent::MouseButtonPress, handle);
        ASSERT_TRUE(s.canvas()->connecting()) << c.name;
        EXPECT_EQ(s.canvas()->connecting()->anchor, QPointF(200, 50)) << c.name;
        // Moves in quarter steps. Towards b the canvas x goes 395, 470, 545, 620, and b begins at
        // 520, so the third step is the first one over it. The last step equals the release point,
        // so the target checked next is the one the release will use.
        for (int i = 1; i <= 4; ++i) sendMouse(s.canvas(), QEvent::MouseMove, handle + (release - handle) * i / 4.0);
        const bool onOther = c.end == End::otherCard || c.end == End::connectedCard;
        // The target has to be read before the release, which ends the connection.
        EXPECT_EQ(s.canvas()->connecting()->target, onOther ? std::optional<std::string>("b") : std::nullopt) << c.name;
        if (onOther) {
            // Both cards show, highlighted, the points that the connector would join.
            EXPECT_EQ(s.canvas()->attachesAt(s.controller->currentCard("a")), QPointF(200, 50)) << c.name;
            EXPECT_EQ(s.canvas()->attachesAt(s.controller->currentCard("b")), QPointF(400, 50)) << c.name;
            const auto handles = s.canvas()->handleCards();
            // The two are the selected card a and the target b, which shows its handles without
            // being selected.
            EXPECT_EQ(handles.size(), 2u) << c.name;
        }
        sendMouse(s.canvas(), QEvent::MouseButtonRelease, release);
        EXPECT_FALSE(s.canvas()->connecting()) << c.name;
        ASSERT_EQ(s.board()->edges.size(), c.edges) << c.name;
        if (c.edges == 1) {
            const OskelEdge& edge = s.board()->edges.begin()->second;
            EXPECT_EQ(edge->from, "a");
            EXPECT_EQ(edge->to, "b");
            EXPECT_EQ(edge->kind, EdgeKind::flow);
            EXPECT_EQ(edge->arrow, EdgeArrow::end);
        }
    }
}

TEST(ConnectorDrag, HandlesShowOnlyOnSelectedCardsOfAFreeBoardOutsidePenMode) {
    ScreenFixture s(twoCards());
    EXPECT_TRUE(s.canvas()->handleCards().empty());
    s.controller->select("a");
    // Shows that the selection does bring up handles here, which gives the empty lists expected in
    // pen mode and on the grid board their meaning.
    ASSERT_EQ(s.canvas()->handleCards().size(), 1u);
    s.screen->_enterPen();
    EXPECT_TRUE(s.canvas()->handleCards().empty());
    s.screen->_leavePen();
    ScreenFixture grid(twoCards({}, BoardLayout::grid));
    grid.controller->select("a");
    EXPECT_TRUE(grid.canvas()->handleCards().empty());
}

TEST(ConnectorSelection, ATapWithin12PixelsOfADrawnLineSelectsIt) {
    // The straight line runs from (320, 170) to (520, 170) on the canvas; samples every 3 pixels from 320.
    const struct {
        // Both x values fall exactly on a sample: 338 = 320 + 6 × 3 and 419 = 320 + 33 × 3. The
        // distance to the line is then purely vertical, so 170 - 158 = 12 is still a hit and 170 -
        // 157 = 13 is a miss. Between samples a tap 12 away would be slightly further from the
        // nearest one.
        const char* name;
        QPointF tap;
        bool selected;
    } cases[] = {{"12 above a sample", {338, 158}, true},
                 {"13 above a sample", {338, 157}, false},
                 {"12 beside a sample", {419, 182}, true},
                 {"13 beside a sample", {419, 183}, false}};
    for (const auto& c : cases) {
        ScreenFixture s(twoCards({straightEdge("e", "a", "b")}));
        s.click(c.tap);
        EXPECT_EQ(s.controller->selection().contains("e"), c.selected) << c.name;
    }
}

TEST(ConnectorSelection, ShiftTogglesAndTheEarlierConnectorWinsWhereLinesCross) {
    BoardData data = *twoCards();
    // c's top middle is (250, 200) and d's bottom middle is (250, -200), so e2 runs vertically at
    // x = 250 and meets e1 at y = 50.
    data.nodes.set("c", testing::placed("c", 200, 200, 100, 100));
    data.nodes.set("d", testing::placed("d", 200, -300, 100, 100));
    data.edges.set("e1", straightEdge("e1", "a", "b"));
    data.edges.set("e2", straightEdge("e2", "c", "d"));
    ScreenFixture s{OskelBoard(std::move(data))};
    // The two lines cross at (250, 50).
    s.click(QPointF(250, 50) + kOffset);
    EXPECT_EQ(s.controller->selection().ids(), std::vector<std::string>{"e1"});
    // The same point must resolve to e1 again for the toggle to empty the selection; picking e2
    // this time would have added it instead.
    s.click(QPointF(250, 50) + kOffset, Qt::ShiftModifier);
    EXPECT_TRUE(s.controller->selection().empty());
}

TEST(ConnectorSelection, NoTapSelectsAConnectorThatIsNotDrawn) {
    const struct {
        const char* name;
        bool rolledFrame;
        BoardLayout layout;
    } cases[] = {{"a card hidden under a rolled-up frame", true, BoardLayout::free},
                 {"an autosnap board", false, BoardLayout::grid}};
    for (const auto& c : cases) {
        BoardData data = *twoCards({straightEdge("e", "a", "b")}, c.layout);
        if (c.rolledFrame) {
            // b becomes a child of this rolled frame and is hidden with it, which leaves the
            // connector without a visible end. The frame spans x from 380 and y from -40 to 12, so
            // it does not cover the point tapped below.
            CardData frame = *testing::placed("f", 380, -40, 300, 52, CardKind::frame);
            frame.rolled = true;
            data.nodes.set("f", OskelCard(std::move(frame)));
            CardData b = **data.nodes.find("b");
            b.parent = "f";
            data.nodes.set("b", OskelCard(std::move(b)));
        }
        ScreenFixture s{OskelBoard(std::move(data))};
        // The condition binds only for the rolled frame, where no line may exist. For the autosnap
        // board it holds whatever edgeLine returns, and the next check covers that case.
        EXPECT_FALSE(s.canvas()->edgeLine(s.board()->edges.begin()->second).has_value() && c.rolledFrame) << c.name;
        // (300, 50) is halfway between the facing card sides, where the line would run if it were
        // drawn.
        EXPECT_FALSE(s.canvas()->selectEdgeAt(QPointF(300, 50) + kOffset, Qt::NoModifier)) << c.name;
    }
}

TEST(ConnectorLabels, TheLabelIsTrimmedAndSetOnEverySelectedConnector) {
    const struct {
        const char* name;
        QString typed;
        std::string label;
    } cases[] = {{"a word between spaces", "  next  ", "next"}, {"an empty answer clears", "", ""}};
    for (const auto& c : cases) {
        BoardData data = *twoCards({straightEdge("e1", "a", "b", "old"), straightEdge("e2", "b", "a")});
        data.nodes.set("c", testing::placed("c", 0, 300, 100, 100));
        data.edges.set("e3", straightEdge("e3", "a", "c"));
        ScreenFixture s{OskelBoard(std::move(data))};
        s.controller->selectAll({"e1", "e2", "e3"});
        const std::size_t undo = s.controller->undoCount();
        bool finished = false;
        // The screen and the flag are passed as parameters, not captured: the lambda object is
        // gone at the end of this statement, while the coroutine is still waiting for the prompt.
        // The flag is held by reference, so it must outlive the task.
        [](BoardScreen* screen, bool& done) -> QCoro::Task<void> {
            co_await screen->_labelEdge();
            done = true;
        }(s.screen.get(), finished);
        testing::settle();
        ModalDialog* dialog = ModalDialog::shownOver(s.screen->window());
        ASSERT_NE(dialog, nullptr) << c.name;
        auto* field = dialog->findChild<QLineEdit*>("promptField");
        ASSERT_NE(field, nullptr);
        // Only e1 has a label, and the prompt starts from it although the other two selected
        // connectors have none.
        EXPECT_EQ(field->text(), "old") << c.name;
        field->setText(c.typed);
        dialog->findChild<QPushButton*>("promptDone")->click();
        // The answer is handled through the event loop, so this waits for the task to finish, with
        // a bound so that a stuck prompt fails the test instead of hanging it.
        for (int i = 0; i < 20 && !finished; ++i) testing::settle();
        ASSERT_TRUE(finished) << c.name;
        for (const char* id : {"e1", "e2", "e3"}) EXPECT_EQ((*s.board()->edges.find(id))->label, c.label) << c.name;
        // One undo step is counted per connector, even in the clearing case, where e2 and e3 had
        // no label to begin with.
        EXPECT_EQ(s.controller->undoCount(), undo + 3) << c.name;
    }
}

TEST(ConnectorEnds, EndsOffTheCanvasAreListedFromFirst) {
    BoardData data = *twoCards({straightEdge("e", "a", "b")});
    CardData untitled = *testing::placed("u", 2000, 0, 100, 100, CardKind::task);
    // A title of spaces counts as no title, so the end's label falls back to the card's kind,
    // "Task".
    untitled.title = "  ";
    data.nodes.set("u", OskelCard(std::move(untitled)));
    data.edges.set("f", straightEdge("f", "a", "u"));
    ScreenFixture s{OskelBoard(std::move(data))};
    const OskelEdge e = *s.board()->edges.find("e"), f = *s.board()->edges.find("f");
    EXPECT_TRUE(s.canvas()->endsOffBoard(e).empty());
    const std::vector<OffScreenEnd> one = s.canvas()->endsOffBoard(f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].cardId, "u");
    EXPECT_EQ(one[0].label, "Task");
    // u's centre (2050, 50) is drawn at (2170, 170), and the angle is taken from (500, 400):
    // atan2(-230, 1670), about -0.137 radians. It is negative because y grows downwards and the
    // card lies above that point.
    EXPECT_NEAR(one[0].angle, std::atan2(50 + 120 - 400.0, 2050 + 120 - 500.0), 1e-9);
    // At this offset a is drawn from x = -5000 and b from x = -4600, so both ends of e are off to
    // the left.
    s.canvas()->viewport().setViewport({-5000, 120}, 1);
    const std::vector<OffScreenEnd> both = s.canvas()->endsOffBoard(e);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].cardId, "a");
    EXPECT_EQ(both[1].cardId, "b");
    EXPECT_EQ(both[0].label, "Note");
    // The middle is still given when the whole connector is off the canvas.
    EXPECT_TRUE(s.canvas()->edgeMiddle(e).has_value());
}

}  // namespace
}  // namespace oskel
