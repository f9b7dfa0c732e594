// The fields of the editor body: one for each editable run list, with its spans and its view.

#include "velto_present/editor/editor_view.hpp"

#include <algorithm>

#include "document/tree.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/boxes.hpp"
#include "kept_runs.hpp"
#include "plain_entries.hpp"
#include "resolved_along.hpp"
#include "view_blocks.hpp"
#include "view_field.hpp"
#include "view_handles.hpp"
#include "view_common.hpp"

namespace present {
namespace {

using detail::noticeOf;

std::u16string u16(const std::string& text) { return utf16Of(text); }

}  // namespace

EditorField& DocumentEditorView::indexField(const Path& path, const std::string& key) {
    // The build meets every field once: found through this frame's index, not a walk of all fields.
    const std::string id = DocumentEditorState::_idOf(path, key);
    const auto known = _fieldIndex.find(id);
    const bool made = known == _fieldIndex.end() && !_state->fieldById(id);
    EditorField& field = known != _fieldIndex.end() ? *known->second : _state->field(path, key);
    _fieldIndex[id] = &field;
    if (field.generation != _state->generation()) {
        field.model = FieldModel::of(_state->document(), path, key);
        field.generation = _state->generation();
    }
    // A block come near under a selection across fields shows its share of it.
    if (made && _state->span()) {
        if (!_buildSpan) _buildSpan = _state->_spanEnds();
        if (const auto share = *_buildSpan ? DocumentEditorState::_shareByPlace(field, **_buildSpan) : std::nullopt)
            _state->setSelectionSyncing(field, share->first, share->second);
    }
    markBuilt(field.id);
    return field;
}

EditorField& DocumentEditorView::fieldAt(const Path& path, const std::string& key) {
    EditorField& field = indexField(path, key);
    auto& view = _views[field.id];
    if (!view) {
        auto spare = _spareViews.end();
        for (auto [at, end] = _spareViews.equal_range(detail::spareKeyOf(field.model.text)); at != end; ++at) {
            if (at->second.second->spansShow(field.model.text)) {
                spare = at;
                break;
            }
        }
        if (spare != _spareViews.end()) {
            view = std::move(spare->second.second);
            _spareViews.erase(spare);
        } else if (const auto own = ownSpare(field.id); own != _spareViews.end()) {
            // The field's own view, whose text changed under a key: its document is edited
            // where the text changed rather than laid out anew.
            view = std::move(own->second.second);
            _spareViews.erase(own);
        } else {
            view = std::make_unique<detail::ViewField>();
        }
    }
    return field;
}

std::unique_ptr<Box> DocumentEditorView::label(const std::string& text, const TextStyle& style) {
    auto owned = std::make_unique<FieldText>();
    owned->setPlain(u16(text), charFormatOf(style), std::nullopt);
    static const FieldMarks none;
    auto box = std::make_unique<FieldBox>(*owned, none);
    _labels.push_back(std::move(owned));
    return box;
}

std::optional<std::vector<FieldSpan>> DocumentEditorView::spansAlong(const detail::ViewField& view, const FieldModel& model,
                                                                     const TextStyle& style, std::size_t head, std::size_t tail) const {
    // A span's format is the format's style at its run's address: where the block reads the
    // format as the last spans were made, in the same style, and the field holds as many runs,
    // one segment each (no link, no code lines), each run's format is the one it had. Only the
    // texts are new, and any other run that is not the one it was is made afresh (none here).
    if (!view.spans || view.formatKey != _buildingFormat || !view.style || !(*view.style == style) || model.code() ||
        view.shownRuns.size() != model.runs.size() || model.segments.size() != model.runs.size() ||
        view.spans->size() != model.segments.size()) {
        return std::nullopt;
    }
    const std::size_t n = model.segments.size();
    std::vector<FieldSpan> spans;
    spans.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Segment& segment = model.segments[i];
        const FieldSpan& was = (*view.spans)[i];
        if (segment.link || segment.run != static_cast<std::int64_t>(i) || !segment.holder.empty()) return std::nullopt;
        // The very run it was at the same place: its span as it was, its text the model's.
        const bool same = i < head || i >= n - tail;
        if (segment.isText) {
            if (was.object) return std::nullopt;
            spans.push_back({segment.text, was.format, nullptr});
        } else if ((same || (*_same)(view.shownRuns[i], model.runs[i])) && was.text == segment.text) {
            spans.push_back(was);
        } else {
            return std::nullopt;
        }
    }
    return spans;
}

