// Selections across fields, the cell selection, the gap caret, and moving the caret across
// fields by the keys: Shift+arrow steps, sideways and vertical crossings, leaving box blocks,
// and the caret at the document's end.

#include <algorithm>
#include <cmath>
#include <limits>

#include "edit_paths.hpp"
#include "velto/graphemes.hpp"
#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present {
namespace {

using detail::dropLast;
using detail::lastIndex;
using detail::plus;
using detail::startsWith;

// Gives an index as decimal digits, so that a step that is an index can be compared with one that
// is a key.
std::string stepText(const PathStep& step) {
    if (const auto* n = std::get_if<std::int64_t>(&step)) return std::to_string(*n);
    return std::get<std::string>(step);
}

/// The outermost table that holds the path.
std::optional<Path> outerTable(const Value& document, const Path& path) {
    // Short prefixes come first, so for a table within a table the outer one is returned.
    for (std::size_t n = 1; n <= path.size(); ++n) {
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        if (lastIndex(prefix) && blockKind(valueAt(document, prefix)) == "table") return prefix;
    }
    return std::nullopt;
}

std::size_t lengthOf(const EditorField* field) { return field->model.text.size(); }

std::optional<std::size_t> indexIn(const std::vector<OrderedField>& order, const std::string& id) {
    const auto at = std::find_if(order.begin(), order.end(), [&](const OrderedField& entry) { return entry.id == id; });
    if (at == order.end()) return std::nullopt;
    return static_cast<std::size_t>(at - order.begin());
}

// The fields of one block share a path and are told apart by key. _order sorts by the same rule,
// and the merge in _fieldOrder depends on the two agreeing.
bool beforeInOrder(const OrderedField& a, const OrderedField& b) {
    const int c = DocumentEditorState::_comparePaths(a.path, b.path);
    return c != 0 ? c < 0 : a.key < b.key;
}

}  // namespace

// Without a postFrame hook the work runs before this returns, so a caller must be ready for either
// timing.
void DocumentEditorState::later(std::function<void()> work) {
    if (postFrame) {
        postFrame(std::move(work));
    } else {
        work();
    }
}

