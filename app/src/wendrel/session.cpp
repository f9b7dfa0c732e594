/*
 * Holds the account state and carries it through connecting, signing in, resuming and signing out.
 * Connecting and the sign-ins pass through `_run`, which marks the session busy and turns
 * exceptions into `_error`; the other operations handle their failures themselves. Changes to the
 * account replace `_profile` as a whole and then call `_save`, which also records whether the
 * token was kept. The token lives both in the profile and in the client, and the two have to be
 * moved together. State can change at each co_await, so code that waits on the server compares
 * tokens or clients before it writes.
 */
#include "wendrel/session.hpp"

#include "core/time_limit.hpp"

#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "wendrel/transport_io.hpp"

namespace oskel {

namespace {

// Lenient where requiredText throws: a null map, a missing key and a value that is not text all
// give none, so an incomplete account record does not fail a sign-in.
std::optional<std::string> textEntry(const velto::VMap* map, std::string_view key) {
    if (map == nullptr) return std::nullopt;
    const velto::VValue* value = map->find(key);
    const auto* text = value == nullptr ? nullptr : value->as<velto::VText>();
    if (text == nullptr) return std::nullopt;
    return text->value();
}

// Null for a missing key or another type; the result can go straight into textEntry, which accepts
// a null map.
const velto::VMap* mapEntry(const velto::VMap& map, std::string_view key) {
    const velto::VValue* value = map.find(key);
    return value == nullptr ? nullptr : value->as<velto::VMap>();
}

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

bool hasVisibleCharacters(const std::optional<std::string>& text) {
    return text && !QString::fromStdString(*text).trimmed().isEmpty();
}

std::shared_ptr<WendrelClient> defaultClient(const WendrelAddress& address) {
    return std::make_shared<WendrelClient>(address, std::make_shared<DefaultWendrelTransport>());
}

/// The outcome of a `me` that may outlive the wait for it.
class AccountWait final : public QObject {
    Q_OBJECT
public:
    std::shared_ptr<const velto::VMap> account;
    // Stays null when the call succeeded. Read it only once `finished` is true.
    std::exception_ptr failure;
    bool finished = false;
signals:
    void done();
};

// Catches everything because the waiting side may be gone by the time the call ends; an exception
// is stored for it to rethrow. The shared pointer keeps the client alive until then.
QCoro::Task<void> fetchAccount(std::shared_ptr<WendrelClient> client, QPointer<AccountWait> wait) {
    std::shared_ptr<const velto::VMap> account;
    std::exception_ptr failure;
    try {
        auto fetching = client->me();
        account = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // The QPointer turns null when the AccountWait is destroyed, so an answer that arrives after
    // the limit is dropped here instead of written into a dead object.
    if (!wait) co_return;
    wait->account = account;
    wait->failure = failure;
    wait->finished = true;
    emit wait->done();
}

// The call's result, or kAccountCallTimedOut once `limit` has passed: a server that accepts and
// never answers does not hold the account sheet for good.
template <class T>
QCoro::Task<T> answeredWithin(QCoro::Task<T> call, std::chrono::milliseconds limit) {
    // Only the time limit is translated; other exceptions of the call reach the caller unchanged.
    try {
        auto limited = withTimeLimit(std::move(call), limit);
        // The void case needs its own branch, since there is no value to store and return.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(limited);
        } else {
            T value = co_await std::move(limited);
            co_return value;
        }
    } catch (const TimeLimitError&) {
        throw WendrelException(kAccountCallTimedOut);
    }
}

}  // namespace

WendrelSession::WendrelSession(std::shared_ptr<WendrelSessionStore> sessionStore, ClientFactory clientFactory,
                               OAuthLauncher oauth, std::chrono::milliseconds resumeLimit,
                               std::chrono::milliseconds callLimit)
    : _sessionStore(std::move(sessionStore)),
      _clientFactory(clientFactory ? std::move(clientFactory) : ClientFactory(defaultClient)),
      _oauth(oauth ? std::move(oauth) : defaultOAuthLauncher()),
      _resumeLimit(resumeLimit),
      _callLimit(callLimit) {}

// Falls from name to e-mail to "Account". A name of blanks only is passed over: name "  " with an
// e-mail shows the e-mail.
QString WendrelSession::accountLabel() const {
    if (!signedIn()) return _profile ? QStringLiteral("Sign in") : QStringLiteral("This device");
    if (hasVisibleCharacters(_profile->name)) return QString::fromStdString(*_profile->name);
    if (_profile->email) return QString::fromStdString(*_profile->email);
    return QStringLiteral("Account");
}

// Shows the host without scheme or port: host "localhost" at port 8080 with slug "notes" reads
// "localhost / notes".
QString WendrelSession::serverLabel() const {
    if (!_profile) return QStringLiteral("This device");
    return _profile->origin.host() + QStringLiteral(" / ") + _profile->slug;
}

// Origin and slug are part of the key because a user id is only meaningful within one server and
// app: id "7" under two slugs gives two keys.
std::optional<QString> WendrelSession::accountKey() const {
    if (_busy || !canUseRemote() || !_profile->userId) return std::nullopt;
    return _profile->origin.toString() + QLatin1Char('|') + _profile->slug + QLatin1Char('|') +
           QString::fromStdString(*_profile->userId);
}

// Takes `action` by value so that it lives in this coroutine's frame. The lambdas passed in are
// partly coroutines themselves and read their captures from the closure, which must therefore last
// until the await is over.
QCoro::Task<bool> WendrelSession::_run(std::function<QCoro::Task<void>()> action) {
    _busy = true;
    _error.reset();
    emit changed();
    std::optional<std::string> failure;
    try {
        auto acting = action();
        co_await std::move(acting);
    } catch (const WendrelException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = std::string(error.what());
    }
    // Cleared before the signal, because accountKey gives none while busy; listeners that ask for
    // it on this `changed` get the new account's key.
    _busy = false;
    _error = failure;
    emit changed();
    co_return !failure.has_value();
}

// Needs a profile. The token is set after construction, as the factory gets only the address.
void WendrelSession::_makeClient() {
    _client = _clientFactory(WendrelAddress(_profile->origin, _profile->slug));
    _client->token = _profile->token;
}

// Saves a copy, since `_profile` may be changed or reset while the store is working. If the store
// throws, `_tokenKept` keeps its former value.
QCoro::Task<void> WendrelSession::_save() {
    const WendrelProfile saved = *_profile;
    auto saving = _sessionStore->save(saved);
    _tokenKept = co_await std::move(saving);
}

// With nothing stored there is no client either, and the session stays on "This device".
QCoro::Task<void> WendrelSession::loadProfile() {
    auto loading = _sessionStore->load();
    _profile = co_await std::move(loading);
    if (_profile) _makeClient();
    emit changed();
}

// Emits once at the end whichever way _restoreSession left, so its early returns need no signal of
// their own.
QCoro::Task<void> WendrelSession::resume() {
    if (_profile) {
        auto restoring = _restoreSession();
        co_await std::move(restoring);
    }
    emit changed();
}

QCoro::Task<void> WendrelSession::sessionEnded(std::string token) {
    // A late refusal of token "A" is ignored when the profile already holds "B" or none.
    if (!_profile || _profile->token != token) co_return;
    // The typed empty optional is a given change whose value is none. A plain std::nullopt would
    // mean "not given", and copyWith would keep the old token.
    _profile = _profile->copyWith({.token = std::optional<std::string>(), .remoteSelected = false});
    _endedByServer = true;
    // Compared again because the client may carry a newer token than the one refused.
    if (_client && _client->token == token) _client->token.reset();
    try {
        auto saving = _save();
        co_await std::move(saving);
    } catch (...) {
        // A failed save is dropped here, as at resume; the next change writes the profile again.
    }
    emit changed();
}

QCoro::Task<void> WendrelSession::_restoreSession() {
    if (!_profile->token || !_client) co_return;
    // Kept to detect a change of server: connect and forgetServer replace or drop `_client`, and
    // the comparison after the wait then fails.
    const std::shared_ptr<WendrelClient> client = _client;
    const std::optional<std::string> sent = _profile->token;
    client->token = sent;
    AccountWait wait;
    auto fetching = fetchAccount(client, QPointer<AccountWait>(&wait));
    // A QCoro task starts running when it is called, so `me` may already be finished. `done` would
    // then have been emitted with nobody listening, and waiting for it would use up the whole
    // limit.
    if (!wait.finished) {
        // The result of the wait is not looked at; `finished` tells an answer from a timeout.
        auto waiting = qCoro(&wait, &AccountWait::done, _resumeLimit);
        co_await std::move(waiting);
    }
    // A session replaced while waiting is not ours to change.
    if (!wait.finished || client != _client || !_profile) co_return;
    if (_profile->token != sent) {
        // Signed out and in again meanwhile: the answer speaks for the old token, and a refusal of it
        // took the client's token with it.
        client->token = _profile->token;
        co_return;
    }
    bool signedOut = false;
    try {
        if (wait.failure) std::rethrow_exception(wait.failure);
    } catch (const WendrelException& error) {
        // Only a 401 ends the sign-in. A 500, for example, leaves the saved token in place for the
        // next start.
        if (error.statusCode() != 401) co_return;
        signedOut = true;
    } catch (...) {
        co_return;  // network failures and other refusals change nothing
    }
    if (signedOut) {
        _profile = _profile->copyWith({.token = std::optional<std::string>(), .remoteSelected = false});
        _endedByServer = true;
    } else {
        const velto::VMap* account = wait.account.get();
        // Only entries the server sent as text are set, so a reply without "name" keeps the stored
        // name.
        WendrelProfileChanges changes;
        if (auto id = textEntry(account, "id")) changes.userId = id;
        if (auto email = textEntry(account, "email")) changes.email = email;
        if (auto name = textEntry(account, "name")) changes.name = name;
        _profile = _profile->copyWith(changes);
    }
    try {
        auto saving = _save();
        co_await std::move(saving);
    } catch (...) {
        // A failed save is dropped here; the next change writes the profile again.
    }
}

QUrl WendrelSession::_parseOrigin(const QString& serverAddress) {
    QString text = serverAddress.trimmed();
    // Tests for "://" and not for a colon, because "localhost:8080" has a colon but no scheme. It
    // becomes https on host localhost with port 8080.
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!isWebUrl(url)) throw WendrelException("Enter a valid http or https server address.");
    // Removing path, query and fragment leaves user info in the URL, so without this refusal a
    // typed password would end up in the saved profile.
    if (!url.userInfo().isEmpty()) throw WendrelException(kOriginCredentialsRefused);
    QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Gives one form per server: typed with "/app?x=1" or with nothing after the host, the origin
    // ends in "/". accountKey relies on that.
    origin.setPath(QStringLiteral("/"));
    return origin;
}

