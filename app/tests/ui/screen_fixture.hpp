#pragma once
// A started controller over an in-memory store and a board screen over it, for the screen's own tests.

#include <algorithm>
#include <string>
#include <vector>
#include <QApplication>
#include <QKeyEvent>

#include <memory>

#include "controller/controller_fixture.hpp"
#include "support/pointer_input.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel::testing {

/// Puts the screen into `window`, as the application's window holds it, with the keyboard on the screen:
/// keys then go where the window system sends them, to the focused widget or else the window.
inline void hostInWindow(QWidget& window, QWidget& screen) {
    window.resize(screen.size());
    screen.setParent(&window);
    window.show();
    screen.show();
    window.activateWindow();
    screen.setFocus();
}

struct ScreenFixture {
    explicit ScreenFixture(OskelBoard home, InterfacePreference preference = {}, QSize size = {1000, 800}) {
        hollet::test::ensureApplication();
        store->put(home);
        ControllerEnvironment environment;
        environment.now = [this] { return nowMs; };
        environment.random = std::make_shared<CountingRandom>();
        environment.timers = timers;
        controller = std::make_unique<OskelController>(store, environment);
        run(controller->initialize());
        screen = std::make_unique<BoardScreen>(controller.get(), preference,
                                               [this](InterfacePreference p) { preferences.push_back(p); });
        screen->resize(size);
        screen->show();
        QApplication::processEvents();
        canvas()->setClock([this] { return gestureMs; });
    }

    BoardCanvas* canvas() const { return screen->canvas(); }
    const OskelBoard& board() const { return *controller->board(); }
    void click(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        sendMouse(canvas(), QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
        gestureMs += 50;
        sendMouse(canvas(), QEvent::MouseButtonRelease, at, Qt::LeftButton, mods);
        // Past the double-tap window: the tap is reported.
        gestureMs += 1000;
        canvas()->pollGestures();
    }
    /// Two clicks within the double-tap window.
    void doubleClick(QPointF at) {
        for (int i = 0; i < 2; ++i) {
            sendMouse(canvas(), QEvent::MouseButtonPress, at);
            gestureMs += 40;
            sendMouse(canvas(), QEvent::MouseButtonRelease, at);
            gestureMs += 40;
        }
        settle();
    }
    /// Types into whatever holds the keyboard focus, as the keyboard would.
    void type(const QString& text) {
        for (const QChar c : text) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(focused, &press);
            settle();
        }
    }
    /// Lets the screen's asynchronous work run; a bounded number of rounds.
    void settle() {
        for (int i = 0; i < 50; ++i) QApplication::processEvents();
    }

    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::int64_t nowMs = 1000;
    std::int64_t gestureMs = 0;
    std::vector<InterfacePreference> preferences;
    std::unique_ptr<OskelController> controller;
    std::unique_ptr<BoardScreen> screen;
};

}  // namespace oskel::testing

// A board screen over a real controller and an in-memory store, for tests that use it as a person would.
namespace oskel {

/// A started controller on the given home board and a board screen over it, shown at 1000 x 800.
struct Screen {
    explicit Screen(OskelBoard home) {
        hollet::test::ensureApplication();
        store->put(home);
        ControllerEnvironment environment;
        environment.now = [this] { return nowMs; };
        environment.random = std::make_shared<testing::CountingRandom>();
        environment.timers = timers;
        controller = std::make_unique<OskelController>(store, environment);
        testing::run(controller->initialize());
        screen = std::make_unique<BoardScreen>(controller.get(), InterfacePreference{}, nullptr);
        screen->resize(1000, 800);
        screen->show();
        QApplication::processEvents();
        canvas()->setClock([this] { return gestureMs; });
    }

    BoardCanvas* canvas() const { return screen->canvas(); }
    const OskelCard& card(const std::string& id) const { return controller->currentCard(id); }
    /// The card's rectangle on the canvas, where it is shown.
    QRectF shown(const std::string& id) const {
        for (const OskelCard& c : canvas()->shownCards())
            if (c->id == id) return {c->x, c->y, c->w, c->h};
        ADD_FAILURE() << "not shown: " << id;
        return {};
    }
    /// Ids of the top-level cards by ascending order.
    std::vector<std::string> order() const {
        std::vector<OskelCard> top;
        for (const auto& [id, c] : (*controller->board())->nodes)
            if (!c->parent) top.push_back(c);
        std::stable_sort(top.begin(), top.end(), [](const OskelCard& a, const OskelCard& b) { return a->order < b->order; });
        std::vector<std::string> ids;
        for (const OskelCard& c : top) ids.push_back(c->id);
        return ids;
    }
    void click(QPointF at) {
        sendMouse(canvas(), QEvent::MouseButtonPress, at);
        gestureMs += 50;
        sendMouse(canvas(), QEvent::MouseButtonRelease, at);
        gestureMs += 50;
    }
    /// Lets the screen's asynchronous work (the save) run; a bounded number of rounds.
    void settle() {
        for (int i = 0; i < 50; ++i) QApplication::processEvents();
    }

    std::shared_ptr<testing::FakeStore> store = std::make_shared<testing::FakeStore>();
    std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
    std::int64_t nowMs = 1000;
    std::int64_t gestureMs = 0;
    std::unique_ptr<OskelController> controller;
    std::unique_ptr<BoardScreen> screen;
};


}  // namespace oskel
