/*
 * Shows a scrolling dialog of shape tiles and connector route chips, and turns the clicked one
 * into a shape or a route. The constructor numbers the clickable items with one running counter:
 * basic shapes, then UML shapes, then routes. A click closes the dialog with its number, and
 * choiceAt maps that number back using the same order and the sizes of the same lists. The build
 * order and the ranges in choiceAt must therefore change together.
 */
#include "ui/dialogs/diagram_picker.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "model/card_marks.hpp"
#include "ui/chrome/card_source.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/theme_tokens.hpp"
#include "ui/dialogs/dialog_parts.hpp"
#include "ui/dialogs/dialog_title.hpp"

namespace oskel {

namespace {

// The constructor also works out the number of tiles in a row from this width.
constexpr int kTileWidth = 92, kTileHeight = 68;
constexpr int kPreviewWidth = 38, kPreviewHeight = 24;

// A tile of the shape grid: the shape's preview over its label.
class ShapeTile : public QWidget {
public:
    ShapeTile(std::string name, const ThemeColors& theme, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _name(std::move(name)), _theme(theme), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("shapeTile"));
        setFixedSize(kTileWidth, kTileHeight);
        setCursor(Qt::PointingHandCursor);
        setToolTip(shapeLabel(_name));
    }

protected:
    // Centres preview, gap and label as one block. With a label 13 pixels high the top is (68 - 24
    // - 5 - 13) / 2 = 13, and the preview starts (92 - 38) / 2 = 27 pixels from the left.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(QColor::fromRgba(colorTokens(_theme.dark).surfaceContainerHighest), 0.5));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        const QFont font = uiFont(10, 700);
        const int labelHeight = QFontMetrics(font).height();
        const double top = (height() - kPreviewHeight - 5 - labelHeight) / 2.0;
        const QRectF preview((width() - kPreviewWidth) / 2.0, top, kPreviewWidth, kPreviewHeight);
        ShapePainter(_name, QColor::fromRgba(kViolet)).paint(p, preview);
        // The pen was switched off for the background, and text is drawn with the pen, so it has
        // to be set again here.
        p.setPen(_theme.text);
        p.setFont(font);
        p.drawText(QRectF(0, preview.bottom() + 5, width(), labelHeight), Qt::AlignCenter, shapeLabel(_name));
    }
    // Qt sends the release to the widget that took the press, even when the pointer has left it.
    // The test lets the user cancel by dragging off the tile before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }

private:
    std::string _name;
    // Held by reference and read at every paint, so the colours must outlive the tile.
    const ThemeColors& _theme;
    std::function<void()> _onTap;
};

// Draws at 36 pixels, twice the size at which the chips show the icon. Any line other than curve
// or straight gets the elbow figure.
QIcon routeIcon(EdgeLine line, QColor color) {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const Figure figure = line == EdgeLine::curve ? Figure::gesture : line == EdgeLine::straight ? Figure::straight
                                                                                                : Figure::elbow;
    paintFigure(p, figure, QRectF(0, 0, 36, 36), color);
    return QIcon(pixmap);
}

// The label is made without a parent; adding it to the column's layout gives it one.
QLabel* heading(const QString& text, const ThemeColors& theme) {
    auto* label = dialogLabel(text, 14, 800, theme.text);
    label->setContentsMargins(0, 0, 0, 8);
    return label;
}

}  // namespace

