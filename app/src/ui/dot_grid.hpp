#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

namespace oskel {

/// Draws round antialiased dots of `radius` (at most 1) every `spacing` pixels (at least 5), the first
/// at `offset` modulo the spacing, into `image` (premultiplied ARGB32, cleared by the caller). Each dot is
/// copied from a coverage stamp kept per eighth of a pixel, so a frame costs a few writes per dot
/// instead of a stroked path.
void paintDotGrid(QImage& image, QPointF offset, double spacing, double radius, QColor colour);

}  // namespace oskel
