/*
 * Turns ink outlines into filled paths and keeps a growing stroke cheap to repaint. `sync` feeds
 * new samples to the ink, renders settled stretches of points to transparent pictures and outlines
 * only the two ends again; `paint` lays the pictures and both end paths over each other. The
 * region `sync` answers covers old and new places alike, so repainting just that region leaves
 * nothing behind. `paint` shows the state of the last `sync`, so `sync` comes first.
 */
#include "ui/cards/ink_painter_path.hpp"

#include <QPainter>

#include <algorithm>
#include <numbers>

namespace oskel {

QPainterPath inkPainterPath(const InkPath& outline) {
    QPainterPath path;
    // Both sides of the outline turn the same way: where a stroke crosses itself, the ink stays.
    path.setFillRule(Qt::WindingFill);
    for (const PathCommand& c : outline) {
        switch (c.op) {
            case PathCommand::Op::moveTo: path.moveTo(c.x, c.y); break;
            case PathCommand::Op::lineTo: path.lineTo(c.x, c.y); break;
            case PathCommand::Op::quadTo: path.quadTo(c.cx, c.cy, c.x, c.y); break;
            case PathCommand::Op::arc: {
                const QRectF circle(c.centreX - c.radius, c.centreY - c.radius, 2 * c.radius, 2 * c.radius);
                // Qt takes degrees, positive counter-clockwise, while the outline's angles are
                // radians turning the other way: a sweep of pi/2 becomes -90. `arcTo` also joins
                // the current point to the arc's start with a line.
                path.arcTo(circle, -c.startAngle * 180 / std::numbers::pi, -c.sweep * 180 / std::numbers::pi);
                break;
            }
            case PathCommand::Op::close: path.closeSubpath(); break;
        }
    }
    return path;
}

}  // namespace oskel

namespace oskel {

namespace {

bool sameSample(const InkSample& a, const InkSample& b) { return a.x == b.x && a.y == b.y && a.pressure == b.pressure; }

/// Pixels of antialiasing around an outline's box.
constexpr int kEdge = 2;
/// Points a kept run's picture reaches into its neighbours, so that no seam shows between them.
constexpr std::size_t kOverlap = 2;

}  // namespace

QRect LiveStrokePainter::areaOf(const QPainterPath& path) const {
    if (path.isEmpty()) return {};
    // The control points' box encloses the curves and is cheaper to get than their exact bounds.
    const QRectF box = path.controlPointRect();
    const QRectF shown(box.left() * _view.scale + _view.offset.x(), box.top() * _view.scale + _view.offset.y(),
                       box.width() * _view.scale, box.height() * _view.scale);
    return shown.toAlignedRect().adjusted(-kEdge, -kEdge, kEdge, kEdge).intersected(
        QRect(QPoint(0, 0), _view.size.toSize()));
}

bool LiveStrokePainter::kept(std::size_t run) const {
    // Testing `run >= 1` first matters: for run 0 the unsigned subtraction would wrap round. Run 1
    // needs points 46 to 98 settled, its own 48 to 96 and the overlap on both sides.
    return run >= 1 && run * kRun - kOverlap >= _ink.settledFrom() && (run + 1) * kRun + kOverlap < _ink.settledUntil();
}

LiveStrokePainter::Run LiveStrokePainter::draw(std::size_t run) const {
    InkPath outline;
    _ink.outline(run * kRun - kOverlap, (run + 1) * kRun + kOverlap, _view.highlighter, outline);
    const QPainterPath path = inkPainterPath(outline);
    Run kept{run, {}, {}, areaOf(path)};
    // A run outside the canvas is still listed, without a picture, so that the indices in `_runs`
    // stay consecutive.
    if (kept.area.isEmpty()) return kept;
    kept.at = kept.area.topLeft();
    kept.image = QImage(kept.area.size(), QImage::Format_ARGB32_Premultiplied);
    kept.image.fill(Qt::transparent);
    QPainter p(&kept.image);
    p.setRenderHint(QPainter::Antialiasing);
    // Board point x lands on x * scale + offset - at, the mapping of `areaOf` moved to the
    // picture's corner.
    p.translate(-QPointF(kept.at) + _view.offset);
    p.scale(_view.scale, _view.scale);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(_view.colour));
    p.drawPath(path);
    return kept;
}

