// The keyboard, input-method and pointer handling of the editor view. No error raised by the
// edit program or the owner's callback leaves an event handler: it shows on the refusal line.

#include <algorithm>

#include <QDateTime>
#include <QInputMethodEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QMouseEvent>
#include <QTimer>
#include <QTouchEvent>

#include "velto/graphemes.hpp"
#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "velto_present/editor/editing.hpp"
#include "view_common.hpp"
#include "view_field.hpp"
#include "view_handles.hpp"

namespace present {
namespace {

std::u16string u16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QString qt(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The value with [start, end) replaced by the text and the caret after it.
FieldValue replaced(const FieldValue& value, std::size_t start, std::size_t end, std::u16string_view text) {
    FieldValue next = value;
    std::u16string typed = value.text;
    typed.replace(start, end - start, text);
    next.text = std::move(typed);
    const std::size_t caret = start + text.size();
    next.selection = std::pair{caret, caret};
    next.composing.reset();
    return next;
}

/// The first field of the next cell of the field's table, or the last field of the previous cell; none
/// outside a table and past its first or last cell.
EditorField* neighbourCell(const DocumentEditorState& state, const EditorField& field, bool backward) {
    const auto here = state._cellOf(field);
    if (!here) return nullptr;
    std::vector<EditorField*> order = state._order();
    if (backward) std::reverse(order.begin(), order.end());
    const auto at = std::find(order.begin(), order.end(), &field);
    if (at == order.end()) return nullptr;
    for (auto next = at + 1; next != order.end(); ++next) {
        const auto there = state._cellOf(**next);
        if (!there || !samePath(there->table, here->table)) continue;
        if (there->row != here->row || there->column != here->column) return *next;
    }
    return nullptr;
}

bool printable(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) return false;
    }
    return true;
}

// A key press that types its text into the field and nothing else.
bool typingKey(const QKeyEvent& event) {
    return event.type() == QEvent::KeyPress &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) && printable(event.text());
}

}  // namespace

KeyEvent detail::keyEventOf(const QKeyEvent& event) {
    KeyEvent out;
    out.phase = event.type() == QEvent::KeyRelease ? KeyPhase::up : event.isAutoRepeat() ? KeyPhase::repeat : KeyPhase::down;
    const Qt::KeyboardModifiers mods = event.modifiers();
    out.control = mods & Qt::ControlModifier;
    out.meta = mods & Qt::MetaModifier;
    out.shift = mods & Qt::ShiftModifier;
    out.alt = mods & Qt::AltModifier;
    const int key = event.key();
    switch (key) {
        // Enter is the main key only; the keypad's is another key.
        case Qt::Key_Return: out.key = EditorKey::enter; return out;
        case Qt::Key_Backspace: out.key = EditorKey::backspace; return out;
        case Qt::Key_Delete: out.key = EditorKey::del; return out;
        case Qt::Key_Tab: out.key = EditorKey::tab; return out;
        case Qt::Key_Backtab:
            out.key = EditorKey::tab;
            out.shift = true;
            return out;
        case Qt::Key_Escape: out.key = EditorKey::escape; return out;
        case Qt::Key_Left: out.key = EditorKey::left; return out;
        case Qt::Key_Right: out.key = EditorKey::right; return out;
        case Qt::Key_Up: out.key = EditorKey::up; return out;
        case Qt::Key_Down: out.key = EditorKey::down; return out;
        default: break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        out.key = EditorKey::character;
        out.character = static_cast<char32_t>((out.shift ? U'A' : U'a') + (key - Qt::Key_A));
        return out;
    }
    const QString text = event.text();
    if (!text.isEmpty() && printable(text)) {
        out.key = EditorKey::character;
        out.character = text.toUcs4().value(0);
    }
    return out;
}

std::optional<EditorRect> detail::ViewGeometry::boxOf(const std::string& field) const {
    // As `laidOut` has it: built, of a block that exists, with a size.
    const auto at = _view->_views.find(field);
    if (at == _view->_views.end() || !_view->_built.count(field) || !at->second->rect() || at->second->rect()->isEmpty()) {
        return std::nullopt;
    }
    const auto known = _view->_fieldIndex.find(field);
    if (known == _view->_fieldIndex.end() || known->second->model.missing) return std::nullopt;
    const QRectF rect = *at->second->rect();
    return EditorRect{rect.left(), rect.top(), rect.right(), rect.bottom()};
}