// Gives document order as negative, zero or positive. Indexes compare as numbers, so 9 comes
// before 10, and a path comes before the longer paths under it, which puts a section's name ahead
// of its children. Zero means equal paths.
int DocumentEditorState::_comparePaths(const Path& a, const Path& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        const auto* x = std::get_if<std::int64_t>(&a[i]);
        const auto* y = std::get_if<std::int64_t>(&b[i]);
        if (x && y) return *x < *y ? -1 : 1;
        return stepText(a[i]) < stepText(b[i]) ? -1 : 1;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// The part of the document that a selection may not leave. Each note is a region of its own, and
// paths outside the notes share "content".
Path DocumentEditorState::_regionOf(const Path& path) {
    if (path.size() >= 2 && detail::isKey(path, 0, "notes")) return {std::string("notes"), path[1], std::string("children")};
    return {std::string("content")};
}

// fields_ is in no promised order, so the pointers are sorted here. The field of an empty
// document, marked missing, is left out because it stands for no block.
std::vector<EditorField*> DocumentEditorState::_order() const {
    std::vector<EditorField*> order;
    for (const auto& field : fields_) {
        if (!field->model.missing) order.push_back(field.get());
    }
    std::stable_sort(order.begin(), order.end(), [](const EditorField* a, const EditorField* b) {
        const int c = _comparePaths(a->model.path, b->model.path);
        return c != 0 ? c < 0 : a->model.key < b->model.key;
    });
    return order;
}

// The document order of the state's fields together with those the view has not built. An entry
// from unbuiltFields may have a null field pointer, so callers go through _liveOf, _modelOf or
// _lengthOf, or test the pointer.
std::vector<OrderedField> DocumentEditorState::_fieldOrder() const {
    std::vector<OrderedField> live;
    for (EditorField* field : _order()) live.push_back({field->id, field->model.path, field->model.key, field});
    std::vector<OrderedField> far;
    if (unbuiltFields) unbuiltFields(far);
    if (far.empty()) return live;
    // The merge below needs both lists sorted by the same rule; the sort is skipped when the far
    // list already is.
    if (!std::is_sorted(far.begin(), far.end(), beforeInOrder)) std::stable_sort(far.begin(), far.end(), beforeInOrder);
    // Merged in order; a field made for a far block (a caret or a selection end going there)
    // stands once, as the state's.
    std::vector<OrderedField> order;
    order.reserve(live.size() + far.size());
    auto l = live.begin();
    auto f = far.begin();
    while (l != live.end() || f != far.end()) {
        if (f == far.end() || (l != live.end() && beforeInOrder(*l, *f))) {
            order.push_back(std::move(*l++));
        } else if (l == live.end() || beforeInOrder(*f, *l)) {
            order.push_back(std::move(*f++));
        } else {
            order.push_back(std::move(*l++));
            ++f;
        }
    }
    return order;
}

// Gives a field of the state for an entry, making it if there is none. The search by id comes
// before the making because the entry may be older than a field made since for the same place.
EditorField& DocumentEditorState::_liveOf(const OrderedField& entry) const {
    if (entry.field) return *entry.field;
    // The state's fields are made on first use, also where only asked about.
    auto& self = const_cast<DocumentEditorState&>(*this);
    if (EditorField* found = self.fieldById(entry.id)) return *found;
    return self.field(entry.path, entry.key);
}

// Reads the model without making a field, unlike _liveOf. For a block the state has no field for,
// it is computed from the document on each call.
FieldModel DocumentEditorState::_modelOf(const OrderedField& entry) const {
    if (entry.field) return entry.field->model;
    if (const auto found = fieldsById_.find(std::string_view(entry.id)); found != fieldsById_.end()) return (*found)->model;
    return FieldModel::of(document_, entry.path, entry.key);
}

std::size_t DocumentEditorState::_lengthOf(const OrderedField& entry) const {
    return entry.field ? lengthOf(entry.field) : _modelOf(entry).text.size();
}

// Turns span_, which holds ids and offsets in the order they were picked, into a start and an end
// in document order. A table that holds only one of the ends is taken in whole, and exact is then
// false. None without a span, when an end's field is no longer in the order, or when both ends are
// in one field.
std::optional<SpanEnds> DocumentEditorState::_spanEnds() const {
    if (!span_) return std::nullopt;
    SpanEnds ends;
    ends.order = _fieldOrder();
    const auto anchor = indexIn(ends.order, span_->anchorField);
    const auto focus = indexIn(ends.order, span_->focusField);
    if (!anchor || !focus || *anchor == *focus) return std::nullopt;
    const bool anchorFirst = *anchor < *focus;
    ends.startIndex = anchorFirst ? *anchor : *focus;
    ends.endIndex = anchorFirst ? *focus : *anchor;
    // The ends are the state's fields, made where the view keeps none.
    const auto live = [&](std::size_t i) {
        EditorField* field = &_liveOf(ends.order[i]);
        ends.order[i].field = field;
        return field;
    };
    ends.startField = live(ends.startIndex);
    ends.endField = live(ends.endIndex);
    // The offsets were stored earlier and the text may have become shorter, so they are cut to the
    // present length.
    ends.startOffset = std::min(anchorFirst ? span_->anchorOffset : span_->focusOffset, lengthOf(ends.startField));
    ends.endOffset = std::min(anchorFirst ? span_->focusOffset : span_->anchorOffset, lengthOf(ends.endField));
    // Copies, because the table step for the start may change startField or set it to null, while
    // the step for the end still compares with the original start.
    const Path startPath = ends.startField->model.path;
    const Path endPath = ends.endField->model.path;
    const Path region = _regionOf(startPath);
    // The fields under a table: one run of the document order.
    const auto under = [&](const Path& table) {
        // The end's own field lies under the table, so at least one entry matches and both
        // starting values are replaced.
        std::size_t first = ends.order.size();
        std::size_t last = 0;
        for (std::size_t i = 0; i < ends.order.size(); ++i) {
            if (!startsWith(ends.order[i].path, table)) continue;
            first = std::min(first, i);
            last = i;
        }
        return std::pair{first, last};
    };
    const auto sameRegion = [&](std::size_t i) { return samePath(_regionOf(ends.order[i].path), region); };
    // The start is in a table that the end is outside of, so it moves back to the end of the field
    // before the table. With the order P0, T1, T2, P3 and a span from T2 to P3, the start becomes
    // the end of P0, and T1 and T2 are covered whole.
    if (const auto table = outerTable(document_, startPath); table && !startsWith(endPath, *table)) {
        const auto [first, last] = under(*table);
        ends.exact = false;
        if (first > 0 && sameRegion(first - 1)) {
            ends.startIndex = first - 1;
            ends.startField = live(first - 1);
            ends.startOffset = lengthOf(ends.startField);
        } else {
            ends.startIndex = first;
            // Nothing of this region comes before the table, so the span starts with its first
            // field. The null pointer tells callers that no field outside the table holds this
            // end.
            ends.startField = nullptr;
            ends.startOffset = 0;
        }
    }
    // The mirror case: the end moves on to offset 0 of the field after the table, or to the end of
    // the table's last field if the region stops there.
    if (const auto table = outerTable(document_, endPath); table && !startsWith(startPath, *table)) {
        const auto [first, last] = under(*table);
        ends.exact = false;
        if (last + 1 < ends.order.size() && sameRegion(last + 1)) {
            ends.endIndex = last + 1;
            ends.endField = live(last + 1);
            ends.endOffset = 0;
        } else {
            ends.endIndex = last;
            ends.endField = nullptr;
            // Read through _lengthOf, so that no field is made only to learn its length.
            ends.endOffset = _lengthOf(ends.order[last]);
        }
    }
    return ends;
}

std::optional<std::pair<std::size_t, std::size_t>> DocumentEditorState::_shareOf(const EditorField& field,
                                                                                const SpanEnds& ends) {
    const auto i = indexIn(ends.order, field.id);
    if (!i) return std::nullopt;
    return _shareAt(*i, lengthOf(&field), ends);
}

// Gives the same share as _shareOf but compares places instead of searching the order, so the cost
// does not grow with the document, and the field need not be listed there.
std::optional<std::pair<std::size_t, std::size_t>> DocumentEditorState::_shareByPlace(const EditorField& field,
                                                                                     const SpanEnds& ends) {
    const OrderedField here{field.id, field.model.path, field.model.key, nullptr};
    const OrderedField& start = ends.order[ends.startIndex];
    const OrderedField& end = ends.order[ends.endIndex];
    if (beforeInOrder(here, start) || beforeInOrder(end, here)) return std::nullopt;
    const std::size_t from = field.id == start.id ? ends.startOffset : 0;
    const std::size_t to = field.id == end.id ? ends.endOffset : lengthOf(&field);
    return std::pair{std::min(from, to), std::max(from, to)};
}

// Fields between the ends are taken whole. For a span over fields 2 to 4 with lengths 9, 7 and 8,
// start offset 5 and end offset 3, the shares are 5 to 9, 0 to 7 and 0 to 3.
std::optional<std::pair<std::size_t, std::size_t>> DocumentEditorState::_shareAt(std::size_t i, std::size_t length,
                                                                                const SpanEnds& ends) {
    if (i < ends.startIndex || i > ends.endIndex) return std::nullopt;
    const std::size_t from = i == ends.startIndex ? ends.startOffset : 0;
    const std::size_t to = i == ends.endIndex ? ends.endOffset : length;
    return std::pair{std::min(from, to), std::max(from, to)};
}

// Sets the selection from an anchor to a focus in one of three forms: a plain selection within one
// field, a cell selection when the two lie in different cells of one table, or else a span over
// several fields. Ends in different regions change nothing.
void DocumentEditorState::_select(EditorField& anchor, std::size_t anchorOffset, EditorField& focusField,
                                  std::size_t focusOffset) {
    const auto show = [](EditorField& field, std::size_t base, std::size_t extent) {
        const FieldValue& value = field.controller.value();
        const std::size_t most = value.text.size();
        field.controller.set({value.text, std::pair{std::min(base, most), std::min(extent, most)}, std::nullopt});
    };
    if (&anchor == &focusField) {
        // Cleared before the new selection is shown, because _clearSpan collapses the selections
        // it finds in fields without focus.
        _clearSpan();
        if (!anchor.focused) focus(anchor);
        show(anchor, anchorOffset, focusOffset);
        doRebuild();
        return;
    }
    if (!samePath(_regionOf(anchor.model.path), _regionOf(focusField.model.path))) return;
    if (_selectCells(anchor, focusField)) {
        _clearSpan();
        return;
    }
    cells_.reset();
    // Must be set before _spanEnds is called, which reads it.
    span_ = SpanSelection{anchor.id, anchorOffset, focusField.id, focusOffset};
    const auto ends = _spanEnds();
    if (!ends) {
        // A span that cannot be resolved is dropped again, so that span_ does not name ends nobody
        // can find.
        span_.reset();
        return;
    }
    // The fields the state holds show their shares; a far block's are shown when it is built.
    for (std::size_t i = ends->startIndex; i <= ends->endIndex; ++i) {
        EditorField* field = ends->order[i].field;
        if (!field) continue;
        if (const auto share = _shareAt(i, lengthOf(field), *ends)) show(*field, share->first, share->second);
    }
    // Focus goes to the first of these whose share is not empty: the moving end, the anchor, then
    // the ends as moved out of a table. A field that only touches the span, such as one whose
    // share runs from its end to its end, is passed over.
    for (EditorField* candidate : {&focusField, &anchor, ends->startField, ends->endField}) {
        if (!candidate) continue;
        const auto share = _shareOf(*candidate, *ends);
        if (share && share->first != share->second) {
            focus(*candidate);
            break;
        }
    }
    doRebuild();
}

void DocumentEditorState::_clearSpan() {
    if (!span_) return;
    // The ends have to be worked out first: the other overload resets span_, and _spanEnds gives
    // none without it.
    _clearSpan(_spanEnds());
}

void DocumentEditorState::_clearSpan(const std::optional<SpanEnds>& ends) {
    if (!span_) return;
    span_.reset();
    if (!ends) return;
    for (std::size_t i = ends->startIndex; i <= ends->endIndex && i < ends->order.size(); ++i) {
        if (!ends->order[i].field) continue;
        EditorField& field = *ends->order[i].field;
        const FieldValue& value = field.controller.value();
        // The focused field keeps its selection; the others are collapsed to their moving end, so
        // no highlight of the old span stays behind.
        if (field.focused || !value.selection || value.collapsed()) continue;
        const std::size_t extent = value.selection->second;
        setSyncing(field, {value.text, std::pair{extent, extent}, std::nullopt});
    }
}

// Reads the place from the path's shape: table, children, row, children, column. For
// content[1].children[2].children[0] that is row 2, column 0 and table content[1]. The innermost
// cell counts, so a table within a cell gives its own places.
std::optional<CellPlace> DocumentEditorState::_cellOf(const EditorField& field) const {
    const auto cell = BlockTools::_enclosing(document_, field.model.path, {"table-cell", "table-header"});
    if (!cell || cell->size() < 4 || !detail::isKey(*cell, cell->size() - 2, "children") ||
        !detail::isKey(*cell, cell->size() - 4, "children")) {
        return std::nullopt;
    }
    const auto column = detail::indexAt(*cell, cell->size() - 1);
    const auto row = detail::indexAt(*cell, cell->size() - 3);
    if (!column || !row) return std::nullopt;
    return CellPlace{*column, *row, dropLast(*cell, 4)};
}

// False means the caller should select text instead: one of the fields is in no cell, the tables
// differ, or both are in the same cell. The corners are stored as picked, so the second may lie
// above or to the left of the first.
bool DocumentEditorState::_selectCells(EditorField& a, EditorField& b) {
    const auto first = _cellOf(a);
    const auto second = _cellOf(b);
    if (!first || !second || !samePath(first->table, second->table)) return false;
    if (first->column == second->column && first->row == second->row) return false;
    const CellSelection next{first->column, second->column, first->row, second->row, first->table};
    // A drag within the same cells gives the same selection again; only a change asks for a
    // rebuild, but the result is true either way.
    if (cells_ != next) {
        cells_ = next;
        doRebuild();
    }
    return true;
}

void DocumentEditorState::_clearCells() {
    cells_.reset();
    doRebuild();
}

EditorField* DocumentEditorState::_focused() const {
    for (const auto& field : fields_) {
        if (field->focused) return field.get();
    }
    return nullptr;
}

// The two ends of what is selected, in document order, from a span or else from the focused field.
// A bare caret gives none, and a cell selection is not looked at.
std::optional<std::pair<FieldPlace, FieldPlace>> DocumentEditorState::_selectionEnds() const {
    if (const auto ends = _spanEnds()) {
        // Goes by the index, not by startField and endField, which are null when a table reaches
        // the edge of its region.
        return std::pair{FieldPlace{&_liveOf(ends->order[ends->startIndex]), ends->startOffset},
                         FieldPlace{&_liveOf(ends->order[ends->endIndex]), ends->endOffset}};
    }
    EditorField* field = _focused();
    if (!field) return std::nullopt;
    const FieldValue& value = field->controller.value();
    if (!value.selection || value.collapsed()) return std::nullopt;
    const auto [base, extent] = *value.selection;
    return std::pair{FieldPlace{field, std::min(base, extent)}, FieldPlace{field, std::max(base, extent)}};
}

// Selects the region the user is in, taken from the selection's start, else the focused field,
// else the active one. From within a note only that note is selected.
void DocumentEditorState::_selectAll() {
    EditorField* from = nullptr;
    if (const auto ends = _selectionEnds()) from = ends->first.field;
    if (!from) from = _focused();
    if (!from) from = active_;
    if (!from) return;
    const Path region = _regionOf(from->model.path);
    const std::vector<OrderedField> order = _fieldOrder();
    const OrderedField* first = nullptr;
    const OrderedField* last = nullptr;
    for (const OrderedField& entry : order) {
        if (!samePath(_regionOf(entry.path), region)) continue;
        if (!first) first = &entry;
        last = &entry;
    }
    if (!first) return;
    // Only the two ends need fields of the state; the blocks between are read from the document.
    EditorField& start = _liveOf(*first);
    EditorField& end = _liveOf(*last);
    _select(start, 0, end, lengthOf(&end));
}

// The caret is not moved here. It is left in pendingCaret_ by field id, and the rebuild is asked
// for.
void DocumentEditorState::_caretTo(EditorField& field, std::size_t offset) {
    const std::size_t at = std::min(offset, lengthOf(&field));
    pendingCaret_ = CaretRecord{at, at, field.id};
    doRebuild();
}

void DocumentEditorState::_enterGap(const Path& list, std::int64_t index, bool after) {
    // At index 0 there is no block in front for the gap to follow, so the first value is false
    // there whatever the caller passed.
    gap_ = GapCaret{after && index > 0, index, list};
    // A gap caret and a field caret exclude each other; with the flags cleared, _focused finds no
    // field.
    for (auto& field : fields_) field->focused = false;
    if (focusGap) focusGap();
    doRebuild();
}

void DocumentEditorState::_leaveGap() {
    if (!gap_) return;
    gap_.reset();
    doRebuild();
}

// Short prefixes come first, so the outermost box wins: code within a quotation gives the
// quotation. The block at the path itself counts too.
std::optional<Path> DocumentEditorState::_boxOf(const Path& path) const {
    for (std::size_t n = 1; n <= path.size(); ++n) {
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        if (!lastIndex(prefix)) continue;
        const std::string kind = blockKind(valueAt(document_, prefix));
        if (kind == "table" || kind == "code" || kind == "quotation") return prefix;
    }
    return std::nullopt;
}

// Pairs come in the order of fields_, which need not be the order on screen; _crossAlong sorts
// them itself. Empty while there is no geometry.
std::vector<std::pair<EditorField*, EditorRect>> DocumentEditorState::_laidOut() const {
    std::vector<std::pair<EditorField*, EditorRect>> out;
    if (!geometry) return out;
    for (const auto& field : fields_) {
        if (field->model.missing) continue;
        if (const auto box = geometry->boxOf(field->id)) out.emplace_back(field.get(), *box);
    }
    return out;
}

// Finds where an arrow key would take the given place, without moving anything. Left and right go
// by graphemes, up and down by geometry. With crossOnly, moves that stay inside the text are
// refused, so the caller can leave those to the field. None means there is no such place.
std::optional<FieldPlace> DocumentEditorState::_step(EditorField& field, std::size_t offset, ArrowKey key,
                                                     bool crossOnly) const {
    const std::vector<OrderedField> order = _fieldOrder();
    const Path region = _regionOf(field.model.path);
    const auto beside = [&](int delta) -> EditorField* {
        const auto i = indexIn(order, field.id);
        // A field missing from the order counts as index -1, so a step forward gives the first
        // entry and a step back gives nothing.
        const long long at = (i ? static_cast<long long>(*i) : -1) + delta;
        if (at < 0 || at >= static_cast<long long>(order.size())) return nullptr;
        const OrderedField& next = order[static_cast<std::size_t>(at)];
        return samePath(_regionOf(next.path), region) ? &_liveOf(next) : nullptr;
    };
    const std::u16string& text = field.model.text;
    const std::size_t length = text.size();
    switch (key) {
        case ArrowKey::left: {
            if (offset < 1) {
                EditorField* previous = beside(-1);
                if (!previous) return std::nullopt;
                return FieldPlace{previous, lengthOf(previous)};
            }
            if (crossOnly) return std::nullopt;
            // One cluster at a time, a surrogate pair or an emoji sequence whole.
            return FieldPlace{&field, velto::previousGraphemeBoundary(text, offset)};
        }
        case ArrowKey::right: {
            if (offset >= length) {
                EditorField* next = beside(+1);
                if (!next) return std::nullopt;
                return FieldPlace{next, 0};
            }
            if (crossOnly) return std::nullopt;
            return FieldPlace{&field, velto::nextGraphemeBoundary(text, offset)};
        }
        case ArrowKey::up:
        case ArrowKey::down:
            break;
    }
    const bool up = key == ArrowKey::up;
    const auto box = geometry ? geometry->boxOf(field.id) : std::nullopt;
    if (!box) return std::nullopt;
    const EditorRect caret = geometry->caretAt(field.id, offset);
    const double h = geometry->lineHeight(field.id);
    const double cx = box->left + (caret.left + caret.right) / 2;
    const double cy = box->top + (caret.top + caret.bottom) / 2;
    // The caret is on the first or last line if it is within half a line of that edge. With lines
    // of 20 in a box 60 high, a top up to 10 is the first line and a bottom from 50 on is the
    // last.
    const bool edge = up ? caret.top <= h / 2 : caret.bottom >= box->height() - h / 2;
    if (edge) {
        EditorField* n = beside(up ? -1 : +1);
        if (!n) {
            // With no neighbour in the region, the first press goes to the very start or end of
            // the text, and only a further press gives none.
            const std::size_t end = up ? 0 : length;
            if (offset == end) return std::nullopt;
            return FieldPlace{&field, end};
        }
        const auto nBox = geometry->boxOf(n->id);
        // A neighbour without a layout cannot be hit by a point, so its near end is used.
        if (!nBox) return FieldPlace{n, up ? lengthOf(n) : 0};
        const double nh = geometry->lineHeight(n->id);
        // Aims half a line inside the near edge, to land on the neighbour's closest line in the
        // same column: going up into a box that ends at 200 with lines of 20, y is 190. The clamp
        // keeps x within a narrower box.
        const EditorPoint point{std::clamp(cx, nBox->left, nBox->right), up ? nBox->bottom - nh / 2 : nBox->top + nh / 2};
        return FieldPlace{n, std::min(geometry->positionAt(n->id, point), lengthOf(n))};
    }
    if (crossOnly) return std::nullopt;
    const EditorPoint point{cx, up ? cy - h : cy + h};
    return FieldPlace{&field, std::min(geometry->positionAt(field.id, point), length)};
}

// Moves the caret out of a field sideways. Neighbours are taken as they lie on screen, row by row
// and left to right, and only among laid-out fields.
bool DocumentEditorState::_crossAlong(EditorField& field, bool backward) {
    auto laidOut = _laidOut();
    std::stable_sort(laidOut.begin(), laidOut.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.second.top - b.second.top) >= 0.5) return a.second.top < b.second.top;
        return a.second.left < b.second.left;
    });
    EditorField* target = nullptr;
    for (std::size_t i = 0; i < laidOut.size(); ++i) {
        if (laidOut[i].first != &field) continue;
        if (backward && i > 0) target = laidOut[i - 1].first;
        if (!backward && i + 1 < laidOut.size()) target = laidOut[i + 1].first;
        break;
    }
    // Asked before the test for a target, because a box at the edge of the document has none and
    // its gap must still be reachable.
    if (_escape(field, target, !backward)) return true;
    if (!target) return false;
    _caretTo(*target, backward ? lengthOf(target) : 0);
    return true;
}

