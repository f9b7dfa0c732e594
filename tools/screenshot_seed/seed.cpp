// Puts one card of every kind on the home board of the data folder given as the argument.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "every_kind.hpp"
#include "storage/local_oskel_store.hpp"

namespace {

QCoro::Task<void> seed(QString folder) {
    try {
        auto store = co_await oskel::LocalOskelStore::openAt(folder);
        const std::string home = co_await store->home();
        oskel::OskelBoard board = co_await store->load(home);
        oskel::BoardChanges changes;
        changes.nodes = oskel::everyKindCards();
        co_await store->save(board.copyWith(changes));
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: oskel_screenshot_seed <boards folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, [folder] { seed(folder); });
    return application.exec();
}
