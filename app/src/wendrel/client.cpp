/*
 * Turns each server operation into an HTTP exchange whose JSON reply becomes a velto value or an
 * exception. The operations all pass through _request, which attaches the token, decodes the body
 * and sorts the status; the public methods then pick what they return out of that value. The
 * shared state is the token: login and registerAccount set it through _establishSession, while
 * logout and a 401 on an authenticated request clear it. Decoding may move to the thread pool, but
 * its result or failure comes back to the waiting coroutine.
 */
#include "wendrel/client.hpp"

#include <exception>
#include <utility>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "model/errors.hpp"
#include "wendrel/json_boundary.hpp"

namespace oskel {
namespace {

// Null goes in and comes out, so a lookup result can be passed straight in; a value of another
// kind also gives null. The result points into the value, which the caller must keep alive.
const std::string* textOf(const velto::VValue* value) {
    const auto* text = value == nullptr ? nullptr : value->as<velto::VText>();
    return text == nullptr ? nullptr : &text->value();
}

const std::string* textEntry(const velto::VMap& map, std::string_view key) { return textOf(map.find(key)); }

std::shared_ptr<const velto::VMap> mapOf(std::vector<velto::MapEntry> entries) {
    return std::make_shared<velto::VMap>(std::move(entries));
}

velto::VValuePtr textValue(std::string text) { return std::make_shared<velto::VText>(std::move(text)); }

// The id falls back from "provider" to "name", and the display name from "displayName" to "name"
// to the id. An item with only "name": "x" and a start therefore gets "x" for both; without a
// start it is refused.
WendrelOAuthProvider readProvider(const velto::VValuePtr& item, const QUrl& apiRoot) {
    const auto* map = item->as<velto::VMap>();
    if (map == nullptr) throw WendrelException("The server returned an invalid provider.");
    const std::string* id = textEntry(*map, "provider");
    if (id == nullptr) id = textEntry(*map, "name");
    const std::string* displayName = textEntry(*map, "displayName");
    if (displayName == nullptr) displayName = textEntry(*map, "name");
    if (displayName == nullptr) displayName = id;
    const std::string* start = textEntry(*map, "start");
    if (id == nullptr || displayName == nullptr || start == nullptr) {
        throw WendrelException("The server returned an incomplete provider.");
    }
    QUrl url(QString::fromStdString(*start), QUrl::StrictMode);
    if (!url.isValid()) throw WendrelException("The server returned an invalid provider URL.");
    // A start without a scheme is relative to the API root: "auth/x" lands beside or below the
    // root's last path segment, while "/auth/x" replaces the root's whole path.
    if (url.scheme().isEmpty()) url = apiRoot.resolved(url);
    return {*id, *displayName, url};
}

// Replies up to this size are decoded where they arrive; larger ones on the thread pool, so that
// a large reply never holds the interface.
constexpr qsizetype kDecodeHereBytes = 64 * 1024;

// Carries a decoding failure as data, so that it can cross from a pool thread to the coroutine
// that rethrows it; when failure is set, value is null.
struct Decoded {
    velto::VValuePtr value;
    std::exception_ptr failure;
};

Decoded decodeBody(const QByteArray& body) {
    try {
        return {decodeWendrelJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size()))), nullptr};
    } catch (...) {
        return {nullptr, std::current_exception()};
    }
}

// Plain function: the lambda must not capture a coroutine's parameters.
QFuture<Decoded> decodeLater(QByteArray body) {
    // The lambda owns its byte array, so the pool thread reads nothing that belongs to the waiting
    // coroutine.
    return QtConcurrent::run([body = std::move(body)] { return decodeBody(body); });
}

QCoro::Task<Decoded> decodeReply(QByteArray body) {
    // The limit is inclusive: 65536 bytes are decoded here, 65537 go to the pool.
    if (body.size() <= kDecodeHereBytes) co_return decodeBody(body);
    QFuture<Decoded> decoding = decodeLater(std::move(body));
    Decoded decoded = co_await decoding;
    co_return decoded;
}

}  // namespace

