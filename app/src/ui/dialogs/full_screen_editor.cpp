/*
 * Edits one card over the whole window through a working copy, so the card itself stays as it is
 * meanwhile. The input fields write into _working, while _opened holds the state at opening, which
 * tells on leaving whether there is anything to keep. Keeping asks onKeep first and closes only if
 * it agrees; withWorkingCopy turns a working copy back into a card.
 */
#include "ui/dialogs/full_screen_editor.hpp"

#include "ui/note/note_editor.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "wendrel/oauth_io.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/task_items.hpp"
#include "ui/cards/checklist_editor.hpp"
#include "ui/cards/oskel_card_view.hpp"
#include "ui/chrome/card_source.hpp"
#include "ui/chrome/emoji_font.hpp"

namespace oskel {

// Items are copied for every kind, contact text and note body only for their own; note and
// openedNote start equal.
EditorWorkingCopy workingCopyOf(const OskelCard& card, bool grid) {
    EditorWorkingCopy working;
    working.grid = grid;
    working.title = QString::fromStdString(card->title);
    if (card->kind == CardKind::contact) working.contact = contactEditorText(card);
    working.items = card->items;
    if (card->kind == CardKind::note) working.note = working.openedNote = card.noteBody();
    return working;
}

// The edits go onto current, which need not be the card the editor opened with. Only the parts
// that belong to its kind are put into the changes, and the title is trimmed: "  Milk " becomes
// "Milk".
OskelCard withWorkingCopy(const OskelCard& current, const EditorWorkingCopy& working) {
    CardChanges changes;
    changes.title = working.title.trimmed().toStdString();
    if (current->kind == CardKind::task) changes.items = withoutEmptyItems(working.items);
    if (current->kind == CardKind::contact) changes.fields = parseContactLines(working.contact.toStdString());
    if (current->kind == CardKind::note && working.note) changes.body = Change<NoteBody>(*working.note);
    return current.copyWith(changes);
}

namespace {

// Gives the note editor a task that completes at once with nullopt when there is no picture source
// to ask.
QCoro::Task<std::optional<QByteArray>> noImage() { co_return std::nullopt; }
QCoro::Task<std::optional<present::DocumentPaste>> noPaste() { co_return std::nullopt; }

}  // namespace

// At scale 1 a height of 800 gives 594, while 300 would give 94 and is raised to the floor of 120.
double editorBodyHeight(double available, double textScale) { return std::max(120.0, available - 206 * textScale); }

// Members are initialised in the order of their declaration, so _working must be declared before
// _opened, which copies it. Only the address of theme is kept, so the theme has to outlive the
// editor.
FullScreenEditor::FullScreenEditor(QWidget* window, const OskelCard& card, bool grid, bool showsCompleted,
                                   const ThemeColors& theme,
                                   std::function<QCoro::Task<std::optional<QByteArray>>(std::string)> pictures)
    : OverlayLayer(window), imageFor(std::move(pictures)), _working(workingCopyOf(card, grid)), _opened(_working),
      _cardId(card->id), _theme(&theme) {
    setObjectName(QStringLiteral("fullScreenEditor"));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    _page = scroll;
    setPanel(scroll);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(column);
    QPixmap figure(28, 28);
    figure.fill(Qt::transparent);
    {
        // The block ends the painter before the label takes the pixmap, which must not be copied
        // while it is being painted on.
        QPainter p(&figure);
        paintFigure(p, kindIcon(card->kind), QRectF(0, 0, 28, 28), cardColor(card->color));
    }
    icon->setPixmap(figure);
    header->addWidget(icon);
    auto* kind = new QLabel(kindLabel(card->kind), column);
    kind->setFont(uiFont(22, 700));
    header->addWidget(kind, 1);
    _close = new QToolButton(column);
    _close->setObjectName(QStringLiteral("editorClose"));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setText(QStringLiteral("×"));
    _close->setAutoRaise(true);
    _close->setFont(uiFont(22, 400));
    // In the autosnap layout there is no "Done": closing keeps the edits.
    connect(_close, &QToolButton::clicked, this, [this] {
        // With a "Done" button, closing finishes with 0 and does not ask onKeep, so the edits are
        // dropped.
        if (_working.grid) keep();
        else finish(0);
    });
    header->addWidget(_close);
    layout->addLayout(header);

    _title = new QLineEdit(_working.title, column);
    _title->setObjectName(QStringLiteral("editorTitle"));
    passHostKeys(_title);
    _title->setPlaceholderText(QStringLiteral("Title"));
    _title->setFont(uiFont(24, 600));
    connect(_title, &QLineEdit::textEdited, this, [this](const QString& text) { _working.title = text; });
    layout->addWidget(_title);

    _body = new QWidget(column);
    auto* bodyLayout = new QVBoxLayout(_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    if (card->kind == CardKind::task) {
        _checklist = new ChecklistEditor(_working.items, cardColor(card->color), false, showsCompleted, theme, _body);
        _checklist->onChanged = [this](const std::vector<TaskItem>& items) { _working.items = items; };
        // The callback is looked up at each toggle, so it may be set after construction.
        _checklist->onToggleCompleted = [this] {
            if (onToggleCompleted) onToggleCompleted();
        };
        bodyLayout->addWidget(_checklist);
    } else if (card->kind == CardKind::contact) {
        _contact = new QPlainTextEdit(_working.contact, _body);
        _contact->setObjectName(QStringLiteral("editorContact"));
        passHostKeys(_contact);
        _contact->setPlaceholderText(QStringLiteral("Fields as name: value"));
        _contact->setFont(uiFont(15, 400));
        connect(_contact, &QPlainTextEdit::textChanged, this, [this] { _working.contact = _contact->toPlainText(); });
        bodyLayout->addWidget(_contact);
    } else if (card->kind == CardKind::note) {
        NoteBodyEditorOptions options;
        // A note without a body is shown as an empty one, yet _working.note stays unset until the
        // editor reports a change.
        options.body = _working.note.value_or(NoteBody::empty());
        options.chrome = present::DocumentEditorChrome::full;
        options.onChanged = [this](const NoteBody& body) { _working.note = body; };
        options.imageFor = [this](std::string assetId) { return imageFor ? imageFor(std::move(assetId)) : noImage(); };
        options.storePicture = [this](QByteArray bytes, std::string mediaType, std::optional<std::string> name) {
            return storePicture ? storePicture(std::move(bytes), std::move(mediaType), std::move(name)) : noPaste();
        };
        options.onFollow = [this](const present::Destination& destination) {
            followFromNote(destination, *systemUrlOpener(), [this](const QString& message) {
                if (onToast) onToast(message);
            });
        };
        _note = new NoteBodyEditor(std::move(options), _body);
        _note->setObjectName(QStringLiteral("editorNote"));
        bodyLayout->addWidget(_note);
    }
    layout->addWidget(_body);

    _refusal = new QLabel(column);
    _refusal->setObjectName(QStringLiteral("editorRefusal"));
    _refusal->setWordWrap(true);
    _refusal->setFont(uiFont(14, 700));
    _refusal->setMargin(14);
    _refusal->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 14px;")
                                .arg(theme.inverseSurface.name(QColor::HexArgb),
                                     theme.onInverseSurface.name(QColor::HexArgb)));
    _refusal->hide();
    layout->addWidget(_refusal);

    _bottom = new QVBoxLayout;
    if (!grid) {
        _done = new QPushButton(QStringLiteral("✓  Done"), column);
        _done->setObjectName(QStringLiteral("editorDone"));
        _done->setFont(uiFont(14, 700));
        _done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px;"
                                            " padding: 10px 24px; }")
                                 .arg(QColor::fromRgba(kViolet).name()));
        connect(_done, &QPushButton::clicked, this, [this] { keep(); });
        _bottom->addWidget(_done, 0, Qt::AlignRight);
    }
    layout->addLayout(_bottom);
    layout->addStretch(1);
    // The column was made without a parent; from here the scroll area owns it. Its layout has to
    // be set before this call.
    scroll->setWidget(column);
    // Sets the first geometry, for which _page and _body must exist; the handler never reads its
    // event, so null will do.
    resizeEvent(nullptr);
}

