// The board screen's commands: the application and account menus and what they open, the pending conflicts,
// the command palette and opening a card from elsewhere.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controller/oskel_controller.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/emblem.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/dialogs/account_sheet.hpp"
#include "ui/dialogs/command_palette.hpp"
#include "ui/dialogs/conflict_dialog.hpp"
#include "ui/dialogs/dialog_parts.hpp"
#include "ui/dialogs/dialog_title.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/dialogs/file_dialogs.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/dialogs/held_board.hpp"
#include "ui/dialogs/share_sheet.hpp"
#include "ui/screen/board_screen.hpp"
#include "wendrel/session.hpp"

namespace oskel {

namespace {

std::string failureText(const std::exception& error) { return error.what(); }

/// A modal question with a text and buttons; the answer is the index of the button pressed, -1 when dismissed.
QCoro::Task<int> askWithButtons(QWidget* window, const ThemeColors& theme, QString title, QString text,
                                std::vector<std::pair<QString, bool>> buttons, QString objectName) {
    // The coroutine runs up to the await on the layer in one go, so window and theme, which are
    // not held by the frame, are read before it suspends. A caller may therefore pass a reference
    // to its current theme. Code added after the await must not use either without its own guard.
    QPointer<ModalDialog> dialog = new ModalDialog(window, theme);
    dialog->setObjectName(objectName);
    dialog->body()->addWidget(new OskelDialogTitle(title, {}, theme));
    auto* label = dialogLabel(text, 14, 400, theme.text);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    // The text is 80 narrower than the window, held between 200 and 440: a window of 400 gives
    // 320, one of 1000 gives 440, and one of 250 still gives 200 rather than 170.
    label->setFixedWidth(std::min(440, std::max(200, window->width() - 80)));
    dialog->body()->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The position of a pair in the list is the answer its button gives, and its flag picks the
    // filled style. Callers compare against these positions, so reordering the buttons in a call
    // changes what the caller does: in _clearBoard, 0 keeps the nested boards and 1 deletes them.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* button = buttons[i].second ? filledButton(buttons[i].first, theme) : textButton(buttons[i].first, theme);
        const int index = static_cast<int>(i);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, index] { if (dialog) dialog->finish(index); });
        row->addWidget(button);
    }
    dialog->body()->addLayout(row);
    dialog->open();
    LayerClosed closed{QPointer<OverlayLayer>(dialog.data())};
    const int answer = co_await closed;
    co_return answer;
}

/// Runs a task of the screen and shows its failure after a prefix, so that no failure is dropped.
QCoro::Task<void> runOrSay(QPointer<OskelController> controller, QCoro::Task<void> task, std::string prefix) {
    // The task is taken by value, so this frame owns it for as long as it runs. Menu handlers
    // start this function and drop the returned task; a QCoro task begins at once and runs on
    // without its handle, which leaves this catch as the place where its failure can still reach
    // the user.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        if (controller) controller->showMessage(prefix + error.what());
    }
}

// Holds bare pointers, so the strings have to outlive the list, as the literals in releases() do.
// They are read as UTF-8 when shown, which the typographic apostrophes in them need.
struct Release {
    const char* version;
    std::vector<const char*> changes;
};

// Built on the first call and kept until the program ends. The about dialog shows the releases and
// their changes in the order they stand here, so a new release goes in at the front.
const std::vector<Release>& releases() {
    static const std::vector<Release> list = {
        {"0.3",
         {"Notes are rich documents: headings, lists, quotations, code, tables and pictures, edited in place on the "
          "card or full-screen.",
          "Formatted text and pictures paste into a note as they were, as far as a note can hold them. What it cannot "
          "hold is left out, and the note says so in place.",
          "A pasted picture or a table with merged cells is kept. The rules a note follows refused every key named "
          "width, height or columns, which a picture’s size and a merged cell carry too.",
          "Tables are inserted from the note toolbar, with a menu for rows, columns and merged cells. The arrow keys "
          "move between blocks and cells.",
          "Undo and redo inside a note, one action at a time, on the toolbar and the keyboard.",
          "A note’s text is selected by touch: a long press, handles and the platform’s menu.",
          "A selection in a note runs across paragraphs and is copied, cut, deleted, typed over or formatted as one.",
          "Copy puts the selected cards’ text on the system clipboard, for pasting into another program. Selecting a "
          "note’s text on a phone is awkward, and a card’s whole text is one press away this way.",
          "A link inside a note to a heading, a footnote or the way back opens the note scrolled to it.",
          "A new note is empty, with a hint in its place.",
          "The wheel scrolls a note being edited rather than the board.",
          "A note’s pictures travel with the board, as a media card’s do.",
          "A container can become a board and a board a container, keeping its place, colour and connectors.",
          "Back on a phone returns through the boards visited before leaving the app.",
          "A connector dropped on a card inside a container joins that card, not the container around it.",
          "A selected connector whose card is off the board offers a chevron pointing to the card, which brings it "
          "into view.",
          "A selected connector’s toolbar sits beside the connector rather than in the middle of the board."}},
        {"0.2",
         {"Boards sync with a Wendrel server and can be shared by e-mail, each person with a role.",
          "Cards changed on two devices at once are put side by side, to keep what matters from each."}},
        {"0.1", {"Boards of cards on an unbounded plane: notes, tasks, containers, sketches and nested boards."}},
    };
    return list;
}

