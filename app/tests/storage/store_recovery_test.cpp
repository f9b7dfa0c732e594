// Damaged store files: the manifest, a board's newest object and the device record.

#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <hollet_store/backing_store/file_backing_store.hpp>

#include "storage/local_oskel_store.hpp"
#include "storage/store_fixture.hpp"
#include "support/builders.hpp"
#include "support/damage.hpp"
#include "support/run_task.hpp"

namespace oskel::testing {
namespace {

QString objectFile(const QString& folder, const hollet::Address& address) {
    const QString hex = QString::fromStdString(address.hex());
    return folder + "/objects/" + hex.left(2) + "/" + hex;
}

using Tree = std::map<std::string, std::tuple<std::string, std::optional<std::string>, bool>>;

Tree treeOf(LocalOskelStore& store) {
    Tree tree;
    for (const BoardSummary& s : run(store.summaries())) tree[s.id] = {s.title, s.parentId, s.isHome};
    return tree;
}

OskelCard titledBoardCard(const std::string& target, const std::string& title) {
    CardData data = *boardCard("n_" + target, target);
    data.title = title;
    return OskelCard(std::move(data));
}

/// A store whose home board opens A and C, A opens B and shows a picture; A was saved twice, and a
/// board D was made, linked and deleted again.
struct Seeded {
    Tree tree;
    std::string homeId, deviceId, pictureId, deletedId;
    Bytes picture = Bytes(300, 9);

    explicit Seeded(const QString& folder) {
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder));
        homeId = run(store->home());
        deviceId = run(store->deviceId());
        const OskelBoard a = run(store->create("A draft", homeId));
        const OskelBoard b = run(store->create("B", homeId));
        const OskelBoard c = run(store->create("C", homeId));
        const OskelBoard d = run(store->create("D", homeId));
        pictureId = run(store->putBlob(picture, a->id, "image/png", "p.png"));
        BoardData home = *run(store->load(homeId));
        for (const OskelBoard* board : {&a, &c, &d}) {
            const OskelCard link = titledBoardCard((*board)->id, (*board)->title);
            home.nodes.set(link->id, link);
        }
        run(store->save(OskelBoard(home)));
        home.nodes.erase("n_" + d->id);
        home.updatedAt += 1;
        run(store->save(OskelBoard(home)));
        run(store->deleteBoard(d->id));
        deletedId = d->id;
        BoardData first = *a;
        first.nodes.set("m1", mediaCard("m1", pictureId));
        run(store->save(OskelBoard(first)));
        BoardData second = first;
        second.title = "A";
        second.updatedAt += 5;
        second.nodes.set("n_" + b->id, titledBoardCard(b->id, "B"));
        run(store->save(OskelBoard(second)));
        tree = treeOf(*store);
    }
};

// No manifest file can be read: the boards, the picture, Home and the device id come back from the
// objects, the fresh list is written, and nothing is deleted.
TEST(DamagedManifest, EveryDamageOfAllThreeFilesFindsTheBoardsAgain) {
    hollet::test::ensureApplication();
    for (const auto& [damage, name] : kDamages) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path();
        const Seeded seeded(folder);
        ASSERT_EQ(seeded.tree.size(), 4u);
        const QString manifest = folder + "/manifest.vlto.cbor";
        for (const char* suffix : {".previous", ".next"}) ASSERT_TRUE(QFile::copy(manifest, manifest + suffix));
        for (const char* suffix : {"", ".previous", ".next"}) damageFile(manifest + suffix, damage);
        const QStringList before = QDir(folder + "/objects").entryList(QDir::Dirs | QDir::NoDotAndDotDot);

        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder));
        if (damage != Damage::flip) {
            // A flip may leave a manifest that still reads; the other three never do.
            EXPECT_EQ(store->setAsideManifests().size(), 3u);
            ASSERT_TRUE(store->recovered());
            EXPECT_EQ(store->recovered()->boards, 4u);
            EXPECT_EQ(store->recovered()->deleted, 1u);  // D stays deleted, its objects stored
            EXPECT_EQ(store->recovered()->pictures, 1u);
        }
        EXPECT_EQ(run(store->home()), seeded.homeId);
        EXPECT_EQ(run(store->deviceId()), seeded.deviceId);
        EXPECT_EQ(treeOf(*store), seeded.tree);
        EXPECT_EQ(run(store->loadBlob(seeded.pictureId)), seeded.picture);
        EXPECT_EQ(run(store->boardAddress(seeded.deletedId)), std::nullopt);
        EXPECT_TRUE(store->leftOut().empty());
        for (const QString& aside : store->setAsideManifests()) EXPECT_TRUE(QFile::exists(aside));

        // The list written is read at the next start, which finds nothing to set aside.
        store.reset();
        store = run(LocalOskelStore::openAt(folder));
        EXPECT_FALSE(store->recovered());
        EXPECT_TRUE(store->setAsideManifests().empty());
        EXPECT_EQ(treeOf(*store), seeded.tree);
        EXPECT_EQ(run(store->loadBlob(seeded.pictureId)), seeded.picture);
    }
}

