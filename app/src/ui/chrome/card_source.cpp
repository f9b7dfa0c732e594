/*
 * Offers a fixed list of eight card entries in two ways: a dock control, shown as a band or as a
 * "+" that unfolds, and an overlay that fans the entries in an arc about a point. Lookups turn an
 * entry, a card kind or a mark key into a label or a figure, and paintFigure strokes that figure.
 * fitTo builds the dock's first content; later changes of form discard it and build anew, while
 * _expanded, _open and _turn carry the state across. Choices leave through callbacks, or through
 * finish in the overlay, and the dock's owner decides between band and "+".
 */
#include "ui/chrome/card_source.hpp"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/chrome/chrome_panel.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/emoji_font.hpp"

namespace oskel {

// The order matters: it is the band's order from left to right and the order of the radial arms.
// RadialCardSource::arm also uses an entry's numeric value as a position in its arms, so the
// enumerators must be numbered in this same order. The count of eight is written out again in
// fanned and buildBand.
const std::array<CardSourceEntry, 8>& cardSourceEntries() {
    static const std::array<CardSourceEntry, 8> entries = {
        CardSourceEntry::note,   CardSourceEntry::task,    CardSourceEntry::container, CardSourceEntry::board,
        CardSourceEntry::sketch, CardSourceEntry::diagram, CardSourceEntry::media,     CardSourceEntry::contact};
    return entries;
}

// The diagram entry has no card kind and gives an empty optional, so a caller must test the result
// before reading it.
std::optional<CardKind> entryKind(CardSourceEntry entry) {
    switch (entry) {
        case CardSourceEntry::note: return CardKind::note;
        case CardSourceEntry::task: return CardKind::task;
        case CardSourceEntry::container: return CardKind::frame;
        case CardSourceEntry::board: return CardKind::board;
        case CardSourceEntry::sketch: return CardKind::ink;
        case CardSourceEntry::diagram: return std::nullopt;
        case CardSourceEntry::media: return CardKind::media;
        case CardSourceEntry::contact: return CardKind::contact;
    }
    // Reached only by a value that none of the cases names. Leaving out a default label lets the
    // compiler warn when a new enumerator has no case.
    return std::nullopt;
}

QString entryLabel(CardSourceEntry entry) {
    switch (entry) {
        case CardSourceEntry::note: return QStringLiteral("Note");
        case CardSourceEntry::task: return QStringLiteral("Task");
        case CardSourceEntry::container: return QStringLiteral("Container");
        case CardSourceEntry::board: return QStringLiteral("Board");
        case CardSourceEntry::sketch: return QStringLiteral("Sketch");
        case CardSourceEntry::diagram: return QStringLiteral("Diagram");
        case CardSourceEntry::media: return QStringLiteral("Media");
        case CardSourceEntry::contact: return QStringLiteral("Contact");
    }
    return {};
}

// The notes figure doubles as the fallback for a value that no case names.
Figure kindIcon(CardKind kind) {
    switch (kind) {
        case CardKind::note: return Figure::notes;
        case CardKind::task: return Figure::checklist;
        case CardKind::frame: return Figure::cropSquare;
        case CardKind::media: return Figure::image;
        case CardKind::ink: return Figure::gesture;
        case CardKind::board: return Figure::spaceDashboard;
        case CardKind::shape: return Figure::category;
        case CardKind::contact: return Figure::personOutline;
        case CardKind::applet: return Figure::autoAwesomeMotion;
    }
    return Figure::notes;
}

// Sketch shows the pen figure instead of the gesture its ink kind would give. Diagram has to
// return before the last line, because entryKind is empty for it and must not be dereferenced.
Figure entryIcon(CardSourceEntry entry) {
    if (entry == CardSourceEntry::sketch) return Figure::draw;
    if (entry == CardSourceEntry::diagram) return Figure::accountTree;
    return kindIcon(*entryKind(entry));
}

namespace {

struct MarkInfo {
    const char* key;
    const char* label;
    Figure figure;
};

// The table is constant and lives for the whole run, so the pointers that markInfo hands out into
// it stay valid.
constexpr MarkInfo kMarks[] = {
    {"question", "Question", Figure::helpOutline}, {"alert", "Important", Figure::priorityHigh},
    {"star", "Starred", Figure::star},             {"check", "Done", Figure::check},
    {"flag", "Flagged", Figure::flag},             {"idea", "Idea", Figure::lightbulbOutline},
    {"clock", "Waiting", Figure::schedule},
};

// Compares the whole key, case included, and returns null for a key that is not in the table. Both
// callers turn that null into a fallback.
const MarkInfo* markInfo(const std::string& key) {
    for (const MarkInfo& mark : kMarks)
        if (key == mark.key) return &mark;
    return nullptr;
}

}  // namespace

// An unknown key serves as its own label, so "foo" reads "foo" and is not left blank.
QString markLabel(const std::string& key) {
    const MarkInfo* mark = markInfo(key);
    return mark ? QString::fromUtf8(mark->label) : QString::fromStdString(key);
}

Figure markIconData(const std::string& key) {
    const MarkInfo* mark = markInfo(key);
    return mark ? mark->figure : Figure::filledCircle;
}

// Draws a figure as strokes in `color`, centred in `box`. Painter state is saved first and
// restored at the end, so cases may change pen and brush freely, but each must leave the switch by
// break, since an early return would skip the restore.
void paintFigure(QPainter& p, Figure figure, QRectF box, QColor color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    // The drawing square is 80% of the box's shorter side, which leaves room for the stroke width.
    // A 21 by 21 box gives a square of 16.8 with a margin of 2.1 on each side.
    const QRectF r(box.center().x() - s * 0.4, box.center().y() - s * 0.4, s * 0.8, s * 0.8);
    // The stroke grows with the figure but never falls below 1.2: a side of 21 gives 1.75, while a
    // side of 10 would give 0.83 and is raised to 1.2.
    p.setPen(QPen(color, std::max(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Maps unit coordinates to the drawing square, with (0, 0) at its top left and (1, 1) at its
    // bottom right, so the cases below do not depend on the size.
    auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    switch (figure) {
        case Figure::notes:
            // Four lines at heights 0.15, 0.38, 0.61 and 0.84; the last stops at 0.55 like the end
            // of a paragraph.
            for (int i = 0; i < 4; ++i) p.drawLine(at(0.05, 0.15 + 0.23 * i), at(i == 3 ? 0.55 : 0.95, 0.15 + 0.23 * i));
            break;
        case Figure::checklist:
            for (int i = 0; i < 2; ++i) {
                const double y = 0.25 + 0.5 * i;
                p.drawPolyline(QPolygonF({at(0.02, y), at(0.12, y + 0.1), at(0.3, y - 0.12)}));
                p.drawLine(at(0.45, y), at(0.98, y));
            }
            break;
        case Figure::cropSquare: p.drawRoundedRect(QRectF(at(0.1, 0.1), at(0.9, 0.9)), s * 0.06, s * 0.06); break;
        case Figure::spaceDashboard:
            p.drawRoundedRect(QRectF(at(0.05, 0.05), at(0.45, 0.95)), 1.5, 1.5);
            p.drawRoundedRect(QRectF(at(0.55, 0.05), at(0.95, 0.45)), 1.5, 1.5);
            p.drawRoundedRect(QRectF(at(0.55, 0.55), at(0.95, 0.95)), 1.5, 1.5);
            break;
        case Figure::draw:
        case Figure::pen: {
            QPolygonF pen({at(0.1, 0.9), at(0.15, 0.68), at(0.72, 0.1), at(0.9, 0.28), at(0.33, 0.85)});
            // drawPolyline does not join the last point to the first, so the first point is added
            // again to close the outline.
            pen << pen.front();
            p.drawPolyline(pen);
            if (figure == Figure::draw) p.drawLine(at(0.5, 0.95), at(0.95, 0.95));
            break;
        }
        case Figure::accountTree:
            p.drawRect(QRectF(at(0.0, 0.05), at(0.3, 0.3)));
            p.drawRect(QRectF(at(0.7, 0.05), at(1.0, 0.3)));
            p.drawRect(QRectF(at(0.7, 0.7), at(1.0, 0.95)));
            p.drawPolyline(QPolygonF({at(0.3, 0.18), at(0.7, 0.18)}));
            p.drawPolyline(QPolygonF({at(0.5, 0.18), at(0.5, 0.82), at(0.7, 0.82)}));
            break;
        case Figure::image:
            p.drawRoundedRect(QRectF(at(0.05, 0.1), at(0.95, 0.9)), 2, 2);
            p.drawPolyline(QPolygonF({at(0.15, 0.75), at(0.4, 0.45), at(0.6, 0.65), at(0.72, 0.55), at(0.85, 0.75)}));
            p.drawEllipse(at(0.7, 0.3), s * 0.05, s * 0.05);
            break;
        case Figure::personOutline:
            p.drawEllipse(QRectF(at(0.32, 0.05), at(0.68, 0.42)));
            // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this
            // is the upper half of the ellipse. The rectangle reaches down to 1.35, but the
            // visible arc ends at its middle, 0.95.
            p.drawArc(QRectF(at(0.1, 0.55), at(0.9, 1.35)), 0, 180 * 16);
            break;
        case Figure::gesture: {
            QPainterPath path(at(0.05, 0.7));
            path.cubicTo(at(0.3, 0.0), at(0.5, 1.0), at(0.95, 0.3));
            p.drawPath(path);
            break;
        }
        case Figure::category:
            p.drawEllipse(QRectF(at(0.0, 0.0), at(0.45, 0.45)));
            p.drawRect(QRectF(at(0.55, 0.55), at(1.0, 1.0)));
            p.drawPolyline(QPolygonF({at(0.55, 0.45), at(0.78, 0.0), at(1.0, 0.45), at(0.55, 0.45)}));
            break;
        case Figure::autoAwesomeMotion:
            p.drawRoundedRect(QRectF(at(0.3, 0.3), at(1.0, 1.0)), 2, 2);
            p.drawPolyline(QPolygonF({at(0.15, 0.85), at(0.15, 0.15), at(0.85, 0.15)}));
            break;
        case Figure::helpOutline: {
            p.drawEllipse(r);
            QPainterPath hook(at(0.35, 0.38));
            hook.cubicTo(at(0.35, 0.15), at(0.68, 0.15), at(0.65, 0.38));
            hook.quadTo(at(0.5, 0.5), at(0.5, 0.62));
            p.drawPath(hook);
            // The pen's round cap turns this single point into a dot as wide as the stroke.
            p.drawPoint(at(0.5, 0.78));
            break;
        }
        case Figure::priorityHigh:
            p.drawLine(at(0.5, 0.05), at(0.5, 0.65));
            p.drawPoint(at(0.5, 0.9));
            break;
        case Figure::star: {
            QPolygonF star;
            for (int i = 0; i < 10; ++i) {
                // Ten points, 36 degrees apart, starting straight up. Even ones lie at radius 0.5
                // and odd ones at 0.22, which makes five tips with notches between them.
                const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5, k = i % 2 ? 0.22 : 0.5;
                star << at(0.5 + std::cos(a) * k, 0.52 + std::sin(a) * k);
            }
            p.drawPolygon(star);
            break;
        }
        case Figure::check: p.drawPolyline(QPolygonF({at(0.08, 0.55), at(0.38, 0.85), at(0.95, 0.2)})); break;
        case Figure::flag:
            p.drawLine(at(0.15, 0.05), at(0.15, 1.0));
            p.drawPolyline(QPolygonF({at(0.15, 0.1), at(0.85, 0.1), at(0.7, 0.35), at(0.85, 0.6), at(0.15, 0.6)}));
            break;
        case Figure::lightbulbOutline:
            p.drawEllipse(QRectF(at(0.2, 0.0), at(0.8, 0.6)));
            p.drawLine(at(0.38, 0.78), at(0.62, 0.78));
            p.drawLine(at(0.4, 0.95), at(0.6, 0.95));
            break;
        case Figure::schedule:
            p.drawEllipse(r);
            p.drawPolyline(QPolygonF({at(0.5, 0.2), at(0.5, 0.5), at(0.72, 0.65)}));
            break;
        case Figure::filledCircle:
            // The one figure that is filled and not stroked, so the pen is switched off and the
            // brush takes the colour.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(r.center(), s * 0.3, s * 0.3);
            break;
        case Figure::plus:
            p.drawLine(at(0.5, 0.1), at(0.5, 0.9));
            p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
            break;
        case Figure::doubleRight:
        case Figure::doubleLeft: {
            const bool right = figure == Figure::doubleRight;
            for (double x : {0.15, 0.5}) {
                // Two chevrons share one loop, with tip and back swapped for the direction. At x =
                // 0.15 the right-hand form runs from back 0.15 to tip 0.5, and the left-hand form
                // from back 0.5 to tip 0.15.
                const double tip = right ? x + 0.35 : x, back = right ? x : x + 0.35;
                p.drawPolyline(QPolygonF({at(back, 0.2), at(tip, 0.5), at(back, 0.8)}));
            }
            break;
        }
        case Figure::cleaningBrush:
            p.drawRect(QRectF(at(0.42, 0.0), at(0.58, 0.45)));
            p.drawPolyline(QPolygonF({at(0.15, 1.0), at(0.2, 0.45), at(0.8, 0.45), at(0.85, 1.0), at(0.15, 1.0)}));
            break;
        case Figure::bookmark:
            p.drawPolygon(QPolygonF({at(0.2, 0.05), at(0.8, 0.05), at(0.8, 0.95), at(0.5, 0.7), at(0.2, 0.95)}));
            break;
        case Figure::group:
            p.drawRect(QRectF(at(0.0, 0.0), at(1.0, 1.0)));
            p.drawRect(QRectF(at(0.2, 0.2), at(0.55, 0.5)));
            p.drawRect(QRectF(at(0.45, 0.55), at(0.8, 0.8)));
            break;
        case Figure::flipToFront:
            p.drawRect(QRectF(at(0.3, 0.3), at(1.0, 1.0)));
            p.drawPolyline(QPolygonF({at(0.15, 0.7), at(0.0, 0.7), at(0.0, 0.0), at(0.7, 0.0), at(0.7, 0.15)}));
            break;
        case Figure::duplicate:
        case Figure::copy:
            p.drawRoundedRect(QRectF(at(0.3, 0.25), at(0.95, 1.0)), 2, 2);
            p.drawPolyline(QPolygonF({at(0.1, 0.8), at(0.1, 0.05), at(0.7, 0.05)}));
            // Both figures share the two sheets; duplicate adds a small plus on the front one.
            if (figure == Figure::duplicate) {
                p.drawLine(at(0.62, 0.45), at(0.62, 0.8));
                p.drawLine(at(0.45, 0.62), at(0.8, 0.62));
            }
            break;
        case Figure::connect:
            p.drawEllipse(at(0.15, 0.8), s * 0.1, s * 0.1);
            p.drawEllipse(at(0.85, 0.2), s * 0.1, s * 0.1);
            p.drawLine(at(0.25, 0.7), at(0.75, 0.3));
            break;
        case Figure::curve: {
            QPainterPath path(at(0.05, 0.9));
            path.cubicTo(at(0.05, 0.2), at(0.95, 0.8), at(0.95, 0.1));
            p.drawPath(path);
            break;
        }
        case Figure::straight: p.drawLine(at(0.05, 0.95), at(0.95, 0.05)); break;
        case Figure::elbow:
            p.drawPolyline(QPolygonF({at(0.05, 0.9), at(0.5, 0.9), at(0.5, 0.1), at(0.95, 0.1)}));
            break;
        case Figure::swap:
            p.drawPolyline(QPolygonF({at(0.05, 0.3), at(0.95, 0.3), at(0.75, 0.1)}));
            p.drawPolyline(QPolygonF({at(0.95, 0.7), at(0.05, 0.7), at(0.25, 0.9)}));
            break;
        case Figure::arrow:
        case Figure::arrowOff:
            p.drawLine(at(0.05, 0.5), at(0.95, 0.5));
            p.drawPolyline(QPolygonF({at(0.7, 0.25), at(0.95, 0.5), at(0.7, 0.75)}));
            if (figure == Figure::arrowOff) p.drawLine(at(0.15, 0.05), at(0.85, 0.95));
            break;
        case Figure::label:
            p.drawPolygon(QPolygonF({at(0.0, 0.2), at(0.7, 0.2), at(1.0, 0.5), at(0.7, 0.8), at(0.0, 0.8)}));
            break;
        case Figure::chevron: p.drawPolyline(QPolygonF({at(0.3, 0.1), at(0.7, 0.5), at(0.3, 0.9)})); break;
        case Figure::deleteBin:
            p.drawLine(at(0.05, 0.15), at(0.95, 0.15));
            p.drawPolyline(QPolygonF({at(0.15, 0.15), at(0.22, 0.98), at(0.78, 0.98), at(0.85, 0.15)}));
            p.drawLine(at(0.38, 0.02), at(0.62, 0.02));
            break;
        case Figure::smile:
            p.drawEllipse(r);
            // Starts at 200 degrees and sweeps 140 to 340, passing through the bottom at 270,
            // which gives the mouth its upward curve.
            p.drawArc(QRectF(at(0.25, 0.3), at(0.75, 0.75)), 200 * 16, 140 * 16);
            break;
        case Figure::barredCircle:
            p.drawEllipse(r);
            p.drawLine(at(0.15, 0.15), at(0.85, 0.85));
            break;
        case Figure::marker: {
            // A highlighter: a slim slanted barrel with its cap line, a chisel tip, and the broad
            // translucent stroke it lays down.
            p.drawPolygon(QPolygonF({at(0.73, 0.09), at(0.91, 0.27), at(0.51, 0.67), at(0.33, 0.49)}));
            p.drawLine(at(0.63, 0.19), at(0.81, 0.37));
            p.drawPolygon(QPolygonF({at(0.33, 0.49), at(0.51, 0.67), at(0.28, 0.8), at(0.2, 0.72)}));
            QColor ink = p.pen().color();
            // Multiplies the alpha already there instead of setting it, so a figure drawn in a
            // faded colour keeps a stroke fainter than its barrel.
            ink.setAlphaF(ink.alphaF() * 0.45f);
            p.save();
            p.setPen(QPen(ink, std::max(2.0, s * 0.16), Qt::SolidLine, Qt::FlatCap));
            p.drawLine(at(0.04, 0.93), at(0.6, 0.93));
            p.restore();
            break;
        }
    }
    p.restore();
}

double dockIntrinsicWidth(double textScale) {
    // The scaled size of 11-pixel text, over 11, times the band at scale 1.
    return 11 * textScale / 11 * kDockBandWidth;
}

// The margin is taken off the screen width first, and a band that fills exactly what is left still
// counts as fitting.
bool bandFits(double textScale, double screenWidth) {
    return dockIntrinsicWidth(textScale) <= screenWidth - kDockScreenMargin;
}

namespace {

// Places the eight arms on a circle about `position`, each in the middle of an equal slice of the
// spread. The half step puts the first arm 7/16 of the spread before a0 and the last 7/16 after
// it, so a0 points between the fourth and the fifth. Screen y grows downwards, so larger angles
// turn clockwise.
std::vector<RadialArm> fanned(QPointF position, double a0, double radius) {
    std::vector<RadialArm> arms;
    const auto& entries = cardSourceEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double theta = a0 - kRadialSpread / 2 + (kRadialSpread / 8) * (static_cast<double>(i) + 0.5);
        arms.push_back({entries[i], theta, position + radius * QPointF(std::cos(theta), std::sin(theta))});
    }
    return arms;
}

/// The box the arms' circles take.
QRectF armsBox(const std::vector<RadialArm>& arms) {
    // Starts as a null rectangle, and united with a null rectangle gives back the other one, so
    // the origin does not creep into the box.
    QRectF box;
    for (const RadialArm& arm : arms)
        box = box.united(QRectF(arm.centre - QPointF(kRadialArm / 2, kRadialArm / 2), QSizeF(kRadialArm, kRadialArm)));
    return box;
}

/// The least move that brings `box` inside `room` on one axis (centred when it cannot).
double intoRoom(double low, double high, double roomLow, double roomHigh) {
    // Too long for the room, so both ends stick out equally. A span of 50 to 150 in a room of 0 to
    // 80 moves by 40 - 100 = -60 and ends at -10 to 90.
    if (high - low > roomHigh - roomLow) return (roomLow + roomHigh) / 2 - (low + high) / 2;
    // A span of -10 to 90 in a room of 0 to 200 moves by 10. At most one end can stick out here,
    // because the longer case has already returned.
    if (low < roomLow) return roomLow - low;
    if (high > roomHigh) return roomHigh - high;
    return 0;
}

std::vector<RadialArm> movedIntoRoom(std::vector<RadialArm> arms, const QRectF& room) {
    const QRectF box = armsBox(arms);
    const QPointF shift(intoRoom(box.left(), box.right(), room.left(), room.right()),
                        intoRoom(box.top(), box.bottom(), room.top(), room.bottom()));
    // One shift for all the arms keeps the fan's shape and spacing, though its centre may then no
    // longer lie on the position it was fanned about.
    for (RadialArm& arm : arms) arm.centre += shift;
    return arms;
}

// Compares sizes only, not places: a fan that lies outside the room still fits if movedIntoRoom
// can bring it in. The small tolerance keeps rounding from rejecting a box exactly as large as the
// room.
bool fitsIn(const std::vector<RadialArm>& arms, const QRectF& room) {
    const QRectF box = armsBox(arms);
    return box.width() <= room.width() + 1e-9 && box.height() <= room.height() + 1e-9;
}

}  // namespace

// The fan without any limit of room, opening towards the screen's centre. When the position is the
// centre itself, atan2 of two zeros is 0 and the fan opens to the right.
std::vector<RadialArm> radialArms(QPointF position, QPointF screenCentre) {
    const QPointF towards = screenCentre - position;
    return fanned(position, std::atan2(towards.y(), towards.x()), kRadialRadius);
}

// Tries in turn to rotate the fan at full radius, to shrink it, and at last to clamp each arm by
// itself. The earlier steps keep the arms evenly spaced; the clamp may push them over one another.
std::vector<RadialArm> fittedRadialArms(QPointF position, QPointF screenCentre, const QRectF& room) {
    const QPointF towards = screenCentre - position;
    const double natural = std::atan2(towards.y(), towards.x());
    // Turned by ever larger steps either way from the room's centre, the nearest direction that fits wins.
    constexpr int kSteps = 36;
    // Each step is 5 degrees, tried as 0, +5, -5, +10, -10 and so on up to 180, which makes 72
    // directions in all.
    for (int k = 0; k <= kSteps; ++k) {
        for (const int sign : {1, -1}) {
            const double a0 = natural + sign * k * (M_PI / kSteps);
            std::vector<RadialArm> arms = fanned(position, a0, kRadialRadius);
            if (fitsIn(arms, room)) return movedIntoRoom(std::move(arms), room);
            // Both signs give the same direction at 0 and at 180 degrees, so the second try is
            // skipped there.
            if (k == 0 || k == kSteps) break;
        }
    }
    // No direction fits: the arms come closer, down to touching each other, fanned along the room's longer side.
    const double across = room.width() >= room.height() ? (towards.y() < 0 ? -M_PI / 2 : M_PI / 2)
                                                        : (towards.x() < 0 ? M_PI : 0.0);
    // Neighbouring arms are kRadialSpread / 8 apart in angle, so their centres are 2 * radius *
    // sin(kRadialSpread / 16) apart. Setting that equal to one arm's diameter gives the radius at
    // which the discs just touch.
    const double closest = kRadialArm / (2 * std::sin(kRadialSpread / 16));
    // The full radius is known to fail in every direction tried, though `across` itself need not
    // be among them, so shrinking begins one step of 4 below it. If that is already at or under
    // `closest`, the loop is skipped.
    for (double radius = kRadialRadius - 4; radius > closest; radius -= 4) {
        std::vector<RadialArm> arms = fanned(position, across, radius);
        if (fitsIn(arms, room)) return movedIntoRoom(std::move(arms), room);
    }
    std::vector<RadialArm> arms = movedIntoRoom(fanned(position, across, closest), room);
    // What still lies outside is kept within the room's edges.
    const double half = kRadialArm / 2;
    // std::clamp requires that the upper bound is not below the lower one. std::max ensures it
    // when the room is narrower than one arm, and all the centres then share the same coordinate
    // on that axis.
    for (RadialArm& arm : arms)
        arm.centre = QPointF(std::clamp(arm.centre.x(), room.left() + half, std::max(room.left() + half, room.right() - half)),
                             std::clamp(arm.centre.y(), room.top() + half, std::max(room.top() + half, room.bottom() - half)));
    return arms;
}

namespace {

// Fractions of a pixel are dropped, not rounded.
QFont boldFont(double pixels) { return uiFont(static_cast<int>(pixels), 700); }

/// A flat tap target that paints itself: a figure above (or beside) a label, with a wash on hover and press.
class SourceButton : public QAbstractButton {
public:
    // dockEntry draws the figure above its label; round draws only the figure on a disc, and the
    // label serves as the tooltip.
    enum class Look { dockEntry, round };
    // The theme is kept by address, not copied, so it must outlive the button. The same holds for
    // the other button classes here.
    SourceButton(Look look, Figure figure, QString label, const ThemeColors& theme, QWidget* parent)
        : QAbstractButton(parent), _look(look), _figure(figure), _theme(&theme) {
        setText(label);
        setToolTip(label);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves; the hover wash depends on
        // that.
        setAttribute(Qt::WA_Hover);
    }
    // In degrees, clockwise, and used by the round look only. Writing it does not repaint, so a
    // change on a visible button needs update() after it.
    double rotation = 0;
    // Left invalid, the disc takes the theme's surface and the figure the text colour; a valid
    // colour fills the disc and turns the figure white.
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        const double wash = isDown() ? 0.1 : underMouse() ? 0.05 : 0;
        switch (_look) {
            case Look::dockEntry: {
                if (wash > 0) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(withOpacity(_theme->text, wash));
                    p.drawRoundedRect(box, 13, 13);
                }
                const QFont font = boldFont(10);
                const double textHeight = QFontMetricsF(font).height();
                // Centres figure, gap and label as one block. With a height of 60 and a text
                // height of 12, top is (60 - 21 - 3 - 12) / 2 = 12, and the label starts 24 lower
                // at 36.
                const double top = (box.height() - 21 - 3 - textHeight) / 2;
                paintFigure(p, _figure, QRectF(box.center().x() - 10.5, top, 21, 21), _theme->text);
                p.setFont(font);
                p.setPen(_theme->text);
                p.drawText(QRectF(0, top + 24, box.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text());
                break;
            }
            case Look::round: {
                const QColor back = fill.isValid() ? fill : _theme->surface;
                p.setPen(QPen(withOpacity(_theme->divider, 0.35), 1));
                p.setBrush(back);
                // Drawn one pixel inside the edge so that the smooth outline is not cut off by the
                // widget's bounds.
                p.drawEllipse(box.adjusted(1, 1, -1, -1));
                if (wash > 0) {
                    p.setBrush(withOpacity(_theme->text, wash));
                    p.drawEllipse(box.adjusted(1, 1, -1, -1));
                }
                const double size = std::min(box.width(), box.height()) * 0.42;
                // The origin moves to the middle before the turn, so the figure spins in place.
                // The disc is painted beforehand.
                p.translate(box.center());
                p.rotate(rotation);
                paintFigure(p, _figure, QRectF(-size / 2, -size / 2, size, size),
                            fill.isValid() ? QColor(Qt::white) : _theme->text);
                break;
            }
        }
    }

private:
    Look _look;
    Figure _figure;
    const ThemeColors* _theme;
};

/// The minimised dock's unfolded entry: a label chip and a small round button; the whole row is one target.
class MiniEntryButton : public QAbstractButton {
public:
    MiniEntryButton(CardSourceEntry entry, const ThemeColors& theme, QWidget* parent)
        : QAbstractButton(parent), _entry(entry), _theme(&theme) {
        setText(entryLabel(entry));
        setToolTip(text());
        setCursor(Qt::PointingHandCursor);
        const double chip = QFontMetricsF(boldFont(11)).horizontalAdvance(text()) + 20;
        // Chip, gap of 8 and disc of 40. A label 30.4 wide makes a chip of 50.4, rounded up to 51,
        // so the button is 99 wide. paintEvent measures with the same font and the same padding of
        // 20; the two must change together or the chip no longer fits.
        setFixedSize(static_cast<int>(std::ceil(chip)) + 8 + 40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = boldFont(11);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text());
        // Laid out from the right edge, so the part of a pixel gained by rounding up ends up to
        // the left of the chip. The chip's 24 sits in the middle of the 40 high row.
        const QRectF chip(width() - 40 - 8 - textWidth - 20, 8, textWidth + 20, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(_theme->surface, 0.92));
        p.drawRoundedRect(chip, 7, 7);
        p.setFont(font);
        p.setPen(_theme->text);
        p.drawText(chip, Qt::AlignCenter, text());
        const QRectF button(width() - 40, 0, 40, 40);
        p.setPen(QPen(withOpacity(_theme->divider, 0.35), 1));
        p.setBrush(isDown() ? _theme->surface.darker(108) : _theme->surface);
        p.drawEllipse(button.adjusted(1, 1, -1, -1));
        paintFigure(p, entryIcon(_entry), QRectF(button.center() - QPointF(9.5, 9.5), QSizeF(19, 19)), _theme->text);
    }

private:
    CardSourceEntry _entry;
    const ThemeColors* _theme;
};

/// One arm of the radial source: a raised disc with its entry's figure above its label.
class RadialArmButton : public QAbstractButton {
public:
    // Sets no size of its own; RadialCardSource gives it a square one, which paintEvent needs for
    // the disc to be round.
    RadialArmButton(CardSourceEntry entry, const ThemeColors& theme, QWidget* parent)
        : QAbstractButton(parent), _entry(entry), _theme(&theme) {
        setText(entryLabel(entry));
        setToolTip(text());
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? _theme->surface.darker(110) : _theme->surface);
        p.drawEllipse(circle);
        const QFont label = boldFont(9);
        const double textHeight = QFontMetricsF(label).height();
        // The same centring as a dock entry, with a figure of 20 and a gap of 2, so the label
        // begins 22 below the top.
        const double top = (circle.height() - 20 - 2 - textHeight) / 2;
        paintFigure(p, entryIcon(_entry), QRectF(circle.center().x() - 10, top, 20, 20), _theme->text);
        p.setFont(label);
        p.setPen(_theme->text);
        p.drawText(QRectF(0, top + 22, circle.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text());
    }

private:
    CardSourceEntry _entry;
    const ThemeColors* _theme;
};

}  // namespace

// Builds no buttons yet: the content stays null and the size hint invalid until fitTo is called
// with the screen's width.
CardSourceControl::CardSourceControl(bool minimised, double textScale, const ThemeColors& theme, QWidget* parent)
    : QWidget(parent), _minimised(minimised), _textScale(textScale), _theme(&theme) {
    setObjectName(QStringLiteral("cardSource"));
    _turning = new QVariantAnimation(this);
    _turning->setDuration(150);
    connect(_turning, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _turn = value.toDouble();
        // Looked up by name on each tick because rebuild replaces the button, and the band has
        // none. SourceButton has no Q_OBJECT, so the search sees it as a plain QAbstractButton:
        // only a SourceButton may carry this name.
        if (auto* main = findChild<SourceButton*>(QStringLiteral("sourceMain"))) {
            main->rotation = 45 * _turn;
            main->update();
        }
    });
}

// The shadow is drawn beside the control, so it is deleted explicitly here as in rebuild; deleting
// null does nothing.
CardSourceControl::~CardSourceControl() { delete _shadow; }

// Must run once before the control can show anything, and again when the screen's width changes.
// The band appears only when it both fits and has not been minimised by choice.
void CardSourceControl::fitTo(double screenWidth) {
    const bool fits = bandFits(_textScale, screenWidth);
    const bool expanded = !_minimised && fits;
    // `fits` is compared as well as `expanded`: a minimised dock keeps its form when the width
    // changes, but its expand button must come or go.
    if (_content && fits == _fits && expanded == _expanded) return;
    _fits = fits;
    _expanded = expanded;
    // A minimised dock shown anew starts folded.
    _open = false;
    _turn = 0;
    rebuild();
}

void CardSourceControl::setHeightRoom(int height) {
    if (height == _heightRoom) return;
    _heightRoom = height;
    // Only the unfolded entries are laid out by this height, so a folded dock or a band just
    // remembers it.
    if (_open) rebuild();
}

// Remembers the choice even when the band does not fit. In that case nothing is rebuilt, and the
// next fitTo with enough width uses it. It does not call onMinimisedChanged, so an owner may call
// it from that callback without a loop.
void CardSourceControl::setMinimised(bool minimised) {
    if (minimised == _minimised) return;
    _minimised = minimised;
    const bool expanded = !_minimised && _fits;
    if (expanded != _expanded) {
        _expanded = expanded;
        _open = false;
        _turn = 0;
        rebuild();
    }
}

void CardSourceControl::setTheme(const ThemeColors& theme) {
    // Themes are told apart by address, so new colours written into the same object do not cause a
    // rebuild.
    if (_theme == &theme) return;
    _theme = &theme;
    // Its buttons hold the theme they were built with.
    if (_content) rebuild();
}

// Replaces the whole content from the current state, so _expanded, _open and _turn must be set
// before the call. Pointers to the old buttons are invalid afterwards.
void CardSourceControl::rebuild() {
    delete _content;
    _content = nullptr;
    // The band floats with the chrome's shadow, drawn beside the control so that it is not clipped.
    delete _shadow;
    _shadow = nullptr;
    if (_expanded && parentWidget()) _shadow = new ChromeShadow(this);
    // A widget accepts only one layout, so the old one has to go before the new one is installed
    // below.
    delete layout();
    if (_expanded) buildBand();
    else buildMinimised();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_content);
    // A child added to a widget that is already on screen stays hidden until it is shown
    // explicitly.
    _content->show();
    adjustSize();
    updateGeometry();
}