// Shown on the first pane of the about dialog. It is not derived from the release list, so a new
// release has to change both this line and the front of that list.
constexpr const char* kVersionLine = "Version 0.3";

}  // namespace

// May be called again with another session, or with null for a window without an account. The old
// session is cut off first, so its changes no longer refresh this screen and passing the same
// session twice does not refresh twice for one change. The closing refresh shows the new state at
// once, since a session that is already settled may send no change.
void BoardScreen::setSession(WendrelSession* session, std::function<QCoro::Task<void>()> onLogout,
                             std::function<QCoro::Task<void>()> onForgetServer) {
    if (_session) disconnect(_session, nullptr, this, nullptr);
    _session = session;
    _onLogout = std::move(onLogout);
    _onForgetServer = std::move(onForgetServer);
    if (_session) connect(_session, &WendrelSession::changed, this, [this] { refresh(); });
    refresh();
}

void BoardScreen::updateAccountButton() {
    const bool hasProfile = _session && _session->profile().has_value();
    const bool signedIn = _session && _session->signedIn();
    // Asked on every change of the board: what did not change is not drawn again.
    if (const AccountIcon icon = accountIconFor(hasProfile, signedIn); icon != _avatar->icon()) _avatar->setIcon(icon);
    if (const QString tip = hasProfile ? QStringLiteral("Wendrel account") : QStringLiteral("Account"); _accountButton->toolTip() != tip)
        _accountButton->setToolTip(tip);
    const QString label = _session ? _session->accountLabel() : QStringLiteral("This device");
    // What is remembered is the full label and the font, not the text on the widget. That text may
    // have been shortened with an ellipsis, and comparing against it would find a difference each
    // time. The font counts because it decides how much of the label fits in the allowed width.
    if (label != _accountLabelOf || _accountLabel->font() != _accountLabelFont) {
        _accountLabelOf = label;
        _accountLabelFont = _accountLabel->font();
        _accountLabel->setText(QFontMetrics(_accountLabelFont).elidedText(label, Qt::ElideRight, accountLabelMaxWidth));
    }
}

// Whether the board can be converted has to be known before the list is built, so the menu appears
// only after that check has come back. The screen or its controller may be gone by then, which is
// why both are held through QPointer and tested again after the wait.
QCoro::Task<void> BoardScreen::showAppMenu() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    bool canConvert = false;
    try {
        canConvert = co_await controller->canConvertBoardToContainer();
    } catch (const std::exception&) {
        canConvert = false;  // a failed check leaves the item disabled
    }
    if (!self || !controller) co_return;
    // Without an open board (it could not be opened at the start) only what needs none is offered.
    const bool open = controller->board().has_value();
    // Whether an item is enabled is settled here, once, and does not follow later changes while
    // the menu is open. The handlers look at the state again when they run: the conversion, for
    // instance, tests the busy canvas a second time. Each handler also tests the screen, which may
    // be gone before an item is chosen.
    std::vector<MenuAction> actions = {
        {QStringLiteral("search"), QStringLiteral("Search and commands"), [self] { if (self) self->_showPalette(); },
         QStringLiteral("⌘K"), true},
        {QStringLiteral("dark-mode"), QStringLiteral("Toggle theme"), [self] { if (self) self->_toggleTheme(); }, {}, true},
        {QStringLiteral("auto-fix"), QStringLiteral("Tidy this board"), [self] { if (self) self->_tidyBoard(); }, {},
         open},
        _rollUpAllAction(),
        {QStringLiteral("square"), QStringLiteral("Turn into container"),
         [self] { if (self) self->_convertBoardToContainer(); }, {}, canConvert && !_canvas->busy()},
        {QStringLiteral("settings"), QStringLiteral("Board settings"), [self] { if (self) self->_showBoardSettings(); },
         {}, open},
        {QStringLiteral("info"), QStringLiteral("About Oskel"), [self] { if (self) self->_showAbout(); }, {}, true},
    };
    auto menu = showOskelMenu(std::move(actions), QPointer<QWidget>(_menuButton), this, MenuCorner::topLeft,
                              QStringLiteral("Oskel"), _theme);
    co_await std::move(menu);
}

