/*
 * Lays out, paints and hit-tests cards in card units, with (0, 0) at a card's top left. paint
 * first tries paintKept, which reuses a stored image for a card that looks as it did before, and
 * otherwise runs paintUnder and then paintOver. Helpers such as contentRect, taskRows and
 * boardColumn serve both drawing and the tap or field geometry, which keeps the two in step.
 * Laid-out text is shared through _laid; while _recording is set, text is collected instead of
 * drawn. beginFrame, called between frames, drops the entries of cards no longer painted.
 */
#include "ui/widgets/oskel_card_view.hpp"

#include "ui/diagram_picker.hpp"

#include "ui/chrome_shadow.hpp"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "core/ink.hpp"
#include "core/text.hpp"
#include "model/card_marks.hpp"
#include "model/card_text.hpp"
#include "ui/emoji_font.hpp"

namespace oskel {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Pixel sizes are rounded to whole numbers and kept at 1 or more, as QFont rejects a pixel size of
// zero or less. The families from textFamilies replace the one given to the constructor.
QFont font(double pixels, int weight) {
    QFont f(QStringLiteral("Arial"));
    f.setFamilies(textFamilies());
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// How a card is dressed. A frame has a tinted box with its border, plain a surface box with a
// colour strip, board the same box without the strip, and bare no box under its content. Insets,
// corner radius, shadow and border all follow from the group.
enum class Group { frame, plain, board, bare };

Group groupOf(CardKind kind) {
    switch (kind) {
        case CardKind::frame: return Group::frame;
        case CardKind::board: return Group::board;
        case CardKind::ink:
        case CardKind::shape: return Group::bare;
        // Note, task, media, contact and applet cards end here, as would a kind added later.
        default: return Group::plain;
    }
}

/// The corner radius of a card's box and border.
double boxRadius(Group group) {
    switch (group) {
        case Group::frame: return 24;
        case Group::board: return 28;
        // Plain cards, and bare ones too: a selected ink or shape card gets a border with this
        // radius.
        default: return 20;
    }
}

// The area inside the insets, on which header, body, grip and tap targets are placed. A frame has
// no inset at the bottom, and a bare card has none at all. A card smaller than its insets gives a
// negative size, so titleRect and inPlaceFieldRect clamp theirs to zero.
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

// Joins the paragraphs with newlines, at which flowText splits them again, one layout for each.
QString noteText(const OskelCard& card) {
    QStringList lines;
    for (const std::string& paragraph : card.noteBody().paragraphs()) lines << qs(paragraph);
    return lines.join(QLatin1Char('\n'));
}

/// Past this size in device pixels the raster engine stops caching glyph images and fills each run of
/// text as one outline, which grows very slow with the run's length; such text is filled glyph by glyph.
constexpr double kCachedGlyphPixels = 64;
/// Laid-out texts kept before the cache starts afresh.
constexpr qsizetype kLaidTextLimit = 4096;

// Judges the size on the device, not in card units. The square root of the determinant is the
// transform's mean scale, so a 14 pixel font passes the limit of 64 at a scale above about 4.57. A
// font set in points reports a pixel size of -1 and is converted at 96 dots per inch.
bool outlinedText(const QPainter& p, const QFont& f) {
    const double pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96 / 72;
    return pixels * std::sqrt(std::abs(p.deviceTransform().determinant())) > kCachedGlyphPixels;
}

// Draws one run per glyph, so that each outline filled stays small. The raw font is set once per
// run, while index and position change with each glyph.
void fillGlyphs(QPainter& p, const QList<QGlyphRun>& runs, QPointF at) {
    for (const QGlyphRun& run : runs) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        QGlyphRun one;
        one.setRawFont(run.rawFont());
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            one.setGlyphIndexes({glyphs[i]});
            one.setPositions({positions[i]});
            p.drawGlyphRun(at, one);
        }
    }
}

/// Struck, underlined and overlined text is left to the toolkit, which draws its lines its own way.
bool fillByGlyph(const QPainter& p, const QFont& f) {
    return outlinedText(p, f) && !f.strikeOut() && !f.underline() && !f.overline();
}

// The point passed in is the layout's origin, not the line's: a line keeps its own position inside
// the layout, and both branches add it.
void drawLine(QPainter& p, const QTextLine& line, const QFont& f, QPointF at) {
    if (fillByGlyph(p, f)) fillGlyphs(p, line.glyphRuns(), at);
    else line.draw(&p, at);
}

/// The box shadow of plain and nested-board cards: offset down, blur radius when selected and not.
constexpr double kBoxShadowOffset = 7;
constexpr double kSelectedShadowBlur = 24, kShadowBlur = 14;
/// How far the box's shadow reaches beyond its sides, in card units, with room to spare.
const double kBoxReach = shadowMargin(kSelectedShadowBlur) + 1;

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
    // One table for all painters, with no lock, so shadows have to be painted from a single
    // thread. The reference returned points into it: a later call may clear the table or move its
    // entries, so it must be used before the next call.
    static QHash<QString, ShadowTile> tiles;
    // A scale of 1.1 has a logarithm of 0.1375; times 4 that is 0.55, which rounds to 1, so the
    // tile is made at 2^0.25, about 1.19. The clamp keeps the logarithm finite and limits the
    // tile's size.
    const double steps = std::round(std::log2(std::clamp(scale, 0.05, 4.0)) * 4);
    const double tileScale = std::exp2(steps / 4);
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(radius).arg(blur).arg(opacity).arg(steps);
    if (auto found = tiles.constFind(key); found != tiles.constEnd()) return *found;
    if (tiles.size() > 64) tiles.clear();
    ShadowTile tile;
    tile.scale = tileScale;
    const int r = static_cast<int>(std::ceil(radius * tileScale));
    const double deviceBlur = blur * tileScale;
    // Two corners of r + 1 pixels with one pixel between them: a radius of 20 at scale 1 gives a
    // side of 43.
    const int side = 2 * (r + 1) + 1;
    tile.image = blurredBoxImage(QSize(side, side), radius * tileScale, deviceBlur, opacity);
    // The corner piece spans the blur's margin as well as the rounded corner, because neither may
    // be stretched.
    tile.corner = shadowMargin(deviceBlur) + r + 1;
    return *tiles.insert(key, std::move(tile));
}

/// The box's shadow, drawn as nine pieces of its tile stretched to the box (in card units).
void paintBoxShadow(QPainter& p, QRectF box, double radius, double blur, double opacity) {
    const double scale = std::sqrt(std::abs(p.deviceTransform().determinant()));
    // A determinant of zero means the card has no area on the device.
    if (scale <= 0) return;
    const ShadowTile& tile = shadowTile(radius, blur, opacity, scale);
    const int c = tile.corner, n = tile.image.width();
    // Divided by the tile's own scale, not the painter's, since the margin is baked into the
    // tile's pixels at that scale.
    const double margin = shadowMargin(blur * tile.scale) / tile.scale;
    const QRectF outer = box.adjusted(-margin, -margin, margin, margin);
    const QTransform device = p.deviceTransform();
    bool invertible = false;
    // Splits the device transform in two: the world transform, then the rest, such as the window's
    // offset and the pixel ratio. Making the inverse of the rest the world transform, as done
    // below, leaves one unit equal to one device pixel.
    const QTransform rest = p.worldTransform().inverted(&invertible) * device;
    // Under rotation or shear the pieces cannot be laid on whole pixels, so the tile is drawn in
    // one go, stretched over the outer box.
    if (device.type() > QTransform::TxScale || !invertible || !rest.isInvertible()) {
        p.drawImage(outer, tile.image);
        return;
    }
    // Drawn in whole device pixels, so that the same card drawn anywhere (or into a kept image at the
    // same fraction of a pixel) gives the same pixels.
    const QRectF d = device.mapRect(outer);
    // The tile's corner at the painter's scale: 50 pixels from a tile made at 1.19 and drawn at
    // 1.1 become 46. The two axes are scaled apart, since they may differ.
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
        // Cuts on the target and in the tile pair up by index. Corners are scaled to cx by cy,
        // side pieces stretch along one axis and the middle along both. Neighbours share a cut, so
        // no gap or overlap can open between them.
        const int xs[] = {l, l + cx, r - cx, r};
        const int ys[] = {t, t + cy, b - cy, b};
        const int s[] = {0, c, n - c, n};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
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
    // The brush is fully transparent, so the middle piece is empty and can be left out.
    bool hollow = false;
};

