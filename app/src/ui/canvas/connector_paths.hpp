#pragma once

#include <QPainterPath>
#include <QPointF>

#include <optional>
#include <utility>
#include <vector>

#include "model/card_kind.hpp"

class QPainter;
class QPen;

namespace oskel {

/// The curve's control distance: 0.4 of the ends' distance, within these bounds.
inline constexpr double kCurveReachMin = 24, kCurveReachMax = 160;
/// Link connectors: dashes of 7 pixels every 12 pixels along the line.
inline constexpr double kDashLength = 7, kDashPeriod = 12;
/// A tap selects a connector whose line comes this close; samples are taken this far apart.
inline constexpr double kEdgeTapTolerance = 12, kEdgeTapStep = 3;

/// The connector's line from start to end as one open contour. `endOutward` none: the line heads for a
/// free point (the curve then arrives horizontally).
QPainterPath connectorPath(QPointF start, QPointF end, EdgeLine route, std::optional<QPointF> endOutward,
                           QPointF startOutward);

/// One contour of a path, flattened to a polyline that is measured along its length.
class MeasuredContour {
public:
    explicit MeasuredContour(std::vector<QPointF> points);
    double length() const { return _lengths.empty() ? 0 : _lengths.back(); }
    /// The position at a distance along the contour, clamped to its ends.
    QPointF at(double distance) const;
    /// The points from one distance to another, both ends included.
    std::vector<QPointF> between(double from, double to) const;

private:
    std::vector<QPointF> _points;
    std::vector<double> _lengths;
};
std::vector<MeasuredContour> measureContours(const QPainterPath& path);

/// The angle (radians, y downwards) in which the path arrives at its end; atan2 of end - start when
/// the path has no tangent there.
double arrivalDirection(const QPainterPath& path, QPointF start, QPointF end);
/// The point halfway along the whole path; the middle of start and end when there is none.
QPointF routeMiddle(const QPainterPath& path, QPointF start, QPointF end);
/// The dashes of a contour of this length, as (from, to) distances.
std::vector<std::pair<double, double>> dashRanges(double length);
/// Strokes the path as dashes, the pattern restarting at each contour.
void drawDashed(QPainter& p, const QPainterPath& path, const QPen& pen);
/// Whether the path comes within 12 pixels of the point, sampled every 3 pixels along it.
bool nearPath(QPointF point, const QPainterPath& path);

}  // namespace oskel
