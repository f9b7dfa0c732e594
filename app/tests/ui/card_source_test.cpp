// The card source: labels and marks, the dock's fit rule and forms, the radial fan, and running entries.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>

#include <cmath>
#include <numbers>
#include <set>

#include "screen_fixture.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/card_source.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

// The order of the entries is checked as well as their labels, because the dock and the fan both
// follow it. Later tests pick buttons by position, for example index 4 for the sketch, so a
// reordering here would make them click the wrong kind.
TEST(CardSourceLabels, EntriesAndMarksHaveTheirLabelsAndIcons) {
    const std::vector<std::pair<CardSourceEntry, QString>> entries = {
        {CardSourceEntry::note, "Note"},       {CardSourceEntry::task, "Task"},
        {CardSourceEntry::container, "Container"}, {CardSourceEntry::board, "Board"},
        {CardSourceEntry::sketch, "Sketch"},   {CardSourceEntry::diagram, "Diagram"},
        {CardSourceEntry::media, "Media"},     {CardSourceEntry::contact, "Contact"}};
    // The sizes are asserted, not just expected: the loop indexes both lists with one counter and
    // would read past the end of the shorter one.
    ASSERT_EQ(cardSourceEntries().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(cardSourceEntries()[i], entries[i].first);
        EXPECT_EQ(entryLabel(entries[i].first), entries[i].second);
    }
    EXPECT_EQ(entryKind(CardSourceEntry::container), CardKind::frame);
    EXPECT_EQ(entryKind(CardSourceEntry::sketch), CardKind::ink);
    // A diagram entry has no card kind of its own, so a caller must handle the empty optional
    // before using the kind. Container and sketch show that an entry and its kind can also bear
    // different names: they give frame and ink.
    EXPECT_EQ(entryKind(CardSourceEntry::diagram), std::nullopt);
    EXPECT_EQ(entryIcon(CardSourceEntry::sketch), Figure::draw);
    EXPECT_EQ(entryIcon(CardSourceEntry::diagram), Figure::accountTree);
    EXPECT_EQ(entryIcon(CardSourceEntry::container), Figure::cropSquare);
    // The icon of a kind is looked up apart from that of an entry. The sketch entry shows the draw
    // figure, while the ink kind it makes shows the gesture figure, so neither lookup can stand in
    // for the other.
    EXPECT_EQ(kindIcon(CardKind::ink), Figure::gesture);

    // The last two rows are keys with no label of their own. Such a key is shown as its own label
    // beside a filled circle, so an emoji or an unknown word stored as a mark still displays
    // something.
    const struct {
        std::string key;
        QString label;
        Figure icon;
    } marks[] = {{"question", "Question", Figure::helpOutline}, {"alert", "Important", Figure::priorityHigh},
                 {"star", "Starred", Figure::star},             {"check", "Done", Figure::check},
                 {"flag", "Flagged", Figure::flag},             {"idea", "Idea", Figure::lightbulbOutline},
                 {"clock", "Waiting", Figure::schedule},        {"🙂", "🙂", Figure::filledCircle},
                 {"dot", "dot", Figure::filledCircle}};
    for (const auto& m : marks) {
        EXPECT_EQ(markLabel(m.key), m.label) << m.key;
        EXPECT_EQ(markIconData(m.key), m.icon) << m.key;
    }
}

// The band fits when the width is at least the dock's own width at that scale plus 400, which does
// not scale. At scale 1.5 the dock is 678 × 1.5 = 1017 wide, so 1417 is the first width that fits
// and 1416 is too narrow. At scale 2 the limit is 1356 + 400 = 1756.
TEST(CardSourceFit, TheBandNeedsItsWidthPlus400Pixels) {
    const struct {
        double scale, width;
        bool fits;
    } cases[] = {{1, 1078, true}, {1, 1077, false}, {1.5, 1417, true}, {1.5, 1416, false}, {2, 1755, false}, {2, 1756, true}};
    for (const auto& c : cases) EXPECT_EQ(bandFits(c.scale, c.width), c.fits) << c.scale << " " << c.width;
    EXPECT_DOUBLE_EQ(dockIntrinsicWidth(1), 678);
    EXPECT_DOUBLE_EQ(dockIntrinsicWidth(1.5), 1017);
}

