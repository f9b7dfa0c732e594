/*
 * Draws diagram shapes by name and lets the user pick one of them, or a connector route, in a
 * modal dialog. Two tables give the tiles their names, labels and order, shapePaths() turns a name
 * into paths for a box, and ShapePainter strokes and fills those paths for the previews. The
 * dialog numbers tiles and route chips with one running index and closes with the number that was
 * clicked; showDiagramPicker() awaits that number and choiceAt() translates it back. The build
 * order in the constructor and the ranges in choiceAt() therefore have to change together.
 */
#include "ui/diagram_picker.hpp"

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
#include "ui/card_source.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/dialog_title.hpp"
#include "ui/emoji_font.hpp"
#include "ui/theme_tokens.hpp"

namespace oskel {

namespace {

struct NamedSize {
    const char* name;
    double w, h;
};

// Searched by exact name in shapeDefaultSize(). A shape added to basicShapes() or umlShapes()
// without a row here gets the fallback of 190 x 115.
constexpr NamedSize kShapeSizes[] = {
    {"rect", 190, 115},         {"square", 150, 150},       {"rounded", 190, 115},     {"circle", 150, 150},
    {"ellipse", 200, 130},      {"diamond", 170, 140},      {"triangle", 170, 145},    {"hexagon", 180, 150},
    {"chevron", 200, 110},      {"parallelogram", 200, 110}, {"cylinder", 160, 170},   {"cloud", 200, 140},
    {"umlClass", 220, 170},     {"umlNote", 190, 130},      {"umlPackage", 210, 155},  {"umlComponent", 210, 120},
    {"umlActor", 110, 160},     {"umlUseCase", 190, 110},   {"umlNode", 200, 145},     {"umlStart", 70, 70},
    {"umlEnd", 70, 70},         {"umlBar", 200, 26},
};

// The picker's column count is worked out from kTileWidth plus an 8 pixel gap, so a new width
// changes how many tiles fit in a row.
constexpr int kTileWidth = 92, kTileHeight = 68;
constexpr int kPreviewWidth = 38, kPreviewHeight = 24;

// A tile of the shape grid: the shape's preview over its label.
class ShapeTile : public QWidget {
public:
    // The theme is kept by reference, not copied, so it has to outlive the tile, which reads it
    // again at every paint.
    ShapeTile(std::string name, const ThemeColors& theme, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), _name(std::move(name)), _theme(theme), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("shapeTile"));
        setFixedSize(kTileWidth, kTileHeight);
        setCursor(Qt::PointingHandCursor);
        setToolTip(shapeLabel(_name));
    }

protected:
    // Centres preview, gap and label as one block. With a label 13 high, the top is (68 - 24 - 5 -
    // 13) / 2 = 13, and the preview starts at x = (92 - 38) / 2 = 27.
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
        p.setPen(_theme.text);
        p.setFont(font);
        p.drawText(QRectF(0, preview.bottom() + 5, width(), labelHeight), Qt::AlignCenter, shapeLabel(_name));
    }
    // The tap counts on release and only with the pointer still over the tile, so sliding off
    // before letting go cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }

private:
    std::string _name;
    const ThemeColors& _theme;
    std::function<void()> _onTap;
};

// Draws at 36 x 36, twice the 18 x 18 icon size the chips use. A line that is neither curve nor
// straight gets the elbow figure.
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

QLabel* heading(const QString& text, const ThemeColors& theme) {
    auto* label = dialogLabel(text, 14, 800, theme.text);
    label->setContentsMargins(0, 0, 0, 8);
    return label;
}

}  // namespace

// Built once and returned by reference, so the entries stay valid for the whole run. The position
// in this list is also the tile's index in the picker, which choiceAt() relies on.
const std::vector<DiagramShape>& basicShapes() {
    static const std::vector<DiagramShape> shapes = {
        {"rect", "Rectangle"}, {"square", "Square"},   {"rounded", "Rounded"},      {"circle", "Circle"},
        {"ellipse", "Ellipse"}, {"diamond", "Decision"}, {"triangle", "Triangle"}, {"hexagon", "Hexagon"},
        {"chevron", "Chevron"}, {"parallelogram", "In / out"}, {"cylinder", "Store"}, {"cloud", "Cloud"},
    };
    return shapes;
}

