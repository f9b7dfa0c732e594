// The test server answers as a Wendrel server does; later tests of the session, the server store
// and the sync engine rely on these answers.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/describe.hpp"
#include "support/wendrel_fixture.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;
using velto::testing::describe;
using Fault = WendrelTestServer::Fault;

// A value that is not text comes back described in angle brackets, so a failed comparison shows
// what was there instead.
std::string textAt(const velto::VValuePtr& value, std::string_view key) {
    const velto::VValue* entry = value->as<velto::VMap>()->find(key);
    return entry && entry->as<velto::VText>() ? entry->as<velto::VText>()->value() : "<" + describe(*entry) + ">";
}

class WendrelServerTest : public WendrelFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because the lines after it use the inherited server, client
        // and transport.
        WendrelFixture::SetUp();
        server->addAccount("owner@example.com", "pw", "Owner");
        server->addAccount("friend@example.com", "pw", "Friend");
        client->token = server->issueToken("owner@example.com");
        // Both clients share the address and the transport, so the server can tell the two
        // accounts apart only by their tokens.
        friendClient = std::make_unique<WendrelClient>(server->address(), transport, server->issueToken("friend@example.com"));
    }

    // For calls that should succeed. Cases that expect a refusal hand the pending call to raised()
    // instead.
    velto::VValuePtr call(WendrelClient& who, const char* name, std::shared_ptr<const velto::VMap> body) {
        return run(who.call(name, std::move(body)));
    }
    // Sends no id, which makes board_save create a board, and gives back the id the server chose.
    std::string create(const std::string& title) {
        return textAt(call(*client, "board_save", map({{"title", text(title)}, {"doc", text("AAAA")}})), "id");
    }

    std::unique_ptr<WendrelClient> friendClient;
};

TEST_F(WendrelServerTest, HomeIsCreatedOnce) {
    const velto::VValuePtr first = call(*client, "board_home", map({{"title", text("Home")}, {"doc", text("")}}));
    // The same request again must find the existing home: created turns false and the id stays the
    // same.
    const velto::VValuePtr again = call(*client, "board_home", map({{"title", text("Home")}, {"doc", text("")}}));
    EXPECT_EQ(describe(*first->as<velto::VMap>()->find("created")), "true");
    EXPECT_EQ(describe(*again->as<velto::VMap>()->find("created")), "false");
    EXPECT_EQ(textAt(first, "id"), textAt(again, "id"));
    EXPECT_EQ(server->homeOf("owner@example.com"), textAt(first, "id"));
}

TEST_F(WendrelServerTest, SavesCheckTheRevisionAndGiveANewOne) {
    const velto::VValuePtr made = call(*client, "board_save", map({{"title", text("A")}, {"doc", text("AAAA")}}));
    const std::string id = textAt(made, "id");
    const std::string first = textAt(made, "revision");
    // With an id the call changes a board, and baseRevision names the revision that the change was
    // made from.
    const velto::VValuePtr saved = call(*client, "board_save",
        map({{"id", text(id)}, {"title", text("B")}, {"doc", text("AAAB")}, {"baseRevision", text(first)}}));
    EXPECT_NE(textAt(saved, "revision"), first);
    // The save above replaced the first revision, so a change based on it would overwrite B and is
    // refused.
    const Raised stale = raised(client->call("board_save",
        map({{"id", text(id)}, {"title", text("C")}, {"doc", text("AAAC")}, {"baseRevision", text(first)}})));
    EXPECT_EQ(stale.code, "stale");
    // Read back to show that the refused save left no trace: title, text and revision are those of
    // the accepted one.
    const velto::VValuePtr loaded = call(*client, "board_get", map({{"id", text(id)}}));
    EXPECT_EQ(textAt(loaded, "title"), "B");
    EXPECT_EQ(textAt(loaded, "doc"), "AAAB");
    EXPECT_EQ(textAt(loaded, "revision"), textAt(saved, "revision"));

    // Built on the latest revision, so it is accepted; the parent is then checked in the server's
    // own record.
    call(*client, "board_save", map({{"id", text(id)}, {"title", text("B")}, {"doc", text("AAAB")},
                                     {"baseRevision", text(textAt(saved, "revision"))}, {"parentId", text("b-parent")}}));
    EXPECT_EQ(server->board(id)->parentId, "b-parent");
}

