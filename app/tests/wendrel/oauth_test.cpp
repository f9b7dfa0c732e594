/*
 * Runs launchOAuth over real HTTP on the loopback address, with only the system browser faked. The
 * launch hands its sign-in address to FakeBrowser::open, which reads the redirect address out of
 * it and sends the scripted requests there. Both sides advance through the Qt event loop: run
 * waits for the answer, then finish keeps events going until the script ends, since its last page
 * can come after the answer. Steps must be set before launch, and pages are checked after finish.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include "model/errors.hpp"
#include "support/run_task.hpp"
#include "wendrel/oauth_io.hpp"
#include "wendrel/wendrel_exception.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

struct Page {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Parameters are taken by value because the coroutine frame must own them while it is suspended.
QCoro::Task<Page> fetch(QByteArray method, QUrl url, QByteArray body = {}) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (method == "POST") request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    QNetworkReply* reply = method == "POST" ? manager.post(request, body) : manager.sendCustomRequest(request, method);
    // A reply that has already finished sends no further finished signal, so it is read at once
    // instead of awaited.
    if (!reply->isFinished()) {
        auto waiting = qCoro(*reply);
        auto finished = waiting.waitForFinished();
        co_await std::move(finished);
    }
    Page page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
              reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    reply->deleteLater();
    co_return page;
}

/// Plays the system browser: records where it was sent, then runs the script's requests in order.
class FakeBrowser final : public UrlOpener {
public:
    struct Step {
        QByteArray method;
        // Worked out when the step runs, since the listener's port and path are not known when the
        // script is written.
        std::function<QUrl(const QUrl& redirect)> url;
        QByteArray body = {};
    };

    // The address is recorded even when the open fails. A QCoro task starts at once and runs on
    // after its handle is dropped, so open returns while the requests are still under way.
    bool open(const QUrl& url) override {
        opened.push_back(url);
        if (!works) return false;
        play(url);
        return true;
    }

    /// Runs the event loop until the script's last page has come.
    void finish() {
        // The bound on passes lets a test with a stalled script go on to its checks instead of
        // hanging.
        for (int i = 0; i < 100000 && !done; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    bool works = true;
    bool done = false;
    std::vector<Step> steps;
    std::vector<QUrl> opened;
    std::vector<Page> pages;

private:
    // Copies the address, since open's reference may be gone after the first suspension. The
    // object must stay alive and steps unchanged until done is set, because the loop holds
    // references into steps.
    QCoro::Task<void> play(QUrl signIn) {
        const QUrl redirect(QUrlQuery(signIn).queryItemValue("redirect", QUrl::FullyDecoded));
        for (const Step& step : steps) {
            auto fetching = fetch(step.method, step.url(redirect), step.body);
            pages.push_back(co_await std::move(fetching));
        }
        done = true;
    }
};

class OAuthTest : public ::testing::Test {
protected:
    void SetUp() override { hollet::test::ensureApplication(); }

    // The default start already carries a redirect, so the launch has to replace it rather than
    // add a second one.
    QCoro::Task<std::optional<OAuthAnswer>> launch(QUrl start = QUrl("https://p.example/start?client=oskel&redirect=old"),
                                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // Without this reset, finish would return at once in a test that launches twice.
        browser->done = false;
        return launchOAuth(std::move(start), "Zeta",
                           {browser, systemSecureRandom(), limit, [this](const OAuthRedirect& r) { redirect = r; }});
    }

    /// The redirect address with a query built from pairs, as the server answers a local listener.
    static std::function<QUrl(const QUrl&)> withQuery(QString query) {
        return [query](const QUrl& at) {
            QUrl url = at;
            url.setQuery(query);
            return url;
        };
    }

    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    OAuthRedirect redirect;
};

TEST_F(OAuthTest, TheAnswerComesInTheRedirectQuery) {
    // Form decoding applies: %2B gives a plus sign, while a bare plus gives a space.
    browser->steps = {{"GET", withQuery("token=tok%2B1&name=Ada+L%C3%A9")}};
    const std::optional<OAuthAnswer> answer = run(launch());
    browser->finish();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->at("token"), "tok+1");
    EXPECT_EQ(answer->at("name"), "Ada L\xC3\xA9");
    ASSERT_EQ(browser->pages.size(), 1u);
    EXPECT_EQ(browser->pages[0].status, 200);
    EXPECT_EQ(browser->pages[0].contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(browser->pages[0].body.contains("<title>Oskel sign-in</title>"));
    EXPECT_TRUE(browser->pages[0].body.contains("Sign-in complete"));
    EXPECT_TRUE(browser->pages[0].body.contains("You can close this window."));

    // Where the browser was sent: the start's parameters and one redirect, nothing else.
    ASSERT_EQ(browser->opened.size(), 1u);
    const QUrl& signIn = browser->opened[0];
    EXPECT_EQ(signIn, redirect.signInUrl);
    EXPECT_EQ(signIn.host(), "p.example");
    const QUrlQuery query(signIn);
    EXPECT_EQ(query.queryItemValue("client"), "oskel");
    EXPECT_EQ(query.allQueryItemValues("redirect").size(), 1);
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(QUrl(query.queryItemValue("redirect", QUrl::FullyDecoded)), redirect.redirect);
    EXPECT_EQ(redirect.redirect.scheme(), "http");
    EXPECT_EQ(redirect.redirect.host(), "127.0.0.1");
    EXPECT_TRUE(QRegularExpression("^/[0-9a-z]{12}$").match(redirect.redirect.path()).hasMatch());

    // The server is closed once the answer is known.
    QTcpSocket probe;
    probe.connectToHost("127.0.0.1", static_cast<quint16>(redirect.redirect.port()));
    EXPECT_FALSE(probe.waitForConnected(2000));
}

// A fragment is never sent to a server, so the first request shows no answer and gets a page that
// posts the fragment to the path plus /complete. FakeBrowser runs no page script; the second step
// sends that post itself.
TEST_F(OAuthTest, TheAnswerComesInTheFragmentPostedBack) {
    // The script posts the fragment as it is, without a leading "#".
    browser->steps = {{"GET", [](const QUrl& at) { return at; }},
                      {"POST", [](const QUrl& at) { return QUrl(at.toString() + "/complete"); }, "token=t%2B2&name=A+B"}};
    const std::optional<OAuthAnswer> answer = run(launch(QUrl("https://p.example/start")));
    browser->finish();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->at("token"), "t+2");
    EXPECT_EQ(answer->at("name"), "A B");
    ASSERT_EQ(browser->pages.size(), 2u);
    const Page& callback = browser->pages[0];
    EXPECT_EQ(callback.status, 200);
    EXPECT_EQ(callback.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(callback.body.contains("Finishing sign-in\xE2\x80\xA6"));
    EXPECT_TRUE(callback.body.contains("Returning securely to Oskel."));
    EXPECT_TRUE(callback.body.contains("Oskel did not receive a sign-in. Return to the app and try again."));
    EXPECT_TRUE(callback.body.contains(redirect.redirect.path().toUtf8() + "/complete"));
    const Page& completed = browser->pages[1];
    EXPECT_EQ(completed.status, 200);
    EXPECT_EQ(completed.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(completed.body, "You are signed in. You can close this window.");
}

TEST_F(OAuthTest, OnlyTheFirstAnswerAtOurPathCounts) {
    const auto path = [](const char* suffix) {
        return [suffix](const QUrl& at) { return QUrl(at.toString() + suffix); };
    };
    const auto other = [](const QUrl& at) {
        QUrl url = at;
        url.setPath("/elsewhere");
        return url;
    };
    // The first four miss by path or method: a foreign path, a GET where a POST is due, a POST
    // where a GET is due, and a trailing slash. None may end the launch. The fifth gives the
    // answer, and the last two come too late to change it.
    browser->steps = {
        {"GET", other},
        {"GET", path("/complete")},
        {"POST", [](const QUrl& at) { return at; }, "token=posted"},
        {"GET", path("/")},
        {"GET", withQuery("token=real")},
        {"GET", withQuery("token=second")},
        {"POST", path("/complete"), "token=third"},
    };
    const std::optional<OAuthAnswer> answer = run(launch());
    browser->finish();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->at("token"), "real");
    // At least five, as the listener may close before the last two requests are answered.
    ASSERT_GE(browser->pages.size(), 5u);
    for (int i : {0, 1, 2, 3}) {
        EXPECT_EQ(browser->pages[i].status, 404) << i;
        EXPECT_TRUE(browser->pages[i].body.isEmpty()) << i;
    }
    EXPECT_TRUE(browser->pages[4].body.contains("Sign-in complete"));
}

TEST_F(OAuthTest, AnErrorIsAnAnswerToo) {
    struct Case {
        QString query;
        const char* heading;
    };
    // In the second case the empty error stays in the answer as a key, yet the page reports
    // success: the heading depends on the value, not on the key being there.
    for (const Case& c : {Case{"error=access_denied", "Sign-in was not completed"}, Case{"error=&token=t", "Sign-in complete"}}) {
        browser->pages.clear();
        browser->steps = {{"GET", withQuery(c.query)}};
        const std::optional<OAuthAnswer> answer = run(launch());
    browser->finish();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->count("error"));
        ASSERT_EQ(browser->pages.size(), 1u);
        EXPECT_TRUE(browser->pages[0].body.contains(c.heading)) << c.query.toStdString();
    }
}

TEST_F(OAuthTest, TimesOutWithItsOwnMessage) {
    browser->steps = {{"GET", [](const QUrl& at) { return at; }}};  // the callback page, nothing posted
    try {
        run(launch(QUrl("https://p.example/start"), std::chrono::milliseconds(300)));
        ADD_FAILURE() << "no time-out";
    } catch (const StateError& error) {
        EXPECT_STREQ(error.what(), "Google sign-in timed out. Please try again.");
    }
    // The listener must close after a time-out too; redirect was filled in before the launch
    // failed.
    QTcpSocket probe;
    probe.connectToHost("127.0.0.1", static_cast<quint16>(redirect.redirect.port()));
    EXPECT_FALSE(probe.waitForConnected(2000));
}

TEST_F(OAuthTest, OpensOnlyWebAddressesInTheBrowser) {
    // Each is refused before the browser is asked, so opened stays empty; the last two have no
    // scheme at all.
    for (const char* start : {"javascript:alert(1)", "file:///etc/passwd", "ftp://p.example/start", "/relative",
                              "calc.exe"}) {
        EXPECT_THROW(run(launch(QUrl(start))), WendrelException) << start;
    }
    EXPECT_TRUE(browser->opened.empty());
    // From here open records the address but returns false, so the single entry in opened comes
    // from this launch.
    browser->works = false;
    try {
        run(launch());
        ADD_FAILURE() << "no failure";
    } catch (const WendrelException& error) {
        EXPECT_EQ(error.message(), "The browser could not be opened for the sign-in.");
    }
    EXPECT_EQ(browser->opened.size(), 1u);
}

}  // namespace
}  // namespace oskel
