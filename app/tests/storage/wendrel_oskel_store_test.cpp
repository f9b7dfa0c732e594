/*
 * Checks a board store by driving it against a test server and comparing what the store returns or
 * raises, which requests arrived, and what document the server then holds. Documents travel as
 * Base64 text of CBOR, so the helpers encode boards on the way in and decode them on the way out.
 * The state that ties the calls together is the revision the store remembers for a board: home,
 * load or a listing must supply it before a save or a move. Failures are provoked by queued
 * replies, by injected faults or by editing the server's board directly.
 */
#include <string>

#include <gtest/gtest.h>

#include <velto/cbor.hpp>

#include "model/velto_bridge.hpp"
#include "sync/wendrel_oskel_store.hpp"
#include "support/builders.hpp"
#include "support/wendrel_fixture.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

OskelCard titled(std::string id, std::string title, std::int64_t m, std::string by) {
    CardData data = *card(std::move(id), CardKind::note, m, std::move(by));
    data.title = std::move(title);
    return OskelCard(std::move(data));
}

OskelBoard named(std::string id, std::string title, OrderedMap<OskelCard> nodes = {}) {
    return board(std::move(id), std::move(nodes)).copyWith({.title = std::move(title)});
}

// Gives each test a signed-in store whose device name is devA and whose clock stands still at
// 1000, so the author and time it writes can be compared with exact values.
class WendrelStoreTest : public WendrelFixture {
protected:
    void SetUp() override {
        WendrelFixture::SetUp();
        server->addAccount("owner@example.com", "pw");
        client->token = server->issueToken("owner@example.com");
        shared = std::make_shared<WendrelClient>(server->address(), transport, client->token);
        store = std::make_shared<WendrelOskelStore>(shared, "devA", nullptr, [] { return std::int64_t{1000}; });
    }

    /// A board on the server, its document holding `board`.
    std::string serverBoard(const OskelBoard& content, std::optional<std::string> parent = std::nullopt) {
        // The board is reached by the id the server returns, not by the id in its content: one
        // built as "x" keeps "x" in its document only. Several boards built as "x" can therefore
        // stand side by side.
        WendrelTestServer::Board& made =
            server->addBoard("owner@example.com", content->title, _encodeBoardDocument(content), std::move(parent));
        return made.id;
    }
    // Call it only for a board the server still holds: the lookup gives null for a deleted one,
    // and the pointer is dereferenced here.
    OskelBoard serverDocument(const std::string& id) { return _decodeBoardDocument(server->board(id)->doc); }
    std::size_t requestsTo(const QString& path) const {
        std::size_t n = 0;
        for (const auto& request : server->requests()) n += request.path == path;
        return n;
    }

    std::shared_ptr<WendrelClient> shared;
    std::shared_ptr<WendrelOskelStore> store;
};

// The expected text is built from the library encoder and Qt's standard alphabet with padding, not
// taken from the store's own helper, so a change in either layer shows up. Encoding the decoded
// board again must give the same text, which would reveal fields lost or reordered on the way.
TEST_F(WendrelStoreTest, TheBoardDocumentTravelsAsStandardBase64OfVeltoCbor) {
    const OskelBoard original = named("b1", "Plans", cards({titled("c1", "+/= edge", 5, "devA")}));
    const std::string text = _encodeBoardDocument(original);
    const velto::Bytes cbor = velto::encode(*toTextValue(original.toVelto()));
    EXPECT_EQ(text, QByteArray(reinterpret_cast<const char*>(cbor.data()), static_cast<qsizetype>(cbor.size()))
                        .toBase64(QByteArray::Base64Encoding)
                        .toStdString());
    const OskelBoard back = _decodeBoardDocument(text);
    EXPECT_EQ(back->title, "Plans");
    ASSERT_NE(back->nodes.find("c1"), nullptr);
    EXPECT_EQ((*back->nodes.find("c1"))->title, "+/= edge");
    EXPECT_EQ(_encodeBoardDocument(back), text);
}