EditorRect detail::ViewGeometry::caretAt(const std::string& field, std::size_t offset) const {
    const auto at = _view->_views.find(field);
    if (at == _view->_views.end()) return {};
    const QRectF r = at->second->text.caretRect(offset);
    return {r.left(), r.top(), r.right(), r.bottom()};
}

double detail::ViewGeometry::lineHeight(const std::string& field) const {
    const auto at = _view->_views.find(field);
    return at == _view->_views.end() ? 0 : at->second->text.lineHeight();
}

std::size_t detail::ViewGeometry::positionAt(const std::string& field, EditorPoint global) const {
    const auto at = _view->_views.find(field);
    if (at == _view->_views.end() || !at->second->rect()) return 0;
    return at->second->text.positionAt(QPointF(global.x, global.y) - at->second->rect()->topLeft());
}

void DocumentEditorView::setValue(EditorField& field, FieldValue next) {
    const FieldValue old = field.controller.value();
    if (next.text != old.text) {
        // The formatter sees every change of the text before the field takes it.
        next = _state->_formatEditUpdate(field, old, next);
        field.controller.set(std::move(next));
    } else {
        field.controller.set(std::move(next));
        selectionChanged(field);
    }
    scheduleFrame();
}

bool DocumentEditorView::editKey(EditorField& field, QKeyEvent* event) {
    const auto view = _views.find(field.id);
    if (view == _views.end()) return false;
    const FieldText& text = view->second->text;
    const FieldValue value = field.controller.value();
    const std::size_t length = value.text.size();
    const auto selection = value.selection.value_or(std::pair{length, length});
    const std::size_t base = selection.first;
    const std::size_t extent = selection.second;
    const std::size_t lo = std::min(base, extent);
    const std::size_t hi = std::max(base, extent);
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool control = (mods & Qt::ControlModifier) && !(mods & Qt::MetaModifier);
    const bool shift = mods & Qt::ShiftModifier;
    // The text layout follows the controller only while they agree.
    const bool laidOut = text.text() == value.text;
    // Clusters are the controller's text's own, laid out or not.
    const auto cluster = [&](std::size_t at, bool forward) {
        return forward ? velto::nextGraphemeBoundary(value.text, at) : velto::previousGraphemeBoundary(value.text, at);
    };
    const auto step = [&](std::size_t at, bool forward) {
        return control && laidOut ? text.wordStep(at, forward) : cluster(at, forward);
    };
    const auto move = [&](std::size_t to) {
        FieldValue next = value;
        next.selection = shift ? std::pair{base, to} : std::pair{to, to};
        setValue(field, std::move(next));
        return true;
    };
    switch (event->key()) {
        case Qt::Key_Backspace: {
            if (lo != hi) return setValue(field, replaced(value, lo, hi, u"")), true;
            if (lo == 0) return true;
            const std::size_t from = step(lo, false);
            setValue(field, replaced(value, from, lo, u""));
            return true;
        }
        case Qt::Key_Delete: {
            if (lo != hi) return setValue(field, replaced(value, lo, hi, u"")), true;
            if (lo >= length) return true;
            const std::size_t to = step(lo, true);
            setValue(field, replaced(value, lo, to, u""));
            return true;
        }
        case Qt::Key_Left:
            if (!shift && lo != hi) return move(lo);
            return move(step(extent, false));
        case Qt::Key_Right:
            if (!shift && lo != hi) return move(hi);
            return move(step(extent, true));
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (!laidOut) return true;
            const auto to = text.lineStep(extent, event->key() == Qt::Key_Up ? -1 : 1);
            return move(to.value_or(event->key() == Qt::Key_Up ? 0 : length));
        }
        case Qt::Key_Home:
            return move(control || !laidOut ? 0 : text.lineEdge(extent, false));
        case Qt::Key_End:
            return move(control || !laidOut ? length : text.lineEdge(extent, true));
        case Qt::Key_Return:
        case Qt::Key_Enter:
            setValue(field, replaced(value, lo, hi, u"\n"));
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // The focus goes from cell to cell inside a table and never leaves the editor.
            const bool backward = event->key() == Qt::Key_Backtab || shift;
            if (EditorField* cell = neighbourCell(*_state, field, backward)) {
                _state->_caretTo(*cell, backward ? cell->controller.value().text.size() : 0);
                scheduleFrame();
            }
            return true;
        }
        case Qt::Key_A:
            if (control && !shift) {
                selectAll();
                return true;
            }
            break;
        default:
            break;
    }
    if (control || (mods & Qt::MetaModifier)) return false;
    const QString typed = event->text();
    if (!printable(typed)) return false;
    setValue(field, replaced(value, lo, hi, u16(typed)));
    return true;
}

