/*
 * Thin calls that pass clipboard work, the notice and taps outside the fields on to the editor
 * view and its state.
 */
#include "view_stand_ins.hpp"

#include <QKeyEvent>

#include "velto_present/editor/editor_view.hpp"

namespace present::standin {

std::optional<std::pair<std::optional<std::string>, std::string>> notice(const DocumentEditorState& state) {
    // Tested first because the notice is dereferenced below; without one the result is empty.
    if (!state.notice()) return std::nullopt;
    return std::pair{std::optional(state.notice()->field), state.notice()->text};
}

void copy(DocumentEditorView& view) { view.state()._copy(); }
void cut(DocumentEditorView& view) { view.state()._cut(); }

void paste(DocumentEditorView& view) {
    view.hideMenu();
    view.state()._pasteOverSelection();
}
void pressedBelow(DocumentEditorView& view, double x, double y, bool touch) { view.pressedBelow(QPointF(x, y), touch); }

}  // namespace present::standin
