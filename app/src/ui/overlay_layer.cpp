/*
 * Lays a modal layer over a window and lets a coroutine wait for its result. open() shows it,
 * finish() records the choice, emits closed and then lets the layer fade or hide before it deletes
 * itself. LayerClosed turns that signal into an awaited int, with -1 when the layer went away
 * without a choice.
 */
#include "ui/overlay_layer.hpp"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <memory>

namespace oskel {

// The window must not be null: it is the parent, and its size is read here.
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
    // A layer that is fading out is still visible but already finished, so it is not found.
    for (auto* layer : window->findChildren<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly))
        if (!layer->_finished && layer->isVisible() && type->cast(layer) != nullptr) return layer;
    return nullptr;
}

void OverlayLayer::open() {
    show();
    raise();
    setFocus();
    if (_fadeMs > 0) {
        _fade = new QGraphicsOpacityEffect(this);
        _fade->setOpacity(0);
        setGraphicsEffect(_fade);
        fadeTo(1);
    }
}

void OverlayLayer::fadeTo(double opacity) {
    if (_fadeAnimation) _fadeAnimation->stop();
    else _fadeAnimation = new QVariantAnimation(this);
    _fadeAnimation->setDuration(_fadeMs);
    // Starts from the present opacity: closed at 0.4 during the fade-in, the layer fades from 0.4
    // to 0 without a jump.
    _fadeAnimation->setStartValue(_fade->opacity());
    _fadeAnimation->setEndValue(opacity);
    // The animation is reused, so the handlers of the previous fade must go or they would pile up.
    QObject::disconnect(_fadeAnimation, nullptr, this, nullptr);
    connect(_fadeAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _fade->setOpacity(value.toDouble()); });
    if (opacity == 0) connect(_fadeAnimation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    _fadeAnimation->start();
}

void OverlayLayer::finish(int chosen) {
    if (_finished) return;
    // Set before the signal: a slot that calls finish() again returns at once, and the destructor
    // does not emit a second time.
    _finished = true;
    _chosen = chosen;
    // Closed at once: no more input; the fade-out only finishes the picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clearFocus();
    emit closed(chosen);
    if (_fade != nullptr) {
        fadeTo(0);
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

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event) {
    // Qt does not resize a child with its parent unless a layout does, so the layer follows the
    // window here.
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

bool LayerClosed::await_ready() {
    if (_layer && !_layer->isFinished()) return false;
    _result = _layer ? _layer->chosen() : -1;
    return true;
}

void LayerClosed::await_suspend(std::coroutine_handle<> handle) {
    // The slot needs its own connection to disconnect, and that exists only once connect() has
    // returned, hence the shared holder.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(_layer.data(), &OverlayLayer::closed, [this, handle, connection](int chosen) {
        QObject::disconnect(*connection);
        _result = chosen;
        // Queued, because closed is emitted from inside finish() or the destructor: the coroutine
        // resumes after they have unwound.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
}

}  // namespace oskel
