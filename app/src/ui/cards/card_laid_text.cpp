/*
 * Lays out the text of cards, keeps the layouts under keys that hold what they depend on, and
 * draws them. flowText breaks paragraphs to a width at a chosen line height, while boxText follows
 * Qt's box text flags; both look in _laid first and store there what they make. Drawing goes one
 * of two ways: while _recording is set, text small enough for cached glyphs is added to that list
 * with its pen, and other text is painted at once. Layouts are shared pointers, so a recorded one
 * outlives the clearing of the cache.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

namespace {

/// Past this size in device pixels the raster engine stops caching glyph images and fills each run of
/// text as one outline, which grows very slow with the run's length; such text is filled glyph by glyph.
constexpr double kCachedGlyphPixels = 64;
/// Laid-out texts kept before the cache starts afresh.
constexpr qsizetype kLaidTextLimit = 4096;

// A font sized in points reports no pixel size, so its points are converted at 96 to the inch: 12
// pt gives 16 px. The root of the determinant is the mean scale and ignores rotation; 16 px at
// scale 5 makes 80, past the limit.
bool outlinedText(const QPainter& p, const QFont& f) {
    const double pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96 / 72;
    return pixels * std::sqrt(std::abs(p.deviceTransform().determinant())) > kCachedGlyphPixels;
}

// Draws the glyphs as runs of one, at the places the layout gave them, with the painter's pen.
// Only the raw font is carried over, so underlines and the like would be lost here.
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

void drawLine(QPainter& p, const QTextLine& line, const QFont& f, QPointF at) {
    if (fillByGlyph(p, f)) fillGlyphs(p, line.glyphRuns(), at);
    else line.draw(&p, at);
}

// The kind letter keeps flow and box layouts of the same text apart. The text comes last, so a '|'
// inside it cannot be taken for the end of a field.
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

}  // namespace

void drawTextLayout(QPainter& p, const QTextLayout& layout, QPointF at) {
    if (fillByGlyph(p, layout.font())) fillGlyphs(p, layout.glyphRuns(), at);
    else layout.draw(&p, at);
}

// Breaks the text into at most maxLines lines joined by '\n', for maxLines of 1 or more. With 3,
// the first two lines are taken as the layout breaks them and the third gets the whole rest, ended
// by an ellipsis if it does not fit. Nothing is cached here.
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
        line.setLineWidth(std::max(width, 1.0));
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, cut to the width.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// Fonts are matched by address, not by value: a copy of one of the painter's fonts takes the
// slower way and has its key built anew.
QString CardPainter::fontKey(const QFont& f) const {
    // The painter's own fonts never change: their keys are made once.
    for (const auto& [font, key] : _fontKeys)
        if (font == &f) return key;
    return f.key();
}

// Gives each paragraph a layout of its own, but y runs on through them, so they are all drawn from
// one origin. An empty paragraph still gets one line and keeps its height.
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
            // The line's spare height is split above and below the text: with a line of 24 and a
            // font height of 18 the text starts 3 lower.
            textLine.setPosition(QPointF(0, y + (line - metrics.height()) / 2));
            laid->width = std::max(laid->width, textLine.naturalTextWidth());
            y += line;
        }
        layout->endLayout();
        laid->layouts.push_back(std::move(layout));
    }
    laid->height = y;
    // Clearing comes before the insert, so the new entry stays. Callers that still hold an old
    // layout keep it alive.
    if (_laid.size() >= kLaidTextLimit) _laid.clear();
    return *_laid.insert(key, std::move(laid));
}

// Puts the whole text into one layout, or none when there is nothing to show. The elide width is
// part of the key, with -1 standing for no eliding.
std::shared_ptr<const CardPainter::LaidText> CardPainter::boxText(const QString& text, const QFont& f, QSizeF box,
                                                                  int flags, std::optional<double> elide) const {
    const bool wrap = (flags & Qt::TextWordWrap) != 0;
    // Only wrapped text depends on the box: its width breaks the lines, its height ends them.
    const QSizeF keyBox = wrap ? box : (flags & Qt::TextSingleLine) ? QSizeF() : QSizeF(0, box.height());
    const QString key = cacheKey('b', fontKey(f), keyBox, flags, elide.value_or(-1), text);
    if (auto found = _laid.constFind(key); found != _laid.constEnd()) return *found;
    auto laid = std::make_shared<LaidText>();
    laid->font = f;
    QString shown = elide ? QFontMetricsF(f).elidedText(text, Qt::ElideRight, *elide) : text;
    const bool singleLine = (flags & Qt::TextSingleLine) != 0;
    // QTextLayout ends a line at a line separator, not at '\n'. Single-line text gets a space
    // instead and so stays on one line.
    for (QChar& c : shown) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\t') || (singleLine && c == QLatin1Char('\n'))) c = QLatin1Char(' ');
        else if (c == QLatin1Char('\n')) c = QChar::LineSeparator;
    }
    if (!shown.isEmpty()) {
        auto layout = std::make_unique<QTextLayout>(shown, f);
        QTextOption option;
        if (!wrap) option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout->setTextOption(option);
        // Unwrapped text gets a width of 16777216, so in practice its lines end only at
        // separators.
        const double lineWidth = wrap ? std::max(0.0, box.width()) : double(0x01000000);
        const double leading = QFontMetricsF(f).leading();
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
            // Lines wholly below a clipping box would not be seen, so the layout stops with the
            // line that reaches its bottom. The height kept is then that of the lines made, not of
            // the full text.
            if (!(flags & Qt::TextDontClip) && height >= box.height()) break;
        }
        layout->endLayout();
        laid->height = height;
        laid->layouts.push_back(std::move(layout));
    }
    if (_laid.size() >= kLaidTextLimit) _laid.clear();
    return *_laid.insert(key, std::move(laid));
}

// The text's colour is the painter's pen at the time of the call, so callers set the pen first; a
// recorded entry takes a copy of it.
void CardPainter::drawText(QPainter& p, QRectF r, int flags, const QString& text, const QFont& f,
                           std::optional<double> elide) const {
    std::shared_ptr<const LaidText> laid = boxText(text, f, r.size(), flags, elide);
    // Text filled as outlines looks the same drawn into a kept image: it goes there, and is not
    // outlined again every frame.
    if (_recording && !outlinedText(p, f)) _recording->push_back({std::move(laid), r, flags, p.pen()});
    else drawBoxText(p, *laid, r, flags);
}

// Only bottom and the two centre alignments are looked at; other text starts at the top left. Text
// larger than the box gets a negative offset: 30 high in a box of 20 starts 5 above it.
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
    // The clip is set only when the text reaches out of the box, which spares text that fits a
    // save and restore.
    const bool clip = !(flags & Qt::TextDontClip) && !r.contains(bounds);
    if (clip) {
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
    }
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Lines are centred one by one by their own advance, not as a block, so only the vertical
        // offset is taken from the bounds.
        const double lineOffset = (flags & Qt::AlignHCenter) ? (r.width() - line.horizontalAdvance()) / 2 : 0;
        drawLine(p, line, laid.font, QPointF(r.x() + lineOffset, r.y() + yoff));
    }
    if (clip) p.restore();
}

void CardPainter::drawElided(QPainter& p, const QString& text, const QFont& f, QRectF box, Qt::Alignment align) const {
    drawText(p, box, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine, text, f, box.width());
}

// The recorded entry has -1 in place of box flags and a rectangle that carries just the origin.
// The text must not be null.
void CardPainter::drawFlowText(QPainter& p, const std::shared_ptr<const LaidText>& text, QPointF at) const {
    if (_recording && !outlinedText(p, text->font)) _recording->push_back({text, QRectF(at, QSizeF()), -1, p.pen()});
    else
        for (const auto& layout : text->layouts) drawTextLayout(p, *layout, at);
}

// Goes through the same cache as painting, so text measured and then drawn with equal font, width
// and line height is laid out once.
double CardPainter::textHeight(const QString& text, const QFont& f, double width, double lineHeight) const {
    return flowText(text, f, std::max(width, 1.0), lineHeight)->height;
}

}  // namespace oskel
