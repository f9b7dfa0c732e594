// The selection toolbar: what it offers for each selection, where it stands, and its actions.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include "prompt_support.hpp"
#include "screen_fixture.hpp"
#include "ui/dialogs/modal_dialog.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

// Selects cards and connectors through the controller, takes the toolbar from the screen, presses
// its buttons and reads the outcome back from the controller's board, message or viewport. The
// cards and edges come from one sample board, which each fixture receives as a fresh copy, so
// cases share no state. The toolbar exists only while the selection offers something, so it is
// looked up after selecting, not kept from before. Button actions may finish asynchronously, so
// the tests settle before they read what a click did. The placement arithmetic is also checked on
// its own, with plain sizes and points and no screen.
OskelCard titled(const std::string& id, CardKind kind, double x, double y = 300, bool rolled = false) {
    CardData data = *testing::placed(id, x, y, 150, 100, kind);
    data.title = "Card " + id;
    data.rolled = rolled;
    return OskelCard(std::move(data));
}

// The three notes stand in one row, joined n1 to n2 by e0 and n2 to n3 by e1. The other kinds have
// one card each, and r is a note that is rolled up. The expected labels and positions in the tests
// depend on these ids, titles and coordinates, so a change here reaches most of them.
OskelBoard sampleBoard(BoardLayout layout = BoardLayout::free) {
    BoardData data = *testing::boardOf(
        "home", "Home",
        {titled("n1", CardKind::note, 0), titled("n2", CardKind::note, 200), titled("n3", CardKind::note, 400),
         titled("f", CardKind::frame, 600), titled("i", CardKind::ink, 0, 500), titled("s", CardKind::shape, 200, 500),
         testing::linkCard("b", "child", 400, 500), titled("t", CardKind::task, 600, 500),
         titled("r", CardKind::note, 0, 700, true)});
    // A copy of the edge's data is altered and wrapped again. e0 loses its head here while e1
    // keeps the one it was made with, so the two offer "Show arrowhead" and "No arrowhead"
    // respectively.
    EdgeData none = *testing::edge("e0", "n1", "n2");
    none.arrow = EdgeArrow::none;
    data.edges.set("e0", OskelEdge(std::move(none)));
    data.edges.set("e1", testing::edge("e1", "n2", "n3"));
    data.layout = layout;
    return OskelBoard(std::move(data));
}

// These lead the buttons of every selection below that holds a card; a connector selected alone
// has none of them.
const std::vector<QString> kSwatches = {"violet", "cyan", "emerald", "amber", "rose", "blue", "slate"};

