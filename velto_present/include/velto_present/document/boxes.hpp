#pragma once

// Plain layout boxes of the box layer: a column, padding, a fill or frame behind a child, fixed
// gaps and rules, a marked row, and start alignment. Start is the left side unless a box is told
// that its text reads from the right.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velto_present/document/box.hpp"
#include "velto_present/document/colour.hpp"

namespace present {

/// Children stacked from the top, each stretched to the column's width; the column takes the
/// sum of their heights.
class ColumnBox : public Box {
public:
    explicit ColumnBox(std::vector<std::unique_ptr<Box>> children = {});
    void add(std::unique_ptr<Box> child) { adopt(std::move(child)); }
    /// How far outside its own rectangle a child may paint (marks, outlines).
    static constexpr double kPaintReach = 64;
    /// Under a clip, only the children near it: a long list paints the items in view.
    void paint(QPainter& painter, Offset offset) const override;

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    double widthFor(const BoxConstraints& constraints) const;
};

struct Insets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    static Insets all(double v) { return {v, v, v, v}; }
    static Insets symmetric(double horizontal, double vertical) { return {horizontal, vertical, horizontal, vertical}; }
    double horizontal() const { return left + right; }
    /// Start and end on the sides of the text's direction.
    static Insets sided(double start, double top, double end, double bottom, bool rightToLeft) {
        return rightToLeft ? Insets{end, top, start, bottom} : Insets{start, top, end, bottom};
    }
    double vertical() const { return top + bottom; }
};

/// The child inset by the given amounts.
class PaddingBox : public ProxyBox {
public:
    PaddingBox(Insets insets, std::unique_ptr<Box> child);
    const Insets& insets() const { return _insets; }

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    Insets _insets;
};

/// What a DecoratedBox paints behind its child.
struct Decoration {
    std::optional<Colour> fill;
    std::optional<Colour> border;
    double borderWidth = 1;
    double radius = 0;
    /// A bar of this width on the start side only (no frame then), in the border colour.
    double startBar = 0;
    /// The start side is the right one.
    bool rightToLeft = false;
};

class DecoratedBox : public ProxyBox {
public:
    DecoratedBox(Decoration decoration, std::unique_ptr<Box> child);
    const Decoration& decoration() const { return _decoration; }
    void paint(QPainter& painter, Offset offset) const override;

private:
    Decoration _decoration;
};

/// An empty box of a fixed height (and, when given, width); optionally filled with a colour
/// across a fraction of the width from the start: gaps and rules.
class SpacerBox : public Box {
public:
    /// A coloured spacer narrower than the width stands on the start side of the text direction.
    explicit SpacerBox(double height, std::optional<Colour> colour = std::nullopt, double widthFraction = 1, bool rightToLeft = false);
    double height() const { return _height; }
    const std::optional<Colour>& colour() const { return _colour; }
    void paint(QPainter& painter, Offset offset) const override;

protected:
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;

private:
    double _height;
    std::optional<Colour> _colour;
    double _fraction;
    bool _rightToLeft;
};

/// A row aligned at the top: the mark in a box of a fixed width, a gap, and the child taking the
/// rest of the width.
class MarkedRowBox : public Box {
public:
    /// With rightToLeft the mark stands on the right.
    MarkedRowBox(double markWidth, double gap, std::unique_ptr<Box> mark, std::unique_ptr<Box> child, bool rightToLeft = false);
    Box* mark() const { return child(0); }
    Box* body() const { return child(1); }

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    double bodyWidth(double width) const;
    double _markWidth;
    double _gap;
    bool _rightToLeft;
};

/// The child at its own preferred width (up to the width offered), at the start; the box itself
/// takes the whole width offered.
class StartAlignBox : public ProxyBox {
public:
    /// The child at its own width on the start side: the right with `rightToLeft`.
    explicit StartAlignBox(std::unique_ptr<Box> child, bool rightToLeft = false)
        : ProxyBox(std::move(child)), _rightToLeft(rightToLeft) {}

protected:
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    double childWidth(const BoxConstraints& constraints) const;
    bool _rightToLeft;
};

/// The child's tap target covers the whole box (opaque to hits), whatever lies under it.
class TapBox : public ProxyBox {
public:
    TapBox(TapTarget target, std::unique_ptr<Box> child) : ProxyBox(std::move(child)), _target(std::move(target)) {}
    const TapTarget& target() const { return _target; }

protected:
    bool hitTestChildren(HitTestResult&, Offset) const override { return false; }
    bool hitTestSelf(Offset) const override { return true; }
    TapTarget tapTargetAt(Offset) const override { return _target; }

private:
    TapTarget _target;
};

/// What assistive technology is told about a drawn part.
enum class SemanticsRole { none, header, image, container };

class SemanticsBox : public ProxyBox {
public:
    SemanticsBox(SemanticsRole role, std::optional<std::string> label, std::unique_ptr<Box> child)
        : ProxyBox(std::move(child)), _role(role), _label(std::move(label)) {}
    SemanticsRole role() const { return _role; }
    const std::optional<std::string>& label() const { return _label; }

private:
    SemanticsRole _role;
    std::optional<std::string> _label;
};

}  // namespace present
