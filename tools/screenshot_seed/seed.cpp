// Puts one card of every kind, and connectors of every kind between them, on the home board of the data folder
// given as the argument. With OSKEL_SCREENSHOT_DOCK=band the dock is shown as its band. Given a scene and a
// file as well, it then shows the board screen over that folder in the scene and writes a picture of it:
// "toolbar" (a card selected), "connector" (a connector selected), "pen" (a stroke being drawn), "radial". With OSKEL_SCREENSHOT_DATA=dark the interface preference asks for the dark theme.
#include <QApplication>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "every_kind.hpp"
#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/board_screen.hpp"
#include "ui/command_palette.hpp"
#include "ui/conflict_dialog.hpp"
#include "ui/emoji_mark_picker.hpp"
#include "ui/explorer.hpp"
#include "ui/share_sheet.hpp"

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

QCoro::Task<void> show(std::shared_ptr<oskel::LocalOskelStore> store, std::string scene, QString out) {
    using namespace std::chrono_literals;
    auto* controller = new oskel::OskelController(store);
    co_await controller->initialize();
    oskel::InterfacePreference preference;
    preference.dockMinimised = false;
    auto* screen = new oskel::BoardScreen(controller, preference, nullptr);
    screen->resize(1280, 820);
    screen->show();
    co_await QCoro::sleepFor(300ms);
    if (scene == "toolbar") controller->select("note_a1b2");
    if (scene == "connector") controller->select("edge_1");
    if (scene == "pen") {
        screen->_enterPen();
        for (int i = 0; i < 40; ++i) screen->canvas()->pen().stroke.push_back({700.0 + i * 6, 520 + 30 * std::sin(i / 5.0), 0.5});
        screen->canvas()->update();
    }
    if (scene == "radial") screen->_summon(QPointF(560, 600));
    if (scene == "menu") screen->showAppMenu();
    if (scene == "account") screen->_showAccountMenu();
    if (scene == "settings") screen->_showBoardSettings();
    if (scene == "clear") screen->_clearBoard();
    if (scene == "about") screen->_showAbout();
    if (scene == "explorer") oskel::showBoardExplorer(screen, controller);
    if (scene == "emoji") oskel::pickEmojiMark(screen);
    if (scene == "diagram") screen->_showDiagramPicker();
    if (scene == "note") screen->_showFullScreenEditor(controller->currentCard("note_a1b2"));
    if (scene == "share") oskel::showShareSheet(screen, *controller->board(), controller->store());
    if (scene == "palette") {
        screen->_showPalette();
        co_await QCoro::sleepFor(100ms);
        if (auto* palette = oskel::OverlayLayer::shownOver<oskel::CommandPalette>(screen->window()))
            palette->field()->setText(QStringLiteral("e"));
    }
    if (scene == "conflict") {
        const oskel::OskelCard kept = controller->currentCard("task_c3d4");
        oskel::CardChanges changes;
        changes.items = std::vector<oskel::TaskItem>{{"Book the hall", false}, {"Order chairs", false}};
        oskel::showConflictDialog(screen, kept, kept.copyWith(changes));
    }
    co_await QCoro::sleepFor(300ms);
    if (!screen->window()->grab().save(out)) std::fprintf(stderr, "seed: could not write %s\n", qPrintable(out));
}

QCoro::Task<void> seed(QString folder, std::string scene, QString out) {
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
        if (const char* data = std::getenv("OSKEL_SCREENSHOT_DATA"); data && std::strcmp(data, "dark") == 0) {
            co_await store->writeInterface(oskel::InterfacePreference{}.copyWith(std::nullopt, oskel::InterfaceTheme::dark));
        }
        co_await store->flush();
        if (!scene.empty()) co_await show(store, scene, out);
        QCoreApplication::exit(0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "seed: %s\n", error.what());
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: oskel_screenshot_seed <boards folder> [toolbar|connector|pen|radial|menu|account|settings|clear|about|explorer|emoji|diagram|note|share|palette|conflict <out.png>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::string scene = argc == 4 ? argv[2] : "";
    const QString out = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTimer::singleShot(0, [folder, scene, out] { seed(folder, scene, out); });
    return application.exec();
}
