#pragma once

#include <QRect>
#include <QWidget>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "model/interface_preference.hpp"
#include "sync/synced_oskel_store.hpp"
#include "wendrel/session.hpp"

namespace oskel {

class LocalOskelStore;
class OskelController;
class BoardScreen;
class StartFailureNotice;
class FileDialogs;
class WendrelSession;
class WendrelAssetTransport;

/// Period of the session watchdog.
inline constexpr std::chrono::milliseconds kSessionWatchdogInterval{20'000};
/// Shown when a sign-out stops because the open board could not be saved.
inline constexpr const char* kSignOutPausedMessage = "Sign out paused because this board could not be saved.";

/// What the application window takes from its surroundings; tests shorten the periods.
struct AppEnvironment {
    SyncOptions sync = {};
    std::chrono::milliseconds watchdog = kSessionWatchdogInterval;
    /// How long the window may keep its spinner's picture while the screen is built and the home board
    /// read: a turn of the spinner.
    std::chrono::milliseconds heldPicture = std::chrono::milliseconds(30);
    /// The media transfers of the server-backed store; none gives the platform's.
    std::shared_ptr<WendrelAssetTransport> assets = {};
};

/// The size the window first opens at, where the screen has room for it.
inline constexpr int kFirstWindowWidth = 1280;
inline constexpr int kFirstWindowHeight = 820;
/// The window's first place on a screen whose free area (logical pixels, at any scale factor) is `available`:
/// 1280 x 820 where that fits with room to spare for the window's frame, else as much as fits, centred.
QRect firstWindowGeometry(const QRect& available);
/// Makes the shown window's first picture ready to be drawn into: its memory (shared with the display,
/// its pages handed out by the kernel at their first touch) is taken on the pool, so the first paint
/// does not stop at each page. The picture's pixels are left as they are. Nothing where the pool has
/// one thread: the work would only take the interface thread's core before its own.
void prepareFirstPicture(QWidget& window);

/// Whether a theme preference shows the dark theme, given the system's setting.
bool showsDark(InterfaceTheme theme, bool systemDark);
/// Whether the system's palette is dark.
bool systemPrefersDark();

/// The application's window: builds the sync engine over the local store and the controller over
/// the sync engine, applies the interface preference, shows the board screen as its only page,
/// and connects the boards to the server whenever the session names a signed-in account.
///
/// For the account sheet: `session()`, `sync()` (its `status()`, `boardStatus(id)` and `changed`),
/// `logout()` and `forgetServer()` (the safe sign-out paths; they raise the session's failure).
/// What was set aside, mended, found again or left out when the store opened, in one message (empty
/// when nothing was): the store's and the engine's notices are taken.
std::string openingNotice(LocalOskelStore& store, SyncedOskelStore& sync);

class OskelApp : public QWidget {
public:
    /// A window without an account session: the boards stay on this device.
    explicit OskelApp(std::shared_ptr<LocalOskelStore> store, QWidget* parent = nullptr);
    /// The session is the caller's and must outlive the window.
    OskelApp(std::shared_ptr<LocalOskelStore> store, WendrelSession* session, AppEnvironment environment = {},
             QWidget* parent = nullptr);
    /// The window when the store itself could not be opened: it shows the failure and nothing else.
    explicit OskelApp(const QString& openFailure, QWidget* parent = nullptr);
    struct Opening {};
    /// The window while the store opens: the spinner and nothing else, until `attach` or `showOpenFailure`.
    explicit OskelApp(Opening, QWidget* parent = nullptr);
    ~OskelApp() override;

    /// The opened store: the window takes it up as the constructor with a store does (once).
    void attach(std::shared_ptr<LocalOskelStore> store, WendrelSession* session, AppEnvironment environment = {});
    /// The store could not be opened: the window says why, as the constructor with a failure does.
    void showOpenFailure(const QString& openFailure);
    /// The spinner shown while the store opens; none once it has opened or failed to.
    QWidget* openingSpinner() const { return _opening; }

    OskelController* controller() const { return _controller; }
    const std::shared_ptr<LocalOskelStore>& store() const { return _store; }
    WendrelSession* session() const { return _session; }
    const std::shared_ptr<SyncedOskelStore>& sync() const { return _sync; }
    /// The account key the sync engine was last connected with, or none.
    const std::optional<std::string>& connectedAccount() const { return _connectedAccount; }
    /// Signs out (the session keeps the server) once the open board is saved and sync paused.
    QCoro::Task<void> logout();
    /// Signs out and forgets the server, as `logout` does.
    QCoro::Task<void> forgetServer();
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
    std::optional<std::string> _accountKey() const;
    void _sessionChanged();
    QCoro::Task<void> _synchronizeStore();
    QCoro::Task<void> _endSession(std::function<QCoro::Task<void>()> action);
    void _watchdogTick();
    QCoro::Task<void> _resume();
    /// The server ended the session the sync engine's client carried: the session hears of it.
    void _syncChanged();
    void start();
    void buildScreen();
    /// Draws again after the picture was kept while the home board was read.
    void showPicture();
    void applyTheme();
    QCoro::Task<void> closeWhenSaved();
    /// Asks about refused words the edited card holds, then closes unless the person keeps editing.
    QCoro::Task<void> closeAfterRefusedWords();

    std::shared_ptr<LocalOskelStore> _store;
    QPointer<WendrelSession> _session;
    AppEnvironment _environment;
    std::shared_ptr<SyncedOskelStore> _sync;
    std::optional<std::string> _connectedAccount;
    /// The client of the connected server-backed store and the token it was given.
    std::shared_ptr<WendrelClient> _syncClient;
    std::optional<std::string> _syncToken;
    bool _endingSession = false;
    bool _synchronizing = false;
    bool _resuming = false;
    QTimer _watchdog;
    OskelController* _controller = nullptr;
    BoardScreen* _screen = nullptr;
    StartFailureNotice* _openFailure = nullptr;
    QWidget* _opening = nullptr;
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