// Leaves the field upwards or downwards for the best laid-out field on that side. False while the
// caret is not on the outermost line, or when there is nowhere to go.
bool DocumentEditorState::_crossVertically(EditorField& field, bool up) {
    const auto box = geometry ? geometry->boxOf(field.id) : std::nullopt;
    const auto& selection = field.controller.value().selection;
    if (!box || !selection) return false;
    const EditorRect caret = geometry->caretAt(field.id, selection->second);
    const double h = geometry->lineHeight(field.id);
    if (up ? caret.top > h / 2 : caret.bottom < box->height() - h / 2) return false;
    const double x = box->left + (caret.left + caret.right) / 2;
    const EditorRect& r = *box;
    EditorField* winner = nullptr;
    EditorRect won;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [other, r2] : _laidOut()) {
        if (other == &field) continue;
        const double gap = up ? r.top - r2.bottom : r2.top - r.bottom;
        // Fields that lie on the wrong side or level with this one are skipped, such as the other
        // cells of the same row; an overlap of up to half a unit is tolerated.
        if (gap < -0.5) continue;
        const double across = x < r2.left ? r2.left - x : (x > r2.right ? x - r2.right : 0);
        // Sideways distance counts three times, which keeps the caret in its column: a field 40
        // below and straight under scores 40 and beats one 2 below but 15 to the side, which
        // scores 47.
        const double score = gap + 3 * across;
        if (score < best) {
            best = score;
            winner = other;
            won = r2;
        }
    }
    if (_escape(field, winner, !up)) return true;
    if (!winner) return false;
    const double wh = geometry->lineHeight(winner->id);
    const EditorPoint point{std::clamp(x, won.left, won.right), up ? won.bottom - wh / 2 : won.top + wh / 2};
    _caretTo(*winner, geometry->positionAt(winner->id, point));
    return true;
}

