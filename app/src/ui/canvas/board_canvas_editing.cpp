// In-place editing: the note editor over an edited note, and changes that arrive from elsewhere.
#include <QApplication>
#include <QGraphicsPathItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <functional>

#include "board/board_merge.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/cards/checklist_editor.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace oskel {

namespace {

/// How far from the card's edge the note toolbar stands.
constexpr double kNoteToolbarLift = 8;

/// The theme's palette, but for the surfaces: the card's own shows through the editor and its scroll areas.
QPalette clearPalette(const ThemeColors& theme) {
    QPalette clear = OskelTheme::palette(theme);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) clear.setColor(group, role, Qt::transparent);
    // Disabled toolbar buttons stand apart from enabled ones: their faces faded.
    QColor faded = theme.text;
    faded.setAlphaF(0.38f);
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        clear.setColor(QPalette::Disabled, role, faded);
    return clear;
}

bool sameFields(const OrderedMap<std::string>& a, const OrderedMap<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

/// Draws an editor laid out in card units (the note editor, the checklist editor) under the canvas's zoom;
/// pointer and input-method positions are mapped back by the view.
class CardUnitsView : public QGraphicsView {
public:
    CardUnitsView(QWidget* parent, const QString& name) : QGraphicsView(parent) {
        setObjectName(name);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setTransformationAnchor(QGraphicsView::NoAnchor);
        setResizeAnchor(QGraphicsView::NoAnchor);
        setBackgroundBrush(Qt::NoBrush);
        setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
        viewport()->setAutoFillBackground(false);
        setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        setFocusPolicy(Qt::ClickFocus);
        setScene(new QGraphicsScene(this));
    }

    /// Draws what the canvas shows under the view into a part of it (in the view's pixels): the view is
    /// then opaque, and nothing under it is drawn again when only the view changes.
    void setUnder(std::function<void(QPainter&, const QRect&)> under) {
        _under = std::move(under);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(_under));
    }

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override {
        if (!_under) return QGraphicsView::drawBackground(painter, rect);
        painter->save();
        painter->resetTransform();
        _under(*painter, mapFromScene(rect).boundingRect().adjusted(-1, -1, 1, 1).intersected(viewport()->rect()));
        painter->restore();
    }
    bool event(QEvent* event) override {
        // Tab and Shift+Tab belong to the note (from cell to cell in a table), not to the focus chains of
        // the scene or the window, which would take the focus out of the note.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(scene()->focusItem());
                QWidget* inner = proxy && proxy->widget() ? proxy->widget()->focusWidget() : nullptr;
                if (inner) QApplication::sendEvent(inner, event);
                event->accept();
                return true;
            }
        }
        return QGraphicsView::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        QGraphicsView::keyPressEvent(event);
        // Keys typed into the editor never reach the board's own shortcuts, but for those the note
        // leaves to its host (the command palette's).
        if (!passesThroughNote(event->key(), event->modifiers())) event->accept();
    }

private:
    std::function<void(QPainter&, const QRect&)> _under;
};

}  // namespace

