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

// Two devices: the sync record on disk, the manifests a run writes, the links of created boards and the index.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncTwoDevices = SyncFixture;

/// Counts the manifests the device's store writes from now on.
std::shared_ptr<std::atomic<int>> countManifestWrites(SyncDevice& d) {
    auto count = std::make_shared<std::atomic<int>>(0);
    auto* file = dynamic_cast<hollet::FileBackingStore*>(d.local->objects()->backing().get());
    EXPECT_NE(file, nullptr);
    if (file) {
        file->setManifestStepHook([count](int step) {
            if (step == 3) ++*count;
        });
    }
    return count;
}

// A run's changes share their manifest writes: the first run of many boards writes a few, however
// many boards it links, and a run with nothing to change writes none. Every change is on disk
// when the run is over.
TEST_F(SyncTwoDevices, ARunWritesAFewManifestsHoweverManyBoardsItSyncs) {
    for (const int boards : {1, 8}) {
        SyncDevice& a = device();
        const std::string h = home(a);
        std::vector<std::string> made;
        for (int i = 0; i < boards; ++i) made.push_back(nested(a, h, "Board " + std::to_string(i)));
        const std::shared_ptr<std::atomic<int>> writes = countManifestWrites(a);
        connect(a);
        EXPECT_EQ(a.sync->status(), kSyncSynced) << boards;
        // The account's record, the creations before they are sent, and the end of each pass.
        EXPECT_LE(writes->load(), 5) << boards;
        // The first run recorded where it created each board, so the next has nothing to do.
        *writes = 0;
        sync(a);
        EXPECT_EQ(writes->load(), 0) << boards;
        sync(a);
        EXPECT_EQ(writes->load(), 0) << boards;
        const std::map<std::string, std::string> links(a.sync->links().begin(), a.sync->links().end());
        open(a);
        EXPECT_EQ(a.sync->links().size(), links.size()) << boards;
        for (const std::string& id : made) {
            ASSERT_NE(a.sync->links().find(id), nullptr) << boards;
            EXPECT_EQ(*a.sync->links().find(id), links.at(id));
            ASSERT_NE(a.sync->bases().find(id), nullptr) << boards;
            EXPECT_TRUE(SyncedOskelStore::_sameContent(*a.sync->bases().find(id), load(a, id))) << boards;
        }
    }
}

/// The checkpoint a restart would find in the store folder now: the one bound in the first
/// manifest file there, in the order opening tries them, read from its object file.
std::optional<hollet::VMap> checkpointOnDisk(const QString& folder) {
    for (const char* name : {"manifest.vlto.cbor", "manifest.vlto.cbor.previous", "manifest.vlto.cbor.next"}) {
        QFile manifestFile(QDir(folder).filePath(QString::fromLatin1(name)));
        if (!manifestFile.open(QIODevice::ReadOnly)) continue;
        const QByteArray manifestBytes = manifestFile.readAll();
        const hollet::VValue manifest = hollet::decodeCanonicalCbor(
            hollet::ByteView(reinterpret_cast<const std::uint8_t*>(manifestBytes.data()), manifestBytes.size()));
        const hollet::VValue* roots = manifest.as<hollet::VMap>()->operator[]("roots");
        const hollet::VValue* bound = roots ? roots->as<hollet::VMap>()->operator[](kSyncRoot) : nullptr;
        if (!bound) return std::nullopt;
        const hollet::VHash& hash = *bound->as<hollet::VHash>();
        const std::string hex = hollet::Address::fromDigest(hash.algorithm(), hash.digest()).hex();
        QFile objectFile(QDir(folder).filePath(QString::fromStdString("objects/" + hex.substr(0, 2) + "/" + hex)));
        if (!objectFile.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the manifest names a checkpoint that is not on disk";
            return std::nullopt;
        }
        const QByteArray objectBytes = objectFile.readAll();
        const hollet::VValue checkpoint = hollet::decodeCanonicalCbor(
            hollet::ByteView(reinterpret_cast<const std::uint8_t*>(objectBytes.data()), objectBytes.size()));
        return *checkpoint.as<hollet::VMap>();
    }
    return std::nullopt;
}

/// The links of the checkpoint on disk (checkpointOnDisk).
std::map<std::string, std::string> linksOnDisk(const QString& folder) {
    std::map<std::string, std::string> links;
    const std::optional<hollet::VMap> checkpoint = checkpointOnDisk(folder);
    if (!checkpoint) return links;
    if (const hollet::VValue* boards = checkpoint->operator[]("boards")) {
        for (const hollet::VEntry& e : boards->as<hollet::VMap>()->entries()) {
            links[e.key] = e.value.as<hollet::VText>()->value();
        }
    }
    return links;
}

