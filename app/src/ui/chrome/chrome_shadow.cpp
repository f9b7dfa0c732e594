#include "ui/chrome/chrome_shadow.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QThreadPool>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

namespace oskel {
namespace {

// One pass of a running-mean box of radius r down the columns of a w x h image, every column at once:
// each column's sums take the same steps in the same order as when it is run alone.
void columnPass(const float* in, float* out, float* sums, int w, int h, int r) {
    const float width = static_cast<float>(2 * r + 1);
    const std::size_t n = static_cast<std::size_t>(w);
    std::fill(sums, sums + n, 0.0f);
    for (int i = 0; i <= r && i < h; ++i) {
        const float* row = in + static_cast<std::size_t>(i) * n;
        for (std::size_t c = 0; c < n; ++c) sums[c] += row[c];
    }
    for (int i = 0; i < h; ++i) {
        float* o = out + static_cast<std::size_t>(i) * n;
        for (std::size_t c = 0; c < n; ++c) o[c] = sums[c] / width;
        if (i - r >= 0) {
            const float* row = in + static_cast<std::size_t>(i - r) * n;
            for (std::size_t c = 0; c < n; ++c) sums[c] -= row[c];
        }
        if (i + r + 1 < h) {
            const float* row = in + static_cast<std::size_t>(i + r + 1) * n;
            for (std::size_t c = 0; c < n; ++c) sums[c] += row[c];
        }
    }
}

// The same pass along `K` rows of length w at once, each row's sum taking its own steps in the order
// it would take them alone: the rows' sums are independent, so the processor overlaps them.
template <int K>
void rowsPass(const float* in, float* out, int w, int r) {
    const float width = static_cast<float>(2 * r + 1);
    const std::size_t n = static_cast<std::size_t>(w);
    float sums[K] = {};
    for (int i = 0; i <= r && i < w; ++i)
        for (int k = 0; k < K; ++k) sums[k] += in[static_cast<std::size_t>(k) * n + static_cast<std::size_t>(i)];
    for (int i = 0; i < w; ++i) {
        for (int k = 0; k < K; ++k) out[static_cast<std::size_t>(k) * n + static_cast<std::size_t>(i)] = sums[k] / width;
        if (i - r >= 0)
            for (int k = 0; k < K; ++k) sums[k] -= in[static_cast<std::size_t>(k) * n + static_cast<std::size_t>(i - r)];
        if (i + r + 1 < w)
            for (int k = 0; k < K; ++k) sums[k] += in[static_cast<std::size_t>(k) * n + static_cast<std::size_t>(i + r + 1)];
    }
}

// One pass of the box along every row of a w x h image, into `out`, eight rows side by side.
void rowPassOneLane(const float* in, float* out, int w, int h, int r) {
    constexpr int kRows = 8;
    const std::size_t n = static_cast<std::size_t>(w);
    int y = 0;
    for (; y + kRows <= h; y += kRows)
        rowsPass<kRows>(in + static_cast<std::size_t>(y) * n, out + static_cast<std::size_t>(y) * n, w, r);
    for (; y < h; ++y) rowsPass<1>(in + static_cast<std::size_t>(y) * n, out + static_cast<std::size_t>(y) * n, w, r);
}

// Black at the alpha of a blurred value times `opacity`, rounded half away from zero as lround rounds,
// without its call; nothing below zero shows.
QRgb blackAtAlpha(float blurred, double opacity) {
    const double v = blurred * opacity;
    const int whole = v > 0 ? static_cast<int>(v) : 0;
    return qRgba(0, 0, 0, std::min(whole + (v - whole >= 0.5 ? 1 : 0), 255));
}

void blackRowOneLane(const float* blurred, double opacity, QRgb* pixels, int w) {
    for (int x = 0; x < w; ++x) pixels[x] = blackAtAlpha(blurred[x], opacity);
}

#if defined(__SSE2__)

// The same pass along four rows at once, their values laid side by side in `across` (room for 4 w)
// and their sums in one vector, whose arithmetic rounds each lane as the arithmetic on one float
// rounds it: each row's sum takes its own steps in the order it would take them alone, and the
// divisions, which bound the pass, go four at a time.
void fourRowsPass(const float* in, float* out, float* across, int w, int r) {
    const std::size_t n = static_cast<std::size_t>(w);
    for (std::size_t x = 0; x < n; ++x)
        for (std::size_t k = 0; k < 4; ++k) across[4 * x + k] = in[k * n + x];
    const __m128 width = _mm_set1_ps(static_cast<float>(2 * r + 1));
    __m128 sums = _mm_setzero_ps();
    for (int i = 0; i <= r && i < w; ++i) sums = _mm_add_ps(sums, _mm_loadu_ps(across + 4 * i));
    alignas(16) float mean[4];
    for (int i = 0; i < w; ++i) {
        _mm_store_ps(mean, _mm_div_ps(sums, width));
        for (std::size_t k = 0; k < 4; ++k) out[k * n + static_cast<std::size_t>(i)] = mean[k];
        if (i - r >= 0) sums = _mm_sub_ps(sums, _mm_loadu_ps(across + 4 * (i - r)));
        if (i + r + 1 < w) sums = _mm_add_ps(sums, _mm_loadu_ps(across + 4 * (i + r + 1)));
    }
}

void rowPassFourLanes(const float* in, float* out, int w, int h, int r) {
    const std::size_t n = static_cast<std::size_t>(w);
    std::vector<float> across(4 * n);
    int y = 0;
    for (; y + 4 <= h; y += 4)
        fourRowsPass(in + static_cast<std::size_t>(y) * n, out + static_cast<std::size_t>(y) * n, across.data(), w, r);
    for (; y < h; ++y) rowsPass<1>(in + static_cast<std::size_t>(y) * n, out + static_cast<std::size_t>(y) * n, w, r);
}

// Four pixels of `blackAtAlpha`: the same double arithmetic, two lanes at a time.
void fourBlackAtAlpha(const float* blurred, double opacity, QRgb* pixels) {
    const __m128 four = _mm_loadu_ps(blurred);
    const __m128d scale = _mm_set1_pd(opacity), half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0),
                  most = _mm_set1_pd(255.0), zero = _mm_setzero_pd();
    const auto alphas = [&](__m128d v) {
        v = _mm_mul_pd(v, scale);
        // The whole part of what is above zero (zero for the rest), and one more from a half up.
        const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_max_pd(v, zero)));
        const __m128d up = _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(v, whole), half), one);
        return _mm_cvttpd_epi32(_mm_min_pd(_mm_add_pd(whole, up), most));
    };
    const __m128i low = alphas(_mm_cvtps_pd(four));
    const __m128i high = alphas(_mm_cvtps_pd(_mm_movehl_ps(four, four)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_slli_epi32(_mm_unpacklo_epi64(low, high), 24));
}

