// The view's focus, selections across fields and cells, and the offers asked once per frame.

#include <algorithm>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QCoroTask>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "view_field.hpp"
#include "view_stand_ins.hpp"

namespace present {
namespace {

/// The offers' two candidates: the table the "Table" menu would insert after the field's block,
/// and the code conversion of the field's block.
std::vector<std::vector<Value>> offerCandidates(const FieldModel& model) {
    const auto insertion = DocumentEditorState::_tableInsertion(model);
    return {insertion ? insertion->first : std::vector<Value>{command("none", {})}, BlockTools::_codeCandidate(model)};
}

}  // namespace
namespace {

// The one worker that answers the editor's offers. The application waits for its last job as it
// closes, before the statics the job reads are destroyed.
QThreadPool& offersWorker() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        qAddPostRoutine([] { offersWorker().waitForDone(); });
        return p;
    }();
    return *pool;
}

QFuture<Value> runOnWorker(const Value& message) {
    return QtConcurrent::run(&offersWorker(),
                             [copy = detail::deepCopy(message)] { return detail::deepCopy(offersJob(copy)); });
}

// Awaits the reply and applies it while the view lives and the question is still the latest.
QCoro::Task<void> awaitOffers(QPointer<QObject> guard, QFuture<Value> future, std::function<void(std::optional<Value>)> apply) {
    // Waits for the end of the job, whether it answered or was given up (a cancelled future
    // holds no result to read).
    auto watcher = std::make_unique<QFutureWatcher<Value>>();
    watcher->setFuture(future);
    auto finished = qCoro(watcher.get(), &QFutureWatcher<Value>::finished);
    co_await finished;
    if (!guard) co_return;
    std::optional<Value> reply;
    try {
        if (!future.isCanceled() && future.resultCount() > 0) reply = future.result();
    } catch (...) {
        reply.reset();
    }
    apply(reply);
}

}  // namespace

bool DocumentEditorView::fieldHasFocus(const EditorField& field) const {
    if (_gap || !field.focused) return false;
    return _bodyFocused || _body->hasFocus() || (_body->window() && _body->window()->focusWidget() == _body);
}

std::vector<const EditorField*> DocumentEditorView::order() const {
    std::vector<const EditorField*> fields;
    for (const auto& field : _state->fields()) {
        if (_built.count(field->id)) fields.push_back(field.get());
    }
    return documentOrder(std::move(fields));
}

std::optional<Span> DocumentEditorView::spanOf() const {
    if (!_span) return std::nullopt;
    const EditorField* anchor = _state->fieldById(_span->anchor);
    const EditorField* focus = _state->fieldById(_span->focus);
    if (!anchor || !focus) return std::nullopt;
    return Span{{anchor, _span->anchorOffset}, {focus, _span->focusOffset}};
}

std::optional<ViewSpanEnds> DocumentEditorView::spanEnds() const {
    const auto span = spanOf();
    if (!span) return std::nullopt;
    return present::spanEnds(_state->document(), *span, order());
}

std::optional<std::pair<FieldEnd, FieldEnd>> DocumentEditorView::selectionEnds() const {
    if (const auto ends = spanEnds()) {
        return std::pair{FieldEnd{ends->order[ends->startIndex], ends->startOffset},
                         FieldEnd{ends->order[ends->endIndex], ends->endOffset}};
    }
    for (const auto& field : _state->fields()) {
        if (!fieldHasFocus(*field)) continue;
        const auto& selection = field->controller.value().selection;
        if (!selection || selection->first == selection->second) return std::nullopt;
        const auto [start, end] = std::minmax(selection->first, selection->second);
        return std::pair{FieldEnd{field.get(), start}, FieldEnd{field.get(), end}};
    }
    return std::nullopt;
}

void DocumentEditorView::focusField(EditorField& field) {
    const bool had = fieldHasFocus(field);
    for (const auto& other : _state->fields()) {
        if (other.get() != &field && other->focused) focusChanged(*other, false);
    }
    _state->focus(field);
    if (!_body->hasFocus()) _body->setFocus(Qt::OtherFocusReason);
    if (!had) focusChanged(field, true);
}

void DocumentEditorView::bodyFocusChanged(bool in) {
    _bodyFocused = in;
    EditorField* current = _state->fieldById(_current);
    if (!current || _gap) return;
    if (!in) {
        focusChanged(*current, false);
    } else if (current->focused) {
        focusChanged(*current, true);
    }
    scheduleFrame();
}

void DocumentEditorView::focusChanged(EditorField& field, bool gained) {
    if (gained) {
        if (_gap) {
            _gapBlink->stop();
            _gap.reset();
            scheduleFrame();
        }
        _current = field.id;
        selectionChanged(field);
        return;
    }
    const auto& selection = field.controller.value().selection;
    const auto ends = spanEnds();
    if (selection && selection->first != selection->second && !(ends && ends->shareOf(&field))) {
        _state->setSelectionSyncing(field, selection->second, selection->second);
    }
    const QPointer<DocumentEditorView> guard(this);
    afterFrame([this, guard] {
        if (!guard || _disposed) return;
        for (const auto& f : _state->fields()) {
            if (fieldHasFocus(*f)) return;
        }
        clearSpan();
        hideMenu();
        scheduleFrame();
    });
    scheduleFrame();
}

void DocumentEditorView::selectionChanged(EditorField& field) {
    const auto& selection = field.controller.value().selection;
    if (!fieldHasFocus(field) || !selection) return;
    _current = field.id;
    if (_span) {
        const auto ends = spanEnds();
        const auto share = ends ? ends->shareOf(&field) : std::nullopt;
        const auto [lo, hi] = std::minmax(selection->first, selection->second);
        if (!share || share->first != lo || share->second != hi) clearSpan();
    }
    const std::string key = field.id + "|" + (selection->first == selection->second ? "true" : "false");
    if (key != _selectionKey) {
        _selectionKey = key;
        scheduleOffers();
    } else {
        scheduleFrame();
    }
}

