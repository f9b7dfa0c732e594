#pragma once
// A started controller over an in-memory store and a board screen over it, for the screen's own tests.

#include <QApplication>

#include <memory>

#include "controller/controller_fixture.hpp"
#include "pointer_input.hpp"
#include "ui/board_screen.hpp"

namespace oskel::testing {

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
