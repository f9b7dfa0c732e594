#pragma once

#include <QColor>
#include <QPointF>

#include <utility>
#include <vector>

#include "model/board.hpp"
#include "ui/chrome/oskel_theme.hpp"

class QPainter;

namespace oskel {

/// Where a connector attaches: a board point and the unit vector pointing away from the card there.
struct ConnectionEnd {
    QPointF at;
    QPointF outward{0, -1};
    bool operator==(const ConnectionEnd&) const = default;
};

/// The card's connection points, as offsets from its top-left corner, in their fixed order.
std::vector<QPointF> connectionPoints(const OskelCard& card);
/// The corners and side middles, clockwise from the top centre.
std::vector<QPointF> rectanglePoints(double w, double h);
/// Eight points on the inscribed ellipse, clockwise from the top centre in steps of 45 degrees.
std::vector<QPointF> ringPoints(double w, double h);
/// Each vertex (in unit coordinates) and the middle of the side after it, scaled to the card.
std::vector<QPointF> polygonPoints(const std::vector<QPointF>& unitVertices, double w, double h);
/// The outward unit vector at a card-local point; (0, -1) where none can be formed.
QPointF connectionNormal(const OskelCard& card, QPointF local);
ConnectionEnd connectorEndAt(const OskelCard& card, QPointF local);
/// The pair of ends, `from` card first, that scores lowest: short lines leaving and entering head-on.
std::pair<ConnectionEnd, ConnectionEnd> connectorEnds(const OskelCard& from, const OskelCard& to);

/// The handle drawn at a connection point: its box and the circle inside.
inline constexpr double kConnectionPointBox = 13;
inline constexpr double kConnectionPointCircle = 8;
/// Draws the handle centred on a canvas point, in the card's colour.
void paintConnectionPoint(QPainter& p, QPointF centre, QColor color, bool active, const ThemeColors& theme);

}  // namespace oskel
