#include "app/oskel_app.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QDateTime>
#include <QPalette>
#include <QImage>
#include <QPointer>
#include <QThreadPool>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/engine_link.hpp"
#include "controller/oskel_controller.hpp"
#include <hollet_store/errors/errors.hpp>

#include "storage/local_oskel_store.hpp"
#include "storage/backup.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/dialogs/file_dialogs.hpp"
#include "ui/dialogs/unsaved_quit.hpp"
#include "ui/screen/board_screen.hpp"
#include "wendrel/session.hpp"

namespace oskel {

QRect firstWindowGeometry(const QRect& available) {
    // The frame the window manager adds is not known before the window shows: a share of the screen is kept for it.
    const int width = std::min(kFirstWindowWidth, available.width() * 95 / 100);
    const int height = std::min(kFirstWindowHeight, available.height() * 90 / 100);
    QRect placed(0, 0, std::max(1, width), std::max(1, height));
    placed.moveCenter(available.center());
    return placed;
}

void prepareFirstPicture(QWidget& window) {
    // On one core the pool's pages and the picture's early allocation only come before the interface
    // thread's own work, and its first paint would touch those pages anyway.
    if (QThreadPool::globalInstance()->maxThreadCount() < 2) return;
    QBackingStore* store = window.backingStore();
    if (!store || window.size().isEmpty()) return;
    // The size the first paint asks for: the picture is made now, not at the first expose.
    store->resize(window.size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(image->constBits()) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(image->constBits()) + static_cast<std::uintptr_t>(image->sizeInBytes());
    if (begin >= end) return;
    // Ahead of the store's jobs. A picture replaced meanwhile leaves only memory that is no longer used,
    // or that another use then finds taken: nothing is written either way.
    QThreadPool::globalInstance()->start(
        [begin, end, page] {
#ifdef MADV_POPULATE_WRITE
            // In steps, so that the program's own changes to its memory map never wait long for it.
            for (std::uintptr_t at = begin; at < end; at += 64 * page) {
                if (madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(64 * page, end - at), MADV_POPULATE_WRITE) != 0)
                    return;
            }
#endif
        },
        1);
}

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
    : OskelApp(std::move(store), nullptr, {}, parent) {}

OskelApp::OskelApp(std::shared_ptr<LocalOskelStore> store, WendrelSession* session, AppEnvironment environment,
                   QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QStringLiteral("Oskel"));
    attach(std::move(store), session, std::move(environment));
}

OskelApp::OskelApp(Opening, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Oskel"));
    const ThemeColors& theme = OskelTheme::of(showsDark(_preference.theme, systemPrefersDark()));
    setPalette(OskelTheme::palette(theme));
    setAutoFillBackground(true);
    auto* spinner = new ProgressSpinner(this);
    spinner->centreIn(rect());
    _opening = spinner;
}

void OskelApp::attach(std::shared_ptr<LocalOskelStore> store, WendrelSession* session, AppEnvironment environment) {
    if (_store || _openFailure) return;
    const bool spinnerShown = _opening && static_cast<ProgressSpinner*>(_opening)->drawn();
    delete _opening;
    _opening = nullptr;
    _store = std::move(store);
    _session = session;
    _environment = std::move(environment);
    _sync = std::make_shared<SyncedOskelStore>(_store, _environment.sync);
    ControllerEnvironment controllerEnvironment;
    controllerEnvironment.syncedStore = true;
    _controller = new OskelController(_sync, controllerEnvironment, this);
    QPointer<OskelController> controller = _controller;
    _sync->onRemoteChange = [controller]() -> QCoro::Task<void> {
        if (controller) return controller->storeChanged();
        return []() -> QCoro::Task<void> { co_return; }();
    };
    if (_session) QObject::connect(_session, &WendrelSession::changed, this, [this] { _sessionChanged(); });
    QObject::connect(_sync.get(), &SyncedOskelStore::changed, this, [this] { _syncChanged(); });
    // Until the home board is read, a window that shows its spinner keeps that picture: the screen's own
    // spinner would only draw it again. A board that takes longer than a turn of the spinner shows the
    // spinner turning.
    if (spinnerShown) {
        setUpdatesEnabled(false);
        QTimer::singleShot(_environment.heldPicture, this, [this] { showPicture(); });
    }
    buildScreen();
    start();
    QObject::connect(&_watchdog, &QTimer::timeout, this, [this] { _watchdogTick(); });
    _watchdog.start(_environment.watchdog);
}

OskelApp::OskelApp(const QString& openFailure, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Oskel"));
    showOpenFailure(openFailure);
}

