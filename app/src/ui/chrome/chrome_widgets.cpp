#include "ui/chrome/chrome_widgets.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace oskel {

QString breakableAtSeparators(QString text) {
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return text;
}

QPixmap accountTreeIcon(QColor color) {
    QPixmap pixmap(38, 38);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 6, 5), 1, 1);
    p.drawRoundedRect(QRectF(11.5, 6.5, 6, 5), 1, 1);
    p.drawRoundedRect(QRectF(11.5, 12.5, 6, 5), 1, 1);
    p.drawPolyline(QPolygonF({QPointF(4.5, 6.5), QPointF(4.5, 15), QPointF(11.5, 15)}));
    p.drawLine(QPointF(4.5, 9), QPointF(11.5, 9));
    return pixmap;
}

SaveIndicator::SaveIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TranslucentBackground);
    _fade = new QVariantAnimation(this);
    _fade->setDuration(saveCrossFadeMs);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _share = value.toDouble();
        update();
    });
    _spinner = new QTimer(this);
    _spinner->setInterval(40);
    connect(_spinner, &QTimer::timeout, this, [this] {
        _spin = (_spin + 24) % 360;
        update();
    });
}

void SaveIndicator::setTheme(const ThemeColors& theme) {
    _theme = &theme;
    update();
}

void SaveIndicator::setSaved(bool saved) {
    if (saved == _saved) return;
    _saved = saved;
    _fade->stop();
    _fade->setStartValue(_share);
    _fade->setEndValue(saved ? 1.0 : 0.0);
    _fade->start();
    if (saved) _spinner->stop();
    else _spinner->start();
}

void SaveIndicator::setFailed(bool failed) {
    if (failed == _failed) return;
    _failed = failed;
    if (failed) _spinner->stop();
    else if (!_saved) _spinner->start();
    update();
}

void SaveIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_failed) {
        // A warning mark: a filled circle with an exclamation mark cut out of it.
        const QColor warning(0xC6, 0x28, 0x28);
        p.setPen(Qt::NoPen);
        p.setBrush(warning);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(_theme->surface, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 9));
        p.drawPoint(QPointF(8, 11.8));
        return;
    }
    if (_share > 0) {
        // A save icon of 15 px: a disk with its label and shutter.
        p.setOpacity(_share);
        const QColor color = withOpacity(_theme->text, 0.45);
        const QRectF disk(1, 1, 14, 14);
        QPainterPath outline;
        outline.moveTo(disk.topLeft());
        outline.lineTo(disk.right() - 3, disk.top());
        outline.lineTo(disk.right(), disk.top() + 3);
        outline.lineTo(disk.bottomRight());
        outline.lineTo(disk.bottomLeft());
        outline.closeSubpath();
        p.fillPath(outline, color);
        p.fillRect(QRectF(4, 2.5, 6, 4), _theme->surface);
        p.fillRect(QRectF(4, 9, 8, 4.5), _theme->surface);
    }
    if (_share < 1) {
        p.setOpacity(1 - _share);
        p.setPen(QPen(QColor::fromRgba(kViolet), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(1, 1, 14, 14), -_spin * 16, 270 * 16);
    }
}

AccountIcon accountIconFor(bool hasProfile, bool signedIn) {
    if (signedIn) return AccountIcon::person;
    return hasProfile ? AccountIcon::cloud : AccountIcon::device;
}

AccountAvatar::AccountAvatar(QWidget* parent) : QWidget(parent) {
    setFixedSize(30, 30);
    setAttribute(Qt::WA_TranslucentBackground);
}

void AccountAvatar::setIcon(AccountIcon icon) {
    _icon = icon;
    update();
}

void AccountAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor violet = QColor::fromRgba(kViolet);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(violet, 0.14));
    p.drawEllipse(QPointF(15, 15), 15, 15);
    // A 16 px icon centred in the circle.
    p.translate(7, 7);
    switch (_icon) {
        case AccountIcon::person:
            p.setBrush(violet);
            p.drawEllipse(QPointF(8, 5), 3.5, 3.5);
            p.drawChord(QRectF(2, 10, 12, 10), 0, 180 * 16);
            break;
        case AccountIcon::device:
            p.setPen(QPen(violet, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1.5, 1.5);
            p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
            break;
        case AccountIcon::cloud: {
            p.setPen(QPen(violet, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath cloud;
            cloud.moveTo(4, 13);
            cloud.arcTo(QRectF(0.5, 7, 6, 6), 270, -180);
            cloud.arcTo(QRectF(3.5, 2.5, 8.5, 8.5), 170, -150);
            cloud.arcTo(QRectF(9.5, 6.5, 6.5, 6.5), 90, -180);
            cloud.closeSubpath();
            p.drawPath(cloud);
            break;
        }
    }
}

}  // namespace oskel
