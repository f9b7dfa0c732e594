// The file backing store's manifest: its entries and format, writes queued and shared, crash
// safety at every step, damaged and refused manifests, and reading it in one pass or in parts.

#include "file_backing_store_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <semaphore>
#include <tuple>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hollet;
using namespace hollet::test::files;
using hollet::test::run;

namespace {

TEST_F(FileBackingStoreTest, EntriesFollowBindsUnbindsAndReplacement) {
    auto store = open();
    run(store->bindRoot("a", addressOf(1), {entryFor("a", 1), entryFor("a", 2, "x/t")}));
    run(store->bindRoot("b", addressOf(3), {entryFor("b", 3)}));
    run(store->bindRoot("a", addressOf(4), {entryFor("a", 4)}));
    EXPECT_EQ(store->entries(), (std::vector<IndexEntry>{entryFor("b", 3), entryFor("a", 4)}));
    run(store->unbindRoot("b"));
    EXPECT_EQ(reread()->entries(), std::vector<IndexEntry>{entryFor("a", 4)});
    run(store->replaceAllEntries({entryFor("a", 5, "x/t"), entryFor("c", 6), entryFor("a", 7)}));
    EXPECT_EQ(reread()->entries(), (std::vector<IndexEntry>{entryFor("a", 5, "x/t"), entryFor("c", 6), entryFor("a", 7)}));
}

// Writes queued one after another without waiting land in order; the file holds the last state.
TEST_F(FileBackingStoreTest, QueuedWritesLandInOrder) {
    auto store = open();
    std::vector<QCoro::Task<std::optional<Address>>> pending;
    for (int i = 0; i < 20; ++i) pending.push_back(store->bindRoot(numbered("r", i % 3), addressOf(i), {entryFor("r", i)}));
    for (auto& task : pending) run(std::move(task));
    auto reopened = reread();
    EXPECT_EQ(run(reopened->resolveRoot("r0")), addressOf(18));
    EXPECT_EQ(run(reopened->resolveRoot("r1")), addressOf(19));
    EXPECT_EQ(run(reopened->resolveRoot("r2")), addressOf(17));
}

// Memory changes before the first wait, so a change shows at once, in call order.
TEST_F(FileBackingStoreTest, MemoryChangesBeforeTheWriteCompletes) {
    auto store = open();
    auto bind = store->bindRoot("r", addressOf(1), {entryFor("r", 1)});
    auto unbind = store->unbindRoot("gone");
    EXPECT_EQ(run(store->resolveRoot("r")), addressOf(1));
    EXPECT_EQ(store->entries().size(), 1u);
    auto rebind = store->bindRoot("r", addressOf(2), {});
    EXPECT_EQ(run(std::move(rebind)), addressOf(1));
    EXPECT_EQ(run(std::move(bind)), std::nullopt);
    EXPECT_EQ(run(std::move(unbind)), std::nullopt);
    EXPECT_EQ(run(reread()->resolveRoot("r")), addressOf(2));
}

// The manifest bytes are the canonical encoding of the manifest value, with its key order.
TEST_F(FileBackingStoreTest, ManifestFormat) {
    auto store = open();
    run(store->bindRoot("r", addressOf(1), {entryFor("r", 1, "x/t"), entryFor("r", 2)}));
    run(store->bindRoot("q", addressOf(2), {entryFor("q", 2)}));
    QFile file(detail::manifestPath(_dir));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const Bytes bytes(raw.begin(), raw.end());
    const detail::ChunkList chunks = detail::chunksOf(store->entries());
    const RootList roots = run(store->readRoots());
    EXPECT_EQ(bytes, encodeCanonicalCbor(detail::manifestValue(roots, chunks)));
    EXPECT_EQ(bytes, detail::encodeManifest(roots, chunks));
    const VValue decoded = decodeCanonicalCbor(bytes);
    const VMap& manifest = *decoded.as<VMap>();
    EXPECT_EQ(manifest.entries()[0].key, "roots");
    EXPECT_EQ(manifest.entries()[1].key, "entries");
    const VMap& first = *(*manifest["entries"]).as<VSeq>()->items()[0].as<VMap>();
    std::vector<std::string> keys;
    for (const VEntry& e : first.entries()) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"tag", "path", "root", "type", "address", "sortKey", "usedFallback"}));
    const VHash* root = (*(*manifest["roots"]).as<VMap>())["r"]->as<VHash>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->algorithm(), "sha256");
}

