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

TEST_F(SyncTwoDevices, AnUntouchedHomeBecomesTheServersHomeAndServerBoardsArriveUnderTheirIds) {
    SyncDevice& a = device();
    connect(a);
    const std::string serverHome = *server->homeOf(kOwner);
    EXPECT_EQ(*a.sync->links().find(home(a)), serverHome);
    // Another device made a board on the server meanwhile.
    BoardData data = *board("ignored");
    data.title = "Shared plans";
    data.nodes = cards({card("c1", CardKind::note, 5, "devZ")});
    const std::string id = server->addBoard(kOwner, "Shared plans", _encodeBoardDocument(OskelBoard(data))).id;
    sync(a);
    ASSERT_TRUE(has(a, id));
    EXPECT_EQ(load(a, id)->title, "Shared plans");
    EXPECT_NE(load(a, id)->nodes.find("c1"), nullptr);
    EXPECT_EQ(*a.sync->links().find(id), id);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_GE(a.remoteChanges, 1);
}

TEST_F(SyncTwoDevices, AHomeWithCardsKeepsItsTitleAndReachesAnUntouchedServerHome) {
    SyncDevice& a = device();
    const std::string h = home(a);
    put(a, h, note(a, "c1", "from the device"));
    run(a.sync->save(load(a, h).copyWith({.title = "My desk", .titleM = ++nowMillis})));
    connect(a);
    const OskelBoard onServer = serverBoard(*server->homeOf(kOwner));
    EXPECT_EQ(onServer->title, "My desk");
    EXPECT_NE(onServer->nodes.find("c1"), nullptr);
    EXPECT_EQ(load(a, h)->title, "My desk");
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, EditsOnBothDevicesMergeAndABoardMadeOfflineArrivesWithItsParent) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string ha = home(a), hb = home(b);
    const std::string trip = nested(a, ha, "Trip");
    put(a, trip, note(a, "t1", "tickets"));
    sync(a);
    // The board keeps its local id on the device and is linked to the server's.
    const std::string serverTrip = *a.sync->links().find(trip);
    EXPECT_NE(serverTrip, trip);
    EXPECT_EQ(server->board(serverTrip)->title, "Trip");
    EXPECT_EQ(server->board(serverTrip)->parentId, *server->homeOf(kOwner));
    EXPECT_NE(serverBoard(serverTrip)->nodes.find("t1"), nullptr);
    // The board card on Home names the server id on the server.
    EXPECT_EQ(*(*serverBoard(*server->homeOf(kOwner))->nodes.find("n_" + trip))->boardId, serverTrip);

    sync(b);
    ASSERT_TRUE(has(b, serverTrip));
    EXPECT_EQ(cardTitle(b, serverTrip, "t1"), "tickets");
    EXPECT_EQ(*(*load(b, hb)->nodes.find("n_" + trip))->boardId, serverTrip);

    put(a, trip, note(a, "t2", "hotel"));
    put(b, serverTrip, note(b, "t3", "car"));
    sync(a);
    sync(b);
    sync(a);
    for (const char* c : {"t1", "t2", "t3"}) {
        EXPECT_TRUE(cardTitle(a, trip, c).has_value()) << c;
        EXPECT_TRUE(cardTitle(b, serverTrip, c).has_value()) << c;
    }
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(b.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, ClashingEditsLeaveTheSameConflictCopyOnBothDevices) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string h = home(a);
    put(a, h, note(a, "c1", "first"));
    sync(a);
    sync(b);
    const std::string hb = home(b);
    ASSERT_EQ(cardTitle(b, hb, "c1"), "first");
    put(a, h, note(a, "c1", "A's words"));
    put(b, hb, note(b, "c1", "B's words"));
    sync(a);
    sync(b);
    sync(a);
    std::set<std::string> copiesA, copiesB;
    for (const auto& [id, c] : load(a, h)->nodes) {
        if (id.find("_conflict_") != std::string::npos) copiesA.insert(id);
    }
    for (const auto& [id, c] : load(b, hb)->nodes) {
        if (id.find("_conflict_") != std::string::npos) copiesB.insert(id);
    }
    ASSERT_EQ(copiesA.size(), 1u);
    EXPECT_EQ(copiesA, copiesB);
    // Both texts survive: one on the card, the other on its copy, which says it is one.
    const std::string copyTitle = *cardTitle(a, h, *copiesA.begin());
    ASSERT_TRUE(copyTitle.ends_with(" (copy)")) << copyTitle;
    std::set<std::string> texts{*cardTitle(a, h, "c1"), copyTitle.substr(0, copyTitle.size() - 7)};
    EXPECT_EQ(texts, (std::set<std::string>{"A's words", "B's words"}));
    EXPECT_EQ(load(a, h)->nodes.size(), load(b, hb)->nodes.size());
}

// Both devices write in one note before either syncs: edits of different paragraphs join in the
// one card; edits of the same paragraph keep one on the card and the other on a conflict copy,
// the same on both devices.
TEST_F(SyncTwoDevices, EditsOfOneNoteJoinByParagraphAndAClashKeepsBothWordings) {
    struct Case {
        const char* name;
        const char *fromA, *fromB;
        std::vector<std::vector<std::string>> expected;  // the card's paragraphs, then any copy's
    };
    const Case cases[] = {
        {"different paragraphs", "one!\n\ntwo\n\nthree", "one\n\ntwo\n\nthree?", {{"one!", "two", "three?"}}},
        {"the same paragraph", "one\n\ntwo by A\n\nthree", "one\n\ntwo by B\n\nthree",
         {{"one", "two by B", "three"}, {"one", "two by A", "three"}}},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + (c.name[0] == 'd' ? "diff" : "same");
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        ASSERT_TRUE(cardTitle(b, hb, id).has_value()) << c.name;
        rewriteNote(a, ha, id, c.fromA);
        rewriteNote(b, hb, id, c.fromB);
        sync(a);
        sync(b);
        sync(a);
        for (SyncDevice* d : {&a, &b}) {
            const OskelBoard h = load(*d, d == &a ? ha : hb);
            std::vector<std::vector<std::string>> found{h->nodes.find(id)->noteBody().paragraphs()};
            for (const auto& [key, card] : h->nodes) {
                if (key.rfind(id + "_conflict_", 0) == 0) found.push_back(card.noteBody().paragraphs());
            }
            EXPECT_EQ(found, c.expected) << c.name;
            EXPECT_EQ(d->sync->status(), kSyncSynced) << c.name;
        }
    }
}

// Both devices go on writing in the same paragraph of one note, each in its own wording, and clash
// at every pass: the losing wording stays on one copy, which each later clash joins into, the same
// on both devices, with every word either device wrote.
TEST_F(SyncTwoDevices, RepeatedClashesOnOneNoteKeepOneCopyWithEveryWord) {
    const NoteOnTwo two = noteOnTwoDevices("n_race");
    SyncDevice &a = two.a, &b = two.b;
    std::string wordsA = "one", wordsB = "one";
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("clash " + std::to_string(round));
        wordsA += " a" + std::to_string(round);
        wordsB += " b" + std::to_string(round);
        rewriteNote(a, two.homeA, "n_race", (wordsA + "\n\ntwo\n\nthree").c_str());
        rewriteNote(b, two.homeB, "n_race", (wordsB + "\n\ntwo\n\nthree").c_str());
        sync(a);
        sync(b);
        sync(a);
        for (SyncDevice* d : {&a, &b}) {
            const OskelBoard h = load(*d, d == &a ? two.homeA : two.homeB);
            std::vector<OskelCard> copies;
            for (const auto& [key, c] : h->nodes) {
                if (key.rfind("n_race_conflict_", 0) == 0) copies.push_back(c);
            }
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0]->title, "Plan (copy)");
            const std::set<std::string> wordings{h->nodes.find("n_race")->noteBody().paragraphs()[0],
                                                 copies[0].noteBody().paragraphs()[0]};
            EXPECT_EQ(wordings, (std::set<std::string>{wordsA, wordsB}));
        }
    }
}

