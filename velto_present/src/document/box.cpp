/*
 * A tree of boxes is measured, laid out, painted and hit-tested here; each box owns its children
 * and points back to its parent. Public measuring calls wrap the virtual compute functions with
 * caching and clamping, while layout passes constraints down and brings sizes back up. Painting
 * and hit testing read the sizes and offsets that the last layout stored, so layout must run
 * first. A change to the children drops the stored measurements of the box and its ancestors, and
 * a repaint request climbs to the root.
 */
#include "velto_present/document/box.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace present {

namespace {

double clampTo(double value, double low, double high) {
    // NaN fails both comparisons below and would slip through, so it becomes the low end here.
    if (std::isnan(value)) return low;
    if (value < low) value = low;
    if (value > high) value = high;
    return value;
}

// Bounds how many dry layouts a box remembers; parents ask a few constraints at most.
constexpr std::size_t kDryLayoutsKept = 8;

}  // namespace

Size BoxConstraints::constrain(Size size) const {
    return {clampTo(size.width, minWidth, maxWidth), clampTo(size.height, minHeight, maxHeight)};
}

BoxConstraints BoxConstraints::deflate(double left, double top, double right, double bottom) const {
    const double h = left + right;
    const double v = top + bottom;
    // Insets larger than the room leave an empty range, not a negative one: a width of 0 to 10
    // deflated by 8 on both sides becomes 0 to 0.
    const double minW = std::max(0.0, minWidth - h);
    const double minH = std::max(0.0, minHeight - v);
    return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
}

Box::~Box() = default;

void Box::setRepaintHandler(std::function<void()> handler) {
    _repaint = handler ? std::make_unique<std::function<void()>>(std::move(handler)) : nullptr;
}

double Box::cached(Dimension dimension, double argument) const {
    const auto key = std::make_pair(static_cast<int>(dimension), argument);
    if (_cache) {
        if (auto found = _cache->intrinsics.find(key); found != _cache->intrinsics.end()) return found->second;
    }
    double value = 0;
    switch (dimension) {
    case Dimension::minWidth: value = computeMinIntrinsicWidth(argument); break;
    case Dimension::maxWidth: value = computeMaxIntrinsicWidth(argument); break;
    case Dimension::minHeight: value = computeMinIntrinsicHeight(argument); break;
    case Dimension::maxHeight: value = computeMaxIntrinsicHeight(argument); break;
    }
    // Infinite, NaN or negative answers count as 0, so that parents can add them up.
    if (!std::isfinite(value) || value < 0) value = 0;
    // Checked again because the compute function may have asked this box another cached question
    // and so created the cache.
    if (!_cache) _cache = std::make_unique<Cache>();
    _cache->intrinsics.emplace(key, value);
    return value;
}

double Box::minIntrinsicWidth(double height) const { return cached(Dimension::minWidth, height); }
double Box::maxIntrinsicWidth(double height) const { return cached(Dimension::maxWidth, height); }
double Box::minIntrinsicHeight(double width) const { return cached(Dimension::minHeight, width); }
double Box::maxIntrinsicHeight(double width) const { return cached(Dimension::maxHeight, width); }

Size Box::dryLayout(const BoxConstraints& constraints) const {
    if (_cache) {
        for (const auto& [asked, size] : _cache->dry)
            if (asked == constraints) return size;
    }
    const Size size = constraints.constrain(computeDryLayout(constraints));
    if (!_cache) _cache = std::make_unique<Cache>();
    auto& dry = _cache->dry;
    // Answers are appended, so the first is the oldest and makes room.
    if (dry.size() >= kDryLayoutsKept) dry.erase(dry.begin());
    dry.emplace_back(constraints, size);
    return size;
}

Size Box::layout(const BoxConstraints& constraints) {
    // A clean box asked the same thing answers without visiting its children, so whatever changes
    // its measurements must invalidate it first.
    if (!_needsLayout && _constraints == constraints) return _size;
    _constraints = constraints;
    _size = constraints.constrain(performLayout(constraints));
    // Cleared after performLayout, so a child adopted during it, which marks this box again, does
    // not leave it dirty.
    _needsLayout = false;
    return _size;
}

void Box::markNeedsLayout() {
    // Invalidated before the repaint request, so a handler that lays out at once does not get the
    // old size.
    invalidateLayout();
    markNeedsPaint();
}

