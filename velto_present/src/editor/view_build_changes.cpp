// The build of the editor body after an edit: the blocks that changed are built again and the
// blocks that moved keep what they drew.

#include "velto_present/editor/editor_view.hpp"

#include <algorithm>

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
    // A far block comes near only where no guessed one stands above it (a whole build lays those
    // out), unless guesses may stand above.
    if (_estimated && !_guessAbove) {
        std::size_t last = 0;
        for (const std::size_t i : again)
            if (_order[i]->far) last = std::max(last, i + 1);
        for (std::size_t i = 0; i + 1 < last; ++i) {
            if (_order[i]->estimated && !std::binary_search(again.begin(), again.end(), i)) return false;
        }
    }
    // From here on the frame is built. Where the blocks drawn or marked again stood, for the area
    // the frame paints again.
    std::vector<std::size_t> drawn = marked;
    drawn.insert(drawn.end(), again.begin(), again.end());
    std::vector<std::pair<double, double>> stood;
    stood.reserve(drawn.size() + 1);
    for (const std::size_t i : drawn) {
        const detail::KeptBlock& kept = *_order[i];
        stood.emplace_back(kept.box && !kept.far ? kept.box->offset().y : -1, kept.box && !kept.far ? kept.box->size().height : -1);
    }
    stood.emplace_back(_bodyLaidOutHeight, _bodyLaidOutAt);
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
        _changedArea = changedArea(drawn, stood);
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
            _spareViews.emplace(view.spansKey(), std::pair{at->first, std::move(at->second)});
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
        // The block's hash, taken once: the block drawn anew keeps it.
        std::optional<std::uint64_t> hashed;
        if (record.formatKey == _buildingFormat && record.hashed && !record.far) {
            const bool sameNode = node.identity() && record.node.identity() == node.identity();
            hashed = sameNode ? record.nodeHash : detail::hashOf(node);
            if (record.nodeHash == *hashed && !missesPendingCaret(record, i) && keepBlock(look, record)) {
                if (!sameNode) {
                    _released->values.push_back(std::move(record.node));
                    record.node = node;
                }
                continue;
            }
        }
        auto made = std::make_unique<detail::KeptBlock>();
        made->node = node;
        made->nodeHash = hashed ? *hashed : detail::hashOf(node);
        made->formatKey = _buildingFormat;
        made->spaceBefore = record.spaceBefore;
        made->spaceAfter = record.spaceAfter;
        drawKept(draw, *made);
        if (record.estimated) {
            noteGuessLaidOut(i, record);
            --_estimated;
        }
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
    _changedArea = changedArea(drawn, stood);
    return true;
}

std::optional<QRectF> DocumentEditorView::editedRows(const detail::KeptBlock& kept) const {
    // A block of one field whose text was edited where it changed, no other line moved: the
    // lines laid out again and the caret before and after, across the body's width.
    if (kept.fields.size() != 1) return std::nullopt;
    const detail::KeptBlock::Field& f = kept.fields[0];
    if (!f.view || !f.view->editedInPlace || !f.box || f.view->box != f.box) return std::nullopt;
    const std::optional<std::pair<double, double>> rows = f.view->text.changedRows();
    if (!rows) return std::nullopt;
    const Offset at = originOf(*f.box);
    const double width = std::max(_bodyLaidOutAt, static_cast<double>(_body->width()));
    QRectF area(0, at.y + rows->first, width, rows->second - rows->first);
    const QPointF origin(at.x, at.y);
    if (f.view->caretBefore) area |= f.view->caretBefore->translated(origin);
    if (f.view->marks.caret) area |= f.view->text.caretRect(*f.view->marks.caret).translated(origin);
    return area;
}

std::optional<QRectF> DocumentEditorView::changedArea(const std::vector<std::size_t>& blocks,
                                                      const std::vector<std::pair<double, double>>& before) const {
    // Nothing looked at again: the frame was asked for something else.
    if (blocks.empty() || before.size() != blocks.size() + 1) return std::nullopt;
    if (before.back() != std::pair{_bodyLaidOutHeight, _bodyLaidOutAt}) return std::nullopt;
    QRectF area;
    const double width = std::max(_bodyLaidOutAt, static_cast<double>(_body->width()));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const detail::KeptBlock& kept = *_order[blocks[k]];
        if (!kept.box || kept.far || before[k].first < 0) return std::nullopt;
        // A block that moved or took another height moves what follows it: all is painted.
        if (kept.box->offset().y != before[k].first || kept.box->size().height != before[k].second) return std::nullopt;
        const double reach = detail::BlockStack::kPaintReach;
        if (const std::optional<QRectF> rows = editedRows(kept)) {
            area |= rows->adjusted(-reach, -reach, reach, reach);
            continue;
        }
        area |= QRectF(-reach, before[k].first - reach, width + 2 * reach, before[k].second + 2 * reach);
    }
    return area;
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
    _root->setRepaintHandler([this] { repaintBody(); });
    previous.reset();
    for (auto& record : gone) {
        if (record->estimated) --_estimated;
        _released->values.push_back(std::move(record->node));
    }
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

}  // namespace present