// The arguments are in device pixels. Seventeen digits tell any two doubles apart, so a tile is
// not reused for a radius that differs slightly; while zooming, each step makes its own tiles, and
// the table is emptied once it holds more than 64. As with shadowTile, use the result before the
// next call.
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
    // Room for the pen's outer half and a pixel of smoothing. A pen of 2.5 gives 2 + 1 = 3; with a
    // radius of 20 the corner is then 3 + 20 + 1 = 24 and the tile 49 pixels wide.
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
    // Rotated boxes, patterned or gradient brushes, and dashed or cosmetic pens cannot be made by
    // stretching one tile.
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
    // Adding 0.5 and flooring rounds halves upward on both sides of zero. A box from -0.5 to 0.5
    // becomes 0 to 1, one pixel wide, as it does anywhere else; lround would make it -1 to 1, two
    // pixels wide.
    const int l = snap(d.left()), r = snap(d.right()), t = snap(d.top()), b = snap(d.bottom());
    // As the painter draws it: no corner rounder than half the box.
    const double rx = std::min(radius * sx, (r - l) / 2.0), ry = std::min(radius * sy, (b - t) / 2.0);
    // The pen grows with the mean of the two scales: 2.5 units at a zoom of 2 are 5 device pixels.
    const double penWidth = pen.style() == Qt::NoPen ? 0 : pen.widthF() * std::sqrt(sx * sy);
    const QRgb brushColour = brush.style() == Qt::NoBrush ? 0 : brush.color().rgba();
    const QRgb penColour = pen.style() == Qt::NoPen ? 0 : pen.color().rgba();
    // With nothing visible to draw the job counts as done; false would send the caller to draw the
    // box directly.
    if (penWidth == 0 && qAlpha(brushColour) == 0) return true;
    // A box too small for its corners gains nothing from a tile.
    const int reach = static_cast<int>(std::ceil(std::max(rx, ry))) + 1;
    // Both corners and two pixels between them have to fit. A radius of 20 gives a reach of 21, so
    // a side under 44 pixels is refused.
    if (r - l < 2 * reach + 2 || b - t < 2 * reach + 2) return false;
    const BoxTile& tile = boxTile(rx, ry, penWidth, penColour, brushColour);
    const int c = tile.corner, n = tile.image.width();
    // boxTile's corner is its margin plus this same reach, so the difference is the margin that
    // the pen needs outside the box.
    const int margin = c - reach;
    // The grid starts one margin outside the snapped box: with l at 100, a margin of 3 and a
    // corner of 24, the left column covers 97 to 121.
    const int xs[] = {l - margin, l - margin + c, r + margin - c, r + margin};
    const int ys[] = {t - margin, t - margin + c, b + margin - c, b + margin};
    const int src[] = {0, c, n - c, n};
    p.save();
    p.setWorldTransform(rest.inverted());
    // The corners are copied pixel for pixel. Smoothing the images would blend the seams between
    // the pieces.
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

/// Cards larger than this many device pixels are drawn each time instead of kept.
constexpr double kKeptCardPixels = 4.0 * 1024 * 1024;

// One table holds both flow text ('f') and box text ('b'), and the leading letter keeps their keys
// apart. The text comes last, so a separator inside it cannot be taken for one of the fields
// before it.
QString cacheKey(char kind, const QString& font, QSizeF box, int flags, double extra, const QString& text) {
    QString key;
    key.reserve(text.size() + font.size() + 64);
    key += QLatin1Char(kind);
    key += font + QLatin1Char('|');
    // Sizes in full precision: a layout for a slightly other width may break its lines elsewhere.
    key += QString::number(box.width(), 'g', 17) + QLatin1Char('|') + QString::number(box.height(), 'g', 17);
    key += QLatin1Char('|') + QString::number(flags) + QLatin1Char('|') + QString::number(extra, 'g', 17);
    key += QLatin1Char('|');
    key += text;
    return key;
}

// Points down or up; callers ask for down where something is folded away, as on a rolled card or
// hidden completed items. At size 20 the arrow is 8.8 wide and 4.4 high. Its pen and brush stay
// set on the painter, so whoever draws next must set its own.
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

// Takes a whole grapheme, so that a letter with a combining accent, or an emoji made of several
// code units, is not cut apart. An empty name gives a question mark.
QString firstCharacter(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1).toUpper();
}

// An empty name field counts as missing and leaves the card's title to stand in.
QString contactName(const OskelCard& card) {
    if (const std::string* name = card->fields.find("name"); name && !name->empty()) return qs(*name);
    return qs(card->title);
}

// Name and company are left out, as the avatar row shows them, and empty values take no line.
// naturalHeight counts this list and paintBody draws it, so the height reserved fits the lines.
std::vector<std::pair<QString, QString>> contactLines(const OskelCard& card) {
    std::vector<std::pair<QString, QString>> lines;
    for (const auto& [key, value] : card->fields)
        if (!value.empty() && key != "name" && key != "company") lines.emplace_back(qs(key), qs(value));
    return lines;
}

// Six units in from the corner: the badge, with its radius of 7.5, then reaches 1.5 units past the
// icon to the right and below.
QPointF mediaPlusCentre(QRectF icon) { return icon.bottomRight() - QPointF(6, 6); }

int doneCount(const OskelCard& card) {
    return static_cast<int>(std::count_if(card->items.begin(), card->items.end(), [](const TaskItem& item) {
        return item.done;
    }));
}

}  // namespace

// Makes the same choice as drawLine for a whole layout, going by the layout's own font.
void drawTextLayout(QPainter& p, const QTextLayout& layout, QPointF at) {
    if (fillByGlyph(p, layout.font())) fillGlyphs(p, layout.glyphRuns(), at);
    else layout.draw(&p, at);
}

// A frame's label is "Container", not its enum name. A value outside the enum gives a null string.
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

// Two done of five read "2/5", and a task without items reads "0/0". headerTitleBox takes this
// text's width off the title's room, so a longer summary shortens the title.
std::optional<QString> cardSummary(const OskelCard& card) {
    if (card->kind == CardKind::task)
        return QStringLiteral("%1/%2").arg(doneCount(card)).arg(card->items.size());
    if (card->kind == CardKind::board) return QString::number(card->count);
    return std::nullopt;
}

// Splits each line at its first colon: "note: a:b" gives the key "note" and the value "a:b". Lines
// without a colon, or starting with one, are skipped. A repeated key keeps its first place in the
// list and takes the last value.
std::vector<std::pair<std::string, std::string>> contactPairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // With <= an empty text, or the empty line after a final newline, gets one harmless pass;
    // start then moves beyond the size and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon != 0) {
            std::string key = trimWhite(line.substr(0, colon));
            std::string value = trimWhite(line.substr(colon + 1));
            auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == key; });
            if (found != pairs.end()) found->second = std::move(value);
            else pairs.emplace_back(std::move(key), std::move(value));
        }
        start = end + 1;
    }
    return pairs;
}

// Keys are matched exactly, in lower case: "Email" gets the badge, like any key not listed.
ContactIcon contactIconFor(std::string_view key) {
    if (key == "email") return ContactIcon::envelope;
    if (key == "phone" || key == "mobile") return ContactIcon::telephone;
    if (key == "website") return ContactIcon::globe;
    if (key == "address") return ContactIcon::mapPin;
    if (key == "title") return ContactIcon::briefcase;
    return ContactIcon::badge;
}

void paintContactIcon(QPainter& p, ContactIcon icon, QRectF box, QColor color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF r = box.adjusted(1.5, 1.5, -1.5, -1.5);
    const QPointF c = r.center();
    switch (icon) {
        case ContactIcon::envelope: {
            const QRectF env(r.left(), r.top() + r.height() * 0.18, r.width(), r.height() * 0.64);
            p.drawRoundedRect(env, 1.5, 1.5);
            p.drawPolyline(QPolygonF({env.topLeft(), QPointF(env.center().x(), env.center().y() + 0.5), env.topRight()}));
            break;
        }
        case ContactIcon::telephone: {
            const QRectF body(c.x() - r.width() * 0.28, r.top(), r.width() * 0.56, r.height());
            p.drawRoundedRect(body, 2, 2);
            p.drawLine(QPointF(c.x() - 1.2, body.bottom() - 2), QPointF(c.x() + 1.2, body.bottom() - 2));
            break;
        }
        case ContactIcon::globe:
            p.drawEllipse(r);
            p.drawEllipse(QRectF(c.x() - r.width() * 0.22, r.top(), r.width() * 0.44, r.height()));
            p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
            break;
        case ContactIcon::mapPin: {
            QPainterPath pin;
            const double rad = r.width() * 0.34;
            const QPointF head(c.x(), r.top() + rad);
            pin.moveTo(c.x(), r.bottom());
            // Qt counts angles counter-clockwise from three o'clock. From 225, the lower left, a
            // turn of -270 passes over the top and ends at -45, the lower right. arcTo first draws
            // a line from the tip to the arc's start, and closing the path draws the other side.
            pin.arcTo(QRectF(head.x() - rad, head.y() - rad, 2 * rad, 2 * rad), 225, -270);
            pin.closeSubpath();
            p.drawPath(pin);
            p.drawEllipse(head, rad * 0.35, rad * 0.35);
            break;
        }
        case ContactIcon::briefcase: {
            const QRectF bag(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.62);
            p.drawRoundedRect(bag, 1.5, 1.5);
            p.drawRect(QRectF(c.x() - r.width() * 0.2, r.top() + r.height() * 0.1, r.width() * 0.4, r.height() * 0.2));
            break;
        }
        case ContactIcon::badge: {
            const QRectF card(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.7);
            p.drawRoundedRect(card, 1.5, 1.5);
            p.drawEllipse(QPointF(card.left() + card.width() * 0.3, card.center().y() - 0.5), 1.6, 1.6);
            p.drawLine(QPointF(card.left() + card.width() * 0.55, card.center().y() - 1.5),
                       QPointF(card.right() - 1.5, card.center().y() - 1.5));
            p.drawLine(QPointF(card.left() + card.width() * 0.55, card.center().y() + 1.5),
                       QPointF(card.right() - 2.5, card.center().y() + 1.5));
            break;
        }
    }
    p.restore();
}

