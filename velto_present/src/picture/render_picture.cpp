/*
 * Paints a drawing list into a box that keeps the proportions of the list's space. Layout derives
 * the box's size from that space, and paint() then sets up one transform from list units to box
 * units and hands the entries to walk() in list order. Groups open and close levels on a shared
 * LayerCanvas, while the other entries go through paintPrimitive(), which picks text, image,
 * outline or refusal drawing. Values are read from the list anew at each paint, so the setters
 * need only store their argument and mark the box for paint or layout.
 */
#include "picture/render_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>

#include "picture/drawing_list.hpp"
#include "picture/layer_canvas.hpp"
#include "picture/text_device.hpp"

namespace present::detail {

// What a paint reads besides the list.
struct Painting {
    // References to the RenderPicture's own members, so a Painting must not outlive the paint()
    // call that builds it.
    const ResolvedLook& look;
    const PictureImages& images;
    const RefusedEntries& refused;
    // True when the list's y axis points up. paint() then mirrors the whole drawing, and text and
    // images mirror themselves back to stay upright.
    bool up = false;
};

namespace {

QColor qColour(const Colour& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                            static_cast<float>(c.alpha));
}

// Infinities and NaN become 0, even positive infinity, so a broken opacity hides what it applies
// to and a broken offset falls to the start.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Multiplies the alpha the colour already has instead of replacing it: alpha 0.5 with p 0.5 gives
// 0.25.
QColor withAlphaTimes(QColor c, double p) {
    c.setAlphaF(static_cast<float>(c.alphaF() * p));
    return c;
}

// What one paint of the list is drawn with.
struct Paint {
    QBrush brush;
};

struct StrokeSettings {
    double width = 0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::SvgMiterJoin;
    // The limit SVG uses when none is given. Qt's own pen default is 2, so it has to be set
    // explicitly.
    double miter = 4;
};

QGradient::Spread spreadOf(const Value& paint) {
    const auto word = wordAt(paint, "spread");
    if (word == "reflect") return QGradient::ReflectSpread;
    if (word == "repeat") return QGradient::RepeatSpread;
    return QGradient::PadSpread;
}

// Each stop's alpha is the product of its colour's alpha, its own opacity and p, the opacity of
// the whole paint: 0.5, 0.5 and 0.5 give 0.125. A stop with a missing or unreadable colour turns
// transparent but keeps its position, so its neighbours still fade towards it.
QGradientStops stopsOf(const Value& paint, double p) {
    QGradientStops stops;
    double previous = 0;
    if (const auto list = at(paint, "stops")) {
        for (const Value& stop : itemsOf(*list)) {
            const auto text = textAt(stop, "colour");
            QColor colour = text ? colourText(*text).value_or(QColor(Qt::transparent)) : QColor(Qt::transparent);
            const auto opacity = at(stop, "opacity");
            colour = withAlphaTimes(colour, (opacity ? clamp01(numberOf(*opacity)) : 1.0) * p);
            // Positions never go back: a stop before its predecessor sits on it.
            const double position = std::max(previous, clamp01(numberAt(stop, "offset")));
            previous = position;
            stops.push_back({position, colour});
        }
    }
    // Qt falls back to a black-to-white gradient when no stops are set, so an empty list is
    // spelled out as transparent to draw nothing visible.
    if (stops.empty()) {
        stops = {{0.0, QColor(Qt::transparent)}, {1.0, QColor(Qt::transparent)}};
    } else if (stops.size() == 1) {
        // Repeating a lone stop's colour at the end gives the gradient one colour over its whole
        // length.
        stops.push_back({1.0, stops.front().second});
    }
    return stops;
}

// With bounding-box units the coordinates are fractions of box, otherwise they are list units. For
// a box at (10, 20) sized 200 by 100, the point (0.5, 0.5) becomes (110, 70).
std::optional<Paint> gradientOf(const Value& paint, const std::string& kind, double p, const QRectF& box) {
    const bool bbox = wordAt(paint, "units") == "bounding-box";
    const auto point = [&](std::string_view kx, std::string_view ky) {
        const double x = numberAt(paint, kx);
        const double y = numberAt(paint, ky);
        return bbox ? QPointF(box.left() + x * box.width(), box.top() + y * box.height()) : QPointF(x, y);
    };
    QGradient gradient;
    if (kind == "linear") {
        gradient = QLinearGradient(point("x1", "y1"), point("x2", "y2"));
    } else {
        const QPointF centre = point("cx", "cy");
        double radius = numberAt(paint, "r");
        // The radius follows the longer side, so the gradient stays a circle in a box that isn't
        // square: r 0.5 in a 200 by 100 box gives 100.
        if (bbox) radius *= std::max(box.width(), box.height());
        radius = std::max(radius, 0.0);
        QRadialGradient radial(centre, radius);
        // Without fx the focal point stays at the centre, where Qt's two-argument radial gradient
        // puts it.
        if (at(paint, "fx")) {
            const QPointF focal = point("fx", "fy");
            if (focal != centre) radial = QRadialGradient(centre, radius, focal);
        }
        // Assigning to the base type loses nothing, as QGradient itself stores the geometry of its
        // subclasses.
        gradient = radial;
    }
    gradient.setStops(stopsOf(paint, p));
    gradient.setSpread(spreadOf(paint));
    QBrush brush(gradient);
    // The matrix moves only the gradient within the shape; the shape's own outline is untouched.
    if (const auto matrix = at(paint, "matrix")) brush.setTransform(matrixOf(matrix));
    return Paint{brush};
}

// The paint of a fill or stroke value; none when nothing is to be drawn for it.
std::optional<Paint> paintOf(const std::optional<Value>& value, const ResolvedLook& look, const QRectF& box) {
    if (!value) return std::nullopt;
    const auto paint = at(*value, "paint");
    if (!paint) return std::nullopt;
    const auto kind = textAt(*paint, "kind");
    if (!kind) return std::nullopt;
    const auto opacity = at(*value, "opacity");
    // The opacity of the fill or stroke value. It goes into the colour's alpha or into every
    // gradient stop, separately from the entry's opacity, which paintPrimitive() applies through a
    // layer.
    const double p = opacity ? clamp01(numberOf(*opacity)) : 1.0;
    if (*kind == "colour") {
        const auto text = textAt(*paint, "colour");
        const auto colour = text ? colourText(*text) : std::nullopt;
        // A colour that can't be read means no paint at all, whereas an unknown token below still
        // draws in a fallback ink.
        if (!colour) return std::nullopt;
        return Paint{QBrush(withAlphaTimes(*colour, p))};
    }
    if (*kind == "token") {
        // Tokens are looked up in the look at paint time, so setLook() recolours them with a
        // repaint alone. An unknown token takes the base text colour, or opaque black if the look
        // has none.
        const Colour ink = look.ink(textAt(*paint, "token").value_or(""))
                               .value_or(look.base().colour.value_or(Colour{0, 0, 0, 1}));
        return Paint{QBrush(withAlphaTimes(qColour(ink), p))};
    }
    if (*kind == "linear" || *kind == "radial") return gradientOf(*paint, *kind, p, box);
    return std::nullopt;
}

// Unknown or missing words fall back to flat caps and SVG mitre joins, and a negative width is
// raised to 0.
StrokeSettings strokeSettingsOf(const Value& stroke) {
    StrokeSettings s;
    s.width = std::max(numberAt(stroke, "width"), 0.0);
    const auto cap = wordAt(stroke, "cap");
    s.cap = cap == "round" ? Qt::RoundCap : cap == "square" ? Qt::SquareCap : Qt::FlatCap;
    const auto join = wordAt(stroke, "join");
    s.join = join == "round" ? Qt::RoundJoin : join == "bevel" ? Qt::BevelJoin : Qt::SvgMiterJoin;
    if (at(stroke, "miter")) s.miter = numberAt(stroke, "miter");
    return s;
}

// The pen is solid even for dashed shapes, because paintPrimitive() cuts the dashes into the
// outline before stroking it.
QPen penOf(const Paint& paint, const StrokeSettings& s) {
    QPen pen(paint.brush, s.width, Qt::SolidLine, s.cap, s.join);
    pen.setMiterLimit(s.miter);
    return pen;
}

std::vector<double> dashOf(const Value& stroke) {
    std::vector<double> pattern;
    if (const auto dash = at(stroke, "dash")) {
        for (const Value& v : itemsOf(*dash)) pattern.push_back(numberOf(v));
    }
    return pattern;
}

// Stands in for an entry that can't be drawn: a thin frame, if one is given, and a label naming
// the subject, both in the look's danger colour.
void paintRefusal(QPainter& p, const ResolvedLook& look, QPointF point, const std::optional<QRectF>& frame,
                  const std::string& subject) {
    const QColor danger = qColour(look.danger);
    if (frame) {
        p.save();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(danger, 1));
        p.drawRect(*frame);
        p.restore();
    }
    const LineFont font = fontFor(look.base().family ? std::vector<std::string>{*look.base().family} : std::vector<std::string>{},
                         0.75 * look.em(), 400, false);
    QString label = QString::fromStdString(look.theme().labels.cannotDraw + " " + subject);
    // Leaves 2 units free on either side, matching the offset at which the label is drawn: a frame
    // 100 wide gives the label 96. At a width of 4 or less there is no room to elide into, so the
    // label keeps its full length.
    if (frame && frame->width() > 4) {
        label = elided(label, font, frame->width() - 4);
    }
    drawLine(p, label, font, QBrush(danger), std::nullopt, false, point + QPointF(2, 2), true);
}