// Angles are in radians with y growing downwards, as on the screen, so a negative angle points up.
// The second argument of radialArms is the point the fan opens towards; the first is where the
// press was made.
TEST(CardSourceRadial, TheFanOpensTowardsTheScreensCentre) {
    EXPECT_DOUBLE_EQ(kRadialRadius, 178.58823529411762);
    // A press at the centre: atan2(0, 0) = 0, the fan opens to the right.
    const std::vector<RadialArm> centred = radialArms({500, 400}, {500, 400});
    ASSERT_EQ(centred.size(), 8u);
    // Eight arms have seven gaps of 0.425, which makes a fan of 2.975 radians. It is laid evenly
    // about the middle angle, here 0, so the outer arms stand at 2.975 / 2 = 1.4875 on either
    // side.
    EXPECT_NEAR(centred.front().angle, -1.4875, 1e-12);
    EXPECT_NEAR(centred.back().angle, 1.4875, 1e-12);
    for (std::size_t i = 0; i < centred.size(); ++i) {
        EXPECT_EQ(centred[i].entry, cardSourceEntries()[i]);
        const QPointF d = centred[i].centre - QPointF(500, 400);
        // The arms stand on a circle about the press itself, not about the point they open
        // towards.
        EXPECT_NEAR(std::hypot(d.x(), d.y()), kRadialRadius, 1e-9);
        if (i > 0) {
            EXPECT_NEAR(centred[i].angle - centred[i - 1].angle, 0.425, 1e-12);
            // Along the arc, 1.15 arm diameters.
            EXPECT_NEAR(kRadialRadius * (centred[i].angle - centred[i - 1].angle), 66 * 1.15, 1e-9);
        }
    }
    // Near the bottom-left corner the fan's middle points to the upper right.
    const std::vector<RadialArm> corner = radialArms({20, 780}, {500, 400});
    // With eight arms none stands on the middle line, so the middle is the mean of arms 3 and 4.
    // From (20, 780) to (500, 400) the direction is atan2(-380, 480), about -0.67, which lies
    // between straight up and straight right.
    const double middle = (corner[3].angle + corner[4].angle) / 2;
    EXPECT_NEAR(middle, std::atan2(400 - 780, 500 - 20), 1e-12);
    EXPECT_GT(middle, -std::numbers::pi / 2);
    EXPECT_LT(middle, 0);
}

// Finds a button by its object name at any depth below the parent, and gives null when there are
// fewer than index + 1 of them. Tests use the null to show that a button is absent. They look a
// button up again for each use, since a change of form can replace the buttons.
QAbstractButton* child(QWidget* parent, const char* name, int index = 0) {
    const auto found = parent->findChildren<QAbstractButton*>(QString::fromLatin1(name));
    return index < found.size() ? found[index] : nullptr;
}