// Takes the head by value, so appending leaves the shared swatch list as it was for the next case.
std::vector<QString> with(std::vector<QString> head, const std::vector<QString>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The whole label list is compared, so order counts as much as presence. Some buttons depend on
// the number of cards: Connect appears for two notes but not for one or three. Others depend on
// the mix: a frame alone offers "Turn into board", but not once a connector is selected with it.
TEST(SelectionHudContent, EachSelectionOffersItsButtonsInOrder) {
    const struct {
        const char* name;
        std::vector<std::string> selection;
        std::vector<QString> buttons;
    } cases[] = {
        {"one note", {"n1"},
         with(kSwatches, {"Mark", "Turn into checklist", "Bring to front", "Duplicate", "Copy", "Delete"})},
        {"two notes", {"n1", "n2"},
         with(kSwatches, {"Mark", "Group", "Turn into checklist", "Bring to front", "Duplicate", "Copy", "Connect", "Delete"})},
        {"three notes", {"n1", "n2", "n3"},
         with(kSwatches, {"Mark", "Group", "Turn into checklist", "Bring to front", "Duplicate", "Copy", "Delete"})},
        {"a task", {"t"}, with(kSwatches, {"Mark", "Turn into note", "Bring to front", "Duplicate", "Copy", "Delete"})},
        {"a frame", {"f"}, with(kSwatches, {"Mark", "Turn into board", "Bring to front", "Duplicate", "Copy", "Delete"})},
        {"a frame and a connector", {"f", "e1"},
         with(kSwatches, {"Mark", "Bring to front", "Duplicate", "Copy", "Curved", "Straight", "Elbow",
                          "Reverse direction", "No arrowhead", "Label this connector", "Delete"})},
        {"ink, shape and nested board: no mark, no duplicate", {"i", "s", "b"},
         with(kSwatches, {"Group", "Bring to front", "Copy", "Delete"})},
        {"a connector without a head", {"e0"},
         {"Curved", "Straight", "Elbow", "Show arrowhead", "Label this connector", "Delete"}},
        {"a rolled card and a connector", {"r", "e0"},
         with(kSwatches, {"Mark", "Bring to front", "Duplicate", "Copy", "Curved", "Straight", "Elbow", "Show arrowhead",
                          "Label this connector", "Delete"})},
    };
    for (const auto& c : cases) {
        ScreenFixture s(sampleBoard());
        s.controller->selectAll(c.selection);
        ASSERT_NE(s.screen->selectionHud(), nullptr) << c.name;
        EXPECT_EQ(s.screen->selectionHud()->buttonLabels(), c.buttons) << c.name;
    }
    ScreenFixture s(sampleBoard());
    EXPECT_EQ(s.screen->selectionHud(), nullptr);
    // A rolled card alone brings up no toolbar, although the last case above shows the same card
    // with a connector does get one, card buttons included.
    s.controller->select("r");
    EXPECT_EQ(s.screen->selectionHud(), nullptr) << "only rolled-up cards";
    EXPECT_EQ(SelectionHud::markMenuLabels(), (std::vector<QString>{"Accent dot", "Question", "Important", "Starred", "Done",
                                                                    "Flagged", "Idea", "Waiting", "Emoji…", "No mark"}));
}

// The toolbar is centred on the anchor, then kept 12 from the screen's sides: an anchor at x 990
// would give a left edge of 990 - 150 = 840, which is pulled back to 688. With the anchor at y
// 100, standing above would put its top at 100 - 50 - 14 = 36, so it goes below the selection
// instead, at 200 + 14 = 214. For a bottom of 790 that would be 804, so it is held at 738.
TEST(SelectionHudPlace, AboveTheSelectionElseBelowWithinTheScreen) {
    const QSize hud(300, 50), screen(1000, 800);
    const struct {
        const char* name;
        QPointF anchor;
        double bottom;
        QRect place;
    } cases[] = {
        {"above", {500, 400}, 500, {350, 400 - 50 - 14, 300, 50}},
        {"near the top: 14 below", {500, 100}, 200, {350, 214, 300, 50}},
        {"near the right edge: 12 from it", {990, 400}, 500, {1000 - 300 - 12, 336, 300, 50}},
        {"near the left edge", {10, 400}, 500, {12, 336, 300, 50}},
        {"below the screen's foot", {500, 100}, 790, {350, 800 - 50 - 12, 300, 50}},
    };
    for (const auto& c : cases) EXPECT_EQ(placeSelectionHud(hud, screen, c.anchor, c.bottom, 84, 12), c.place) << c.name;
    // The width is the smallest of the wanted width, the screen less 12 on both sides, and 520. A
    // screen 400 wide leaves 400 - 24 = 376; one 10 wide would leave -14, which becomes 0.
    EXPECT_EQ(selectionHudWidth(900, 400), 376);
    EXPECT_EQ(selectionHudWidth(900, 1400), 520);
    EXPECT_EQ(selectionHudWidth(300, 1400), 300);
    EXPECT_EQ(selectionHudWidth(300, 10), 0);
}

TEST(SelectionHudPlace, TheScreenPlacesItOverTheSelectedCard) {
    ScreenFixture s(sampleBoard());
    s.controller->select("n2");
    SelectionHud* hud = s.screen->selectionHud();
    ASSERT_NE(hud, nullptr);
    // n2 at (200, 300) 150 wide, drawn at + (120, 120): its top centre is (395, 420).
    EXPECT_EQ(hud->geometry().left() + hud->width() / 2, 395);
    // QRect's bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1 before measuring the gap.
    EXPECT_EQ(hud->geometry().bottom() + 1, 420 - kHudGap);
}

// The toolbar shown when the theme changes is drawn in the new theme's colours at once.
TEST(SelectionHudLooks, TheToolbarFollowsASwitchOfTheme) {
    ScreenFixture s(sampleBoard());
    s.controller->select("n1");
    s.settle();
    // Renders the toolbar and averages the lightness of its pixels on QColor's scale of 0 to 255.
    // The toolbar is fetched anew on each call because a theme switch may replace it. A missing
    // one is recorded by EXPECT_NE and answered with -1, as the fatal ASSERT form cannot be used
    // in a function that returns a value.
    const auto lightness = [&] {
        EXPECT_NE(s.screen->selectionHud(), nullptr);
        if (!s.screen->selectionHud()) return -1;
        const QImage image = s.screen->selectionHud()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        long sum = 0, count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                // Translucent pixels would mix the backdrop into the average, so only nearly
                // opaque ones count.
                if (c.alpha() < 250) continue;
                sum += c.lightness();
                ++count;
            }
        return count ? static_cast<int>(sum / count) : -1;
    };
    // The bounds leave a wide gap between light (above 160) and dark (below 100), so small changes
    // of palette or text do not upset the test.
    EXPECT_GT(lightness(), 160);
    s.screen->setTheme(OskelTheme::dark());
    s.settle();
    EXPECT_LT(lightness(), 100) << "dark";
    s.screen->setTheme(OskelTheme::light());
    s.settle();
    EXPECT_GT(lightness(), 160) << "light again";
}

