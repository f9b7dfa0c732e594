#pragma once

// Taps on the document area outside the fields: beside a table, code block or quotation, and
// below the last block. Pure functions over the editor state and the geometry it is lent; the
// hit tests and the caret rectangle are shared with the selection handles.

#include <cstddef>
#include <optional>

#include "velto_present/editor/document_editor.hpp"

namespace present {

/// How far beside a box without a neighbouring box a tap still counts as its gap.
inline constexpr double kGapBand = 24;
/// How far a laid-out field's rectangle is widened up and down when a tap beside a box looks for
/// the field level with it.
inline constexpr double kRowSlack = 1;

/// The global rectangle of a collapsed caret at the offset (clamped to the text); none while the
/// field has no laid-out render box.
std::optional<EditorRect> _caretRect(const DocumentEditorState& state, const EditorField& field, std::size_t offset);
/// The laid-out field with the lowest 3 x vertical plus horizontal distance to the point; the
/// earlier on ties; none when no field is laid out.
EditorField* _fieldNear(const DocumentEditorState& state, EditorPoint point);
/// The text position under a global point, clamped to the text; none while not laid out.
std::optional<std::size_t> _positionAt(const DocumentEditorState& state, const EditorField& field, EditorPoint point);
/// The bounding rectangle of the laid-out fields under the path, or none.
std::optional<EditorRect> _cover(const DocumentEditorState& state, const Path& path);

/// A tap beside a box block: the caret to the field level with it, or the gap above or below the
/// box (a new paragraph there for a touch). True when a box took the tap.
bool _pressedBeside(DocumentEditorState& state, EditorPoint point, bool touch);
/// A tap up on the document area: beside a box, else below the document column's blocks the
/// caret at the document's end. `columnHeight` is none while the column is not laid out.
void _pressedBelow(DocumentEditorState& state, EditorPoint global, double localY, std::optional<double> columnHeight,
                   bool touch);

}  // namespace present
