#include "picture/text_device.hpp"

#include <cmath>

#include <QImage>
#include <QTextLayout>

namespace present::detail {
namespace {

constexpr double kDotsPerMetreAt72 = 72.0 / 0.0254;

void layOut(QTextLayout& layout, const QFont& font, bool rtl) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setFont(font);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e7);
    layout.endLayout();
}

}  // namespace

QPaintDevice& textDevice() {
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(static_cast<int>(std::lround(kDotsPerMetreAt72)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(kDotsPerMetreAt72)));
        return image;
    }();
    return device;
}

QFont fontFor(const std::vector<std::string>& families, double pixels, int weight, bool italic) {
    QFont font;
    if (!families.empty()) {
        QStringList names;
        for (const std::string& name : families) names.push_back(QString::fromStdString(name));
        font.setFamilies(names);
    }
    font.setPointSizeF(std::isfinite(pixels) && pixels > 0 ? pixels : 1e-3);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    font.setKerning(true);
    return font;
}

double lineWidth(const QString& text, const QFont& font, bool rtl) {
    if (text.isEmpty()) return 0;
    QTextLayout layout(text, font, &textDevice());
    layOut(layout, font, rtl);
    return layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
}

void drawLine(QPainter& painter, const QString& text, const QFont& font, const QBrush& brush,
              const std::optional<QPen>& outline, bool rtl, QPointF point, bool atTop) {
    if (text.isEmpty() || font.pointSizeF() < 1e-2) return;
    QTextLayout layout(text, font, &textDevice());
    QTextCharFormat format;
    format.setForeground(brush);
    if (outline) format.setTextOutline(*outline);
    layout.setFormats({QTextLayout::FormatRange{0, static_cast<int>(text.size()), format}});
    layOut(layout, font, rtl);
    if (layout.lineCount() == 0) return;
    const QTextLine line = layout.lineAt(0);
    const double ascent = line.ascent();
    const double descent = line.descent();
    const double size = font.pointSizeF();
    // The line box is the font size high; the baseline divides it as ascent and descent do.
    const double baseline = ascent + descent > 0 ? size * ascent / (ascent + descent) : ascent;
    const QPointF top = atTop ? point + QPointF(0, baseline - ascent) : point - QPointF(0, ascent);
    painter.save();
    painter.setPen(QPen(brush, 0));
    layout.draw(&painter, top);
    painter.restore();
}

}  // namespace present::detail
