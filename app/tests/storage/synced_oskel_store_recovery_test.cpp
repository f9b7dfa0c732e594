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

// A sync record whose manifests or records were lost: links found again, boards held when nothing proves
// them, Home's record made again.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncEngine = SyncFixture;

/// Damages every manifest file of the device's folder.
void damageManifests(SyncDevice& d, Damage damage) {
    const QString manifest = d.dir.path() + "/" + QString::fromLatin1(hollet::FileBackingStore::kManifest);
    int damaged = 0;
    for (const char* suffix : {"", ".previous", ".next"}) {
        if (!QFile::exists(manifest + suffix)) continue;
        damageFile(manifest + suffix, damage);
        ++damaged;
    }
    ASSERT_GT(damaged, 0);
}

struct LostManifestCase {
    const char* name;
    Damage damage;
    bool checkpointsToo;  // every checkpoint object is damaged as well: only what the boards prove is left
    bool newestToo = false;  // the newest checkpoint object is damaged as well: the one before serves
};

void PrintTo(const LostManifestCase& c, std::ostream* out) { *out << c.name; }

class LostManifest : public SyncFixture, public ::testing::WithParamInterface<LostManifestCase> {};

// The list of roots of a signed-in device is lost: its boards, links and preference are found again
// from the objects, a board deleted stays deleted, and no board is made twice on either side.
TEST_P(LostManifest, FindsTheLinksAgainAndMakesNoBoardTwiceNorBringsADeletedOneBack) {
    const LostManifestCase& c = GetParam();
    SyncDevice& a = device();
    connect(a);
    const std::string homeId = home(a);
    const std::string made = nested(a, homeId, "Made here");
    put(a, made, note(a, "m1", "in made here"));
    sync(a);
    const std::string second = nested(a, made, "Second");
    nested(a, homeId, "Third");
    const std::string gone = nested(a, homeId, "Gone");
    sync(a);
    // Deleted as the board list deletes: the card that opened it stays on Home.
    run(a.sync->deleteBoard(gone));
    sync(a);
    InterfacePreference chosen;
    chosen.dockMinimised = false;
    chosen.theme = InterfaceTheme::dark;
    run(a.local->writeInterface(chosen));
    ASSERT_EQ(a.sync->status(), kSyncSynced);
    ASSERT_EQ(server->boardsTitled(kOwner, "Gone"), 0u);
    const BoardsHeld before = boardsHeld(*this, a, *server);
    const std::size_t serverBoards = server->boardCount();
    if (c.checkpointsToo || c.newestToo) {
        const std::vector<hollet::Address> generations = checkpointGenerations(a);
        for (std::size_t i = 0; i < (c.checkpointsToo ? generations.size() : 1); ++i) damageObject(a, generations[i], c.damage);
    }
    run(a.local->writeStaged());
    damageManifests(a, c.damage);

    open(a);
    ASSERT_TRUE(a.local->recovered().has_value());
    EXPECT_EQ(home(a), homeId);
    EXPECT_FALSE(has(a, gone)) << "a deleted board stays deleted";
    const InterfacePreference found = run(a.local->readInterface());
    EXPECT_FALSE(found.dockMinimised);
    EXPECT_EQ(found.theme, InterfaceTheme::dark);
    if (!c.checkpointsToo) {
        // The checkpoint is found again: the account and the links with it.
        EXPECT_EQ(a.sync->account(), accountKey(kOwner));
        EXPECT_NE(a.sync->links().find(second), nullptr);
    }
    connect(a);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(boardsHeld(*this, a, *server), before);
    EXPECT_EQ(server->boardCount(), serverBoards);
    EXPECT_EQ(server->boardsTitled(kOwner, "Gone"), 0u);
    EXPECT_FALSE(has(a, gone));
    EXPECT_TRUE(cardTitle(a, made, "m1").has_value());
    EXPECT_NE(a.sync->links().find(second), nullptr);
}

