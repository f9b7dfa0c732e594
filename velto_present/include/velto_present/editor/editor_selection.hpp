#pragma once

// Path helpers of the editor view: whether a path lies under another, and the block of a kind
// that holds a path.

#include <optional>
#include <string_view>

#include "velto_present/editor/document_editor.hpp"

namespace present {

bool under(const Path& path, const Path& prefix);
/// The path of the nearest block of the kind that holds the path (the block itself included).
std::optional<Path> blockOfKind(const Value& document, const Path& path, std::string_view kind);

}  // namespace present