void BoardCanvas::placeNoteEditor(const OskelCard& shown, double k, QPointF origin) {
    const std::optional<QRectF> area = CardPainter::noteBodyRect(shown);
    if (!area) {
        if (_noteView) _noteView->hide();
        return;
    }
    const bool made = !_noteView;
    if (made) {
        auto* view = new CardUnitsView(this, QStringLiteral("inPlaceNote"));
        // The view draws the card under the editor from the canvas's kept picture of it.
        view->setUnder([this](QPainter& painter, const QRect& part) {
            if (!_noteView) return;
            const QPoint at = _noteView->geometry().topLeft();
            painter.translate(-at);
            paintUnderEditor(painter, part.translated(at));
        });
        const std::string id = shown->id;
        NoteBodyEditorOptions options;
        options.body = shown.noteBody();
        options.chrome = present::DocumentEditorChrome::compact;
        options.autofocus = true;
        options.to = _editingDestination;
        options.scrollBars = false;
        options.dark = _theme->dark;
        options.imageFor = _hooks.imageFor;
        options.admitsPaste = _hooks.admitsPaste;
        options.storePicture = _hooks.storePicture;
        options.onFollow = [this](const present::Destination& destination) {
            if (_hooks.followOut) _hooks.followOut(destination);
        };
        // Set before the editor exists; it reports only while it is still this canvas's editor.
        auto editorOf = std::make_shared<QPointer<NoteBodyEditor>>();
        options.onChanged = [this, id, editorOf](const NoteBody& body) {
            if (!*editorOf || _noteEditor != *editorOf) return;
            _writtenBody = body;
            _editorBody = body;
            _offeringBody = true;
            if (_hooks.bodyChanged) _hooks.bodyChanged(id, body);
            _offeringBody = false;
            // A body the board refused (one past its ceiling) stays in the editor, words and all, until
            // the next change there fits; only a change from elsewhere replaces it.
            const OskelCard* held = _board ? (*_board)->nodes.find(id) : nullptr;
            _bodyRefused = held && !(held->noteBody() == body);
            if (_bodyRefused) _writtenBody = held->noteBody();
        };
        auto* editor = new NoteBodyEditor(std::move(options));
        *editorOf = editor;
        editor->setPalette(clearPalette(*_theme));
        editor->setAttribute(Qt::WA_TranslucentBackground);
        editor->setAutoFillBackground(false);
        view->scene()->addWidget(editor);
        // The toolbar's panel, behind it where it stands above the card.
        auto* panel = view->scene()->addPath(QPainterPath(), Qt::NoPen, Qt::NoBrush);
        panel->setData(0, QStringLiteral("chromePanel"));
        panel->setZValue(-1);
        view->installEventFilter(this);
        _noteView = view;
        _noteEditor = editor;
        _writtenBody = shown.noteBody();
        _editorBody = _writtenBody;
        // A toolbar that wraps onto more rows (or fewer) moves the editor's top.
        QPointer<BoardCanvas> canvas(this);
        editor->editor().onChromeFitted = [canvas] {
            if (canvas) QTimer::singleShot(0, canvas, [canvas] {
                if (!canvas) return;
                canvas->placeEditFields();
                // What stands above the card (the selection's tools) moves with it.
                if (canvas->_hooks.viewportChanged) canvas->_hooks.viewportChanged();
            });
        };
    }
    // The toolbar stands above the card, so that the text stays where the card draws it and no press meant
    // for its first line meets a button; where there is no room above, it stays at the body's top.
    present::DocumentEditorView* editorView = _noteEditor ? &_noteEditor->editor() : nullptr;
    // Apart from the card the toolbar takes the rows it needs: nothing of the card is under it.
    const int room = QWIDGETSIZE_MAX;
    // Whether the toolbar has room above the card is judged by the height it asks for, not the one it has;
    // without that room it stands below the card.
    const int needed = editorView ? std::min(room, editorView->chromeNeeded(static_cast<int>(std::ceil(area->width())))) : 0;
    const double cardBottom = shown->h;
    // Above the card when it is wholly in view there, clear of the chrome over the canvas; else below it when it
    // is there; else on the side with more room.
    const double roomAbove = origin.y() - _chromeTop, roomBelow = height() - (origin.y() + cardBottom * k);
    const double takes = (kNoteToolbarLift + needed) * k;
    const bool below = takes > roomAbove && (takes <= roomBelow || roomBelow > roomAbove);
    const int gap = static_cast<int>(std::lround(below ? cardBottom - area->bottom() + kNoteToolbarLift : area->top() + kNoteToolbarLift));
    if (editorView) editorView->setChromeApart(room, gap, below);
    const double chrome = editorView ? editorView->chromeHeight() : 0;
    const bool apart = chrome > 0;
    const double above = apart && !below ? chrome + gap : 0;
    const double under = apart && below ? chrome + gap : 0;
    // Laid out at the body's exact width in card units, so its lines break as the card's do (an autosnap
    // card's width is fractional); the widget takes whole units around it. Drawn at the zoom.
    const QSizeF exact(std::max(1.0, area->width()), std::max(1.0, area->height() + above + under));
    const QSize units(static_cast<int>(std::ceil(exact.width())), static_cast<int>(std::ceil(exact.height())));
    if (_noteEditor) {
        if (_noteEditor->size() != units) {
            QGraphicsProxyWidget* proxy = _noteEditor->graphicsProxyWidget();
            if (proxy) proxy->resize(QSizeF(units));
            else _noteEditor->resize(units);
        }
        _noteEditor->editor().setLayoutWidth(exact.width());
        // A theme switch recolours the open editor at once, its toolbar too.
        if (_noteEditor->dark() != _theme->dark) {
            _noteEditor->setDark(_theme->dark);
            _noteEditor->setPalette(clearPalette(*_theme));
        }
    }
    _noteView->scene()->setSceneRect(QRectF(QPointF(0, 0), exact));
    for (QGraphicsItem* item : _noteView->scene()->items()) {
        auto* panel = dynamic_cast<QGraphicsPathItem*>(item);
        if (!panel || panel->data(0).toString() != QStringLiteral("chromePanel")) continue;
        QPainterPath shape;
        if (apart) shape.addRoundedRect(QRectF(0.5, below ? exact.height() - chrome + 0.5 : 0.5, exact.width() - 1, chrome - 1), 8, 8);
        panel->setPath(shape);
        panel->setBrush(_theme->surface);
        panel->setPen(QPen(_theme->divider, 1));
    }
    const QRect placed = QRectF(origin + (area->topLeft() - QPointF(0, above)) * k, exact * k).toAlignedRect();
    const bool moved = !made && _noteView->geometry() != placed;
    _noteView->setGeometry(placed);
    // Presses between the toolbar and the body (on the card's header) reach the card and its title.
    if (apart) {
        const double bandTop = below ? area->height() : chrome + 4;
        const QRect band = QRectF(0, bandTop * k, placed.width(), (gap - 4) * k).toAlignedRect();
        _noteView->setMask(QRegion(QRect(QPoint(0, 0), placed.size())).subtracted(QRegion(band)));
    } else {
        _noteView->clearMask();
    }
    if (_noteView->transform() != QTransform::fromScale(k, k)) _noteView->setTransform(QTransform::fromScale(k, k));
    _noteView->show();
    if (made && !_editingDestination) _noteView->setFocus(Qt::OtherFocusReason);
    if (moved && _hooks.editorPlaced) _hooks.editorPlaced();
}