// The control is driven alone here, without a screen. It shows the band only when the preference
// allows it and the width is enough; the two are kept apart, so a narrow spell does not overwrite
// the preference.
TEST(CardSourceDock, TheFormFollowsThePreferenceAndTheWidth) {
    hollet::test::ensureApplication();
    QWidget host;
    CardSourceControl control(false, 1, OskelTheme::light(), &host);
    std::vector<bool> minimised;
    std::vector<CardSourceEntry> chosen;
    control.onMinimisedChanged = [&](bool m) { minimised.push_back(m); };
    control.onEntry = [&](CardSourceEntry e) { chosen.push_back(e); };

    control.fitTo(1078);
    ASSERT_TRUE(control.expanded());
    ASSERT_EQ(control.findChildren<QAbstractButton*>("dockEntry").size(), 8);
    // Index 4 is the sketch, the fifth entry in the order the first test fixes.
    child(&control, "dockEntry", 4)->click();
    EXPECT_EQ(chosen, std::vector<CardSourceEntry>{CardSourceEntry::sketch});
    EXPECT_EQ(child(&control, "dockMinimise")->toolTip(), "Minimise to one button");
    // The click only reports the wish through onMinimisedChanged. The control does not take it on
    // by itself: the band is still there when fitTo(1078) is called again further down, and it
    // goes only when setMinimised(true) is called. The owner of the control has to pass the
    // preference back.
    child(&control, "dockMinimise")->click();
    EXPECT_EQ(minimised, std::vector<bool>{true});

    // Too narrow: minimised, without the button that expands it; widening brings the band back.
    control.fitTo(1077);
    EXPECT_FALSE(control.expanded());
    EXPECT_EQ(child(&control, "dockExpand"), nullptr);
    control.fitTo(1078);
    EXPECT_TRUE(control.expanded());

    control.setMinimised(true);
    EXPECT_FALSE(control.expanded());
    // At 1078 there is room for the band, so the minimised form offers the button that brings it
    // back. At 1077 the same button was missing, because pressing it could not have had an effect.
    ASSERT_NE(child(&control, "dockExpand"), nullptr);
    EXPECT_EQ(child(&control, "dockExpand")->toolTip(), "Show every kind");
    child(&control, "dockExpand")->click();
    EXPECT_EQ(minimised, (std::vector<bool>{true, false}));
}

// A theme has to reach buttons that already exist or are rebuilt for it. Both forms are tried
// because each has a round button the other lacks.
TEST(CardSourceDock, AThemeSwitchRepaintsTheDocksButtons) {
    hollet::test::ensureApplication();
    // The round buttons are filled with the theme's surface; each form is switched after it was built.
    const struct {
        bool minimised;
        const char* button;
    } cases[] = {{false, "dockMinimise"}, {true, "dockExpand"}};
    for (const auto& c : cases) {
        QWidget host;
        CardSourceControl control(c.minimised, 1, OskelTheme::light(), &host);
        control.fitTo(1200);
        control.setTheme(OskelTheme::dark());
        // The button is fetched after the switch, so the one examined is the one the control holds
        // now, whether the switch repainted it or made it anew.
        QAbstractButton* button = child(&control, c.button);
        ASSERT_NE(button, nullptr) << c.button;
        const QImage image = button->grab().toImage();
        // Inside the circle, clear of the figure in its middle.
        EXPECT_EQ(image.pixelColor(8, image.height() / 2).rgb(), OskelTheme::dark().surface.rgb()) << c.button;
    }
}

// The column grows upwards from the main button, so the entries read in reverse from the top and
// the first entry, the note, is the nearest to reach. One main button both opens and closes the
// column, and its tooltip tells which it will do.
TEST(CardSourceDock, TheMinimisedDockUnfoldsInReverseOrderAndFoldsOnAChoice) {
    hollet::test::ensureApplication();
    QWidget host;
    CardSourceControl control(true, 1, OskelTheme::light(), &host);
    std::vector<CardSourceEntry> chosen;
    control.onEntry = [&](CardSourceEntry e) { chosen.push_back(e); };
    control.fitTo(1600);
    EXPECT_FALSE(control.open());
    EXPECT_EQ(child(&control, "sourceMain")->toolTip(), "Put something on the board");
    EXPECT_EQ(child(&control, "miniEntry"), nullptr);
    child(&control, "sourceMain")->click();
    ASSERT_TRUE(control.open());
    EXPECT_EQ(child(&control, "sourceMain")->toolTip(), "Close");
    const auto entries = control.findChildren<QAbstractButton*>("miniEntry");
    ASSERT_EQ(entries.size(), 8);
    // Top to bottom: contact first, note directly above the main button.
    std::vector<std::pair<int, QString>> column;
    // The buttons are mapped to the control, since a button's own position counts from its direct
    // parent. Sorting the pairs by y then gives the order seen on the screen, whatever order the
    // children were made in.
    for (QAbstractButton* e : entries) column.emplace_back(e->mapTo(&control, QPoint(0, 0)).y(), e->text());
    std::sort(column.begin(), column.end());
    EXPECT_EQ(column.front().second, "Contact");
    EXPECT_EQ(column.back().second, "Note");
    entries[1]->click();  // the second from the top: media
    EXPECT_EQ(chosen, std::vector<CardSourceEntry>{CardSourceEntry::media});
    // A choice folds the dock by itself, without a second press of the main button.
    EXPECT_FALSE(control.open());
}

