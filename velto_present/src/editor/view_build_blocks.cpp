// The blocks of the editor body: each is built as boxes, or kept as it drew when it draws as it did.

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
namespace {

constexpr double kPlaceholderAlpha = 0.45;

}  // namespace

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
    _estimated = 0;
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
    const double width = wholeBuildWidth();
    const double far = farWidth();
    const detail::NearBand near = nearBand();
    // Far blocks stay far only where every block is kept by its address.
    const bool farKept = allKept && _noFarGeneration != _state->generation() && _blockAddresses.allNamed();
    // Below the band and after every held block, a block not laid out yet stands as a guess of its
    // height: every block above it is laid out, so nothing drawn moves when it is. Where guesses
    // may stand above, any block outside the band does: laying one out above the view moves the
    // scroll position with it.
    const bool guesses = farKept && !_state->refusal() && !_state->notice() && !_state->cells();
    const std::size_t pastHeld = near.held.empty() ? 0 : near.held.back() + 1;
    const auto guessed = [&](std::size_t i, double top, double height) {
        if (!guesses) return false;
        if (_guessAbove) return !near.wants(top, top + height, i);
        return i >= pastHeld && top > near.bottom && !near.wants(top, top, i);
    };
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
        // A block brought back where an earlier frame let it go of, far, stands as it stood there.
        const bool cameBack = keepable && !record && farKept && !_goneFar->empty() && (record = _goneFar->take(at)) != nullptr;
        // The block is kept while its resolved value hashes the same and what it reads of the format is the same.
        _buildingFormat = keepable ? _formatKeys->of(at) : _formatKeys->whole;
        const bool sameFormat = record && record->formatKey == _buildingFormat;
        // A block moved from where the last tree had it is the same but for its addresses.
        const bool movedHere = sameFormat && !cameBack && old != nowhere && old < movedFrom->size() && record->node.identity() &&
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
        // The block's format row, found once for both spaces (as `lengthAt` finds it for each).
        const std::optional<Value> row = sameFormat ? std::nullopt : format.row(path);
        const auto space = [&](std::string_view key) { return row ? format.length(Node::member(*row, key)) : 0.0; };
        const double spaceBefore = sameFormat ? record->spaceBefore : space("space-before");
        const double spaceAfter = sameFormat ? record->spaceAfter : space("space-after");
        if (i > 0 && previousAfter) {
            column->addGap(std::max({base * look.em(), *previousAfter, spaceBefore}));
            y += std::max({0.0, base * look.em(), *previousAfter, spaceBefore});
        }
        previousAfter = path ? std::optional(spaceAfter) : std::nullopt;
        if (cameBack) record->span.top = y;
        // A far block stands as its height while it is as it was laid out and stays far; a guessed
        // one while it still lies where a guess may stand.
        const bool stays = record && record->far &&
                           (record->estimated ? guessed(i, y, record->height())
                                              : record->farWidth == far &&
                                                    !near.wants(record->top(), record->top() + record->height(), i));
        if (farKept && stays && sameFormat && record->nodeHash == nodeHash) {
            ++_farBlocks;
            if (record->estimated) ++_estimated;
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
            if (farKept) {
                const double height = record->box->layout(BoxConstraints::tightWidth(width)).height;
                y += height;
                _laidOutHeights += height;
                ++_laidOutBlocks;
            }
            column->lend(*record->box);
            order[i] = record.get();
            _kept->put(at, std::move(record));
            continue;
        }
        if (record) {
            if (record->estimated) noteGuessLaidOut(i, *record);
            _released->values.push_back(std::move(record->node));
        }
        record.reset();
        auto made = std::make_unique<detail::KeptBlock>();
        made->node = node;
        made->nodeHash = staleHash ? detail::hashOf(node) : nodeHash;
        made->formatKey = _buildingFormat;
        made->spaceBefore = spaceBefore;
        made->spaceAfter = spaceAfter;
        if (keepable && guessed(i, y, guessedHeight()) && estimateFar(*made, far)) {
            ++_farBlocks;
            ++_estimated;
            y += made->height();
            column->lend(*made);
            order[i] = made.get();
            _kept->put(at, std::move(made));
            continue;
        }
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
        made->box->setRepaintHandler([this] { repaintBody(); });
        if (farKept) {
            // A block below the band by its top alone is laid out once, at the width it stands far at.
            const bool may = mayStandFar(*made);
            const bool below = may && y > near.bottom && !near.wants(y, y, i);
            const double height = made->box->layout(BoxConstraints::tightWidth(below ? far : width)).height;
            _laidOutHeights += height;
            ++_laidOutBlocks;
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
    // What the last frame built and this one did not goes with `kept`; of it, the blocks laid out
    // and standing far are held under their addresses for a later frame that brings them back.
    const auto release = [this](detail::KeptBlock& gone) { _released->values.push_back(std::move(gone.node)); };
    if (farKept) kept.moveTo(*_goneFar, [](const detail::KeptBlock& gone) { return gone.far && !gone.estimated; }, release);
    kept.forEach(release);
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
    record.box->setRepaintHandler([this] { repaintBody(); });
}

}  // namespace present