const LostManifestCase kLostManifestCases[] = {
    {"cut", Damage::cut, false},
    {"empty", Damage::empty, false},
    {"random", Damage::random, false},
    {"cut_with_every_checkpoint", Damage::cut, true},
    {"random_with_every_checkpoint", Damage::random, true},
    {"empty_with_the_newest_checkpoint", Damage::empty, false, true},
};

INSTANTIATE_TEST_SUITE_P(SyncEngine, LostManifest, ::testing::ValuesIn(kLostManifestCases),
                         [](const auto& info) { return std::string(info.param.name); });

/// Removes the records kept of the board's deletion, as a folder written before such records holds none.
void forgetDeletionRecords(SyncDevice& d, const std::string& id) {
    const std::string root = std::string(kBoardRootPrefix) + id;
    int removed = 0;
    QDirIterator it(d.dir.path() + "/objects", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        file.close();
        hollet::VValue value;
        try {
            value = hollet::decodeCanonicalCbor(hollet::Bytes(bytes.begin(), bytes.end()));
        } catch (const std::exception&) {
            continue;
        }
        const auto* map = value.as<hollet::VMap>();
        const hollet::VValue* named = map ? (*map)["root"] : nullptr;
        const auto* text = named ? named->as<hollet::VText>() : nullptr;
        if (text && text->value() == root && (*map)["unbound"] && QFile::remove(path)) ++removed;
    }
    ASSERT_GT(removed, 0);
}

// A board deleted before a record was kept of each deletion, after the server agreed on its content,
// is found again with the objects: the sync record before tells it was linked at that very content
// and the newest no longer names it, so it stays deleted, here and on the server.
TEST_F(SyncEngine, ABoardDeletedBeforeItsDeletionWasRecordedStaysDeletedAfterALostManifest) {
    SyncDevice& a = device();
    connect(a);
    const std::string kept = nested(a, home(a), "Kept");
    const std::string gone = nested(a, home(a), "Gone");
    sync(a);
    // Deleted as the board list deletes: the card that opened it stays on Home.
    run(a.sync->deleteBoard(gone));
    sync(a);
    ASSERT_EQ(server->boardsTitled(kOwner, "Gone"), 0u);
    const std::size_t serverBoards = server->boardCount();
    forgetDeletionRecords(a, gone);
    run(a.local->writeStaged());
    damageManifests(a, Damage::cut);

    open(a);
    ASSERT_TRUE(a.local->recovered().has_value());
    EXPECT_EQ(a.local->recovered()->deleted, 1u);
    EXPECT_FALSE(has(a, gone));
    EXPECT_TRUE(has(a, kept));
    connect(a);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(server->boardsTitled(kOwner, "Gone"), 0u);
    EXPECT_EQ(server->boardCount(), serverBoards);
    EXPECT_FALSE(has(a, gone));
}

