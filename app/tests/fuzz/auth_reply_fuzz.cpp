// Sign-in replies past their JSON: a login, the account and the provider list, each answered by a
// slice of the input with a status from its first slice. Each gives a result or a clear failure
// (a WendrelException or a network failure), never another error. A login keeps exactly the
// token text its reply holds (in its "data" map when the first "data" entry is one, else at its
// root) and no token when it fails; every provider read has an id, a name and an absolute start,
// one for each item listed.
//
// Input: slices separated by zero bytes: statuses (one byte per call), auth/login, auth/me,
// auth/oauth.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "model/errors.hpp"
#include "run_task.hpp"
#include "wendrel/client.hpp"
#include "wendrel/json_boundary.hpp"
#include "wendrel/transport.hpp"
#include "wendrel/wendrel_exception.hpp"

namespace {

using namespace oskel;

enum Slice { kStatuses, kLogin, kMe, kProviders, kSlices };

class InputTransport final : public WendrelTransport {
public:
    QList<QByteArray> slices;
    int calls = 0;

    QCoro::Task<WendrelResponse> send(QByteArray, QUrl url, std::optional<QByteArray>, std::optional<std::string>) override {
        static constexpr int kCodes[] = {200, 200, 200, 201, 401, 500, 302, 204};
        const QByteArray& statuses = slices[kStatuses];
        WendrelResponse response{calls < statuses.size() ? kCodes[static_cast<unsigned char>(statuses[calls]) % 8] : 200, {}};
        ++calls;
        const QString path = url.path();
        if (path.endsWith(QLatin1String("auth/login"))) response.body = slices[kLogin];
        else if (path.endsWith(QLatin1String("auth/me"))) response.body = slices[kMe];
        else if (path.endsWith(QLatin1String("auth/oauth"))) response.body = slices[kProviders];
        co_return response;
    }
};

/// Runs the task to its end: its result, or none after a clear failure; any other failure aborts.
template <class T>
std::optional<T> run(QCoro::Task<T> task) {
    return fuzzing::runTask(std::move(task), [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const WendrelException&) {
        } catch (const WendrelNetworkError&) {
        } catch (...) {
            std::abort();
        }
        return true;
    });
}

/// The reply's JSON read again, or none.
velto::VValuePtr decoded(const QByteArray& body) {
    try {
        return decodeWendrelJson(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
    } catch (const FormatError&) {
        return nullptr;
    }
}

/// The token text a login reply holds, or none.
std::optional<std::string> tokenIn(const velto::VValuePtr& reply) {
    const auto* root = reply ? reply->as<velto::VMap>() : nullptr;
    if (!root) return std::nullopt;
    const velto::VMap* account = root;
    for (const velto::MapEntry& entry : root->entries()) {
        if (entry.key() == "data") {
            if (const auto* data = entry.value()->as<velto::VMap>()) account = data;
            break;
        }
    }
    for (const velto::MapEntry& entry : account->entries()) {
        if (entry.key() == "token") {
            const auto* text = entry.value()->as<velto::VText>();
            return text ? std::optional<std::string>(text->value()) : std::nullopt;
        }
    }
    return std::nullopt;
}

/// How many providers a provider reply lists.
std::size_t listed(const velto::VValuePtr& reply) {
    if (!reply) return 0;
    if (const auto* items = reply->as<velto::VSeq>()) return items->items().size();
    const auto* map = reply->as<velto::VMap>();
    const velto::VValue* providers = map ? map->find("providers") : nullptr;
    const auto* items = providers ? providers->as<velto::VSeq>() : nullptr;
    return items ? items->items().size() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "auth_reply_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    auto transport = std::make_shared<InputTransport>();
    transport->slices = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\0');
    while (transport->slices.size() < kSlices) transport->slices.push_back({});
    WendrelClient client(WendrelAddress(QUrl("http://127.0.0.1:1/"), "fuzz"), transport);

    const auto account = run(client.login("a@example.org", "secret"));
    if (account) {
        const std::optional<std::string> token = tokenIn(decoded(transport->slices[kLogin]));
        if (!token || client.token != token) std::abort();
    } else if (client.token) {
        std::abort();
    }
    (void)run(client.me());
    if (const auto providers = run(client.oauthProviders())) {
        if (providers->size() != listed(decoded(transport->slices[kProviders]))) std::abort();
        for (const WendrelOAuthProvider& p : *providers) {
            if (!p.start.isValid() || p.start.isRelative()) std::abort();
        }
    }
    return 0;
}