// Connecting records the account, and the run it starts records the boards it is about to create
// before it creates any: both reach the disk in one manifest write, before the first creation,
// and connect is over only once the account is on disk. A connect whose write fails leaves the
// device unattached, and connecting again syncs.
TEST_F(SyncTwoDevices, TheAccountGoesToDiskWithTheRecordOfTheBoardsToCreate) {
    SyncDevice& a = device();
    const std::vector<std::string> made = nestedBoards(a, 3);
    const QString folder = a.dir.path();
    auto* file = dynamic_cast<hollet::FileBackingStore*>(a.local->objects()->backing().get());
    ASSERT_NE(file, nullptr);
    file->setManifestStepHook([](int step) {
        if (step == 2) throw hollet::FileSystemError("the disk is full");
    });
    auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(kOwner));
    a.remote = std::make_shared<WendrelOskelStore>(client, a.deviceId, nullptr, [this] { return nowMillis; });
    EXPECT_NE(raised(a.sync->connect(a.remote, accountKey(kOwner))).message.find("the disk is full"), std::string::npos);
    EXPECT_FALSE(a.sync->connected());
    EXPECT_EQ(server->boardsTitled(kOwner, load(a, made.front())->title), 0u);

    const std::shared_ptr<std::atomic<int>> writes = countManifestWrites(a);
    int writesBeforeCreating = -1;
    std::optional<hollet::VMap> recordWhenCreating;
    server->onEachRequest([&](const WendrelTestServer::Request& request) {
        if (request.path != "functions/board_save" || request.json().contains("id") || writesBeforeCreating >= 0) return;
        writesBeforeCreating = writes->load();
        recordWhenCreating = checkpointOnDisk(folder);
    });
    run(a.sync->connect(a.remote, accountKey(kOwner)));
    const std::optional<hollet::VMap> recordAtConnect = checkpointOnDisk(folder);
    ASSERT_TRUE(recordAtConnect.has_value());
    ASSERT_NE(recordAtConnect->operator[]("account"), nullptr);
    EXPECT_EQ(recordAtConnect->operator[]("account")->as<hollet::VText>()->value(), accountKey(kOwner));
    run(a.sync->synchronize());
    server->onEachRequest(nullptr);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(writesBeforeCreating, 1);
    ASSERT_TRUE(recordWhenCreating.has_value());
    ASSERT_NE(recordWhenCreating->operator[]("account"), nullptr);
    std::set<std::string> creating;
    if (const hollet::VValue* ids = recordWhenCreating->operator[]("creating")) {
        for (const hollet::VValue& id : ids->as<hollet::VSeq>()->items()) creating.insert(id.as<hollet::VText>()->value());
    }
    for (const std::string& id : made) {
        EXPECT_EQ(creating.count(id), 1u) << id;
        EXPECT_EQ(server->boardsTitled(kOwner, load(a, id)->title), 1u) << id;
    }
}

