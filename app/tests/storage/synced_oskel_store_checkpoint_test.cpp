/*
 * Breaks the stored checkpoint of a sync device in different ways and checks what the device makes
 * of it when opened again. Most of the tests take one path: connect and sync a device, alter the
 * checkpoint through its root, its entries or its object file, open the device, read the status,
 * then connect again and compare boards on both sides. The order matters: damage has to be in
 * place before the open that reads it, and the reset status has to be read before a connect
 * completes a pass and clears it. The server belongs to the fixture, so devices made in one test
 * share its boards.
 */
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

// The sync record's checkpoint: read back, set aside when unreadable or damaged, and never a board made twice.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncEngine = SyncFixture;

TEST_F(SyncEngine, ADeviceThatNeverSignedInHasNoCheckpoint) {
    SyncDevice& a = device();
    // A missing record reads as nullopt and is no fault: the status asks for a sign-in instead of
    // reporting a reset.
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
    // The blob is stored first because the card below needs the id it returns.
    const std::string asset = run(a.sync->putBlob(Bytes{5}, child, "image/png", "x.png"));
    CardData picture = *note(a, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = asset;
    put(a, child, OskelCard(picture));
    sync(a);
    // Paused so that the moves and the deletion below stay unsent; the checkpoint then has them to
    // carry across the open.
    run(a.sync->pause());
    run(a.sync->reparent(child, parent));
    // A move to no parent is recorded as an entry whose value is nullopt, which must not be
    // confused with a board that has no entry.
    run(a.sync->reparent(parent, std::nullopt));
    const OskelBoard gone = run(a.sync->create("Gone", std::nullopt));
    run(a.sync->deleteBoard(gone->id));
    const SyncedOskelStore& before = *a.sync;
    // These are copies, not references, so they still hold the old state after the open below.
    const auto links = before.links();
    const auto assets = before.assetRecords();
    const auto parents = before.parents();
    const auto roles = before.roles();
    const auto moves = before.moves();
    const auto deleted = before.deleted();
    const auto bases = before.bases();
    const std::optional<std::string> account = before.account();
    ASSERT_FALSE(assets.empty());
    // One move for the child, now under the parent, and one for the parent, now under nothing.
    ASSERT_EQ(moves.size(), 2u);

    open(a);
    const SyncedOskelStore& after = *a.sync;
    EXPECT_EQ(after.account(), account);
    // The checkpoint's maps come back in the canonical order of their keys.
    auto same = [](const auto& x, const auto& y) {
        // Both sides are copied and sorted, so only the content counts: entries b, a equal a, b,
        // while a lost or extra entry still makes them differ.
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
    // Equal size together with a match for each earlier id rules out an extra base after the open.
    ASSERT_EQ(after.bases().size(), bases.size());
    for (const auto& [id, base] : bases) EXPECT_TRUE(SyncedOskelStore::_sameContent(*after.bases().find(id), base)) << id;
    // The pause is part of what is read back, so the open does not resume syncing by itself.
    EXPECT_EQ(after.status(), kSyncPaused);
    EXPECT_TRUE(after.hasPendingChanges());
}

TEST_F(SyncEngine, AnUnreadableCheckpointIsSetAsideAndSyncStartsAfresh) {
    const struct {
        const char* name;
        // The whole value the sync root will name. It is a VValue and not a map so that the last
        // case can be plain text.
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
        // Put and bound directly because writeSyncState takes only a map. The object matches its
        // address, so what gets refused is its content and not its bytes.
        const hollet::Address address = run(a.local->objects()->put(c.value));
        run(a.local->objects()->bind(std::string(kSyncRoot), address));
        open(a);
        auto objects = a.local->objects();
        EXPECT_EQ(a.sync->status(), kSyncRecordReset) << c.name;
        ASSERT_TRUE(a.sync->setAsideCheckpoint().has_value()) << c.name;
        const std::map<std::string, hollet::Address> roots = run(objects->roots());
        // Together these checks show a move and not a rewrite: the sync root is gone, and the new
        // root names the very same address.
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
    // Needs a device whose checkpoint can still be read. ASSERT returns from the function it
    // stands in, which is why this helper returns void.
    const std::optional<hollet::VMap> checkpoint = run(d.local->readSyncState());
    ASSERT_TRUE(checkpoint.has_value());
    std::vector<hollet::VEntry> damaged;
    for (const hollet::VEntry& e : checkpoint->entries()) damaged.push_back(change(e));
    // Written through the store, so the new object has a correct address and only the changed
    // entry can make it unusable.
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
                 // Only the version changes; the account and the links stay as the sync left them,
                 // and those are what the test expects to be found again.
                 return e.key == "v" ? hollet::VEntry{"v", hollet::VInt(std::int64_t{2})} : e;
             });
         }},
        {"a base that is no board",
         [](SyncDevice& d) {
             rewriteCheckpoint(d, [](const hollet::VEntry& e) {
                 if (e.key != "bases") return e;
                 // Works on a copy of the entries. front() needs at least one base, which the sync
                 // before the damage has to have recorded.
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
             // An object's file is named by its address in hex, in a folder named by the first two
             // digits: ab12... is objects/ab/ab12...
             QFile file(d.dir.path() + "/objects/" + hex.left(2) + "/" + hex);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             QByteArray bytes = file.readAll();
             // The title stands in the object as plain text. Turning its M into N keeps the length
             // and the structure, so the object would still decode and only the check against its
             // address can tell.
             const qsizetype at = bytes.lastIndexOf("Made here");
             ASSERT_GE(at, 0);
             bytes[at] = 'N';
             // readAll leaves the position at the end; without the seek the bytes would be
             // appended instead of replacing the old ones.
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
        // Compared with its own earlier count and not with 1, since the cases share one server
        // account and a later device may also hold boards made by earlier cases.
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
        // The account is still known from the set-aside checkpoint, so another account is refused
        // before any board can reach it.
        EXPECT_EQ(raised(a.sync->connect(other, accountKey(kFriend))).message,
                  "Sign in with the account already linked to these boards.");
        connect(a);
        EXPECT_EQ(a.sync->status(), kSyncSynced);
        // Unchanged counts on both sides show that the links were found again: an unlinked board
        // would have been sent up as new or come down as a second copy.
        EXPECT_EQ(server->boardCount(), boards);
        EXPECT_EQ(madeHere(), before);
    }
}


struct DamageCase {
    const char* name;
    Damage damage;
    bool olderToo;  // the earlier generations are damaged as well: only what the boards prove is left
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of the raw bytes of the struct.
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
    // Home, Made here, Second and Third.
    ASSERT_EQ(before.server.size(), 4u);
    const std::vector<hollet::Address> generations = checkpointGenerations(a);
    // Each of the three syncs followed a change, so the three generations must be different
    // objects. The set would merge equal addresses, and damaging one object would then damage
    // several generations at once.
    ASSERT_EQ(std::set<hollet::Address>(generations.begin(), generations.end()).size(), 3u);
    // Index 0 is the checkpoint in use. Without olderToo only that one is damaged and an earlier
    // generation can serve; with it, all three are.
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
    // Read after the damage, so the later comparison is with the damaged bytes and not with the
    // sound ones.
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
    // Whether the first open already wrote a new checkpoint is left open; if the root exists, it
    // must not name the damaged object.
    EXPECT_TRUE(roots.count(std::string(kSyncRoot)) == 0 || roots.at(std::string(kSyncRoot)) != generations.front());
    connect(a);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

// Each kind of damage comes twice: on the newest generation alone, then on all of them.
const DamageCase kDamageCases[] = {
    {"flip", Damage::flip, false},     {"cut", Damage::cut, false},
    {"empty", Damage::empty, false},   {"random", Damage::random, false},
    {"flip_all", Damage::flip, true},  {"cut_all", Damage::cut, true},
    {"empty_all", Damage::empty, true}, {"random_all", Damage::random, true},
};

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, hence cut_all and not a phrase with spaces.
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
        // Only the open is captured, so output from connecting and syncing cannot change the
        // count.
        open(a);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.sync->status(), kSyncRecordReset);
        std::size_t lines = 0;
        // Counts occurrences of the phrase, stepping one character past each find, so a single
        // message that used it twice would fail as well.
        for (std::size_t at = said.find("sync record"); at != std::string::npos; at = said.find("sync record", at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << said;
        EXPECT_NE(said.find("its stored data is damaged"), std::string::npos) << said;
        for (const char* raw : {"#sha256:", "Exception"}) EXPECT_EQ(said.find(raw), std::string::npos) << said;
        // Brings the device back to a working checkpoint, so the next kind of damage starts from a
        // synced record and not from the reset one.
        connect(a);
        sync(a);
    }
}

}  // namespace
}  // namespace oskel
