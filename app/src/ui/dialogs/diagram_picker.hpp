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
#include "ui/cards/diagram_shapes.hpp"
#include "ui/dialogs/modal_dialog.hpp"

class QPainter;

namespace oskel {

/// The picker's answer: a shape to place, or the route of connectors.
struct ShapeChoice {
    std::string shape;
};
struct RouteChoice {
    EdgeLine route;
};
using DiagramChoice = std::variant<ShapeChoice, RouteChoice>;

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
