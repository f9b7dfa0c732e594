#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/oskel_app.hpp"
#include "app/shutdown.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/font_config.hpp"
#include "ui/chrome/grapheme_keys.hpp"
#include "ui/note/note_editor.hpp"
#include "wendrel/session.hpp"
#include "wendrel/session_store.hpp"
#include "wendrel/transport_io.hpp"

namespace {

/// The account session over the session file; none when its store cannot be opened.
QCoro::Task<std::unique_ptr<oskel::WendrelSession>> openSession() {
    try {
        std::shared_ptr<oskel::LocalWendrelSessionStore> sessions = co_await oskel::LocalWendrelSessionStore::open();
        auto session = std::make_unique<oskel::WendrelSession>(sessions);
        co_await session->loadProfile();
        co_return session;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Oskel: the account session could not be opened: %s\n", error.what());
    }
    co_return std::unique_ptr<oskel::WendrelSession>();
}

/// Whether this start can show a window to anyone: not on a platform that draws nowhere.
bool canShowWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QCoro::Task<void> start(std::unique_ptr<oskel::OskelApp>& window, std::unique_ptr<oskel::WendrelSession>& session,
                        bool& unopened) {
    // The window shows at once, with the spinner, while the boards open off this thread. It comes
    // before the fonts: registering them holds the font database the window's first look needs.
    window = std::make_unique<oskel::OskelApp>(oskel::OskelApp::Opening{});
    if (const QScreen* screen = QGuiApplication::primaryScreen()) window->setGeometry(oskel::firstWindowGeometry(screen->availableGeometry()));
    else window->resize(oskel::kFirstWindowWidth, oskel::kFirstWindowHeight);
    window->show();
    oskel::prepareFirstPicture(*window);
    // The fonts are registered on the pool while the stores open; the boards wait for both.
    QCoro::Task<void> emoji = oskel::EmojiFont::ensureLoaded();
    QCoro::Task<void> mono = oskel::loadMonoFont();
    oskel::prepareUiFaces();
    std::shared_ptr<oskel::LocalOskelStore> store;
    QString failure;
    QCoro::Task<std::shared_ptr<oskel::LocalOskelStore>> opening = oskel::LocalOskelStore::open();
    co_await std::move(emoji);
    co_await std::move(mono);
    try {
        store = co_await std::move(opening);
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
        std::fprintf(stderr, "Oskel: the boards could not be opened: %s\n", error.what());
    }
    // Without the boards nothing else is opened either: the folder may be another Oskel's.
    if (store) session = co_await openSession();
    if (!window) co_return;
    QFont font(QStringLiteral("Arial"));
    font.setFamilies(oskel::textFamilies());
    QApplication::setFont(font);
    // Without a store the window still stays, and says why there are no boards, until it is closed;
    // where nothing can be shown, the line above said it and the window closes at once. Either way the
    // start failed, and main says so in its status. The folder itself is left as it was.
    if (store) {
        window->attach(store, session.get());
    } else {
        unopened = true;
        window->showOpenFailure(failure);
        if (!canShowWindows()) QTimer::singleShot(0, window.get(), &QWidget::close);
    }
    // Re-checks the saved sign-in with the server, without holding up the start.
    if (session) session->resume();
    // The first frame loads the faces it draws with, and only those; the chrome's other faces are
    // loaded in small steps once it has been shown, before the menus and sheets first use them.
    QTimer::singleShot(oskel::kWarmUiFontsDelayMs, [] { oskel::warmUiFonts(); });
}

}  // namespace

int main(int argc, char** argv) {
    // Read while the toolkit starts: its first font would otherwise wait for it.
    oskel::readFontConfigurationAhead();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oskel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Oskel"));
    oskel::installGraphemeKeys();
    std::unique_ptr<oskel::WendrelSession> session;
    std::unique_ptr<oskel::OskelApp> window;
    // Started before the event loop, as far as its first wait: the loop's first turn waits for the
    // accessibility bus, and the window is then already on its way to the screen.
    bool unopened = false;
    start(window, session, unopened);
    oskel::prepareNoteEditingLater();
    int code = application.exec();
    if (unopened && code == 0) code = 1;
    if (window) oskel::finishPendingSaves(*window);
    // Before the window and session go: an aborted request resumes code that still uses them.
    oskel::endWendrelExchanges(std::chrono::seconds(2));
    oskel::closeWindow(window, std::chrono::seconds(5));
    session.reset();
    oskel::endChromeShadows();
    // The pool's jobs may still use the toolkit (a face laid out ahead, a picture): they end before the
    // application, whose toolkit goes before its own wait for the pool would.
    QThreadPool::globalInstance()->waitForDone();
    return code;
}
