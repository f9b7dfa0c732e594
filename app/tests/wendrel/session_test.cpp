#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "core/completion.hpp"
#include "support/session_doubles.hpp"
#include "support/wendrel_fixture.hpp"
#include "wendrel/session.hpp"
#include "wendrel/transport_io.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

/// A browser sign-in that gives a set answer and remembers where it was sent.
struct FakeOAuth {
    std::optional<OAuthAnswer> answer;
    std::optional<std::string> failure;
    std::vector<std::pair<QUrl, std::string>> launched;

    OAuthLauncher launcher() {
        return [this](QUrl start, std::string provider) -> QCoro::Task<std::optional<OAuthAnswer>> {
            launched.emplace_back(start, provider);
            if (failure) throw StateErrorLike(*failure);
            std::optional<OAuthAnswer> given = answer;
            co_return given;
        };
    }
    struct StateErrorLike : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
};

/// The transport of the application whose first `auth/me` waits until the test opens the gate:
/// before it reaches the server, or with the server's answer in hand.
class GatedTransport final : public WendrelTransport {
public:
    enum class Hold { request, answer };
    explicit GatedTransport(Hold hold) : _hold(hold) {}

    QCoro::Task<WendrelResponse> send(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                      std::optional<std::string> token) override {
        const std::shared_ptr<Completion> held = gate;
        const bool gated = url.path().endsWith(QStringLiteral("/auth/me")) && !held->done();
        if (gated && _hold == Hold::request) co_await wait(held);
        auto sending = _inner.send(std::move(method), std::move(url), std::move(body), std::move(token));
        WendrelResponse response = co_await std::move(sending);
        if (gated && _hold == Hold::answer) co_await wait(held);
        co_return response;
    }

    std::shared_ptr<Completion> gate = std::make_shared<Completion>();

private:
    Hold _hold;
    DefaultWendrelTransport _inner;
};

class SessionTest : public WendrelFixture {
protected:
    void SetUp() override {
        WendrelFixture::SetUp();
        server->setOAuthProviders(QJsonArray{
            QJsonObject{{"provider", "zeta"}, {"displayName", "Zeta"}, {"start", "https://zeta.example/start"}},
            QJsonObject{{"provider", "alpha"}, {"displayName", "Alpha"}, {"start", "/oauth/alpha"}}});
        server->addAccount("ada@example.com", "pw-1", "Ada");
        store = std::make_shared<MemorySessionStore>();
        session = makeSession();
    }

    std::unique_ptr<WendrelSession> makeSession(std::chrono::milliseconds resumeLimit = kResumeLimit,
                                                std::chrono::milliseconds callLimit = kAccountCallLimit) {
        auto made = std::make_unique<WendrelSession>(store, WendrelSession::ClientFactory{}, oauth.launcher(),
                                                     resumeLimit, callLimit);
        QObject::connect(made.get(), &WendrelSession::changed, [this, s = made.get()] { seenBusy.push_back(s->busy()); });
        return made;
    }

    void connectToServer() { ASSERT_TRUE(run(session->connect(server->origin().toString(), "oskel-test"))); }
    void signIn() {
        connectToServer();
        ASSERT_TRUE(run(session->login("  ada@example.com ", "pw-1"))) << session->error().value_or("");
    }

    std::shared_ptr<MemorySessionStore> store;
    FakeOAuth oauth;
    std::unique_ptr<WendrelSession> session;
    std::vector<bool> seenBusy;  // `busy` at each notification
};

TEST_F(SessionTest, StartsAsThisDevice) {
    EXPECT_FALSE(session->profile().has_value());
    EXPECT_EQ(session->client(), nullptr);
    EXPECT_FALSE(session->signedIn());
    EXPECT_FALSE(session->canUseRemote());
    EXPECT_EQ(session->accountLabel(), "This device");
    EXPECT_EQ(session->serverLabel(), "This device");
    EXPECT_EQ(session->accountKey(), std::nullopt);
}

struct OriginCase {
    const char* typed;
    const char* origin;  // empty: refused
    const char* refusal = "Enter a valid http or https server address.";
};

