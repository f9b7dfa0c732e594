#pragma once

// Selections across fields, the table cell selection, the gap caret, and the geometry the view
// lends the editor for moving the caret across laid-out fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velto_present/node/node.hpp"

namespace present {

struct EditorField;

/// A selection across fields of one region: anchor and focus as (field id, flat offset).
struct SpanSelection {
    std::string anchorField;
    std::size_t anchorOffset = 0;
    std::string focusField;
    std::size_t focusOffset = 0;
    bool operator==(const SpanSelection&) const = default;
};

/// A rectangle of selected cells of one table, in the order the two cells were given.
struct CellSelection {
    std::int64_t anchorColumn = 0;
    std::int64_t focusColumn = 0;
    std::int64_t anchorRow = 0;
    std::int64_t focusRow = 0;
    Path table;
    bool operator==(const CellSelection&) const = default;
};

/// The caret between two blocks: before the block at `index` of the block list at `list`.
struct GapCaret {
    bool after = false;
    std::int64_t index = 0;
    Path list;
    bool operator==(const GapCaret&) const = default;
};

/// A caret place: a field and a flat offset in it.
struct FieldPlace {
    EditorField* field = nullptr;
    std::size_t offset = 0;
};

/// A field in document order: its id, path and key, and the state's field where it holds one
/// (the view reads a far block's fields from the document and keeps none).
struct OrderedField {
    std::string id;
    Path path;
    std::string key;
    EditorField* field = nullptr;
};

/// The two ends of a span in document order (indexes into `order`); either field is none when
/// its end was widened over a table at the region's edge. The end fields are the state's.
struct SpanEnds {
    std::size_t startIndex = 0;
    std::size_t startOffset = 0;
    std::size_t endIndex = 0;
    std::size_t endOffset = 0;
    EditorField* startField = nullptr;
    EditorField* endField = nullptr;
    /// No end was widened.
    bool exact = true;
    std::vector<OrderedField> order;
};

/// A field's cell: column, row and the table's path.
struct CellPlace {
    std::int64_t column = 0;
    std::int64_t row = 0;
    Path table;
};

struct EditorPoint {
    double x = 0;
    double y = 0;
};

struct EditorRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const EditorRect&) const = default;
};

/// What the view knows of a field's laid-out editable text. Rectangles of `boxOf` are global,
/// caret rectangles local to the field's box; offsets are flat UTF-16 offsets.
class EditorGeometry {
public:
    virtual ~EditorGeometry() = default;
    /// The field's global rectangle, or none while it has no laid-out render box.
    virtual std::optional<EditorRect> boxOf(const std::string& field) const = 0;
    /// The caret rectangle at the offset (downstream), in the field's own coordinates.
    virtual EditorRect caretAt(const std::string& field, std::size_t offset) const = 0;
    virtual double lineHeight(const std::string& field) const = 0;
    /// The text position under a global point.
    virtual std::size_t positionAt(const std::string& field, EditorPoint global) const = 0;
};

/// The arrow keys a caret move is asked for.
enum class ArrowKey { left, right, up, down };

}  // namespace present
