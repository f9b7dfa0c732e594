/*
 * Shows who a board is shared with and edits that list through the store. Inviting and removing
 * both work out a complete new list and hand it to `_submit`, which shows it at once and marks the
 * sheet busy. It then takes over the store's answer, or puts the previous list back with an error.
 * `rebuild` redraws rows and controls from `_members`, `_busy` and `_error`, so it has to run
 * after they change. `showShareSheet` opens the sheet and answers its members when it closes with
 * 0.
 */
#include "ui/dialogs/share_sheet.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/chrome/emoji_font.hpp"
#include "ui/dialogs/dialog_title.hpp"

namespace oskel {

namespace {

constexpr int kListMaxHeight = 260;

}  // namespace

// Leaves out a member with the same address, ignoring case, before appending the new entry.
// Inviting someone again therefore replaces their name and role and moves them to the end instead
// of listing them twice.
std::vector<BoardMember> withInvited(const std::vector<BoardMember>& members, const QString& email, const QString& name,
                                     const std::string& role) {
    const QString address = email.trimmed();
    std::vector<BoardMember> out;
    for (const BoardMember& member : members)
        if (QString::fromStdString(member.email).compare(address, Qt::CaseInsensitive) != 0) out.push_back(member);
    out.push_back({address.toStdString(), name.trimmed().toStdString(), role});
    return out;
}

// Unlike `withInvited`, this compares addresses exactly. The sheet's rows pass the address just as
// the member holds it, so it matches; an unknown address gives back an equal list.
std::vector<BoardMember> withoutMember(const std::vector<BoardMember>& members, const std::string& email) {
    std::vector<BoardMember> out;
    for (const BoardMember& member : members)
        if (member.email != email) out.push_back(member);
    return out;
}

// `_members` is read from `_board`, because the `board` parameter has already been moved from.
// `_board` must therefore stay declared before `_members` in the class.
ShareSheet::ShareSheet(QWidget* window, OskelBoard board, OskelStore& store, const ThemeColors& theme)
    : BottomSheet(window, theme, 620), _board(std::move(board)), _store(store), _members(_board->members) {
    setObjectName(QStringLiteral("shareSheet"));
    auto* title = new OskelDialogTitle(QStringLiteral("Share “%1”").arg(QString::fromStdString(_board->title)),
                                       [this] { finish(0); }, theme);
    body()->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _email = new QLineEdit;
    _email->setObjectName(QStringLiteral("shareEmail"));
    _email->setPlaceholderText(QStringLiteral("Email"));
    _email->setAccessibleName(QStringLiteral("Email"));
    _email->setStyleSheet(dialogFieldStyle(theme, "QLineEdit"));
    _email->setFont(uiFont(14, 400));
    _name = new QLineEdit;
    _name->setObjectName(QStringLiteral("shareName"));
    _name->setPlaceholderText(QStringLiteral("Name"));
    _name->setAccessibleName(QStringLiteral("Name"));
    _name->setStyleSheet(dialogFieldStyle(theme, "QLineEdit"));
    _name->setFont(uiFont(14, 400));
    _role = new QComboBox;
    _role->setObjectName(QStringLiteral("shareRole"));
    for (const char* role : kShareRoles) _role->addItem(QString::fromUtf8(role));
    // Selected before the handler below is connected, so this first choice does not itself write
    // `_roleValue`.
    _role->setCurrentText(QStringLiteral("edit"));
    _role->setFont(uiFont(14, 400));
    _invite = filledButton(QStringLiteral("Invite"), theme);
    _invite->setObjectName(QStringLiteral("shareInvite"));
    row->addWidget(_email, 3);
    row->addWidget(_name, 2);
    row->addWidget(_role);
    row->addWidget(_invite);
    body()->addLayout(row);
    _errorLabel = dialogLabel({}, 13, 500, QColor(0xB3, 0x26, 0x1E));
    _errorLabel->setObjectName(QStringLiteral("shareError"));
    _errorLabel->setWordWrap(true);
    body()->addWidget(_errorLabel);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setMaximumHeight(kListMaxHeight);
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("shareMembers"));
    // The layout attaches itself to `_list`, and `rebuild` finds it again through
    // `_list->layout()`.
    new QVBoxLayout(_list);
    scroll->setWidget(_list);
    body()->addWidget(scroll);
    _progress = new QProgressBar;
    _progress->setObjectName(QStringLiteral("shareProgress"));
    // An empty range makes the bar show activity without a percentage.
    _progress->setRange(0, 0);
    _progress->setFixedHeight(3);
    _progress->setTextVisible(false);
    body()->addWidget(_progress);