// Stops the caret in the gap beside a box when the key would take it out and no block there can
// receive it. False, with nothing changed, when the field is in no box, when the target is still
// in the same box, or when the next block is a paragraph, section or list.
bool DocumentEditorState::_escape(EditorField& field, EditorField* target, bool forward) {
    const auto box = _boxOf(field.model.path);
    if (!box) return false;
    if (target && startsWith(target->model.path, *box)) return false;
    const Path parent = dropLast(*box, 1);
    const std::int64_t i = *lastIndex(*box);
    // Going back from index 0 there is no block to look at, so the gap before the box is entered
    // directly.
    if (forward || i > 0) {
        const std::string kind = blockKind(valueAt(document_, plus(parent, {forward ? i + 1 : i - 1})));
        if (kind == "paragraph" || kind == "section" || kind == "list") return false;
    }
    // For a box at index 4 the gap is 5 going forward and 4 going back.
    _enterGap(parent, forward ? i + 1 : i, forward);
    return true;
}

void DocumentEditorState::_focusEnd() {
    if (disposed_) return;
    // Field ids of notes start with "notes"; the document's end lies in the body, so these are
    // left out.
    const auto outsideNotes = [](const std::string& id) { return id.rfind("notes", 0) != 0; };
    // A far block after every field the state holds is read from the document.
    const std::vector<OrderedField> order = _fieldOrder();
    const auto far = std::find_if(order.rbegin(), order.rend(), [&](const OrderedField& entry) { return outsideNotes(entry.id); });
    // The last body field is one the view has not built. Its length is read from the document and
    // the caret is left pending for its id, without making a field here.
    if (far != order.rend() && !far->field) {
        const std::size_t end = _lengthOf(*far);
        pendingCaret_ = CaretRecord{end, end, far->id};
        doRebuild();
        return;
    }
    EditorField* last = nullptr;
    for (const auto& field : fields_) {
        // Fields marked missing are seen here, though _fieldOrder leaves them out, so the one
        // field of an empty document can take the caret.
        if (outsideNotes(field->id)) last = field.get();
    }
    if (!last) return;
    const std::size_t end = lengthOf(last);
    pendingCaret_ = CaretRecord{end, end, last->id};
    doRebuild();
}

