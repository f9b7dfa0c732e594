#include "view_stand_ins.hpp"

#include <QKeyEvent>

#include "velto_present/editor/editor_view.hpp"

namespace present::standin {

std::optional<std::pair<std::optional<std::string>, std::string>> notice(const DocumentEditorState&) { return std::nullopt; }

void copy(DocumentEditorView&) {}
void cut(DocumentEditorView&) {}
void paste(DocumentEditorView&) {}
void pressedBelow(DocumentEditorView& view, double x, double y, bool touch) { view.pressedBelow(QPointF(x, y), touch); }

}  // namespace present::standin
