#pragma once

#include <QImage>
#include <QRect>
#include <QTransform>

#include <array>
#include <cstdint>
#include <vector>

class QPainter;

namespace oskel {

/// Smooth (bilinear) scaling of premultiplied images on the calling thread. The raster engine draws a
/// smoothly scaled image by splitting its rows over the toolkit's pooled threads and waiting for them,
/// which costs more than it saves for a frame's worth of card images; this samples as it does (pixel
/// centres, edges clamped, 8-bit weights) and computes only the pixels that can be seen.
class ImageScaler {
public:
    /// The device pixels `size` covers when placed by `toDevice` (a scale and a translation), as the
    /// raster engine fills an aliased rectangle: each edge rounded to the nearest pixel boundary.
    static QRect coveredPixels(QSize size, const QTransform& toDevice);

    /// For each row of `image`, the first row of the run of equal rows it lies in: two rows hold the
    /// same pixels exactly when their entries are equal. Made once for an image that is scaled often.
    static std::vector<std::int32_t> equalRows(const QImage& image);

    /// Scales `image` (premultiplied ARGB32) placed by `toDevice`, whose scale factors must be positive,
    /// and returns the pixels of `area` (device pixels, within `coveredPixels`) in the top left of an
    /// image kept for the next call. Valid until the next call. With the image's `equalRows`, a row
    /// that would come out as the one above it is copied from it.
    const QImage& scale(const QImage& image, const QTransform& toDevice, QRect area,
                        const std::vector<std::int32_t>* rows = nullptr);

    /// Draws `image` on `p` placed by `toDevice` (from the image's pixels to the device's): only the
    /// pixels the painter's clip and its device leave visible are scaled, then drawn unscaled. False,
    /// drawing nothing, where it cannot (not a positive scale, another format or paint engine, another
    /// composition or opacity): the caller draws it as before.
    bool draw(QPainter& p, const QImage& image, const QTransform& toDevice, const std::vector<std::int32_t>* rows = nullptr);

private:
    struct Column {
        std::uint32_t left, weight;
    };
    /// A column's two weights, each in four 16-bit lanes, as the pixel pairs are multiplied.
    struct alignas(16) Weights {
        std::uint16_t lanes[8];
    };
    QImage _out;
    std::vector<Column> _columns;
    /// What `_columns` were computed for: the first position, the step, the width and the image's.
    std::array<std::int64_t, 3> _columnsFor{};
    std::vector<Weights> _weights;
    /// One row of source pixels mixed between two rows.
    std::vector<std::uint32_t> _between;
};

}  // namespace oskel
