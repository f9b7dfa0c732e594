// Dashes by measuring each contour ourselves: lines exactly, cubic curves by a table of chord
// lengths; a stretch of a curve is cut out as a cubic of its own.

#include <algorithm>
#include <cmath>

#include "picture/drawing_list.hpp"

namespace present::detail {
namespace {

struct Piece {
    bool curve = false;
    QPointF p0, p1, p2, p3;        // a line uses p0 and p3
    std::vector<double> lengths;  // curves: cumulative lengths at t = i / (size - 1)
    double length = 0;
};

QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

// The part of a cubic between t0 and t1.
void subCubic(const Piece& c, double t0, double t1, QPointF out[4]) {
    // De Casteljau's construction: repeated interpolation at t gives the control points of both
    // halves, which meet at mid and together trace the original curve.
    const auto split = [](QPointF a, QPointF b, QPointF cc, QPointF d, double t, QPointF left[4], QPointF right[4]) {
        const QPointF ab = lerp(a, b, t), bc = lerp(b, cc, t), cd = lerp(cc, d, t);
        const QPointF abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
        const QPointF mid = lerp(abc, bcd, t);
        left[0] = a, left[1] = ab, left[2] = abc, left[3] = mid;
        right[0] = mid, right[1] = bcd, right[2] = cd, right[3] = d;
    };
    QPointF left[4], right[4];
    split(c.p0, c.p1, c.p2, c.p3, t1, left, right);
    // With t1 at 0 the division below has no meaning, so the stretch collapses to the start point.
    if (t1 <= 0) {
        for (int i = 0; i < 4; ++i) out[i] = c.p0;
        return;
    }
    QPointF a[4], b[4];
    // t0 counts along the whole curve but the left half ends at t1, so it is rescaled: for t0 =
    // 0.25 and t1 = 0.5 the left half is cut at 0.5 and its second part kept.
    split(left[0], left[1], left[2], left[3], t0 / t1, a, b);
    for (int i = 0; i < 4; ++i) out[i] = b[i];
}

QPointF cubicAt(const Piece& c, double t) {
    const double u = 1 - t;
    return c.p0 * (u * u * u) + c.p1 * (3 * u * u * t) + c.p2 * (3 * u * t * t) + c.p3 * (t * t * t);
}

Piece curvePiece(QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
    Piece c{true, p0, p1, p2, p3, {}, 0};
    const double hull = QLineF(p0, p1).length() + QLineF(p1, p2).length() + QLineF(p2, p3).length();
    // The control polygon is never shorter than the curve, so between the two bounds the chords
    // come to about two units or less: a hull of 100 gives 50 samples, a hull of 10 the minimum of
    // 16.
    const int samples = std::isfinite(hull) ? std::clamp(static_cast<int>(hull / 2), 16, 512) : 16;
    c.lengths.reserve(static_cast<std::size_t>(samples) + 1);
    c.lengths.push_back(0);
    QPointF previous = p0;
    for (int i = 1; i <= samples; ++i) {
        const QPointF point = cubicAt(c, static_cast<double>(i) / samples);
        c.length += QLineF(previous, point).length();
        c.lengths.push_back(c.length);
        previous = point;
    }
    return c;
}

// The curve parameter at a distance along a curve piece.
double parameterAt(const Piece& c, double distance) {
    if (distance <= 0) return 0;
    if (distance >= c.length) return 1;
    // Finds the first table entry at or beyond the distance; i is at least 1 because the distance
    // is above 0 and the table starts with 0. With 16 samples, entries 0, 3, 5 and a distance of
    // 4, i is 2, within is 0.5 and the result is 1.5 / 16 = 0.09375.
    const auto it = std::lower_bound(c.lengths.begin(), c.lengths.end(), distance);
    const auto i = static_cast<std::size_t>(it - c.lengths.begin());
    const double before = c.lengths[i - 1];
    const double span = c.lengths[i] - before;
    const double within = span > 0 ? (distance - before) / span : 0;
    return (static_cast<double>(i - 1) + within) / static_cast<double>(c.lengths.size() - 1);
}

using Contour = std::vector<Piece>;

// A move opens a new contour, which stays empty when nothing is drawn after it. A curve takes up
// three path elements, so its branch reads two ahead and skips them.
std::vector<Contour> contoursOf(const QPainterPath& path) {
    std::vector<Contour> contours;
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF point(e.x, e.y);
        if (e.isMoveTo()) {
            contours.emplace_back();
        } else if (e.isLineTo()) {
            if (contours.empty()) contours.emplace_back();
            contours.back().push_back(Piece{false, current, {}, {}, point, {}, QLineF(current, point).length()});
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            if (contours.empty()) contours.emplace_back();
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            contours.back().push_back(curvePiece(current, point, QPointF(c2.x, c2.y), QPointF(end.x, end.y)));
            current = QPointF(end.x, end.y);
            i += 2;
            continue;
        }
        current = point;
    }
    return contours;
}

// Appends the stretch of a contour from distance a to b as a figure of its own.
void appendStretch(QPainterPath& out, const Contour& contour, double a, double b) {
    double start = 0;
    bool begun = false;
    for (const Piece& piece : contour) {
        const double end = start + piece.length;
        // Pieces of no length are passed over, as the division by the length below would fail on
        // them.
        if (end >= a && start <= b && piece.length > 0) {
            const double from = std::max(a - start, 0.0);
            const double to = std::min(b - start, piece.length);
            if (piece.curve) {
                QPointF part[4];
                subCubic(piece, parameterAt(piece, from), parameterAt(piece, to), part);
                // Only the first part moves; later pieces start where the one before ended, so a
                // dash that turns a corner stays one joined figure.
                if (!begun) out.moveTo(part[0]);
                out.cubicTo(part[1], part[2], part[3]);
            } else {
                const QPointF p = lerp(piece.p0, piece.p3, from / piece.length);
                if (!begun) out.moveTo(p);
                out.lineTo(lerp(piece.p0, piece.p3, to / piece.length));
            }
            begun = true;
        }
        if (end >= b) break;
        start = end;
    }
}

void appendWhole(QPainterPath& out, const Contour& contour) {
    if (contour.empty()) return;
    out.moveTo(contour.front().p0);
    for (const Piece& piece : contour) {
        if (piece.curve) {
            out.cubicTo(piece.p1, piece.p2, piece.p3);
        } else {
            out.lineTo(piece.p3);
        }
    }
}

}  // namespace

