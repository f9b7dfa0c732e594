/*
 * Works out where a connector may attach to a card and which two points a line between two cards
 * should use. A card's kind and shape select a list of card-local points, and each point then gets
 * an outward normal and is moved to board coordinates. connectorEnds scores the pairings of the
 * two cards' ends and returns the cheapest. Nothing is cached: the result follows from the cards'
 * current position, size and shape.
 */
#include "ui/cards/connection_points.hpp"

#include <QPainter>

#include <cmath>
#include <limits>
#include <numbers>

#include "model/card_marks.hpp"

namespace oskel {

std::vector<QPointF> rectanglePoints(double w, double h) {
    return {{w / 2, 0}, {w, 0}, {w, h / 2}, {w, h}, {w / 2, h}, {0, h}, {0, h / 2}, {0, 0}};
}

std::vector<QPointF> ringPoints(double w, double h) {
    std::vector<QPointF> points;
    for (int i = 0; i < 8; ++i) {
        // The angle starts at -90 degrees and grows, which runs clockwise because y points down.
        // On a 200 x 100 card, i = 1 is -45 degrees and gives about (170.7, 14.6).
        const double theta = i * std::numbers::pi / 4 - std::numbers::pi / 2;
        points.emplace_back(w / 2 + std::cos(theta) * w / 2, h / 2 + std::sin(theta) * h / 2);
    }
    return points;
}

std::vector<QPointF> polygonPoints(const std::vector<QPointF>& unitVertices, double w, double h) {
    std::vector<QPointF> points;
    const std::size_t n = unitVertices.size();
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF vertex(unitVertices[i].x() * w, unitVertices[i].y() * h);
        // The modulo wraps to the first vertex, so the closing side gets its middle too: a
        // triangle yields six points.
        const QPointF next(unitVertices[(i + 1) % n].x() * w, unitVertices[(i + 1) % n].y() * h);
        points.push_back(vertex);
        points.push_back((vertex + next) / 2);
    }
    return points;
}

std::vector<QPointF> connectionPoints(const OskelCard& card) {
    const double w = card->w, h = card->h;
    if (card->kind == CardKind::ink) return ringPoints(w, h);
    if (card->kind != CardKind::shape) return rectanglePoints(w, h);
    const std::string shape = normalizeShape(card->shape);
    for (const char* ring : {"circle", "ellipse", "cloud", "cylinder", "umlActor", "umlStart", "umlEnd"})
        if (shape == ring) return ringPoints(w, h);
    // These unit vertices match the polygons in shapePaths; change both together, or the points
    // leave the drawn outline.
    if (shape == "triangle") return polygonPoints({{0.5, 0}, {1, 1}, {0, 1}}, w, h);
    if (shape == "diamond") return polygonPoints({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}, w, h);
    if (shape == "hexagon")
        return polygonPoints({{0.25, 0}, {0.75, 0}, {1, 0.5}, {0.75, 1}, {0.25, 1}, {0, 0.5}}, w, h);
    if (shape == "chevron") return polygonPoints({{0, 0}, {0.75, 0}, {1, 0.5}, {0.75, 1}, {0, 1}, {0.25, 0.5}}, w, h);
    if (shape == "parallelogram") return polygonPoints({{0.22, 0}, {1, 0}, {0.78, 1}, {0, 1}}, w, h);
    return rectanglePoints(w, h);
}

QPointF connectionNormal(const OskelCard& card, QPointF p) {
    const double w = card->w, h = card->h;
    // Within 0.5 of an edge counts as on it. A corner is on two edges, so its normal is the
    // diagonal, about (0.71, -0.71) at the top right.
    auto edge = [](double v, double size) { return v <= 0.5 ? -1.0 : v >= size - 0.5 ? 1.0 : 0.0; };
    double nx = edge(p.x(), w), ny = edge(p.y(), h);
    if (nx == 0 && ny == 0) {
        // Inside the edges (a ring, a slanted side): the inscribed ellipse's gradient.
        const double cx = w / 2, cy = h / 2, rx = std::max(cx, 1.0), ry = std::max(cy, 1.0);
        // For (170.7, 14.6) on a 200 x 100 card this gives (0.00707, -0.01414), normalised to
        // about (0.45, -0.89).
        nx = (p.x() - cx) / (rx * rx);
        ny = (p.y() - cy) / (ry * ry);
    }
    const double length = std::hypot(nx, ny);
    if (length < 1e-9) return {0, -1};
    return {nx / length, ny / length};
}

ConnectionEnd connectorEndAt(const OskelCard& card, QPointF local) {
    return {QPointF(card->x, card->y) + local, connectionNormal(card, local)};
}

namespace {

double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

// At most 12 points a card: the candidates live on the stack.
struct Candidates {
    // The hexagon and the chevron, with six vertices each, fill this exactly. A polygon with more
    // vertices needs a larger array, because candidatesOf drops what does not fit.
    ConnectionEnd ends[12];
    std::size_t count = 0;
};

void candidatesOf(const OskelCard& card, Candidates& out) {
    for (const QPointF& point : connectionPoints(card))
        if (out.count < std::size(out.ends)) out.ends[out.count++] = connectorEndAt(card, point);
}

}  // namespace

std::pair<ConnectionEnd, ConnectionEnd> connectorEnds(const OskelCard& from, const OskelCard& to) {
    Candidates a, b;
    candidatesOf(from, a);
    candidatesOf(to, b);
    std::pair<ConnectionEnd, ConnectionEnd> best{a.ends[0], b.ends[0]};
    double bestScore = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < a.count; ++i) {
        for (std::size_t j = 0; j < b.count; ++j) {
            const QPointF d = b.ends[j].at - a.ends[i].at;
            const double dist = std::hypot(d.x(), d.y());
            // Coinciding points have no direction; the zero vector avoids dividing by zero, and
            // their score is 0.
            const QPointF u = dist >= 1e-9 ? d / dist : QPointF(0, 0);
            // The factor runs from 1, when both normals face along the line, to 3, when both face
            // away. A 100-long line that leaves head-on but enters sideways scores 150.
            const double score = dist * (1 + (2 - dot(a.ends[i].outward, u) - dot(b.ends[j].outward, -u)) / 2);
            // The strict comparison keeps the earlier pair on a tie, so the order of the points
            // decides.
            if (score < bestScore) {
                bestScore = score;
                best = {a.ends[i], b.ends[j]};
            }
        }
    }
    return best;
}

void paintConnectionPoint(QPainter& p, QPointF centre, QColor color, bool active, const ThemeColors& theme) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(active ? color : withOpacity(color, 0.55), 1.25));
    p.setBrush(active ? color : withOpacity(theme.surface, 0.7));
    p.drawEllipse(centre, kConnectionPointCircle / 2, kConnectionPointCircle / 2);
    p.restore();
}

}  // namespace oskel
