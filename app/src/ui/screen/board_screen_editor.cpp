// The full-screen editor on the board screen: opening it and its commit rules.
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "board/board_merge.hpp"
#include "controller/oskel_controller.hpp"
#include "ui/dialogs/full_screen_editor.hpp"
#include "ui/dialogs/unsaved_quit.hpp"
#include "ui/screen/board_screen.hpp"
#include "ui/screen/selection_hud.hpp"

namespace oskel {

namespace {

/// Writes the working copy into the card as it now stands, one undo step also when nothing changed; false when
/// the board refused it (it would have grown past the ceiling for one board document).
bool commitEdits(OskelController& controller, const std::string& id, const EditorWorkingCopy& working) {
    if (!controller.board()) return true;
    const OskelBoard before = *controller.board();
    const OskelCard* current = before->nodes.find(id);
    if (!current) return true;
    OskelCard written = withWorkingCopy(*current, working);
    std::optional<OskelCard> other;
    // The note's body changed on the board while the editor was open (a refresh brought another device's
    // words): the edits are merged into it, and what clashes waits as a conflict instead of being lost.
    if ((*current)->kind == CardKind::note && working.note && working.openedNote &&
        current->noteBody() != *working.openedNote) {
        const OskelCard base = current->copyWith({.body = Change<NoteBody>(*working.openedNote)});
        if (std::optional<NoteMerge> merged = mergeNoteCards(written, *current, base)) {
            written = merged->merged;
            other = merged->conflict;
        } else {
            other = *current;
        }
    }
    controller.updateCard(written);
    if (controller.board() && controller.board()->sameAs(before)) return false;
    if (other) controller.queueConflict(*other);
    return true;
}

/// Writes the editor's working copy; a refusal stays in the open editor with its words, and says why.
bool keptFrom(OskelController& controller, FullScreenEditor& editor) {
    const bool written = commitEdits(controller, editor.cardId(), editor.working());
    editor.showRefusal(written ? QString() : QString::fromStdString(controller.message().value_or(std::string())));
    return written;
}

/// Opens the command palette for the keys a note leaves to its host, which reach the modal editor
/// unhandled: its own key handling lets nothing through to the screen.
class PaletteKeys : public QObject {
public:
    PaletteKeys(QObject* parent, std::function<void()> open) : QObject(parent), _open(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (passesThroughNote(key->key(), key->modifiers())) {
                _open();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _open;
};

/// Runs an action from the event loop: the toolbar whose button called it is rebuilt by what it does.
std::function<void()> queued(QObject* context, std::function<void()> action) {
    return [context = QPointer<QObject>(context), action] {
        if (context) QMetaObject::invokeMethod(context, action, Qt::QueuedConnection);
    };
}

}  // namespace

void BoardScreen::_runInEditor(FullScreenEditor* editor, const std::function<void()>& action, bool close) {
    if (!editor || !_controller) return;
    _controller->select(editor->cardId());
    if (!keptFrom(*_controller, *editor)) return;
    action();
    if (close) editor->finish(0);
}

QCoro::Task<void> BoardScreen::_convertInEditor(QPointer<FullScreenEditor> editor, CardKind kind) {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!editor || !controller) co_return;
    const std::string id = editor->cardId();
    if (kind != CardKind::board) {
        controller->select(id);
        if (!keptFrom(*controller, *editor)) co_return;
        _convertSelection(kind);
        if (editor) editor->finish(0);
        co_return;
    }
    if (_canvas->busy() || _confirming || !controller->board()) co_return;
    const std::string boardId = (*controller->board())->id;
    auto asking = _confirmStructuralConversion(true);
    const bool yes = co_await std::move(asking);
    if (!yes || !self || !controller || !editor || editor->isFinished() || !controller->board() ||
        (*controller->board())->id != boardId)
        co_return;
    const OskelCard* frame = (*controller->board())->nodes.find(id);
    if (!frame || (*frame)->kind != CardKind::frame) co_return;
    controller->select(id);
    if (!keptFrom(*controller, *editor)) co_return;
    editor->finish(0);
    auto converting = self->_convertSelection(CardKind::board, true);
    co_await std::move(converting);
}

void BoardScreen::_editorToolbar(FullScreenEditor* editor) {
    if (!editor || !_controller) return;
    QVBoxLayout* bottom = editor->bottom();
    while (QLayoutItem* item = bottom->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const OskelCard* card = _controller->board() ? (*_controller->board())->nodes.find(editor->cardId()) : nullptr;
    // A card that left the board has no toolbar.
    if (!card) return;
    const QPointer<FullScreenEditor> page = editor;
    QPointer<OskelController> c = _controller;
    auto run = [this, page](std::function<void()> action, bool close = false) {
        return queued(this, [this, page, action, close] {
            if (page && !page->isFinished()) _runInEditor(page, action, close);
        });
    };
    SelectionHudModel model;
    model.cards = {*card};
    model.onColor = [this, run](const std::string& color) { run([this, color] { _setSelectionColor(color); })(); };
    model.onMark = [this, run](std::optional<std::string> mark) { run([this, mark] { _setMark(mark); })(); };
    model.onClearMark = run([this] { _clearMark(); });
    model.onConvert = [this, page](CardKind kind) {
        queued(this, [this, page, kind] {
            if (page && !page->isFinished()) _convertInEditor(page, kind);
        })();
    };
    model.onBringToFront = run([c] { if (c) c->bringToFront(); });
    if (_controller->canDuplicateSelection()) model.onDuplicate = run([c] { if (c) c->duplicateSelection(); }, true);
    model.onCopy = run([this] { _copySelection(); });
    model.onDelete = run([c] { if (c) c->deleteSelection(); }, true);
    // One card and no connector: these are never offered, but go where the canvas's toolbar sends them.
    model.onGroup = queued(this, [c] { if (c) c->groupSelection(); });
    model.onConnect = queued(this, [c] { if (c) c->connectSelection(); });
    model.onRoute = [this, c](EdgeLine line) { queued(this, [c, line] { if (c) c->setSelectedRoute(line); })(); };
    model.onReverse = queued(this, [c] { if (c) c->reverseSelectedEdges(); });
    model.onArrow = [this, c](EdgeArrow arrow) { queued(this, [c, arrow] { if (c) c->setSelectedArrow(arrow); })(); };
    model.onLabel = queued(this, [this] { _labelEdge(); });
    auto* hud = new SelectionHud(std::move(model), *_theme, editor);
    hud->setMaximumWidth(std::min(kHudMaxWidth, hud->naturalWidth()));
    bottom->addWidget(hud, 0, Qt::AlignHCenter);
}

bool BoardScreen::_fullScreenHoldsWords() const {
    return _fullScreen && !_fullScreen->isFinished() && _fullScreen->changed();
}

QCoro::Task<bool> BoardScreen::_settleFullScreenWords() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    const QPointer<FullScreenEditor> page = _fullScreen;
    if (!page || page->isFinished()) co_return true;
    // Written as "Done" writes them; the editor closes unless the board refuses them.
    if (page->keep()) co_return true;
    if (_askingRefused || !controller) co_return false;
    _askingRefused = true;
    const std::optional<NoteBody> body = page->working().note;
    const QString reason = page->refusalLabel()->text();
    auto asking = askRefusedWords(this, reason, body.has_value(), *_theme);
    const RefusedWordsChoice choice = co_await std::move(asking);
    if (!self) co_return false;
    self->_askingRefused = false;
    if (!controller || !page || page->isFinished()) co_return true;
    if (choice == RefusedWordsChoice::keepEditing) {
        page->setFocus(Qt::OtherFocusReason);
        co_return false;
    }
    if (choice == RefusedWordsChoice::nestedBoard && body) {
        const std::string typed = page->working().title.trimmed().toStdString();
        const std::string title = typed.empty() ? "Untitled note" : typed;
        std::string failure;
        try {
            auto putting = controller->putNoteIntoNewBoard(title, *body);
            co_await std::move(putting);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!self || !page) co_return false;
        if (!failure.empty()) {
            if (controller) controller->showLastingMessage("The note could not be put into a nested board: " + failure);
            co_return false;
        }
        page->dismiss();
        if (controller) controller->showMessage("The note is on the new nested board \u201C" + title + "\u201D.");
        co_return true;
    }
    // Discarded, as chosen: the card keeps what the board took.
    page->dismiss();
    co_return true;
}

QCoro::Task<void> BoardScreen::_showFullScreenEditor(OskelCard card) {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    const bool grid = _canvas->autosnap();
    const std::string id = card->id;
    QPointer<FullScreenEditor> editor =
        new FullScreenEditor(window(), card, grid, controller->showsCompleted(id), *_theme, imageForCallback());
    editor->onToggleCompleted = [controller, id] {
        if (controller) controller->toggleCompleted(id);
    };
    editor->onToast = [controller](const QString& message) {
        if (controller) controller->showMessage(message.toStdString());
    };
    editor->storePicture = storePictureCallback();
    editor->installEventFilter(new PaletteKeys(editor, [self] {
        if (self) self->_showPalette();
    }));
    if (grid) {
        // The toolbar for this card alone, as the card now stands.
        FullScreenEditor* page = editor.data();
        QObject::connect(controller, &OskelController::changed, page, [self, page] {
            if (self && !page->isFinished()) self->_editorToolbar(page);
        });
        _editorToolbar(page);
    }
    // The working copy as the editor closes: the editor itself may be gone when the answer arrives.
    auto kept = std::make_shared<EditorWorkingCopy>(editor->working());
    FullScreenEditor* page = editor.data();
    QObject::connect(page, &OverlayLayer::closed, page, [kept, page](int) { *kept = page->working(); });
    // Done writes the edits before the editor closes, so that words the board refuses stay in it.
    auto written = std::make_shared<bool>(false);
    page->onKeep = [controller, page, written] {
        if (!controller) return true;
        *written = keptFrom(*controller, *page);
        return *written;
    };
    _editorOpen = true;
    _fullScreen = page;
    controller->setEditedCard(id);
    editor->open();
    LayerClosed closed{QPointer<OverlayLayer>(page)};
    const int result = co_await closed;
    if (!self) co_return;
    self->_editorOpen = false;
    if (!controller) co_return;
    if (result == 1 && !*written) commitEdits(*controller, id, *kept);
    controller->setEditedCard(std::nullopt);
    self->showConflictsLater();
}

}  // namespace oskel
