/*
 * Paints a media card's area: a rounded, tinted panel with the media icon in its middle and, while
 * the card has no blobId, a plus badge on the icon's corner.
 */
#include "ui/widgets/oskel_card_view.hpp"

#include <QPainterPath>

#include "ui/widgets/card_parts.hpp"

namespace oskel {

using namespace card_parts;

namespace {

// For an icon at (0, 0) of 40 by 40 the centre is (34, 34).
QPointF mediaPlusCentre(QRectF icon) { return icon.bottomRight() - QPointF(6, 6); }

}  // namespace

void CardPainter::paintMediaBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    QPainterPath clip;
    clip.addRoundedRect(area, 13, 13);
    p.save();
    p.setClipPath(clip, Qt::IntersectClip);
    p.fillRect(area, withOpacity(color, card->blobId ? 0.08 : 0.1));
    const QRectF icon(area.center() - QPointF(20, 20), QSizeF(40, 40));
    paintIcon(p, CardKind::media, icon, color);
    if (!card->blobId) {
        // A picture still to be added: a plus sign at the picture's lower right.
        const QPointF plus = mediaPlusCentre(icon);
        p.setPen(Qt::NoPen);
        // The disc in the surface colour covers the icon's lines, so that the plus stays readable.
        p.setBrush(theme.surface);
        p.drawEllipse(plus, 7.5, 7.5);
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(plus - QPointF(4, 0), plus + QPointF(4, 0));
        p.drawLine(plus - QPointF(0, 4), plus + QPointF(0, 4));
    }
    p.restore();
}

}  // namespace oskel
