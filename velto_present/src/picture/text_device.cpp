/*
 * Lays out and paints single lines of text at kReferencePixels and brings them to the wanted size
 * through LineFont::scale. fontFor builds the font and the factor. Measuring multiplies by that
 * factor, eliding divides the target width by it, and painting scales the painter. Measuring and
 * painting share layOut, so both use the same wrapping, direction and alignment.
 */
#include "picture/text_device.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QTextLayout>

namespace present::detail {
namespace {

void layOut(QTextLayout& layout, const QFont& font, bool rtl) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setFont(font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The width has to exceed that of the text; the absolute left alignment keeps right-to-left
    // text at x 0 instead of at the far edge of this width.
    if (line.isValid()) line.setLineWidth(1e7);
    layout.endLayout();
}

}  // namespace

LineFont fontFor(const std::vector<std::string>& families, double pixels, int weight, bool italic) {
    QFont font;
    if (!families.empty()) {
        QStringList names;
        for (const std::string& name : families) names.push_back(QString::fromStdString(name));
        font.setFamilies(names);
    }
    font.setPixelSize(kReferencePixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);  // advances scale with the size
    // A size of 64 gives 0.25. NaN, infinity, zero and negative sizes give 0, on which the other
    // functions return before dividing.
    return {font, std::isfinite(pixels) && pixels > 0 ? pixels / kReferencePixels : 0.0};
}

double lineWidth(const QString& text, const LineFont& font, bool rtl) {
    if (text.isEmpty() || font.scale <= 0) return 0;
    QTextLayout layout(text, font.font);
    layOut(layout, font.font, rtl);
    return layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() * font.scale : 0;
}

QString elided(const QString& text, const LineFont& font, double width) {
    if (font.scale <= 0) return text;
    return QFontMetricsF(font.font).elidedText(text, Qt::ElideRight, width / font.scale);
}

void drawLine(QPainter& painter, const QString& text, const LineFont& font, const QBrush& brush,
              const std::optional<QPen>& outline, bool rtl, QPointF point, bool atTop) {
    if (text.isEmpty() || font.scale <= 0) return;
    QTextLayout layout(text, font.font);
    QTextCharFormat format;
    format.setForeground(brush);
    if (outline) {
        QPen pen = *outline;
        // At scale 0.5 a pen of width 2 becomes 4 and is painted as 2; a cosmetic pen ignores the
        // painter's scale and keeps its width.
        if (!pen.isCosmetic()) pen.setWidthF(pen.widthF() / font.scale);  // the layout is drawn scaled
        format.setTextOutline(pen);
    }
    layout.setFormats({QTextLayout::FormatRange{0, static_cast<int>(text.size()), format}});
    layOut(layout, font.font, rtl);
    if (layout.lineCount() == 0) return;
    const QTextLine line = layout.lineAt(0);
    const double ascent = line.ascent();
    const double descent = line.descent();
    // The line box is the font size high; the baseline divides it as ascent and descent do.
    const double baseline = ascent + descent > 0 ? kReferencePixels * ascent / (ascent + descent) : ascent;
    painter.save();
    painter.translate(point);
    painter.scale(font.scale, font.scale);
    painter.setPen(QPen(brush, 0));
    // draw takes the top of the layout, so the ascent is subtracted: ascent 240 and descent 80 put
    // the baseline at 192 and the layout at -48.
    layout.draw(&painter, atTop ? QPointF(0, baseline - ascent) : QPointF(0, -ascent));
    painter.restore();
}

}  // namespace present::detail
