#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

#include <cstddef>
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

/// A view's dot grid kept between frames: only the rows holding dots, one band after another (most of
/// a frame's rows hold none), stamped again when the view moves and drawn band by band.
class DotGrid {
public:
    /// Brings the bands up to date with the view; nothing to do when nothing changed.
    void update(QSize pixels, QPointF offset, double spacing, double radius, QColor colour);
    /// Draws the grid with its top left at the painter's origin, as drawing the whole image would.
    void draw(QPainter& p) const;
    /// The grid as one picture of the view's size, made when asked for.
    const QImage& image() const;
    /// The rows holding dots.
    const std::vector<RowSpan>& rows() const { return _rows; }
    /// The memory the grid keeps for its pictures.
    std::size_t keptBytes() const;

private:
    QSize _size;
    bool _updated = false;
    /// The rows of `_rows` one after another; band i starts at row `_starts[i]`.
    QImage _bands;
    std::vector<int> _starts;
    mutable QImage _whole;
    mutable bool _wholeMade = false;
    std::vector<RowSpan> _rows;
    std::tuple<QPointF, double, double, QRgb> _key{QPointF(), -1, -1, 0};
};

}  // namespace oskel