void DocumentEditorView::clearSpan() {
    if (!_span) return;
    const auto ends = spanEnds();
    _span.reset();
    if (!ends) return;
    for (std::size_t i = ends->startIndex; i <= ends->endIndex && i < ends->order.size(); ++i) {
        auto* field = const_cast<EditorField*>(ends->order[i]);
        const auto& selection = field->controller.value().selection;
        if (fieldHasFocus(*field) || !selection || selection->first == selection->second) continue;
        _state->setSelectionSyncing(*field, selection->second, selection->second);
    }
    scheduleFrame();
}

void DocumentEditorView::drawSpan(const ViewSpanEnds& ends) {
    for (const EditorField* f : ends.order) {
        auto* field = const_cast<EditorField*>(f);
        const auto share = ends.shareOf(field);
        const auto& selection = field->controller.value().selection;
        if (share) {
            if (!selection || *selection != *share) _state->setSelectionSyncing(*field, share->first, share->second);
        } else if (selection && selection->first != selection->second && !fieldHasFocus(*field)) {
            _state->setSelectionSyncing(*field, selection->second, selection->second);
        }
    }
}

bool DocumentEditorView::selectCells(const EditorField& a, const EditorField& b) {
    const auto cells = cellsBetween(_state->document(), a, b);
    if (!cells) return false;
    if (_cells != cells) {
        _cells = cells;
        scheduleFrame();
    }
    return true;
}

void DocumentEditorView::select(const EditorField& anchorField, std::size_t anchorOffset, const EditorField& focusField,
                                std::size_t focusOffset) {
    auto& anchor = const_cast<EditorField&>(anchorField);
    auto& focus = const_cast<EditorField&>(focusField);
    if (&anchor == &focus) {
        clearSpan();
        if (!fieldHasFocus(anchor)) this->focusField(anchor);
        _state->setSelectionSyncing(anchor, anchorOffset, focusOffset);
        selectionChanged(anchor);
        scheduleFrame();
        return;
    }
    if (!samePath(DocumentEditorState::_regionOf(anchor.model.path), DocumentEditorState::_regionOf(focus.model.path))) return;
    if (selectCells(anchor, focus)) {
        clearSpan();
        return;
    }
    if (_cells) {
        _cells.reset();
        scheduleFrame();
    }
    _span = SpanIds{anchor.id, anchorOffset, focus.id, focusOffset};
    const auto ends = spanEnds();
    if (!ends) {
        _span.reset();
        return;
    }
    drawSpan(*ends);
    const EditorField* chosen = nullptr;
    for (const EditorField* candidate : {&static_cast<const EditorField&>(focus), &static_cast<const EditorField&>(anchor),
                                         ends->endField, ends->startField}) {
        if (!candidate) continue;
        const auto share = ends->shareOf(candidate);
        if (share && share->first != share->second) {
            chosen = candidate;
            break;
        }
    }
    if (!chosen) chosen = &focus;
    auto* current = const_cast<EditorField*>(chosen);
    _current = current->id;
    if (!fieldHasFocus(*current)) this->focusField(*current);
    scheduleFrame();
}

void DocumentEditorView::selectAll() {
    const EditorField* from = nullptr;
    if (const auto ends = selectionEnds()) from = ends->first.field;
    if (!from) {
        for (const auto& f : _state->fields()) {
            if (fieldHasFocus(*f)) from = f.get();
        }
    }
    if (!from) from = _state->fieldById(_current);
    if (!from) return;
    const Path region = DocumentEditorState::_regionOf(from->model.path);
    std::vector<const EditorField*> fields;
    for (const EditorField* f : order()) {
        if (samePath(DocumentEditorState::_regionOf(f->model.path), region)) fields.push_back(f);
    }
    if (fields.empty()) return;
    select(*fields.front(), 0, *fields.back(), fields.back()->model.text.size());
}

void DocumentEditorView::scheduleOffers() {
    if (!_offersScheduled) {
        _offersScheduled = true;
        const QPointer<DocumentEditorView> guard(this);
        afterFrame([this, guard] {
            if (!guard || _disposed) return;
            _offersScheduled = false;
            askOffers();
        });
    }
    scheduleFrame();
}

void DocumentEditorView::askOffers() {
    EditorField* field = _state->fieldById(_current);
    if (!field || field->model.missing || _disposed) return;
    const std::size_t question = ++_question;
    const std::optional<std::string> key = _selectionKey;
    const auto& selection = field->controller.value().selection;
    const std::size_t start = selection ? std::min(selection->first, selection->second) : 0;
    const std::size_t end = selection ? std::max(selection->first, selection->second) : 0;
    const DocumentSelection at{field->model.blockPositionAt(start), field->model.blockPositionAt(end)};
    const Value message = offersMessage(_state->document(), at, _state->_context(false), offerCandidates(field->model));
    ++_asked;
    QFuture<Value> future = _options.offersWorker ? _options.offersWorker(message) : runOnWorker(message);
    const QPointer<DocumentEditorView> guard(this);
    awaitOffers(QPointer<QObject>(this), std::move(future), [this, guard, question, key](std::optional<Value> reply) {
        if (!guard || _disposed || question != _question) return;
        _offers = reply ? offersOf(*reply) : std::nullopt;
        _answeredKey = key.value_or("");
        scheduleFrame();
    });
}

}  // namespace present