TEST(SessionOrigin, KeepsOnlyTheOriginOfAWebAddress) {
    const OriginCase cases[] = {
        {"wendrel.example", "https://wendrel.example/"},
        {"  https://h.example:8443/a/b?q=1#frag  ", "https://h.example:8443/"},
        // Credentials in the address would be kept in the session file and sent to the server.
        {"http://user@h.example/x", "", kOriginCredentialsRefused},
        {"https://user:pass@h.example/", "", kOriginCredentialsRefused},
        {"HTTP://H.example", "http://h.example/"},
        {"ftp://h.example/", ""},
        {"https://", ""},
        {"", ""},
        {"https://h.example:99999/", ""},
    };
    for (const OriginCase& c : cases) {
        if (*c.origin == '\0') {
            try {
                WendrelSession::_parseOrigin(c.typed);
                ADD_FAILURE() << c.typed << " was accepted";
            } catch (const WendrelException& error) {
                EXPECT_EQ(error.message(), c.refusal) << c.typed;
                EXPECT_EQ(error.statusCode(), std::nullopt);
            }
        } else {
            EXPECT_EQ(WendrelSession::_parseOrigin(c.typed), QUrl(c.origin)) << c.typed;
        }
    }
}

TEST_F(SessionTest, ConnectChoosesTheServerAndItsProvidersInTheServersOrder) {
    connectToServer();
    ASSERT_TRUE(session->profile().has_value());
    EXPECT_EQ(session->profile()->origin, server->origin());
    EXPECT_EQ(session->profile()->slug, "oskel-test");
    EXPECT_FALSE(session->profile()->remoteSelected);
    ASSERT_NE(session->client(), nullptr);
    EXPECT_EQ(session->client()->token, std::nullopt);
    ASSERT_EQ(session->providers().size(), 2u);
    EXPECT_EQ(session->providers()[0].id, "zeta");
    EXPECT_EQ(session->providers()[1].id, "alpha");
    EXPECT_EQ(session->providers()[1].start, server->address().apiRoot().resolved(QUrl("/oauth/alpha")));
    EXPECT_TRUE(session->providersLoaded());
    EXPECT_EQ(store->saved, session->profile());
    EXPECT_EQ(session->accountLabel(), "Sign in");
    EXPECT_EQ(session->serverLabel(), "127.0.0.1 / oskel-test");
    EXPECT_EQ(seenBusy, (std::vector<bool>{true, false}));
    EXPECT_EQ(session->error(), std::nullopt);
}

