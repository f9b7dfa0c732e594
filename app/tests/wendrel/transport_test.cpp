/*
 * Tests how the client and the asset download behave when the exchange with the server goes wrong:
 * redirects, lost or cut replies, oversized bodies and quitting midway. The fixture's server
 * answers ordinary HTTP and can be told to misbehave, while RawHttpServer sends prepared bytes and
 * then closes or resets the connection. Failures are caught with raised() and told apart by kind:
 * "network" when no whole reply came, "wendrel" when one came but was refused. The compressed
 * bodies are built once at start-up and shared by the cases that cut them short and the case that
 * reads them whole.
 */
#include <string>

#include <QElapsedTimer>
#include <zlib.h>

#include <gtest/gtest.h>

#include "support/describe.hpp"
#include "support/raw_http_server.hpp"
#include "support/wendrel_fixture.hpp"
#include "wendrel/asset_transport_io.hpp"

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
    // The second request is the one made by following the redirect, and it must still carry the
    // token.
    EXPECT_EQ(server->requests()[1].path, "auth/me2");
    EXPECT_EQ(server->requests()[1].header("authorization"), QByteArray("Bearer ") + kToken);
}

TEST_F(WendrelTransportSafety, NeverFollowsARedirectToAnotherOrigin) {
    // A second server listens on its own port, which is enough to make it another origin.
    WendrelTestServer elsewhere;
    server->answerNext("auth/me", {302, "", "", {{"Location", elsewhere.url("/collect").toEncoded()}}});
    const Raised failure = raised(client->me());
    EXPECT_EQ(failure.message, "Wendrel returned 302.");
    EXPECT_EQ(failure.code, "http-failure");
    // No request at all arrived there, so the token cannot have leaked along with one.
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

    // One more letter inside the quotes keeps the JSON valid, so only the size can be the reason
    // for refusing it.
    body.insert(1, 'a');
    answer("functions/big", body);
    const Raised failure = raised(client->call("big", nullptr));
    EXPECT_EQ(failure.kind, "wendrel");
    EXPECT_EQ(failure.message, "Wendrel sent a reply larger than 16 MiB.");
    // The status stays 200 because the HTTP exchange itself succeeded.
    EXPECT_EQ(failure.statusCode, 200);
    EXPECT_EQ(failure.code, "reply-too-large");
}

