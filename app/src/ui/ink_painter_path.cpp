/*
 * Translates an ink outline, command by command and in order, into a Qt path.
 */
#include "ui/ink_painter_path.hpp"

#include <numbers>

namespace oskel {

QPainterPath inkPainterPath(const InkPath& outline) {
    QPainterPath path;
    for (const PathCommand& c : outline) {
        switch (c.op) {
            case PathCommand::Op::moveTo: path.moveTo(c.x, c.y); break;
            case PathCommand::Op::lineTo: path.lineTo(c.x, c.y); break;
            case PathCommand::Op::quadTo: path.quadTo(c.cx, c.cy, c.x, c.y); break;
            case PathCommand::Op::arc: {
                const QRectF circle(c.centreX - c.radius, c.centreY - c.radius, 2 * c.radius, 2 * c.radius);
                // Qt wants degrees and counts them counter-clockwise, so radians are converted and
                // both signs turned: a sweep of pi/2 becomes -90. arcTo also joins the current
                // point to the arc's start.
                path.arcTo(circle, -c.startAngle * 180 / std::numbers::pi, -c.sweep * 180 / std::numbers::pi);
                break;
            }
            case PathCommand::Op::close: path.closeSubpath(); break;
        }
    }
    return path;
}

}  // namespace oskel
