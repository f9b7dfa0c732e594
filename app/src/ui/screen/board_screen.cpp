#include "ui/screen/board_screen.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cmath>

#include <hollet_store/errors/errors.hpp>

#include "controller/oskel_controller.hpp"
#include "model/task_items.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/emblem.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/chrome/scroll_bars.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/dialogs/unsaved_quit.hpp"
#include "wendrel/oauth_io.hpp"

namespace oskel {

namespace {

/// A refresh runs after every change, a key among them: a tooltip is set only when it reads otherwise.
void setToolTipIfNew(QWidget* widget, const QString& tip) {
    if (widget->toolTip() != tip) widget->setToolTip(tip);
}

/// The connectors with one end among the moved cards and the other on a card that stays.
std::vector<std::string> connectorsLeaving(const OskelBoard& board, const IdSet& moved) {
    std::vector<std::string> leaving;
    for (const auto& [id, edge] : board->edges)
        if (moved.contains(edge->from) != moved.contains(edge->to)) leaving.push_back(id);
    return leaving;
}

std::string connectorsRemovedMessage(int count) {
    return count == 1 ? std::string("The connector to a card that stayed here was removed.")
                      : std::to_string(count) + " connectors to cards that stayed here were removed.";
}

std::optional<OskelCard> cardOn(const std::optional<OskelBoard>& board, const std::string& id) {
    if (!board) return std::nullopt;
    const OskelCard* card = (*board)->nodes.find(id);
    return card ? std::optional<OskelCard>(*card) : std::nullopt;
}

/// Why held words were refused: the last refusal, or, when an edit that fitted came after it, why the
/// board refuses the held body now.
std::string heldRefusal(OskelController& controller, const std::string& id, const std::optional<NoteBody>& body) {
    if (controller.lastRefusal()) return *controller.lastRefusal();
    const std::optional<OskelCard> card = cardOn(controller.board(), id);
    if (!card || !body) return {};
    return controller.refusalFor(card->copyWith({.body = Change<NoteBody>(*body)})).value_or(std::string());
}

}  // namespace

/// Runs an open of a board; its failure is shown after the prefix instead of being dropped.
QCoro::Task<void> openOrSay(QPointer<OskelController> controller, QCoro::Task<void> opening) {
    try {
        co_await std::move(opening);
    } catch (const std::exception& error) {
        if (controller) controller->showMessage(openFailureText(error));
    }
}

std::string openFailureText(const std::exception& error) {
    if (dynamic_cast<const UnreadableBoardError*>(&error)) return error.what();
    // The store's own words name a root; the person meets a card that leads nowhere.
    if (dynamic_cast<const hollet::NotFoundException*>(&error)) return std::string(kOpenBoardFailure) + kBoardNotHere;
    return std::string(kOpenBoardFailure) + error.what();
}

bool typingIn(const QWidget* focused) {
    for (const QWidget* w = focused; w != nullptr; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w))
            return !w->property("readOnly").toBool();
    }
    return false;
}

ScreenCommand commandFor(int key, Qt::KeyboardModifiers modifiers, bool typing) {
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier |
                                                    Qt::AltModifier);
    const bool ctrl = mods == Qt::ControlModifier, meta = mods == Qt::MetaModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const bool metaShift = mods == (Qt::MetaModifier | Qt::ShiftModifier);
    switch (key) {
        case Qt::Key_K: return ctrl || meta ? ScreenCommand::palette : ScreenCommand::none;
        case Qt::Key_Z:
            if (ctrl || meta) return ScreenCommand::undo;
            if (ctrlShift || metaShift) return ScreenCommand::redo;
            return ScreenCommand::none;
        case Qt::Key_0: return ctrl ? ScreenCommand::fitAll : ScreenCommand::none;
        case Qt::Key_Escape: return mods == Qt::NoModifier ? ScreenCommand::escape : ScreenCommand::none;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            return mods == Qt::NoModifier && !typing ? ScreenCommand::deleteSelection : ScreenCommand::none;
        case Qt::Key_G: return mods == Qt::NoModifier && !typing ? ScreenCommand::groupSelection : ScreenCommand::none;
        default: return ScreenCommand::none;
    }
}