TEST_F(WendrelServerTest, RolesDecideWhoMayChangeABoard) {
    const std::string id = create("Shared");
    // To someone it is not shared with, the board looks as if it did not exist. Once it is shared,
    // the refusals below become "forbidden".
    EXPECT_EQ(raised(friendClient->call("board_get", map({{"id", text(id)}}))).code, "not-found");
    const velto::VValuePtr shared = call(*client, "board_share", map({{"id", text(id)}, {"members",
        seq({map({{"email", text("friend@example.com")}, {"name", text("Friend")},
                  {"role", std::make_shared<velto::VSymbol>("view")}})})}}));
    EXPECT_EQ(describe(*shared), R"({members=[{email="friend@example.com",name="Friend",role="view"}]})");
    const velto::VValuePtr seen = call(*friendClient, "board_get", map({{"id", text(id)}}));
    // The revision sent is the current one, so the refusal comes from the role and not from a
    // stale base.
    const Raised refused = raised(friendClient->call("board_save", map({{"id", text(id)}, {"title", text("X")},
        {"doc", text("")}, {"baseRevision", text(textAt(seen, "revision"))}})));
    EXPECT_EQ(refused.code, "forbidden");
    const velto::VValuePtr listed = call(*friendClient, "board_list", map({{"limit", integer(200)}}));
    // The list gives the role of the account that asks, here the friend's and not the owner's.
    EXPECT_EQ(textAt(listed->as<velto::VMap>()->find("boards")->as<velto::VSeq>()->items().at(0), "role"), "view");
    EXPECT_EQ(raised(friendClient->call("board_delete", map({{"id", text(id)}}))).code, "forbidden");
}

TEST_F(WendrelServerTest, DeletesAndKnowsWhatIsAlreadyGone) {
    const std::string id = create("Gone");
    EXPECT_EQ(describe(*call(*client, "board_delete", map({{"id", text(id)}}))), "{deleted=true}");
    // Deleting again is an ordinary answer and not a failure, so a client may repeat a delete
    // whose reply it lost.
    EXPECT_EQ(describe(*call(*client, "board_delete", map({{"id", text(id)}}))), "{alreadyGone=true}");
}

TEST_F(WendrelServerTest, PagesThroughBoardsWithOpaqueCursors) {
    // The smaller page size wins over the limit of 200 in the requests: five boards come as pages
    // of 2, 2 and 1.
    server->setPageSize(2);
    std::vector<std::string> made;
    for (int i = 0; i < 5; ++i) made.push_back(create("B" + std::to_string(i)));
    std::vector<std::string> listed;
    std::set<std::string> cursors;
    std::shared_ptr<const velto::VMap> request = map({{"limit", integer(200)}});
    // The bound only stops the test from running forever if the cursors never end; three pages are
    // expected.
    for (int page = 0; page < 10; ++page) {
        const velto::VValuePtr reply = call(*client, "board_list", request);
        for (const velto::VValuePtr& item : reply->as<velto::VMap>()->find("boards")->as<velto::VSeq>()->items()) {
            listed.push_back(textAt(item, "id"));
        }
        const velto::VValue* next = reply->as<velto::VMap>()->find("next");
        // A null next marks the last page.
        if (next->as<velto::VNull>()) break;
        const std::string cursor = next->as<velto::VText>()->value();
        // insert reports false for a cursor seen before, which would mean going round in circles.
        EXPECT_TRUE(cursors.insert(cursor).second);
        request = map({{"limit", integer(200)}, {"cursor", text(cursor)}});
    }
    // Equal lists mean that no board is missing or repeated and that they come in the order they
    // were made.
    EXPECT_EQ(listed, made);
    // Three pages need two cursors, as the first request has none and the last reply gives none.
    EXPECT_EQ(cursors.size(), 2u);
    EXPECT_EQ(raised(client->call("board_list", map({{"limit", integer(200)}, {"cursor", text("forged")}}))).code,
              "invalid-cursor");
}