void paintText(QPainter& p, const Value& entry, const Painting& how) {
    const ResolvedLook& look = how.look;
    std::optional<Paint> fill = paintOf(at(entry, "fill"), look, QRectF());
    // Text without a usable fill is still drawn, in the base colour or black. Shapes in the same
    // situation are left unfilled.
    const QBrush fillBrush =
        fill ? fill->brush : QBrush(qColour(look.base().colour.value_or(Colour{0, 0, 0, 1})));
    std::vector<std::string> families;
    bool chosen = false;
    std::string family;
    std::vector<std::string> fallbacks;
    if (const auto font = at(entry, "font")) {
        // The first item decides the main family and later names become fallbacks. A generic word
        // expands to the look's list for it, but only if nothing was chosen before. If serif
        // stands for A and B, the items serif, Foo, mono give A, then B and Foo, and mono is
        // skipped.
        for (const Value& item : itemsOf(*font)) {
            const std::string name = wordOf(item).value_or("");
            if (name == "sans" || name == "serif" || name == "mono") {
                if (chosen) continue;
                const std::vector<std::string> list = look.family(name);
                family = list.empty() ? look.base().family.value_or("") : list.front();
                if (list.size() > 1) fallbacks.insert(fallbacks.end(), list.begin() + 1, list.end());
                chosen = true;
            } else if (!chosen) {
                family = name;
                chosen = true;
            } else {
                fallbacks.push_back(name);
            }
        }
    }
    // An empty family keeps the application's face ahead of the fallbacks.
    if (!family.empty()) {
        families.push_back(family);
    } else if (!fallbacks.empty()) {
        families.push_back(QFont().family().toStdString());
    }
    families.insert(families.end(), fallbacks.begin(), fallbacks.end());
    const double size = numberAt(entry, "size");
    const auto weightWord = wordAt(entry, "weight");
    const int weight = weightWord == "medium" ? 500 : weightWord == "bold" ? 700 : 400;
    const bool italic = wordAt(entry, "style") == "italic";
    const LineFont font = fontFor(families, size, weight, italic);
    const QString content = QString::fromStdString(textAt(entry, "content").value_or(""));
    const bool rtl = wordAt(entry, "direction") == "rtl";
    const double width = lineWidth(content, font, rtl);
    const auto anchor = wordAt(entry, "anchor");
    const double shift = anchor == "middle" ? -width / 2
                         : anchor == "end"  ? (rtl ? 0 : -width)
                                            : (rtl ? -width : 0);
    const double x = numberAt(entry, "x");
    const double y = numberAt(entry, "y");
    p.save();
    double extent = 0;
    if (const auto e = at(entry, "extent")) extent = numberAt(*e, "width");
    // Stretches the line horizontally to the requested extent. Scaling about x keeps the anchor in
    // place: at width 80 and extent 100 the factor is 1.25, so a middle shift of -40 becomes -50
    // and the text stays centred. The width test also prevents a division by zero for empty
    // content.
    if (extent > 0 && width > 0) {
        p.translate(x, 0);
        p.scale(extent / width, 1);
        p.translate(-x, 0);
    }
    // Undoes paint()'s mirroring by flipping about y, which leaves the baseline where it was.
    if (how.up) {
        p.translate(0, y);
        p.scale(1, -1);
        p.translate(0, -y);
    }
    const QPointF baseline(x + shift, y);
    drawLine(p, content, font, fillBrush, std::nullopt, rtl, baseline, false);
    // The outline is drawn as a second pass with no brush, at the same baseline, so it lies on top
    // of the fill.
    if (const auto strokeValue = at(entry, "stroke")) {
        if (const auto stroke = paintOf(strokeValue, look, QRectF())) {
            drawLine(p, content, font, QBrush(Qt::NoBrush), penOf(*stroke, strokeSettingsOf(*strokeValue)), rtl,
                     baseline, false);
        }
    }
    p.restore();
}

