#include "ui/chrome/chrome_shadow.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

namespace oskel {
namespace {

// One pass of a running-mean box of radius r along rows (step 1) or columns (step = width).
void boxPass(std::vector<float>& a, int lines, int length, int along, int across, int r) {
    std::vector<float> line(static_cast<std::size_t>(length));
    const float width = static_cast<float>(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        const std::size_t base = static_cast<std::size_t>(l) * static_cast<std::size_t>(across);
        auto at = [&](int i) -> float& { return a[base + static_cast<std::size_t>(i) * static_cast<std::size_t>(along)]; };
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            if (i >= 0 && i < length) sum += at(i);
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = sum / width;
            if (i - r >= 0) sum -= at(i - r);
            if (i + r + 1 < length) sum += at(i + r + 1);
        }
        for (int i = 0; i < length; ++i) at(i) = line[static_cast<std::size_t>(i)];
    }
}

}  // namespace

int shadowMargin(double blur) { return static_cast<int>(std::ceil(3 * (blur * 0.57735 + 0.5))); }

int chromeShadowMargin() { return shadowMargin(kChromeShadowBlur); }

QImage chromeShadowImage(QSize box) {
    return blurredBoxImage(box, kChromeRadius, kChromeShadowBlur, kChromeShadowOpacity);
}

QImage blurredBoxImage(QSize box, double radius, double blur, double opacity) {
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
    std::vector<float> a(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar* row = shape.constScanLine(y);
        for (int x = 0; x < w; ++x) a[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = row[x];
    }
    // Three box passes each way approach the Gaussian.
    const int r = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(a, h, w, 1, w, r);
        boxPass(a, w, h, w, 1, r);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float v = a[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
            const int alpha = std::clamp(static_cast<int>(std::lround(v * opacity)), 0, 255);
            row[x] = qRgba(0, 0, 0, alpha);
        }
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

void ChromeShadow::prepare() {
    const QSize box = _panel->size();
    if (!_panel->isVisible() || box.isEmpty() || _preparedFor == box || _image.size() == size()) return;
    // Blurred on the pool ahead of the first paint at this size (before the store's queued work), so
    // that the window's first picture does not wait on it.
    auto promise = std::make_shared<QPromise<QImage>>();
    _prepared = promise->future();
    _preparedFor = box;
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, box] {
            promise->addResult(chromeShadowImage(box));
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
        const bool ready = _preparedFor == _panel->size() && _prepared.isFinished() && _prepared.resultCount() > 0;
        _image = ready ? _prepared.result() : chromeShadowImage(_panel->size());
        _prepared = {};
        _preparedFor = {};
    }
    if (_image.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, _image);
}

}  // namespace oskel
