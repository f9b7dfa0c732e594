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

/// The rows dots of a grid `height` pixels high take, top to bottom, spans lying close joined; calls
/// `dot(top, phaseY, y)` for each row of dots, `top` being the first stamp row.
template <class Dot>
std::vector<RowSpan> dotRows(int height, double offsetY, double spacing, Dot&& dot) {
    std::vector<RowSpan> rows;
    const double firstY = offsetY - std::floor(offsetY / spacing) * spacing;
    for (double y = firstY; y < height + 1; y += spacing) {
        const double fy = std::floor(y);
        const int phaseY = std::min(kPhases - 1, static_cast<int>((y - fy) * kPhases));
        const int top = static_cast<int>(fy) - 1;
        const RowSpan span{std::max(top, 0), std::min(top + kStamp, height)};
        if (span.top < span.bottom) {
            if (!rows.empty() && span.top - rows.back().bottom <= kJoinedGap) rows.back().bottom = span.bottom;
            else rows.push_back(span);
        }
        dot(top, phaseY);
    }
    return rows;
}

const DotStamps& stampsFor(double radius, QColor colour) {
    // Painting happens on the interface thread; one kept set serves every canvas.
    static DotStamps stamps;
    if (stamps.radius != radius || stamps.colour != colour.rgba()) makeStamps(stamps, radius, colour.rgba());
    return stamps;
}

/// Stamps one row of dots whose stamps start at row `top`; `line(row)` is where a row's pixels are.
template <class Line>
void stampRow(const DotStamps& stamps, int width, int height, double offsetX, double spacing, int top, int phaseY,
              Line&& line) {
    const double firstX = offsetX - std::floor(offsetX / spacing) * spacing;
    for (double x = firstX; x < width + 1; x += spacing) {
        const double fx = std::floor(x);
        const int phaseX = std::min(kPhases - 1, static_cast<int>((x - fx) * kPhases));
        const int left = static_cast<int>(fx) - 1;
        const auto& stamp = stamps.pixels[static_cast<std::size_t>(phaseY * kPhases + phaseX)];
        for (int sy = 0; sy < kStamp; ++sy) {
            const int row = top + sy;
            if (row < 0 || row >= height) continue;
            QRgb* pixels = line(row);
            for (int sx = 0; sx < kStamp; ++sx) {
                const int column = left + sx;
                // Dots lie at least 5 pixels apart, so no two stamps meet: a plain copy is the blend.
                if (column >= 0 && column < width) {
                    const QRgb p = stamp[static_cast<std::size_t>(sy * kStamp + sx)];
                    if (p) pixels[column] = p;
                }
            }
        }
    }
}

bool drawsDots(double spacing, double radius) { return spacing >= 5 && radius > 0; }

}  // namespace

std::vector<RowSpan> paintDotGrid(QImage& image, QPointF offset, double spacing, double radius, QColor colour) {
    if (!drawsDots(spacing, radius) || image.isNull()) return {};
    radius = std::min(radius, 1.0);
    const DotStamps& stamps = stampsFor(radius, colour);
    const int width = image.width(), height = image.height();
    const auto stride = static_cast<std::size_t>(image.bytesPerLine()) / sizeof(QRgb);
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    auto line = [&](int row) { return bits + static_cast<std::size_t>(row) * stride; };
    return dotRows(height, offset.y(), spacing, [&](int top, int phaseY) {
        stampRow(stamps, width, height, offset.x(), spacing, top, phaseY, line);
    });
}

void DotGrid::update(QSize pixels, QPointF offset, double spacing, double radius, QColor colour) {
    const auto key = std::make_tuple(offset, spacing, radius, colour.rgba());
    if (_updated && _size == pixels && key == _key) return;
    _updated = true;
    _key = key;
    _size = pixels;
    _wholeMade = false;
    _rows.clear();
    _starts.clear();
    if (!drawsDots(spacing, radius) || pixels.isEmpty()) return;
    radius = std::min(radius, 1.0);
    const int width = pixels.width(), height = pixels.height();
    _rows = dotRows(height, offset.y(), spacing, [](int, int) {});
    int kept = 0;
    for (const RowSpan& span : _rows) {
        _starts.push_back(kept);
        kept += span.bottom - span.top;
    }
    // The rows holding dots one after another; the image grows with room to spare and never shrinks
    // while the width stays, so that zooming does not take fresh memory at every frame.
    if (_bands.width() != width || _bands.height() < kept)
        _bands = QImage(width, std::max(kept + kept / 8, 1), QImage::Format_ARGB32_Premultiplied);
    const auto bytes = static_cast<std::size_t>(_bands.bytesPerLine());
    std::memset(_bands.bits(), 0, bytes * static_cast<std::size_t>(kept));
    std::vector<QRgb*> lines(static_cast<std::size_t>(height), nullptr);
    for (std::size_t i = 0; i < _rows.size(); ++i)
        for (int row = _rows[i].top; row < _rows[i].bottom; ++row)
            lines[static_cast<std::size_t>(row)] =
                reinterpret_cast<QRgb*>(_bands.scanLine(_starts[i] + row - _rows[i].top));
    const DotStamps& stamps = stampsFor(radius, colour);
    auto line = [&](int row) { return lines[static_cast<std::size_t>(row)]; };
    dotRows(height, offset.y(), spacing, [&](int top, int phaseY) {
        stampRow(stamps, width, height, offset.x(), spacing, top, phaseY, line);
    });
}

const QImage& DotGrid::image() const {
    if (!_wholeMade) {
        _wholeMade = true;
        if (_whole.size() != _size) _whole = QImage(_size, QImage::Format_ARGB32_Premultiplied);
        _whole.fill(Qt::transparent);
        const auto bytes = static_cast<std::size_t>(_whole.bytesPerLine());
        for (std::size_t i = 0; i < _rows.size(); ++i)
            for (int row = _rows[i].top; row < _rows[i].bottom; ++row)
                std::memcpy(_whole.scanLine(row), _bands.constScanLine(_starts[i] + row - _rows[i].top), bytes);
    }
    return _whole;
}

std::size_t DotGrid::keptBytes() const {
    return static_cast<std::size_t>(_bands.sizeInBytes()) + static_cast<std::size_t>(_whole.sizeInBytes());
}

void DotGrid::draw(QPainter& p) const {
    if (_rows.empty()) return;
    // At whole device pixels each band lands where it lies in the whole picture; under a scale or at a
    // fraction of a pixel the whole picture is drawn, as its rows would be sampled apart.
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx()) ||
        device.dy() != std::floor(device.dy())) {
        p.drawImage(QPointF(0, 0), image());
        return;
    }
    for (std::size_t i = 0; i < _rows.size(); ++i)
        p.drawImage(QPoint(0, _rows[i].top), _bands,
                    QRect(0, _starts[i], _bands.width(), _rows[i].bottom - _rows[i].top));
}

}  // namespace oskel