DiagramPicker::DiagramPicker(QWidget* window, EdgeLine route, bool hasSelectedConnectors, const ThemeColors& theme)
    : ModalDialog(window, theme) {
    setObjectName(QStringLiteral("diagramPicker"));
    // A window 1000 pixels wide gives min(560, 952) - 42 = 518 for the content.
    const int width = std::min(560, window->width() - 48) - 42;
    const int height = std::min(620, window->height() - 48) - 42;
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new OskelDialogTitle(QStringLiteral("Shapes and connectors"), [this] { dismiss(); }, theme);
    column->addWidget(title);
    // One counter runs through both grids and the chips. `grid` captures it by reference, so that
    // lambda may be called only inside this constructor.
    int index = 0;
    // A row of n tiles has n - 1 gaps, so the 8 added here makes up for the gap missing after the
    // last one. A width of 518 gives 514 / 100 = 5 tiles, which fill 492 of the 506 pixels
    // available. The minimum of 1 covers narrow windows and keeps the division by `perRow` below
    // from being by zero.
    const int perRow = std::max(1, (width - 12 + 8) / (kTileWidth + 8));
    auto grid = [&](const std::vector<DiagramShape>& shapes) {
        auto* box = new QWidget(content);
        box->setObjectName(QStringLiteral("shapeGrid"));
        auto* layout = new QGridLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            // Copied for the lambda, since `index` moves on with the next tile.
            const int chosen = index++;
            // Tiles fill row by row: with 5 in a row, tile 7 lands in row 1, column 2, both
            // counted from 0.
            layout->addWidget(new ShapeTile(shapes[i].name, theme, [this, chosen] { finish(chosen); }, box),
                              static_cast<int>(i) / perRow, static_cast<int>(i) % perRow);
        }
        // The empty column after the last tile takes the leftover width, so tiles stay packed to
        // the left.
        layout->setColumnStretch(perRow, 1);
        column->addWidget(box);
    };
    column->addSpacing(6);
    column->addWidget(heading(QStringLiteral("Shapes"), theme));
    // Must come before the UML grid, because choiceAt expects the basic shapes to have the lowest
    // numbers.
    grid(basicShapes());
    column->addSpacing(14);
    column->addWidget(heading(QStringLiteral("UML"), theme));
    grid(umlShapes());
    column->addSpacing(18);
    column->addWidget(heading(QStringLiteral("Connectors"), theme));
    column->addSpacing(6);
    _hint = hasSelectedConnectors ? QStringLiteral("Restyles the connectors you have selected.")
                                  : QStringLiteral("Drag from one card to another to draw one.");
    auto* hint = dialogLabel(_hint, 12, 400, theme.hint, content);
    hint->setObjectName(QStringLiteral("connectorHint"));
    column->addWidget(hint);
    column->addSpacing(10);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    // The order here fixes the numbers of the routes and must match cases 0 to 2 in choiceAt.
    const std::pair<EdgeLine, const char*> routes[] = {
        {EdgeLine::curve, "Curved"}, {EdgeLine::straight, "Straight"}, {EdgeLine::elbow, "Elbow"}};
    for (const auto& [line, label] : routes) {
        // Marks the route in use now. Its chip still answers a click like the others, so picking
        // the same route again is a real choice.
        const bool selected = line == route;
        auto* chip = new QPushButton(routeIcon(line, theme.text), QString::fromUtf8(label), content);
        chip->setObjectName(QStringLiteral("routeChip"));
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setIconSize(QSize(18, 18));
        chip->setFont(uiFont(13, 700));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %2; border-radius: 8px;"
                                           " padding: 6px 12px; background: %3; }")
                                .arg(theme.text.name(), theme.divider.name(),
                                     selected ? withOpacity(QColor::fromRgba(kViolet), 0.18).name(QColor::HexArgb)
                                              : QStringLiteral("transparent")));
        const int chosen = index++;
        connect(chip, &QPushButton::clicked, this, [this, chosen] { finish(chosen); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addSpacing(4);
    scroll->setWidget(content);
    content->setFixedWidth(width);
    // The area is as tall as its content plus 4, up to the limit from the window; taller content
    // scrolls. Content 400 high gives 404, and in a window at least 668 high the limit is 578.
    scroll->setFixedSize(width + 12, std::min(height, content->sizeHint().height() + 4));
    body()->addWidget(scroll);
}

// Takes off the size of each group in turn. With 10 basic and 6 UML shapes, 12 is the third UML
// shape and 17 is the straight route, as 17 - 16 = 1. A negative index, or one past the last
// route, gives no choice.
std::optional<DiagramChoice> DiagramPicker::choiceAt(int index) {
    if (index < 0) return std::nullopt;
    const auto basic = static_cast<int>(basicShapes().size()), uml = static_cast<int>(umlShapes().size());
    if (index < basic) return ShapeChoice{basicShapes()[static_cast<std::size_t>(index)].name};
    if (index < basic + uml) return ShapeChoice{umlShapes()[static_cast<std::size_t>(index - basic)].name};
    switch (index - basic - uml) {
        case 0: return RouteChoice{EdgeLine::curve};
        case 1: return RouteChoice{EdgeLine::straight};
        case 2: return RouteChoice{EdgeLine::elbow};
        default: return std::nullopt;
    }
}

QCoro::Task<std::optional<DiagramChoice>> showDiagramPicker(QWidget* context, EdgeLine route,
                                                            bool hasSelectedConnectors, const ThemeColors* theme) {
    if (context == nullptr) co_return std::nullopt;
    QPointer<DiagramPicker> picker =
        new DiagramPicker(context->window(), route, hasSelectedConnectors, theme ? *theme : OskelTheme::light());
    picker->open();
    LayerClosed closing{QPointer<OverlayLayer>(picker.data())};
    const int chosen = co_await closing;
    // Works from the number alone through a static method, so it does not matter whether the
    // picker still exists after the wait.
    co_return DiagramPicker::choiceAt(chosen);
}

}  // namespace oskel
