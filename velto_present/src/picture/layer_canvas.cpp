/*
 * Keeps a stack of frames over a base painter and sends drawing into an offscreen image where a
 * group opacity or a shaped clip needs one. Opening a frame first saves the current painter;
 * pushLayer may then give the frame an image and painter of its own, which becomes _top. pop
 * undoes this in reverse order, masking the image if it carries a clip and blending it into the
 * painter below. A frame that gets no image works on the current painter directly.
 */
#include "picture/layer_canvas.hpp"

#include <algorithm>
#include <cmath>

namespace present::detail {

LayerCanvas::LayerCanvas(QPainter& base) : _base(&base), _top(&base) {}

// Closing the open frames draws their layers onto the base painter, so that painter must still be
// active here.
LayerCanvas::~LayerCanvas() {
    while (!_frames.empty()) pop();
}

void LayerCanvas::save() {
    _top->save();
    _frames.push_back(Frame{});
}

bool LayerCanvas::pushLayer(Frame& frame) {
    QPainter& parent = *_top;
    const QTransform world = parent.combinedTransform();
    // The layer covers only what can be seen: the clip, within the device.
    const double ratio = parent.device() != nullptr ? parent.device()->devicePixelRatioF() : 1.0;
    QRectF bounds = parent.device() != nullptr
                        ? QRectF(0, 0, parent.device()->width() / ratio, parent.device()->height() / ratio)
                        : QRectF(parent.window());
    if (parent.hasClipping()) bounds &= world.mapRect(parent.clipBoundingRect());
    const QRect area = bounds.toAlignedRect();
    const double pixels = static_cast<double>(area.width()) * area.height() * ratio * ratio;
    // At a ratio of 2, a layer of 2000 by 2000 takes 16,000,000 of the 16,777,216 pixels, so a
    // second one of that size inside it is refused. The negated comparison also refuses NaN.
    if (area.isEmpty() || !(_layerPixels + pixels <= kLayerPixelBudget)) return false;
    _layerPixels += pixels;
    frame.pixels = pixels;
    frame.image = std::make_unique<QImage>(QSize(static_cast<int>(std::ceil(area.width() * ratio)),
                                                 static_cast<int>(std::ceil(area.height() * ratio))),
                                           QImage::Format_ARGB32_Premultiplied);
    frame.image->setDevicePixelRatio(ratio);
    frame.image->fill(Qt::transparent);
    frame.painter = std::make_unique<QPainter>(frame.image.get());
    // The new painter starts with Qt's defaults; the hints and the transform are carried over, but
    // pen, brush and font are not.
    frame.painter->setRenderHints(parent.renderHints());
    frame.painter->setTransform(world * QTransform::fromTranslate(-area.left(), -area.top()));
    frame.origin = area.topLeft();
    frame.layer = true;
    return true;
}

void LayerCanvas::saveLayer(double opacity) {
    Frame frame;
    frame.opacity = std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0);
    _top->save();
    if (pushLayer(frame)) {
        // The painter lives on the heap, so this pointer stays good when the frame is moved into
        // the vector.
        _top = frame.painter.get();
    } else {
        _top->setOpacity(_top->opacity() * frame.opacity);  // too large for a layer: blend each drawing
    }
    _frames.push_back(std::move(frame));
}

void LayerCanvas::clipRect(const QRectF& rect) { _top->setClipRect(rect, Qt::IntersectClip); }

void LayerCanvas::clipPath(const QPainterPath& path) {
    const QTransform world = _top->combinedTransform();
    // A rectangle that stays upright clips on the painter itself.
    if (world.type() <= QTransform::TxScale && path.elementCount() == 5) {
        const QRectF box = path.boundingRect();
        QPainterPath rect;
        rect.addRect(box);
        if (path == rect) {
            clipRect(box);
            return;
        }
    }
    Frame frame;
    // A clip belongs to the save around it; this mark lets restore close the frame together with
    // that save.
    frame.explicitSave = false;
    _top->save();
    if (pushLayer(frame)) {
        frame.mask = (world * QTransform::fromTranslate(-frame.origin.x(), -frame.origin.y())).map(path);
        frame.mask.setFillRule(path.fillRule());
        frame.masked = true;
        _top = frame.painter.get();
    } else {
        _top->setClipPath(path, Qt::IntersectClip);
    }
    _frames.push_back(std::move(frame));
}

void LayerCanvas::pop() {
    Frame frame = std::move(_frames.back());
    _frames.pop_back();
    if (frame.layer) {
        _layerPixels -= frame.pixels;
        if (frame.masked) {
            QImage mask(frame.image->size(), QImage::Format_ARGB32_Premultiplied);
            mask.setDevicePixelRatio(frame.image->devicePixelRatio());
            mask.fill(Qt::transparent);
            {
                QPainter shape(&mask);
                shape.setRenderHint(QPainter::Antialiasing);
                shape.fillPath(frame.mask, Qt::black);
            }
            // A transform, clip or opacity left on the painter could keep the mask from reaching
            // the whole image, and what it missed would stay unclipped.
            frame.painter->resetTransform();
            frame.painter->setClipping(false);
            frame.painter->setOpacity(1);
            frame.painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
            frame.painter->drawImage(QPointF(0, 0), mask);
        }
        frame.painter->end();
        // Plain saves have no painter of their own, so the search goes down to the nearest frame
        // with a layer, or else stays at the base.
        _top = _base;
        for (auto it = _frames.rbegin(); it != _frames.rend(); ++it) {
            if (it->layer) {
                _top = it->painter.get();
                break;
            }
        }
        // This restore matches the save made before the layer was opened and brings back the
        // parent's own state; the save that follows shields that state from the blending. A parent
        // at opacity 0.5 and a layer at 0.5 blend at 0.25.
        _top->restore();
        _top->save();
        _top->resetTransform();
        _top->setOpacity(_top->opacity() * frame.opacity);
        _top->drawImage(frame.origin, *frame.image);
        _top->restore();
    } else {
        _top->restore();
    }
}

// Clip frames above the innermost save close first, then the save itself. With nothing open the
// call does nothing.
void LayerCanvas::restore() {
    while (!_frames.empty() && !_frames.back().explicitSave) pop();
    if (!_frames.empty()) pop();
}

int LayerCanvas::depth() const {
    return static_cast<int>(std::count_if(_frames.begin(), _frames.end(), [](const Frame& f) { return f.explicitSave; }));
}

}  // namespace present::detail
