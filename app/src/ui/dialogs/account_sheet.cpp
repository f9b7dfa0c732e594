/*
 * Shows the account sheet: connecting to a server, signing in or registering, and the signed-in
 * profile with its sign-out and forget actions. The six line edits are made once and survive,
 * while everything around them is thrown away and laid out afresh by rebuild(), which picks the
 * pane from the session's state. The session's changed signal, a switch of form and the start or
 * failure of an action all lead back to rebuild(). The actions are coroutines that may outlast the
 * sheet, so after a wait they reach it only through a QPointer. showAccountSheet() puts the widget
 * into a bottom sheet and waits for that to close.
 */
#include "ui/dialogs/account_sheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/dialogs/dialog_title.hpp"
#include "wendrel/session.hpp"

namespace oskel {

namespace {

// Matches the id without regard to case, so "Google" and "google" are the same provider. The
// display name plays no part.
bool isGoogle(const WendrelOAuthProvider& provider) { return QString::fromStdString(provider.id).toLower() == "google"; }

// Warning notices use this at full strength for icon and text, and at opacity 0.08 behind them.
const QColor kErrorColor(0xB3, 0x26, 0x1E);

}  // namespace

// Takes its own copy to sort, so the caller's list keeps its order. Google comes first and the
// rest follow by display name: GitLab, Google, GitHub becomes Google, GitHub, GitLab.
std::vector<WendrelOAuthProvider> orderedProviders(std::vector<WendrelOAuthProvider> providers) {
    std::stable_sort(providers.begin(), providers.end(), [](const WendrelOAuthProvider& a, const WendrelOAuthProvider& b) {
        // Decides only when exactly one of the two is Google. Two Google entries fall through to
        // the name, which keeps the comparison consistent as the sort requires.
        if (isGoogle(a) != isGoogle(b)) return isGoogle(a);
        // Compares the characters' codes, so capitals sort before small letters.
        return a.displayName < b.displayName;
    });
    return providers;
}

// Returns the first problem found, or nothing when the form may be sent. A password that is both
// too short and different from its confirmation is reported as too short. The email is checked
// only for not being blank.
std::optional<QString> registerProblem(const QString& email, const QString& password, const QString& confirm) {
    if (email.trimmed().isEmpty()) return QStringLiteral("Enter an email address.");
    // The message spells out the number, as does the hint under the password field in
    // signInPane(), so both texts have to follow a change of kMinimumPasswordLength.
    if (password.size() < kMinimumPasswordLength) return QStringLiteral("Use at least 10 characters for the password.");
    if (password != confirm) return QStringLiteral("The passwords do not match.");
    return std::nullopt;
}

QString providerButtonLabel(const WendrelOAuthProvider& provider) {
    if (isGoogle(provider)) return QStringLiteral("Continue with Google");
    return QStringLiteral("Continue with ") + QString::fromStdString(provider.displayName);
}

// The session may be null: the sheet then shows the connection fields alone, and its button does
// nothing. The fields and the outer layout must exist before rebuild() runs, since it moves the
// former and fills the latter.
WendrelAccountSheet::WendrelAccountSheet(WendrelSession* session, bool connected,
                                         std::function<QCoro::Task<void>()> onLogout,
                                         std::function<QCoro::Task<void>()> onForgetServer, const ThemeColors& theme,
                                         QWidget* parent)
    : QWidget(parent), _session(session), _connected(connected), _onLogout(std::move(onLogout)),
      _onForgetServer(std::move(onForgetServer)), _theme(theme) {
    setObjectName(QStringLiteral("accountSheet"));
    // The known profile only pre-fills the fields. Later rebuilds do not write to them, so what
    // the user has typed is kept.
    const std::optional<WendrelProfile> profile = session ? session->profile() : std::nullopt;
    makeField(QStringLiteral("server"), QStringLiteral("Wendrel server"), _server)
        ->setText(profile ? profile->origin.toString() : QStringLiteral("https://"));
    _server->setPlaceholderText(QStringLiteral("https://wendrel.example.org"));
    makeField(QStringLiteral("slug"), QStringLiteral("App or database slug"), _slug)
        ->setText(profile ? profile->slug : QStringLiteral("oskel"));
    makeField(QStringLiteral("email"), QStringLiteral("Email"), _email)
        ->setText(profile && profile->email ? QString::fromStdString(*profile->email) : QString());
    makeField(QStringLiteral("name"), QStringLiteral("Display name (optional)"), _name);
    makeField(QStringLiteral("password"), QStringLiteral("Password"), _password, true);
    makeField(QStringLiteral("confirm"), QStringLiteral("Confirm password"), _confirm, true);
    // While an account is being created, Enter here does nothing, because the confirmation field
    // still follows; Enter in that field registers.
    connect(_password, &QLineEdit::returnPressed, this, [this] {
        if (!_creating) _passwordLogin();
    });
    connect(_confirm, &QLineEdit::returnPressed, this, [this] { _register(); });
    // Enter in the server's fields uses the server, as its button does.
    for (QLineEdit* serverField : {_server, _slug})
        connect(serverField, &QLineEdit::returnPressed, this, [this] {
            if (_session && !_session->busy()) _session->connect(_server->text(), _slug->text());
        });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The sheet is the receiver, so the connection ends with it even if the session lives on.
    if (session) connect(session, &WendrelSession::changed, this, [this] { rebuild(); });
    rebuild();
}

// Stores the new field in the member passed as slot and also returns it, so the constructor can
// set its text in the same expression.
QLineEdit* WendrelAccountSheet::makeField(const QString& name, const QString& label, QLineEdit*& slot, bool secret) {
    slot = new QLineEdit(this);
    slot->setObjectName(name);
    slot->setPlaceholderText(label);
    slot->setAccessibleName(label);
    slot->setToolTip(label);
    slot->setStyleSheet(dialogFieldStyle(_theme, "QLineEdit"));
    slot->setFont(uiFont(14, 400));
    if (secret) slot->setEchoMode(QLineEdit::Password);
    // Stays hidden until signInPane() places it. A field the current form does not use remains a
    // hidden child of the sheet and keeps its text.
    slot->hide();
    return slot;
}

// Finds a field by the object name given in makeField(), such as "email" or "confirm", and returns
// null for any other name.
QLineEdit* WendrelAccountSheet::field(const QString& name) const {
    for (QLineEdit* f : {_server, _slug, _email, _name, _password, _confirm})
        if (f->objectName() == name) return f;
    return nullptr;
}

// The old problem belonged to the other form, so it is dropped before the new one is shown. Text
// already typed stays, as the fields are reused.
void WendrelAccountSheet::setCreating(bool creating) {
    _creating = creating;
    _problem.reset();
    rebuild();
}

QPushButton* WendrelAccountSheet::button(QPushButton* made, const QString& name) {
    made->setObjectName(name);
    return made;
}

// Adds a tinted box with an icon and wrapped text to the end of the column. It belongs to the
// current content widget, so it disappears with the next rebuild.
void WendrelAccountSheet::notice(QVBoxLayout* column, const QString& icon, const QString& text, bool warning) {
    const QColor color = warning ? kErrorColor : QColor::fromRgba(kViolet);
    auto* box = new QWidget(_content);
    box->setObjectName(warning ? QStringLiteral("warningNotice") : QStringLiteral("notice"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The rule is tied to the box's object name, so the background and rounding do not spread to
    // the labels inside.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 14px; }")
                           .arg(box->objectName(), withOpacity(color, 0.08).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(dialogLabel(icon, 18, 400, color, box), 0, Qt::AlignTop);
    auto* label = dialogLabel(text, 13, 500, color, box);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    column->addWidget(box);
}

// Replaces the whole content in three steps: take the fields back, retire the old content, then
// build the pane that fits the session along with its notices. It can run at any time after the
// constructor has made the fields and the layout.
void WendrelAccountSheet::rebuild() {
    // The fields live on; only the layout around them is built again.
    for (QLineEdit* f : {_server, _slug, _email, _name, _password, _confirm}) {
        f->hide();
        // The fields must leave the old content before it is deleted, because a Qt parent deletes
        // its children along with itself.
        f->setParent(this);
    }
    // Built again later than the handler that asked: the pressed button may be one of the widgets replaced.
    if (_content) {
        // Deletion waits for the event loop, so the old content is hidden and taken out of the
        // layout at once to keep it from showing beside the new one.
        _content->hide();
        layout()->removeWidget(_content);
        _content->deleteLater();
    }
    _content = new QWidget(this);
    layout()->addWidget(_content);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // A null session counts as signed out, so signedInPane() is only entered with a session
    // present.
    const bool signedIn = _session && _session->signedIn();
    auto* title = new OskelDialogTitle(signedIn ? _session->accountLabel() : QStringLiteral("Connect to Wendrel"),
                                       [this] { emit closeRequested(); }, _theme, _content);
    title->titleLabel()->setObjectName(QStringLiteral("accountHeading"));
    title->titleLabel()->setFont(uiFont(22, 800));
    column->addWidget(title);
    if (signedIn) signedInPane(column);
    else signInPane(column);
    if (_session && _session->endedByServer()) notice(column, QStringLiteral("⚠"), QString::fromUtf8(kSessionEndedMessage), true);
    if (_session && _session->error()) notice(column, QStringLiteral("⚠"), QString::fromStdString(*_session->error()), true);
    if (_session && _session->remoteError())
        notice(column, QStringLiteral("☁"), QString::fromStdString(*_session->remoteError()), true);
    // The sheet's own message, from a failed form check or a failed sign-out. Unlike the session's
    // errors it is held here, and it stays through rebuilds until the next attempt or a change of
    // form.
    if (_problem) notice(column, QStringLiteral("⚠"), *_problem, true);
    // A sign-in the device could not keep lasts until the application closes.
    if (signedIn && !_session->tokenKept()) notice(column, QStringLiteral("⚠"), QString::fromUtf8(kTokenNotKeptMessage), true);
    if (_connected && _session) {
        column->addSpacing(12);
        notice(column, QStringLiteral("☁"),
               QStringLiteral("Changes are saved on this device and sync automatically with ") + _session->serverLabel() +
                   QStringLiteral(". You can keep working offline."),
               false);
    }
    // A child added to a parent that is already visible starts hidden in Qt, so the new content is
    // shown explicitly.
    _content->show();
}

// The server part is there in every case; the account form follows only once the session has a
// profile. While the session is busy, all fields and buttons here are disabled, which prevents a
// second request from this form.
void WendrelAccountSheet::signInPane(QVBoxLayout* column) {
    const bool busy = _session && _session->busy();
    const bool hasProfile = _session && _session->profile().has_value();
    // Moves a field into the new content and reverses the hiding done in rebuild(). The order of
    // these calls is the order on screen.
    auto place = [&](QLineEdit* f) {
        f->setParent(_content);
        f->setEnabled(!busy);
        f->show();
        column->addWidget(f);
    };
    place(_server);
    place(_slug);
    // The progress ring stands where the icon was while the session works.
    const QString connectLabel = hasProfile ? QStringLiteral("Reconnect to this server") : QStringLiteral("Use this server");
    // While busy, leading spaces take the place of the cloud so that the label leaves room for the
    // ring laid over the button.
    QPushButton* connectButton = button(
        filledButton((busy ? QStringLiteral("      ") : QStringLiteral("☁  ")) + connectLabel, _theme, _content),
        QStringLiteral("connectServer"));
    if (busy) {
        auto* ring = new ProgressSpinner(connectButton, kBusyRingDiameter);
        ring->setObjectName(QStringLiteral("busyRing"));
        ring->setFixedSize(kBusyRingDiameter, kBusyRingDiameter);
        auto* inside = new QHBoxLayout(connectButton);
        inside->setContentsMargins(16, 0, 0, 0);
        inside->addWidget(ring, 0, Qt::AlignVCenter);
        inside->addStretch(1);
    }
    connectButton->setEnabled(!busy);
    connect(connectButton, &QPushButton::clicked, this, [this] {
        if (_session) _session->connect(_server->text(), _slug->text());
    });
    column->addWidget(connectButton, 0, Qt::AlignHCenter);
    // Without a profile there is no server to sign in to. Past this point the session is known to
    // be non-null, which the provider code below relies on.
    if (!hasProfile) return;

    auto* caption = dialogLabel(_creating ? QStringLiteral("CREATE DATABASE ACCOUNT") : QStringLiteral("SIGN IN"), 11, 800,
                                _theme.hint, _content);
    caption->setObjectName(QStringLiteral("formCaption"));
    column->addWidget(caption, 0, Qt::AlignHCenter);
    auto* segments = new QHBoxLayout;
    for (bool creating : {false, true}) {
        auto* segment = new QPushButton(creating ? QStringLiteral("Create account") : QStringLiteral("Sign in"), _content);
        segment->setObjectName(creating ? QStringLiteral("createSegment") : QStringLiteral("signInSegment"));
        segment->setCheckable(true);
        // Follows the stored mode and not the button's own toggling. Clicking the segment that is
        // already selected would uncheck it, and the rebuild that follows sets it right again.
        segment->setChecked(creating == _creating);
        segment->setEnabled(!busy);
        segment->setFont(uiFont(13, 700));
        segment->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; padding: 6px 14px; color: %2;"
                                              " background: %3; }")
                                   .arg(_theme.divider.name(), _theme.text.name(),
                                        creating == _creating
                                            ? withOpacity(QColor::fromRgba(kViolet), 0.18).name(QColor::HexArgb)
                                            : QStringLiteral("transparent")));
        connect(segment, &QPushButton::clicked, this, [this, creating] {
            // Queued, so the rebuild starts after the click has been fully handled and not while
            // this very button is being replaced. The mode is captured by value, one for each
            // segment.
            QMetaObject::invokeMethod(this, [this, creating] { setCreating(creating); }, Qt::QueuedConnection);
        });
        segments->addWidget(segment);
    }
    column->addLayout(segments);
    // The name and the confirmation appear only when creating an account; in the other mode they
    // are left hidden by rebuild().
    if (_creating) place(_name);
    place(_email);
    place(_password);
    if (_creating) {
        column->addWidget(dialogLabel(QStringLiteral("At least 10 characters"), 12, 400, _theme.hint, _content));
        place(_confirm);
    }
    QPushButton* submit = _creating ? button(filledButton(QStringLiteral("Create database account"), _theme, _content),
                                             QStringLiteral("registerAccount"))
                                    : button(filledButton(QStringLiteral("Sign in with email"), _theme, _content),
                                             QStringLiteral("passwordLogin"));
    submit->setEnabled(!busy);
    // The returned tasks are dropped on purpose: a QCoro coroutine starts when it is called and
    // runs on without its task object.
    connect(submit, &QPushButton::clicked, this, [this] {
        if (_creating) _register();
        else _passwordLogin();
    });
    column->addWidget(submit, 0, Qt::AlignHCenter);
    for (const WendrelOAuthProvider& provider : orderedProviders(_session->providers())) {
        QPushButton* start = button(outlinedButton((isGoogle(provider) ? QStringLiteral("G  ") : QStringLiteral("↗  ")) +
                                                       providerButtonLabel(provider),
                                                   _theme, _content),
                                    QStringLiteral("provider"));
        start->setEnabled(!busy);
        // The provider is captured by value, because the sorted list exists only for the duration
        // of this loop.
        connect(start, &QPushButton::clicked, this, [this, provider] {
            if (_session) _session->loginWith(provider);
        });
        column->addWidget(start, 0, Qt::AlignHCenter);
    }
    // An empty list has two meanings. If the providers were loaded, the server offers none; if
    // not, the user has to reconnect to get them. While busy neither is certain yet, so nothing is
    // said.
    if (!busy && _session->providers().empty()) {
        auto* none = dialogLabel(_session->providersLoaded()
                                     ? QStringLiteral("This server has no OAuth providers enabled.")
                                     : QStringLiteral("Reconnect to this server to see its sign-in options."),
                                 13, 400, _theme.hint, _content);
        none->setObjectName(QStringLiteral("providersNote"));
        column->addWidget(none, 0, Qt::AlignHCenter);
    }
}

// Requires a signed-in session that has a profile; rebuild() checks the sign-in before calling.
void WendrelAccountSheet::signedInPane(QVBoxLayout* column) {
    const bool busy = _session->busy();
    const WendrelProfile& profile = *_session->profile();
    auto* row = new QHBoxLayout;
    auto* avatar = dialogLabel(QStringLiteral("👤"), 26, 400, QColor::fromRgba(kViolet), _content);
    avatar->setFixedSize(50, 50);
    avatar->setAlignment(Qt::AlignCenter);
    // Appended to the style the label already has, since setting a new one would discard its font
    // and colour rules. A radius of 25 on a 50 x 50 label makes a circle.
    avatar->setStyleSheet(avatar->styleSheet() + QStringLiteral(" background: %1; border-radius: 25px;")
                                                     .arg(withOpacity(QColor::fromRgba(kViolet), 0.14).name(QColor::HexArgb)));
    row->addWidget(avatar);
    auto* text = new QVBoxLayout;
    // Takes the first that is available: a name that is not blank, the email, then a fixed text. A
    // name of only spaces with an email shows the email.
    const QString title = profile.name && !QString::fromStdString(*profile.name).trimmed().isEmpty()
                              ? QString::fromStdString(*profile.name)
                          : profile.email ? QString::fromStdString(*profile.email)
                                          : QStringLiteral("Signed in");
    auto* titleLabel = dialogLabel(title, 16, 700, _theme.text, _content);
    titleLabel->setObjectName(QStringLiteral("profileTitle"));
    // Email and server on two lines. Without an email the text would begin with a line break,
    // which trimmed() removes, leaving just the server.
    const QString subtitle =
        ((profile.email ? QString::fromStdString(*profile.email) : QString()) + "\n" + _session->serverLabel()).trimmed();
    auto* subtitleLabel = dialogLabel(subtitle, 13, 400, _theme.hint, _content);
    subtitleLabel->setObjectName(QStringLiteral("profileSubtitle"));
    text->addWidget(titleLabel);
    text->addWidget(subtitleLabel);
    row->addLayout(text, 1);
    column->addLayout(row);
    QPushButton* signOut = button(outlinedButton(QStringLiteral("Sign out"), _theme, _content), QStringLiteral("signOut"));
    signOut->setEnabled(!busy);
    connect(signOut, &QPushButton::clicked, this, [this] {
        // An empty callback makes the button do nothing. Otherwise the application does the work
        // and the sheet only reports a failure.
        if (_onLogout) runShowingFailure(_onLogout());
    });
    column->addWidget(signOut, 0, Qt::AlignHCenter);
    QPushButton* forget =
        button(textButton(QStringLiteral("Forget this server"), _theme, _content), QStringLiteral("forgetServer"));
    forget->setEnabled(!busy);
    connect(forget, &QPushButton::clicked, this, [this] {
        if (_onForgetServer) runShowingFailure(_onForgetServer());
    });
    column->addWidget(forget, 0, Qt::AlignHCenter);
}

// Awaits an application task and turns an exception into a notice; on success it changes nothing
// itself. The task is taken by value so that it lives in this coroutine's frame for the whole
// wait.
QCoro::Task<void> WendrelAccountSheet::runShowingFailure(QCoro::Task<void> task) {
    // The sheet may be closed and deleted during the wait. The pointer then becomes null, whereas
    // a plain this would dangle.
    QPointer<WendrelAccountSheet> self = this;
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        // The application's sign-out or forgetting failed: said in the sheet, as the session's own failures are.
        if (!self) co_return;
        self->_problem = QString::fromUtf8(error.what());
        self->rebuild();
    }
}

// Signs in with the email and password fields. The result matters here only for clearing the
// password; error texts come from the session and are shown by rebuild().
QCoro::Task<void> WendrelAccountSheet::_passwordLogin() {
    QPointer<WendrelAccountSheet> self = this;
    // A blank email or an empty password ends the attempt quietly, with no notice.
    if (!_session || _email->text().trimmed().isEmpty() || _password->text().isEmpty()) co_return;
    // Removes the message of an earlier attempt from the screen before the new one begins.
    _problem.reset();
    rebuild();
    auto login = _session->login(_email->text(), _password->text());
    const bool ok = co_await std::move(login);
    // The password is cleared only after success, so a failed attempt can be corrected without
    // typing it all again.
    if (self && ok) self->_password->clear();
}

// Checks the form locally first and calls the session only when there is no problem.
QCoro::Task<void> WendrelAccountSheet::_register() {
    QPointer<WendrelAccountSheet> self = this;
    if (!_session) co_return;
    // Assigned in both cases: a problem is shown by the rebuild below, and an empty result clears
    // the previous one.
    _problem = registerProblem(_email->text(), _password->text(), _confirm->text());
    rebuild();
    if (_problem) co_return;
    auto registering = _session->registerAccount(_name->text(), _email->text().trimmed(), _password->text());
    const bool ok = co_await std::move(registering);
    if (self && ok) {
        self->_password->clear();
        self->_confirm->clear();
    }
}

// Finishes when the sheet has closed, whatever closed it; the closing value is ignored. Without a
// context it returns at once and opens nothing.
QCoro::Task<void> showAccountSheet(QWidget* context, WendrelSession* session, bool connected,
                                   std::function<QCoro::Task<void>()> onLogout,
                                   std::function<QCoro::Task<void>()> onForgetServer, const ThemeColors* theme) {
    if (context == nullptr) co_return;
    const ThemeColors& colours = theme ? *theme : OskelTheme::light();
    QPointer<BottomSheet> sheet = new BottomSheet(context->window(), colours, 580);
    auto* content = new WendrelAccountSheet(session, connected, std::move(onLogout), std::move(onForgetServer), colours);
    // The close button only emits a signal, because the content does not know its container. The
    // value 0 has no meaning here, as nobody reads the result.
    QObject::connect(content, &WendrelAccountSheet::closeRequested, sheet.data(), [sheet] { if (sheet) sheet->finish(0); });
    sheet->body()->addWidget(content);
    sheet->open();
    sheet->place();
    LayerClosed closing{QPointer<OverlayLayer>(sheet.data())};
    co_await closing;
}

}  // namespace oskel