// The manifest that the store assembles from the entries it keeps per root is, byte for byte, the
// one written from scratch, whatever the store went through; also after reopening.
TEST_F(FileBackingStoreTest, AssembledManifestEqualsTheOneWrittenFromScratch) {
    using Steps = std::function<void(FileBackingStore&)>;
    auto entries = [](const std::string& root, int from, int count) {
        std::vector<IndexEntry> out;
        for (int i = from; i < from + count; ++i) out.push_back(entryFor(root, i, i % 3 == 0 ? std::optional<std::string>("x/t") : std::nullopt));
        return out;
    };
    IndexEntry wide = entryFor("w", 1);
    wide.sortKey = Bytes(70000, 0xab); // a sort key past 65,535 bytes: a five-byte head
    wide.path = "a\\.b[2].\u00e9t\u00e9";
    wide.usedFallback = true;
    wide.tag = "x/\u00fcber";
    const std::vector<std::pair<std::string, Steps>> cases = {
        {"no roots", [](FileBackingStore& s) { run(s.unbindRoot("absent")); }},
        {"one root without entries", [](FileBackingStore& s) { run(s.bindRoot("r", addressOf(1), {})); }},
        {"tags, long keys, odd paths",
         [&](FileBackingStore& s) {
             run(s.bindRoot("oskel/board/\u00e9", addressOf(1), entries("oskel/board/\u00e9", 0, 5)));
             run(s.bindRoot("w", addressOf(2), {wide}));
         }},
        {"rebinds, unbinds and empty runs",
         [&](FileBackingStore& s) {
             for (int i = 0; i < 6; ++i) run(s.bindRoot(numbered("r", i), addressOf(i), entries(numbered("r", i), i, i)));
             run(s.bindRoot("r2", addressOf(9), entries("r2", 40, 3)));
             run(s.unbindRoot("r4"));
             run(s.bindRoot("r0", addressOf(8), {}));
             run(s.bindRoot("r9", addressOf(7), entries("r9", 50, 2)));
         }},
        {"replaced index with interleaved roots",
         [&](FileBackingStore& s) {
             run(s.bindRoot("a", addressOf(1), {}));
             run(s.bindRoot("c", addressOf(2), {}));
             std::vector<IndexEntry> all = entries("a", 0, 2);
             for (const IndexEntry& e : entries("c", 2, 2)) all.push_back(e);
             for (const IndexEntry& e : entries("a", 4, 2)) all.push_back(e);
             run(s.replaceAllEntries(all));
             run(s.bindRoot("c", addressOf(3), entries("c", 9, 1)));
         }},
        {"texts with one-, two- and three-byte heads",
         [&](FileBackingStore& s) {
             for (const std::size_t n : {23u, 24u, 255u, 256u, 65536u}) {
                 IndexEntry e = entryFor(std::string(n, 'r'), static_cast<int>(n), std::string(n, 't'));
                 e.path = std::string(n, 'p');
                 e.sortKey = Bytes(n, 0x01);
                 run(s.bindRoot(e.root, addressOf(static_cast<int>(n % 200)), {e}));
             }
         }},
        {"more than 65,535 entries", [&](FileBackingStore& s) { run(s.bindRoot("big", addressOf(1), entries("big", 0, 66000))); }},
        {"many roots",
         [&](FileBackingStore& s) {
             std::vector<QCoro::Task<std::optional<Address>>> pending;
             for (int i = 0; i < 300; ++i) pending.push_back(s.bindRoot(numbered("oskel/board/l_", i), addressOf(i), entries(numbered("oskel/board/l_", i), i, 4)));
             for (auto& task : pending) run(std::move(task));
         }},
    };
    for (const auto& [what, steps] : cases) {
        QDir(_dir).removeRecursively();
        auto store = open();
        steps(*store);
        EXPECT_EQ(readBytes(detail::manifestPath(_dir)), manifestFromScratch(run(store->readRoots()), store->entries()))
            << what;
        // Entries read back from the file are kept as they were read, and assembled again.
        auto reopened = reread();
        run(reopened->bindRoot("later", addressOf(5), {entryFor("later", 5)}));
        EXPECT_EQ(readBytes(detail::manifestPath(_dir)),
                  manifestFromScratch(run(reopened->readRoots()), reopened->entries()))
            << what;
    }
}

