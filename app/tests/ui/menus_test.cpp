/*
 * Checks where menus open, how they close and what they report, along with the segmented choice
 * control. `placeAnchoredMenu` is tested as plain arithmetic; the other menu tests open real
 * overlays with `showOskelMenu`, send events straight to their widgets and let `settle` run the
 * event loop so that the waiting task can resume. Whether a menu comes up as a popup or as a sheet
 * depends on the last input seen by the shared `LastInput`, so that has to be set before the menu
 * opens and put back to the mouse afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTouchEvent>
#include <QVariantAnimation>

#include "ui/chrome/input_kind.hpp"
#include "ui/chrome/menus.hpp"

namespace oskel {
namespace {

TEST(MenuPlacement, OpensDownOrUpAndLinesUpWithTheCorner) {
    struct Case {
        QRectF anchor;
        QSizeF overlay;
        MenuCorner corner;
        int actions;
        bool upward;
        // One of `left` and `right` and one of `top` and `bottom` is set; an unset value must come
        // back unset. `right` and `bottom` are distances from the overlay's right and bottom
        // edges: an anchor ending at x = 700 in an 800 px overlay gives `right` = 100.
        std::optional<double> left, right, top, bottom;
    };
    // A menu needs 48 px a row plus 24 px, so seven actions need 7 * 48 + 24 = 360, and it stands
    // 8 px off its anchor. For an anchor from y = 592 to 632 in a height of 1000, the room below
    // is 1000 - 632 - 8 = 360, just enough, and the top is 632 + 8 = 640.
    const Case cases[] = {
        // plenty of room below
        {{20, 10, 54, 40}, {800, 1000}, MenuCorner::topLeft, 7, false, 20, {}, 58, {}},
        // near the bottom with more room above: opens upward, bottom 8 px above the anchor's top
        {{20, 900, 54, 40}, {800, 1000}, MenuCorner::topLeft, 7, true, 20, {}, {}, 108},
        // space below exactly the needed 360 px
        {{20, 592, 54, 40}, {800, 1000}, MenuCorner::topLeft, 7, false, 20, {}, 640, {}},
        // one pixel short below, but the anchor's top is not above the space below
        {{20, 300, 54, 33}, {800, 700}, MenuCorner::topLeft, 7, false, 20, {}, 341, {}},
        // too little room below and even less above
        {{20, 60, 54, 40}, {800, 200}, MenuCorner::topLeft, 7, false, 20, {}, 108, {}},
        // right corner: right edge lines up with the anchor's right edge
        {{600, 10, 100, 40}, {800, 1000}, MenuCorner::topRight, 5, false, {}, 100, 58, {}},
        {{600, 900, 100, 40}, {800, 1000}, MenuCorner::topRight, 3, true, {}, 100, {}, 108},
    };
    for (const Case& c : cases) {
        const MenuPlacement p = placeAnchoredMenu(c.anchor, c.overlay, c.corner, c.actions);
        SCOPED_TRACE(testing::Message() << c.anchor.top() << " " << c.overlay.height());
        EXPECT_EQ(p.upward, c.upward);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.right, c.right);
        EXPECT_EQ(p.top, c.top);
        EXPECT_EQ(p.bottom, c.bottom);
        // The cap follows the overlay's height alone, whichever way the menu opens: 700 px of
        // 1000, but 140 px of 200.
        EXPECT_DOUBLE_EQ(p.maxHeight, 0.7 * c.overlay.height());
    }
}

// Sends one mouse event of the given type, not a press and release pair. It goes directly to
// `target`, at a point in that widget's own coordinates, without a search for the widget under the
// pointer. A release carries no held buttons, as Qt reports the state after the event.
void click(QWidget* target, QPointF at, QEvent::Type type) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The menu's continuation resumes from the event loop.
void settle() {
    QCoreApplication::processEvents();
    // Widgets let go with `deleteLater` are deleted here explicitly, because `processEvents` does
    // not do that by itself; without it a closed overlay could linger into the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The event is only shown to `LastInput` and reaches no widget, so it changes the kind of pointer
// without pressing anything.
void observeMouse() {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    LastInput::instance().observe(&press);
}

void observeTouch() {
    // Static, so that the device outlives the event that points to it and is created once however
    // often a test asks for touch.
    static QPointingDevice touch(QStringLiteral("test touch"), 4242, QInputDevice::DeviceType::TouchScreen,
                                 QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0);
    QTouchEvent event(QEvent::TouchBegin, &touch, Qt::NoModifier,
                      {QEventPoint(1, QEventPoint::Pressed, QPointF(5, 5), QPointF(5, 5))});
    LastInput::instance().observe(&event);
}

struct MenuFixture : testing::Test {
    QWidget window;
    QWidget* anchor = nullptr;
    std::vector<int> ran;
    // Starts as true so that a later false proves two things: an action ran, and the overlay was
    // no longer shown at that moment.
    bool overlayShownWhenRun = true;

    void SetUp() override {
        // `LastInput` is shared by the whole process. Setting the mouse here and again in
        // `TearDown` keeps a touch test from turning the next test's popup into a sheet.
        observeMouse();
        window.resize(800, 600);
        anchor = new QWidget(&window);
        anchor->setGeometry(20, 20, 54, 48);
        // The window has to be shown, because an anchor that is not visible opens no menu.
        window.show();
    }
    void TearDown() override { observeMouse(); }

    // With the default of -1 no index matches and each row is enabled. The actions point back to
    // the fixture and record their own index in `ran`.
    std::vector<MenuAction> actions(int count, int disabled = -1) {
        std::vector<MenuAction> list;
        for (int i = 0; i < count; ++i)
            list.push_back({QStringLiteral("•"), QStringLiteral("Item %1").arg(i),
                            [this, i] {
                                ran.push_back(i);
                                overlayShownWhenRun = MenuOverlay::shownOver(&window) != nullptr;
                            },
                            {}, i != disabled});
        return list;
    }
};

TEST_F(MenuFixture, PopupBelowTheAnchorRunsTheChosenActionAfterClosing) {
    auto task = showOskelMenu(actions(3), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    MenuOverlay* overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isSheet());
    // The anchor ends at y = 20 + 48 = 68 and the popup starts 8 px below, at 76, with its left
    // edge on the anchor's.
    EXPECT_EQ(overlay->panel()->geometry().topLeft(), QPoint(20, 76));
    EXPECT_LE(overlay->panel()->width(), 288);
    EXPECT_EQ(overlay->panel()->height(), 3 * 48 + 24);
    // The task stays pending while the menu is open; callers that await it go on only after a
    // choice or a close.
    EXPECT_FALSE(task.isReady());
    click(overlay->row(1), QPoint(5, 5), QEvent::MouseButtonRelease);
    settle();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_FALSE(overlayShownWhenRun);
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, DisabledRowStaysOpenAndATapOutsideClosesWithoutRunning) {
    auto task = showOskelMenu(actions(3, 2), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    MenuOverlay* overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    // The third row, index 2, is the disabled one. Its tap must neither run the action nor count
    // as a tap outside, so the very same overlay has to be open afterwards.
    click(overlay->row(2), QPoint(5, 5), QEvent::MouseButtonRelease);
    settle();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(MenuOverlay::shownOver(&window), overlay);
    // A press on the card's padding is inside the card: it stays open.
    click(overlay, overlay->panel()->geometry().topLeft() + QPoint(4, 2), QEvent::MouseButtonPress);
    EXPECT_EQ(MenuOverlay::shownOver(&window), overlay);
    // The popup starts at (20, 76), is at most 288 px wide and 168 px high, so (700, 500) lies
    // well outside it. The press alone closes the menu; no release is needed.
    click(overlay, QPoint(700, 500), QEvent::MouseButtonPress);
    settle();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(MenuOverlay::shownOver(&window), nullptr);
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, AnchorNearTheBottomOpensUpwardAndCapsTheHeight) {
    anchor->setGeometry(700, 540, 54, 48);
    auto task = showOskelMenu(actions(20), anchor, &window, MenuCorner::topRight, QStringLiteral("Oskel"));
    MenuOverlay* overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    const QRect card = overlay->panel()->geometry();
    // The far edges are worked out as position plus size, since `QRect::bottom()` and `right()`
    // give one less. Twenty rows would need 984 px, so the height is cut to 0.7 * 600 = 420 and
    // the card spans y = 112 to 532, 8 px above the anchor.
    EXPECT_EQ(card.y() + card.height(), 540 - 8);
    EXPECT_EQ(card.x() + card.width(), 754);
    EXPECT_EQ(card.height(), static_cast<int>(0.7 * 600));
    // -1 closes the menu with no row chosen; the task must still complete.
    overlay->finish(-1);
    settle();
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, ThePopupStaysInsideTheWindowAtEveryEdge) {
    struct Case {
        const char* where;
        QRect anchor;
        MenuCorner corner;
        int actions;
    };
    // The window is 800 × 600; ten rows need 504 px.
    const Case cases[] = {
        {"left corner at the right edge", {760, 20, 40, 48}, MenuCorner::topLeft, 10},
        {"right corner at the left edge", {0, 20, 40, 48}, MenuCorner::topRight, 10},
        {"too little room below and even less above", {300, 200, 54, 48}, MenuCorner::topLeft, 10},
        {"up from near the bottom, the room above short", {300, 420, 54, 48}, MenuCorner::topLeft, 10},
        {"anchor at the very bottom", {300, 590, 54, 10}, MenuCorner::topLeft, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        anchor->setGeometry(c.anchor);
        auto task = showOskelMenu(actions(c.actions), anchor, &window, c.corner, QStringLiteral("Oskel"));
        MenuOverlay* overlay = MenuOverlay::shownOver(&window);
        ASSERT_NE(overlay, nullptr);
        const QRect card = overlay->panel()->geometry();
        EXPECT_TRUE(overlay->rect().contains(card)) << card.x() << "," << card.y() << " " << card.width() << "×" << card.height();
        // However tight the place, one full row and the padding must remain, 48 + 24 = 72 px, so
        // that shrinking never leaves an unusable card.
        EXPECT_GE(card.height(), 48 + 24);
        // Closed before the next round, since the cases share one window and `shownOver` has to
        // find the new menu.
        overlay->finish(-1);
        settle();
        EXPECT_TRUE(task.isReady());
    }
}

TEST_F(MenuFixture, HiddenAnchorOpensNothing) {
    anchor->hide();
    auto task = showOskelMenu(actions(3), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    EXPECT_EQ(MenuOverlay::shownOver(&window), nullptr);
    // Ready without a turn of the event loop: with nothing to show, the call completes at once and
    // a caller does not hang.
    EXPECT_TRUE(task.isReady());
    // An empty `QPointer` is what is left of an anchor widget that has been deleted; it must be
    // treated like a hidden one.
    QPointer<QWidget> gone;
    auto none = showOskelMenu(actions(3), gone, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    EXPECT_EQ(MenuOverlay::shownOver(&window), nullptr);
    EXPECT_TRUE(none.isReady());
}

TEST_F(MenuFixture, AfterTouchTheActionsComeUpAsASheetWithTheTitle) {
    observeTouch();
    ASSERT_EQ(LastInput::instance().kind(), PointerKind::touch);
    auto task = showOskelMenu(actions(3), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    MenuOverlay* overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isSheet());
    const QRect sheet = overlay->panel()->geometry();
    // The sheet rests on the window's lower edge, at 600, and ignores the anchor and the corner
    // that place a popup.
    EXPECT_EQ(sheet.y() + sheet.height(), 600);
    auto* heading = overlay->findChild<QLabel*>(QStringLiteral("menuSheetTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Oskel"));
    click(overlay->row(0), QPoint(5, 5), QEvent::MouseButtonRelease);
    settle();
    EXPECT_EQ(ran, std::vector<int>{0});
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, TheSheetClosesWhenDraggedDownFarEnoughAndADragIsNoTap) {
    struct Case {
        const char* name;
        bool fromRow;
        // Given as a share, so the cases do not depend on how many pixels high the sheet turns
        // out: 0.2 must spring back and 0.6 must close.
        double share;  // of the sheet's height
        bool closes;
        std::vector<int> ran;
    };
    const Case cases[] = {
        {"short drag on the heading springs back", false, 0.2, false, {}},
        {"long drag on the heading closes", false, 0.6, true, {}},
        {"long drag that began on a row closes and chooses nothing", true, 0.6, true, {}},
        {"short drag that began on a row chooses nothing", true, 0.2, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        observeTouch();
        auto task = showOskelMenu(actions(3), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
        MenuOverlay* overlay = MenuOverlay::shownOver(&window);
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(overlay->isSheet());
        const QRect sheet = overlay->panel()->geometry();
        QWidget* target = c.fromRow ? overlay->row(0) : overlay;
        // The point is in the coordinates of the widget that gets the events: inside the row for a
        // drag from a row, but in the overlay's for one on the heading, 12 px below the sheet's
        // top.
        const QPointF start = c.fromRow ? QPointF(20, 20) : QPointF(sheet.center().x(), sheet.top() + 12);
        const QPointF end = start + QPointF(0, c.share * sheet.height());
        click(target, start, QEvent::MouseButtonPress);
        // Two moves, halfway and then at the end, give the sheet a drag to follow before the
        // release decides whether it closes.
        click(target, (start + end) / 2, QEvent::MouseMove);
        click(target, end, QEvent::MouseMove);
        if (!c.closes) {
            EXPECT_GT(overlay->panel()->y(), sheet.y());  // it follows the pointer
        }
        click(target, end, QEvent::MouseButtonRelease);
        settle();
        EXPECT_EQ(task.isReady(), c.closes);
        // Expected empty in each case: once the pointer has moved this far, a release on a row no
        // longer counts as choosing it.
        EXPECT_EQ(ran, c.ran);
        if (!c.closes) {
            // The sheet must return to exactly where it was, and it is still open, so it is closed
            // here by hand before the next case opens another.
            EXPECT_EQ(overlay->panel()->geometry(), sheet);
            overlay->finish(-1);
            settle();
        }
    }
}

TEST_F(MenuFixture, ATapOnASheetRowThatHardlyMovedStillChooses) {
    observeTouch();
    auto task = showOskelMenu(actions(3), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    MenuOverlay* overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    click(overlay->row(2), QPointF(20, 20), QEvent::MouseButtonPress);
    // A move of 1 px across and 3 px down stays a tap: a finger is seldom quite still, and
    // treating this as a drag would lose the choice.
    click(overlay->row(2), QPointF(21, 23), QEvent::MouseMove);
    click(overlay->row(2), QPointF(21, 23), QEvent::MouseButtonRelease);
    settle();
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, APopupFadesInAndStopsTakingInputAtOnceWhenItCloses) {
    auto task = showOskelMenu(actions(2), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    // A `QPointer`, because the overlay deletes itself after fading out; a plain pointer would
    // dangle.
    QPointer<MenuOverlay> overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->fadeDuration(), 110);
    QVariantAnimation* fade = overlay->fadeAnimation();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 110);
    EXPECT_LT(overlay->fadeOpacity(), 1.0);
    // While the fade runs the real panel is hidden and a picture of it is drawn instead; the panel
    // appears when the fade has finished.
    EXPECT_TRUE(overlay->panel()->isHidden());
    // The spy is set up before the event loop runs again, so the end of the fade cannot be missed.
    // The wait returns as soon as the signal comes, and 5000 ms is only its limit.
    QSignalSpy faded(fade, &QAbstractAnimation::finished);
    ASSERT_TRUE(faded.wait(5000));
    EXPECT_DOUBLE_EQ(overlay->fadeOpacity(), 1.0);
    EXPECT_FALSE(overlay->panel()->isHidden());
    QSignalSpy gone(overlay.data(), &QObject::destroyed);
    overlay->finish(-1);
    // Closed for every purpose while the picture fades out; then it goes away by itself.
    EXPECT_EQ(MenuOverlay::shownOver(&window), nullptr);
    // The fading overlay still covers the window, so it has to let mouse events through, or clicks
    // made right after closing would be swallowed.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(overlay->panel()->isHidden());
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(fade->endValue().toDouble(), 0.0);
    ASSERT_TRUE(gone.wait(5000));
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, TheSheetIsShownAtOnceWithoutAFade) {
    observeTouch();
    auto task = showOskelMenu(actions(2), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    MenuOverlay* overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    // No animation object exists for a sheet, so code that uses `fadeAnimation()` must allow for
    // null. The panel is visible before any turn of the event loop.
    EXPECT_EQ(overlay->fadeAnimation(), nullptr);
    EXPECT_FALSE(overlay->panel()->isHidden());
    overlay->finish(-1);
    settle();
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, OnlyEnabledRowsLightUpUnderThePointer) {
    auto task = showOskelMenu(actions(2, 1), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    MenuOverlay* overlay = MenuOverlay::shownOver(&window);
    ASSERT_NE(overlay, nullptr);
    for (const int i : {0, 1}) {
        QWidget* row = overlay->row(i);
        // The same point, 12 px from the row's right edge at half its height, is sampled before,
        // during and after the hover, so any difference comes from the highlight.
        const QPoint probe(row->width() - 12, row->height() / 2);
        const QColor before = row->grab().toImage().pixelColor(probe);
        // The real pointer is not moved; entering and leaving are sent as events, and `grab()`
        // paints the row again each time.
        QEnterEvent enter{QPointF(probe), QPointF(probe), row->mapToGlobal(QPointF(probe))};
        QApplication::sendEvent(row, &enter);
        const QColor hovered = row->grab().toImage().pixelColor(probe);
        // Only row 0 is enabled, as the list was built with index 1 disabled: its colour has to
        // change, while that of row 1 must not.
        EXPECT_EQ(hovered != before, i == 0) << i;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        EXPECT_EQ(row->grab().toImage().pixelColor(probe), before) << i;
    }
    overlay->finish(-1);
    settle();
}

TEST(MenuLifetime, AWindowDestroyedWhileAMenuIsOpenCompletesTheMenuWithNoChoice) {
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet);
        if (sheet) observeTouch();
        else observeMouse();
        // On the heap and without an owner, as the test itself deletes the window while the menu
        // is open; the anchor goes with it as its child.
        auto* window = new QWidget;
        window->resize(800, 600);
        auto* anchor = new QWidget(window);
        anchor->setGeometry(10, 10, 50, 50);
        window->show();
        bool ran = false;
        auto task = showOskelMenu({{QStringLiteral("•"), QStringLiteral("Item"), [&] { ran = true; }, {}, true}},
                                  anchor, window, MenuCorner::topLeft, QStringLiteral("Oskel"));
        ASSERT_NE(MenuOverlay::shownOver(window), nullptr);
        delete window;
        settle();
        // Nobody chose and nobody called `finish`, yet the task must complete. Otherwise a
        // coroutine awaiting the menu would stay suspended after its window is gone.
        EXPECT_TRUE(task.isReady());
        EXPECT_FALSE(ran);
    }
    // Plain `TEST`s have no `TearDown`, so the touch input of the last round is reset by hand.
    observeMouse();
}

enum class Mode { light, dark, system };

MenuChoice<Mode> themeChoice(Mode value, std::vector<Mode>& changes) {
    return {QStringLiteral("Theme"),
            {{Mode::light, QStringLiteral("Light"), {}},
             {Mode::dark, QStringLiteral("Dark"), QStringLiteral("☾")},
             {Mode::system, QStringLiteral("System"), {}}},
            value,
            [&changes](const Mode& mode) { changes.push_back(mode); }};
}

TEST(SegmentedChoice, ATapOnAnySegmentTheSelectedOneTooReportsItsValue) {
    std::vector<Mode> changes;
    SegmentedChoice view(themeChoice(Mode::dark, changes), OskelTheme::light());
    view.resize(420, 44);
    EXPECT_EQ(view.selectedIndex(), 1);
    // Segment 1 is the selected one, and it stays selected after each tap, because the view
    // reports values and leaves it to its owner to set a new choice. The taps must thus report
    // light, dark, system, dark, with neither dark left out.
    const std::pair<int, Mode> taps[] = {{0, Mode::light}, {1, Mode::dark}, {2, Mode::system}, {1, Mode::dark}};
    std::vector<Mode> expected;
    for (const auto& [segment, value] : taps) {
        click(&view, view.segmentRect(segment).center().toPoint(), QEvent::MouseButtonRelease);
        expected.push_back(value);
    }
    EXPECT_EQ(changes, expected);
    // A tap on the caption, outside the track, reports nothing; the view itself keeps its value.
    click(&view, QPoint(4, 22), QEvent::MouseButtonRelease);
    EXPECT_EQ(changes.size(), expected.size());
    EXPECT_EQ(view.selectedIndex(), 1);
}

TEST(SegmentedChoice, TheSelectedSegmentIsASurfacePillOnTheTrack) {
    std::vector<Mode> changes;
    SegmentedChoice view(themeChoice(Mode::light, changes), OskelTheme::light());
    view.resize(420, 44);
    const QImage image = view.grab().toImage();
    // Samples each segment at the same relative place: half its height in from the left, past the
    // curve of a rounded end, and 3 px below the top, where the pill's colour or the track's
    // shows.
    auto edgeOf = [&](int segment) {
        const QRectF box = view.segmentRect(segment);
        return image.pixelColor(QPoint(static_cast<int>(box.left() + box.height() / 2), static_cast<int>(box.top() + 3)));
    };
    const QColor surface = OskelTheme::light().surface;
    EXPECT_EQ(edgeOf(0), surface);
    EXPECT_NE(edgeOf(1), surface);
    EXPECT_NE(edgeOf(2), surface);
    EXPECT_EQ(edgeOf(1), edgeOf(2));  // the bare track
}

TEST(SegmentedChoice, ANewSelectionSlidesFromTheOldSegment) {
    std::vector<Mode> changes;
    SegmentedChoice view(themeChoice(Mode::light, changes), OskelTheme::light());
    view.resize(420, 44);
    view.show();
    // The first choice is shown in place without a slide; only a later change has an old segment
    // to start from.
    EXPECT_EQ(view.highlightRect(), view.segmentRect(0));
    view.setChoice(themeChoice(Mode::system, changes));
    // The selection changes at once, while the highlight is still on its way: `selectedIndex` does
    // not wait for the 120 ms slide.
    EXPECT_EQ(view.selectedIndex(), 2);
    QVariantAnimation* slide = view.selectionAnimation();
    EXPECT_EQ(slide->state(), QAbstractAnimation::Running);
    EXPECT_EQ(slide->duration(), 120);
    EXPECT_EQ(slide->startValue().toRectF(), view.segmentRect(0));
    EXPECT_EQ(slide->endValue().toRectF(), view.segmentRect(2));
    QSignalSpy finished(slide, &QAbstractAnimation::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(view.highlightRect(), view.segmentRect(2));
    // The same value again moves nothing.
    view.setChoice(themeChoice(Mode::system, changes));
    EXPECT_NE(slide->state(), QAbstractAnimation::Running);
    // Neither `setChoice` call reported anything; only taps do. An owner can therefore set a new
    // choice from inside its callback without being called again.
    EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace oskel