// Returns at most maxLines lines joined by newlines, for drawText calls that do not wrap. Text
// that needs five lines with a limit of 2 keeps its first line as laid out; all that follows goes
// on the second and is cut with an ellipsis where the width ends.
QString clampLines(const QString& text, const QFont& font, double width, int maxLines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A very narrow card can pass a width of zero or less; 1 is the smallest a line is given.
        line.setLineWidth(std::max(width, 1.0));
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, cut to the width.
            const QString rest = text.mid(line.textStart());
            // simplified turns line breaks and runs of spaces into single spaces, because the rest
            // has to stand on one line.
            lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// One full turn spread evenly over kAppletTurnMs, so half way through it is 180. Before the start
// and from the end on the result is exactly 0, which paintKept reads as an icon at rest that may
// be kept.
double appletTurnAt(std::int64_t elapsed) {
    if (elapsed <= 0 || elapsed >= kAppletTurnMs) return 0;
    return 360.0 * static_cast<double>(elapsed) / static_cast<double>(kAppletTurnMs);
}

OrderedMap<std::string> parseContactLines(const std::string& text) {
    OrderedMap<std::string> fields;
    for (auto& [key, value] : contactPairs(text)) fields.set(key, std::move(value));
    return fields;
}

// Writes the text that contactFieldsFromEditor reads back. The keys in kContactKeys come first and
// get a line even without a value, so that there is a place to type one.
QString contactEditorText(const OskelCard& card) {
    QStringList lines;
    for (std::string_view key : kContactKeys) {
        const std::string* value = card->fields.find(std::string(key));
        lines << QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) + QStringLiteral(": ") +
                     (value ? qs(*value) : QString());
    }
    // Fields under other keys follow in their order, so that the first change keeps them. A key the
    // editor could not read back as typed (empty, or holding a colon or a line break) stays out of it.
    for (const auto& [key, value] : card->fields) {
        if (std::find(std::begin(kContactKeys), std::end(kContactKeys), key) != std::end(kContactKeys)) continue;
        if (editorShows(key, value)) lines << qs(key) + QStringLiteral(": ") + qs(value);
    }
    return lines.join(QLatin1Char('\n'));
}

// Tests whether a field fits on one line of the editor and its key would be read back unchanged. A
// key "home:fax" fails, since contactPairs would split it into "home" and "fax"; so does a key
// with outer spaces, which would be trimmed.
bool editorShows(const std::string& key, const std::string& value) {
    return !key.empty() && key.find_first_of(":\n") == std::string::npos && trimWhite(key) == key &&
           value.find('\n') == std::string::npos;
}

// Fields that fail editorShows are taken over from the card, or saving an edit would lose them; a
// key set in the text wins over the card's value. A field that passes but whose line was deleted
// is dropped, which is how a field is removed.
OrderedMap<std::string> contactFieldsFromEditor(const OskelCard& card, const std::string& text) {
    OrderedMap<std::string> fields = parseContactLines(text);
    for (const auto& [key, value] : card->fields)
        if (!editorShows(key, value) && !fields.find(key)) fields.set(key, value);
    return fields;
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
    // Replaces the text families given by font(), so that marks drawn with this font take the
    // emoji face first.
    _emoji.setFamilies({fontFamily(QString::fromLatin1(kEmojiFamily))});
    _struck.setStrikeOut(true);
    // Notes each font's key under its address for fontKey. A font left out of this list still
    // works, but its key is then built anew on each call.
    for (const QFont* f : {&_title, &_summary, &_body, &_small, &_contactName, &_emoji, &_boardTitle, &_fold, &_markLetter,
                           &_struck})
        _fontKeys.emplace_back(f, f->key());
}

// Compares addresses, not fonts. A copy of one of the members falls through to QFont::key, which
// gives the same key more slowly.
QString CardPainter::fontKey(const QFont& f) const {
    // The painter's own fonts never change: their keys are made once.
    for (const auto& [font, key] : _fontKeys)
        if (font == &f) return key;
    return f.key();
}

// A finished layout, shared by the cache and by the text lists of kept cards; the shared pointer
// keeps it alive after _laid is cleared. Flow text has one layout per paragraph, box text has a
// single one, or none when the text is empty.
struct CardPainter::LaidText {
    QFont font;
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    double height = 0;
    /// The widest line, for box text.
    double width = 0;
};

// Wraps text to a width and stacks its paragraphs downward from y = 0, with a fixed step from line
// to line. A lineHeight of 0 or less means the font's own height. The result is shared, so it must
// not be changed after it is stored.
std::shared_ptr<const CardPainter::LaidText> CardPainter::flowText(const QString& text, const QFont& f, double width,
                                                                   double lineHeight) const {
    const QString key = cacheKey('f', fontKey(f), QSizeF(width, 0), 0, lineHeight, text);
    if (auto found = _laid.constFind(key); found != _laid.constEnd()) return *found;
    auto laid = std::make_shared<LaidText>();
    laid->font = f;
    const QFontMetricsF metrics(f);
    const double line = lineHeight > 0 ? lineHeight : metrics.height();
    double y = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        while (true) {
            QTextLine textLine = layout->createLine();
            if (!textLine.isValid()) break;
            textLine.setLineWidth(width);
            // Spare line height goes half above and half below the glyphs: with a step of 19.6 and
            // a font 16 high, each line sits 1.8 below the top of its slot.
            textLine.setPosition(QPointF(0, y + (line - metrics.height()) / 2));
            laid->width = std::max(laid->width, textLine.naturalTextWidth());
            y += line;
        }
        layout->endLayout();
        laid->layouts.push_back(std::move(layout));
    }
    laid->height = y;
    // Empties the whole table instead of picking old entries. Layouts still in use elsewhere live
    // on through their own shared pointers.
    if (_laid.size() >= kLaidTextLimit) _laid.clear();
    return *_laid.insert(key, std::move(laid));
}

// Lays text out as QPainter would in a box, and keeps the result. Alignment is applied when
// drawing, so one layout serves boxes in many places. Unwrapped text does not depend on the box's
// width; with several lines it is still keyed by the height, because lines past the bottom are not
// laid out.
std::shared_ptr<const CardPainter::LaidText> CardPainter::boxText(const QString& text, const QFont& f, QSizeF box,
                                                                  int flags, std::optional<double> elide) const {
    const bool wrap = (flags & Qt::TextWordWrap) != 0;
    // Only wrapped text depends on the box: its width breaks the lines, its height ends them.
    const QSizeF keyBox = wrap ? box : (flags & Qt::TextSingleLine) ? QSizeF() : QSizeF(0, box.height());
    // The elide width is part of the key, as it decides what text is left; -1 stands for no
    // eliding.
    const QString key = cacheKey('b', fontKey(f), keyBox, flags, elide.value_or(-1), text);
    if (auto found = _laid.constFind(key); found != _laid.constEnd()) return *found;
    auto laid = std::make_shared<LaidText>();
    laid->font = f;
    QString shown = elide ? QFontMetricsF(f).elidedText(text, Qt::ElideRight, *elide) : text;
    const bool singleLine = (flags & Qt::TextSingleLine) != 0;
    // QTextLayout breaks a line at the Unicode line separator and not at a newline, so newlines
    // are exchanged for it, or for spaces where only one line is wanted.
    for (QChar& c : shown) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\t') || (singleLine && c == QLatin1Char('\n'))) c = QLatin1Char(' ');
        else if (c == QLatin1Char('\n')) c = QChar::LineSeparator;
    }
    if (!shown.isEmpty()) {
        auto layout = std::make_unique<QTextLayout>(shown, f);
        QTextOption option;
        // Makes trailing spaces count toward the natural width that is gathered in laid->width.
        if (!wrap) option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout->setTextOption(option);
        // Unwrapped text gets a width far beyond any real line, which leaves the line separators
        // as the only breaks.
        const double lineWidth = wrap ? std::max(0.0, box.width()) : double(0x01000000);
        const double leading = QFontMetricsF(f).leading();
        // The loop adds the leading before each line; starting at minus one leading puts the first
        // line at 0.
        double height = -leading;
        layout->beginLayout();
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(lineWidth);
            height += leading;
            // As the painter's box text: lines start on whole pixels and advance by their exact height
            // (QTextLine::height rounds it up, which moves every line after the first for some faces).
            height = std::ceil(height);
            line.setPosition(QPointF(0, height));
            height += line.ascent() + line.descent() + (line.leadingIncluded() ? std::max(0.0, line.leading()) : 0.0);
            laid->width = std::max(laid->width, line.naturalTextWidth());
            // Once the text has reached the box's bottom, further lines would be clipped anyway.
            // The line that crosses the edge is still laid out, and TextDontClip asks for them
            // all.
            if (!(flags & Qt::TextDontClip) && height >= box.height()) break;
        }
        layout->endLayout();
        laid->height = height;
        laid->layouts.push_back(std::move(layout));
    }
    if (_laid.size() >= kLaidTextLimit) _laid.clear();
    return *_laid.insert(key, std::move(laid));
}

