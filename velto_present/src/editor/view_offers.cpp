// The view's focus, selections across fields and cells, and the offers asked once per frame.

#include <algorithm>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QCoroTask>
#include <QPointer>
#include <QtConcurrent>

#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "velto_present/editor/offers_worker.hpp"
#include "view_field.hpp"

namespace present {
namespace {

/// The offers' two candidates: the table the "Table" menu would insert after the field's block,
/// and the code conversion of the field's block.
std::vector<std::vector<Value>> offerCandidates(const FieldModel& model) {
    const auto insertion = DocumentEditorState::_tableInsertion(model);
    // The table candidate always comes first and the code candidate second; a lone "none" command
    // holds the first place when no table can be inserted.
    return {insertion ? insertion->first : std::vector<Value>{command("none", {})}, BlockTools::_codeCandidate(model)};
}

}  // namespace
namespace {

QFuture<Value> runOnWorker(const Value& message) {
    // The capture is evaluated on the calling thread before the job is queued, so the job never
    // reads message, a reference that may be gone by the time it runs.
    return QtConcurrent::run(&detail::offersWorker(), [copy = detail::workerCopy(message)] {
        return detail::deepCopy(offersJob(copy));
    });
}

// Awaits the reply and applies it while the view lives and the question is still the latest.
QCoro::Task<void> awaitOffers(QPointer<QObject> guard, QFuture<Value> future, std::function<void(std::optional<Value>)> apply) {
    // Waits for the end of the job, whether it answered or was given up (a cancelled future
    // holds no result to read).
    auto watcher = std::make_unique<QFutureWatcher<Value>>();
    watcher->setFuture(future);
    auto finished = qCoro(watcher.get(), &QFutureWatcher<Value>::finished);
    co_await finished;
    // The view may have been destroyed during the wait, and apply works on it. The parameters are
    // taken by value so that they live as long as the coroutine, beyond the caller's return.
    if (!guard) co_return;
    std::optional<Value> reply;
    try {
        // result() rethrows what the job threw. A failed or cancelled job therefore ends as an
        // empty reply, which is still passed to apply.
        if (!future.isCanceled() && future.resultCount() > 0) reply = future.result();
    } catch (...) {
        reply.reset();
    }
    apply(reply);
}

}  // namespace

bool DocumentEditorView::fieldHasFocus(const EditorField& field) const {
    if (_state->gap() || !field.focused) return false;
    // The last test also holds while the window is inactive, since focusWidget() still names the
    // body that would regain the focus.
    return _bodyFocused || _body->hasFocus() || (_body->window() && _body->window()->focusWidget() == _body);
}

std::vector<const EditorField*> DocumentEditorView::order() const {
    std::vector<const EditorField*> fields;
    for (const EditorField* field : _state->_order()) {
        if (_built.count(field->id)) fields.push_back(field);
    }
    return fields;
}

void DocumentEditorView::focusField(EditorField& field) {
    // Read before the state moves the focus, because afterwards the field would already count as
    // focused.
    const bool had = fieldHasFocus(field);
    for (const auto& other : _state->fields()) {
        if (other.get() != &field && other->focused) focusChanged(*other, false);
    }
    _state->focus(field);
    if (!_body->hasFocus()) _body->setFocus(Qt::OtherFocusReason);
    if (!had) focusChanged(field, true);
}

// For changes in which the state has moved the focus by itself. Callers must read _focused()
// before the change and pass it as before, or the old field is not told of its loss.
void DocumentEditorView::followFocus(EditorField* before) {
    EditorField* now = _state->_focused();
    if (!now) return;
    if (before && before != now && _state->fieldById(before->id) == before) focusChanged(*before, false);
    if (!_body->hasFocus()) _body->setFocus(Qt::OtherFocusReason);
    // Reported even when the focus stayed in the same field, as its selection may have changed.
    focusChanged(*now, true);
}

void DocumentEditorView::bodyFocusChanged(bool in) {
    // Must run before _bodyFocused falls, while the current field can still count as focused.
    if (!in) applyHeldKeys();
    _bodyFocused = in;
    EditorField* current = _state->fieldById(_current);
    if (!current || _state->gap()) return;
    if (!in) {
        focusChanged(*current, false);
    } else if (current->focused) {
        focusChanged(*current, true);
    }
    scheduleFrame();
}

void DocumentEditorView::focusChanged(EditorField& field, bool gained) {
    if (gained) {
        _current = field.id;
        selectionChanged(field);
        return;
    }
    const auto& selection = field.controller.value().selection;
    const auto ends = _state->_spanEnds();
    // A selection of its own collapses to its extent when the field loses focus: (2, 7) becomes a
    // caret at 7. One that is the field's share of a span across fields is kept.
    if (selection && selection->first != selection->second && !(ends && DocumentEditorState::_shareOf(field, *ends))) {
        _state->setSelectionSyncing(field, selection->second, selection->second);
    }
    const QPointer<DocumentEditorView> guard(this);
    // Losing one field is often followed at once by gaining another. Waiting until after the frame
    // lets the span and menu survive such a move; they go only if no field has the focus by then.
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
    if (_state->span()) {
        const auto ends = _state->_spanEnds();
        const auto share = ends ? DocumentEditorState::_shareOf(field, *ends) : std::nullopt;
        const auto [lo, hi] = std::minmax(selection->first, selection->second);
        // The span lasts only while the field's selection equals its share, in either direction:
        // for a share of 0 to 5, (5, 0) keeps the span and a caret at 3 ends it.
        if (!share || share->first != lo || share->second != hi) clearSpan();
    }
    // The key holds the field and whether the selection is collapsed, not the offsets. Moving a
    // caret from 3 to 4 in field "p" keeps "p|true" and asks nothing new; selecting 3 to 6 gives
    // "p|false" and does.
    const std::string key = field.id + "|" + (selection->first == selection->second ? "true" : "false");
    if (key != _selectionKey) {
        _selectionKey = key;
        scheduleOffers();
    } else {
        scheduleFrame();
    }
}

void DocumentEditorView::clearSpan() {
    if (!_state->span()) return;
    _state->_clearSpan();
    scheduleFrame();
}

bool DocumentEditorView::selectCells(const EditorField& a, const EditorField& b) {
    return _state->_selectCells(const_cast<EditorField&>(a), const_cast<EditorField&>(b));
}

void DocumentEditorView::clearCells() {
    if (_state->cells()) _state->_clearCells();
}

void DocumentEditorView::select(const EditorField& anchor, std::size_t anchorOffset, const EditorField& focus,
                                std::size_t focusOffset) {
    EditorField* before = _state->_focused();
    _state->_select(const_cast<EditorField&>(anchor), anchorOffset, const_cast<EditorField&>(focus), focusOffset);
    followFocus(before);
    scheduleFrame();
}

void DocumentEditorView::selectAll() {
    EditorField* before = _state->_focused();
    _state->_selectAll();
    followFocus(before);
    scheduleFrame();
}

void DocumentEditorView::scheduleOffers() {
    if (!_offersScheduled) {
        _offersScheduled = true;
        const QPointer<DocumentEditorView> guard(this);
        afterFrame([this, guard] {
            if (!guard || _disposed) return;
            // Several requests before a frame share one question. The flag is cleared before
            // asking, so a request raised meanwhile is queued again.
            _offersScheduled = false;
            askOffers();
        });
    }
    scheduleFrame();
}

void DocumentEditorView::askOffers() {
    EditorField* field = _state->fieldById(_current);
    // With its block missing, the field has nothing to ask about yet; the flag records that the
    // question is still open.
    if (field && field->model.missing) _offersAwaitBlock = true;
    if (!field || field->model.missing || _disposed) return;
    _offersAwaitBlock = false;
    const std::size_t question = ++_question;
    // Copied now because the selection may move on before the reply; _answeredKey then tells which
    // selection the offers were made for.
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
        // Only the latest question counts: if 4 and 5 are both pending, the reply to 4 is dropped
        // whenever it arrives. An empty reply to the latest one clears the previous offers.
        if (!guard || _disposed || question != _question) return;
        _offers = reply ? offersOf(*reply) : std::nullopt;
        _answeredKey = key.value_or("");
        scheduleFrame();
    });
}

}  // namespace present
