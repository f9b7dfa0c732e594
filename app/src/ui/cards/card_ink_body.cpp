/*
 * Paints an ink card's strokes as filled outlines, in the card's own units and in stored order, so
 * later strokes cover earlier ones. A card without strokes gets a faint wave instead, scaled to
 * its size.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QPainterPath>

#include "core/ink.hpp"
#include "ui/cards/card_parts.hpp"
#include "ui/cards/ink_painter_path.hpp"

namespace oskel {

using namespace card_parts;

void CardPainter::paintInkBody(QPainter& p, const OskelCard& card, QRectF, QColor color, const CardPaintState&) const {
    const double W = card->w, H = card->h;
    if (card->strokes.empty()) {
        QPainterPath path;
        path.moveTo(10, 0.65 * H);
        path.quadTo(0.35 * W, 0.15 * H, 0.58 * W, 0.58 * H);
        path.quadTo(0.78 * W, 0.85 * H, W - 10, 0.3 * H);
        p.setPen(QPen(withOpacity(color, 0.2), 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        return;
    }
    // Each stroke is a closed outline that already has its thickness, so a pen would widen it.
    p.setPen(Qt::NoPen);
    for (const InkStroke& stroke : card->strokes) {
        const std::vector<InkPoint> points = processInkSamples(samplesOf(stroke.points), stroke.size);
        if (points.empty()) continue;
        const QPainterPath path = inkPainterPath(inkOutline(points, stroke.highlighter));
        const int rgb = inkColourRgb(stroke.color);
        // A negative value means no colour of its own, and the stroke takes the colour passed in.
        const QColor fill = rgb < 0 ? color : QColor::fromRgb(static_cast<QRgb>(rgb));
        p.setBrush(withOpacity(fill, inkOpacity(stroke.highlighter)));
        p.drawPath(path);
    }
}

}  // namespace oskel
