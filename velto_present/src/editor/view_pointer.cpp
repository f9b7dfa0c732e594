// The pointer and touch handling of the editor view: taps, drags and long presses on its fields. No
// error raised by the edit program or the owner's callback leaves an event handler: it shows on the
// refusal line.

#include <algorithm>

#include <QMouseEvent>
#include <QTimer>
#include <QTouchEvent>

#include "velto_present/editor/editor_view.hpp"
#include "velto_present/editor/editing.hpp"
#include "view_common.hpp"
#include "view_field.hpp"
#include "view_handles.hpp"

namespace present {

// A field owns its left and top edge but not its right and bottom one, so two fields that touch
// never both claim a point: with fields from x 0 to 100 and 100 to 200, x = 100 hits the second. A
// point in a gap gives null, which dragUpdate takes as being over no field.
EditorField* DocumentEditorView::fieldUnder(QPointF point) const {
    for (const auto& [field, rect] : laidOut()) {
        if (point.x() >= rect.left() && point.y() >= rect.top() && point.x() < rect.right() && point.y() < rect.bottom()) {
            return field;
        }
    }
    return nullptr;
}

EditorField* DocumentEditorView::ownFieldAt(QPointF point) const {
    // A field's own gestures: every built field, the one of a block not made yet included.
    for (const auto& field : _state->fields()) {
        const auto at = _views.find(field->id);
        // The rectangle is read only after the built, view and rectangle tests have passed, so a
        // field that has not been placed yet is passed over.
        if (!_built.count(field->id) || at == _views.end() || !at->second->rect()) continue;
        if (at->second->rect()->contains(point)) return field.get();
    }
    return nullptr;
}

// Finds the field with the smallest weighted distance, which is 0 inside a field. Height counts
// three times: a point 10 below one field scores 30 and loses to a field 25 to its side, which
// scores 25. On a tie the earlier field stays, and null comes back only when nothing is laid out.
EditorField* DocumentEditorView::fieldNear(QPointF point) const {
    EditorField* best = nullptr;
    double score = 0;
    for (const auto& [field, rect] : laidOut()) {
        const double dy = point.y() < rect.top() ? rect.top() - point.y() : (point.y() > rect.bottom() ? point.y() - rect.bottom() : 0);
        const double dx = point.x() < rect.left() ? rect.left() - point.x() : (point.x() > rect.right() ? point.x() - rect.right() : 0);
        const double s = 3 * dy + dx;
        if (!best || s < score) {
            best = field;
            score = s;
        }
    }
    return best;
}

// Turns a point of the view into a text offset by moving it into the field's own coordinates. The
// result is capped at the model's text length, so it is a valid offset there; without a view or
// rectangle there is no value, and the gesture methods then give up.
std::optional<std::size_t> DocumentEditorView::positionAt(const EditorField& field, QPointF point) const {
    const auto at = _views.find(field.id);
    if (at == _views.end() || !at->second->rect()) return std::nullopt;
    return std::min(at->second->text.positionAt(point - at->second->rect()->topLeft()), field.model.text.size());
}

// Acts on the second and third tap only: two select the word, three the whole field. A first tap
// leaves the caret alone, because it may still become a drag; tapAt places the caret on release.
void DocumentEditorView::pointerDown(EditorField& field, QPointF point, int taps) {
    const auto position = positionAt(field, point);
    if (!position) return;
    if (taps > 1) clearSpan();
    if (taps == 2) {
        // positionAt has already found this view, so the index operator cannot add an empty entry
        // here.
        const auto word = _views[field.id]->text.wordAt(*position);
        focusField(field);
        _state->setSelectionSyncing(field, word.first, word.second);
        selectionChanged(field);
    } else if (taps >= 3) {
        focusField(field);
        _state->setSelectionSyncing(field, 0, field.model.text.size());
        selectionChanged(field);
    }
    scheduleFrame();
}

// Gives the destination of the link at a position, or none where there is no link, its index is
// bad or the caret already stands in it. Both tapAt and hover ask here, so the cursor shape and
// the tap agree.
std::optional<Destination> DocumentEditorView::linkToFollow(const EditorField& field, std::size_t position) const {
    for (const Segment& segment : field.model.segments) {
        if (!(segment.start <= position && position < segment.end()) || !segment.link) continue;
        std::size_t linkStart = segment.start;
        std::size_t linkEnd = segment.end();
        // One link can be cut into several segments, so its full extent is gathered from all that
        // carry the same link value: segments 0 to 4 and 4 to 9 of one link give 0 to 9.
        for (const Segment& other : field.model.segments) {
            if (other.link != segment.link) continue;
            linkStart = std::min(linkStart, other.start);
            linkEnd = std::max(linkEnd, other.end());
        }
        std::optional<Destination> destination;
        // The link value is an index into the model's runs; a negative or too large one leaves the
        // destination empty.
        if (*segment.link >= 0 && static_cast<std::size_t>(*segment.link) < field.model.runs.size()) {
            destination = Destination::ofDocumentRun(Node::member(field.model.runs[static_cast<std::size_t>(*segment.link)], "to"));
        }
        const auto& selection = field.controller.value().selection;
        // Both ends count as inside: for a link from 0 to 9 a caret at 9 is still in it, and a tap
        // then moves the caret instead of following.
        const bool inside = fieldHasFocus(field) && selection && std::min(selection->first, selection->second) >= linkStart &&
                            std::max(selection->first, selection->second) <= linkEnd;
        return inside ? std::nullopt : destination;
    }
    return std::nullopt;
}

void DocumentEditorView::hover(QPointF point) {
    bool link = false;
    if (EditorField* field = ownFieldAt(point)) {
        if (const auto position = positionAt(*field, point)) link = linkToFollow(*field, *position).has_value();
    }
    const Qt::CursorShape shape = link ? Qt::PointingHandCursor : Qt::IBeamCursor;
    // Set only on a change, since hover runs for each mouse move without a button.
    if (_body->cursor().shape() != shape) _body->setCursor(shape);
}

void DocumentEditorView::pointerUp(EditorField& field, QPointF point, int taps, Qt::KeyboardModifiers modifiers) {
    // Later taps made their selection in pointerDown; passing them to tapAt would collapse it to a
    // caret.
    if (taps == 1) tapAt(field, point, modifiers);
}

void DocumentEditorView::tapAt(EditorField& field, QPointF point, Qt::KeyboardModifiers modifiers) {
    hideMenu();
    const bool shift = modifiers & Qt::ShiftModifier;
    EditorField* active = _state->fieldById(_current);
    // Shift extends across fields only from a focused field, and only when a span exists or the
    // tap is in another field. A shift tap within one field is handled by the extend case further
    // down.
    if (shift && active && fieldHasFocus(*active) && (_state->span() || active != &field)) {
        // Cells have the first claim: once selectCells takes the pair, no text selection is made.
        if (selectCells(*active, field)) return;
        if (const auto position = positionAt(field, point)) {
            // An existing span keeps its anchor and moves only its other end; otherwise the active
            // field's own selection start becomes the anchor.
            if (const auto& span = _state->span()) {
                if (EditorField* anchor = _state->fieldById(span->anchorField)) {
                    select(*anchor, span->anchorOffset, field, *position);
                    return;
                }
            }
            if (const auto& selection = active->controller.value().selection) {
                select(*active, selection->first, field, *position);
                return;
            }
        }
    }
    // Cleared before the link test, so a tap that follows a link also drops the span and the
    // chosen cells.
    clearSpan();
    clearCells();
    const auto position = positionAt(field, point);
    if (!position) return;
    // A tap on a link follows it, unless the caret already stands inside that link.
    if (const auto destination = linkToFollow(field, *position)) {
        if (_options.onFollow) _options.onFollow(*destination);
        return;
    }
    const auto& selection = field.controller.value().selection;
    const bool extend = shift && fieldHasFocus(field) && selection;
    // With a selection from 3 to 7, a shift tap at 12 gives 3 to 12, while a plain tap gives 12 to
    // 12. The base is copied before the focus moves.
    const std::size_t base = extend ? selection->first : *position;
    focusField(field);
    _state->setSelectionSyncing(field, base, *position);
    selectionChanged(field);
    scheduleFrame();
}

void DocumentEditorView::dragStart(EditorField& field, QPointF point, int taps, Qt::KeyboardModifiers modifiers) {
    // A drag that begins with a double or triple tap keeps the word or field that pointerDown
    // selected; dragUpdate has the same test.
    if (taps >= 2) return;
    hideMenu();
    const auto position = positionAt(field, point);
    if (!position) return;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (const auto& span = _state->span(); shift && span) {
        // The anchor is held as a field id and offset, not as a pointer, and dragUpdate looks the
        // field up again on each move.
        _dragAnchor = std::pair{span->anchorField, span->anchorOffset};
        if (EditorField* anchor = _state->fieldById(span->anchorField)) select(*anchor, span->anchorOffset, field, *position);
        return;
    }
    clearSpan();
    const auto& selection = field.controller.value().selection;
    const bool extend = shift && fieldHasFocus(field) && selection;
    const std::size_t base = extend ? selection->first : *position;
    _dragAnchor = std::pair{field.id, base};
    focusField(field);
    _state->setSelectionSyncing(field, base, *position);
    selectionChanged(field);
    scheduleFrame();
}

void DocumentEditorView::dragUpdate(EditorField& field, QPointF point, int taps) {
    if (taps >= 2) return;
    EditorField* under = fieldUnder(point);
    // Over another field the drag first tries to select cells, and a text span is dropped when
    // that succeeds.
    if (under && under != &field && selectCells(field, *under)) {
        clearSpan();
        return;
    }
    // Back in the starting field, or over none, the drag is about text again and the cell
    // selection goes.
    if (!under || under == &field) clearCells();
    // The nearest field is used rather than the one under the pointer, so the selection keeps
    // following through gaps and past the last field.
    EditorField* target = fieldNear(point);
    if (!target) target = &field;
    const auto position = positionAt(*target, point);
    if (!position) return;
    if (_dragAnchor) {
        if (EditorField* anchor = _state->fieldById(_dragAnchor->first)) {
            select(*anchor, _dragAnchor->second, *target, *position);
            return;
        }
    }
    // Without an anchor that can still be found, the drag only extends the selection of its own
    // field.
    const auto& selection = field.controller.value().selection;
    if (selection && target == &field) {
        _state->setSelectionSyncing(field, selection->first, *position);
        selectionChanged(field);
        scheduleFrame();
    }
}

void DocumentEditorView::longPressStart(EditorField& field, QPointF point) {
    const auto position = positionAt(field, point);
    if (!position) return;
    hideMenu();
    clearSpan();
    clearCells();
    // A set origin marks a long press in progress: touchEvent and longPressEnd test it. It is set
    // only after the position was found, so a failed press leaves no trace.
    _longPressOrigin = point;
    focusField(field);
    const auto word = _views[field.id]->text.wordAt(*position);
    _state->setSelectionSyncing(field, word.first, word.second);
    selectionChanged(field);
    _longPressWord = word;
    scheduleFrame();
}

// Extends the selection while the finger moves, by whole words inside the pressed field and by
// exact position in another one. The word pressed first stays selected throughout.
void DocumentEditorView::longPressMove(EditorField& field, QPointF point) {
    if (!_longPressOrigin || !_longPressWord) return;
    EditorField* target = fieldNear(point);
    if (!target) target = &field;
    if (target == &field) {
        clearSpan();
        const auto position = positionAt(field, point);
        if (!position) return;
        const auto word = _views[field.id]->text.wordAt(*position);
        // With the pressed word at 10 to 15, moving to 22 in a word at 20 to 25 selects 10 to 25.
        // Moving back to 3 in a word at 2 to 6 selects from 15 to 2, so the anchor changes to the
        // far end of the pressed word.
        const bool forward = *position >= _longPressWord->first;
        _state->setSelectionSyncing(field, forward ? _longPressWord->first : _longPressWord->second,
                                    forward ? std::max(word.second, _longPressWord->second) : std::min(word.first, _longPressWord->first));
        selectionChanged(field);
        scheduleFrame();
        return;
    }
    const auto position = positionAt(*target, point);
    if (!position) return;
    const auto fields = order();
    const auto indexOf = [&](const EditorField* f) {
        const auto at = std::find(fields.begin(), fields.end(), f);
        return at == fields.end() ? -1 : static_cast<int>(at - fields.begin());
    };
    const int i = indexOf(target);
    const int j = indexOf(&field);
    // When the target comes later in the order the span starts at the word's beginning, otherwise
    // at its end; either way the pressed word lies within it.
    select(field, j < i ? _longPressWord->first : _longPressWord->second, *target, *position);
}

// Ends the long press for both a lifted and a cancelled touch. The menu appears only now, so it
// does not cover the text while the selection is being extended.
void DocumentEditorView::longPressEnd() {
    if (!_longPressOrigin) return;
    _longPressOrigin.reset();
    _longPressWord.reset();
    showMenu();
}

void DocumentEditorView::mouseEvent(QMouseEvent* event) {
    try {
        // Runs before any position is read, so the offsets below refer to the text as it stands
        // afterwards.
        _state->_flushTyping();
        const QPointF point = event->position();
        const auto time = static_cast<std::int64_t>(event->timestamp());
        std::vector<GestureEvent> events;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            // Qt sends a double click event in place of the second press, so both feed the
            // recognizer, whose tap count the handlers use.
            case QEvent::MouseButtonDblClick:
                if (event->button() != Qt::LeftButton) return;
                events = _mouse.press(point, time);
                if (EditorField* field = ownFieldAt(point)) {
                    // Kept from press to release, so a drag still belongs to the field it began in
                    // when the pointer is over another. An empty id means the press hit no field.
                    _pressField = field->id;
                    _handleView->pressedBy(false);
                } else {
                    _pressField.clear();
                }
                break;
            case QEvent::MouseMove:
                // Without a button held the pointer only shows what a tap there would do.
                if (event->buttons() == Qt::NoButton) return hover(point);
                events = _mouse.move(point, time);
                break;
            case QEvent::MouseButtonRelease:
                if (event->button() != Qt::LeftButton) return;
                events = _mouse.release(point, time);
                break;
            default:
                return;
        }
        EditorField* field = _state->fieldById(_pressField);
        if (!field) {
            for (const GestureEvent& e : events) {
                // Only a press that hit no field goes on to pressedBelow; if the pressed field has
                // since vanished, the events are dropped.
                if (_pressField.empty() && e.kind == GestureKind::tap) pressedBelow(e.position, false);
            }
            return;
        }
        for (const GestureEvent& e : events) {
            // Looked up anew for each event, because handling the one before, such as a followed
            // link, may have removed the field.
            field = _state->fieldById(_pressField);
            if (!field) return;
            switch (e.kind) {
                case GestureKind::tapDown: pointerDown(*field, e.position, e.taps); break;
                case GestureKind::tap: pointerUp(*field, e.position, e.taps, event->modifiers()); break;
                case GestureKind::dragStart: dragStart(*field, e.position, e.taps, event->modifiers()); break;
                case GestureKind::dragUpdate: dragUpdate(*field, e.position, e.taps); break;
                default: break;
            }
        }
        event->accept();
    } catch (const std::exception& error) {
        showError(error);
    }
}

