#pragma once

// One-line text for pictures. The toolkit rounds font sizes to whole pixels, so text is laid
// out at one reference size and scaled to its own: fractional sizes stay exact and a layout does
// not change with the zoom.

#include <optional>
#include <string>
#include <vector>

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QString>

namespace present::detail {

/// A font at the reference size and the factor that brings it to the size asked for.
struct LineFont {
    QFont font;
    double scale = 1;
};

/// The pixel size every picture text is laid out at.
inline constexpr int kReferencePixels = 256;

/// A font of the families in order (the first the family, the rest its fallbacks) at a size in
/// logical pixels; an empty list keeps the application's family.
LineFont fontFor(const std::vector<std::string>& families, double pixels, int weight, bool italic);
/// The laid-out width of the text on one line.
double lineWidth(const QString& text, const LineFont& font, bool rtl);
/// The text cut with "…" to a width.
QString elided(const QString& text, const LineFont& font, double width);
/// Paints the text on one line, its glyphs filled with `brush` and outlined with `outline` when
/// given. `point` is the top left of the line when `atTop`, else the start of its baseline. The
/// line is exactly as high as the font size.
void drawLine(QPainter& painter, const QString& text, const LineFont& font, const QBrush& brush,
              const std::optional<QPen>& outline, bool rtl, QPointF point, bool atTop);

}  // namespace present::detail
