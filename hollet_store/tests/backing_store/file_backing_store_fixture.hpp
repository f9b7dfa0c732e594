#pragma once

// The file backing store's test fixture: a store folder of its own, and the helpers its tests
// share to write, read and decode what lies on the disk.

#include "backing_store/manifest.hpp"
#include "backing_store/store_files.hpp"
#include "hollet_store/backing_store/file_backing_store.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/store/hollet_store.hpp"
#include "support/run_task.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLockFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace hollet::test::files {

// Built with snprintf: g++ 12 warns falsely on std::string concatenation here.
inline std::string numbered(const char* prefix, std::size_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%zu", prefix, n);
    return buffer;
}

struct Stop {
    int step;
};

inline Address addressOf(int n) { return Address::sha256Of(encodeCanonicalCbor(VInt(n))); }

inline IndexEntry entryFor(const std::string& root, int n, std::optional<std::string> tag = std::nullopt) {
    return IndexEntry{root, "", "int", std::move(tag), encodeCanonicalCbor(VInt(n)), addressOf(n), false};
}

inline void writeFile(const QString& path, const Bytes& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

inline Bytes readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray raw = f.readAll();
    return Bytes(raw.begin(), raw.end());
}

inline VValue hashValue(const Address& a) { return VHash("sha256", Bytes(a.digest().begin(), a.digest().end())); }

// The manifest written from scratch from roots and entries, as the format describes it: the
// oracle for the bytes that the store assembles from what it keeps.
inline Bytes manifestFromScratch(const RootList& roots, const std::vector<IndexEntry>& entries) {
    std::vector<VEntry> rootMap;
    for (const auto& [name, address] : roots) rootMap.push_back({name, hashValue(address)});
    std::vector<VValue> items;
    for (const IndexEntry& e : entries) {
        std::vector<VEntry> fields = {{"address", hashValue(e.address)}, {"path", VText(e.path)},
                                      {"root", VText(e.root)},           {"sortKey", VBytes(e.sortKey)},
                                      {"type", VText(e.typeName)},       {"usedFallback", VBool(e.usedFallback)}};
        if (e.tag) fields.push_back({"tag", VText(*e.tag)});
        items.push_back(VMap(std::move(fields)));
    }
    return encodeCanonicalCbor(VMap({{"roots", VMap(std::move(rootMap))}, {"entries", VSeq(std::move(items))}}));
}

// The roots bound in a manifest file.
inline std::vector<std::string> rootsOnDisk(const QString& directory) {
    std::vector<std::string> names;
    const VValue manifest = decodeCanonicalCbor(readBytes(hollet::detail::manifestPath(directory)));
    for (const VEntry& e : (*manifest.as<VMap>())["roots"]->as<VMap>()->entries()) names.push_back(e.key);
    return names;
}

class FileBackingStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        hollet::test::ensureApplication();
        ASSERT_TRUE(_tmp.isValid());
        _dir = _tmp.path() + "/boards";
    }
    std::shared_ptr<FileBackingStore> open() { return run(openFileBackingStore(_dir)); }
    /// What a fresh start would read from the disk, while the store under test holds the folder.
    std::shared_ptr<FileBackingStore> reread() {
        auto store = std::make_shared<FileBackingStore>(_dir);
        run(store->load());
        return store;
    }
    QStringList files() const {
        return QDir(_dir).entryList(QDir::Files, QDir::Name);
    }
    std::vector<std::string> rootNames(FileBackingStore& store) {
        std::vector<std::string> names;
        for (const auto& [name, address] : run(store.readRoots())) names.push_back(name);
        return names;
    }

    QTemporaryDir _tmp;
    QString _dir;
};

}  // namespace hollet::test::files