void paintImage(LayerCanvas& canvas, const Value& entry, std::int64_t index, const Painting& how) {
    QPainter& p = canvas.painter();
    const QRectF frame(numberAt(entry, "x"), numberAt(entry, "y"), numberAt(entry, "width"), numberAt(entry, "height"));
    // A picture that has arrived takes precedence over a refusal. An entry with neither draws
    // nothing.
    if (const auto found = how.images.find(index); found != how.images.end()) {
        const QImage& image = found->second;
        const QSizeF natural = image.deviceIndependentSize();
        // Returns before anything is saved on the canvas. An empty natural size or frame would
        // also make the scale factors below zero or undefined.
        if (image.isNull() || natural.isEmpty() || frame.width() <= 0 || frame.height() <= 0) return;
        const bool contain = wordAt(entry, "fit") == "contain";
        const auto alignment = [&](std::string_view key) {
            const auto word = wordAt(entry, key);
            return word == "start" ? -1.0 : word == "end" ? 1.0 : 0.0;
        };
        const double ax = alignment("align-x");
        const double ay = alignment("align-y");
        // Maps an alignment of -1, 0 or 1 to none, half or all of the spare room placed before the
        // content.
        const auto place = [&](QSizeF size, QRectF box) {
            return QRectF(box.x() + (box.width() - size.width()) * (1 + ax) / 2,
                          box.y() + (box.height() - size.height()) * (1 + ay) / 2, size.width(), size.height());
        };
        const QRectF whole(QPointF(0, 0), natural);
        QRectF source = whole;
        QRectF target = frame;
        // Contain shrinks or grows the target to fit inside the frame; otherwise the source is
        // cropped so that it fills the frame. A 200 by 100 picture in a 100 by 100 frame, centred,
        // has k 0.5 and a 100 by 50 target set 25 down when contained, but k 1 and a source of 100
        // by 100 starting at x 50 when cropped.
        if (contain) {
            const double k = std::min(frame.width() / natural.width(), frame.height() / natural.height());
            target = place(natural * k, frame);
        } else {
            const double k = std::max(frame.width() / natural.width(), frame.height() / natural.height());
            source = place(frame.size() / k, whole);
        }
        canvas.save();
        QPainterPath clip;
        clip.addRect(frame);
        canvas.clipPath(clip);
        QPainter& q = canvas.painter();
        // Flips about the target's own middle, so the picture turns upright without leaving its
        // place.
        if (how.up) {
            const double middle = target.center().y();
            q.translate(0, middle);
            q.scale(1, -1);
            q.translate(0, -middle);
        }
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        // The fitting above works in device-independent units, but drawImage() takes its source
        // rectangle in image pixels. At ratio 2, a source 100 wide covers 200 pixels.
        const double ratio = image.devicePixelRatio();
        q.drawImage(target, image,
                    QRectF(source.topLeft() * ratio, source.size() * ratio));
        canvas.restore();
        return;
    }
    if (how.refused.contains(index)) {
        const auto source = at(entry, "source");
        const auto text = source ? textOf(*source) : std::nullopt;
        paintRefusal(p, how.look, frame.topLeft(), frame, text.value_or("image"));
    }
}

