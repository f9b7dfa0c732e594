#pragma once

// Calls of the editor view into work that lands with other changes: the clipboard, background
// taps and the paste notice. Each stand-in does the least that keeps the
// view whole; replace the body of each with the real call when it lands.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editor_toolbar.hpp"
#include "velto_present/observables/observables.hpp"

class QKeyEvent;

namespace present {

class DocumentEditorView;

namespace standin {

/// The paste notice: field id and text.
std::optional<std::pair<std::optional<std::string>, std::string>> notice(const DocumentEditorState& state);
/// The context menu's copy, cut and paste.
void copy(DocumentEditorView& view);
void cut(DocumentEditorView& view);
void paste(DocumentEditorView& view);
/// A tap beside the blocks or below the document.
void pressedBelow(DocumentEditorView& view, double x, double y, bool touch);

}  // namespace standin
}  // namespace present
