#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "storage/sync_fixture.hpp"
#include "storage/sync_record_access.hpp"
#include "support/damage.hpp"
#include "model/value_read.hpp"
#include "model/velto_bridge.hpp"

// The sync engine's store operations: their rules, chaining, summaries, imports, conflict copies, links
// and runs.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncEngine = SyncFixture;

TEST_F(SyncEngine, InitializeFinishesAnInterruptedDelete) {
    SyncDevice& a = device();
    const OskelBoard half = run(a.sync->create("Half deleted", std::nullopt));
    const OskelBoard untouched = run(a.sync->create("Untouched", std::nullopt));
    run(a.local->writeSyncState(checkpointWith({{"v", hollet::VInt(std::int64_t{1})},
                                                {"deleted", hollet::VSeq({hollet::VText(half->id),
                                                                          hollet::VText("l_gone")})}})));
    open(a);
    EXPECT_FALSE(has(a, half->id));
    EXPECT_TRUE(has(a, untouched->id));
    EXPECT_TRUE(a.sync->deleted().contains("l_gone"));
    EXPECT_TRUE(a.sync->hasPendingChanges());
    EXPECT_EQ(a.sync->status(), kSyncSignInToSync);
}

TEST_F(SyncEngine, StoreOperationsKeepTheirRules) {
    SyncDevice& a = device();
    const std::string h = home(a);
    EXPECT_EQ(raised(a.sync->deleteBoard(h)).message, "The home board cannot be deleted.");
    EXPECT_EQ(raised(a.sync->reparent(h, std::nullopt)).message, "The home board cannot be moved.");
    // A board never synced has no role: it may be deleted.
    const OskelBoard local = run(a.sync->create("Local", std::nullopt));
    EXPECT_TRUE(a.sync->pending().contains(local->id));
    run(a.sync->deleteBoard(local->id));
    EXPECT_FALSE(has(a, local->id));
    EXPECT_FALSE(a.sync->pending().contains(local->id));
    const std::optional<hollet::VMap> checkpoint = run(a.local->readSyncState());
    ASSERT_TRUE(checkpoint.has_value());
    const auto* deleted = (*checkpoint)["deleted"]->as<hollet::VSeq>();
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(deleted->items().at(0), hollet::VValue(hollet::VText(local->id)));
    // Moves replace earlier moves of the same board and leave the device's cards alone.
    const OskelBoard moved = run(a.sync->create("Moved", std::nullopt));
    const OskelBoard before = load(a, h);
    run(a.sync->reparent(moved->id, std::string("l_one")));
    run(a.sync->reparent(moved->id, std::string("l_two")));
    ASSERT_EQ(a.sync->moves().size(), 1u);
    EXPECT_EQ(*a.sync->moves().find(moved->id), "l_two");
    EXPECT_TRUE(load(a, h).sameAs(before) || SyncedOskelStore::_sameContent(load(a, h), before));
    EXPECT_TRUE(a.sync->takeConflicts().empty());
    EXPECT_EQ(raised(a.sync->share(h, {})).message, "Sign in and connect to invite someone.");
}

// A pass joined another device's words into a note whose version from this device won, so the joined note
// keeps this device's stamp; the window then saves more typing from the version it read. The save joins the
// two by paragraph instead of taking the newer stamp whole.
TEST_F(SyncEngine, AWindowsSaveJoinsANoteAPassJoinedUnderThisDevicesStamp) {
    SyncDevice& d = device();
    const std::string h = home(d);
    CardData written = *note(d, "n_plan", "Plan");
    written.body = NoteBody::fromText("one\n\ntwo\n\nthree");
    put(d, h, OskelCard(written));
    const OskelBoard read = load(d, h);
    const OskelCard was = *read->nodes.find("n_plan");
    const auto withBody = [&](const OskelBoard& board, const char* text, std::int64_t m) {
        OrderedMap<OskelCard> nodes = board->nodes;
        nodes.set("n_plan", was.copyWith({.m = m, .body = Change<NoteBody>(NoteBody::fromText(text, was.noteBody()))}));
        return board.copyWith({.updatedAt = m, .nodes = nodes});
    };
    run(d.local->save(withBody(read, "one\n\ntwo\n\nthree by B", was->m + 1)));
    const EditedSave answer = run(d.sync->saveEdited(withBody(read, "one by A\n\ntwo\n\nthree", was->m + 5), read));
    const std::vector<std::string> joined{"one by A", "two", "three by B"};
    EXPECT_EQ(answer.board->nodes.find("n_plan")->noteBody().paragraphs(), joined);
    EXPECT_EQ(load(d, h)->nodes.find("n_plan")->noteBody().paragraphs(), joined);
    EXPECT_TRUE(answer.conflicts.empty());
}