QCoro::Task<bool> WendrelSession::connect(QString serverAddress, QString appSlug) {
    std::function<QCoro::Task<void>()> action = [this, serverAddress, appSlug] { return _connect(serverAddress, appSlug); };
    auto running = _run(std::move(action));
    const bool done = co_await std::move(running);
    co_return done;
}

// Touches no member until the provider list has arrived, so a wrong address or a timeout leaves
// the former server and sign-in as they were.
QCoro::Task<void> WendrelSession::_connect(QString serverAddress, QString appSlug) {
    const QUrl origin = _parseOrigin(serverAddress);
    const QString slug = appSlug.trimmed();
    // The "+" also refuses an empty slug; surrounding blanks were trimmed before.
    static const QRegularExpression slugPattern(QStringLiteral("^[a-zA-Z0-9_-]+$"));
    if (!slugPattern.match(slug).hasMatch()) {
        throw WendrelException("The app slug may contain letters, numbers, hyphens, and underscores.");
    }
    std::shared_ptr<WendrelClient> client = _clientFactory(WendrelAddress(origin, slug));
    auto listing = answeredWithin(client->oauthProviders(), _callLimit);
    std::vector<WendrelOAuthProvider> providers = co_await std::move(listing);
    // Starts from an empty profile instead of copyWith, so no token or account detail of the
    // former server is carried over.
    WendrelProfile profile;
    profile.origin = origin;
    profile.slug = slug;
    _profile = profile;
    _client = std::move(client);
    _providers = std::move(providers);
    _providersLoaded = true;
    _remoteError.reset();
    auto saving = _save();
    co_await std::move(saving);
}

