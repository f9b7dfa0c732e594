/*
 * Takes over Left, Right, Backspace and Delete in the application's text fields so that they step
 * over whole grapheme clusters. An application-wide event filter turns a key press into a step,
 * then hands it to the code for single-line fields or to the code shared by the two document
 * editors. Both look for cluster boundaries in UTF-16 offsets, the unit Qt's cursors count in.
 * Returning true consumes the key; returning false lets the field handle it, so a case not covered
 * here keeps the toolkit's behaviour.
 */
#include "ui/chrome/grapheme_keys.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>

#include <functional>

#include "velto/graphemes.hpp"

namespace oskel {
namespace {

enum class Step { none, left, right, backspace, del };

// Keypad arrows carry KeypadModifier, so it is masked off before the modifiers are judged. `shift`
// comes back true when Shift is the sole modifier left; Ctrl+Left or Ctrl+Shift+Left gives none
// and stays with the field.
Step stepOf(const QKeyEvent& key, bool& shift) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    shift = mods == Qt::ShiftModifier;
    if (mods != Qt::NoModifier && !shift) return Step::none;
    switch (key.key()) {
        case Qt::Key_Left: return Step::left;
        case Qt::Key_Right: return Step::right;
        case Qt::Key_Backspace: return shift ? Step::none : Step::backspace;
        case Qt::Key_Delete: return shift ? Step::none : Step::del;
        default: return Step::none;
    }
}

/// Whether an arrow moves towards the text's end: right in left-to-right text, left in
/// right-to-left text, as the toolkit's logical caret moves.
bool towardsEnd(Step step, bool rightToLeft) { return (step == Step::right) != rightToLeft; }

// The view borrows the string's buffer, so the string must outlive it unchanged: callers keep
// `text` in a named local.
std::u16string_view unitsOf(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

bool lineKey(QLineEdit& field, Step step, bool shift) {
    const QString text = field.text();
    if (field.echoMode() != QLineEdit::Normal) return false;
    const auto units = unitsOf(text);
    const int cursor = field.cursorPosition();
    const bool selected = field.hasSelectedText();
    const int start = selected ? field.selectionStart() : cursor;
    const int end = selected ? field.selectionEnd() : cursor;
    const auto next = [&](int at) { return static_cast<int>(velto::nextGraphemeBoundary(units, static_cast<std::size_t>(at))); };
    const auto previous = [&](int at) {
        return static_cast<int>(velto::previousGraphemeBoundary(units, static_cast<std::size_t>(at)));
    };
    switch (step) {
        case Step::left:
        case Step::right: {
            // Without Shift a selection goes and the caret steps from where it is, as the field has it.
            const int anchor = !selected ? cursor : cursor == start ? end : start;
            const int to = towardsEnd(step, text.isRightToLeft()) ? next(cursor) : previous(cursor);
            // A negative length puts the caret at the selection's start: anchor 5 and target 3
            // select units 3 to 5 with the caret at 3, so the next Shift+arrow goes on from the
            // moving end.
            if (shift) field.setSelection(anchor, to - anchor);
            else field.setCursorPosition(to);
            return true;
        }
        case Step::backspace:
        case Step::del: {
            if (selected || field.isReadOnly()) return false;
            const int from = step == Step::backspace ? previous(cursor) : cursor;
            const int to = step == Step::backspace ? cursor : next(cursor);
            // An empty range means there is nothing to delete on that side. The key still counts
            // as handled, and del() is not reached: without a selection it would remove what
            // follows the caret.
            if (from == to) return true;
            field.setSelection(from, to - from);
            field.del();
            return true;
        }
        case Step::none: break;
    }
    return false;
}

bool documentKey(QTextCursor cursor, bool readOnly, Step step, bool shift, const std::function<void(const QTextCursor&)>& set) {
    const QTextBlock block = cursor.block();
    const QString text = block.text();
    // The units cover one paragraph, so a selection anchored in another one goes to the field.
    if (cursor.block() != cursor.document()->findBlock(cursor.anchor())) return false;
    const auto units = unitsOf(text);
    const int base = block.position();
    // Cursor positions count from the document's start, boundaries from the paragraph's: with the
    // block at 100 and the caret at 103, `local` is 3, and `base` is added back before the cursor
    // moves.
    const auto local = static_cast<std::size_t>(cursor.position() - base);
    const bool selected = cursor.hasSelection();
    const bool forward = towardsEnd(step, block.textDirection() == Qt::RightToLeft);
    switch (step) {
        case Step::left:
        case Step::right: {
            if (selected && !shift) return false;
            // Leaving the paragraph is the field's.
            if (forward ? local >= units.size() : local == 0) return false;
            const std::size_t to =
                forward ? velto::nextGraphemeBoundary(units, local) : velto::previousGraphemeBoundary(units, local);
            cursor.setPosition(base + static_cast<int>(to), shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            set(cursor);
            return true;
        }
        case Step::backspace:
        case Step::del: {
            if (selected || readOnly) return false;
            // Deleting over a paragraph's edge joins two paragraphs, which is left to the field.
            if (step == Step::backspace ? local == 0 : local >= units.size()) return false;
            const std::size_t from = step == Step::backspace ? velto::previousGraphemeBoundary(units, local) : local;
            const std::size_t to = step == Step::backspace ? local : velto::nextGraphemeBoundary(units, local);
            cursor.setPosition(base + static_cast<int>(from));
            cursor.setPosition(base + static_cast<int>(to), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            set(cursor);
            return true;
        }
        case Step::none: break;
    }
    return false;
}

}  // namespace

bool GraphemeKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    bool shift = false;
    const Step step = stepOf(*static_cast<QKeyEvent*>(event), shift);
    if (step == Step::none) return false;
    if (auto* line = qobject_cast<QLineEdit*>(watched)) return lineKey(*line, step, shift);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(watched)) {
        return documentKey(plain->textCursor(), plain->isReadOnly(), step, shift,
                           [plain](const QTextCursor& c) { plain->setTextCursor(c); });
    }
    if (auto* rich = qobject_cast<QTextEdit*>(watched)) {
        return documentKey(rich->textCursor(), rich->isReadOnly(), step, shift,
                           [rich](const QTextCursor& c) { rich->setTextCursor(c); });
    }
    return false;
}

void installGraphemeKeys() {
    // The application is the filter's parent and so deletes it; without an application nothing is
    // installed.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new GraphemeKeys(app));
}

}  // namespace oskel
