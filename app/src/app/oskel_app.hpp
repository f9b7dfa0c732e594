#pragma once

#include <QWidget>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

#include "model/interface_preference.hpp"

namespace oskel {

class LocalOskelStore;
class OskelController;
class BoardScreen;
class StartFailureNotice;
class FileDialogs;

/// Whether a theme preference shows the dark theme, given the system's setting.
bool showsDark(InterfaceTheme theme, bool systemDark);
/// Whether the system's palette is dark.
bool systemPrefersDark();

/// The application's window: builds the controller over the store, applies the interface
/// preference and shows the board screen as its only page.
class OskelApp : public QWidget {
public:
    explicit OskelApp(std::shared_ptr<LocalOskelStore> store, QWidget* parent = nullptr);
    /// The window when the store itself could not be opened: it shows the failure and nothing else.
    explicit OskelApp(const QString& openFailure, QWidget* parent = nullptr);
    ~OskelApp() override;

    OskelController* controller() const { return _controller; }
    BoardScreen* screen() const { return _screen; }
    const InterfacePreference& preference() const { return _preference; }
    bool ready() const { return _ready; }
    /// What keeps the boards from opening, shown in the window; empty while there is nothing wrong.
    QString startFailure() const;
    void setPreference(InterfacePreference preference);
    /// Replaces the file dialogs that a backup of an unsaved board is written through (tests answer them).
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { _dialogs = std::move(dialogs); }

protected:
    void resizeEvent(QResizeEvent*) override;
    /// A close while the open board is not saved saves first; when that fails, it asks what to do.
    void closeEvent(QCloseEvent*) override;

private:
    void start();
    void buildScreen();
    void applyTheme();
    QCoro::Task<void> closeWhenSaved();

    std::shared_ptr<LocalOskelStore> _store;
    OskelController* _controller = nullptr;
    BoardScreen* _screen = nullptr;
    StartFailureNotice* _openFailure = nullptr;
    QString _failure;
    InterfacePreference _preference;
    bool _ready = false;
    /// The close was decided: the next close event is taken.
    bool _closing = false;
    /// A close is being decided.
    bool _deciding = false;
    std::shared_ptr<FileDialogs> _dialogs;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

/// Opens the store with `openStore` and the window over it; when the store cannot be opened, the window
/// that says why.
QCoro::Task<std::unique_ptr<OskelApp>> openOskelApp(
    std::function<QCoro::Task<std::shared_ptr<LocalOskelStore>>()> openStore);

}  // namespace oskel