std::vector<FieldSpan> DocumentEditorView::spansOf(const ResolvedLook& look, const Format& format,
                                                   const FieldModel& model, const TextStyle& style) const {
    std::vector<FieldSpan> spans;
    const QTextCharFormat base = charFormatOf(style);
    for (std::size_t i = 0; i < model.segments.size(); ++i) {
        const Segment& segment = model.segments[i];
        if (model.code() && i > 0) spans.push_back({u"\n", base, nullptr});
        Path at = model.containerOf(segment);
        at.emplace_back(std::string(segment.key));
        at.emplace_back(segment.run);
        TextStyle own = format.style(addressOfPath(at), style);
        if (segment.isText || model.code()) {
            if (segment.link && segment.link >= 0 && static_cast<std::size_t>(*segment.link) < model.runs.size()) {
                const auto to = Node::member(model.runs[static_cast<std::size_t>(*segment.link)], "to");
                if (Destination::ofDocumentRun(to)) {
                    own.colour = look.scheme().primary;
                    own.decorationColour = look.scheme().primary;
                    own.underline = true;
                }
            }
            spans.push_back({segment.text, charFormatOf(own), nullptr});
        } else if (segment.text == u"\uFFFC") {
            // The run's own drawing lands with the run drawing; until then an empty box.
            spans.push_back({segment.text, charFormatOf(own), std::make_shared<InlineObject>()});
        } else {
            spans.push_back({segment.text, charFormatOf(own), nullptr});
        }
    }
    return spans;
}

std::unique_ptr<Box> DocumentEditorView::fieldFor(const ResolvedLook& look, const Format& format, const std::string& at,
                                                  const std::string& kind, const std::string& key,
                                                  const TextStyle& style, std::optional<std::string> prefix, bool wrap) {
    if (at.empty() || editableKey(kind) != key) return nullptr;
    EditorField& field = fieldAt(pathOfAddress(at), key);
    refreshSpans(look, format, field, style);
    return fieldView(look, field, std::move(prefix), wrap);
}

void DocumentEditorView::refreshSpans(const ResolvedLook& look, const Format& format, EditorField& field,
                                      const TextStyle& style) {
    detail::ViewField& view = *_views[field.id];
    // The runs at both ends that are the very runs last drawn need no closer look.
    const detail::KeptRuns kept =
        view.runsGeneration == field.generation ? detail::KeptRuns{} : detail::keptRuns(view.shownRuns, field.model.runs);
    // A field whose runs, style and formats are as last drawn keeps its spans and its layout.
    const auto sameRuns = [&] {
        if (view.runsGeneration == field.generation) return true;
        if (view.shownRuns.size() != field.model.runs.size()) return false;
        for (std::size_t i = kept.head; i + kept.tail < view.shownRuns.size(); ++i) {
            const Value& a = view.shownRuns[i];
            const Value& b = field.model.runs[i];
            if (!(*_same)(a, b)) return false;
        }
        return true;
    };
    if (view.drawn && view.formatKey == _buildingFormat && view.style && *view.style == style && view.spansShow(field.model.text) &&
        sameRuns()) {
        view.runsGeneration = field.generation;
        return;
    }
    std::optional<std::vector<FieldSpan>> along = spansAlong(view, field.model, style, kept.head, kept.tail);
    view.formatKey = _buildingFormat;
    view.style = sharedStyleOf(style);
    view.spans = std::make_shared<const std::vector<FieldSpan>>(along ? std::move(*along) : spansOf(look, format, field.model, style));
    view.shownRuns = field.model.runs;
    view.runsGeneration = field.generation;
    view.drawn = false;
}

void DocumentEditorView::markField(const ResolvedLook& look, const EditorField& field, detail::ViewField& view) {
    const FieldValue& value = field.controller.value();
    view.marks.caretColour = qColourOf(look.caret);
    view.marks.selectionColour = qColourOf(look.scheme().primary.withAlpha(0.3));
    view.marks.selection = value.selection;
    view.marks.composing = value.composing;
    view.marks.caret = fieldHasFocus(field) && value.selection ? std::optional(value.selection->second) : std::nullopt;
    if (field.focused) _focusedMarked = field.serial;
}

