#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include <array>

namespace oskel {

/// A cut-out of the emblem's sheet, in cells of its 15 x 13 grid.
struct EmblemCell {
    int column, row, width, height;
};

inline constexpr int kEmblemColumns = 15;
inline constexpr int kEmblemRows = 13;
inline constexpr double kEmblemCell = 1.9;
inline constexpr double kEmblemGridLeft = 5.75;
inline constexpr double kEmblemGridTop = 9.65;

const std::array<EmblemCell, 29>& emblemCutouts();
/// Width of the emblem at a given height.
inline double emblemWidth(double size) { return size * 40 / 44; }
/// Paints the emblem into the box; the detail flag adds the gradients and the roller ends.
void paintEmblem(QPainter& painter, const QRectF& box, QColor cutout, bool detail);

/// The emblem at a given height, cut out in the page colour.
class OskelEmblem : public QWidget {
public:
    OskelEmblem(double size, QColor cutout, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setCutout(QColor cutout);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double _size;
    QColor _cutout;
};

}  // namespace oskel