// B joins its words with A's into one note, A's newer version winning; A, not synced since, writes on in
// its own version. A's next pass joins the two by paragraph: B's words stay.
TEST_F(SyncTwoDevices, ANoteJoinedOnAnotherDeviceStillJoinsTheWinningDevicesNextEdit) {
    const NoteOnTwo two = noteOnTwoDevices("n_plan");
    SyncDevice &a = two.a, &b = two.b;
    rewriteNote(a, two.homeA, "n_plan", "one by A\n\ntwo\n\nthree");
    sync(a);
    const std::int64_t stampA = (*load(a, two.homeA)->nodes.find("n_plan"))->m;
    // B wrote before A did, and syncs after.
    const OskelCard was = *load(b, two.homeB)->nodes.find("n_plan");
    put(b, two.homeB,
        was.copyWith({.m = stampA - 1, .by = b.deviceId,
                      .body = Change<NoteBody>(NoteBody::fromText("one\n\ntwo\n\nthree by B", was.noteBody()))}));
    sync(b);
    const OskelCard joinedOnB = *load(b, two.homeB)->nodes.find("n_plan");
    ASSERT_EQ(joinedOnB.noteBody().paragraphs(), (std::vector<std::string>{"one by A", "two", "three by B"}));
    rewriteNote(a, two.homeA, "n_plan", "one by A\n\ntwo by A\n\nthree");
    for (SyncDevice* d : {&a, &b, &a}) sync(*d);
    const std::vector<std::string> joined{"one by A", "two by A", "three by B"};
    for (const auto& [d, h] : {std::pair{&a, two.homeA}, std::pair{&b, two.homeB}})
        EXPECT_EQ(load(*d, h)->nodes.find("n_plan")->noteBody().paragraphs(), joined);
}

TEST_F(SyncTwoDevices, DeletesOnTheDeviceReachTheServerAndTheOtherDeviceRemovesItsBoardCards) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    sync(b);
    ASSERT_TRUE(has(b, serverTrip));
    // A removes the card and deletes the board.
    const OskelBoard ha = load(a, home(a));
    OrderedMap<OskelCard> nodes;
    for (const auto& [id, c] : ha->nodes) {
        if (id != "n_" + trip) nodes.set(id, c);
    }
    run(a.sync->save(ha.copyWith({.nodes = nodes})));
    run(a.sync->deleteBoard(trip));
    EXPECT_TRUE(a.sync->deleted().contains(trip));
    EXPECT_TRUE(a.sync->hasPendingChanges());
    sync(a);
    EXPECT_EQ(server->board(serverTrip), nullptr);
    EXPECT_FALSE(a.sync->deleted().contains(trip));
    EXPECT_FALSE(a.sync->links().contains(trip));
    sync(b);
    EXPECT_FALSE(has(b, serverTrip));
    const OskelBoard hb = load(b, home(b));
    EXPECT_EQ(hb->nodes.find("n_" + trip), nullptr);
    EXPECT_FALSE(b.sync->links().contains(serverTrip));
}

TEST_F(SyncTwoDevices, ABoardGoneFromTheServerIsRemovedOnlyWhenUnchangedAndHomeNeverIs) {
    SyncDevice& a = device();
    connect(a);
    const std::string kept = nested(a, home(a), "Kept");
    const std::string dropped = nested(a, home(a), "Dropped");
    sync(a);
    const std::string serverKept = *a.sync->links().find(kept);
    const std::string serverDropped = *a.sync->links().find(dropped);
    // Both go from the server while the device is offline and changes one of them.
    run(a.sync->pause());
    put(a, kept, note(a, "k1", "still needed"));
    auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(kOwner));
    run(client->call("board_delete", map({{"id", text(serverKept)}})));
    run(client->call("board_delete", map({{"id", text(serverDropped)}})));
    connect(a);
    EXPECT_FALSE(has(a, dropped));
    EXPECT_EQ(load(a, home(a))->nodes.find("n_" + dropped), nullptr);
    EXPECT_TRUE(load(a, home(a))->tomb.contains("n_" + dropped));
    ASSERT_TRUE(has(a, kept));
    EXPECT_EQ(cardTitle(a, kept, "k1"), "still needed");
    // Created afresh on the server by a following pass.
    ASSERT_TRUE(a.sync->links().contains(kept));
    const std::string again = *a.sync->links().find(kept);
    EXPECT_NE(again, serverKept);
    EXPECT_NE(serverBoard(again)->nodes.find("k1"), nullptr);
    EXPECT_TRUE(has(a, home(a)));
}

TEST_F(SyncTwoDevices, AnIncompleteListingDeletesNothingOnTheDevice) {
    SyncDevice& a = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    for (int i = 0; i < 3; ++i) server->addBoard(kOwner, "Filler " + std::to_string(i), _encodeBoardDocument(board("f")));
    sync(a);
    // The listing stops at a repeated cursor before it reaches the board.
    server->setPageSize(1);
    server->inject(WendrelTestServer::Fault::repeatedCursor);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncWaiting);
    EXPECT_TRUE(has(a, trip));
    EXPECT_TRUE(a.sync->links().contains(trip));
    EXPECT_NE(server->board(serverTrip), nullptr);
    server->setPageSize(200);
    sync(a);
    EXPECT_TRUE(has(a, trip));
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, MovesWaitUntilTheirParentIsLinked) {
    SyncDevice& a = device();
    connect(a);
    const std::string parent = nested(a, home(a), "Parent");
    const std::string child = nested(a, home(a), "Child");
    sync(a);
    const std::string serverParent = *a.sync->links().find(parent);
    const std::string serverChild = *a.sync->links().find(child);
    run(a.sync->reparent(child, parent));
    EXPECT_TRUE(a.sync->hasPendingChanges());
    EXPECT_EQ(a.sync->status(), kSyncSyncing);
    sync(a);
    EXPECT_EQ(server->board(serverChild)->parentId, serverParent);
    EXPECT_TRUE(a.sync->moves().empty());
    EXPECT_EQ(*a.sync->parents().find(child), parent);

    // A move under a board not linked yet waits in the moves.
    run(a.sync->pause());
    const OskelBoard offline = run(a.sync->create("Offline", std::nullopt));
    run(a.sync->reparent(child, offline->id));
    EXPECT_TRUE(a.sync->moves().contains(child));
    EXPECT_EQ(server->board(serverChild)->parentId, serverParent);
}

TEST_F(SyncTwoDevices, SharedBoardsFollowRolesAndReadOnlyBoardsAreNeverSent) {
    SyncDevice& a = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    put(a, trip, note(a, "t1", "tickets"));
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    const std::vector<BoardMember> members = run(a.sync->share(trip, {{kFriend, "Friend", "view"}}));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].role, "view");
    connect(f, kFriend);
    ASSERT_TRUE(has(f, serverTrip));
    EXPECT_EQ(*f.sync->roles().find(serverTrip), "view");
    EXPECT_EQ(cardTitle(f, serverTrip, "t1"), "tickets");
    // Reachable without a board card, listed with the role the server gave.
    bool listed = false;
    for (const BoardSummary& s : run(f.sync->summaries())) {
        if (s.id == serverTrip) listed = s.role == "view" && !s.isHome;
    }
    EXPECT_TRUE(listed);
    const Raised refused = raised(f.sync->save(load(f, serverTrip)));
    EXPECT_EQ(refused.message, "This board is read-only.");
    EXPECT_EQ(raised(f.sync->deleteBoard(serverTrip)).message, "Only the owner can delete this board.");
    EXPECT_EQ(raised(f.sync->reparent(serverTrip, std::nullopt)).message, "Only the owner can move this board.");
    // The owner's later change arrives; the members reach the owner's copy.
    put(a, trip, note(a, "t2", "hotel"));
    sync(a);
    sync(f);
    EXPECT_EQ(cardTitle(f, serverTrip, "t2"), "hotel");
    EXPECT_EQ(load(a, trip)->members.size(), 1u);
    const std::string before = server->board(serverTrip)->revision;
    sync(f);
    EXPECT_EQ(server->board(serverTrip)->revision, before);
}