TEST_F(WendrelStoreTest, UndecodableDocumentsAreUnsupported) {
    // A title whose encoding needs "=" fill and, in the URL-safe alphabet, "-" or "_".
    const std::string good = _encodeBoardDocument(named("b1", "Plans ~~~>>>???"));
    ASSERT_NE(good.find('='), std::string::npos);
    // Only the two characters that differ between the alphabets are swapped; the padding stays.
    // With no + or / in the text the swap would change nothing, and the case would decode instead
    // of failing.
    const std::string urlSafe = QByteArray::fromStdString(good)
                                    .replace('+', '-')
                                    .replace('/', '_')
                                    .toStdString();
    // The first three cases fail at the Base64 layer and the last two get past it: 0x80 is an
    // empty CBOR array, which decodes but is no map, while 0xa1 announces a map of one pair and
    // then ends. An empty failure means that only the fixed start of the message is compared.
    const struct {
        const char* name;
        std::string doc;
        std::string failure;
    } cases[] = {
        {"unpadded", good.substr(0, good.find('=')), "non-canonical base64"},
        {"url-safe", urlSafe, "non-canonical base64"},
        {"not base64", "@@@@", "non-canonical base64"},
        {"a list", QByteArray("\x80", 1).toBase64().toStdString(), "document is not a map"},
        {"truncated cbor", QByteArray("\xa1", 1).toBase64().toStdString(), ""},
    };
    for (const auto& c : cases) {
        try {
            _decodeBoardDocument(c.doc);
            ADD_FAILURE() << c.name;
        } catch (const WendrelException& error) {
            EXPECT_EQ(error.code(), "unsupported-document-format") << c.name;
            EXPECT_EQ(error.message().rfind("Wendrel returned an unsupported Oskel document: ", 0), 0u) << c.name;
            if (!std::string(c.failure).empty()) {
                EXPECT_EQ(error.message(), "Wendrel returned an unsupported Oskel document: " + c.failure) << c.name;
            }
        }
    }
    // A URL-safe document is refused when the server sends one.
    const std::string id = serverBoard(named("x", "Plans"));
    // The board was stored with a well-formed document; the fault acts on what the server sends,
    // so the refusal is seen through load as well as through the decoding helper.
    server->inject(WendrelTestServer::Fault::badBase64Document);
    const Raised failure = raised(store->load(id));
    EXPECT_EQ(failure.code, "unsupported-document-format");
}

