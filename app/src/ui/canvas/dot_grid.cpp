#include "ui/canvas/dot_grid.hpp"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace oskel {

namespace {

constexpr int kPhases = 8;       // sub-pixel positions per axis
constexpr int kStamp = 4;        // stamp side in pixels: a dot of radius 1 at any phase fits
constexpr int kSamples = 8;      // coverage samples per pixel and axis
/// Row spans at most this far apart are drawn as one.
constexpr int kJoinedGap = 8;

/// Premultiplied pixels of one dot at every phase; the stamp's pixel (0, 0) lies one pixel up and left
/// of the pixel holding the dot's centre.
struct DotStamps {
    QRgb colour = 0;
    double radius = -1;
    std::array<std::array<QRgb, kStamp * kStamp>, kPhases * kPhases> pixels{};
};

void makeStamps(DotStamps& stamps, double radius, QRgb colour) {
    stamps.radius = radius;
    stamps.colour = colour;
    const double r2 = radius * radius;
    for (int py = 0; py < kPhases; ++py)
        for (int px = 0; px < kPhases; ++px) {
            // Centre in stamp coordinates: pixel 1 plus the phase.
            const double cx = 1 + (px + 0.5) / kPhases, cy = 1 + (py + 0.5) / kPhases;
            auto& stamp = stamps.pixels[static_cast<std::size_t>(py * kPhases + px)];
            for (int y = 0; y < kStamp; ++y)
                for (int x = 0; x < kStamp; ++x) {
                    int inside = 0;
                    for (int sy = 0; sy < kSamples; ++sy)
                        for (int sx = 0; sx < kSamples; ++sx) {
                            const double dx = x + (sx + 0.5) / kSamples - cx, dy = y + (sy + 0.5) / kSamples - cy;
                            if (dx * dx + dy * dy <= r2) ++inside;
                        }
                    const int alpha = (qAlpha(colour) * inside + kSamples * kSamples / 2) / (kSamples * kSamples);
                    stamp[static_cast<std::size_t>(y * kStamp + x)] =
                        qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
                }
        }
}

}  // namespace

std::vector<RowSpan> paintDotGrid(QImage& image, QPointF offset, double spacing, double radius, QColor colour) {
    std::vector<RowSpan> rows;
    if (spacing < 5 || radius <= 0 || image.isNull()) return rows;
    radius = std::min(radius, 1.0);
    // Painting happens on the interface thread; one kept set serves every canvas.
    static DotStamps stamps;
    if (stamps.radius != radius || stamps.colour != colour.rgba()) makeStamps(stamps, radius, colour.rgba());

    const int width = image.width(), height = image.height();
    const auto stride = static_cast<std::size_t>(image.bytesPerLine()) / sizeof(QRgb);
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    auto first = [spacing](double o) { return o - std::floor(o / spacing) * spacing; };
    for (double y = first(offset.y()); y < height + 1; y += spacing) {
        const double fy = std::floor(y);
        const int phaseY = std::min(kPhases - 1, static_cast<int>((y - fy) * kPhases));
        const int top = static_cast<int>(fy) - 1;
        const RowSpan span{std::max(top, 0), std::min(top + kStamp, height)};
        if (span.top < span.bottom) {
            if (!rows.empty() && span.top - rows.back().bottom <= kJoinedGap) rows.back().bottom = span.bottom;
            else rows.push_back(span);
        }
        for (double x = first(offset.x()); x < width + 1; x += spacing) {
            const double fx = std::floor(x);
            const int phaseX = std::min(kPhases - 1, static_cast<int>((x - fx) * kPhases));
            const int left = static_cast<int>(fx) - 1;
            const auto& stamp = stamps.pixels[static_cast<std::size_t>(phaseY * kPhases + phaseX)];
            for (int sy = 0; sy < kStamp; ++sy) {
                const int row = top + sy;
                if (row < 0 || row >= height) continue;
                QRgb* line = bits + static_cast<std::size_t>(row) * stride;
                for (int sx = 0; sx < kStamp; ++sx) {
                    const int column = left + sx;
                    // Dots lie at least 5 pixels apart, so no two stamps meet: a plain copy is the blend.
                    if (column >= 0 && column < width) {
                        const QRgb p = stamp[static_cast<std::size_t>(sy * kStamp + sx)];
                        if (p) line[column] = p;
                    }
                }
            }
        }
    }
    return rows;
}

void DotGrid::update(QSize pixels, QPointF offset, double spacing, double radius, QColor colour) {
    const auto key = std::make_tuple(offset, spacing, radius, colour.rgba());
    if (!_image.isNull() && _image.size() == pixels && key == _key) return;
    _key = key;
    if (_image.size() != pixels || _image.isNull()) {
        _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _image.fill(Qt::transparent);
    } else {
        const auto bytes = static_cast<std::size_t>(_image.bytesPerLine());
        for (const RowSpan& span : _rows)
            std::memset(_image.scanLine(span.top), 0, bytes * static_cast<std::size_t>(span.bottom - span.top));
    }
    _rows = paintDotGrid(_image, offset, spacing, radius, colour);
}

void DotGrid::draw(QPainter& p) const {
    if (_rows.empty()) return;
    // At whole device pixels each band lands where it lies in the whole image; under a scale or at a
    // fraction of a pixel the image is drawn whole, as its rows would be sampled apart.
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx()) ||
        device.dy() != std::floor(device.dy())) {
        p.drawImage(QPointF(0, 0), _image);
        return;
    }
    for (const RowSpan& span : _rows)
        p.drawImage(QPoint(0, span.top), _image, QRect(0, span.top, _image.width(), span.bottom - span.top));
}

}  // namespace oskel
