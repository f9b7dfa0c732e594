// Puts one card of every kind, and connectors of every kind between them, on the home board of the data folder
// given as the argument. With OSKEL_SCREENSHOT_DOCK=band the dock is shown as its band. Given a scene and a
// file as well, it then shows the board screen over that folder in the scene and writes a picture of it:
// "toolbar" (a card selected), "connector" (a connector selected), "pen" (a stroke being drawn), "radial", "inplace", "inplace-zoom", "inplace-narrow" and
// "inplace-wide" (a formatted note edited on the card: at 100%, zoomed in, on a narrow and on a wide card), "zooming" (a frame drawn while the zoom moves), "note-formatted" (that note in the full-screen editor),
// "gridnote" (the full-screen editor on an autosnap board, with its toolbar), "picture" (a note holding a stored picture). With OSKEL_SCREENSHOT_DATA=dark
// the interface preference asks for the dark theme.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>

#include "every_kind.hpp"
#include "controller/oskel_controller.hpp"
#include "model/note_body.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/dialogs/command_palette.hpp"
#include "ui/dialogs/conflict_dialog.hpp"
#include "ui/dialogs/emoji_mark_picker.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/dialogs/share_sheet.hpp"
#include "ui/screen/board_screen.hpp"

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

// A note body written as Velto text: `members` follow the header inside the note map.
oskel::NoteBody noteOf(const std::string& members) {
    // The header the board model gives every note (without its empty content), so the notes can be edited.
    std::string text(oskel::noteHeaderText(false));
    text.erase(text.rfind("  content []"));
    text += members + "\n}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return oskel::NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

// Notes drawn as formatted documents: headings, lists, a link and code; a table with a footnote;
// a scene.
void putFormattedNotes(oskel::OrderedMap<oskel::OskelCard>& cards) {
    using namespace oskel;
    const auto put = [&](const char* id, double x, double y, double w, double h, const char* title, const std::string& body) {
        CardChanges changes;
        changes.body = noteOf(body);
        changes.color = std::string("violet");
        changes.z = 20;
        cards.set(id, sampleCard(id, CardKind::note, x, y, w, h, title).copyWith(changes));
    };
    put("note_fmt1", 40, 480, 300, 300, "Formatted", R"(content [
    { block :section, name [ "Trip plan" ], children [
      { block :paragraph, content [ "Pack ", { kind :text, text "light", format { weight 700 } }, " and read ", { kind :link, to "https://example.org/guide", content [ "the guide" ] }, "." ] },
      { block :code, lines [ "route = north + ridge", "km = 12.5" ] },
      { block :section, name [ "Bring" ], children [
        { block :list, children [
          { block :list-item, children [ { block :paragraph, content [ "Boots" ] } ] },
          { block :list-item, children [ { block :paragraph, content [ "Map" ] },
            { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "Compass" ] } ] } ] } ] } ] } ] } ] } ])");
    put("note_fmt2", 370, 480, 300, 230, "Table", R"(content [
    { block :paragraph, content [ "Costs so far", { kind :note, to -> @notes.n } ] },
    { block :table, children [
      { block :table-row, children [ { block :table-header, content [ "Item" ] }, { block :table-header, content [ "Cost" ] } ] },
      { block :table-row, children [ { block :table-cell, content [ "Tent" ] }, { block :table-cell, content [ "120" ] } ] },
      { block :table-row, children [ { block :table-cell, content [ "Stove" ] }, { block :table-cell, content [ "45" ] } ] } ] } ]
  notes { n { doc "n", children [ { block :paragraph, content [ "Prices with tax." ] } ] } })");
    put("note_fmt3", 700, 480, 260, 230, "Scene", R"(content [
    { block :paragraph, content [ "A drawn figure:" ] },
    { block :figure, name [ "Sun over a hill" ], source { space { width 120, height 80 }, scene [
        { role :rect, x 0, y 50, width 120, height 30, fill { paint "#4a8f3a", opacity 1 } },
        { role :ellipse, cx 60, cy 30, rx 14, ry 14, fill { paint "#f2b233", opacity 1 } } ] } } ])");
}

// A small landscape drawn in code, as the bytes of a PNG file.
oskel::Bytes landscapePng() {
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0, QColor("#7ab8e8"));
    sky.setColorAt(1, QColor("#f3d9a4"));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#f2b233"));
    p.drawEllipse(QPointF(220, 80), 26, 26);
    p.setBrush(QColor("#4a8f3a"));
    p.drawEllipse(QRectF(-60, 130, 300, 160));
    p.setBrush(QColor("#3a7030"));
    p.drawEllipse(QRectF(120, 145, 320, 150));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return oskel::Bytes(bytes.begin(), bytes.end());
}