// Returns true when the editor is closed, also if it was closed before, and false when onKeep
// refuses, in which case it stays open with its edits.
bool FullScreenEditor::keep() {
    if (isFinished()) return true;
    // Characters still held for the editor's next frame are part of what is kept.
    if (_note) _note->editor().applyHeldKeys();
    if (onKeep && !onKeep()) return false;
    finish(1);
    return true;
}

// Held characters are applied first, as _working would otherwise lack them. The comparison is by
// value: a title changed from "A" to "AB" and back counts as unchanged.
bool FullScreenEditor::changed() {
    if (_note) _note->editor().applyHeldKeys();
    // The first test catches a body present on one side only, so the second can read _opened.note
    // whenever _working.note is set.
    const bool noteChanged = _working.note.has_value() != _opened.note.has_value() ||
                             (_working.note && !(*_working.note == *_opened.note));
    return _working.title != _opened.title || _working.contact != _opened.contact || _working.items != _opened.items ||
           noteChanged;
}

// Unchanged work is dismissed without asking onKeep; changed work goes through keep(), so a
// refusal leaves the editor open.
void FullScreenEditor::leave() {
    if (isFinished()) return;
    if (changed()) keep();
    else dismiss();
}

void FullScreenEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        OverlayLayer::keyPressEvent(event);
        return;
    }
    leave();
    event->accept();
}

void FullScreenEditor::mousePressEvent(QMouseEvent* event) {
    // The page fills the window but for its margins: a press there leaves as Escape does.
    leave();
    event->accept();
}

// An empty message hides the label again.
void FullScreenEditor::showRefusal(const QString& message) {
    _refusal->setText(message);
    _refusal->setVisible(!message.isEmpty());
}

// The body's height is fixed from the inner height: 700 gives 494. Where the floor makes the
// column taller than the page, the scroll area scrolls.
void FullScreenEditor::resizeEvent(QResizeEvent*) {
    const QRect inner = rect().adjusted(kEditorSideMargin, kEditorTopMargin, -kEditorSideMargin, -kEditorTopMargin);
    _page->setGeometry(inner);
    _body->setFixedHeight(static_cast<int>(editorBodyHeight(inner.height(), 1)));
}

// The scroll area is transparent, so this fill is the background of the page and its margins
// alike.
void FullScreenEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _theme->page);
}

}  // namespace oskel