// The member list is not part of the board's revision: sharing changes the members without a new
// revision, and the device's copy still takes them at the next pass. Unsharing takes the board
// off the friend's device, which keeps what the friend had changed there as a board of its own.
TEST_F(SyncTwoDevices, SharingAndUnsharingReachTheOwnersCopyAndTheFriendsDevice) {
    SyncDevice& a = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    const std::string plans = nested(a, home(a), "Plans");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    const std::string serverPlans = *a.sync->links().find(plans);
    run(a.sync->share(trip, {{kFriend, "Friend", "view"}}));
    run(a.sync->share(plans, {{kFriend, "Friend", "edit"}}));
    sync(a);
    for (const std::string& id : {trip, plans}) {
        const std::vector<BoardMember> members = load(a, id)->members;
        ASSERT_EQ(members.size(), 1u) << id;
        EXPECT_EQ(members[0].email, kFriend);
    }
    connect(f, kFriend);
    ASSERT_TRUE(has(f, serverTrip));
    ASSERT_TRUE(has(f, serverPlans));
    // Offline, the friend writes on the board the owner is about to unshare.
    run(f.sync->pause());
    put(f, serverPlans, note(f, "p1", "the friend's words"));
    run(a.sync->share(trip, {}));
    run(a.sync->share(plans, {}));
    sync(a);
    EXPECT_TRUE(load(a, trip)->members.empty());
    EXPECT_TRUE(load(a, plans)->members.empty());
    connect(f, kFriend);
    EXPECT_FALSE(has(f, serverTrip));
    EXPECT_FALSE(f.sync->links().contains(serverTrip));
    ASSERT_TRUE(has(f, serverPlans));
    EXPECT_EQ(cardTitle(f, serverPlans, "p1"), "the friend's words");
    EXPECT_NE(load(f, home(f))->nodes.find("n_recovered_" + serverPlans), nullptr);
    const std::string* again = f.sync->links().find(serverPlans);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(*again, serverPlans);
    EXPECT_EQ(server->board(*again)->ownerId, server->accountByEmail(kFriend)->id);
    EXPECT_NE(serverBoard(*again)->nodes.find("p1"), nullptr);
    EXPECT_EQ(f.sync->status(), kSyncSynced);
}

// Boards the server lists unchanged are read for their members in turn: each at most once in
// `memberCheckPasses` passes, within `memberCheckBytesPerPass` characters of documents a pass. A
// member change made elsewhere reaches the device within the turn that gives; a board the person
// opens, or whose members are shared from the device, is read at the very next pass.
TEST_F(SyncTwoDevices, MembersOfBoardsListedUnchangedAreReadInTurnWithinTheirBound) {
    struct Case {
        int boards;
        int passes;
        double documentsPerPass;  // the budget, in documents of the average size
    };
    int account = 0;
    for (const Case c : {Case{5, 4, 100}, Case{5, 1, 1.5}, Case{7, 2, 2.5}}) {
        SCOPED_TRACE(::testing::Message() << c.boards << " boards, every " << c.passes << " passes, "
                                        << c.documentsPerPass << " documents a pass");
        const std::string email = "member" + std::to_string(++account) + "@example.com";
        server->addAccount(email, "pw");
        memberCheckPasses = c.passes;
        SyncDevice& a = device();
        connect(a, email);
        const std::vector<std::string> boards = nestedBoards(a, c.boards);
        sync(a);
        std::size_t documents = 0;
        std::size_t linked = 0;
        for (const auto& [l, m] : a.sync->links()) {
            documents += server->board(m)->doc.size();
            ++linked;
        }
        memberCheckBytesPerPass = static_cast<std::int64_t>(c.documentsPerPass * static_cast<double>(documents) /
                                                            static_cast<double>(linked));
        SyncDevice& b = device();
        connect(b, email);
        sync(b);
        // Every board read once in this many passes.
        const int turn = std::max(c.passes, static_cast<int>((documents + memberCheckBytesPerPass - 1) /
                                                             static_cast<std::size_t>(memberCheckBytesPerPass)));
        server->clearRequests();
        const int idle = 3 * turn;
        for (int pass = 0; pass < idle; ++pass) sync(b);
        const auto reads = std::count_if(server->requests().begin(), server->requests().end(),
                                         [](const auto& r) { return r.path == "functions/board_get"; });
        EXPECT_GE(reads, 1);
        EXPECT_LE(static_cast<std::size_t>(reads), linked * static_cast<std::size_t>(idle / turn + 1));
        EXPECT_EQ(b.sync->status(), kSyncSynced);

        const std::string shared = boards.back();
        const std::string serverShared = *a.sync->links().find(shared);
        const std::string onB = *b.sync->links().find(serverShared) == serverShared ? serverShared : shared;
        ASSERT_TRUE(has(b, onB));
        run(a.sync->share(shared, {{kFriend, "Friend", "view"}}));
        int passes = 0;
        while (load(b, onB)->members.empty() && passes <= turn + 1) {
            sync(b);
            ++passes;
        }
        EXPECT_EQ(load(b, onB)->members.size(), 1u);
        EXPECT_LE(passes, turn + 1);

        // Opened: the next pass reads it.
        run(a.sync->share(shared, {{kFriend, "Friend", "edit"}}));
        sync(b);
        b.sync->wantMembers(onB);
        run(b.sync->synchronize());
        ASSERT_EQ(load(b, onB)->members.size(), 1u);
        EXPECT_EQ(load(b, onB)->members[0].role, "edit");
        // Shared from here: the change is made on the members the server holds, so none is lost.
        run(a.sync->share(shared, {{kFriend, "Friend", "edit"}, {kOwner, "Owner", "view"}}));
        sync(b);
        const std::vector<BoardMember> answer = run(b.sync->shareEdited(
            onB, {{kFriend, "Friend", "edit"}, {"third@example.com", "", "view"}}, {{kFriend, "Friend", "edit"}}));
        std::vector<std::string> emails;
        for (const BoardMember& member : answer) emails.push_back(member.email);
        EXPECT_EQ(emails, (std::vector<std::string>{kFriend, kOwner, "third@example.com"}));
    }
}

