#pragma once

// A painter with compositing layers: a layer is an offscreen image blended into what lies below
// at its opacity when it is restored, and an anti-aliased clip of any shape is a layer masked by
// that shape (destination-in) when its save is restored.

#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace present::detail {

class LayerCanvas {
public:
    /// Most device pixels held by open layers at once (deep groups each open one); past it a
    /// layer blends or clips on the painter directly.
    static constexpr double kLayerPixelBudget = 4096.0 * 4096.0;

    explicit LayerCanvas(QPainter& base);
    /// Restores whatever is still open.
    ~LayerCanvas();
    LayerCanvas(const LayerCanvas&) = delete;
    LayerCanvas& operator=(const LayerCanvas&) = delete;

    /// The painter that draws now: the innermost layer's, else the base.
    QPainter& painter() { return *_top; }
    void save();
    /// Opens a layer blended at `opacity` (0 to 1) when restored.
    void saveLayer(double opacity);
    /// Intersects the clip with a path until the current save is restored, with smooth edges.
    void clipPath(const QPainterPath& path);
    void clipRect(const QRectF& rect);
    void restore();
    /// Open saves and layers, not counting clip masks.
    int depth() const;

private:
    struct Frame {
        bool explicitSave = true;
        bool layer = false;
        std::unique_ptr<QImage> image;
        std::unique_ptr<QPainter> painter;
        QPointF origin;
        double opacity = 1;
        QPainterPath mask;  // in the layer's device coordinates; empty for an opacity layer
        bool masked = false;
        double pixels = 0;
    };

    bool pushLayer(Frame& frame);
    void pop();

    QPainter* _base;
    QPainter* _top;
    std::vector<Frame> _frames;
    double _layerPixels = 0;
};

}  // namespace present::detail