// While a kept image is being made, the text goes into the recording together with the current pen
// and is drawn over the image later. Callers therefore have to set the pen before this call, in
// both cases.
void CardPainter::drawText(QPainter& p, QRectF r, int flags, const QString& text, const QFont& f,
                           std::optional<double> elide) const {
    std::shared_ptr<const LaidText> laid = boxText(text, f, r.size(), flags, elide);
    if (_recording) _recording->push_back({std::move(laid), r, flags, p.pen()});
    else drawBoxText(p, *laid, r, flags);
}

// Knows bottom, vertical centre and horizontal centre; otherwise the text stands at the top left.
// Centred text taller than its box sticks out evenly: 40 high in a box of 30 gives an offset of
// -5. textClearOfBorder measures with the same bounds that drawing uses.
QRectF CardPainter::boxTextBounds(const LaidText& laid, QRectF r, int flags) {
    double yoff = 0, xoff = 0;
    if (flags & Qt::AlignBottom) yoff = r.height() - laid.height;
    else if (flags & Qt::AlignVCenter) yoff = (r.height() - laid.height) / 2;
    if (flags & Qt::AlignHCenter) xoff = (r.width() - laid.width) / 2;
    return QRectF(r.x() + xoff, r.y() + yoff, laid.width, laid.height);
}

void CardPainter::drawBoxText(QPainter& p, const LaidText& laid, QRectF r, int flags) {
    if (laid.layouts.empty()) return;
    const QTextLayout& layout = *laid.layouts.front();
    const QRectF bounds = boxTextBounds(laid, r, flags);
    const double yoff = bounds.y() - r.y();
    // The clip is set only when the text would leave its box, which spares the usual case a save
    // and restore.
    const bool clip = !(flags & Qt::TextDontClip) && !r.contains(bounds);
    if (clip) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Each line is centred by its own advance. The bounds centre the widest line and serve
        // here for the vertical offset and the clip test.
        const double lineOffset = (flags & Qt::AlignHCenter) ? (r.width() - line.horizontalAdvance()) / 2 : 0;
        drawLine(p, line, laid.font, QPointF(r.x() + lineOffset, r.y() + yoff));
    }
    if (clip) p.restore();
}

// Shortens the text to the box's width and centres it vertically, whatever the horizontal
// alignment.
void CardPainter::drawElided(QPainter& p, const QString& text, const QFont& f, QRectF box, Qt::Alignment align) const {
    drawText(p, box, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine, text, f, box.width());
}

void CardPainter::drawFlowText(QPainter& p, const std::shared_ptr<const LaidText>& text, QPointF at) const {
    // Flags of -1 mark a recorded entry as flow text, whose box holds just a position. paintKept
    // and textClearOfBorder tell the two sorts apart by this sign.
    if (_recording) _recording->push_back({text, QRectF(at, QSizeF()), -1, p.pen()});
    else
        for (const auto& layout : text->layouts) drawTextLayout(p, *layout, at);
}

double CardPainter::textHeight(const QString& text, const QFont& f, double width, double lineHeight) const {
    return flowText(text, f, std::max(width, 1.0), lineHeight)->height;
}

// The height a card needs at a given outer width. The figures repeat the gaps and rows that
// paintUnder, taskRows and paintBody use, so a change there has to be made here too. Kinds without
// a case of their own return their present height.
double CardPainter::naturalHeight(const OskelCard& card, double width, bool showsCompleted) const {
    const double inner = width - kPlainInsetLeft - kPlainInsetRight;
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    if (card->rolled) return insets + kHeaderHeight;
    switch (card->kind) {
        case CardKind::note: {
            const QString text = noteText(card);
            // The line step of 14 * 1.4 has to equal the one paintBody passes, or the reserved
            // height would not fit the drawn text.
            const double body = text.isEmpty() ? 0 : textHeight(text, _body, inner, 14 * 1.4);
            return insets + kHeaderHeight + 10 + body;
        }
        case CardKind::task: {
            double rows = 0;
            // Item text starts 28 units in, to the right of its checkbox.
            const double textWidth = inner - 28;
            auto row = [&](const TaskItem& item) {
                // The text begins 6 units below the row's top; a short item still takes a full
                // kChecklistRow.
                rows += std::max(kChecklistRow, 6 + textHeight(qs(item.text), _body, textWidth));
            };
            for (const TaskItem& item : card->items)
                if (!item.done) row(item);
            if (doneCount(card) > 0) {
                rows += kChecklistRow;
                if (showsCompleted)
                    for (const TaskItem& item : card->items)
                        if (item.done) row(item);
            }
            // After the header come a gap of 8, the progress bar of 4 and another gap of 8, then
            // the rows.
            return insets + kHeaderHeight + 8 + 4 + 8 + rows;
        }
        case CardKind::contact: {
            const double line = QFontMetricsF(_body).height() + 7;
            const auto lines = contactLines(card);
            // The avatar row of 44, a gap of 12, then the lines with 7 after each: three lines of
            // a font 16 high need 44 + 12 + 69 = 125 inside the insets.
            return insets + 44 + (lines.empty() ? 0 : 12 + line * static_cast<double>(lines.size()));
        }
        case CardKind::applet:
            return insets + 40 + 10 + QFontMetricsF(_title).height() + QFontMetricsF(_small).height();
        default: return card->h;
    }
}

// Places the open items first, then the fold row when something is done, then the done items if
// they are shown. For items done, open, open the order is 1, 2, fold, 0; each row keeps its index
// into card->items. Painting and the tap tests both go by these rows.
CardPainter::TaskRows CardPainter::taskRows(const OskelCard& card, QRectF area, bool showsCompleted) const {
    TaskRows rows;
    // Below the progress bar and its gap.
    double y = area.top() + 4 + 8;
    auto add = [&](std::size_t index) {
        const TaskItem& item = card->items[index];
        // Measured with the font, width and line height that paintBody uses for the item, so a row
        // is as high as its drawn text and both find the same cached layout.
        const double height =
            std::max(kChecklistRow, 6 + flowText(qs(item.text), item.done ? _struck : _body, area.width() - 28, 0)->height);
        rows.items.push_back({index, y, height});
        y += height;
    };
    for (std::size_t i = 0; i < card->items.size(); ++i)
        if (!card->items[i].done) add(i);
    if (doneCount(card) > 0) {
        rows.fold = QRectF(area.left(), y, area.width(), kChecklistRow);
        y += kChecklistRow;
        if (showsCompleted)
            for (std::size_t i = 0; i < card->items.size(); ++i)
                if (card->items[i].done) add(i);
    }
    return rows;
}

// Must stay equal to the area paintUnder hands to a task's body, or taps would miss the rows as
// drawn.
QRectF CardPainter::taskArea(const OskelCard& card) {
    return contentRect(card).adjusted(0, kHeaderHeight + 8, 0, 0);
}

// A tap counts in a column 28 units wide and one kChecklistRow high from the row's top, even when
// the item's text runs on over more lines.
std::optional<std::size_t> CardPainter::taskItemAt(const OskelCard& card, QPointF local,
                                                   const CardPaintState& state) const {
    if (card->kind != CardKind::task || card->rolled || state.editing) return std::nullopt;
    const QRectF area = taskArea(card);
    // What the card's clip cuts off takes no taps.
    if (!area.contains(local)) return std::nullopt;
    for (const TaskRow& row : taskRows(card, area, state.showsCompleted).items)
        if (QRectF(area.left(), row.top, 28, kChecklistRow).contains(local)) return row.index;
    return std::nullopt;
}

