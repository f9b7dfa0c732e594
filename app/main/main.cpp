#include <QApplication>
#include <QFont>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/oskel_app.hpp"
#include "app/shutdown.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/emoji_font.hpp"

namespace {

QCoro::Task<void> start(std::unique_ptr<oskel::OskelApp>& window) {
    co_await oskel::EmojiFont::ensureLoaded();
    co_await oskel::loadMonoFont();
    QFont font(QStringLiteral("Arial"));
    font.setFamilies(oskel::textFamilies());
    QApplication::setFont(font);
    // Without a store the window still opens, and says why there are no boards.
    window = co_await oskel::openOskelApp([] { return oskel::LocalOskelStore::open(); });
    window->resize(1280, 820);
    window->show();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oskel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Oskel"));
    std::unique_ptr<oskel::OskelApp> window;
    QTimer::singleShot(0, [&window] { start(window); });
    const int code = application.exec();
    if (window) oskel::finishPendingSaves(*window);
    window.reset();
    return code;
}