QCoro::Task<void> BoardScreen::_showAccountMenu() {
    // The kind of the last input decides the form: after a touch the account sheet opens directly
    // in place of the menu, and the coroutine lasts until that sheet's task is done.
    if (LastInput::instance().kind() == PointerKind::touch) {
        co_await _openAccountSheet();
        co_return;
    }
    QPointer<BoardScreen> self = this;
    const bool signedIn = _session && _session->signedIn();
    // The order matters to the insertion further down, which counts from the front: the item for a
    // held board goes in at index 2, after the account (0) and sharing (1) and before the saved
    // copy. Adding or moving an item among the first two shifts where it lands.
    std::vector<MenuAction> actions = {
        {QStringLiteral("account"), QStringLiteral("Server and account"), [self] { if (self) self->_openAccountSheet(); },
         {}, true},
        {QStringLiteral("group-add"), QStringLiteral("Share this board"), [self] { if (self) self->_shareBoard(); }, {},
         _canShare()},
        {QStringLiteral("download"), QStringLiteral("Save a copy of everything"),
         [self] { if (self) self->_showExport(); }, {}, true},
        {QStringLiteral("upload"), QStringLiteral("Open a saved copy"), [self] { if (self) self->_showImport(); }, {},
         true},
        {QStringLiteral("logout"), QStringLiteral("Sign out"),
         [self] {
             // The handler is a plain callback and cannot wait, so the sign-out runs on its own
             // inside runOrSay, which shows a failure as a message. The callback may be empty when
             // the session was set without one, hence the test.
             if (self && self->_onLogout) runOrSay(self->_controller, self->_onLogout(), "Could not sign out: ");
         },
         {}, signedIn},
    };
    // Offered only while the open board is held: nothing proves which board on the server it is.
    if (_controller && _controller->board() && _syncLink && _syncLink->held((*_controller->board())->id))
        actions.insert(actions.begin() + 2, {QStringLiteral("cloud"), QString::fromUtf8(kHeldBoardCommand),
                                             [self] { if (self) self->_keepHeldBoard(); }, {}, true});
    const QString title = _session ? _session->accountLabel() : QStringLiteral("This device");
    auto menu = showOskelMenu(std::move(actions), QPointer<QWidget>(_accountButton), this, MenuCorner::topRight, title,
                              _theme);
    co_await std::move(menu);
}

// Shared by the application menu and the palette, so both offer it under the same condition.
// Without a controller the item is still listed, but disabled.
MenuAction BoardScreen::_rollUpAllAction() {
    QPointer<BoardScreen> self = this;
    return {QStringLiteral("unfold-less"), QStringLiteral("Roll up all cards"),
            [self] { if (self) self->_rollUpAllCards(); }, {}, _controller && _controller->canRollUpAll()};
}

void BoardScreen::_tidyBoard() {
    if (_controller && !refusedAsViewOnly()) _controller->tidy(_canvas->width());
}

void BoardScreen::_rollUpAllCards() {
    // The view-only test comes first, so a refused command leaves an editor as it was. Then the
    // editing has to end before the cards are rolled up; when stopEditing returns false, nothing
    // is rolled up.
    if (refusedAsViewOnly() || !stopEditing()) return;
    if (_controller) _controller->rollUpAllCards();
}

QCoro::Task<void> BoardScreen::_showBoardSettings() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller || !controller->board()) co_return;
    // A copy of the board as it stood when the dialog was opened. The title and the layout shown
    // come from it, and they do not follow changes made while the dialog is up.
    const OskelBoard board = *controller->board();
    const ThemeColors& theme = *_theme;
    QPointer<ModalDialog> dialog = new ModalDialog(window(), theme);
    dialog->setObjectName(QStringLiteral("boardSettings"));
    dialog->body()->addWidget(new OskelDialogTitle(QStringLiteral("Board settings"), {}, theme));
    auto* content = new QWidget;
    // Takes 80 off the window's width, with 460 as the most and zero as the least: a window of 500
    // gives 420. The lower bound keeps a very narrow window from asking for a negative width.
    content->setFixedWidth(std::max(0, std::min(460, window()->width() - 80)));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // 1: rename, 2: the layout changed, 3: clear.
    auto tile = [&](const QString& title, const QString& subtitle, const QString& trailing, const QString& name,
                    int answer) {
        auto* button = new QPushButton(content);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(title);
        // A push button works out its size from its own text and icon, not from a layout placed
        // inside it. The height is therefore given by hand: 44 for a title alone, 56 when a
        // subtitle stands under it.
        button->setMinimumHeight(subtitle.isEmpty() ? 44 : 56);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; background: transparent; }"
                                             " QPushButton:hover { background: %1; }")
                                  .arg(withOpacity(theme.text, 0.06).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(12, 6, 12, 6);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(dialogLabel(title, 15, 600, theme.text, button));
        if (!subtitle.isEmpty()) text->addWidget(dialogLabel(subtitle, 13, 400, theme.hint, button));
        row->addLayout(text, 1);
        if (!trailing.isEmpty()) row->addWidget(dialogLabel(trailing, 16, 400, theme.hint, button));
        // The labels let the mouse through, so a press or a hover over the text reaches the button
        // beneath. The loop looks up the labels that exist at this point, so a label added to the
        // tile has to be created before it.
        for (QLabel* label : button->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer] { if (dialog) dialog->finish(answer); });
        column->addWidget(button);
    };
    tile(QStringLiteral("Name"), QString::fromStdString(board->title), QStringLiteral("✎"), QStringLiteral("settingsName"), 1);
    MenuChoice<BoardLayout> choice;
    choice.label = QStringLiteral("View mode");
    choice.options = {{BoardLayout::free, QStringLiteral("Freeform"), {}}, {BoardLayout::grid, QStringLiteral("Autosnap"), {}}};
    choice.value = board->layout;
    // The layout at opening is kept because answer 2 leads to toggleLayout, which flips the layout
    // rather than setting a given one. On a freeform board, choosing Autosnap closes the dialog
    // with 2; choosing Freeform again must not, or the board would be flipped away from what was
    // picked.
    const BoardLayout opened = board->layout;
    choice.onChanged = [dialog, opened](const BoardLayout& layout) {
        if (layout != opened && dialog) dialog->finish(2);
    };
    auto* segments = new SegmentedChoice(choice, theme, content);
    segments->setObjectName(QStringLiteral("viewMode"));
    column->addWidget(segments);
    tile(QStringLiteral("Clear this board"), {}, {}, QStringLiteral("settingsClear"), 3);
    dialog->body()->addWidget(content);
    dialog->open();
    LayerClosed closed{QPointer<OverlayLayer>(dialog.data())};
    // The tiles only report a number; the work starts here, once the dialog has closed, so the
    // rename and the clearing do not open their own dialogs on top of it. An answer other than 1
    // to 3, such as a dismissal, changes nothing.
    const int answer = co_await closed;
    if (!self || !controller) co_return;
    if (answer == 1) co_await self->_editBoardTitle();
    else if (answer == 2 && !self->refusedAsViewOnly()) controller->toggleLayout();
    else if (answer == 3) co_await self->_clearBoard();
}