QString zoomLabel(double scale) { return QString::number(static_cast<long long>(std::round(scale * 100))) + "%"; }

QString saveStatusText(bool saved) { return saved ? QStringLiteral("Saved") : QStringLiteral("Saving…"); }

QString saveStatusText(bool saved, const std::optional<std::string>& failure, const std::optional<std::string>& syncStatus) {
    if (failure && !saved) return QString::fromStdString(*failure);
    if (saved && syncStatus) return QString::fromStdString(*syncStatus);
    return saveStatusText(saved);
}

BoardScreen::BoardScreen(OskelController* controller, InterfacePreference preference,
                         std::function<void(InterfacePreference)> onPreference, QWidget* parent)
    : QWidget(parent), _controller(controller), _preference(preference), _onPreference(std::move(onPreference)) {
    setFocusPolicy(Qt::StrongFocus);
    // A widget of the screen that goes while it holds the keyboard (a toolbar button, a crumb) leaves the
    // window with no focus, and its keys would reach only the window: the screen takes them back.
    _focusGuard = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now || !old || !isAncestorOf(old)) return;
        QTimer::singleShot(0, this, [this] {
            if (!QApplication::focusWidget() && isVisible() && isActiveWindow()) setFocus(Qt::OtherFocusReason);
        });
    });
    // It fills all of itself with the page: the window's own fill below it is never seen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    installEventFilter(new InputKindObserver(this));
    _canvas = new BoardCanvas(this);
    _canvas->installEventFilter(new InputKindObserver(_canvas));
    _canvas->installEventFilter(this);
    CanvasHooks hooks;
    hooks.select = [this](const std::string& id, bool additive) {
        _pendingEntry.reset();
        _pendingShape.reset();
        _controller->select(id, additive);
    };
    hooks.clearSelection = [this] {
        stopEditing();
        _controller->clearSelection();
    };
    hooks.edit = [this](const std::string& id) { beginEditing(id); };
    // Edits in place are written as the user types, to the card as it now stands, without undo steps.
    auto changeEdited = [this](const std::string& id, const CardChanges& changes) {
        const std::optional<OskelCard> current = cardOn(_controller->board(), id);
        if (current) _controller->updateCard(current->copyWith(changes), false);
    };
    hooks.titleChanged = [changeEdited](const std::string& id, const QString& title) {
        CardChanges changes;
        changes.title = title.toStdString();
        changeEdited(id, changes);
    };
    hooks.fieldsChanged = [this, changeEdited](const std::string& id, const QString& text) {
        const std::optional<OskelCard> current = cardOn(_controller->board(), id);
        if (!current) return;
        CardChanges changes;
        changes.fields = contactFieldsFromEditor(*current, text.toStdString());
        changeEdited(id, changes);
    };
    hooks.bodyChanged = [changeEdited](const std::string& id, const NoteBody& body) {
        CardChanges changes;
        changes.body = Change<NoteBody>(body);
        changeEdited(id, changes);
    };
    // A task's items edited in place: one undo step for the editing session, taken before its first change.
    hooks.itemsChanged = [this, changeEdited](const std::string& id, const std::vector<TaskItem>& items) {
        if (!_controller || !cardOn(_controller->board(), id)) return;
        if (!_itemsStep || *_itemsStep != _controller->undoCount()) {
            _controller->_remember();
            _itemsStep = _controller->undoCount();
        }
        CardChanges changes;
        changes.items = items;
        changeEdited(id, changes);
    };
    hooks.followOut = [this](const present::Destination& destination) {
        QPointer<OskelController> controller = _controller;
        followFromNote(destination, *systemUrlOpener(), [controller](const QString& message) {
            if (controller) controller->showMessage(message.toStdString());
        });
    };
    hooks.editAt = [this](const std::string& id, const present::Destination& destination) {
        if (_controller) _controller->select(id);
        beginEditing(id, destination);
    };
    hooks.imageFor = imageForCallback();
    hooks.storePicture = storePictureCallback();
    // A paste larger than the board's room is refused before the editor does the work, saying so.
    hooks.admitsPaste = [this](std::size_t bytes) {
        if (!_controller || !_controller->board()) return true;
        std::size_t length = 0;
        try {
            length = boardDocumentLength(*_controller->board());
        } catch (const std::exception&) {
            return true;
        }
        const std::size_t room = length < kBoardByteCeiling ? kBoardByteCeiling - length : 0;
        if (bytes <= room) return true;
        _controller->showMessage(pasteTooLargeMessage(bytes, room));
        return false;
    };
    hooks.stopEditing = [this] { stopEditing(); };
    hooks.abandonEditing = [this] { abandonEditing(); };
    hooks.selectAll = [this](const std::vector<std::string>& ids, bool additive) {
        _controller->selectAll(ids, additive);
    };
    // A view-only board's cards stay as they are: no move, drop, resize, roll or tick.
    hooks.beginMove = [this](const std::string& id) {
        if (refusedAsViewOnly()) return;
        _controller->_remember();
        _moveSummaries.reset();
        loadMoveSummaries(id);
    };
    hooks.moveCard = [this](const std::string& id, double dx, double dy) {
        if (!viewOnly()) _controller->moveCard(id, dx, dy);
    };
    hooks.endMove = [this](const std::string& id, const std::optional<std::string>& target, int reorderIndex) {
        if (viewOnly()) return;
        const std::optional<OskelBoard>& board = _controller->board();
        const OskelCard* frame = board && target ? (*board)->nodes.find(*target) : nullptr;
        const bool autosnap = _canvas->autosnap();
        if (frame && (*frame)->kind == CardKind::frame) {
            _controller->dropCardIntoFrame(id, *target, autosnap);
        } else if (frame && (*frame)->kind == CardKind::board) {
            if (!autosnap) _controller->moveCard(id, 0, 0, true);
            [](QPointer<OskelController> controller, QPointer<BoardCanvas> canvas, std::string card,
               std::string into) -> QCoro::Task<void> {
                canvas->setBusy(true);
                // Connectors from the moved cards to cards that stay cannot go along: the move says so.
                const std::string source = (*controller->board())->id;
                const std::vector<std::string> leaving = connectorsLeaving(*controller->board(), controller->cardsCarriedBy(card));
                try {
                    co_await controller->moveCardIntoBoard(card, into);
                    if (controller && controller->board() && (*controller->board())->id == source) {
                        const auto gone = std::count_if(leaving.begin(), leaving.end(), [&](const std::string& edge) {
                            return !(*controller->board())->edges.find(edge);
                        });
                        if (gone > 0) controller->showMessage(connectorsRemovedMessage(static_cast<int>(gone)));
                    }
                } catch (const std::exception& error) {
                    if (controller) controller->showMessage(std::string("Could not move the card: ") + error.what());
                }
                if (canvas) canvas->setBusy(false);
            }(_controller, _canvas, id, *target);
        } else if (autosnap) {
            // In autosnap the card stayed in its column: where it was released decides its place.
            if (reorderIndex >= 0) _controller->reorderCard(id, reorderIndex);
        } else {
            _controller->moveCard(id, 0, 0, true);
            // Dropped onto another card, it comes to lie above it, in the drag's undo step.
            _controller->raiseIfCovered(id, false);
        }
    };
    hooks.cancelMove = [this](const std::string& id) {
        if (!_canvas->autosnap() && !viewOnly()) _controller->moveCard(id, 0, 0, true);
    };
    // A resize drag is one undo step, taken as it begins, and one commit at its end.
    hooks.beginResize = [this](const std::string&) {
        if (!refusedAsViewOnly()) _controller->_remember();
    };
    hooks.resizeCard = [this](const std::string& id, double dx, double dy) {
        if (!viewOnly()) _controller->resizeCard(id, dx, dy, OskelController::ResizeStep::drag);
    };
    hooks.endResize = [this](const std::string& id) {
        if (!viewOnly()) _controller->resizeCard(id, 0, 0, OskelController::ResizeStep::end);
    };
    hooks.toggleRolled = [this](const std::string& id) {
        if (!refusedAsViewOnly()) _controller->toggleRolled(id);
    };
    hooks.toggleTask = [this](const std::string& id, int index) {
        if (refusedAsViewOnly()) return;
        // The card shown may be older than the open board by one refresh: a gone item flips nothing.
        if (const std::optional<OskelCard> card = cardOn(_controller->board(), id);
            card && index >= 0 && static_cast<std::size_t>(index) < (*card)->items.size())
            _controller->toggleTask(id, index);
    };
    hooks.toggleCompleted = [this](const std::string& id) { _controller->toggleCompleted(id); };
    hooks.showsCompleted = [this](const std::string& id) { return _controller && _controller->showsCompleted(id); };
    hooks.openBoard = [this](const std::string& boardId) {
        openOrSay(_controller, _controller->openBoard(boardId));
    };
    hooks.accepts = [this](const std::string& moving, const OskelCard& candidate) {
        if (viewOnly()) return false;
        // Nested boards accept only once the summaries are known.
        if (_moveSummaries && _controller->canDropOnBoardCard(moving, candidate->id, _moveSummaries)) return true;
        return _controller->canDropIntoFrame(moving, candidate->id);
    };
    hooks.viewportChanged = [this] { refresh(); };
    hooks.editorPlaced = [this] { placeSelectionHud(); };
    hooks.summon = [this](QPointF canvasPoint) { _summon(canvasPoint); };
    hooks.tapBackground = [this](QPointF at, Qt::KeyboardModifiers modifiers) { return tapBackground(at, modifiers); };
    installToolHooks(hooks);
    _canvas->setHooks(std::move(hooks));

    buildTopBar();
    buildZoomControls();
    buildCardSource();
    for (ChromePanel* panel : {_menuButton, _explorerButton, _trail, _accountButton, _zoom})
        _shadows.push_back(new ChromeShadow(panel));
    _toast = new QLabel(this);
    _toast->setObjectName(QStringLiteral("toast"));
    _toast->setAlignment(Qt::AlignCenter);
    _toast->setWordWrap(true);
    _toast->setFont(uiFont(14, 700));
    _toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    _toast->setMargin(14);
    _toast->hide();
    _spinner = new ProgressSpinner(this);
    _unopenedNotice = new StartFailureNotice(this);
    _unopenedNotice->setObjectName(QStringLiteral("unopenedBoard"));
    _unopenedNotice->setHeading(QString::fromUtf8(kUnopenedBoardHeading));
    _unopenedNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    _unopenedNotice->hide();
    _unopenedNotice->lower();

    connect(_controller, &OskelController::changed, this, [this] { refresh(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationStateChanged(state); });
    QTimer::singleShot(0, this, [this] {
        refresh();
        if (_controller) _controller->refreshBoardLinks();
    });
    _controller->setRefreshing(true);
    setTheme(*_theme);
    refresh();
}