TEST_F(WendrelStoreTest, ADocumentOfExactlyTheLimitIsSentAndOneBlockMoreIsRefusedBeforeAnyRequest) {
    // The CBOR grows by one byte per title character here; find the title for 525,000 bytes.
    auto sized = [](std::size_t n) { return named("b1", std::string(n, 'a')); };
    const std::size_t probe = 500'000;
    const std::size_t base = _decodeBoardDocument(_encodeBoardDocument(sized(10)))->title.size();
    ASSERT_EQ(base, 10u);
    std::size_t length = 0;
    try {
        _encodeBoardDocument(sized(probe));
    } catch (...) {
        FAIL() << "probe too large";
    }
    const std::size_t probeChars = _encodeBoardDocument(sized(probe)).size();
    // Bytes of the probe's CBOR, from its Base64 length (a multiple of 3 is chosen below).
    const std::size_t probeBytes = probeChars / 4 * 3;
    // Base64 turns 3 bytes into 4 characters, so the probe's size comes back rounded up to a
    // multiple of 3, at most 2 bytes too high, and the estimate can fall short by as much. A CBOR
    // of 500,030 bytes gives 666,708 characters, read back as 500,031; length becomes 524,969
    // where 524,970 is needed.
    length = probe + (525'000 - probeBytes);
    // Three on either side covers that rounding. Size alone does not settle it, as 524,998 to
    // 525,000 bytes all give 700,000 characters; the text must also end without =, so that the
    // last block is full and one more byte opens another.
    for (std::size_t candidate = length - 3; candidate <= length + 3; ++candidate) {
        if (_encodeBoardDocument(sized(candidate)).size() == kWendrelDocumentLimit &&
            QByteArray::fromStdString(_encodeBoardDocument(sized(candidate))).endsWith('=') == false) {
            length = candidate;
            break;
        }
    }
    ASSERT_EQ(_encodeBoardDocument(sized(length)).size(), kWendrelDocumentLimit);

    // home supplies the revision that a save needs; without it the first save below would be
    // refused as missing-revision.
    const std::string id = run(store->home());
    const OskelBoard fits = named(id, std::string(length, 'a'));
    EXPECT_NO_THROW(run(store->save(fits)));
    // Emptying the record here leaves only the refused save to be counted at the end.
    server->clearRequests();
    const OskelBoard over = named(id, std::string(length + 1, 'a'));
    const Raised failure = raised(store->save(over));
    EXPECT_EQ(failure.message, "This board is too large for Wendrel.");
    EXPECT_EQ(failure.code, "too-large");
    EXPECT_EQ(failure.statusCode, std::nullopt);
    EXPECT_TRUE(server->requests().empty());
}

// A save given a document made ahead sends that document only when it was made of a board with
// the same stored form; otherwise the board's own document goes. The document given here is
// another board's, so the server's copy tells which was sent.
TEST_F(WendrelStoreTest, ADocumentMadeAheadIsSentOnlyForABoardOfTheSameForm) {
    const std::string id = run(store->home());
    const OskelBoard board = named(id, "Plans", cards({titled("c1", "one", 5, "devA")}));
    const std::string ahead = _encodeBoardDocument(board.copyWith({.title = std::string("Ahead")}));
    struct Case {
        const char* what;
        std::optional<OskelBoard> madeOf;  // none: no document given
        const char* sent;                  // the title the server holds after the save
    };
    // The fifth case holds a card with the very same values but built separately, and the board's
    // own document is expected: the match rests on the cards being shared, not on equal contents.
    // A plain copy shares them and so counts as the same form.
    const std::vector<Case> cases = {
        {"the board itself", board, "Ahead"},
        {"a copy holding the same cards", board.copyWith({}), "Ahead"},
        {"another title", board.copyWith({.title = std::string("Other")}), "Plans"},
        {"another stamp", board.copyWith({.updatedAt = 99}), "Plans"},
        {"a card made apart", named(id, "Plans", cards({titled("c1", "one", 5, "devA")})), "Plans"},
        {"none", std::nullopt, "Plans"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<const BoardDocument> made =
            c.madeOf ? std::make_shared<const BoardDocument>(BoardDocument{*c.madeOf, ahead}) : nullptr;
        // Every case saves the same board, so the title on the server depends only on which
        // document went: Ahead for the prepared text, Plans for the board's own.
        run(store->saveWith(board, made));
        EXPECT_EQ(serverDocument(id)->title, c.sent) << c.what;
    }
}

TEST_F(WendrelStoreTest, HomeCreatedWithoutATitleIsSavedOnceAsHome) {
    // The reply says the board was just created and carries no title. The store must then write it
    // once, with r1 as the base, and remember r2 from the second reply.
    server->answerNext("functions/board_home", {200, R"({"id":"h1","revision":"r1","created":true})"});
    server->answerNext("functions/board_save", {200, R"({"id":"h1","revision":"r2"})"});
    EXPECT_EQ(run(store->home()), "h1");
    ASSERT_EQ(requestsTo("functions/board_save"), 1u);
    const QJsonObject sent = server->requests().back().json();
    EXPECT_EQ(sent["id"].toString(), "h1");
    EXPECT_EQ(sent["title"].toString(), "Home");
    EXPECT_EQ(sent["baseRevision"].toString(), "r1");
    EXPECT_EQ(_decodeBoardDocument(sent["doc"].toString().toStdString())->id, "h1");
    EXPECT_EQ(store->revision("h1"), "r2");
}

// This store has not loaded, listed or created the id, so it has no base revision to send. Both
// refusals must come before any request.
TEST_F(WendrelStoreTest, SavingWithoutAKnownRevisionFailsWithoutARequest) {
    const Raised failure = raised(store->save(named("unknown", "X")));
    EXPECT_EQ(failure.message, "This board has no known server revision. Reload it before saving.");
    EXPECT_EQ(failure.code, "missing-revision");
    const Raised move = raised(store->reparent("unknown", std::nullopt));
    EXPECT_EQ(move.message, "This board has no known server revision. Reload it before moving it.");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(WendrelStoreTest, AStaleSaveMergesWithTheServerCopyKeepsConflictsAndSavesAgain) {
    const std::string id = serverBoard(named("x", "Plans", cards({titled("c1", "first", 1, "devA")})));
    const OskelBoard loaded = run(store->load(id));
    // Another device changes the card and adds one.
    BoardData other = *loaded;
    other.nodes = cards({titled("c1", "theirs", 20, "devB"), titled("c2", "added", 20, "devB")});
    // Changing the document and the revision straight on the server makes the revision remembered
    // from load stale, as a save from another device would.
    server->board(id)->doc = _encodeBoardDocument(OskelBoard(other));
    server->board(id)->revision = "rev-other";
    // This device changes the same card.
    const OskelBoard mine = loaded.copyWith({.nodes = cards({titled("c1", "mine", 10, "devA")})});
    // The first attempt is stale, so the store merges with the server's board and saves again. The
    // server's c1 was built with 20 and the local one with 10, and the one with 20 is expected to
    // stay; c2 exists on the server alone and joins without a conflict. The changed revision
    // asserted below shows that the second save was accepted.
    const OskelBoard saved = run(store->save(mine));
    EXPECT_EQ(saved->nodes.size(), 2u);
    EXPECT_EQ((*saved->nodes.find("c1"))->title, "theirs");
    EXPECT_NE(server->board(id)->revision, "rev-other");
    EXPECT_EQ(serverDocument(id)->nodes.size(), 2u);
    const std::vector<CardConflict> conflicts = store->takeConflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].kept->title, "theirs");
    EXPECT_EQ(conflicts[0].other->title, "mine");
    // Taking the conflicts empties the list, so each is reported once.
    EXPECT_TRUE(store->takeConflicts().empty());
}

TEST_F(WendrelStoreTest, TwoSavesOfOneBoardRunOneAfterTheOther) {
    const std::string id = serverBoard(named("x", "Plans"));
    const OskelBoard loaded = run(store->load(id));
    // Both saves are started before either is waited for, and both boards derive from the same
    // loaded copy. Sent together, the second would carry a revision that the first had already
    // replaced.
    auto first = store->save(loaded.copyWith({.nodes = cards({titled("c1", "one", 5, "devA")})}));
    auto second = store->save(loaded.copyWith({.nodes = cards({titled("c1", "two", 6, "devA")})}));
    run(std::move(first));
    const OskelBoard saved = run(std::move(second));
    EXPECT_EQ((*saved->nodes.find("c1"))->title, "two");
    EXPECT_EQ((*serverDocument(id)->nodes.find("c1"))->title, "two");
    // Both were accepted at once: neither was answered "stale".
    EXPECT_EQ(requestsTo("functions/board_get"), 1u);
    EXPECT_TRUE(store->takeConflicts().empty());
}

TEST_F(WendrelStoreTest, ListingsPageAndRefuseRepeatedOrEmptyCursors) {
    run(store->home());
    for (int i = 0; i < 5; ++i) serverBoard(named("x", "Board " + std::to_string(i)));
    // Home and the five boards make six, so pages of 2 take three requests, although the store
    // asks for 200 at a time.
    server->setPageSize(2);
    server->clearRequests();
    const std::vector<BoardSummary> all = run(store->summaries());
    EXPECT_EQ(all.size(), 6u);  // with Home
    EXPECT_TRUE(store->lastListingComplete());
    EXPECT_TRUE(all[0].isHome);
    EXPECT_EQ(all[1].title, "Board 0");
    EXPECT_EQ(all[1].role, "owner");
    EXPECT_EQ(all[1].cardCount, std::nullopt);
    ASSERT_EQ(requestsTo("functions/board_list"), 3u);
    const QJsonObject firstPage = server->requests()[0].json();
    EXPECT_TRUE(server->requests()[1].json().contains("cursor"));
    EXPECT_EQ(firstPage["limit"].toInt(), 200);
    EXPECT_FALSE(firstPage.contains("cursor"));

    server->inject(WendrelTestServer::Fault::repeatedCursor);
    const Raised repeated = raised(store->summaries());
    EXPECT_EQ(repeated.message, "Wendrel returned an invalid or repeated board cursor.");
    EXPECT_EQ(repeated.code, "invalid-paging");
    // A failed listing must also clear the flag that the listing before had set, or a caller could
    // take a partial list for the whole.
    EXPECT_FALSE(store->lastListingComplete());

    // An empty cursor is an error and not an end: a listing ends with null in next.
    server->answerNext("functions/board_list", {200, R"({"boards":[],"next":""})"});
    EXPECT_EQ(raised(store->summaries()).code, "invalid-paging");
}

TEST_F(WendrelStoreTest, ABoardListedOnTwoPagesIsListedOnceWithDefaults) {
    run(store->home());
    // b1 comes on both pages, with r1 and then r2; it is listed once and the later revision is
    // remembered. Its title is absent and then empty, and its role and parent are not given, so it
    // shows the defaults.
    server->answerNext("functions/board_list", {200, R"({"boards":[{"id":"b1","revision":"r1"}],"next":"c1"})"});
    server->answerNext("functions/board_list",
                       {200, R"({"boards":[{"id":"b1","revision":"r2","title":""},{"id":"b2","revision":"r3",)"
                             R"("title":"Two","role":"edit","parentId":"b1"}],"next":null})"});
    const std::vector<BoardSummary> all = run(store->summaries());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].title, "Untitled board");
    EXPECT_EQ(all[0].role, "view");
    EXPECT_EQ(all[0].parentId, std::nullopt);
    EXPECT_EQ(all[1].parentId, "b1");
    EXPECT_EQ(all[1].role, "edit");
    EXPECT_EQ(store->revision("b1"), "r2");
}

