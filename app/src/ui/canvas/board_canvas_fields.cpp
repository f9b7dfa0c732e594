// The fields over a card edited in place: placing them over the card, their focus, and Escape in them.
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "ui/canvas/board_canvas.hpp"
#include "ui/chrome/emoji_font.hpp"

#include <algorithm>

namespace oskel {

namespace {

/// Placing the fields runs on every paint: a setter that repaints without a change would paint again and
/// again, the fields lying over the canvas.
void setFontIfNew(QWidget* field, const QFont& font) {
    if (field->font() != font) field->setFont(font);
}

}  // namespace

void BoardCanvas::setEditing(std::optional<std::string> id, std::optional<present::Destination> to) {
    if (id == _editingId) return;
    // Characters the note's editor still holds for its next frame are written before it goes.
    applyHeldNoteKeys();
    _editingId = std::move(id);
    _editingDestination = _editingId ? std::move(to) : std::nullopt;
    for (QWidget* field : {static_cast<QWidget*>(_titleField.data()), static_cast<QWidget*>(_inPlaceField.data()),
                           static_cast<QWidget*>(_noteView.data()), static_cast<QWidget*>(_checklistView.data())}) {
        if (!field) continue;
        field->removeEventFilter(this);
        field->hide();
        field->deleteLater();
    }
    _titleField = nullptr;
    _inPlaceField = nullptr;
    _noteView = nullptr;
    _noteEditor = nullptr;
    _checklistView = nullptr;
    _checklist = nullptr;
    _writtenItems.reset();
    _writtenBody.reset();
    _editorBody.reset();
    _titleRefused = _fieldsRefused = _itemsRefused = _bodyRefused = false;
    _fieldFocused = false;
    _writtenTitle.reset();
    _writtenFields.reset();
    repack();
    placeEditFields();
    redraw();
}

void BoardCanvas::placeEditFields() {
    if (!_editingId || !_board) return;
    const std::optional<OskelCard> shown = shownCard(*_editingId);
    const std::optional<QRectF> title = shown ? _painter.titleRect(*shown) : std::nullopt;
    const std::optional<QRectF> inPlace = shown ? _painter.inPlaceFieldRect(*shown) : std::nullopt;
    if (!title && _titleField) _titleField->hide();
    if (!inPlace && _inPlaceField) _inPlaceField->hide();
    if (!shown) {
        if (_noteView) _noteView->hide();
        if (_checklistView) _checklistView->hide();
        return;
    }
    const double k = magnification();
    const QPointF origin = cardScreenPosition(*shown);
    auto screenRect = [&](QRectF local) { return QRectF(origin + local.topLeft() * k, local.size() * k).toAlignedRect(); };
    auto scaled = [k](QFont font) {
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * k))));
        return font;
    };
    placeNoteEditor(*shown, k, origin);
    placeChecklistEditor(*shown, k, origin);
    const QColor color = cardColor((*shown)->color);
    const std::string id = *_editingId;
    // Each field is made once per editing session: later changes from elsewhere do not reach it.
    if (title) {
        const bool made = !_titleField;
        if (made) {
            _titleField = new QLineEdit(this);
            _titleField->setObjectName(QStringLiteral("inPlaceTitle"));
            _titleField->setText(QString::fromStdString((*shown)->title));
            _writtenTitle = (*shown)->title;
            _titleField->setPlaceholderText(kindLabel((*shown)->kind));
            _titleField->setFocusPolicy(Qt::ClickFocus);
            _titleField->installEventFilter(this);
            passHostKeys(_titleField);
            connect(_titleField, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                _writtenTitle = text.toStdString();
                _offeringEdit = true;
                if (_hooks.titleChanged) _hooks.titleChanged(id, text);
                _offeringEdit = false;
                // A title the board refused stays in the field, as typed, until a change there fits.
                const OskelCard* held = _board ? (*_board)->nodes.find(id) : nullptr;
                _titleRefused = held && (*held)->title != *_writtenTitle;
                if (_titleRefused) _writtenTitle = (*held)->title;
            });
            connect(_titleField, &QLineEdit::returnPressed, this, [this] {
                if (_hooks.stopEditing) _hooks.stopEditing();
            });
        }
        _titleField->setGeometry(screenRect(*title));
        const bool centred = (*shown)->kind == CardKind::board || (*shown)->kind == CardKind::shape;
        const Qt::Alignment alignment = centred && !(*shown)->rolled ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
        if (_titleField->alignment() != alignment) _titleField->setAlignment(alignment);
        setFontIfNew(_titleField, scaled(_painter.titleFont()));
        // The painter leaves the title's place free: the field needs no background of its own.
        const bool focused = _titleField->hasFocus();
        const QString style = QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; "
                                             "border-bottom: %2px solid %3; padding: 0 0 2px 0; }")
                                  .arg(color.name(), focused ? QStringLiteral("2") : QStringLiteral("1"),
                                       focused ? color.name(QColor::HexArgb) : withOpacity(color, 0.5).name(QColor::HexArgb));
        if (_titleField->styleSheet() != style) _titleField->setStyleSheet(style);
        _titleField->show();
        // The keyboard goes to the card as it opens: to its title when no body field takes it.
        if (made && !_noteView && !inPlace) _titleField->setFocus(Qt::OtherFocusReason);
    }
    if (inPlace) {
        const bool made = !_inPlaceField;
        if (made) {
            _inPlaceField = new QTextEdit(this);
            _inPlaceField->setObjectName(QStringLiteral("inPlaceField"));
            _inPlaceField->setAcceptRichText(false);
            _inPlaceField->setFrameShape(QFrame::NoFrame);
            _inPlaceField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            _inPlaceField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            _inPlaceField->setPlaceholderText(QStringLiteral("Fields as name: value"));
            _inPlaceField->setFocusPolicy(Qt::ClickFocus);
            _inPlaceField->setPlainText(contactEditorText(*shown));
            _inPlaceField->installEventFilter(this);
            passHostKeys(_inPlaceField);
            _inPlaceText = _inPlaceField->toPlainText();
            _writtenFields = (*shown)->fields;
            // The document also reports changes of its layout (margin, font); only new text goes out.
            connect(_inPlaceField, &QTextEdit::textChanged, this, [this, id] {
                if (!_inPlaceField || _inPlaceField->toPlainText() == _inPlaceText) return;
                _inPlaceText = _inPlaceField->toPlainText();
                const std::optional<OskelBoard> before = _board;
                _offeringEdit = true;
                if (_hooks.fieldsChanged) _hooks.fieldsChanged(id, _inPlaceText);
                _offeringEdit = false;
                // Details the board refused stay in the field until a change there fits.
                const OskelCard* held = _board ? (*_board)->nodes.find(id) : nullptr;
                const OrderedMap<std::string> offered = parseContactLines(_inPlaceText.toStdString());
                _fieldsRefused = held && before && _board->sameAs(*before) &&
                                 !std::equal(offered.begin(), offered.end(), (*held)->fields.begin(), (*held)->fields.end());
                _writtenFields = held ? (*held)->fields : offered;
            });
        }
        const QRect placed = screenRect(*inPlace);
        _inPlaceField->setGeometry(placed);
        // The resize grip stays within reach: the field lets presses on it through to the canvas.
        QRegion shape(QRect(QPoint(0, 0), placed.size()));
        if (const std::optional<QRectF> grip = CardPainter::gripRect(*shown, stateOf(*shown)))
            shape -= screenRect(*grip).translated(-placed.topLeft());
        if (_inPlaceField->mask() != shape) _inPlaceField->setMask(shape);
        QFont font = _painter.bodyFont();
        font.setPixelSize(static_cast<int>(kInPlaceFieldText));
        setFontIfNew(_inPlaceField, scaled(font));
        QTextDocument* document = _inPlaceField->document();
        if (document->documentMargin() != kInPlaceFieldPadding * k) document->setDocumentMargin(kInPlaceFieldPadding * k);
        // Lines 1.4 times the text size apart, as a block format: lines typed later take it from the line
        // they break. Fonts do not grow quite in step with the zoom, so the height is set in pixels.
        const double lineHeight = kInPlaceLineHeight * kInPlaceFieldText * k;
        if (document->firstBlock().blockFormat().lineHeight() != lineHeight) {
            // Not an edit of the user's: kept out of the field's own undo history.
            document->setUndoRedoEnabled(false);
            QTextCursor all(document);
            all.select(QTextCursor::Document);
            QTextBlockFormat lines;
            lines.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
            all.mergeBlockFormat(lines);
            document->setUndoRedoEnabled(true);
        }
        const QString style = QStringLiteral("QTextEdit { color: %1; background: transparent; border: none; }")
                                  .arg(_theme->text.name());
        if (_inPlaceField->styleSheet() != style) _inPlaceField->setStyleSheet(style);
        _inPlaceField->show();
        if (made) _inPlaceField->setFocus(Qt::OtherFocusReason);
    }
}

bool BoardCanvas::fieldFocused() const {
    return (_titleField && _titleField->hasFocus()) || (_inPlaceField && _inPlaceField->hasFocus()) ||
           (_noteView && _noteView->hasFocus()) || (_checklistView && _checklistView->hasFocus());
}

void BoardCanvas::focusLeft() {
    if (!_fieldFocused || fieldFocused()) return;
    _fieldFocused = false;
    if (_editingId && _hooks.stopEditing) _hooks.stopEditing();
}

bool BoardCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _titleField || watched == _inPlaceField || (_noteView && watched == _noteView) ||
        (_checklistView && watched == _checklistView)) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const Qt::KeyboardModifiers held =
                key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
            if (key->key() == Qt::Key_Escape && held == Qt::NoModifier) {
                if (_hooks.abandonEditing) _hooks.abandonEditing();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            _fieldFocused = true;
            QTimer::singleShot(0, this, [this] { placeEditFields(); });
        } else if (event->type() == QEvent::FocusOut && _fieldFocused) {
            // Losing the focus after having held it ends editing and keeps the edits; moving it from
            // one field of the card to the other does not.
            QTimer::singleShot(0, this, [this] { focusLeft(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace oskel