TEST_F(SyncEngine, ChainedOperationsRunInCallOrderAndAFailureDoesNotStopTheNext) {
    SyncDevice& a = device();
    const std::string h = home(a);
    auto failing = a.sync->deleteBoard(h);
    auto saving = a.sync->save(load(a, h).copyWith({.title = "After the failure"}));
    auto creating = a.sync->create("Third", std::nullopt);
    EXPECT_EQ(raised(std::move(failing)).message, "The home board cannot be deleted.");
    EXPECT_EQ(run(std::move(saving))->title, "After the failure");
    EXPECT_EQ(run(std::move(creating))->title, "Third");
    run(a.sync->flush());
    EXPECT_EQ(load(a, h)->title, "After the failure");
}

TEST_F(SyncEngine, ShareRunsASyncFirstAndNeedsTheBoardLinked) {
    SyncDevice& a = device();
    connect(a);
    const std::string made = nested(a, home(a), "New");
    // Not reachable and never linked: the run does not link it.
    const OskelBoard stray = run(a.sync->create("Stray", std::nullopt));
    EXPECT_EQ(raised(a.sync->share(stray->id, {{kFriend, "", "edit"}})).message, "This board is waiting to sync.");
    const std::vector<BoardMember> members = run(a.sync->share(made, {{kFriend, "Friend", "edit"}}));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(server->board(*a.sync->links().find(made))->members.size(), 1u);
}

TEST_F(SyncEngine, SummariesAddLinkedBoardsWithoutACardAndNeverDeletedOnes) {
    SyncDevice& a = device();
    connect(a);
    const std::string parent = server->addBoard(kOwner, "Parent", _encodeBoardDocument(board("p"))).id;
    const std::string child = server->addBoard(kOwner, "Child", _encodeBoardDocument(board("c")), parent).id;
    sync(a);
    const std::vector<BoardSummary> summaries = run(a.sync->summaries());
    std::map<std::string, BoardSummary> byId;
    for (const BoardSummary& s : summaries) byId.emplace(s.id, s);
    ASSERT_TRUE(byId.count(child));
    EXPECT_EQ(byId.at(child).parentId, parent);
    EXPECT_EQ(byId.at(child).role, "owner");
    EXPECT_EQ(byId.at(child).cardCount, 0);
    EXPECT_TRUE(byId.at(home(a)).isHome);
    run(a.sync->deleteBoard(child));
    for (const BoardSummary& s : run(a.sync->summaries())) EXPECT_NE(s.id, child);
}