// The board starts with one card, so in the tests that use it a count of 1 means nothing was added
// and 2 means one card was.
OskelBoard homeWith(BoardLayout layout) {
    BoardChanges changes;
    changes.layout = layout;
    return testing::boardOf("home", "Home", {testing::placed("a", 0, 0, 200, 150)}).copyWith(changes);
}

// Gives the fan now shown over the screen's window, or null when there is none. The fan is an
// overlay on the window and not a child of the canvas, so its coordinates are the window's.
RadialCardSource* radialOver(ScreenFixture& s) {
    return OverlayLayer::shownOver<RadialCardSource>(s.screen->window());
}

// The whole path is followed: a right press opens the fan, a click on an arm adds the card with
// its top left at the pressed point, and the fan goes. The grid layout is tried too, since there
// the dock places a card without asking for a point, while the fan has one already. The row
// without a kind presses beside the arms instead, which closes the fan and adds nothing.
TEST(CardSourceOnScreen, ARightClickSummonsTheFanAndItsArmAddsTheCardThere) {
    const struct {
        const char* name;
        CardSourceEntry entry;
        std::optional<CardKind> kind;
    } cases[] = {{"note", CardSourceEntry::note, CardKind::note},       {"task", CardSourceEntry::task, CardKind::task},
                 {"container", CardSourceEntry::container, CardKind::frame},
                 {"contact", CardSourceEntry::contact, CardKind::contact},
                 {"board", CardSourceEntry::board, CardKind::board},
                 {"tint", CardSourceEntry::note, std::nullopt}};
    for (const auto& c : cases) {
        for (BoardLayout layout : {BoardLayout::free, BoardLayout::grid}) {
            ScreenFixture s(homeWith(layout));
            // Where every kind fits wholly in the window.
            const QPointF at(300, 300);
            // The point is turned into board coordinates before the press, while the view is still
            // the one the press is made in.
            const QPointF expected = s.canvas()->viewport().toWorld(at);
            sendMouse(s.canvas(), QEvent::MouseButtonPress, at, Qt::RightButton);
            s.settle();
            RadialCardSource* radial = radialOver(s);
            ASSERT_NE(radial, nullptr) << c.name;
            EXPECT_EQ(radial->position(), s.canvas()->mapTo(s.screen->window(), at)) << c.name;
            if (c.kind) {
                static_cast<QAbstractButton*>(radial->arm(c.entry))->click();
            } else {
                sendMouse(radial, QEvent::MouseButtonPress, {5, 5});
            }
            s.settle();
            EXPECT_EQ(radialOver(s), nullptr) << c.name;
            const std::size_t cards = s.board()->nodes.size();
            if (!c.kind) {
                EXPECT_EQ(cards, 1u) << c.name;
                continue;
            }
            ASSERT_EQ(cards, 2u) << c.name;
            // A new card becomes the selection, which is how the test finds it without knowing its
            // id.
            const OskelCard added = s.controller->selectedCards().at(0);
            EXPECT_EQ(added->kind, *c.kind) << c.name;
            EXPECT_DOUBLE_EQ(added->x, expected.x()) << c.name;
            EXPECT_DOUBLE_EQ(added->y, expected.y()) << c.name;
        }
    }
}