void DocumentEditorView::keyEvent(QKeyEvent* event) {
    _lastKeyMap.reset();
    try {
        followPendingCaret();
        // Any other key comes after the held characters.
        if (event->type() == QEvent::KeyPress && !typingKey(*event)) _state->_flushTyping();
        if (_state->gap()) {
            gapKey(event);
            event->accept();
            return;
        }
        EditorField* field = _state->fieldById(_current);
        if (!field || !fieldHasFocus(*field)) {
            event->ignore();
            return;
        }
        // Keys typed during a composition belong to the input method.
        if (field->controller.value().composingNow()) {
            event->accept();
            return;
        }
        // A character that comes before the frame of the typing before it (or while keys come
        // faster than frames) waits for the next frame, and goes in with the characters after it
        // as one change.
        if (typingKey(*event) && _state->_queueTyping(*field, u16(event->text()))) {
            _lastKeyMap = KeyResult::ignored;
            scheduleFrame();
            event->accept();
            return;
        }
        _state->_flushTyping();
        // The key map first; what it passes on is the field's own editing.
        EditorField* before = _state->_focused();
        const KeyResult result = _state->_key(*field, detail::keyEventOf(*event));
        _lastKeyMap = result;
        if (result == KeyResult::handled) {
            followFocus(before);
            scheduleFrame();
            event->accept();
            return;
        }
        field = _state->fieldById(_current);
        if (field && editKey(*field, event)) {
            event->accept();
        } else {
            event->ignore();
        }
    } catch (const std::exception& error) {
        showError(error);
        event->accept();
    }
}

// A key that arrives after an edit moved the caret to a field the next frame builds (Enter, a
// join), but before that frame, belongs in that field: the frame is built first.
void DocumentEditorView::followPendingCaret() {
    if (_state->pendingCaret()) frameNow();
}

void DocumentEditorView::gapKey(QKeyEvent* event) {
    if (!_state->gap()) return;
    const KeyEvent key = detail::keyEventOf(*event);
    if (key.phase == KeyPhase::up) return;
    KeyChord chord;
    if (key.key == EditorKey::character) chord.key = key.character;
    chord.control = key.control;
    chord.meta = key.meta;
    chord.shift = key.shift;
    chord.alt = key.alt;
    if (DocumentEditorState::_isUndo(chord)) return _state->_undo();
    if (DocumentEditorState::_isRedo(chord)) return _state->_redo();
    const GapPlace gap = *_state->gap();
    const auto edge = [&](std::int64_t index, bool first) -> const EditorField* {
        Path block = gap.list;
        block.emplace_back(index);
        const EditorField* found = nullptr;
        for (const EditorField* f : order()) {
            if (!under(f->model.path, block)) continue;
            if (first) return f;
            found = f;
        }
        return found;
    };
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            Path at = gap.list;
            at.emplace_back(gap.index);
            // The caret goes to the new paragraph once the next frame has built it.
            _state->_openParagraph(at);
            scheduleFrame();
            return;
        }
        case Qt::Key_Down:
        case Qt::Key_Right:
            if (const EditorField* f = edge(gap.index, true)) caretTo(f->id, 0);
            return;
        case Qt::Key_Up:
        case Qt::Key_Left:
            if (gap.index >= 1) {
                if (const EditorField* f = edge(gap.index - 1, false)) caretTo(f->id, f->model.text.size());
            }
            return;
        case Qt::Key_Escape: {
            if (const EditorField* f = gap.index >= 1 ? edge(gap.index - 1, false) : nullptr) {
                caretTo(f->id, f->model.text.size());
            } else if (const EditorField* g = edge(gap.index, true)) {
                caretTo(g->id, 0);
            } else {
                _state->_leaveGap();
            }
            return;
        }
        default:
            return;  // typing in a gap inserts nothing
    }
}