TEST_F(SyncEngine, ImportedTopBoardsGetACardOnHome) {
    SyncDevice& a = device();
    const std::string h = home(a);
    auto boardWith = [](std::string id, std::string title, OrderedMap<OskelCard> nodes = {}) {
        return board(std::move(id), std::move(nodes)).copyWith({.title = std::move(title)});
    };
    CardData opener = *card("n_2", CardKind::board);
    opener.boardId = "b2";
    const auto document = [&](std::vector<OskelBoard> boards) {
        std::vector<hollet::VValue> items;
        for (const OskelBoard& b : boards) items.push_back(b.toVelto());
        return formatOskelDocument(hollet::VMap({{"boards", hollet::VSeq(std::move(items))}}));
    };
    // A store with a board besides Home: the backup's boards go in beside them.
    run(a.sync->create("Kept", std::nullopt));
    const std::size_t cardsBefore = load(a, h)->nodes.size();
    const std::vector<std::string> ids = run(a.sync->importText(
        document({boardWith("b1", "One", cards({OskelCard(opener)})), boardWith("b2", "Two"), boardWith("b3", "Three")})));
    ASSERT_EQ(ids.size(), 3u);
    const OskelBoard home = load(a, h);
    EXPECT_EQ(home->nodes.size(), cardsBefore + 2);
    const OskelCard* first = home->nodes.find("n_import_" + ids[0]);
    const OskelCard* third = home->nodes.find("n_import_" + ids[2]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(home->nodes.find("n_import_" + ids[1]), nullptr);
    const double n = static_cast<double>(cardsBefore);
    EXPECT_EQ((*first)->x, 60 + 24 * n);
    EXPECT_EQ((*third)->y, 60 + 24 * (n + 1));
    EXPECT_EQ((*third)->z, static_cast<std::int64_t>(cardsBefore) + 2);
    EXPECT_EQ((*first)->color, "violet");
    EXPECT_EQ((*first)->w, 112);
    EXPECT_EQ(*(*first)->boardId, ids[0]);
    EXPECT_EQ(home->updatedAt, nowMillis);
    for (const std::string& id : ids) EXPECT_TRUE(a.sync->pending().contains(id));

    // Boards that all open one another add no card; Home is still saved at the import time.
    CardData back = *card("n_1", CardKind::board);
    back.boardId = "c1";
    CardData forth = *card("n_2", CardKind::board);
    forth.boardId = "c2";
    ++nowMillis;
    const std::size_t cardsNow = load(a, h)->nodes.size();
    run(a.sync->importText(document({boardWith("c1", "A", cards({OskelCard(forth)})), boardWith("c2", "B", cards({OskelCard(back)}))})));
    EXPECT_EQ(load(a, h)->nodes.size(), cardsNow);
    EXPECT_EQ(load(a, h)->updatedAt, nowMillis);
}

// On a device that holds only an untouched empty Home, the backup's home board is Home: no card
// opens Home from itself, and the backup's other top boards get one as usual.
TEST_F(SyncEngine, ABackupOnAFreshDeviceIsItsHome) {
    SyncDevice& a = device();
    const std::string h = home(a);
    CardData opener = *card("n_2", CardKind::board);
    opener.boardId = "b2";
    std::vector<hollet::VValue> items;
    for (const OskelBoard& b : {board("b1", cards({OskelCard(opener)})).copyWith({.title = "Home"}),
                                board("b2", {}).copyWith({.title = "Two"}), board("b3", {}).copyWith({.title = "Three"})})
        items.push_back(b.toVelto());
    const std::vector<std::string> ids =
        run(a.sync->importText(formatOskelDocument(hollet::VMap({{"boards", hollet::VSeq(std::move(items))}}))));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], h);
    const OskelBoard home = load(a, h);
    EXPECT_EQ(home->nodes.size(), 2u);
    ASSERT_NE(home->nodes.find("n_2"), nullptr);
    EXPECT_EQ((*home->nodes.find("n_2"))->boardId, ids[1]);
    EXPECT_NE(home->nodes.find("n_import_" + ids[2]), nullptr);
    EXPECT_EQ(home->nodes.find("n_import_" + h), nullptr);
}

