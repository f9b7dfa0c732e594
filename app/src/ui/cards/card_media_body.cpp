/*
 * Paints the body of a media card inside a rounded clip and notes which state the picture was last
 * shown in. A card without a blob gets an icon with a plus sign. Otherwise the picture is asked
 * for at the size in device pixels it will cover, and the answer's state decides between the
 * image, a loading ring, a torn picture and a film strip. A picture that arrives later reports
 * back through pictureArrived under the card's id.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QPainterPath>

#include <cmath>

#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

namespace {

// For the 40 by 40 icon this is the point 34 right of and 34 below its top left corner.
QPointF mediaPlusCentre(QRectF icon) { return icon.bottomRight() - QPointF(6, 6); }

/// A picture torn across: the picture's frame in two pieces along a jagged line.
void paintTornPicture(QPainter& p, QRectF box, QColor color) {
    // A box of 40 by 40 leaves a frame of 30.4 by 27.2 after these margins.
    const QRectF r = box.adjusted(box.width() * 0.12, box.height() * 0.16, -box.width() * 0.12, -box.height() * 0.16);
    p.save();
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double w = r.width(), h = r.height();
    // Turns fractions of the frame into painter coordinates: (0, 0) is its top left and (1, 1) its
    // bottom right.
    auto at = [&](double x, double y) { return QPointF(r.left() + x * w, r.top() + y * h); };
    // The tear runs down from the top edge at 55 % to the bottom edge at 45 %.
    const QPointF tear[] = {at(0.55, 0), at(0.47, 0.3), at(0.6, 0.55), at(0.45, 1)};
    // Both pieces follow the same tear, each moved 4 % of the width away from it, so a gap of 8 %
    // stays open between them.
    QPainterPath left;
    left.moveTo(tear[0] - QPointF(w * 0.04, 0));
    left.lineTo(at(0, 0));
    left.lineTo(at(0, 1));
    left.lineTo(tear[3] - QPointF(w * 0.04, 0));
    left.lineTo(tear[2] - QPointF(w * 0.04, 0));
    left.lineTo(tear[1] - QPointF(w * 0.04, 0));
    left.closeSubpath();
    QPainterPath right;
    right.moveTo(tear[0] + QPointF(w * 0.04, 0));
    right.lineTo(at(1, 0));
    right.lineTo(at(1, 1));
    right.lineTo(tear[3] + QPointF(w * 0.04, 0));
    right.lineTo(tear[2] + QPointF(w * 0.04, 0));
    right.lineTo(tear[1] + QPointF(w * 0.04, 0));
    right.closeSubpath();
    p.drawPath(left);
    p.drawPath(right);
    // The hill and the sun of a picture, on the left piece.
    p.drawLine(at(0.05, 0.85), at(0.25, 0.55));
    p.drawLine(at(0.25, 0.55), at(0.4, 0.75));
    // At 0.78 of the width the circle lies right of the tear, so it is on the right piece, while
    // the two lines of the hill are on the left.
    p.drawEllipse(at(0.78, 0.3), w * 0.06, w * 0.06);
    p.restore();
}

/// A strip of film: a frame with sprocket holes along both edges.
void paintFilm(QPainter& p, QRectF box, QColor color) {
    const QRectF r = box.adjusted(box.width() * 0.14, box.height() * 0.1, -box.width() * 0.14, -box.height() * 0.1);
    p.save();
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 2, 2);
    // Each edge band takes 22 % of the width, which leaves 56 % for the frames between them.
    const double edge = r.width() * 0.22;
    p.drawLine(QPointF(r.left() + edge, r.top()), QPointF(r.left() + edge, r.bottom()));
    p.drawLine(QPointF(r.right() - edge, r.top()), QPointF(r.right() - edge, r.bottom()));
    p.drawLine(QPointF(r.left() + edge, r.center().y()), QPointF(r.right() - edge, r.center().y()));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int i = 0; i < 4; ++i) {
        // The holes start at 0.14, 0.38, 0.62 and 0.86 of the height; at 0.09 high, the last ends
        // at 0.95, inside the frame.
        const double y = r.top() + r.height() * (0.14 + 0.24 * i);
        const QSizeF hole(edge * 0.45, r.height() * 0.09);
        p.drawRect(QRectF(QPointF(r.left() + (edge - hole.width()) / 2, y), hole));
        p.drawRect(QRectF(QPointF(r.right() - edge + (edge - hole.width()) / 2, y), hole));
    }
    p.restore();
}

}  // namespace

// Answers from the last paint and starts no loading itself. A card not painted yet, or painted
// without a blob, counts as pending.
MediaPictures::State CardPainter::mediaState(const OskelCard& card) const {
    const auto at = _mediaShown.find(card->id);
    return at == _mediaShown.end() ? MediaPictures::State::pending : at->second;
}

void CardPainter::paintMediaBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    QPainterPath clip;
    clip.addRoundedRect(area, 13, 13);
    p.save();
    p.setClipPath(clip, Qt::IntersectClip);
    if (!card->blobId) {
        // Forgets the state of a picture the card no longer has, so that mediaState does not go on
        // reporting it.
        _mediaShown.erase(card->id);
        p.fillRect(area, withOpacity(color, 0.1));
        const QRectF icon(area.center() - QPointF(20, 20), QSizeF(40, 40));
        paintIcon(p, CardKind::media, icon, color);
        // A picture still to be added: a plus sign at the picture's lower right.
        const QPointF plus = mediaPlusCentre(icon);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surface);
        // The disc in the surface colour covers the icon's lines beneath the plus sign, which
        // would otherwise run into it.
        p.drawEllipse(plus, 7.5, 7.5);
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(plus - QPointF(4, 0), plus + QPointF(4, 0));
        p.drawLine(plus - QPointF(0, 4), plus + QPointF(0, 4));
        p.restore();
        return;
    }
    // Decoded for the device pixels the area covers at this zoom.
    const QTransform& device = p.deviceTransform();
    // The lengths of the transformed axes give the scale even when the view is rotated, and the
    // larger one wins. At a scale of 3 an area of 200 by 150 needs 600 by 450 pixels.
    const double scale = std::max(std::hypot(device.m11(), device.m12()), std::hypot(device.m21(), device.m22()));
    // A scale of zero, infinity or NaN falls back to 1, since the casts to int below need a finite
    // size.
    const QSizeF pixels = area.size() * (std::isfinite(scale) && scale > 0 ? scale : 1);
    const QSize needed(static_cast<int>(std::ceil(pixels.width())), static_cast<int>(std::ceil(pixels.height())));
    // The callback holds a copy of the card's id, not the card, because the reference may no
    // longer be valid when the picture arrives.
    const MediaPictures::Shown shown =
        _media.shown(*card->blobId, needed, _imageFor, [this, id = card->id] { pictureArrived(id); });
    _mediaShown[card->id] = shown.state;
    if (shown.state == MediaPictures::State::loaded) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixels held are the part of the picture the area shows, cropped to fill it.
        const QRectF target(area.left() + shown.within.left() * area.width(), area.top() + shown.within.top() * area.height(),
                            shown.within.width() * area.width(), shown.within.height() * area.height());
        // The target comes from fractions of the area: within starting at 0.25 and 0.5 wide puts
        // the image 50 into an area 200 wide, over 100.
        p.drawImage(target, shown.image, shown.source);
        p.restore();
        return;
    }
    p.fillRect(area, withOpacity(color, 0.08));
    switch (shown.state) {
        case MediaPictures::State::pending: {
            // A small ring while the picture loads.
            const QRectF ring(area.center() - QPointF(11, 11), QSizeF(22, 22));
            p.setPen(QPen(withOpacity(color, 0.25), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(ring);
            p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arcs in sixteenths of a degree, with negative spans clockwise: this one
            // starts at the top and runs 110 degrees.
            p.drawArc(ring, 90 * 16, -110 * 16);
            break;
        }
        case MediaPictures::State::missing:
            paintTornPicture(p, QRectF(area.center() - QPointF(20, 20), QSizeF(40, 40)), color);
            break;
        case MediaPictures::State::undecodable:
            paintFilm(p, QRectF(area.center() - QPointF(17, 17), QSizeF(34, 34)), color);
            break;
        case MediaPictures::State::tooLarge: {
            // A picture no decode fits in memory says so below its film strip.
            const QRectF film(area.center() - QPointF(17, 27), QSizeF(34, 34));
            // The strip sits 10 higher than in the undecodable case; it ends 7 below the centre
            // and the words start 4 under it.
            paintFilm(p, film, color);
            p.setPen(color);
            drawText(p, QRectF(area.left() + 6, film.bottom() + 4, area.width() - 12, 16), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("Too large to show"), _small);
            break;
        }
        // Loaded pictures have returned above; the case stands here so that the switch names the
        // state too.
        case MediaPictures::State::loaded: break;
    }
    p.restore();
}

}  // namespace oskel