// While members wait their turn, every other change made elsewhere still arrives in one pass:
// content, title and the role the listing gives.
TEST_F(SyncTwoDevices, ContentTitleAndRoleChangesArriveInOnePassWhileMembersWaitTheirTurn) {
    memberCheckPasses = 1000;
    SyncDevice& a = device();
    SyncDevice& b = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    put(a, trip, note(a, "t1", "tickets"));
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    run(a.sync->share(trip, {{kFriend, "Friend", "view"}}));
    connect(b);
    connect(f, kFriend);
    sync(b);
    sync(f);
    ASSERT_EQ(*f.sync->roles().find(serverTrip), "view");
    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<bool()> arrived;
    };
    const Change changes[] = {
        {"content", [&] { put(a, trip, note(a, "t2", "hotel")); },
         [&] { return cardTitle(b, serverTrip, "t2") == "hotel" && cardTitle(f, serverTrip, "t2") == "hotel"; }},
        {"title",
         [&] {
             const OskelBoard board = load(a, trip);
             run(a.sync->save(board.copyWith({.title = "Trip south", .titleM = ++nowMillis})));
         },
         [&] { return load(b, serverTrip)->title == "Trip south" && load(f, serverTrip)->title == "Trip south"; }},
        // Renamed in the listing alone, at the same revision: each device reads the board again.
        {"listed title",
         [&] {
             server->board(serverTrip)->title = "Trip north";
             server->clearRequests();
         },
         [&] {
             const auto reads = std::count_if(server->requests().begin(), server->requests().end(), [&](const auto& r) {
                 return r.path == "functions/board_get" &&
                        QJsonDocument::fromJson(r.body)["id"].toString().toStdString() == serverTrip;
             });
             return reads == 3;
         }},
        {"role", [&] { run(a.sync->share(trip, {{kFriend, "Friend", "edit"}})); },
         [&] { return *f.sync->roles().find(serverTrip) == "edit"; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        sync(a);
        sync(b);
        sync(f);
        EXPECT_TRUE(change.arrived());
    }
}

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

TEST_F(SyncTwoDevices, ALostCreationAnswerIsFoundAgainWithoutADuplicate) {
    SyncDevice& a = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    server->inject(WendrelTestServer::Fault::lostReplyAfterCreate, "functions/board_save", 2);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncWaiting);
    EXPECT_TRUE(a.sync->creating().contains(trip));
    const std::size_t boards = server->boardCount();
    sync(a);
    EXPECT_EQ(server->boardCount(), boards);
    EXPECT_FALSE(a.sync->creating().contains(trip));
    EXPECT_TRUE(a.sync->links().contains(trip));
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

/// Holds a device's manifest writer at its next step while its folder is copied. Set before the
/// writes it is to hold start: a write takes the step hook when it begins.
struct WriterGate {
    std::shared_ptr<std::mutex> held = std::make_shared<std::mutex>();
    explicit WriterGate(SyncDevice& d) {
        auto* file = dynamic_cast<hollet::FileBackingStore*>(d.local->objects()->backing().get());
        EXPECT_NE(file, nullptr);
        if (file) file->setManifestStepHook([held = held](int) { const std::lock_guard lock(*held); });
    }
};

/// The folder's files as a kill at this moment leaves them, into `to` (the lock file left out). A
/// copy is made file by file while the store goes on writing: its manifest writer is held at its
/// next step meanwhile, so that no more than one rename falls within the copy, and the manifests
/// are copied before the objects, which are only ever added, so that every object they name is
/// copied too. Otherwise a copy could hold no manifest at all, which no kill leaves.
void copyFolder(const QString& from, const QString& to, const WriterGate& gate) {
    const std::lock_guard lock(*gate.held);
    const QString manifest = QString::fromLatin1(hollet::FileBackingStore::kManifest);
    const auto copy = [&](const QString& path) {
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(path, target);
    };
    for (const QString& name : {manifest, manifest + QStringLiteral(".previous"), manifest + QStringLiteral(".next")}) {
        if (QFileInfo::exists(from + QLatin1Char('/') + name)) copy(from + QLatin1Char('/') + name);
    }
    QDirIterator files(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = files.fileName();
        if (name == QLatin1String(hollet::FileBackingStore::kLockFile) || name.startsWith(manifest)) continue;
        copy(path);
    }
}

// A board made on the device, with a note on it, is created by a pass that is killed as each of
// its requests reaches the server (the folder as it stood then starts again and syncs); and by a
// pass whose creation the server carries out only after the call's time limit. Every run ends
// with one server board for it, linked on the device and holding the note.
TEST_F(SyncTwoDevices, AKillAtAnyRequestOrALateCreationLeavesOneBoardOnTheServer) {
    callLimit = std::chrono::milliseconds(400);
    // Each run its own account, so that every pass makes the same requests.
    std::string email;
    const auto copies = [&](const std::string& title) {
        auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(email));
        auto counting = std::make_shared<WendrelOskelStore>(client, "counter");
        std::size_t n = 0;
        for (const BoardSummary& s : run(counting->summaries())) n += s.title == title;
        return n;
    };
    const auto settled = [&](SyncDevice& d) {
        for (int i = 0; i < 20 && d.sync->status() != kSyncSynced; ++i) sync(d);
        return d.sync->status() == kSyncSynced;
    };
    // A board and its note, made while the device is paused; then the pass that creates it.
    const auto madeOffline = [&](SyncDevice& d, const std::string& title) {
        email = "device" + std::to_string(devices.size()) + "@example.com";
        server->addAccount(email, "pw");
        connect(d, email);
        run(d.sync->pause());
        const std::string made = nested(d, home(d), title);
        put(d, made, note(d, "words", "kept"));
        return made;
    };
    bool killedEveryRequest = false;
    for (int kill = 1; kill <= 40 && !killedEveryRequest; ++kill) {
        SCOPED_TRACE("killed at request " + std::to_string(kill));
        const std::string title = "Made here " + std::to_string(kill);
        SyncDevice& d = device();
        madeOffline(d, title);
        auto restarted = std::make_unique<SyncDevice>();
        int seen = 0;
        bool killed = false;
        const WriterGate gate(d);
        server->onEachRequest([&](const WendrelTestServer::Request&) {
            if (++seen != kill) return;
            killed = true;
            copyFolder(d.dir.path(), restarted->dir.path(), gate);
            d.sync->dispose();
        });
        connect(d, email);
        server->onEachRequest(nullptr);
        killedEveryRequest = !killed;
        if (!killed) {
            EXPECT_TRUE(settled(d));
            EXPECT_EQ(copies(title), 1u);
            continue;
        }
        open(*restarted);
        devices.push_back(std::move(restarted));
        SyncDevice& again = *devices.back();
        connect(again, email);
        ASSERT_TRUE(settled(again));
        EXPECT_EQ(copies(title), 1u);
        std::size_t onDevice = 0;
        for (const OskelBoard& b : run(again.local->list())) {
            if (b->title != title) continue;
            ++onDevice;
            const std::string* link = again.sync->links().find(b->id);
            ASSERT_NE(link, nullptr);
            EXPECT_NE(serverBoard(*link)->nodes.find("words"), nullptr);
        }
        EXPECT_EQ(onDevice, 1u);
    }
    EXPECT_TRUE(killedEveryRequest);

    // The server creates the board only after the call's limit has passed, and later passes
    // run meanwhile.
    SyncDevice& d = device();
    const std::string made = madeOffline(d, "Made late");
    server->inject(WendrelTestServer::Fault::lateApply, "functions/board_save", 1, 4 * callLimit);
    connect(d, email);
    EXPECT_EQ(d.sync->status(), kSyncWaiting);
    EXPECT_TRUE(settled(d));
    // Once the late creation has been carried out too.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server->lateAnswersPending() == 0) loop.quit();
    });
    poll.start(5);
    if (server->lateAnswersPending() > 0) loop.exec();
    sync(d);
    EXPECT_EQ(copies("Made late"), 1u);
    ASSERT_NE(d.sync->links().find(made), nullptr);
    EXPECT_NE(serverBoard(*d.sync->links().find(made))->nodes.find("words"), nullptr);
}

