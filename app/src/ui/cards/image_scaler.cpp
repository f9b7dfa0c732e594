#include "ui/cards/image_scaler.hpp"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace oskel {

namespace {

/// Rows scaled and drawn at a time: a band of a frame's width stays in the cache between the two.
constexpr int kBandRows = 32;

/// `a` and `b` mixed channel by channel, `weight` 256ths of `b`.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t other = 256 - weight;
    const std::uint32_t rb = (((a & 0x00ff00ffu) * other + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const std::uint32_t ag = (((a >> 8) & 0x00ff00ffu) * other + ((b >> 8) & 0x00ff00ffu) * weight) & 0xff00ff00u;
    return rb | ag;
}

/// 16.16 fixed point.
std::int64_t fixed(double v) { return static_cast<std::int64_t>(std::floor(v * 65536 + 0.5)); }

/// A source index and the next, clamped to the image, and the weight of the next in 256ths.
struct Sample {
    int first, second;
    std::uint32_t weight;
};

inline Sample sampleAt(std::int64_t at, int size) {
    const auto whole = static_cast<int>(at >> 16);
    const auto weight = static_cast<std::uint32_t>((at & 0xffff) >> 8);
    return {std::clamp(whole, 0, size - 1), std::clamp(whole + 1, 0, size - 1), weight};
}

#if defined(__x86_64__)
#define OSKEL_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSKEL_WIDE_CLONES
#endif

/// `count` bytes of two rows mixed, `down` 256ths of `bottom`: wide registers where the processor has them.
OSKEL_WIDE_CLONES void mixRows(const std::uint8_t* top, const std::uint8_t* bottom,
                                                                std::uint8_t* out, std::size_t count, std::uint16_t down) {
    const auto up = static_cast<std::uint16_t>(256 - down);
    for (std::size_t c = 0; c < count; ++c)
        out[c] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(top[c] * up + bottom[c] * down) >> 8);
}

#if defined(__x86_64__)
/// Four pixels at a time between two columns, for processors with wide registers: every `firstStride`th
/// entry of `firsts` is a pixel's first source pixel in `between`, `weights` holds its two weights in four
/// 16-bit lanes each; answers how many pixels it wrote.
__attribute__((target("avx2"))) std::size_t mixColumnsWide(const std::uint32_t* between, const std::uint32_t* firsts,
                                                           std::size_t firstStride, const void* weights,
                                                           std::uint32_t* out, std::size_t width) {
    auto pair = [&](std::size_t i) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(between + firsts[i * firstStride]));
    };
    const auto* w = static_cast<const __m256i*>(weights);
    // The sums come out as the first and third pixel in the low half, the second and fourth in the high.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    std::size_t i = 0;
    for (; i + 4 <= width; i += 4) {
        const __m256i x = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pair(i), pair(i + 1))),
                                             _mm256_loadu_si256(w + i / 2));
        const __m256i y = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pair(i + 2), pair(i + 3))),
                                             _mm256_loadu_si256(w + i / 2 + 1));
        const __m256i sum = _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(x, y), _mm256_unpackhi_epi64(x, y)), 8);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(sum, sum), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
    return i;
}

bool wide() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}
#endif

}  // namespace

QRect ImageScaler::coveredPixels(QSize size, const QTransform& toDevice) {
    const QRectF mapped = toDevice.mapRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const auto edge = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    return QRect(QPoint(edge(mapped.left()), edge(mapped.top())), QPoint(edge(mapped.right()) - 1, edge(mapped.bottom()) - 1));
}

std::vector<std::int32_t> ImageScaler::equalRows(const QImage& image) {
    std::vector<std::int32_t> rows(static_cast<std::size_t>(std::max(image.height(), 0)));
    const auto bytes = static_cast<std::size_t>(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        const bool same = y > 0 && std::memcmp(image.constScanLine(y), image.constScanLine(y - 1), bytes) == 0;
        rows[static_cast<std::size_t>(y)] = same ? rows[static_cast<std::size_t>(y - 1)] : y;
    }
    return rows;
}