TEST_F(WendrelStoreTest, MalformedRepliesFailWithTheirMessages) {
    run(store->home());
    // Each body breaks one rule, and next left out is not the same as next being null. Each queued
    // reply is used up by one listing, so no case sees the reply meant for another.
    const struct {
        QString path;
        QByteArray reply;
        std::string message;
        std::string code;
    } cases[] = {
        {"functions/board_list", "[]", "Wendrel returned an invalid board_list response.", "invalid-velto-shape"},
        {"functions/board_list", R"({"boards":{},"next":null})", "Wendrel returned a non-sequence boards.",
         "invalid-velto-shape"},
        {"functions/board_list", R"({"boards":[1],"next":null})", "Wendrel returned an invalid board summary.",
         "invalid-velto-shape"},
        {"functions/board_list", R"({"boards":[{"id":5,"revision":"r"}],"next":null})",
         "Wendrel returned a non-text id.", "invalid-velto-shape"},
        {"functions/board_list", R"({"boards":[{"id":"a","revision":""}],"next":null})",
         "Wendrel returned an empty revision.", "invalid-integration-response"},
        {"functions/board_list", R"({"boards":[]})", "Wendrel omitted next.", "invalid-velto-shape"},
        {"functions/board_list", R"({"boards":[],"next":3})", "Wendrel returned an invalid next.",
         "invalid-velto-shape"},
    };
    for (const auto& c : cases) {
        server->answerNext(c.path, {200, c.reply});
        const Raised failure = raised(store->summaries());
        EXPECT_EQ(failure.message, c.message) << c.reply.toStdString();
        EXPECT_EQ(failure.code, c.code) << c.reply.toStdString();
    }
    const std::string id = serverBoard(named("x", "Plans"));
    // This reply is complete apart from the id, so it tests the id check; the next one has the
    // right id and fails on the lacking doc instead.
    server->answerNext("functions/board_get", {200, R"({"id":"other","doc":"","members":[],"title":"","revision":"r"})"});
    EXPECT_EQ(raised(store->load(id)).message, "Wendrel returned board other when " + id + " was requested.");
    server->answerNext("functions/board_get", {200, "{\"id\":\"" + QByteArray::fromStdString(id) + "\"}"});
    EXPECT_EQ(raised(store->load(id)).message, "Wendrel omitted doc.");
    run(store->load(id));
    // The reply is queued for board_save, so the load inside the next statement does not use it
    // up. That load gives the save its board and a current revision.
    server->answerNext("functions/board_save", {200, R"({"id":"moved","revision":"r9"})"});
    const Raised changed = raised(store->save(run(store->load(id))));
    EXPECT_EQ(changed.message, "Wendrel changed the board id during save.");
    EXPECT_EQ(changed.code, "invalid-board-response");
    server->answerNext("functions/board_delete", {200, R"({"deleted":false})"});
    EXPECT_EQ(raised(store->deleteBoard(id)).code, "invalid-delete-response");
}