QCoro::Task<void> BoardScreen::_clearBoard() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller || !controller->board() || refusedAsViewOnly()) co_return;
    // Only cards that name a board they lead to are counted. With three board cards of which one
    // has no board id, the count is 2 and the question speaks of \"2 nested boards\".
    int nested = 0;
    for (const auto& [id, card] : (*controller->board())->nodes)
        if (card->kind == CardKind::board && card->boardId) ++nested;
    QString text = QStringLiteral("Every card on it goes. This can be undone once.");
    std::vector<std::pair<QString, bool>> buttons{{QStringLiteral("Clear"), true}};
    if (nested > 0) {
        text = QStringLiteral("Every card on it goes. It also holds %1 nested board%2 — should those be deleted too?")
                   .arg(nested)
                   .arg(nested == 1 ? "" : "s");
        buttons = {{QStringLiteral("Clear, keep nested boards"), false}, {QStringLiteral("Clear and delete them"), true}};
    }
    auto asking = askWithButtons(window(), *_theme, QStringLiteral("Empty this board?"), text, buttons,
                                 QStringLiteral("clearBoard"));
    const int answer = co_await std::move(asking);
    if (!self || !controller || answer < 0) co_return;
    // The same index means different things in the two forms of the question. Without nested
    // boards the single button is 0 and nothing nested is deleted; with them, 0 clears and keeps
    // them and 1 deletes them too. Testing the count as well keeps the two apart. A dismissal has
    // already returned above.
    const bool deleteNested = nested > 0 && answer == 1;
    try {
        co_await controller->clearBoard(deleteNested);
    } catch (const std::exception& error) {
        if (controller) controller->showMessage("Could not clear the board: " + failureText(error));
    }
}

QCoro::Task<void> BoardScreen::_showAbout() {
    const ThemeColors& theme = *_theme;
    QPointer<ModalDialog> dialog = new ModalDialog(window(), theme);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->body()->addWidget(new OskelDialogTitle(std::nullopt, {}, theme));
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("aboutTabs"));
    // The size is fixed, so the dialog does not grow with the list of changes; each pane is a
    // scroll area that takes up whatever does not fit.
    tabs->setFixedSize(420, 340);
    tabs->setDocumentMode(true);
    tabs->setFont(uiFont(14, 700));

    auto* about = new QScrollArea;
    about->setObjectName(QStringLiteral("aboutPane"));
    about->setFrameShape(QFrame::NoFrame);
    about->setWidgetResizable(true);
    // In a scroll area the viewport is the child and the content widget the grandchild, so the
    // second selector reaches the content. Both get the dialog's surface colour, where they would
    // otherwise paint the platform's own background. The pane of changes reuses this sheet.
    about->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }")
                             .arg(theme.surface.name()));
    auto* aboutBox = new QWidget;
    auto* aboutColumn = new QVBoxLayout(aboutBox);
    aboutColumn->setSpacing(8);
    aboutColumn->addWidget(new OskelEmblem(56, theme.surface, aboutBox), 0, Qt::AlignHCenter);
    aboutColumn->addWidget(dialogLabel(QStringLiteral("Oskel"), 16, 600, theme.text, aboutBox), 0, Qt::AlignHCenter);
    aboutColumn->addWidget(dialogLabel(QString::fromUtf8(kVersionLine), 12, 400, theme.hint, aboutBox), 0,
                           Qt::AlignHCenter);
    for (const char* line : {"A board, not a list. Everything is a card on an unbounded plane.",
                             "Documents and backups use velto exclusively."}) {
        auto* label = dialogLabel(QString::fromUtf8(line), 14, 400, theme.text, aboutBox);
        label->setWordWrap(true);
        aboutColumn->addWidget(label);
    }
    aboutColumn->addStretch(1);
    about->setWidget(aboutBox);
    tabs->addTab(about, QStringLiteral("About"));

    auto* changes = new QScrollArea;
    changes->setObjectName(QStringLiteral("changesPane"));
    changes->setFrameShape(QFrame::NoFrame);
    changes->setWidgetResizable(true);
    changes->setStyleSheet(about->styleSheet());
    auto* changesBox = new QWidget;
    auto* changesColumn = new QVBoxLayout(changesBox);
    for (const Release& release : releases()) {
        changesColumn->addWidget(dialogLabel(QString::fromUtf8(release.version), 14, 700, theme.text, changesBox));
        for (const char* change : release.changes) {
            auto* label = dialogLabel(QStringLiteral("· ") + QString::fromUtf8(change), 12, 400, theme.text, changesBox);
            label->setObjectName(QStringLiteral("change"));
            label->setWordWrap(true);
            changesColumn->addWidget(label);
        }
    }
    changesColumn->addStretch(1);
    changes->setWidget(changesBox);
    tabs->addTab(changes, QStringLiteral("Changes"));
    dialog->body()->addWidget(tabs);
    auto* licences = textButton(QStringLiteral("Licences"), theme);
    licences->setObjectName(QStringLiteral("licences"));
    QObject::connect(licences, &QPushButton::clicked, dialog, [] { QApplication::aboutQt(); });
    dialog->body()->addWidget(licences, 0, Qt::AlignRight);
    dialog->open();
    LayerClosed closed{QPointer<OverlayLayer>(dialog.data())};
    co_await closed;
}

