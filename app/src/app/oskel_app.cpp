#include "app/oskel_app.hpp"

#include <QApplication>
#include <QPalette>

#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/board_screen.hpp"
#include "ui/oskel_theme.hpp"

namespace oskel {

bool showsDark(InterfaceTheme theme, bool systemDark) {
    switch (theme) {
        case InterfaceTheme::light: return false;
        case InterfaceTheme::dark: return true;
        case InterfaceTheme::system: return systemDark;
    }
    return false;
}

bool systemPrefersDark() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

OskelApp::OskelApp(std::shared_ptr<LocalOskelStore> store, QWidget* parent)
    : QWidget(parent), _store(std::move(store)) {
    setWindowTitle(QStringLiteral("Oskel"));
    // The sync engine takes the store's place here once it exists.
    _controller = new OskelController(_store, {}, this);
    buildScreen();
    start();
}

OskelApp::~OskelApp() {
    *_alive = false;
    delete _screen;
    _screen = nullptr;
    if (_controller) {
        // The last save outlives the window: the controller goes once it has reached the store.
        OskelController* controller = _controller;
        _controller = nullptr;
        controller->setParent(nullptr);
        [](OskelController* c) -> QCoro::Task<void> {
            try {
                co_await c->flush();
            } catch (...) {
                // The failure was the controller's message; nobody is left to read it.
            }
            c->deleteLater();
        }(controller);
        controller->dispose();
    }
}

void OskelApp::start() {
    [](OskelApp* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        InterfacePreference preference = co_await self->_store->readInterface();
        if (!*alive) co_return;
        self->_preference = preference;
        self->buildScreen();
        co_await self->_controller->initialize();
        if (!*alive) co_return;
        self->_ready = true;
    }(this, _alive);
}

void OskelApp::buildScreen() {
    delete _screen;
    _screen = new BoardScreen(_controller, _preference, [this](InterfacePreference p) { setPreference(p); }, this);
    _screen->setGeometry(rect());
    applyTheme();
    _screen->show();
    _screen->setFocus();
}

void OskelApp::applyTheme() {
    const ThemeColors& theme = OskelTheme::of(showsDark(_preference.theme, systemPrefersDark()));
    setPalette(OskelTheme::palette(theme));
    if (_screen) _screen->setTheme(theme);
}

void OskelApp::setPreference(InterfacePreference preference) {
    _preference = preference;
    buildScreen();
    _store->writeInterface(preference);
}

void OskelApp::resizeEvent(QResizeEvent*) {
    if (_screen) _screen->setGeometry(rect());
}

}  // namespace oskel