// These tiles are numbered after the basic ones: with twelve basic shapes, "umlClass" is index 12
// and "umlBar" is 21.
const std::vector<DiagramShape>& umlShapes() {
    static const std::vector<DiagramShape> shapes = {
        {"umlClass", "Class"},   {"umlNote", "Note"},       {"umlPackage", "Package"}, {"umlComponent", "Component"},
        {"umlActor", "Actor"},   {"umlUseCase", "Use case"}, {"umlNode", "Node"},     {"umlStart", "Start"},
        {"umlEnd", "End"},       {"umlBar", "Fork / join"},
    };
    return shapes;
}

// Compares the name as given, without normalizeShape(), so an alias such as "rectangle" comes back
// as its own label. The loop runs over pointers to avoid copying both tables into the list.
QString shapeLabel(const std::string& name) {
    for (const auto* group : {&basicShapes(), &umlShapes()})
        for (const DiagramShape& shape : *group)
            if (name == shape.name) return QString::fromUtf8(shape.label);
    return QString::fromStdString(name);
}

QSizeF shapeDefaultSize(const std::string& name) {
    for (const NamedSize& size : kShapeSizes)
        if (name == size.name) return {size.w, size.h};
    return {190, 115};
}

// Works in fractions of the box, so one recipe serves both the 38 x 24 preview and a full card.
// The name is normalized first, and every comparison below is against the normalized form.
ShapePaths shapePaths(const std::string& given, QSizeF box) {
    const std::string name = normalizeShape(given);
    // The shape keeps 2 units from each edge. The 2 wide pen of ShapePainter reaches 1 unit past
    // the path, so a line along the frame is not cut off at the box.
    const double W = box.width() - 4, H = box.height() - 4;
    const QRectF frame(2, 2, W, H);
    // Maps 0..1 to the inset frame. In a 170 x 140 box W is 166 and H is 136, so the diamond's top
    // (0.5, 0) lands at (85, 2) and its right corner (1, 0.5) at (168, 70).
    auto at = [&](double x, double y) { return QPointF(2 + x * W, 2 + y * H); };
    auto unitRect = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
    // Needs at least one point, because the first is repeated to close the ring. Closing the
    // subpath as well gives the last corner a proper join instead of two line ends.
    auto polygon = [&](std::initializer_list<std::pair<double, double>> points) {
        QPolygonF poly;
        for (auto [x, y] : points) poly << at(x, y);
        poly << poly.front();
        QPainterPath path;
        path.addPolygon(poly);
        path.closeSubpath();
        return path;
    };
    auto line = [&](QPainterPath& path, double x0, double y0, double x1, double y1) {
        path.moveTo(at(x0, y0));
        path.lineTo(at(x1, y1));
    };
    // The shorter side, so circles stay round in a box that is not square: a 38 x 24 preview gives
    // m = 20 and a radius of 10.
    const double m = std::min(W, H);
    const QPointF centre = frame.center();
    ShapePaths out;
    QPainterPath& o = out.outline;
    if (name == "rect" || name == "square") {
        o.addRect(frame);
    } else if (name == "rounded" || name == "umlNode" || name == "umlComponent") {
        // The node and component shapes share the plain rounded box, so only their default sizes
        // and labels set them apart.
        o.addRoundedRect(frame, 12, 12);
    } else if (name == "circle") {
        o.addEllipse(centre, m / 2, m / 2);
    } else if (name == "ellipse" || name == "umlUseCase") {
        o.addEllipse(frame);
    } else if (name == "diamond") {
        o = polygon({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}});
    } else if (name == "triangle") {
        o = polygon({{0.5, 0}, {1, 1}, {0, 1}});
    } else if (name == "hexagon") {
        o = polygon({{0.25, 0}, {0.75, 0}, {1, 0.5}, {0.75, 1}, {0.25, 1}, {0, 0.5}});
    } else if (name == "chevron") {
        o = polygon({{0, 0}, {0.75, 0}, {1, 0.5}, {0.75, 1}, {0, 1}, {0.25, 0.5}});
    } else if (name == "parallelogram") {
        o = polygon({{0.22, 0}, {1, 0}, {0.78, 1}, {0, 1}});
    } else if (name == "cylinder") {
        // The top oval spans 0 to 0.32 of the height, so its middle is at 0.16, where the sides
        // begin. They end at 0.84, the middle of the bottom oval (0.68 to 1), which keeps all the
        // pieces joined.
        o.addEllipse(unitRect(0, 0, 1, 0.32));
        line(o, 0, 0.16, 0, 0.84);
        line(o, 1, 0.16, 1, 0.84);
        // The lower half of the bottom oval, from angle 0 turning clockwise on the screen.
        const QRectF bottom = unitRect(0, 0.68, 1, 1);
        // arcTo() draws a line from the current point to the start of the arc, so the path is
        // first moved to that start, the oval's right end.
        o.moveTo(bottom.right(), bottom.center().y());
        o.arcTo(bottom, 0, -180);
    } else if (name == "cloud") {
        // The ovals are merged into one region before stroking. Added one by one, their arcs
        // inside the cloud would be drawn too.
        QPainterPath united;
        for (const QRectF& oval : {unitRect(0, 0.34, 0.52, 1), unitRect(0.17, 0, 0.65, 0.62),
                                   unitRect(0.44, 0.18, 1, 0.68), unitRect(0.3, 0.38, 1, 1)}) {
            QPainterPath part;
            part.addEllipse(oval);
            united = united.united(part);
        }
        o = united.simplified();
    } else if (name == "umlActor") {
        // The radius comes from the height alone, which keeps the head round in a narrow box. The
        // body starts at 0.32, the lower edge of the head (0.14 + 0.18).
        o.addEllipse(at(0.5, 0.14), 0.18 * H, 0.18 * H);
        line(o, 0.5, 0.32, 0.5, 0.68);
        line(o, 0.15, 0.45, 0.85, 0.45);
        line(o, 0.5, 0.68, 0.2, 1);
        line(o, 0.5, 0.68, 0.8, 1);
    } else if (name == "umlStart") {
        // Only the fill is set; the outline stays empty, and ShapePainter skips an empty path.
        out.fill.addEllipse(centre, m / 2, m / 2);
    } else if (name == "umlEnd") {
        o.addEllipse(centre, m / 2, m / 2);
        // A solid dot inside the ring: in a 70 x 70 box m is 66, so the ring's radius is 33 and
        // the dot's about 19.4.
        out.fill.addEllipse(centre, m / 3.4, m / 3.4);
    } else if (name == "umlBar") {
        out.fill.addRect(frame);
    } else if (name == "umlPackage") {
        o.addRect(unitRect(0, 0.2, 1, 1));
        o.addRect(unitRect(0, 0, 0.4, 0.2));
    } else if (name == "umlClass") {
        o.addRect(frame);
        // Two dividers cut the box into three compartments. At 220 x 170 they lie at y = 51.8 and
        // y = 109.9.
        line(o, 0, 0.3, 1, 0.3);
        line(o, 0, 0.65, 1, 0.65);
    } else if (name == "umlNote") {
        o = polygon({{0, 0}, {0.78, 0}, {1, 0.22}, {1, 1}, {0, 1}});
    } else {
        // An unknown name still gives a visible box, with corners of 10 instead of the 12 used for
        // "rounded".
        o.addRoundedRect(frame, 10, 10);
    }
    return out;
}