void BoardScreen::applicationStateChanged(Qt::ApplicationState state) {
    if (!_controller) return;
    switch (state) {
    case Qt::ApplicationInactive:
    case Qt::ApplicationSuspended:
        _controller->flush();
        _controller->setRefreshing(false);
        break;
    case Qt::ApplicationActive:
        // The synced store's sync run starts here once it exists.
        _controller->setRefreshing(true);
        _controller->refresh();
        break;
    case Qt::ApplicationHidden:
        break;
    }
}

BoardScreen::~BoardScreen() {
    disconnect(_focusGuard);  // the widgets it holds lose the focus as they go
    if (_controller) _controller->setRefreshing(false);
}


void BoardScreen::observeLayout() {
    const std::optional<OskelBoard>& board = _controller->board();
    if (!board || (*board)->layout == _observedLayout) return;
    Viewport& viewport = _canvas->viewport();
    if ((*board)->layout == BoardLayout::grid) {
        _freeOffset = viewport.offset;
        _freeScale = viewport.scale;
    } else {
        if (_freeOffset) viewport.offset = *_freeOffset;
        if (_freeScale) viewport.scale = *_freeScale;
    }
    _observedLayout = (*board)->layout;
}

void BoardScreen::refresh() {
    if (!_controller) return;
    const bool showing = !_controller->loading() && _controller->board().has_value();
    // No board could be opened at the start: the menus and the explorer stay, and a notice says why.
    const bool unopened = !showing && !_controller->loading() && _controller->unopened() && !_startFailure;
    observeLayout();
    std::set<std::string> selection(_controller->selection().begin(), _controller->selection().end());
    if (showing) _canvas->setBoard(_controller->board(), std::move(selection));
    for (QWidget* w : std::initializer_list<QWidget*>{_canvas, _trail, _zoom}) w->setVisible(showing);
    // Nothing can be added to a view-only board: no dock.
    _cardSource->setVisible(showing && !viewOnly());
    for (QWidget* w : std::initializer_list<QWidget*>{_menuButton, _explorerButton, _accountButton})
        w->setVisible(showing || unopened);
    if (unopened) {
        _unopenedNotice->setFailure(QString::fromStdString(*_controller->unopened()) + QStringLiteral("\n\n") +
                                    QString::fromUtf8(kUnopenedBoardHint));
    }
    _unopenedNotice->setVisible(unopened);
    _spinner->setVisible(!showing && !unopened && !_startFailure);

    rebuildTrail();
    _saveIndicator->setSaved(_controller->saved());
    _saveIndicator->setFailed(!_controller->saved() && _controller->saveFailure().has_value());
    std::optional<std::string> syncStatus;
    if (_syncLink && _controller->board()) syncStatus = _syncLink->boardStatus((*_controller->board())->id);
    setToolTipIfNew(_saveIndicator, saveStatusText(_controller->saved(), _controller->saveFailure(), syncStatus));
    _saveIndicator->setSyncMark(syncMarkFor(syncStatus));

    const bool autosnap = _canvas->autosnap();
    const Viewport& viewport = _canvas->viewport();
    _zoomText->setText(zoomLabel(autosnap ? viewport.cardScale : viewport.scale));
    setToolTipIfNew(_zoomText, autosnap ? QStringLiteral("Cards at their own size") : QStringLiteral("Zoom to 100%"));
    setToolTipIfNew(_zoomOut, autosnap ? QStringLiteral("Smaller cards") : QStringLiteral("Zoom out"));
    setToolTipIfNew(_zoomIn, autosnap ? QStringLiteral("Larger cards") : QStringLiteral("Zoom in"));
    _fit->setVisible(!autosnap);

    if (const std::optional<std::string>& message = _controller->message(); message && (showing || unopened)) {
        // A long message wraps, a long path after its separators, so that none of it is cut off.
        _toast->setText(breakableAtSeparators(QString::fromStdString(*message)));
        _toast->show();
        _toast->raise();
    } else {
        _toast->hide();
    }
    updateTools();
    updateAccountButton();
    layoutChrome();
    showConflictsLater();
}

