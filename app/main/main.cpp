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
    try {
        std::shared_ptr<oskel::LocalOskelStore> store = co_await oskel::LocalOskelStore::open();
        co_await oskel::EmojiFont::ensureLoaded();
        co_await oskel::loadMonoFont();
        QFont font(QStringLiteral("Arial"));
        font.setFamilies(oskel::textFamilies());
        QApplication::setFont(font);
        window = std::make_unique<oskel::OskelApp>(std::move(store));
        window->resize(1280, 820);
        window->show();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Oskel: could not start: %s\n", error.what());
        QCoreApplication::exit(1);
    }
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