const QImage& ImageScaler::scale(const QImage& image, const QTransform& toDevice, QRect area,
                                 const std::vector<std::int32_t>* rows) {
    if (_out.width() < area.width() || _out.height() < area.height())
        _out = QImage(std::max(_out.width(), area.width()), std::max(_out.height(), area.height()),
                      QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // An image that could not be had is drawn as nothing.
    if (_out.isNull() || area.isEmpty() || w == 0 || h == 0) return _out;
    // Where each device pixel's centre falls in the image, relative to its pixels' centres.
    const double sx = toDevice.m11(), sy = toDevice.m22();
    const std::int64_t fx = fixed((area.left() + 0.5 - toDevice.dx()) / sx - 0.5), fdx = fixed(1 / sx);
    const std::int64_t fy = fixed((area.top() + 0.5 - toDevice.dy()) / sy - 0.5), fdy = fixed(1 / sy);

    // Each column reads a pixel and the next; at the image's edges the edge pixel alone (weight 0).
    const int low = sampleAt(fx, w).first;
    const int high = sampleAt(fx + fdx * (area.width() - 1), w).second;
    const std::array<std::int64_t, 3> columnsFor{fx, fdx, static_cast<std::int64_t>(area.width()) << 32 | w};
    if (columnsFor != _columnsFor) {
        _columnsFor = columnsFor;
        _columns.resize(static_cast<std::size_t>(area.width()));
        _weights.resize(static_cast<std::size_t>(area.width()));
        for (int i = 0; i < area.width(); ++i) {
            const Sample s = sampleAt(fx + fdx * i, w);
            const std::uint32_t weight = s.first == s.second ? 0 : s.weight;
            _columns[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(s.first - low), weight};
            const auto other = static_cast<std::uint16_t>(256 - weight), own = static_cast<std::uint16_t>(weight);
            _weights[static_cast<std::size_t>(i)] = {other, other, other, other, own, own, own, own};
        }
    }
    const auto span = static_cast<std::size_t>(high - low + 1);
    // One more pixel, read only with weight 0.
    _between.assign(span + 1, 0);

    const Column* columns = _columns.data();
    [[maybe_unused]] const Weights* weights = _weights.data();
    std::uint32_t* between = _between.data();
    const auto width = static_cast<std::size_t>(area.width());
    // What the last row mixed: the runs of equal rows its two rows lie in, and the weight between them.
    std::array<std::int64_t, 3> last{-1, -1, -1};
    const bool known = rows && rows->size() == static_cast<std::size_t>(h);
    for (int j = 0; j < area.height(); ++j) {
        const Sample row = sampleAt(fy + fdy * j, h);
        const auto runOf = [&](int y) { return known ? (*rows)[static_cast<std::size_t>(y)] : y; };
        // Two equal rows mixed at any weight give the one row.
        const bool single = row.weight == 0 || runOf(row.first) == runOf(row.second);
        const std::array<std::int64_t, 3> mixed{runOf(row.first), single ? runOf(row.first) : runOf(row.second),
                                                single ? 0 : row.weight};
        auto* out = reinterpret_cast<std::uint32_t*>(_out.scanLine(j));
        if (mixed == last) {
            std::memcpy(out, _out.constScanLine(j - 1), width * sizeof(std::uint32_t));
            continue;
        }
        last = mixed;
        const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row.first)) + low;
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row.second)) + low;
        // First between the two rows, for every column any pixel reads, channel by channel.
        if (single) {
            std::memcpy(between, top, span * sizeof(std::uint32_t));
        } else {
            mixRows(reinterpret_cast<const std::uint8_t*>(top), reinterpret_cast<const std::uint8_t*>(bottom),
                    reinterpret_cast<std::uint8_t*>(between), span * 4, static_cast<std::uint16_t>(row.weight));
        }
        // Then between two columns.
        std::size_t i = 0;
#if defined(__x86_64__)
        static_assert(sizeof(Weights) == 16 && sizeof(Column) == 8);
        if (wide()) i = mixColumnsWide(between, &columns[0].left, 2, weights, out, width);
#endif
#if defined(__SSE2__)
        // Two pixels at a time: each one's pair of source pixels in 16-bit lanes, times its two weights.
        const __m128i zero = _mm_setzero_si128();
        for (; i + 2 <= width; i += 2) {
            const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(between + columns[i].left)), zero);
            const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(between + columns[i + 1].left)), zero);
            const __m128i wa = _mm_mullo_epi16(a, _mm_load_si128(reinterpret_cast<const __m128i*>(weights + i)));
            const __m128i wb = _mm_mullo_epi16(b, _mm_load_si128(reinterpret_cast<const __m128i*>(weights + i + 1)));
            const __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(wa, wb), _mm_unpackhi_epi64(wa, wb)), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(sum, sum));
        }
#endif
        for (; i < width; ++i) {
            const Column c = columns[i];
            out[i] = mix(between[c.left], between[c.left + 1], c.weight);
        }
    }
    return _out;
}

bool ImageScaler::draw(QPainter& p, const QImage& image, const QTransform& toDevice,
                       const std::vector<std::int32_t>* rows) {
    if (toDevice.type() > QTransform::TxScale || !(toDevice.m11() > 0) || !(toDevice.m22() > 0)) return false;
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.isNull()) return false;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    if (p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    bool invertible = false;
    const QTransform world = p.worldTransform().inverted(&invertible);
    if (!invertible) return false;
    // From device pixels back to what the painter takes: the widget's place in its window, its pixel ratio.
    const QTransform rest = world * p.deviceTransform();
    const QTransform undo = rest.inverted(&invertible);
    if (!invertible) return false;

    QRect area = coveredPixels(image.size(), toDevice);
    // What can be seen: a widget's region in its window's pixels, or the whole of an image.
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) area &= system.boundingRect();
    else if (p.device()->devType() == QInternal::Image) area &= static_cast<const QImage*>(p.device())->rect();
    if (p.hasClipping()) area &= p.deviceTransform().mapRect(p.clipBoundingRect()).toAlignedRect();
    if (area.isEmpty()) return true;

    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setWorldTransform(undo);
    // In bands of rows, each drawn while it is still in the cache.
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        const QRect band(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top));
        p.drawImage(band.topLeft(), scale(image, toDevice, band, rows), QRect(QPoint(0, 0), band.size()));
    }
    p.restore();
    return true;
}

}  // namespace oskel