void BoardScreen::showConflictsLater() {
    if (_controller && !_showingConflict && !_controller->conflicts().empty())
        QTimer::singleShot(0, this, [this] { _showPendingConflict(); });
}


void BoardScreen::layoutChrome() {
    const int W = width(), H = height();
    _canvas->setGeometry(0, 0, W, H);
    _spinner->centreIn(rect());
    if (_startFailure) _startFailure->setGeometry(0, 0, W, H);
    if (_unopenedNotice) _unopenedNotice->setGeometry(0, 0, W, H);
    const int top = 12, bar = 50;
    _canvas->setChromeTop(top + bar);
    int x = 14;
    _menuButton->setGeometry(x, top, 54, bar);
    x += 54 + 8;
    _explorerLabel->setVisible(W >= explorerLabelMinWidth);
    const int explorerWidth = std::max(50, _explorerButton->sizeHint().width());
    _explorerButton->setGeometry(x, top, explorerWidth, bar);
    x += explorerWidth + 8;
    _accountLabel->setVisible(W >= accountLabelMinWidth);
    const int accountWidth = _accountButton->sizeHint().width();
    _accountButton->setGeometry(W - 14 - accountWidth, top, accountWidth, bar);
    const int trailSpace = W - 14 - accountWidth - 8 - x;
    // As wide as its crumbs and indicator, at most min(0.34 W, 460), left in its space. Crumbs that do not
    // fit go behind an elision at the start, the open board's always stays.
    const QLayout* trailLayout = _trail->layout();
    const int fixed = trailLayout->contentsMargins().left() + trailLayout->spacing() + _saveIndicator->width() +
                      trailLayout->contentsMargins().right();
    const int limit = std::max(0, std::min({trailSpace, static_cast<int>(0.34 * W), 460}));
    std::size_t from = 0;
    if (fixed + trailRowWidth(0) > limit && _crumbWidgets.size() > 1) {
        const int room = limit - fixed - _trailElision->sizeHint().width() - trailLayout->spacing();
        from = _crumbWidgets.size() - 1;
        while (from > 1 && trailRowWidth(from - 1) <= room) --from;
    }
    if (from != _trailShownFrom || _trailElision->isVisible() != (from > 0)) showCrumbsFrom(from);
    const int elision = from > 0 ? _trailElision->sizeHint().width() + trailLayout->spacing() : 0;
    const int content = fixed + elision + trailRowWidth(from);
    const int trailWidth = std::max(0, std::min(content, limit));
    _trail->setGeometry(x, top, trailWidth, bar);
    _zoom->setGeometry(18, H - 20 - 44, _zoom->sizeHint().width(), 44);
    // The panels stay hidden until the home board is read: their shadows are blurred meanwhile.
    for (ChromeShadow* shadow : _shadows) shadow->prepareAhead();
    placeCardSource();
    if (_toast->isVisible()) {
        const int oneLine = _toast->fontMetrics().horizontalAdvance(_toast->text()) + 2 * _toast->margin();
        const int width = std::min(W - 48, oneLine + 24);
        const int height = _toast->heightForWidth(width);
        _toast->setGeometry((W - width) / 2, H - 96 - height, width, height);
    }
}

