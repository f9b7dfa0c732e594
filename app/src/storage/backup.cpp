#include "storage/backup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/errors/errors.hpp>

#include "model/errors.hpp"
#include "model/value_read.hpp"
#include "storage/local_oskel_store.hpp"
#include "model/velto_bridge.hpp"

namespace oskel {

using hollet::VValue;

std::string toString(SaveOutcome outcome) {
    return outcome == SaveOutcome::written ? "SaveOutcome.written" : "SaveOutcome.cancelled";
}

std::string backupTimestamp(std::int64_t micros) {
    std::int64_t seconds = micros / 1000000;
    std::int64_t rest = micros % 1000000;
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::array<char, 48> buffer{};
    int n = std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900,
                          tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(rest / 1000));
    std::string text(buffer.data(), static_cast<std::size_t>(n));
    if (rest % 1000 != 0) {
        std::snprintf(buffer.data(), buffer.size(), "%03d", static_cast<int>(rest % 1000));
        text += buffer.data();
    }
    return text + "Z";
}

QString suggestedBackupName(const QDateTime& localTime) {
    return QStringLiteral("oskel-") + localTime.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".vlto");
}

QCoro::Task<SaveResult> saveBackupThroughDialog(FileDialogs& dialogs, std::string text, QDateTime localNow) {
    std::optional<QString> path = co_await dialogs.chooseSavePath(suggestedBackupName(localNow));
    if (!path) co_return SaveResult{SaveOutcome::cancelled, std::nullopt};
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        throw StateError("Could not write " + path->toStdString() + ": " + file.errorString().toStdString());
    }
    co_return SaveResult{SaveOutcome::written, *path};
}

QCoro::Task<std::optional<std::string>> openBackupThroughDialog(FileDialogs& dialogs) {
    std::optional<QString> path = co_await dialogs.chooseOpenPath();
    if (!path) co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError("Could not read " + path->toStdString() + ": " + file.errorString().toStdString());
    }
    // Measured before it is read, and read no further than the ceiling (a device may report no size).
    const auto tooLarge = [] { return StateError("A saved copy must be no larger than 1 GiB."); };
    if (static_cast<std::uint64_t>(file.size()) > kBackupFileByteCeiling) throw tooLarge();
    const QByteArray bytes = file.read(static_cast<qint64>(kBackupFileByteCeiling) + 1);
    if (static_cast<std::uint64_t>(bytes.size()) > kBackupFileByteCeiling) throw tooLarge();
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!hollet::isWellFormedUtf8(text)) throw FormatError("The file is not UTF-8 text.");
    co_return text;
}

