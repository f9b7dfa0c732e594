#pragma once

#include <QWidget>

#include <memory>

#include "model/interface_preference.hpp"

namespace oskel {

class LocalOskelStore;
class OskelController;
class BoardScreen;

/// Whether a theme preference shows the dark theme, given the system's setting.
bool showsDark(InterfaceTheme theme, bool systemDark);
/// Whether the system's palette is dark.
bool systemPrefersDark();

/// The application's window: builds the controller over the store, applies the interface
/// preference and shows the board screen as its only page.
class OskelApp : public QWidget {
public:
    explicit OskelApp(std::shared_ptr<LocalOskelStore> store, QWidget* parent = nullptr);
    ~OskelApp() override;

    OskelController* controller() const { return _controller; }
    BoardScreen* screen() const { return _screen; }
    const InterfacePreference& preference() const { return _preference; }
    bool ready() const { return _ready; }
    void setPreference(InterfacePreference preference);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void start();
    void buildScreen();
    void applyTheme();

    std::shared_ptr<LocalOskelStore> _store;
    OskelController* _controller = nullptr;
    BoardScreen* _screen = nullptr;
    InterfacePreference _preference;
    bool _ready = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace oskel