void blackRowFourLanes(const float* blurred, double opacity, QRgb* pixels, int w) {
    int x = 0;
    for (; x + 4 <= w; x += 4) fourBlackAtAlpha(blurred + x, opacity, pixels + x);
    for (; x < w; ++x) pixels[x] = blackAtAlpha(blurred[x], opacity);
}

constexpr bool kFourLanes = true;

#else

// Without the vector instructions every blur takes the one-lane path.
void rowPassFourLanes(const float* in, float* out, int w, int h, int r) { rowPassOneLane(in, out, w, h, r); }
void blackRowFourLanes(const float* blurred, double opacity, QRgb* pixels, int w) {
    blackRowOneLane(blurred, opacity, pixels, w);
}

constexpr bool kFourLanes = false;

#endif

}  // namespace

int shadowMargin(double blur) { return static_cast<int>(std::ceil(3 * (blur * 0.57735 + 0.5))); }

int chromeShadowMargin() { return shadowMargin(kChromeShadowBlur); }

namespace {
std::atomic<int> shadowsMade{0};
}  // namespace

int chromeShadowsMade() { return shadowsMade.load(); }

namespace {

QPointer<QThreadPool>& shadowPool() {
    static QPointer<QThreadPool> pool;
    return pool;
}

}  // namespace

QThreadPool* chromeShadowPool() {
    // Owned by the application; `endChromeShadows` waits for its blurs before the application goes.
    QPointer<QThreadPool>& pool = shadowPool();
    if (!pool) pool = new QThreadPool(QCoreApplication::instance());
    return pool;
}

void endChromeShadows() {
    if (QThreadPool* pool = shadowPool()) pool->waitForDone();
}

