#pragma once

// One-line text for pictures. Fonts are sized in points on a reference device of 72 dots per
// inch, so a point is a logical pixel and fractional sizes stay exact whatever the zoom.

#include <optional>
#include <string>
#include <vector>

#include <QBrush>
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QString>

namespace present::detail {

/// The reference device every picture text is laid out on.
QPaintDevice& textDevice();
/// A font of the families in order (the first the family, the rest its fallbacks) at a size in
/// logical pixels; an empty list keeps the application's family.
QFont fontFor(const std::vector<std::string>& families, double pixels, int weight, bool italic);
/// The laid-out width of the text on one line.
double lineWidth(const QString& text, const QFont& font, bool rtl);
/// Paints the text on one line, its glyphs filled with `brush` and outlined with `outline` when
/// given. `point` is the top left of the line when `atTop`, else the start of its baseline. The
/// line is exactly as high as the font size.
void drawLine(QPainter& painter, const QString& text, const QFont& font, const QBrush& brush,
              const std::optional<QPen>& outline, bool rtl, QPointF point, bool atTop);

}  // namespace present::detail
