#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>
#include <qcoro/qcorotask.h>
#include <velto/value.hpp>

#include "wendrel/address.hpp"
#include "wendrel/transport.hpp"
#include "wendrel/wendrel_exception.hpp"

namespace oskel {

/// An outside sign-in provider that a Wendrel server offers.
struct WendrelOAuthProvider {
    std::string id;
    std::string displayName;
    QUrl start;  ///< absolute
};

/// The one road to a Wendrel server: requests below the API root, JSON answers read as Velto
/// values, every refusal a WendrelException. The caller keeps the client alive while its
/// operations run.
class WendrelClient {
public:
    WendrelClient(WendrelAddress address, std::shared_ptr<WendrelTransport> transport,
                  std::optional<std::string> token = std::nullopt)
        : _address(std::move(address)), _transport(std::move(transport)), token(std::move(token)) {}

    const WendrelAddress& address() const noexcept { return _address; }
    const std::shared_ptr<WendrelTransport>& transport() const noexcept { return _transport; }

    /// One exchange; the reply value, or VNull for an empty 2xx body.
    QCoro::Task<velto::VValuePtr> _request(QByteArray method, QString path, std::shared_ptr<const velto::VMap> body,
                                           bool authenticated = true);
    /// POST "functions/<name>"; an `error` entry in the reply is raised.
    QCoro::Task<velto::VValuePtr> call(QString name, std::shared_ptr<const velto::VMap> body);
    /// GET "auth/me": the account map.
    QCoro::Task<std::shared_ptr<const velto::VMap>> me();
    /// POST "auth/login" {email, password}; keeps the reply's token.
    QCoro::Task<std::shared_ptr<const velto::VMap>> login(std::string email, std::string password);
    /// POST "auth/register" {name (when not empty), email, password}; keeps the reply's token.
    /// (The operation's own name is a C++ keyword.)
    QCoro::Task<std::shared_ptr<const velto::VMap>> registerAccount(std::string email, std::string password,
                                                                    std::string name);
    /// POST "auth/logout"; the token is dropped whatever the outcome.
    QCoro::Task<void> logout();
    /// GET "auth/oauth": the providers in the reply's order.
    QCoro::Task<std::vector<WendrelOAuthProvider>> oauthProviders();

private:
    QCoro::Task<std::shared_ptr<const velto::VMap>> _establishSession(QString path,
                                                                      std::shared_ptr<const velto::VMap> body);

    WendrelAddress _address;
    std::shared_ptr<WendrelTransport> _transport;

public:
    /// The bearer session token, or none. Requests carry the token they started with.
    std::optional<std::string> token;
};

/// Raises the refusal that a function reply's `error` entry carries, if any.
void _throwFunctionError(const velto::VValue& value);
/// The account map of an `auth/` reply: the `data` map when there is one, else the reply.
std::shared_ptr<const velto::VMap> _authMap(const velto::VValuePtr& value);

}  // namespace oskel