// The links of the boards a run creates are written while the run goes on to read and merge the
// boards, but each is on disk before the server is asked to change that board's content: once it
// is saved there, the search for its creation no longer finds it, so a device stopped at that
// moment would create it a second time. Each manifest write is held a while, so that a save that
// did not wait for the write meets it unfinished.
TEST_F(SyncTwoDevices, TheLinksOfCreatedBoardsAreOnDiskBeforeTheirContentIsSaved) {
    SyncDevice& a = device();
    const std::vector<std::string> made = nestedBoards(a, 3);
    auto* file = dynamic_cast<hollet::FileBackingStore*>(a.local->objects()->backing().get());
    ASSERT_NE(file, nullptr);
    file->setManifestStepHook([](int step) {
        if (step == 2) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    const QString folder = a.dir.path();
    std::vector<std::string> saved, unlinked;
    server->onEachRequest([&](const WendrelTestServer::Request& request) {
        // A save naming a board changes its content; one without an id creates a board.
        if (request.path != "functions/board_save" || !request.json().contains("id")) return;
        const std::string serverId = request.json().value("id").toString().toStdString();
        for (const std::string& id : made) {
            const std::string* link = a.sync->links().find(id);
            if (!link || *link != serverId) continue;
            saved.push_back(id);
            const std::map<std::string, std::string> links = linksOnDisk(folder);
            if (!links.count(id) || links.at(id) != serverId) unlinked.push_back(id);
        }
    });
    connect(a);
    server->onEachRequest(nullptr);
    file->setManifestStepHook(nullptr);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(saved.size(), made.size());
    EXPECT_TRUE(unlinked.empty()) << unlinked.size() << " saved before their links were on disk";
    for (const std::string& id : made) EXPECT_EQ(server->boardsTitled(kOwner, load(a, id)->title), 1u) << id;
}

// The write of the links, which the run does not wait for at once, is still the run's: when it
// fails, no created board's content is sent, the run ends waiting, and the next run stores the
// links and sends the boards without creating any of them again.
TEST_F(SyncTwoDevices, AFailedWriteOfTheLinksEndsTheRunAndTheNextCreatesNothingTwice) {
    SyncDevice& a = device();
    const std::vector<std::string> made = nestedBoards(a, 3);
    auto* file = dynamic_cast<hollet::FileBackingStore*>(a.local->objects()->backing().get());
    ASSERT_NE(file, nullptr);
    // Armed once the server has created every board: the next manifest write is the links'.
    auto armed = std::make_shared<std::atomic<bool>>(false);
    auto failed = std::make_shared<std::atomic<int>>(0);
    file->setManifestStepHook([armed, failed](int step) {
        if (step == 2 && armed->exchange(false)) {
            ++*failed;
            throw hollet::FileSystemError("the disk is full");
        }
    });
    std::size_t creations = 0, contentSaves = 0;
    server->onEachRequest([&](const WendrelTestServer::Request& request) {
        if (request.path != "functions/board_save") return;
        if (!request.json().contains("id")) {
            if (++creations == made.size()) *armed = true;
        } else if (*failed > 0) {
            ++contentSaves;
        }
    });
    connect(a);
    EXPECT_EQ(failed->load(), 1);
    EXPECT_EQ(a.sync->status(), kSyncWaiting);
    EXPECT_EQ(contentSaves, 0u) << "boards were sent although their links were not on disk";
    server->onEachRequest(nullptr);
    file->setManifestStepHook(nullptr);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    open(a);
    for (const std::string& id : made) {
        EXPECT_EQ(server->boardsTitled(kOwner, load(a, id)->title), 1u) << id;
        ASSERT_NE(a.sync->links().find(id), nullptr) << id;
        ASSERT_NE(a.sync->bases().find(id), nullptr) << id;
    }
}

// Boards of one depth are created side by side, each linked in its turn: when the first
// creation's answer comes last, every board is still linked to the server board made for it,
// under the parent made for its parent, once each.
TEST_F(SyncTwoDevices, CreationsAnsweredOutOfOrderLinkEachBoardToItsOwnServerBoard) {
    SyncDevice& a = device();
    const std::string h = home(a);
    std::vector<std::string> top;
    for (int i = 0; i < 5; ++i) top.push_back(nested(a, h, "Top " + std::to_string(i)));
    std::vector<std::pair<std::string, std::string>> children;  // child, parent
    for (int i = 0; i < 3; ++i) children.emplace_back(nested(a, top[i], "Child " + std::to_string(i)), top[i]);
    bool slowed = false;
    std::vector<std::string> createdTitles;
    server->onEachRequest([&](const WendrelTestServer::Request& request) {
        if (request.path != "functions/board_save" || request.json().contains("id")) return;
        createdTitles.push_back(request.json().value("title").toString().toStdString());
        // The first creation is answered after the others.
        if (!slowed) server->inject(WendrelTestServer::Fault::slow, "functions/board_save", 1, std::chrono::milliseconds(200));
        slowed = true;
    });
    connect(a);
    server->onEachRequest(nullptr);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(createdTitles.size(), top.size() + children.size());
    for (const std::string& id : top) {
        const std::string* link = a.sync->links().find(id);
        ASSERT_NE(link, nullptr) << id;
        ASSERT_NE(server->board(*link), nullptr) << id;
        EXPECT_EQ(server->board(*link)->title, load(a, id)->title) << id;
        EXPECT_EQ(server->boardsTitled(kOwner, load(a, id)->title), 1u) << id;
    }
    for (const auto& [child, parent] : children) {
        const std::string* link = a.sync->links().find(child);
        ASSERT_NE(link, nullptr) << child;
        EXPECT_EQ(server->board(*link)->title, load(a, child)->title) << child;
        EXPECT_EQ(server->board(*link)->parentId, *a.sync->links().find(parent)) << child;
        EXPECT_EQ(server->boardsTitled(kOwner, load(a, child)->title), 1u) << child;
    }
}

// The index the store keeps equals one made afresh from every bound value after each pass: the
// checkpoint's bases, indexed while the pass goes on, are indexed as a fresh walk indexes them.
TEST_F(SyncTwoDevices, TheIndexAfterEachPassIsTheIndexOfTheBoundValues) {
    auto expectFresh = [](SyncDevice& d, const std::string& step) {
        auto* file = dynamic_cast<hollet::FileBackingStore*>(d.local->objects()->backing().get());
        ASSERT_NE(file, nullptr);
        std::map<std::string, std::vector<hollet::IndexEntry>> kept, fresh;
        for (hollet::IndexEntry& entry : file->entries()) kept[entry.root].push_back(std::move(entry));
        for (const auto& [root, address] : run(d.local->objects()->roots())) {
            fresh[root] = hollet::indexRoot(root, run(d.local->objects()->get(address)), {});
        }
        EXPECT_TRUE(kept == fresh) << step;
        EXPECT_EQ(kept.count(std::string(kSyncRoot)), 1u) << step;
    };
    SyncDevice& a = device();
    const std::string h = home(a);
    std::vector<std::string> made;
    for (int i = 0; i < 4; ++i) made.push_back(nested(a, h, "Board " + std::to_string(i)));
    connect(a);
    expectFresh(a, "first run");
    put(a, made[1], note(a, "n1", "one"));
    sync(a);
    expectFresh(a, "a board changed here");
    SyncDevice& b = device();
    connect(b);
    expectFresh(b, "first run of a second device");
    put(b, *a.sync->links().find(made[2]), note(b, "n2", "two"));
    sync(b);
    sync(a);
    expectFresh(a, "a board changed elsewhere");
    expectFresh(b, "after sending it");
}

}  // namespace
}  // namespace oskel