QPainterPath outlineOf(const Value& entry, const std::string& kind) {
    QPainterPath path;
    if (kind == "rect") {
        const QRectF r(numberAt(entry, "x"), numberAt(entry, "y"), numberAt(entry, "width"), numberAt(entry, "height"));
        const double radius = numberAt(entry, "radius");
        if (radius > 0) {
            path.addRoundedRect(r, radius, radius);
        } else {
            path.addRect(r);
        }
    } else if (kind == "ellipse") {
        path.addEllipse(QPointF(numberAt(entry, "cx"), numberAt(entry, "cy")), numberAt(entry, "rx"),
                        numberAt(entry, "ry"));
    } else if (kind == "line") {
        path.moveTo(numberAt(entry, "x1"), numberAt(entry, "y1"));
        path.lineTo(numberAt(entry, "x2"), numberAt(entry, "y2"));
    } else if (kind == "polyline" || kind == "polygon") {
        std::vector<Value> points;
        if (const auto list = at(entry, "points")) points = itemsOf(*list);
        // Coordinates are read in pairs and an odd one left at the end is dropped: five numbers
        // give two points.
        for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
            const QPointF point(numberOf(points[i]), numberOf(points[i + 1]));
            if (i == 0) {
                path.moveTo(point);
            } else {
                path.lineTo(point);
            }
        }
        // Closing matters for the stroke, which then joins the last point to the first. A fill
        // treats open outlines as closed anyway.
        if (kind == "polygon" && points.size() >= 2) path.closeSubpath();
    } else if (const auto segments = at(entry, "segments")) {
        path = segmentsPath(*segments);
    }
    return path;
}