TEST(SelectionHudActions, RecolouringAndMarkingAreOneUndoStepPerCard) {
    ScreenFixture s(sampleBoard());
    s.controller->selectAll({"n1", "n2", "i"});
    const std::size_t undo = s.controller->undoCount();
    s.screen->selectionHud()->button("rose")->click();
    testing::settle();
    // One click recolours three cards and adds three undo steps. The single undo below therefore
    // takes back only the ink card's colour, and n1 stays rose.
    EXPECT_EQ(s.controller->undoCount(), undo + 3);
    for (const char* id : {"n1", "n2", "i"}) EXPECT_EQ(s.controller->currentCard(id)->color, "rose") << id;
    s.controller->undo();
    EXPECT_EQ(s.controller->currentCard("n1")->color, "rose");
    EXPECT_NE(s.controller->currentCard("i")->color, "rose");

    s.controller->selectAll({"n1", "n2", "i"});
    // Called directly rather than through the menu. The ink card takes the mark along with the
    // notes, though a selection of just ink, shape and nested board offers no Mark button.
    s.screen->_setMark("dot");
    for (const char* id : {"n1", "n2", "i"}) EXPECT_EQ(s.controller->currentCard(id)->mark, std::optional<std::string>("dot"));
    s.screen->_clearMark();
    for (const char* id : {"n1", "n2", "i"}) EXPECT_FALSE(s.controller->currentCard(id)->mark);
}

