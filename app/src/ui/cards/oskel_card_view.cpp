#include "ui/cards/oskel_card_view.hpp"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "core/ink.hpp"
#include "model/card_marks.hpp"
#include "ui/cards/card_parts.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/note/note_view.hpp"

namespace oskel {

using namespace card_parts;

namespace {

QFont font(double pixels, int weight) {
    QFont f(QStringLiteral("Arial"));
    f.setFamilies(textFamilies());
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

/// A shadow tile of a rounded box at a device scale: the corners of the blurred shape with one
/// stretchable pixel between them each way.
struct ShadowTile {
    QImage image;
    /// Device pixels of each corner piece, and the scale the tile was made for.
    int corner = 0;
    double scale = 1;
};

/// Tiles are kept by radius, blur, opacity and a scale rounded to quarter octaves (shadows are smooth:
/// a tile made for a scale near the painter's is drawn at the painter's).
const ShadowTile& shadowTile(double radius, double blur, double opacity, double scale) {
    static QHash<QString, ShadowTile> tiles;
    const double steps = std::round(std::log2(std::clamp(scale, 0.05, 4.0)) * 4);
    const double tileScale = std::exp2(steps / 4);
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(radius).arg(blur).arg(opacity).arg(steps);
    if (auto found = tiles.constFind(key); found != tiles.constEnd()) return *found;
    if (tiles.size() > 64) tiles.clear();
    ShadowTile tile;
    tile.scale = tileScale;
    const int r = static_cast<int>(std::ceil(radius * tileScale));
    const double deviceBlur = blur * tileScale;
    const int side = 2 * (r + 1) + 1;
    tile.image = blurredBoxImage(QSize(side, side), radius * tileScale, deviceBlur, opacity);
    tile.corner = shadowMargin(deviceBlur) + r + 1;
    return *tiles.insert(key, std::move(tile));
}

/// Whether a point lies inside a rounded box.
bool insideRounded(QRectF box, double radius, QPointF q) {
    const double cx = std::clamp(q.x(), box.left() + radius, box.right() - radius);
    const double cy = std::clamp(q.y(), box.top() + radius, box.bottom() - radius);
    return box.contains(q) && std::hypot(q.x() - cx, q.y() - cy) <= radius;
}

/// An opaque rounded box drawn over a shadow, in card units.
struct Cover {
    QRectF box;
    double radius = 0;
};

/// The box's shadow, drawn as nine pieces of its tile stretched to the box (in card units); the middle
/// piece is left out where `cover` will hide it.
void paintBoxShadow(QPainter& p, QRectF box, double radius, double blur, double opacity,
                    std::optional<Cover> cover = std::nullopt) {
    const double scale = std::sqrt(std::abs(p.deviceTransform().determinant()));
    if (scale <= 0) return;
    const ShadowTile& tile = shadowTile(radius, blur, opacity, scale);
    const int c = tile.corner, n = tile.image.width();
    const double margin = shadowMargin(blur * tile.scale) / tile.scale;
    const QRectF outer = box.adjusted(-margin, -margin, margin, margin);
    const QTransform device = p.deviceTransform();
    bool invertible = false;
    const QTransform rest = p.worldTransform().inverted(&invertible) * device;
    if (device.type() > QTransform::TxScale || !invertible || !rest.isInvertible()) {
        p.drawImage(outer, tile.image);
        return;
    }
    // Drawn in whole device pixels, so that the same card drawn anywhere (or into a kept image at the
    // same fraction of a pixel) gives the same pixels.
    const QRectF d = device.mapRect(outer);
    const int cx = static_cast<int>(std::lround(c * std::abs(device.m11()) / tile.scale));
    const int cy = static_cast<int>(std::lround(c * std::abs(device.m22()) / tile.scale));
    const int l = static_cast<int>(std::lround(d.left())), r = static_cast<int>(std::lround(d.right()));
    const int t = static_cast<int>(std::lround(d.top())), b = static_cast<int>(std::lround(d.bottom()));
    p.save();
    p.setWorldTransform(rest.inverted());
    if (r - l < 2 * cx || b - t < 2 * cy) {
        // A box too small for the corners takes the tile whole, scaled.
        p.drawImage(QRect(QPoint(l, t), QPoint(r - 1, b - 1)), tile.image);
    } else {
        const int xs[] = {l, l + cx, r - cx, r};
        const int ys[] = {t, t + cy, b - cy, b};
        const int s[] = {0, c, n - c, n};
        // A pixel's worth inside the cover's edge, where it is opaque.
        bool hidden = false;
        if (cover) {
            const QRectF opaque = device.mapRect(cover->box).adjusted(1, 1, -1, -1);
            const double corner = cover->radius * std::max(std::abs(device.m11()), std::abs(device.m22()));
            hidden = true;
            for (QPointF q : {QPointF(xs[1], ys[1]), QPointF(xs[2], ys[1]), QPointF(xs[1], ys[2]), QPointF(xs[2], ys[2])})
                hidden = hidden && insideRounded(opaque, corner, q);
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (!(hidden && i == 1 && j == 1))
                    p.drawImage(QRect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]), tile.image,
                                QRect(s[i], s[j], s[i + 1] - s[i], s[j + 1] - s[j]));
    }
    p.restore();
}

/// A rounded box with its pen drawn once at a device radius and pen width: its corners with one pixel
/// between them each way, stretched to boxes of any size. Filling a large box directly hands its rows to
/// the toolkit's pooled threads; images drawn at whole pixels stay on the painting thread.
struct BoxTile {
    QImage image;
    /// Device pixels of each corner piece.
    int corner = 0;
    bool hollow = false;
};

const BoxTile& boxTile(double rx, double ry, double penWidth, QRgb pen, QRgb brush) {
    static QHash<QString, BoxTile> tiles;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(rx, 0, 'g', 17)
                            .arg(ry, 0, 'g', 17)
                            .arg(penWidth, 0, 'g', 17)
                            .arg(pen)
                            .arg(brush);
    if (auto found = tiles.constFind(key); found != tiles.constEnd()) return *found;
    if (tiles.size() > 64) tiles.clear();
    BoxTile tile;
    const int margin = penWidth > 0 ? static_cast<int>(std::ceil(penWidth / 2)) + 1 : 0;
    tile.corner = margin + static_cast<int>(std::ceil(std::max(rx, ry))) + 1;
    tile.hollow = qAlpha(brush) == 0;
    const int side = 2 * tile.corner + 1;
    tile.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.image.fill(Qt::transparent);
    QPainter painter(&tile.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(penWidth > 0 ? QPen(QColor::fromRgba(pen), penWidth) : QPen(Qt::NoPen));
    painter.setBrush(tile.hollow ? QBrush(Qt::NoBrush) : QBrush(QColor::fromRgba(brush)));
    painter.drawRoundedRect(QRectF(margin, margin, side - 2 * margin, side - 2 * margin), rx, ry);
    painter.end();
    return *tiles.insert(key, std::move(tile));
}

/// Draws a rounded box (card units) from its tile, its sides at whole device pixels; false when the
/// painter's transform or the box's size asks for direct drawing.
bool paintTiledBox(QPainter& p, QRectF box, double radius, const QPen& pen, const QBrush& brush) {
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale || brush.style() > Qt::SolidPattern ||
        (pen.style() != Qt::NoPen && (pen.style() != Qt::SolidLine || pen.isCosmetic() ||
                                      pen.brush().style() != Qt::SolidPattern)))
        return false;
    bool invertible = false;
    const QTransform rest = p.worldTransform().inverted(&invertible) * device;
    if (!invertible || !rest.isInvertible()) return false;
    const double sx = std::abs(device.m11()), sy = std::abs(device.m22());
    const QRectF d = device.mapRect(box);
    // Whole pixels, the same wherever the box stands (a kept image is shifted by whole pixels).
    auto snap = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    const int l = snap(d.left()), r = snap(d.right()), t = snap(d.top()), b = snap(d.bottom());
    // As the painter draws it: no corner rounder than half the box.
    const double rx = std::min(radius * sx, (r - l) / 2.0), ry = std::min(radius * sy, (b - t) / 2.0);
    const double penWidth = pen.style() == Qt::NoPen ? 0 : pen.widthF() * std::sqrt(sx * sy);
    const QRgb brushColour = brush.style() == Qt::NoBrush ? 0 : brush.color().rgba();
    const QRgb penColour = pen.style() == Qt::NoPen ? 0 : pen.color().rgba();
    if (penWidth == 0 && qAlpha(brushColour) == 0) return true;
    // A box too small for its corners gains nothing from a tile.
    const int reach = static_cast<int>(std::ceil(std::max(rx, ry))) + 1;
    if (r - l < 2 * reach + 2 || b - t < 2 * reach + 2) return false;
    const BoxTile& tile = boxTile(rx, ry, penWidth, penColour, brushColour);
    const int c = tile.corner, n = tile.image.width();
    const int margin = c - reach;
    const int xs[] = {l - margin, l - margin + c, r + margin - c, r + margin};
    const int ys[] = {t - margin, t - margin + c, b + margin - c, b + margin};
    const int src[] = {0, c, n - c, n};
    p.save();
    p.setWorldTransform(rest.inverted());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == 1 && j == 1 && tile.hollow) continue;
            p.drawImage(QRect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]), tile.image,
                        QRect(src[i], src[j], src[i + 1] - src[i], src[j + 1] - src[j]));
        }
    p.restore();
    return true;
}

}  // namespace