// A store folder whose home was made and then written to by `write`, opened again once its list of
// roots was damaged as `damage` says.
std::shared_ptr<LocalOskelStore> reopenedWithoutManifest(const QString& folder,
                                                         const std::function<void(LocalOskelStore&)>& write,
                                                         Damage damage) {
    {
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder));
        run(store->home());
        write(*store);
    }
    damageFile(folder + "/manifest.vlto.cbor", damage);
    return run(LocalOskelStore::openAt(folder));
}

// A board deleted from the list of boards leaves the card that opened it: a recovery does not bring
// the board back through it.
TEST(DamagedManifest, ADeletedBoardStaysDeletedThoughACardStillOpensIt) {
    hollet::test::ensureApplication();
    for (const auto& [damage, name] : kDamages) {
        if (damage == Damage::flip) continue;  // may leave a manifest that reads
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        std::string gone;
        Tree before;
        const auto write = [&](LocalOskelStore& store) {
            const std::string homeId = run(store.home());
            gone = run(store.create("Gone", homeId))->id;
            const std::string kept = run(store.create("Kept", homeId))->id;
            BoardData home = *run(store.load(homeId));
            home.nodes.set("n_gone", titledBoardCard(gone, "Gone"));
            home.nodes.set("n_kept", titledBoardCard(kept, "Kept"));
            home.updatedAt += 1;
            run(store.save(OskelBoard(home)));
            run(store.deleteBoard(gone));
            before = treeOf(store);
        };
        std::shared_ptr<LocalOskelStore> store = reopenedWithoutManifest(dir.path(), write, damage);
        ASSERT_EQ(before.size(), 2u);
        ASSERT_TRUE(store->recovered());
        EXPECT_EQ(store->recovered()->deleted, 1u);
        EXPECT_EQ(treeOf(*store), before);
        EXPECT_EQ(run(store->boardAddress(gone)), std::nullopt);
    }
}

hollet::VMap checkpointLinking(const std::string& server) {
    return hollet::VMap({{"v", hollet::VInt(std::int64_t{1})},
                         {"boards", hollet::VMap({{"l_home", hollet::VText(server)}})}});
}

