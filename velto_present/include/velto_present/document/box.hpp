#pragma once

// A small retained box layer on QPainter. A box is laid out under constraints, can answer its
// intrinsic sizes and a dry layout without changing itself, paints at an offset, and answers a
// hit test with the tap target under a point. Sizes are logical pixels; the painter's transform
// carries the zoom, so a layout never depends on it.

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace present {

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct Offset {
    double x = 0;
    double y = 0;
    Offset operator+(const Offset& other) const { return {x + other.x, y + other.y}; }
    Offset operator-(const Offset& other) const { return {x - other.x, y - other.y}; }
    bool operator==(const Offset&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool contains(const Offset& point) const {
        return point.x >= 0 && point.y >= 0 && point.x < width && point.y < height;
    }
    bool operator==(const Size&) const = default;
};

/// The sizes a parent allows a child: from the minimum to the maximum (which may be unbounded).
struct BoxConstraints {
    double minWidth = 0;
    double maxWidth = kUnbounded;
    double minHeight = 0;
    double maxHeight = kUnbounded;

    static BoxConstraints tight(Size size) { return {size.width, size.width, size.height, size.height}; }
    static BoxConstraints loose(Size size) { return {0, size.width, 0, size.height}; }
    /// Exactly this width, any height.
    static BoxConstraints tightWidth(double width) { return {width, width, 0, kUnbounded}; }

    bool hasBoundedWidth() const { return maxWidth < kUnbounded; }
    bool hasBoundedHeight() const { return maxHeight < kUnbounded; }
    /// The size clamped into these constraints (a non-finite or negative part becomes the minimum).
    Size constrain(Size size) const;
    /// Smaller by the given amounts on each side, never below zero.
    BoxConstraints deflate(double left, double top, double right, double bottom) const;
    /// The minimums dropped to zero.
    BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
    bool operator==(const BoxConstraints&) const = default;
};

/// What a tap on a drawn span or mark does. The view that drew the boxes owns its recognizers
/// and disposes them at its next build; a disposed recognizer ignores taps.
class TapRecognizer {
public:
    explicit TapRecognizer(std::function<void()> onTap) : _onTap(std::move(onTap)) {}
    void tap() const {
        if (_onTap) _onTap();
    }
    void dispose() { _onTap = nullptr; }
    bool disposed() const { return !_onTap; }

private:
    std::function<void()> _onTap;
};

using TapTarget = std::shared_ptr<TapRecognizer>;
using Recognizers = std::vector<TapTarget>;

class Box;

/// The boxes under a point, deepest first, each with the point in its own coordinates; and the
/// tap target of the deepest box that has one.
struct HitTestResult {
    struct Entry {
        const Box* box;
        Offset local;
    };
    std::vector<Entry> path;
    TapTarget target;
};

class Box {
public:
    Box() = default;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    virtual ~Box();

    // Intrinsic sizes, kept until the box is marked for layout.
    double minIntrinsicWidth(double height) const;
    double maxIntrinsicWidth(double height) const;
    double minIntrinsicHeight(double width) const;
    double maxIntrinsicHeight(double width) const;
    /// The size a layout under these constraints would give, without laying out.
    Size dryLayout(const BoxConstraints& constraints) const;

    /// Lays the box out; skipped when nothing changed since a layout under the same constraints.
    Size layout(const BoxConstraints& constraints);
    Size size() const { return _size; }
    const std::optional<BoxConstraints>& constraints() const { return _constraints; }
    /// Where the parent placed this box, in the parent's coordinates.
    Offset offset() const { return _offset; }
    void setOffset(Offset offset) { _offset = offset; }

    /// Paints the box with its top left corner at `offset` in the painter's coordinates.
    virtual void paint(QPainter& painter, Offset offset) const;
    /// Collects the boxes under `position` (in this box's coordinates); false when outside.
    bool hitTest(HitTestResult& result, Offset position) const;
    /// The tap target under the point, or none.
    TapTarget tapAt(Offset position) const;

    Box* parent() const { return _parent; }
    const std::vector<std::unique_ptr<Box>>& children() const { return _children; }
    Box* child(std::size_t index = 0) const { return index < _children.size() ? _children[index].get() : nullptr; }
    /// Drops cached sizes of this box and its ancestors.
    void markNeedsLayout();
    /// Asks the root's repaint handler, when one is set, for a new paint.
    void markNeedsPaint() const;
    void setRepaintHandler(std::function<void()> handler);

protected:
    virtual double computeMinIntrinsicWidth(double height) const;
    virtual double computeMaxIntrinsicWidth(double height) const;
    virtual double computeMinIntrinsicHeight(double width) const;
    virtual double computeMaxIntrinsicHeight(double width) const;
    virtual Size computeDryLayout(const BoxConstraints& constraints) const;
    /// Lays out the children, places them and returns the box's size within the constraints.
    virtual Size performLayout(const BoxConstraints& constraints);
    /// Children last first by default.
    virtual bool hitTestChildren(HitTestResult& result, Offset position) const;
    /// Whether the box itself counts as hit; its tap target, when any, joins the result.
    virtual bool hitTestSelf(Offset position) const;
    virtual TapTarget tapTargetAt(Offset position) const;
    void paintChildren(QPainter& painter, Offset offset) const;

    /// Takes the child; without `repaint` the root is not asked for a paint (a part made while
    /// the box is laid out).
    Box* adopt(std::unique_ptr<Box> child, bool repaint = true);
    void clearChildren();
    /// Drops cached sizes of this box and its ancestors without asking for a paint.
    void invalidateLayout();

private:
    enum class Dimension { minWidth, maxWidth, minHeight, maxHeight };
    double cached(Dimension dimension, double argument) const;

    Box* _parent = nullptr;
    std::vector<std::unique_ptr<Box>> _children;
    Size _size;
    Offset _offset;
    std::optional<BoxConstraints> _constraints;
    bool _needsLayout = true;
    /// Intrinsic sizes and dry layouts asked for since the last change; made on first use, as
    /// most boxes are only laid out.
    struct Cache {
        std::map<std::pair<int, double>, double> intrinsics;
        std::vector<std::pair<BoxConstraints, Size>> dry;
    };
    mutable std::unique_ptr<Cache> _cache;
    std::unique_ptr<std::function<void()>> _repaint;
};

/// A box with one child that by default sizes, paints and hits as its child does.
class ProxyBox : public Box {
public:
    explicit ProxyBox(std::unique_ptr<Box> child = nullptr);
    Box* content() const { return child(0); }
    void setContent(std::unique_ptr<Box> child);

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;
};

/// Lays out, then paints a box tree into the painter at its origin.
void paintBox(Box& root, QPainter& painter, const BoxConstraints& constraints);

}  // namespace present