void OskelApp::showOpenFailure(const QString& openFailure) {
    if (_store || _openFailure) return;
    delete _opening;
    _opening = nullptr;
    _failure = openFailure;
    _openFailure = new StartFailureNotice(this);
    _openFailure->setFailure(openFailure);
    const ThemeColors& theme = OskelTheme::of(showsDark(_preference.theme, systemPrefersDark()));
    setPalette(OskelTheme::palette(theme));
    setAutoFillBackground(true);
    _openFailure->setTheme(theme);
    _openFailure->setGeometry(rect());
    _openFailure->show();
}

QString OskelApp::startFailure() const { return _failure; }

OskelApp::~OskelApp() {
    *_alive = false;
    if (_session) QObject::disconnect(_session, nullptr, this, nullptr);
    _watchdog.stop();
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
    if (_sync) {
        _sync->onRemoteChange = nullptr;
        _sync->dispose();
    }
}

void OskelApp::start() {
    [](OskelApp* self, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        InterfacePreference preference;
        try {
            preference = co_await self->_store->readInterface();
        } catch (const std::exception&) {
            // An unreadable preference gives the default one.
        }
        if (!*alive) co_return;
        // The screen built at the start takes the stored preference: it is not built again.
        self->_preference = preference;
        if (self->_screen) self->_screen->setPreference(preference);
        self->applyTheme();
        QString failure;
        try {
            std::shared_ptr<SyncedOskelStore> sync = self->_sync;
            co_await sync->openRecord();
            if (!*alive) co_return;
            // The home board opens before the pending set is worked out, which reads every board;
            // that is worked out, and sync started, whether or not the home board opened.
            std::exception_ptr opening;
            try {
                co_await self->_controller->initialize();
            } catch (...) {
                opening = std::current_exception();
            }
            if (!*alive) co_return;
            self->showPicture();
            co_await sync->refreshPending();
            if (opening) std::rethrow_exception(opening);
        } catch (const hollet::StoreException&) {
            // The board to open is unreadable: say which and why, not the exception or the hash.
            failure = QString::fromStdString("The home board could not be opened (" +
                                             unreadableReason(std::current_exception()) +
                                             "). Nothing was deleted: the other boards are still stored.");
        } catch (const std::exception& error) {
            failure = QString::fromStdString(error.what());
        }
        if (!*alive) co_return;
        self->showPicture();
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "Oskel: the boards could not be opened: %s\n", failure.toUtf8().constData());
            self->_failure = failure;
            if (self->_screen) self->_screen->showStartFailure(failure);
            co_return;
        }
        self->_ready = true;
        // What was set aside, mended or left out when the store opened: said once, in one message.
        const std::string notice = openingNotice(*self->_store, *self->_sync);
        if (!notice.empty()) self->_controller->showLastingMessage(notice);
        auto synchronizing = self->_synchronizeStore();
        co_await std::move(synchronizing);
    }(this, _alive);
}

std::string openingNotice(LocalOskelStore& store, SyncedOskelStore& sync) {
    std::vector<std::string> sentences;
    const std::vector<QString>& setAside = store.setAsideManifests();
    if (const std::optional<StoreRecovery>& recovered = store.recovered(); !setAside.empty() || recovered) {
        sentences.push_back(setAsideNotice(setAside.empty() ? QString() : setAside.front(),
                                           recovered ? std::optional(recovered->boards) : std::nullopt,
                                           recovered ? recovered->pictures : 0)
                                .toStdString());
    }
    for (std::string& sentence : sync.takeNotices()) sentences.push_back(std::move(sentence));
    // Boards that could not be read stay stored; the others open, and the message names them.
    for (std::string& sentence : store.leftOut()) sentences.push_back(std::move(sentence));
    std::string notice;
    for (const std::string& sentence : sentences) notice += (notice.empty() ? "" : " ") + sentence;
    return notice;
}

void OskelApp::showPicture() {
    if (updatesEnabled()) return;
    setUpdatesEnabled(true);
    // Drawn at once: an exposure that came while the picture was kept is not drawn again otherwise, and
    // nothing after it would be.
    repaint();
}

void OskelApp::buildScreen() {
    delete _screen;
    _screen = new BoardScreen(_controller, _preference, [this](InterfacePreference p) { setPreference(p); }, this);
    _screen->setGeometry(rect());
    _screen->setSession(_session, [this] { return logout(); }, [this] { return forgetServer(); });
    _screen->setSyncLink(std::make_shared<EngineLink>(_sync));
    if (_sync) QObject::connect(_sync.get(), &SyncedOskelStore::changed, _screen, &BoardScreen::syncChanged);
    if (!_failure.isEmpty()) _screen->showStartFailure(_failure);
    applyTheme();
    _screen->show();
    _screen->setFocus();
}