// Keys go where the window system sends them: to the focused widget, else the window. A toolbar
// button that goes with the selection it acted on must not take the keyboard with it.
TEST(SelectionHudActions, TheBoardsKeysStillWorkRightAfterAToolbarButton) {
    struct Case {
        const char* button;
        bool cardStays;  // after the button, before the undo
    };
    for (const Case& c : {Case{"Delete", false}, Case{"rose", true}}) {
        // Must be declared before the fixture. The screen becomes the window's child while the
        // fixture's unique_ptr still owns it; the fixture goes first and the screen detaches from
        // its parent. In the other order the window would delete the screen and the fixture would
        // delete it again.
        QWidget window;  // the application's window holds the screen, which has the keyboard
        ScreenFixture s(sampleBoard());
        testing::hostInWindow(window, *s.screen);
        s.controller->select("n1");
        s.settle();
        QAbstractButton* button = s.screen->selectionHud()->button(c.button);
        ASSERT_NE(button, nullptr) << c.button;
        // Sends a real press and release rather than calling click(), so the keyboard focus can
        // move as it would under a person's mouse.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        s.settle();
        const OskelCard* acted = s.board()->nodes.find("n1");
        ASSERT_EQ(acted != nullptr, c.cardStays) << c.button;
        if (acted) {
            ASSERT_EQ((*acted)->color, "rose");
        }

        // Sent to a window, not to a chosen widget, so Qt picks the receiver by focus; sending it
        // straight to the screen would hide a lost focus.
        QTest::keyClick(s.screen->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        s.settle();
        // Looked up again, since the earlier pointer is null after Delete and otherwise refers to
        // the card as it was before the undo.
        const OskelCard* undone = s.board()->nodes.find("n1");
        ASSERT_NE(undone, nullptr) << c.button << ": Control+Z did not bring the card back";
        EXPECT_NE((*undone)->color, "rose") << c.button << ": Control+Z did not undo the recolouring";
    }
}

// Stands in for the system clipboard and can be told to refuse. A refused write returns false and
// leaves the held text unchanged.
class FakeClipboard : public TextClipboard {
public:
    bool refuse = false;
    QString text;
    bool setText(const QString& t) override {
        if (refuse) return false;
        text = t;
        return true;
    }
    // Finishes without suspending, so a caller has the held text at once.
    QCoro::Task<std::optional<QString>> plainText() override {
        std::optional<QString> held = text;
        co_return held;
    }
};

TEST(SelectionHudActions, CopyPutsTheTextOnTheClipboardOrSaysItWasRefused) {
    for (bool refuse : {false, true}) {
        ScreenFixture s(sampleBoard());
        // Shared with the screen, so the test can still read what was written after handing the
        // clipboard over.
        auto clipboard = std::make_shared<FakeClipboard>();
        clipboard->refuse = refuse;
        s.screen->setClipboard(clipboard);
        s.controller->select("n1");
        s.screen->selectionHud()->button("Copy")->click();
        testing::settle();
        EXPECT_EQ(s.controller->message(),
                  std::optional<std::string>(refuse ? "The clipboard refused the copy" : "Copied"));
        if (!refuse) {
            EXPECT_TRUE(clipboard->text.contains("Card n1"));
        }
    }
}

TEST(SelectionHudActions, ConvertingNotesAndAskingOnceForABoard) {
    ScreenFixture s(sampleBoard());
    s.controller->select("n1");
    s.screen->selectionHud()->button("Turn into checklist")->click();
    testing::settle();
    EXPECT_EQ(s.controller->currentCard("n1")->kind, CardKind::task);

    s.controller->select("f");
    s.screen->selectionHud()->button("Turn into board")->click();
    // Pressed again before any events are run, while the first question is still open; the second
    // press must not open another.
    s.screen->selectionHud()->button("Turn into board")->click();
    testing::settle();
    const auto dialogs = s.screen->window()->findChildren<ModalDialog*>("structuralConfirmation");
    int open = 0;
    // Finished dialogs may still be children of the window, so only unfinished ones are counted.
    for (ModalDialog* d : dialogs) open += d->isFinished() ? 0 : 1;
    EXPECT_EQ(open, 1);
    ModalDialog::shownOver(s.screen->window())->dismiss();
    testing::settle();
    EXPECT_EQ(s.controller->currentCard("f")->kind, CardKind::frame) << "declined";
}

TEST(SelectionHudActions, AConnectorWhoseCardIsOffScreenOffersToGoThere) {
    BoardData data = *sampleBoard();
    data.nodes.set("far", titled("far", CardKind::note, 5000, 300));
    data.edges.set("e2", testing::edge("e2", "n1", "far"));
    {
        // The braces matter: with parentheses this line would declare a function taking a
        // parameter named data.
        ScreenFixture s{OskelBoard(data)};
        s.controller->select("e2");
        QAbstractButton* go = s.screen->selectionHud()->button("Go to Card far");
        ASSERT_NE(go, nullptr);
        go->click();
        testing::settle();
        // The far card spans 5000 to 5150 by 300 to 400, so its centre is (5075, 350). After the
        // jump that point must lie in the middle of the 1000 x 800 screen, at (500, 400).
        const QPointF centre = s.canvas()->viewport().toScreen(QPointF(5075, 350));
        EXPECT_NEAR(centre.x(), 500, 1);
        EXPECT_NEAR(centre.y(), 400, 1);
    }
    // The same board in the grid layout still shows a toolbar for the connector, but offers no
    // jump. The toolbar is asserted first, so the loop below cannot run on a null pointer.
    data.layout = BoardLayout::grid;
    ScreenFixture grid{OskelBoard(data)};
    grid.controller->select("e2");
    ASSERT_NE(grid.screen->selectionHud(), nullptr);
    for (const QString& label : grid.screen->selectionHud()->buttonLabels()) EXPECT_FALSE(label.startsWith("Go to"));
}

}  // namespace
}  // namespace oskel