// Puts the caret at the end of the last block, or after it in a new paragraph if that block is
// neither a paragraph nor a section. It works from the document, so the last block need not be
// laid out or have a field.
void DocumentEditorState::_focusDocumentEnd() {
    if (disposed_) return;
    const std::vector<Value> blocks = detail::childrenOf(document_, "content");
    if (blocks.empty()) {
        _focusEnd();
        return;
    }
    Path path{std::string("content"), static_cast<std::int64_t>(blocks.size() - 1)};
    // Goes down through last children while they are sections that have some, so the caret ends in
    // the deepest last block. Each round adds an index at the end of the path, which the use of
    // lastIndex below relies on.
    for (;;) {
        const Value block = Node::bare(*valueAt(document_, path));
        const std::vector<Value> children = detail::childrenOf(block);
        if (blockKind(block) != "section" || children.empty()) break;
        path = plus(path, {std::string("children"), static_cast<std::int64_t>(children.size() - 1)});
    }
    const std::string kind = blockKind(valueAt(document_, path));
    if (kind == "paragraph" || kind == "section") {
        // A section reached here has no children, so its name is the last text in the document.
        const std::string key = kind == "paragraph" ? "content" : "name";
        const std::size_t end = FieldModel::of(document_, path, key).text.size();
        pendingCaret_ = CaretRecord{end, end, _idOf(path, key)};
        doRebuild();
        return;
    }
    // A last block such as a table or a list gets an empty paragraph after it: for a table at
    // content[6] the paragraph goes in at content[7], and the caret with it.
    const Path next = detail::withIndex(path, *lastIndex(path) + 1);
    _run({command("insert-block", {{"at", detail::blockPosition(next)}, {"block", detail::emptyParagraphBlock()}})},
         Focus{next, "content", 0});
}

}  // namespace present
