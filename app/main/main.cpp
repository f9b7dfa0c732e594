#include <QApplication>
#include <QDir>
#include <QFont>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/oskel_app.hpp"
#include "storage/application_directory_io.hpp"
#include "storage/local_oskel_store.hpp"
#include "storage/store_backend_io.hpp"
#include "ui/emoji_font.hpp"

namespace {

QCoro::Task<void> start(std::unique_ptr<oskel::OskelApp>& window) {
    try {
        const QString folder = co_await oskel::applicationDataDirectory();
        std::shared_ptr<oskel::LocalOskelStore> store =
            co_await oskel::LocalOskelStore::openAt(QDir(folder).filePath(QString::fromLatin1(oskel::kBoardsFolderName)));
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
    window.reset();
    return code;
}
