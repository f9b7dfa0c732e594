#pragma once

#include <algorithm>
#include <stdexcept>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <hollet_store/backing_store/file_backing_store.hpp>

#include "storage/local_oskel_store.hpp"

// The ways a stored file is damaged in tests: a flipped bit, cut in half, emptied, overwritten with noise.
namespace oskel::testing {

enum class Damage { flip, cut, empty, random };

inline const std::vector<std::pair<Damage, const char*>> kDamages = {
    {Damage::flip, "flip"}, {Damage::cut, "cut"}, {Damage::empty, "empty"}, {Damage::random, "random"}};

inline void damageFile(const QString& path, Damage damage) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray bytes = file.readAll();
    file.close();
    ASSERT_FALSE(bytes.isEmpty());
    switch (damage) {
        case Damage::flip: bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20); break;
        case Damage::cut: bytes.truncate(bytes.size() / 2); break;
        case Damage::empty: bytes.clear(); break;
        case Damage::random: {
            std::mt19937 noise(79);
            for (char& byte : bytes) byte = static_cast<char>(noise() & 0xff);
            break;
        }
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

/// Takes the manifest's copy of these roots' values away, so that damage to their objects cannot be
/// mended from it.
inline QCoro::Task<void> dropManifestCopies(std::shared_ptr<LocalOskelStore> store, std::vector<std::string> roots) {
    auto* backing = dynamic_cast<hollet::FileBackingStore*>(store->objects()->backing().get());
    if (backing == nullptr) throw std::logic_error("the store is not kept in files");
    std::vector<hollet::IndexEntry> entries = backing->entries();
    std::erase_if(entries, [&](const hollet::IndexEntry& e) { return std::find(roots.begin(), roots.end(), e.root) != roots.end(); });
    co_await backing->replaceAllEntries(std::move(entries));
}

}  // namespace oskel::testing
