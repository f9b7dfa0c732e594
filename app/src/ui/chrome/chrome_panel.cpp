/*
 * Paints a rounded translucent panel; the pointer handlers set hover and press flags and queue a
 * repaint that reads them, and a release can run the tap callback.
 */
#include "ui/chrome/chrome_panel.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace oskel {

ChromePanel::ChromePanel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void ChromePanel::setTheme(const ThemeColors& theme) {
    // Keeps the address, not a copy, so the theme must outlive its use here.
    _theme = &theme;
    update();
}

void ChromePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the antialiased one-pixel border from being clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(withOpacity(_theme->divider, 0.35), 1));
    p.setBrush(withOpacity(_theme->surface, 0.94));
    p.drawRoundedRect(box, 16, 16);
    if (_ink && (_hovered || _pressed)) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(_theme->text, _pressed ? 0.1 : 0.05));
        p.drawRoundedRect(box, 16, 16);
    }
}

void ChromePanel::mousePressEvent(QMouseEvent* event) {
    _pressed = _ink;
    update();
    QWidget::mousePressEvent(event);
}

void ChromePanel::mouseReleaseEvent(QMouseEvent* event) {
    _pressed = false;
    update();
    // Dragging off the panel before releasing cancels the tap.
    if (onTap && rect().contains(event->position().toPoint())) onTap();
}

void ChromePanel::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void ChromePanel::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

}  // namespace oskel