void BoardCanvas::placeChecklistEditor(const OskelCard& shown, double k, QPointF origin) {
    const std::optional<QRectF> area = CardPainter::checklistRect(shown);
    if (!area) {
        if (_checklistView) _checklistView->hide();
        return;
    }
    if (!_checklistView) {
        auto* view = new CardUnitsView(this, QStringLiteral("inPlaceChecklist"));
        const std::string id = shown->id;
        auto* editor = new ChecklistEditor(shown->items, cardColor(shown->color), true, stateOf(shown).showsCompleted, *_theme);
        // The card shows through; the checkboxes keep their faces.
        QPalette palette = OskelTheme::palette(*_theme);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Window, Qt::transparent);
        editor->setPalette(palette);
        editor->setAttribute(Qt::WA_TranslucentBackground);
        editor->setAutoFillBackground(false);
        QPointer<ChecklistEditor> guard = editor;
        editor->onChanged = [this, id, guard](const std::vector<TaskItem>& items) {
            if (!guard || _checklist != guard) return;
            _writtenItems = items;
            _offeringEdit = true;
            if (_hooks.itemsChanged) _hooks.itemsChanged(id, items);
            _offeringEdit = false;
            // Items the board refused stay in the rows, as typed, until a change there fits.
            const OskelCard* held = _board ? (*_board)->nodes.find(id) : nullptr;
            _itemsRefused = held && (*held)->items != items;
            if (_itemsRefused) _writtenItems = (*held)->items;
        };
        editor->onToggleCompleted = [this, id] {
            if (_hooks.toggleCompleted) _hooks.toggleCompleted(id);
        };
        view->scene()->addWidget(editor);
        view->installEventFilter(this);
        _checklistView = view;
        _checklist = editor;
        _writtenItems = shown->items;
    }
    // Laid out in card units and drawn at the zoom, as the note editor is.
    const QSizeF exact(std::max(1.0, area->width()), std::max(1.0, area->height()));
    const QSize units(static_cast<int>(std::ceil(exact.width())), static_cast<int>(std::ceil(exact.height())));
    if (_checklist && _checklist->size() != units) {
        if (QGraphicsProxyWidget* proxy = _checklist->graphicsProxyWidget()) proxy->resize(QSizeF(units));
        else _checklist->resize(units);
    }
    _checklistView->scene()->setSceneRect(QRectF(QPointF(0, 0), exact));
    const QRect placed = QRectF(origin + area->topLeft() * k, exact * k).toAlignedRect();
    if (_checklistView->geometry() != placed) _checklistView->setGeometry(placed);
    if (_checklistView->transform() != QTransform::fromScale(k, k)) _checklistView->setTransform(QTransform::fromScale(k, k));
    _checklistView->show();
}

void BoardCanvas::applyHeldNoteKeys() {
    if (_noteEditor) _noteEditor->editor().applyHeldKeys();
}

