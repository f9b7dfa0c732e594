// In-place editing meets changes from elsewhere.
#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>

#include "ui/board_canvas.hpp"

namespace oskel {

namespace {

bool sameFields(const OrderedMap<std::string>& a, const OrderedMap<std::string>& b) {
    // The size check comes first because this form of std::equal reads as many entries from b as a
    // holds. The same entries in another order count as different.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

// Compares the card with the values last written, not with the field's text, so typing not yet
// written stays unless the card itself changed.
void BoardCanvas::mergeOutsideEdits() {
    if (!_editingId || !_board) return;
    const OskelCard* card = (*_board)->nodes.find(*_editingId);
    if (!card) return;
    if (_titleField && _writtenTitle && (*card)->title != *_writtenTitle) {
        // Taken as the field's text, the caret kept where it was as far as the new text allows.
        const int caret = _titleField->cursorPosition();
        _titleField->setText(QString::fromStdString((*card)->title));
        _titleField->setCursorPosition(std::min(caret, static_cast<int>(_titleField->text().size())));
        _writtenTitle = (*card)->title;
    }
    if (_inPlaceField && _writtenFields && !sameFields((*card)->fields, *_writtenFields)) {
        const int caret = _inPlaceField->textCursor().position();
        const QString text = contactEditorText(*card);
        {
            // Without this, setPlainText would emit textChanged as if the user had typed.
            const QSignalBlocker quiet(_inPlaceField);
            _inPlaceField->setPlainText(text);
        }
        _inPlaceText = text;
        QTextCursor cursor = _inPlaceField->textCursor();
        // setPlainText put the caret at the start; an old caret of 12 in a 5-character text lands
        // at 5.
        cursor.setPosition(std::min(caret, static_cast<int>(text.size())));
        _inPlaceField->setTextCursor(cursor);
        _writtenFields = (*card)->fields;
    }
}

}  // namespace oskel