// A board found again that nothing places (no card leads to it, no sync record names it, it is not
// Home) is kept, listed, held and named on its status, and never sent before the person chooses.
TEST_F(SyncEngine, ABoardALostManifestCannotPlaceIsNamedAndHeldNotMadeAgain) {
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "never signed in");
        const std::string email = signedIn ? kOwner : kFriend;
        SyncDevice& a = device();
        std::string loose;
        if (signedIn) {
            connect(a);
            loose = nested(a, home(a), "Loose");
            sync(a);
            // Changed, taken off Home and deleted before the change was sent, before records of deletions.
            run(a.sync->pause());
            put(a, loose, note(a, "late", "a change not sent"));
            const OskelBoard h = load(a, home(a));
            OrderedMap<OskelCard> nodes = h->nodes;
            OrderedMap<std::int64_t> tomb = h->tomb;
            nodes.erase("n_" + loose);
            tomb.set("n_" + loose, ++nowMillis);
            run(a.sync->save(h.copyWith({.by = a.deviceId, .updatedAt = ++nowMillis, .nodes = nodes, .tomb = tomb})));
            run(a.sync->deleteBoard(loose));
            connect(a);
            sync(a);
            ASSERT_EQ(server->boardsTitled(email, "Loose"), 0u);
            forgetDeletionRecords(a, loose);
        } else {
            home(a);
            loose = run(a.local->create("Loose", std::nullopt))->id;
        }
        const std::size_t serverBoards = server->boardCount();
        run(a.local->writeStaged());
        damageManifests(a, Damage::empty);

        open(a);
        ASSERT_TRUE(has(a, loose)) << "nothing is deleted";
        std::string said;
        for (const std::string& sentence : a.sync->takeNotices()) said += sentence;
        EXPECT_NE(said.find("The board \u201CLoose\u201D was found again, but no card leads to it"), std::string::npos)
            << said;
        EXPECT_TRUE(a.sync->held(loose));
        EXPECT_EQ(a.sync->boardStatus(loose), std::string(kBoardNotSyncedPrefix) + kSyncUnplacedBoard);
        const std::vector<BoardSummary> listed = run(a.sync->summaries());
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const BoardSummary& s) { return s.id == loose; }))
            << "it can be opened from the board list";

        // Another device makes a board meanwhile: it is no copy of the held one, and comes down.
        std::size_t madeElsewhere = 0;
        if (signedIn) {
            SyncDevice& b = device();
            connect(b);
            nested(b, home(b), "From elsewhere");
            sync(b);
            madeElsewhere = 1;
        }
        const std::size_t onServer = server->boardCount();

        // The hold lasts across a start, and a sync sends nothing of it.
        open(a);
        EXPECT_TRUE(a.sync->held(loose));
        connect(a, email);
        sync(a);
        const std::vector<OskelBoard> onDevice = run(a.local->list());
        EXPECT_EQ(std::count_if(onDevice.begin(), onDevice.end(),
                                [](const OskelBoard& b) { return b->title == "From elsewhere"; }),
                  static_cast<std::ptrdiff_t>(madeElsewhere));
        EXPECT_EQ(server->boardsTitled(email, "Loose"), 0u) << "not revived silently";
        // A device never signed in makes its Home there at its first sync, and nothing else.
        EXPECT_EQ(server->boardCount(), onServer + (signedIn ? 0 : 1));
        EXPECT_EQ(onServer, serverBoards + madeElsewhere);
        EXPECT_EQ(a.sync->boardStatus(loose), std::string(kBoardNotSyncedPrefix) + kSyncUnplacedBoard);
        EXPECT_NE(a.sync->status(), kSyncSynced);

        // Kept on the account once the person says so: made there once.
        run(a.sync->keepHeldBoard(loose, true));
        sync(a);
        EXPECT_EQ(server->boardsTitled(email, "Loose"), 1u);
        EXPECT_FALSE(a.sync->held(loose));
        EXPECT_EQ(a.sync->status(), kSyncSynced);
    }
}

/// A board made here, renamed and laid out again offline, whose every sync record is then damaged:
/// nothing proves which server board it is, so it is held. Gives its id, and the number of
/// boards on the server before the damage in `serverBoards`.
class HeldBoard : public SyncFixture {
protected:
    std::string holdABoard(SyncDevice& a, std::size_t* serverBoards = nullptr);
};

std::string HeldBoard::holdABoard(SyncDevice& a, std::size_t* serverBoards) {
    connect(a);
    const std::string made = nested(a, home(a), "Made here");
    sync(a);
    run(a.sync->pause());
    const OskelBoard renamed = load(a, made).copyWith({.title = "Renamed",
                                                         .titleM = nowMillis + 1,
                                                         .layout = BoardLayout::grid,
                                                         .layoutM = nowMillis + 2,
                                                         .updatedAt = nowMillis + 2});
    nowMillis += 2;
    run(a.sync->save(renamed));
    if (serverBoards) *serverBoards = server->boardCount();
    for (const hollet::Address& generation : checkpointGenerations(a)) damageObject(a, generation, Damage::empty);
    open(a);
    connect(a);
    sync(a);
    EXPECT_TRUE(a.sync->held(made));
    EXPECT_EQ(*a.sync->boardSyncError(made), kSyncUnmatchedBoard);
    return made;
}

