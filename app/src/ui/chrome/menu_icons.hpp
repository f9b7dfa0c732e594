#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace oskel {

/// A menu item's icon drawn by name, as the other chrome icons are drawn (no font glyphs): "search",
/// "dark-mode", "auto-fix", "unfold-less", "square", "settings", "info", "account", "group-add", "download",
/// "upload", "logout", "layers-clear", "tree", "undo", "redo", "focus", "cloud", and "figure:" with the number
/// of a card-source `Figure`. A null pixmap for other names.
QPixmap menuIcon(const QString& name, QColor color, int size);

}  // namespace oskel