QCoro::Task<velto::VValuePtr> WendrelClient::_request(QByteArray method, QString path,
                                                      std::shared_ptr<const velto::VMap> body, bool authenticated) {
    // The path must not begin with a slash, or resolving it would discard the root's own path.
    const QUrl url = _address.apiRoot().resolved(QUrl(path));
    std::optional<std::string> sentToken = authenticated ? token : std::nullopt;
    std::optional<QByteArray> bytes;
    // A null body sends no bytes at all, whereas an empty map is sent as "{}".
    if (body) bytes = QByteArray::fromStdString(encodeWendrelJson(*body));
    auto sending = _transport->send(std::move(method), url, std::move(bytes), std::move(sentToken));
    const WendrelResponse response = co_await std::move(sending);
    const int status = response.statusCode;
    const bool success = status >= 200 && status <= 299;
    velto::VValuePtr decoded;
    if (!response.body.isEmpty()) {
        try {
            auto decoding = decodeReply(response.body);
            const Decoded reply = co_await std::move(decoding);
            if (reply.failure) std::rethrow_exception(reply.failure);
            decoded = reply.value;
        } catch (const FormatError& error) {
            // Only a FormatError is caught. On a 2xx it becomes a WendrelException; on another
            // status the unreadable body is dropped, decoded stays null and the status alone
            // decides the error below.
            if (success) {
                throw WendrelException(std::string("Wendrel returned an invalid integration response: ") + error.what(),
                                       status, "invalid-integration-response");
            }
        }
    }
    // This applies only to authenticated requests. A 401 to a login falls through to
    // "http-failure" instead, which keeps the token and can show the server's message.
    if (status == 401 && authenticated) {
        token.reset();
        throw WendrelException("Your session has ended.", 401, "signed-out");
    }
    if (success) {
        // Callers dereference the result without a check, so an empty body must become VNull and
        // not a null pointer.
        velto::VValuePtr result = decoded ? decoded : velto::VNull::instance();
        co_return result;
    }
    std::string message = "Wendrel returned " + std::to_string(status) + ".";
    // A 503 whose body is empty, unreadable or not a map reads "Wendrel returned 503."; a map with
    // a text "message" replaces that sentence.
    if (const auto* map = decoded ? decoded->as<velto::VMap>() : nullptr) {
        if (const std::string* text = textEntry(*map, "message")) message = *text;
    }
    throw WendrelException(std::move(message), status, "http-failure");
}

// An error map supplies its own message and code, and the code stays unset if it has none. A text
// error is itself the message, with the code "function-refused"; other kinds get the stock
// sentence and that same code.
void _throwFunctionError(const velto::VValue& value) {
    const auto* map = value.as<velto::VMap>();
    const velto::VValue* error = map == nullptr ? nullptr : map->find("error");
    if (error == nullptr) return;
    if (const auto* details = error->as<velto::VMap>()) {
        const std::string* message = textEntry(*details, "message");
        const std::string* code = textEntry(*details, "code");
        throw WendrelException(message ? *message : "Wendrel refused the request.", std::nullopt,
                               code ? std::optional<std::string>(*code) : std::nullopt);
    }
    const std::string* text = textOf(error);
    throw WendrelException(text ? *text : "Wendrel refused the request.", std::nullopt, "function-refused");
}

QCoro::Task<velto::VValuePtr> WendrelClient::call(QString name, std::shared_ptr<const velto::VMap> body) {
    auto requesting = _request("POST", QStringLiteral("functions/") + name, std::move(body));
    velto::VValuePtr value = co_await std::move(requesting);
    _throwFunctionError(*value);
    co_return value;
}

// Only the first "data" entry counts: {"data": {"id": 1}} gives the inner map, but {"data": 3}
// gives the whole reply. The result shares ownership, so it outlives the caller's value.
std::shared_ptr<const velto::VMap> _authMap(const velto::VValuePtr& value) {
    if (value->as<velto::VMap>() == nullptr) throw WendrelException("The server returned an unexpected velto value.");
    const auto map = std::static_pointer_cast<const velto::VMap>(value);
    for (const velto::MapEntry& entry : map->entries()) {
        if (entry.key() != "data") continue;
        if (entry.value()->as<velto::VMap>() != nullptr) return std::static_pointer_cast<const velto::VMap>(entry.value());
        break;
    }
    return map;
}

