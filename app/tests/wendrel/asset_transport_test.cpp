/*
 * Checks how asset bytes travel to and from a Wendrel server by way of tickets. A put calls
 * asset_put for an id and an upload URL and then sends the bytes there; a load calls asset_get for
 * mime, name and URL and then fetches the bytes. Ticket URLs are first resolved on their own,
 * without a server, and the rest runs the whole path against a test server. Where a test needs an
 * odd reply it sets one for the named function beforehand, so the reply must be in place before
 * the call it is meant for and no other call to that function may come between.
 */
#include <string>

#include <gtest/gtest.h>

#include "wendrel/asset_transport_io.hpp"
#include "support/wendrel_fixture.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

struct TicketCase {
    const char* name;
    std::string ticket;
    std::string expected;  // the URL ("ORIGIN/" stands for the server origin), or the failure's message
    bool fails = false;
};

// GoogleTest finds this by argument lookup and prints the case's name in its output; without it
// the struct would be shown as raw bytes.
void PrintTo(const TicketCase& c, std::ostream* out) { *out << c.name; }

class TicketTest : public ::testing::TestWithParam<TicketCase> {};

TEST_P(TicketTest, ResolvesAgainstTheOriginAndKeepsToHttp) {
    const TicketCase& c = GetParam();
    const WendrelAddress address(QUrl("https://wendrel.example:8443/"), "app");
    if (c.fails) {
        try {
            const QUrl url = _ticketUri(address, c.ticket);
            // Reached only if the ticket was accepted; the failure then shows the URL it resolved
            // to.
            FAIL() << url.toString().toStdString();
        } catch (const WendrelException& error) {
            EXPECT_EQ(error.message(), c.expected);
            EXPECT_EQ(error.code(), "invalid-asset-ticket");
            // No status, because the ticket is refused before any transfer could return one.
            EXPECT_EQ(error.statusCode(), std::nullopt);
        }
        return;
    }
    std::string expected = c.expected;
    // rfind with position 0 tests for the prefix only. Its seven characters are cut off, so
    // "ORIGIN/files/a1" leaves "files/a1" to follow the origin.
    if (expected.rfind("ORIGIN/", 0) == 0) expected = "https://wendrel.example:8443/" + expected.substr(7);
    EXPECT_EQ(_ticketUri(address, c.ticket).toString().toStdString(), expected);
}

// The %2B must come through still encoded, since decoding it would alter a signed query. Failures
// come in two kinds with one code: a URL that parses but has another scheme, and text that does
// not parse as a URL at all.
const TicketCase kTicketCases[] = {
    {"absolute_path_from_the_origin", "/files/a1?sig=x", "ORIGIN/files/a1?sig=x"},
    {"relative_path_from_the_origin_not_the_api_root", "files/a1", "ORIGIN/files/a1"},
    {"https_elsewhere", "https://cdn.example/a1?sig=%2B", "https://cdn.example/a1?sig=%2B"},
    {"http_elsewhere", "http://cdn.example/a1", "http://cdn.example/a1"},
    {"network_path_takes_the_origin_scheme", "//cdn.example/a1", "https://cdn.example/a1"},
    {"upper_case_scheme", "HTTPS://cdn.example/a1", "https://cdn.example/a1"},
    {"ftp", "ftp://cdn.example/a1", "Wendrel returned a non-HTTP asset ticket URL.", true},
    {"file", "file:///etc/passwd", "Wendrel returned a non-HTTP asset ticket URL.", true},
    {"javascript", "javascript:alert(1)", "Wendrel returned a non-HTTP asset ticket URL.", true},
    {"not_a_url", "http://[::1", "Wendrel returned an invalid asset ticket URL.", true},
    {"space_in_host", "http://a b/", "Wendrel returned an invalid asset ticket URL.", true},
};

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AssetTransfer, TicketTest, ::testing::ValuesIn(kTicketCases),
                         [](const auto& info) { return std::string(info.param.name); });

class AssetTransferTest : public WendrelFixture {
protected:
    // The base class goes first because server and client are used right after it. The account
    // must exist before a token is issued for it, and the board is saved with that token; its id
    // comes from the reply, as each upload has to name a board.
    void SetUp() override {
        WendrelFixture::SetUp();
        server->addAccount("owner@example.com", "pw");
        client->token = server->issueToken("owner@example.com");
        const velto::VValuePtr made = run(client->call("board_save", map({{"title", text("M")}, {"doc", text("")}})));
        boardId = made->as<velto::VMap>()->find("id")->as<velto::VText>()->value();
    }

    // Uploads through the real path, waits for it to finish and gives back the new asset's id.
    std::string put(QByteArray bytes, std::string mime = "image/png", std::string name = "p.png") {
        return run(putWendrelAsset(*client, assets, std::move(bytes), boardId, std::move(mime), std::move(name)));
    }
    /// The next asset_get answers this reply.
    void assetGetAnswers(QByteArray reply) { answer("functions/asset_get", std::move(reply)); }

