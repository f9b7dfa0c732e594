#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "core/ids.hpp"

namespace oskel {

/// What the browser brought back from a sign-in: text parameters (`token`, `error`, `name`, ...).
using OAuthAnswer = std::map<std::string, std::string>;
/// Runs a browser sign-in from a provider's start URL; none means nothing further is done.
using OAuthLauncher = std::function<QCoro::Task<std::optional<OAuthAnswer>>(QUrl start, std::string providerName)>;

namespace detail {
/// name=value pairs joined by "&", percent-decoded with "+" as space; the first of a name counts.
OAuthAnswer parseFormQuery(const QByteArray& text);
}  // namespace detail

/// Hands a web address to the system browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    /// False when the browser could not be reached.
    virtual bool open(const QUrl& url) = 0;
};

/// The desktop's URL handler (QDesktopServices).
std::shared_ptr<UrlOpener> systemUrlOpener();

/// How long the browser sign-in waits for the answer.
inline constexpr std::chrono::seconds kOAuthLimit{300};
/// Length of the random path of the loopback address.
inline constexpr int kOAuthPathLength = 12;
/// The failure when no answer comes within the limit, whichever the provider.
inline constexpr const char* kOAuthTimedOut = "Google sign-in timed out. Please try again.";

/// Where the browser is sent and the loopback server it comes back to; for tests.
struct OAuthRedirect {
    QUrl signInUrl;
    QUrl redirect;
};

struct OAuthOptions {
    std::shared_ptr<UrlOpener> opener;
    std::shared_ptr<SecureRandom> random;
    std::chrono::milliseconds limit = kOAuthLimit;
    /// Runs once the server listens, with the addresses (tests play the browser from here).
    std::function<void(const OAuthRedirect&)> listening = {};
};

/// Signs in through the system browser: a loopback HTTP server on 127.0.0.1 at a free port and
/// a random path, the browser sent to `start` with `redirect` set, the first answer taken from
/// the query of the redirect or from the address fragment posted back. Raises the state error
/// kOAuthTimedOut when no answer comes within the limit, and a
/// WendrelException when `start` is no http or https URL or the browser cannot be reached.
QCoro::Task<std::optional<OAuthAnswer>> launchOAuth(QUrl start, std::string providerName, OAuthOptions options);

/// launchOAuth with the system browser and the system's secure generator.
OAuthLauncher defaultOAuthLauncher();

}  // namespace oskel
