#pragma once

// Small helpers the editor view's source files share.

#include <optional>
#include <string>
#include <utility>

#include <QString>

#include "velto_present/editor/document_editor.hpp"

namespace present::detail {

inline QString qt(const std::string& text) { return QString::fromStdString(text); }

// The paste notice: its field, when it stands under one, and its text.
inline std::optional<std::pair<std::optional<std::string>, std::string>> noticeOf(const DocumentEditorState& state) {
    if (!state.notice()) return std::nullopt;
    return std::pair{std::optional(state.notice()->field), state.notice()->text};
}

}  // namespace present::detail