namespace card_parts {

Group groupOf(CardKind kind) {
    switch (kind) {
        case CardKind::frame: return Group::frame;
        case CardKind::board: return Group::board;
        case CardKind::ink:
        case CardKind::shape: return Group::bare;
        default: return Group::plain;
    }
}

/// The corner radius of a card's box and border.
double boxRadius(Group group) {
    switch (group) {
        case Group::frame: return 24;
        case Group::board: return 28;
        default: return 20;
    }
}

QRectF contentRect(const OskelCard& card) {
    const QRectF box(0, 0, card->w, card->h);
    switch (groupOf(card->kind)) {
        case Group::plain:
            return box.adjusted(kPlainInsetLeft, kPlainInsetTop, -kPlainInsetRight, -kPlainInsetBottom);
        case Group::board: return box.adjusted(kBoardInset, kBoardInset, -kBoardInset, -kBoardInset);
        case Group::frame: return box.adjusted(14, 9, -10, 0);
        case Group::bare: return box;
    }
    return box;
}

void chevron(QPainter& p, QPointF centre, double size, bool down, QColor color) {
    QPen pen(color, size / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double a = size * 0.22, b = size * 0.11;
    QPainterPath path;
    if (down) {
        path.moveTo(centre + QPointF(-a, -b));
        path.lineTo(centre + QPointF(0, b));
        path.lineTo(centre + QPointF(a, -b));
    } else {
        path.moveTo(centre + QPointF(-a, b));
        path.lineTo(centre + QPointF(0, -b));
        path.lineTo(centre + QPointF(a, b));
    }
    p.drawPath(path);
}

int doneCount(const OskelCard& card) {
    return static_cast<int>(std::count_if(card->items.begin(), card->items.end(), [](const TaskItem& item) {
        return item.done;
    }));
}

}  // namespace card_parts

QString kindLabel(CardKind kind) {
    switch (kind) {
        case CardKind::note: return QStringLiteral("Note");
        case CardKind::task: return QStringLiteral("Task");
        case CardKind::frame: return QStringLiteral("Container");
        case CardKind::media: return QStringLiteral("Media");
        case CardKind::ink: return QStringLiteral("Ink");
        case CardKind::board: return QStringLiteral("Board");
        case CardKind::shape: return QStringLiteral("Shape");
        case CardKind::contact: return QStringLiteral("Contact");
        case CardKind::applet: return QStringLiteral("Applet");
    }
    return {};
}

std::optional<QString> cardSummary(const OskelCard& card) {
    if (card->kind == CardKind::task)
        return QStringLiteral("%1/%2").arg(doneCount(card)).arg(card->items.size());
    if (card->kind == CardKind::board) return QString::number(card->count);
    return std::nullopt;
}

CardPainter::CardPainter()
    : _title(font(14, 800)),
      _summary(font(13, 700)),
      _body(font(14, 400)),
      _small(font(11, 500)),
      _contactName(font(17, 800)),
      _emoji(font(13, 400)),
      _boardTitle(font(13, 800)),
      _fold(font(14, 500)),
      _markLetter(font(10, 800)),
      _struck(font(14, 400)) {
    _emoji.setFamilies({fontFamily(QString::fromLatin1(kEmojiFamily))});
    _struck.setStrikeOut(true);
    for (const QFont* f : {&_title, &_summary, &_body, &_small, &_contactName, &_emoji, &_boardTitle, &_fold, &_markLetter,
                           &_struck})
        _fontKeys.emplace_back(f, f->key());
}

double CardPainter::naturalHeight(const OskelCard& card, double width, bool showsCompleted) const {
    const double inner = width - kPlainInsetLeft - kPlainInsetRight;
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    if (card->rolled) return insets + kHeaderHeight;
    switch (card->kind) {
        case CardKind::note: return noteHeight(card, inner);
        case CardKind::task: return taskHeight(card, inner, showsCompleted);
        case CardKind::contact: return contactHeight(card);
        case CardKind::applet: return appletHeight();
        default: return card->h;
    }
}

CardHit CardPainter::hit(const OskelCard& card, QPointF local, const CardPaintState& state) const {
    const QRectF box(0, 0, card->w, card->h);
    if (!box.contains(local)) return CardHit::none;
    const QRectF content = contentRect(card);
    if (const std::optional<QRectF> area = gripRect(card, state); area && area->contains(local)) return CardHit::resizeGrip;
    // A sketch takes the pointer where it has ink, and a little around it; what lies under its bare
    // box goes through to the cards below. Edited, its title field lies over it: the whole box takes it.
    if (card->kind == CardKind::ink && !card->rolled && !card->strokes.empty() && !state.editing &&
        !inkNear(card, local))
        return CardHit::none;
    const bool headerShown = showsHeader(card, state.editing);
    if (card.canRoll() && headerShown) {
        const QRectF roll(content.right() - kRollButton, content.top(), kRollButton, kRollButton);
        if (roll.contains(local)) return CardHit::rollButton;
    }
    if (card.canRoll() && card->kind == CardKind::contact && !headerShown) {
        const QRectF roll(content.right() - kRollButton, content.top() + 10, kRollButton, kRollButton);
        if (roll.contains(local)) return CardHit::rollButton;
    }
    if (card->kind == CardKind::task && !card->rolled && !state.editing) {
        if (taskItemAt(card, local, state)) return CardHit::taskCheckbox;
        const QRectF area = taskArea(card);
        const std::optional<QRectF> fold = taskRows(card, area, state.showsCompleted, state.tickedInPlace).fold;
        if (fold && area.contains(local) && fold->contains(local)) return CardHit::completedFold;
    }
    return CardHit::body;
}

bool CardPainter::inkNear(const OskelCard& card, QPointF local) {
    for (const InkStroke& stroke : card->strokes) {
        std::vector<InkPoint> points = processInkSamples(samplesOf(stroke.points), stroke.size);
        for (InkPoint& point : points) point.radius += kInkReach;
        if (strokeHit(points, local.x(), local.y())) return true;
    }
    return false;
}

std::optional<QRectF> CardPainter::gripRect(const OskelCard& card, const CardPaintState& state) {
    if (!state.selected || !state.resizable || card->rolled || groupOf(card->kind) == Group::board) return std::nullopt;
    const QRectF content = contentRect(card);
    return QRectF(content.right() - kResizeGripMargin - kResizeGrip, content.bottom() - kResizeGripMargin - kResizeGrip,
                  kResizeGrip, kResizeGrip);
}

void CardPainter::paintBody(QPainter& p, const OskelCard& card, QRectF area, QColor color,
                            const CardPaintState& state) const {
    switch (card->kind) {
        case CardKind::note: paintNoteBody(p, card, area, color, state); break;
        case CardKind::task: paintTaskBody(p, card, area, color, state); break;
        case CardKind::media: paintMediaBody(p, card, area, color, state); break;
        case CardKind::ink: paintInkBody(p, card, area, color, state); break;
        case CardKind::board: paintBoardBody(p, card, area, color, state); break;
        case CardKind::shape: paintShapeBody(p, card, area, color, state); break;
        case CardKind::contact: paintContactBody(p, card, area, color, state); break;
        case CardKind::applet: paintAppletBody(p, card, area, color, state); break;
        case CardKind::frame: break;
    }
}

void CardPainter::paintOutline(QPainter& p, const OskelCard& card, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    const QColor color = cardColor(card->color);
    const QRectF box(0, 0, card->w, card->h);
    const Group group = groupOf(card->kind);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    std::optional<QColor> line;
    p.setPen(Qt::NoPen);
    if (group == Group::frame) {
        p.setBrush(withOpacity(color, theme.dark ? 0.07 : 0.055));
        line = withOpacity(color, state.selected ? 1.0 : 0.48);
    } else if (group == Group::bare) {
        p.setBrush(withOpacity(color, 0.25));
        if (state.selected) line = color;
    } else {
        p.setBrush(theme.surface);
        line = state.selected ? color : withOpacity(theme.divider, 0.6);
    }
    p.drawRect(box);
    // The outline from fills of one device pixel: a cosmetic pen costs several times more, most of it
    // handed to the toolkit's pooled threads and waited for.
    if (line) paintHairline(p, box, *line);
    if (group == Group::plain) p.fillRect(QRectF(0, 0, 5, card->h), color);
    if (group != Group::bare && group != Group::frame)
        p.fillRect(QRectF(kPlainInsetLeft, kPlainInsetTop + 6, std::max(0.0, card->w * 0.5), 12), withOpacity(color, 0.5));
    p.restore();
}

void CardPainter::paintHairline(QPainter& p, QRectF box, QColor color) {
    const QTransform device = p.deviceTransform();
    bool invertible = false;
    const QTransform rest = p.worldTransform().inverted(&invertible) * device;
    if (device.type() > QTransform::TxScale || !invertible || !rest.isInvertible()) {
        p.setPen(QPen(color, 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        return;
    }
    // The pixels a cosmetic pen covers: the ones its corners fall in.
    const QRectF d = device.mapRect(box);
    const int l = static_cast<int>(std::floor(d.left())), r = static_cast<int>(std::floor(d.right()));
    const int t = static_cast<int>(std::floor(d.top())), b = static_cast<int>(std::floor(d.bottom()));
    p.save();
    p.setWorldTransform(rest.inverted());
    p.fillRect(QRect(l, t, r - l + 1, 1), color);
    if (b > t) p.fillRect(QRect(l, b, r - l + 1, 1), color);
    // The toolkit splits a blend of more than a few dozen rows over its pooled threads and waits for them,
    // which for a line one pixel wide costs far more than the blend: the sides go in runs of fewer rows.
    constexpr int kRun = 64;
    for (int top = t + 1; top < b; top += kRun) {
        const int rows = std::min(kRun, b - top);
        p.fillRect(QRect(l, top, 1, rows), color);
        if (r > l) p.fillRect(QRect(r, top, 1, rows), color);
    }
    p.restore();
}

QPainterPath CardPainter::contentClip(const OskelCard& card) {
    const double clipRadius = groupOf(card->kind) == Group::board ? 26 : 18;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, card->w, card->h), clipRadius, clipRadius);
    return clip;
}

double cardPaintReach() { return kBoxReach + kBoxShadowOffset; }

void CardPainter::paintShadow(QPainter& p, const OskelCard& card, bool selected, const ThemeColors& theme) {
    const Group group = groupOf(card->kind);
    if (group != Group::plain && group != Group::board) return;
    const QRectF box(0, 0, card->w, card->h);
    const double radius = std::min({boxRadius(group), box.width() / 2, box.height() / 2});
    // Black, offset down, blurred, stronger when selected. The box drawn over it hides its middle when
    // the surface is opaque.
    const std::optional<Cover> cover = theme.surface.alpha() == 255 ? std::optional(Cover{box, radius}) : std::nullopt;
    paintBoxShadow(p, box.translated(0, kBoxShadowOffset), radius, selected ? kSelectedShadowBlur : kShadowBlur,
                   theme.dark ? 0.24 : 0.09, cover);
}

void CardPainter::paintBox(QPainter& p, const OskelCard& card, bool selected, QColor color, const ThemeColors& theme) {
    const QRectF box(0, 0, card->w, card->h);
    if (groupOf(card->kind) == Group::frame) {
        p.setBrush(withOpacity(color, theme.dark ? 0.07 : 0.055));
        p.setPen(selected ? QPen(color, 2.5) : QPen(withOpacity(color, 0.48), 1.5));
        if (!paintTiledBox(p, box, boxRadius(Group::frame), p.pen(), p.brush()))
            p.drawRoundedRect(box, boxRadius(Group::frame), boxRadius(Group::frame));
        return;
    }
    const double radius = boxRadius(groupOf(card->kind));
    paintShadow(p, card, selected, theme);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.surface);
    if (!paintTiledBox(p, box, radius, p.pen(), p.brush())) p.drawRoundedRect(box, radius, radius);
}