// Run after the client's login or register call: the token is read from `_client`, while the reply
// supplies only the "record" details. Without a record the e-mail falls back to the typed one and
// the user id becomes none, which leaves accountKey empty.
QCoro::Task<void> WendrelSession::_signedIn(std::shared_ptr<const velto::VMap> reply, std::string email,
                                            std::optional<std::string> typedName) {
    const velto::VMap* record = mapEntry(*reply, "record");
    std::optional<std::string> name = textEntry(record, "name");
    if (!name) name = typedName;
    std::optional<std::string> recordEmail = textEntry(record, "email");
    _profile = _profile->copyWith({.token = _client->token,
                                   .userId = textEntry(record, "id"),
                                   .email = recordEmail ? recordEmail : std::optional<std::string>(email),
                                   .name = name,
                                   .remoteSelected = true});
    auto saving = _save();
    co_await std::move(saving);
}

QCoro::Task<bool> WendrelSession::login(QString email, QString password) {
    std::function<QCoro::Task<void>()> action = [this, email, password]() -> QCoro::Task<void> {
        // Thrown inside the action so that `_run` reports it through `error` like any other
        // failure.
        if (!_client || !_profile) throw WendrelException("Choose a Wendrel server first.");
        // The e-mail is trimmed, but the password goes out exactly as typed, since blanks may
        // belong to it.
        const std::string address = trimmed(email);
        const std::shared_ptr<WendrelClient> client = _client;
        auto loggingIn = answeredWithin(client->login(address, password.toStdString()), _callLimit);
        std::shared_ptr<const velto::VMap> reply = co_await std::move(loggingIn);
        auto completing = _signedIn(reply, address, std::nullopt);
        co_await std::move(completing);
    };
    auto running = _run(std::move(action));
    const bool done = co_await std::move(running);
    co_return done;
}

