#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "storage/sync_fixture.hpp"
#include "support/damage.hpp"

// Two devices: pictures and media, and boards that cannot sync, skipped or mended while the rest syncs.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncTwoDevices = SyncFixture;

// A save that meets another device's newer version merges with it; a picture that version brought
// is fetched although the board then agrees with the server and later passes pass over it.
TEST_F(SyncTwoDevices, APictureThatArrivesInTheAnswerToASaveIsFetched) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string trip = nested(b, home(b), "Trip");
    const std::string asset = run(b.sync->putBlob(Bytes{5, 6}, trip, "image/png", "q.png"));
    CardData picture = *note(b, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = asset;
    put(b, trip, OskelCard(picture));
    sync(b);
    const std::string serverHome = *server->homeOf(kOwner);
    const std::string serverTrip = *b.sync->links().find(trip);
    const OskelCard onServer = *serverBoard(serverTrip)->nodes.find("pic");
    // The picture stays on the server; no board A reads before its save holds it.
    server->rewrite(serverTrip, _encodeBoardDocument(serverBoard(serverTrip).copyWith({.nodes = OrderedMap<OskelCard>{}})));
    // While A saves its Home, another client puts the same picture there.
    put(a, home(a), note(a, "a1", "from a"));
    server->beforeNext("functions/board_save", [&] {
        const OskelBoard before = serverBoard(serverHome);
        OrderedMap<OskelCard> nodes = before->nodes;
        nodes.set("pic", onServer);
        server->rewrite(serverHome, _encodeBoardDocument(before.copyWith({.nodes = nodes})));
    });
    sync(a);
    sync(a);
    ASSERT_EQ(a.sync->status(), kSyncSynced);
    const OskelBoard arrived = load(a, home(a));
    ASSERT_TRUE(arrived->nodes.find("a1"));
    ASSERT_TRUE(arrived->nodes.find("pic"));
    EXPECT_EQ(run(a.local->loadBlob(*(*arrived->nodes.find("pic"))->blobId)), (Bytes{5, 6}));
}

TEST_F(SyncTwoDevices, MediaTravelBothWaysAndAreUploadedOncePerBoard) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string h = home(a);
    const std::string asset = run(a.sync->putBlob(Bytes{9, 8, 7}, h, "image/png", "p.png"));
    CardData data = *note(a, "m1", "");
    data.kind = CardKind::media;
    data.blobId = asset;
    put(a, h, OskelCard(data));
    sync(a);
    const OskelBoard onServer = serverBoard(*server->homeOf(kOwner));
    const std::string serverAsset = *(*onServer->nodes.find("m1"))->blobId;
    EXPECT_NE(serverAsset, asset);
    ASSERT_NE(server->asset(serverAsset), nullptr);
    EXPECT_EQ(server->asset(serverAsset)->bytes, QByteArray("\x09\x08\x07", 3));
    // The device keeps its own asset id.
    EXPECT_EQ(*(*load(a, h)->nodes.find("m1"))->blobId, asset);

    sync(b);
    const std::string hb = home(b);
    const std::string arrived = *(*load(b, hb)->nodes.find("m1"))->blobId;
    EXPECT_EQ(arrived, serverAsset);
    EXPECT_EQ(run(b.local->loadBlob(arrived)), (Bytes{9, 8, 7}));
    // B saves the board back without uploading the picture again.
    server->clearRequests();
    put(b, hb, note(b, "c2", "caption"));
    sync(b);
    for (const auto& request : server->requests()) EXPECT_NE(request.path, "functions/asset_put");
    EXPECT_EQ(*(*serverBoard(*server->homeOf(kOwner))->nodes.find("m1"))->blobId, serverAsset);
}