// Runs in three stages: gather the text of the backup, try to write it to a file the user picks,
// and, if writing fails, offer the clipboard. The text stays in this frame throughout, so the
// fallback hands over the same copy that could not be written.
QCoro::Task<void> BoardScreen::_showExport() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    std::string text;
    try {
        // The open board's latest changes belong in the copy: saved first, and put in as they stand
        // when the store cannot take them.
        try {
            co_await controller->flush();
        } catch (const std::exception&) {
            // The board's own save failure is kept by the controller; the copy is made all the same.
        }
        if (!self || !controller) co_return;
        text = co_await controller->store().exportText();
        // After a flush that went through, the exported text already has the open board as it
        // stands. Only when the controller still reports unsaved changes is the board in memory
        // put into the text, so the copy does not carry an older state of it.
        if (controller && !controller->saved() && controller->board()) text = backupWithBoard(text, *controller->board());
    } catch (const std::exception& error) {
        if (controller) controller->showMessage("Could not make the copy: " + failureText(error));
        co_return;
    }
    if (!self) co_return;
    // A dialog provider set on the screen takes precedence over the Qt one. The shared pointer
    // lives in this frame because the call below receives only a reference, which must stay valid
    // while the file dialog is open, even if the screen goes away.
    std::shared_ptr<FileDialogs> dialogs = _fileDialogs ? _fileDialogs : std::make_shared<QtFileDialogs>(window());
    // Carries the failure out of the catch block. C++ does not allow co_await inside a handler, so
    // the question about the clipboard has to be asked after it, and the exception is gone by
    // then. Past the try block it is always set, since the path without an exception returns.
    std::optional<std::string> failure;
    try {
        auto saving = saveBackupThroughDialog(*dialogs, text, _localNow());
        const SaveResult result = co_await std::move(saving);
        if (!self || !controller) co_return;
        // A message appears only when a file was written and its path is known. The other outcomes
        // end quietly, without the offer of the clipboard, which is reserved for a thrown failure.
        if (result.outcome == SaveOutcome::written && result.path) {
            // What could not be read is named, so the copy is not taken for everything.
            std::string saved = "Saved to " + result.path->toStdString();
            for (const std::string& sentence : controller->store().leftOut()) saved += ". " + sentence;
            controller->showMessage(saved);
        }
        co_return;
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!self || !controller) co_return;
    // A whole backup replaces what the clipboard held: only when the user says so.
    auto asking = askWithButtons(window(), *_theme, QStringLiteral("The copy could not be saved"),
                                 QString::fromStdString(*failure) +
                                     QStringLiteral("\n\nPut the copy on your clipboard instead?"),
                                 {{QStringLiteral("Copy to clipboard"), true}}, QStringLiteral("exportFallback"));
    const int answer = co_await std::move(asking);
    if (!self || !controller) co_return;
    // The question has one button, so 0 is consent and a dismissal gives -1. In that case the
    // clipboard is left alone and the original failure is shown, so the user still learns why
    // there is no file.
    if (answer != 0) {
        controller->showMessage("Could not save the copy: " + *failure);
        co_return;
    }
    if (self->_clipboard->setText(QString::fromStdString(text)))
        controller->showMessage("A file could not be written, so the copy is on your clipboard");
    else
        controller->showMessage("The clipboard refused the copy");
}