QSize CardSourceControl::sizeHint() const {
    if (!_content) return {};
    const QSize hint = _content->sizeHint();
    // The band's height is fixed through its minimum, which the hint from its row may not reach,
    // so the larger of the two counts.
    return {hint.width(), std::max(hint.height(), _content->minimumHeight())};
}

void CardSourceControl::choose(CardSourceEntry entry) {
    // The owner may rebuild the screen from the callback: call a copy.
    const auto onEntryCopy = onEntry;
    // An empty callback is ignored. Nothing of the control may be used after this call, since it
    // may be gone by then.
    if (onEntryCopy) onEntryCopy(entry);
}

void CardSourceControl::buildBand() {
    auto* band = new ChromePanel(this);
    band->setObjectName(QStringLiteral("dockBand"));
    band->setTheme(*_theme);
    band->setFixedHeight(static_cast<int>(kDockHeight));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(0);
    auto* entries = new QWidget;
    entries->setObjectName(QStringLiteral("dockEntries"));
    auto* entryRow = new QHBoxLayout(entries);
    entryRow->setContentsMargins(0, 0, 0, 0);
    entryRow->setSpacing(0);
    // The band's width less 77 is shared among eight entries and scaled with the text. The result
    // is cut to whole pixels for each button, so 71.9 becomes 71.
    const double entryWidth = (kDockBandWidth - 16 - 13 - 48) / 8 * _textScale;
    for (CardSourceEntry entry : cardSourceEntries()) {
        auto* button = new SourceButton(SourceButton::Look::dockEntry, entryIcon(entry), entryLabel(entry), *_theme, entries);
        button->setObjectName(QStringLiteral("dockEntry"));
        button->setFixedSize(static_cast<int>(entryWidth), static_cast<int>(kDockHeight - 8));
        connect(button, &QAbstractButton::clicked, this, [this, entry] { choose(entry); });
        entryRow->addWidget(button);
    }
    // The entries scroll sideways when the band is given less than its width.
    auto* scroll = new QScrollArea(band);
    scroll->setObjectName(QStringLiteral("dockScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    // The scroll area takes ownership of the entries here. They are added to the row beforehand,
    // because the widget is not resizable and takes its size from its hint at this moment.
    scroll->setWidget(entries);
    scroll->setWidgetResizable(false);
    scroll->setMinimumWidth(0);
    scroll->setFixedHeight(static_cast<int>(kDockHeight - 8));
    row->addWidget(scroll, 1);
    auto* divider = new QWidget(band);
    divider->setFixedWidth(13);
    // Side margins of 6 leave one pixel of the 13 as the visible line. The colour is written into
    // the style text, so it follows a new theme only through a rebuild.
    divider->setStyleSheet(QStringLiteral("margin: 15px 6px; background: %1;").arg(_theme->divider.name()));
    row->addWidget(divider);
    auto* minimise = new SourceButton(SourceButton::Look::round, Figure::doubleRight, QStringLiteral("Minimise to one button"),
                                      *_theme, band);
    minimise->setObjectName(QStringLiteral("dockMinimise"));
    minimise->setFixedSize(40, 40);
    // Only reports the wish: the band stays until the owner calls setMinimised. The callback is
    // copied for the same reason as in choose.
    connect(minimise, &QAbstractButton::clicked, this, [this] {
        const auto changed = onMinimisedChanged;
        if (changed) changed(true);
    });
    row->addWidget(minimise);
    band->setMinimumWidth(0);
    _content = band;
}

// Does nothing for the band, which has no folded state. _open is set before rebuild reads it, and
// onResized runs after it so that the owner sees the new size. That callback must not destroy the
// control, since the animation is started afterwards.
void CardSourceControl::setOpen(bool open) {
    if (_expanded || open == _open) return;
    _open = open;
    rebuild();
    if (onResized) onResized();
    _turning->stop();
    // Starts from the present turn, so reversing halfway does not jump: closing at 0.6 runs back
    // from 27 degrees to 0. At 45 degrees the plus looks like a cross.
    _turning->setStartValue(_turn);
    _turning->setEndValue(open ? 1.0 : 0.0);
    _turning->start();
}

void CardSourceControl::buildMinimised() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("dockMinimised"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_open) {
        // Each entry takes 40 and 8 below it, above the 56 of the "+": as many to a column as the room holds,
        // the first entries nearest the "+", further columns to the left.
        const auto& entries = cardSourceEntries();
        // With a room of 300, (300 - 56) / 48 gives 5 to a column, and eight entries need two
        // columns. Too little room, or a negative one, still gives one entry per column.
        const int perColumn = std::clamp((_heightRoom - 56) / 48, 1, static_cast<int>(entries.size()));
        auto* columns = new QHBoxLayout;
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(12);
        columns->addStretch(1);
        const int count = static_cast<int>(entries.size());
        const int columnCount = (count + perColumn - 1) / perColumn;
        // Columns are added from left to right, so the last one goes in first and the first
        // entries end up on the right.
        for (int c = columnCount - 1; c >= 0; --c) {
            auto* entriesColumn = new QVBoxLayout;
            entriesColumn->setContentsMargins(0, 0, 0, 0);
            entriesColumn->setSpacing(0);
            // The stretch on top pushes a column that is not full down towards the "+".
            entriesColumn->addStretch(1);
            // Counts down because a layout fills from the top. With 5 to a column, the left one
            // gets entries 7 to 5 and the right one 4 to 0, which leaves entry 0 at the bottom.
            for (int i = std::min(count, (c + 1) * perColumn) - 1; i >= c * perColumn; --i) {
                const CardSourceEntry entry = entries[static_cast<std::size_t>(i)];
                auto* button = new MiniEntryButton(entry, *_theme, column);
                button->setObjectName(QStringLiteral("miniEntry"));
                connect(button, &QAbstractButton::clicked, this, [this, entry] {
                    // Folds first and reports second: the owner may replace the control during
                    // choose, so nothing may follow it.
                    setOpen(false);
                    choose(entry);
                });
                // Rows differ in width with their labels; aligning them on the right puts the
                // discs in one line.
                entriesColumn->addWidget(button, 0, Qt::AlignRight);
                entriesColumn->addSpacing(8);
            }
            columns->addLayout(entriesColumn);
        }
        layout->addLayout(columns);
    }
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addStretch(1);
    // Expanding is offered only where the band would fit.
    if (_fits) {
        auto* expand = new SourceButton(SourceButton::Look::round, Figure::doubleLeft, QStringLiteral("Show every kind"),
                                        *_theme, column);
        expand->setObjectName(QStringLiteral("dockExpand"));
        expand->setFixedSize(40, 40);
        connect(expand, &QAbstractButton::clicked, this, [this] {
            const auto changed = onMinimisedChanged;
            if (changed) changed(false);
        });
        bottom->addWidget(expand, 0, Qt::AlignVCenter);
        bottom->addSpacing(8);
    }
    auto* main = new SourceButton(SourceButton::Look::round, Figure::plus,
                                  _open ? QStringLiteral("Close") : QStringLiteral("Put something on the board"), *_theme,
                                  column);
    main->setObjectName(QStringLiteral("sourceMain"));
    main->fill = QColor::fromRgba(kViolet);
    // A rebuild in the middle of the turn starts the new button at the angle the old one had
    // reached.
    main->rotation = 45 * _turn;
    main->setFixedSize(56, 56);
    connect(main, &QAbstractButton::clicked, this, [this] { setOpen(!_open); });
    bottom->addWidget(main);
    layout->addLayout(bottom);
    _content = column;
}

RadialCardSource::RadialCardSource(QWidget* window, QPointF position, const ThemeColors& theme, QMargins keepClear)
    : OverlayLayer(window), _position(position), _theme(&theme), _keepClear(keepClear) {
    setObjectName(QStringLiteral("radialSource"));
    const auto& entries = cardSourceEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CardSourceEntry entry = entries[i];
        auto* arm = new RadialArmButton(entry, theme, this);
        arm->setObjectName(QStringLiteral("radialArm"));
        arm->setFixedSize(static_cast<int>(kRadialArm), static_cast<int>(kRadialArm));
        // Only the circle takes presses; its corners belong to the tint.
        arm->setMask(QRegion(0, 0, static_cast<int>(kRadialArm), static_cast<int>(kRadialArm), QRegion::Ellipse));
        // Reports the position in cardSourceEntries, not the entry itself; whoever reads the
        // result must map it back through that list.
        connect(arm, &QAbstractButton::clicked, this, [this, i] { finish(static_cast<int>(i)); });
        _arms.push_back(arm);
    }
    placeArms();
}