    // Invite is enabled only for a non-blank address, so each edit has to go through `rebuild`.
    connect(_email, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(_role, &QComboBox::currentTextChanged, this, [this](const QString& role) {
        _roleValue = role.isEmpty() ? std::string("edit") : role.toStdString();
    });
    connect(_invite, &QPushButton::clicked, this, [this] { invite(); });
    rebuild();
}

void ShareSheet::invite() {
    // A blank address, or a change still waiting for the store, makes this do nothing.
    if (_busy || _email->text().trimmed().isEmpty()) return;
    const QString email = _email->text(), name = _name->text();
    QPointer<ShareSheet> self = this;
    // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps copies
    // of its parameters, but captures live in the lambda object, which is gone once this statement
    // ends.
    [](QPointer<ShareSheet> sheet, QCoro::Task<bool> sharing, QString email, QString name) -> QCoro::Task<void> {
        const bool shared = co_await std::move(sharing);
        // Ready for the next invitee once the server took this one; a refused invitation keeps its words,
        // and so does whatever was typed meanwhile.
        if (!shared || !sheet || sheet->isFinished()) co_return;
        if (sheet->_email->text() == email && sheet->_name->text() == name) {
            sheet->_email->clear();
            sheet->_name->clear();
        }
    }(self, _submit(withInvited(_members, email, name, _roleValue)), email, name);
}

void ShareSheet::remove(const std::string& email) {
    if (_busy) return;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. A failure reaches the person through `_error`.
    _submit(withoutMember(_members, email));
}

// Shows the new list before the store has agreed to it. With two members and a third invited,
// three are listed during the wait, and two again if the store throws. Answers true only when the
// store accepted the change and the sheet is still open.
QCoro::Task<bool> ShareSheet::_submit(std::vector<BoardMember> members) {
    QPointer<ShareSheet> self = this;
    // Serves twice: as the list the edit started from, passed to the store, and as the one to
    // restore on failure. It must be copied before `_members` is overwritten.
    std::vector<BoardMember> previous = _members;
    _members = members;
    // Set before the wait, so `invite` and `remove` refuse a second change meanwhile and restoring
    // `previous` cannot undo one.
    _busy = true;
    _error.reset();
    rebuild();
    try {
        // A change of the list shown: the store makes it on newer members it may have heard of.
        auto sharing = _store.shareEdited(_board->id, std::move(members), previous);
        std::vector<BoardMember> answered = co_await std::move(sharing);
        // The sheet may have been closed or destroyed during the wait, so from here on members are
        // reached through `self` after this check. A closed sheet answers false even if the store
        // took the change.
        if (!self || self->isFinished()) co_return false;
        self->_members = std::move(answered);
    } catch (const std::exception& error) {
        if (!self || self->isFinished()) co_return false;
        self->_members = std::move(previous);
        self->_error = QString::fromUtf8(error.what());
        self->_busy = false;
        self->rebuild();
        co_return false;
    }
    self->_busy = false;
    self->rebuild();
    co_return true;
}

void ShareSheet::rebuild() {
    const ThemeColors& t = theme();
    _invite->setEnabled(!_busy && !_email->text().trimmed().isEmpty());
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _progress->setVisible(_busy);
    QLayout* layout = _list->layout();
    // `takeAt` hands over the layout item but not its widget, so both are released. The widget
    // goes through `deleteLater` and lives until control is back in the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (_members.empty()) {
        auto* none = dialogLabel(QStringLiteral("Nobody else can see this board."), 14, 400, t.hint, _list);
        none->setObjectName(QStringLiteral("shareNobody"));
        layout->addWidget(none);
    }
    for (const BoardMember& member : _members) {
        auto* row = new QWidget(_list);
        row->setObjectName(QStringLiteral("shareMember"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(dialogLabel(QStringLiteral("👤"), 18, 400, t.hint, row));
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        const QString email = QString::fromStdString(member.email);
        // A member without a name is titled by address, which then appears on both lines.
        auto* first = dialogLabel(member.name.empty() ? email : QString::fromStdString(member.name), 14, 700, t.text, row);
        first->setObjectName(QStringLiteral("memberTitle"));
        auto* second = dialogLabel(email + QStringLiteral(" · ") + QString::fromStdString(member.role), 12, 400, t.hint, row);
        second->setObjectName(QStringLiteral("memberSubtitle"));
        text->addWidget(first);
        text->addWidget(second);
        line->addLayout(text, 1);
        auto* removeButton = new QToolButton(row);
        removeButton->setObjectName(QStringLiteral("memberRemove"));
        removeButton->setText(QStringLiteral("✕"));
        removeButton->setToolTip(QStringLiteral("Remove"));
        removeButton->setAutoRaise(true);
        removeButton->setEnabled(!_busy);
        // Copied because `member` refers into `_members`, which may be replaced before the click
        // comes.
        const std::string address = member.email;
        connect(removeButton, &QToolButton::clicked, this, [this, address] {
            // Removing rebuilds the list and discards the very button that was clicked. Queuing
            // the call lets the click finish first.
            QMetaObject::invokeMethod(this, [this, address] { remove(address); }, Qt::QueuedConnection);
        });
        line->addWidget(removeButton);
        layout->addWidget(row);
    }
    place();
}

QCoro::Task<std::optional<std::vector<BoardMember>>> showShareSheet(QWidget* context, OskelBoard board,
                                                                    OskelStore& store, const ThemeColors* theme) {
    if (context == nullptr) co_return std::nullopt;
    QPointer<ShareSheet> sheet =
        new ShareSheet(context->window(), std::move(board), store, theme ? *theme : OskelTheme::light());
    auto answer = std::make_shared<std::optional<std::vector<BoardMember>>>();
    // The members are copied as the sheet closes, since it may no longer exist when the coroutine
    // resumes. Any other closing value leaves the answer empty.
    QObject::connect(sheet.data(), &OverlayLayer::closed, sheet.data(), [sheet, answer](int chosen) {
        if (chosen == 0 && sheet) *answer = sheet->members();
    });
    sheet->open();
    sheet->place();
    LayerClosed closing{QPointer<OverlayLayer>(sheet.data())};
    co_await closing;
    std::optional<std::vector<BoardMember>> result = *answer;
    co_return result;
}

}  // namespace oskel