std::optional<QColor> DocumentEditorView::cellBackground(const EditorField& field, const detail::ViewField& view) const {
    const auto& cells = _state->cells();
    if (!cells) return std::nullopt;
    const auto cell = _state->_cellOf(field);
    if (cell && samePath(cell->table, cells->table) && cell->row >= std::min(cells->anchorRow, cells->focusRow) &&
        cell->row <= std::max(cells->anchorRow, cells->focusRow) &&
        cell->column >= std::min(cells->anchorColumn, cells->focusColumn) &&
        cell->column <= std::max(cells->anchorColumn, cells->focusColumn)) {
        return view.marks.selectionColour;
    }
    return std::nullopt;
}

std::string DocumentEditorView::underText(const std::string& id) const {
    const auto& refusal = _state->refusal();
    const auto notice = noticeOf(*_state);
    std::string under;
    if (refusal && refusal->first == id) under = refusalText(refusal->second);
    if (notice && notice->first == id) under += (refusal && refusal->first == id ? "\n" : "") + notice->second;
    return under;
}

std::unique_ptr<Box> DocumentEditorView::fieldView(const ResolvedLook& look, EditorField& field,
                                                   std::optional<std::string> prefix, bool wrap) {
    detail::ViewField& view = *_views[field.id];
    const FieldValue& value = field.controller.value();
    const TextStyle& style = view.styleOf();
    const std::optional<double> lineHeight =
        style.lineHeight ? std::optional(*style.lineHeight * style.fontSize.value_or(look.em())) : std::nullopt;
    // Spans while the controller shows the model's text; plain text in between (a composition).
    const bool spans = value.text == field.model.text;
    const bool stale = !view.drawn || view.shownSpans != spans || !view.shows(value.text);
    const auto ranged = [](const auto& range) { return range && range->first != range->second; };
    // The marks the held document was last drawn with, for a paint of only what the edit changed.
    const bool marksBefore = view.text.holdsDocument() && !ranged(view.marks.selection) && !ranged(view.marks.composing);
    view.caretBefore = marksBefore && view.marks.caret ? std::optional(view.text.caretRect(*view.marks.caret)) : std::nullopt;
    view.editedInPlace = false;
    if (stale) {
        ++_fieldTextsSet;
        if (spans) {
            view.text.setSpans(view.spans, charFormatOf(style), lineHeight);
        } else {
            view.text.setPlain(value.text, charFormatOf(style), lineHeight);
        }
        view.drawn = true;
        view.shownSpans = spans;
        // Shown spans hold the model's text already.
        view.shownText = spans ? std::u16string() : value.text.str();
    }
    markField(look, field, view);
    view.editedInPlace = stale && wrap && marksBefore && view.text.changedRows() && !ranged(view.marks.selection) &&
                         !ranged(view.marks.composing);
    const std::optional<QColor> background = cellBackground(field, view);
    auto box = std::make_unique<FieldBox>(view.text, view.marks, background);
    view.box = box.get();
    if (_building) {
        _building->fields.push_back({view.box, background, {}, &field, &view});
    }
    std::unique_ptr<Box> shown = std::move(box);
    if (!wrap) shown = std::make_unique<UnwrappedBox>(std::move(shown));
    if (prefix) {
        const double em = style.fontSize.value_or(look.em());
        shown = std::make_unique<MarkedRowBox>(1.5 * em, 0.3 * em, label(*prefix, style), std::move(shown));
    }
    // The refusal and the notice of this field stand under it.
    const auto& refusal = _state->refusal();
    const auto notice = noticeOf(*_state);
    const bool refusalHere = refusal && refusal->first == field.id;
    const bool noticeHere = notice && notice->first == field.id;
    if (!refusalHere && !noticeHere) return shown;
    auto column = std::make_unique<ColumnBox>();
    column->add(std::move(shown));
    TextStyle small = look.base();
    small.fontSize = 0.85 * look.em();
    if (refusalHere) {
        TextStyle danger = small;
        danger.colour = look.danger;
        const std::string text = refusalText(refusal->second);
        _underFields[field.id] = text;
        column->add(std::make_unique<SpacerBox>(0.2 * small.fontSize.value_or(12)));
        column->add(label(text, danger));
    }
    if (noticeHere) {
        TextStyle italic = small;
        italic.italic = true;
        italic.colour = look.base().colour.value_or(look.inkColour).withAlpha(0.7);
        _underFields[field.id] += (refusalHere ? "\n" : "") + notice->second;
        column->add(label(notice->second, italic));
    }
    if (_building) _building->fields.back().under = _underFields[field.id];
    return column;
}

}  // namespace present
