#pragma once

// Small helpers the editor view's source files share.

#include <optional>
#include <string>
#include <utility>

#include <QPoint>
#include <QPointF>
#include <QString>

class QMenu;
class QWidget;

#include "velto_present/editor/document_editor.hpp"

namespace present::detail {

inline QString qt(const std::string& text) { return QString::fromStdString(text); }

// The paste notice: its field, when it stands under one, and its text.
inline std::optional<std::pair<std::optional<std::string>, std::string>> noticeOf(const DocumentEditorState& state) {
    if (!state.notice()) return std::nullopt;
    return std::pair{std::optional(state.notice()->field), state.notice()->text};
}

// A point of a widget on the screen, also for a widget drawn in a graphics scene: through the
// proxy that embeds its window and the view that shows that scene.
QPoint screenPointOf(const QWidget* widget, QPointF local);

// Where a popup of the widget belongs: outside any graphics scene, so that it is not drawn into it.
QWidget* popupParentOf(QWidget* widget);

// Opens the menu at a screen point, moved so that it lies inside the window of its parent: to the
// left where it would leave the window's right edge, above `flipAbove` (a screen y) where it would
// leave the bottom.
void popupInsideWindow(QMenu* menu, QPoint at, std::optional<int> flipAbove = std::nullopt);

}  // namespace present::detail
