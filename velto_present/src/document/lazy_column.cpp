/*
 * Stacks parts in a column, pulling each from a callback only when layout or measuring calls for
 * it. Layout stops once the column is tall enough, while intrinsic sizes and dry layout first make
 * all the parts that remain. A null part ends the supply: the callback is dropped, and its absence
 * marks the column complete.
 */
#include "document/lazy_column.hpp"

#include <algorithm>

namespace present::detail {

void LazyColumnBox::makeDownTo(double needed, double further) {
    const bool more = needed > _needed;
    _needed = needed;
    _further = std::max(needed, further);
    // A smaller height, or a column already complete, needs no new layout; parts already made
    // stay.
    if (more && _next) invalidateLayout();
}

bool LazyColumnBox::makeOne() {
    if (!_next) return false;
    std::unique_ptr<Box> part = _next();
    if (!part) {
        _next = nullptr;
        return false;
    }
    adopt(std::move(part), false);
    return true;
}

void LazyColumnBox::makeAll() const {
    // Measuring is const to its callers but has to adopt the missing parts.
    auto* self = const_cast<LazyColumnBox*>(this);
    while (self->makeOne()) {
    }
}

double LazyColumnBox::computeMinIntrinsicWidth(double height) const {
    makeAll();
    double w = 0;
    for (const auto& c : children()) w = std::max(w, c->minIntrinsicWidth(height));
    return w;
}

double LazyColumnBox::computeMaxIntrinsicWidth(double height) const {
    makeAll();
    double w = 0;
    for (const auto& c : children()) w = std::max(w, c->maxIntrinsicWidth(height));
    return w;
}

double LazyColumnBox::computeMinIntrinsicHeight(double width) const {
    makeAll();
    double h = 0;
    for (const auto& c : children()) h += c->minIntrinsicHeight(width);
    return h;
}

double LazyColumnBox::computeMaxIntrinsicHeight(double width) const {
    makeAll();
    double h = 0;
    for (const auto& c : children()) h += c->maxIntrinsicHeight(width);
    return h;
}

double LazyColumnBox::widthFor(const BoxConstraints& constraints) const {
    if (constraints.hasBoundedWidth()) return constraints.maxWidth;
    // An unbounded width depends on the widest part, so this makes all of them.
    return std::max(constraints.minWidth, computeMaxIntrinsicWidth(kUnbounded));
}

Size LazyColumnBox::computeDryLayout(const BoxConstraints& constraints) const {
    makeAll();
    const double width = widthFor(constraints);
    double height = 0;
    for (const auto& c : children()) height += c->dryLayout(BoxConstraints::tightWidth(width)).height;
    return constraints.constrain({width, height});
}

Size LazyColumnBox::performLayout(const BoxConstraints& constraints) {
    const double width = widthFor(constraints);
    double y = 0;
    bool making = false;
    for (std::size_t i = 0;; ++i) {
        if (i == children().size()) {
            // Making starts at one height and stops at another, so small growth doesn't add parts
            // each time. With needed 1000, further 1500 and parts 300 tall, six parts reach 1800;
            // needed 1700 later makes none.
            if (y > (making ? _further : _needed)) break;
            making = true;
            if (!makeOne()) break;
        }
        Box* c = child(i);
        c->setOffset({0, y});
        y += c->layout(BoxConstraints::tightWidth(width)).height;
    }
    if (_next && _afterLayout) _afterLayout();
    return constraints.constrain({width, y});
}

}  // namespace present::detail