void OskelApp::applyTheme() {
    const ThemeColors& theme = OskelTheme::of(showsDark(_preference.theme, systemPrefersDark()));
    setPalette(OskelTheme::palette(theme));
    // Theming the screen restyles all it holds: only when its colours change.
    if (_screen && &_screen->theme() != &theme) _screen->setTheme(theme);
}

void OskelApp::setPreference(InterfacePreference preference) {
    // The view takes the new theme at once; the screen, its viewport and its state stay.
    _preference = preference;
    if (_screen) _screen->setPreference(preference);
    applyTheme();
    _store->writeInterface(preference);
}

QCoro::Task<std::unique_ptr<OskelApp>> openOskelApp(
    std::function<QCoro::Task<std::shared_ptr<LocalOskelStore>>()> openStore) {
    std::shared_ptr<LocalOskelStore> store;
    QString failure;
    try {
        store = co_await openStore();
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
        std::fprintf(stderr, "Oskel: the boards could not be opened: %s\n", error.what());
    }
    if (!store) co_return std::make_unique<OskelApp>(failure);
    co_return std::make_unique<OskelApp>(std::move(store));
}

void OskelApp::closeEvent(QCloseEvent* event) {
    // Words the board refused are held only by the edited card's field: asked about before anything else.
    if (!_closing && _screen && _screen->holdsRefusedWords()) {
        event->ignore();
        if (!_deciding) closeAfterRefusedWords();
        return;
    }
    if (_closing || !_controller || !_controller->board() || _controller->saved()) {
        event->accept();
        return;
    }
    event->ignore();
    if (!_deciding) closeWhenSaved();
}

QCoro::Task<void> OskelApp::closeAfterRefusedWords() {
    QPointer<OskelApp> self = this;
    _deciding = true;
    QPointer<BoardScreen> screen = _screen;
    auto settling = screen->settleRefusedWords();
    const bool settled = co_await std::move(settling);
    if (!self) co_return;
    self->_deciding = false;
    // Kept editing: the window stays. Otherwise it closes as it would have, saving first; from the event
    // loop, as the close that asked may still be under way (written at once, nothing was asked).
    if (settled) QMetaObject::invokeMethod(self, [self] { if (self) self->close(); }, Qt::QueuedConnection);
}

QCoro::Task<void> OskelApp::closeWhenSaved() {
    QPointer<OskelApp> self = this;
    _deciding = true;
    for (;;) {
        QPointer<OskelController> controller = self->_controller;
        try {
            co_await controller->flush();
        } catch (const std::exception&) {
            // What the store's own flush reports is in the question below.
        }
        if (!self || !controller) co_return;
        if (controller->saved()) break;
        const QString reason = QString::fromStdString(
            controller->saveFailure().value_or(controller->message().value_or("The board is not saved yet.")));
        const ThemeColors& theme = OskelTheme::of(showsDark(self->_preference.theme, systemPrefersDark()));
        auto asking = askUnsavedQuit(self, reason, theme);
        const UnsavedQuitChoice choice = co_await std::move(asking);
        if (!self || !self->_controller) co_return;
        if (choice == UnsavedQuitChoice::stay) {
            self->_deciding = false;
            co_return;
        }
        if (choice == UnsavedQuitChoice::quitWithoutSaving) break;
        if (choice == UnsavedQuitChoice::saveBackup && self->_controller->board()) {
            if (!self->_dialogs) self->_dialogs = std::make_shared<QtFileDialogs>(self);
            std::shared_ptr<FileDialogs> dialogs = self->_dialogs;
            const std::string text =
                boardBackupText(*self->_controller->board(), QDateTime::currentMSecsSinceEpoch() * 1000);
            std::optional<SaveResult> written;
            std::string failure;
            try {
                auto saving = saveBackupThroughDialog(*dialogs, text);
                written = co_await std::move(saving);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            if (!self || !self->_controller) co_return;
            if (written && written->outcome == SaveOutcome::written) break;
            if (!failure.empty()) self->_controller->showLastingMessage("The backup could not be written: " + failure);
        }
        // Try again, or a backup that was cancelled or failed: save once more and ask again.
    }
    self->_deciding = false;
    self->_closing = true;
    self->close();
}

void OskelApp::resizeEvent(QResizeEvent*) {
    if (_screen) _screen->setGeometry(rect());
    if (_openFailure) _openFailure->setGeometry(rect());
    if (_opening) static_cast<ProgressSpinner*>(_opening)->centreIn(rect());
}

}  // namespace oskel