    DefaultWendrelAssetTransport assets;
    std::string boardId;
};

TEST_F(AssetTransferTest, RoundTripsThroughTicketsWithoutTheToken) {
    // The server may hand out a ticket as a path on its own origin or as a full URL; both must
    // work alike.
    for (const auto form : {WendrelTestServer::TicketForm::originPath, WendrelTestServer::TicketForm::absolute}) {
        server->setTicketForm(form);
        // Emptied in each round, so that the indices below start at 0 for the second form too.
        server->clearRequests();
        // The length is given because the bytes include a zero, where a plain C string would end.
        // With the 0xff after it, this also shows that the content is not treated as text.
        const QByteArray bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
        const std::string id = put(bytes, "image/png", "p.png");
        EXPECT_EQ(server->asset(id)->bytes, bytes);
        const WendrelAsset asset = run(loadWendrelAsset(*client, assets, id));
        EXPECT_EQ(asset.bytes, bytes);
        EXPECT_EQ(asset.mime, "image/png");
        EXPECT_EQ(asset.name, "p.png");

        const auto& requests = server->requests();
        // In order: asset_put, the upload, asset_get, the download. The indices below depend on
        // there being exactly four, hence the ASSERT.
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].path, "functions/asset_put");
        EXPECT_EQ(requests[0].body, QByteArray(R"({"board":")") + boardId.c_str() + R"(","mime":"image/png","name":"p.png"})");
        EXPECT_EQ(requests[1].method, "PUT");
        EXPECT_TRUE(requests[1].path.startsWith("/tickets/upload/"));
        EXPECT_EQ(requests[1].header("content-type"), QByteArray("image/png"));
        EXPECT_EQ(requests[2].body, QByteArray(R"({"id":")") + id.c_str() + R"("})");
        EXPECT_EQ(requests[3].method, "GET");
        EXPECT_TRUE(requests[3].path.startsWith("/tickets/download/"));
        // The two transfers must carry no authorization header at all: a ticket may point at
        // another host, which has no business seeing the token.
        for (const auto* transfer : {&requests[1], &requests[3]}) {
            EXPECT_EQ(transfer->header("authorization"), std::nullopt);
            EXPECT_EQ(transfer->header("accept"), std::nullopt);
        }
    }
}

TEST_F(AssetTransferTest, AnyTwoHundredStatusIsAnUpload) {
    for (const int status : {201, 204}) {
        server->setUploadStatus(status);
        const std::string id = put("abc");
        EXPECT_TRUE(server->asset(id)->uploaded);
    }
}

TEST_F(AssetTransferTest, AFailedTransferIsRaisedWithItsStatus) {
    // The function call itself succeeds and its path resolves to the test server, which knows no
    // such ticket. The 404 therefore belongs to the transfer.
    answer("functions/asset_put", R"({"id":"a-x","upload":"/tickets/no-such-ticket"})");
    Raised failure = raised(putWendrelAsset(*client, assets, "abc", boardId, "text/plain", "a.txt"));
    EXPECT_EQ(failure.message, "The asset transfer returned 404.");
    EXPECT_EQ(failure.statusCode, 404);
    EXPECT_EQ(failure.code, "asset-transfer-failed");

    // A ticket that answers 404 is a failure, not a missing asset.
    assetGetAnswers(R"({"mime":"image/png","name":"p.png","url":"/tickets/no-such-ticket"})");
    failure = raised(loadWendrelBlob(*client, assets, "a-x"));
    EXPECT_EQ(failure.message, "The asset transfer returned 404.");
    EXPECT_EQ(failure.code, "asset-transfer-failed");
}

// An empty result is kept for the function's own not-found. Any other error code is raised, even
// for an id that exists, so that a refusal is not mistaken for an absent asset.
TEST_F(AssetTransferTest, OnlyTheServersNotFoundIsAMissingBlob) {
    EXPECT_EQ(run(loadWendrelBlob(*client, assets, "a-unknown")), std::nullopt);
    const std::string id = put("bytes");
    EXPECT_EQ(run(loadWendrelBlob(*client, assets, id)), QByteArray("bytes"));
    assetGetAnswers(R"({"error":{"code":"forbidden","message":"No."}})");
    EXPECT_EQ(raised(loadWendrelBlob(*client, assets, id)).code, "forbidden");
}