// Asks the smaller targets first: the grip, then the roll button, then checkboxes and the fold.
// The rest of the card is its body. The point is in card units, so the caller has to undo zoom and
// position beforehand.
CardHit CardPainter::hit(const OskelCard& card, QPointF local, const CardPaintState& state) const {
    const QRectF box(0, 0, card->w, card->h);
    if (!box.contains(local)) return CardHit::none;
    const QRectF content = contentRect(card);
    if (const std::optional<QRectF> area = gripRect(card, state); area && area->contains(local)) return CardHit::resizeGrip;
    const bool headerShown = showsHeader(card, state.editing);
    if (card.canRoll() && headerShown) {
        const QRectF roll(content.right() - kRollButton, content.top(), kRollButton, kRollButton);
        if (roll.contains(local)) return CardHit::rollButton;
    }
    // A contact without a header has its chevron beside the avatar, 22 units below the content's
    // top, so the target sits 10 lower than the one in a header.
    if (card.canRoll() && card->kind == CardKind::contact && !headerShown) {
        const QRectF roll(content.right() - kRollButton, content.top() + 10, kRollButton, kRollButton);
        if (roll.contains(local)) return CardHit::rollButton;
    }
    if (card->kind == CardKind::task && !card->rolled && !state.editing) {
        if (taskItemAt(card, local, state)) return CardHit::taskCheckbox;
        const QRectF area = taskArea(card);
        const std::optional<QRectF> fold = taskRows(card, area, state.showsCompleted).fold;
        // The area test keeps a fold row that lies below the card's edge from being hit.
        if (fold && area.contains(local) && fold->contains(local)) return CardHit::completedFold;
    }
    return CardHit::body;
}

// Draws each kind's icon in lines from a box drawn in by 12 percent on every side: a box of 25
// leaves 19. The pen keeps its 1.6 units at any size, so small icons look heavier.
void CardPainter::paintIcon(QPainter& p, CardKind kind, QRectF box, QColor color) const {
    p.save();
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QRectF r = box.adjusted(box.width() * 0.12, box.height() * 0.12, -box.width() * 0.12, -box.height() * 0.12);
    switch (kind) {
        case CardKind::note:
            for (int i = 0; i < 4; ++i) {
                const double y = r.top() + r.height() * (0.15 + 0.23 * i);
                p.drawLine(QPointF(r.left(), y), QPointF(i == 3 ? r.center().x() : r.right(), y));
            }
            break;
        case CardKind::task:
            for (int i = 0; i < 3; ++i) {
                const double y = r.top() + r.height() * (0.18 + 0.32 * i);
                p.drawRect(QRectF(r.left(), y - 1.5, 3, 3));
                p.drawLine(QPointF(r.left() + 5, y), QPointF(r.right(), y));
            }
            break;
        case CardKind::frame: {
            const double half = r.width() / 2 - 1;
            // i % 2 is the column and i / 2 the row of a two by two grid. Each square is a unit
            // short of half the width, which leaves a gap of 2.
            for (int i = 0; i < 4; ++i)
                p.drawRect(QRectF(r.left() + (i % 2) * (half + 2), r.top() + (i / 2) * (half + 2), half, half));
            break;
        }
        case CardKind::media:
            p.drawRoundedRect(r, 2, 2);
            p.drawLine(QPointF(r.left(), r.bottom() - 2), QPointF(r.center().x() - 1, r.center().y()));
            p.drawLine(QPointF(r.center().x() - 1, r.center().y()), QPointF(r.right(), r.bottom() - 1));
            p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.28), 1.2, 1.2);
            break;
        case CardKind::ink: {
            QPainterPath path;
            path.moveTo(r.left(), r.bottom());
            path.cubicTo(r.left() + r.width() * 0.3, r.top(), r.center().x(), r.bottom(), r.right(), r.top());
            p.drawPath(path);
            break;
        }
        case CardKind::board:
            p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.6), 1.5, 1.5);
            p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.7, r.width() * 0.45, r.height() * 0.3), 1.5, 1.5);
            p.drawRoundedRect(QRectF(r.left() + r.width() * 0.55, r.top(), r.width() * 0.45, r.height() * 0.3), 1.5, 1.5);
            p.drawRoundedRect(QRectF(r.left() + r.width() * 0.55, r.top() + r.height() * 0.4, r.width() * 0.45, r.height() * 0.6), 1.5, 1.5);
            break;
        case CardKind::shape:
            p.drawEllipse(QRectF(r.left(), r.top(), r.width() * 0.55, r.height() * 0.55));
            p.drawRect(QRectF(r.center().x(), r.center().y(), r.width() / 2, r.height() / 2));
            break;
        case CardKind::contact:
            p.drawEllipse(QRectF(r.center().x() - r.width() * 0.2, r.top(), r.width() * 0.4, r.height() * 0.4));
            // drawArc counts in sixteenths of a degree: 180 * 16 from 0 is the ellipse's upper
            // half, which makes the shoulders.
            p.drawArc(QRectF(r.left(), r.top() + r.height() * 0.5, r.width(), r.height()), 0, 180 * 16);
            break;
        case CardKind::applet:
            p.drawRoundedRect(r.adjusted(0, r.height() * 0.3, 0, 0), 2, 2);
            p.drawLine(QPointF(r.left() + 2, r.top() + r.height() * 0.15), QPointF(r.right() - 2, r.top() + r.height() * 0.15));
            break;
    }
    p.restore();
}

// Empty for cards that are not selected, not resizable or rolled, and for boards. hit and
// paintOver both ask here, so the place pressed is the place drawn.
std::optional<QRectF> CardPainter::gripRect(const OskelCard& card, const CardPaintState& state) {
    if (!state.selected || !state.resizable || card->rolled || groupOf(card->kind) == Group::board) return std::nullopt;
    const QRectF content = contentRect(card);
    return QRectF(content.right() - kResizeGripMargin - kResizeGrip, content.bottom() - kResizeGripMargin - kResizeGrip,
                  kResizeGrip, kResizeGrip);
}

// Frame, note, task and media cards have a header whether rolled or not; the remaining kinds get
// one when rolled. paintUnder, hit and titleRect rely on the same answer.
bool CardPainter::showsHeader(const OskelCard& card, bool editing) {
    switch (card->kind) {
        case CardKind::frame:
        case CardKind::note:
        case CardKind::task:
        case CardKind::media: return true;
        // An edited contact trades its avatar row for the header.
        case CardKind::contact: return card->rolled || editing;
        default: return card->rolled;
    }
}

// Stacks the 44 unit tile, a gap of 8, the title and the count, and centres the column in the
// content. During editing the title takes the height of the field that lies over it, so the whole
// column can shift when editing starts.
CardPainter::BoardColumn CardPainter::boardColumn(const OskelCard& card, bool editing) const {
    const QRectF area = contentRect(card);
    // clampLines joins its lines with newlines, so their number plus one is the count of lines,
    // here 1 or 2.
    const double titleHeight =
        editing ? kTitleFieldHeight
                : QFontMetricsF(_boardTitle).height() *
                      std::max<qsizetype>(1, clampLines(qs(card->title), _boardTitle, area.width(), 2).count(QLatin1Char('\n')) + 1);
    const double smallHeight = QFontMetricsF(_small).height();
    const double top = area.center().y() - (44 + 8 + titleHeight + smallHeight) / 2;
    const QRectF title(area.left(), top + 44 + 8, area.width(), titleHeight);
    return {QRectF(area.center().x() - 22, top, 44, 44), title,
            QRectF(area.left(), title.bottom(), area.width(), smallHeight)};
}

// Has a value just for a contact that is not rolled: the room below the header, which a contact
// shows while it is edited. On a card too short for the header the height is zero, not negative.
std::optional<QRectF> CardPainter::inPlaceFieldRect(const OskelCard& card) const {
    if (card->kind != CardKind::contact || card->rolled) return std::nullopt;
    const QRectF content = contentRect(card);
    const double top = content.top() + kHeaderHeight + kInPlaceFieldGap;
    return QRectF(content.left(), top, content.width(), std::max(0.0, content.bottom() - top));
}

// Where the field for the title goes. showsHeader is asked as if editing, because the field exists
// only then; a contact's title is therefore edited in its header. Ink, shape and board cards
// without a header have places of their own, and an applet that is not rolled has no title field.
std::optional<QRectF> CardPainter::titleRect(const OskelCard& card) const {
    if (!showsHeader(card, true)) {
        const double w = card->w, h = card->h;
        switch (card->kind) {
            case CardKind::ink:
                return QRectF(kInkFieldMargin, kInkFieldMargin, std::max(0.0, w - 2 * kInkFieldMargin), kTitleFieldHeight);
            case CardKind::shape:
                return QRectF(kShapeFieldMargin, h / 2 - kTitleFieldHeight / 2, std::max(0.0, w - 2 * kShapeFieldMargin),
                              kTitleFieldHeight);
            case CardKind::board: return boardColumn(card, true).title;
            default: return std::nullopt;
        }
    }
    const QRectF content = contentRect(card);
    QRectF title = headerTitleBox(card, QRectF(content.left(), content.top(), content.width(), kHeaderHeight));
    // On a narrow card the mark, the summary and the roll button can take more than the whole row,
    // which would leave a negative width.
    title.setWidth(std::max(0.0, title.width()));
    return title;
}

// What the mark on the left and the roll button and summary on the right leave of the header row.
// paintHeader puts the summary from this box's right edge on, so the padding of 12 has to be the
// same in both.
QRectF CardPainter::headerTitleBox(const OskelCard& card, QRectF row) const {
    double right = row.right();
    if (card.canRoll()) right -= kRollButton;
    if (std::optional<QString> summary = cardSummary(card))
        right -= QFontMetricsF(_summary).horizontalAdvance(*summary) + 12;
    const double left = row.left() + kHeaderMark + kHeaderMarkGap;
    return QRectF(left, row.top(), right - left, row.height());
}