// A note holding a picture stored on this device, with text around it.
QCoro::Task<void> putPicturedNote(oskel::LocalOskelStore& store, const std::string& boardId,
                                  oskel::OrderedMap<oskel::OskelCard>& cards) {
    using namespace oskel;
    auto put = store.putBlob(landscapePng(), boardId, "image/png", "Hills.png");
    const std::string assetId = co_await std::move(put);
    CardChanges changes;
    changes.body = noteOf(R"(resources { hills { doc "hills", media-type "image/png", external -> @oskel/asset/)" + assetId +
                          R"(, digest #sha256:00ff, extent { width pt 320, height pt 200 }, resolution 72 } }
  content [ { block :paragraph, content [ "The view from the ridge:" ] },
    { block :figure, source -> @resources.hills },
    { block :paragraph, content [ "Taken at dawn." ] } ])");
    changes.color = std::string("cyan");
    changes.z = 20;
    cards.set("note_pic", sampleCard("note_pic", CardKind::note, 990, 480, 250, 260, "Pictured").copyWith(changes));
}

QCoro::Task<void> show(std::shared_ptr<oskel::LocalOskelStore> store, std::string scene, QString out) {
    using namespace std::chrono_literals;
    auto* controller = new oskel::OskelController(store);
    co_await controller->initialize();
    oskel::InterfacePreference preference;
    preference.dockMinimised = false;
    if (const char* data = std::getenv("OSKEL_SCREENSHOT_DATA"); data && std::strcmp(data, "dark") == 0)
        preference = preference.copyWith(std::nullopt, oskel::InterfaceTheme::dark);
    auto* screen = new oskel::BoardScreen(controller, preference, nullptr);
    if (preference.theme == oskel::InterfaceTheme::dark) screen->setTheme(oskel::OskelTheme::dark());
    screen->resize(1280, 820);
    screen->show();
    co_await QCoro::sleepFor(300ms);
    if (scene == "toolbar") controller->select("note_a1b2");
    if (scene == "connector") controller->select("edge_1");
    if (scene == "pen") {
        screen->_enterPen();
        // A long stroke that loops over itself, as the pen draws it sample by sample.
        for (int i = 0; i < 400; ++i) {
            screen->canvas()->pen().stroke.push_back({760 + 160 * std::cos(i / 30.0), 520 + 90 * std::sin(i / 19.0), 0.5});
            screen->canvas()->syncLiveStroke();
        }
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
    if (scene == "picture") {
        // The pictured note and its neighbours in the middle of the screen.
        screen->canvas()->viewport().setViewport(QPointF(700, 200) - QPointF(990, 480), 1.0);
        screen->canvas()->update();
    }
    if (scene == "inplace" || scene == "inplace-zoom" || scene == "inplace-narrow" || scene == "inplace-wide") {
        // The note's top left at a point of the screen, at the scene's zoom and width.
        const double zoom = scene == "inplace-zoom" ? 1.5 : 1.0;
        if (scene == "inplace-narrow" || scene == "inplace-wide") {
            oskel::CardChanges width;
            width.w = scene == "inplace-narrow" ? 170.0 : 520.0;
            controller->updateCard(controller->currentCard("note_fmt1").copyWith(width), false);
            // Out of the wide card's way.
            oskel::CardChanges away;
            away.y = 900.0;
            controller->updateCard(controller->currentCard("note_fmt2").copyWith(away), false);
        }
        screen->canvas()->viewport().setViewport(QPointF(300, 110) - QPointF(40, 480) * zoom, zoom);
        screen->canvas()->zoomBy(1.0);
        screen->beginEditing("note_fmt1");
    }
    if (scene == "zooming") {
        // Caught mid-gesture: each frame at a new zoom, the last one grabbed with the rest below.
        controller->select("note_a1b2");
        for (int step = 0; step < 3; ++step) {
            screen->canvas()->zoomBy(1.03);
            screen->canvas()->repaint();
        }
        screen->canvas()->zoomBy(1.03);
        if (!screen->window()->grab().save(out)) std::fprintf(stderr, "seed: could not write %s\n", qPrintable(out));
        co_return;
    }
    if (scene == "note-formatted") screen->_showFullScreenEditor(controller->currentCard("note_fmt1"));
    if (scene == "gridnote") {
        // An autosnap board: the editor carries the card's toolbar.
        controller->toggleLayout();
        co_await QCoro::sleepFor(200ms);
        screen->_showFullScreenEditor(controller->currentCard("note_a1b2"));
    }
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
        putFormattedNotes(*changes.nodes);
        co_await putPicturedNote(*store, home, *changes.nodes);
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
        std::fprintf(stderr, "usage: oskel_screenshot_seed <boards folder> [toolbar|connector|pen|radial|menu|account|settings|clear|about|explorer|emoji|diagram|note|gridnote|share|palette|conflict <out.png>]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::string scene = argc == 4 ? argv[2] : "";
    const QString out = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTimer::singleShot(0, [folder, scene, out] { seed(folder, scene, out); });
    return application.exec();
}
