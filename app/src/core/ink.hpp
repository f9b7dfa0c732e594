#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace oskel {

/// One raw pen sample; a pressure of exactly 0.5, or 0 and below, means no known pressure.
struct InkSample {
    double x = 0;
    double y = 0;
    double pressure = 0;
};

/// A smoothed point with half the drawn width before tapering.
struct InkPoint {
    double x = 0;
    double y = 0;
    double radius = 0;
};

/// One command of a filled path, painted later by the interface.
struct PathCommand {
    enum class Op { moveTo, lineTo, quadTo, arc, close };
    Op op = Op::close;
    /// End point (moveTo, lineTo, quadTo).
    double x = 0, y = 0;
    /// Control point (quadTo).
    double cx = 0, cy = 0;
    /// Circle centre and radius, start angle and sweep in radians (arc).
    double centreX = 0, centreY = 0, radius = 0, startAngle = 0, sweep = 0;

    bool operator==(const PathCommand&) const = default;
};

using InkPath = std::vector<PathCommand>;

struct InkRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const InkRect&) const = default;
};

/// Splits flat triples (x, y, pressure) into samples; a trailing incomplete triple is ignored.
std::vector<InkSample> samplesOf(const std::vector<double>& flat);
/// Smooths raw samples into points with radii for a stroke of the given width.
std::vector<InkPoint> processInkSamples(const std::vector<InkSample>& samples, double width);
/// The closed outline of processed points; a highlighter keeps its full width to the ends.
InkPath inkOutline(const std::vector<InkPoint>& points, bool highlighter);
/// A stroke that grows one sample at a time, as a pen draws it. Only what a new sample changes is worked
/// out again: its points equal `processInkSamples` of every sample so far, and the outline of all its
/// points equals `inkOutline` of them.
class GrowingInk {
public:
    explicit GrowingInk(double width = 6) : _width(width) {}
    /// Adds a sample; answers whether it gave a point (a sample too close to the last kept one gives none).
    bool add(const InkSample& sample);
    const std::vector<InkPoint>& points() const { return _points; }
    double width() const { return _width; }
    /// The radius factor of point `i` in the stroke as long as it is now: 1 in the untapered middle.
    double taper(std::size_t i, bool highlighter) const;
    /// Points from `settledFrom` to `settledUntil` (exclusive) are at full radius with both neighbours known:
    /// their outline stays the same at every later length while they remain in that range, which only ever
    /// moves on towards the end.
    std::size_t settledFrom() const;
    std::size_t settledUntil() const;
    /// Appends the closed outline of points `from` to `to` (both included, `from` < `to`), tapered as in the
    /// whole stroke; from the first point to the last it is `inkOutline` of the points.
    void outline(std::size_t from, std::size_t to, bool highlighter, InkPath& out) const;
    /// The untapered area of the points, in board units; empty for no points.
    InkRect bounds() const { return _bounds; }

private:
    double _width;
    double _speed = 0;
    std::optional<InkSample> _previous;
    std::vector<InkPoint> _points;
    /// The unit direction at each point whose next point is known.
    std::vector<std::pair<double, double>> _directions;
    InkRect _bounds;
};

/// Area the points cover after scaling and shifting by the view transform (untapered radii).
InkRect livePreviewBounds(const std::vector<InkPoint>& points, double offsetX, double offsetY, double scale);
/// Whether the position lies on the stroke (untapered radii).
bool strokeHit(const std::vector<InkPoint>& points, double x, double y);

/// Opaque RGB of a palette colour for ink, or none (-1) for a name outside the palette.
int inkColourRgb(std::string_view colour);
/// Fill opacity of a stroke: 0.38 for a highlighter, else 1.
double inkOpacity(bool highlighter);

}  // namespace oskel
