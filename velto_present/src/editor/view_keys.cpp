// The keyboard and input-method handling of the editor view. No error raised by the
// edit program or the owner's callback leaves an event handler: it shows on the refusal line.

#include <algorithm>

#include <QInputMethodEvent>
#include <QKeyEvent>

#include "velto/graphemes.hpp"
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
    // Made once at its length: a long field's text is copied once, not copied and then moved.
    const std::u16string_view was = value.text;
    const std::u16string_view before = was.substr(0, start);
    // As a replace of end - start units from start: an end before the start takes all after it.
    const std::u16string_view after = was.substr(end < start ? was.size() : std::max(start, std::min(end, was.size())));
    std::u16string typed;
    typed.reserve(before.size() + text.size() + after.size());
    typed.append(before).append(text).append(after);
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
    // The text layout follows the controller only while they agree; asked only by the keys that
    // move along laid-out lines, as joining a long field's text costs more than a typed key.
    const auto laidOut = [&] { return text.text() == value.text; };
    // Clusters are the controller's text's own, laid out or not.
    const auto cluster = [&](std::size_t at, bool forward) {
        return forward ? velto::nextGraphemeBoundary(value.text, at) : velto::previousGraphemeBoundary(value.text, at);
    };
    const auto step = [&](std::size_t at, bool forward) {
        return control && laidOut() ? text.wordStep(at, forward) : cluster(at, forward);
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
            if (!laidOut()) return true;
            const auto to = text.lineStep(extent, event->key() == Qt::Key_Up ? -1 : 1);
            return move(to.value_or(event->key() == Qt::Key_Up ? 0 : length));
        }
        case Qt::Key_Home:
            return move(control || !laidOut() ? 0 : text.lineEdge(extent, false));
        case Qt::Key_End:
            return move(control || !laidOut() ? length : text.lineEdge(extent, true));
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

}  // namespace present