// A new card lands wholly inside the part of the board the window shows, clear of the top bar and the dock,
// moved no more than it must; where it fits it takes the point as its top left.
TEST(CardSourceOnScreen, ANewCardIsPlacedWhereTheWindowShowsAllOfIt) {
    const QSize window(1024, 700);
    struct Case {
        const char* name;
        CardSourceEntry entry;
        QPointF at;  // on the canvas
        bool moved;
    };
    const Case cases[] = {
        {"a container at the right edge", CardSourceEntry::container, {1000, 300}, true},
        {"a contact at the right edge", CardSourceEntry::contact, {990, 200}, true},
        {"a note at the bottom", CardSourceEntry::note, {400, 690}, true},
        {"a task under the top bar", CardSourceEntry::task, {300, 20}, true},
        {"a note at the left edge", CardSourceEntry::note, {2, 300}, true},
        {"a container in the bottom right corner", CardSourceEntry::container, {1020, 690}, true},
        {"a note in the open", CardSourceEntry::note, {300, 200}, false},
    };
    for (const Case& c : cases) {
        for (const double zoom : {1.0, 0.5}) {
            SCOPED_TRACE(std::string(c.name) + " at zoom " + std::to_string(zoom));
            ScreenFixture s(homeWith(BoardLayout::free), {}, window);
            s.canvas()->viewport().setViewport({120, 120}, zoom);
            // The entry is run directly with a board point, so the placing rule is tested without
            // the fan or a tap between.
            s.screen->_runEntry(c.entry, s.canvas()->viewport().toWorld(c.at));
            s.settle();
            ASSERT_EQ(s.board()->nodes.size(), 2u);
            const OskelCard added = s.controller->selectedCards().at(0);
            const QRectF shown = s.canvas()->viewport().toScreen(QRectF(added->x, added->y, added->w, added->h));
            const QRect dock = s.screen->cardSource()->geometry();
            EXPECT_GE(shown.left(), 12 - 1e-6);
            EXPECT_LE(shown.right(), window.width() - 12 + 1e-6);
            EXPECT_GE(shown.top(), 74 - 1e-6) << "below the top bar";
            EXPECT_LE(shown.bottom(), dock.top() + 1e-6) << "above the dock";
            // The shift is measured in screen pixels. Up to half a pixel counts as not moved,
            // which leaves room for rounding on the way to board coordinates and back.
            const QPointF shift = shown.topLeft() - c.at;
            EXPECT_EQ(std::hypot(shift.x(), shift.y()) > 0.5, c.moved);
        }
    }
}

// The fan lies wholly in the window, clear of the top bar, wherever it is summoned and whatever the window's
// size (512 x 350 is a 1024 x 700 window at scale 2); where the fan fits as it opens, it opens as it is.
TEST(CardSourceOnScreen, TheFanFitsTheWindowClearOfTheTopBar) {
    for (const QSize window : {QSize(1000, 800), QSize(1024, 700), QSize(512, 350)}) {
        const int W = window.width(), H = window.height();
        for (const QPointF at : {QPointF(W / 2.0, H / 2.0), QPointF(W - 20, 80), QPointF(20, 80), QPointF(20, H - 20),
                                 QPointF(W - 20, H - 20), QPointF(W / 2.0, 90)}) {
            SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " at " + std::to_string(at.x()) + ", " +
                         std::to_string(at.y()));
            ScreenFixture s(testing::boardOf("home", "Home", {}), {}, window);
            sendMouse(s.canvas(), QEvent::MouseButtonPress, at, Qt::RightButton);
            s.settle();
            RadialCardSource* radial = radialOver(s);
            ASSERT_NE(radial, nullptr);
            // The room is 8 pixels in from the sides and the bottom, and 8 below the top bar,
            // which ends at 12 + 50 = 62. In the 1000 x 800 window it runs from (8, 70) and is 984
            // by 722, so its lower end is 792, again 8 short of the window's.
            const QRect room(8, 12 + 50 + 8, W - 16, H - 12 - 50 - 8 - 8);
            std::vector<QRect> arms;
            for (const CardSourceEntry entry : cardSourceEntries()) {
                const QRect arm = radial->arm(entry)->geometry();
                EXPECT_TRUE(room.contains(arm)) << entryLabel(entry).toStdString();
                // The discs lie apart.
                for (const QRect& other : arms) {
                    const QPointF apart = QRectF(arm).center() - QRectF(other).center();
                    // Geometry is in whole pixels, so two discs that just touch may measure
                    // slightly less than a diameter apart; one pixel is allowed for that.
                    EXPECT_GE(std::hypot(apart.x(), apart.y()), kRadialArm - 1);
                }
                arms.push_back(arm);
            }
            // In this window the fan about (500, 400) reaches at most 178.6 + 33, about 212, from
            // the press, well inside the room. Nothing has to be shifted, so the arms must stand
            // exactly where radialArms puts them. The 33 is half of an arm, as pos() is a corner
            // and not the centre.
            if (W == 1000 && at == QPointF(W / 2.0, H / 2.0)) {
                const std::vector<RadialArm> opened = radialArms(at, QPointF(W / 2.0, H / 2.0));
                for (std::size_t i = 0; i < opened.size(); ++i)
                    EXPECT_EQ(radial->arm(opened[i].entry)->pos(), (opened[i].centre - QPointF(33, 33)).toPoint())
                        << "as it opens";
            }
            radial->dismiss();
            s.settle();
        }
    }
}

