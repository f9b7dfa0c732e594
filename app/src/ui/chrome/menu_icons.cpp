/*
 * Paints a small icon for a name with vector shapes on a transparent pixmap. The name is checked
 * against the accepted ones first, then a chain of branches draws it in 24 by 24 grid coordinates,
 * which one painter scale maps to the requested size. The branches start from a shared pen and an
 * empty brush, and a branch may change the painter freely, since it lives for one call.
 */
#include "ui/chrome/menu_icons.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/chrome/card_source.hpp"

namespace oskel {

QPixmap menuIcon(const QString& name, QColor color, int size) {
    // This list and the branches below must agree: a name listed without a branch would give a
    // blank pixmap that is not null, and a branch whose name is not listed would not be reached.
    static const QStringList known = {"search",   "dark-mode", "auto-fix", "unfold-less", "square",      "settings",
                                      "info",     "account",   "group-add", "download",   "upload",      "logout",
                                      "layers-clear", "tree",  "undo",      "redo",       "focus",       "cloud"};
    const bool figure = name.startsWith(QLatin1String("figure:"));
    // The null pixmap is a signal to the caller: the menu rows then show the icon's text instead.
    if ((!known.contains(name) && !figure) || size <= 0) return {};
    // Two device pixels per logical one: size 19 gives a 38 by 38 pixel image that still lays out
    // as 19 by 19.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid.
    p.scale(size / 24.0, size / 24.0);
    // The width is in grid units and scales with the drawing: at size 19 the stroke is 2 * 19 /
    // 24, about 1.6 logical pixels.
    const QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (figure) {
        // The number follows the seven characters of the prefix; text that is not a number
        // converts to 0 and so asks for the figure numbered 0.
        paintFigure(p, static_cast<Figure>(name.mid(7).toInt()), QRectF(2, 2, 20, 20), color);
    } else if (name == QLatin1String("search")) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    } else if (name == QLatin1String("dark-mode")) {
        QPainterPath moon;
        moon.addEllipse(QPointF(12, 12), 8, 8);
        QPainterPath bite;
        bite.addEllipse(QPointF(16, 8), 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Cutting the circle at the upper right out of the larger one leaves a crescent, filled
        // without an outline.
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
            // Points come in pairs 22.5 degrees apart: 0 and 1 lie at radius 9, 2 and 3 at 6.5, 4
            // and 5 at 9 again, so the 16 points make four flat teeth.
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
        // A point takes the pen's width and round cap, which makes it the dot of the "i".
        p.drawPoint(QPointF(12, 7.5));
    } else if (name == QLatin1String("account")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 10), 3, 3);
        // Arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock: this
        // runs from 30 to 150 degrees, the top of the ellipse.
        p.drawArc(QRectF(6.5, 14, 11, 8), 30 * 16, 120 * 16);
    } else if (name == QLatin1String("group-add")) {
        p.drawEllipse(QPointF(9, 9), 3, 3);
        p.drawArc(QRectF(3, 14, 12, 10), 0, 180 * 16);
        p.drawLine(QPointF(19, 7), QPointF(19, 13));
        p.drawLine(QPointF(16, 10), QPointF(22, 10));
    } else if (name == QLatin1String("download") || name == QLatin1String("upload")) {
        const bool down = name == QLatin1String("download");
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        if (down) p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(12, 15), QPointF(16, 11)}));
        else p.drawPolyline(QPolygonF({QPointF(8, 8), QPointF(12, 4), QPointF(16, 8)}));
        p.drawLine(QPointF(5, 19), QPointF(19, 19));
    } else if (name == QLatin1String("logout")) {
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(5, 4), QPointF(5, 20), QPointF(11, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
    } else if (name == QLatin1String("layers-clear")) {
        p.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(20, 10), QPointF(12, 16), QPointF(4, 10)}));
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
    } else if (name == QLatin1String("tree")) {
        p.drawRect(QRectF(4, 4, 6, 5));
        p.drawRect(QRectF(14, 10, 6, 5));
        p.drawRect(QRectF(14, 16, 6, 5));
        p.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(7, 18.5), QPointF(14, 18.5)}));
        p.drawLine(QPointF(7, 12.5), QPointF(14, 12.5));
    } else if (name == QLatin1String("undo") || name == QLatin1String("redo")) {
        if (name == QLatin1String("redo")) {
            // Mirrors the grid, x becoming 24 - x: the arrow's tip at x = 5 lands at 19, and the
            // undo drawing below serves for both.
            p.translate(24, 0);
            p.scale(-1, 1);
        }
        // The negative span runs clockwise from the top, down the right side and 20 degrees past
        // the bottom.
        p.drawArc(QRectF(6, 7, 14, 12), 90 * 16, -200 * 16);
        p.drawPolyline(QPolygonF({QPointF(9, 4), QPointF(5, 7.5), QPointF(9, 11)}));
    } else if (name == QLatin1String("focus")) {
        for (const QPointF c : {QPointF(4, 4), QPointF(20, 4), QPointF(4, 20), QPointF(20, 20)}) {
            // The offsets point inwards: the corner (20, 4) gets -4 and 4, a bracket from (16, 4)
            // through the corner to (20, 8).
            const double dx = c.x() < 12 ? 4 : -4, dy = c.y() < 12 ? 4 : -4;
            p.drawPolyline(QPolygonF({c + QPointF(dx, 0), c, c + QPointF(0, dy)}));
        }
        p.drawEllipse(QPointF(12, 12), 3, 3);
    } else if (name == QLatin1String("cloud")) {
        QPainterPath cloud;
        cloud.addEllipse(QRectF(4, 10, 8, 8));
        cloud.addEllipse(QRectF(8, 6, 9, 9));
        cloud.addEllipse(QRectF(12, 10, 8, 8));
        // Merging the overlapping ellipses leaves one outline; stroked as they are, their inner
        // edges would show.
        p.drawPath(cloud.simplified());
    }
    return pixmap;
}

}  // namespace oskel
