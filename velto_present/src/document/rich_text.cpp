/*
 * Shapes a paragraph of styled spans and inline boxes as one QTextLayout, then places, paints and
 * hit-tests its lines. The constructor joins the spans into one string, with a single character
 * for each box, and the start positions lead from the text back to the spans. Measuring and layout
 * both go through lay(), which breaks the string into lines for a given width. Those lines live in
 * a Shaped that several boxes may share, so they can be left at another width; painting, counting
 * lines and finding tap targets therefore lay out again when the width differs from the one of the
 * last real layout.
 */
#include "velto_present/document/rich_text.hpp"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "document/qt_colour.hpp"

namespace present {

namespace {

// Sizes are logical pixels, kept fractional by giving Qt points: a point is this many pixels
// at the resolution Qt lays text out for (one value for the whole process).
double pointsPerPixel() {
    // Measured once, on the first call. At 96 dots per inch 100 pixels are 75 points, which gives
    // 0.75, the same as the fallback.
    static const double ratio = [] {
        QFont probe;
        probe.setPixelSize(100);
        const double points = QFontInfo(probe).pointSizeF();
        return points > 0 ? points / 100 : 0.75;
    }();
    return ratio;
}

// Qt needs a point size above zero, so a size of zero or less is raised to this one.
constexpr double kMinFontSize = 0.5;
constexpr double kMaxFontSize = 4096;
// The line width that stands for "no limit"; within what QTextLayout's fixed point holds.
constexpr double kNoWrapWidth = 1e6;
constexpr QChar kBoxStandIn = QChar(0x00A0);

// Keeps infinities and NaN from styles and boxes out of Qt's font settings and the line sums.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

InlineSpan InlineSpan::ofText(std::string text, TextStyle style, TapTarget tap) {
    InlineSpan span;
    span.text = std::move(text);
    span.style = std::move(style);
    span.tap = std::move(tap);
    return span;
}

InlineSpan InlineSpan::ofBox(std::unique_ptr<Box> box, InlineAlign align, TextStyle style) {
    InlineSpan span;
    span.box = std::move(box);
    span.align = align;
    span.style = std::move(style);
    return span;
}

// The style's own size, or else em, is multiplied by scale: 20 at a scale of 1.5 is 30 pixels, or
// 22.5 points at 0.75 points per pixel. A product that isn't finite falls back to em unscaled.
QFont fontOf(const TextStyle& style, double em, double scale) {
    QFont font;
    QStringList families;
    if (style.family) families << QString::fromStdString(*style.family);
    for (const auto& f : style.fallbacks) families << QString::fromStdString(f);
    // With no family named, the application's default font stays in force.
    if (!families.isEmpty()) font.setFamilies(families);
    const double size = finiteOr(style.fontSize.value_or(em) * scale, em);
    font.setPointSizeF(std::clamp(size, kMinFontSize, kMaxFontSize) * pointsPerPixel());
    // QFont accepts weights from 1 to 1000.
    font.setWeight(QFont::Weight(std::clamp(style.weight.value_or(400), 1, 1000)));
    font.setItalic(style.italic.value_or(false));
    if (style.letterSpacing) font.setLetterSpacing(QFont::AbsoluteSpacing, finiteOr(*style.letterSpacing, 0));
    if (style.wordSpacing) font.setWordSpacing(finiteOr(*style.wordSpacing, 0));
    // Hinting fits glyphs to whole pixels; without it the advances stay in proportion to
    // fractional sizes.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

// The shaped text with its latest line layout, held through a shared pointer, so laying out one
// box changes the lines for every box that shares it. The starts, fonts, boxSizes and boxChild
// vectors run parallel to the spans, one entry for each, empty spans included.
struct RichTextBox::Shaped {
    QString text;
    std::vector<int> starts;  // where each span begins in `text`
    std::vector<QFont> fonts;
    std::vector<Size> boxSizes;
    std::vector<int> boxChild;  // the child index of an inline box span, else -1
    std::vector<std::pair<double, double>> bands;  // top and bottom of each laid line
    std::unique_ptr<QTextLayout> layout;
    std::optional<double> laidFor;  // the width the lines were last laid out for
    bool laidAsSet = false;         // laid out with the wrap mode of the options, not for the widest word
    bool rightToLeft = false;       // the paragraph's direction, from its first strong character
    double laidHeight = 0;
    double laidWidest = 0;
};

RichTextBox::RichTextBox(std::vector<InlineSpan> spans, Options options, std::shared_ptr<Shaped> shaped)
    : _spans(std::move(spans)), _options(options), _shaped(std::move(shaped)) {}

// Makes a box that shares the shaping of `like` instead of repeating it. Inline boxes have a
// single owner and are not copied, so this suits paragraphs of text alone: the shared child
// indexes would have no children here.
std::unique_ptr<RichTextBox> RichTextBox::alike(const RichTextBox& like) {
    std::vector<InlineSpan> spans;
    spans.reserve(like._spans.size());
    for (const InlineSpan& span : like._spans) {
        InlineSpan copy = InlineSpan::ofText(span.text, span.style, span.tap);
        copy.label = span.label;
        copy.locale = span.locale;
        copy.align = span.align;
        spans.push_back(std::move(copy));
    }
    return std::unique_ptr<RichTextBox>(new RichTextBox(std::move(spans), like._options, like._shaped));
}

RichTextBox::RichTextBox(std::vector<InlineSpan> spans, Options options)
    : _spans(std::move(spans)), _options(options), _shaped(std::make_shared<Shaped>()) {
    Shaped& s = *_shaped;
    QList<QTextLayout::FormatRange> formats;
    for (auto& span : _spans) {
        const int start = int(s.text.size());
        s.starts.push_back(start);
        QFont font = fontOf(span.style, _options.em, _options.scale);
        Size boxSize;
        // This must be read before adopt() below, while the child count is still the index the box
        // is about to get.
        s.boxChild.push_back(span.box ? int(children().size()) : -1);
        if (span.box) {
            // Inline boxes are laid out once, without limits, because their widths have to be
            // known before the text is shaped.
            boxSize = span.box->layout(BoxConstraints{});
            boxSize = {finiteOr(boxSize.width, 0), finiteOr(boxSize.height, 0)};
            // The box stands as one no-break space spaced out to the box's width.
            const double advance = QFontMetricsF(font).horizontalAdvance(kBoxStandIn);
            // For a box 40 wide and a space that advances 5, the extra spacing is 35, so the
            // character takes up 40 in all.
            font.setLetterSpacing(QFont::AbsoluteSpacing, boxSize.width - advance);
            s.text += kBoxStandIn;
            adopt(std::move(span.box));
        } else {
            // A line break inside a paragraph is Qt's line separator; a plain newline is not one.
            s.text += QString::fromStdString(span.text).replace(QLatin1Char('\n'), QChar::LineSeparator);
        }
        s.fonts.push_back(font);
        s.boxSizes.push_back(boxSize);
        const int length = int(s.text.size()) - start;
        // An empty span needs no format, but its entries are already pushed, which keeps the
        // vectors in step with the span indexes.
        if (length == 0) continue;
        QTextCharFormat format;
        format.setFont(font);
        if (s.boxChild.back() >= 0) {
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(font.letterSpacing());
        }
        format.setForeground(toQColor(span.style.colour.value_or(_options.ink)));
        if (span.style.background) format.setBackground(toQColor(*span.style.background));
        formats.append({start, length, format});
    }
    QFont base = fontOf({}, _options.em, _options.scale);
    // An empty text has no format ranges, so this font alone gives its line a height.
    if (!_spans.empty()) base = s.fonts.front();
    s.layout = std::make_unique<QTextLayout>(s.text, base);
    s.rightToLeft = s.text.isRightToLeft();
    QTextOption option;
    // Qt orders mixed runs by the bidirectional algorithm; lines are placed here, so Qt keeps them
    // left. cursorToX answers include the line's position.
    option.setTextDirection(s.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(_options.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    s.layout->setTextOption(option);
    s.layout->setFormats(formats);
    // Without the cache Qt drops most of its layout data at endLayout() and has to rebuild it for
    // drawing.
    s.layout->setCacheEnabled(true);
}

RichTextBox::~RichTextBox() = default;

bool RichTextBox::rightToLeft() const { return _shaped->rightToLeft; }

std::string RichTextBox::plainText() const {
    // The replacement works in place, hence the copy. Inline boxes remain in the result as
    // no-break spaces.
    return QString(_shaped->text).replace(QChar::LineSeparator, QLatin1Char('\n')).toStdString();
}

std::size_t RichTextBox::lineCount() const {
    if (_shaped->laidFor != _paintWidth) lay(_paintWidth, true);
    return std::size_t(_shaped->layout->lineCount());
}

// In logical pixels with the scale included, as the sizes are read back from the fonts. Box spans
// carry no text and are passed over.
double RichTextBox::largestFontSize() const {
    double largest = 0;
    for (std::size_t i = 0; i < _spans.size(); ++i)
        if (!_spans[i].text.empty()) largest = std::max(largest, _shaped->fonts[i].pointSizeF() / pointsPerPixel());
    return largest;
}

// Finds the last span starting at or before the position, which passes over empty spans. With
// starts 0, 5, 5, 9, position 5 gives span 2 and not the empty span 1. The result is -1 when there
// are no spans, so callers guard against it.
int RichTextBox::spanAt(int position) const {
    const auto& starts = _shaped->starts;
    auto it = std::upper_bound(starts.begin(), starts.end(), position);
    if (it == starts.begin()) return -1;
    return int(it - starts.begin()) - 1;
}

// Breaks the text into lines for `width` and returns the widest line and the total height. The
// shared lines are replaced even when `place` is false; `place` only decides whether the child
// boxes are moved too. A paragraph with children never takes the shortcut below, so their offsets
// are always set when asked for.
RichTextBox::Metrics RichTextBox::lay(double width, bool place) const {
    Shaped& s = *_shaped;
    // Text alone laid out again at the width it was laid out for comes out as it was.
    if (s.laidAsSet && s.laidFor == width && children().empty()) return {finiteOr(s.laidWidest, 0), finiteOr(s.laidHeight, 0)};
    QTextLayout& layout = *s.layout;
    const bool bounded = std::isfinite(width);
    const double lineWidth = _options.wrap && bounded ? std::max(0.0, width) : kNoWrapWidth;
    layout.beginLayout();
    s.bands.clear();
    double y = 0;
    double widest = 0;
    int made = 0;
    for (;;) {
        // Without wrapping only the first line is made, even if the text holds a line separator.
        if (!_options.wrap && made == 1) break;
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        ++made;
        line.setLineWidth(lineWidth);
        const int from = line.textStart();
        const int to = from + line.textLength();
        double a = line.ascent();
        double d = line.descent();
        // A line height asked by a style scales the line's ascent and descent alike.
        double target = 0;
        // The largest height asked for on the line wins. The bound of from + 1 lets a line without
        // characters still find its span.
        for (int i = std::max(0, spanAt(from)); i < int(_spans.size()) && s.starts[i] < std::max(to, from + 1); ++i)
            if (_spans[i].style.lineHeight && !_spans[i].box)
                target = std::max(target, s.fonts[i].pointSizeF() / pointsPerPixel() * finiteOr(*_spans[i].style.lineHeight, 0));
        // A font of 20 pixels with line height 1.5 has a target of 30; an ascent of 15 and descent
        // of 5 then become 22.5 and 7.5.
        if (target > 0 && a + d > 0) {
            const double ratio = target / (a + d);
            a *= ratio;
            d *= ratio;
        }
        double above = a;
        double below = d;
        struct Placed {
            int span;
            double ascent;
        };
        std::vector<Placed> boxes;
        for (int i = std::max(0, spanAt(from)); i < int(_spans.size()) && s.starts[i] < to; ++i) {
            if (s.boxChild[i] < 0) continue;
            const double h = s.boxSizes[i].height;
            double boxAscent = 0;
            // How far the box rises above the baseline. For a line with ascent 15 and descent 5
            // and a box 30 high: 30 above the baseline, 0 below it, 25 at the bottom and 20 in the
            // middle, where the box's centre meets that of the text.
            switch (_spans[i].align) {
            case InlineAlign::aboveBaseline: boxAscent = h; break;
            case InlineAlign::belowBaseline: boxAscent = 0; break;
            case InlineAlign::bottom: boxAscent = h - d; break;
            case InlineAlign::middle: boxAscent = (a - d) / 2 + h / 2; break;
            }
            above = std::max(above, boxAscent);
            below = std::max(below, h - boxAscent);
            boxes.push_back({i, boxAscent});
        }
        double x = 0;
        if (bounded) {
            // Start and end are the sides of the paragraph's own direction.
            const double free = std::max(0.0, width - line.naturalTextWidth());
            // Alignment needs a finite width; otherwise x stays 0. In a right-to-left paragraph
            // the start is the right side, so there it is the start that takes the free space.
            if (_options.align == TextAlign::centre) x = free / 2;
            else if ((_options.align == TextAlign::end) != s.rightToLeft) x = free;
        }
        // The baseline belongs at y + above, but Qt positions a line by its top, so Qt's own
        // unscaled ascent is taken off. With above 22.5 and an ascent of 15 the line sits at 7.5.
        // The boxes come after this because cursorToX depends on the position.
        line.setPosition(QPointF(x, y + above - line.ascent()));
        if (place)
            for (const auto& p : boxes)
                child(std::size_t(s.boxChild[p.span]))->setOffset({line.cursorToX(s.starts[p.span]), y + above - p.ascent});
        // Each band begins where the last one ended, so the extra room of a tall line still
        // belongs to that line when tapTargetAt looks it up.
        s.bands.emplace_back(y, y + above + below);
        widest = std::max(widest, line.naturalTextWidth());
        y += above + below;
    }
    layout.endLayout();
    s.laidFor = width;
    // Set whatever wrap mode was used, which is why computeMinIntrinsicWidth clears it again after
    // its own pass.
    s.laidAsSet = true;
    s.laidHeight = y;
    s.laidWidest = widest;
    return {finiteOr(widest, 0), finiteOr(y, 0)};
}

double RichTextBox::computeMinIntrinsicWidth(double) const {
    // The widest word: laid out at width 0 breaking only between words.
    if (!_options.wrap) return computeMaxIntrinsicWidth(kUnbounded);
    QTextOption words = _shaped->layout->textOption();
    words.setWrapMode(QTextOption::WordWrap);
    _shaped->layout->setTextOption(words);
    // Cleared before the pass so that lines kept for width 0 in the usual wrap mode aren't taken
    // for the answer, and again after it so that these word-wrapped lines aren't reused for an
    // ordinary layout.
    _shaped->laidAsSet = false;
    const double width = lay(0, false).width;
    _shaped->laidAsSet = false;
    // Paragraphs that don't wrap returned at the top, so this is the mode the constructor set.
    words.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _shaped->layout->setTextOption(words);
    // Rounded up to hundredths, 83.331 to 83.34, so that the width reported isn't smaller than the
    // text.
    return std::ceil(width * 100) / 100;
}
double RichTextBox::computeMaxIntrinsicWidth(double) const { return std::ceil(lay(kUnbounded, false).width * 100) / 100; }
double RichTextBox::computeMinIntrinsicHeight(double width) const { return lay(width, false).height; }
double RichTextBox::computeMaxIntrinsicHeight(double width) const { return lay(width, false).height; }

Size RichTextBox::computeDryLayout(const BoxConstraints& constraints) const {
    // The lines change but the child boxes keep their offsets, as a dry layout must not move
    // anything.
    const Metrics m = lay(constraints.maxWidth, false);
    return constraints.constrain({std::ceil(m.width * 100) / 100, m.height});
}

Size RichTextBox::performLayout(const BoxConstraints& constraints) {
    const Metrics m = lay(constraints.maxWidth, true);
    const Size size = constraints.constrain({std::ceil(m.width * 100) / 100, m.height});
    // This is the width the lines were broken and aligned for, not the width of the resulting
    // size; paint, lineCount and tapTargetAt compare it with laidFor.
    _paintWidth = constraints.maxWidth;
    return size;
}

void RichTextBox::paint(QPainter& painter, Offset offset) const {
    Shaped& s = *_shaped;
    // Another box sharing the text, or a measurement, may have left lines for a different width.
    if (s.laidFor != _paintWidth) lay(_paintWidth, true);
    painter.save();
    painter.setClipRect(QRectF(offset.x, offset.y, size().width, size().height), Qt::IntersectClip);
    if (outlined(painter)) drawByGlyph(painter, offset);
    else s.layout->draw(&painter, QPointF(offset.x, offset.y));
    // Decorations, span by span and line by line.
    for (std::size_t i = 0; i < _spans.size(); ++i) {
        const TextStyle& style = _spans[i].style;
        if (!(style.underline || style.overline || style.strikethrough) || _spans[i].text.empty()) continue;
        const int from = s.starts[i];
        const int to = i + 1 < _spans.size() ? s.starts[i + 1] : int(s.text.size());
        const QFontMetricsF metrics(s.fonts[i]);
        // Keeps the stroke at least half a pixel thick for very small fonts.
        const double thickness = std::max(0.5, metrics.lineWidth());
        QPen pen(toQColor(style.decorationColour.value_or(style.colour.value_or(_options.ink))), thickness);
        const LineStyle kind = style.decorationStyle.value_or(LineStyle::solid);
        if (kind == LineStyle::dotted) pen.setStyle(Qt::DotLine);
        if (kind == LineStyle::dashed) pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        for (int l = 0; l < s.layout->lineCount(); ++l) {
            const QTextLine line = s.layout->lineAt(l);
            const int a = std::max(from, line.textStart());
            const int b = std::min(to, line.textStart() + line.textLength());
            // No part of this span lies on this line.
            if (a >= b) continue;
            const double x1 = offset.x + line.cursorToX(a);
            const double x2 = offset.x + line.cursorToX(b);
            const double baseline = offset.y + line.y() + line.ascent();
            std::vector<double> ys;
            // Qt gives the underline's distance downwards from the baseline, but the ascent and
            // strike-out distances upwards, hence the signs. Half the thickness keeps the
            // overline's top edge level with the ascent.
            if (style.underline) ys.push_back(baseline + metrics.underlinePos());
            if (style.overline) ys.push_back(baseline - metrics.ascent() + thickness / 2);
            if (style.strikethrough) ys.push_back(baseline - metrics.strikeOutPos());
            for (double y : ys) {
                if (kind == LineStyle::wavy) {
                    QPainterPath wave(QPointF(x1, y));
                    // At thickness 1 each arc is 3 wide, bending up and down in turn; the last one
                    // ends at x2 so the wave doesn't run past the span.
                    const double step = 2 * thickness + 1;
                    bool up = true;
                    for (double x = x1; x < x2; x += step, up = !up)
                        wave.quadTo(x + step / 2, y + (up ? -step / 2 : step / 2), std::min(x + step, x2), y);
                    painter.drawPath(wave);
                } else if (kind == LineStyle::doubled) {
                    // The two strokes are two thicknesses apart from centre to centre, which
                    // leaves a gap of one thickness between them.
                    painter.drawLine(QPointF(x1, y - thickness), QPointF(x2, y - thickness));
                    painter.drawLine(QPointF(x1, y + thickness), QPointF(x2, y + thickness));
                } else {
                    painter.drawLine(QPointF(x1, y), QPointF(x2, y));
                }
            }
        }
    }
    paintChildren(painter, offset);
    painter.restore();
}

bool RichTextBox::outlined(const QPainter& painter) const {
    // Past this size in device pixels Qt's raster engine stops caching glyph images and fills whole
    // runs as one outline, which grows very slow with the run's length.
    constexpr double kCachedGlyphPixels = 64;
    // The root of the determinant is the painter's overall scale, and the absolute value allows
    // for mirroring. A 20 pixel font at scale 4 is 80 device pixels and outlined; at scale 3 it is
    // 60 and not.
    return largestFontSize() * std::sqrt(std::abs(painter.deviceTransform().determinant())) > kCachedGlyphPixels;
}

// Draws the text glyph by glyph, so each outline filled stays short. As QTextLayout::draw is not
// used here, span backgrounds and colours have to be applied by hand, each background before its
// glyphs.
void RichTextBox::drawByGlyph(QPainter& painter, Offset offset) const {
    const Shaped& s = *_shaped;
    const QPointF at(offset.x, offset.y);
    for (std::size_t i = 0; i < _spans.size(); ++i) {
        if (s.boxChild[i] >= 0) continue;
        const int from = s.starts[i];
        const int to = i + 1 < _spans.size() ? s.starts[i + 1] : int(s.text.size());
        if (from >= to) continue;
        if (const auto& background = _spans[i].style.background) {
            for (int l = 0; l < s.layout->lineCount(); ++l) {
                const QTextLine line = s.layout->lineAt(l);
                const int a = std::max(from, line.textStart());
                const int b = std::min(to, line.textStart() + line.textLength());
                // A span may cross several lines; only the stretch it shares with this line is
                // filled.
                if (a >= b) continue;
                const double x1 = line.cursorToX(a);
                const double x2 = line.cursorToX(b);
                painter.fillRect(QRectF(at.x() + x1, at.y() + line.y(), x2 - x1, line.height()), toQColor(*background));
            }
        }
        painter.setPen(toQColor(_spans[i].style.colour.value_or(_options.ink)));
        for (const QGlyphRun& run : s.layout->glyphRuns(from, to - from)) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            QGlyphRun one;
            one.setRawFont(run.rawFont());
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                one.setGlyphIndexes({glyphs[g]});
                one.setPositions({positions[g]});
                // Glyph positions are relative to the layout, so `at` moves them to the
                // paragraph's place.
                painter.drawGlyphRun(at, one);
            }
        }
    }
}

bool RichTextBox::hitTestChildren(HitTestResult& result, Offset position) const {
    for (const auto& c : children())
        if (c->hitTest(result, position - c->offset())) return true;
    return false;
}

bool RichTextBox::hitTestSelf(Offset) const { return true; }

// Finds the line by height, then the character by x, then that character's span. The result is
// null outside the text or where the span has no target.
TapTarget RichTextBox::tapTargetAt(Offset position) const {
    Shaped& s = *_shaped;
    if (s.laidFor != _paintWidth) lay(_paintWidth, true);
    for (int l = 0; l < s.layout->lineCount(); ++l) {
        const QTextLine line = s.layout->lineAt(l);
        // Bands take in their top edge but not their bottom: with bands 0 to 20 and 20 to 40, y =
        // 20 falls on the second line.
        if (std::size_t(l) >= s.bands.size() || position.y < s.bands[l].first || position.y >= s.bands[l].second) continue;
        // Beside the text there is nothing to tap, and no other line covers this height, so the
        // search ends.
        if (position.x < line.x() || position.x >= line.x() + line.naturalTextWidth()) return nullptr;
        // The character under the point, in logical order: mixed runs are reordered on the line.
        const int at = line.xToCursor(position.x, QTextLine::CursorOnCharacter);
        // The cursor can land after the last character, which may already belong to the next span.
        // For a line starting at 5 with 4 characters the clamp keeps it within 5 to 8; for an
        // empty line the inner max keeps the bounds in order.
        const int span = spanAt(std::clamp(at, line.textStart(), std::max(line.textStart(), line.textStart() + line.textLength() - 1)));
        return span >= 0 ? _spans[std::size_t(span)].tap : nullptr;
    }
    return nullptr;
}

}  // namespace present