TEST_F(SyncEngine, ConflictCopiesAreMadeOnceWithTheLosingVersionsStampInTheirIdAndSayTheyAreCopies) {
    CardData losing = *card("c1", CardKind::board, 42, "devB");
    losing.boardId = "l_x";
    losing.x = 10;
    losing.y = 20;
    losing.title = "theirs";
    CardData kept = *card("c1", CardKind::board, 50, "devA");
    kept.boardId = "l_x";
    const MergeResult result{board("h", cards({OskelCard(kept)})), {OskelCard(losing)}};
    const OskelBoard once = SyncedOskelStore::_keepConflicts(result);
    const OskelCard* copy = once->nodes.find("c1_conflict_42_devB");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((*copy)->kind, CardKind::note);
    EXPECT_EQ((*copy)->boardId, std::nullopt);
    EXPECT_EQ((*copy)->x, 34);
    EXPECT_EQ((*copy)->y, 44);
    EXPECT_EQ((*copy)->m, 42);
    EXPECT_EQ((*copy)->title, "theirs (copy)");
    const OskelBoard twice = SyncedOskelStore::_keepConflicts({once, {OskelCard(losing)}});
    EXPECT_EQ(twice->nodes.size(), 2u);
    // A media card keeps its kind and its blob.
    CardData picture = *card("p1", CardKind::media, 7, "devB");
    picture.blobId = "b_1";
    const OskelBoard media = SyncedOskelStore::_keepConflicts({board("h"), {OskelCard(picture)}});
    EXPECT_EQ((*media->nodes.find("p1_conflict_7_devB"))->kind, CardKind::media);
    EXPECT_EQ((*media->nodes.find("p1_conflict_7_devB"))->blobId, "b_1");
}

