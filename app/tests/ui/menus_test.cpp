#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>

#include "ui/input_kind.hpp"
#include "ui/menus.hpp"

namespace oskel {
namespace {

TEST(MenuPlacement, OpensDownOrUpAndLinesUpWithTheCorner) {
    struct Case {
        QRectF anchor;
        QSizeF overlay;
        MenuCorner corner;
        int actions;
        bool upward;
        std::optional<double> left, right, top, bottom;
    };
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
        EXPECT_DOUBLE_EQ(p.maxHeight, 0.7 * c.overlay.height());
    }
}

void click(QWidget* target, QPoint at, QEvent::Type type) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The menu's continuation resumes from the event loop.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void observeMouse() {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    LastInput::instance().observe(&press);
}

void observeTouch() {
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
    bool overlayShownWhenRun = true;

    void SetUp() override {
        observeMouse();
        window.resize(800, 600);
        anchor = new QWidget(&window);
        anchor->setGeometry(20, 20, 54, 48);
        window.show();
    }
    void TearDown() override { observeMouse(); }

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
    EXPECT_EQ(overlay->panel()->geometry().topLeft(), QPoint(20, 76));
    EXPECT_LE(overlay->panel()->width(), 288);
    EXPECT_EQ(overlay->panel()->height(), 3 * 48 + 24);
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
    click(overlay->row(2), QPoint(5, 5), QEvent::MouseButtonRelease);
    settle();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(MenuOverlay::shownOver(&window), overlay);
    // A press on the card's padding is inside the card: it stays open.
    click(overlay, overlay->panel()->geometry().topLeft() + QPoint(4, 2), QEvent::MouseButtonPress);
    EXPECT_EQ(MenuOverlay::shownOver(&window), overlay);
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
    EXPECT_EQ(card.y() + card.height(), 540 - 8);
    EXPECT_EQ(card.x() + card.width(), 754);
    EXPECT_EQ(card.height(), static_cast<int>(0.7 * 600));
    overlay->finish(-1);
    settle();
    EXPECT_TRUE(task.isReady());
}

TEST_F(MenuFixture, HiddenAnchorOpensNothing) {
    anchor->hide();
    auto task = showOskelMenu(actions(3), anchor, &window, MenuCorner::topLeft, QStringLiteral("Oskel"));
    EXPECT_EQ(MenuOverlay::shownOver(&window), nullptr);
    EXPECT_TRUE(task.isReady());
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
    EXPECT_EQ(sheet.y() + sheet.height(), 600);
    auto* heading = overlay->findChild<QLabel*>(QStringLiteral("menuSheetTitle"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("Oskel"));
    click(overlay->row(0), QPoint(5, 5), QEvent::MouseButtonRelease);
    settle();
    EXPECT_EQ(ran, std::vector<int>{0});
    EXPECT_TRUE(task.isReady());
}

}  // namespace
}  // namespace oskel
