/*
 * Builds the line between two points as a painter path and answers questions about it: its middle,
 * its direction at the end, its dashes and whether a point lies near it. connectorPath makes the
 * path. measureContours then flattens it into polylines with running lengths, so that a distance
 * along the line can be turned into a point. The middle, the dashes and the hit test all work on
 * these contours, while arrivalDirection reads the path's own elements.
 */
#include "ui/canvas/connector_paths.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace oskel {

namespace {

double distance(QPointF a, QPointF b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

}  // namespace

QPainterPath connectorPath(QPointF start, QPointF end, EdgeLine route, std::optional<QPointF> endOutward,
                           QPointF startOutward) {
    QPainterPath path(start);
    switch (route) {
        case EdgeLine::curve: {
            // The handles reach out by 40% of the distance, within the two limits: points 300
            // apart give 120 before clamping. Without endOutward the second handle is level with
            // the end, so the curve arrives horizontally unless both ends share the same x.
            const double k = std::clamp(0.4 * distance(start, end), kCurveReachMin, kCurveReachMax);
            const QPointF first = start + startOutward * k;
            const QPointF second = endOutward ? end + *endOutward * k : QPointF((start.x() + end.x()) / 2, end.y());
            path.cubicTo(first, second, end);
            break;
        }
        case EdgeLine::straight: path.lineTo(end); break;
        case EdgeLine::elbow:
            // The longer axis is travelled first and last, with the turn halfway; a tie goes to x.
            // From (0, 0) to (100, 40) the line runs through (50, 0) and (50, 40).
            if (std::abs(end.x() - start.x()) >= std::abs(end.y() - start.y())) {
                const double mx = (start.x() + end.x()) / 2;
                path.lineTo(mx, start.y());
                path.lineTo(mx, end.y());
            } else {
                const double my = (start.y() + end.y()) / 2;
                path.lineTo(start.x(), my);
                path.lineTo(end.x(), my);
            }
            path.lineTo(end);
            break;
    }
    return path;
}

// Each entry of _lengths is the distance from the first point to the point at the same index, so
// the list never decreases, which the binary search in at() needs. Points (0, 0), (3, 4), (3, 10)
// give 0, 5, 11.
MeasuredContour::MeasuredContour(std::vector<QPointF> points) : _points(std::move(points)) {
    double total = 0;
    for (std::size_t i = 0; i < _points.size(); ++i) {
        if (i > 0) total += distance(_points[i - 1], _points[i]);
        _lengths.push_back(total);
    }
}

QPointF MeasuredContour::at(double d) const {
    if (_points.empty()) return {};
    if (d <= 0) return _points.front();
    if (d >= length()) return _points.back();
    // The first length is 0 and d is above 0 here, so i is at least 1 and i - 1 is valid. With
    // lengths 0, 5, 11 and d = 8, i is 2 and t is 0.5, halfway along the second segment.
    const auto it = std::lower_bound(_lengths.begin(), _lengths.end(), d);
    const std::size_t i = static_cast<std::size_t>(it - _lengths.begin());
    const double segment = _lengths[i] - _lengths[i - 1];
    const double t = segment > 0 ? (d - _lengths[i - 1]) / segment : 0;
    return _points[i - 1] + (_points[i] - _points[i - 1]) * t;
}

// Corners strictly between the two distances are kept, so a dash bends with the line. Those
// exactly at either distance are left to at(), which would otherwise double them.
std::vector<QPointF> MeasuredContour::between(double from, double to) const {
    std::vector<QPointF> out{at(from)};
    for (std::size_t i = 0; i < _points.size(); ++i)
        if (_lengths[i] > from && _lengths[i] < to) out.push_back(_points[i]);
    out.push_back(at(to));
    return out;
}

std::vector<MeasuredContour> measureContours(const QPainterPath& path) {
    std::vector<MeasuredContour> contours;
    for (const QPolygonF& polygon : path.toSubpathPolygons())
        contours.emplace_back(std::vector<QPointF>(polygon.begin(), polygon.end()));
    return contours;
}

double arrivalDirection(const QPainterPath& path, QPointF start, QPointF end) {
    // The tangent at the last contour's end: from the last distinct point before the end.
    const int count = path.elementCount();
    if (count > 0) {
        int first = count - 1;
        while (first > 0 && !path.elementAt(first).isMoveTo()) --first;
        const QPointF last = path.elementAt(count - 1);
        // For a curve the element before the end is its second handle, which gives the tangent.
        // Points within about 1e-6 of the end are passed over, as they give no usable direction.
        // The walk stops at the contour's own start.
        for (int i = count - 2; i >= first; --i) {
            const QPointF v = last - QPointF(path.elementAt(i));
            if (v.x() * v.x() + v.y() * v.y() >= 1e-12) return std::atan2(v.y(), v.x());
        }
    }
    return std::atan2(end.y() - start.y(), end.x() - start.x());
}

QPointF routeMiddle(const QPainterPath& path, QPointF start, QPointF end) {
    const std::vector<MeasuredContour> contours = measureContours(path);
    double total = 0;
    for (const MeasuredContour& c : contours) total += c.length();
    // Half the total length is used up contour by contour: with lengths 10 and 30 the middle lies
    // 10 into the second. A path without contours falls back to the midpoint of start and end.
    double remaining = total / 2;
    for (const MeasuredContour& c : contours) {
        if (remaining > c.length()) {
            remaining -= c.length();
            continue;
        }
        return c.at(remaining);
    }
    return (start + end) / 2;
}

std::vector<std::pair<double, double>> dashRanges(double length) {
    std::vector<std::pair<double, double>> dashes;
    // The last dash is cut at the end of the line, and a length of zero gives no dashes.
    for (double t = 0; t < length; t += kDashPeriod) dashes.emplace_back(t, std::min(t + kDashLength, length));
    return dashes;
}

void drawDashed(QPainter& p, const QPainterPath& path, const QPen& pen) {
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const MeasuredContour& contour : measureContours(path)) {
        // Distances start again at zero here, so every contour begins with a full dash if it is
        // long enough.
        for (const auto& [from, to] : dashRanges(contour.length())) {
            const std::vector<QPointF> dash = contour.between(from, to);
            p.drawPolyline(dash.data(), static_cast<int>(dash.size()));
        }
    }
    p.restore();
}

bool nearPath(QPointF point, const QPainterPath& path) {
    for (const MeasuredContour& contour : measureContours(path)) {
        const double length = contour.length();
        // The loop ends only after testing the exact end, which a whole number of steps could
        // miss. A contour of length zero is tested once, at its single place.
        for (double t = 0;; t += kEdgeTapStep) {
            if (distance(contour.at(std::min(t, length)), point) <= kEdgeTapTolerance) return true;
            if (t >= length) break;
        }
    }
    return false;
}

}  // namespace oskel