void CardPainter::paint(QPainter& p, const OskelCard& card, const CardPaintState& state) const {
    if (paintKept(p, card, state)) return;
    paintUnder(p, card, state);
    paintOver(p, card, state, true, true);
}

void CardPainter::paintUnder(QPainter& p, const OskelCard& card, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    const QColor color = cardColor(card->color);
    const Group group = groupOf(card->kind);
    const QRectF content = contentRect(card);
    const QRectF header(content.left(), content.top(), content.width(), kHeaderHeight);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (group == Group::frame) {
        paintBox(p, card, state.selected, color, theme);
        paintHeader(p, card, header, color, state.editing);
    } else {
        if (group != Group::bare) {
            paintBox(p, card, state.selected, color, theme);
            p.setClipPath(contentClip(card), Qt::IntersectClip);
        }
        // The colour strip, under the content and cut by the same clip.
        if (group == Group::plain) p.fillRect(QRectF(0, 0, 5, card->h), color);
        if (card->rolled) {
            paintHeader(p, card, header, color, state.editing);
        } else {
            switch (card->kind) {
                case CardKind::note:
                case CardKind::task:
                case CardKind::media: {
                    paintHeader(p, card, header, color, state.editing);
                    const double gap = card->kind == CardKind::note ? 10 : 8;
                    paintBody(p, card, content.adjusted(0, kHeaderHeight + gap, 0, 0), color, state);
                    break;
                }
                default:
                    // An edited contact shows the header; its in-place field stands below.
                    if (showsHeader(card, state.editing)) paintHeader(p, card, header, color, true);
                    else paintBody(p, card, content, color, state);
                    break;
            }
        }
    }
    p.restore();
}

