/*
 * Lays out and paints one field's text as a box, and lets wide content keep its natural width
 * inside a narrower box. FieldBox leaves measuring and drawing to a shared FieldText, passing it
 * -1 as the width when the constraints set no bound, which means no wrapping. UnwrappedBox lays
 * its content out at the larger of the offered and natural widths, then cuts off the excess when
 * painting. Both paint from the size found by layout, so layout comes first.
 */
#include "velto_present/editor/field_box.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace present {
namespace {

bool bounded(double w) { return std::isfinite(w); }

}  // namespace

// Keeps pointers to the text and marks, so both must outlive the box; marks changed later show at
// the next paint.
FieldBox::FieldBox(FieldText& text, const FieldMarks& marks, std::optional<QColor> background)
    : _text(&text), _marks(&marks), _background(background) {}

double FieldBox::computeMinIntrinsicWidth(double) const { return 0; }

double FieldBox::computeMaxIntrinsicWidth(double) const { return _text->naturalWidth(); }

double FieldBox::computeMinIntrinsicHeight(double width) const { return _text->heightAt(width); }

double FieldBox::computeMaxIntrinsicHeight(double width) const { return _text->heightAt(width); }

Size FieldBox::computeDryLayout(const BoxConstraints& constraints) const {
    const double width = constraints.hasBoundedWidth() ? constraints.maxWidth : _text->naturalWidth();
    return constraints.constrain({width, _text->heightAt(constraints.hasBoundedWidth() ? width : -1)});
}

Size FieldBox::performLayout(const BoxConstraints& constraints) {
    const bool wraps = constraints.hasBoundedWidth();
    _text->layout(wraps ? constraints.maxWidth : -1);
    const QSizeF laid = _text->size();
    return constraints.constrain({wraps ? constraints.maxWidth : laid.width(), laid.height()});
}

void FieldBox::paint(QPainter& painter, Offset offset) const {
    const QRectF rect(offset.x, offset.y, size().width, size().height);
    // With a fixed line height, tall glyphs can reach outside the box by the overhang, so the test
    // against the clip is widened by it. A skipped field is not counted as painted in FieldText,
    // so its document may be let go sooner.
    const double reach = 2 + _text->overhang();
    if (painter.hasClipping() && !painter.clipBoundingRect().intersects(rect.adjusted(-reach, -reach, reach, reach))) return;
    if (_background) painter.fillRect(QRectF(offset.x, offset.y, size().width, size().height), *_background);
    _text->paint(painter, QPointF(offset.x, offset.y), *_marks);
}

double UnwrappedBox::unwrappedWidth(double available) const {
    const double natural = content() ? content()->maxIntrinsicWidth(kUnbounded) : 0;
    // An infinite or NaN width offers nothing to fill. Otherwise, with 300 available, a natural
    // width of 500 gives 500 and one of 200 gives 300.
    if (!bounded(available) || std::isnan(available)) return natural;
    return std::max(available, natural);
}

double UnwrappedBox::computeMinIntrinsicWidth(double) const { return 0; }

double UnwrappedBox::computeMaxIntrinsicWidth(double height) const {
    return content() ? content()->maxIntrinsicWidth(height) : 0;
}

double UnwrappedBox::computeMinIntrinsicHeight(double width) const {
    return content() ? content()->maxIntrinsicHeight(unwrappedWidth(width)) : 0;
}

double UnwrappedBox::computeMaxIntrinsicHeight(double width) const { return computeMinIntrinsicHeight(width); }

Size UnwrappedBox::computeDryLayout(const BoxConstraints& constraints) const {
    const double w = constraints.maxWidth;
    if (!content()) return constraints.constrain({bounded(w) ? w : 0, 0});
    const double u = unwrappedWidth(w);
    return constraints.constrain({bounded(w) ? w : u, content()->maxIntrinsicHeight(u)});
}

Size UnwrappedBox::performLayout(const BoxConstraints& constraints) {
    const double w = constraints.maxWidth;
    if (!content()) return constraints.constrain({bounded(w) ? w : 0, 0});
    const double u = unwrappedWidth(w);
    const Size child = content()->layout({u, u, 0, kUnbounded});
    content()->setOffset({});
    // Reports the offered width, not the child's: a child 500 wide in 300 leaves a box of 300,
    // which paint then clips.
    return constraints.constrain({bounded(w) ? w : u, child.height});
}

void UnwrappedBox::paint(QPainter& painter, Offset offset) const {
    if (!content()) return;
    const double childWidth = content()->size().width;
    // Comparisons with NaN are false, so NaN widths are tested for separately and clipped.
    _clipped = childWidth > size().width || std::isnan(childWidth) || std::isnan(size().width);
    if (!_clipped) {
        content()->paint(painter, offset);
        return;
    }
    painter.save();
    // Intersecting keeps any clip set by an outer box.
    painter.setClipRect(QRectF(offset.x, offset.y, size().width, size().height), Qt::IntersectClip);
    content()->paint(painter, offset);
    painter.restore();
}

void GapCaretMark::paint(QPainter& painter) const { painter.fillRect(rect, colour); }

Offset originOf(const Box& box) {
    // Sums the offsets up to the root, its own included: (10, 5) inside a root at (0, 40) gives
    // (10, 45).
    Offset at = box.offset();
    for (const Box* up = box.parent(); up; up = up->parent()) at = at + up->offset();
    return at;
}

}  // namespace present
