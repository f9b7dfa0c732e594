#pragma once

// The diagram shapes: their names, labels and default sizes, their outlines, and the painter that
// draws one in any box. The shape card and the picker both draw with them.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <string>
#include <vector>

class QPainter;

namespace oskel {

/// A diagram shape the picker offers: its stored name and the label under its tile.
struct DiagramShape {
    const char* name;
    const char* label;
};
/// The twelve plain shapes, then the ten UML shapes, in the picker's order.
const std::vector<DiagramShape>& basicShapes();
const std::vector<DiagramShape>& umlShapes();
/// The label of a shape name; a name the table lacks is its own label.
QString shapeLabel(const std::string& name);
/// The size a new shape card of that name gets, in board units (190 x 115 for a name the table lacks).
QSizeF shapeDefaultSize(const std::string& name);

/// What `ShapePainter` draws for a shape: the stroked outline and the filled parts.
struct ShapePaths {
    QPainterPath outline;
    QPainterPath fill;
};
/// The paths of a shape in a box of size `box` (from (0, 0)); "rectangle" is drawn as "rect".
ShapePaths shapePaths(const std::string& name, QSizeF box);

/// Draws a diagram shape by name in a colour into any box: outlines 2 wide with round joins, fills where the shape
/// has them.
class ShapePainter {
public:
    ShapePainter(std::string shape, QColor color) : _shape(std::move(shape)), _color(color) {}
    void paint(QPainter& p, const QRectF& box) const;
    bool operator==(const ShapePainter&) const = default;

private:
    std::string _shape;
    QColor _color;
};

}  // namespace oskel
