/*
 * Turns raw pen samples into smoothed points with radii, and those points into a filled outline
 * made of two offset edges. GrowingInk carries the running state from sample to sample, and
 * processInkSamples feeds the same class, so both routes give equal points. Tapering depends on
 * the stroke's total point count, so it is applied while an outline is built and is not stored in
 * the radii. Bounds and hit tests use the stored, untapered radii.
 */
#include "core/ink.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace oskel {
namespace {

constexpr double kMinStep = 1.1;
// The two weights add up to 1, so at a steady step length the smoothed speed settles on that
// length.
constexpr double kSpeedKeep = 0.72;
constexpr double kSpeedTake = 0.28;
constexpr double kSpeedScale = 26;
constexpr double kSpeedLimit = 0.62;
constexpr double kMinRadius = 0.35;
constexpr double kFollow = 0.62;
constexpr double kRadiusFollow = 0.34;
constexpr double kEndTaper = 0.14;
constexpr double kStartTaper = 0.1;
constexpr double kMinTaper = 0.12;

bool knownPressure(double pressure) { return pressure > 0 && pressure != 0.5; }

// Takes the smallest of both ramps and 1, but at least 0.12. In a stroke of 100 points, point 5
// gets 5 / 10 = 0.5 from the start ramp, while points 0 and 99 get the minimum.
double taperAt(std::size_t i, std::size_t count, bool highlighter) {
    if (highlighter) return 1;
    const double n = static_cast<double>(count);
    const double index = static_cast<double>(i);
    const double end = (n - index - 1) / (kEndTaper * n);
    const double start = index / (kStartTaper * n);
    return std::max(std::min({end, start, 1.0}), kMinTaper);
}

// Uses the line from the previous to the next point; at either end the point itself stands in for
// the missing neighbour. Neighbours that coincide give (1, 0) instead of a division by zero. The
// points must not be empty.
std::pair<double, double> directionAt(const std::vector<InkPoint>& points, std::size_t i) {
    const InkPoint& prev = points[i == 0 ? 0 : i - 1];
    const InkPoint& next = points[std::min(i + 1, points.size() - 1)];
    const double dx = next.x - prev.x;
    const double dy = next.y - prev.y;
    const double length = std::hypot(dx, dy);
    if (length < 1e-9) return {1, 0};
    return {dx / length, dy / length};
}

struct Edge {
    double x, y;
};

// Inner edge points serve as control points and each curve ends halfway to the following one, so
// neighbouring curves meet with the same tangent. Two points give a plain straight line. Without a
// new figure, a line links the edge to the path so far.
void appendSmoothed(InkPath& path, const std::vector<Edge>& edge, bool newFigure) {
    if (edge.empty()) return;
    using Op = PathCommand::Op;
    path.push_back({.op = newFigure ? Op::moveTo : Op::lineTo, .x = edge[0].x, .y = edge[0].y});
    for (std::size_t i = 1; i + 1 < edge.size(); ++i) {
        path.push_back({.op = Op::quadTo,
                        .x = (edge[i].x + edge[i + 1].x) / 2,
                        .y = (edge[i].y + edge[i + 1].y) / 2,
                        .cx = edge[i].x,
                        .cy = edge[i].y});
    }
    path.push_back({.op = Op::lineTo, .x = edge.back().x, .y = edge.back().y});
}

void appendDot(InkPath& path, const InkPoint& p, double r) {
    using Op = PathCommand::Op;
    path.push_back({.op = Op::arc, .centreX = p.x, .centreY = p.y, .radius = r, .startAngle = 0,
                    .sweep = std::numbers::pi});
    path.push_back({.op = Op::arc, .centreX = p.x, .centreY = p.y, .radius = r, .startAngle = std::numbers::pi,
                    .sweep = std::numbers::pi});
    path.push_back({.op = Op::close});
}

/// The closed outline of points from..to of a stroke of `count` points, with each point's direction.
template <typename Direction>
void appendOutline(InkPath& path, const std::vector<InkPoint>& points, std::size_t from, std::size_t to,
                   std::size_t count, bool highlighter, Direction direction) {
    // Kept between calls to reuse their memory, one pair per thread; they still hold the previous
    // outline's edges until cleared.
    thread_local std::vector<Edge> left, right;
    left.clear();
    right.clear();
    for (std::size_t i = from; i <= to; ++i) {
        const auto [dx, dy] = direction(i);
        const InkPoint& p = points[i];
        const double r = p.radius * taperAt(i, count, highlighter);
        left.push_back({p.x - dy * r, p.y + dx * r});
        right.push_back({p.x + dy * r, p.y - dx * r});
    }
    // The second edge runs backwards, so the outline goes out along one side and returns along the
    // other instead of crossing over itself.
    std::reverse(right.begin(), right.end());
    appendSmoothed(path, left, true);
    appendSmoothed(path, right, false);
    path.push_back({.op = PathCommand::Op::close});
}

}  // namespace

