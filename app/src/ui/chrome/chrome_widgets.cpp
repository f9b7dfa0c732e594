/*
 * Draws the chrome's small vector icons with QPainter and keeps the state that picks between them.
 * A board's status text becomes a mark in syncMarkFor, and SaveIndicator holds such a mark beside
 * its saved and failed flags. Its setters store state and lead to a repaint, while an animation
 * moves the share between icon and ring and a timer turns the ring; paintEvent only reads these.
 * AccountAvatar works the same way with a single icon value.
 */
#include "ui/chrome/chrome_widgets.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include "sync/synced_oskel_store.hpp"

namespace oskel {

namespace {

// A 16 px cloud outline over most of the box, room inside it for a small sign.
QPainterPath cloudOutline() {
    // Angles are in degrees and a negative sweep runs clockwise. arcTo joins each arc to the last
    // with a straight line, and the outer arcs both touch y = 13.5 (7.5 + 6 and 7 + 6.5), so
    // closing the path gives a flat base.
    QPainterPath cloud;
    cloud.moveTo(4, 13.5);
    cloud.arcTo(QRectF(0.5, 7.5, 6, 6), 270, -180);
    cloud.arcTo(QRectF(3.5, 2.5, 8.5, 8.5), 170, -150);
    cloud.arcTo(QRectF(9.5, 7, 6.5, 6.5), 90, -180);
    cloud.closeSubpath();
    return cloud;
}

void paintDisk(QPainter& p, QColor color, QColor surface) {
    // A save icon of 15 px: a disk with its label and shutter.
    const QRectF disk(1, 1, 14, 14);
    QPainterPath outline;
    outline.moveTo(disk.topLeft());
    outline.lineTo(disk.right() - 3, disk.top());
    outline.lineTo(disk.right(), disk.top() + 3);
    outline.lineTo(disk.bottomRight());
    outline.lineTo(disk.bottomLeft());
    outline.closeSubpath();
    p.fillPath(outline, color);
    // Label and shutter are painted over the disk, not cut out, so `surface` has to match what
    // lies behind the icon.
    p.fillRect(QRectF(4, 2.5, 6, 4), surface);
    p.fillRect(QRectF(4, 9, 8, 4.5), surface);
}

// The cloud of a sync mark with its sign: a tick once synced, an arrow while syncing, dots while waiting,
// bars while paused, a slash before sign-in, a padlock when the sign-in ran out, an exclamation mark on an error.
void paintCloud(QPainter& p, SyncMark mark, QColor color) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(cloudOutline());
    // The round cap also makes the single drawPoint of the exclamation mark come out as a round
    // dot.
    QPen sign(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(sign);
    switch (mark) {
        case SyncMark::synced:
            p.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(7.4, 11.2), QPointF(10.8, 7.4)}));
            break;
        case SyncMark::syncing:
            p.drawLine(QPointF(8, 11.5), QPointF(8, 6.5));
            p.drawPolyline(QPolygonF({QPointF(6, 8.5), QPointF(8, 6.5), QPointF(10, 8.5)}));
            break;
        case SyncMark::waiting:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (const double x : {5.5, 8.0, 10.5}) p.drawEllipse(QPointF(x, 10), 0.9, 0.9);
            break;
        case SyncMark::paused:
            p.drawLine(QPointF(6.8, 7.2), QPointF(6.8, 11.2));
            p.drawLine(QPointF(9.4, 7.2), QPointF(9.4, 11.2));
            break;
        case SyncMark::signInToSync:
            p.drawLine(QPointF(2, 2), QPointF(14.5, 14.5));
            break;
        case SyncMark::signInToResume:
            p.setPen(QPen(color, 1.1));
            // drawArc counts in sixteenths of a degree, unlike arcTo: 180 * 16 is the upper half
            // of the ellipse, the padlock's shackle.
            p.drawArc(QRectF(6.6, 6.3, 2.8, 3.6), 0, 180 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRect(QRectF(6, 8.3, 4, 3.2));
            break;
        case SyncMark::syncError:
            p.drawLine(QPointF(8, 6.3), QPointF(8, 9.2));
            p.drawPoint(QPointF(8, 11.4));
            break;
        // Adds no sign to the outline; SaveIndicator::paintEvent draws the disk for this mark
        // instead.
        case SyncMark::deviceOnly: break;
    }
}

}  // namespace