// The first delete also drops the remembered revision, so a later save cannot start from it. The
// second finds nothing on the server and still succeeds, so a caller may repeat a deletion.
TEST_F(WendrelStoreTest, DeletesAcceptAlreadyGoneAndForgetTheRevision) {
    const std::string id = serverBoard(named("x", "Plans"));
    run(store->load(id));
    run(store->deleteBoard(id));
    EXPECT_EQ(server->board(id), nullptr);
    EXPECT_EQ(store->revision(id), std::nullopt);
    EXPECT_NO_THROW(run(store->deleteBoard(id)));  // answered alreadyGone
}

// The id is known only once the server has stored the board, so the first document cannot hold it;
// the second write puts it in. The author and time come from the values given to the store in
// SetUp.
TEST_F(WendrelStoreTest, CreateWritesTheBoardTwiceSoItsDocumentCarriesItsServerId) {
    const std::string home = run(store->home());
    const OskelBoard made = run(store->create("Trip", home));
    EXPECT_EQ(made->title, "Trip");
    EXPECT_EQ(serverDocument(made->id)->id, made->id);
    EXPECT_EQ(server->board(made->id)->parentId, home);
    EXPECT_EQ(made->by, "devA");
    EXPECT_EQ(made->updatedAt, 1000);
}

// The board reaches the server but the answer is lost, so the stored document still carries
// l_abcd, and the search goes by that local id. The unchanged board count shows that searching
// creates nothing, with or without a match, and the known revision lets the board be saved next.
TEST_F(WendrelStoreTest, ACreationWhoseAnswerWasLostIsFoundAgainByItsLocalId) {
    run(store->home());
    server->inject(WendrelTestServer::Fault::lostReplyAfterCreate, "functions/board_save", 2);
    EXPECT_NE(raised(store->createForSync("l_abcd", std::nullopt, "Offline")).kind, "none");
    const std::size_t made = server->boardCount();
    const std::optional<std::string> found = run(store->findCreatedForSync("l_abcd"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(serverDocument(*found)->id, "l_abcd");
    EXPECT_TRUE(store->revision(*found).has_value());
    EXPECT_EQ(run(store->findCreatedForSync("l_zzzz")), std::nullopt);
    EXPECT_EQ(server->boardCount(), made);
}

TEST_F(WendrelStoreTest, MovesAndSharesGoThroughBoardSave) {
    const std::string home = run(store->home());
    const std::string parent = serverBoard(named("x", "Parent"));
    const std::string id = serverBoard(named("y", "Child"));
    // Neither board was loaded through the store, so the listing supplies their revisions; without
    // it the moves would fail as missing-revision.
    run(store->summaries());
    run(store->reparent(id, parent));
    EXPECT_EQ(server->board(id)->parentId, parent);
    run(store->reparent(id, std::nullopt));
    EXPECT_EQ(server->board(id)->parentId, std::nullopt);
    // Having no parent travels as an empty string, yet the server then holds no parent at all.
    EXPECT_EQ(server->requests().back().json()["parentId"].toString(), "");

    const std::vector<BoardMember> members =
        run(store->share(id, {{"a@example.com", "Ann", "edit"}, {"b@example.com", "", "view"}}));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].email, "a@example.com");
    EXPECT_EQ(members[0].role, "edit");
    EXPECT_EQ(members[1].role, "view");
    // Loading again checks that the members were stored and not merely echoed in the answer to
    // share.
    EXPECT_EQ(run(store->load(id))->members.size(), 2u);
    (void)home;
}

TEST_F(WendrelStoreTest, MediaGoThroughTicketsAndAnUnknownAssetIsNone) {
    const std::string id = run(store->home());
    const std::string asset = run(store->putBlob(Bytes{1, 2, 3}, id, "image/png", "p.png"));
    const WendrelAsset loaded = run(store->_loadAsset(asset));
    EXPECT_EQ(loaded.bytes, QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(loaded.mime, "image/png");
    EXPECT_EQ(loaded.name, "p.png");
    // An unknown id gives no value instead of raising, so callers can tell absence from failure.
    EXPECT_EQ(run(store->loadBlob("missing")), std::nullopt);
}

}  // namespace
}  // namespace oskel
