// Puts one card of every kind, and connectors of every kind between them, on the home board of the data folder
// given as the argument. With OSKEL_SCREENSHOT_DOCK=band the dock is shown as its band.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "every_kind.hpp"
#include "storage/local_oskel_store.hpp"

namespace {

oskel::OrderedMap<oskel::OskelEdge> sampleEdges() {
    using namespace oskel;
    OrderedMap<OskelEdge> edges;
    auto put = [&](const char* id, const char* from, const char* to, EdgeKind kind, EdgeLine line, EdgeArrow arrow,
                   const char* label) {
        EdgeData data;
        data.id = id;
        data.from = from;
        data.to = to;
        data.kind = kind;
        data.line = line;
        data.arrow = arrow;
        data.label = label;
        edges.set(id, OskelEdge(std::move(data)));
    };
    put("edge_1", "note_a1b2", "task_c3d4", EdgeKind::flow, EdgeLine::curve, EdgeArrow::end, "then");
    put("edge_2", "task_c3d4", "board_k1l2", EdgeKind::link, EdgeLine::straight, EdgeArrow::end, "");
    put("edge_3", "board_k1l2", "shape_m3n4", EdgeKind::flow, EdgeLine::elbow, EdgeArrow::end, "");
    put("edge_4", "ink_i9j0", "board_k1l2", EdgeKind::link, EdgeLine::curve, EdgeArrow::none, "sketch");
    put("edge_5", "shape_m3n4", "contact_o5p6", EdgeKind::flow, EdgeLine::straight, EdgeArrow::end, "ask");
    return edges;
}

QCoro::Task<void> seed(QString folder) {
    try {
        auto store = co_await oskel::LocalOskelStore::openAt(folder);
        const std::string home = co_await store->home();
        oskel::OskelBoard board = co_await store->load(home);
        oskel::BoardChanges changes;
        changes.nodes = oskel::everyKindCards();
        changes.edges = sampleEdges();
        co_await store->save(board.copyWith(changes));
        if (const char* dock = std::getenv("OSKEL_SCREENSHOT_DOCK"); dock && std::strcmp(dock, "band") == 0) {
            oskel::InterfacePreference preference;
            preference.dockMinimised = false;
            co_await store->writeInterface(preference);
        }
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