SyncMark syncMarkFor(const std::optional<std::string>& status) {
    if (!status) return SyncMark::deviceOnly;
    // Matched by whole text, and two statuses share the syncing mark. A new engine status needs a
    // row here, or its line falls through to the error mark.
    static const std::pair<const char*, SyncMark> marks[] = {
        {kSyncSignInToSync, SyncMark::signInToSync}, {kSyncPaused, SyncMark::paused},
        {kSyncSyncing, SyncMark::syncing},           {kSyncRecordReset, SyncMark::syncing},
        {kSyncSynced, SyncMark::synced},             {kSyncSignInToResume, SyncMark::signInToResume},
        {kSyncWaiting, SyncMark::waiting},
    };
    for (const auto& [text, mark] : marks)
        if (*status == text) return mark;
    return SyncMark::syncError;
}

QString breakableAtSeparators(QString text) {
    // The zero-width space is a real character: "a/b" grows from three to four. The result is for
    // display and no longer works as a path.
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return text;
}

QPixmap accountTreeIcon(QColor color) {
    // 38 device pixels at ratio 2 give 19 logical ones, and the coordinates below are logical. The
    // ratio is set before the painter opens, and the fill clears the pixmap's undefined first
    // contents.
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
    // The trunk leaves the top box at y = 6.5 and meets the lower box at its middle, 12.5 + 2.5 =
    // 15; the branch below meets the other box at 6.5 + 2.5 = 9.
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
        // 24 degrees every 40 ms is 15 steps, or one turn in about 600 ms.
        _spin = (_spin + 24) % 360;
        update();
    });
}

void SaveIndicator::setTheme(const ThemeColors& theme) {
    // Keeps the address, not a copy, so the theme must outlive its use by this widget.
    _theme = &theme;
    update();
}

void SaveIndicator::setSaved(bool saved) {
    // Without this return, a repeated call with the same value would restart the fade.
    if (saved == _saved) return;
    _saved = saved;
    _fade->stop();
    // Starts from the present share, so a change of direction midway does not jump: reversed at
    // 0.4, the fade runs from 0.4 back to its new end.
    _fade->setStartValue(_share);
    _fade->setEndValue(saved ? 1.0 : 0.0);
    _fade->start();
    // The ring stops turning at once and fades out at its last angle. `_failed` is left as it is,
    // so a warning stays until setFailed(false).
    if (saved) _spinner->stop();
    else _spinner->start();
}

void SaveIndicator::setFailed(bool failed) {
    if (failed == _failed) return;
    _failed = failed;
    // The warning hides the ring, so its timer rests; clearing the failure restarts it only while
    // a save is still pending.
    if (failed) _spinner->stop();
    else if (!_saved) _spinner->start();
    update();
}

void SaveIndicator::setSyncMark(SyncMark mark) {
    if (mark == _mark) return;
    _mark = mark;
    update();
}

void SaveIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Failure outranks both other pictures, whatever the share.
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
    // Icon and ring overlap during a fade: at a share of 0.25 the icon has opacity 0.25 and the
    // ring 0.75. At either end just one is drawn.
    if (_share > 0) {
        p.save();
        p.setOpacity(_share);
        const QColor color = withOpacity(_theme->text, 0.45);
        if (_mark == SyncMark::deviceOnly) paintDisk(p, color, _theme->surface);
        // A sync error in amber, apart from the red of a failed save.
        else paintCloud(p, _mark, _mark == SyncMark::syncError ? QColor(0xB2, 0x6A, 0x00) : color);
        p.restore();
    }
    if (_share < 1) {
        p.setOpacity(1 - _share);
        p.setPen(QPen(QColor::fromRgba(kViolet), 2, Qt::SolidLine, Qt::RoundCap));
        // The negative start angle turns the ring clockwise, and the 270 degree sweep leaves a
        // quarter open, which makes the turning visible.
        p.drawArc(QRectF(1, 1, 14, 14), -_spin * 16, 270 * 16);
    }
}

AccountIcon accountIconFor(bool hasProfile, bool signedIn) {
    // Tested first, so being signed in gives the person even when `hasProfile` is false.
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
    // The shift of 7 is (30 - 16) / 2, so the shapes below use coordinates from 0 to 16.
    switch (_icon) {
        case AccountIcon::person:
            p.setBrush(violet);
            p.drawEllipse(QPointF(8, 5), 3.5, 3.5);
            // The upper half of a 12 x 10 ellipse closed by a straight line: shoulders from y = 10
            // to a flat base at 15.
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
            // Near twin of cloudOutline() with its base and outer arcs half a pixel higher; a
            // change to one does not reach the other.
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