// A creation the server carries out only after the call's limit, with the device restarted before
// it does: the restarted device neither forgets it nor makes the board again, and links the board
// once the server has made it.
TEST_F(SyncTwoDevices, ALateCreationOutlivesARestartAndIsNotMadeTwice) {
    callLimit = std::chrono::milliseconds(400);
    SyncDevice& d = device();
    connect(d);
    run(d.sync->pause());
    const std::string made = nested(d, home(d), "Made late");
    put(d, made, note(d, "words", "kept"));
    server->inject(WendrelTestServer::Fault::lateApply, "functions/board_save", 1, 4 * callLimit);
    connect(d);
    ASSERT_EQ(d.sync->status(), kSyncWaiting);
    ASSERT_EQ(server->lateAnswersPending(), 1);
    const auto madeOnServer = [&] { return server->boardsTitled(kOwner, "Made late"); };
    open(d);
    connect(d);
    sync(d);
    EXPECT_EQ(madeOnServer(), 0u);
    EXPECT_NE(d.sync->status(), kSyncSynced);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server->lateAnswersPending() == 0) loop.quit();
    });
    poll.start(5);
    if (server->lateAnswersPending() > 0) loop.exec();
    for (int i = 0; i < 5 && d.sync->status() != kSyncSynced; ++i) sync(d);
    EXPECT_EQ(d.sync->status(), kSyncSynced);
    EXPECT_EQ(madeOnServer(), 1u);
    ASSERT_NE(d.sync->links().find(made), nullptr);
    EXPECT_NE(serverBoard(*d.sync->links().find(made))->nodes.find("words"), nullptr);
    EXPECT_FALSE(d.sync->creating().contains(made));
}

// A creation whose call fails at once (a 500, well inside the call's limit) while the server carries
// it out all the same a little later: the next passes, and a restart, look for the board it makes
// instead of asking for another, so the server and the device end with one board, linked.
TEST_F(SyncTwoDevices, AFailedCreationThatTheServerCarriesOutLateIsNotMadeTwice) {
    callLimit = std::chrono::milliseconds(400);
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted before it was carried out" : "without a restart");
        const std::string title = restart ? "Failed late, restarted" : "Failed late";
        SyncDevice& d = device();
        connect(d);
        run(d.sync->pause());
        const std::string made = nested(d, home(d), title);
        put(d, made, note(d, "words", "kept"));
        server->inject(WendrelTestServer::Fault::failedThenLateApply, "functions/board_save", 1, 4 * callLimit);
        connect(d);
        ASSERT_EQ(d.sync->status(), kSyncWaiting);
        ASSERT_EQ(server->lateAnswersPending(), 1);
        EXPECT_TRUE(d.sync->lateCreations().find(made) != nullptr);
        if (restart) {
            open(d);
            connect(d);
        }
        sync(d);
        EXPECT_EQ(server->boardsTitled(kOwner, title), 0u);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (server->lateAnswersPending() == 0) loop.quit();
        });
        poll.start(5);
        if (server->lateAnswersPending() > 0) loop.exec();
        for (int i = 0; i < 5 && d.sync->status() != kSyncSynced; ++i) sync(d);
        EXPECT_EQ(d.sync->status(), kSyncSynced);
        EXPECT_EQ(server->boardsTitled(kOwner, title), 1u);
        ASSERT_NE(d.sync->links().find(made), nullptr);
        EXPECT_NE(serverBoard(*d.sync->links().find(made))->nodes.find("words"), nullptr);
        EXPECT_TRUE(d.sync->lateCreations().find(made) == nullptr);
    }
}

// A board made on the device whose board card never reached its parent (the device was stopped in
// between) is not left behind under "synced": after a restart it is synced and listed. A board
// made in this session is given the time to get its card, and is made on the server under its parent.
TEST_F(SyncTwoDevices, ABoardWithoutItsCardAfterARestartIsSyncedAndListed) {
    SyncDevice& d = device();
    connect(d);
    const std::string h = home(d);
    run(d.sync->pause());
    const std::string orphan = run(d.sync->create("New board", h))->id;
    put(d, orphan, note(d, "words", "kept"));
    open(d);
    EXPECT_TRUE(d.sync->pending().contains(orphan));
    connect(d);
    for (int i = 0; i < 5 && d.sync->status() != kSyncSynced; ++i) sync(d);
    EXPECT_EQ(d.sync->status(), kSyncSynced);
    const std::string* link = d.sync->links().find(orphan);
    ASSERT_NE(link, nullptr);
    EXPECT_NE(serverBoard(*link)->nodes.find("words"), nullptr);
    const std::vector<BoardSummary> listed = run(d.sync->summaries());
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const BoardSummary& s) { return s.id == orphan; }));

    // Made in this session, synced before its card is saved: created once the card is there, under
    // the board that holds the card.
    const std::string made = run(d.sync->create("Trip", h))->id;
    sync(d);
    EXPECT_EQ(d.sync->links().find(made), nullptr);
    CardData opener = *card("n_" + made, CardKind::board, ++nowMillis, d.deviceId);
    opener.boardId = made;
    opener.title = "Trip";
    put(d, h, OskelCard(std::move(opener)));
    for (int i = 0; i < 5 && d.sync->status() != kSyncSynced; ++i) sync(d);
    ASSERT_NE(d.sync->links().find(made), nullptr);
    EXPECT_EQ(server->board(*d.sync->links().find(made))->parentId, server->homeOf(kOwner));
}

// A pass asks for the next board's server version while it merges, saves and settles the one
// before. Killed at any request of such a pass, restarted from the folder as it was at that moment
// and synced to the end, every board made on the device is on the server once with its note, and
// every board from the server is on the device with its card.
TEST_F(SyncTwoDevices, AKillAtAnyRequestWhileTheNextBoardIsAskedForLosesNothing) {
    std::string email;
    bool killedEveryRequest = false;
    int kills = 0;
    for (int kill = 1; kill <= 80 && !killedEveryRequest; ++kill) {
        SCOPED_TRACE("killed at request " + std::to_string(kill));
        email = "next" + std::to_string(kill) + "@example.com";
        server->addAccount(email, "pw");
        std::vector<std::string> fromServer;
        for (int j = 0; j < 2; ++j) {
            const std::string title = "There " + std::to_string(j);
            fromServer.push_back(
                server->addBoard(email, title, _encodeBoardDocument(board("s", cards({card("there" + std::to_string(j))})))).id);
        }
        SyncDevice& d = device();
        connect(d, email);
        run(d.sync->pause());
        std::vector<std::string> madeHere;
        for (int i = 0; i < 3; ++i) {
            madeHere.push_back(nested(d, home(d), "Here " + std::to_string(kill) + "." + std::to_string(i)));
            put(d, madeHere.back(), note(d, "words" + std::to_string(i), "kept"));
        }
        auto restarted = std::make_unique<SyncDevice>();
        int seen = 0;
        bool killed = false;
        std::vector<std::pair<QString, QString>> asked;  // each request's function and board id
        const WriterGate gate(d);
        server->onEachRequest([&](const WendrelTestServer::Request& request) {
            asked.emplace_back(request.path, QJsonDocument::fromJson(request.body).object().value("id").toString());
            if (++seen != kill) return;
            killed = true;
            copyFolder(d.dir.path(), restarted->dir.path(), gate);
            d.sync->dispose();
        });
        connect(d, email);
        server->onEachRequest(nullptr);
        killedEveryRequest = !killed;
        kills += killed ? 1 : 0;
        if (!killed) {
            // The whole pass: a board was asked for before the board ahead of it was saved (other
            // requests may come between them).
            const auto firstGet = [&](const QString& id) {
                for (std::size_t k = 0; k < asked.size(); ++k)
                    if (asked[k].first == "functions/board_get" && asked[k].second == id) return k;
                return asked.size();
            };
            bool ahead = false;
            for (std::size_t j = 0; j < asked.size(); ++j) {
                if (asked[j].first != "functions/board_save") continue;
                const std::size_t saved = firstGet(asked[j].second);
                for (std::size_t i = saved + 1; i < j && !ahead; ++i)
                    ahead = asked[i].first == "functions/board_get" && asked[i].second != asked[j].second;
            }
            EXPECT_TRUE(ahead);
        }
        SyncDevice* checked = &d;
        if (killed) {
            open(*restarted);
            devices.push_back(std::move(restarted));
            checked = devices.back().get();
            // What the device held at the kill: every board made here, with its note.
            for (std::size_t i = 0; i < madeHere.size(); ++i) {
                EXPECT_NE(load(*checked, madeHere[i])->nodes.find("words" + std::to_string(i)), nullptr) << i;
            }
            connect(*checked, email);
        }
        for (int i = 0; i < 20 && checked->sync->status() != kSyncSynced; ++i) sync(*checked);
        ASSERT_EQ(checked->sync->status(), kSyncSynced);
        auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(email));
        const std::vector<BoardSummary> listed = run(std::make_shared<WendrelOskelStore>(client, "counter")->summaries());
        for (std::size_t i = 0; i < madeHere.size(); ++i) {
            const std::string title = "Here " + std::to_string(kill) + "." + std::to_string(i);
            EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const BoardSummary& b) { return b.title == title; }), 1)
                << title;
            const std::string* link = checked->sync->links().find(madeHere[i]);
            ASSERT_NE(link, nullptr) << title;
            EXPECT_NE(serverBoard(*link)->nodes.find("words" + std::to_string(i)), nullptr) << title;
        }
        for (std::size_t j = 0; j < fromServer.size(); ++j) {
            ASSERT_TRUE(has(*checked, fromServer[j])) << j;
            EXPECT_NE(load(*checked, fromServer[j])->nodes.find("there" + std::to_string(j)), nullptr) << j;
        }
    }
    EXPECT_TRUE(killedEveryRequest);
    EXPECT_GT(kills, 10);
}

