#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

#include <tuple>
#include <vector>

class QPainter;

namespace oskel {

/// Rows `top` up to `bottom` (exclusive) of an image.
struct RowSpan {
    int top = 0, bottom = 0;
    bool operator==(const RowSpan&) const = default;
};

/// Draws round antialiased dots of `radius` (at most 1) every `spacing` pixels (at least 5), the first
/// at `offset` modulo the spacing, into `image` (premultiplied ARGB32, cleared by the caller). Each dot is
/// copied from a coverage stamp kept per eighth of a pixel, so a frame costs a few writes per dot
/// instead of a stroked path. Answers the rows it wrote in, top to bottom, spans lying close joined.
std::vector<RowSpan> paintDotGrid(QImage& image, QPointF offset, double spacing, double radius, QColor colour);

/// A view's dot grid kept in an image between frames. When the view moves only the rows the last dots
/// took are cleared before the new ones are stamped, and the rows holding dots alone are drawn: most
/// of a frame's rows hold none.
class DotGrid {
public:
    /// Brings the image up to date with the view; nothing to do when nothing changed.
    void update(QSize pixels, QPointF offset, double spacing, double radius, QColor colour);
    /// Draws the grid with its top left at the painter's origin, as drawing the whole image would.
    void draw(QPainter& p) const;
    const QImage& image() const { return _image; }
    /// The rows holding dots.
    const std::vector<RowSpan>& rows() const { return _rows; }

private:
    QImage _image;
    std::vector<RowSpan> _rows;
    std::tuple<QPointF, double, double, QRgb> _key{QPointF(), -1, -1, 0};
};

}  // namespace oskel
