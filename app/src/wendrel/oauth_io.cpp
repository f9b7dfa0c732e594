/*
 * Runs a browser sign-in that ends at a short-lived server on this computer. The launcher starts
 * the server on a randomly drawn path, adds that address to the sign-in URL as its redirect, opens
 * the browser and suspends until an answer or the time limit comes. The exchange object answers
 * the browser's requests and stores the first answer, taken either from the redirect's query or
 * from a fragment that the callback page posts back. The launcher and the request handler share
 * that object, so it has to outlive the server.
 */
#include "wendrel/oauth_io.hpp"

#include <QDesktopServices>
#include <QTimer>
#include <QUrlQuery>
#include <qcoro/qcorosignal.h>

#include "model/errors.hpp"
#include "wendrel/profile.hpp"
#include "wendrel/wendrel_exception.hpp"
#include "wendrel/wendrel_io_module.hpp"

namespace oskel {

namespace {

std::string drawBase36(SecureRandom& random, int length) {
    std::string text;
    // Each character is its own draw with the alphabet's size as the bound, so the index cannot
    // run past its end.
    for (int i = 0; i < length; ++i) text += kIdAlphabet[random.below(static_cast<std::uint32_t>(kIdAlphabet.size()))];
    return text;
}

}  // namespace

namespace detail {

OAuthAnswer parseFormQuery(const QByteArray& text) {
    OAuthAnswer answer;
    for (const QByteArray& pair : text.split('&')) {
        // Doubled or trailing separators, as in a=1&&b=2&, leave empty pieces that carry no field.
        if (pair.isEmpty()) continue;
        // Only the first equals sign separates: a=b=c gives the name a and the value b=c, and a
        // piece without one becomes a name with an empty value.
        const qsizetype equals = pair.indexOf('=');
        auto decode = [](QByteArray part) {
            // Plus signs must turn into spaces before percent-decoding, so that an encoded plus
            // survives: a+b%2Bc becomes "a b+c".
            return QByteArray::fromPercentEncoding(part.replace('+', ' ')).toStdString();
        };
        const std::string name = decode(equals < 0 ? pair : pair.left(equals));
        const std::string value = equals < 0 ? std::string() : decode(pair.mid(equals + 1));
        answer.emplace(name, value);
    }
    return answer;
}

}  // namespace detail

namespace {

using detail::parseFormQuery;

const char* const kPageStyle = "font: 16px system-ui, sans-serif; padding: 40px;";

// Built from fixed text alone; nothing out of the request is put into the page.
QByteArray finishedPage(bool completed) {
    const QByteArray heading = completed ? "Sign-in complete" : "Sign-in was not completed";
    const QByteArray line = completed ? "You can close this window." : "Return to Oskel and try again.";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Oskel sign-in</title></head>"
           "<body style=\"" + QByteArray(kPageStyle) + "\"><h1>" + heading + "</h1><p>" + line +
           "</p></body></html>";
}

// Browsers do not send the part after # to a server, so this page's script reads it and posts it
// to completePath. The path goes into a quoted script string unescaped, so it must contain no
// quote or backslash.
QByteArray callbackPage(const QByteArray& completePath) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Oskel sign-in</title></head>"
           "<body style=\"" + QByteArray(kPageStyle) + "\"><h1>Finishing sign-in\xE2\x80\xA6</h1>"
           "<p id=\"message\">Returning securely to Oskel.</p><script>\n"
           "const message = document.getElementById('message');\n"
           "const fragment = window.location.hash.replace(/^#/, '');\n"
           "if (!fragment) {\n"
           "  message.textContent = 'Oskel did not receive a sign-in. Return to the app and try again.';\n"
           "} else {\n"
           "  fetch('" + completePath + "', {method: 'POST', headers: {'Content-Type': 'text/plain'}, body: fragment})\n"
           "    .then(function (r) { if (!r.ok) throw new Error(); "
           "message.textContent = 'You are signed in. You can close this window.'; })\n"
           "    .catch(function () { message.textContent = 'Oskel could not finish sign-in. Return to the app and try again.'; });\n"
           "}\n</script></body></html>";
}

/// The answers of one sign-in's loopback server: the redirect page, the callback page, the fragment post.
class OAuthExchange final : public QObject {
    Q_OBJECT
public:
    // The slash is added once here so that the path compares directly with request.path.
    explicit OAuthExchange(QByteArray path) : _path("/" + path) {}

    std::optional<OAuthAnswer> answer;

