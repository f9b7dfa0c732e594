#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/errors/errors.hpp>

#include "storage/local_oskel_store.hpp"
#include "sync/synced_oskel_store.hpp"
#include "sync/wendrel_oskel_store.hpp"
#include "support/builders.hpp"
#include "support/wendrel_fixture.hpp"
#include "wendrel/transport_io.hpp"

namespace oskel::testing {

inline constexpr const char* kOwner = "owner@example.com";
inline constexpr const char* kFriend = "friend@example.com";

/// One installation: a local store in its own folder, its sync engine and, once connected, the
/// server-backed store of one account.
struct SyncDevice {
    QTemporaryDir dir;
    std::shared_ptr<LocalOskelStore> local;
    std::shared_ptr<SyncedOskelStore> sync;
    std::shared_ptr<WendrelOskelStore> remote;
    int remoteChanges = 0;
    std::string deviceId;
};

/// One test server and devices that sync with it.
class SyncFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hollet::test::ensureApplication();
        server = std::make_unique<WendrelTestServer>();
        ASSERT_NE(server->port(), 0);
        server->addAccount(kOwner, "pw", "Owner");
        server->addAccount(kFriend, "pw", "Friend");
        transport = std::make_shared<DefaultWendrelTransport>();
    }

    /// A run a test leaves in flight holds its engine and stores, whose clocks read this fixture: it
    /// finishes here, while the fixture is alive, rather than in the next test.
    void TearDown() override {
        std::vector<std::weak_ptr<const void>> held;
        for (const auto& d : devices) {
            if (d->sync) d->sync->dispose();
            held.emplace_back(std::exchange(d->sync, nullptr));
            held.emplace_back(std::exchange(d->remote, nullptr));
            held.emplace_back(std::exchange(d->local, nullptr));
        }
        const auto inFlight = [&] {
            return std::any_of(held.begin(), held.end(), [](const auto& w) { return !w.expired(); });
        };
        const QDeadlineTimer deadline(std::chrono::seconds(60));
        if (inFlight()) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!inFlight() || deadline.hasExpired()) loop.quit();
            });
            poll.start(2);
            loop.exec();
        }
        EXPECT_FALSE(inFlight()) << "work of the test was still running a minute after it ended";
    }

    SyncOptions options() const {
        SyncOptions o;
        o.callLimit = callLimit;
        o.memberCheckPasses = memberCheckPasses;
        o.memberCheckBytesPerPass = memberCheckBytesPerPass;
        o.now = [this] { return nowMillis; };
        o.atPoint = [this](SyncPoint point, const std::string& board) {
            if (atPoint) atPoint(point, board);
        };
        return o;
    }

    /// A device with its engine initialised, not connected.
    SyncDevice& device() {
        auto d = std::make_unique<SyncDevice>();
        EXPECT_TRUE(d->dir.isValid());
        open(*d);
        devices.push_back(std::move(d));
        return *devices.back();
    }

    /// Opens the device's folder again: nothing held in memory survives.
    void open(SyncDevice& d) {
        if (d.sync) d.sync->dispose();
        // One open store per folder: the old one lets go of it first.
        d.sync.reset();
        d.local.reset();
        std::shared_ptr<hollet::BackingStore> backing = run(hollet::openFileBackingStore(d.dir.path()));
        d.local = std::make_shared<LocalOskelStore>(std::make_shared<hollet::HolletStore>(backing), systemSecureRandom(),
                                                    [this] { return nowMillis * 1000; });
        // As the application opens it: a folder whose list of roots is lost is recovered first.
        run(d.local->recoverWithoutManifest());
        d.sync = std::make_shared<SyncedOskelStore>(d.local, options());
        SyncDevice* raw = &d;
        d.sync->onRemoteChange = [raw]() -> QCoro::Task<void> {
            ++raw->remoteChanges;
            co_return;
        };
        run(d.sync->initialize());
        d.deviceId = run(d.local->deviceId());
    }

    std::string accountKey(const std::string& email) const {
        return server->origin().toString().toStdString() + "|oskel-test|" + server->accountByEmail(email)->id;
    }

    /// Connects the device for the account and waits for the first run.
    void connect(SyncDevice& d, const std::string& email = kOwner) {
        auto client = std::make_shared<WendrelClient>(server->address(), transport, server->issueToken(email));
        d.remote = std::make_shared<WendrelOskelStore>(client, d.deviceId, nullptr, [this] { return nowMillis; });
        run(d.sync->connect(d.remote, accountKey(email)));
        run(d.sync->synchronize());
    }

    void sync(SyncDevice& d) {
        d.sync->kick();
        run(d.sync->synchronize());
    }

    std::string home(SyncDevice& d) { return run(d.local->home()); }
    OskelBoard load(SyncDevice& d, const std::string& id) { return run(d.local->load(id)); }
    bool has(SyncDevice& d, const std::string& id) {
        try {
            run(d.local->load(id));
            return true;
        } catch (const hollet::NotFoundException&) {
            return false;
        }
    }

    /// A note card stamped now by the device.
    OskelCard note(SyncDevice& d, std::string id, std::string title) {
        CardData data = *card(std::move(id), CardKind::note, ++nowMillis, d.deviceId);
        data.title = std::move(title);
        return OskelCard(std::move(data));
    }
    /// Puts the card on the board through the device's engine.
    void put(SyncDevice& d, const std::string& boardId, const OskelCard& c) {
        const OskelBoard b = load(d, boardId);
        OrderedMap<OskelCard> nodes = b->nodes;
        nodes.set(c->id, c);
        run(d.sync->save(b.copyWith({.by = d.deviceId, .updatedAt = ++nowMillis, .nodes = nodes})));
    }
    /// Two connected devices whose Home boards both hold the note `id` of the paragraphs one, two and three.
    struct NoteOnTwo {
        SyncDevice& a;
        SyncDevice& b;
        std::string homeA, homeB;
    };
    NoteOnTwo noteOnTwoDevices(const std::string& id) {
        SyncDevice& a = device();
        SyncDevice& b = device();
        connect(a);
        connect(b);
        NoteOnTwo two{a, b, home(a), home(b)};
        CardData written = *note(a, id, "Plan");
        written.body = NoteBody::fromText("one\n\ntwo\n\nthree");
        put(a, two.homeA, OskelCard(written));
        sync(a);
        sync(b);
        return two;
    }
    /// Gives the device's note `id` on `boardId` the paragraphs of `text`, stamped now.
    void rewriteNote(SyncDevice& d, const std::string& boardId, const std::string& id, const char* text) {
        const OskelCard before = *load(d, boardId)->nodes.find(id);
        CardData data = *note(d, id, "Plan");
        data.body = NoteBody::fromText(text, before.noteBody());
        put(d, boardId, OskelCard(data));
    }
    /// A nested board made on the device and opened from `parent` by a board card.
    std::string nested(SyncDevice& d, const std::string& parent, const std::string& title) {
        const OskelBoard made = run(d.sync->create(title, parent));
        CardData data = *card("n_" + made->id, CardKind::board, ++nowMillis, d.deviceId);
        data.boardId = made->id;
        data.title = title;
        put(d, parent, OskelCard(std::move(data)));
        return made->id;
    }
    /// Boards "Board 0" … made on the device under its home, by id.
    std::vector<std::string> nestedBoards(SyncDevice& d, int count) {
        const std::string h = home(d);
        std::vector<std::string> made;
        for (int i = 0; i < count; ++i) made.push_back(nested(d, h, "Board " + std::to_string(i)));
        return made;
    }
    std::optional<std::string> cardTitle(SyncDevice& d, const std::string& boardId, const std::string& cardId) {
        const OskelCard* c = load(d, boardId)->nodes.find(cardId);
        if (!c) return std::nullopt;
        return (*c)->title;
    }
    OskelBoard serverBoard(const std::string& id) { return _decodeBoardDocument(server->board(id)->doc); }

    std::unique_ptr<WendrelTestServer> server;
    std::shared_ptr<WendrelTransport> transport;
    std::vector<std::unique_ptr<SyncDevice>> devices;
    std::int64_t nowMillis = 1'767'225'600'000;
    std::chrono::milliseconds callLimit{15'000};
    /// The devices opened from now on read boards listed unchanged for their members at this pace.
    int memberCheckPasses = kMemberCheckPasses;
    std::int64_t memberCheckBytesPerPass = kMemberCheckBytesPerPass;
    /// Called at each point of every device's passes.
    std::function<void(SyncPoint, const std::string& board)> atPoint;
};

}  // namespace oskel::testing