// The paths are made for a box at the origin and the painter is moved to the real one. Pen, brush,
// render hint and translation are all undone by restore(), so the caller's painter comes back as
// it was.
void ShapePainter::paint(QPainter& p, const QRectF& box) const {
    const ShapePaths paths = shapePaths(_shape, box.size());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    if (!paths.outline.isEmpty()) {
        p.setPen(QPen(_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(paths.outline);
    }
    if (!paths.fill.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawPath(paths.fill);
    }
    p.restore();
}

DiagramPicker::DiagramPicker(QWidget* window, EdgeLine route, bool hasSelectedConnectors, const ThemeColors& theme)
    : ModalDialog(window, theme) {
    setObjectName(QStringLiteral("diagramPicker"));
    // The width stops growing with the window at 560 - 42 = 518; a window 400 wide gives 352 - 42
    // = 310. The height follows the same pattern with a cap of 620.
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
    int index = 0;
    // n tiles need n * 92 + (n - 1) * 8 pixels, so adding one gap to the space and dividing by 100
    // gives the count. A width of 518 gives 514 / 100 = 5, and 310 gives 3. At least one column is
    // kept, as perRow is also a divisor below.
    const int perRow = std::max(1, (width - 12 + 8) / (kTileWidth + 8));
    auto grid = [&](const std::vector<DiagramShape>& shapes) {
        auto* box = new QWidget(content);
        box->setObjectName(QStringLiteral("shapeGrid"));
        auto* layout = new QGridLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            // Copied before the counter moves on, because each tile's handler must keep its own
            // number. The counter is shared by both grids and the chips.
            const int chosen = index++;
            layout->addWidget(new ShapeTile(shapes[i].name, theme, [this, chosen] { finish(chosen); }, box),
                              static_cast<int>(i) / perRow, static_cast<int>(i) % perRow);
        }
        // The empty column after the last one takes the spare width, so the tiles stay together on
        // the left.
        layout->setColumnStretch(perRow, 1);
        column->addWidget(box);
    };
    column->addSpacing(6);
    column->addWidget(heading(QStringLiteral("Shapes"), theme));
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
    // The order must match the cases in choiceAt(), since the chips carry only their index.
    const std::pair<EdgeLine, const char*> routes[] = {
        {EdgeLine::curve, "Curved"}, {EdgeLine::straight, "Straight"}, {EdgeLine::elbow, "Elbow"}};
    for (const auto& [line, label] : routes) {
        const bool selected = line == route;
        auto* chip = new QPushButton(routeIcon(line, theme.text), QString::fromUtf8(label), content);
        chip->setObjectName(QStringLiteral("routeChip"));
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setIconSize(QSize(18, 18));
        chip->setFont(uiFont(13, 700));
        chip->setCursor(Qt::PointingHandCursor);
        // The selected look is written into the style once, when the chip is made. That is enough
        // because a click closes the dialog.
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
    // The width is fixed before the size hint is read below, so a short dialog shrinks to its
    // content and a long one scrolls at the height limit.
    content->setFixedWidth(width);
    scroll->setFixedSize(width + 12, std::min(height, content->sizeHint().height() + 4));
    body()->addWidget(scroll);
}

// Reverses the numbering of the constructor. With 12 basic and 10 UML shapes, 0 to 11 are basic,
// 12 to 21 UML and 22 to 24 routes; a negative or larger index means no choice.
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

// Without a context there is no window to open over, so the answer is none at once. Otherwise the
// coroutine is suspended until the layer closes.
QCoro::Task<std::optional<DiagramChoice>> showDiagramPicker(QWidget* context, EdgeLine route,
                                                            bool hasSelectedConnectors, const ThemeColors* theme) {
    if (context == nullptr) co_return std::nullopt;
    QPointer<DiagramPicker> picker =
        new DiagramPicker(context->window(), route, hasSelectedConnectors, theme ? *theme : OskelTheme::light());
    picker->open();
    LayerClosed closing{QPointer<OverlayLayer>(picker.data())};
    const int chosen = co_await closing;
    // choiceAt() is static and needs only the number, so the picker is not touched after the wait,
    // when it may already be gone.
    co_return DiagramPicker::choiceAt(chosen);
}

}  // namespace oskel
