#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "wendrel/client.hpp"
#include "wendrel/oauth_io.hpp"
#include "wendrel/profile.hpp"
#include "wendrel/session_store.hpp"

namespace oskel {

/// How long `resume` waits for the server to confirm the account.
inline constexpr std::chrono::milliseconds kResumeLimit{10'000};
/// How long connecting (the provider list), signing in, registering and signing out wait.
inline constexpr std::chrono::milliseconds kAccountCallLimit{30'000};
/// The busy run's failure when the server gives no answer within kAccountCallLimit.
inline constexpr const char* kAccountCallTimedOut =
    "The server did not answer within 30 seconds. Check the server address and try again.";

/// The refusal of a server address that carries a user name or password.
inline constexpr const char* kOriginCredentialsRefused =
    "Enter the server address without a user name or password; sign in with them once connected.";

/// What the account sheet shows when the sign-in could not be kept for the next start.
inline constexpr const char* kTokenNotKeptMessage =
    "No secret store is available on this device, so you will need to sign in again next time.";

/// What the account sheet shows after the server ended the session.
inline constexpr const char* kSessionEndedMessage = "The server ended the session. Sign in again to sync.";

/// The application's account state: which Wendrel server (origin and app slug), whether the
/// user is signed in there, who the user is and which sign-in providers the server offers.
/// Every change emits `changed` synchronously. All operations run on the interface thread; a
/// busy run never raises: it returns false and keeps the failure's text in `error`.
///
/// Others use: `profile`, `client` (address, transport and token for further clients), `busy`,
/// `canUseRemote` and `accountKey` (what boards synchronise under).
class WendrelSession : public QObject {
    Q_OBJECT
public:
    /// Makes the client for a server; by default one over a new DefaultWendrelTransport, no token.
    using ClientFactory = std::function<std::shared_ptr<WendrelClient>(const WendrelAddress&)>;

    explicit WendrelSession(std::shared_ptr<WendrelSessionStore> sessionStore, ClientFactory clientFactory = {},
                            OAuthLauncher oauth = {}, std::chrono::milliseconds resumeLimit = kResumeLimit,
                            std::chrono::milliseconds callLimit = kAccountCallLimit);

    const std::optional<WendrelProfile>& profile() const noexcept { return _profile; }
    const std::shared_ptr<WendrelClient>& client() const noexcept { return _client; }
    /// In the server's order.
    const std::vector<WendrelOAuthProvider>& providers() const noexcept { return _providers; }
    bool providersLoaded() const noexcept { return _providersLoaded; }
    bool busy() const noexcept { return _busy; }
    const std::optional<std::string>& error() const noexcept { return _error; }
    const std::optional<std::string>& remoteError() const noexcept { return _remoteError; }
    /// False after a save that had to leave the token out (no secret store): the account sheet
    /// then shows kTokenNotKeptMessage.
    bool tokenKept() const noexcept { return _tokenKept; }

    bool signedIn() const noexcept { return _profile && _profile->token.has_value(); }
    /// Signed out because the server ended the session (a 401), not by the user; until signed in, out or
    /// the server is forgotten.
    bool endedByServer() const noexcept { return _endedByServer && !signedIn(); }
    bool canUseRemote() const noexcept { return signedIn() && _client != nullptr; }
    QString accountLabel() const;
    QString serverLabel() const;
    /// origin "|" slug "|" user id; present only when not busy, canUseRemote and with a user id.
    std::optional<QString> accountKey() const;

    /// The store's profile, and a client for it.
    QCoro::Task<void> loadProfile();
    /// Confirms a saved sign-in with the server (at most `resumeLimit`); a 401 signs out.
    QCoro::Task<void> resume();
    /// Another client over this session's token was told by the server that the session ended (a
    /// 401): signed out as a 401 at resume signs out (the e-mail and user id stay), unless the
    /// profile holds another token by now.
    QCoro::Task<void> sessionEnded(std::string token);
    QCoro::Task<bool> connect(QString serverAddress, QString appSlug);
    QCoro::Task<bool> login(QString email, QString password);
    /// (The operation's own name is a C++ keyword.)
    QCoro::Task<bool> registerAccount(QString name, QString email, QString password);
    QCoro::Task<bool> loginWith(WendrelOAuthProvider provider);
    /// Signs out and keeps the server; raises a failure to save.
    QCoro::Task<void> logout();
    /// Signs out and forgets the server; raises a failure to clear the store.
    QCoro::Task<void> forgetServer();
    void setRemoteError(std::optional<std::string> text);

    /// The server origin of a typed address; raises the address message.
    static QUrl _parseOrigin(const QString& serverAddress);

signals:
    void changed();

private:
    QCoro::Task<bool> _run(std::function<QCoro::Task<void>()> action);
    void _makeClient();
    QCoro::Task<void> _save();
    QCoro::Task<void> _completeOAuth(OAuthAnswer parameters);
    QCoro::Task<void> _restoreSession();
    QCoro::Task<void> _connect(QString serverAddress, QString appSlug);
    QCoro::Task<void> _signedIn(std::shared_ptr<const velto::VMap> reply, std::string email,
                                std::optional<std::string> typedName);

    std::shared_ptr<WendrelSessionStore> _sessionStore;
    ClientFactory _clientFactory;
    OAuthLauncher _oauth;
    std::chrono::milliseconds _resumeLimit;
    std::chrono::milliseconds _callLimit;
    std::optional<WendrelProfile> _profile;
    std::shared_ptr<WendrelClient> _client;
    std::vector<WendrelOAuthProvider> _providers;
    bool _providersLoaded = false;
    bool _busy = false;
    std::optional<std::string> _error;
    std::optional<std::string> _remoteError;
    bool _tokenKept = true;
    bool _endedByServer = false;
};

}  // namespace oskel
