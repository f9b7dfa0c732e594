/*
 * Compares the session's account key with the account the engine was last connected to, and pauses
 * or connects the engine when the two differ. Session changes lead to _synchronizeStore, while
 * logout and forgetServer go through _endSession, which saves the board and pauses the engine
 * before it touches the session. The flags _synchronizing and _endingSession turn away a second
 * run while one is waiting. Local copies of the window's QPointer and of the shared _alive flag
 * tell, after a wait, whether the window still exists.
 */
#include <exception>
#include <utility>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"
#include "sync/wendrel_oskel_store.hpp"
#include "wendrel/session.hpp"

// How the window keeps the sync engine connected to the session's account.
namespace oskel {

std::optional<std::string> OskelApp::_accountKey() const {
    if (!_session) return std::nullopt;
    const std::optional<QString> key = _session->accountKey();
    if (!key) return std::nullopt;
    return key->toStdString();
}

// A change turned away here is not queued: a running _synchronizeStore compares the keys again at
// its end, and _endSession calls this once its flag is cleared.
void OskelApp::_sessionChanged() {
    if (!_ready || _endingSession || _synchronizing) return;
    _synchronizeStore();
}

QCoro::Task<void> OskelApp::_synchronizeStore() {
    if (!_sync || !_session || _endingSession || _synchronizing || !*_alive) co_return;
    QPointer<OskelApp> self = this;
    const std::shared_ptr<bool> alive = _alive;
    const std::shared_ptr<SyncedOskelStore> sync = _sync;
    _synchronizing = true;
    std::exception_ptr pauseFailure;
    const std::optional<std::string> key = _accountKey();
    if (key == _connectedAccount) {
        // Nothing needs doing.
    } else if (!key) {
        try {
            auto pausing = sync->pause();
            co_await std::move(pausing);
            if (self && *alive) {
                _connectedAccount.reset();
                _syncClient.reset();
                _syncToken.reset();
                if (_session) _session->setRemoteError(std::nullopt);
            }
        } catch (...) {
            // Held until _synchronizing is cleared: thrown from here, it would leave the flag set
            // and every later run would return at once.
            pauseFailure = std::current_exception();
        }
    } else {
        // The server-backed store gets its own client, with the profile's token.
        const std::shared_ptr<WendrelClient> sessionClient = _session->client();
        const std::optional<std::string> token = _session->profile()->token;
        try {
            auto identifying = _store->deviceId();
            const std::string device = co_await std::move(identifying);
            auto client = std::make_shared<WendrelClient>(sessionClient->address(), sessionClient->transport(), token);
            auto remote = std::make_shared<WendrelOskelStore>(client, device, _environment.assets);
            auto connecting = sync->connect(remote, *key);
            co_await std::move(connecting);
            if (!self || !*alive) co_return;
            _connectedAccount = key;
            _syncClient = client;
            // A second copy of the token, because the client drops its own on a 401 and
            // _syncChanged must still name the one that ended.
            _syncToken = token;
            if (_session) _session->setRemoteError(std::nullopt);
        } catch (const std::exception& error) {
            // The error also keeps the check below from starting another run at once, which would
            // repeat a failing connection without pause.
            if (self && *alive && _session) _session->setRemoteError(std::string(error.what()));
        }
    }
    if (!self || !*alive) co_return;
    _synchronizing = false;
    // If account A was being connected while the session moved to B, _connectedAccount is now A
    // and the key is B, so one more run follows.
    if (!_endingSession && _session && _accountKey() != _connectedAccount && !_session->remoteError()) {
        _sessionChanged();
    }
    if (pauseFailure) std::rethrow_exception(pauseFailure);
}

QCoro::Task<void> OskelApp::_endSession(std::function<QCoro::Task<void>()> action) {
    if (_endingSession) co_return;
    QPointer<OskelApp> self = this;
    const std::shared_ptr<bool> alive = _alive;
    _endingSession = true;
    std::exception_ptr failure;
    try {
        QPointer<OskelController> controller = _controller;
        if (controller) {
            auto flushing = controller->flush();
            co_await std::move(flushing);
        }
        if (!self || !*alive) co_return;
        if (controller && !controller->saved()) {
            // With changes still unsaved the action is not run: the engine stays connected and the
            // user stays signed in.
            controller->showMessage(kSignOutPausedMessage);
        } else {
            const std::shared_ptr<SyncedOskelStore> sync = _sync;
            auto pausing = sync->pause();
            co_await std::move(pausing);
            if (!self || !*alive) co_return;
            _connectedAccount.reset();
            _syncClient.reset();
            _syncToken.reset();
            auto acting = action();
            co_await std::move(acting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !*alive) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    _endingSession = false;
    // Catches up on changes ignored meanwhile. If the action failed after the pause, the key is
    // still there and _connectedAccount is empty, so the engine is connected again.
    _sessionChanged();
    if (failure) std::rethrow_exception(failure);
}

// The session is looked up when the action runs, after the flush and the pause; if it has gone by
// then, an empty task takes its place.
QCoro::Task<void> OskelApp::logout() {
    QPointer<WendrelSession> session = _session;
    return _endSession([session]() -> QCoro::Task<void> {
        if (session) return session->logout();
        return []() -> QCoro::Task<void> { co_return; }();
    });
}

QCoro::Task<void> OskelApp::forgetServer() {
    QPointer<WendrelSession> session = _session;
    return _endSession([session]() -> QCoro::Task<void> {
        if (session) return session->forgetServer();
        return []() -> QCoro::Task<void> { co_return; }();
    });
}

void OskelApp::_syncChanged() {
    // The client drops its token only on a 401 to an authenticated request.
    if (!_syncClient || _syncClient->token || !_syncToken || !_session) return;
    // Emptying _syncToken reports an ended token once, however often the engine signals
    // afterwards.
    const std::string ended = *std::exchange(_syncToken, std::nullopt);
    _session->sessionEnded(ended);
}

// Resumes only a signed-in session whose profile has no user id yet; _resuming keeps ticks from
// piling up while one attempt waits.
void OskelApp::_watchdogTick() {
    if (_resuming || !_session || _session->busy() || !_session->signedIn()) return;
    if (_session->profile()->userId) return;
    _resuming = true;
    _resume();
}

QCoro::Task<void> OskelApp::_resume() {
    QPointer<OskelApp> self = this;
    QPointer<WendrelSession> session = _session;
    try {
        if (session) {
            auto resuming = session->resume();
            co_await std::move(resuming);
        }
    } catch (...) {
        // A failed resume changes nothing; the next tick tries again.
    }
    if (self) _resuming = false;
}

}  // namespace oskel