// Unfolded, the minimised dock's entries stand wholly in the window, below the top bar and clear of the account
// button, in as many columns as the height needs, the note still nearest the "+".
TEST(CardSourceOnScreen, TheUnfoldedDockFitsTheWindowAtEveryScale) {
    for (const QSize window : {QSize(1000, 800), QSize(1024, 700), QSize(512, 350)}) {
        SCOPED_TRACE(std::to_string(window.width()) + "x" + std::to_string(window.height()));
        ScreenFixture s(homeWith(BoardLayout::free), {}, window);
        CardSourceControl* dock = s.screen->cardSource();
        child(dock, "sourceMain")->click();
        s.settle();
        ASSERT_TRUE(dock->open());
        const QWidget* account = s.screen->findChild<AccountAvatar*>()->parentWidget();
        const QList<QAbstractButton*> entries = dock->findChildren<QAbstractButton*>("miniEntry");
        ASSERT_EQ(entries.size(), 8);
        std::set<int> columns;
        // Entries of one column share their right edge, so the number of different right edges is
        // the number of columns. Only the window 350 high may have more than one.
        for (QAbstractButton* entry : entries) {
            const QRect at(entry->mapTo(s.screen.get(), QPoint(0, 0)), entry->size());
            EXPECT_TRUE(QRect(QPoint(0, 12 + 50), window).contains(at)) << entry->text().toStdString();
            EXPECT_FALSE(at.intersects(account->geometry())) << entry->text().toStdString();
            columns.insert(at.right());
        }
        EXPECT_EQ(columns.size() > 1, window.height() < 500);
        const QRect main(child(dock, "sourceMain")->mapTo(s.screen.get(), QPoint(0, 0)), child(dock, "sourceMain")->size());
        const auto note = std::find_if(entries.begin(), entries.end(), [](QAbstractButton* e) { return e->text() == "Note"; });
        ASSERT_NE(note, entries.end());
        const QRect noteAt((*note)->mapTo(s.screen.get(), QPoint(0, 0)), (*note)->size());
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. The
        // extra 1 makes up for that, so the gap checked is 8 pixels.
        EXPECT_EQ(noteAt.bottom() + 8 + 1, main.top());
    }
}

