#pragma once

#include <QColor>
#include <QCoroTask>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/card_kind.hpp"
#include "ui/modal_dialog.hpp"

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

/// The picker's answer: a shape to place, or the route of connectors.
struct ShapeChoice {
    std::string shape;
};
struct RouteChoice {
    EdgeLine route;
};
using DiagramChoice = std::variant<ShapeChoice, RouteChoice>;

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

/// The picker of shapes and connector routes. Closes with the chosen tile's index: shapes first (basic, then UML),
/// then the three routes.
class DiagramPicker : public ModalDialog {
    Q_OBJECT
public:
    DiagramPicker(QWidget* window, EdgeLine route, bool hasSelectedConnectors, const ThemeColors& theme);
    /// The choice a closing index stands for.
    static std::optional<DiagramChoice> choiceAt(int index);
    /// The hint line over the route chips.
    QString connectorHint() const { return _hint; }

private:
    QString _hint;
};

/// Opens the picker; the choice made, or none when it was closed without one.
QCoro::Task<std::optional<DiagramChoice>> showDiagramPicker(QWidget* context, EdgeLine route,
                                                            bool hasSelectedConnectors,
                                                            const ThemeColors* theme = nullptr);

}  // namespace oskel
