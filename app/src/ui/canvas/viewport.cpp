/*
 * Works out the board's pan and zoom for scrolling, fitting, centring and pinching. A board point
 * shows at point * scale + offset, so the methods that change the scale also choose the offset
 * that keeps a point still or centres a rectangle. PinchTracker notes the view when a second
 * pointer goes down, and its apply computes from that note, so moves only store positions until
 * apply is called.
 */
#include "ui/canvas/viewport.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace oskel {

// Being exponential, opposite scrolls cancel out and a scroll split into steps zooms as far as
// one: -10 gives about 1.105, 10 about 0.905.
double wheelZoomFactor(double dy) { return std::exp(-dy * 0.01); }

void Viewport::setViewport(QPointF newOffset, std::optional<double> nextScale) {
    offset = newOffset;
    if (nextScale) scale = std::clamp(*nextScale, kMinScale, kMaxScale);
}

void Viewport::zoomAt(QPointF point, double factor, bool autosnap) {
    if (autosnap) {
        cardScale = std::clamp(cardScale * factor, kMinCardScale, kMaxCardScale);
        return;
    }
    // The offset uses the clamped scale, so at a limit the ratio is 1 and the view does not drift.
    // From scale 1 and offset 120, a factor of 1.25 at x 320 gives 320 - 200 * 1.25 = 70, and
    // board x 200 still shows at 320.
    const double next = std::clamp(scale * factor, kMinScale, kMaxScale);
    setViewport(point - (point - offset) * (next / scale), next);
}

void Viewport::fitAll(const std::vector<QRectF>& cards) {
    if (cards.empty()) {
        setViewport(centre(), 1.0);
        return;
    }
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    for (const QRectF& card : cards) {
        left = std::min(left, card.x());
        top = std::min(top, card.y());
        right = std::max(right, card.x() + card.width());
        bottom = std::max(bottom, card.y() + card.height());
    }
    // At least 1, so that bounds without extent do not divide by zero.
    const double w = std::max(right - left, 1.0), h = std::max(bottom - top, 1.0);
    const double W = size.width(), H = size.height();
    // A view smaller than the margin makes the ratio negative, which the clamp turns into
    // kMinScale.
    const double s = std::clamp(std::min((W - kFitMargin) / w, (H - kFitMargin) / h), kMinScale, kFitLargestScale);
    setViewport({(W - w * s) / 2 - left * s, (H - h * s) / 2 - top * s}, s);
}

void Viewport::zoomToHundred(bool autosnap) {
    if (autosnap) {
        cardScale = 1;
        return;
    }
    zoomAt(centre(), 1 / scale, false);
}

void Viewport::centreOn(const QRectF& card) { setViewport(centre() - card.center() * scale); }

void Viewport::bringIntoView(const QRectF& card, double clearTop, double clearBottom) {
    const double W = size.width(), H = size.height();
    const double clearWidth = W - 48;
    const double clearHeight = H - clearBottom - clearTop;
    if (clearWidth <= 0 || clearHeight <= 0) {
        centreOn(card);
        return;
    }
    const double fit = std::min(clearWidth / card.width(), clearHeight / card.height());
    double next;
    // A card too large for the clear area shrinks to fit, a readable scale stays, and a smaller
    // one grows to 1 at most: scale 0.5 with a fit of 5 gives 1.
    if (card.width() * scale > clearWidth || card.height() * scale > clearHeight) next = fit;
    else if (scale >= kReadableScale) next = scale;
    else next = std::min(fit, 1.0);
    next = std::clamp(next, kMinScale, kMaxScale);
    const QPointF clearCentre(24 + clearWidth / 2, clearTop + clearHeight / 2);
    setViewport(clearCentre - card.center() * next, next);
}

bool PinchTracker::down(int id, QPointF position, const Viewport& viewport) {
    _pointers.push_back({id, position});
    if (_pointers.size() != 2) return false;
    begin(viewport);
    return true;
}

bool PinchTracker::move(int id, QPointF position) {
    for (Pointer& pointer : _pointers)
        if (pointer.id == id) {
            pointer.position = position;
            return true;
        }
    return false;
}

bool PinchTracker::release(int id, const Viewport& viewport) {
    std::erase_if(_pointers, [id](const Pointer& pointer) { return pointer.id == id; });
    // Without a starting spread apply refuses, so a single pointer left down does not zoom.
    if (_pointers.size() < 2) _pinchSpread.reset();
    if (_pointers.size() != 2) return false;
    begin(viewport);
    return true;
}

double PinchTracker::spread() const {
    if (_pointers.size() < 2) return 0;
    const QPointF d = _pointers[0].position - _pointers[1].position;
    return std::hypot(d.x(), d.y());
}

QPointF PinchTracker::centroid() const {
    if (_pointers.empty()) return {};
    QPointF sum;
    for (const Pointer& pointer : _pointers) sum += pointer.position;
    return sum / static_cast<double>(_pointers.size());
}

void PinchTracker::begin(const Viewport& viewport) {
    _pinchSpread = spread();
    _pinchScale = viewport.scale;
    _pinchCentroid = centroid();
    _pinchOffset = viewport.offset;
}

bool PinchTracker::apply(Viewport& viewport, bool autosnap) const {
    if (_pointers.size() < 2 || !_pinchSpread || *_pinchSpread < kSmallestPinchSpread) return false;
    const double d = spread();
    if (autosnap) {
        viewport.cardScale = std::clamp(d / *_pinchSpread, kMinCardScale, kMaxCardScale);
        return true;
    }
    const double s = std::clamp(_pinchScale * d / *_pinchSpread, kMinScale, kMaxScale);
    // The board point first under the centroid follows it. With spread 100 to 150, scale 1, offset
    // 120 and centroid x 200 to 220, board x 80 gets offset 220 - 80 * 1.5 = 100.
    viewport.setViewport(centroid() - ((_pinchCentroid - _pinchOffset) / _pinchScale) * s, s);
    return true;
}

}  // namespace oskel