QCoro::Task<bool> WendrelSession::registerAccount(QString name, QString email, QString password) {
    std::function<QCoro::Task<void>()> action = [this, name, email, password]() -> QCoro::Task<void> {
        if (!_client || !_profile) throw WendrelException("Choose a Wendrel server first.");
        const std::string address = trimmed(email);
        const std::string typedName = trimmed(name);
        const std::shared_ptr<WendrelClient> client = _client;
        auto registering =
            answeredWithin(client->registerAccount(address, password.toStdString(), typedName), _callLimit);
        std::shared_ptr<const velto::VMap> reply = co_await std::move(registering);
        // An empty name is passed on as none. A typed "  " therefore does not become the profile's
        // name, and the label falls to the e-mail.
        auto completing = _signedIn(reply, address,
                                    typedName.empty() ? std::nullopt : std::optional<std::string>(typedName));
        co_await std::move(completing);
    };
    auto running = _run(std::move(action));
    const bool done = co_await std::move(running);
    co_return done;
}

QCoro::Task<bool> WendrelSession::loginWith(WendrelOAuthProvider provider) {
    std::function<QCoro::Task<void>()> action = [this, provider]() -> QCoro::Task<void> {
        auto launching = _oauth(provider.start, provider.displayName);
        std::optional<OAuthAnswer> answer = co_await std::move(launching);
        // No answer counts as a run without failure: the result is true although nobody was signed
        // in, so callers should check `signedIn` for that.
        if (!answer) co_return;
        auto completing = _completeOAuth(std::move(*answer));
        co_await std::move(completing);
    };
    auto running = _run(std::move(action));
    const bool done = co_await std::move(running);
    co_return done;
}