void BoardScreen::showStartFailure(const QString& text) {
    if (!_startFailure) _startFailure = new StartFailureNotice(this);
    _startFailure->setTheme(*_theme);
    _startFailure->setFailure(text);
    _startFailure->show();
    _startFailure->raise();
    refresh();
}

void BoardScreen::resizeEvent(QResizeEvent*) { layoutChrome(); }

void BoardScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _theme->page);
}

void BoardScreen::escape() {
    _pendingEntry.reset();
    _pendingShape.reset();
    // The minimised dock's unfolded entries fold away.
    if (_cardSource && _cardSource->open()) _cardSource->setOpen(false);
    stopEditing();
}

void BoardScreen::beginEditing(const std::string& id, std::optional<present::Destination> to) {
    if (!_controller) return;
    const std::optional<OskelCard> card = cardOn(_controller->board(), id);
    if (!card) return;
    _controller->select(id);
    // The card opens as it is, for reading: nothing typed into it could be saved.
    if (refusedAsViewOnly()) return;
    // An empty media card, opened, asks for its picture.
    if ((*card)->kind == CardKind::media && !(*card)->blobId) {
        _attachMedia();
        return;
    }
    if (LastInput::instance().kind() == PointerKind::touch) {
        _showFullScreenEditor(*card);
        return;
    }
    // Editing another card keeps the first card's edits as their own undo step.
    if (_uneditedCard && (*_uneditedCard)->id != id) _controller->rememberEdits(*_uneditedCard);
    _editingId = id;
    _uneditedCard = card;
    _itemsStep.reset();
    _controller->setEditedCard(id);
    _canvas->setEditing(_editingId, std::move(to));
}