void DocumentEditorView::inputMethodEvent(QInputMethodEvent* event) {
    try {
        followPendingCaret();
        _state->_flushTyping();
        EditorField* field = _state->fieldById(_current);
        if (!field || !fieldHasFocus(*field)) {
            event->ignore();
            return;
        }
        const FieldValue value = field->controller.value();
        const std::size_t length = value.text.size();
        const auto selection = value.selection.value_or(std::pair{length, length});
        std::size_t start = std::min(selection.first, selection.second);
        std::size_t end = std::max(selection.first, selection.second);
        if (value.composing) std::tie(start, end) = *value.composing;
        FieldValue next = replaced(value, start, end, u"");
        // A replacement relative to the caret (an input method correcting what was typed).
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            const auto from = static_cast<std::ptrdiff_t>(start) + event->replacementStart();
            const auto lo = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(from, 0, static_cast<std::ptrdiff_t>(next.text.size())));
            const std::size_t hi = std::min(next.text.size(), lo + static_cast<std::size_t>(std::max(0, event->replacementLength())));
            next = replaced(next, lo, hi, u"");
            start = lo;
        }
        const std::u16string commit = u16(event->commitString());
        next = replaced(next, start, start, commit);
        const std::u16string preedit = u16(event->preeditString());
        if (!preedit.empty()) {
            const std::size_t at = start + commit.size();
            next = replaced(next, at, at, preedit);
            next.composing = std::pair{at, at + preedit.size()};
            std::size_t caret = at + preedit.size();
            for (const QInputMethodEvent::Attribute& a : event->attributes()) {
                if (a.type == QInputMethodEvent::Cursor) caret = at + static_cast<std::size_t>(std::clamp(a.start, 0, static_cast<int>(preedit.size())));
            }
            next.selection = std::pair{caret, caret};
        }
        setValue(*field, std::move(next));
        event->accept();
    } catch (const std::exception& error) {
        showError(error);
        event->accept();
    }
}

QVariant DocumentEditorView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const EditorField* field = _state->fieldById(_current);
    if (!field) return query == Qt::ImEnabled ? QVariant(false) : QVariant();
    const FieldValue& value = field->controller.value();
    const std::size_t length = value.text.size();
    const auto [base, extent] = value.selection.value_or(std::pair{length, length});
    switch (query) {
        case Qt::ImEnabled:
            return !_state->gap();
        case Qt::ImCursorRectangle:
        case Qt::ImAnchorRectangle: {
            const auto rect = caretRect(*field, query == Qt::ImCursorRectangle ? extent : base);
            return rect ? QVariant(rect->toAlignedRect()) : QVariant(QRect());
        }
        case Qt::ImCursorPosition:
            return static_cast<int>(extent);
        case Qt::ImAnchorPosition:
            return static_cast<int>(base);
        case Qt::ImSurroundingText:
            return qt(value.text);
        case Qt::ImCurrentSelection:
            return qt(std::u16string_view(value.text).substr(std::min(base, extent), std::max(base, extent) - std::min(base, extent)));
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhMultiLine | Qt::ImhNoAutoUppercase);
        case Qt::ImFont: {
            const auto at = _views.find(field->id);
            return at == _views.end() ? QVariant() : QVariant(charFormatOf(at->second->styleOf()).font());
        }
        default:
            return QVariant();
    }
}

// --- Pointer -----------------------------------------------------------------------------------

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
        if (!_built.count(field->id) || at == _views.end() || !at->second->rect()) continue;
        if (at->second->rect()->contains(point)) return field.get();
    }
    return nullptr;
}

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

std::optional<std::size_t> DocumentEditorView::positionAt(const EditorField& field, QPointF point) const {
    const auto at = _views.find(field.id);
    if (at == _views.end() || !at->second->rect()) return std::nullopt;
    return std::min(at->second->text.positionAt(point - at->second->rect()->topLeft()), field.model.text.size());
}

