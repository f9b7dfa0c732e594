#pragma once

// Selections the editor's fields cannot hold alone: document order of fields, regions, spans
// across fields (widened around tables) and table cell selections. Pure functions over the
// fields' paths and the document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velto_present/editor/document_editor.hpp"

namespace present {

/// A place in a field: the field and a flat offset.
struct FieldEnd {
    const EditorField* field = nullptr;
    std::size_t offset = 0;
    bool operator==(const FieldEnd&) const = default;
};

/// Anchor and focus of a selection that runs from one field to another.
struct Span {
    FieldEnd anchor;
    FieldEnd focus;
};

/// The two ends of a span in document order.
struct ViewSpanEnds {
    std::vector<const EditorField*> order;
    std::size_t startIndex = 0;
    std::size_t startOffset = 0;
    std::size_t endIndex = 0;
    std::size_t endOffset = 0;
    /// None when widening around a table found no field outside it on that side.
    const EditorField* startField = nullptr;
    const EditorField* endField = nullptr;
    bool exact = true;

    /// The field's part of the span as [start, end) of its flat text; none outside the span.
    std::optional<std::pair<std::size_t, std::size_t>> shareOf(const EditorField* field) const;
};

/// A rectangle of cells of one table.
struct ViewCells {
    std::int64_t anchorColumn = 0;
    std::int64_t focusColumn = 0;
    std::int64_t anchorRow = 0;
    std::int64_t focusRow = 0;
    Path table;
    bool operator==(const ViewCells&) const = default;
    std::int64_t count() const;
    bool holds(std::int64_t column, std::int64_t row, const Path& tablePath) const;
};

struct ViewCellPlace {
    std::int64_t column = 0;
    std::int64_t row = 0;
    Path table;
};

bool under(const Path& path, const Path& prefix);
/// The path of the nearest block of the kind that holds the path (the block itself included).
std::optional<Path> blockOfKind(const Value& document, const Path& path, std::string_view kind);
/// The cell of a field inside a table-cell or table-header block.
std::optional<ViewCellPlace> cellOf(const Value& document, const Path& path);
/// The fields in document order: paths, then keys; fields without a block left out.
std::vector<const EditorField*> documentOrder(std::vector<const EditorField*> fields);
/// The span's ends over the order, widened around tables; none without two distinct fields.
std::optional<ViewSpanEnds> spanEnds(const Value& document, const Span& span, const std::vector<const EditorField*>& order);
/// A cell selection between the fields when they lie in different cells of one table.
std::optional<ViewCells> cellsBetween(const Value& document, const EditorField& a, const EditorField& b);

}  // namespace present