QCoro::Task<void> BoardScreen::loadMoveSummaries(std::string movingId) {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller || !controller->board()) co_return;
    const std::string boardId = (*controller->board())->id;
    std::vector<BoardSummary> summaries;
    try {
        summaries = co_await controller->store().summaries();
    } catch (const std::exception&) {
        co_return;  // only frames can be targets during this move
    }
    // Dropped when the screen went, another move began or another board was opened.
    if (!self || !controller || self->_canvas->movingId() != movingId || !controller->board() ||
        (*controller->board())->id != boardId)
        co_return;
    self->_moveSummaries = std::move(summaries);
    self->_canvas->refreshDropTarget();
}

bool BoardScreen::holdsRefusedWords() const {
    if (_fullScreenHoldsWords()) return true;
    return _editingId && _canvas->holdsRefusedWords();
}

bool BoardScreen::stopEditing() {
    if (!_editingId) return true;
    // Words the board refused are not on the card: ending would lose them without a word.
    if (_canvas->holdsRefusedWords()) {
        if (!_askingRefused) settleRefusedWords();
        return false;
    }
    _endEditing();
    return true;
}

void BoardScreen::_refocusEditing() {
    for (QWidget* field : {static_cast<QWidget*>(_canvas->noteView()), static_cast<QWidget*>(_canvas->checklistView()),
                           static_cast<QWidget*>(_canvas->inPlaceField()), static_cast<QWidget*>(_canvas->titleField())}) {
        if (field && field->isVisible()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

QCoro::Task<bool> BoardScreen::settleRefusedWords() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (_fullScreenHoldsWords()) {
        auto settling = _settleFullScreenWords();
        co_return co_await std::move(settling);
    }
    if (!_editingId || !_canvas->holdsRefusedWords()) co_return true;
    if (_askingRefused || !controller) co_return false;
    _askingRefused = true;
    const std::string id = *_editingId;
    const std::optional<NoteBody> body = _canvas->refusedBody();
    const QString reason = QString::fromStdString(heldRefusal(*controller, id, body));
    auto asking = askRefusedWords(this, reason, body.has_value(), *_theme);
    const RefusedWordsChoice choice = co_await std::move(asking);
    if (!self) co_return false;
    self->_askingRefused = false;
    if (!controller || self->_editingId != id) co_return true;
    if (choice == RefusedWordsChoice::keepEditing) {
        self->_refocusEditing();
        co_return false;
    }
    if (choice == RefusedWordsChoice::nestedBoard && body) {
        const std::optional<OskelCard> card = cardOn(controller->board(), id);
        const std::string title = card && !(*card)->title.empty() ? (*card)->title : "Untitled note";
        std::string failure;
        try {
            auto putting = controller->putNoteIntoNewBoard(title, *body);
            co_await std::move(putting);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!self) co_return false;
        if (!failure.empty()) {
            if (controller) controller->showLastingMessage("The note could not be put into a nested board: " + failure);
            if (self->_editingId == id) self->_refocusEditing();
            co_return false;
        }
        if (self->_editingId == id) self->_endEditing();
        if (controller) controller->showMessage("The note is on the new nested board \u201C" + title + "\u201D.");
        co_return true;
    }
    // Discarded, as chosen: the card keeps what the board took.
    self->_endEditing();
    co_return true;
}

void BoardScreen::_endEditing() {
    if (!_editingId) return;
    // A task card leaves editing without its empty items; tidying adds no undo step.
    if (const std::optional<OskelCard> card = _controller ? cardOn(_controller->board(), *_editingId) : std::nullopt;
        card && (*card)->kind == CardKind::task) {
        std::vector<TaskItem> kept = withoutEmptyItems((*card)->items);
        if (kept.size() < (*card)->items.size()) {
            CardChanges changes;
            changes.items = std::move(kept);
            _controller->updateCard(card->copyWith(changes), false);
        }
    }
    // What this editing session typed is an undo step of its own, so that undoing an earlier action
    // leaves it alone.
    if (_uneditedCard && _controller) _controller->rememberEdits(*_uneditedCard);
    _editingId.reset();
    _uneditedCard.reset();
    _itemsStep.reset();
    _canvas->setEditing(std::nullopt);
    // Saves; a card another device moved meanwhile then leaves the board, and the screen says where.
    if (_controller) _controller->setEditedCard(std::nullopt);
    // A clash found while the card was edited comes up now.
    showConflictsLater();
}

void BoardScreen::abandonEditing() {
    // Escape ends editing as a click elsewhere does. What was typed is on the card already, saved and
    // perhaps synced: it stays, and the session's undo step is the way back.
    stopEditing();
}

bool BoardScreen::viewOnly() const {
    return _syncLink && _controller && _controller->board() && _syncLink->readOnly((*_controller->board())->id);
}

bool BoardScreen::refusedAsViewOnly() {
    if (!viewOnly()) return false;
    _controller->showMessage(kViewOnlyMessage);
    return true;
}

void BoardScreen::_undo() {
    if (_controller && _controller->canUndo() && !refusedAsViewOnly()) _controller->undo();
}

void BoardScreen::_redo() {
    if (_controller && _controller->canRedo() && !refusedAsViewOnly()) _controller->redo();
}

QWidget* BoardScreen::appMenuButton() const { return _menuButton; }

void BoardScreen::setPreference(InterfacePreference preference) {
    _preference = preference;
    // The dock takes the stored form in place: the screen and what it holds stay.
    if (_cardSource) {
        _cardSource->setMinimised(preference.dockMinimised);
        placeCardSource();
    }
}

void BoardScreen::_toggleTheme() {
    const InterfaceTheme next = _preference.theme == InterfaceTheme::dark ? InterfaceTheme::light : InterfaceTheme::dark;
    _preference = _preference.copyWith(std::nullopt, next);
    // The owner may rebuild the screen from the callback: call a copy, and touch nothing after it.
    const auto onPreference = _onPreference;
    if (onPreference) onPreference(_preference);
}

bool BoardScreen::runShortcut(int key, Qt::KeyboardModifiers modifiers) {
    if (!_controller || _controller->loading() || !_controller->board()) return false;
    switch (commandFor(key, modifiers, typingIn(QApplication::focusWidget()))) {
        case ScreenCommand::none: return false;
        case ScreenCommand::palette: _showPalette(); return true;
        case ScreenCommand::undo: _undo(); return true;
        case ScreenCommand::redo: _redo(); return true;
        case ScreenCommand::fitAll: _canvas->fitAll(); return true;
        case ScreenCommand::escape: escape(); return true;
        case ScreenCommand::deleteSelection:
            if (!refusedAsViewOnly()) _controller->deleteSelection();
            return true;
        case ScreenCommand::groupSelection:
            if (!refusedAsViewOnly()) _controller->groupSelection();
            return true;
    }
    return false;
}

void BoardScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Back) {
        backRequested();
        return;
    }
    if (!runShortcut(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
}

void BoardScreen::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) backRequested();
    else QWidget::mousePressEvent(event);
}