void paintPrimitive(LayerCanvas& canvas, const Value& entry, std::int64_t index, const Painting& how) {
    canvas.save();
    // Combined with the current transform, not set in its place, so the mapping made by paint()
    // still applies beneath the entry's matrix.
    canvas.painter().setTransform(matrixOf(at(entry, "matrix")), true);
    const auto opacity = at(entry, "opacity");
    // A layer fades the entry as a whole. Applying the opacity to fill and stroke separately would
    // let the fill show through the stroke where they overlap.
    if (opacity) canvas.saveLayer(clamp01(numberOf(*opacity)));
    // Taken from the canvas only after the layer is opened, so the entry is drawn with the painter
    // the canvas hands out at that point.
    QPainter& p = canvas.painter();
    const auto drawValue = at(entry, "draw");
    const auto kindText = drawValue ? textOf(*drawValue) : std::nullopt;
    const std::string kind = kindText.value_or("");
    if (kind == "text") {
        paintText(p, entry, how);
    } else if (kind == "image") {
        paintImage(canvas, entry, index, how);
    } else if (kind == "rect" || kind == "ellipse" || kind == "line" || kind == "polyline" || kind == "polygon" ||
               kind == "path") {
        QPainterPath outline = outlineOf(entry, kind);
        const auto fillValue = at(entry, "fill");
        outline.setFillRule(fillValue && wordAt(*fillValue, "rule") == "evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
        // Measures the bare outline without the stroke's width. Bounding-box gradients of both
        // fill and stroke are laid out against it.
        const QRectF box = outline.boundingRect();
        if (kind != "line") {
            if (const auto fill = paintOf(fillValue, how.look, box)) p.fillPath(outline, fill->brush);
        }
        const auto strokeValue = at(entry, "stroke");
        // Stroked after the fill so that it stays visible on top. A paint comes back only when
        // strokeValue is present, which is why it can be dereferenced inside.
        if (const auto stroke = paintOf(strokeValue, how.look, box)) {
            const QPainterPath stroked = dashedPath(outline, dashOf(*strokeValue));
            p.strokePath(stroked, penOf(*stroke, strokeSettingsOf(*strokeValue)));
        }
    } else {
        // An unknown kind is labelled at the entry's own origin with a colon before its name, such
        // as ":blob", or ":null" when there is no readable kind.
        paintRefusal(p, how.look, QPointF(0, 0), std::nullopt, ":" + (kindText ? kind : std::string("null")));
    }
    // Levels close in reverse order, the layer first and then the save that holds the matrix.
    if (opacity) canvas.restore();
    canvas.restore();
}

}  // namespace

