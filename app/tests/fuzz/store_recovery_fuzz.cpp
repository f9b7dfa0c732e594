// The scan that finds boards again when a store folder has objects and no list of roots: the input
// is a canonical CBOR sequence whose items are put into a fresh folder as objects, and one damaged
// copy of the first (bytes that do not match their address). The store opens; nothing is deleted;
// every board id that some readable object holds a board of can be loaded again, as its newest
// version (the greatest `updatedAt`); and the recovery counts each such id once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <hollet_store/address/address.hpp>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "read_write.hpp"
#include "run_task.hpp"
#include "storage/local_oskel_store.hpp"

namespace {

using namespace oskel;

template <class T>
std::optional<T> runQuietly(QCoro::Task<T> task) {
    return fuzzing::runTask(std::move(task), fuzzing::isRefusal);
}

QString objectFile(const QString& folder, const std::string& hex) {
    const QString name = QString::fromStdString(hex);
    return folder + "/objects/" + name.left(2) + "/" + name;
}

void write(const QString& path, const hollet::Bytes& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

/// A board as the scan should take it: a map with the keys every stored board has, that reads.
std::optional<OskelBoard> storedBoard(const hollet::VValue& value) {
    const auto* map = value.as<hollet::VMap>();
    if (!map) return std::nullopt;
    using K = hollet::ValueKind;
    for (const auto& [key, kind] : {std::pair{"id", K::Text}, {"nodes", K::Map}, {"updatedAt", K::Int}, {"title", K::Text}, {"v", K::Int}}) {
        const hollet::VValue* entry = (*map)[key];
        if (!entry || !entry->is(kind)) return std::nullopt;
    }
    std::optional<OskelBoard> board = fuzzing::readOrRefuse([&] { return OskelBoard::fromVelto(value); });
    if (board && (*board)->id.empty()) return std::nullopt;
    return board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "store_recovery_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    std::optional<hollet::VValue> input =
        fuzzing::readOrRefuse([&] { return hollet::decodeCanonicalCbor(hollet::ByteView(data, size)); });
    const auto* items = input ? input->as<hollet::VSeq>() : nullptr;
    if (!items || items->items().empty() || items->items().size() > 16) return 0;

    QTemporaryDir dir;
    if (!dir.isValid()) std::abort();
    const QString folder = dir.path() + "/store";
    std::set<QString> files;
    std::map<std::string, std::int64_t> newest;  // board id -> greatest updatedAt
    for (const hollet::VValue& item : items->items()) {
        const hollet::Bytes bytes = hollet::encodeCanonicalCbor(item);
        const QString path = objectFile(folder, hollet::Address::sha256Of(bytes).hex());
        write(path, bytes);
        files.insert(path);
        if (const std::optional<OskelBoard> board = storedBoard(item)) {
            const auto [at, added] = newest.emplace((*board)->id, (*board)->updatedAt);
            if (!added) at->second = std::max(at->second, (*board)->updatedAt);
        }
    }
    // A copy of the first object whose bytes no longer match its name.
    hollet::Bytes damaged = hollet::encodeCanonicalCbor(items->items().front());
    const QString damagedPath = objectFile(folder, std::string(64, 'f'));
    damaged.push_back(0);
    write(damagedPath, damaged);
    files.insert(damagedPath);

    {
        const std::optional<std::shared_ptr<LocalOskelStore>> store = runQuietly(LocalOskelStore::openAt(folder));
        if (!store) std::abort();
        const std::optional<StoreRecovery>& recovered = (*store)->recovered();
        if (newest.empty() != !recovered) std::abort();
        if (recovered && recovered->boards != newest.size()) std::abort();
        for (const auto& [id, updatedAt] : newest) {
            const std::optional<OskelBoard> board = runQuietly((*store)->load(id));
            if (!board || (*board)->updatedAt != updatedAt) std::abort();
        }
    }
    for (const QString& path : files) {
        if (!QFile::exists(path)) std::abort();
    }
    return 0;
}