// A board's merge is made while the board before it syncs: a change the device makes meanwhile is
// merged in the board's own turn and reaches the server in the same pass, in a first run and later.
TEST_F(SyncTwoDevices, ABoardChangedWhileTheBoardBeforeItSyncsIsSentInItsOwnTurn) {
    struct Case {
        const char* what;
        SyncPoint point;  // of the board before it
        bool linked;      // synced once before
    };
    const std::vector<Case> cases = {
        {"at the merge before it, first run", SyncPoint::merged, false},
        {"at the settle before it, first run", SyncPoint::settled, false},
        {"at the merge before it", SyncPoint::merged, true},
        {"at the settle before it", SyncPoint::settled, true},
    };
    for (const Case& c : cases) {
        SyncDevice& a = device();
        std::vector<std::string> made;
        for (int i = 0; i < 3; ++i) made.push_back(nested(a, home(a), std::string(c.what) + " " + std::to_string(i)));
        if (c.linked) {
            connect(a);
            // Changed here, so that the next pass merges every board.
            for (std::size_t i = 0; i < made.size(); ++i) put(a, made[i], note(a, "here" + std::to_string(i), "here"));
        }
        std::string changed;
        bool heldAtItsMerge = false;
        bool sentAtItsSettle = false;
        atPoint = [&](SyncPoint point, const std::string& at) {
            if (changed.empty() && point == c.point) {
                const std::vector<std::pair<std::string, std::string>> links(a.sync->links().begin(),
                                                                             a.sync->links().end());
                for (std::size_t i = 0; i + 1 < links.size(); ++i) {
                    const bool before = links[i].first == at;
                    if (!before || std::find(made.begin(), made.end(), links[i + 1].first) == made.end()) continue;
                    changed = links[i + 1].first;
                    // Read and saved through the engine at once: on the chain before its merge.
                    [](std::shared_ptr<SyncedOskelStore> store, std::string id, OskelCard late,
                       std::int64_t stamp) -> QCoro::Task<void> {
                        auto loading = store->load(id);
                        const OskelBoard now = co_await std::move(loading);
                        OrderedMap<OskelCard> nodes = now->nodes;
                        nodes.set(late->id, late);
                        const OskelBoard changedBoard = now.copyWith({.updatedAt = stamp, .nodes = nodes});
                        auto saving = store->save(changedBoard);
                        co_await std::move(saving);
                    }(a.sync, changed, note(a, "late", "late"), ++nowMillis);
                }
            } else if (!changed.empty() && at == changed && point == SyncPoint::merged) {
                heldAtItsMerge = load(a, changed)->nodes.contains("late");
            } else if (!changed.empty() && at == changed && point == SyncPoint::settled) {
                sentAtItsSettle = serverBoard(*a.sync->links().find(changed))->nodes.contains("late");
            }
        };
        if (c.linked) sync(a);
        else connect(a);
        atPoint = nullptr;
        ASSERT_FALSE(changed.empty()) << c.what;
        EXPECT_TRUE(heldAtItsMerge) << c.what;
        EXPECT_TRUE(sentAtItsSettle) << c.what;
        EXPECT_EQ(a.sync->status(), kSyncSynced) << c.what;
    }
}

