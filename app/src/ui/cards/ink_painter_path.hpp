#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRegion>

#include <deque>

#include "core/ink.hpp"

class QPainter;

namespace oskel {

/// The ink outline's commands as a path to fill.
QPainterPath inkPainterPath(const InkPath& outline);

/// The stroke being drawn, painted so that a new sample costs only what it changes. The settled middle of
/// the stroke is kept as pictures of runs of points; the tapered start and end are outlined afresh.
class LiveStrokePainter {
public:
    /// Points per kept run.
    static constexpr std::size_t kRun = 48;

    /// Brings the stroke up to `samples` as painted on a canvas of `size` through the view (offset, scale).
    /// A continuation of the samples seen so far is taken sample by sample; anything else starts over.
    /// Answers the canvas area whose pixels changed.
    QRegion sync(const std::vector<InkSample>& samples, double width, bool highlighter, QColor colour,
                 QPointF offset, double scale, QSizeF size);
    /// Paints the stroke as last synced: nothing for fewer than 2 points or outside the canvas.
    void paint(QPainter& painter) const;
    const GrowingInk& ink() const { return _ink; }
    /// Runs kept as pictures.
    std::size_t keptRuns() const { return _runs.size(); }

private:
    struct Run {
        std::size_t index = 0;
        QImage image;
        QPoint at;
        QRect area;
    };
    struct View {
        double width = 0;
        bool highlighter = false;
        QRgb colour = 0;
        QPointF offset;
        double scale = 1;
        QSizeF size;
        bool operator==(const View&) const = default;
    };

    bool kept(std::size_t run) const;
    Run draw(std::size_t run) const;
    /// The canvas area of an outline in board units.
    QRect areaOf(const QPainterPath& path) const;
    void outlineFresh();

    View _view;
    GrowingInk _ink;
    std::size_t _seen = 0;
    InkSample _first, _last;
    std::deque<Run> _runs;
    /// The start before the first kept run and the end after the last, or the whole stroke.
    QPainterPath _start, _end;
    QRect _freshArea;
    InkPath _scratch;
    mutable QImage _layer;
};

}  // namespace oskel