void Box::invalidateLayout() {
    // The climb does not stop at a box already marked: measuring fills the cache without clearing
    // the flag, so a dirty ancestor can still hold stale answers.
    for (Box* box = this; box; box = box->_parent) {
        box->_needsLayout = true;
        box->_cache.reset();
    }
}

void Box::markNeedsPaint() const {
    const Box* root = this;
    while (root->_parent) root = root->_parent;
    if (root->_repaint && *root->_repaint) (*root->_repaint)();
}

double Box::computeMinIntrinsicWidth(double) const { return 0; }
double Box::computeMaxIntrinsicWidth(double) const { return 0; }
double Box::computeMinIntrinsicHeight(double) const { return 0; }
double Box::computeMaxIntrinsicHeight(double) const { return 0; }
Size Box::computeDryLayout(const BoxConstraints& constraints) const { return constraints.constrain({}); }
// Enough for a box without children; one with children must override this to lay them out and set
// their offsets.
Size Box::performLayout(const BoxConstraints& constraints) { return computeDryLayout(constraints); }

void Box::paint(QPainter& painter, Offset offset) const { paintChildren(painter, offset); }

void Box::paintChildren(QPainter& painter, Offset offset) const {
    for (const auto& child : _children) child->paint(painter, offset + child->offset());
}

bool Box::hitTest(HitTestResult& result, Offset position) const {
    if (!_size.contains(position)) return false;
    if (hitTestChildren(result, position) || hitTestSelf(position)) {
        // Children add themselves first, so the path runs from the deepest box outwards, and the
        // deepest box with a tap target supplies it.
        result.path.push_back({this, position});
        if (!result.target) result.target = tapTargetAt(position);
        return true;
    }
    return false;
}

TapTarget Box::tapAt(Offset position) const {
    HitTestResult result;
    hitTest(result, position);
    if (result.target && result.target->disposed()) return nullptr;
    return result.target;
}

bool Box::hitTestChildren(HitTestResult& result, Offset position) const {
    // Last to first, the reverse of painting, so the child drawn on top is asked first.
    for (auto it = _children.rbegin(); it != _children.rend(); ++it)
        if ((*it)->hitTest(result, position - (*it)->offset())) return true;
    return false;
}

bool Box::hitTestSelf(Offset) const { return false; }
TapTarget Box::tapTargetAt(Offset) const { return nullptr; }

// Takes ownership and returns a plain pointer that is good until the children are cleared; null is
// ignored. Without repaint, the layout is still invalidated but the root's handler is not called.
Box* Box::adopt(std::unique_ptr<Box> child, bool repaint) {
    if (!child) return nullptr;
    child->_parent = this;
    _children.push_back(std::move(child));
    if (repaint) markNeedsLayout();
    else invalidateLayout();
    return _children.back().get();
}

void Box::clearChildren() {
    _children.clear();
    markNeedsLayout();
}

ProxyBox::ProxyBox(std::unique_ptr<Box> child) { adopt(std::move(child)); }

void ProxyBox::setContent(std::unique_ptr<Box> child) {
    clearChildren();
    adopt(std::move(child));
}

double ProxyBox::computeMinIntrinsicWidth(double height) const {
    return content() ? content()->minIntrinsicWidth(height) : 0;
}
double ProxyBox::computeMaxIntrinsicWidth(double height) const {
    return content() ? content()->maxIntrinsicWidth(height) : 0;
}
double ProxyBox::computeMinIntrinsicHeight(double width) const {
    return content() ? content()->minIntrinsicHeight(width) : 0;
}
double ProxyBox::computeMaxIntrinsicHeight(double width) const {
    return content() ? content()->maxIntrinsicHeight(width) : 0;
}
Size ProxyBox::computeDryLayout(const BoxConstraints& constraints) const {
    return content() ? content()->dryLayout(constraints) : constraints.constrain({});
}
Size ProxyBox::performLayout(const BoxConstraints& constraints) {
    if (!content()) return constraints.constrain({});
    // The child shares this box's origin and constraints, and must really be laid out here, since
    // the dry path stores nothing in it.
    content()->setOffset({});
    return content()->layout(constraints);
}

void paintBox(Box& root, QPainter& painter, const BoxConstraints& constraints) {
    root.layout(constraints);
    root.paint(painter, {});
}

}  // namespace present