Size spaceSize(const Value& drawList) {
    const auto space = at(drawList, "space");
    if (!space) return {0, 0};
    return {std::max(numberAt(*space, "width"), 0.0), std::max(numberAt(*space, "height"), 0.0)};
}

RenderPicture::RenderPicture(Value drawList, ResolvedLook look, PictureImages images, RefusedEntries refused)
    : _drawList(std::move(drawList)), _look(std::move(look)), _images(std::move(images)), _refused(std::move(refused)) {}

void RenderPicture::setDrawList(Value drawList) {
    // A list without an identity can't be compared, so it counts as another one and is laid out
    // again.
    const bool other = drawList.identity() != _drawList.identity() || drawList.identity() == nullptr;
    _drawList = std::move(drawList);
    if (other) markNeedsLayout();
    markNeedsPaint();
}

// Layout reads only the list's space, so a new look, like new images or refusals, needs no more
// than a repaint.
void RenderPicture::setLook(ResolvedLook look) {
    _look = std::move(look);
    markNeedsPaint();
}

void RenderPicture::setImages(PictureImages images) {
    _images = std::move(images);
    markNeedsPaint();
}

void RenderPicture::setRefused(RefusedEntries refused) {
    _refused = std::move(refused);
    markNeedsPaint();
}

double RenderPicture::computeMinIntrinsicWidth(double) const { return 0; }

// The width that keeps the proportions at the given height: a 400 by 200 space at height 50 wants
// 100. With an unbounded height or a flat space it is the space's own width.
double RenderPicture::computeMaxIntrinsicWidth(double height) const {
    const Size space = spaceSize(_drawList);
    if (std::isfinite(height) && space.height > 0) return height * space.width / space.height;
    return space.width;
}

namespace {
// A space without width has no proportions, so its height is 0 instead of the result of dividing
// by zero.
double heightAt(const Size& space, double width) { return space.width == 0 ? 0 : width * space.height / space.width; }
}  // namespace

double RenderPicture::computeMinIntrinsicHeight(double width) const {
    const Size space = spaceSize(_drawList);
    return heightAt(space, std::isfinite(width) ? width : space.width);
}

double RenderPicture::computeMaxIntrinsicHeight(double width) const { return computeMinIntrinsicHeight(width); }

// Takes all the width on offer, even beyond the space's own, and narrows only if the height would
// overflow. A 400 by 200 space within 300 by 100 would be 150 tall, so its width becomes 100 * 400
// / 200 = 200 and the box 200 by 100.
Size RenderPicture::computeDryLayout(const BoxConstraints& c) const {
    const Size space = spaceSize(_drawList);
    double width = c.hasBoundedWidth() ? c.maxWidth : space.width;
    if (c.hasBoundedHeight() && heightAt(space, width) > c.maxHeight && space.height > 0) {
        width = c.maxHeight * space.width / space.height;
    }
    // The upper bound is raised to minWidth if needed because std::clamp requires ordered bounds.
    // The height is then computed again from the clamped width.
    width = std::clamp(width, c.minWidth, std::max(c.minWidth, c.maxWidth));
    return c.constrain({width, heightAt(space, width)});
}