// A moves a card from one board to another while B changes it on the board it left, with no editing
// session (a colour, a title: nothing holds the card in B's window). B's save was read before the move
// and reaches the store while the pass that brings the move runs, after the board the card went to has
// been merged: the change follows the card there at once, and the card does not come back where it was,
// on the device or on the server, not even until a later pass.
TEST_F(SyncTwoDevices, AChangeSavedWhileAPassBringsTheCardsMoveFollowsTheCard) {
    const struct {
        const char* what;
        CardChanges change;
    } cases[] = {{"a colour", {.color = std::string("rose")}}, {"a title", {.title = std::string("Renamed by B")}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncDevice& a = device();
        SyncDevice& b = device();
        const std::string email = std::string("moved-") + (c.change.color ? "colour" : "title") + "@example.com";
        server->addAccount(email, "pw");
        connect(a, email);
        connect(b, email);
        const std::vector<std::string> madeOnA = {nested(a, home(a), "P"), nested(a, home(a), "Q")};
        sync(a);
        sync(b);
        // The board B's pass meets second is the one the card leaves.
        std::vector<std::string> order;
        for (const auto& [l, m] : b.sync->links())
            for (const std::string& made : madeOnA)
                if (m == *a.sync->links().find(made)) order.push_back(made);
        ASSERT_EQ(order.size(), 2u);
        const std::string fromA = order[1], toA = order[0];
        const std::string fromB = *a.sync->links().find(fromA), toB = *a.sync->links().find(toA);
        put(a, fromA, note(a, "n_card", "Card"));
        sync(a);
        sync(b);
        const OskelBoard read = load(b, fromB);
        ASSERT_TRUE(read->nodes.contains("n_card"));

        // A's move: the same card on the other board, a tombstone where it was.
        const std::int64_t t = ++nowMillis;
        const OskelBoard from = load(a, fromA);
        const OskelCard card = *from->nodes.find("n_card");
        OrderedMap<OskelCard> left = from->nodes;
        left.erase("n_card");
        OrderedMap<std::int64_t> tomb = from->tomb;
        tomb.set("n_card", t);
        run(a.sync->save(from.copyWith({.by = a.deviceId, .updatedAt = t, .nodes = left, .tomb = tomb})));
        const OskelBoard to = load(a, toA);
        OrderedMap<OskelCard> arrived = to->nodes;
        arrived.set("n_card", card.copyWith({.m = t, .by = a.deviceId}));
        run(a.sync->save(to.copyWith({.by = a.deviceId, .updatedAt = t, .nodes = arrived})));
        sync(a);

        // B's change, of the board as B read it before the move.
        CardChanges stamped = c.change;
        stamped.m = ++nowMillis;
        stamped.by = b.deviceId;
        OrderedMap<OskelCard> nodes = read->nodes;
        nodes.set("n_card", (*read->nodes.find("n_card")).copyWith(stamped));
        const OskelBoard edited = read.copyWith({.by = b.deviceId, .updatedAt = nowMillis, .nodes = nodes});
        std::optional<QCoro::Task<EditedSave>> saving;
        atPoint = [&](SyncPoint point, const std::string& board) {
            if (point == SyncPoint::settled && board == fromB && !saving) {
                ASSERT_TRUE(load(b, toB)->nodes.contains("n_card")) << "the board it went to is not merged yet";
                saving.emplace(b.sync->saveEdited(edited, read));
            }
        };
        sync(b);
        atPoint = nullptr;
        ASSERT_TRUE(saving.has_value());
        run(std::move(*saving));
        const auto expectOnlyOn = [&](SyncDevice& d, const std::string& onBoard, const char* who) {
            std::size_t held = 0;
            for (const OskelBoard& board : run(d.local->list())) held += board->nodes.contains("n_card");
            EXPECT_EQ(held, 1u) << who;
            const OskelCard* kept = load(d, onBoard)->nodes.find("n_card");
            ASSERT_NE(kept, nullptr) << who;
            EXPECT_EQ((*kept)->color, c.change.color.value_or(card->color)) << who;
            EXPECT_EQ((*kept)->title, c.change.title.value_or(card->title)) << who;
        };
        // At once, and in what B's next pass sends: the card is back nowhere.
        expectOnlyOn(b, toB, "B, as saved");
        sync(b);
        EXPECT_FALSE(serverBoard(fromB)->nodes.contains("n_card"));
        for (SyncDevice* d : {&a, &b}) sync(*d);
        expectOnlyOn(b, toB, "B");
        expectOnlyOn(a, toA, "A");
        EXPECT_FALSE(serverBoard(fromB)->nodes.contains("n_card"));
        EXPECT_TRUE(serverBoard(toB)->nodes.contains("n_card"));
    }
}

TEST_F(SyncTwoDevices, StatusTextsFollowTheRun) {
    SyncDevice& a = device();
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sign in to sync");
    server->inject(WendrelTestServer::Fault::unauthorized, "functions/board_home");
    connect(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sign in to resume sync");
    // The client dropped its token: later runs need a new sign-in.
    sync(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sign in to resume sync");
    connect(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 synced");
    server->inject(WendrelTestServer::Fault::serverErrorJson, "functions/board_list");
    sync(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 waiting to sync");
    run(a.sync->pause());
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sync paused");
    put(a, home(a), note(a, "c1", "offline"));
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 sync paused");
    connect(a);
    EXPECT_EQ(a.sync->status(), "Saved on this device \u00b7 synced");
}

TEST_F(SyncTwoDevices, ACallPastItsTimeLimitEndsTheRunWaitingToSync) {
    callLimit = std::chrono::milliseconds(200);
    SyncDevice& a = device();
    connect(a);
    server->inject(WendrelTestServer::Fault::slow, "functions/board_list", 1, std::chrono::milliseconds(1500));
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncWaiting);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncSynced);
}

TEST_F(SyncTwoDevices, PausingDuringACallEndsThePassQuietly) {
    SyncDevice& a = device();
    connect(a);
    const int changes = a.remoteChanges;
    server->addBoard(kOwner, "New", _encodeBoardDocument(board("n")));
    server->inject(WendrelTestServer::Fault::slow, "functions/board_list", 1, std::chrono::milliseconds(300));
    a.sync->kick();
    ASSERT_TRUE(a.sync->running());
    run(a.sync->pause());
    EXPECT_FALSE(a.sync->running());
    EXPECT_EQ(a.sync->error(), std::nullopt);
    EXPECT_EQ(a.remoteChanges, changes);
    EXPECT_EQ(a.sync->status(), kSyncPaused);
}

// A pass that merged another device's change into a board on the device and is then stopped (the
// account reconnected, the sync paused) still tells the window: the next passes find nothing to merge
// and would never tell it.
TEST_F(SyncTwoDevices, AChangeMergedByAPassThatIsThenStoppedIsStillTold) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string homeB = home(b);
    put(a, home(a), note(a, "n1", "from A"));
    sync(a);
    std::optional<QCoro::Task<void>> pausing;
    atPoint = [&](SyncPoint point, const std::string& board) {
        if (point == SyncPoint::merged && board == homeB && !pausing) pausing.emplace(b.sync->pause());
    };
    const int told = b.remoteChanges;
    b.sync->kick();
    run(b.sync->synchronize());
    atPoint = nullptr;
    ASSERT_TRUE(pausing.has_value());
    run(std::move(*pausing));
    ASSERT_EQ(cardTitle(b, homeB, "n1"), "from A");
    EXPECT_GT(b.remoteChanges, told);
}

// A board made while a pass runs, after the pass chose the boards to create, is created by the
// next pass; its parent's server copy, sent by the first pass with the card's local id, then leads
// to it, on the server and on every device.
TEST_F(SyncTwoDevices, ABoardMadeDuringAPassIsReachedFromItsParentEverywhere) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string h = home(a);
    put(a, h, note(a, "n1", "from A"));
    std::string made;
    server->beforeNext("functions/board_get", [&] { made = nested(a, h, "Meanwhile"); });
    sync(a);
    ASSERT_FALSE(made.empty());
    for (SyncDevice* d : {&a, &a, &b}) sync(*d);
    const std::string* link = a.sync->links().find(made);
    ASSERT_NE(link, nullptr);
    const auto ledTo = [](const OskelBoard& board) {
        std::vector<std::string> ids;
        for (const auto& [key, card] : board->nodes)
            if (card->kind == CardKind::board && card->boardId) ids.push_back(*card->boardId);
        return ids;
    };
    EXPECT_EQ(ledTo(serverBoard(*server->homeOf(kOwner))), std::vector<std::string>{*link});
    const std::vector<std::string> onB = ledTo(load(b, home(b)));
    ASSERT_EQ(onB.size(), 1u);
    ASSERT_TRUE(has(b, onB[0]));
    EXPECT_EQ(load(b, onB[0])->title, "Meanwhile");
}

// A fixture driven by hand, to end a test while a run is still waiting on the server.
class HandDrivenSync : public SyncFixture {
public:
    void TestBody() override {}
    void start() { SetUp(); }
    void end() { TearDown(); }
    using SyncFixture::connect;
    using SyncFixture::device;
    using SyncFixture::server;
};

TEST(SyncFixtureEnd, ARunLeftInFlightFinishesBeforeTheFixtureGoes) {
    HandDrivenSync f;
    f.start();
    SyncDevice& a = f.device();
    f.connect(a);
    f.server->inject(WendrelTestServer::Fault::slow, "functions/board_list", 1, std::chrono::milliseconds(300));
    a.sync->kick();
    ASSERT_TRUE(a.sync->running());
    const std::weak_ptr<SyncedOskelStore> engine = a.sync;
    const std::weak_ptr<WendrelOskelStore> remote = a.remote;
    f.end();
    // Left running, the run would read the fixture's clock after the fixture is gone.
    EXPECT_TRUE(engine.expired());
    EXPECT_TRUE(remote.expired());
}

TEST_F(SyncTwoDevices, AnotherAccountIsRefusedOnceBoardsAreLinked) {
    SyncDevice& a = device();
    connect(a);
    auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(kFriend));
    auto other = std::make_shared<WendrelOskelStore>(client, a.deviceId);
    const Raised refused = raised(a.sync->connect(other, accountKey(kFriend)));
    EXPECT_EQ(refused.message, "Sign in with the account already linked to these boards.");
    EXPECT_FALSE(a.sync->connected());
    EXPECT_EQ(a.sync->account(), accountKey(kOwner));
    connect(a);
    EXPECT_TRUE(a.sync->connected());
    a.sync->dispose();
    EXPECT_EQ(raised(a.sync->connect(a.remote, accountKey(kOwner))).message, "This workspace is closed.");
}