    LoopbackReply handle(const LoopbackRequest& request) {
        LoopbackReply reply;
        bool taken = false;
        if (request.get && request.path == _path) {
            reply.type = "text/html; charset=utf-8";
            // Without a query the answer can only be in the fragment, which the callback page has
            // to fetch; nothing is stored yet.
            if (request.query.isEmpty()) {
                reply.body = callbackPage(_path + "/complete");
            } else {
                const OAuthAnswer given = parseFormQuery(request.query);
                taken = take(given);
                const auto error = given.find("error");
                // An answer carrying a non-empty error is still stored and ends the wait, but the
                // page says the sign-in was not completed.
                const bool completed = taken && (error == given.end() || error->second.empty());
                // When the browser loads the redirect again, take refuses the second answer, and
                // the page then reports how the stored one ended.
                reply.body = finishedPage(completed || (!taken && answer && isComplete(*answer)));
            }
        } else if (request.post && request.path == _path + "/complete") {
            taken = take(parseFormQuery(request.body));
            reply.body = "You are signed in. You can close this window.";
            reply.type = "text/plain; charset=utf-8";
        } else {
            reply.status = 404;
        }
        // Only the reply to the request that supplied the answer asks for the close; the callback
        // page, a repeat or a 404 does not, so the later post can still arrive.
        reply.close = taken;
        return reply;
    }

signals:
    void answered();

private:
    static bool isComplete(const OAuthAnswer& given) {
        const auto error = given.find("error");
        return error == given.end() || error->second.empty();
    }

    /// Only the first answer counts: the random path of this one-shot server is the guard, and the
    /// server sends nothing else to check. The waiter hears of it from the event loop, once this
    /// reply is written.
    bool take(const OAuthAnswer& given) {
        if (answer) return false;
        answer = given;
        // The zero timer runs on the next pass of the event loop. With this object as its context,
        // it is dropped if the exchange is destroyed first.
        QTimer::singleShot(0, this, [this] { emit answered(); });
        return true;
    }

    QByteArray _path;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

std::shared_ptr<UrlOpener> systemUrlOpener() { return std::make_shared<DesktopUrlOpener>(); }

// Needs options.random and options.opener to be set, as both are used unchecked. Running out of
// time is thrown as a StateError, so a normal return always holds an answer, which may itself
// report an error.
QCoro::Task<std::optional<OAuthAnswer>> launchOAuth(QUrl start, [[maybe_unused]] std::string providerName,
                                                    OAuthOptions options) {
    // Only a web address goes to the browser; nothing else is ever handed to the system.
    if (!isWebUrl(start)) throw WendrelException("The sign-in address is not a web address.");
    const QByteArray path = QByteArray::fromStdString(drawBase36(*options.random, kOAuthPathLength));
    const WendrelIoCalls* io = wendrelIo();
    if (!io) qWarning("Oskel: the sign-in server cannot be loaded: %s", qPrintable(wendrelIoLoadError()));
    // Declared before the server, so on a throw the server is destroyed first and its handler's
    // plain pointer does not outlive the exchange.
    auto exchange = std::make_unique<OAuthExchange>(path);
    OAuthExchange* answers = exchange.get();
    std::unique_ptr<LoopbackServer> server(
        io ? io->listenLoopback([answers](const LoopbackRequest& request) { return answers->handle(request); })
           : nullptr);
    // Reached both when the module did not load and when it could not start listening.
    if (!server) throw WendrelException("The sign-in could not listen on this computer.");
    // The port is known only once the server listens, so the redirect address is put together
    // after that.
    const quint16 port = server->port();

    QUrl redirect;
    redirect.setScheme(QStringLiteral("http"));
    redirect.setHost(QStringLiteral("127.0.0.1"));
    redirect.setPort(port);
    redirect.setPath(QLatin1Char('/') + QString::fromLatin1(path));
    QUrlQuery query(start);
    // A redirect already in the start address is removed first, leaving ours as the only one; the
    // other query items stay.
    query.removeAllQueryItems(QStringLiteral("redirect"));
    query.addQueryItem(QStringLiteral("redirect"), QString::fromLatin1(redirect.toEncoded()));
    QUrl signIn = start;
    signIn.setQuery(query);

    // Called while the server already listens but before the browser opens, so the addresses are
    // known even if opening fails.
    if (options.listening) options.listening({signIn, redirect});
    if (!options.opener->open(signIn)) throw WendrelException("The browser could not be opened for the sign-in.");
    // If the answer is already there, no wait is needed. Otherwise the wait ends at the signal or
    // at the limit, and the stored answer, not the result of the wait, tells which.
    if (!exchange->answer) {
        auto waiting = qCoro(exchange.get(), &OAuthExchange::answered, options.limit);
        co_await std::move(waiting);
    }
    std::optional<OAuthAnswer> answer = exchange->answer;
    server.reset();  // stops listening and drops open connections
    if (!answer) throw StateError(kOAuthTimedOut);
    co_return answer;
}

OAuthLauncher defaultOAuthLauncher() {
    return [](QUrl start, std::string providerName) {
        // The time limit and the listening hook are left as OAuthOptions sets them.
        return launchOAuth(std::move(start), std::move(providerName), {systemUrlOpener(), systemSecureRandom()});
    };
}

}  // namespace oskel

#include "oauth_io.moc"