// A later clash of a card joins into the copy kept at its earlier clash while nobody changed that
// copy and the later version holds all the copy did; otherwise the later copy is a card of its own.
// No copy lands exactly on another card, and a copy of a copy says "(copy)" once.
TEST_F(SyncEngine, ALaterClashJoinsIntoTheUntouchedCopyAndNoCopyLandsOnAnother) {
    const auto version = [](std::string id, std::int64_t m, const std::string& by, const char* text,
                            std::string title = "Plan") {
        CardData data = *card(std::move(id), CardKind::note, m, by);
        data.x = 10;
        data.y = 20;
        data.title = std::move(title);
        data.body = NoteBody::fromText(text);
        return OskelCard(std::move(data));
    };
    const auto stacked = [](const OskelBoard& b) {
        std::set<std::pair<double, double>> places;
        for (const auto& [id, c] : b->nodes)
            if (!places.insert({c->x, c->y}).second) return true;
        return false;
    };
    const OskelBoard first = SyncedOskelStore::_keepConflicts(
        {board("h", cards({version("c1", 50, "devA", "theirs")})), {version("c1", 42, "devB", "one")}});
    const std::string earlier = "c1_conflict_42_devB";
    ASSERT_NE(first->nodes.find(earlier), nullptr);
    const OskelCard earlierCopy = *first->nodes.find(earlier);
    EXPECT_EQ(earlierCopy->x, 34);
    EXPECT_EQ(earlierCopy->y, 44);
    const struct {
        const char* what;
        const char* later;
        /// The earlier copy was changed by hand since its clash.
        bool touched;
        /// The cards on the board after the later clash: the card and its copies.
        std::size_t cards;
        /// The text of the copy of the later clash.
        std::vector<std::string> laterCopy;
    } cases[] = {
        {"the later version holds the copy's words", "one two", false, 2, {"one two"}},
        {"the later version lacks some of the copy's words", "two", false, 3, {"two"}},
        {"the copy was changed since its clash", "one two", true, 3, {"one two"}},
        {"the later version says what the copy says", "one", false, 2, {"one"}},
        {"the later version holds the copy's letters but not its words", "only new", false, 3, {"only new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OskelBoard before = first;
        if (c.touched) {
            OrderedMap<OskelCard> nodes = before->nodes;
            nodes.set(earlier, earlierCopy.copyWith({.x = 34, .m = 70, .by = "devA"}));
            before = before.copyWith({.nodes = nodes});
        }
        const OskelBoard after = SyncedOskelStore::_keepConflicts({before, {version("c1", 60, "devB", c.later)}});
        EXPECT_EQ(after->nodes.size(), c.cards);
        EXPECT_FALSE(stacked(after));
        const OskelCard* later = after->nodes.find("c1_conflict_60_devB");
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(later->noteBody().paragraphs(), c.laterCopy);
        // Joined: where the earlier copy stood, which is gone with a tombstone.
        if (c.cards == 2) {
            EXPECT_EQ((*later)->x, 34);
            EXPECT_EQ((*later)->y, 44);
            EXPECT_EQ(after->nodes.find(earlier), nullptr);
            EXPECT_TRUE(after->tomb.contains(earlier));
        } else {
            EXPECT_NE(after->nodes.find(earlier), nullptr);
        }
        // Made once, however often the same clash is met.
        EXPECT_EQ(SyncedOskelStore::_keepConflicts({after, {version("c1", 60, "devB", c.later)}})->nodes.size(), c.cards);
    }
    // A clash on a copy.
    const OskelBoard ofCopy = SyncedOskelStore::_keepConflicts(
        {first, {version(earlier, 61, "devA", "one more", "Plan (copy)")}});
    const OskelCard* copyOfCopy = ofCopy->nodes.find(earlier + "_conflict_61_devA");
    ASSERT_NE(copyOfCopy, nullptr);
    EXPECT_EQ((*copyOfCopy)->title, "Plan (copy)");
    EXPECT_FALSE(stacked(ofCopy));
    EXPECT_EQ(conflictCopyTitle("Untitled note (copy)"), "Untitled note (copy)");
    EXPECT_EQ(conflictCopyTitle("Untitled note"), "Untitled note (copy)");
}

// The next base's form made from a board's prepared stored form is the one made afresh from the
// board: the same form, bytes and digest, and refused for the same boards where it sits in the
// checkpoint (two maps deeper than a board's own object).
TEST(SyncBaseForm, MadeFromThePreparedFormAsFromTheBoard) {
    auto nested = [](int count) {
        hollet::VValue v = hollet::VSeq({});
        for (int i = 1; i < count; ++i) v = hollet::VSeq({v});
        return v;
    };
    std::vector<OskelBoard> boards = {board("l_a"), board("l_b", cards({card("c_1"), card("c_2", CardKind::board)}))};
    // Note bodies nested about as deep as a stored board may go.
    for (const int depth : {500, 505, 506, 507, 508, 509, 510}) {
        CardData deep = *card("c_deep");
        deep.body = NoteBody(nested(depth));
        boards.push_back(board("l_deep" + std::to_string(depth), cards({OskelCard(deep)})));
    }
    int held = 0, refused = 0;
    for (const OskelBoard& b : boards) {
        std::optional<hollet::PreparedValue> prepared;
        try {
            prepared = hollet::HolletStore::prepareHere(b.toVelto());
        } catch (const hollet::UnsupportedValueException&) {
            continue;  // not stored at all
        }
        const auto fresh = SyncedOskelStore::_formOf(b).result();
        const auto reused = SyncedOskelStore::_formFrom(*prepared).result();
        EXPECT_EQ(reused->form, fresh->form) << b->id;
        ASSERT_EQ(reused->bytes == nullptr, fresh->bytes == nullptr) << b->id;
        if (fresh->bytes) {
            EXPECT_EQ(*reused->bytes, *fresh->bytes) << b->id;
        }
        EXPECT_EQ(reused->digest, fresh->digest) << b->id;
        (fresh->bytes ? held : refused) += 1;
    }
    // Both outcomes are met.
    EXPECT_GT(held, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(SyncEngine, RemapRenamesBoardTargetsAndAssets) {
    CardData opener = *card("n1", CardKind::board);
    opener.boardId = "l_local";
    CardData other = *card("n2", CardKind::board);
    other.boardId = "l_unlinked";
    CardData picture = *card("p1", CardKind::media);
    picture.blobId = "srv_asset";
    const OskelBoard b = board("l_h", cards({OskelCard(opener), OskelCard(other), OskelCard(picture)}));
    OrderedMap<std::string> links;
    links.set("l_local", "srv_board");
    OrderedMap<std::string> assets;
    assets.set("srv_asset", "b_device");
    const OskelBoard mapped = SyncedOskelStore::_remap(b, "srv_h", links, &assets);
    EXPECT_EQ(mapped->id, "srv_h");
    EXPECT_EQ((*mapped->nodes.find("n1"))->boardId, "srv_board");
    EXPECT_EQ((*mapped->nodes.find("n2"))->boardId, "l_unlinked");
    EXPECT_EQ((*mapped->nodes.find("p1"))->blobId, "b_device");
    EXPECT_EQ((*SyncedOskelStore::_remap(b, "x", links, nullptr)->nodes.find("p1"))->blobId, "srv_asset");
}

TEST_F(SyncEngine, LinksAreRecoveredOnHomeAndRemovedWithTombstones) {
    SyncDevice& a = device();
    const std::string h = home(a);
    const std::string reachable = nested(a, h, "Reachable");
    const OskelBoard stray = run(a.sync->create("Stray", std::nullopt));
    // Home has a tombstone newer than the clock.
    const OskelBoard withTomb = load(a, h);
    OrderedMap<std::int64_t> tomb = withTomb->tomb;
    tomb.set("old", nowMillis + 1000);
    run(a.sync->save(withTomb.copyWith({.tomb = tomb})));
    const std::size_t cards = load(a, h)->nodes.size();
    run(a.sync->_recoverLink(load(a, reachable)));
    EXPECT_EQ(load(a, h)->nodes.size(), cards);
    run(a.sync->_recoverLink(stray));
    const OskelBoard home = load(a, h);
    ASSERT_EQ(home->nodes.size(), cards + 1);
    const OskelCard& added = *home->nodes.find("n_recovered_" + stray->id);
    EXPECT_EQ(added->color, "violet");
    EXPECT_EQ(added->x, 60);
    EXPECT_EQ(added->w, 112);
    EXPECT_EQ(added->m, nowMillis + 1001);
    const std::int64_t recoveredStamp = added->m;
    EXPECT_EQ(*added->boardId, stray->id);

    // Two boards lead to the stray board: both lose their cards, each with its own stamp.
    const std::string other = nested(a, h, "Other");
    CardData second = *card("n_again", CardKind::board, ++nowMillis, a.deviceId);
    second.boardId = stray->id;
    put(a, other, OskelCard(second));
    run(a.sync->_removeLinks(stray->id));
    EXPECT_EQ(load(a, h)->nodes.find("n_recovered_" + stray->id), nullptr);
    EXPECT_EQ(load(a, other)->nodes.find("n_again"), nullptr);
    EXPECT_GT(*load(a, h)->tomb.find("n_recovered_" + stray->id), recoveredStamp);
    EXPECT_EQ(*load(a, other)->tomb.find("n_again"), nowMillis + 1);
    EXPECT_TRUE(a.sync->pending().contains(other));
}

TEST_F(SyncEngine, KicksDuringTheThirdPassWaitForTheNextRun) {
    SyncDevice& a = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    run(a.sync->share(trip, {{kFriend, "Friend", "comment"}}));
    connect(f, kFriend);
    const std::string serverTrip = *a.sync->links().find(trip);
    // A comment-only board that differs from the server stays pending and asks for reruns.
    const OskelBoard mine = load(f, serverTrip);
    OrderedMap<OskelCard> nodes = mine->nodes;
    nodes.set("local", note(f, "local", "never sent"));
    run(f.local->save(mine.copyWith({.nodes = nodes})));
    server->clearRequests();
    sync(f);
    std::size_t passes = 0;
    for (const auto& request : server->requests()) passes += request.path == "functions/board_home";
    EXPECT_EQ(passes, static_cast<std::size_t>(kSyncPasses));
    EXPECT_TRUE(f.sync->pending().contains(serverTrip));
    EXPECT_FALSE(f.sync->running());
    EXPECT_EQ(cardTitle(f, serverTrip, "local"), "never sent");
    EXPECT_EQ(serverBoard(serverTrip)->nodes.find("local"), nullptr);
}

}  // namespace
}  // namespace oskel