// While a manifest write runs, later changes wait for one write that carries all of them; no
// change completes before a manifest holding it is on disk.
TEST_F(FileBackingStoreTest, ChangesDuringARunningWriteShareTheNextWrite) {
    auto store = open();
    std::binary_semaphore started(0), release(0);
    std::atomic<int> writes = 0;
    std::atomic<bool> hold = true;
    store->setManifestStepHook([&](int step) {
        if (step == 2) ++writes;
        if (step == 2 && hold.exchange(false)) {
            started.release();
            release.acquire();
        }
    });
    auto first = store->bindRoot("first", addressOf(1), {entryFor("first", 1)});
    started.acquire();
    // The first write is held after its start; these change memory and queue behind it.
    auto second = store->bindRoot("second", addressOf(2), {entryFor("second", 2)});
    auto third = store->unbindRoot("first");
    auto fourth = store->bindRoot("fourth", addressOf(4), {});
    EXPECT_EQ(run(store->resolveRoot("second")), addressOf(2));
    release.release();
    run(std::move(first));
    run(std::move(second));
    EXPECT_EQ(rootsOnDisk(_dir), (std::vector<std::string>{"fourth", "second"}));
    run(std::move(third));
    run(std::move(fourth));
    EXPECT_EQ(writes.load(), 2);
    EXPECT_EQ(reread()->entries(), std::vector<IndexEntry>{entryFor("second", 2)});
}