QCoro::Task<std::shared_ptr<const velto::VMap>> WendrelClient::me() {
    auto requesting = _request("GET", QStringLiteral("auth/me"), nullptr);
    const velto::VValuePtr value = co_await std::move(requesting);
    std::shared_ptr<const velto::VMap> account = _authMap(value);
    co_return account;
}

QCoro::Task<std::shared_ptr<const velto::VMap>> WendrelClient::_establishSession(QString path,
                                                                                 std::shared_ptr<const velto::VMap> body) {
    // Sent unauthenticated, so a token already held neither goes out nor is cleared if the server
    // refuses the credentials.
    auto requesting = _request("POST", std::move(path), std::move(body), false);
    const velto::VValuePtr value = co_await std::move(requesting);
    std::shared_ptr<const velto::VMap> map = _authMap(value);
    const std::string* sessionToken = textEntry(*map, "token");
    // The assignment comes before the check, so a reply map without a text token also drops the
    // token held before. A failure in the request or in _authMap leaves that token in place.
    token = sessionToken ? std::optional<std::string>(*sessionToken) : std::nullopt;
    if (!token) throw WendrelException("The server did not return a session token.");
    co_return map;
}

QCoro::Task<std::shared_ptr<const velto::VMap>> WendrelClient::login(std::string email, std::string password) {
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("email", textValue(std::move(email)));
    entries.emplace_back("password", textValue(std::move(password)));
    auto establishing = _establishSession(QStringLiteral("auth/login"), mapOf(std::move(entries)));
    std::shared_ptr<const velto::VMap> map = co_await std::move(establishing);
    co_return map;
}

QCoro::Task<std::shared_ptr<const velto::VMap>> WendrelClient::registerAccount(std::string email, std::string password,
                                                                               std::string name) {
    std::vector<velto::MapEntry> entries;
    if (!name.empty()) entries.emplace_back("name", textValue(std::move(name)));
    entries.emplace_back("email", textValue(std::move(email)));
    entries.emplace_back("password", textValue(std::move(password)));
    auto establishing = _establishSession(QStringLiteral("auth/register"), mapOf(std::move(entries)));
    std::shared_ptr<const velto::VMap> map = co_await std::move(establishing);
    co_return map;
}

QCoro::Task<void> WendrelClient::logout() {
    // The failure is held back because the request needs the token, which may only be dropped
    // afterwards. Callers still see it: logging out of an expired session throws "signed-out".
    std::exception_ptr failure;
    try {
        auto requesting = _request("POST", QStringLiteral("auth/logout"), nullptr);
        co_await std::move(requesting);
    } catch (...) {
        failure = std::current_exception();
    }
    token.reset();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<std::vector<WendrelOAuthProvider>> WendrelClient::oauthProviders() {
    auto requesting = _request("GET", QStringLiteral("auth/oauth"), nullptr, false);
    const velto::VValuePtr value = co_await std::move(requesting);
    // The reply may be a bare list or a map holding one under "providers". A map without such a
    // list means no providers, while another kind, including the VNull of an empty body, is an
    // error.
    const velto::VSeq* items = value->as<velto::VSeq>();
    std::vector<WendrelOAuthProvider> providers;
    if (items == nullptr) {
        const auto* map = value->as<velto::VMap>();
        if (map == nullptr) throw WendrelException("The server returned an invalid provider list.");
        const velto::VValue* listed = map->find("providers");
        items = listed == nullptr ? nullptr : listed->as<velto::VSeq>();
        if (items == nullptr) co_return providers;
    }
    const QUrl apiRoot = _address.apiRoot();
    // One invalid item throws out of the loop, so the caller gets the full list or none of it.
    for (const velto::VValuePtr& item : items->items()) providers.push_back(readProvider(item, apiRoot));
    co_return providers;
}

}  // namespace oskel
