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
#include "support/damage.hpp"
#include "model/value_read.hpp"
#include "model/velto_bridge.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

using SyncEngine = SyncFixture;

hollet::VMap checkpointWith(std::vector<hollet::VEntry> entries) { return hollet::VMap(std::move(entries)); }

TEST_F(SyncEngine, ADeviceThatNeverSignedInHasNoCheckpoint) {
    SyncDevice& a = device();
    EXPECT_EQ(run(a.local->readSyncState()), std::nullopt);
    EXPECT_EQ(a.sync->status(), kSyncSignInToSync);
    // Home has no base yet, so it is pending; the status still asks for a sign-in.
    EXPECT_TRUE(a.sync->pending().contains(home(a)));
    // A change to a board reachable from Home is pending; the kick does nothing without a server.
    put(a, home(a), note(a, "c1", "offline"));
    EXPECT_TRUE(a.sync->pending().contains(home(a)));
    EXPECT_FALSE(a.sync->running());
}

TEST_F(SyncEngine, TheCheckpointReadsBackWithEveryField) {
    SyncDevice& a = device();
    connect(a);
    const std::string parent = nested(a, home(a), "Parent");
    const std::string child = nested(a, home(a), "Child");
    const std::string asset = run(a.sync->putBlob(Bytes{5}, child, "image/png", "x.png"));
    CardData picture = *note(a, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = asset;
    put(a, child, OskelCard(picture));
    sync(a);
    run(a.sync->pause());
    run(a.sync->reparent(child, parent));
    run(a.sync->reparent(parent, std::nullopt));
    const OskelBoard gone = run(a.sync->create("Gone", std::nullopt));
    run(a.sync->deleteBoard(gone->id));
    const SyncedOskelStore& before = *a.sync;
    const auto links = before.links();
    const auto assets = before.assetRecords();
    const auto parents = before.parents();
    const auto roles = before.roles();
    const auto moves = before.moves();
    const auto deleted = before.deleted();
    const auto bases = before.bases();
    const std::optional<std::string> account = before.account();
    ASSERT_FALSE(assets.empty());
    ASSERT_EQ(moves.size(), 2u);

    open(a);
    const SyncedOskelStore& after = *a.sync;
    EXPECT_EQ(after.account(), account);
    // The checkpoint's maps come back in the canonical order of their keys.
    auto same = [](const auto& x, const auto& y) {
        auto a = std::vector(x.begin(), x.end());
        auto b = std::vector(y.begin(), y.end());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    };
    EXPECT_TRUE(same(after.links(), links));
    EXPECT_TRUE(same(after.assetRecords(), assets));
    EXPECT_TRUE(same(after.parents(), parents));
    EXPECT_TRUE(same(after.roles(), roles));
    EXPECT_TRUE(same(after.moves(), moves));
    EXPECT_EQ(*after.moves().find(parent), std::nullopt);
    EXPECT_TRUE(same(after.deleted(), deleted));
    ASSERT_EQ(after.bases().size(), bases.size());
    for (const auto& [id, base] : bases) EXPECT_TRUE(SyncedOskelStore::_sameContent(*after.bases().find(id), base)) << id;
    EXPECT_EQ(after.status(), kSyncPaused);
    EXPECT_TRUE(after.hasPendingChanges());
}

TEST_F(SyncEngine, AnUnreadableCheckpointIsSetAsideAndSyncStartsAfresh) {
    const struct {
        const char* name;
        hollet::VValue value;
    } cases[] = {
        {"version 2", checkpointWith({{"v", hollet::VInt(std::int64_t{2})}})},
        {"no version", checkpointWith({{"boards", hollet::VMap()}})},
        {"version as text", checkpointWith({{"v", hollet::VText("1")}})},
        {"a link that is not text",
         checkpointWith({{"v", hollet::VInt(std::int64_t{1})}, {"boards", hollet::VMap({{"l_a", hollet::VInt(std::int64_t{3})}})}})},
        {"a creation that is not text",
         checkpointWith({{"v", hollet::VInt(std::int64_t{1})}, {"creating", hollet::VSeq({hollet::VBool(true)})}})},
        {"a base that is no board",
         checkpointWith({{"v", hollet::VInt(std::int64_t{1})}, {"bases", hollet::VMap({{"l_a", hollet::VText("x")}})}})},
        {"not a map", hollet::VText("sync")},
    };
    for (const auto& c : cases) {
        SyncDevice& a = device();
        put(a, home(a), note(a, "kept", "on the device"));
        const hollet::Address address = run(a.local->objects()->put(c.value));
        run(a.local->objects()->bind(std::string(kSyncRoot), address));
        open(a);
        auto objects = a.local->objects();
        EXPECT_EQ(a.sync->status(), kSyncRecordReset) << c.name;
        ASSERT_TRUE(a.sync->setAsideCheckpoint().has_value()) << c.name;
        const std::map<std::string, hollet::Address> roots = run(objects->roots());
        EXPECT_EQ(roots.count(std::string(kSyncRoot)), 0u) << c.name;
        ASSERT_EQ(roots.count(*a.sync->setAsideCheckpoint()), 1u) << c.name;
        EXPECT_EQ(roots.at(*a.sync->setAsideCheckpoint()), address) << c.name;
        EXPECT_EQ(a.sync->account(), std::nullopt) << c.name;
        EXPECT_TRUE(cardTitle(a, home(a), "kept").has_value()) << c.name;
        // The engine starts from scratch and syncs; the notice goes with the first completed pass.
        connect(a);
        EXPECT_EQ(a.sync->status(), kSyncSynced) << c.name;
        EXPECT_NE(serverBoard(*server->homeOf(kOwner))->nodes.find("kept"), nullptr) << c.name;
    }
}

/// Rewrites the checkpoint with each entry changed by `change`.
void rewriteCheckpoint(SyncDevice& d, const std::function<hollet::VEntry(const hollet::VEntry&)>& change) {
    const std::optional<hollet::VMap> checkpoint = run(d.local->readSyncState());
    ASSERT_TRUE(checkpoint.has_value());
    std::vector<hollet::VEntry> damaged;
    for (const hollet::VEntry& e : checkpoint->entries()) damaged.push_back(change(e));
    run(d.local->writeSyncState(hollet::VMap(std::move(damaged))));
}

TEST_F(SyncEngine, ASetAsideCheckpointStillTellsTheAccountAndTheLinks) {
    // The checkpoint after a sync, damaged so that it cannot be taken as it is.
    const struct {
        const char* name;
        std::function<void(SyncDevice&)> damage;
    } cases[] = {
        {"a later version",
         [](SyncDevice& d) {
             rewriteCheckpoint(d, [](const hollet::VEntry& e) {
                 return e.key == "v" ? hollet::VEntry{"v", hollet::VInt(std::int64_t{2})} : e;
             });
         }},
        {"a base that is no board",
         [](SyncDevice& d) {
             rewriteCheckpoint(d, [](const hollet::VEntry& e) {
                 if (e.key != "bases") return e;
                 std::vector<hollet::VEntry> bases = e.value.as<hollet::VMap>()->entries();
                 bases.front().value = hollet::VText("x");
                 return hollet::VEntry{"bases", hollet::VMap(std::move(bases))};
             });
         }},
        {"one damaged byte in its stored object",
         [](SyncDevice& d) {
             // The object no longer matches its address, so the store refuses it as damaged.
             const hollet::Address address = run(d.local->objects()->roots()).at(std::string(kSyncRoot));
             const QString hex = QString::fromStdString(address.hex());
             QFile file(d.dir.path() + "/objects/" + hex.left(2) + "/" + hex);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             QByteArray bytes = file.readAll();
             const qsizetype at = bytes.lastIndexOf("Made here");
             ASSERT_GE(at, 0);
             bytes[at] = 'N';
             file.seek(0);
             file.write(bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncDevice& a = device();
        connect(a);
        nested(a, home(a), "Made here");
        sync(a);
        const std::size_t boards = server->boardCount();
        const auto madeHere = [&] {
            const std::vector<OskelBoard> onDevice = run(a.local->list());
            return std::count_if(onDevice.begin(), onDevice.end(), [](const OskelBoard& b) { return b->title == "Made here"; });
        };
        const auto before = madeHere();
        c.damage(a);
        open(a);
        EXPECT_EQ(a.sync->status(), kSyncRecordReset);
        EXPECT_EQ(a.sync->account(), accountKey(kOwner));

        auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(kFriend));
        auto other = std::make_shared<WendrelOskelStore>(client, a.deviceId, nullptr, [this] { return nowMillis; });
        EXPECT_EQ(raised(a.sync->connect(other, accountKey(kFriend))).message,
                  "Sign in with the account already linked to these boards.");
        connect(a);
        EXPECT_EQ(a.sync->status(), kSyncSynced);
        EXPECT_EQ(server->boardCount(), boards);
        EXPECT_EQ(madeHere(), before);
    }
}

/// The file of a stored object in the device's folder.
QString objectFile(SyncDevice& d, const hollet::Address& address) {
    const QString hex = QString::fromStdString(address.hex());
    return d.dir.path() + "/objects/" + hex.left(2) + "/" + hex;
}

/// The checkpoint bound now, and the earlier ones its record of generations names.
std::vector<hollet::Address> checkpointGenerations(SyncDevice& d) {
    const auto objects = d.local->objects();
    std::vector<hollet::Address> found{run(objects->resolve(std::string(kSyncRoot)))};
    const hollet::VValue record = run(objects->get(run(objects->resolve(std::string(kSyncGenerationsRoot)))));
    for (const std::string_view key : {kSyncPreviousGeneration, kSyncOlderGeneration}) {
        found.push_back(hollet::Address::parse(VMapRead::text(VValueRead::asMap(record), key)));
    }
    return found;
}

/// Damages the stored object so that it no longer matches its address.
void damageObject(SyncDevice& d, const hollet::Address& address, Damage damage) {
    damageFile(objectFile(d, address), damage);
}

/// The device's boards by id with their titles, and the server's titles, sorted.
struct BoardsHeld {
    std::vector<std::pair<std::string, std::string>> device;
    std::vector<std::string> server;
    bool operator==(const BoardsHeld&) const = default;
};

BoardsHeld boardsHeld(SyncFixture& f, SyncDevice& d, WendrelTestServer& server) {
    BoardsHeld held;
    for (const OskelBoard& b : run(d.local->list())) held.device.emplace_back(b->id, b->title);
    std::sort(held.device.begin(), held.device.end());
    for (const char* title : {"Home", "Made here", "Second", "Third"}) {
        for (std::size_t i = server.boardsTitled(kOwner, title); i > 0; --i) held.server.emplace_back(title);
    }
    (void)f;
    return held;
}

void PrintTo(const BoardsHeld& h, std::ostream* out) {
    *out << "device:";
    for (const auto& [id, title] : h.device) *out << " " << title;
    *out << "; server:";
    for (const auto& title : h.server) *out << " " << title;
}

struct DamageCase {
    const char* name;
    Damage damage;
    bool olderToo;  // the earlier generations are damaged as well: only what the boards prove is left
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagedCheckpoint : public SyncFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedCheckpoint, FallsBackAndMakesNoBoardTwice) {
    const DamageCase& c = GetParam();
    SyncDevice& a = device();
    connect(a);
    const std::string made = nested(a, home(a), "Made here");
    put(a, made, note(a, "m1", "in made here"));
    sync(a);
    const std::string second = nested(a, made, "Second");
    sync(a);
    nested(a, home(a), "Third");
    sync(a);
    ASSERT_EQ(a.sync->status(), kSyncSynced);
    const BoardsHeld before = boardsHeld(*this, a, *server);
    ASSERT_EQ(before.server.size(), 4u);
    const std::vector<hollet::Address> generations = checkpointGenerations(a);
    ASSERT_EQ(std::set<hollet::Address>(generations.begin(), generations.end()).size(), 3u);
    for (std::size_t i = 0; i < (c.olderToo ? generations.size() : 1); ++i) damageObject(a, generations[i], c.damage);
    open(a);
    EXPECT_EQ(a.sync->status(), kSyncRecordReset);
    connect(a);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(boardsHeld(*this, a, *server), before);
    EXPECT_TRUE(cardTitle(a, made, "m1").has_value());
    EXPECT_NE(a.sync->links().find(second), nullptr);
}

// The damaged checkpoint is moved aside as it is, for inspection: its root names the damaged object,
// whose file stays, and the next open does not meet it again.
TEST_P(DamagedCheckpoint, IsKeptAsideAndTheNextOpenIsClean) {
    const DamageCase& c = GetParam();
    SyncDevice& a = device();
    connect(a);
    nested(a, home(a), "Made here");
    sync(a);
    const std::vector<hollet::Address> generations = checkpointGenerations(a);
    for (std::size_t i = 0; i < (c.olderToo ? generations.size() : 1); ++i) damageObject(a, generations[i], c.damage);
    QFile damagedFile(objectFile(a, generations.front()));
    ASSERT_TRUE(damagedFile.open(QIODevice::ReadOnly));
    const QByteArray damagedBytes = damagedFile.readAll();
    damagedFile.close();

    open(a);
    ASSERT_TRUE(a.sync->setAsideCheckpoint().has_value());
    const std::string aside = *a.sync->setAsideCheckpoint();
    std::map<std::string, hollet::Address> roots = run(a.local->objects()->roots());
    ASSERT_EQ(roots.count(aside), 1u);
    EXPECT_EQ(roots.at(aside), generations.front());
    EXPECT_EQ(roots.count(std::string(kSyncRoot)), 0u);
    ASSERT_TRUE(damagedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(damagedFile.readAll(), damagedBytes) << "the damaged object stays as it was found";
    damagedFile.close();

    open(a);
    EXPECT_FALSE(a.sync->setAsideCheckpoint().has_value()) << "nothing damaged is met again";
    roots = run(a.local->objects()->roots());
    EXPECT_EQ(roots.count(aside), 1u);
    EXPECT_TRUE(roots.count(std::string(kSyncRoot)) == 0 || roots.at(std::string(kSyncRoot)) != generations.front());
    connect(a);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

const DamageCase kDamageCases[] = {
    {"flip", Damage::flip, false},     {"cut", Damage::cut, false},
    {"empty", Damage::empty, false},   {"random", Damage::random, false},
    {"flip_all", Damage::flip, true},  {"cut_all", Damage::cut, true},
    {"empty_all", Damage::empty, true}, {"random_all", Damage::random, true},
};

INSTANTIATE_TEST_SUITE_P(SyncEngine, DamagedCheckpoint, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged record is logged once, in words: no exception names, no hashes.
TEST_F(SyncEngine, ADamagedRecordIsLoggedOnceInWords) {
    SyncDevice& a = device();
    connect(a);
    nested(a, home(a), "Made here");
    sync(a);
    for (const Damage damage : {Damage::flip, Damage::empty}) {
        damageObject(a, checkpointGenerations(a).front(), damage);
        ::testing::internal::CaptureStderr();
        open(a);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.sync->status(), kSyncRecordReset);
        std::size_t lines = 0;
        for (std::size_t at = said.find("sync record"); at != std::string::npos; at = said.find("sync record", at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << said;
        EXPECT_NE(said.find("its stored data is damaged"), std::string::npos) << said;
        for (const char* raw : {"#sha256:", "Exception"}) EXPECT_EQ(said.find(raw), std::string::npos) << said;
        connect(a);
        sync(a);
    }
}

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

TEST_F(SyncEngine, ABoardThatNothingProvesIsKeptOnTheDeviceAndNamed) {
    SyncDevice& a = device();
    connect(a);
    const std::string made = nested(a, home(a), "Made here");
    sync(a);
    // Renamed and laid out again since, offline: no stamp of the server's copy is left on it.
    run(a.sync->pause());
    const OskelBoard renamed = load(a, made).copyWith({.title = "Renamed",
                                                       .titleM = nowMillis + 1,
                                                       .layout = BoardLayout::grid,
                                                       .layoutM = nowMillis + 2,
                                                       .updatedAt = nowMillis + 2});
    nowMillis += 2;
    run(a.sync->save(renamed));
    const std::size_t boards = server->boardCount();
    for (const hollet::Address& generation : checkpointGenerations(a)) damageObject(a, generation, Damage::empty);
    open(a);
    connect(a);
    sync(a);
    EXPECT_EQ(server->boardCount(), boards) << "nothing made twice on the server";
    EXPECT_EQ(server->boardsTitled(kOwner, "Renamed"), 0u);
    EXPECT_EQ(load(a, made)->title, "Renamed");
    std::size_t madeOnDevice = 0;
    for (const OskelBoard& b : run(a.local->list())) madeOnDevice += b->title == "Made here" || b->title == "Renamed";
    EXPECT_EQ(madeOnDevice, 1u) << "nothing made twice on the device";
    ASSERT_TRUE(a.sync->boardSyncError(made).has_value());
    EXPECT_EQ(*a.sync->boardSyncError(made), kSyncUnmatchedBoard);
    EXPECT_NE(a.sync->status(), kSyncSynced);
}

/// A board made here, renamed and laid out again offline, whose every sync record is then damaged:
/// nothing proves which server board it is, so it is held. Gives its id.
class HeldBoard : public SyncFixture {
protected:
    std::string holdABoard(SyncDevice& a);
};

std::string HeldBoard::holdABoard(SyncDevice& a) {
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
    for (const hollet::Address& generation : checkpointGenerations(a)) damageObject(a, generation, Damage::empty);
    open(a);
    connect(a);
    sync(a);
    EXPECT_TRUE(a.sync->held(made));
    EXPECT_EQ(*a.sync->boardSyncError(made), kSyncUnmatchedBoard);
    return made;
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
