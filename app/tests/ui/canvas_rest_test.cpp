// A zoom gesture that rests, on a shown canvas with its own timers: the frame at rest comes when due, drawn
// from the pictures made while the gesture paused, and then the canvas does nothing by itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include "every_kind.hpp"
#include "support/spin.hpp"
#include "ui/canvas/board_canvas.hpp"

namespace oskel {
namespace {

using testing::spinUntil;

/// Counts a widget's paints, and those that begin once the zoom rests.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(BoardCanvas* canvas) : _canvas(canvas) { canvas->installEventFilter(this); }
    int paints = 0;
    int atRest = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _canvas && event->type() == QEvent::Paint) {
            ++paints;
            if (!_canvas->settling() && !_canvas->zoomGestureMoving()) ++atRest;
        }
        return false;
    }

private:
    BoardCanvas* _canvas;
};

OskelBoard gridWith(std::optional<OskelCard> extra) {
    BoardData data;
    data.id = "rest";
    for (int i = 0; i < 24; ++i) {
        CardChanges changes;
        changes.body = NoteBody::fromText("Line one\nand a second line");
        const OskelCard card = sampleCard(QStringLiteral("n%1").arg(i).toStdString(), CardKind::note, (i % 6) * 240.0, (i / 6) * 190.0, 200,
                                          150, "Note")
                                   .copyWith(changes);
        data.nodes.set(card->id, card);
    }
    if (extra) data.nodes.set((*extra)->id, *extra);
    return OskelBoard(std::move(data));
}

/// A canvas in a window of its own, painted once, with a clock the test sets.
struct Shown {
    BoardCanvas canvas;
    std::int64_t time = 0;
    explicit Shown(const OskelBoard& board) {
        canvas.setClock([this] { return time; });
        canvas.resize(900, 560);
        canvas.viewport().size = QSizeF(900, 560);
        canvas.setBoard(board, {});
        canvas.viewport().setViewport({20.5, 15.25}, 0.8);
        canvas.show();
        // Exposed: from here on `repaint()` paints at once.
        spinUntil([this] { return canvas.isVisible() && canvas.windowHandle() && canvas.windowHandle()->isExposed(); });
        canvas.repaint();
    }
    /// Steps of a pinch, each with the frame it asks for.
    void pinch(int steps) {
        for (int i = 0; i < steps; ++i) {
            canvas.zoomGestureAt(QPointF(450.5, 280.25), 1.03);
            canvas.repaint();
        }
    }
    bool idle() const {
        return !canvas.settling() && !canvas.preparingRest() && !canvas.preparingZoom() && !canvas.turning() &&
               !canvas.polling();
    }
};

TEST(CanvasRest, APinchThatRestsIsDrawnAtRestFromItsPicturesAndThenNothingRuns) {
    Shown shown(gridWith(std::nullopt));
    shown.time = kAppletTurnMs;
    for (int i = 0; i < 3; ++i) shown.canvas.repaint();
    PaintWatch watch(&shown.canvas);
    shown.pinch(6);
    ASSERT_TRUE(shown.canvas.settling());
    ASSERT_TRUE(spinUntil([&] { return watch.atRest > 0; }));
    // The gesture paused before its rest was due: the pictures for it were made then.
    EXPECT_GT(shown.canvas.cardPainter().drawnFromRestImages(), 0u);
    // Then the pictures for the next gesture are made while the view rests, and that is all.
    ASSERT_TRUE(spinUntil([&] { return shown.idle(); }));
    const int paints = watch.paints;
    QElapsedTimer clock;
    clock.start();
    bool quiet = true;
    while (clock.elapsed() < 700) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        quiet = quiet && shown.idle();
    }
    EXPECT_EQ(watch.paints, paints) << "an idle canvas paints nothing";
    EXPECT_TRUE(quiet) << "an idle canvas runs no timer";
}

TEST(CanvasRest, AnAppletsTurningIconDoesNotPutOffTheRestOfAPinch) {
    const OskelCard applet = [] {
        for (const auto& [id, card] : everyKindCards())
            if (card->kind == CardKind::applet) return card;
        ADD_FAILURE() << "no applet";
        return OskelCard(sampleCard("a", CardKind::applet, 0, 0, 220, 170));
    }();
    Shown shown(gridWith(applet.copyWith([] {
        CardChanges c;
        c.x = 60.0;
        c.y = 40.0;
        c.z = 100;
        return c;
    }())));
    // The icon stays mid-turn: it asks for a frame after every frame.
    shown.time = kAppletTurnMs / 4;
    shown.canvas.repaint();
    ASSERT_TRUE(shown.canvas.turning());
    PaintWatch watch(&shown.canvas);
    shown.pinch(4);
    ASSERT_TRUE(shown.canvas.settling());
    EXPECT_TRUE(spinUntil([&] { return watch.atRest > 0; })) << "the gesture rests while the icon turns";
    EXPECT_FALSE(shown.canvas.zoomGestureMoving());
}

}  // namespace
}  // namespace oskel