QCoro::Task<void> BoardScreen::_showImport() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    // Stays empty when neither the file dialog nor the paste prompt gave a text, and the import
    // then ends without a word. That is distinct from a text that is present but blank, which is
    // handled separately below.
    std::optional<std::string> text;
    // Only noted in the handler and acted on after it, because a coroutine cannot wait inside a
    // catch block and the paste prompt has to be awaited. It also tells the blank-text test which
    // of the two sources the text came from.
    bool dialogFailed = false;
    try {
        std::shared_ptr<FileDialogs> dialogs = _fileDialogs ? _fileDialogs : std::make_shared<QtFileDialogs>(window());
        text = co_await openBackupThroughDialog(*dialogs);
    } catch (const std::exception&) {
        dialogFailed = true;  // the paste prompt takes the dialog's place
    }
    if (!self || !controller) co_return;
    if (dialogFailed) {
        auto prompt = self->_textDialog(QStringLiteral("Open a saved copy"), QStringLiteral("Paste the velto document here"));
        const std::optional<QString> pasted = co_await std::move(prompt);
        if (!self || !controller) co_return;
        if (pasted) text = pasted->toStdString();
    }
    if (!text) co_return;
    if (QString::fromStdString(*text).trimmed().isEmpty()) {
        // A blank paste is no answer; an empty file is a file that holds no copy.
        if (!dialogFailed) controller->showMessage(kEmptyBackupMessage);
        co_return;
    }
    // The boards are read off this thread; while they are stored, the message counts them.
    controller->store().setImportProgress([controller](std::size_t done, std::size_t total) {
        // The last report is passed over, because the closing message takes its place. With three
        // boards, \"1 of 3\" and \"2 of 3\" are shown, while a report of 3 of 3 shows nothing.
        if (controller && done < total)
            controller->showMessage("Restoring the saved copy: " + std::to_string(done) + " of " +
                                    std::to_string(total));
    });
    try {
        const std::vector<std::string> ids = co_await controller->store().importText(std::move(*text));
        // The progress callback comes off as soon as the import is over, here on success and in
        // the handler on failure. Left in place, the store could still write restoring messages
        // over those of later work.
        if (controller) controller->store().setImportProgress(nullptr);
        if (!controller) co_return;
        // The first restored board is opened before the count is announced. A copy without boards
        // opens nothing and is reported as 0 boards, leaving the present board on the screen.
        if (!ids.empty()) co_await controller->openBoardAt(ids.front());
        if (controller) controller->showMessage(std::to_string(ids.size()) + " boards restored");
    } catch (const std::exception& error) {
        if (controller) {
            controller->store().setImportProgress(nullptr);
            controller->showMessage(restoreFailureText(error));
        }
    }
}

QCoro::Task<void> BoardScreen::_keepHeldBoard() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    // The shared pointer is copied, so the link stays alive while the question is open, even if
    // the screen lets go of its own.
    std::shared_ptr<SyncLink> link = _syncLink;
    if (!controller || !controller->board() || !link) co_return;
    // The id is copied out before the question, so the choice applies to the board it was asked
    // about, even when another board has been opened in the meantime.
    const std::string id = (*controller->board())->id;
    if (!link->held(id)) co_return;
    const std::optional<std::string> status = link->boardStatus(id);
    auto asking = askWhereToKeep(this, QString::fromStdString(status.value_or("")), *_theme);
    const HeldBoardChoice choice = co_await std::move(asking);
    if (!self || !controller || choice == HeldBoardChoice::notNow) co_return;
    const bool onAccount = choice == HeldBoardChoice::onAccount;
    try {
        auto keeping = link->keepHeld(id, onAccount);
        co_await std::move(keeping);
    } catch (const std::exception& error) {
        if (controller) controller->showMessage("Could not keep this board: " + failureText(error));
        co_return;
    }
    if (!self || !controller) co_return;
    controller->showMessage(onAccount ? "This board will be made on the account as a new board."
                                      : "This board is kept on this device only.");
}

// One condition for the account menu, the palette and the account sheet: a board is open, someone
// is signed in, and the link has a server attached. It says nothing about the person's role on the
// board; _shareBoard tests that itself when it is run.
bool BoardScreen::_canShare() const {
    return _controller && _controller->board() && _session && _session->signedIn() && _syncLink &&
           _syncLink->serverAttached();
}

QCoro::Task<void> BoardScreen::_shareBoard() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    // Who may only look at a board may not share it.
    if (!controller || !controller->board() || refusedAsViewOnly()) co_return;
    // The members are requested before the sheet is opened, so the request is already under way
    // when the sheet starts to show them.
    controller->store().wantMembers((*controller->board())->id);
    auto sharing = showShareSheet(this, *controller->board(), controller->store(), _theme);
    const std::optional<std::vector<BoardMember>> members = co_await std::move(sharing);
    // No value means the sheet gave no result, and the members known to the controller stay as
    // they are. A list that is present but empty is still handed on.
    if (!self || !controller || !members) co_return;
    controller->setMembers(*members);
}

QCoro::Task<void> BoardScreen::_openAccountSheet() {
    // The menu and the palette offer this item without looking at the session, so the case of a
    // window without one is answered here with a message.
    if (!_session) {
        if (_controller) _controller->showMessage("Accounts are not available in this window.");
        co_return;
    }
    auto sheet = showAccountSheet(this, _session, _canShare(), _onLogout, _onForgetServer, _theme);
    co_await std::move(sheet);
}