TEST_F(WendrelTransportSafety, NetworkFailuresArriveAsThemselves) {
    server->addAccount("a@example.com", "pw");
    client->token = server->issueToken("a@example.com");
    // The HTTP client sends a request once more when its connection closes before any answer.
    server->inject(Fault::lostReplyAfterCreate, {}, 2);
    // The fault is set for two requests so that the repeated one gets no reply either. The server
    // may therefore have made one board or two, which is why the count below is a lower bound.
    Raised failure = raised(client->call("board_save", map({{"title", text("T")}, {"doc", text("")}})));
    EXPECT_EQ(failure.kind, "network");
    EXPECT_GE(server->boardCount(), 1u) << "made; only the reply was lost";
    // A lost connection says nothing about the token, so the client must not sign out over it.
    EXPECT_TRUE(client->token.has_value());

    // The server lives only inside the lambda, so its port has been closed again by the time it is
    // used.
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
    // The delay keeps the first call open while the token changes and the second call runs.
    server->inject(Fault::slow, "functions/slow", 1, std::chrono::milliseconds(50));
    answer("auth/me", "{}");
    answer("functions/slow", R"({"ok":true})");
    auto slow = client->call("slow", nullptr);
    // Changed after the first call was made but before it is awaited: that call must still carry
    // the old token.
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
    // Events are processed for up to 5 s until the server has the request, so that what is ended
    // below is an exchange really under way.
    QElapsedTimer sent;
    sent.start();
    while (server->requests().empty() && sent.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(wendrelExchangesInFlight(), 1);

    endWendrelExchanges(std::chrono::seconds(2));
    // Quitting waits 2 s and the answer comes after 8: only the abort can have ended it.
    EXPECT_EQ(wendrelExchangesInFlight(), 0);
    // Ending the exchange must also finish the waiting call, with a failure, instead of leaving it
    // hanging.
    EXPECT_EQ(raised(std::move(waiting)).kind, "network");
}

struct CutReply {
    const char* name;
    QByteArray bytes;  // everything the server sends before it ends the connection
    RawHttpServer::End end = RawHttpServer::End::close;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CutReply. Without it a failure would print the object's raw bytes.
void PrintTo(const CutReply& c, std::ostream* out) { *out << c.name; }

// The header block is left open: each user adds its length and the blank line that ends it.
const QByteArray kHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// The text packed as a gzip member.
QByteArray gzipped(const QByteArray& text) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 asks zlib for a gzip wrapper in place of its own.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case, so a single deflate call with Z_FINISH has room for the
    // whole stream. The spare room is cut off afterwards.
    QByteArray packed(static_cast<int>(deflateBound(&stream, static_cast<uLong>(text.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return packed;
}

// A JSON text of 400,000 bytes that packs to about half of that.
const QByteArray kLongJson = [] {
    // The opening is 7 bytes, the loop fills up to 399,998 and the closing adds 2. The text inside
    // is therefore 400,000 - 9 = 399,991 letters.
    QByteArray text = "{\"ok\":\"";
    std::uint32_t state = 12345;
    while (text.size() < 400'000 - 2) {
        // A fixed seed gives the same letters on each run. The upper bits are used because the low
        // bits of such a generator repeat after a short period.
        state = state * 1103515245u + 12345u;
        text += static_cast<char>('a' + (state >> 16) % 26);
    }
    return text + "\"}";
}();
// These constants are built in the order they are written, each from the ones above it. Moving one
// above what it uses would read an object not yet built.
const QByteArray kPacked = gzipped(kLongJson);
const QByteArray kGzipHead = kHead + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(kPacked.size()) +
                             "\r\n\r\n";

// The JSON in the length cases is 11 bytes against an announced 100. The last case drops 8 bytes
// because a gzip member ends with a 4-byte checksum and a 4-byte length, so its text is complete
// but unconfirmed.
const CutReply kCutReplies[] = {
    {"closed_before_the_status", ""},
    {"closed_after_the_headers", kHead + "Content-Length: 100\r\n\r\n"},
    {"closed_mid_body", kHead + "Content-Length: 100\r\n\r\n{\"ok\":tr"},
    // The part that came is a whole JSON value: only the length tells that it was cut.
    {"length_larger_than_the_body", kHead + "Content-Length: 100\r\n\r\n{\"ok\":true}"},
    {"reset_mid_body", kHead + "Content-Length: 100\r\n\r\n{\"ok\":true}", RawHttpServer::End::reset},
    {"gzip_closed_after_the_headers", kGzipHead},
    {"gzip_closed_mid_body", kGzipHead + kPacked.left(kPacked.size() / 2)},
    {"gzip_reset_mid_body", kGzipHead + kPacked.left(kPacked.size() / 2), RawHttpServer::End::reset},
    // The length announced is what came: only the packed stream tells that its end is missing.
    {"gzip_ended_before_its_trailer",
     kHead + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(kPacked.size() - 8) + "\r\n\r\n" +
         kPacked.left(kPacked.size() - 8)},
};

class CutReplyTest : public WendrelFixture, public ::testing::WithParamInterface<CutReply> {};

TEST_P(CutReplyTest, IsANetworkFailureForCallsAndDownloads) {
    RawHttpServer raw(GetParam().bytes, GetParam().end);
    WendrelClient cut(WendrelAddress(raw.url("/"), "x"), transport, std::string(kToken));
    const Raised call = raised(cut.call("board_get", map({{"id", text("b1")}})));
    EXPECT_EQ(call.kind, "network") << call.message;

    DefaultWendrelAssetTransport assets;
    const Raised download = raised(assets.download(raw.url("/tickets/a1")));
    EXPECT_EQ(download.kind, "network") << download.message;
    // A lower bound, since the HTTP client may repeat a request whose connection closed early.
    EXPECT_GE(raw.requestsSeen(), 2);
}

TEST_F(WendrelTransportSafety, ReadsAWholePackedReply) {
    struct Packing {
        const char* coding;
        QByteArray bytes;
    };
    // qCompress puts a 4-byte length before its zlib stream. HTTP's "deflate" means the zlib
    // stream alone, so those bytes are dropped.
    const Packing packings[] = {{"gzip", kPacked}, {"deflate", qCompress(kLongJson, 9).mid(4)}};
    for (const Packing& p : packings) {
        SCOPED_TRACE(p.coding);
        const QByteArray head = kHead + "Content-Encoding: " + p.coding +
                                "\r\nContent-Length: " + QByteArray::number(p.bytes.size()) + "\r\n\r\n";
        RawHttpServer raw(head + p.bytes, RawHttpServer::End::close);
        WendrelClient whole(WendrelAddress(raw.url("/"), "x"), transport, std::string(kToken));
        const velto::VValuePtr value = run(whole.call("board_get", map({{"id", text("b1")}})));
        const auto* ok = value->as<velto::VMap>()->find("ok");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->as<velto::VText>()->value().size(), 400'000u - 9);
        DefaultWendrelAssetTransport assets;
        EXPECT_EQ(run(assets.download(raw.url("/tickets/a1"))), kLongJson);
    }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(WendrelTransportSafety, CutReplyTest, ::testing::ValuesIn(kCutReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WendrelTransportSafety, RefusesACompressedReplyThatUnpacksPastTheCap) {
    // A small deflate stream (zlib framing, as qCompress writes it after its length prefix) of
    // more zeros than either cap allows.
    const QByteArray zeros(2 * kMaxWendrelReplyBytes + 1024, '\0');
    const QByteArray packed = qCompress(zeros, 9).mid(4);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: deflate\r\n"
                            "Content-Length: " + QByteArray::number(packed.size()) + "\r\n\r\n";
    RawHttpServer raw(head + packed, RawHttpServer::End::close);
    WendrelClient bomb(WendrelAddress(raw.url("/"), "x"), transport, std::string(kToken));
    const Raised call = raised(bomb.call("board_get", map({{"id", text("b1")}})));
    EXPECT_EQ(call.kind, "wendrel");
    EXPECT_EQ(call.message, "Wendrel sent a reply larger than 16 MiB.");
    EXPECT_EQ(call.code, "reply-too-large");

    DefaultWendrelAssetTransport assets;
    const Raised download = raised(assets.download(raw.url("/tickets/a1")));
    EXPECT_EQ(download.message, "The asset is larger than 32 MiB.");
    EXPECT_EQ(download.code, "reply-too-large");
}

}  // namespace
}  // namespace oskel