std::vector<InkSample> samplesOf(const std::vector<double>& flat) {
    std::vector<InkSample> samples;
    samples.reserve(flat.size() / 3);
    for (std::size_t i = 0; i + 2 < flat.size(); i += 3) samples.push_back({flat[i], flat[i + 1], flat[i + 2]});
    return samples;
}

bool GrowingInk::add(const InkSample& sample) {
    if (_previous) {
        const double d = std::hypot(sample.x - _previous->x, sample.y - _previous->y);
        // Leaves before the speed or the previous sample changes, so small movements add up until
        // the pen is 1.1 away from the last kept sample.
        if (d < kMinStep) return false;
        _speed = _speed * kSpeedKeep + d * kSpeedTake;
    }
    // Faster strokes get thinner. Without known pressure the factor falls from 1.38 at rest to
    // 0.38 * 0.76 + 0.62 = 0.9088 once the speed reaches 26 * 0.62 = 16.12.
    const double t = std::clamp(_speed / kSpeedScale, 0.0, kSpeedLimit);
    const double factor = knownPressure(sample.pressure) ? sample.pressure * 0.92 + 0.42 : (1 - t) * 0.76 + 0.62;
    const double r = std::max(_width / 2 * factor, kMinRadius);
    if (_points.empty()) {
        _points.push_back({sample.x, sample.y, r});
        _bounds = {sample.x - r, sample.y - r, sample.x + r, sample.y + r};
    } else {
        const InkPoint last = _points.back();
        // Each point goes only part of the way to its target: from x 0 towards a sample at 10 it
        // lands on 6.2, and a radius of 3 aiming for 4 becomes 3.34.
        _points.push_back({last.x + (sample.x - last.x) * kFollow, last.y + (sample.y - last.y) * kFollow,
                           last.radius + (r - last.radius) * kRadiusFollow});
        // The point before this one now has both its neighbours.
        _directions.push_back(directionAt(_points, _points.size() - 2));
        const InkPoint& p = _points.back();
        _bounds.left = std::min(_bounds.left, p.x - p.radius);
        _bounds.top = std::min(_bounds.top, p.y - p.radius);
        _bounds.right = std::max(_bounds.right, p.x + p.radius);
        _bounds.bottom = std::max(_bounds.bottom, p.y + p.radius);
    }
    // Keeps the raw sample, not the smoothed point, so the next step length measures pen movement
    // without the smoothing lag.
    _previous = sample;
    return true;
}

double GrowingInk::taper(std::size_t i, bool highlighter) const { return taperAt(i, _points.size(), highlighter); }

std::size_t GrowingInk::settledFrom() const {
    // The start taper reaches 1 at a tenth of the stroke, and that place moves on as the stroke grows.
    const std::size_t n = _points.size();
    // For 25 points the search begins at 3, already at full radius. If no point qualifies, as in a
    // stroke of two, the result is the point count.
    std::size_t i = static_cast<std::size_t>(std::ceil(kStartTaper * static_cast<double>(n)));
    while (i < n && taperAt(i, n, false) < 1) ++i;
    return i;
}