QCoro::Task<void> WendrelSession::_completeOAuth(OAuthAnswer parameters) {
    const auto entry = [&](const char* key) -> std::optional<std::string> {
        const auto found = parameters.find(key);
        if (found == parameters.end()) return std::nullopt;
        return found->second;
    };
    // An "error" that is present but empty is not treated as a refusal; the token check below
    // decides.
    if (const auto error = entry("error"); error && !error->empty()) throw WendrelException(*error);
    const std::optional<std::string> token = entry("token");
    if (!token || token->empty() || !_profile || !_client) {
        throw WendrelException("The provider did not return a session token.");
    }
    // Comes from the browser, so it is kept only if isWebUrl accepts it; otherwise the profile's
    // picture is set to none, not left at the old one.
    const QUrl picture(QString::fromStdString(entry("picture").value_or("")), QUrl::StrictMode);
    const std::shared_ptr<WendrelClient> client = _client;
    // Set before `me`, which takes no token argument and works with the client's own.
    client->token = token;
    std::shared_ptr<const velto::VMap> account;
    try {
        auto fetching = client->me();
        account = co_await std::move(fetching);
    } catch (...) {
        // The account details are optional here: sign-in goes on without them. The user id is then
        // none, and a later resume can fill it in.
        account.reset();
    }
    std::optional<std::string> name = entry("name");
    // The browser's name wins, then the account's. The former profile's name is used only when
    // `me` failed, not when the account merely lacks one.
    if (!name) name = account ? textEntry(account.get(), "name") : _profile->name;
    _profile = _profile->copyWith({.token = token,
                                   .userId = textEntry(account.get(), "id"),
                                   .email = account ? textEntry(account.get(), "email") : _profile->email,
                                   .name = name,
                                   .picture = isWebUrl(picture) ? std::optional<QUrl>(picture) : std::nullopt,
                                   .remoteSelected = true});
    auto saving = _save();
    co_await std::move(saving);
}

// Does its own busy handling instead of using `_run`, because a failed save has to reach the
// caller as an exception.
QCoro::Task<void> WendrelSession::logout() {
    _endedByServer = false;
    _busy = true;
    _error.reset();
    emit changed();
    if (const std::shared_ptr<WendrelClient> client = _client) {
        try {
            auto leaving = answeredWithin(client->logout(), _callLimit);
            co_await std::move(leaving);
        } catch (...) {
            // Signing out here does not depend on the server.
        }
    }
    std::exception_ptr failure;
    if (_profile) {
        // The user id is not among the changes and stays in the profile; accountKey still gives
        // none, as it requires a token.
        _profile = _profile->copyWith({.token = std::optional<std::string>(),
                                       .email = std::optional<std::string>(),
                                       .name = std::optional<std::string>(),
                                       .picture = std::optional<QUrl>(),
                                       .remoteSelected = false});
        try {
            auto saving = _save();
            co_await std::move(saving);
        } catch (...) {
            // Held back so that `_busy` is cleared and `changed` emitted before the caller sees
            // the failure.
            failure = std::current_exception();
        }
    }
    _remoteError.reset();
    _busy = false;
    emit changed();
    if (failure) std::rethrow_exception(failure);
}

// The server is told first, while the client still exists; its failure or silence does not stop
// the forgetting.
QCoro::Task<void> WendrelSession::forgetServer() {
    if (const std::shared_ptr<WendrelClient> client = _client) {
        try {
            auto leaving = answeredWithin(client->logout(), _callLimit);
            co_await std::move(leaving);
        } catch (...) {
        }
    }
    _profile.reset();
    _endedByServer = false;
    // Dropping the client also makes a resume that is still waiting give up, as its client no
    // longer matches.
    _client.reset();
    _providers.clear();
    _providersLoaded = false;
    _error.reset();
    _remoteError.reset();
    // Back to the initial value: without a sign-in there is no unsaved token to warn about.
    _tokenKept = true;
    auto clearing = _sessionStore->clear();
    co_await std::move(clearing);
    emit changed();
}

void WendrelSession::setRemoteError(std::optional<std::string> text) {
    // Reporting the same text again emits nothing, so a repeated failure does not stir the
    // listeners each time.
    if (text == _remoteError) return;
    _remoteError = std::move(text);
    emit changed();
}

}  // namespace oskel

#include "session.moc"