TEST_F(SessionTest, ConnectRefusalsKeepThePreviousServer) {
    connectToServer();
    const WendrelProfile before = *session->profile();
    struct Case {
        QString address, slug;
        std::string message;
    };
    const Case cases[] = {
        {"ftp://h.example", "oskel-test", "Enter a valid http or https server address."},
        {server->origin().toString(), "my slug", "The app slug may contain letters, numbers, hyphens, and underscores."},
        {server->origin().toString(), "", "The app slug may contain letters, numbers, hyphens, and underscores."},
        {server->origin().toString(), "sl/ug", "The app slug may contain letters, numbers, hyphens, and underscores."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(run(session->connect(c.address, c.slug))) << c.slug.toStdString();
        EXPECT_EQ(session->error(), c.message);
        EXPECT_EQ(session->profile(), before);
    }
    server->inject(WendrelTestServer::Fault::serverErrorJson, "auth/oauth");
    EXPECT_FALSE(run(session->connect(server->origin().toString(), "oskel-test")));
    EXPECT_EQ(session->error(), "The server failed.");
    EXPECT_EQ(session->profile(), before);
    EXPECT_FALSE(session->busy());
    // A slug of letters, digits, an underscore and a hyphen passes.
    server->answerNext("", {200, "[]"});
    EXPECT_TRUE(run(session->connect(server->origin().toString(), " Team_9-b ")));
    EXPECT_EQ(session->profile()->slug, "Team_9-b");
}

TEST_F(SessionTest, LoginSignsInWithTheRecordOfTheReply) {
    signIn();
    const WendrelProfile& profile = *session->profile();
    ASSERT_TRUE(profile.token.has_value());
    EXPECT_TRUE(server->tokenValid(*profile.token));
    EXPECT_EQ(session->client()->token, profile.token);
    EXPECT_EQ(profile.userId, server->accountByEmail("ada@example.com")->id);
    EXPECT_EQ(profile.email, "ada@example.com");
    EXPECT_EQ(profile.name, "Ada");
    EXPECT_TRUE(profile.remoteSelected);
    EXPECT_TRUE(session->canUseRemote());
    EXPECT_EQ(session->accountLabel(), "Ada");
    EXPECT_EQ(store->saved, profile);
    EXPECT_EQ(session->accountKey(), server->origin().toString() + "|oskel-test|" + QString::fromStdString(*profile.userId));
    // The server got the trimmed e-mail and the password as typed.
    EXPECT_EQ(server->requests().back().json()["email"].toString(), "ada@example.com");
}

TEST_F(SessionTest, LoginWithoutRecordKeepsTheTypedEmail) {
    connectToServer();
    answer("auth/login", R"({"token":"tok-bare"})");
    ASSERT_TRUE(run(session->login(" bare@example.com ", "x")));
    EXPECT_EQ(session->profile()->token, "tok-bare");
    EXPECT_EQ(session->profile()->email, "bare@example.com");
    EXPECT_EQ(session->profile()->userId, std::nullopt);
    EXPECT_EQ(session->profile()->name, std::nullopt);
    EXPECT_EQ(session->accountLabel(), "bare@example.com");
    EXPECT_EQ(session->accountKey(), std::nullopt);  // no user id
}

TEST_F(SessionTest, FailedLoginKeepsTheProfile) {
    connectToServer();
    const WendrelProfile before = *session->profile();
    EXPECT_FALSE(run(session->login("ada@example.com", "wrong")));
    EXPECT_EQ(session->error(), "Wrong e-mail or password.");
    EXPECT_EQ(session->profile(), before);
    EXPECT_FALSE(session->signedIn());
    EXPECT_EQ(seenBusy.back(), false);
}

TEST_F(SessionTest, LoginAndRegisterNeedAServer) {
    EXPECT_FALSE(run(session->login("ada@example.com", "pw-1")));
    EXPECT_EQ(session->error(), "Choose a Wendrel server first.");
    EXPECT_FALSE(run(session->registerAccount("Ada", "ada@example.com", "pw-1")));
    EXPECT_EQ(session->error(), "Choose a Wendrel server first.");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(SessionTest, RegisterCreatesTheAccountAndSignsIn) {
    connectToServer();
    ASSERT_TRUE(run(session->registerAccount("  Grace  ", " grace@example.com", "pw-2")));
    EXPECT_EQ(server->requests().back().json()["name"].toString(), "Grace");
    EXPECT_EQ(session->profile()->name, "Grace");
    EXPECT_EQ(session->profile()->email, "grace@example.com");
    EXPECT_EQ(session->profile()->userId, server->accountByEmail("grace@example.com")->id);
    EXPECT_TRUE(session->signedIn());
    EXPECT_FALSE(run(session->registerAccount("Grace", "grace@example.com", "pw-2")));
    EXPECT_EQ(session->error(), "This e-mail already has an account.");
}

TEST_F(SessionTest, RegisterWithABlankNameSendsNoneAndKeepsNone) {
    connectToServer();
    answer("auth/register", R"({"token":"tok-r","record":{"id":"u9","email":"x@example.com"}})");
    ASSERT_TRUE(run(session->registerAccount("   ", "x@example.com", "pw")));
    EXPECT_FALSE(server->requests().back().json().contains("name"));
    EXPECT_EQ(session->profile()->name, std::nullopt);
    EXPECT_EQ(session->profile()->userId, "u9");
}

TEST_F(SessionTest, AccountLabelFallsBackFromNameToEmailToAccount) {
    connectToServer();
    answer("auth/login", R"({"token":"t1","record":{"id":"u1","email":"e@example.com","name":"   "}})");
    ASSERT_TRUE(run(session->login("e@example.com", "p")));
    EXPECT_EQ(session->accountLabel(), "e@example.com");
    session->setRemoteError(std::nullopt);
    WendrelProfile nameless = store->saved->copyWith({.email = std::optional<std::string>(),
                                                      .name = std::optional<std::string>()});
    store->saved = nameless;
    auto other = makeSession();
    run(other->loadProfile());
    EXPECT_EQ(other->accountLabel(), "Account");
}

TEST_F(SessionTest, LoadProfileMakesAClientWithTheSavedToken) {
    signIn();
    auto restarted = makeSession();
    seenBusy.clear();
    run(restarted->loadProfile());
    EXPECT_EQ(restarted->profile(), store->saved);
    ASSERT_NE(restarted->client(), nullptr);
    EXPECT_EQ(restarted->client()->token, store->saved->token);
    EXPECT_EQ(restarted->client()->address().origin(), server->origin());
    EXPECT_EQ(seenBusy, std::vector<bool>{false});
    EXPECT_FALSE(restarted->providersLoaded());
}

TEST_F(SessionTest, ResumeTakesTheAccountsCurrentDetails) {
    signIn();
    const_cast<WendrelTestServer::Account*>(server->accountByEmail("ada@example.com"))->name = "Ada L.";
    auto restarted = makeSession();
    run(restarted->loadProfile());
    const int saves = store->saves;
    run(restarted->resume());
    EXPECT_EQ(restarted->profile()->name, "Ada L.");
    EXPECT_TRUE(restarted->signedIn());
    EXPECT_EQ(store->saves, saves + 1);
    EXPECT_EQ(store->saved->name, "Ada L.");
}

TEST_F(SessionTest, ASessionEndedElsewhereSignsOutOnlyWhileItsTokenIsTheProfiles) {
    signIn();
    const std::string token = *session->profile()->token;
    // A token of an earlier sign-in changes nothing.
    run(session->sessionEnded("an-older-token"));
    EXPECT_TRUE(session->signedIn());
    run(session->sessionEnded(token));
    EXPECT_FALSE(session->signedIn());
    EXPECT_FALSE(session->profile()->remoteSelected);
    EXPECT_EQ(session->profile()->email, "ada@example.com");
    EXPECT_EQ(session->profile()->name, "Ada");
    EXPECT_EQ(session->accountLabel(), "Sign in");
    EXPECT_EQ(session->client()->token, std::nullopt);
    EXPECT_EQ(store->saved->token, std::nullopt);
}

TEST_F(SessionTest, ResumeWithoutTokenChangesNothingButNotifies) {
    connectToServer();
    const int saves = store->saves;
    seenBusy.clear();
    run(session->resume());
    EXPECT_EQ(seenBusy, std::vector<bool>{false});
    EXPECT_EQ(store->saves, saves);
    EXPECT_EQ(server->requests().back().path, "auth/oauth");
}

TEST_F(SessionTest, ResumeRefusedWith401SignsOutAndKeepsTheUser) {
    signIn();
    const std::optional<std::string> userId = session->profile()->userId;
    server->inject(WendrelTestServer::Fault::unauthorized, "auth/me");
    run(session->resume());
    EXPECT_FALSE(session->signedIn());
    EXPECT_FALSE(session->profile()->remoteSelected);
    EXPECT_EQ(session->profile()->userId, userId);
    EXPECT_EQ(store->saved, session->profile());
    EXPECT_EQ(session->accountLabel(), "Sign in");
}

TEST_F(SessionTest, ResumeDropsOtherFailures) {
    signIn();
    const WendrelProfile before = *session->profile();
    server->inject(WendrelTestServer::Fault::serverErrorJson, "auth/me");
    run(session->resume());
    EXPECT_EQ(session->profile(), before);
    // A server that answers too late changes nothing either.
    auto impatient = makeSession(std::chrono::milliseconds(50));
    run(impatient->loadProfile());
    server->inject(WendrelTestServer::Fault::slow, "auth/me", 1, std::chrono::milliseconds(3000));
    run(impatient->resume());
    EXPECT_EQ(impatient->profile(), before);
    // And so does a server that is gone.
    server.reset();
    run(session->resume());
    EXPECT_EQ(session->profile(), before);
}

// A resume still waiting on the server when the person signs out and in again speaks for the
// sign-in that ended: its answer (a refusal of the old token, or the old account's details)
// leaves the new sign-in as it is.
TEST_F(SessionTest, AResumeAnsweredAfterSigningInAgainLeavesTheNewSignIn) {
    server->addAccount("bob@example.com", "pw-2", "Bob");
    for (const GatedTransport::Hold hold : {GatedTransport::Hold::request, GatedTransport::Hold::answer}) {
        SCOPED_TRACE(hold == GatedTransport::Hold::request ? "the old token refused" : "the old account answered");
        auto transport = std::make_shared<GatedTransport>(hold);
        session = std::make_unique<WendrelSession>(
            store,
            [transport](const WendrelAddress& address) { return std::make_shared<WendrelClient>(address, transport); },
            oauth.launcher());
        signIn();
        QCoro::Task<void> resuming = session->resume();
        run(session->logout());
        ASSERT_TRUE(run(session->login("bob@example.com", "pw-2"))) << session->error().value_or("");
        const WendrelProfile bob = *session->profile();
        transport->gate->finish();
        run(std::move(resuming));
        EXPECT_EQ(session->profile(), bob);
        EXPECT_EQ(store->saved, bob);
        EXPECT_EQ(session->client()->token, bob.token);
        EXPECT_TRUE(session->signedIn());
    }
}

TEST_F(SessionTest, LogoutKeepsTheServerAndTheUser) {
    signIn();
    const std::string token = *session->profile()->token;
    const std::optional<QString> key = session->accountKey();
    seenBusy.clear();
    run(session->logout());
    EXPECT_EQ(seenBusy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(server->tokenValid(token));
    const WendrelProfile& profile = *session->profile();
    EXPECT_EQ(profile.origin, server->origin());
    EXPECT_EQ(profile.slug, "oskel-test");
    EXPECT_TRUE(profile.userId.has_value());
    EXPECT_EQ(profile.token, std::nullopt);
    EXPECT_EQ(profile.email, std::nullopt);
    EXPECT_EQ(profile.name, std::nullopt);
    EXPECT_FALSE(profile.remoteSelected);
    EXPECT_EQ(store->saved, profile);
    EXPECT_EQ(session->accountKey(), std::nullopt);
    ASSERT_TRUE(run(session->login("ada@example.com", "pw-1")));
    EXPECT_EQ(session->accountKey(), key);
}

TEST_F(SessionTest, LogoutSignsOutEvenWhenTheServerFailsButRaisesAFailedSave) {
    signIn();
    server->inject(WendrelTestServer::Fault::serverErrorJson, "auth/logout");
    session->setRemoteError("Boards could not sync.");
    run(session->logout());
    EXPECT_FALSE(session->signedIn());
    EXPECT_EQ(session->remoteError(), std::nullopt);

    ASSERT_TRUE(run(session->login("ada@example.com", "pw-1")));
    store->failSaves = true;
    EXPECT_THROW(run(session->logout()), std::runtime_error);
    EXPECT_FALSE(session->busy());
    EXPECT_FALSE(session->signedIn());
}

TEST_F(SessionTest, AccountCallsThatGetNoAnswerEndWithAMessage) {
    // The server takes each request and holds its answer far past the limit.
    const struct {
        const char* path;
        std::function<bool(WendrelSession&)> call;
    } cases[] = {
        {"auth/oauth", [this](WendrelSession& s) { return run(s.connect(server->origin().toString(), "oskel-test")); }},
        {"auth/login", [](WendrelSession& s) { return run(s.login("ada@example.com", "pw-1")); }},
        {"auth/register", [](WendrelSession& s) { return run(s.registerAccount("", "new@example.com", "pw")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        session = makeSession(kResumeLimit, std::chrono::milliseconds(300));
        if (std::string(c.path) != "auth/oauth") connectToServer();
        server->inject(WendrelTestServer::Fault::slow, c.path, 1, std::chrono::seconds(60));
        const int held = wendrelExchangesInFlight();
        EXPECT_FALSE(c.call(*session));
        EXPECT_EQ(session->error(), kAccountCallTimedOut);
        EXPECT_FALSE(session->busy());
        EXPECT_EQ(wendrelExchangesInFlight(), held + 1) << "the run waited for the answer";
    }
    // Signing out does not wait for the server either.
    session = makeSession(kResumeLimit, std::chrono::milliseconds(300));
    signIn();
    server->inject(WendrelTestServer::Fault::slow, "auth/logout", 1, std::chrono::seconds(60));
    const int held = wendrelExchangesInFlight();
    run(session->logout());
    EXPECT_FALSE(session->signedIn());
    EXPECT_FALSE(session->busy());
    EXPECT_EQ(wendrelExchangesInFlight(), held + 1) << "the sign-out waited for the answer";
}

TEST_F(SessionTest, ForgetServerReturnsToThisDevice) {
    signIn();
    const std::string token = *session->profile()->token;
    session->setRemoteError("x");
    run(session->forgetServer());
    EXPECT_FALSE(server->tokenValid(token));
    EXPECT_FALSE(session->profile().has_value());
    EXPECT_EQ(session->client(), nullptr);
    EXPECT_TRUE(session->providers().empty());
    EXPECT_FALSE(session->providersLoaded());
    EXPECT_EQ(session->remoteError(), std::nullopt);
    EXPECT_EQ(store->saved, std::nullopt);
    EXPECT_EQ(store->clears, 1);
    EXPECT_EQ(session->accountLabel(), "This device");
    // Also without any server.
    run(session->forgetServer());
    EXPECT_EQ(store->clears, 2);
}

TEST_F(SessionTest, ProviderSignInCompletesFromTheAnswer) {
    connectToServer();
    const std::string token = server->issueToken("ada@example.com");
    oauth.answer = OAuthAnswer{{"token", token}, {"name", "Ada from Zeta"}, {"picture", "https://p.example/a.png"}};
    ASSERT_TRUE(run(session->loginWith(session->providers()[0]))) << session->error().value_or("");
    ASSERT_EQ(oauth.launched.size(), 1u);
    EXPECT_EQ(oauth.launched[0].first, QUrl("https://zeta.example/start"));
    EXPECT_EQ(oauth.launched[0].second, "Zeta");
    const WendrelProfile& profile = *session->profile();
    EXPECT_EQ(profile.token, token);
    EXPECT_EQ(session->client()->token, token);
    EXPECT_EQ(profile.userId, server->accountByEmail("ada@example.com")->id);
    EXPECT_EQ(profile.email, "ada@example.com");
    EXPECT_EQ(profile.name, "Ada from Zeta");
    EXPECT_EQ(profile.picture, QUrl("https://p.example/a.png"));
    EXPECT_TRUE(profile.remoteSelected);
    EXPECT_EQ(store->saved, profile);
}

TEST_F(SessionTest, ProviderSignInWithoutAccountKeepsWhatTheProfileHad) {
    signIn();
    // The server does not know this token: `me` fails and the answer alone decides.
    oauth.answer = OAuthAnswer{{"token", "tok-unknown"}, {"picture", "ftp://p.example/a.png"}};
    ASSERT_TRUE(run(session->loginWith(session->providers()[1])));
    EXPECT_EQ(session->profile()->token, "tok-unknown");
    EXPECT_EQ(session->profile()->userId, std::nullopt);
    EXPECT_EQ(session->profile()->email, "ada@example.com");
    EXPECT_EQ(session->profile()->name, "Ada");
    EXPECT_EQ(session->profile()->picture, std::nullopt);
}

TEST_F(SessionTest, ProviderSignInFailures) {
    connectToServer();
    const WendrelProfile before = *session->profile();
    struct Case {
        std::optional<OAuthAnswer> answer;
        std::optional<std::string> failure;
        std::optional<std::string> error;  // none: succeeds and changes nothing
    };
    const Case cases[] = {
        {OAuthAnswer{{"error", "The provider refused."}, {"token", "t"}}, std::nullopt, "The provider refused."},
        {OAuthAnswer{{"error", ""}}, std::nullopt, "The provider did not return a session token."},
        {OAuthAnswer{{"token", ""}}, std::nullopt, "The provider did not return a session token."},
        {std::nullopt, std::string("Zeta sign-in timed out. Please try again."),
         "Zeta sign-in timed out. Please try again."},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        oauth.answer = c.answer;
        oauth.failure = c.failure;
        EXPECT_EQ(run(session->loginWith(session->providers()[0])), !c.error.has_value());
        EXPECT_EQ(session->error(), c.error);
        EXPECT_EQ(session->profile(), before);
    }
    auto fresh = makeSession();
    oauth.answer = OAuthAnswer{{"token", "t"}};
    oauth.failure.reset();
    EXPECT_FALSE(run(fresh->loginWith(session->providers()[0])));
    EXPECT_EQ(fresh->error(), "The provider did not return a session token.");
}

TEST_F(SessionTest, SaysSoWhenTheSignInCannotBeKept) {
    store->keepsTokens = false;
    connectToServer();
    EXPECT_TRUE(session->tokenKept());
    ASSERT_TRUE(run(session->login("ada@example.com", "pw-1")));
    EXPECT_TRUE(session->signedIn());
    EXPECT_FALSE(session->tokenKept());
    run(session->logout());
    EXPECT_TRUE(session->tokenKept());
}

TEST_F(SessionTest, AFailedSaveFailsTheRun) {
    connectToServer();
    store->failSaves = true;
    EXPECT_FALSE(run(session->login("ada@example.com", "pw-1")));
    EXPECT_EQ(session->error(), "The disk is full.");
}

TEST_F(SessionTest, RemoteErrorNotifiesOnlyWhenItChanges) {
    session->setRemoteError("Sync failed.");
    session->setRemoteError("Sync failed.");
    EXPECT_EQ(seenBusy.size(), 1u);
    session->setRemoteError(std::nullopt);
    EXPECT_EQ(seenBusy.size(), 2u);
    EXPECT_EQ(session->remoteError(), std::nullopt);
}

}  // namespace
}  // namespace oskel