QCoro::Task<void> BoardScreen::_showPendingConflict() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    // The flag keeps a second call from opening another dialog for the same conflict. This
    // coroutine is suspended while its dialog is up, so further calls can arrive in between; they
    // return at once, and the loop below picks up conflicts added meanwhile.
    if (_showingConflict || !controller || controller->conflicts().empty()) co_return;
    _showingConflict = true;
    try {
        // A card being edited holds the keyboard: the dialog waits until the editing ends.
        while (self && controller && !controller->conflicts().empty() && !self->editingSession()) {
            // Copied, because the controller's list may change while the dialog is open. The loop
            // takes the front entry each time round, so it moves on to the next one only when
            // resolveConflict or keepConflictCopy has removed this one from the list.
            const PendingConflict conflict = controller->conflicts().front();
            // The card as it now stands, with what was typed since the clash was found.
            const OskelCard* current =
                controller->board() ? (*controller->board())->nodes.find(conflict->kept->id) : nullptr;
            const OskelCard kept = current ? *current : conflict->kept;
            auto dialog = showConflictDialog(self, kept, conflict->other, self->_theme);
            const std::optional<OskelCard> answer = co_await std::move(dialog);
            // Leaves the loop rather than the coroutine, so that the flag is still cleared below
            // when the screen is there and only the controller is gone.
            if (!self || !controller) break;
            // Closing the dialog without an answer does not drop the other version: it goes to
            // keepConflictCopy, while a merged card goes to resolveConflict.
            if (answer) controller->resolveConflict(conflict, *answer);
            else controller->keepConflictCopy(conflict);
        }
    } catch (...) {
        // The flag has to be cleared for whatever is thrown, before it is passed on. Were it left
        // set, the test at the top would turn away all later conflicts on this screen.
        if (self) self->_showingConflict = false;
        throw;
    }
    if (self) self->_showingConflict = false;
}

QCoro::Task<void> BoardScreen::_convertBoardToContainer() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller || !controller->board() || _canvas->busy() || _confirming) co_return;
    // Remembered to compare after the confirmation. Another board may have been opened while the
    // question was up, and the consent was given for this one only.
    const std::string boardId = (*controller->board())->id;
    const bool confirmed = co_await _confirmStructuralConversion(false);
    if (!confirmed || !self || !controller || !controller->board() || (*controller->board())->id != boardId) co_return;
    if (!self->stopEditing()) co_return;
    // Set only after the confirmation and once the editing has ended, as the returns before it
    // would leave the canvas busy. From here both a success and a caught failure run down to the
    // end, where it is cleared again. While it is set, the application menu disables the
    // conversion and a second call returns at once.
    self->_canvas->setBusy(true);
    self->refresh();
    try {
        const std::optional<std::string> frameId = co_await controller->convertBoardToContainer(self->_canvas->width());
        if (self && controller && frameId) {
            // Put off until the event loop turns again, by which time the rest of this coroutine
            // has cleared the busy state and refreshed. The id is captured rather than a card, and
            // looked up on the board open at that moment; if it is not there, nothing moves.
            QTimer::singleShot(0, self, [self, controller, id = *frameId] {
                if (!self || !controller || !controller->board()) return;
                if (const OskelCard* card = (*controller->board())->nodes.find(id)) self->bringCardIntoView(*card);
            });
        }
    } catch (const std::exception& error) {
        if (controller) controller->showMessage("Could not convert the board: " + failureText(error));
    }
    if (self) {
        self->_canvas->setBusy(false);
        self->refresh();
    }
}

// The two layouts need different ways. On a free board the card's own rectangle is brought into
// view at once. With autosnap the place comes from the packed run rather than from the card's
// coordinates, so the canvas is asked to scroll to the card by its id.
void BoardScreen::bringCardIntoView(const OskelCard& card) {
    if (_canvas->autosnap()) {
        // After the next frame, when the run has been packed with the card as it now is.
        QPointer<BoardScreen> self = this;
        // The id is copied into the callback because the card is only a reference of the caller's
        // and may be gone when the timer fires.
        QTimer::singleShot(0, this, [self, id = card->id] {
            if (!self || !self->_controller || !self->_controller->board()) return;
            self->_canvas->scrollRunTo(id);
            self->refresh();
        });
        return;
    }
    _canvas->viewport().bringIntoView(QRectF(card->x, card->y, card->w, card->h), 74, 96);
    refresh();
    _canvas->redraw();
}

// The arguments are taken by value, since the coroutine may wait for a board to open long after
// the palette that supplied them has closed.
QCoro::Task<void> BoardScreen::_openCard(OskelBoard board, OskelCard card, QString query) {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    // A card on the board already open skips the loading, and with it the only wait in this
    // function. That is why the screen and the controller are tested again inside this branch and
    // not after it.
    if (!controller->board() || (*controller->board())->id != board->id) {
        try {
            co_await controller->openBoardAt(board->id);
        } catch (const std::exception& error) {
            if (controller) controller->showMessage(openFailureText(error));
            co_return;
        }
        if (!self || !controller) co_return;
    }
    controller->select(card->id);
    controller->reveal(card->id, query.trimmed().toStdString());
    // The card is looked up again on the open board, because the one passed in may come from an
    // older reading and have another place or size. A card that has since been removed is not
    // scrolled to.
    if (controller->board())
        if (const OskelCard* shown = (*controller->board())->nodes.find(card->id)) self->bringCardIntoView(*shown);
}

