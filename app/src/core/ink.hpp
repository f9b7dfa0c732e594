#pragma once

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
/// Area the points cover after scaling and shifting by the view transform (untapered radii).
InkRect livePreviewBounds(const std::vector<InkPoint>& points, double offsetX, double offsetY, double scale);
/// Whether the position lies on the stroke (untapered radii).
bool strokeHit(const std::vector<InkPoint>& points, double x, double y);

/// Opaque RGB of a palette colour for ink, or none (-1) for a name outside the palette.
int inkColourRgb(std::string_view colour);
/// Fill opacity of a stroke: 0.38 for a highlighter, else 1.
double inkOpacity(bool highlighter);

}  // namespace oskel