TEST_F(AssetTransferTest, ATicketThatIsNotHttpIsRefusedBeforeAnyTransfer) {
    server->clearRequests();
    answer("functions/asset_put", R"({"id":"a-x","upload":"ftp://files.example/a"})");
    EXPECT_EQ(raised(putWendrelAsset(*client, assets, "abc", boardId, "text/plain", "a")).code, "invalid-asset-ticket");
    assetGetAnswers(R"({"mime":"text/plain","name":null,"url":"ftp://files.example/a"})");
    EXPECT_EQ(raised(loadWendrelAsset(*client, assets, "a-x")).code, "invalid-asset-ticket");
    // One request for each function call and none to a ticket. The null name in the second reply
    // is allowed, so it is the ticket that fails.
    ASSERT_EQ(server->requests().size(), 2u);
    for (const auto& request : server->requests()) EXPECT_TRUE(request.path.startsWith("functions/"));
}

struct ShapeCase {
    const char* name;
    QByteArray reply;
    std::string message;  // empty: loads, with the name in `name`
    // The name expected from a reply that loads; failing cases leave it empty and it is not looked
    // at.
    std::string name_ = {};
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

// Takes the parameter through WithParamInterface because AssetTransferTest is already a test
// class; TestWithParam would bring in a second Test base.
class AssetReplyShapeTest : public AssetTransferTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(AssetReplyShapeTest, ReadsTheAssetGetReply) {
    const ShapeCase& c = GetParam();
    // A real asset is uploaded first, so that the replies that should load have something to
    // download.
    const std::string id = put("abc", "text/plain", "kept.txt");
    QByteArray reply = c.reply;
    // Asks the server for a genuine download URL and puts it in place of TICKET. This has to
    // happen before the prepared reply is set, or this call would receive that reply itself.
    reply.replace("TICKET", run(client->call("asset_get", map({{"id", text(id)}})))
                                ->as<velto::VMap>()->find("url")->as<velto::VText>()->value().c_str());
    assetGetAnswers(reply);
    if (c.message.empty()) {
        EXPECT_EQ(run(loadWendrelAsset(*client, assets, id)).name, c.name_);
        return;
    }
    const Raised failure = raised(loadWendrelAsset(*client, assets, id));
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.code, "invalid-velto-shape");
    // The reply arrived and only its shape is wrong, so there is no status to report.
    EXPECT_EQ(failure.statusCode, std::nullopt);
}

// A null name is read as empty, while a missing one is an error; mime must be text and may not be
// null.
const ShapeCase kShapeCases[] = {
    {"name_text", R"({"mime":"text/plain","name":"n.txt","url":"TICKET"})", "", "n.txt"},
    {"name_null_is_empty", R"({"mime":"text/plain","name":null,"url":"TICKET"})", "", ""},
    {"name_missing", R"({"mime":"text/plain","url":"TICKET"})", "Wendrel omitted name."},
    {"name_number", R"({"mime":"text/plain","name":3,"url":"TICKET"})", "Wendrel returned an invalid name."},
    {"mime_missing", R"({"name":"n","url":"TICKET"})", "Wendrel omitted mime."},
    {"mime_null", R"({"mime":null,"name":"n","url":"TICKET"})", "Wendrel returned a non-text mime."},
    {"url_not_text", R"({"mime":"text/plain","name":"n","url":["TICKET"]})", "Wendrel returned a non-text url."},
    {"reply_not_a_map", R"(["TICKET"])", "Wendrel returned an invalid asset_get response."},
};

INSTANTIATE_TEST_SUITE_P(AssetTransfer, AssetReplyShapeTest, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AssetTransferTest, PutRepliesAreRead) {
    // The upload path is never used here: the missing id is reported first. In the second reply
    // the id is fine and the number in upload is what fails.
    answer("functions/asset_put", R"({"upload":"/t"})");
    EXPECT_EQ(raised(putWendrelAsset(*client, assets, "abc", boardId, "text/plain", "a")).message, "Wendrel omitted id.");
    answer("functions/asset_put", R"({"id":"a-1","upload":7})");
    EXPECT_EQ(raised(putWendrelAsset(*client, assets, "abc", boardId, "text/plain", "a")).message,
              "Wendrel returned a non-text upload.");
}

TEST_F(AssetTransferTest, DownloadsOverTheCapAreRefusedWhole) {
    // Exactly the cap must still load; the limit is inclusive.
    const QByteArray atCap(kMaxWendrelAssetBytes, 'x');
    const std::string id = put(atCap, "application/octet-stream", "big");
    EXPECT_EQ(run(loadWendrelBlob(*client, assets, id))->size(), kMaxWendrelAssetBytes);
    // Grows the stored copy on the server directly by one byte, so that only the download meets
    // the limit. The load must then raise and not hand back the first part.
    server->asset(id)->bytes.append('y');
    const Raised failure = raised(loadWendrelBlob(*client, assets, id));
    EXPECT_EQ(failure.message, "The asset is larger than 32 MiB.");
    EXPECT_EQ(failure.code, "reply-too-large");
}

}  // namespace
}  // namespace oskel
