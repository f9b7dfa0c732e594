#pragma once

// The picture renderer: a leaf box that paints one drawing list, scaled to its width.

#include <optional>

#include "velto_present/document/box.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/picture/picture_cell.hpp"

namespace present::detail {

class LayerCanvas;
struct Painting;

class RenderPicture : public Box {
public:
    RenderPicture(Value drawList, ResolvedLook look, PictureImages images, RefusedEntries refused);

    const Value& drawList() const { return _drawList; }
    /// Another list object lays the box out again.
    void setDrawList(Value drawList);
    void setLook(ResolvedLook look);
    void setImages(PictureImages images);
    void setRefused(RefusedEntries refused);
    const PictureImages& images() const { return _images; }
    const RefusedEntries& refused() const { return _refused; }

    void paint(QPainter& painter, Offset offset) const override;

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    void walk(LayerCanvas& canvas, const Painting& how, int& open) const;

    Value _drawList;
    ResolvedLook _look;
    PictureImages _images;
    RefusedEntries _refused;
};

/// The width and height of a list's space, each at least 0; 0 and 0 without a space.
Size spaceSize(const Value& drawList);

}  // namespace present::detail
