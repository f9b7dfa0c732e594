// The large store of the storage and start-up benchmarks: a home board with a board card for each of
// many boards of 20 cards, one of them of 1,000 cards.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "storage/local_oskel_store.hpp"
#include "support/run_task.hpp"

namespace oskel::bench {

using hollet::test::run;

inline OskelCard noteCard(int i, std::int64_t m) {
    CardData data;
    data.id = "c_" + std::to_string(i);
    data.x = i % 40 * 260;
    data.y = i / 40 * 180;
    data.w = 240;
    data.h = 160;
    data.m = m;
    data.by = "dev_bench";
    data.title = "Card " + std::to_string(i) + " with a title of ordinary length";
    return OskelCard(std::move(data));
}

inline OskelBoard boardOf(const OskelBoard& base, int cards, std::int64_t m) {
    OrderedMap<OskelCard> nodes;
    for (int i = 0; i < cards; ++i) nodes.set("c_" + std::to_string(i), noteCard(i, m));
    return base.copyWith({.updatedAt = m, .nodes = std::move(nodes)});
}

inline std::string boardId(int n) { return "l_" + std::to_string(n); }

// Earlier objects written straight to their files, as years of saves would have left them.
inline void writeHistory(const QString& directory, long count) {
    for (long i = 0; i < count; ++i) {
        const Bytes bytes = hollet::encodeCanonicalCbor(
            hollet::VMap({{"n", hollet::VInt(i)}, {"pad", hollet::VText(std::string(900, 'h'))}}));
        const QString hex = QString::fromStdString(hollet::Address::sha256Of(bytes).hex());
        const QString path = directory + "/objects/" + hex.left(2) + "/" + hex;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) continue;
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
}

/// A store folder holding a home board that carries a board card for each of `boards - 1` boards
/// of 20 cards, one of which is the 1,000-card board that the save benchmarks change. It is
/// filled through the object store with one manifest write (a rebuild), so that filling a large
/// store does not rewrite its manifest once per board.
struct StoreFolder {
    QTemporaryDir dir;
    QString path;
    OskelBoard big = OskelBoard(BoardData{});

    StoreFolder(int boards, long history) : StoreFolder(QString(), boards, history) {}
    /// The same store in `folder` (made when missing; the caller removes it) instead of a folder of its own.
    StoreFolder(const QString& folder, int boards, long history)
        : path(folder.isEmpty() ? dir.path() + "/boards" : folder) {
        writeHistory(path, history);
        auto backing = run(hollet::openFileBackingStore(path));
        auto objects = std::make_shared<hollet::HolletStore>(backing);
        std::vector<std::pair<std::string, hollet::Address>> roots;
        OskelBoard home = OskelBoard::created(boardId(0), "Home", 1, "dev_bench");
        OrderedMap<OskelCard> homeCards;
        for (int b = 1; b < boards; ++b) {
            OskelBoard board = OskelBoard::created(boardId(b), "Board " + std::to_string(b), 1, "dev_bench");
            board = b == 1 ? boardOf(board, 1000, 2) : boardOf(board, 20, 2);
            if (b == 1) big = board;
            CardData link;
            link.id = "k_" + std::to_string(b);
            link.kind = CardKind::board;
            link.boardId = board->id;
            link.title = board->title;
            homeCards.set(link.id, OskelCard(std::move(link)));
            roots.emplace_back(std::string(kBoardRootPrefix) + board->id, run(objects->put(board.toVelto())));
        }
        if (boards == 1) {
            home = boardOf(home, 1000, 2);
            big = home;
        } else {
            home = home.copyWith({.nodes = std::move(homeCards)});
        }
        roots.emplace_back(std::string(kBoardRootPrefix) + home->id, run(objects->put(home.toVelto())));
        roots.emplace_back(std::string(kHomeRoot), run(objects->put(hollet::VText(home->id))));
        roots.emplace_back(std::string(kDeviceRoot), run(objects->put(hollet::VText("dev_bench"))));
        // Roots without entries, then one rebuild that indexes them all.
        std::vector<hollet::VEntry> rootMap;
        for (const auto& [name, address] : roots) {
            rootMap.push_back({name, hollet::VHash("sha256", Bytes(address.digest().begin(), address.digest().end()))});
        }
        const Bytes manifest = hollet::encodeCanonicalCbor(
            hollet::VMap({{"roots", hollet::VMap(std::move(rootMap))}, {"entries", hollet::VSeq({})}}));
        QFile file(path + "/" + hollet::FileBackingStore::kManifest);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(reinterpret_cast<const char*>(manifest.data()), static_cast<qint64>(manifest.size()));
            file.close();
        }
        objects.reset();
        backing.reset();
        backing = run(hollet::openFileBackingStore(path));
        run(hollet::HolletStore(backing).rebuild());
    }

    double manifestBytes() const {
        return static_cast<double>(QFileInfo(path + "/" + hollet::FileBackingStore::kManifest).size());
    }
};

}  // namespace oskel::bench
