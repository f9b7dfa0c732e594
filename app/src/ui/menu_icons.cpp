/*
 * Paints small line icons at run time in the colour asked for. Each call makes a new pixmap with a
 * transparent background, sets up a shared pen and grid, and lets the name pick the shapes.
 */
#include "ui/menu_icons.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace oskel {

QPixmap menuIcon(const QString& name, QColor color, int size) {
    // Must match the branches below: a name listed here without a branch gives a blank pixmap, and
    // a branch whose name is not listed is never reached.
    static const QStringList known = {"search", "dark-mode", "auto-fix", "unfold-less", "square", "settings", "info"};
    if (!known.contains(name) || size <= 0) return {};
    // Twice the pixels at a ratio of 2 keeps the icon sharp on dense screens: size 24 makes 48 by
    // 48 pixels that still count as 24 by 24 when drawn.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid.
    p.scale(size / 24.0, size / 24.0);
    const QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("search")) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    } else if (name == QLatin1String("dark-mode")) {
        QPainterPath moon;
        moon.addEllipse(QPointF(12, 12), 8, 8);
        QPainterPath bite;
        bite.addEllipse(QPointF(16, 8), 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Cutting the second, shifted circle out of the first leaves the crescent; it is filled
        // without a pen, so the cut edge stays sharp.
        p.drawPath(moon.subtracted(bite));
    } else if (name == QLatin1String("auto-fix")) {
        p.drawLine(QPointF(4, 20), QPointF(15, 9));
        p.drawLine(QPointF(17, 3), QPointF(17, 7));
        p.drawLine(QPointF(15, 5), QPointF(19, 5));
        p.drawLine(QPointF(20, 11), QPointF(20, 14));
        p.drawLine(QPointF(18.5, 12.5), QPointF(21.5, 12.5));
    } else if (name == QLatin1String("unfold-less")) {
        p.drawPolyline(QPolygonF({QPointF(7, 4), QPointF(12, 9), QPointF(17, 4)}));
        p.drawPolyline(QPolygonF({QPointF(7, 20), QPointF(12, 15), QPointF(17, 20)}));
    } else if (name == QLatin1String("square")) {
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
    } else if (name == QLatin1String("settings")) {
        QPainterPath gear;
        for (int i = 0; i < 16; ++i) {
            const double angle = i * M_PI / 8;
            // Points come 22.5 degrees apart and change radius in pairs: 0 and 1 lie at 9, 2 and 3
            // at 6.5, 4 and 5 at 9 again. The 16 points make four teeth.
            const double r = (i / 2) % 2 == 0 ? 9 : 6.5;
            const QPointF point(12 + std::cos(angle) * r, 12 + std::sin(angle) * r);
            if (i == 0) gear.moveTo(point);
            else gear.lineTo(point);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
    } else if (name == QLatin1String("info")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        // The pen's round cap turns this single point into a dot 2 units wide.
        p.drawPoint(QPointF(12, 7.5));
    }
    return pixmap;
}

}  // namespace oskel