void DocumentEditorView::pointerDown(EditorField& field, QPointF point, int taps) {
    const auto position = positionAt(field, point);
    if (!position) return;
    if (taps > 1) clearSpan();
    if (taps == 2) {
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

std::optional<Destination> DocumentEditorView::linkToFollow(const EditorField& field, std::size_t position) const {
    for (const Segment& segment : field.model.segments) {
        if (!(segment.start <= position && position < segment.end()) || !segment.link) continue;
        std::size_t linkStart = segment.start;
        std::size_t linkEnd = segment.end();
        for (const Segment& other : field.model.segments) {
            if (other.link != segment.link) continue;
            linkStart = std::min(linkStart, other.start);
            linkEnd = std::max(linkEnd, other.end());
        }
        std::optional<Destination> destination;
        if (*segment.link >= 0 && static_cast<std::size_t>(*segment.link) < field.model.runs.size()) {
            destination = Destination::ofDocumentRun(Node::member(field.model.runs[static_cast<std::size_t>(*segment.link)], "to"));
        }
        const auto& selection = field.controller.value().selection;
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
    if (_body->cursor().shape() != shape) _body->setCursor(shape);
}

void DocumentEditorView::pointerUp(EditorField& field, QPointF point, int taps, Qt::KeyboardModifiers modifiers) {
    if (taps == 1) tapAt(field, point, modifiers);
}

void DocumentEditorView::tapAt(EditorField& field, QPointF point, Qt::KeyboardModifiers modifiers) {
    hideMenu();
    const bool shift = modifiers & Qt::ShiftModifier;
    EditorField* active = _state->fieldById(_current);
    if (shift && active && fieldHasFocus(*active) && (_state->span() || active != &field)) {
        if (selectCells(*active, field)) return;
        if (const auto position = positionAt(field, point)) {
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
    const std::size_t base = extend ? selection->first : *position;
    focusField(field);
    _state->setSelectionSyncing(field, base, *position);
    selectionChanged(field);
    scheduleFrame();
}

void DocumentEditorView::dragStart(EditorField& field, QPointF point, int taps, Qt::KeyboardModifiers modifiers) {
    if (taps >= 2) return;
    hideMenu();
    const auto position = positionAt(field, point);
    if (!position) return;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (const auto& span = _state->span(); shift && span) {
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
    if (under && under != &field && selectCells(field, *under)) {
        clearSpan();
        return;
    }
    if (!under || under == &field) clearCells();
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
    _longPressOrigin = point;
    focusField(field);
    const auto word = _views[field.id]->text.wordAt(*position);
    _state->setSelectionSyncing(field, word.first, word.second);
    selectionChanged(field);
    _longPressWord = word;
    scheduleFrame();
}

void DocumentEditorView::longPressMove(EditorField& field, QPointF point) {
    if (!_longPressOrigin || !_longPressWord) return;
    EditorField* target = fieldNear(point);
    if (!target) target = &field;
    if (target == &field) {
        clearSpan();
        const auto position = positionAt(field, point);
        if (!position) return;
        const auto word = _views[field.id]->text.wordAt(*position);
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
    select(field, j < i ? _longPressWord->first : _longPressWord->second, *target, *position);
}

void DocumentEditorView::longPressEnd() {
    if (!_longPressOrigin) return;
    _longPressOrigin.reset();
    _longPressWord.reset();
    showMenu();
}

void DocumentEditorView::mouseEvent(QMouseEvent* event) {
    try {
        _state->_flushTyping();
        const QPointF point = event->position();
        const auto time = static_cast<std::int64_t>(event->timestamp());
        std::vector<GestureEvent> events;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (event->button() != Qt::LeftButton) return;
                events = _mouse.press(point, time);
                if (EditorField* field = ownFieldAt(point)) {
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
                if (_pressField.empty() && e.kind == GestureKind::tap) pressedBelow(e.position, false);
            }
            return;
        }
        for (const GestureEvent& e : events) {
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
        const QPointF point = _body->mapFromGlobal(event->points().first().globalPosition());
        const auto time = static_cast<std::int64_t>(event->timestamp());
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

void DocumentEditorView::pressTool(const ToolButton& button) {
    _state->_flushTyping();
    switch (button.action) {
        case ToolAction::undo: _state->_undo(); break;
        case ToolAction::redo: _state->_redo(); break;
        case ToolAction::heading: BlockTools(*_state)._heading(button.level); break;
        case ToolAction::bodyText: BlockTools(*_state)._toBodyText(); break;
        case ToolAction::bulletedList: BlockTools(*_state)._list(false); break;
        case ToolAction::numberedList: BlockTools(*_state)._list(true); break;
        case ToolAction::quotation: BlockTools(*_state)._quotation(); break;
        case ToolAction::code: BlockTools(*_state)._code(); break;
        case ToolAction::strong: _state->_format("weight", integer(700)); break;
        case ToolAction::emphasis: _state->_format("slant", symbol("italic")); break;
        case ToolAction::inlineCode: _state->_format("family", symbol("mono")); break;
        case ToolAction::note: _state->_note(); break;
        case ToolAction::link: _state->_startLink(); break;
        case ToolAction::table: showTableMenu(); break;
    }
    scheduleFrame();
}

TableFlags DocumentEditorView::tableFlagsNow() const {
    const EditorField* current = _state->fieldById(_current);
    const EditOffers none;
    const EditOffers& offers = current && _offers && _answeredKey ? *_offers : none;
    const bool insertion = !offers.candidates.empty() && offers.candidates[0];
    return _state->_tableFlags(offers, insertion);
}

void DocumentEditorView::showTableMenu() {
    const TableMenu open = _state->_tableMenu(tableFlagsNow());
    if (open.selected) {
        closeTableMenu();
        return;
    }
    _state->_pressTableButton();
    const TableMenu menu = _state->_tableMenu(tableFlagsNow());
    // A window of its own even where the editor is drawn in a graphics scene: drawn into the scene,
    // the note's edges would cut it off.
    _tableMenu = new QMenu(detail::popupParentOf(this));
    _tableMenu->setAccessibleName(QString::fromStdString(menu.label));
    for (const TableMenuItem& item : menu.items) {
        QAction* action = _tableMenu->addAction(QString::fromStdString(item.label));
        action->setEnabled(item.action.has_value());
        if (!item.action) continue;
        const std::string what = *item.action;
        connect(action, &QAction::triggered, this, [this, what] {
            try {
                closeTableMenu();
                _state->_table(what);
            } catch (const std::exception& error) {
                showError(error);
            }
            scheduleFrame();
        });
    }
    connect(_tableMenu, &QMenu::aboutToHide, this, [this] {
        // Closed from outside (Escape, a click elsewhere): the button shows it closed.
        QMetaObject::invokeMethod(this, [this] { closeTableMenu(); }, Qt::QueuedConnection);
    });
    // Under the button, or above it where the window ends first.
    QPoint at = detail::screenPointOf(_body, QPointF(0, 0));
    std::optional<int> above;
    for (std::size_t i = 0; i < _buttons.size() && i < _buttonWidgets.size(); ++i) {
        if (_buttons[i].action != ToolAction::table) continue;
        at = detail::screenPointOf(_buttonWidgets[i], QPointF(0, _buttonWidgets[i]->height()));
        above = detail::screenPointOf(_buttonWidgets[i], QPointF(0, 0)).y();
    }
    detail::popupInsideWindow(_tableMenu, at, above);
}

void DocumentEditorView::closeTableMenu() {
    if (_state->_tableMenu(TableFlags{}).selected) _state->_pressTableButton();
    if (!_tableMenu) return;
    QMenu* menu = _tableMenu;
    _tableMenu = nullptr;
    menu->disconnect(this);
    menu->hide();
    menu->deleteLater();
    if (!_disposed) scheduleFrame();
}

void DocumentEditorView::buildLinkRow() {
    auto* row = new QHBoxLayout(_linkRow);
    row->setContentsMargins(0, 0, 0, 0);
    _linkEdit = new QLineEdit(_linkRow);
    _linkEdit->setAccessibleName(QStringLiteral("Link"));
    _linkEdit->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    _linkEdit->setFrame(false);
    _linkEdit->setStyleSheet(QStringLiteral("border-bottom: 1px solid palette(mid)"));
    row->addWidget(_linkEdit, 1);
    const auto button = [this, row](const QString& face, const QString& label, bool apply) {
        auto* b = new QToolButton(_linkRow);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setText(face);
        b->setToolTip(label);
        b->setAccessibleName(label);
        connect(b, &QToolButton::clicked, this, [this, apply] { finishLink(apply); });
        row->addWidget(b);
    };
    button(QStringLiteral("\u2713"), QStringLiteral("Apply"), true);
    button(QStringLiteral("\u2715"), QStringLiteral("Cancel"), false);
    connect(_linkEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::size_t caret = static_cast<std::size_t>(std::max(0, _linkEdit->cursorPosition()));
        _state->linkRow.set({text.toStdU16String(), std::pair{caret, caret}, std::nullopt});
    });
    connect(_linkEdit, &QLineEdit::returnPressed, this, [this] { finishLink(true); });
}

bool DocumentEditorView::linkRowShown() const { return _linkRow && !_linkRow->isHidden(); }

QLineEdit* DocumentEditorView::linkField() {
    if (!_linkEdit) buildLinkRow();
    return _linkEdit;
}

void DocumentEditorView::finishLink(bool apply) {
    try {
        _state->_flushTyping();
        const bool hadFocus = _linkEdit && _linkEdit->hasFocus();
        _state->_finishLink(apply);
        // The caret goes back to the field the link was started in.
        if (hadFocus && !_disposed) _body->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception& error) {
        showError(error);
    }
    scheduleFrame();
}

}  // namespace present