bool BoardScreen::eventFilter(QObject* watched, QEvent* event) {
    // The canvas takes every press; the mouse's back button is the screen's.
    if (watched == _canvas && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        backRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BoardScreen::backRequested() {
    // The screen may leave only with an empty back stack and nothing structural running; it is the window's
    // only screen, so leaving does nothing. A refused request with boards to return to goes back.
    if (!_controller || _controller->backStack().empty()) return;
    _navigateBack();
}

QCoro::Task<void> BoardScreen::_navigateBack() {
    if (!_controller || _canvas->busy()) co_return;
    if (!stopEditing()) co_return;
    QPointer<OskelController> controller = _controller;
    try {
        co_await controller->goBack();
    } catch (const std::exception& error) {
        if (controller) controller->showMessage(std::string("Could not return to the previous board: ") + error.what());
    }
}

QCoro::Task<std::optional<QString>> BoardScreen::_textDialog(QString title, QString hint, QString initial, bool oneLine) {
    QPointer<OskelController> controller = _controller;
    return showTextDialog(this, std::move(title), std::move(hint), std::move(initial), _theme, [controller] {
        if (controller) controller->showMessage(kPromptDroppedMessage);
    }, oneLine);
}

QCoro::Task<void> BoardScreen::_editBoardTitle() {
    QPointer<BoardScreen> self = this;
    if (!_controller || !_controller->board() || refusedAsViewOnly()) co_return;
    const QString initial = QString::fromStdString((*_controller->board())->title);
    auto prompt = _textDialog(QStringLiteral("Name this board"), {}, initial);
    const std::optional<QString> answer = co_await std::move(prompt);
    if (!self || !answer || !self->_controller) co_return;
    self->_controller->setTitle(answer->toStdString());
}


}  // namespace oskel