std::vector<MenuAction> BoardScreen::_paletteActions() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> c = _controller;
    // Turns a method of the screen into a handler that tests the screen when it is run, not when
    // the list is made. It fits plain methods and coroutines alike: the result is dropped, and a
    // coroutine carries on by itself.
    auto run = [self](auto method) {
        return [self, method] {
            if (self) (self->*method)();
        };
    };
    const bool signedIn = _session && _session->signedIn();
    // Several items are enabled without asking whether a board is open, unlike in the application
    // menu. Board settings, for example, returns by itself when there is none. Undo, redo, sharing
    // and signing out are settled as the list is built, so it has to be made anew each time the
    // palette opens.
    std::vector<MenuAction> actions = {
        {QStringLiteral("dark-mode"), QStringLiteral("Toggle theme"), run(&BoardScreen::_toggleTheme), {}, true},
        {QStringLiteral("settings"), QStringLiteral("Board settings"), run(&BoardScreen::_showBoardSettings), {}, true},
        {QStringLiteral("auto-fix"), QStringLiteral("Tidy this board"), run(&BoardScreen::_tidyBoard), {}, true},
        _rollUpAllAction(),
        {QStringLiteral("layers-clear"), QStringLiteral("Clear this board"), run(&BoardScreen::_clearBoard), {}, true},
        {QStringLiteral("tree"), QStringLiteral("Your boards"),
         [self, c] { if (self && c) showBoardExplorer(self, c, self->_theme); }, {}, true},
        {QStringLiteral("info"), QStringLiteral("About Oskel"), run(&BoardScreen::_showAbout), {}, true},
        {QStringLiteral("download"), QStringLiteral("Save a copy of everything"), run(&BoardScreen::_showExport), {}, true},
        {QStringLiteral("upload"), QStringLiteral("Open a saved copy"), run(&BoardScreen::_showImport), {}, true},
        {QStringLiteral("cloud"), QStringLiteral("Server and account"), run(&BoardScreen::_openAccountSheet), {}, true},
        {QStringLiteral("group-add"), QStringLiteral("Share this board"), run(&BoardScreen::_shareBoard), {}, _canShare()},
        {QStringLiteral("logout"), QStringLiteral("Sign out"),
         [self] {
             if (self && self->_onLogout) runOrSay(self->_controller, self->_onLogout(), "Could not sign out: ");
         },
         {}, signedIn},
        {QStringLiteral("focus"), QStringLiteral("Fit every card"), [self] { if (self) self->_canvas->fitAll(); }, {}, true},
        {QStringLiteral("undo"), QStringLiteral("Undo"), run(&BoardScreen::_undo), {}, c && c->canUndo()},
        {QStringLiteral("redo"), QStringLiteral("Redo"), run(&BoardScreen::_redo), {}, c && c->canRedo()},
    };
    // Offered only while the open board is held, as in the account menu.
    if (_controller && _controller->board() && _syncLink && _syncLink->held((*_controller->board())->id))
        actions.push_back({QStringLiteral("cloud"), QString::fromUtf8(kHeldBoardCommand), run(&BoardScreen::_keepHeldBoard),
                           {}, true});
    // Adds one command for each source of new cards, so a new kind of entry appears in the palette
    // by itself. The icon travels as a number inside its name: the value 5 gives \"figure:5\". An
    // entry labelled \"Note\" would read \"New note\".
    for (CardSourceEntry entry : cardSourceEntries())
        actions.push_back({QStringLiteral("figure:%1").arg(static_cast<int>(entryIcon(entry))),
                           QStringLiteral("New ") + entryLabel(entry).toLower(),
                           [self, entry] { if (self) self->_runEntry(entry); }, {}, true});
    return actions;
}

QCoro::Task<void> BoardScreen::_showPalette() {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> c = _controller;
    if (!c) co_return;
    PaletteSources sources;
    sources.actions = _paletteActions();
    sources.board = c->board();
    // A plain function that passes on the store's task, not a coroutine of its own, so its
    // captures need not outlive the call. With the controller gone it throws straight away, before
    // there is a task to wait for.
    sources.loadBoards = [c]() -> QCoro::Task<std::vector<OskelBoard>> {
        if (!c) throw std::runtime_error("The boards are gone.");
        return c->store().list();
    };
    // The board, card and query are moved into the frame of _openCard, which then runs on its own.
    // It shows a failed opening as a message itself, so the palette need not wait for it.
    sources.openCard = [self](OskelBoard board, OskelCard card, QString query) {
        if (self) self->_openCard(std::move(board), std::move(card), std::move(query));
    };
    auto palette = showCommandPalette(this, std::move(sources), _theme);
    co_await std::move(palette);
}

}  // namespace oskel
