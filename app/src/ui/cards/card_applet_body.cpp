/*
 * Measures and paints the applet card's body: a turning star above the title and a caption,
 * centred as one block. appletHeight and paintAppletBody add up the same 40 for the star, 10 for
 * the gap and two text lines, so a change to one needs the other.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

// Grows evenly from 0 towards 360 degrees, 90 after a quarter of the time. Outside the turn it is
// 0, which looks the same as 360, so the star ends without a jump.
double appletTurnAt(std::int64_t elapsed) {
    if (elapsed <= 0 || elapsed >= kAppletTurnMs) return 0;
    return 360.0 * static_cast<double>(elapsed) / static_cast<double>(kAppletTurnMs);
}

double CardPainter::appletHeight() const {
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    return insets + 40 + 10 + QFontMetricsF(_title).height() + QFontMetricsF(_small).height();
}

void CardPainter::paintAppletBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    const double titleHeight = QFontMetricsF(_title).height();
    const double smallHeight = QFontMetricsF(_small).height();
    double y = area.center().y() - (40 + 10 + titleHeight + smallHeight) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath star;
    const QPointF c(area.center().x(), y + 20);
    for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        // Radii alternate every 45 degrees from the top, giving four points of 18 with notches at
        // 5.
        const double r = i % 2 == 0 ? 18 : 5;
        const QPointF point = c + QPointF(std::sin(angle) * r, -std::cos(angle) * r);
        if (i == 0) star.moveTo(point);
        else star.lineTo(point);
    }
    star.closeSubpath();
    p.save();
    // Rotates about the star's centre; the restore keeps the text below upright.
    p.translate(c);
    p.rotate(state.turn);
    p.translate(-c);
    p.drawPath(star);
    p.restore();
    y += 50;
    p.setPen(color);
    drawElided(p, qs(card->title), _title, QRectF(area.left(), y, area.width(), titleHeight), Qt::AlignHCenter);
    p.setPen(theme.hint);
    drawText(p, QRectF(area.left(), y + titleHeight, area.width(), smallHeight), Qt::AlignCenter,
                QStringLiteral("Animated preview"), _small);
}

}  // namespace oskel
