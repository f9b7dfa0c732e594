#pragma once

// The editor's boxes in the drawing's box layer: a field (its text document laid out at the
// width it is given), the unwrapped box that keeps code lines whole and clips them, and the
// caret that stands in a gap between blocks.

#include <optional>

#include <QColor>
#include <QRectF>

#include "velto_present/document/box.hpp"
#include "velto_present/editor/field_text.hpp"

namespace present {

/// One editable field. The text and its marks belong to the view, which keeps them across
/// frames; the box only lays them out and paints them.
class FieldBox : public Box {
public:
    FieldBox(FieldText& text, const FieldMarks& marks, std::optional<QColor> background = std::nullopt);
    FieldText& text() const { return *_text; }
    void paint(QPainter& painter, Offset offset) const override;

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;
    bool hitTestSelf(Offset) const override { return true; }

private:
    FieldText* _text;
    const FieldMarks* _marks;
    std::optional<QColor> _background;
};

/// A child laid out at least at its unwrapped width; what sticks out of the box is clipped.
class UnwrappedBox : public ProxyBox {
public:
    explicit UnwrappedBox(std::unique_ptr<Box> child) : ProxyBox(std::move(child)) {}
    /// The child's width for an available width: at least its natural width.
    double unwrappedWidth(double available) const;
    void paint(QPainter& painter, Offset offset) const override;
    /// Whether the last paint clipped the child.
    bool clipped() const { return _clipped; }

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    mutable bool _clipped = false;
};

/// The caret between two blocks: a rectangle filled with a colour.
struct GapCaretMark {
    QRectF rect;
    QColor colour;
    void paint(QPainter& painter) const;
    bool shouldRepaint(const GapCaretMark& old) const { return rect != old.rect || colour != old.colour; }
};

/// Where a box lies in its root's coordinates.
Offset originOf(const Box& box);

}  // namespace present
