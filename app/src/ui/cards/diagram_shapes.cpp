/*
 * Holds the tables behind the diagram shapes and turns a shape name into paths that can be painted
 * into a box of any size. The label and default size are plain lookups with fallbacks. For
 * drawing, ShapePainter asks shapePaths for an outline and a fill built from the box's origin,
 * then moves the painter to the box and strokes the one and fills the other. The paths are built
 * anew on each paint, so they follow the box size.
 */
#include "ui/cards/diagram_shapes.hpp"

#include <QPainter>
#include <QPen>

#include <cmath>

#include "model/card_marks.hpp"

namespace oskel {

namespace {

struct NamedSize {
    const char* name;
    double w, h;
};

// Each name in basicShapes and umlShapes has a row here. Add a row along with a new shape, or it
// gets the fallback size of shapeDefaultSize.
constexpr NamedSize kShapeSizes[] = {
    {"rect", 190, 115},         {"square", 150, 150},       {"rounded", 190, 115},     {"circle", 150, 150},
    {"ellipse", 200, 130},      {"diamond", 170, 140},      {"triangle", 170, 145},    {"hexagon", 180, 150},
    {"chevron", 200, 110},      {"parallelogram", 200, 110}, {"cylinder", 160, 170},   {"cloud", 200, 140},
    {"umlClass", 220, 170},     {"umlNote", 190, 130},      {"umlPackage", 210, 155},  {"umlComponent", 210, 120},
    {"umlActor", 110, 160},     {"umlUseCase", 190, 110},   {"umlNode", 200, 145},     {"umlStart", 70, 70},
    {"umlEnd", 70, 70},         {"umlBar", 200, 26},
};

}  // namespace

const std::vector<DiagramShape>& basicShapes() {
    // Built on the first call and kept until the program ends, so callers may hold the reference,
    // as shapeLabel does with its address.
    static const std::vector<DiagramShape> shapes = {
        {"rect", "Rectangle"}, {"square", "Square"},   {"rounded", "Rounded"},      {"circle", "Circle"},
        {"ellipse", "Ellipse"}, {"diamond", "Decision"}, {"triangle", "Triangle"}, {"hexagon", "Hexagon"},
        {"chevron", "Chevron"}, {"parallelogram", "In / out"}, {"cylinder", "Store"}, {"cloud", "Cloud"},
    };
    return shapes;
}

const std::vector<DiagramShape>& umlShapes() {
    static const std::vector<DiagramShape> shapes = {
        {"umlClass", "Class"},   {"umlNote", "Note"},       {"umlPackage", "Package"}, {"umlComponent", "Component"},
        {"umlActor", "Actor"},   {"umlUseCase", "Use case"}, {"umlNode", "Node"},     {"umlStart", "Start"},
        {"umlEnd", "End"},       {"umlBar", "Fork / join"},
    };
    return shapes;
}

QString shapeLabel(const std::string& name) {
    // Names are compared as given, without normalizeShape, so an alias is not found here and comes
    // back as its own label.
    for (const auto* group : {&basicShapes(), &umlShapes()})
        for (const DiagramShape& shape : *group)
            if (name == shape.name) return QString::fromUtf8(shape.label);
    return QString::fromStdString(name);
}

QSizeF shapeDefaultSize(const std::string& name) {
    for (const NamedSize& size : kShapeSizes)
        if (name == size.name) return {size.w, size.h};
    // The same size as "rect".
    return {190, 115};
}

ShapePaths shapePaths(const std::string& given, QSizeF box) {
    const std::string name = normalizeShape(given);
    // An inset of 2 on each side leaves room for the 2-wide pen, which reaches 1 beyond the path.
    // A 190 x 115 box gives W = 186 and H = 111.
    const double W = box.width() - 4, H = box.height() - 4;
    const QRectF frame(2, 2, W, H);
    // Maps unit coordinates into the inset frame: in a 190 x 115 box, (0.5, 0) becomes (95, 2).
    auto at = [&](double x, double y) { return QPointF(2 + x * W, 2 + y * H); };
    auto unitRect = [&](double x0, double y0, double x1, double y1) { return QRectF(at(x0, y0), at(x1, y1)); };
    auto polygon = [&](std::initializer_list<std::pair<double, double>> points) {
        QPolygonF poly;
        for (auto [x, y] : points) poly << at(x, y);
        poly << poly.front();
        QPainterPath path;
        path.addPolygon(poly);
        // Closing the subpath makes the stroker join the last side to the first instead of capping
        // two loose ends.
        path.closeSubpath();
        return path;
    };
    auto line = [&](QPainterPath& path, double x0, double y0, double x1, double y1) {
        // The moveTo starts a separate subpath, so the line is not connected to whatever was added
        // before it.
        path.moveTo(at(x0, y0));
        path.lineTo(at(x1, y1));
    };
    const double m = std::min(W, H);
    const QPointF centre = frame.center();
    ShapePaths out;
    QPainterPath& o = out.outline;
    if (name == "rect" || name == "square") {
        o.addRect(frame);
    } else if (name == "rounded" || name == "umlNode" || name == "umlComponent") {
        o.addRoundedRect(frame, 12, 12);
    } else if (name == "circle") {
        // The shorter side sets the diameter, so this stays round in any box, while "ellipse"
        // stretches to the frame.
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
        // The top oval is 0.32 high, so its widest points lie at 0.16, where the sides start. They
        // end at 0.84, the middle of the bottom oval, which spans 0.68 to 1.
        o.addEllipse(unitRect(0, 0, 1, 0.32));
        line(o, 0, 0.16, 0, 0.84);
        line(o, 1, 0.16, 1, 0.84);
        // The lower half of the bottom oval, from angle 0 turning clockwise on the screen.
        const QRectF bottom = unitRect(0, 0.68, 1, 1);
        o.moveTo(bottom.right(), bottom.center().y());
        // Qt counts positive angles anticlockwise, so -180 sweeps from the right end through the
        // bottom to the left end. The upper half is left out, as it would show through the body.
        o.arcTo(bottom, 0, -180);
    } else if (name == "cloud") {
        QPainterPath united;
        for (const QRectF& oval : {unitRect(0, 0.34, 0.52, 1), unitRect(0.17, 0, 0.65, 0.62),
                                   unitRect(0.44, 0.18, 1, 0.68), unitRect(0.3, 0.38, 1, 1)}) {
            QPainterPath part;
            part.addEllipse(oval);
            // Uniting the ovals leaves only the outer contour; added one by one, their arcs would
            // also be stroked inside the cloud.
            united = united.united(part);
        }
        o = united.simplified();
    } else if (name == "umlActor") {
        o.addEllipse(at(0.5, 0.14), 0.18 * H, 0.18 * H);
        line(o, 0.5, 0.32, 0.5, 0.68);
        line(o, 0.15, 0.45, 0.85, 0.45);
        line(o, 0.5, 0.68, 0.2, 1);
        line(o, 0.5, 0.68, 0.8, 1);
    } else if (name == "umlStart") {
        // Only the fill is set; the outline stays empty and ShapePainter skips its stroke.
        out.fill.addEllipse(centre, m / 2, m / 2);
    } else if (name == "umlEnd") {
        o.addEllipse(centre, m / 2, m / 2);
        // The dot leaves a gap inside the ring: in a 70 x 70 box m is 66, so the ring's radius is
        // 33 and the dot's about 19.4.
        out.fill.addEllipse(centre, m / 3.4, m / 3.4);
    } else if (name == "umlBar") {
        out.fill.addRect(frame);
    } else if (name == "umlPackage") {
        o.addRect(unitRect(0, 0.2, 1, 1));
        // The tab shares its lower edge, at 0.2, with the top of the body.
        o.addRect(unitRect(0, 0, 0.4, 0.2));
    } else if (name == "umlClass") {
        o.addRect(frame);
        line(o, 0, 0.3, 1, 0.3);
        line(o, 0, 0.65, 1, 0.65);
    } else if (name == "umlNote") {
        o = polygon({{0, 0}, {0.78, 0}, {1, 0.22}, {1, 1}, {0, 1}});
    } else {
        // A name that matches no branch still draws something, so a card with an unknown shape
        // stays visible.
        o.addRoundedRect(frame, 10, 10);
    }
    return out;
}

void ShapePainter::paint(QPainter& p, const QRectF& box) const {
    const ShapePaths paths = shapePaths(_shape, box.size());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The paths start at (0, 0), so the painter moves to the box instead; restore undoes this for
    // the caller.
    p.translate(box.topLeft());
    if (!paths.outline.isEmpty()) {
        p.setPen(QPen(_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without this the caller's brush would fill the outline's interior.
        p.setBrush(Qt::NoBrush);
        p.drawPath(paths.outline);
    }
    if (!paths.fill.isEmpty()) {
        // A pen here would widen the filled parts by half its width on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawPath(paths.fill);
    }
    p.restore();
}

}  // namespace oskel
