// Finding stored boards again from the objects: after the list of roots was lost, and when the
// newest stored version of a board cannot be read.

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/errors/errors.hpp>

#include "model/board.hpp"
#include "storage/local_oskel_store.hpp"

namespace oskel {

using hollet::VValue;

namespace {

// The record put beside every stored picture: the manifest alone names a picture's id.
constexpr std::string_view kAssetRecordId = "assetId";
constexpr std::string_view kAssetRecordAddress = "address";
constexpr std::string_view kAssetRecordStamp = "stamp";

bool has(const hollet::VMap& map, std::string_view key, hollet::ValueKind kind) {
    const VValue* value = map[key];
    return value && value->is(kind);
}

// A stored value that is a board document: it has the keys every stored board has, and reads as one.
std::optional<OskelBoard> boardIn(const VValue& value) {
    const auto* map = value.as<hollet::VMap>();
    if (!map) return std::nullopt;
    using K = hollet::ValueKind;
    if (!has(*map, "id", K::Text) || !has(*map, "nodes", K::Map) || !has(*map, "updatedAt", K::Int) ||
        !has(*map, "title", K::Text) || !has(*map, "v", K::Int))
        return std::nullopt;
    try {
        OskelBoard board = OskelBoard::fromVelto(value);
        if (board->id.empty()) return std::nullopt;
        return board;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct AssetRecord {
    hollet::Address address;
    std::int64_t stamp = 0;
};

VValue assetRecord(const std::string& assetId, const hollet::Address& address, std::int64_t stamp) {
    const auto& digest = address.digest();
    return hollet::VMap({{std::string(kAssetRecordId), hollet::VText(assetId)},
                         {std::string(kAssetRecordAddress), hollet::VHash("sha256", Bytes(digest.begin(), digest.end()))},
                         {std::string(kAssetRecordStamp), hollet::VInt(stamp)}});
}

std::optional<std::pair<std::string, AssetRecord>> assetRecordIn(const VValue& value) {
    const auto* map = value.as<hollet::VMap>();
    if (!map || map->size() != 3) return std::nullopt;
    const VValue* id = (*map)[kAssetRecordId];
    const VValue* address = (*map)[kAssetRecordAddress];
    const VValue* stamp = (*map)[kAssetRecordStamp];
    const auto* idText = id ? id->as<hollet::VText>() : nullptr;
    const auto* hash = address ? address->as<hollet::VHash>() : nullptr;
    const auto* stampInt = stamp ? stamp->as<hollet::VInt>() : nullptr;
    const std::optional<std::int64_t> at = stampInt ? stampInt->toInt64() : std::nullopt;
    if (!idText || !hash || !at) return std::nullopt;
    try {
        return std::pair{idText->value(),
                         AssetRecord{hollet::Address::fromDigest(hash->algorithm(), hash->digest()), *at}};
    } catch (const hollet::StoreException&) {
        return std::nullopt;
    }
}

// Every object the backing store holds, each with its bytes checked against its address and decoded;
// damaged or undecodable objects are passed over. `visit` runs on a worker thread for a file store.
std::function<void(const hollet::Address&, hollet::ByteView)> checked(
    std::function<void(const hollet::Address&, const VValue&)> visit) {
    return [visit = std::move(visit)](const hollet::Address& address, hollet::ByteView bytes) {
        if (hollet::Address::sha256Of(bytes) != address) return;
        VValue value;
        try {
            value = hollet::decodeCanonicalCbor(bytes);
        } catch (const std::exception&) {
            return;
        }
        visit(address, value);
    };
}

QCoro::Task<void> forEachReadableObject(hollet::BackingStore& backing,
                                        std::function<void(const hollet::Address&, const VValue&)> visit) {
    // Built in a plain function: a lambda made here that captures a parameter can corrupt it.
    const std::function<void(const hollet::Address&, hollet::ByteView)> check = checked(visit);
    if (auto* file = dynamic_cast<hollet::FileBackingStore*>(&backing)) {
        auto scanning = file->scanObjects(check);
        co_await std::move(scanning);
        co_return;
    }
    auto reading = backing.readAllObjects();
    const std::map<hollet::Address, Bytes> all = co_await std::move(reading);
    for (const auto& [address, bytes] : all) check(address, bytes);
}

// The newest stamp of anything on the board.
std::int64_t latestStamp(const OskelBoard& board) {
    std::int64_t latest = std::max({board->updatedAt, board->titleM, board->layoutM});
    for (const auto& [key, card] : board->nodes) latest = std::max(latest, card->m);
    for (const auto& [key, stamp] : board->tomb) latest = std::max(latest, stamp);
    return latest;
}

// Newer by its stamp; equal stamps by the newest change on it, then by how much it holds (a merge
// keeps its stamp and adds), then by address, so that the choice never hangs on the scan's order.
bool newer(const OskelBoard& board, const hollet::Address& address, const OskelBoard& than,
           const hollet::Address& thanAddress) {
    if (board->updatedAt != than->updatedAt) return board->updatedAt > than->updatedAt;
    if (const std::int64_t a = latestStamp(board), b = latestStamp(than); a != b) return a > b;
    const std::size_t held = board->nodes.size() + board->tomb.size(), thanHeld = than->nodes.size() + than->tomb.size();
    if (held != thanHeld) return held > thanHeld;
    return address > thanAddress;
}

struct Version {
    hollet::Address address;
    OskelBoard board;
};

// The board that is the root of the others: one no other board's card opens, and of those the one
// whose cards reach the most boards.
std::string rootBoard(const std::map<std::string, Version>& boards) {
    std::set<std::string> opened;
    for (const auto& [id, version] : boards) {
        for (const auto& [key, card] : version.board->nodes) {
            if (card->kind == CardKind::board && card->boardId && *card->boardId != id) opened.insert(*card->boardId);
        }
    }
    std::string best;
    std::size_t bestReach = 0;
    for (const auto& [id, version] : boards) {
        if (opened.count(id)) continue;
        std::set<std::string> reached{id};
        std::vector<std::string> stack{id};
        while (!stack.empty()) {
            const std::string at = stack.back();
            stack.pop_back();
            const auto found = boards.find(at);
            if (found == boards.end()) continue;
            for (const auto& [key, card] : found->second.board->nodes) {
                if (card->kind == CardKind::board && card->boardId && reached.insert(*card->boardId).second)
                    stack.push_back(*card->boardId);
            }
        }
        if (best.empty() || reached.size() > bestReach) {
            best = id;
            bestReach = reached.size();
        }
    }
    return best.empty() && !boards.empty() ? boards.begin()->first : best;
}

using ObjectVisit = std::function<void(const hollet::Address&, const VValue&)>;

// What a scan for the recovery finds: the newest board of each id, the newest record of each
// picture, the addresses that can be read, and the texts (records of Home and of the device).
struct RecoveryFound {
    std::mutex mutex;
    std::map<std::string, Version> boards;
    std::map<std::string, AssetRecord> assets;
    std::set<hollet::Address> readable;
    std::vector<std::pair<std::string, hollet::Address>> texts;
};

// Built here, not in the coroutine: a lambda made there that captures its state can corrupt it.
ObjectVisit recoverySort(std::shared_ptr<RecoveryFound> found) {
    return [found](const hollet::Address& address, const VValue& value) {
        std::optional<OskelBoard> board = boardIn(value);
        std::optional<std::pair<std::string, AssetRecord>> record = board ? std::nullopt : assetRecordIn(value);
        const std::lock_guard lock(found->mutex);
        found->readable.insert(address);
        if (board) {
            const std::string id = (*board)->id;
            auto at = found->boards.find(id);
            if (at == found->boards.end()) found->boards.emplace(id, Version{address, std::move(*board)});
            else if (newer(*board, address, at->second.board, at->second.address)) at->second = {address, std::move(*board)};
        } else if (record) {
            auto at = found->assets.find(record->first);
            if (at == found->assets.end()) found->assets.emplace(record->first, record->second);
            else if (record->second.stamp > at->second.stamp) at->second = record->second;
        } else if (const auto* text = value.as<hollet::VText>()) {
            found->texts.emplace_back(text->value(), address);
        }
    };
}

struct FallBackFound {
    std::mutex mutex;
    std::map<std::string, Version> boards;
};

// The newest version of each board of `damaged` other than at its damaged address.
ObjectVisit fallBackSort(std::shared_ptr<FallBackFound> found, std::map<std::string, hollet::Address> damaged) {
    return [found, damaged = std::move(damaged)](const hollet::Address& address, const VValue& value) {
        std::optional<OskelBoard> board = boardIn(value);
        if (!board) return;
        const auto wanted = damaged.find((*board)->id);
        if (wanted == damaged.end() || wanted->second == address) return;
        // The key taken first: the board is moved into the entry.
        const std::string id = (*board)->id;
        const std::lock_guard lock(found->mutex);
        auto at = found->boards.find(id);
        if (at == found->boards.end()) found->boards.emplace(id, Version{address, std::move(*board)});
        else if (newer(*board, address, at->second.board, at->second.address)) at->second = {address, std::move(*board)};
    };
}

}  // namespace

bool isDamage(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const hollet::FileSystemError&) {
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

std::vector<std::string> LocalOskelStore::takeNotices() { return std::exchange(_notices, {}); }

QCoro::Task<void> LocalOskelStore::_bindAsset(std::string assetId, VValue value, Write write) {
    const hollet::Address address = co_await _objects->put(std::move(value));
    hollet::VValue record = assetRecord(assetId, address, _clock());
    auto recording = _objects->put(std::move(record));
    co_await std::move(recording);
    auto binding = _bindAddress(std::string(kAssetRootPrefix) + assetId, address, write);
    co_await std::move(binding);
}

QCoro::Task<void> LocalOskelStore::recoverWithoutManifest() {
    const auto keep = weak_from_this().lock();
    const std::shared_ptr<hollet::BackingStore> backing = _objects->backing();
    const auto* file = dynamic_cast<hollet::FileBackingStore*>(backing.get());
    if (!file || file->manifestRead()) co_return;
    auto found = std::make_shared<RecoveryFound>();
    const ObjectVisit sort = recoverySort(found);
    auto scanning = forEachReadableObject(*backing, sort);
    co_await std::move(scanning);
    if (found->boards.empty()) co_return;

    StoreRecovery recovery;
    for (const auto& [id, version] : found->boards) {
        auto binding = _bindAddress(std::string(kBoardRootPrefix) + id, version.address, Write::staged);
        co_await std::move(binding);
        ++recovery.boards;
    }
    for (const auto& [id, record] : found->assets) {
        if (!found->readable.count(record.address)) continue;
        auto binding = _bindAddress(std::string(kAssetRootPrefix) + id, record.address, Write::staged);
        co_await std::move(binding);
        ++recovery.pictures;
    }
    // The home board: the one the record of which board is Home names, else the root of the others.
    std::optional<hollet::Address> homeRecord;
    std::optional<std::string> deviceRecord;
    std::string homeId;
    for (const auto& [text, address] : found->texts) {
        if (found->boards.count(text) && (homeId.empty() || text < homeId)) {
            homeId = text;
            homeRecord = address;
        }
        if (text.rfind("dev_", 0) == 0 && (!deviceRecord || text < *deviceRecord)) deviceRecord = text;
    }
    if (homeId.empty()) homeId = rootBoard(found->boards);
    if (!homeRecord) {
        auto putting = _objects->put(hollet::VText(homeId));
        homeRecord = co_await std::move(putting);
    }
    auto bindingHome = _bindAddress(std::string(kHomeRoot), *homeRecord, Write::staged);
    co_await std::move(bindingHome);
    if (deviceRecord) {
        auto putting = _objects->put(hollet::VText(*deviceRecord));
        const hollet::Address device = co_await std::move(putting);
        auto binding = _bindAddress(std::string(kDeviceRoot), device, Write::staged);
        co_await std::move(binding);
    }
    auto writing = _objects->writeStaged();
    co_await std::move(writing);
    _recovered = recovery;
}

QCoro::Task<bool> LocalOskelStore::_mendFromIndex(std::string root, hollet::Address address) {
    auto* file = dynamic_cast<hollet::FileBackingStore*>(_objects->backing().get());
    if (!file) co_return false;
    std::optional<Bytes> copy = file->indexedCopy(root, address);
    if (!copy) co_return false;
    // The true bytes replace a damaged file (and only a damaged one) in one step.
    auto putting = file->putObjectIfAbsent(address, std::move(*copy));
    const bool written = co_await std::move(putting);
    co_return written;
}

QCoro::Task<std::string> LocalOskelStore::_noticeLabel(std::string id, std::string title) {
    const std::optional<std::string> homeId = co_await _knownHome();
    if (id == homeId) co_return std::string("the home board");
    co_return "the board \u201C" + title + "\u201D";
}

QCoro::Task<std::optional<OskelBoard>> LocalOskelStore::_mendedBoard(std::string id, hollet::Address address) {
    auto mending = _mendFromIndex(std::string(kBoardRootPrefix) + id, address);
    const bool mended = co_await std::move(mending);
    if (!mended) co_return std::nullopt;
    std::optional<OskelBoard> board;
    try {
        board = co_await _boardAt(address);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    auto labelling = _noticeLabel(id, (*board)->title);
    const std::string label = co_await std::move(labelling);
    _notices.push_back("The stored copy of " + label +
                       " was damaged and was mended from the list of your boards; nothing was lost.");
    co_return board;
}

QCoro::Task<std::map<std::string, OskelBoard>> LocalOskelStore::_fallBack(std::map<std::string, hollet::Address> damaged) {
    std::map<std::string, OskelBoard> recovered;
    // A damaged version with no earlier one is looked for once, not at every listing.
    std::erase_if(damaged, [&](const auto& entry) { return _withoutEarlier.count(entry.second) != 0; });
    if (damaged.empty()) co_return recovered;
    for (const auto& [id, address] : damaged) _withoutEarlier.insert(address);
    auto found = std::make_shared<FallBackFound>();
    const ObjectVisit sort = fallBackSort(found, damaged);
    auto scanning = forEachReadableObject(*_objects->backing(), sort);
    co_await std::move(scanning);
    if (found->boards.empty()) co_return recovered;
    for (const auto& [id, version] : found->boards) {
        auto binding = _bindAddress(std::string(kBoardRootPrefix) + id, version.address, Write::staged);
        co_await std::move(binding);
        recovered.emplace(id, version.board);
        auto labelling = _noticeLabel(id, version.board->title);
        const std::string label = co_await std::move(labelling);
        _notices.push_back("The last changes of " + label +
                           " could not be read, so it opened as it was saved before. Nothing was deleted.");
    }
    auto writing = _objects->writeStaged();
    co_await std::move(writing);
    co_return recovered;
}

}  // namespace oskel
