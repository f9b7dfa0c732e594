#include "velto_present/editor/editor_selection.hpp"

#include <algorithm>
#include <cstdlib>

namespace present {
namespace {

bool isIndex(const PathStep& step) { return std::holds_alternative<std::int64_t>(step); }

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> ViewSpanEnds::shareOf(const EditorField* field) const {
    const auto at = std::find(order.begin(), order.end(), field);
    if (at == order.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(at - order.begin());
    if (i < startIndex || i > endIndex) return std::nullopt;
    const std::size_t length = field->model.text.size();
    const std::size_t start = i == startIndex ? std::min(startOffset, length) : 0;
    const std::size_t end = i == endIndex ? std::min(endOffset, length) : length;
    return std::pair{start, end};
}

std::int64_t ViewCells::count() const {
    return (std::llabs(focusRow - anchorRow) + 1) * (std::llabs(focusColumn - anchorColumn) + 1);
}

bool ViewCells::holds(std::int64_t column, std::int64_t row, const Path& tablePath) const {
    return samePath(table, tablePath) && row >= std::min(anchorRow, focusRow) && row <= std::max(anchorRow, focusRow) &&
           column >= std::min(anchorColumn, focusColumn) && column <= std::max(anchorColumn, focusColumn);
}

bool under(const Path& path, const Path& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::optional<Path> blockOfKind(const Value& document, const Path& path, std::string_view kind) {
    for (std::size_t n = path.size(); n > 0; --n) {
        if (!isIndex(path[n - 1])) continue;
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        if (blockKind(valueAt(document, prefix)) == kind) return prefix;
    }
    return std::nullopt;
}

std::optional<ViewCellPlace> cellOf(const Value& document, const Path& path) {
    for (std::size_t n = path.size(); n > 0; --n) {
        if (!isIndex(path[n - 1])) continue;
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string kind = blockKind(valueAt(document, prefix));
        if (kind != "table-cell" && kind != "table-header") continue;
        if (n < 4 || !isIndex(prefix[n - 3])) return std::nullopt;
        return ViewCellPlace{std::get<std::int64_t>(prefix[n - 1]), std::get<std::int64_t>(prefix[n - 3]),
                         Path(prefix.begin(), prefix.end() - 4)};
    }
    return std::nullopt;
}

std::vector<const EditorField*> documentOrder(std::vector<const EditorField*> fields) {
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const EditorField* f) { return f->model.missing; }),
                 fields.end());
    std::stable_sort(fields.begin(), fields.end(), [](const EditorField* a, const EditorField* b) {
        const int c = DocumentEditorState::_comparePaths(a->model.path, b->model.path);
        return c != 0 ? c < 0 : a->model.key < b->model.key;
    });
    return fields;
}

std::optional<ViewSpanEnds> spanEnds(const Value& document, const Span& span, const std::vector<const EditorField*>& order) {
    const auto indexOf = [&](const EditorField* f) -> std::optional<std::size_t> {
        const auto at = std::find(order.begin(), order.end(), f);
        if (at == order.end()) return std::nullopt;
        return static_cast<std::size_t>(at - order.begin());
    };
    const auto a = indexOf(span.anchor.field);
    const auto f = indexOf(span.focus.field);
    if (!a || !f || *a == *f) return std::nullopt;
    ViewSpanEnds ends;
    ends.order = order;
    const bool anchorFirst = *a < *f;
    ends.startIndex = anchorFirst ? *a : *f;
    ends.endIndex = anchorFirst ? *f : *a;
    ends.startOffset = anchorFirst ? span.anchor.offset : span.focus.offset;
    ends.endOffset = anchorFirst ? span.focus.offset : span.anchor.offset;
    ends.startField = order[ends.startIndex];
    ends.endField = order[ends.endIndex];
    const Path region = DocumentEditorState::_regionOf(order[ends.startIndex]->model.path);
    const auto inRegion = [&](std::size_t i) { return samePath(DocumentEditorState::_regionOf(order[i]->model.path), region); };

    if (const auto table = blockOfKind(document, order[ends.startIndex]->model.path, "table");
        table && !under(order[ends.endIndex]->model.path, *table)) {
        std::size_t first = ends.startIndex;
        while (first > 0 && inRegion(first - 1) && under(order[first - 1]->model.path, *table)) --first;
        std::optional<std::size_t> before;
        for (std::size_t i = first; i > 0; --i) {
            if (inRegion(i - 1)) {
                before = i - 1;
                break;
            }
        }
        if (before) {
            ends.startIndex = *before;
            ends.startOffset = order[*before]->model.text.size();
            ends.startField = order[*before];
        } else {
            ends.startIndex = first;
            ends.startOffset = 0;
            ends.startField = nullptr;
        }
        ends.exact = false;
    }
    if (const auto table = blockOfKind(document, order[ends.endIndex]->model.path, "table");
        table && !under(order[ends.startIndex]->model.path, *table)) {
        std::size_t last = ends.endIndex;
        while (last + 1 < order.size() && inRegion(last + 1) && under(order[last + 1]->model.path, *table)) ++last;
        std::optional<std::size_t> after;
        for (std::size_t i = last + 1; i < order.size(); ++i) {
            if (inRegion(i)) {
                after = i;
                break;
            }
        }
        if (after) {
            ends.endIndex = *after;
            ends.endOffset = 0;
            ends.endField = order[*after];
        } else {
            ends.endIndex = last;
            ends.endOffset = order[last]->model.text.size();
            ends.endField = nullptr;
        }
        ends.exact = false;
    }
    ends.startOffset = std::min(ends.startOffset, order[ends.startIndex]->model.text.size());
    ends.endOffset = std::min(ends.endOffset, order[ends.endIndex]->model.text.size());
    return ends;
}

std::optional<ViewCells> cellsBetween(const Value& document, const EditorField& a, const EditorField& b) {
    const auto ca = cellOf(document, a.model.path);
    const auto cb = cellOf(document, b.model.path);
    if (!ca || !cb || !samePath(ca->table, cb->table)) return std::nullopt;
    if (ca->column == cb->column && ca->row == cb->row) return std::nullopt;
    return ViewCells{ca->column, cb->column, ca->row, cb->row, ca->table};
}

}  // namespace present
