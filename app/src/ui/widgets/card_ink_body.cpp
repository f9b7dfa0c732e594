/*
 * Paints an ink card's strokes, or a faint squiggle when it has none. Each stroke's points go
 * through processInkSamples and inkOutline, and the commands that come back are rebuilt as one
 * path and filled.
 */
#include "ui/widgets/oskel_card_view.hpp"

#include <QPainterPath>

#include <cmath>

#include "core/ink.hpp"
#include "ui/widgets/card_parts.hpp"

namespace oskel {

using namespace card_parts;

void CardPainter::paintInkBody(QPainter& p, const OskelCard& card, QRectF, QColor color, const CardPaintState&) const {
    const double W = card->w, H = card->h;
    if (card->strokes.empty()) {
        QPainterPath path;
        // The squiggle scales with the card, except that its ends stay 10 units from the sides.
        path.moveTo(10, 0.65 * H);
        path.quadTo(0.35 * W, 0.15 * H, 0.58 * W, 0.58 * H);
        path.quadTo(0.78 * W, 0.85 * H, W - 10, 0.3 * H);
        p.setPen(QPen(withOpacity(color, 0.2), 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        return;
    }
    // The path is the stroke's outline, so a pen would thicken it.
    p.setPen(Qt::NoPen);
    for (const InkStroke& stroke : card->strokes) {
        const std::vector<InkPoint> points = processInkSamples(samplesOf(stroke.points), stroke.size);
        if (points.empty()) continue;
        QPainterPath path;
        for (const PathCommand& c : inkOutline(points, stroke.highlighter)) {
            switch (c.op) {
                case PathCommand::Op::moveTo: path.moveTo(c.x, c.y); break;
                case PathCommand::Op::lineTo: path.lineTo(c.x, c.y); break;
                case PathCommand::Op::quadTo: path.quadTo(c.cx, c.cy, c.x, c.y); break;
                case PathCommand::Op::arc: {
                    const QRectF circle(c.centreX - c.radius, c.centreY - c.radius, 2 * c.radius, 2 * c.radius);
                    // The commands hold radians with y pointing down; Qt wants degrees,
                    // counter-clockwise positive. A sweep of pi / 2 becomes -90.
                    path.arcTo(circle, -c.startAngle * 180 / M_PI, -c.sweep * 180 / M_PI);
                    break;
                }
                case PathCommand::Op::close: path.closeSubpath(); break;
            }
        }
        const int rgb = inkColourRgb(stroke.color);
        // A negative result means no colour of the stroke's own, so the card's is used.
        const QColor fill = rgb < 0 ? color : QColor::fromRgb(static_cast<QRgb>(rgb));
        p.setBrush(withOpacity(fill, inkOpacity(stroke.highlighter)));
        p.drawPath(path);
    }
}

}  // namespace oskel