QImage chromeShadowImage(QSize box) {
    shadowsMade.fetch_add(1);
    return blurredBoxImage(box, kChromeRadius, kChromeShadowBlur, kChromeShadowOpacity);
}

bool blurHasFourLanes() { return kFourLanes; }

QImage blurredBoxImage(QSize box, double radius, double blur, double opacity, BlurLanes lanes) {
    const bool four = lanes == BlurLanes::widest;
    const double sigma = blur * 0.57735 + 0.5;
    const int margin = shadowMargin(blur);
    const int w = box.width() + 2 * margin, h = box.height() + 2 * margin;
    if (box.isEmpty()) return {};
    QImage shape(w, h, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 255));
        p.drawRoundedRect(QRectF(margin, margin, box.width(), box.height()), radius, radius);
    }
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<float> a(size), along(size), sums(static_cast<std::size_t>(w));
    const uchar* const bits = shape.constBits();
    const std::size_t stride = static_cast<std::size_t>(shape.bytesPerLine());
    for (int y = 0; y < h; ++y) {
        const uchar* line = bits + static_cast<std::size_t>(y) * stride;
        float* row = a.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) row[x] = line[x];
    }
    // Three box passes each way approach the Gaussian.
    const int r = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        if (four) rowPassFourLanes(a.data(), along.data(), w, h, r);
        else rowPassOneLane(a.data(), along.data(), w, h, r);
        columnPass(along.data(), a.data(), sums.data(), w, h, r);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const float* blurred = a.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        if (four) blackRowFourLanes(blurred, opacity, row, w);
        else blackRowOneLane(blurred, opacity, row, w);
    }
    return out;
}

ChromeShadow::ChromeShadow(QWidget* panel) : QWidget(panel->parentWidget()), _panel(panel) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    panel->installEventFilter(this);
    follow();
}

void ChromeShadow::follow() {
    if (!_panel) {
        hide();
        return;
    }
    const int margin = chromeShadowMargin();
    const QRect box = _panel->geometry();
    setGeometry(box.adjusted(-margin, -margin + static_cast<int>(kChromeShadowOffsetY), margin,
                             margin + static_cast<int>(kChromeShadowOffsetY)));
    setVisible(_panel->isVisible());
    stackUnder(_panel);
    prepare();
    update();
}

bool ChromeShadow::holdsImageFor(QSize box) const {
    const int margin = chromeShadowMargin();
    return !box.isEmpty() && (_preparedFor == box || _image.size() == box + QSize(2 * margin, 2 * margin));
}

void ChromeShadow::prepareAhead() {
    if (_panel) prepare(true);
}

void ChromeShadow::prepare(bool hidden) {
    const QSize box = _panel->size();
    if ((!hidden && !_panel->isVisible()) || box.isEmpty() || holdsImageFor(box)) return;
    // Blurred on the pool ahead of the first paint at this size (before the store's queued work), so
    // that the window's first picture does not wait on it.
    // A blur for a size the panel has since left is dropped unless the pool has begun it.
    if (_claimed) _claimed->store(true);
    auto promise = std::make_shared<QPromise<QImage>>();
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    _prepared = promise->future();
    _preparedFor = box;
    _claimed = claimed;
    promise->start();
    chromeShadowPool()->start(
        [promise, claimed, box] {
            if (!claimed->exchange(true)) promise->addResult(chromeShadowImage(box));
            promise->finish();
        },
        1);
}

bool ChromeShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _panel) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange: follow(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChromeShadow::paintEvent(QPaintEvent*) {
    if (!_panel) return;
    // Made when first painted at a size, here unless it was made ahead: sizes the panel passes through
    // unseen cost this thread nothing.
    if (_image.size() != size()) {
        bool ready = false;
        if (_preparedFor == _panel->size() && _claimed && _claimed->exchange(true)) {
            // The pool has begun this blur (or made it): its image, not a second making of it.
            _prepared.waitForFinished();
            ready = _prepared.resultCount() > 0;
        }
        _image = ready ? _prepared.result() : chromeShadowImage(_panel->size());
        _prepared = {};
        _preparedFor = {};
        _claimed.reset();
    }
    if (_image.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, _image);
}

}  // namespace oskel
