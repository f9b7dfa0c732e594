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

// The record put beside a value bound at a meta root, and beside a board when it is deleted: the
// root, the address it took ("address") or let go of ("unbound"), and when.
constexpr std::string_view kRootRecordRoot = "root";
constexpr std::string_view kRootRecordBound = "address";
constexpr std::string_view kRootRecordUnbound = "unbound";
constexpr std::string_view kRootRecordStamp = "stamp";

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

hollet::VHash hashOf(const hollet::Address& address) {
    const auto& digest = address.digest();
    return hollet::VHash("sha256", Bytes(digest.begin(), digest.end()));
}

std::optional<hollet::Address> addressIn(const VValue* value) {
    const auto* hash = value ? value->as<hollet::VHash>() : nullptr;
    if (!hash) return std::nullopt;
    try {
        return hollet::Address::fromDigest(hash->algorithm(), hash->digest());
    } catch (const hollet::StoreException&) {
        return std::nullopt;
    }
}

std::optional<hollet::Address> literalIn(const VValue* value) {
    const auto* text = value ? value->as<hollet::VText>() : nullptr;
    if (!text) return std::nullopt;
    try {
        return hollet::Address::parse(text->value());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> stampIn(const VValue* value) {
    const auto* stamp = value ? value->as<hollet::VInt>() : nullptr;
    return stamp ? stamp->toInt64() : std::nullopt;
}

struct RootRecord {
    std::string root;
    hollet::Address address;
    bool unbound = false;
    std::int64_t stamp = 0;
};

std::optional<RootRecord> rootRecordIn(const VValue& value) {
    const auto* map = value.as<hollet::VMap>();
    if (!map || map->size() != 3) return std::nullopt;
    const VValue* root = (*map)[kRootRecordRoot];
    const auto* rootText = root ? root->as<hollet::VText>() : nullptr;
    const std::optional<std::int64_t> stamp = stampIn((*map)[kRootRecordStamp]);
    if (!rootText || !stamp) return std::nullopt;
    if (const std::optional<hollet::Address> bound = addressIn((*map)[kRootRecordBound])) {
        return RootRecord{rootText->value(), *bound, false, *stamp};
    }
    if (const std::optional<hollet::Address> unbound = addressIn((*map)[kRootRecordUnbound])) {
        return RootRecord{rootText->value(), *unbound, true, *stamp};
    }
    return std::nullopt;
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
// whose cards reach the most boards; never one of `notHome`.
std::string rootBoard(const std::map<std::string, OskelBoard>& boards, const std::set<std::string>& notHome = {}) {
    std::set<std::string> opened;
    for (const auto& [id, board] : boards) {
        for (const auto& [key, card] : board->nodes) {
            if (card->kind == CardKind::board && card->boardId && *card->boardId != id) opened.insert(*card->boardId);
        }
    }
    std::string best;
    std::size_t bestReach = 0;
    for (const auto& [id, board] : boards) {
        if (opened.count(id) || notHome.count(id)) continue;
        std::set<std::string> reached{id};
        std::vector<std::string> stack{id};
        while (!stack.empty()) {
            const std::string at = stack.back();
            stack.pop_back();
            const auto found = boards.find(at);
            if (found == boards.end()) continue;
            for (const auto& [key, card] : found->second->nodes) {
                if (card->kind == CardKind::board && card->boardId && reached.insert(*card->boardId).second)
                    stack.push_back(*card->boardId);
            }
        }
        // As far-reaching, a board titled "Home" is the likelier root.
        const bool titledHome = board->title == "Home";
        if (best.empty() || reached.size() > bestReach ||
            (reached.size() == bestReach && titledHome && boards.at(best)->title != "Home")) {
            best = id;
            bestReach = reached.size();
        }
    }
    if (!best.empty() || !notHome.empty()) return best;
    return boards.empty() ? best : boards.begin()->first;
}

using ObjectVisit = std::function<void(const hollet::Address&, const VValue&)>;

// A record of sync checkpoints that names the one bound with it.
struct CheckpointRecord {
    hollet::Address record;
    hollet::Address current;
    std::int64_t stamp = 0;
};

// What a scan for the recovery finds: the newest board of each id, the newest record of each
// picture and of each root, the addresses that can be read, the texts (records of Home and of the
// device), the newest record of sync checkpoints, and for records written before those: the
// checkpoints, the checkpoints an earlier record names, and the interface preferences.
struct RecoveryFound {
    std::mutex mutex;
    std::map<std::string, Version> boards;
    std::map<std::string, AssetRecord> assets;
    std::map<std::string, RootRecord> bound;
    std::map<std::string, RootRecord> unbound;
    std::set<hollet::Address> readable;
    std::vector<std::pair<std::string, hollet::Address>> texts;
    std::optional<CheckpointRecord> checkpointRecord;
    std::set<hollet::Address> checkpoints;
    std::set<hollet::Address> superseded;
    std::set<hollet::Address> preferences;
    /// For each board id, the checkpoints that linked it, each with the change stamp of its base there.
    std::map<std::string, std::vector<std::pair<hollet::Address, std::int64_t>>> linkedAt;
};

bool isCheckpoint(const hollet::VMap& map) {
    return has(map, "v", hollet::ValueKind::Int) && has(map, "boards", hollet::ValueKind::Map) &&
           !has(map, "id", hollet::ValueKind::Text);
}

bool isPreference(const hollet::VMap& map) {
    const VValue* format = map["format"];
    const auto* symbol = format ? format->as<hollet::VSymbol>() : nullptr;
    return symbol && symbol->name() == "oskel-interface";
}

// The newer of two records by stamp, then by address, so that the choice never hangs on the scan's order.
bool laterRecord(std::int64_t stamp, const hollet::Address& address, std::int64_t than, const hollet::Address& thanAddress) {
    return stamp != than ? stamp > than : address > thanAddress;
}

void keepLatest(std::map<std::string, RootRecord>& records, RootRecord record) {
    const std::string root = record.root;
    auto at = records.find(root);
    if (at == records.end()) records.emplace(root, std::move(record));
    else if (laterRecord(record.stamp, record.address, at->second.stamp, at->second.address)) at->second = std::move(record);
}

// A record of checkpoints: the ones it names as earlier are superseded, and one that names its
// current checkpoint may be the newest.
void sortCheckpointRecord(RecoveryFound& found, const hollet::Address& address, const hollet::VMap& map) {
    for (const std::string_view key : {kSyncPreviousGeneration, kSyncOlderGeneration}) {
        if (const std::optional<hollet::Address> earlier = literalIn(map[key])) found.superseded.insert(*earlier);
    }
    const std::optional<hollet::Address> current = literalIn(map[kSyncCurrentGeneration]);
    const std::optional<std::int64_t> stamp = stampIn(map[kSyncGenerationStamp]);
    if (!current || !stamp) return;
    const std::optional<CheckpointRecord>& newest = found.checkpointRecord;
    if (!newest || laterRecord(*stamp, address, newest->stamp, newest->record)) {
        found.checkpointRecord = CheckpointRecord{address, *current, *stamp};
    }
}

// The boards a checkpoint linked, each with the stamp of its base there; the bases themselves are
// compared later, for the few boards that need it.
void noteLinks(RecoveryFound& found, const hollet::Address& address, const hollet::VMap& checkpoint) {
    const VValue* links = checkpoint["boards"];
    const VValue* bases = checkpoint["bases"];
    const auto* linkMap = links ? links->as<hollet::VMap>() : nullptr;
    const auto* baseMap = bases ? bases->as<hollet::VMap>() : nullptr;
    if (!linkMap || !baseMap) return;
    for (const hollet::VEntry& link : linkMap->entries()) {
        const VValue* base = (*baseMap)[link.key];
        const auto* board = base ? base->as<hollet::VMap>() : nullptr;
        const std::optional<std::int64_t> stamp = board ? stampIn((*board)["updatedAt"]) : std::nullopt;
        if (stamp) found.linkedAt[link.key].emplace_back(address, *stamp);
    }
}

// Built here, not in the coroutine: a lambda made there that captures its state can corrupt it.
ObjectVisit recoverySort(std::shared_ptr<RecoveryFound> found) {
    return [found](const hollet::Address& address, const VValue& value) {
        std::optional<OskelBoard> board = boardIn(value);
        std::optional<std::pair<std::string, AssetRecord>> record = board ? std::nullopt : assetRecordIn(value);
        std::optional<RootRecord> rootRecord = board || record ? std::nullopt : rootRecordIn(value);
        const std::lock_guard lock(found->mutex);
        found->readable.insert(address);
        if (rootRecord) {
            keepLatest(rootRecord->unbound ? found->unbound : found->bound, std::move(*rootRecord));
        } else if (const auto* map = board || record ? nullptr : value.as<hollet::VMap>()) {
            if (isCheckpoint(*map)) {
                found->checkpoints.insert(address);
                noteLinks(*found, address, *map);
            }
            else if (isPreference(*map)) found->preferences.insert(address);
            else if (map->size() <= 4) sortCheckpointRecord(*found, address, *map);
        }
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

QCoro::Task<void> LocalOskelStore::_recordRoot(std::string root, hollet::Address address, bool unbound) {
    hollet::VValue record = hollet::VMap({{std::string(kRootRecordRoot), hollet::VText(std::move(root))},
                                          {std::string(unbound ? kRootRecordUnbound : kRootRecordBound), hashOf(address)},
                                          {std::string(kRootRecordStamp), hollet::VInt(_clock())}});
    auto recording = _objects->put(std::move(record));
    co_await std::move(recording);
}

namespace {

// Whether the board stays deleted: the newest record of its deletion let go of the newest version
// found, or of a version that cannot be read and that was deleted after every change on the one found.
bool staysDeleted(const Version& version, const RootRecord* deletion, const std::set<hollet::Address>& readable) {
    if (!deletion) return false;
    if (deletion->address == version.address) return true;
    return !readable.count(deletion->address) && deletion->stamp / 1000 >= latestStamp(version.board);
}

}  // namespace

namespace {

// "The board “A” was found again…" or "The boards “A” and “B” were found again…".
std::string unplacedSentence(const std::vector<std::pair<std::string, std::string>>& unplaced) {
    std::string names;
    for (std::size_t i = 0; i < unplaced.size(); ++i) {
        if (i > 0) names += i + 1 == unplaced.size() ? " and " : ", ";
        names += "\u201C" + unplaced[i].second + "\u201D";
    }
    const bool one = unplaced.size() == 1;
    return std::string(one ? "The board " : "The boards ") + names + (one ? " was" : " were") +
           " found again, but no card leads to " + (one ? "it" : "them") +
           " and nothing shows where " + (one ? "it belongs: it is" : "they belong: they are") +
           " kept on this device, listed at the top of \u201CYour boards\u201D, until you choose where to keep " +
           (one ? "it." : "them.");
}

// Every board id a checkpoint names: its links, and the boards it deletes, creates, holds or moves.
std::set<std::string> namesIn(const hollet::VMap& map) {
    std::set<std::string> names;
    for (const char* key : {"boards", "moves", "lateCreations"}) {
        const VValue* value = map[key];
        if (const auto* entries = value ? value->as<hollet::VMap>() : nullptr) {
            for (const hollet::VEntry& entry : entries->entries()) names.insert(entry.key);
        }
    }
    for (const char* key : {"deleted", "creating", "unmatched", "deviceOnly"}) {
        const VValue* value = map[key];
        if (const auto* items = value ? value->as<hollet::VSeq>() : nullptr) {
            for (const VValue& item : items->items()) {
                if (const auto* text = item.as<hollet::VText>()) names.insert(text->value());
            }
        }
    }
    return names;
}

QCoro::Task<std::set<std::string>> checkpointNames(std::shared_ptr<hollet::HolletStore> objects,
                                                   hollet::Address checkpoint) {
    std::set<std::string> names;
    try {
        auto reading = objects->get(checkpoint);
        const VValue value = co_await std::move(reading);
        if (const auto* map = value.as<hollet::VMap>()) names = namesIn(*map);
    } catch (const std::exception&) {
    }
    co_return names;
}

// Whether a checkpoint other than the newest linked the board with a base of the very content found.
QCoro::Task<bool> linkedAsFound(std::shared_ptr<hollet::HolletStore> objects,
                                std::vector<std::pair<hollet::Address, std::int64_t>> linkedAt, hollet::Address newest,
                                std::string id, Version version) {
    for (const auto& [checkpoint, stamp] : linkedAt) {
        if (checkpoint == newest || stamp != version.board->updatedAt) continue;
        try {
            auto reading = objects->get(checkpoint);
            const VValue value = co_await std::move(reading);
            const auto* map = value.as<hollet::VMap>();
            const VValue* bases = map ? (*map)["bases"] : nullptr;
            const auto* baseMap = bases ? bases->as<hollet::VMap>() : nullptr;
            const VValue* base = baseMap ? (*baseMap)[id] : nullptr;
            if (base && hollet::Address::sha256Of(hollet::encodeCanonicalCbor(*base)) == version.address) co_return true;
        } catch (const std::exception&) {
        }
    }
    co_return false;
}

}  // namespace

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
    std::map<std::string, const Version*> candidates;
    for (const auto& [id, version] : found->boards) {
        const auto deletion = found->unbound.find(std::string(kBoardRootPrefix) + id);
        if (staysDeleted(version, deletion == found->unbound.end() ? nullptr : &deletion->second, found->readable)) {
            ++recovery.deleted;
            continue;
        }
        candidates.emplace(id, &version);
    }
    // The sync checkpoint: the one the newest record of checkpoints names, with that record, whose
    // earlier checkpoints serve when it cannot be read; else, from before those records, the one
    // checkpoint no record names as earlier.
    std::optional<hollet::Address> checkpoint;
    if (const std::optional<CheckpointRecord>& record = found->checkpointRecord) {
        if (found->readable.count(record->current)) checkpoint = record->current;
    } else {
        std::vector<hollet::Address> newest;
        for (const hollet::Address& address : found->checkpoints) {
            if (!found->superseded.count(address)) newest.push_back(address);
        }
        if (newest.size() == 1) checkpoint = newest.front();
    }
    // The home board: the one the record of which board is Home names.
    std::optional<hollet::Address> homeRecord;
    std::optional<std::string> deviceRecord;
    std::string homeId;
    for (const auto& [text, address] : found->texts) {
        if (candidates.count(text) && (homeId.empty() || text < homeId)) {
            homeId = text;
            homeRecord = address;
        }
        if (text.rfind("dev_", 0) == 0 && (!deviceRecord || text < *deviceRecord)) deviceRecord = text;
    }
    // A board an earlier checkpoint linked at the very content found, which the newest checkpoint no
    // longer names at all, was deleted since, here or on the server: it stays deleted.
    std::set<std::string> named;
    if (checkpoint) {
        auto reading = checkpointNames(_objects, *checkpoint);
        named = co_await std::move(reading);
        for (auto at = candidates.begin(); at != candidates.end();) {
            const std::string& id = at->first;
            bool deleted = false;
            if (id != homeId && !named.count(id)) {
                auto proving = linkedAsFound(_objects, found->linkedAt[id], *checkpoint, id, *at->second);
                deleted = co_await std::move(proving);
            }
            if (deleted) {
                ++recovery.deleted;
                at = candidates.erase(at);
            } else {
                ++at;
            }
        }
    }
    std::map<std::string, OskelBoard> kept;
    for (const auto& [id, version] : candidates) kept.emplace(id, version->board);
    // Else the root of the others.
    if (homeId.empty()) homeId = rootBoard(kept);
    // Boards nothing places: no card on a board found leads to them, no checkpoint names them, and
    // they are not Home. They are kept, and named.
    std::set<std::string> opened;
    for (const auto& [id, board] : kept) {
        for (const auto& [key, card] : board->nodes) {
            if (card->kind == CardKind::board && card->boardId && *card->boardId != id) opened.insert(*card->boardId);
        }
    }
    for (const auto& [id, board] : kept) {
        if (id != homeId && !opened.count(id) && !named.count(id)) recovery.unplaced.emplace_back(id, board->title);
    }
    for (const auto& [id, version] : candidates) {
        auto binding = _bindAddress(std::string(kBoardRootPrefix) + id, version->address, Write::staged);
        co_await std::move(binding);
        ++recovery.boards;
    }
    for (const auto& [id, record] : found->assets) {
        if (!found->readable.count(record.address)) continue;
        auto binding = _bindAddress(std::string(kAssetRootPrefix) + id, record.address, Write::staged);
        co_await std::move(binding);
        ++recovery.pictures;
    }
    if (!homeId.empty()) {
        if (!homeRecord) {
            auto putting = _objects->put(hollet::VText(homeId));
            homeRecord = co_await std::move(putting);
        }
        auto bindingHome = _bindAddress(std::string(kHomeRoot), *homeRecord, Write::staged);
        co_await std::move(bindingHome);
    }
    if (deviceRecord) {
        auto putting = _objects->put(hollet::VText(*deviceRecord));
        const hollet::Address device = co_await std::move(putting);
        auto binding = _bindAddress(std::string(kDeviceRoot), device, Write::staged);
        co_await std::move(binding);
    }
    if (const std::optional<CheckpointRecord>& record = found->checkpointRecord) {
        auto binding = _bindAddress(std::string(kSyncGenerationsRoot), record->record, Write::staged);
        co_await std::move(binding);
    }
    if (checkpoint) {
        auto binding = _bindAddress(std::string(kSyncRoot), *checkpoint, Write::staged);
        co_await std::move(binding);
    }
    if (!recovery.unplaced.empty()) _notices.push_back(unplacedSentence(recovery.unplaced));
    // The interface preference: the newest recorded, else the only one stored.
    std::optional<hollet::Address> preference;
    if (const auto record = found->bound.find(std::string(kInterfaceRoot));
        record != found->bound.end() && found->readable.count(record->second.address)) {
        preference = record->second.address;
    } else if (found->preferences.size() == 1) {
        preference = *found->preferences.begin();
    }
    if (preference) {
        auto binding = _bindAddress(std::string(kInterfaceRoot), *preference, Write::staged);
        co_await std::move(binding);
    }
    auto writing = _objects->writeStaged();
    co_await std::move(writing);
    _recovered = recovery;
}

QCoro::Task<std::optional<std::string>> LocalOskelStore::_homeFromBoards() {
    auto listing = list();
    const std::vector<OskelBoard> boards = co_await std::move(listing);
    std::map<std::string, OskelBoard> byId;
    std::set<std::string> opened;
    for (const OskelBoard& board : boards) {
        byId.emplace(board->id, board);
        for (const auto& [key, card] : board->nodes) {
            if (card->kind == CardKind::board && card->boardId && *card->boardId != board->id) opened.insert(*card->boardId);
        }
    }
    for (const UnreadableItem& item : _unreadableBoards) {
        // A board that cannot be read and that no board opens may be Home: none is guessed in its place.
        if (!opened.count(item.id)) co_return std::nullopt;
    }
    // A board that came from the server keeps the server's id, linked to itself: it is not this
    // device's Home, whose link names the server's home board.
    std::set<std::string> fromServer;
    try {
        auto reading = readSyncState();
        const std::optional<hollet::VMap> checkpoint = co_await std::move(reading);
        const VValue* links = checkpoint ? (*checkpoint)["boards"] : nullptr;
        if (const auto* map = links ? links->as<hollet::VMap>() : nullptr) {
            for (const hollet::VEntry& link : map->entries()) {
                const auto* server = link.value.as<hollet::VText>();
                if (server && server->value() == link.key) fromServer.insert(link.key);
            }
        }
    } catch (const std::exception&) {
        // Without a readable checkpoint, the root of the others.
    }
    const std::string homeId = rootBoard(byId, fromServer);
    if (homeId.empty()) co_return std::nullopt;
    // The record holds only the id: the same text is the same object, so a damaged file of it is replaced.
    auto binding = _bindValue(std::string(kHomeRoot), hollet::VText(homeId));
    co_await std::move(binding);
    co_return homeId;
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