TEST_F(HeldBoard, IsKeptOnTheDeviceAndNamedWhenNothingProvesWhichServerBoardItIs) {
    SyncDevice& a = device();
    std::size_t boards = 0;
    const std::string made = holdABoard(a, &boards);
    EXPECT_EQ(server->boardCount(), boards) << "nothing made twice on the server";
    EXPECT_EQ(server->boardsTitled(kOwner, "Renamed"), 0u);
    EXPECT_EQ(load(a, made)->title, "Renamed");
    std::size_t madeOnDevice = 0;
    for (const OskelBoard& b : run(a.local->list())) madeOnDevice += b->title == "Made here" || b->title == "Renamed";
    EXPECT_EQ(madeOnDevice, 1u) << "nothing made twice on the device";
    EXPECT_NE(a.sync->status(), kSyncSynced);
}

// The person releases a held board: kept as a new board on the account, it is made there once and
// linked; kept on this device only, it is never sent, its status says so, and that lasts.
TEST_F(HeldBoard, IsKeptOnTheAccountWhenThePersonSaysSo) {
    SyncDevice& a = device();
    const std::string made = holdABoard(a);
    const std::size_t boards = server->boardCount();
    run(a.sync->keepHeldBoard(made, true));
    sync(a);
    EXPECT_FALSE(a.sync->held(made));
    EXPECT_NE(a.sync->links().find(made), nullptr);
    EXPECT_EQ(server->boardsTitled(kOwner, "Renamed"), 1u);
    EXPECT_EQ(server->boardCount(), boards + 1);
    EXPECT_FALSE(a.sync->boardSyncError(made).has_value());
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

TEST_F(HeldBoard, IsKeptOnThisDeviceOnlyWhenThePersonSaysSo) {
    SyncDevice& a = device();
    const std::string made = holdABoard(a);
    const std::size_t boards = server->boardCount();
    run(a.sync->keepHeldBoard(made, false));
    for (int start = 0; start < 2; ++start) {
        sync(a);
        EXPECT_EQ(a.sync->links().find(made), nullptr) << start;
        EXPECT_EQ(server->boardsTitled(kOwner, "Renamed"), 0u) << start;
        EXPECT_EQ(server->boardCount(), boards) << start;
        EXPECT_EQ(a.sync->boardStatus(made), kBoardKeptOnDevice) << start;
        EXPECT_EQ(a.sync->status(), kSyncSynced) << start;
        EXPECT_EQ(load(a, made)->title, "Renamed");
        // The choice is part of the sync record.
        open(a);
        connect(a);
    }
    // Still offered: the person may later keep it on the account after all.
    EXPECT_TRUE(a.sync->held(made));
    run(a.sync->keepHeldBoard(made, true));
    sync(a);
    EXPECT_EQ(server->boardsTitled(kOwner, "Renamed"), 1u);
}

TEST_F(SyncEngine, ADamagedRecordOfTheHomeBoardIsMadeAgainAndSyncMakesNothingTwice) {
    SyncDevice& a = device();
    connect(a);
    const std::string localHome = home(a);
    const std::string made = nested(a, localHome, "Made here");
    sync(a);
    const std::size_t boards = server->boardCount();
    const std::size_t serverHomeCards = serverBoard(*server->homeOf(kOwner))->nodes.size();
    // One byte of the record of which board is Home flipped: it no longer matches its address. The
    // list of boards keeps no copy of the record either, so nothing can mend it.
    const hollet::Address record = run(a.local->objects()->roots()).at(std::string(kHomeRoot));
    auto* backing = dynamic_cast<hollet::FileBackingStore*>(a.local->objects()->backing().get());
    ASSERT_NE(backing, nullptr);
    std::vector<hollet::IndexEntry> entries = backing->entries();
    std::erase_if(entries, [](const hollet::IndexEntry& e) { return e.root == kHomeRoot; });
    run(backing->replaceAllEntries(std::move(entries)));
    const QString hex = QString::fromStdString(record.hex());
    QFile file(a.dir.path() + "/objects/" + hex.left(2) + "/" + hex);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
    file.seek(0);
    file.write(bytes);
    file.close();

    open(a);
    // Made again with the board that opens the others: Home opens, and sync links it as before.
    EXPECT_EQ(home(a), localHome);
    const std::vector<BoardSummary> listed = run(a.sync->summaries());
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const BoardSummary& s) { return s.isHome && s.id == localHome; }));
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const BoardSummary& s) { return s.id == made; }));
    connect(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(server->boardCount(), boards);
    EXPECT_EQ(serverBoard(*server->homeOf(kOwner))->nodes.size(), serverHomeCards);
    const std::map<std::string, hollet::Address> roots = run(a.local->objects()->roots());
    // The same text is the same object: its damaged file was replaced.
    EXPECT_EQ(roots.at(std::string(kHomeRoot)), record);
    EXPECT_EQ(run(a.local->objects()->get(record)), hollet::VValue(hollet::VText(localHome)));
    EXPECT_EQ(std::count_if(roots.begin(), roots.end(),
                            [](const auto& root) { return root.first.rfind(kBoardRootPrefix, 0) == 0; }),
              2);
}

