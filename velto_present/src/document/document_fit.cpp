#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "document/lazy_column.hpp"
#include "velto_present/document/blocks.hpp"

namespace present {

namespace {
// The offscreen layer of a clipped column is capped at this many pixels a side.
constexpr double kLayerLimit = 4096;
// A column made part by part is made at least this far past the box's foot (a part that ends
// within a hundredth of a pixel of it does not yet tell whether the column overflows), and as far
// again as the box is tall: a box that grows a little at a time (a card resized) needs more parts
// only once it has doubled.
constexpr double kMadePast = 1;
}  // namespace

DocumentFit::DocumentFit(double fade, BoxPtr child) : ProxyBox(std::move(child)), _fade(fade) {}

void DocumentFit::setFade(double value) {
    if (value == _fade) return;  // a NaN on either side differs
    _fade = value;
    markNeedsPaint();
}

double DocumentFit::widthFor(const BoxConstraints& constraints) const {
    if (constraints.hasBoundedWidth()) return constraints.maxWidth;
    const double preferred = content() ? content()->maxIntrinsicWidth(kUnbounded) : 0;
    return std::max(preferred, constraints.minWidth);
}

Size DocumentFit::computeDryLayout(const BoxConstraints& constraints) const {
    const double width = widthFor(constraints);
    return constraints.constrain({width, content() ? content()->maxIntrinsicHeight(width) : 0});
}

Size DocumentFit::performLayout(const BoxConstraints& constraints) {
    const double width = widthFor(constraints);
    if (!content()) {
        _overflowing = false;
        return constraints.constrain({width, 0});
    }
    content()->setOffset({});
    if (auto* lazy = dynamic_cast<detail::LazyColumnBox*>(content())) {
        const double needed = constraints.hasBoundedHeight() ? constraints.maxHeight + kMadePast : kUnbounded;
        lazy->makeDownTo(needed, needed + constraints.maxHeight);
    }
    const Size child = content()->layout(BoxConstraints::tightWidth(width));
    const Size size = constraints.constrain({width, child.height});
    _overflowing = child.height - size.height > 0.01;
    return size;
}

void DocumentFit::paint(QPainter& painter, Offset offset) const {
    if (!content()) return;
    if (!_overflowing) {
        _layer = QImage();
        content()->paint(painter, offset);
        return;
    }
    const double w = size().width;
    const double h = size().height;
    if (w <= 0 || h <= 0) return;
    const double stop = std::clamp((h - _fade) / h, 0.0, 1.0);
    const double bandTop = std::isfinite(stop) ? stop * h : 0;
    // Above the fading band the mask is opaque: that part is painted directly, under a clip.
    if (bandTop > 0) {
        painter.save();
        painter.setClipRect(QRectF(offset.x, offset.y, w, bandTop), Qt::IntersectClip);
        content()->paint(painter, offset);
        painter.restore();
    }
    // The band goes through a layer at the painter's scale, faded by a destination-in mask.
    const double bandHeight = h - bandTop;
    const QTransform& t = painter.deviceTransform();
    double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    scale = std::min(scale, kLayerLimit / std::max(w, bandHeight));
    const QSize pixels(std::max(1, int(std::ceil(w * scale))), std::max(1, int(std::ceil(bandHeight * scale))));
    // The kept layer is reused while it is large enough: a zoom changes the band's size every frame.
    if (_layer.width() < pixels.width() || _layer.height() < pixels.height())
        _layer = QImage(pixels.width() * 5 / 4 + 1, pixels.height() * 5 / 4 + 1, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter layer(&_layer);
        layer.setCompositionMode(QPainter::CompositionMode_Source);
        layer.fillRect(QRect(QPoint(0, 0), pixels), Qt::transparent);
        layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
        layer.setRenderHints(painter.renderHints());
        layer.scale(scale, scale);
        layer.setClipRect(QRectF(0, 0, w, bandHeight));
        layer.translate(0, -bandTop);
        content()->paint(layer, {});
        QLinearGradient mask(0, 0, 0, h);
        mask.setColorAt(0, QColor(255, 255, 255, 255));
        mask.setColorAt(std::isfinite(stop) ? stop : 0, QColor(255, 255, 255, 255));
        mask.setColorAt(1, QColor(255, 255, 255, 0));
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layer.fillRect(QRectF(0, bandTop, w, bandHeight), mask);
    }
    painter.drawImage(QRectF(offset.x, offset.y + bandTop, w, bandHeight), _layer,
                      QRectF(0, 0, w * scale, bandHeight * scale));
}

}  // namespace present
