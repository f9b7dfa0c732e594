#include <string>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "support/describe.hpp"
#include "support/wendrel_fixture.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;
using velto::testing::describe;
using Fault = WendrelTestServer::Fault;

using WendrelTransportSafety = WendrelFixture;

TEST_F(WendrelTransportSafety, FollowsARedirectWithinTheOriginWithTheToken) {
    // The redirect closes its connection: on a kept connection the HTTP client (Qt 6.4) at times
    // sends the first request again after following it.
    const QByteArray target = server->url("/api/db/oskel-test/auth/me2").toEncoded();
    server->answerNext("auth/me", {302, "", "", {{"Location", target}, {"Connection", "close"}}});
    answer("auth/me2", R"({"id":"u9"})");
    EXPECT_EQ(describe(*run(client->me())), R"({id="u9"})");
    ASSERT_EQ(server->requests().size(), 2u);
    EXPECT_EQ(server->requests()[1].path, "auth/me2");
    EXPECT_EQ(server->requests()[1].header("authorization"), QByteArray("Bearer ") + kToken);
}

TEST_F(WendrelTransportSafety, NeverFollowsARedirectToAnotherOrigin) {
    WendrelTestServer elsewhere;
    server->answerNext("auth/me", {302, "", "", {{"Location", elsewhere.url("/collect").toEncoded()}}});
    const Raised failure = raised(client->me());
    EXPECT_EQ(failure.message, "Wendrel returned 302.");
    EXPECT_EQ(failure.code, "http-failure");
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(WendrelTransportSafety, RefusesARepliesOverTheCapWhole) {
    // A JSON text of exactly the cap is read; one byte more is refused.
    QByteArray body(kMaxWendrelReplyBytes, 'a');
    body[0] = '"';
    body[body.size() - 1] = '"';
    answer("functions/big", body);
    const velto::VValuePtr value = run(client->call("big", nullptr));
    EXPECT_EQ(value->as<velto::VText>()->value().size(), static_cast<std::size_t>(kMaxWendrelReplyBytes - 2));

    body.insert(1, 'a');
    answer("functions/big", body);
    const Raised failure = raised(client->call("big", nullptr));
    EXPECT_EQ(failure.kind, "wendrel");
    EXPECT_EQ(failure.message, "Wendrel sent a reply larger than 16 MiB.");
    EXPECT_EQ(failure.statusCode, 200);
    EXPECT_EQ(failure.code, "reply-too-large");
}

TEST_F(WendrelTransportSafety, NetworkFailuresArriveAsThemselves) {
    server->addAccount("a@example.com", "pw");
    client->token = server->issueToken("a@example.com");
    // The HTTP client sends a request once more when its connection closes before any answer.
    server->inject(Fault::lostReplyAfterCreate, {}, 2);
    Raised failure = raised(client->call("board_save", map({{"title", text("T")}, {"doc", text("")}})));
    EXPECT_EQ(failure.kind, "network");
    EXPECT_GE(server->boardCount(), 1u) << "made; only the reply was lost";
    EXPECT_TRUE(client->token.has_value());

    const quint16 closedPort = [] {
        WendrelTestServer gone;
        return gone.port();
    }();
    WendrelClient nowhere(WendrelAddress(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), "x"), transport,
                          std::string(kToken));
    failure = raised(nowhere.me());
    EXPECT_EQ(failure.kind, "network");
    EXPECT_EQ(failure.message.find(kToken), std::string::npos);
}

TEST_F(WendrelTransportSafety, ConcurrentRequestsCarryTheTokenTheyStartedWith) {
    server->inject(Fault::slow, "functions/slow", 1, std::chrono::milliseconds(50));
    answer("auth/me", "{}");
    answer("functions/slow", R"({"ok":true})");
    auto slow = client->call("slow", nullptr);
    client->token = "second";
    run(client->me());
    run(std::move(slow));
    ASSERT_EQ(server->requests().size(), 2u);
    for (const auto& request : server->requests()) {
        // The two may arrive in either order.
        EXPECT_EQ(request.header("authorization"),
                  request.path == "auth/me" ? QByteArray("Bearer second") : QByteArray("Bearer ") + kToken);
    }
}

TEST_F(WendrelTransportSafety, QuittingEndsRequestsStillInFlight) {
    // The server holds the answer far longer than quitting waits.
    server->inject(Fault::slow, "auth/me", 1, std::chrono::milliseconds(8000));
    answer("auth/me", "{}");
    auto waiting = client->me();
    QElapsedTimer sent;
    sent.start();
    while (server->requests().empty() && sent.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(wendrelExchangesInFlight(), 1);

    endWendrelExchanges(std::chrono::seconds(2));
    // Quitting waits 2 s and the answer comes after 8: only the abort can have ended it.
    EXPECT_EQ(wendrelExchangesInFlight(), 0);
    EXPECT_EQ(raised(std::move(waiting)).kind, "network");
}

}  // namespace
}  // namespace oskel