Size RenderPicture::performLayout(const BoxConstraints& c) { return computeDryLayout(c); }

// Counts in open the groups begun and not yet ended, so that paint() can close those the list
// leaves open. It is a reference so that the count survives an exception.
void RenderPicture::walk(LayerCanvas& canvas, const Painting& how, int& open) const {
    std::vector<Value> entries;
    if (const auto list = at(_drawList, "entries")) entries = itemsOf(*list);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Value& entry = entries[i];
        const auto draw = textAt(entry, "draw");
        if (draw == "group") {
            if (const auto opacity = at(entry, "opacity")) {
                canvas.saveLayer(clamp01(numberOf(*opacity)));
            } else {
                canvas.save();
            }
            const auto clips = at(entry, "clip");
            const std::vector<Value> paths = clips ? itemsOf(*clips) : std::vector<Value>{};
            if (!paths.empty()) {
                // The group's matrix is applied to its clip paths only. It is never set on the
                // canvas, so entries inside the group are placed by their own matrices.
                const QTransform matrix = matrixOf(at(entry, "matrix"));
                QPainterPath clip;
                clip.setFillRule(wordAt(entry, "clip-rule") == "evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
                // All paths go into one clip, with the clip rule deciding where they overlap,
                // instead of one clip for each path.
                for (const Value& path : paths) clip.addPath(matrix.map(segmentsPath(path)));
                clip.setFillRule(wordAt(entry, "clip-rule") == "evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
                canvas.clipPath(clip);
            }
            ++open;
        } else if (draw == "end-group") {
            // An end without a matching group is ignored. Restoring here would undo the level
            // paint() itself saved, along with its transform and clip.
            if (open > 0) {
                canvas.restore();
                --open;
            }
        } else {
            // The position counts every entry, groups and their ends included, because pictures
            // and refusals are keyed by that same index.
            paintPrimitive(canvas, entry, static_cast<std::int64_t>(i), how);
        }
    }
}

void RenderPicture::paint(QPainter& painter, Offset offset) const {
    const Size box = size();
    const Size space = spaceSize(_drawList);
    const auto spaceMap = at(_drawList, "space");
    const bool up = spaceMap && wordAt(*spaceMap, "y-axis") == "up";
    double ox = 0, oy = 0;
    if (spaceMap) {
        if (const auto origin = at(*spaceMap, "origin")) {
            ox = numberAt(*origin, "x");
            oy = numberAt(*origin, "y");
        }
    }
    LayerCanvas canvas(painter);
    canvas.save();
    QPainter& p = canvas.painter();
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    p.translate(offset.x, offset.y);
    // Clips while the units are still those of the box, before the scale and mirroring come in.
    canvas.clipRect(QRectF(0, 0, box.width, box.height));
    // One factor for both axes, taken from the width, so shapes keep their proportions: a space
    // 400 wide in a box 200 wide gives 0.5. A space without width is drawn unscaled.
    const double s = space.width > 0 ? box.width / space.width : 1.0;
    p.scale(s, s);
    // Puts y 0 at the bottom edge of the space and lets y grow upwards.
    if (up) {
        p.translate(0, space.height);
        p.scale(1, -1);
    }
    // Added last and therefore applied first to list coordinates, so the origin lands in the top
    // left corner, or the bottom left when y points up. With height 200, origin y 10 and scale
    // 0.5, y 10 maps to 0, then 200, then 100 in the box.
    p.translate(-ox, -oy);
    const Painting how{_look, _images, _refused, up};
    int open = 0;
    try {
        walk(canvas, how, open);
    } catch (const std::exception& e) {
        // Nothing in a list should get here; if something does, the paint still ends cleanly.
        std::fprintf(stderr, "Oskel: a picture could not be painted: %s\n", e.what());
    }
    while (open-- > 0) canvas.restore();
    canvas.restore();
}

}  // namespace present::detail