// Takes the enumerator's value as the index; at() throws if it is out of range.
QWidget* RadialCardSource::arm(CardSourceEntry entry) const { return _arms.at(static_cast<std::size_t>(entry)); }

// Placement starts again from the original position each time, so repeated resizing does not let
// the arms drift.
void RadialCardSource::resizeEvent(QResizeEvent*) { placeArms(); }

void RadialCardSource::placeArms() {
    // The direction comes from the centre of the whole overlay, while the fit is tested against
    // the part left after keepClear is taken off.
    const std::vector<RadialArm> arms = fittedRadialArms(_position, QRectF(rect()).center(), QRectF(rect().marginsRemoved(_keepClear)));
    for (std::size_t i = 0; i < arms.size(); ++i)
        _arms[i]->move((arms[i].centre - QPointF(kRadialArm / 2, kRadialArm / 2)).toPoint());
}

void RadialCardSource::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Black with an alpha of 17 out of 255, about 7 per cent.
    p.fillRect(rect(), QColor::fromRgba(0x11000000));
    // The arms are raised: a soft shadow below each disc.
    p.setPen(Qt::NoPen);
    for (QWidget* arm : _arms) {
        const QRectF circle = QRectF(arm->geometry());
        // Four faint discs, shifted down by 4, overlap so that the shadow darkens inwards. The
        // largest starts level with the arm's top and reaches 8 below it and 4 to each side; the
        // arm, a child widget, is painted over the middle.
        for (int k = 4; k >= 1; --k) {
            p.setBrush(QColor(0, 0, 0, 10));
            p.drawEllipse(circle.adjusted(-k, -k + 4, k, k + 4));
        }
    }
}

}  // namespace oskel