TEST_F(WendrelServerTest, FaultsAreAnsweredAsAsked) {
    const std::string id = create("Faulty");
    // Faults are set right before the call they are meant for. One limited to a path leaves
    // requests to other paths alone.
    server->inject(Fault::unauthorized, "functions/board_get");
    EXPECT_EQ(raised(client->call("board_get", map({{"id", text(id)}}))).code, "signed-out");
    // The calls that follow have to reach the server signed in, so a new token is issued first.
    client->token = server->issueToken("owner@example.com");

    // An error with a JSON body passes its own message on; one with plain text leaves the client
    // to build a message from the status.
    server->inject(Fault::serverErrorJson);
    EXPECT_EQ(raised(client->call("board_get", map({{"id", text(id)}}))).message, "The server failed.");
    server->inject(Fault::serverErrorText);
    EXPECT_EQ(raised(client->call("board_get", map({{"id", text(id)}}))).message, "Wendrel returned 500.");

    // This value has both characters that differ in the URL-safe alphabet, and padding as well.
    // The faulty answer turns + into -, / into _ and drops the =.
    server->board(id)->doc = "+/8=";
    server->inject(Fault::badBase64Document);
    EXPECT_EQ(textAt(call(*client, "board_get", map({{"id", text(id)}})), "doc"), "-_8");
    // The second read is normal again: the fault applied once and changed only the reply, not the
    // stored document.
    EXPECT_EQ(textAt(call(*client, "board_get", map({{"id", text(id)}})), "doc"), "+/8=");

    // With one board to a page, the second board ensures that the first reply has a cursor to go
    // on with.
    server->setPageSize(1);
    create("Second");
    const velto::VValuePtr first = call(*client, "board_list", map({{"limit", integer(200)}}));
    const std::string cursor = textAt(first, "next");
    // The reply hands back the very cursor it was asked with, which would trap a client that
    // follows cursors blindly.
    server->inject(Fault::repeatedCursor);
    const velto::VValuePtr second = call(*client, "board_list", map({{"limit", integer(200)}, {"cursor", text(cursor)}}));
    EXPECT_EQ(textAt(second, "next"), cursor);

    // A slow answer is late but otherwise complete, so the call still succeeds after 20 ms.
    server->inject(Fault::slow, "functions/board_get", 1, std::chrono::milliseconds(20));
    EXPECT_EQ(textAt(call(*client, "board_get", map({{"id", text(id)}})), "id"), id);
}

TEST_F(WendrelServerTest, AssetTicketsCarryTheBytes) {
    const std::string board = create("Media");
    // This only registers the asset and returns an id and an upload path. Until the bytes are sent
    // there, asset_get treats the asset as missing.
    const velto::VValuePtr put = call(*client, "asset_put",
        map({{"board", text(board)}, {"mime", text("image/png")}, {"name", text("p.png")}}));
    const std::string id = textAt(put, "id");
    EXPECT_EQ(raised(client->call("asset_get", map({{"id", text(id)}}))).code, "not-found") << "not uploaded yet";
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(textAt(put, "upload").rfind("/tickets/", 0), 0u);
    // An id that was never given out gets the same code as an asset still waiting for its bytes.
    EXPECT_EQ(raised(client->call("asset_get", map({{"id", text("a-none")}}))).code, "not-found");
}

}  // namespace
}  // namespace oskel