std::size_t GrowingInk::settledUntil() const {
    // The last point's direction waits for its next point; the end taper only lets go as the stroke grows.
    const std::size_t n = _points.size();
    if (n < 2) return 0;
    // Walks back from the last point: with 25 points the end taper spans 3.5 places, so point 20
    // is the last at full radius and the result is 21. Short strokes can give a result below
    // settledFrom, which means an empty range.
    std::size_t i = n - 1;
    while (i > 0 && taperAt(i - 1, n, false) < 1) --i;
    return i;
}

void GrowingInk::outline(std::size_t from, std::size_t to, bool highlighter, InkPath& out) const {
    // A range of one point or one reaching past the end appends nothing.
    if (to >= _points.size() || from >= to) return;
    appendOutline(out, _points, from, to, _points.size(), highlighter, [this](std::size_t i) {
        // The last point has no stored direction yet, so it is worked out from the points on each
        // call.
        return i < _directions.size() ? _directions[i] : directionAt(_points, i);
    });
}

std::vector<InkPoint> processInkSamples(const std::vector<InkSample>& samples, double width) {
    GrowingInk ink(width);
    for (const InkSample& sample : samples) ink.add(sample);
    return ink.points();
}

InkPath inkOutline(const std::vector<InkPoint>& points, bool highlighter) {
    InkPath path;
    if (points.empty()) return path;
    if (points.size() == 1) {
        // A lone point sits at both ends of the taper: a pen dot of radius 3 is drawn at 0.36, a
        // highlighter dot at 3.
        appendDot(path, points[0], points[0].radius * taperAt(0, 1, highlighter));
        return path;
    }
    appendOutline(path, points, 0, points.size() - 1, points.size(), highlighter,
                  [&points](std::size_t i) { return directionAt(points, i); });
    return path;
}

InkRect livePreviewBounds(const std::vector<InkPoint>& points, double offsetX, double offsetY, double scale) {
    if (points.empty()) return {};
    // Starts from the first point, as a zero rectangle would wrongly take in the origin. The shift
    // applies to positions only: x 10 with radius 2, scale 2 and offset 5 spans 21 to 29.
    InkRect r{points[0].x * scale + offsetX - points[0].radius * scale,
              points[0].y * scale + offsetY - points[0].radius * scale,
              points[0].x * scale + offsetX + points[0].radius * scale,
              points[0].y * scale + offsetY + points[0].radius * scale};
    for (const InkPoint& p : points) {
        r.left = std::min(r.left, p.x * scale + offsetX - p.radius * scale);
        r.right = std::max(r.right, p.x * scale + offsetX + p.radius * scale);
        r.top = std::min(r.top, p.y * scale + offsetY - p.radius * scale);
        r.bottom = std::max(r.bottom, p.y * scale + offsetY + p.radius * scale);
    }
    return r;
}

bool strokeHit(const std::vector<InkPoint>& points, double x, double y) {
    if (points.empty()) return false;
    if (points.size() == 1) return std::hypot(points[0].x - x, points[0].y - y) <= points[0].radius;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const InkPoint& a = points[i];
        const InkPoint& b = points[i + 1];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double lengthSquared = dx * dx + dy * dy;
        // The nearest place on the segment, from 0 at a to 1 at b; coinciding ends use a. Between
        // (0, 0) with radius 1 and (10, 0) with radius 3, the position (5, 2) gives 0.5, a radius
        // of 2 and so a hit.
        const double t =
            lengthSquared < 1e-9 ? 0 : std::clamp(((x - a.x) * dx + (y - a.y) * dy) / lengthSquared, 0.0, 1.0);
        const double radius = a.radius + (b.radius - a.radius) * t;
        if (std::hypot(a.x + dx * t - x, a.y + dy * t - y) <= radius) return true;
    }
    return false;
}

int inkColourRgb(std::string_view colour) {
    static constexpr std::pair<std::string_view, int> palette[] = {
        {"violet", 0x7256D7}, {"cyan", 0x1698AA}, {"emerald", 0x299369}, {"amber", 0xD78C1E},
        {"rose", 0xD75972},   {"blue", 0x427FD0}, {"slate", 0x72777F}};
    for (const auto& [name, rgb] : palette) {
        if (name == colour) return rgb;
    }
    return -1;
}

double inkOpacity(bool highlighter) { return highlighter ? 0.38 : 1.0; }

}  // namespace oskel