// A change completes once its manifest is in place, while the write still drops the old manifest's
// file; the next write starts only after that.
TEST_F(FileBackingStoreTest, AChangeCompletesOnceItsManifestIsInPlace) {
    auto store = open();
    run(store->bindRoot("old", addressOf(1), {entryFor("old", 1)}));
    std::binary_semaphore atLast(0), release(0);
    std::atomic<bool> hold = true, waitedOut = false;
    std::mutex mutex;
    std::vector<int> steps;
    store->setManifestStepHook([&](int step) {
        {
            const std::lock_guard lock(mutex);
            steps.push_back(step);
        }
        if (step == 7 && hold.exchange(false)) {
            atLast.release();
            // Bounded only so that a change that waits for this step fails here instead of hanging.
            waitedOut = !release.try_acquire_for(std::chrono::seconds(20));
        }
    });
    run(store->bindRoot("new", addressOf(2), {entryFor("new", 2)}));
    atLast.acquire();
    EXPECT_EQ(rootNames(*reread()), (std::vector<std::string>{"new", "old"}));
    auto next = store->bindRoot("next", addressOf(3), {});
    {
        const std::lock_guard lock(mutex);
        EXPECT_EQ(steps, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    }
    release.release();
    run(std::move(next));
    EXPECT_FALSE(waitedOut.load());
    store.reset();
    EXPECT_EQ(steps, (std::vector<int>{2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(QFile::exists(detail::manifestPreviousPath(_dir)));
    EXPECT_EQ(rootNames(*reread()), (std::vector<std::string>{"new", "old", "next"}));
}

// Binds made one after another without waiting each complete with their root on disk.
TEST_F(FileBackingStoreTest, BindsInARowEachCompleteWithTheirRootOnDisk) {
    auto store = open();
    std::vector<QCoro::Task<std::optional<Address>>> pending;
    for (int i = 0; i < 12; ++i) pending.push_back(store->bindRoot(numbered("r", i), addressOf(i), {entryFor(numbered("r", i), i)}));
    for (int i = 0; i < 12; ++i) {
        run(std::move(pending[static_cast<std::size_t>(i)]));
        const std::vector<std::string> onDisk = rootsOnDisk(_dir);
        EXPECT_NE(std::find(onDisk.begin(), onDisk.end(), numbered("r", static_cast<std::size_t>(i))), onDisk.end()) << i;
    }
    EXPECT_EQ(reread()->entries().size(), 12u);
}

// A failed write fails every change it carried; the next change writes them all.
TEST_F(FileBackingStoreTest, FailedSharedWriteFailsItsChangesAndTheNextWriteCarriesThem) {
    auto store = open();
    std::atomic<bool> failing = true;
    store->setManifestStepHook([&](int step) {
        if (step == 3 && failing) throw FileSystemError("stopped");
    });
    auto a = store->bindRoot("a", addressOf(1), {});
    EXPECT_THROW(run(std::move(a)), FileSystemError);
    failing = false;
    run(store->bindRoot("b", addressOf(2), {}));
    EXPECT_EQ(rootNames(*reread()), (std::vector<std::string>{"a", "b"}));
}

// Stopping the manifest protocol after any step and reopening finds the last committed roots:
// the old ones before the new manifest is in place, the new ones from then on.
TEST_F(FileBackingStoreTest, CrashSafetyAfterEveryStep) {
    for (const bool hadManifest : {true, false}) {
        for (int stopAfter = 2; stopAfter <= 7; ++stopAfter) {
            QDir(_dir).removeRecursively();
            if (hadManifest) run(open()->bindRoot("old", addressOf(1), {entryFor("old", 1)}));
            const RootList newRoots = {{"new", addressOf(2)}};
            const Bytes bytes = detail::encodeManifest(newRoots, detail::chunksOf({entryFor("new", 2)}));
            try {
                detail::installManifest(_dir, bytes, [&](int step) {
                    if (step == stopAfter) throw Stop{step};
                });
            } catch (const Stop&) {
            }
            auto reopened = reread();
            // The new manifest counts from step 6 on, or from step 3 when there was none before.
            const bool newOne = stopAfter >= 6 || (!hadManifest && stopAfter >= 3);
            const auto names = rootNames(*reopened);
            if (newOne) {
                EXPECT_EQ(names, std::vector<std::string>{"new"}) << hadManifest << " " << stopAfter;
            } else if (hadManifest) {
                EXPECT_EQ(names, std::vector<std::string>{"old"}) << stopAfter;
            } else {
                EXPECT_TRUE(names.empty()) << stopAfter;
            }
            // The next write completes the protocol whatever was left behind.
            run(reopened->bindRoot("later", addressOf(3), {}));
            // Closed: its write has also dropped the old manifest's file.
            reopened.reset();
            EXPECT_EQ(files(), QStringList{FileBackingStore::kManifest}) << hadManifest << " " << stopAfter;
            EXPECT_EQ(rootNames(*reread()).back(), "later");
        }
    }
}

// A stop while ".next" is being written leaves it damaged; with no old manifest the store opens
// empty and the damaged file is kept aside.
TEST_F(FileBackingStoreTest, DamagedNextAloneOpensEmpty) {
    writeFile(detail::manifestNextPath(_dir), Bytes{0xa2, 0x65});
    auto store = open();
    EXPECT_TRUE(run(store->readRoots()).empty());
    EXPECT_EQ(files(), (QStringList{QString(FileBackingStore::kManifest) + ".next.unreadable", FileBackingStore::kLockFile}));
}

TEST_F(FileBackingStoreTest, LoadsPreviousOrNextWhenAlone) {
    const Bytes manifest = detail::encodeManifest({{"r", addressOf(1)}}, {});
    for (const QString& path : {detail::manifestPreviousPath(_dir), detail::manifestNextPath(_dir)}) {
        QDir(_dir).removeRecursively();
        writeFile(path, manifest);
        EXPECT_EQ(run(open()->resolveRoot("r")), addressOf(1)) << path.toStdString();
    }
}

// An unreadable manifest is never overwritten: it is moved aside and the other files are tried.
TEST_F(FileBackingStoreTest, UnreadableManifestIsKeptAndTheOthersTried) {
    const Bytes good = detail::encodeManifest({{"kept", addressOf(1)}}, {});
    const std::vector<std::pair<std::string, Bytes>> damaged = {
        {"truncated", Bytes(good.begin(), good.end() - 3)},
        {"not a map", encodeCanonicalCbor(VSeq({}))},
        {"not canonical", Bytes{0x18, 0x01}},
    };
    for (const auto& [what, bytes] : damaged) {
        QDir(_dir).removeRecursively();
        writeFile(detail::manifestPath(_dir), bytes);
        writeFile(detail::manifestPreviousPath(_dir), good);
        auto store = open();
        EXPECT_EQ(run(store->resolveRoot("kept")), addressOf(1)) << what;
        const QString aside = detail::manifestPath(_dir) + ".unreadable";
        ASSERT_TRUE(QFile::exists(aside)) << what;
        run(store->bindRoot("more", addressOf(2), {}));
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray raw = kept.readAll();
        EXPECT_EQ(Bytes(raw.begin(), raw.end()), bytes) << what;
        EXPECT_EQ(rootNames(*reread()), (std::vector<std::string>{"kept", "more"})) << what;
    }
    // A second unreadable file gets a name of its own.
    writeFile(detail::manifestPath(_dir), Bytes{0xff});
    reread();
    EXPECT_TRUE(QFile::exists(detail::manifestPath(_dir) + ".unreadable-2"));
}

TEST_F(FileBackingStoreTest, ManifestContentsSkippedOrRefused) {
    const VValue hash = VHash("sha256", Bytes(32, 7));
    auto entry = [&](std::vector<std::pair<std::string, VValue>> changes) {
        std::vector<VEntry> fields = {{"address", hash},     {"path", VText("")},       {"root", VText("r")},
                                      {"sortKey", VBytes({})}, {"type", VText("int")}, {"usedFallback", VBool(false)}};
        for (auto& change : changes) {
            const std::string& key = change.first;
            const VValue& value = change.second;
            std::erase_if(fields, [&](const VEntry& e) { return e.key == key; });
            if (!value.is(ValueKind::Null)) fields.push_back({key, value});
        }
        return VValue(VMap(std::move(fields)));
    };
    auto manifest = [](VValue roots, std::vector<VValue> entries) {
        return encodeCanonicalCbor(VMap({{"roots", std::move(roots)}, {"entries", VSeq(std::move(entries))}}));
    };
    // Skipped: roots that are not hashes, entries that are not maps or lack an address or sort key.
    writeFile(detail::manifestPath(_dir),
              manifest(VMap({{"a", VText("x")}, {"b", hash}}),
                       {VInt(1), entry({{"address", VText("x")}}), entry({{"sortKey", VNull{}}}), entry({})}));
    auto store = open();
    EXPECT_EQ(rootNames(*store), std::vector<std::string>{"b"});
    EXPECT_EQ(store->entries().size(), 1u);
    // Refused: bad addresses and missing fields. Such a file is set aside as an undecodable one is,
    // and the file beside it is read.
    const Bytes good = detail::encodeManifest({{"kept", addressOf(1)}}, {});
    const std::vector<std::pair<Bytes, std::string>> refused = {
        {manifest(VMap({{"a", VHash("sha1", Bytes(32))}}), {}), "only 32-byte sha256 addresses are supported"},
        {manifest(VMap({{"a", VHash("sha255", Bytes(32))}}), {}), "only 32-byte sha256 addresses are supported"},
        {manifest(VMap(), {entry({{"address", VHash("sha256", Bytes(31))}})}), "only 32-byte sha256 addresses are supported"},
        {manifest(VMap(), {entry({{"root", VNull{}}})}), "manifest entry needs a text root"},
        {manifest(VMap(), {entry({{"path", VInt(1)}})}), "manifest entry needs a text path"},
        {manifest(VMap(), {entry({{"type", VNull{}}})}), "manifest entry needs a text type"},
        {manifest(VMap(), {entry({{"usedFallback", VNull{}}})}), "manifest entry needs a bool usedFallback"},
    };
    store.reset();
    for (const auto& [bytes, message] : refused) {
        QDir(_dir).removeRecursively();
        writeFile(detail::manifestPath(_dir), bytes);
        writeFile(detail::manifestPreviousPath(_dir), good);
        std::shared_ptr<FileBackingStore> reopened;
        ASSERT_NO_THROW(reopened = reread()) << message;
        EXPECT_EQ(rootNames(*reopened), std::vector<std::string>{"kept"}) << message;
        ASSERT_EQ(reopened->setAside().size(), 1u) << message;
        EXPECT_EQ(readBytes(reopened->setAside()[0]), bytes) << message;
        EXPECT_FALSE(QFile::exists(detail::manifestPath(_dir))) << message;
    }
}

// Opening reads the writer's own form in one pass over the bytes, keeping the entries as bytes; it
// takes exactly what decoding the whole manifest takes, and leaves every other form to that decoding.
TEST_F(FileBackingStoreTest, OnePassReadingAgreesWithTheDecoder) {
    const std::vector<IndexEntry> entries = {entryFor("a", 1, "x/t"), entryFor("a", 2), entryFor("b", 3), entryFor("a", 4)};
    const RootList roots = {{"a", addressOf(1)}, {"b", addressOf(3)}};
    const Bytes written = manifestFromScratch(roots, entries);
    auto changed = [&](std::size_t at, std::vector<std::uint8_t> with, std::size_t drop = 0) {
        Bytes b = written;
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + drop));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
        return b;
    };
    auto find = [&](const std::string& text) {
        const Bytes needle = encodeCanonicalCbor(VText(text));
        return static_cast<std::size_t>(std::search(written.begin(), written.end(), needle.begin(), needle.end()) - written.begin());
    };
    const std::size_t path = find("path");
    const std::size_t root = find("root");
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"as written", written},
        {"no entries", manifestFromScratch(roots, {})},
        {"a longer head than needed", changed(root + 5, {0x78, 0x01, 'a'}, 2)},
        {"text that is not UTF-8", changed(root + 6, {0xff}, 1)},
        {"keys out of order", changed(path, {0x64, 'r', 'o', 'o', 't', 0x61, 'a', 0x64, 'p', 'a', 't', 'h', 0x60}, 13)},
        {"an entry the reader skips", encodeCanonicalCbor(VMap({{"roots", VMap(std::vector<VEntry>{})}, {"entries", VSeq({VInt(1)})}}))},
        {"a root that is not a hash", encodeCanonicalCbor(VMap({{"roots", VMap({{"r", VText("x")}})}, {"entries", VSeq(std::vector<VValue>{})}}))},
        {"trailing bytes", changed(written.size(), {0x00})},
        {"cut short", Bytes(written.begin(), written.end() - 1)},
    };
    for (const auto& [what, bytes] : cases) {
        const std::optional<detail::LoadedPieces> pieces = detail::readManifestPieces(std::make_shared<const Bytes>(bytes));
        std::optional<detail::LoadedManifest> decoded;
        try {
            const VValue value = decodeCanonicalCbor(bytes);
            decoded = detail::readManifest(*value.as<VMap>());
        } catch (const StoreException&) {
        }
        if (!pieces) {
            // Left to the whole decoding: only what the writer would not write.
            EXPECT_TRUE(what != "as written" && what != "no entries") << what;
            continue;
        }
        ASSERT_TRUE(decoded.has_value()) << what;
        EXPECT_EQ(pieces->roots, decoded->roots) << what;
        std::vector<IndexEntry> read;
        for (const auto& chunk : pieces->chunks) read.insert(read.end(), chunk->entries().begin(), chunk->entries().end());
        EXPECT_EQ(read, decoded->entries) << what;
        EXPECT_EQ(detail::encodeManifest(pieces->roots, pieces->chunks), bytes) << what;
    }
}

