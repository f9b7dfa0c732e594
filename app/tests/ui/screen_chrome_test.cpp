/*
 * Drives a board screen over a controller and a store, and checks what surrounds the canvas: the
 * trail of crumbs, the top bar, the zoom controls, the save indicator, the toast and the shadows.
 * The main fixture fills the store, starts the controller and shows the screen; a test then
 * changes something through the controller or by sent events, lets the event loop run, and reads
 * widgets found by their object names, so those names are part of what is tested. Where a change
 * has to show at once, the widgets are read before the loop runs again. A second fixture leaves
 * the start to its test, which looks at the screen before the home board is open.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QGlyphRun>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QVariantAnimation>

#include "controller/controller_fixture.hpp"
#include "prompt_support.hpp"
#include "screen_fixture.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/card_source.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

// The screen sits in a unique_ptr so that a test can end it before the fixture does, as the tests
// do that host it in a window of their own.
class ScreenChrome : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // Both boards must be in the store before started(), which opens the home board from it.
        // The home board links to A, so opening A gives a trail of two crumbs.
        store->put(boardOf("home", "Home", {linkCard("toA", "A")}));
        store->put(boardOf("A", "Alpha", {placed("x", 0, 0, 10, 10)}));
        started();
        screen = std::make_unique<BoardScreen>(&controller(), InterfacePreference{}, [](InterfacePreference) {});
        screen->resize(1200, 800);
        screen->show();
        // Lets the work queued by the first show run, so that a test begins with the trail laid
        // out and the home board's crumb in it.
        settle();
    }
    // The screen was given the controller's address, so it goes first. After a test that already
    // reset it the pointer is null and this does nothing.
    void TearDown() override { screen.reset(); }

    // Looks the crumbs up anew at each call, because a change of the trail can replace its
    // buttons: don't keep the list across one. The tests rely on the order, root first and the
    // open board last.
    QList<QPushButton*> crumbs() const {
        return screen->findChild<QWidget*>(QStringLiteral("trailRow"))->findChildren<QPushButton*>(QStringLiteral("crumb"));
    }
    // Chevrons stand between crumbs, so a trail of one crumb has none and a trail of two has one.
    int chevrons() const {
        return static_cast<int>(screen->findChild<QWidget*>(QStringLiteral("trailRow"))
                                    ->findChildren<QLabel*>(QStringLiteral("chevron"))
                                    .size());
    }
    /// Taps the open board's crumb and answers the prompt with `text`, or dismisses it.
    void rename(const std::optional<QString>& text) {
        // The last crumb belongs to the open board and asks for a new title; a tap on an earlier
        // one would open its board and show no prompt.
        crumbs().back()->click();
        ModalDialog* dialog = ModalDialog::shownOver(screen.get());
        // A failed ASSERT leaves this helper and not the test that called it. The dialog has to be
        // there as soon as the click returns, since nothing runs the event loop in between.
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("promptField"));
        ASSERT_NE(field, nullptr);
        // The prompt starts from the present title, so in a run of renames each one also checks
        // what the one before it left.
        EXPECT_EQ(field->text().toStdString(), open()->title);
        if (text) {
            field->setText(*text);
            dialog->findChild<QPushButton*>(QStringLiteral("promptDone"))->click();
        } else {
            // Sent straight to the field, so that dismissing does not depend on which widget holds
            // the keyboard.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(field, &escape);
        }
        // The prompt's answer is taken up in the event loop. Both the closing and the rounds after
        // it must be over before a caller compares the title or the crumb's text.
        ASSERT_TRUE(spinUntil([&] { return ModalDialog::shownOver(screen.get()) == nullptr; }));
        settle();
    }

    std::unique_ptr<BoardScreen> screen;
};

// Each threshold is tried on both of its sides: the explorer's label appears at 700 and the
// account's at 520. At 699 the first is gone and the second stays; at 519 both are gone.
TEST_F(ScreenChrome, LabelsShowFromTheirWidthThresholds) {
    struct Case {
        int width;
        bool explorerLabel, accountLabel;
    };
    const Case cases[] = {{699, false, true}, {700, true, true}, {519, false, false}, {520, false, true}};
    for (const Case& c : cases) {
        screen->resize(c.width, 600);
        settle();
        // isHidden() reads the label's own state, so the answer does not change with the
        // visibility of the widgets around it.
        EXPECT_EQ(!screen->findChild<QLabel*>(QStringLiteral("explorerLabel"))->isHidden(), c.explorerLabel)
            << c.width;
        EXPECT_EQ(!screen->findChild<QLabel*>(QStringLiteral("accountLabel"))->isHidden(), c.accountLabel) << c.width;
    }
}

TEST_F(ScreenChrome, WithoutASessionTheAccountButtonShowsTheDevice) {
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("accountLabel"))->text(), QStringLiteral("This device"));
    EXPECT_EQ(screen->findChild<AccountAvatar*>()->icon(), AccountIcon::device);
    // The tooltip is set on the button that holds the avatar, not on the avatar, hence the step to
    // the parent; the explorer's label below is read in the same way.
    EXPECT_EQ(screen->findChild<AccountAvatar*>()->parentWidget()->toolTip(), QStringLiteral("Account"));
    EXPECT_EQ(screen->appMenuButton()->toolTip(), QStringLiteral("Oskel menu"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("explorerLabel"))->parentWidget()->toolTip(),
              QStringLiteral("Your boards — the whole tree"));
}

// The account button's sign is drawn by a face its font names, so no fallback is walked for it, and it
// looks as when the walk found its face.
TEST_F(ScreenChrome, TheAccountButtonsSignIsDrawnByAFaceItNamesAsTheWalkDrewIt) {
    auto* expand = screen->findChild<QLabel*>(QStringLiteral("accountExpand"));
    ASSERT_NE(expand, nullptr);
    // Lays the label's text out again with the label's font, to learn from the glyph runs which
    // face really draws it. A run has one face, so a single run means that one face drew the whole
    // sign.
    QTextLayout layout(expand->text(), expand->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(expand->font().families().contains(runs.front().rawFont().familyName(), Qt::CaseInsensitive))
        << runs.front().rawFont().familyName().toStdString();
    // Taken before the font is changed: it is the picture that the label's second drawing is
    // compared with.
    const QImage named = expand->grab().toImage();
    // A copy that keeps size and weight and swaps the families alone, so any difference between
    // the two pictures comes from the face that was found.
    QFont walked = expand->font();
    walked.setFamilies(textFamilies());
    expand->setFont(walked);
    EXPECT_EQ(expand->grab().toImage(), named);
}

// A panel with `ink` must change colour under the pointer and the trail's must not. One pixel near
// the left edge, at half height, stands for the panel's ground.
TEST_F(ScreenChrome, TheTopBarButtonsAnswerThePointerAndTheTrailPanelDoesNot) {
    QWidget* trail = screen->findChild<QWidget*>(QStringLiteral("trailScroll"))->parentWidget();
    const std::pair<QWidget*, bool> panels[] = {
        {screen->appMenuButton(), true},
        {screen->findChild<QLabel*>(QStringLiteral("explorerLabel"))->parentWidget(), true},
        {screen->findChild<AccountAvatar*>()->parentWidget(), true},
        {trail, false},
    };
    for (const auto& [panel, ink] : panels) {
        const QPoint probe(4, panel->height() / 2);
        const QColor before = panel->grab().toImage().pixelColor(probe);
        QEnterEvent enter{QPointF(probe), QPointF(probe), panel->mapToGlobal(QPointF(probe))};
        // The enter event is sent by hand, so the result does not depend on where the real pointer
        // rests. The picture is taken right after it, with no event loop in between.
        QApplication::sendEvent(panel, &enter);
        EXPECT_EQ(panel->grab().toImage().pixelColor(probe) != before, ink) << panel->toolTip().toStdString();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(panel, &leave);
        // Leaving must bring back the exact colour, for the trail's panel too, where nothing
        // should have changed.
        EXPECT_EQ(panel->grab().toImage().pixelColor(probe), before);
    }
}

// With neither flag set the icon is the device; the first flag alone gives the cloud, and both
// together give the person.
TEST(AccountIcon, FollowsTheSessionState) {
    EXPECT_EQ(accountIconFor(false, false), AccountIcon::device);
    EXPECT_EQ(accountIconFor(true, false), AccountIcon::cloud);
    EXPECT_EQ(accountIconFor(true, true), AccountIcon::person);
}

// The open board's crumb is told by its weight, 800 against 500 for the others. When A opens, the
// home crumb drops from 800 to 500, so the mark moves along and is not merely added.
TEST_F(ScreenChrome, TheTrailMarksTheOpenBoardAndItsCrumbsOpenOrRename) {
    ASSERT_EQ(crumbs().size(), 1);
    EXPECT_EQ(chevrons(), 0);
    EXPECT_EQ(crumbs()[0]->font().weight(), 800);
    run(controller().openBoard("A"));
    settle();
    ASSERT_EQ(crumbs().size(), 2);
    EXPECT_EQ(chevrons(), 1);
    EXPECT_EQ(crumbs()[0]->font().weight(), 500);
    EXPECT_EQ(crumbs()[1]->font().weight(), 800);
    EXPECT_EQ(crumbs()[1]->text(), QStringLiteral("Alpha"));
    // Tapping a crumb that is not the open board's goes back to its board and must not bring up
    // the rename prompt.
    crumbs()[0]->click();
    ASSERT_TRUE(spinUntil([&] { return open()->id == "home"; }));
    EXPECT_EQ(ModalDialog::shownOver(screen.get()), nullptr);
}

// A crumb tapped to go back goes with the trail it stood in. Keys go to the focused widget, else the
// window: the keyboard must come back to the screen, whose shortcuts would otherwise do nothing.
TEST_F(ScreenChrome, TheKeyboardComesBackToTheScreenAfterACrumb) {
    QWidget window;  // the application's window holds the screen, which has the keyboard
    // Locals end in reverse order, so this guard, declared after the window, resets the screen
    // first, also when an ASSERT leaves the test early. Otherwise the window would delete a child
    // that the unique_ptr still owns.
    struct Unhost {
        std::unique_ptr<BoardScreen>& screen;
        ~Unhost() { screen.reset(); }  // the screen goes before the window that holds it
    } unhost{screen};
    hostInWindow(window, *screen);
    run(controller().openBoard("A"));
    settle();
    ASSERT_EQ(crumbs().size(), 2);
    QPushButton* home = crumbs()[0];
    // The click lands on a button that does not outlive it: going back rebuilds the trail, so
    // `home` must not be used after this line.
    QTest::mouseClick(home, Qt::LeftButton, {}, home->rect().center());
    ASSERT_TRUE(spinUntil([&] { return open()->id == "home"; }));
    settle();
    QWidget* focused = QApplication::focusWidget();
    // No focused widget at all fails the check too, since isAncestorOf() answers false for a null
    // pointer; the message then says "nothing".
    EXPECT_TRUE(focused == screen.get() || screen->isAncestorOf(focused))
        << "the keyboard is with " << (focused ? focused->metaObject()->className() : "nothing");
}

// The card source's fan and the board explorer close on Escape, pressed as a person would: the key goes to
// whatever holds the keyboard in the window.
TEST_F(ScreenChrome, TheFanAndTheExplorerCloseWithEscape) {
    QWidget window;
    struct Unhost {
        std::unique_ptr<BoardScreen>& screen;
        ~Unhost() { screen.reset(); }
    } unhost{screen};
    hostInWindow(window, *screen);
    settle();
    // Looked up at each call, because the overlay goes when it is dismissed and a kept pointer
    // would outlive it.
    const auto explorer = [&] { return OverlayLayer::shownOver<BoardExplorer>(&window); };
    QWidget* explorerButton = screen->findChild<QLabel*>(QStringLiteral("explorerLabel"))->parentWidget();
    const auto openExplorer = [&] { QTest::mouseClick(explorerButton, Qt::LeftButton, {}, explorerButton->rect().center()); };
    // `open` brings the overlay up as a hand would and `shown` asks whether it is there. `close`
    // takes it down without the keyboard, for a case in which Escape failed.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<bool()> shown;
        std::function<void()> close;
    };
    const Case cases[] = {
        {"the radial source",
         [&] {
             // Press and release at the same point of the canvas make a right click, which opens
             // the source there.
             const QPointF at(900, 600);
             sendMouse(screen->canvas(), QEvent::MouseButtonPress, at, Qt::RightButton);
             sendMouse(screen->canvas(), QEvent::MouseButtonRelease, at, Qt::RightButton);
         },
         [&] { return OverlayLayer::shownOver<RadialCardSource>(&window) != nullptr; },
         [&] { OverlayLayer::shownOver<RadialCardSource>(&window)->dismiss(); }},
        {"the minimised dock's unfolded entries",
         [&] {
             // This click goes to the native window, which finds the widget under the point
             // itself, so the button's centre is first mapped to the window's coordinates.
             auto* main = screen->cardSource()->findChild<QAbstractButton*>(QStringLiteral("sourceMain"));
             QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, main->mapTo(&window, main->rect().center()));
         },
         [&] { return screen->cardSource()->open(); }, [&] { screen->cardSource()->setOpen(false); }},
        {"the explorer", openExplorer, [&] { return explorer() != nullptr; }, [&] { explorer()->dismiss(); }},
        {"the explorer, a board chosen in its tree",
         [&] {
             openExplorer();
             // The tree's rows can come later than the explorer, so the wait is for both. A failed
             // ASSERT leaves just this lambda, and the loop below goes on with its own check.
             ASSERT_TRUE(spinUntil([&] { return explorer() && explorer()->findChild<QWidget*>(QStringLiteral("treeRow")); }));
             // Through the window system, as a hand's click comes: it moves the focus as clicks do.
             QWidget* row = explorer()->findChild<QWidget*>(QStringLiteral("treeRow"));
             QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, row->mapTo(&window, row->rect().center()));
         },
         [&] { return explorer() != nullptr; }, [&] { explorer()->dismiss(); }},
    };
    for (const Case& c : cases) {
        c.open();
        settle();
        ASSERT_TRUE(c.shown()) << c.name;
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        // Put together before the key is pressed, since Escape may delete the very widget that
        // held the keyboard.
        const QString holder = QString::fromLatin1(keys->metaObject()->className()) + QLatin1Char(' ') + keys->objectName();
        QTest::keyClick(keys, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(c.shown()) << c.name << " stays open; the keys were with " << holder.toStdString();
        // One overlay left open would take the next case's clicks and keys, so a failed case is
        // closed by hand and the loop goes on.
        if (c.shown()) c.close();
        settle();
    }
}

// The crumbs are drawn in the theme's colours as soon as it changes, not at the trail's next change.
TEST_F(ScreenChrome, AThemesColoursReachTheCrumbsAtOnce) {
    run(controller().openBoard("A"));
    settle();
    ASSERT_EQ(crumbs().size(), 2);
    // Dark, light, dark: whatever theme the screen began with, at least the second and third
    // rounds are real changes, and one goes each way.
    for (const bool dark : {true, false, true}) {
        const ThemeColors& theme = OskelTheme::of(dark);
        screen->setTheme(theme);
        // Read with no settle() after setTheme(), so colours that waited for the next rebuild of
        // the trail would still be the old ones here.
        for (QPushButton* crumb : crumbs())
            EXPECT_TRUE(crumb->styleSheet().contains(theme.text.name())) << dark << ": " << crumb->styleSheet().toStdString();
        for (QLabel* chevron : screen->findChild<QWidget*>(QStringLiteral("trailRow"))->findChildren<QLabel*>(QStringLiteral("chevron")))
            EXPECT_TRUE(chevron->styleSheet().contains(theme.hint.name())) << dark;
    }
}

TEST_F(ScreenChrome, TheTrailShowsEveryCrumbAtOnceAfterEachWayOfChangingIt) {
    // The panel around the scroll area, whose width bounds what can be seen of the trail; the
    // crumbs are mapped to its coordinates.
    auto* trail = screen->findChild<QScrollArea*>(QStringLiteral("trailScroll"))->parentWidget();
    // Checked before the event loop runs again: nothing but the change itself lays the trail out.
    auto everyCrumbShown = [&](const char* after) {
        for (QPushButton* crumb : crumbs()) {
            EXPECT_TRUE(crumb->isVisibleTo(screen.get())) << after;
            // A crumb's right edge is its x in the panel plus its width and may not pass the
            // panel's width. The least width of 20 below rules out a crumb that was added but not
            // yet given its size.
            const QPoint right = crumb->mapTo(trail, QPoint(crumb->width(), 0));
            EXPECT_LE(right.x(), trail->width()) << after << ": " << crumb->text().toStdString();
            EXPECT_GT(crumb->width(), 20) << after;
        }
    };
    // The steps build on each other and must stay in this order: A is opened (2 crumbs), left by
    // its crumb (1), opened again (2) and left by going back (1), and the theme change keeps that
    // one crumb.
    const struct {
        const char* after;
        std::function<void()> change;
        std::size_t crumbs;
    } steps[] = {
        {"opening a board", [&] { run(controller().openBoard("A")); }, 2},
        {"tapping a crumb", [&] { run(controller().openCrumb(0)); }, 1},
        {"opening it again", [&] { run(controller().openBoard("A")); }, 2},
        {"going back", [&] { run(controller().goBack()); }, 1},
        {"a theme change", [&] { screen->setTheme(OskelTheme::dark()); }, 1},
    };
    for (const auto& step : steps) {
        step.change();
        ASSERT_EQ(static_cast<std::size_t>(crumbs().size()), step.crumbs) << step.after;
        everyCrumbShown(step.after);
    }
}

TEST_F(ScreenChrome, ALongCrumbIsCutToTheCap) {
    // 200 letters go far past the cap. The ellipsis is looked for in the button's text, so the
    // text itself is shortened and not just painted short.
    controller().setTitle(std::string(200, 'w'));
    settle();
    ASSERT_EQ(crumbs().size(), 1);
    EXPECT_LE(crumbs()[0]->width(), crumbMaxWidth);
    EXPECT_TRUE(crumbs()[0]->text().endsWith(QStringLiteral("…")));
}

TEST_F(ScreenChrome, ATrailWiderThanItsPanelKeepsTheOpenBoardInViewAndSaysWhatItLeavesOut) {
    // Puts A again, this time with a link onward, so that home, A, B and C form a chain of four
    // crumbs. A has not been opened yet, so the controller reads this later form.
    store->put(boardOf("A", "Alpha", {linkCard("toB", "B")}));
    store->put(boardOf("B", "Quarterly planning for the team", {linkCard("toC", "C")}));
    store->put(boardOf("C", "Launch checklist and open questions", {placed("y", 0, 0, 10, 10)}));
    // The home board is the open one here, so this gives the root crumb its long title before the
    // others are opened.
    controller().setTitle("Everything we are working on");
    for (const char* id : {"A", "B", "C"}) run(controller().openBoard(id));
    settle();
    auto* elision = screen->findChild<QPushButton*>(QStringLiteral("trailElision"));
    ASSERT_NE(elision, nullptr);
    auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("trailScroll"));
    QWidget* trail = scroll->parentWidget();
    struct Case {
        int width;
        bool elided;
    };
    // The panel stays within 460 pixels at both widths, so the wider screen does not make room for
    // the four long titles and both cases leave crumbs out.
    for (const Case& c : {Case{1024, true}, Case{1200, true}}) {
        SCOPED_TRACE(c.width);
        screen->resize(c.width, 700);
        settle();
        ASSERT_EQ(crumbs().size(), 4);
        EXPECT_LE(trail->width(), 460);
        EXPECT_EQ(elision->isVisibleTo(screen.get()), c.elided);
        // Every crumb the trail shows is there whole; the open board's always is.
        EXPECT_TRUE(crumbs().back()->isVisibleTo(screen.get()));
        // The indices of the crumbs in view, ascending. The first of them is also the number of
        // crumbs left out: with {2, 3} shown, crumbs 0 and 1 are behind the elision.
        std::vector<int> shown;
        for (int i = 0; i < crumbs().size(); ++i) {
            QPushButton* crumb = crumbs()[i];
            if (!crumb->isVisibleTo(screen.get())) continue;
            shown.push_back(i);
            // Mapped to the panel, the same coordinates that the scroll area's geometry is given
            // in. Containing the whole rectangle means that no crumb is cut at either edge.
            const QRect inTrail(crumb->mapTo(trail, QPoint(0, 0)), crumb->size());
            EXPECT_TRUE(scroll->geometry().contains(inTrail)) << crumb->text().toStdString();
        }
        EXPECT_EQ(shown.front() > 0, c.elided) << "the root is left out only behind the elision";
        if (!c.elided) continue;
        // The elision stands where the missing crumbs would be, to the left of the first one
        // shown.
        EXPECT_LE(elision->mapTo(trail, QPoint(0, 0)).x(), crumbs()[shown.front()]->mapTo(trail, QPoint(0, 0)).x());
        // The elision opens the crumbs left out, root first; choosing one opens its board.
        elision->click();
        ASSERT_TRUE(spinUntil([&] { return MenuOverlay::shownOver(screen->window()) != nullptr; }));
        MenuOverlay* menu = MenuOverlay::shownOver(screen->window());
        QStringList rows;
        // One row for each crumb left out, in the trail's order. The row's last label holds the
        // title.
        for (int i = 0; i < shown.front(); ++i) rows << menu->row(i)->findChildren<QLabel*>().back()->text();
        EXPECT_EQ(rows.front(), QStringLiteral("Everything we are working on"));
        // The menu must be gone before the next width is tried, or it would lie over the elision.
        menu->dismiss();
        settle();
    }
    // Back to a width at which the loop found the root left out, so that row 0 of the menu is the
    // home board.
    screen->resize(1024, 700);
    settle();
    elision->click();
    ASSERT_TRUE(spinUntil([&] { return MenuOverlay::shownOver(screen->window()) != nullptr; }));
    QWidget* root = MenuOverlay::shownOver(screen->window())->row(0);
    // The row acts on the release alone, so no press is sent before it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(root, &release);
    ASSERT_TRUE(spinUntil([&] { return open()->id == "home"; }));
    settle();
    // A trail that shows every crumb has no elision.
    ASSERT_EQ(crumbs().size(), 1);
    EXPECT_FALSE(elision->isVisibleTo(screen.get()));
    EXPECT_TRUE(crumbs()[0]->isVisibleTo(screen.get()));
}

TEST_F(ScreenChrome, KeysReturnToTheScreenWhenThePromptCloses) {
    // Any widget of the screen that had the keys, here a stand-in field laid over the canvas.
    auto* field = new QLineEdit(screen.get());
    field->show();
    // A widget has the application's focus just while its window is active, so without this the
    // field might not get the keyboard at all.
    screen->activateWindow();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    rename(QStringLiteral("Roadmap"));
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// The cases share one board and lean on their order. The first sets "Roadmap" from a text with
// blanks around it; blank, empty and dismissed answers must then leave that title; the last shows
// that renaming still works afterwards.
TEST_F(ScreenChrome, RenamingTrimsAndBlankOrDismissedAnswersLeaveTheTitle) {
    struct Case {
        std::optional<QString> answer;
        std::string title;
    };
    const Case cases[] = {
        {QStringLiteral("  Roadmap "), "Roadmap"},
        {QStringLiteral("   "), "Roadmap"},
        {QString(), "Roadmap"},
        {std::nullopt, "Roadmap"},
        {QStringLiteral("Plans"), "Plans"},
    };
    for (const Case& c : cases) {
        rename(c.answer);
        EXPECT_EQ(open()->title, c.title) << (c.answer ? c.answer->toStdString() : "dismissed");
        EXPECT_EQ(crumbs().back()->text().toStdString(), c.title);
    }
}

TEST_F(ScreenChrome, BackReturnsToThePreviousBoardUnlessBusy) {
    run(controller().openBoard("A"));
    // While the canvas is busy the request to go back finishes without doing anything: A stays
    // open and its one entry stays on the back stack, so the same request works once the canvas is
    // free.
    screen->canvas()->setBusy(true);
    run(screen->_navigateBack());
    EXPECT_EQ(open()->id, "A");
    EXPECT_EQ(controller().backStack().size(), 1u);
    screen->canvas()->setBusy(false);
    run(screen->_navigateBack());
    EXPECT_EQ(open()->id, "home");
    EXPECT_TRUE(controller().backStack().empty());
    EXPECT_FALSE(controller().message().has_value());
}

TEST_F(ScreenChrome, AFailedReturnKeepsTheBoardAndSaysWhy) {
    run(controller().openBoard("A"));
    // Refuses the next load of the home board: the number counts its loads from the first, so one
    // more than those made so far is the one that going back will ask for.
    store->failures.push_back({"load", "home", store->count("load", "home") + 1});
    run(screen->_navigateBack());
    EXPECT_EQ(open()->id, "A");
    ASSERT_TRUE(controller().message().has_value());
    EXPECT_EQ(*controller().message(), "Could not return to the previous board: store refused");
}

// A message wider than the screen (a failure naming a long path) is shown whole, in lines that fit.
TEST_F(ScreenChrome, AToastWiderThanTheScreenShowsAllOfItsMessage) {
    // A path without a blank is one long word, which word wrapping alone could not break to fit
    // the screen.
    const std::string path = "/home/someone/.local/share/Oskel/boards/objects/076e1f0a9b2c3d4e5f60718293a4b5c6d7e8f9"
                             "0a1b2c3d4e5f60718293a4b5c6d7e8.part";
    const std::string message = "Could not save this board: could not write " + path + ": No space left on device";
    for (int width : {1200, 720}) {
        screen->resize(width, 800);
        controller().showMessage(message);
        settle();
        auto* toast = screen->findChild<QLabel*>(QStringLiteral("toast"));
        ASSERT_NE(toast, nullptr);
        ASSERT_TRUE(toast->isVisible()) << width;
        EXPECT_GE(toast->x(), 24) << width;
        // QRect::right() is one less than left plus width, hence the + 1. The toast keeps 24
        // pixels free on both sides.
        EXPECT_LE(toast->geometry().right() + 1, width - 24) << width;
        // The room left for text inside the toast's padding of 14 pixels on each side.
        const QRect room = toast->contentsRect().marginsRemoved(QMargins(14, 14, 14, 14));
        // Measures the text wrapped at that width under a practically endless height, which tells
        // how high the whole message would be.
        const QRect needed = toast->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000),
                                                               Qt::AlignCenter | Qt::TextWordWrap, toast->text());
        const int line = toast->fontMetrics().lineSpacing();
        EXPECT_LE(needed.width(), room.width()) << width;
        EXPECT_GT(needed.height(), line) << width;  // wider than the screen: more than one line
        // Compares counts of lines, not pixels, since the height of a wrapped text need not be an
        // exact multiple of the line spacing: 50 pixels at a spacing of 17 is 2.94 and counts as 3
        // lines.
        EXPECT_LE(std::lround(double(needed.height()) / line), std::lround(double(room.height()) / line)) << width;
        QString shown = toast->text();
        // Zero-width spaces give the long path its places to break. They cannot be seen, so they
        // are taken out before the text is compared.
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown.toStdString(), message) << width;
    }
}

TEST_F(ScreenChrome, ThePlatformsBackRequestsGoBackOnlyWithBoardsToReturnTo) {
    // With an empty back stack the request leaves the board open.
    QKeyEvent backKey(QEvent::KeyPress, Qt::Key_Back, Qt::NoModifier);
    // Nothing is expected to change, so there is no state to wait for: a few rounds of the loop
    // pass and the board must still be the home board.
    QApplication::sendEvent(screen.get(), &backKey);
    settle();
    EXPECT_EQ(open()->id, "home");

    run(controller().openBoard("A"));
    // The mouse's back button, pressed over the canvas, has to reach the screen's way back just as
    // the Back key does.
    QMouseEvent back(QEvent::MouseButtonPress, QPointF(600, 400), screen->canvas()->mapToGlobal(QPointF(600, 400)),
                     Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(screen->canvas(), &back);
    ASSERT_TRUE(spinUntil([&] { return open()->id == "home"; }));

    run(controller().openBoard("A"));
    QApplication::sendEvent(screen.get(), &backKey);
    ASSERT_TRUE(spinUntil([&] { return open()->id == "home"; }));
}

TEST_F(ScreenChrome, ZoomControlsSpeakOfCardSizeOnAnAutosnapBoardAndLoseFit) {
    struct Case {
        BoardLayout layout;
        const char *out, *percent, *in;
        bool fit;
    };
    // Grid comes first and free second, so the second round also checks that the plain wording and
    // the fit button come back.
    const Case cases[] = {
        {BoardLayout::grid, "Smaller cards", "Cards at their own size", "Larger cards", false},
        {BoardLayout::free, "Zoom out", "Zoom to 100%", "Zoom in", true},
    };
    for (const Case& c : cases) {
        // The layout is changed in a copy of the open board, which is stored and then opened
        // again, so the controls learn of it from a freshly opened board.
        BoardData data = *open();
        data.layout = c.layout;
        store->put(OskelBoard(std::move(data)));
        run(controller().openBoard("home"));
        settle();
        auto tip = [&](const char* name) { return screen->findChild<QWidget*>(QLatin1String(name))->toolTip(); };
        EXPECT_EQ(tip("zoomOut"), QString::fromUtf8(c.out));
        EXPECT_EQ(tip("zoomPercent"), QString::fromUtf8(c.percent));
        EXPECT_EQ(tip("zoomIn"), QString::fromUtf8(c.in));
        EXPECT_EQ(!screen->findChild<QWidget*>(QStringLiteral("zoomFit"))->isHidden(), c.fit);
        if (c.fit) {
            EXPECT_EQ(tip("zoomFit"), QStringLiteral("Fit to screen"));
        }
    }
}

TEST_F(ScreenChrome, TheSaveIndicatorReadsSavingUntilTheStoreHasTheChange) {
    auto* indicator = screen->findChild<SaveIndicator*>();
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->saved());
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Saved"));
    controller().setTitle("Renamed");
    // Read right after the change with no event loop between: the indicator must turn before any
    // saving has begun. flush() then ends once the store has the title.
    EXPECT_FALSE(indicator->saved());
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Saving…"));
    run(controller().flush());
    EXPECT_TRUE(indicator->saved());
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Saved"));
}

/// Whether the screen's own painting covers all of it, as its opaque paint promises: nothing of a
/// colour drawn below it is left.
bool paintsAllOfItself(QWidget& screen) {
    // Pure green stands for whatever lies below the screen. One pixel that keeps exactly this
    // colour means a spot that the screen did not paint.
    const QColor below(0, 255, 0);
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(below);
    // Without the DrawWindowBackground flag, render() does not fill in the window's background,
    // which would hide a gap in the screen's own painting.
    screen.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == below) return false;
    return true;
}

// Adds nothing to the controller's fixture: the screen has to exist before started() is called,
// which ScreenChrome's set-up would rule out.
class ScreenWhileOpening : public ControllerFixture {};

TEST_F(ScreenWhileOpening, TheHiddenChromesShadowsAreMadeWhileTheHomeBoardIsRead) {
    store->put(boardOf("home", "Home", {}));
    BoardScreen screen(&controller(), InterfacePreference{}, [](InterfacePreference) {});
    screen.resize(1200, 800);
    screen.show();
    // The shadows whose panel is not visible yet. They are gathered before started(), while the
    // home board is still unread, and the same ones are looked at again after it.
    std::vector<ChromeShadow*> waiting;
    for (QWidget* child : screen.findChildren<QWidget*>())
        if (auto* shadow = dynamic_cast<ChromeShadow*>(child); shadow && shadow->panel() && !shadow->panel()->isVisible())
            waiting.push_back(shadow);
    // The top bar's panels and the zoom controls, hidden until the home board is open.
    EXPECT_EQ(waiting.size(), 5U);
    // Each shadow already holds its picture at its panel's present size, so showing the panels
    // later need not wait for a blur.
    for (ChromeShadow* shadow : waiting) EXPECT_TRUE(shadow->holdsImageFor(shadow->panel()->size()));
    EXPECT_TRUE(paintsAllOfItself(screen));
    started();
    settle();
    for (ChromeShadow* shadow : waiting) EXPECT_TRUE(shadow->panel()->isVisible());
}

// A share of 1 is the icon and 0 the ring. The second call comes while the fade to 0 is still
// running and must turn its target back to 1; no event loop is needed, since just the targets are
// read.
TEST(SaveIndicator, CrossFadesBetweenTheRingAndTheIcon) {
    SaveIndicator indicator;
    EXPECT_DOUBLE_EQ(indicator.savedShare(), 1.0);
    indicator.setSaved(false);
    EXPECT_EQ(indicator.crossFade()->duration(), 180);
    EXPECT_EQ(indicator.crossFade()->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(indicator.crossFade()->endValue().toDouble(), 0.0);
    indicator.setSaved(true);
    EXPECT_DOUBLE_EQ(indicator.crossFade()->endValue().toDouble(), 1.0);
}

}  // namespace
}  // namespace oskel