void CardPainter::paintHeader(QPainter& p, const OskelCard& card, QRectF row, QColor color, bool editing) const {
    const QRectF markBox(row.left(), row.center().y() - kHeaderMark / 2, kHeaderMark, kHeaderMark);
    // Without a mark the kind's icon is shown. "dot" is a filled disc, another built-in mark is a
    // ring around its first letter, and anything else is drawn as text in the emoji font.
    if (!card->mark) {
        paintIcon(p, card->kind, markBox, color);
    } else if (*card->mark == "dot") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(markBox.center(), 5.5, 5.5);
    } else if (isBuiltInMark(*card->mark)) {
        p.setPen(QPen(color, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(markBox.adjusted(1, 1, -1, -1));
        // substr takes one byte, so a built-in mark's name has to begin with an ASCII letter.
        drawText(p, markBox, Qt::AlignCenter, qs(card->mark->substr(0, 1)).toUpper(), _markLetter);
    } else {
        p.setPen(color);
        drawText(p, markBox, Qt::AlignCenter, qs(*card->mark), _emoji);
    }
    if (card.canRoll()) {
        const QRectF button(row.right() - kRollButton, row.center().y() - kRollButton / 2, kRollButton, kRollButton);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color, 0.13));
        p.drawEllipse(button);
        chevron(p, button.center(), 20, card->rolled, color);
    }
    // The summary stands between the title and the roll button.
    const QRectF title = headerTitleBox(card, row);
    p.setPen(color);
    if (std::optional<QString> summary = cardSummary(card)) {
        const double width = QFontMetricsF(_summary).horizontalAdvance(*summary) + 12;
        drawText(p, QRectF(title.right(), row.top(), width, row.height()), Qt::AlignCenter, *summary, _summary);
    }
    // During editing the title's field lies here, and text drawn beneath it would show twice.
    if (editing) return;
    drawElided(p, card->title.empty() ? QString() : qs(card->title), _title, title, Qt::AlignLeft);
}

// Draws what stands below the header, or the whole content of a card without one. Ink and shape
// cards take their size from the card and not from the area. Pen and brush are left changed; the
// save and restore in paintUnder put them back.
void CardPainter::paintBody(QPainter& p, const OskelCard& card, QRectF area, QColor color,
                            const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    switch (card->kind) {
        case CardKind::note: {
            p.setPen(theme.text);
            drawFlowText(p, flowText(noteText(card), _body, area.width(), 14 * 1.4), area.topLeft());
            break;
        }
        case CardKind::task: {
            const int done = doneCount(card);
            // An empty list gives 0 instead of a division by zero; three done of four fill 0.75 of
            // the track.
            const double progress = card->items.empty() ? 0 : static_cast<double>(done) / static_cast<double>(card->items.size());
            const QRectF track(area.left(), area.top(), area.width(), 4);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(color, 0.12));
            p.drawRoundedRect(track, 2, 2);
            p.setBrush(color);
            if (progress > 0) p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * progress, 4), 2, 2);
            const TaskRows rows = taskRows(card, area, state.showsCompleted);
            for (const TaskRow& row : rows.items) {
                const TaskItem& item = card->items[row.index];
                const QRectF box(area.left() + 6, row.top + 8, 15, 15);
                p.setPen(QPen(item.done ? color : theme.hint, 1.6));
                p.setBrush(item.done ? QBrush(color) : Qt::NoBrush);
                p.drawRoundedRect(box, 3, 3);
                const QFont& f = item.done ? _struck : _body;
                p.setPen(item.done ? theme.hint : theme.text);
                // The text offsets of 28 and 6 are the ones taskRows counts on when it works out
                // the row's height.
                drawFlowText(p, flowText(qs(item.text), f, area.width() - 28, 0), QPointF(area.left() + 28, row.top + 6));
            }
            if (rows.fold) {
                const QRectF fold = *rows.fold;
                chevron(p, QPointF(area.left() + 14, fold.center().y()), 20, !state.showsCompleted, theme.hint);
                p.setPen(theme.hint);
                drawText(p, fold.adjusted(28, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Completed · %1").arg(done), _fold);
            }
            break;
        }
        case CardKind::media: {
            QPainterPath clip;
            clip.addRoundedRect(area, 13, 13);
            p.save();
            // Intersecting narrows the card's own clip, set in paintUnder, instead of replacing
            // it; the restore below brings that clip back.
            p.setClipPath(clip, Qt::IntersectClip);
            p.fillRect(area, withOpacity(color, card->blobId ? 0.08 : 0.1));
            const QRectF icon(area.center() - QPointF(20, 20), QSizeF(40, 40));
            paintIcon(p, CardKind::media, icon, color);
            if (!card->blobId) {
                // A picture still to be added: a plus sign at the picture's lower right.
                const QPointF plus = mediaPlusCentre(icon);
                p.setPen(Qt::NoPen);
                // The disc in the surface colour covers the icon's lines under the plus.
                p.setBrush(theme.surface);
                p.drawEllipse(plus, 7.5, 7.5);
                p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(plus - QPointF(4, 0), plus + QPointF(4, 0));
                p.drawLine(plus - QPointF(0, 4), plus + QPointF(0, 4));
            }
            p.restore();
            break;
        }
        case CardKind::ink: {
            const double W = card->w, H = card->h;
            // With no strokes yet, a faint squiggle fills the card; its ends keep 10 units from
            // the sides while the rest scales.
            if (card->strokes.empty()) {
                QPainterPath path;
                path.moveTo(10, 0.65 * H);
                path.quadTo(0.35 * W, 0.15 * H, 0.58 * W, 0.58 * H);
                path.quadTo(0.78 * W, 0.85 * H, W - 10, 0.3 * H);
                p.setPen(QPen(withOpacity(color, 0.2), 2, Qt::SolidLine, Qt::RoundCap));
                p.setBrush(Qt::NoBrush);
                p.drawPath(path);
                break;
            }
            // Strokes are filled outlines, so a pen would make them thicker than their size.
            p.setPen(Qt::NoPen);
            for (const InkStroke& stroke : card->strokes) {
                const std::vector<InkPoint> points = processInkSamples(samplesOf(stroke.points), stroke.size);
                if (points.empty()) continue;
                QPainterPath path;
                for (const PathCommand& c : inkOutline(points, stroke.highlighter)) {
                    switch (c.op) {
                        case PathCommand::Op::moveTo: path.moveTo(c.x, c.y); break;
                        case PathCommand::Op::lineTo: path.lineTo(c.x, c.y); break;
                        case PathCommand::Op::quadTo: path.quadTo(c.cx, c.cy, c.x, c.y); break;
                        case PathCommand::Op::arc: {
                            const QRectF circle(c.centreX - c.radius, c.centreY - c.radius, 2 * c.radius, 2 * c.radius);
                            // Turns radians into degrees and flips the sign, because Qt counts
                            // angles counter-clockwise while the commands have y pointing down: a
                            // start of pi / 2 becomes -90, the bottom of the circle.
                            path.arcTo(circle, -c.startAngle * 180 / M_PI, -c.sweep * 180 / M_PI);
                            break;
                        }
                        case PathCommand::Op::close: path.closeSubpath(); break;
                    }
                }
                const int rgb = inkColourRgb(stroke.color);
                // A negative number stands for no colour of the stroke's own; the card's colour is
                // used then.
                const QColor fill = rgb < 0 ? color : QColor::fromRgb(static_cast<QRgb>(rgb));
                p.setBrush(withOpacity(fill, inkOpacity(stroke.highlighter)));
                p.drawPath(path);
            }
            break;
        }
        case CardKind::board: {
            const BoardColumn column = boardColumn(card, state.editing);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(color, 0.13));
            p.drawRoundedRect(column.tile, 15, 15);
            paintIcon(p, CardKind::board, QRectF(column.tile.center() - QPointF(12.5, 12.5), QSizeF(25, 25)), color);
            p.setPen(theme.text);
            if (!state.editing)
                drawText(p, column.title, Qt::AlignCenter, clampLines(qs(card->title), _boardTitle, column.title.width(), 2),
                         _boardTitle);
            p.setPen(theme.hint);
            // Just a count of 1 goes without the s: "0 cards", "1 card", "2 cards".
            drawText(p, column.count, Qt::AlignCenter,
                        QStringLiteral("%1 card%2").arg(card->count).arg(card->count == 1 ? "" : "s"), _small);
            break;
        }
        case CardKind::shape: {
            const QRectF box(0, 0, card->w, card->h);
            ShapePainter(card->shape, color).paint(p, box);
            p.setPen(color);
            if (!state.editing)
            {
                // The side margins are those that titleRect gives the title's field on a shape.
                const QRectF inside =
                    box.adjusted(kShapeFieldMargin, kShapeFieldMargin, -kShapeFieldMargin, -kShapeFieldMargin);
                drawText(p, inside, Qt::AlignCenter, clampLines(qs(card->title), _title, inside.width(), 3), _title);
            }
            break;
        }
        case CardKind::contact: {
            const QString name = contactName(card);
            const QPointF centre(area.left() + 22, area.top() + 22);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(color, 0.14));
            p.drawEllipse(centre, 22, 22);
            p.setPen(color);
            drawText(p, QRectF(centre - QPointF(22, 22), QSizeF(44, 44)), Qt::AlignCenter, firstCharacter(name),
                        _contactName);
            const double left = area.left() + 44 + 12;
            // Leaves the right end free for the roll chevron drawn below.
            const double width = area.width() - 44 - 12 - kRollButton;
            p.setPen(theme.text);
            const std::string* company = card->fields.find("company");
            const bool hasCompany = company && !company->empty();
            const double nameHeight = QFontMetricsF(_contactName).height();
            // Text is set against the avatar's middle, 22 units down. With a company the name ends
            // there and the company begins; a name alone is centred on it.
            const double top = area.top() + 22 - (hasCompany ? nameHeight : nameHeight / 2);
            drawElided(p, name, _contactName, QRectF(left, top, width, nameHeight), Qt::AlignLeft);
            if (hasCompany) {
                p.setPen(theme.hint);
                drawElided(p, qs(*company), _body, QRectF(left, top + nameHeight, width, QFontMetricsF(_body).height()),
                       Qt::AlignLeft);
            }
            chevron(p, QPointF(area.right() - kRollButton / 2, area.top() + 22), 17, false, color);
            double y = area.top() + 44 + 12;
            const double line = QFontMetricsF(_body).height();
            for (const auto& [key, value] : contactLines(card)) {
                // A line may use the bottom inset but not pass the card's edge. The first that
                // would ends the list, so no line is drawn cut in half.
                if (y + line > area.bottom() + kPlainInsetBottom) break;
                paintContactIcon(p, contactIconFor(key.toStdString()), QRectF(area.left(), std::round(y + line / 2 - 7.5), 15, 15),
                                 color);
                p.setPen(theme.text);
                drawElided(p, value, _body, QRectF(area.left() + 24, y, area.width() - 24, line), Qt::AlignLeft);
                y += line + 7;
            }
            break;
        }
        case CardKind::applet: {
            const double titleHeight = QFontMetricsF(_title).height();
            const double smallHeight = QFontMetricsF(_small).height();
            double y = area.center().y() - (40 + 10 + titleHeight + smallHeight) / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            QPainterPath star;
            const QPointF c(area.center().x(), y + 20);
            // Eight points, in turn 18 and 5 units from the centre, make a star with four tips.
            // Sine for x and minus cosine for y put the first tip at the top.
            for (int i = 0; i < 8; ++i) {
                const double angle = i * M_PI / 4;
                const double r = i % 2 == 0 ? 18 : 5;
                const QPointF point = c + QPointF(std::sin(angle) * r, -std::cos(angle) * r);
                if (i == 0) star.moveTo(point);
                else star.lineTo(point);
            }
            star.closeSubpath();
            p.save();
            p.translate(c);
            // Between the two translations the origin is the star's centre, so the star turns on
            // the spot.
            p.rotate(state.turn);
            p.translate(-c);
            p.drawPath(star);
            p.restore();
            // Steps over the star's 40 units and the gap of 10 that were counted in the height
            // above.
            y += 50;
            p.setPen(color);
            drawElided(p, qs(card->title), _title, QRectF(area.left(), y, area.width(), titleHeight), Qt::AlignHCenter);
            p.setPen(theme.hint);
            drawText(p, QRectF(area.left(), y + titleHeight, area.width(), smallHeight), Qt::AlignCenter,
                        QStringLiteral("Animated preview"), _small);
            break;
        }
        // A frame's look is complete with paintBox and paintHeader.
        case CardKind::frame: break;
    }
}