std::optional<Bytes> readMediaFile(const QString& path) {
    QFileInfo info(path.trimmed());
    if (!info.exists() || !info.isFile()) return std::nullopt;
    if (static_cast<std::uint64_t>(info.size()) > kMediaByteCeiling) {
        throw StateError("Media must be no larger than 32 MiB.");
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError("Could not read " + info.filePath().toStdString() + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

std::string mimeOf(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".png", "image/png"},   {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},   {".webp", "image/webp"}, {".svg", "image/svg+xml"},
        {".mp4", "video/mp4"},   {".webm", "video/webm"}, {".mov", "video/quicktime"},
    };
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ending, type] : kTypes) {
        if (lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

std::string boardBackupText(const OskelBoard& board, std::int64_t microsecondsSinceEpoch) {
    hollet::VMap root({{"assets", hollet::VMap(std::vector<hollet::VEntry>{})},
                       {"boards", hollet::VSeq(std::vector<VValue>{board.toVelto()})},
                       {"exportedAt", hollet::VTimestamp(backupTimestamp(microsecondsSinceEpoch))},
                       {"format", hollet::VSymbol(std::string(kBackupFormat))},
                       {"v", hollet::VInt(1)}});
    return formatOskelDocument(root);
}

std::string backupWithBoard(const std::string& text, const OskelBoard& board) {
    const VValue parsed = parseOskelDocument(text);
    const hollet::VMap& root = VValueRead::asMap(parsed);
    std::vector<VValue> boards = VMapRead::sequence(root, "boards");
    const auto stored = std::find_if(boards.begin(), boards.end(), [&](const VValue& item) {
        const auto* map = item.as<hollet::VMap>();
        return map && VMapRead::optionalText(*map, "id") == board->id;
    });
    if (stored != boards.end()) *stored = board.toVelto();
    else boards.insert(boards.begin(), board.toVelto());
    std::vector<hollet::VEntry> entries = root.entries();
    for (hollet::VEntry& entry : entries)
        if (entry.key == "boards") entry.value = hollet::VSeq(boards);
    return formatOskelDocument(hollet::VMap(std::move(entries)));
}

namespace {

// The label of an unreadable picture: the name of a card that shows it, else its id.
std::string pictureLabel(const std::string& id, const std::vector<OskelBoard>& boards) {
    for (const OskelBoard& board : boards) {
        for (const auto& [cardId, card] : board->nodes) {
            if (!card.assetIds().count(id)) continue;
            return "The picture on the board \u201C" + board->title + "\u201D";
        }
    }
    return "The picture " + id;
}

// An asset of a backup must be one this app could have stored: a map of exactly `blob` bytes
// within the media ceiling, `mime` text and `name` text.
void checkBackupAsset(const hollet::VEntry& entry) {
    const auto* map = entry.value.as<hollet::VMap>();
    const VValue* blob = map ? (*map)["blob"] : nullptr;
    const VValue* mime = map ? (*map)["mime"] : nullptr;
    const VValue* name = map ? (*map)["name"] : nullptr;
    const auto* bytes = blob ? blob->as<hollet::VBytes>() : nullptr;
    if (!bytes || map->size() != 3 || !mime || !mime->as<hollet::VText>() || !name || !name->as<hollet::VText>()) {
        throw FormatError("The asset " + entry.key + " of the saved copy is not a media file.");
    }
    if (bytes->value().size() > kMediaByteCeiling) throw StateError("Media must be no larger than 32 MiB.");
}

}  // namespace

QCoro::Task<std::string> LocalOskelStore::exportText() {
    const auto keep = weak_from_this().lock();
    const std::vector<OskelBoard> boards = co_await list();
    const std::map<std::string, hollet::Address> roots = co_await _objects->roots();
    std::vector<hollet::VEntry> assets;
    // A picture that cannot be read is left out and named; the copy holds the rest.
    std::vector<UnreadableItem> unreadable;
    for (const auto& [name, address] : roots) {
        if (name.compare(0, kAssetRootPrefix.size(), kAssetRootPrefix) != 0) continue;
        const std::string id = name.substr(kAssetRootPrefix.size());
        try {
            VValue value = co_await _objects->get(address);
            assets.push_back({id, std::move(value)});
        } catch (...) {
            unreadable.push_back({id, {}, pictureLabel(id, boards), unreadableReason(std::current_exception())});
        }
    }
    _unreadableAssets = std::move(unreadable);
    std::vector<VValue> boardMaps;
    boardMaps.reserve(boards.size());
    for (const OskelBoard& board : boards) boardMaps.push_back(board.toVelto());
    hollet::VMap root({{"assets", hollet::VMap(std::move(assets))},
                       {"boards", hollet::VSeq(std::move(boardMaps))},
                       {"exportedAt", hollet::VTimestamp(backupTimestamp(_clock()))},
                       {"format", hollet::VSymbol(std::string(kBackupFormat))},
                       {"v", hollet::VInt(1)}});
    co_return formatOskelDocument(root);
}

// Everything is read, renamed and measured before the first write, and a write that fails
// unbinds what this import bound, so a failed import leaves the store as it was.
QCoro::Task<std::vector<std::string>> LocalOskelStore::importText(std::string text) {
    const auto keep = weak_from_this().lock();
    const VValue parsed = parseOskelDocument(text);
    const hollet::VMap& root = VValueRead::asMap(parsed);

    std::vector<OskelBoard> boards;
    for (const VValue& item : VMapRead::sequence(root, "boards")) boards.push_back(OskelBoard::fromVelto(item));
    const VValue* assetsValue = root["assets"];
    const hollet::VMap* assets = assetsValue ? assetsValue->as<hollet::VMap>() : nullptr;
    if (assets) {
        for (const hollet::VEntry& entry : assets->entries()) checkBackupAsset(entry);
    }

    const std::map<std::string, hollet::Address> roots = co_await _objects->roots();
    std::set<std::string> drawn;
    auto draw = [&](std::string_view prefix, std::string_view rootPrefix) {
        std::string id = freshId(prefix, *_random, [&](const std::string& candidate) {
            return drawn.count(candidate) != 0 || roots.count(std::string(rootPrefix) + candidate) != 0;
        });
        drawn.insert(id);
        return id;
    };

    std::vector<std::string> newBoardIds;
    std::map<std::string, std::string> boardIds;
    for (const OskelBoard& board : boards) {
        newBoardIds.push_back(draw("l", kBoardRootPrefix));
        boardIds[board->id] = newBoardIds.back();
    }
    std::vector<std::pair<std::string, VValue>> newAssets;
    std::map<std::string, std::string> assetIds;
    if (assets) {
        for (const hollet::VEntry& entry : assets->entries()) {
            newAssets.emplace_back(draw("b", kAssetRootPrefix), entry.value);
            assetIds[entry.key] = newAssets.back().first;
        }
    }
    const AssetRename rename = [&](const std::string& old) -> std::optional<std::string> {
        auto found = assetIds.find(old);
        return found == assetIds.end() ? std::nullopt : std::optional<std::string>(found->second);
    };

    const std::string by = co_await deviceId();
    const std::int64_t now = _nowMillis();
    std::vector<std::pair<std::string, VValue>> newBoards;
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const OskelBoard& board = boards[i];
        OrderedMap<OskelCard> nodes;
        nodes.reserve(board->nodes.size());
        for (const auto& [key, card] : board->nodes) {
            OskelCard rewritten = card;
            if (card->kind == CardKind::board && card->boardId) {
                auto target = boardIds.find(*card->boardId);
                if (target != boardIds.end()) {
                    CardChanges change;
                    change.boardId = std::optional<std::string>(target->second);
                    rewritten = rewritten.copyWith(change);
                }
            }
            nodes.set(key, rewritten.withAssets(rename));
        }
        BoardData data;
        data.id = newBoardIds[i];
        data.v = 2;
        data.title = board->title;
        data.titleM = board->titleM;
        data.layout = board->layout;
        data.layoutM = board->layoutM;
        data.by = by;
        data.updatedAt = now;
        data.nodes = std::move(nodes);
        data.edges = board->edges;
        data.tomb = board->tomb;
        VValue map = OskelBoard(std::move(data)).toVelto();
        const std::size_t length = hollet::encodeCanonicalCbor(map).size();
        if (length > kBoardByteCeiling) throw StateError(boardTooLargeMessage(length));
        newBoards.emplace_back(newBoardIds[i], std::move(map));
    }

    std::vector<std::string> bound;
    std::exception_ptr failure;
    try {
        for (auto& [id, value] : newAssets) {
            co_await _bindValue(std::string(kAssetRootPrefix) + id, std::move(value));
            bound.push_back(std::string(kAssetRootPrefix) + id);
        }
        for (auto& [id, value] : newBoards) {
            co_await _bindValue(std::string(kBoardRootPrefix) + id, std::move(value));
            bound.push_back(std::string(kBoardRootPrefix) + id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
            try {
                co_await _objects->unbind(*it);
            } catch (...) {
                // The original failure is what the user needs to see.
            }
        }
        std::rethrow_exception(failure);
    }
    co_return newBoardIds;
}

} // namespace oskel
