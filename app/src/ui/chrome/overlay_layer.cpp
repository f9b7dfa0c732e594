#include "ui/chrome/overlay_layer.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <memory>

namespace oskel {

// A picture of the panel, shown in its place while it fades. Fading a picture rather than the live widgets keeps
// the panel's own effects (shadows, faded rows) intact, which nested graphics effects would not.
class FadeImage : public QWidget {
public:
    explicit FadeImage(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    QPixmap picture;
    double opacity = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity);
        p.drawPixmap(0, 0, picture);
    }
};

OverlayLayer::OverlayLayer(QWidget* window) : QWidget(window) {
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
    hide();
}

OverlayLayer::~OverlayLayer() {
    if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
    // Whoever awaits this layer must not wait forever when its window goes away first.
    if (!_finished) {
        _finished = true;
        emit closed(-1);
    }
}

OverlayLayer* OverlayLayer::openOver(const QWidget* window, const QMetaObject* type) {
    if (window == nullptr) return nullptr;
    for (auto* layer : window->findChildren<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly))
        if (!layer->_finished && layer->isVisible() && type->cast(layer) != nullptr) return layer;
    return nullptr;
}

void OverlayLayer::open() {
    _focusBefore = QApplication::focusWidget();
    if (_focusBefore && _focusBefore->window() != window()) _focusBefore = nullptr;
    show();
    raise();
    setFocus();
    // While open it keeps the keys: a widget of it that goes with the focus (a pane built again) would leave them
    // with nothing, or with the screen below, and Escape would not reach it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (_finished || !isVisible() || (now && (now->window() != window() || insideLayer(now)))) return;
        QTimer::singleShot(0, this, [this] {
            QWidget* focused = QApplication::focusWidget();
            if (_finished || !isVisible() || (focused && (focused->window() != window() || insideLayer(focused)))) return;
            setFocus(Qt::OtherFocusReason);
        });
    });
    if (_fadeMs > 0 && _panel != nullptr) fade(true);
}

bool OverlayLayer::insideLayer(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (const auto* layer = qobject_cast<const OverlayLayer*>(w); layer && !layer->_finished) return true;
    return false;
}

double OverlayLayer::fadeOpacity() const {
    return _fadeImage != nullptr && _fadeImage->isVisible() ? _fadeImage->opacity : 1.0;
}

void OverlayLayer::fade(bool in) {
    if (_fadeImage == nullptr) _fadeImage = new FadeImage(this);
    if (_fadeAnimation == nullptr) _fadeAnimation = new QVariantAnimation(this);
    const double from = _fadeAnimation->state() == QAbstractAnimation::Running ? _fadeImage->opacity : (in ? 0.0 : 1.0);
    _fadeAnimation->stop();
    QObject::disconnect(_fadeAnimation, nullptr, this, nullptr);
    if (!_panel->isHidden()) {
        // A fade that turns back midway keeps the picture it had.
        const qreal ratio = devicePixelRatioF();
        QPixmap picture(_panel->size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        _panel->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        _fadeImage->picture = picture;
    }
    _fadeImage->setGeometry(_panel->geometry());
    _fadeImage->opacity = from;
    _fadeImage->show();
    _fadeImage->raise();
    _panel->hide();
    _fadeAnimation->setDuration(_fadeMs);
    _fadeAnimation->setStartValue(from);
    _fadeAnimation->setEndValue(in ? 1.0 : 0.0);
    connect(_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _fadeImage->opacity = value.toDouble();
        _fadeImage->update();
    });
    connect(_fadeAnimation, &QVariantAnimation::finished, this, [this, in] {
        if (!in) {
            deleteLater();
            return;
        }
        _panel->show();
        _fadeImage->hide();
    });
    _fadeAnimation->start();
}

void OverlayLayer::finish(int chosen) {
    if (_finished) return;
    _finished = true;
    _chosen = chosen;
    // Closed at once: no more input; the fade-out only finishes the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clearFocus();
    // Keys go back to where they went before, so the screen's shortcuts work again.
    if (_focusBefore) _focusBefore->setFocus();
    emit closed(chosen);
    if (_fadeMs > 0 && _panel != nullptr && isVisible()) {
        fade(false);
    } else {
        hide();
        deleteLater();
    }
}

void OverlayLayer::mousePressEvent(QMouseEvent* event) {
    // Presses that reach the layer itself landed on the barrier or on the panel's own padding.
    if (_panel == nullptr || !_panel->geometry().contains(event->position().toPoint())) dismiss();
    event->accept();
}

void OverlayLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) dismiss();
    // Modal: no key goes through to the screen below.
    event->accept();
}

void OverlayLayer::wheelEvent(QWheelEvent* event) {
    // Modal: the canvas below does not scroll or zoom.
    event->accept();
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool LayerClosed::await_ready() {
    if (_layer && !_layer->isFinished()) return false;
    _result = _layer ? _layer->chosen() : -1;
    return true;
}

void LayerClosed::await_suspend(std::coroutine_handle<> handle) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(_layer.data(), &OverlayLayer::closed, [this, handle, connection](int chosen) {
        QObject::disconnect(*connection);
        _result = chosen;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
}

}  // namespace oskel