TEST_F(SyncTwoDevices, CountingTheServerLeavesAFaultArmedForTheDevice) {
    SyncDevice& a = device();
    connect(a);
    nested(a, home(a), "Offline");
    server->inject(WendrelTestServer::Fault::serverErrorJson, "functions/board_list");
    EXPECT_EQ(server->boardsTitled(kOwner, "Offline"), 0u);
    sync(a);
    EXPECT_EQ(a.sync->status(), kSyncWaiting) << "the device's pass met the fault";
    sync(a);
    EXPECT_EQ(server->boardsTitled(kOwner, "Offline"), 1u);
}

// Every fault of the test server at every step of a pass: the run ends, the next run converges,
// and no card made on either device is lost.
struct FaultCase {
    WendrelTestServer::Fault fault;
    const char* path;
};

class SyncFaultMatrix : public SyncFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SyncFaultMatrix, NoCardIsLost) {
    callLimit = std::chrono::milliseconds(250);
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    connect(b);
    const std::string trip = nested(a, home(a), "Trip");
    const std::string asset = run(a.sync->putBlob(Bytes{1, 2}, trip, "image/png", "p.png"));
    CardData picture = *note(a, "pic", "");
    picture.kind = CardKind::media;
    picture.blobId = asset;
    put(a, trip, OskelCard(picture));
    const std::string spare = nested(a, home(a), "Spare");
    // The matrix's short call limit can end a run early on a loaded machine: before the fault each
    // device syncs until it is synced.
    const auto settle = [&](SyncDevice& d) {
        sync(d);
        for (int i = 0; i < 10 && d.sync->status() != kSyncSynced; ++i) sync(d);
    };
    settle(a);
    settle(b);
    const std::string* serverTripAt = a.sync->links().find(trip);
    const std::string* serverSpareAt = a.sync->links().find(spare);
    ASSERT_NE(serverTripAt, nullptr);
    ASSERT_NE(serverSpareAt, nullptr);
    const std::string serverTrip = *serverTripAt;
    const std::string serverSpare = *serverSpareAt;
    // New work on both devices, then the fault.
    put(a, home(a), note(a, "a1", "from a"));
    put(a, trip, note(a, "a2", "from a"));
    const std::string offline = nested(a, home(a), "Offline");
    put(a, offline, note(a, "a3", "from a"));
    put(b, home(b), note(b, "b1", "from b"));
    put(b, serverTrip, note(b, "b2", "from b"));
    const std::string bPicture = run(b.sync->putBlob(Bytes{3, 4}, home(b), "image/png", "q.png"));
    CardData second = *note(b, "pic2", "");
    second.kind = CardKind::media;
    second.blobId = bPicture;
    put(b, home(b), OskelCard(second));
    run(a.sync->deleteBoard(spare));
    const FaultCase c = GetParam();
    // A lost answer is lost for good only when the HTTP client's one resend is lost too.
    server->inject(c.fault, c.path, c.fault == WendrelTestServer::Fault::lostReplyAfterCreate ? 2 : 1,
                   std::chrono::milliseconds(600));
    // Counted on the server itself: a count through a client would take the fault armed for the
    // device when the device's pass ended before it reached it.
    auto offlineCopies = [&] { return server->boardsTitled(kOwner, "Offline"); };
    sync(a);
    const std::size_t copiesAfterFault = offlineCopies();
    sync(b);
    // Three rounds, and more while a call past the limit left a device waiting.
    const auto saves = [&] {
        return std::count_if(server->requests().begin(), server->requests().end(),
                             [](const auto& request) { return request.path == "functions/board_save"; });
    };
    for (int round = 0; round < 12; ++round) {
        const auto savedBefore = saves();
        for (SyncDevice* d : {&a, &b}) {
            // A refused token is signed in again.
            if (d->sync->status() == kSyncSignInToResume) connect(*d);
            sync(*d);
        }
        // Synced on both, in a round that sent nothing the other device has not seen yet.
        if (round >= 2 && a.sync->status() == kSyncSynced && b.sync->status() == kSyncSynced && saves() == savedBefore) break;
    }
    EXPECT_EQ(a.sync->status(), kSyncSynced);
    EXPECT_EQ(b.sync->status(), kSyncSynced);
    const std::string* serverOfflineAt = a.sync->links().find(offline);
    ASSERT_NE(serverOfflineAt, nullptr);
    const std::string serverOffline = *serverOfflineAt;
    const struct {
        SyncDevice* d;
        std::string homeId, tripId, offlineId;
    } views[] = {{&a, home(a), trip, offline}, {&b, home(b), serverTrip, serverOffline}};
    for (const auto& v : views) {
        EXPECT_TRUE(cardTitle(*v.d, v.homeId, "a1").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.homeId, "b1").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.tripId, "a2").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.tripId, "b2").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.tripId, "pic").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.offlineId, "a3").has_value());
        EXPECT_TRUE(cardTitle(*v.d, v.homeId, "pic2").has_value());
    }
    EXPECT_EQ(server->board(serverSpare), nullptr);
    EXPECT_FALSE(has(b, serverSpare));
    const OskelBoard aHome = load(a, home(a));
    const OskelBoard bTrip = load(b, serverTrip);
    const OskelCard* aMedia = aHome->nodes.find("pic2");
    const OskelCard* bMedia = bTrip->nodes.find("pic");
    ASSERT_TRUE(aMedia && (*aMedia)->blobId);
    ASSERT_TRUE(bMedia && (*bMedia)->blobId);
    EXPECT_EQ(run(a.local->loadBlob(*(*aMedia)->blobId)), (Bytes{3, 4}));
    EXPECT_EQ(run(b.local->loadBlob(*(*bMedia)->blobId)), (Bytes{1, 2}));
    // One server board for the one made offline; a second only when the transport's resend
    // made it before the fault ended the run, and none after.
    EXPECT_EQ(offlineCopies(), std::max<std::size_t>(1, copiesAfterFault));
}

using F = WendrelTestServer::Fault;
const FaultCase kFaults[] = {
    {F::unauthorized, "functions/board_home"},   {F::unauthorized, "functions/board_list"},
    {F::unauthorized, "functions/board_get"},    {F::unauthorized, "functions/board_save"},
    {F::serverErrorJson, "functions/board_home"}, {F::serverErrorJson, "functions/board_list"},
    {F::serverErrorJson, "functions/board_get"}, {F::serverErrorJson, "functions/board_save"},
    {F::serverErrorText, "functions/board_get"}, {F::serverErrorText, "functions/board_save"},
    {F::serverErrorText, "functions/asset_get"}, {F::slow, "functions/board_home"},
    {F::slow, "functions/board_list"},           {F::slow, "functions/board_get"},
    {F::slow, "functions/board_save"},           {F::slow, "functions/asset_get"},
    {F::serverErrorJson, "functions/board_delete"}, {F::serverErrorJson, "functions/asset_put"},
    {F::slow, "functions/asset_put"},            {F::unauthorized, "functions/board_delete"},
    {F::lostReplyAfterCreate, "functions/board_save"},
};

std::string faultName(const ::testing::TestParamInfo<FaultCase>& info) {
    static const char* names[] = {"unauthorized", "serverErrorJson", "serverErrorText", "slow",
                                  "lostReply",    "badBase64",       "repeatedCursor"};
    std::string path = QString::fromLatin1(info.param.path).mid(10).toStdString();
    return std::string(names[static_cast<int>(info.param.fault)]) + "_" + path;
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncFaultMatrix, ::testing::ValuesIn(kFaults), faultName);

}  // namespace
}  // namespace oskel
