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
namespace detail {
namespace {

constexpr std::size_t kKeyEnds = 16;

std::size_t keyOf(std::size_t length, std::u16string_view head, std::u16string_view tail) {
    const auto mixed = [](std::size_t key, std::size_t more) { return key ^ (more + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2)); };
    return mixed(mixed(std::hash<std::u16string_view>{}(head), std::hash<std::u16string_view>{}(tail)), length);
}

}  // namespace

std::size_t spareKeyOf(std::u16string_view text) {
    const std::size_t n = std::min(kKeyEnds, text.size());
    return keyOf(text.size(), text.substr(0, n), text.substr(text.size() - n));
}

std::size_t ViewField::spansKey() const {
    std::size_t length = 0;
    std::u16string head;
    std::u16string tail;
    if (spans) {
        for (const FieldSpan& span : *spans) {
            const std::u16string_view text = span.text;
            length += text.size();
            if (head.size() < kKeyEnds) head.append(text.substr(0, kKeyEnds - head.size()));
        }
        for (auto at = spans->rbegin(); at != spans->rend() && tail.size() < kKeyEnds; ++at) {
            const std::u16string_view text = at->text;
            const std::size_t take = std::min(kKeyEnds - tail.size(), text.size());
            tail.insert(0, text.substr(text.size() - take));
        }
    }
    return keyOf(length, head, tail);
}

}  // namespace detail

decltype(DocumentEditorView::_spareViews)::iterator DocumentEditorView::ownSpare(const std::string& id) {
    // Few views are spare after a key; after a split or a join many are, and each is looked for by its text.
    constexpr std::size_t kLookedThrough = 8;
    if (_spareViews.size() > kLookedThrough) return _spareViews.end();
    for (auto at = _spareViews.begin(); at != _spareViews.end(); ++at) {
        if (at->second.first == id) return at;
    }
    return _spareViews.end();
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
        _spareViews.emplace(view.spansKey(), std::pair{at->first, std::move(at->second)});
        at = _views.erase(at);
    }
}

void DocumentEditorView::build() {
    // What the last frame let go of, when no idle turn came since its paint.
    _released->clear();
    for (const TapTarget& r : _linkRecognizers) r->dispose();
    _linkRecognizers.clear();
    _unbuilt.reset();
    _changedArea.reset();
    if (buildChanged()) {
        ++_changedBuilds;
        if (_changedArea) {
            _bodyArea |= *_changedArea;
        } else {
            _bodyWhole = true;
        }
        return;
    }
    _bodyWhole = true;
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
    _root->setRepaintHandler([this] { repaintBody(); });
    previous.reset();
    settleSpareViews();
    afterFrame([this] { afterBuild(); });
    buildChrome(look);
    layOutBody(true);
}

void DocumentEditorView::repaintBody() {
    // A frame asks for its own paint after its builds: of the area they changed, or all.
    if (_body && !_framing) _body->update();
}

double DocumentEditorView::wholeBuildWidth() const { return std::min(bodyWidth(), farWidth()); }

void DocumentEditorView::layOutBody(bool whole) {
    // A body with blocks standing far is long: laid out at the width its scroll bar leaves.
    double width = bodyLayoutWidth();
    Size size;
    bool laidOut = false;
    if (const double narrow = wholeBuildWidth(); whole && narrow < width) {
        // Whole builds lay out at the width the scroll bar leaves while it is still to come: more
        // than twice the view's height there, the body is long at the whole width too (a little
        // wider takes at most about a line off each field), so the bar comes and the body stays
        // as a layout at the whole width would leave it once the bar came; else at the whole width.
        size = _root->layout(BoxConstraints::tightWidth(narrow));
        laidOut = size.height > 2.0 * _bodyScroll->viewport()->height();
        if (laidOut) width = narrow;
    }
    if (!laidOut) size = _root->layout(BoxConstraints::tightWidth(width));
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
    holdViewOverGuesses();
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
    // A caret asked for after this frame was built (work of the same frame) in a field not made yet
    // waits for the next frame, which draws its block.
    if (const auto& asked = _state->pendingCaret(); asked && !_state->fieldById(asked->field) && !_caretWaited) {
        _caretWaited = true;
        scheduleFrame();
        return;
    }
    _caretWaited = false;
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