TEST_F(SyncTwoDevices, OneBoardThatCannotSyncIsSkippedAndNamedOnItsStatus) {
    SyncDevice& a = device();
    connect(a);
    const std::string big = nested(a, home(a), "Big");
    const std::string missing = nested(a, home(a), "Missing media");
    const std::string fine = nested(a, home(a), "Fine");
    sync(a);
    // Too large for the server (but not for the device).
    CardData large = *note(a, "huge", std::string(600'000, 'x'));
    put(a, big, OskelCard(large));
    // Refers to media the device does not have.
    CardData picture = *note(a, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = "b_gone";
    put(a, missing, OskelCard(picture));
    put(a, fine, note(a, "f1", "fine"));
    sync(a);
    EXPECT_NE(serverBoard(*a.sync->links().find(fine))->nodes.find("f1"), nullptr);
    EXPECT_EQ(a.sync->boardSyncError(big), "This board is too large for Wendrel.");
    EXPECT_EQ(a.sync->boardStatus(big), std::string(kBoardNotSyncedPrefix) + "This board is too large for Wendrel.");
    EXPECT_EQ(a.sync->boardSyncError(missing), "Media is missing on this device.");
    EXPECT_EQ(a.sync->boardSyncError(fine), std::nullopt);
    EXPECT_EQ(a.sync->boardStatus(fine), a.sync->status());
    EXPECT_EQ(a.sync->status(), kSyncSyncing);  // the two boards wait
    // Every later run still reaches the other boards.
    put(a, fine, note(a, "f2", "later"));
    sync(a);
    EXPECT_NE(serverBoard(*a.sync->links().find(fine))->nodes.find("f2"), nullptr);
    // A fixed board syncs and loses its message.
    const OskelBoard shrunk = load(a, big);
    OrderedMap<OskelCard> nodes;
    for (const auto& [id, c] : shrunk->nodes) {
        if (id != "huge") nodes.set(id, c);
    }
    OrderedMap<std::int64_t> tomb = shrunk->tomb;
    tomb.set("huge", ++nowMillis);
    run(a.sync->save(shrunk.copyWith({.nodes = nodes, .tomb = tomb})));
    sync(a);
    EXPECT_EQ(a.sync->boardSyncError(big), std::nullopt);
}

// Where the picture cannot be had: the device's own stored copy is damaged, else the server lacks it.
class PictureThatCannotBeHad : public SyncFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(PictureThatCannotBeHad, NeverReadsAsSyncedAndTheRestSyncs) {
    const bool damagedHere = GetParam();
    SyncDevice& a = device();
    connect(a);
    const std::string fine = nested(a, home(a), "Fine");
    std::string pictured;
    if (damagedHere) {
        // Added while paused, so that the server never had it.
        run(a.sync->pause());
        pictured = nested(a, home(a), "Pictured");
        const std::string asset = run(a.sync->putBlob(Bytes{1, 2, 3}, pictured, "image/png", "p.png"));
        CardData picture = *note(a, "pic", "");
        picture.kind = CardKind::media;
        picture.blobId = asset;
        put(a, pictured, OskelCard(picture));
        // The picture's stored object no longer matches its address, and the manifest keeps no copy.
        const std::string root = std::string(kAssetRootPrefix) + asset;
        const hollet::Address address = run(a.local->objects()->roots()).at(root);
        run(dropManifestCopies(a.local, {root}));
        const QString hex = QString::fromStdString(address.hex());
        QFile file(a.dir.path() + "/objects/" + hex.left(2) + "/" + hex);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        file.seek(0);
        file.write(bytes);
        file.close();
        open(a);
        connect(a);
    } else {
        // A server board whose picture card names an asset that the server does not hold.
        BoardData data = *board("s");
        CardData picture = *card("pic", CardKind::media, ++nowMillis, "devZ");
        picture.blobId = "a_absent";
        data.nodes.set("pic", OskelCard(picture));
        pictured = server->addBoard(kOwner, "Pictured", _encodeBoardDocument(OskelBoard(std::move(data)))).id;
    }
    put(a, fine, note(a, "f1", "fine"));
    sync(a);
    EXPECT_NE(serverBoard(*a.sync->links().find(fine))->nodes.find("f1"), nullptr) << "the rest syncs";
    ASSERT_TRUE(a.sync->boardSyncError(pictured).has_value());
    EXPECT_NE(a.sync->status(), kSyncSynced);
    EXPECT_NE(a.sync->status(), kSyncWaiting);
    if (damagedHere) {
        EXPECT_EQ(*a.sync->boardSyncError(pictured), kSyncPictureDamaged);
        EXPECT_EQ(a.sync->status(), kSyncSyncing);  // the board waits with its change
    } else {
        // Nothing waits here, yet the device's copy is not the server's: the status names why.
        EXPECT_EQ(a.sync->status(), std::string(kBoardNotSyncedPrefix) + *a.sync->boardSyncError(pictured));
    }
    sync(a);
    EXPECT_NE(a.sync->status(), kSyncSynced);
    if (damagedHere) {
        // Gone with its board, the reason goes too.
        run(a.sync->deleteBoard(pictured));
        sync(a);
        EXPECT_EQ(a.sync->status(), kSyncSynced);
    }
}

INSTANTIATE_TEST_SUITE_P(SyncTwoDevices, PictureThatCannotBeHad, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "damaged_here" : "missing_on_the_server"); });

// A picture already on the server whose stored object here is damaged: mended from the manifest's
// copy when it holds one, else fetched again from the server; its board syncs either way. Whole
// nowhere, it holds back its own board alone, named.
enum class WholeCopy { inTheManifest, onTheServer, nowhere };

void PrintTo(WholeCopy whole, std::ostream* out) {
    *out << (whole == WholeCopy::inTheManifest ? "in the manifest" : whole == WholeCopy::onTheServer ? "on the server" : "nowhere");
}

class DamagedPictureOnTheServer : public SyncFixture, public ::testing::WithParamInterface<WholeCopy> {};

TEST_P(DamagedPictureOnTheServer, IsMendedAndItsBoardSyncs) {
    const WholeCopy whole = GetParam();
    SyncDevice& a = device();
    connect(a);
    const std::string pictured = nested(a, home(a), "Pictured");
    const std::string fine = nested(a, home(a), "Fine");
    const Bytes bytes{1, 2, 3, 4, 5, 6, 7, 8};
    const std::string asset = run(a.sync->putBlob(bytes, pictured, "image/png", "p.png"));
    CardData picture = *note(a, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = asset;
    put(a, pictured, OskelCard(picture));
    sync(a);
    ASSERT_EQ(a.sync->status(), kSyncSynced);
    const std::string* serverAsset = a.sync->assetRecords().find(*a.sync->links().find(pictured) + "|" + asset);
    ASSERT_NE(serverAsset, nullptr);
    if (whole == WholeCopy::nowhere) server->asset(*serverAsset)->uploaded = false;
    const std::string root = std::string(kAssetRootPrefix) + asset;
    const hollet::Address address = run(a.local->objects()->roots()).at(root);
    const QString objectPath = a.dir.path() + "/objects/" + QString::fromStdString(address.hex()).left(2) + "/" +
                               QString::fromStdString(address.hex());
    QFile object(objectPath);
    ASSERT_TRUE(object.open(QIODevice::ReadOnly));
    const QByteArray wholeBytes = object.readAll();
    object.close();
    for (const auto& [damage, name] : kDamages) {
        SCOPED_TRACE(name);
        if (whole != WholeCopy::inTheManifest) run(dropManifestCopies(a.local, {root}));
        // Each damage made to the whole object.
        ASSERT_TRUE(object.open(QIODevice::WriteOnly | QIODevice::Truncate));
        object.write(wholeBytes);
        object.close();
        damageFile(objectPath, damage);
        open(a);
        connect(a);
        // A change here, so that the pass reads the board and its picture.
        put(a, pictured, note(a, std::string("n_") + name, name));
        put(a, fine, note(a, std::string("f_") + name, name));
        sync(a);
        EXPECT_NE(serverBoard(*a.sync->links().find(fine))->nodes.find(std::string("f_") + name), nullptr);
        if (whole == WholeCopy::nowhere) {
            EXPECT_EQ(a.sync->boardSyncError(pictured), std::optional<std::string>(kSyncPictureDamaged));
            EXPECT_EQ(a.sync->status(), kSyncSyncing);  // the board waits with its change
            continue;
        }
        EXPECT_EQ(a.sync->status(), kSyncSynced);
        EXPECT_EQ(a.sync->boardSyncError(pictured), std::nullopt);
        EXPECT_NE(serverBoard(*a.sync->links().find(pictured))->nodes.find(std::string("n_") + name), nullptr);
        EXPECT_EQ(run(a.local->loadBlob(asset)), bytes);
        const std::vector<std::string> notices = a.local->takeNotices();
        if (whole == WholeCopy::inTheManifest) {
            EXPECT_EQ(notices, std::vector<std::string>{"The stored copy of the picture \u201Cp.png\u201D was damaged "
                                                        "and was mended from the list of your boards; nothing was "
                                                        "lost."});
        }
        // Mended on disk: a fresh start reads it without the server.
        open(a);
        EXPECT_EQ(run(a.local->loadBlob(asset)), bytes);
        EXPECT_TRUE(a.local->takeNotices().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(SyncTwoDevices, DamagedPictureOnTheServer,
                         ::testing::Values(WholeCopy::inTheManifest, WholeCopy::onTheServer, WholeCopy::nowhere),
                         [](const auto& info) {
                             switch (info.param) {
                                 case WholeCopy::inTheManifest: return std::string("whole_in_the_manifest");
                                 case WholeCopy::onTheServer: return std::string("whole_on_the_server");
                                 case WholeCopy::nowhere: return std::string("whole_nowhere");
                             }
                             return std::string();
                         });

TEST_F(SyncTwoDevices, AnUndecodableServerDocumentSkipsThatBoardOnly) {
    SyncDevice& a = device();
    connect(a);
    const std::string broken = server->addBoard(kOwner, "Broken", "AAAA").id;
    const std::string good = server->addBoard(kOwner, "Good", _encodeBoardDocument(board("g"))).id;
    sync(a);
    EXPECT_TRUE(has(a, good));
    EXPECT_FALSE(has(a, broken));
    ASSERT_TRUE(a.sync->boardSyncError(broken).has_value());
    EXPECT_EQ(a.sync->boardSyncError(broken)->rfind("Wendrel returned an unsupported Oskel document: ", 0), 0u);
    EXPECT_NE(a.sync->status(), kSyncWaiting);
}

}  // namespace
}  // namespace oskel
