/*
 * Paints the emblem as a violet sheet with rectangular holes, held between two rollers.
 * paintEmblem works in a fixed space of 40 x 44 units scaled to the given box, layering sheet,
 * shading, holes and rollers in that order. OskelEmblem wraps it in a widget whose height fixes
 * both the width and the level of detail.
 */
#include "ui/chrome/emblem.hpp"

#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>

#include "ui/chrome/oskel_theme.hpp"

namespace oskel {

const std::array<EmblemCell, 29>& emblemCutouts() {
    // Each row is column, row, width, height and must stay inside the grid: {11, 9, 4, 3} ends
    // exactly at column 15. Built once, so the returned reference stays valid.
    static const std::array<EmblemCell, 29> cells = {{
        {6, 5, 1, 1},  {3, 4, 3, 3},  {6, 11, 3, 2}, {0, 10, 3, 3}, {9, 4, 2, 2},  {10, 7, 1, 3},
        {11, 9, 4, 3}, {7, 2, 2, 1},  {13, 8, 1, 1}, {12, 5, 3, 1}, {1, 0, 4, 2},  {11, 6, 2, 1},
        {9, 12, 2, 1}, {8, 3, 1, 2},  {6, 0, 2, 2},  {13, 3, 1, 1}, {7, 8, 1, 1},  {1, 6, 2, 2},
        {11, 0, 1, 2}, {0, 3, 2, 1},  {12, 2, 3, 1}, {13, 0, 1, 1}, {9, 10, 2, 1}, {0, 8, 3, 1},
        {5, 9, 2, 1},  {7, 3, 1, 2},  {3, 7, 3, 2},  {13, 4, 2, 1}, {13, 1, 1, 1},
    }};
    return cells;
}

void paintEmblem(QPainter& p, const QRectF& box, QColor cutout, bool detail) {
    const QColor violet = QColor::fromRgba(kViolet);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // Keeps its proportions only for a box of 40:44, as emblemWidth() gives; 80 x 88 scales both
    // axes by 2.
    p.scale(box.width() / 40, box.height() / 44);
    p.setPen(Qt::NoPen);
    const QRectF sheet(QPointF(4, 4.6), QPointF(36, 39.4));
    p.fillRect(sheet, violet);
    if (detail) {
        QLinearGradient across(sheet.topLeft(), sheet.topRight());
        // Alpha comes first: 0x2B is 43 of 255, about 17% white. The two inner stops are fully
        // transparent, leaving the middle plain violet.
        across.setColorAt(0, QColor::fromRgba(0x2BFFFFFF));
        across.setColorAt(0.34, QColor::fromRgba(0x00FFFFFF));
        across.setColorAt(0.72, QColor::fromRgba(0x00000000));
        across.setColorAt(1, QColor::fromRgba(0x29000000));
        p.fillRect(sheet, across);
        // The roller later covers this band down to y = 6.3, so only its last 1.5 units show; the
        // bottom band mirrors it.
        const QRectF top(QPointF(4, 4.6), QPointF(36, 7.8));
        QLinearGradient down(top.topLeft(), top.bottomLeft());
        down.setColorAt(0, QColor::fromRgba(0x47000000));
        down.setColorAt(1, QColor::fromRgba(0x00000000));
        p.fillRect(top, down);
        const QRectF bottom(QPointF(4, 36.2), QPointF(36, 39.4));
        QLinearGradient up(bottom.bottomLeft(), bottom.topLeft());
        up.setColorAt(0, QColor::fromRgba(0x47000000));
        up.setColorAt(1, QColor::fromRgba(0x00000000));
        p.fillRect(bottom, up);
    }
    // The path's default odd-even rule would leave the overlap of two cells unfilled, so cells
    // must not overlap.
    QPainterPath holes;
    for (const EmblemCell& cell : emblemCutouts())
        holes.addRect(kEmblemGridLeft + kEmblemCell * cell.column, kEmblemGridTop + kEmblemCell * cell.row,
                      kEmblemCell * cell.width, kEmblemCell * cell.height);
    // Filled after the shading, so the holes keep the flat page colour.
    p.fillPath(holes, cutout);
    for (double t : {0.7, 37.7}) {
        const QRectF roller(QPointF(0.5, t), QPointF(39.5, t + 5.6));
        QPainterPath rounded;
        // The radius is half the height of 5.6, which makes the ends half circles.
        rounded.addRoundedRect(roller, 2.8, 2.8);
        p.fillPath(rounded, violet);
        if (!detail) continue;
        QLinearGradient shade(roller.topLeft(), roller.bottomLeft());
        shade.setColorAt(0, QColor::fromRgba(0x42FFFFFF));
        shade.setColorAt(0.42, QColor::fromRgba(0x0AFFFFFF));
        shade.setColorAt(0.62, QColor::fromRgba(0x0F000000));
        shade.setColorAt(1, QColor::fromRgba(0x3D000000));
        p.fillPath(rounded, shade);
        p.setBrush(QColor::fromRgba(0x2B000000));
        for (double x : {3.7, 36.3}) p.drawEllipse(QRectF(QPointF(x - 1.55, t + 0.8), QPointF(x + 1.55, t + 4.8)));
    }
    p.restore();
}

OskelEmblem::OskelEmblem(double size, QColor cutout, QWidget* parent)
    : QWidget(parent), _size(size), _cutout(cutout) {
    // Rounded up to whole pixels: a size of 40 is 36.4 wide and gets 37, while painting keeps the
    // exact width.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize OskelEmblem::sizeHint() const {
    return {static_cast<int>(std::ceil(emblemWidth(_size))), static_cast<int>(std::ceil(_size))};
}

void OskelEmblem::setCutout(QColor cutout) {
    if (cutout == _cutout) return;
    _cutout = cutout;
    update();
}

void OskelEmblem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Shading and roller ends appear from a height of 40 upwards.
    paintEmblem(painter, QRectF(0, 0, emblemWidth(_size), _size), _cutout, _size >= 40);
}

}  // namespace oskel