void CardPainter::paintOver(QPainter& p, const OskelCard& card, const CardPaintState& state, bool border,
                            bool grips) const {
    const ThemeColors& theme = *state.theme;
    const QColor color = cardColor(card->color);
    const Group group = groupOf(card->kind);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (border && group != Group::frame && (group != Group::bare || state.selected)) {
        const double radius = boxRadius(group);
        p.setBrush(Qt::NoBrush);
        p.setPen(state.selected ? QPen(color, 2.5) : QPen(withOpacity(theme.divider, 0.38), 1));
        const QRectF box(0, 0, card->w, card->h);
        if (!paintTiledBox(p, box, radius, p.pen(), p.brush())) p.drawRoundedRect(box, radius, radius);
    }
    const std::optional<QRectF> area = grips ? gripRect(card, state) : std::nullopt;
    if (area) {
        p.setPen(QPen(theme.hint, 2, Qt::SolidLine, Qt::RoundCap));
        const double W = area->right(), H = area->bottom();
        // The first stroke has no length: its round caps make the dot, drawn as a point.
        p.drawPoint(QPointF(W - 3, H - 3));
        for (double v : {8.0, 13.0}) p.drawLine(QPointF(W - v, H - 3), QPointF(W - 3, H - v));
    }
    p.restore();
}

}  // namespace oskel