// A board that came from the server and opens more boards than Home does is never taken for Home
// when the record of which board is Home is made again.
TEST_F(SyncEngine, ARecordOfHomeMadeAgainNeverNamesABoardFromTheServer) {
    SyncDevice& a = device();
    connect(a);
    const std::string localHome = home(a);
    nested(a, localHome, "Made here");
    std::vector<std::string> parts;
    for (const char* title : {"Part one", "Part two", "Part three"}) {
        parts.push_back(server->addBoard(kOwner, title, _encodeBoardDocument(board("x"))).id);
    }
    BoardData project = *board("ignored");
    project.title = "Shared project";
    for (const std::string& part : parts) {
        CardData opening = *card("n_" + part, CardKind::board, ++nowMillis, "devZ");
        opening.boardId = part;
        project.nodes.set(opening.id, OskelCard(opening));
    }
    const std::string top = server->addBoard(kOwner, "Shared project", _encodeBoardDocument(OskelBoard(project))).id;
    sync(a);
    ASSERT_TRUE(has(a, top));
    ASSERT_EQ(a.sync->status(), kSyncSynced);
    const hollet::Address record = run(a.local->objects()->roots()).at(std::string(kHomeRoot));
    run(dropManifestCopies(a.local, {std::string(kHomeRoot)}));
    damageObject(a, record, Damage::random);
    open(a);
    EXPECT_EQ(home(a), localHome);
    connect(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(*a.sync->links().find(localHome), *server->homeOf(kOwner));
}

TEST_F(SyncEngine, AStartFromScratchLinksServerBoardsToTheirOwnIdsInsteadOfCopyingThem) {
    SyncDevice& a = device();
    connect(a);
    const std::string shared = server->addBoard(kOwner, "From the server", _encodeBoardDocument(board("s"))).id;
    sync(a);
    // Home leads to the board from the server.
    CardData link = *card("n_s", CardKind::board, ++nowMillis, a.deviceId);
    link.boardId = shared;
    put(a, home(a), OskelCard(link));
    sync(a);
    const std::size_t boards = server->boardCount();
    run(a.local->writeSyncState(checkpointWith({{"v", hollet::VInt(std::int64_t{7})}})));
    open(a);
    connect(a);
    EXPECT_EQ(server->boardCount(), boards);
    EXPECT_EQ(*a.sync->links().find(shared), shared);
}

}  // namespace
}  // namespace oskel