// In a free layout an entry from the dock has no place yet, so it waits in pendingEntry until a
// tap gives one, with a message asking for it. In the grid the layout gives the place, so the card
// is added at the click and nothing is left pending.
TEST(CardSourceOnScreen, TheDockPlacesAtTheNextTapInFreeLayoutAndAtOnceInAutosnap) {
    InterfacePreference expanded;
    expanded.dockMinimised = false;
    {
        ScreenFixture s(homeWith(BoardLayout::free), expanded, {1200, 800});
        ASSERT_TRUE(s.screen->cardSource()->expanded());
        child(s.screen->cardSource(), "dockEntry", 0)->click();
        EXPECT_EQ(s.board()->nodes.size(), 1u);
        EXPECT_EQ(s.screen->pendingEntry(), CardSourceEntry::note);
        EXPECT_EQ(s.controller->message(), std::optional<std::string>("Tap the board to place a note."));
        s.click({600, 500});
        ASSERT_EQ(s.board()->nodes.size(), 2u);
        // The request goes as soon as it is answered.
        EXPECT_EQ(s.controller->message(), std::nullopt);
        const OskelCard added = s.controller->selectedCards().at(0);
        const QPointF expected = s.canvas()->viewport().toWorld({600, 500});
        EXPECT_EQ(QPointF(added->x, added->y), expected);
        EXPECT_FALSE(s.screen->pendingEntry());

        // Escape drops a pending entry: the next tap places nothing.
        child(s.screen->cardSource(), "dockEntry", 1)->click();
        EXPECT_EQ(s.controller->message(), std::optional<std::string>("Tap the board to place a task."));
        // The count stays at 2 after the next tap, which shows that Escape cleared the entry
        // itself and not just the message.
        s.screen->runShortcut(Qt::Key_Escape, Qt::NoModifier);
        s.click({600, 700});
        EXPECT_EQ(s.board()->nodes.size(), 2u);
        // A newer message stays when the note is placed.
        child(s.screen->cardSource(), "dockEntry", 0)->click();
        // Placing the note may clear only its own request. Once another message has replaced that
        // request, clearing whatever is shown would lose news the user has not read.
        s.controller->showMessage("Copied");
        s.click({600, 300});
        EXPECT_EQ(s.board()->nodes.size(), 3u);
        EXPECT_EQ(s.controller->message(), std::optional<std::string>("Copied"));
    }
    {
        ScreenFixture s(homeWith(BoardLayout::grid), expanded, {1200, 800});
        child(s.screen->cardSource(), "dockEntry", 1)->click();
        ASSERT_EQ(s.board()->nodes.size(), 2u);
        EXPECT_EQ(s.controller->selectedCards().at(0)->kind, CardKind::task);
        EXPECT_FALSE(s.screen->pendingEntry());
    }
}

// Here the screen closes the loop that the control leaves open: a click reports the preference,
// the screen records it, and the dock changes its form.
TEST(CardSourceOnScreen, TheDocksButtonsChangeThePreference) {
    InterfacePreference expanded;
    expanded.dockMinimised = false;
    ScreenFixture s(homeWith(BoardLayout::free), expanded, {1200, 800});
    CardSourceControl* dock = s.screen->cardSource();
    // Centred between 200-pixel margins.
    EXPECT_EQ(dock->geometry().left() + dock->geometry().width() / 2, 600);
    child(dock, "dockMinimise")->click();
    ASSERT_EQ(s.preferences.size(), 1u);
    EXPECT_TRUE(s.preferences[0].dockMinimised);
    EXPECT_FALSE(dock->expanded());
    // Minimised: 18 pixels from the right edge, 20 above the bottom.
    EXPECT_EQ(dock->geometry().right() + 1, 1200 - 18);
    EXPECT_EQ(dock->geometry().bottom() + 1, 800 - 20);
    // Unfolding grows the dock upwards: its bottom stays 20 above the screen's, every entry on screen.
    for (bool open : {true, false}) {
        child(dock, "sourceMain")->click();
        EXPECT_EQ(dock->geometry().bottom() + 1, 800 - 20) << open;
        EXPECT_EQ(dock->geometry().height(), dock->sizeHint().height()) << open;
        EXPECT_GE(dock->geometry().top(), 0) << open;
    }
    // A narrow window keeps it minimised whatever the preference says.
    s.screen->resize(1000, 800);
    EXPECT_EQ(child(dock, "dockExpand"), nullptr);
}

// The theme is set on the screen and has to be handed on to a dock built under the earlier one. At
// 1200 pixels the band would fit, so the minimised dock has its expand button to look at.
TEST(CardSourceOnScreen, TheDockTakesTheScreensTheme) {
    InterfacePreference minimised;
    minimised.dockMinimised = true;
    ScreenFixture s(homeWith(BoardLayout::free), minimised, {1200, 800});
    s.screen->setTheme(OskelTheme::dark());
    QAbstractButton* expand = child(s.screen->cardSource(), "dockExpand");
    ASSERT_NE(expand, nullptr);
    const QImage image = expand->grab().toImage();
    EXPECT_EQ(image.pixelColor(8, image.height() / 2).rgb(), OskelTheme::dark().surface.rgb());
}

}  // namespace
}  // namespace oskel
