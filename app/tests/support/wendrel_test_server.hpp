/*
 * Plays the remote side of the board protocol in memory, so that client code can be driven over
 * real HTTP. A request enters through handleRequest, which records it, runs the hooks and looks
 * for armed faults and queued canned replies before it falls back to answer_. That method settles
 * tickets and sign-in first, then resolves the bearer token to an account and passes function
 * calls to their handlers. The handlers share the maps of boards, assets, tickets and cursors, and
 * one counter feeds ids, tokens, tickets and revisions. Tests arm hooks and faults before the
 * request they are meant for arrives.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "wendrel/address.hpp"

// A Wendrel server for tests, on a free loopback port: accounts and bearer tokens, boards with
// opaque revisions and the stale check, roles, paged listings, asset tickets it serves itself,
// canned answers and switchable faults. Not part of the application.
namespace oskel::testing {

// Requests, hooks and timers run in the event loop of the thread the server lives in, and no lock
// guards the state. A test must therefore keep that loop turning while it waits for a reply, and
// touch the server from that thread only.
class WendrelTestServer final : public QAbstractHttpServer {
public:
    struct Account {
        std::string id, email, password, name;
    };
    struct Member {
        std::string email, name, role;  // role: "edit", "comment" or "view"
    };
    struct Board {
        // `doc` is kept and returned as the text the client sent; the server does not decode it.
        std::string id, ownerId, title, doc, revision;
        std::optional<std::string> parentId;
        std::vector<Member> members;
    };
    struct Asset {
        std::string id, boardId, mime, name;
        QByteArray bytes;
        // Set by the PUT to the upload ticket. Until then asset_get answers "not-found", although
        // the asset already has an id.
        bool uploaded = false;
    };
    /// One request as the server received it.
    struct Request {
        QByteArray method;
        QString path;  ///< below the API root ("functions/board_get"), or the full path otherwise
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        /// The header's value (case-insensitive name), or none.
        std::optional<QByteArray> header(const QByteArray& name) const {
            // The first header of that name wins when it is repeated.
            for (const auto& [key, value] : headers) {
                if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
            }
            return std::nullopt;
        }
        // A body that is not a JSON object reads as an empty object, so handlers see absent fields
        // rather than an error.
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };
    /// An answer given as is.
    struct Canned {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers = {};  ///< two at most
    };
    enum class Fault {
        unauthorized,          ///< 401 with a JSON message
        serverErrorJson,       ///< 500 with a JSON message
        serverErrorText,       ///< 500 with a plain-text body
        slow,                  ///< the normal answer, after the rule's delay
        /// board_save of a new board: created, then the connection drops. The HTTP client sends
        /// such a request once more, so two times lose the reply for good (and make two boards).
        lostReplyAfterCreate,
        badBase64Document,     ///< board_get: `doc` in URL-safe Base64 without padding
        repeatedCursor,        ///< board_list: `next` repeats the cursor of the request
        lateApply,             ///< the request is carried out and answered after the rule's delay
        /// 500 at once, and the request carried out all the same after the rule's delay (the
        /// client's call failed before its limit; its answer is lost)
        failedThenLateApply,
    };
    /// How asset tickets are written.
    enum class TicketForm { absolute, originPath };

    inline static const QByteArray kUnauthorizedBody = R"({"message":"Sign in again."})";
    inline static const QByteArray kServerErrorBody = R"({"message":"The server failed."})";

    explicit WendrelTestServer(QString slug = QStringLiteral("oskel-test")) : _slug(std::move(slug)) {
        // Port 0 lets the system choose a free port, so several servers can run side by side. A
        // stored 0 means listening failed, which a test should check before it uses the address.
        _port = listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return _port; }
    /// "http://127.0.0.1:<port>/".
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_port)); }
    WendrelAddress address() const { return WendrelAddress(origin(), _slug); }
    QUrl url(const QString& path) const { return origin().resolved(QUrl(path)); }

    // Accounts and tokens.
    Account& addAccount(std::string email, std::string password, std::string name = "") {
        // The returned reference stays valid as more accounts are added, because a deque does not
        // move its elements when it grows at the end.
        Account& account = _accounts.emplace_back(Account{freshId("u"), email, password, name});
        return account;
    }
    /// A fresh session token of the account with this e-mail.
    std::string issueToken(const std::string& email) {
        const Account* account = accountByEmail(email);
        std::string token = freshId("tok-");
        token += '-';
        // The suffix is computed from the counter that freshId has just raised. With the counter
        // at 2, 2 * 7919 % 10007 is 5831 and the token reads "tok-2-5831". The counter part alone
        // already makes it unique.
        token += std::to_string(_counter * 7919 % 10007);
        // For an unknown e-mail the token is stored with an empty account id. tokenValid then says
        // true, yet requests that need an account get 401, because bearer finds no account with
        // that id.
        _tokens[token] = account ? account->id : std::string();
        return token;
    }
    const Account* accountByEmail(const std::string& email) const {
        for (const Account& account : _accounts) {
            if (account.email == email) return &account;
        }
        return nullptr;
    }
    // Tells whether the token was issued and not logged out since; it does not look at the account
    // behind it.
    bool tokenValid(const std::string& token) const { return _tokens.count(token) > 0; }
    void setOAuthProviders(QJsonValue providers) { _providers = std::move(providers); }

    // Boards and assets.
    Board& addBoard(const std::string& ownerEmail, std::string title, std::string doc = "",
                    std::optional<std::string> parentId = std::nullopt) {
        const Account* owner = accountByEmail(ownerEmail);
        // Braced initializers are evaluated left to right, so the id takes its number before the
        // revision does. An unknown owner leaves `ownerId` empty, and the board is then reachable
        // through its members only.
        Board board{freshId("b"), owner ? owner->id : "", std::move(title), std::move(doc),
                    nextRevision(), std::move(parentId), {}};
        _boardOrder.push_back(board.id);
        // std::move is only a cast here: the key is read from `board.id` before the assignment
        // empties the board. The returned reference holds until the board is erased, since a map
        // does not move its nodes.
        return _boards[board.id] = std::move(board);
    }
    Board* board(const std::string& id) {
        const auto found = _boards.find(id);
        return found == _boards.end() ? nullptr : &found->second;
    }
    std::optional<std::string> homeOf(const std::string& email) const {
        const Account* account = accountByEmail(email);
        // There is no home until the account's first board_home call.
        if (!account || !_homes.count(account->id)) return std::nullopt;
        return _homes.at(account->id);
    }
    std::size_t boardCount() const { return _boards.size(); }
    /// Every board the server holds, by id.
    const std::map<std::string, Board>& boards() const { return _boards; }
    /// How many boards of the account bear this title, read from the server's own state: no
    /// request is made, so no armed fault is taken.
    std::size_t boardsTitled(const std::string& ownerEmail, const std::string& title) const {
        const Account* owner = accountByEmail(ownerEmail);
        return static_cast<std::size_t>(std::count_if(_boards.begin(), _boards.end(), [&](const auto& entry) {
            return owner && entry.second.ownerId == owner->id && entry.second.title == title;
        }));
    }
    Asset* asset(const std::string& id) {
        const auto found = _assets.find(id);
        return found == _assets.end() ? nullptr : &found->second;
    }
    // An upper bound on a page: a client may ask for fewer boards, but a larger limit is cut down
    // to this.
    void setPageSize(int size) { _pageSize = size; }
    // Affects tickets written from now on; those already handed out keep working in the form they
    // had.
    void setTicketForm(TicketForm form) { _ticketForm = form; }
    /// Status of a successful ticket upload (200 by default; 201 and 204 also succeed).
    void setUploadStatus(int status) { _uploadStatus = status; }

    // Answers and faults. A path is below the API root ("functions/board_get"), or a full path
    // ("/tickets/..."); an empty path matches every request.
    void answerNext(QString path, Canned answer) { _canned.push_back({std::move(path), std::move(answer)}); }
    // The delay matters only to `slow`, `lateApply` and `failedThenLateApply`; the other faults
    // ignore it. A rule fires at least once, even with `times` at 0, because the count is lowered
    // after the match.
    void inject(Fault fault, QString path = {}, int times = 1, std::chrono::milliseconds delay = {}) {
        _faults.push_back({fault, std::move(path), times, delay});
    }
    // The vector grows with each arriving request, so a reference to one of its elements must not
    // be kept while the event loop runs.
    const std::vector<Request>& requests() const { return _requests; }
    /// Requests of a `lateApply` or `failedThenLateApply` fault not yet carried out.
    int lateAnswersPending() const { return _late; }
    void clearRequests() { _requests.clear(); }
    /// Runs once, when the next request of this path arrives and before it is answered: what
    /// another client did in the meantime.
    void beforeNext(QString path, std::function<void()> hook) { _hooks.push_back({std::move(path), std::move(hook)}); }
    /// Runs when each request arrives, before it is carried out (none: no hook).
    void onEachRequest(std::function<void(const Request&)> hook) { _eachRequest = std::move(hook); }
    /// Replaces a board's document as another client's save would, with a fresh revision.
    void rewrite(const std::string& id, std::string doc) {
        // The id must exist, as `at` throws otherwise. The new revision is what makes a client's
        // next save on the old one come back as "stale".
        Board& found = _boards.at(id);
        found.doc = std::move(doc);
        found.revision = nextRevision();
    }

protected:
    // The order of the steps below decides which effect wins. Error faults come first and leave
    // canned replies in the queue, the late faults follow, and only then is the request carried
    // out. A fault's rank comes from this order, not from the order of injection, which counts
    // only among kinds looked up together.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        Request seen{methodName(request.method()), localPath(request.url().path()), request.headers(), request.body()};
        // Recorded before anything else, so requests that a fault rejects or drops are listed too.
        // The local copy `seen` stays usable if a hook clears the list.
        _requests.push_back(seen);
        if (_eachRequest) {
            // Called through a copy, so that a hook may replace or remove itself through
            // onEachRequest without destroying the function that is running.
            const std::function<void(const Request&)> each = _eachRequest;
            each(seen);
        }
        for (auto hook = _hooks.begin(); hook != _hooks.end(); ++hook) {
            // Paths must match exactly here: an empty path does not stand for every request, as it
            // does for faults and canned replies.
            if (hook->first != seen.path) continue;
            // The hook is taken out and erased before it runs, so it can register another hook
            // without disturbing this loop. Erasing makes the iterator unusable, hence the
            // `break`: one request runs one hook at most.
            const std::function<void()> run = std::move(hook->second);
            _hooks.erase(hook);
            run();
            break;
        }
        // Becomes null when the socket is deleted, which lets delayed replies notice that the
        // client has gone.
        QPointer<QTcpSocket> connection(socket);
        // The responder can be moved but not copied, and timer callbacks need something they can
        // copy. Sharing it also keeps it alive after this method has returned.
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        if (const std::optional<FaultRule> rule = takeFault(seen.path, {Fault::unauthorized, Fault::serverErrorJson,
                                                                         Fault::serverErrorText})) {
            switch (rule->fault) {
                case Fault::unauthorized: send(*responder, {401, kUnauthorizedBody}); break;
                case Fault::serverErrorJson: send(*responder, {500, kServerErrorBody}); break;
                default: send(*responder, {500, "Internal Server Error", "text/plain"}); break;
            }
            return true;
        }
        if (const std::optional<FaultRule> late = takeFault(seen.path, {Fault::failedThenLateApply})) {
            ++_late;
            send(*responder, {500, kServerErrorBody});
            // With `this` as context, the timer is dropped if the server is destroyed first. The
            // account is looked up when the timer fires, so a token logged out in the meantime
            // means nothing is applied.
            QTimer::singleShot(late->delay, this, [this, seen] {
                --_late;
                answer_(seen);
            });
            return true;
        }
        if (const std::optional<FaultRule> late = takeFault(seen.path, {Fault::lateApply})) {
            ++_late;
            // Unlike `slow`, nothing changes on the server until the delay is over. The request is
            // then carried out even if the client has hung up; only the sending depends on the
            // connection.
            QTimer::singleShot(late->delay, this, [this, responder, connection, seen] {
                --_late;
                // A canned reply is looked up after the delay, so one queued while the request was
                // waiting still counts. It replaces the handler, and then nothing is applied.
                std::optional<Canned> answer = takeCanned(seen.path);
                if (!answer) answer = answer_(seen);
                if (connection) send(*responder, *answer);
            });
            return true;
        }
        // A board_save without an "id" creates a board, the same test that boardSave makes.
        const bool createRequest = seen.path == "functions/board_save" && !seen.json().contains("id");
        // The short circuit matters: takeFault uses the rule up, so a save of an existing board
        // must not reach it.
        const bool lose = createRequest && takeFault(seen.path, {Fault::lostReplyAfterCreate}).has_value();
        std::optional<Canned> answer = takeCanned(seen.path);
        // The handler runs before the loss or the delay is played, so the server's state has
        // already changed while the client still waits.
        if (!answer) answer = answer_(seen);
        if (lose) {
            // The abort waits for the next turn of the event loop, so the socket is not torn down
            // while the server is still inside this request.
            QTimer::singleShot(0, this, [connection] {
                if (connection) connection->abort();
            });
        } else if (const std::optional<FaultRule> slow = takeFault(seen.path, {Fault::slow})) {
            // Only the reply is held back; a board saved by this request is already visible to
            // others.
            QTimer::singleShot(slow->delay, this, [responder, connection, answer] {
                if (connection) send(*responder, *answer);
            });
        } else {
            send(*responder, *answer);
        }
        return true;
    }

    // Nothing to do: handleRequest returns true on each path, so no request is left unhandled.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    struct FaultRule {
        Fault fault;
        QString path;
        // Matches left before the rule is removed; see takeFault for how it is counted down.
        int remaining;
        std::chrono::milliseconds delay;
    };

    // ticketAnswer compares this text to tell uploads from downloads.
    static QByteArray methodName(QHttpServerRequest::Method method) {
        switch (method) {
            case QHttpServerRequest::Method::Get: return "GET";
            case QHttpServerRequest::Method::Put: return "PUT";
            case QHttpServerRequest::Method::Delete: return "DELETE";
            case QHttpServerRequest::Method::Post: return "POST";
            case QHttpServerRequest::Method::Head: return "HEAD";
            case QHttpServerRequest::Method::Patch: return "PATCH";
            default: return "OTHER";
        }
    }

    QString apiPrefix() const { return QStringLiteral("/api/db/") + _slug + QLatin1Char('/'); }
    // With the default slug, "/api/db/oskel-test/functions/board_get" becomes
    // "functions/board_get". Ticket paths lie outside the prefix and stay whole, so they can serve
    // as keys of `_tickets`.
    QString localPath(const QString& path) const {
        return path.startsWith(apiPrefix()) ? path.mid(apiPrefix().size()) : path;
    }

    static void send(QHttpServerResponder& responder, const Canned& answer) {
        const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
        // The responder's header list is fixed at compile time: two extra headers at most.
        Q_ASSERT(answer.headers.size() <= 2);
        const QByteArray type = "Content-Type";
        const auto& h = answer.headers;
        // The content type travels as a separate argument when there are no extra headers, and as
        // the first entry of the list otherwise.
        switch (h.size()) {
            case 0: responder.write(answer.body, answer.contentType, status); break;
            case 1: responder.write(answer.body, {{type, answer.contentType}, {h[0].first, h[0].second}}, status); break;
            default:
                responder.write(answer.body,
                                {{type, answer.contentType}, {h[0].first, h[0].second}, {h[1].first, h[1].second}}, status);
        }
    }

    std::optional<Canned> takeCanned(const QString& path) {
        for (auto it = _canned.begin(); it != _canned.end(); ++it) {
            // The oldest match wins, so replies queued for one path are served in order, and an
            // earlier one with an empty path goes before a later exact match.
            if (it->first.isEmpty() || it->first == path) {
                // Moved out before the erase, which destroys the stored pair.
                Canned answer = std::move(it->second);
                _canned.erase(it);
                return answer;
            }
        }
        return std::nullopt;
    }

    // Finds the oldest rule that fits both the path and one of `kinds`, and uses up one of its
    // times. Callers should ask only when they will play the fault.
    std::optional<FaultRule> takeFault(const QString& path, std::initializer_list<Fault> kinds) {
        for (auto it = _faults.begin(); it != _faults.end(); ++it) {
            if (std::find(kinds.begin(), kinds.end(), it->fault) == kinds.end()) continue;
            if (!it->path.isEmpty() && it->path != path) continue;
            FaultRule rule = *it;
            // Counted on the stored rule, not on the copy returned. With `times` 2 the first match
            // leaves 1, and the second brings it to 0 and erases the rule.
            if (--it->remaining <= 0) _faults.erase(it);
            return rule;
        }
        return std::nullopt;
    }

    // Not a plain question: a yes also uses up one of the rule's times, so a second call may say
    // no.
    bool faultArmed(Fault fault, const QString& path) { return takeFault(path, {fault}).has_value(); }

    // (Appending, not prefix + text: g++ 12 warns falsely about the latter.)
    std::string freshId(const char* prefix) {
        std::string id(prefix);
        // The counter is shared by all prefixes, so numbers have gaps: after account "u1" a board
        // is "b2", its revision takes 3, and the next id ends in 4. Tests should use the ids
        // returned rather than predict them.
        id += std::to_string(++_counter);
        return id;
    }

    std::string nextRevision() {
        // Opaque to clients: not a counter they could compare.
        const std::uint64_t n = ++_counter;
        // The product wraps modulo 2^64, which is well defined for unsigned numbers. The shift
        // keeps the upper 44 bits, at most nine digits in base 36, and successive revisions do not
        // come out in rising order.
        return "rev-" + QByteArray::number(static_cast<qulonglong>((n * 0x9E3779B97F4A7C15ull) >> 20), 36).toStdString();
    }

    static Canned json(const QJsonValue& value, int status = 200) {
        // A document holds an array or an object only, so any other value, null included, is sent
        // as an empty object.
        const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        return {status, document.toJson(QJsonDocument::Compact)};
    }
    static Canned refusal(const char* code, const char* message) {
        // A refusal travels with HTTP status 200 and an "error" object, so a client must read the
        // body to notice it. Missing sign-in is different: that is a real 401 with a "message".
        return json(QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}});
    }

    const Account* bearer(const Request& request) const {
        const std::optional<QByteArray> header = request.header("authorization");
        // The scheme is matched with its exact case and one space; those 7 characters are cut off
        // below to leave the token.
        if (!header || !header->startsWith("Bearer ")) return nullptr;
        const auto token = _tokens.find(header->mid(7).toStdString());
        if (token == _tokens.end()) return nullptr;
        for (const Account& account : _accounts) {
            if (account.id == token->second) return &account;
        }
        return nullptr;
    }

    // The account's role on the board: "owner", a member's role, or empty without access.
    static std::string roleOf(const Board& board, const Account& account) {
        // Ownership is checked first, so an owner also listed as a member keeps the owner's
        // rights.
        if (board.ownerId == account.id) return "owner";
        for (const Member& member : board.members) {
            // A member stored with an empty role counts as having no access, since callers test
            // for an empty string.
            if (member.email == account.email) return member.role;
        }
        return "";
    }

    static QJsonObject record(const Account& account) {
        return {{"id", QString::fromStdString(account.id)}, {"email", QString::fromStdString(account.email)},
                {"name", QString::fromStdString(account.name)}};
    }

    static QJsonArray membersJson(const Board& board) {
        QJsonArray members;
        for (const Member& member : board.members) {
            members.append(QJsonObject{{"email", QString::fromStdString(member.email)},
                                       {"name", QString::fromStdString(member.name)},
                                       {"role", QString::fromStdString(member.role)}});
        }
        return members;
    }

    QString ticket(const std::string& kind, const std::string& assetId) {
        // The first `arg` fills kind and asset id together and the second adds a fresh number, as
        // in "/tickets/upload/a5/t6". Two tickets for one asset therefore differ.
        const QString path = QStringLiteral("/tickets/%1/%2/t%3").arg(QString::fromStdString(kind),
                                                                      QString::fromStdString(assetId)).arg(++_counter);
        // Keyed by the bare path whichever form is handed out, because that is what an incoming
        // request is looked up by. Entries are not removed, so a ticket can be used repeatedly.
        _tickets[path] = {kind, assetId};
        return _ticketForm == TicketForm::absolute ? url(path).toString() : path;
    }

    Canned answer_(const Request& request) {
        // Tickets, sign-in and the provider list are settled before the token check, as a client
        // reaches them without a bearer token.
        if (request.path.startsWith("/tickets/")) return ticketAnswer(request);
        if (request.path == "auth/login" || request.path == "auth/register") return signIn(request);
        if (request.path == "auth/oauth") return json(_providers);
        const Account* account = bearer(request);
        if (account == nullptr) return {401, kUnauthorizedBody};
        if (request.path == "auth/me") return json(record(*account));
        if (request.path == "auth/logout") {
            // The header is certain to be there, because bearer has just read the token from it.
            // Other tokens of the same account stay valid.
            _tokens.erase(request.header("authorization")->mid(7).toStdString());
            return json(QJsonObject{});
        }
        // "functions/" is 10 characters long; what remains is the function's name.
        if (request.path.startsWith("functions/")) return function(request.path.mid(10), request.json(), *account);
        return {404, R"({"message":"No such endpoint."})"};
    }

    Canned signIn(const Request& request) {
        const QJsonObject body = request.json();
        const std::string email = body["email"].toString().toStdString();
        const std::string password = body["password"].toString().toStdString();
        if (request.path == "auth/register") {
            if (accountByEmail(email)) return {400, R"({"message":"This e-mail already has an account."})"};
            // Registration then falls through to the login below, so both requests end in the same
            // reply, with a fresh token and the record.
            addAccount(email, password, body["name"].toString().toStdString());
        }
        const Account* account = accountByEmail(email);
        if (account == nullptr || account->password != password) {
            return {400, R"({"message":"Wrong e-mail or password."})"};
        }
        return json(QJsonObject{{"token", QString::fromStdString(issueToken(email))}, {"record", record(*account)}});
    }

    Canned ticketAnswer(const Request& request) {
        const auto found = _tickets.find(request.path);
        if (found == _tickets.end()) return {404, "", "text/plain"};
        Asset* stored = asset(found->second.second);
        // The ticket's kind and the HTTP method must agree: a GET on an upload ticket gets 405,
        // while an unknown ticket gets 404.
        if (found->second.first == "upload" && request.method == "PUT" && stored) {
            // The bytes are stored whatever `_uploadStatus` says, and a second PUT replaces them.
            stored->bytes = request.body;
            stored->uploaded = true;
            return {_uploadStatus, ""};
        }
        if (found->second.first == "download" && request.method == "GET" && stored) {
            return {200, stored->bytes, QByteArray::fromStdString(stored->mime)};
        }
        return {405, "", "text/plain"};
    }

    Canned function(const QString& name, const QJsonObject& body, const Account& account) {
        if (name == "board_home") return boardHome(body, account);
        if (name == "board_list") return boardList(body, account);
        if (name == "board_get") return boardGet(body, account);
        if (name == "board_save") return boardSave(body, account);
        if (name == "board_delete") return boardDelete(body, account);
        if (name == "board_share") return boardShare(body, account);
        if (name == "asset_put") return assetPut(body, account);
        if (name == "asset_get") return assetGet(body, account);
        return refusal("unknown-function", "No such function.");
    }

    Board* reachable(const QJsonObject& body, const Account& account, const char* key = "id") {
        // Null stands both for a board that does not exist and for one the account has no role on,
        // so callers answer "not-found" to either. `key` names the body field that holds the
        // board's id.
        Board* found = board(body[key].toString().toStdString());
        return found && !roleOf(*found, account).empty() ? found : nullptr;
    }

    static QJsonObject boardReply(const Board& board) {
        return {{"id", QString::fromStdString(board.id)}, {"revision", QString::fromStdString(board.revision)}};
    }

    Canned boardHome(const QJsonObject& body, const Account& account) {
        bool created = false;
        // Title and document of the request are used only on the first call. Later calls return
        // the existing home with "created" false.
        if (!_homes.count(account.id)) {
            Board& home = addBoard(account.email, body["title"].toString().toStdString(), body["doc"].toString().toStdString());
            _homes[account.id] = home.id;
            created = true;
        }
        const Board& home = _boards.at(_homes.at(account.id));
        QJsonObject reply = boardReply(home);
        reply["created"] = created;
        reply["title"] = QString::fromStdString(home.title);
        return json(reply);
    }

    Canned boardList(const QJsonObject& body, const Account& account) {
        std::vector<const Board*> visible;
        for (const std::string& id : _boardOrder) {
            const auto found = _boards.find(id);
            // Deleting a board leaves its id in `_boardOrder`, so ids without a board are skipped
            // here. The order is that of creation.
            if (found != _boards.end() && !roleOf(found->second, account).empty()) visible.push_back(&found->second);
        }
        std::size_t offset = 0;
        const QString cursor = body["cursor"].toString();
        // The first page is asked for by leaving "cursor" out. A null or empty one counts as
        // present and is refused as unknown.
        if (body.contains("cursor")) {
            const auto known = _cursors.find(cursor);
            if (known == _cursors.end()) return refusal("invalid-cursor", "This cursor is not known.");
            offset = known->second;
        }
        // A missing limit counts as 200. With a page size of 2, a limit of 50 gives 2 and a limit
        // of 0 gives 1; at least one board per page keeps a listing moving forward.
        const int limit = std::max(1, std::min(body["limit"].toInt(200), _pageSize));
        QJsonArray boards;
        std::size_t i = offset;
        for (; i < visible.size() && boards.size() < limit; ++i) {
            QJsonObject item = boardReply(*visible[i]);
            item["title"] = QString::fromStdString(visible[i]->title);
            item["role"] = QString::fromStdString(roleOf(*visible[i], account));
            if (visible[i]->parentId) item["parentId"] = QString::fromStdString(*visible[i]->parentId);
            boards.append(item);
        }
        QJsonValue next = QJsonValue::Null;
        // The cursor is tested first, so a first page does not use up the fault: it has no cursor
        // to repeat.
        if (!cursor.isEmpty() && faultArmed(Fault::repeatedCursor, "functions/board_list")) {
            next = cursor;
        } else if (i < visible.size()) {
            const QString fresh = QStringLiteral("cur-%1").arg(QString::fromStdString(nextRevision()));
            // Remembers where the next page starts. Five visible boards at two per page start at
            // 0, 2 and 4, and the third reply carries a null "next".
            _cursors[fresh] = i;
            next = fresh;
        }
        return json(QJsonObject{{"boards", boards}, {"next", next}});
    }

    Canned boardGet(const QJsonObject& body, const Account& account) {
        const Board* found = reachable(body, account);
        if (!found) return refusal("not-found", "This board does not exist.");
        QString doc = QString::fromStdString(found->doc);
        if (faultArmed(Fault::badBase64Document, "functions/board_get")) {
            QString bad = doc;
            // Swaps in the URL-safe alphabet and drops the padding: "ab+/cQ==" becomes "ab-_cQ". A
            // text with none of these characters would come out unchanged, so "AA" is appended and
            // the document still differs from the stored one.
            bad.replace('+', '-').replace('/', '_').remove('=');
            doc = bad == doc ? doc + "AA" : bad;
        }
        QJsonObject reply = boardReply(*found);
        reply["doc"] = doc;
        reply["members"] = membersJson(*found);
        reply["title"] = QString::fromStdString(found->title);
        return json(reply);
    }

    Canned boardSave(const QJsonObject& body, const Account& account) {
        // The presence of "id" decides, not its value: an empty id is looked up and refused, and
        // does not create a board.
        if (!body.contains("id")) {
            std::optional<std::string> parent;
            if (body.contains("parentId")) parent = body["parentId"].toString().toStdString();
            const Board& created = addBoard(account.email, body["title"].toString().toStdString(),
                                            body["doc"].toString().toStdString(), parent);
            return json(boardReply(created));
        }
        Board* found = reachable(body, account);
        if (!found) return refusal("not-found", "This board does not exist.");
        const std::string role = roleOf(*found, account);
        if (role != "owner" && role != "edit") return refusal("forbidden", "You cannot change this board.");
        // Checked after the role, so a member who may only view gets "forbidden" even with an old
        // revision. A missing "baseRevision" reads as empty and is therefore stale.
        if (body["baseRevision"].toString().toStdString() != found->revision) {
            return refusal("stale", "This board changed on the server.");
        }
        found->title = body["title"].toString().toStdString();
        found->doc = body["doc"].toString().toStdString();
        // Leaving "parentId" out keeps the present parent, while an empty one removes it. Title
        // and document have no such rule: when absent, they become empty.
        if (body.contains("parentId")) {
            const std::string parent = body["parentId"].toString().toStdString();
            found->parentId = parent.empty() ? std::nullopt : std::optional<std::string>(parent);
        }
        // Each accepted save gets a new revision, even with the same content, so a client must
        // take its next base from this reply.
        found->revision = nextRevision();
        return json(boardReply(*found));
    }

    Canned boardDelete(const QJsonObject& body, const Account& account) {
        // Looked up without the access check, so deleting twice succeeds with "alreadyGone", and a
        // stranger to an existing board gets "forbidden" rather than "not-found".
        Board* found = board(body["id"].toString().toStdString());
        if (!found) return json(QJsonObject{{"alreadyGone", true}});
        if (roleOf(*found, account) != "owner") return refusal("forbidden", "Only the owner can delete this board.");
        _boards.erase(found->id);
        return json(QJsonObject{{"deleted", true}});
    }

    Canned boardShare(const QJsonObject& body, const Account& account) {
        Board* found = reachable(body, account);
        if (!found) return refusal("not-found", "This board does not exist.");
        if (roleOf(*found, account) != "owner") return refusal("forbidden", "Only the owner can share this board.");
        // The request's list replaces the old one whole, so a member left out loses access. The
        // revision stays as it was, so sharing does not make another client's pending save stale.
        found->members.clear();
        for (const QJsonValue& item : body["members"].toArray()) {
            const QJsonObject member = item.toObject();
            found->members.push_back({member["email"].toString().toStdString(), member["name"].toString().toStdString(),
                                      member["role"].toString().toStdString()});
        }
        return json(QJsonObject{{"members", membersJson(*found)}});
    }

    Canned assetPut(const QJsonObject& body, const Account& account) {
        const Board* found = reachable(body, account, "board");
        if (!found) return refusal("not-found", "This board does not exist.");
        const std::string role = roleOf(*found, account);
        if (role != "owner" && role != "edit") return refusal("forbidden", "You cannot change this board.");
        Asset stored{freshId("a"), found->id, body["mime"].toString().toStdString(),
                     body["name"].toString().toStdString(), {}, false};
        // Copied first, because `stored` is moved from on the next line while the id is still
        // needed for the reply.
        const std::string id = stored.id;
        _assets[id] = std::move(stored);
        return json(QJsonObject{{"id", QString::fromStdString(id)}, {"upload", ticket("upload", id)}});
    }

    Canned assetGet(const QJsonObject& body, const Account&) {
        const Asset* stored = asset(body["id"].toString().toStdString());
        // An asset whose bytes have not arrived is reported like an unknown one.
        if (!stored || !stored->uploaded) return refusal("not-found", "This asset does not exist.");
        return json(QJsonObject{{"mime", QString::fromStdString(stored->mime)},
                                {"name", QString::fromStdString(stored->name)},
                                {"url", ticket("download", stored->id)}});
    }

    QString _slug;
    quint16 _port = 0;
    std::uint64_t _counter = 0;
    std::deque<Account> _accounts;
    std::map<std::string, std::string> _tokens;  // token → account id
    std::map<std::string, Board> _boards;
    std::vector<std::string> _boardOrder;
    std::map<std::string, std::string> _homes;  // account id → home board id
    std::map<std::string, Asset> _assets;
    std::map<QString, std::pair<std::string, std::string>> _tickets;  // path → kind, asset id
    std::map<QString, std::size_t> _cursors;
    QJsonValue _providers = QJsonArray{};
    int _pageSize = 200;
    int _uploadStatus = 200;
    TicketForm _ticketForm = TicketForm::originPath;
    std::vector<std::pair<QString, Canned>> _canned;
    std::vector<std::pair<QString, std::function<void()>>> _hooks;
    std::function<void(const Request&)> _eachRequest;
    int _late = 0;
    std::vector<FaultRule> _faults;
    std::vector<Request> _requests;
};

}  // namespace oskel::testing
