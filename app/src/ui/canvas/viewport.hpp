#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace oskel {

inline constexpr double kMinScale = 0.08;
inline constexpr double kMaxScale = 6.0;
inline constexpr double kMinCardScale = 0.4;
inline constexpr double kMaxCardScale = 3.0;
inline constexpr double kZoomInFactor = 1.25;
inline constexpr double kZoomOutFactor = 0.8;
inline constexpr double kFitMargin = 220;
inline constexpr double kFitLargestScale = 1.5;
inline constexpr double kReadableScale = 0.75;
/// A background drag whose path stays shorter than this counts as a tap.
inline constexpr double kTapPath = 18;
/// A pinch starting closer than this does not zoom.
inline constexpr double kSmallestPinchSpread = 1;

/// Wheel zoom factor for a vertical scroll delta in pixels.
double wheelZoomFactor(double dy);

/// The free-layout transform and the autosnap card scale of the board screen.
struct Viewport {
    QPointF offset{120, 120};
    double scale = 1;
    double cardScale = 1;
    QSizeF size;

    QPointF toScreen(QPointF board) const { return board * scale + offset; }
    QPointF toWorld(QPointF screen) const { return (screen - offset) / scale; }
    QRectF toScreen(const QRectF& board) const {
        return {toScreen(board.topLeft()), board.size() * scale};
    }
    QPointF centre() const { return {size.width() / 2, size.height() / 2}; }

    void setViewport(QPointF newOffset, std::optional<double> nextScale = std::nullopt);
    /// Zooms about a screen point; in autosnap only the card scale changes.
    void zoomAt(QPointF point, double factor, bool autosnap);
    void panBy(QPointF delta) { setViewport(offset + delta); }
    /// Centres the bounds of the given card rectangles at a scale of at most 1.5.
    void fitAll(const std::vector<QRectF>& cards);
    void zoomToHundred(bool autosnap);
    void centreOn(const QRectF& card);
    /// Brings a card into the clear area between the chrome at the top and at the bottom.
    void bringIntoView(const QRectF& card, double clearTop, double clearBottom);
};

/// Pointers down on the canvas, in the order they went down, with the pinch they make.
class PinchTracker {
public:
    /// True when the down made the second pointer (a pinch begins).
    bool down(int id, QPointF position, const Viewport& viewport);
    bool move(int id, QPointF position);
    /// True when a pinch restarted from the two pointers left.
    bool release(int id, const Viewport& viewport);
    std::size_t count() const { return _pointers.size(); }
    bool multiTouch() const { return _pointers.size() > 1; }
    double spread() const;
    QPointF centroid() const;
    /// Applies the pinch to the viewport; false when there is no pinch to apply.
    bool apply(Viewport& viewport, bool autosnap) const;

private:
    void begin(const Viewport& viewport);
    struct Pointer {
        int id;
        QPointF position;
    };
    std::vector<Pointer> _pointers;
    std::optional<double> _pinchSpread;
    double _pinchScale = 1;
    QPointF _pinchCentroid;
    QPointF _pinchOffset;
};

}  // namespace oskel
