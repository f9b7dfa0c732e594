#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "every_kind.hpp"
#include "ui/board_canvas.hpp"

namespace oskel {
namespace {

struct Recorder {
    std::vector<std::string> calls;
    double dx = 0, dy = 0;
    std::vector<std::string> band;
    std::optional<std::string> target;
};

class CanvasFixture : public testing::Test {
protected:
    void SetUp() override {
        BoardData data;
        data.id = "b";
        CardChanges frameZ;
        frameZ.z = 0;
        data.nodes.set("frame", sampleCard("frame", CardKind::frame, 300, 0, 300, 300, "Box").copyWith(frameZ));
        CardChanges noteZ;
        noteZ.z = 1;
        data.nodes.set("note", sampleCard("note", CardKind::note, 0, 0, 200, 150).copyWith(noteZ));
        board.emplace(std::move(data));
        canvas.resize(1000, 800);
        canvas.viewport().size = QSizeF(1000, 800);
        canvas.viewport().setViewport({0, 0}, 1.0);
        CanvasHooks hooks;
        hooks.select = [this](const std::string& id, bool) { rec.calls.push_back("select " + id); };
        hooks.clearSelection = [this] { rec.calls.push_back("clear"); };
        hooks.selectAll = [this](const std::vector<std::string>& ids, bool) {
            rec.calls.push_back("band");
            rec.band = ids;
        };
        hooks.beginMove = [this](const std::string& id) { rec.calls.push_back("begin " + id); };
        hooks.moveCard = [this](const std::string&, double dx, double dy) {
            rec.dx += dx;
            rec.dy += dy;
        };
        hooks.endMove = [this](const std::string& id, const std::optional<std::string>& target) {
            rec.calls.push_back("end " + id);
            rec.target = target;
        };
        hooks.accepts = [](const std::string&, const OskelCard& c) { return c->kind == CardKind::frame; };
        canvas.setHooks(hooks);
        canvas.setBoard(board, {});
    }

    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, mods);
        QApplication::sendEvent(&canvas, &event);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, from, mods);
        for (int i = 1; i <= 4; ++i) mouse(QEvent::MouseMove, from + (to - from) * i / 4.0, mods);
        mouse(QEvent::MouseButtonRelease, to, mods);
    }

    std::optional<OskelBoard> board;
    BoardCanvas canvas;
    Recorder rec;
};

TEST_F(CanvasFixture, DraggingACardSelectsItMovesItInBoardUnitsAndNamesTheDropTarget) {
    canvas.viewport().setViewport({0, 0}, 2.0);
    drag({100, 100}, {700, 140});
    ASSERT_GE(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0], "select note");
    EXPECT_EQ(rec.calls[1], "begin note");
    EXPECT_EQ(rec.calls.back(), "end note");
    EXPECT_NEAR(rec.dx, 300, 1e-9);  // 600 screen pixels at scale 2
    EXPECT_NEAR(rec.dy, 20, 1e-9);
    EXPECT_EQ(rec.target, std::optional<std::string>("frame"));  // board point (350, 70)
}

TEST_F(CanvasFixture, AnUnselectedFrameTakesNoDragAndTheBoardPans) {
    const QPointF before = canvas.viewport().offset;
    drag({400, 200}, {450, 260});
    EXPECT_TRUE(std::find(rec.calls.begin(), rec.calls.end(), "begin frame") == rec.calls.end());
    EXPECT_EQ(canvas.viewport().offset, before + QPointF(50, 60));
}

TEST_F(CanvasFixture, BackgroundTapRuleAndRubberBand) {
    drag({800, 600}, {810, 605});  // path shorter than 18: a tap
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"clear"}));
    EXPECT_EQ(canvas.viewport().offset, QPointF(10, 5));  // it panned on the way
    rec.calls.clear();
    canvas.viewport().setViewport({0, 0}, 1.0);
    drag({900, 700}, {100, 100}, Qt::ShiftModifier);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"band"}));
    EXPECT_EQ(rec.band, (std::vector<std::string>{"frame", "note"}));
    EXPECT_FALSE(canvas.band().has_value());
}

TEST_F(CanvasFixture, ControlWheelZoomsAboutThePointerAndPlainWheelPans) {
    const QPointF pointer(500, 400);
    const QPointF anchor = canvas.viewport().toWorld(pointer);
    QWheelEvent zoom(pointer, canvas.mapToGlobal(pointer), QPoint(0, 0), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &zoom);
    EXPECT_GT(canvas.viewport().scale, 1.0);
    EXPECT_NEAR(canvas.viewport().toWorld(pointer).x(), anchor.x(), 1e-9);
    const QPointF before = canvas.viewport().offset;
    QWheelEvent pan(pointer, canvas.mapToGlobal(pointer), QPoint(0, -30), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &pan);
    EXPECT_EQ(canvas.viewport().offset, before + QPointF(0, -30));
}

TEST_F(CanvasFixture, CardsUnderARolledFrameAreNotShownOrHit) {
    BoardData data = **board;
    CardChanges rolled;
    rolled.rolled = true;
    data.nodes.set("frame", (*data.nodes.find("frame")).copyWith(rolled));
    CardChanges inside;
    inside.parent = std::optional<std::string>("frame");
    inside.z = 5;
    data.nodes.set("inner", sampleCard("inner", CardKind::note, 320, 20, 100, 100).copyWith(inside));
    canvas.setBoard(OskelBoard(std::move(data)), {});
    for (const OskelCard& card : canvas.shownCards()) EXPECT_NE(card->id, "inner");
    const std::optional<OskelCard> hit = canvas.cardAt({350, 40});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ((*hit)->id, "frame");
}

}  // namespace
}  // namespace oskel
