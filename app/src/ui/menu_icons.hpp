#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace oskel {

/// A menu item's icon drawn by name, as the other chrome icons are drawn (no font glyphs): "search",
/// "dark-mode", "auto-fix", "unfold-less", "square", "settings", "info". A null pixmap for other names.
QPixmap menuIcon(const QString& name, QColor color, int size);

}  // namespace oskel