// A large manifest is checked in parts side by side: every cut gives the one scan's answer, also
// where byte strings hold what looks like the start of an entry, and for every damage.
TEST_F(FileBackingStoreTest, ReadingInPartsGivesTheOneScansAnswer) {
    // A whole entry map as the writer writes it, inside a byte string: a part may begin its scan
    // there and read it as an entry.
    const Bytes looksLikeAnEntry = [] {
        const Bytes alone = manifestFromScratch({}, {entryFor("z", 9)});
        const Bytes key = encodeCanonicalCbor(VText("entries"));
        const auto at = std::search(alone.begin(), alone.end(), key.begin(), key.end()) + static_cast<std::ptrdiff_t>(key.size()) + 1;
        return Bytes(at, alone.end());
    }();
    std::vector<IndexEntry> entries;
    for (int i = 0; i < 600; ++i) {
        IndexEntry e = entryFor(i / 50 % 3 == 0 ? "a" : i / 50 % 3 == 1 ? "b" : "c", i, i % 7 == 0 ? std::optional<std::string>("t") : std::nullopt);
        if (i % 5 == 0) e.sortKey.insert(e.sortKey.end(), looksLikeAnEntry.begin(), looksLikeAnEntry.end());
        entries.push_back(std::move(e));
    }
    const RootList roots = {{"a", addressOf(1)}, {"b", addressOf(2)}, {"c", addressOf(3)}};
    const Bytes written = manifestFromScratch(roots, entries);
    std::vector<std::pair<std::string, Bytes>> cases = {{"as written", written}};
    for (std::size_t at : {written.size() / 3, written.size() / 2, written.size() - 40}) {
        Bytes flipped = written;
        flipped[at] ^= 0x40;
        cases.push_back({"a byte changed at " + std::to_string(at), flipped});
        cases.push_back({"cut at " + std::to_string(at), Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(at))});
    }
    auto chunksOf = [](const detail::LoadedPieces& pieces) {
        std::vector<std::tuple<std::string, std::size_t, Bytes>> out;
        for (const auto& chunk : pieces.chunks)
            out.emplace_back(chunk->root(), chunk->count(), Bytes(chunk->encoded().front().begin(), chunk->encoded().front().end()));
        return out;
    };
    for (const auto& [what, bytes] : cases) {
        const auto shared = std::make_shared<const Bytes>(bytes);
        const std::optional<detail::LoadedPieces> one = detail::readManifestPieces(shared, *shared, 1);
        if (what == "as written") {
            ASSERT_TRUE(one.has_value());
            std::vector<IndexEntry> read;
            for (const auto& chunk : one->chunks) read.insert(read.end(), chunk->entries().begin(), chunk->entries().end());
            EXPECT_EQ(read, entries);
        }
        for (unsigned parts : {2u, 3u, 7u, 16u, 40u}) {
            const std::optional<detail::LoadedPieces> cut = detail::readManifestPieces(shared, *shared, parts);
            ASSERT_EQ(cut.has_value(), one.has_value()) << what << " in " << parts;
            if (!one) continue;
            EXPECT_EQ(cut->roots, one->roots) << what << " in " << parts;
            EXPECT_EQ(chunksOf(*cut), chunksOf(*one)) << what << " in " << parts;
        }
    }
}

}  // namespace