void DocumentEditorView::touchEvent(QTouchEvent* event) {
    try {
        _state->_flushTyping();
        if (event->points().isEmpty()) return;
        // Only the first touch point counts, mapped into the body's coordinates, which the field
        // rectangles use.
        const QPointF point = _body->mapFromGlobal(event->points().first().globalPosition());
        const auto time = static_cast<std::int64_t>(event->timestamp());
        // Event time and local clock are stored for the same moment, so a time between two events
        // can be worked out from them.
        _touchStamp = time;
        _touchAt = std::chrono::steady_clock::now();
        std::vector<GestureEvent> events;
        switch (event->type()) {
            case QEvent::TouchBegin:
                events = _touch.press(point, time);
                if (EditorField* field = ownFieldAt(point)) {
                    _pressField = field->id;
                    _handleView->pressedBy(true);
                } else {
                    _pressField.clear();
                }
                // A finger held still sends no events, so the timer has to run for a long press to
                // be noticed in pollTouch.
                _touchPoll->start();
                break;
            case QEvent::TouchUpdate:
                events = _touch.move(point, time);
                if (_longPressOrigin) {
                    if (EditorField* field = _state->fieldById(_pressField)) longPressMove(*field, point);
                }
                break;
            case QEvent::TouchEnd:
                events = _touch.release(point, time);
                _touchPoll->stop();
                if (_longPressOrigin) longPressEnd();
                break;
            case QEvent::TouchCancel:
                events = _touch.cancel();
                _touchPoll->stop();
                if (_longPressOrigin) longPressEnd();
                break;
            default:
                return;
        }
        for (const GestureEvent& e : events) {
            if (_pressField.empty() && e.kind == GestureKind::tap) pressedBelow(e.position, true);
            EditorField* field = _state->fieldById(_pressField);
            if (!field) break;
            // Taps are the only gesture acted on here: a finger drag selects nothing unless a long
            // press came first, and the tap count is not looked at.
            if (e.kind == GestureKind::tap) tapAt(*field, e.position, event->modifiers());
        }
        event->accept();
    } catch (const std::exception& error) {
        showError(error);
    }
}

void DocumentEditorView::pollTouch(std::int64_t time) {
    try {
        for (const GestureEvent& e : _touch.poll(time)) {
            EditorField* field = _state->fieldById(_pressField);
            if (field && e.kind == GestureKind::longPress) longPressStart(*field, e.position);
        }
    } catch (const std::exception& error) {
        showError(error);
    }
}

}  // namespace present
