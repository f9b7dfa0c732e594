// Puts one card of every kind on the home board of the data folder given as the argument; with "dark"
// after it, the interface preference asks for the dark theme too.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "every_kind.hpp"
#include "storage/local_oskel_store.hpp"

namespace {

QCoro::Task<void> seed(QString folder, bool dark) {
    try {
        auto store = co_await oskel::LocalOskelStore::openAt(folder);
        const std::string home = co_await store->home();
        oskel::OskelBoard board = co_await store->load(home);
        oskel::BoardChanges changes;
        changes.nodes = oskel::everyKindCards();
        co_await store->save(board.copyWith(changes));
        if (dark) co_await store->writeInterface(oskel::InterfacePreference{}.copyWith(std::nullopt, oskel::InterfaceTheme::dark));
        co_await store->flush();
        QCoreApplication::exit(0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seed: %s\n", error.what());
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bool dark = argc == 3 && std::string(argv[2]) == "dark";
    if (argc != 2 && !dark) {
        std::fprintf(stderr, "usage: oskel_screenshot_seed <boards folder> [dark]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, [folder, dark] { seed(folder, dark); });
    return application.exec();
}
