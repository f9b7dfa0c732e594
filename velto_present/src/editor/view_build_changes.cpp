// The build of the editor body: each frame lays the document out as boxes, keeps the blocks
// that draw as they did, and makes a field of each editable run list it meets.

#include "velto_present/editor/editor_view.hpp"

#include <algorithm>
#include <cmath>

#include <QScrollArea>

#include "document/tree.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/boxes.hpp"
#include "plain_entries.hpp"
#include "resolved_along.hpp"
#include "view_blocks.hpp"
#include "view_field.hpp"
#include "view_handles.hpp"
#include "view_common.hpp"

namespace present {
namespace {

using detail::noticeOf;

constexpr double kPlaceholderAlpha = 0.45;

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
        if (const auto spare = _spareViews.find(field.model.text); spare != _spareViews.end()) {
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

decltype(DocumentEditorView::_spareViews)::iterator DocumentEditorView::ownSpare(const std::string& id) {
    // Few views are spare after a key; after a split or a join many are, and each is looked for by its text.
    constexpr std::size_t kLookedThrough = 8;
    if (_spareViews.size() > kLookedThrough) return _spareViews.end();
    for (auto at = _spareViews.begin(); at != _spareViews.end(); ++at) {
        if (at->second.first == id) return at;
    }
    return _spareViews.end();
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
                                                                     const TextStyle& style) const {
    // A span's format is the format's style at its run's address: where the block reads the
    // format as the last spans were made, in the same style, and the field holds as many runs,
    // one segment each (no link, no code lines), each run's format is the one it had. Only the
    // texts are new, and any other run that is not the one it was is made afresh (none here).
    if (!view.spans || view.formatKey != _buildingFormat || !view.style || !(*view.style == style) || model.code() ||
        view.shownRuns.size() != model.runs.size() || model.segments.size() != model.runs.size() ||
        view.spans->size() != model.segments.size()) {
        return std::nullopt;
    }
    std::vector<FieldSpan> spans;
    spans.reserve(model.segments.size());
    for (std::size_t i = 0; i < model.segments.size(); ++i) {
        const Segment& segment = model.segments[i];
        const FieldSpan& was = (*view.spans)[i];
        if (segment.link || segment.run != static_cast<std::int64_t>(i) || !segment.holder.empty()) return std::nullopt;
        if (segment.isText) {
            if (was.object) return std::nullopt;
            spans.push_back({segment.text, was.format, nullptr});
        } else if ((*_same)(view.shownRuns[i], model.runs[i]) && was.text == segment.text) {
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
    // A field whose runs, style and formats are as last drawn keeps its spans and its layout.
    const auto sameRuns = [&] {
        if (view.runsGeneration == field.generation) return true;
        if (view.shownRuns.size() != field.model.runs.size()) return false;
        for (std::size_t i = 0; i < view.shownRuns.size(); ++i) {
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
    std::optional<std::vector<FieldSpan>> along = spansAlong(view, field.model, style);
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

bool DocumentEditorView::keepBlock(const ResolvedLook& look, detail::KeptBlock& kept) {
    // Every field of the block must draw as it did: same text shown, spans made from the same
    // runs, same cell fill and the same lines under it.
    const auto& refusal = _state->refusal();
    const auto& notice = _state->notice();
    if (!heldAsDrawn(kept)) return false;
    for (const detail::KeptBlock::Field& f : kept.fields) {
        EditorField& field = *f.field;
        detail::ViewField& view = *f.view;
        if (field.generation != _state->generation()) {
            const Path path = field.model.path;
            const std::string key = field.model.key;
            field.model = FieldModel::of(_state->document(), path, key);
            field.generation = _state->generation();
        }
        const FieldValue& value = field.controller.value();
        const bool spans = value.text == field.model.text;
        if (!view.drawn || view.box != nullptr || view.shownSpans != spans || !view.shows(value.text) ||
            !view.spansShow(field.model.text) || view.formatKey != _buildingFormat) {
            return false;
        }
        if (view.runsGeneration != field.generation) {
            if (view.shownRuns.size() != field.model.runs.size()) return false;
            for (std::size_t i = 0; i < view.shownRuns.size(); ++i) {
                if (!(*_same)(view.shownRuns[i], field.model.runs[i])) return false;
            }
        }
        if (cellBackground(field, view) != f.background) return false;
        // Lines under a field stand only under the refused or noticed one.
        const bool named = (refusal && refusal->first == field.id) || (notice && notice->field == field.id);
        if ((named || !f.under.empty()) && underText(field.id) != f.under) return false;
    }
    for (const detail::KeptBlock::Field& f : kept.fields) {
        markBuilt(f.field->id);
        f.view->runsGeneration = f.field->generation;
        f.view->box = f.box;
        markField(look, *f.field, *f.view);
        if (!f.under.empty()) _underFields[f.field->id] = f.under;
    }
    return true;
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

bool DocumentEditorView::moveBlock(detail::KeptBlock& kept, const std::string& from, const std::string& to) {
    // The block's fields are the fields of its new place; each takes the view its box draws.
    const Path was = pathOfAddress(from);
    const Path now = pathOfAddress(to);
    for (detail::KeptBlock::Field& f : kept.fields) {
        if (!samePath(f.field->model.path, was)) return false;
        EditorField& field = fieldAt(now, f.field->model.key);
        const auto view = _views.find(field.id);
        if (view == _views.end() || view->second.get() != f.view) return false;
        f.field = &field;
    }
    return true;
}

BlockDraw::Setup DocumentEditorView::drawSetup(const ResolvedLook& look, const Format& format) {
    BlockDraw::Setup setup;
    setup.look = &look;
    setup.format = &format;
    setup.follow = _options.onFollow;
    setup.pictures = _options.pictures;
    setup.recognizers = &_linkRecognizers;
    // Note marks only place anchors, and the editor keeps none.
    setup.fields = [this, &look, &format](const Value& block, const std::string& key, const TextStyle& style,
                                          const std::optional<std::string>& prefix, bool wrap) -> BoxPtr {
        const auto at = tree::textAt(block, "at");
        if (!at) return nullptr;
        return fieldFor(look, format, *at, tree::textAt(block, "node").value_or(""), key, style, prefix, wrap);
    };
    // A table's name emptied under the caret stays a field until the caret leaves it, so the
    // keys after it still land there.
    setup.keepsEmpty = [this](const Value& block, const std::string& key) {
        const auto at = tree::textAt(block, "at");
        if (!at || !holdsCaret(DocumentEditorState::_idOf(pathOfAddress(*at), key))) return false;
        // The field it draws comes next among the block's.
        if (_building) {
            _building->heldEmpty = static_cast<std::uint8_t>(
                std::min<std::size_t>(_building->fields.size() + 1, detail::KeptBlock::kHeldPastCount));
        }
        return true;
    };
    return setup;
}

bool DocumentEditorView::holdsCaret(const std::string& id) const {
    if (const auto& pending = _state->pendingCaret(); pending && pending->field == id) return true;
    const EditorField* focused = _state->_focused();
    return focused && focused->id == id;
}

std::optional<std::size_t> DocumentEditorView::pendingCaretTop() const {
    const auto& pending = _state->pendingCaret();
    if (!pending) return std::nullopt;
    const std::size_t bar = pending->field.find('|');
    if (bar == std::string::npos) return std::nullopt;
    const Path path = pathOfAddress(std::string_view(pending->field).substr(0, bar));
    if (path.size() < 2 || path[0] != PathStep(std::string("content"))) return std::nullopt;
    const auto* index = std::get_if<std::int64_t>(&path[1]);
    if (!index || *index < 0) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

bool DocumentEditorView::missesPendingCaret(const detail::KeptBlock& kept, std::size_t top) const {
    if (pendingCaretTop() != top) return false;
    const std::string& id = _state->pendingCaret()->field;
    return std::none_of(kept.fields.begin(), kept.fields.end(),
                        [&](const detail::KeptBlock::Field& f) { return f.field->id == id; });
}

bool DocumentEditorView::heldAsDrawn(const detail::KeptBlock& kept) const {
    if (!kept.heldEmpty) return true;
    // A place too far to be told is drawn again whenever looked at.
    if (kept.heldEmpty == detail::KeptBlock::kHeldPastCount) return false;
    const std::size_t at = kept.heldEmpty - 1u;
    return at < kept.fields.size() && holdsCaret(kept.fields[at].field->id);
}

std::unique_ptr<Box> DocumentEditorView::buildBody(const ResolvedLook& look, const Format& format) {
    auto column = std::make_unique<detail::BlockStack>();
    _placeholder.reset();
    _order.clear();
    detail::KeptBlocks kept;
    kept.swap(*_kept);
    if (_dropKept) kept.clear();
    _dropKept = false;
    _buildingFormat = _formatKeys->whole;
    _bandStale = true;
    _farBlocks = 0;
    if (_state->resolveError()) {
        TextStyle danger = look.base();
        danger.colour = look.danger;
        column->add(label("this document — " + *_state->resolveError(), danger));
        return column;
    }
    const auto content = Node::member(_state->document(), "content");
    if (!content || Node::items(*content).empty()) {
        const Path first{"content", std::int64_t{0}};
        EditorField& field = fieldAt(first, "content");
        refreshSpans(look, format, field, look.base());
        column->add(fieldView(look, field, std::nullopt, true));
        if (field.controller.value().text.empty()) {
            _placeholder = std::pair{QPointF(0, 0), field.id};
            _placeholderStyle = look.base();
            _placeholderStyle.colour = look.base().colour.value_or(look.inkColour).withAlpha(kPlaceholderAlpha);
        }
        return column;
    }
    // The block drawing lays the document out; each editable run list it meets is a field.
    const Observables& observables = _state->observables();
    const std::vector<Value> copied =
        detail::plainItems(observables.contentTree) ? std::vector<Value>{} : tree::items(observables.contentTree);
    const std::vector<Value>& top =
        detail::plainItems(observables.contentTree) ? *detail::plainItems(observables.contentTree) : copied;
    BlockDraw draw(drawSetup(look, format));
    column->reserve(top.size());
    _kept->reserve(top.size());
    std::vector<detail::KeptBlock*> order(top.size(), nullptr);
    bool allKept = observables.notes.empty() && observables.undecided.empty();
    // A block whose resolved value, format rows and fields are as the last frame built them
    // keeps its boxes; the others are drawn again. The gaps between them are as the drawing's.
    const double base = look.theme().gap;
    std::optional<double> previousAfter;
    const double width = bodyWidth();
    const double far = farWidth();
    const detail::NearBand near = nearBand();
    // Far blocks stay far only where every block is kept by its address.
    const bool farKept = allKept && _noFarGeneration != _state->generation() && _blockAddresses.allNamed();
    // Where the blocks stand, as the column lays them out: a block drawn far from the view lets go at once.
    double y = 0;
    // Where the tree was made from the last one with blocks come or gone, the blocks after them
    // are the last tree's, moved: each is looked for at its old address.
    const detail::ResolvedAlone* moved =
        _moved && _moved->contentTree.identity() == observables.contentTree.identity() ? _moved : nullptr;
    const std::vector<Value>* movedFrom = moved ? detail::plainItems(moved->from) : nullptr;
    if (!movedFrom) moved = nullptr;
    _moved = nullptr;
    for (std::size_t i = 0; i < top.size(); ++i) {
        const Value& node = top[i];
        // Read once this frame, with the format keys.
        static const std::optional<std::string> none;
        const std::optional<std::string> path = i < _blockAddresses.size() ? _blockAddresses[i] : none;
        const std::string at = path.value_or("");
        // A block without an address, or one met twice, is drawn afresh and not kept.
        const bool keepable = path && !_kept->contains(at);
        std::unique_ptr<detail::KeptBlock> record;
        const std::size_t after = moved ? moved->index + moved->blocks.size() : 0;
        const bool comes = moved && i >= moved->index && i < after;
        // The old place of a block after them, else none.
        constexpr std::size_t nowhere = static_cast<std::size_t>(-1);
        const std::size_t old = moved && i >= after ? i - moved->blocks.size() + moved->replaced : nowhere;
        const std::string lookAt = old != nowhere ? "content[" + std::to_string(old) + "]" : at;
        if (keepable && !comes) record = kept.take(lookAt);
        // The block is kept while its resolved value hashes the same and what it reads of the format is the same.
        _buildingFormat = keepable ? _formatKeys->of(at) : _formatKeys->whole;
        const bool sameFormat = record && record->formatKey == _buildingFormat;
        // A block moved from where the last tree had it is the same but for its addresses.
        const bool movedHere = sameFormat && old != nowhere && old < movedFrom->size() && record->node.identity() &&
                               record->node.identity() == (*movedFrom)[old].identity() && moveBlock(*record, lookAt, at);
        // The value made anew by the resolution is hashed (the last frame's is not read again).
        const bool sameNode = record && node.identity() && record->node.identity() == node.identity();
        if (record && !sameNode && !movedHere && !record->hashed) {
            record->nodeHash = detail::hashOf(record->node);
            record->hashed = true;
        }
        const std::uint64_t nodeHash = sameNode || movedHere ? record->nodeHash : detail::hashOf(node);
        if (movedHere) record->hashed = false;
        // A block drawn again is hashed as it now is.
        const bool staleHash = record && !record->hashed;
        const double spaceBefore = sameFormat ? record->spaceBefore : format.lengthAt(path, "space-before");
        const double spaceAfter = sameFormat ? record->spaceAfter : format.lengthAt(path, "space-after");
        if (i > 0 && previousAfter) {
            column->addGap(std::max({base * look.em(), *previousAfter, spaceBefore}));
            y += std::max({0.0, base * look.em(), *previousAfter, spaceBefore});
        }
        previousAfter = path ? std::optional(spaceAfter) : std::nullopt;
        // A far block stands as its height while it is as it was laid out and stays far.
        if (farKept && record && record->far && sameFormat && record->nodeHash == nodeHash && record->farWidth == far &&
            !near.wants(record->top(), record->top() + record->height(), i)) {
            ++_farBlocks;
            if (record->node.identity() != node.identity()) {
                _released->values.push_back(std::move(record->node));
                record->node = node;
            }
            y += record->height();
            column->lend(*record);
            order[i] = record.get();
            _kept->put(at, std::move(record));
            continue;
        }
        if (sameFormat && record->nodeHash == nodeHash && !record->far && !missesPendingCaret(*record, i) &&
            keepBlock(look, *record)) {
            if (record->node.identity() != node.identity()) {
                _released->values.push_back(std::move(record->node));
                record->node = node;
            }
            if (farKept) y += record->box->layout(BoxConstraints::tightWidth(width)).height;
            column->lend(*record->box);
            order[i] = record.get();
            _kept->put(at, std::move(record));
            continue;
        }
        if (record) _released->values.push_back(std::move(record->node));
        record.reset();
        auto made = std::make_unique<detail::KeptBlock>();
        made->node = node;
        made->nodeHash = staleHash ? detail::hashOf(node) : nodeHash;
        made->formatKey = _buildingFormat;
        made->spaceBefore = spaceBefore;
        made->spaceAfter = spaceAfter;
        made->build = static_cast<std::uint32_t>(++_blockBuilds);
        const std::size_t labels = _labels.size();
        const std::size_t recognizers = _linkRecognizers.size();
        _building = keepable ? made.get() : nullptr;
        BoxPtr box = draw.block(detail::entryOf(node));
        _building = nullptr;
        if (!keepable || !box) {
            column->add(std::move(box));
            allKept = false;
            continue;
        }
        for (std::size_t l = labels; l < _labels.size(); ++l) made->labels.push_back(std::move(_labels[l]));
        _labels.resize(labels);
        made->recognizers.assign(_linkRecognizers.begin() + static_cast<std::ptrdiff_t>(recognizers), _linkRecognizers.end());
        _linkRecognizers.resize(recognizers);
        made->box = std::move(box);
        // A kept block stands outside the column's parents: it asks for its own paints.
        made->box->setRepaintHandler([this] {
            if (_body) _body->update();
        });
        if (farKept) {
            // A block below the band by its top alone is laid out once, at the width it stands far at.
            const bool may = mayStandFar(*made);
            const bool below = may && y > near.bottom && !near.wants(y, y, i);
            const double height = made->box->layout(BoxConstraints::tightWidth(below ? far : width)).height;
            if (may && (below || !near.wants(y, y + height, i))) {
                y += standFar(*made, far, true)->size().height;
                ++_farBlocks;
                made->labels.clear();
            } else {
                y += height;
            }
        }
        column->lend(*made);
        order[i] = made.get();
        _kept->put(at, std::move(made));
    }
    // A far block kept in a body that is not kept whole is drawn by a whole build.
    if (!allKept && std::any_of(order.begin(), order.end(), [](const detail::KeptBlock* r) { return r && r->far; })) {
        _dropKept = true;
        _noFarGeneration = _state->generation();
        scheduleFrame();
    }
    // What the last frame built and this one did not goes with `kept`.
    kept.forEach([this](detail::KeptBlock& gone) { _released->values.push_back(std::move(gone.node)); });
    _blockOfField.clear();
    if (allKept) {
        _order = std::move(order);
        for (std::size_t i = 0; i < _order.size(); ++i) {
            for (const detail::KeptBlock::Field& f : _order[i]->fields) _blockOfField[f.field->serial] = i;
        }
    }
    _buildingFormat = _formatKeys->whole;
    if (!observables.notes.empty()) column->add(draw.endnotes(observables.notes, !top.empty()));
    if (!observables.undecided.empty()) column->add(draw.undecided(observables.undecided, !top.empty()));
    return column;
}

void DocumentEditorView::spareMovedViews() {
    _spareViews.clear();
    // Texts move only with the document.
    if (_sparedGeneration == _state->generation()) return;
    _sparedGeneration = _state->generation();
    for (auto at = _views.begin(); at != _views.end();) {
        const detail::ViewField& view = *at->second;
        const auto field = _fieldIndex.find(at->first);
        const bool moved = field != _fieldIndex.end() && field->second->generation == _state->generation() &&
                           view.drawn && view.shownSpans && !view.spansShow(field->second->model.text);
        if (!moved) {
            ++at;
            continue;
        }
        // Its runs are compared again by whichever field takes it.
        at->second->runsGeneration.reset();
        _spareViews.emplace(view.spansText(), std::pair{at->first, std::move(at->second)});
        at = _views.erase(at);
    }
}

bool DocumentEditorView::standsAsDrawn(const detail::KeptBlock& kept, std::int64_t generation) const {
    if (!heldAsDrawn(kept)) return false;
    for (const detail::KeptBlock::Field& f : kept.fields) {
        const EditorField& field = *f.field;
        const detail::ViewField& view = *f.view;
        if (field.generation != generation || view.box != f.box || !view.drawn || view.formatKey != kept.formatKey ||
            f.background || !f.under.empty() ||
            (view.runsGeneration != generation && view.runsGeneration != _frameGeneration)) {
            return false;
        }
        const std::u16string& text = field.controller.value().text;
        const bool spans = text == field.model.text;
        if (view.shownSpans != spans || !view.spansShow(field.model.text) || (!spans && view.shownText != text)) return false;
    }
    return true;
}

void DocumentEditorView::drawKept(BlockDraw& draw, detail::KeptBlock& record) {
    record.build = static_cast<std::uint32_t>(++_blockBuilds);
    const std::size_t labels = _labels.size();
    const std::size_t recognizers = _linkRecognizers.size();
    _building = &record;
    record.heldEmpty = 0;
    BoxPtr box = draw.block(detail::entryOf(record.node));
    _building = nullptr;
    // A block drawing nothing stands as nothing, as in the whole build.
    if (!box) box = std::make_unique<SpacerBox>(0);
    for (std::size_t l = labels; l < _labels.size(); ++l) record.labels.push_back(std::move(_labels[l]));
    _labels.resize(labels);
    record.recognizers.assign(_linkRecognizers.begin() + static_cast<std::ptrdiff_t>(recognizers), _linkRecognizers.end());
    _linkRecognizers.resize(recognizers);
    record.box = std::move(box);
    // A kept block stands outside the column's parents: it asks for its own paints.
    record.box->setRepaintHandler([this] {
        if (_body) _body->update();
    });
}

bool DocumentEditorView::buildChanged() {
    // Everything the whole build reads besides the blocks must be as the last frame had it: the
    // look, the format table, no refusal, notice or cell selection now or at the last frame, the same fields.
    if (_order.empty() || _dropKept || !_look || !_format || !_formatKeys || !_root) return false;
    if (_frameMarked || _state->resolveError() || _state->refusal() || _state->notice() || _state->cells()) return false;
    // Far blocks stand as their height at the width they were laid out at.
    if (_farBlocks && _farWidth != farWidth()) return false;
    const Observables& observables = _state->observables();
    if (!observables.notes.empty() || !observables.undecided.empty()) return false;
    if (!observables.formatTable.identity() || observables.formatTable.identity() != _formatTable.identity()) return false;
    std::uint64_t serial = 0;
    for (const auto& field : _state->fields()) serial = std::max(serial, field->serial);
    if (std::pair{_state->fields().size(), serial} != _indexed || _fieldIndex.size() != _indexed.first) return false;
    const std::vector<Value>* top = detail::plainItems(observables.contentTree);
    if (!top || top->size() != _order.size() || _blockAddresses.size() != top->size()) return false;
    // The blocks the document changed in: none for the same tree, else the ones resolved alone
    // in place of as many (blocks come or gone move the rest: a whole build).
    const std::int64_t generation = _state->generation();
    std::size_t from = 0;
    std::size_t to = 0;
    if (observables.contentTree.identity() == _contentTree.identity()) {
        if (generation != _frameGeneration) return false;
    } else {
        const detail::ResolvedAlone* alone = _state->resolvedAlone();
        if (!alone || generation != _frameGeneration + 1 || !alone->from.identity() ||
            alone->contentTree.identity() != observables.contentTree.identity() ||
            alone->from.identity() != _contentTree.identity() || alone->blocks.size() != alone->replaced ||
            alone->index + alone->replaced > top->size()) {
            return false;
        }
        from = alone->index;
        to = from + alone->replaced;
        for (std::size_t i = from; i < to; ++i) {
            if (detail::addressOf((*top)[i]) != _blockAddresses[i]) return false;
        }
    }
    // A block outside them is kept as it stands when every field of it shows what it showed.
    const auto stands = [&](const detail::KeptBlock& kept) { return standsAsDrawn(kept, generation); };
    // Looked at: the changed blocks, the blocks of fields whose values were set, and those of the
    // field focused now and at the last frame (what they paint of the caret follows the focus).
    // The rest is as the last frame left it: its fields' values were not set, its blocks not changed.
    std::vector<std::size_t> looked;
    for (std::size_t i = from; i < to; ++i) looked.push_back(i);
    const auto lookAt = [&](std::uint64_t serial) {
        if (const auto at = _blockOfField.find(serial); at != _blockOfField.end()) looked.push_back(at->second);
    };
    for (const std::uint64_t serial : *_touched) lookAt(serial);
    if (_focusedMarked) lookAt(*_focusedMarked);
    if (const EditorField* focused = _state->_focused()) lookAt(focused->serial);
    // Far blocks that hold the caret or the selection's ends, or that the view came near, are drawn.
    if (_farBlocks) {
        const detail::NearBand near = nearBand();
        for (const std::size_t i : near.held) {
            if (i < _order.size() && _order[i]->far) looked.push_back(i);
        }
        if (_bandStale || near.held != _heldSeen) {
            _bandStale = true;
            for (std::size_t i = 0; i < _order.size(); ++i) {
                const detail::KeptBlock& kept = *_order[i];
                if (kept.far && near.wants(kept.top(), kept.top() + kept.height(), i)) looked.push_back(i);
            }
        }
    }
    // And the block of a pending caret, which may name a field drawn for the caret alone.
    const std::optional<std::size_t> pendingTop = pendingCaretTop();
    if (pendingTop && *pendingTop < _order.size()) looked.push_back(*pendingTop);
    std::sort(looked.begin(), looked.end());
    looked.erase(std::unique(looked.begin(), looked.end()), looked.end());
    std::vector<std::size_t> again;
    std::vector<std::size_t> marked;
    for (const std::size_t i : looked) {
        const detail::KeptBlock& kept = *_order[i];
        const bool same = (i < from || i >= to) && (*top)[i].identity() && (*top)[i].identity() == kept.node.identity();
        if (same && !kept.far && stands(kept) && !missesPendingCaret(kept, i)) {
            marked.push_back(i);
            continue;
        }
        // Found again under its address by the whole build.
        if (!_blockAddresses.named(i) || _kept->find(*_blockAddresses[i]) != &kept) return false;
        again.push_back(i);
    }
    // From here on the frame is built.
    const ResolvedLook& look = *_look;
    const Format& format = *_format;
    _same->forget();
    _moved = nullptr;
    _underFields.clear();
    if (_state->runs() != _runsSeen) {
        _runsSeen = _state->runs();
        _selectionKey.reset();
    }
    if (_contentTree.identity() != observables.contentTree.identity()) {
        _released->values.push_back(std::move(_contentTree));
        _contentTree = observables.contentTree;
    }
    _frameGeneration = generation;
    _touched->clear();
    _focusedMarked.reset();
    for (const std::size_t i : marked) {
        for (const detail::KeptBlock::Field& f : _order[i]->fields) {
            f.view->runsGeneration = generation;
            markField(look, *f.field, *f.view);
        }
    }
    // Laid out again (each kept block as it stands), as a body built anew is.
    _root->markNeedsLayout();
    if (again.empty()) {
        afterFrame([this] { afterBuild(); });
        buildChrome(look);
        layOutBody();
        return true;
    }
    // The blocks looked at again: their fields are built anew, views whose text moved are spare.
    std::vector<std::string> unbuilt;
    _spareViews.clear();
    const bool spare = _sparedGeneration != generation;
    _sparedGeneration = generation;
    for (const std::size_t i : again) {
        for (const detail::KeptBlock::Field& f : _order[i]->fields) {
            f.view->box = nullptr;
            unbuilt.push_back(f.field->id);
            _built.erase(f.field->id);
            const auto at = _views.find(f.field->id);
            if (!spare || at == _views.end()) continue;
            const detail::ViewField& view = *at->second;
            const EditorField& field = *f.field;
            if (field.generation != generation || !view.drawn || !view.shownSpans || view.spansShow(field.model.text)) continue;
            at->second->runsGeneration.reset();
            _spareViews.emplace(view.spansText(), std::pair{at->first, std::move(at->second)});
            _views.erase(at);
        }
    }
    BlockDraw draw(drawSetup(look, format));
    auto& column = static_cast<detail::BlockStack&>(*_root);
    for (const std::size_t i : again) {
        const Value& node = (*top)[i];
        const std::string at = *_blockAddresses[i];
        detail::KeptBlock& record = *_kept->find(at);
        _buildingFormat = _formatKeys->of(at);
        if (record.formatKey == _buildingFormat && record.hashed && !record.far) {
            const bool sameNode = node.identity() && record.node.identity() == node.identity();
            const std::uint64_t nodeHash = sameNode ? record.nodeHash : detail::hashOf(node);
            if (record.nodeHash == nodeHash && !missesPendingCaret(record, i) && keepBlock(look, record)) {
                if (!sameNode) {
                    _released->values.push_back(std::move(record.node));
                    record.node = node;
                }
                continue;
            }
        }
        auto made = std::make_unique<detail::KeptBlock>();
        made->node = node;
        made->nodeHash = detail::hashOf(node);
        made->formatKey = _buildingFormat;
        made->spaceBefore = record.spaceBefore;
        made->spaceAfter = record.spaceAfter;
        drawKept(draw, *made);
        if (record.far) {
            column.replace(record.span, *made->box);
        } else {
            column.replace(*record.box, *made->box);
        }
        _released->values.push_back(std::move(record.node));
        for (const detail::KeptBlock::Field& f : record.fields) _blockOfField.erase(f.field->serial);
        for (const detail::KeptBlock::Field& f : made->fields) _blockOfField[f.field->serial] = i;
        _order[i] = made.get();
        _kept->put(at, std::move(made));
    }
    _buildingFormat = _formatKeys->whole;
    settleSpareViews();
    _unbuilt = std::move(unbuilt);
    afterFrame([this] { afterBuild(); });
    buildChrome(look);
    layOutBody();
    return true;
}

bool DocumentEditorView::buildMoved() {
    // As for a frame of changed blocks, everything the whole build reads besides the blocks must
    // be as the last frame had it; the tree was made from the last one with blocks come or gone
    // in one place and the rest moved over.
    if (_order.empty() || _dropKept || !_look || !_format || !_formatKeys || !_root) return false;
    if (_frameMarked || _state->resolveError() || _state->refusal() || _state->notice() || _state->cells()) return false;
    const Observables& observables = _state->observables();
    if (!observables.notes.empty() || !observables.undecided.empty()) return false;
    if (_farBlocks && _farWidth != farWidth()) return false;
    std::uint64_t serial = 0;
    for (const auto& field : _state->fields()) serial = std::max(serial, field->serial);
    if (std::pair{_state->fields().size(), serial} != _indexed || _fieldIndex.size() != _indexed.first) return false;
    const std::int64_t generation = _state->generation();
    const detail::ResolvedAlone* alone = _state->resolvedAlone();
    const std::vector<Value>* top = detail::plainItems(observables.contentTree);
    if (!top || !alone || generation != _frameGeneration + 1 || !alone->from.identity() ||
        alone->contentTree.identity() != observables.contentTree.identity() ||
        alone->from.identity() != _contentTree.identity() || alone->blocks.size() == alone->replaced) {
        return false;
    }
    const std::vector<Value>* last = detail::plainItems(alone->from);
    const std::size_t index = alone->index;
    const std::size_t replaced = alone->replaced;
    const std::size_t made = alone->blocks.size();
    if (!last || last->size() != _order.size() || _blockAddresses.size() != _order.size() ||
        index + replaced > last->size() || top->size() + replaced != last->size() + made) {
        return false;
    }
    // New blocks stand at [index, after); the old place of any other.
    const std::size_t after = index + made;
    const auto oldOf = [&](std::size_t i) { return i < index ? i : i - made + replaced; };
    // The blocks around the new ones are those the last frame drew from the last tree, under
    // their addresses; the ones before them are the same values.
    for (std::size_t i = 0; i < top->size(); ++i) {
        if (i >= index && i < after) continue;
        const std::size_t old = oldOf(i);
        const Value& was = (*last)[old];
        if (!was.identity() || _order[old]->node.identity() != was.identity() || !_blockAddresses.named(old)) return false;
        if (i < index && (*top)[i].identity() != was.identity()) return false;
    }
    // The records from the new blocks' place on, under their addresses.
    std::string buffer;
    for (std::size_t old = index; old < last->size(); ++old) {
        if (_kept->find(_blockAddresses.where(old, buffer)) != _order[old]) return false;
    }
    // Blocks before the new ones that the last frame's focus or a set value names must show what they showed.
    std::vector<std::size_t> looked;
    const auto lookAt = [&](std::uint64_t serial) {
        if (const auto at = _blockOfField.find(serial); at != _blockOfField.end() && at->second < index) looked.push_back(at->second);
    };
    for (const std::uint64_t serial : *_touched) lookAt(serial);
    if (_focusedMarked) lookAt(*_focusedMarked);
    if (const EditorField* focused = _state->_focused()) lookAt(focused->serial);
    std::sort(looked.begin(), looked.end());
    looked.erase(std::unique(looked.begin(), looked.end()), looked.end());
    for (const std::size_t i : looked) {
        if (!standsAsDrawn(*_order[i], generation)) return false;
    }
    // The format is read as the whole build reads it (a whole build after this reads nothing
    // again); where the table is the last one's with the rows after the new blocks moved, the
    // keys of the moved blocks are the ones they had.
    const ResolvedLook& look = *_look;
    const detail::BlockAddresses lastAddresses = _blockAddresses;
    if (alone->formatTable.identity() && alone->formatTable.identity() == observables.formatTable.identity() &&
        alone->fromTable.identity() && alone->fromTable.identity() == _formatTable.identity()) {
        _same->forget();
        auto read = std::make_unique<Format>(observables.formatTable, look, std::move(*_format));
        _released->formats.push_back(std::move(_format));
        _format = std::move(read);
        // Its rows are others: the hash is made when a table comes that might hold the same.
        _tableHash.reset();
        detail::BlockAddresses addresses = lastAddresses.first(index);
        addresses.reserve(top->size());
        // A moved entry was given its new place's address where it had its old place's.
        for (std::size_t i = index; i < top->size(); ++i) {
            if (i >= after && lastAddresses.byPlace(oldOf(i))) {
                addresses.pushByPlace();
            } else {
                addresses.push_back(detail::addressOf((*top)[i]));
            }
        }
        _formatKeys = std::make_unique<detail::FormatKeys>(detail::formatKeysMoved(
            *_formatKeys, observables.formatTable, *_format, lastAddresses, addresses, index, replaced, made,
            std::pair{alone->rowsFrom, alone->rowsTo}));
        _blockAddresses = std::move(addresses);
        _released->values.push_back(std::move(_formatTable));
        _formatTable = observables.formatTable;
    } else {
        readFormat(look);
    }
    if (_blockAddresses.size() != top->size()) return false;
    // Addresses are by place: the blocks before the new ones keep theirs, every other takes the
    // address the last frame's block at its place had (so each is met once), and a block past
    // the last frame's end has one the last frame did not have.
    for (std::size_t i = 0; i < top->size(); ++i) {
        if (!_blockAddresses.named(i)) return false;
        if (i < last->size() ? !_blockAddresses.sameAt(i, lastAddresses, i) : _kept->contains(_blockAddresses.where(i, buffer))) {
            return false;
        }
        if ((i < index || i >= after) && _order[oldOf(i)]->formatKey != _formatKeys->of(_blockAddresses.where(i, buffer))) {
            return false;
        }
    }
    // Each field of a moved block is the block's own; the field of its new place shows the same
    // text from the same runs, and takes the view.
    struct Carried {
        detail::KeptBlock::Field* field;
        EditorField* to;
        decltype(_views)::iterator view;
    };
    std::vector<Carried> carried;
    for (std::size_t i = after; i < top->size(); ++i) {
        detail::KeptBlock& record = *_order[oldOf(i)];
        if (record.fields.empty()) continue;
        const Path was = pathOfAddress(lastAddresses.at(oldOf(i), buffer));
        const Path now = pathOfAddress(_blockAddresses.at(i, buffer));
        for (detail::KeptBlock::Field& f : record.fields) {
            const detail::ViewField& view = *f.view;
            const auto slot = _views.find(f.field->id);
            if (!samePath(f.field->model.path, was) || slot == _views.end() || slot->second.get() != f.view || !view.drawn ||
                !view.shownSpans || view.box != f.box || view.formatKey != record.formatKey || f.background || !f.under.empty()) {
                return false;
            }
            EditorField& to = _state->field(now, f.field->model.key);
            if (to.generation != generation) {
                to.model = FieldModel::of(_state->document(), now, to.model.key);
                to.generation = generation;
            }
            if (to.controller.value().text != to.model.text || !view.spansShow(to.model.text) ||
                view.shownRuns.size() != to.model.runs.size()) {
                return false;
            }
            for (std::size_t k = 0; k < view.shownRuns.size(); ++k) {
                if (!(*_same)(view.shownRuns[k], to.model.runs[k])) return false;
            }
            carried.push_back({&f, &to, slot});
        }
    }

    // From here on the frame is built.
    const Format& format = *_format;
    _moved = nullptr;
    _underFields.clear();
    if (_state->runs() != _runsSeen) {
        _runsSeen = _state->runs();
        _selectionKey.reset();
    }
    _released->values.push_back(std::move(_contentTree));
    _contentTree = observables.contentTree;
    _frameGeneration = generation;
    _touched->clear();
    _focusedMarked.reset();
    for (const std::size_t i : looked) {
        for (const detail::KeptBlock::Field& f : _order[i]->fields) {
            f.view->runsGeneration = generation;
            markField(look, *f.field, *f.view);
        }
    }
    // The fields of the blocks from the new ones on were built under their old ids.
    std::vector<std::string> unbuilt;
    for (std::size_t old = index; old < last->size(); ++old) {
        for (const detail::KeptBlock::Field& f : _order[old]->fields) {
            if (auto entry = _built.extract(f.field->id)) _builtSpare.push_back(std::move(entry));
            unbuilt.push_back(f.field->id);
        }
    }
    // The moved views go over to their fields' new ids; a view standing there (a replaced block's) is let go.
    std::vector<decltype(_views)::node_type> views;
    views.reserve(carried.size());
    for (const Carried& c : carried) views.push_back(_views.extract(c.view));
    for (std::size_t k = 0; k < carried.size(); ++k) {
        views[k].key() = carried[k].to->id;
        views[k].mapped()->runsGeneration = generation;
        auto placed = _views.insert(std::move(views[k]));
        if (!placed.inserted) {
            _released->views.push_back(std::move(placed.position->second));
            placed.position->second = std::move(placed.node.mapped());
        }
    }
    // Each field of the new place is built with the view it now has (as `fieldAt` would find them).
    for (Carried& c : carried) {
        EditorField& field = *c.to;
        _fieldIndex[field.id] = &field;
        markBuilt(field.id);
        c.field->field = &field;
        markField(look, field, *c.field->view);
    }
    // Blocks after the new ones moved under the view.
    if (_farBlocks) _bandStale = true;
    // The records of the moved blocks go under the addresses of their new places; the replaced
    // ones go, and so do the addresses past the new end.
    std::vector<std::unique_ptr<detail::KeptBlock>> gone;
    std::vector<std::unique_ptr<detail::KeptBlock>> records(last->size() - index);
    for (std::size_t old = index; old < last->size(); ++old) records[old - index] = _kept->take(lastAddresses.where(old, buffer));
    for (std::size_t old = index; old < index + replaced; ++old) gone.push_back(std::move(records[old - index]));
    for (std::size_t old = index + replaced; old < last->size(); ++old) {
        const std::size_t i = old - replaced + made;
        detail::KeptBlock& record = *records[old - index];
        _released->values.push_back(std::move(record.node));
        record.node = (*top)[i];
        // The hash is its old place's, made again when next compared.
        record.hashed = false;
        _kept->put(_blockAddresses.where(i, buffer), std::move(records[old - index]));
    }
    std::vector<detail::KeptBlock*> order(top->size(), nullptr);
    for (std::size_t i = 0; i < top->size(); ++i) {
        if (i < index || i >= after) order[i] = _order[oldOf(i)];
    }
    // The new blocks are drawn.
    BlockDraw draw(drawSetup(look, format));
    for (std::size_t i = index; i < after; ++i) {
        const Value& node = (*top)[i];
        const std::optional<std::string> path = _blockAddresses[i];
        auto record = std::make_unique<detail::KeptBlock>();
        _buildingFormat = _formatKeys->of(*path);
        record->node = node;
        record->nodeHash = detail::hashOf(node);
        record->formatKey = _buildingFormat;
        record->spaceBefore = format.lengthAt(path, "space-before");
        record->spaceAfter = format.lengthAt(path, "space-after");
        drawKept(draw, *record);
        order[i] = record.get();
        _kept->put(*path, std::move(record));
    }
    _buildingFormat = _formatKeys->whole;
    // The column again, with the gaps between the blocks as the whole build has them.
    auto column = std::make_unique<detail::BlockStack>();
    column->reserve(order.size());
    const double base = look.theme().gap;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) column->addGap(std::max({base * look.em(), order[i - 1]->spaceAfter, order[i]->spaceBefore}));
        column->lend(*order[i]);
    }
    std::unique_ptr<Box> previous = std::move(_root);
    _root = std::move(column);
    _root->setRepaintHandler([this] {
        if (_body) _body->update();
    });
    previous.reset();
    for (auto& record : gone) _released->values.push_back(std::move(record->node));
    gone.clear();
    _order = std::move(order);
    _blockOfField.clear();
    for (std::size_t i = 0; i < _order.size(); ++i) {
        for (const detail::KeptBlock::Field& f : _order[i]->fields) _blockOfField[f.field->serial] = i;
    }
    settleSpareViews();
    _unbuilt = std::move(unbuilt);
    afterFrame([this] { afterBuild(); });
    buildChrome(look);
    layOutBody();
    return true;
}

void DocumentEditorView::readFormat(const ResolvedLook& look) {
    // The format and its keys by block are read again when the format table's rows or the blocks
    // are others. A table made anew with the same rows keeps the format read from the last one.
    const Observables& observables = _state->observables();
    _same->forget();
    const bool sameTable = observables.formatTable.identity() && observables.formatTable.identity() == _formatTable.identity();
    // Rows share most of their entries: a few lists of their own per row.
    const auto* rows = detail::plainItems(observables.formatTable, "map");
    const std::size_t lists = 8 * (rows ? rows->size() : 1024);
    const std::optional<std::uint64_t> tableHash =
        sameTable ? _tableHash : std::optional(detail::SharedHash(lists)(observables.formatTable));
    const bool sameRows = _format && (sameTable || (_tableHash && tableHash == _tableHash));
    _tableHash = tableHash;
    if (!sameRows) {
        // Read from the last format where it is one: the rows the two tables share are not read again.
        auto format = _format ? std::make_unique<Format>(observables.formatTable, look, std::move(*_format))
                              : std::make_unique<Format>(observables.formatTable, look);
        if (_format) _released->formats.push_back(std::move(_format));
        _format = std::move(format);
    }
    if (!sameRows || observables.contentTree.identity() != _contentTree.identity() || !_formatKeys) {
        detail::BlockAddresses addresses;
        const std::vector<Value> copied = detail::plainItems(observables.contentTree) ? std::vector<Value>{}
                                                                                : tree::items(observables.contentTree);
        const std::vector<Value>& top = detail::plainItems(observables.contentTree) ? *detail::plainItems(observables.contentTree) : copied;
        addresses.reserve(top.size());
        // A block that is the last tree's at the same place has the address read from it then.
        const std::vector<Value>* last = detail::plainItems(_contentTree);
        if (last && last->size() != _blockAddresses.size()) last = nullptr;
        for (std::size_t i = 0; i < top.size(); ++i) {
            const Value& block = top[i];
            const bool same = last && i < last->size() && block.identity() && block.identity() == (*last)[i].identity();
            addresses.push_back(same ? _blockAddresses[i] : detail::addressOf(block));
        }
        if (!sameRows || addresses != _blockAddresses || !_formatKeys) {
            std::vector<std::string> blocks;
            blocks.reserve(addresses.size());
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                if (auto at = addresses[i]) blocks.push_back(std::move(*at));
            }
            _formatKeys = std::make_unique<detail::FormatKeys>(detail::formatKeysOf(observables.formatTable, *_format, blocks));
        }
        _blockAddresses = std::move(addresses);
    }
    if (_formatTable.identity() != observables.formatTable.identity()) {
        _released->values.push_back(std::move(_formatTable));
        _formatTable = observables.formatTable;
    }
}

void DocumentEditorView::build() {
    // What the last frame let go of, when no idle turn came since its paint.
    _released->clear();
    for (const TapTarget& r : _linkRecognizers) r->dispose();
    _linkRecognizers.clear();
    _unbuilt.reset();
    if (buildChanged()) {
        ++_changedBuilds;
        return;
    }
    if (buildMoved()) {
        ++_changedBuilds;
        ++_movedBuilds;
        return;
    }
    _frameGeneration = _state->generation();
    _frameMarked = _state->refusal() || _state->notice() || _state->cells();
    _touched->clear();
    _focusedMarked.reset();
    while (!_built.empty()) _builtSpare.push_back(_built.extract(_built.begin()));
    _underFields.clear();
    for (auto& [id, view] : _views) view->box = nullptr;
    // The index is made again only when the state's fields are others: a field made since
    // raises the highest serial, a field gone lowers the count.
    std::uint64_t serial = 0;
    for (const auto& field : _state->fields()) serial = std::max(serial, field->serial);
    const std::pair fields{_state->fields().size(), serial};
    if (fields != _indexed || _fieldIndex.size() != fields.first) {
        _fieldIndex.clear();
        for (const auto& field : _state->fields()) _fieldIndex[field->id] = field.get();
    }
    spareMovedViews();
    if (_state->runs() != _runsSeen) {
        _runsSeen = _state->runs();
        _selectionKey.reset();
    }
    if (!_look) _look = std::make_unique<ResolvedLook>(_options.scheme, _options.base);
    const ResolvedLook& look = *_look;
    readFormat(look);
    const Observables& observables = _state->observables();
    _moved = nullptr;
    if (_contentTree.identity() != observables.contentTree.identity()) {
        const detail::ResolvedAlone* alone = _state->resolvedAlone();
        _moved = alone && alone->contentTree.identity() == observables.contentTree.identity() &&
                         alone->from.identity() && alone->from.identity() == _contentTree.identity() &&
                         alone->blocks.size() != alone->replaced
                     ? alone
                     : nullptr;
        _released->values.push_back(std::move(_contentTree));
        _contentTree = observables.contentTree;
    }
    const Format& format = *_format;
    std::vector<std::unique_ptr<FieldText>> oldLabels;
    oldLabels.swap(_labels);
    std::unique_ptr<Box> previous = std::move(_root);
    _root = buildBody(look, format);
    // A picture that arrives after the build repaints the body; its size was known when built.
    _root->setRepaintHandler([this] {
        if (_body) _body->update();
    });
    previous.reset();
    settleSpareViews();
    afterFrame([this] { afterBuild(); });
    buildChrome(look);
    layOutBody();
}

void DocumentEditorView::layOutBody() {
    // A body with blocks standing far is long: laid out at the width its scroll bar leaves.
    double width = bodyLayoutWidth();
    Size size = _root->layout(BoxConstraints::tightWidth(width));
    if (letFarBlocksGo(farWidth())) size = _root->layout(BoxConstraints::tightWidth(width));
    // A body that needs the scroll bar only at the width the bar leaves (it shrank to just past
    // the view's height) is laid out without it where it fits so, as a view opened afresh on it is.
    const bool shrank = size.height < _bodyLaidOutHeight;
    if (const auto wider = shrank ? widthWithoutBar(width, size.height) : std::nullopt) {
        const Size there = _root->layout(BoxConstraints::tightWidth(*wider));
        if (there.height <= _bodyScroll->viewport()->height()) {
            width = *wider;
            size = there;
        } else {
            size = _root->layout(BoxConstraints::tightWidth(width));
        }
    }
    _bodyLaidOutAt = width;
    _bodyLaidOutHeight = size.height;
    if (_placeholder) {
        const auto rect = fieldRect(_placeholder->second);
        _placeholder->first = rect ? rect->topLeft() : QPointF();
    }
    _placeholderShown = _placeholder.has_value();
    _body->setMinimumHeight(static_cast<int>(std::ceil(size.height)));
}

void DocumentEditorView::afterBuild() {
    _buildSpan.reset();
    if (_disposed) return;
    if (_state->gap()) placeGap();
    _handleView->placeHandles();
    // Fields this frame did not build go.
    std::vector<std::string> gone;
    if (_unbuilt) {
        // Only the fields of the blocks built again can have gone.
        for (const std::string& id : *_unbuilt) {
            if (!_built.count(id) && _state->fieldById(id)) gone.push_back(id);
        }
        _unbuilt.reset();
    } else {
        for (const auto& field : _state->fields()) {
            if (!_built.count(field->id)) gone.push_back(field->id);
        }
    }
    // And those of the blocks that went far.
    for (const std::string& id : _wentFar) {
        if (!_built.count(id) && _state->fieldById(id)) gone.push_back(id);
    }
    _wentFar.clear();
    for (const std::string& id : gone) {
        if (_current == id) _current.clear();
        _fieldIndex.erase(id);
    }
    _state->disposeFields(gone);
    for (const std::string& id : gone) _views.erase(id);
    _indexed = {_state->fields().size(), 0};
    for (const auto& field : _state->fields()) _indexed.second = std::max(_indexed.second, field->serial);
    if (const auto pending = _state->takePendingCaret()) {
        EditorField* field = _state->fieldById(pending->field);
        if (!field || !_built.count(pending->field)) return;
        _state->setSelectionSyncing(*field, pending->base, pending->extent);
        _current = field->id;
        if (fieldHasFocus(*field)) {
            selectionChanged(*field);
        } else {
            focusField(*field);
        }
        scheduleFrame();
        return;
    }
    EditorField* current = _state->fieldById(_current);
    if (!_selectionKey && current && fieldHasFocus(*current)) selectionChanged(*current);
    else if (_offersAwaitBlock && current && !current->model.missing && fieldHasFocus(*current)) scheduleOffers();
    revealCaret();
}

void DocumentEditorView::settleSpareViews() {
    // Views no field took go back under their ids (a field gone takes its view with it after
    // the frame), or, where another view now stands, are released once the frame is painted.
    for (auto& [text, spare] : _spareViews) {
        auto& slot = _views[spare.first];
        if (!slot) {
            slot = std::move(spare.second);
        } else {
            _released->views.push_back(std::move(spare.second));
        }
    }
    _spareViews.clear();
    _indexed = {_state->fields().size(), 0};
    for (const auto& field : _state->fields()) _indexed.second = std::max(_indexed.second, field->serial);
}

}  // namespace present