void LiveStrokePainter::outlineFresh() {
    const std::size_t n = _ink.points().size();
    _start.clear();
    _end.clear();
    if (n < 2) return;
    // With run 1 alone kept, the start covers points 0 to 50, the picture 46 to 98 and the end 94
    // to the last, so neighbours share four intervals.
    const std::size_t startTo = _runs.empty() ? n - 1 : _runs.front().index * kRun + kOverlap;
    _scratch.clear();
    _ink.outline(0, startTo, _view.highlighter, _scratch);
    _start = inkPainterPath(_scratch);
    if (_runs.empty()) return;
    _scratch.clear();
    _ink.outline((_runs.back().index + 1) * kRun - kOverlap, n - 1, _view.highlighter, _scratch);
    _end = inkPainterPath(_scratch);
}

QRegion LiveStrokePainter::sync(const std::vector<InkSample>& samples, double width, bool highlighter, QColor colour,
                                QPointF offset, double scale, QSizeF size) {
    const View view{width, highlighter, colour.rgb(), offset, scale, size};
    QRegion changed;
    // Comparing only the view and the two ends of what was taken keeps this check's cost
    // independent of the stroke's length.
    const bool continues = view == _view && samples.size() >= _seen &&
                           (_seen == 0 || (sameSample(samples[0], _first) && sameSample(samples[_seen - 1], _last)));
    if (!continues) {
        // The old places are collected before the state is cleared, or the former stroke would
        // stay on the canvas.
        changed += _freshArea;
        for (const Run& run : _runs) changed += run.area;
        _view = view;
        _ink = GrowingInk(width);
        _seen = 0;
        _runs.clear();
        _start.clear();
        _end.clear();
        _freshArea = {};
    }
    bool grew = false;
    // `add` stands left of `||` so that it runs for every new sample, even once `grew` is true.
    for (; _seen < samples.size(); ++_seen) grew = _ink.add(samples[_seen]) || grew;
    if (_seen > 0) {
        _first = samples[0];
        _last = samples[_seen - 1];
    }
    if (!grew) return changed;
    while (!_runs.empty() && !kept(_runs.front().index)) {
        changed += _runs.front().area;
        _runs.pop_front();
    }
    // Rounds up to the first run whose overlap is settled too: with `settledFrom` 60, (60 + 2 +
    // 47) / 48 gives run 2, which begins at point 94, as run 1 would need point 46.
    std::size_t next = _runs.empty() ? std::max<std::size_t>(1, (_ink.settledFrom() + kOverlap + kRun - 1) / kRun)
                                     : _runs.back().index + 1;
    for (; kept(next); ++next) {
        _runs.push_back(draw(next));
        changed += _runs.back().area;
    }
    // The ends' area is added before and after outlining, because a tapered end can shrink away
    // from pixels it covered.
    changed += _freshArea;
    outlineFresh();
    _freshArea = areaOf(_start).united(areaOf(_end));
    changed += _freshArea;
    return changed;
}

void LiveStrokePainter::paint(QPainter& painter) const {
    if (_ink.points().size() < 2) return;
    const InkRect b = _ink.bounds();
    const double left = b.left * _view.scale + _view.offset.x(), right = b.right * _view.scale + _view.offset.x();
    const double top = b.top * _view.scale + _view.offset.y(), bottom = b.bottom * _view.scale + _view.offset.y();
    const double overlapX = std::min(right, _view.size.width()) - std::max(left, 0.0);
    const double overlapY = std::min(bottom, _view.size.height()) - std::max(top, 0.0);
    if (overlapX <= 0 || overlapY <= 0) return;
    // `shift` is the canvas point that becomes the target's origin: zero on the canvas itself, the
    // layer's corner for a highlighter.
    auto parts = [this](QPainter& p, QPoint shift) {
        for (const Run& run : _runs)
            if (!run.image.isNull()) p.drawImage(run.at - shift, run.image);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-QPointF(shift) + _view.offset);
        p.scale(_view.scale, _view.scale);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(_view.colour));
        p.drawPath(_start);
        p.drawPath(_end);
        p.restore();
    };
    if (!_view.highlighter) {
        parts(painter, QPoint(0, 0));
        return;
    }
    // A highlighter is see-through: its parts overlap, so they are put together first and shown at once.
    QRect area = _freshArea;
    for (const Run& run : _runs) area = area.united(run.area);
    if (area.isEmpty()) return;
    // The layer is reused while its size stays the same, so it must be cleared before each use.
    if (_layer.size() != area.size()) _layer = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    _layer.fill(Qt::transparent);
    {
        QPainter p(&_layer);
        parts(p, area.topLeft());
    }
    painter.save();
    painter.setOpacity(inkOpacity(true));
    painter.drawImage(area.topLeft(), _layer);
    painter.restore();
}

}  // namespace oskel