bool BoardCanvas::holdsRefusedWords() {
    if (!_editingId || !_board || !(*_board)->nodes.find(*_editingId)) return false;
    applyHeldNoteKeys();
    return _titleRefused || _fieldsRefused || _itemsRefused || _bodyRefused;
}

std::optional<NoteBody> BoardCanvas::refusedBody() {
    if (!holdsRefusedWords() || !_bodyRefused) return std::nullopt;
    return _editorBody;
}

void BoardCanvas::mergeOutsideEdits() {
    // The board's answer to a field's own change is not a change from elsewhere.
    if (!_editingId || !_board || _offeringEdit) return;
    // Held characters are written first, as each key was before, so the comparison below sees them.
    applyHeldNoteKeys();
    const OskelCard* card = (*_board)->nodes.find(*_editingId);
    if (!card) return;
    // Words the board refused are held only by their field: a change from elsewhere becomes what they
    // were refused against, and they stay as typed (the note's are joined with it where they can be).
    if (_titleField && _writtenTitle && _titleRefused && (*card)->title != *_writtenTitle) _writtenTitle = (*card)->title;
    if (_inPlaceField && _writtenFields && _fieldsRefused && !sameFields((*card)->fields, *_writtenFields))
        _writtenFields = (*card)->fields;
    if (_checklist && _writtenItems && _itemsRefused && (*card)->items != *_writtenItems) _writtenItems = (*card)->items;
    if (_noteEditor && _writtenBody && _editorBody && _bodyRefused && !_offeringBody &&
        !(card->noteBody() == *_writtenBody)) {
        const OskelCard held = card->copyWith({.body = Change<NoteBody>(*_editorBody)});
        const OskelCard before = card->copyWith({.body = Change<NoteBody>(*_writtenBody)});
        const std::optional<NoteMerge> joined = mergeNoteCards(held, *card, before);
        _writtenBody = card->noteBody();
        if (joined && !joined->conflict && !(joined->merged.noteBody() == *_editorBody)) {
            _editorBody = joined->merged.noteBody();
            _noteEditor->setBody(*_editorBody);
        }
    }
    if (_titleField && _writtenTitle && (*card)->title != *_writtenTitle) {
        // Taken as the field's text, the caret kept where it was as far as the new text allows.
        const int caret = _titleField->cursorPosition();
        _titleField->setText(QString::fromStdString((*card)->title));
        _titleField->setCursorPosition(std::min(caret, static_cast<int>(_titleField->text().size())));
        _writtenTitle = (*card)->title;
        _titleRefused = false;
    }
    if (_inPlaceField && _writtenFields && !sameFields((*card)->fields, *_writtenFields)) {
        const int caret = _inPlaceField->textCursor().position();
        const QString text = contactEditorText(*card);
        {
            const QSignalBlocker quiet(_inPlaceField);
            _inPlaceField->setPlainText(text);
        }
        _inPlaceText = text;
        QTextCursor cursor = _inPlaceField->textCursor();
        cursor.setPosition(std::min(caret, static_cast<int>(text.size())));
        _inPlaceField->setTextCursor(cursor);
        _writtenFields = (*card)->fields;
        _fieldsRefused = false;
    }
    if (_checklist && _writtenItems && (*card)->items != *_writtenItems) {
        // An undo or a sync changed the items: the rows take them, so the next keystroke does not write over them.
        _writtenItems = (*card)->items;
        _itemsRefused = false;
        _checklist->setItems(*_writtenItems, stateOf(*card).showsCompleted);
    }
    if (_noteEditor && _writtenBody && !_offeringBody && !(card->noteBody() == *_writtenBody)) {
        // The editor loads the body that arrived and starts its history afresh; the caret stays in its
        // field as far as the new text allows.
        present::DocumentEditorView& view = _noteEditor->editor();
        const std::string field = view.currentField();
        std::optional<std::size_t> offset;
        if (const present::EditorField* at = field.empty() ? nullptr : view.state().fieldById(field))
            if (at->controller.value().selection) offset = at->controller.value().selection->second;
        _writtenBody = card->noteBody();
        _editorBody = _writtenBody;
        _bodyRefused = false;
        _noteEditor->setBody(*_writtenBody);
        if (offset && _noteView && _noteView->hasFocus()) {
            view.frameNow();
            if (const present::EditorField* at = view.state().fieldById(field))
                view.caretTo(field, std::min(*offset, at->model.text.size()));
        }
    }
}

}  // namespace oskel