QPainterPath dashedPath(const QPainterPath& outline, std::vector<double> pattern) {
    if (std::none_of(pattern.begin(), pattern.end(), [](double v) { return v > 0; })) return outline;
    for (double& v : pattern) v = std::isfinite(v) ? std::max(v, 0.0) : 0.0;
    // On and off follow from an entry's index being even or odd, so an odd pattern is doubled to
    // keep them alternating over repeats: 5, 3, 2 becomes 5, 3, 2, 5, 3, 2.
    if (pattern.size() % 2 == 1) {
        const std::vector<double> once = pattern;
        pattern.insert(pattern.end(), once.begin(), once.end());
    }
    double period = 0;
    for (double v : pattern) period += v;
    QPainterPath out;
    for (const Contour& contour : contoursOf(outline)) {
        double length = 0;
        for (const Piece& piece : contour) length += piece.length;
        // Counts pattern entries, gaps included: a length of 12 with the pattern 4, 2 gives 2
        // periods and 4 entries, while 30000 with 1, 1 gives 30000, so that contour is laid whole.
        const double dashes = period > 0 ? std::ceil(length / period) * static_cast<double>(pattern.size()) : 0;
        if (!std::isfinite(length) || !std::isfinite(period) || !(dashes <= kDashesPerContourLimit)) {
            appendWhole(out, contour);
            continue;
        }
        double distance = 0;
        for (std::size_t i = 0; distance < length; ++i) {
            const double next = distance + pattern[i % pattern.size()];
            // A length of 8 with the pattern 4, 2 gives the stretches 0 to 4 and 6 to 8, the last
            // one cut off at the contour's end. An entry of 0 is stepped over without drawing.
            if (i % 2 == 0 && next > distance) appendStretch(out, contour, distance, std::min(next, length));
            distance = next;
        }
    }
    return out;
}

}  // namespace present::detail