// The sync checkpoint is found again with the list of roots: by the record written with it, even
// when an earlier value was bound again since; from before those records, as the one checkpoint no
// record names as earlier.
TEST(DamagedManifest, TheNewestSyncCheckpointIsFoundAgain) {
    hollet::test::ensureApplication();
    const struct {
        const char* name;
        std::function<void(LocalOskelStore&)> write;
    } cases[] = {
        {"written back and forth",
         [](LocalOskelStore& store) {
             for (const char* server : {"s_newest", "s_between", "s_newest"}) run(store.writeSyncState(checkpointLinking(server)));
         }},
        {"written before the records named it",
         [](LocalOskelStore& store) {
             // As earlier versions wrote them: the record names only the checkpoint before.
             const auto objects = store.objects();
             const hollet::Address older = run(objects->put(checkpointLinking("s_older")));
             const hollet::Address newest = run(objects->put(checkpointLinking("s_newest")));
             const hollet::Address record =
                 run(objects->put(hollet::VMap({{std::string(kSyncPreviousGeneration), hollet::VText(older.literal())}})));
             run(objects->bind(std::string(kSyncGenerationsRoot), record));
             run(objects->bind(std::string(kSyncRoot), newest));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::shared_ptr<LocalOskelStore> store = reopenedWithoutManifest(dir.path(), c.write, Damage::cut);
        ASSERT_TRUE(store->recovered());
        const std::optional<hollet::VMap> found = run(store->readSyncState());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, checkpointLinking("s_newest"));
    }
}

// The interface preference is found again with the list of roots: the newest by the record written
// with it; from before those records, the only one stored.
TEST(DamagedManifest, TheInterfacePreferenceIsFoundAgain) {
    hollet::test::ensureApplication();
    InterfacePreference dark;
    dark.dockMinimised = false;
    dark.theme = InterfaceTheme::dark;
    const struct {
        const char* name;
        std::function<void(LocalOskelStore&)> write;
    } cases[] = {
        {"changed since",
         [&](LocalOskelStore& store) {
             InterfacePreference light;
             light.theme = InterfaceTheme::light;
             run(store.writeInterface(light));
             run(store.writeInterface(dark));
         }},
        {"written before the records named it",
         [&](LocalOskelStore& store) {
             const auto objects = store.objects();
             run(objects->bind(std::string(kInterfaceRoot), run(objects->put(dark.toVelto()))));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::shared_ptr<LocalOskelStore> store = reopenedWithoutManifest(dir.path(), c.write, Damage::empty);
        ASSERT_TRUE(store->recovered());
        const InterfacePreference found = run(store->readInterface());
        EXPECT_EQ(found.dockMinimised, dark.dockMinimised);
        EXPECT_EQ(found.theme, dark.theme);
    }
}

TEST(DamagedManifest, WithoutARecordOfHomeTheRootOfTheOthersIsHome) {
    hollet::test::ensureApplication();
    QTemporaryDir dir;
    const Seeded seeded(dir.path());
    std::string homeRecord;
    {
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
        homeRecord = objectFile(dir.path(), run(store->objects()->resolve(std::string(kHomeRoot)))).toStdString();
    }
    damageFile(QString::fromStdString(homeRecord), Damage::random);
    damageFile(dir.path() + "/manifest.vlto.cbor", Damage::empty);
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
    EXPECT_EQ(run(store->home()), seeded.homeId);
    EXPECT_EQ(treeOf(*store), seeded.tree);
}

// Without a record of Home, two boards that reach as far are the root alike: the one titled "Home" is
// taken, whichever id comes first; the other, which nothing places, is named.
TEST(DamagedManifest, WithoutARecordOfHomeTheBoardTitledHomeIsHomeAmongEquals) {
    hollet::test::ensureApplication();
    QTemporaryDir dir;
    {
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
        for (const auto& [id, title] : {std::pair{"l_0001", "Notes"}, std::pair{"l_0002", "Home"}})
            run(store->save(OskelBoard::created(id, title, 5, "dev_test")));
    }
    damageFile(dir.path() + "/manifest.vlto.cbor", Damage::empty);
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
    ASSERT_TRUE(store->recovered());
    EXPECT_EQ(run(store->home()), "l_0002");
    ASSERT_EQ(store->recovered()->unplaced.size(), 1u);
    EXPECT_EQ(store->recovered()->unplaced.front().first, "l_0001");
    const std::vector<std::string> notices = store->takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices.front().find("\u201CNotes\u201D was found again"), std::string::npos) << notices.front();
}

// The home board's newest object is damaged: mended from the manifest's copy when it holds one, else
// opened at its newest readable version. The notice says which; the damaged file stays.
TEST(DamagedBoard, TheNewestObjectIsMendedOrAnEarlierVersionOpens) {
    hollet::test::ensureApplication();
    for (const bool withCopy : {true, false}) {
        SCOPED_TRACE(withCopy ? "with the manifest's copy" : "without it");
        QTemporaryDir dir;
        std::string homeId;
        hollet::Address newest = hollet::Address::sha256Of(hollet::Bytes{});
        {
            std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
            homeId = run(store->home());
            BoardData home = *run(store->load(homeId));
            home.nodes.set("n1", card("n1", CardKind::note));
            home.updatedAt += 10;
            run(store->save(OskelBoard(home)));
            home.nodes.set("n2", card("n2", CardKind::note));
            home.updatedAt += 10;
            run(store->save(OskelBoard(home)));
            newest = run(store->objects()->resolve(std::string(kBoardRootPrefix) + homeId));
            if (!withCopy) run(dropManifestCopies(store, {std::string(kBoardRootPrefix) + homeId}));
        }
        for (const auto& [damage, name] : kDamages) {
            SCOPED_TRACE(name);
            damageFile(objectFile(dir.path(), newest), damage);
            std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
            const OskelBoard home = run(store->load(homeId));
            EXPECT_EQ(home->nodes.contains("n2"), withCopy);
            EXPECT_TRUE(home->nodes.contains("n1"));
            EXPECT_EQ(store->takeNotices(),
                      std::vector<std::string>{
                          withCopy ? "The stored copy of the home board was damaged and was mended from the list of "
                                     "your boards; nothing was lost."
                                   : "The last changes of the home board could not be read, so it opened as it was "
                                     "saved before. Nothing was deleted."});
            EXPECT_TRUE(QFile::exists(objectFile(dir.path(), newest)));
            EXPECT_EQ(treeOf(*store).count(homeId), 1u);
            if (!withCopy) break;  // the earlier version is bound now: the damaged object is no longer read
        }
    }
}

// A damaged device record never stops the store: it is mended from the manifest's copy, or made
// again when there is none; the boards are not touched either way.
TEST(DamagedDeviceRecord, IsMendedOrMadeAgainAndTheBoardsStay) {
    hollet::test::ensureApplication();
    for (const bool withCopy : {true, false}) {
        for (const auto& [damage, name] : kDamages) {
            SCOPED_TRACE(std::string(name) + (withCopy ? " with the manifest's copy" : " without it"));
            QTemporaryDir dir;
            const Seeded seeded(dir.path());
            std::map<std::string, hollet::Address> boardRoots;
            {
                std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
                for (const auto& [root, address] : run(store->objects()->roots()))
                    if (root.rfind(std::string(kBoardRootPrefix), 0) == 0) boardRoots.emplace(root, address);
                const hollet::Address record = run(store->objects()->resolve(std::string(kDeviceRoot)));
                if (!withCopy) run(dropManifestCopies(store, {std::string(kDeviceRoot)}));
                damageFile(objectFile(dir.path(), record), damage);
            }
            std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
            const std::string device = run(store->deviceId());
            const std::vector<std::string> notices = store->takeNotices();
            ASSERT_EQ(notices.size(), 1u);
            if (withCopy) {
                EXPECT_EQ(device, seeded.deviceId);
                EXPECT_EQ(notices[0], "The record that names this device was damaged and was mended from the list of "
                                      "your boards.");
            } else {
                EXPECT_NE(device, seeded.deviceId);
                EXPECT_TRUE(device.rfind("dev_", 0) == 0 && device.size() == 8) << device;
                EXPECT_EQ(notices[0], "The record that names this device is damaged, so a new one was made. Your "
                                      "boards were not changed.");
            }
            EXPECT_EQ(run(store->deviceId()), device);
            EXPECT_EQ(run(store->home()), seeded.homeId);
            EXPECT_EQ(treeOf(*store), seeded.tree);
            std::map<std::string, hollet::Address> after;
            for (const auto& [root, address] : run(store->objects()->roots()))
                if (root.rfind(std::string(kBoardRootPrefix), 0) == 0) after.emplace(root, address);
            EXPECT_EQ(after, boardRoots);
        }
    }
}

// A damaged record of which board is Home: mended from the manifest's copy; without one, made again
// with the board that opens the others, as when the list of roots is lost.
TEST(DamagedHomeRecord, IsMendedFromTheManifestOrFromTheBoards) {
    hollet::test::ensureApplication();
    for (const bool withCopy : {true, false}) {
        for (const auto& [damage, name] : kDamages) {
            SCOPED_TRACE(std::string(name) + (withCopy ? " with the manifest's copy" : " without it"));
            QTemporaryDir dir;
            const Seeded seeded(dir.path());
            {
                std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
                const hollet::Address record = run(store->objects()->resolve(std::string(kHomeRoot)));
                if (!withCopy) run(dropManifestCopies(store, {std::string(kHomeRoot)}));
                damageFile(objectFile(dir.path(), record), damage);
            }
            std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(dir.path()));
            EXPECT_EQ(run(store->home()), seeded.homeId);
            EXPECT_EQ(store->takeNotices(),
                      std::vector<std::string>{withCopy ? "The record of which board is Home was damaged and was "
                                                          "mended from the list of your boards."
                                                        : "The record of which board is Home is damaged, so it was "
                                                          "made again: Home is the board that opens the others. "
                                                          "Nothing was deleted."});
            EXPECT_EQ(treeOf(*store), seeded.tree);
            // Written again: the next start reads it and says nothing.
            store.reset();
            store = run(LocalOskelStore::openAt(dir.path()));
            EXPECT_EQ(run(store->home()), seeded.homeId);
            EXPECT_TRUE(store->takeNotices().empty());
        }
    }
}

}  // namespace
}  // namespace oskel::testing