// A quick, simplified card: square corners, no smoothing, shadow, icon or text, with a bar at half
// the card's width in place of the title on plain and board cards. Pens of width 0 are cosmetic,
// so the outline is one device pixel wide at any zoom.
void CardPainter::paintOutline(QPainter& p, const OskelCard& card, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    const QColor color = cardColor(card->color);
    const QRectF box(0, 0, card->w, card->h);
    const Group group = groupOf(card->kind);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (group == Group::frame) {
        p.setBrush(withOpacity(color, theme.dark ? 0.07 : 0.055));
        p.setPen(QPen(withOpacity(color, state.selected ? 1.0 : 0.48), 0));
    } else if (group == Group::bare) {
        p.setBrush(withOpacity(color, 0.25));
        p.setPen(state.selected ? QPen(color, 0) : Qt::NoPen);
    } else {
        p.setBrush(theme.surface);
        p.setPen(QPen(state.selected ? color : withOpacity(theme.divider, 0.6), 0));
    }
    p.drawRect(box);
    if (group == Group::plain) p.fillRect(QRectF(0, 0, 5, card->h), color);
    if (group != Group::bare && group != Group::frame)
        p.fillRect(QRectF(kPlainInsetLeft, kPlainInsetTop + 6, std::max(0.0, card->w * 0.5), 12), withOpacity(color, 0.5));
    p.restore();
}

// The corner radii are 2 less than those of the box, 18 against 20 and 26 against 28. paintUnder
// and paintKept share this path, so recorded text is cut as directly drawn text is.
QPainterPath CardPainter::contentClip(const OskelCard& card) {
    const double clipRadius = groupOf(card->kind) == Group::board ? 26 : 18;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, card->w, card->h), clipRadius, clipRadius);
    return clip;
}

// Frames and bare cards cast no shadow. The radius is held to half the shorter side: a plain card
// 30 units high takes 15 instead of 20.
void CardPainter::paintShadow(QPainter& p, const OskelCard& card, bool selected, const ThemeColors& theme) {
    const Group group = groupOf(card->kind);
    if (group != Group::plain && group != Group::board) return;
    const QRectF box(0, 0, card->w, card->h);
    const double radius = std::min({boxRadius(group), box.width() / 2, box.height() / 2});
    // Black, offset down, blurred, stronger when selected.
    paintBoxShadow(p, box.translated(0, kBoxShadowOffset), radius, selected ? kSelectedShadowBlur : kShadowBlur,
                   theme.dark ? 0.24 : 0.09);
}

// A frame gets its border here, under its header; other cards get theirs in paintOver, above their
// content. paintUnder passes false for the shadow while a kept image is recorded, as paintKept
// draws the shadow on the target itself.
void CardPainter::paintBox(QPainter& p, const OskelCard& card, bool selected, QColor color, const ThemeColors& theme,
                           bool shadow) {
    const QRectF box(0, 0, card->w, card->h);
    if (groupOf(card->kind) == Group::frame) {
        p.setBrush(withOpacity(color, theme.dark ? 0.07 : 0.055));
        p.setPen(selected ? QPen(color, 2.5) : QPen(withOpacity(color, 0.48), 1.5));
        // The pen and brush are already on the painter, so when the tile cannot be used the plain
        // call draws the same box.
        if (!paintTiledBox(p, box, boxRadius(Group::frame), p.pen(), p.brush()))
            p.drawRoundedRect(box, boxRadius(Group::frame), boxRadius(Group::frame));
        return;
    }
    const double radius = boxRadius(groupOf(card->kind));
    if (shadow) paintShadow(p, card, selected, theme);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.surface);
    if (!paintTiledBox(p, box, radius, p.pen(), p.brush())) p.drawRoundedRect(box, radius, radius);
}

// Compares the card data that painting reads, so a change to anything else keeps the image. Data
// that painting starts to use has to be added here, or an old image would go on being shown.
// Strokes are not compared: cards that have them differ unless sameAs holds.
bool CardPainter::sameLooks(const OskelCard& a, const OskelCard& b) {
    if (a.sameAs(b)) return true;
    const CardData& x = *a;
    const CardData& y = *b;
    const bool sameItems = std::equal(x.items.begin(), x.items.end(), y.items.begin(), y.items.end(),
                                      [](const TaskItem& i, const TaskItem& j) { return i.text == j.text && i.done == j.done; });
    const bool sameFields = std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(), y.fields.end(),
                                       [](const auto& i, const auto& j) { return i.first == j.first && i.second == j.second; });
    return x.kind == y.kind && x.w == y.w && x.h == y.h && x.color == y.color && x.title == y.title &&
           x.body == y.body && sameItems && x.blobId == y.blobId && x.count == y.count && x.shape == y.shape &&
           sameFields && x.mark == y.mark && x.rolled == y.rolled && x.strokes.empty() && y.strokes.empty();
}

// An entry just made has no card and matches nothing, so a first painting goes on to store its
// key. The placement covers the scale and the fraction of a pixel, so zooming makes a difference
// while moving by whole pixels does not.
bool CardPainter::KeptCard::sameAs(const KeptCard& o) const {
    return card && o.card && sameLooks(*card, *o.card) && selected == o.selected && showsCompleted == o.showsCompleted &&
           editing == o.editing &&
           surface == o.surface && text == o.text && hint == o.hint && divider == o.divider && dark == o.dark &&
           placed == o.placed;
}

