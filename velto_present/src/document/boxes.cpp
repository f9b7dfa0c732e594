/*
 * Concrete boxes stack children, pad them, draw fills and borders, leave gaps or rules, set a mark
 * beside a body, and align content to the reading direction's start. Sizes are worked out both
 * dry, for measuring, and in performLayout, which also places the children; the two must agree, or
 * a parent would reserve one size and get another. Painting then relies on the stored sizes and
 * offsets. Wrappers around a single content box also work without one, treating it as zero-sized.
 */
#include "velto_present/document/boxes.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "document/qt_colour.hpp"

namespace present {

// Column.

ColumnBox::ColumnBox(std::vector<std::unique_ptr<Box>> children) {
    // Null entries are dropped by adopt, so the column may hold fewer children than it was given.
    for (auto& c : children) adopt(std::move(c));
}

double ColumnBox::computeMinIntrinsicWidth(double height) const {
    double w = 0;
    // Children share the width, so the widest one decides; heights are added up instead.
    for (const auto& c : children()) w = std::max(w, c->minIntrinsicWidth(height));
    return w;
}

double ColumnBox::computeMaxIntrinsicWidth(double height) const {
    double w = 0;
    for (const auto& c : children()) w = std::max(w, c->maxIntrinsicWidth(height));
    return w;
}

double ColumnBox::computeMinIntrinsicHeight(double width) const {
    double h = 0;
    for (const auto& c : children()) h += c->minIntrinsicHeight(width);
    return h;
}

double ColumnBox::computeMaxIntrinsicHeight(double width) const {
    double h = 0;
    for (const auto& c : children()) h += c->maxIntrinsicHeight(width);
    return h;
}

// A bounded column takes all the width offered. An unbounded one takes its widest child's
// preferred width, but at least the minimum: children preferring 80 and 120 give 120, or 150 when
// the minimum is 150. Dry and real layout both start from this width.
double ColumnBox::widthFor(const BoxConstraints& constraints) const {
    if (constraints.hasBoundedWidth()) return constraints.maxWidth;
    return std::max(constraints.minWidth, computeMaxIntrinsicWidth(kUnbounded));
}

Size ColumnBox::computeDryLayout(const BoxConstraints& constraints) const {
    const double width = widthFor(constraints);
    double height = 0;
    for (const auto& c : children()) height += c->dryLayout(BoxConstraints::tightWidth(width)).height;
    return constraints.constrain({width, height});
}

Size ColumnBox::performLayout(const BoxConstraints& constraints) {
    const double width = widthFor(constraints);
    double y = 0;
    for (const auto& c : children()) {
        // Each child starts where the one before it ended: heights 20, 5 and 30 give offsets 0, 20
        // and 25, and a total of 55. The constraints may clamp the column's own height afterwards,
        // but the offsets stay.
        c->setOffset({0, y});
        y += c->layout(BoxConstraints::tightWidth(width)).height;
    }
    return constraints.constrain({width, y});
}

void ColumnBox::paint(QPainter& painter, Offset offset) const {
    if (!painter.hasClipping()) {
        paintChildren(painter, offset);
        return;
    }
    // The children stand one below the other as the layout placed them: found by halving.
    const QRectF clip = painter.clipBoundingRect();
    // The clip is moved into the column's coordinates and widened by kPaintReach, so a child that
    // draws a little outside its box is not skipped. With the column at y 100 and a clip from 300
    // to 500, the range is 200 to 400 before widening.
    const double top = clip.top() - offset.y - kPaintReach;
    const double bottom = clip.bottom() - offset.y + kPaintReach;
    const auto& all = children();
    // Halving needs the bottom edges in ascending order, which the running offsets of
    // performLayout give. It finds the first child reaching the range, and the loop ends at the
    // first child that starts below it.
    auto at = std::partition_point(all.begin(), all.end(),
                                   [top](const auto& c) { return c->offset().y + c->size().height < top; });
    for (; at != all.end() && (*at)->offset().y <= bottom; ++at) (*at)->paint(painter, offset + (*at)->offset());
}

// Padding.

PaddingBox::PaddingBox(Insets insets, std::unique_ptr<Box> child) : ProxyBox(std::move(child)), _insets(insets) {}

double PaddingBox::computeMinIntrinsicWidth(double height) const {
    // The height asked about includes the padding, so the content is asked about the rest and the
    // padding is added to its answer. With insets of 20 across and 10 down, a height of 50 asks
    // the content at 40 and adds 20 to the width. The base class is named to reach the content
    // directly and not this override again.
    return _insets.horizontal() + ProxyBox::computeMinIntrinsicWidth(std::max(0.0, height - _insets.vertical()));
}
double PaddingBox::computeMaxIntrinsicWidth(double height) const {
    return _insets.horizontal() + ProxyBox::computeMaxIntrinsicWidth(std::max(0.0, height - _insets.vertical()));
}
double PaddingBox::computeMinIntrinsicHeight(double width) const {
    return _insets.vertical() + ProxyBox::computeMinIntrinsicHeight(std::max(0.0, width - _insets.horizontal()));
}
double PaddingBox::computeMaxIntrinsicHeight(double width) const {
    return _insets.vertical() + ProxyBox::computeMaxIntrinsicHeight(std::max(0.0, width - _insets.horizontal()));
}

Size PaddingBox::computeDryLayout(const BoxConstraints& constraints) const {
    const BoxConstraints inner = constraints.deflate(_insets.left, _insets.top, _insets.right, _insets.bottom);
    const Size size = content() ? content()->dryLayout(inner) : Size{};
    return constraints.constrain({size.width + _insets.horizontal(), size.height + _insets.vertical()});
}

Size PaddingBox::performLayout(const BoxConstraints& constraints) {
    const BoxConstraints inner = constraints.deflate(_insets.left, _insets.top, _insets.right, _insets.bottom);
    // Stays zero without content, leaving a box as large as its insets, within the constraints.
    Size size;
    if (content()) {
        content()->setOffset({_insets.left, _insets.top});
        size = content()->layout(inner);
    }
    return constraints.constrain({size.width + _insets.horizontal(), size.height + _insets.vertical()});
}

// Decoration.

DecoratedBox::DecoratedBox(Decoration decoration, std::unique_ptr<Box> child)
    : ProxyBox(std::move(child)), _decoration(decoration) {}

void DecoratedBox::paint(QPainter& painter, Offset offset) const {
    const QRectF rect(offset.x, offset.y, size().width, size().height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (_decoration.fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(*_decoration.fill));
        painter.drawRoundedRect(rect, _decoration.radius, _decoration.radius);
    }
    // The start bar takes the place of the outline; both use the border colour, but only one is
    // drawn. In right-to-left text the bar sits at the right edge: a box from 0 to 200 with a bar
    // of 4 starts it at 196.
    if (_decoration.border && _decoration.startBar > 0) {
        const double left = _decoration.rightToLeft ? rect.right() - _decoration.startBar : rect.left();
        painter.fillRect(QRectF(left, rect.top(), _decoration.startBar, rect.height()), toQColor(*_decoration.border));
    } else if (_decoration.border && _decoration.borderWidth > 0) {
        // A pen is centred on its path, so the outline moves in by half its width to stay inside
        // the box: a border of 2 moves each side in by 1.
        const double half = _decoration.borderWidth / 2;
        painter.setPen(QPen(toQColor(*_decoration.border), _decoration.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), _decoration.radius, _decoration.radius);
    }
    // Restored before the children paint, so that pen, brush and antialiasing do not carry over to
    // them; they come last to stand on top of the fill.
    painter.restore();
    paintChildren(painter, offset);
}

// Spacers and rules.

SpacerBox::SpacerBox(double height, std::optional<Colour> colour, double widthFraction, bool rightToLeft)
    : _height(std::max(0.0, height)), _colour(colour), _fraction(widthFraction), _rightToLeft(rightToLeft) {}

double SpacerBox::computeMinIntrinsicHeight(double) const { return _height; }
double SpacerBox::computeMaxIntrinsicHeight(double) const { return _height; }

Size SpacerBox::computeDryLayout(const BoxConstraints& constraints) const {
    // Fills a bounded width; otherwise it asks for no width and leaves that to its neighbours.
    return constraints.constrain({constraints.hasBoundedWidth() ? constraints.maxWidth : 0, _height});
}

void SpacerBox::paint(QPainter& painter, Offset offset) const {
    if (!_colour || _height <= 0) return;
    // The rule may cover part of the width, measured from the start side: a fraction of 0.25 of
    // 300 draws 75, beginning at 225 when right to left.
    const double width = size().width * _fraction;
    const double x = _rightToLeft ? offset.x + size().width - width : offset.x;
    painter.fillRect(QRectF(x, offset.y, width, size().height), toQColor(*_colour));
}

// Marked rows.

MarkedRowBox::MarkedRowBox(double markWidth, double gap, std::unique_ptr<Box> mark, std::unique_ptr<Box> child, bool rightToLeft)
    : _markWidth(markWidth), _gap(gap), _rightToLeft(rightToLeft) {
    // The measuring and layout functions use both boxes without a check, so neither may be null.
    adopt(std::move(mark));
    adopt(std::move(child));
}

// What remains for the body after the mark and the gap: 300 with a mark of 24 and a gap of 6
// leaves 270. A row too narrow for both leaves 0.
double MarkedRowBox::bodyWidth(double width) const { return std::max(0.0, width - _markWidth - _gap); }

double MarkedRowBox::computeMinIntrinsicWidth(double height) const {
    return _markWidth + _gap + body()->minIntrinsicWidth(height);
}
double MarkedRowBox::computeMaxIntrinsicWidth(double height) const {
    return _markWidth + _gap + body()->maxIntrinsicWidth(height);
}
double MarkedRowBox::computeMinIntrinsicHeight(double width) const {
    return std::max(mark()->minIntrinsicHeight(_markWidth), body()->minIntrinsicHeight(bodyWidth(width)));
}
double MarkedRowBox::computeMaxIntrinsicHeight(double width) const {
    return std::max(mark()->maxIntrinsicHeight(_markWidth), body()->maxIntrinsicHeight(bodyWidth(width)));
}

Size MarkedRowBox::computeDryLayout(const BoxConstraints& constraints) const {
    // Without a bound, the row is as wide as the mark, the gap and the body's preferred width, so
    // bodyWidth hands the body just that preferred width.
    const double width = constraints.hasBoundedWidth() ? constraints.maxWidth : computeMaxIntrinsicWidth(kUnbounded);
    const double markHeight = mark()->dryLayout(BoxConstraints::tightWidth(_markWidth)).height;
    const double bodyHeight = body()->dryLayout(BoxConstraints::tightWidth(bodyWidth(width))).height;
    return constraints.constrain({width, std::max(markHeight, bodyHeight)});
}

Size MarkedRowBox::performLayout(const BoxConstraints& constraints) {
    const double width = constraints.hasBoundedWidth() ? constraints.maxWidth : computeMaxIntrinsicWidth(kUnbounded);
    const double markHeight = mark()->layout(BoxConstraints::tightWidth(_markWidth)).height;
    const double bodyHeight = body()->layout(BoxConstraints::tightWidth(bodyWidth(width))).height;
    // In a row of 300 with a mark of 24 and a gap of 6, the body stands at 30 after the mark;
    // right to left, the body starts at 0 and the mark at 276.
    mark()->setOffset({_rightToLeft ? std::max(0.0, width - _markWidth) : 0, 0});
    body()->setOffset({_rightToLeft ? 0 : _markWidth + _gap, 0});
    return constraints.constrain({width, std::max(markHeight, bodyHeight)});
}

// Start alignment.

double StartAlignBox::childWidth(const BoxConstraints& constraints) const {
    if (!content()) return 0;
    // The content gets its preferred width, cut to the room there is, so it does not stretch even
    // when this box fills the line.
    return std::min(content()->maxIntrinsicWidth(kUnbounded), constraints.maxWidth);
}

Size StartAlignBox::computeDryLayout(const BoxConstraints& constraints) const {
    const double w = childWidth(constraints);
    const Size child = content() ? content()->dryLayout({0, w, 0, constraints.maxHeight}) : Size{};
    return constraints.constrain({constraints.hasBoundedWidth() ? constraints.maxWidth : child.width, child.height});
}

Size StartAlignBox::performLayout(const BoxConstraints& constraints) {
    const double w = childWidth(constraints);
    Size child;
    if (content()) child = content()->layout({0, w, 0, constraints.maxHeight});
    const Size size = constraints.constrain({constraints.hasBoundedWidth() ? constraints.maxWidth : child.width, child.height});
    // Placed after the constrained size is known, since right-to-left content is pushed to the far
    // edge: 150 wide in a box of 400 starts at 250.
    if (content()) content()->setOffset({_rightToLeft ? size.width - child.width : 0, 0});
    return size;
}

}  // namespace present
