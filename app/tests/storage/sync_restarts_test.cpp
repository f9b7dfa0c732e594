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

// Two devices: kills and restarts at any request, creations never made twice.
namespace oskel {
namespace {

using namespace oskel::testing;

using SyncTwoDevices = SyncFixture;

/// Runs the event loop until the server has carried out every request it answers late.
void untilLateAnswersApplied(WendrelTestServer& server) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server.lateAnswersPending() == 0) loop.quit();
    });
    poll.start(5);
    if (server.lateAnswersPending() > 0) loop.exec();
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
    untilLateAnswersApplied(*server);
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
    untilLateAnswersApplied(*server);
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
        untilLateAnswersApplied(*server);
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

}  // namespace
}  // namespace oskel