// Returns false when the caller must draw the card directly, and true when all of it is on the
// target. The steps there go from back to front: shadow, kept image, text, the border if the image
// lacks it, and the grip.
bool CardPainter::paintKept(QPainter& p, const OskelCard& card, const CardPaintState& state) const {
    // Ink may reach anywhere outside its card; it is always drawn directly.
    if (card->kind == CardKind::ink) return false;
    // A turning icon changes every frame.
    if (state.turn != 0) return false;
    // The image is composed for full opacity and plain drawing over what lies beneath; with other
    // settings the card is drawn directly.
    if (p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale) return false;
    // The image is drawn in device pixels, under the world transform that undoes the rest of the device
    // transform (a widget's place in its window, the screen's pixel ratio).
    bool invertible = false;
    const QTransform rest = p.worldTransform().inverted(&invertible) * device;
    if (!invertible || rest.type() > QTransform::TxScale || !rest.isInvertible()) return false;
    // Everything under the border, the shadow included: it reaches its blur past the box, further below.
    const QRectF reach =
        QRectF(0, 0, card->w, card->h).adjusted(-kBoxReach, -kBoxReach, kBoxReach, kBoxShadowOffset + kBoxReach);
    const QRect pixels = device.mapRect(reach).toAlignedRect();
    // The limit of 4 * 1024 * 1024 pixels, at four bytes each, comes to 16 MiB for one card.
    if (pixels.isEmpty() || double(pixels.width()) * pixels.height() > kKeptCardPixels) return false;
    const ThemeColors& theme = *state.theme;
    KeptCard key;
    key.card = card;
    key.selected = state.selected;
    key.showsCompleted = state.showsCompleted;
    key.editing = state.editing;
    key.surface = theme.surface.rgba();
    key.text = theme.text.rgba();
    key.hint = theme.hint.rgba();
    key.divider = theme.divider.rgba();
    key.dark = theme.dark;
    // The scale and the card's origin inside the image. An offset of 103.25 with the image
    // starting at 80 gives 23.25; when the card moves 10 pixels both grow by 10 and the key stays
    // equal, while another fraction makes a new key.
    key.placed = QTransform(device.m11(), 0, 0, device.m22(), device.dx() - pixels.x(), device.dy() - pixels.y());
    // Looking up a card new to the table adds an empty entry. The frame number then tells
    // beginFrame that the card is still being painted, even if no image comes of it.
    KeptCard& kept = _kept[card->id];
    kept.frame = _frame;
    if (!kept.sameAs(key)) {
        // Seen for the first time like this: drawn directly, since while zooming or resizing it would
        // never be drawn the same way twice; kept from the second time on.
        kept = std::move(key);
        // Moving the key in overwrote the whole entry, its frame number included, so the number is
        // set again.
        kept.frame = _frame;
        return false;
    }
    // The key matches but there is no image yet: this is the second painting with the same look,
    // and the image is made now.
    if (kept.image.isNull()) {
        kept.image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        kept.image.fill(Qt::transparent);
        QPainter painter(&kept.image);
        painter.setRenderHints(p.renderHints());
        painter.setTransform(kept.placed);
        // The text is drawn on the target each time, as the toolkit draws text there (its own smoothing).
        kept.texts.clear();
        // Until this is reset, drawText and drawFlowText add to kept.texts and paintUnder leaves
        // out the shadow. The reset has to come before the texts are drawn on the target below, or
        // they would be recorded again and not shown.
        _recording = &kept.texts;
        paintUnder(painter, card, state);
        _recording = nullptr;
        // The border goes over the text; where no text comes near it, it may as well be kept too.
        kept.border = textClearOfBorder(card, kept.texts, std::sqrt(std::abs(device.determinant())));
        // The grip stays out of the image, because it depends on state.resizable, which is not
        // part of the key.
        if (kept.border) paintOver(painter, card, state, true, false);
    }
    // The shadow goes on the target first: the kept box then lies over it as the directly drawn one does.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    paintShadow(p, card, state.selected, theme);
    p.restore();
    p.save();
    // Units are now device pixels, so the image lands on its own pixels without being scaled.
    p.setWorldTransform(rest.inverted());
    p.drawImage(pixels.topLeft(), kept.image);
    p.restore();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Group group = groupOf(card->kind);
    // The recording holds text, box and pen but no clip, so the clip that paintUnder had set is
    // set again.
    if (group == Group::plain || group == Group::board) p.setClipPath(contentClip(card), Qt::IntersectClip);
    for (const KeptText& text : kept.texts) {
        p.setPen(text.pen);
        if (text.flags < 0) drawFlowText(p, text.text, text.box.topLeft());
        else drawBoxText(p, *text.text, text.box, text.flags);
    }
    p.restore();
    // Draws the border if it was not put in the image, and the grip each time.
    paintOver(p, card, state, !kept.border, true);
    return true;
}

// Tells whether the border may be drawn before the text without a visible difference, which holds
// when each text keeps its distance from it. One text too close is enough for false; a card
// without text gives true.
bool CardPainter::textClearOfBorder(const OskelCard& card, const std::vector<KeptText>& texts, double scale) {
    const Group group = groupOf(card->kind);
    const double w = card->w, h = card->h;
    // As the painter draws it: no corner rounder than half the card.
    const double radius = std::min({boxRadius(group), w / 2, h / 2});
    // The border's inner half and a margin for glyphs reaching past their lines and for smoothing.
    const double margin = 1.25 + 2 + 2 / std::max(scale, 0.01);
    // Moves the point to the nearest spot in the box shrunk by the radius; near a corner that is
    // the centre of its arc. In a card of 100 by 100 with a radius of 20, (2, 2) goes to (20, 20),
    // 25.5 away, and so lies outside. The radius is at most half a side, which keeps the limits of
    // clamp in order.
    auto inside = [&](QPointF q) {
        const double cx = std::clamp(q.x(), radius, w - radius), cy = std::clamp(q.y(), radius, h - radius);
        return q.x() >= 0 && q.y() >= 0 && q.x() <= w && q.y() <= h && std::hypot(q.x() - cx, q.y() - cy) <= radius;
    };
    for (const KeptText& text : texts) {
        QRectF bounds = text.flags < 0 ? QRectF(text.box.topLeft(), QSizeF(text.text->width, text.text->height))
                                       : boxTextBounds(*text.text, text.box, text.flags);
        // Text that is clipped shows at most its box, however far the layout reaches.
        if (text.flags >= 0 && !(text.flags & Qt::TextDontClip) && !text.box.contains(bounds)) bounds = text.box;
        // The shape is convex: the grown bounds lie inside when their corners do.
        const QRectF grown = bounds.adjusted(-margin, -margin, margin, margin);
        for (QPointF corner : {grown.topLeft(), grown.topRight(), grown.bottomLeft(), grown.bottomRight()})
            if (!inside(corner)) return false;
    }
    return true;
}

// Cards seen once have an entry but no image yet, and are not counted.
std::size_t CardPainter::keptCards() const {
    return static_cast<std::size_t>(std::count_if(_kept.begin(), _kept.end(), [](const auto& entry) {
        return !entry.second.image.isNull();
    }));
}

// Call this before painting the cards of a new frame. Entries touched in the frame just ended
// carry its number and stay; older ones are erased, and their images with them. A card left out
// for a whole frame thus starts again with a direct painting.
void CardPainter::beginFrame() const {
    for (auto it = _kept.begin(); it != _kept.end();) {
        if (it->second.frame < _frame) it = _kept.erase(it);
        else ++it;
    }
    ++_frame;
}

// When paintKept returns false nothing has been drawn, so the two direct passes start from a clean
// target.
void CardPainter::paint(QPainter& p, const OskelCard& card, const CardPaintState& state) const {
    if (paintKept(p, card, state)) return;
    paintUnder(p, card, state);
    paintOver(p, card, state, true, true);
}

// Draws all that lies below the border: box, colour strip, header and body. It runs on the target
// and also on the image of a kept card, so it takes its bearings from card units and state alone.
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
            paintBox(p, card, state.selected, color, theme, _recording == nullptr);
            // Set after the box, so that its edge is not cut, and before strip and content, which
            // have to follow the rounded corners.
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
                    // naturalHeight counts on the same gaps, and taskArea on the 8.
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

// The two flags let paintKept put the border in the image and the grip on the target. A frame has
// its border from paintBox, and a bare card gets one just while selected.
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
        // Two parallel diagonals across the corner: the first runs from (W - 8, H - 3) to (W - 3,
        // H - 8), the second is longer and lies further in.
        for (double v : {8.0, 13.0}) p.drawLine(QPointF(W - v, H - 3), QPointF(W - 3, H - v));
    }
    p.restore();
}

}  // namespace oskel
