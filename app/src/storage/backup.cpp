#include "storage/backup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QFileInfo>
#include <QSaveFile>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/errors/errors.hpp>
#include <velto/exception.hpp>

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
    // Read straight into the text, so that the file is held once.
    constexpr std::size_t kStep = std::size_t{1} << 20;
    std::string text;
    // Room for the last step too, which finds the end: the text is never moved to grow.
    text.reserve(static_cast<std::size_t>(file.size()) + kStep);
    for (;;) {
        const std::size_t held = text.size();
        if (held > kBackupFileByteCeiling) throw tooLarge();
        text.resize(held + kStep);
        const qint64 n = file.read(text.data() + held, static_cast<qint64>(kStep));
        if (n < 0) {
            throw StateError("Could not read " + path->toStdString() + ": " + file.errorString().toStdString());
        }
        text.resize(held + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    if (text.size() > kBackupFileByteCeiling) throw tooLarge();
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

std::string restoreFailureText(const std::exception& error) {
    static constexpr std::string_view kNotACopy = "This file is not a readable saved copy: ";
    static constexpr std::string_view kNothing = " Nothing was restored from it.";
    if (const auto* reading = dynamic_cast<const velto::VeltoException*>(&error)) {
        return std::string(kNotACopy) + "the text at line " + std::to_string(reading->line()) + ", column " +
               std::to_string(reading->column()) + " cannot be read (" + reading->message() + ")." + std::string(kNothing);
    }
    const std::string what = error.what();
    if (dynamic_cast<const FormatError*>(&error) && what == kBackupLabelMessage) {
        return std::string(kNotACopy) + "its first line is not the one a saved copy begins with. " + what +
               std::string(kNothing);
    }
    return "That copy could not be read: " + what;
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

// The backup's own home board. A backup that names it says which; an older one is guessed: a
// board that no other board of the backup opens and that was never shared (a board shared with
// the person from another account always lists members), preferring one titled "Home", then the
// one whose board cards reach the most of its boards. None when no board qualifies.
std::optional<std::size_t> homeOfBackup(const std::vector<OskelBoard>& boards, const std::optional<std::string>& named) {
    if (named) {
        for (std::size_t i = 0; i < boards.size(); ++i)
            if (boards[i]->id == *named) return i;
        return std::nullopt;
    }
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < boards.size(); ++i) at.emplace(boards[i]->id, i);
    std::set<std::string> opened;
    for (const OskelBoard& board : boards) {
        for (const auto& [key, card] : board->nodes)
            if (card->kind == CardKind::board && card->boardId && *card->boardId != board->id) opened.insert(*card->boardId);
    }
    std::optional<std::size_t> best;
    std::pair<bool, std::size_t> bestRank{false, 0};
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (opened.count(boards[i]->id) || !boards[i]->members.empty()) continue;
        std::set<std::string> reached{boards[i]->id};
        std::vector<std::size_t> stack{i};
        while (!stack.empty()) {
            const std::size_t j = stack.back();
            stack.pop_back();
            for (const auto& [key, card] : boards[j]->nodes) {
                if (card->kind != CardKind::board || !card->boardId || !reached.insert(*card->boardId).second) continue;
                if (auto found = at.find(*card->boardId); found != at.end()) stack.push_back(found->second);
            }
        }
        const std::pair<bool, std::size_t> rank{boards[i]->title == "Home", reached.size()};
        if (!best || rank > bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

bool untouchedEmptyHome(const OskelBoard& board) {
    return board->nodes.empty() && board->edges.empty() && board->tomb.empty() && board->title == "Home";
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

QCoro::Task<std::optional<OskelBoard>> LocalOskelStore::_replaceableHome() {
    const std::vector<std::pair<std::string, hollet::Address>> stored = co_await boardAddresses();
    if (stored.size() != 1) co_return std::nullopt;
    const std::optional<std::string> homeId = co_await _knownHome();
    if (homeId != stored[0].first) co_return std::nullopt;
    try {
        OskelBoard home = co_await _boardAt(stored[0].second);
        if (untouchedEmptyHome(home)) co_return home;
    } catch (const std::exception&) {
        // A home board that cannot be read is never replaced.
    }
    co_return std::nullopt;
}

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
    std::vector<hollet::VEntry> entries{{"assets", hollet::VMap(std::move(assets))},
                                        {"boards", hollet::VSeq(std::move(boardMaps))},
                                        {"exportedAt", hollet::VTimestamp(backupTimestamp(_clock()))},
                                        {"format", hollet::VSymbol(std::string(kBackupFormat))}};
    // Which of the boards is Home, so that a restore puts that one at the top.
    std::optional<std::string> homeId;
    try {
        auto homing = _knownHome();
        homeId = co_await std::move(homing);
    } catch (const std::exception&) {
        // A record of Home that cannot be read names none.
    }
    const bool homeCopied = homeId && std::any_of(boards.begin(), boards.end(), [&](const OskelBoard& b) { return b->id == *homeId; });
    if (homeCopied) entries.push_back({std::string(kBackupHomeKey), hollet::VText(*homeId)});
    entries.push_back({"v", hollet::VInt(1)});
    co_return formatOskelDocument(hollet::VMap(std::move(entries)));
}

namespace {

// The backup's boards and pictures as read, before they get their new ids.
struct ReadBackup {
    std::vector<OskelBoard> boards;
    std::vector<std::pair<std::string, VValue>> assets;
    /// The id of the backup's home board, when the backup names it.
    std::optional<std::string> home;
};

// A reader's fault on the text's last line means the text ends before the document does.
bool endsEarly(const velto::VeltoException& error, std::string_view text) {
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    const bool endsWithLineFeed = !text.empty() && text.back() == '\n';
    return error.line() >= (endsWithLineFeed ? lines - 1 : lines);
}

// A text or byte string that no board can hold, met before anything of the copy is read: no board
// over the ceiling is built first to be measured.
void refuseLargeValue(const velto::LargeValue& value) {
    const auto& path = value.path;
    if (path.size() >= 2 && path[0].key == "boards" && path[1].inSequence) {
        std::string name = "number " + std::to_string(path[1].index + 1);
        std::string field;
        if (path.size() >= 3) {
            field = path[2].key;
            for (const auto& [key, text] : path[2].texts) {
                if (key == "title") name = "\u201C" + text + "\u201D";
                else if (key == "id" && name.rfind("number ", 0) == 0) name = text;
            }
        }
        throw StateError("The board " + name + " of the saved copy holds" + (field.empty() ? "" : ", in its " + field + ",") +
                         (value.bytes ? " bytes " : " a text ") + "of " + std::to_string(value.size) + " bytes, past the " +
                         std::to_string(kBoardByteCeiling) +
                         " byte ceiling for one board document. Nothing was restored from it.");
    }
    if (!path.empty() && path[0].key == "assets" && value.bytes && value.size > kMediaByteCeiling) {
        throw StateError("Media must be no larger than 32 MiB.");
    }
}

ReadBackup readBackup(const std::string& text) {
    VValue parsed;
    try {
        parsed = parseOskelDocument(text, kBoardByteCeiling, refuseLargeValue);
    } catch (const velto::VeltoException& error) {
        if (!endsEarly(error, text)) throw;
        throw FormatError("This saved copy is incomplete: it ends early, at line " + std::to_string(error.line()) +
                          ", as a copy does that was cut short. Nothing was restored from it.");
    }
    const hollet::VMap& root = VValueRead::asMap(parsed);
    ReadBackup read;
    for (const VValue& item : VMapRead::sequence(root, "boards")) read.boards.push_back(OskelBoard::fromVelto(item));
    if (const VValue* home = root[kBackupHomeKey]) {
        if (const auto* text = home->as<hollet::VText>()) read.home = text->value();
    }
    const VValue* assetsValue = root["assets"];
    if (const hollet::VMap* assets = assetsValue ? assetsValue->as<hollet::VMap>() : nullptr) {
        for (const hollet::VEntry& entry : assets->entries()) {
            checkBackupAsset(entry);
            read.assets.emplace_back(entry.key, entry.value);
        }
    }
    return read;
}

// One restored board, measured: its stored form and that form's canonical bytes and address.
struct RestoredBoard {
    std::string id;
    hollet::PreparedValue prepared;
};

struct Renaming {
    std::map<std::string, std::string> boardIds;
    std::map<std::string, std::string> assetIds;
    std::vector<std::string> newBoardIds;
    std::string by;
    std::int64_t now = 0;
    /// The index of the board that takes the place of Home, and the stamp it must pass; none when none does.
    std::optional<std::size_t> home;
    std::int64_t homeStamp = 0;
};

// The board as restored: new ids for the backup's boards and pictures, this device, this time.
VValue restoredForm(const OskelBoard& board, std::size_t i, const Renaming& renaming) {
    const AssetRename rename = [&](const std::string& old) -> std::optional<std::string> {
        auto found = renaming.assetIds.find(old);
        return found == renaming.assetIds.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    OrderedMap<OskelCard> nodes;
    nodes.reserve(board->nodes.size());
    for (const auto& [key, card] : board->nodes) {
        OskelCard rewritten = card;
        if (card->kind == CardKind::board && card->boardId) {
            auto target = renaming.boardIds.find(*card->boardId);
            if (target != renaming.boardIds.end()) {
                CardChanges change;
                change.boardId = std::optional<std::string>(target->second);
                rewritten = rewritten.copyWith(change);
            }
        }
        nodes.set(key, rewritten.withAssets(rename));
    }
    BoardData data;
    data.id = renaming.newBoardIds[i];
    data.v = 2;
    data.title = board->title;
    data.titleM = board->titleM;
    data.layout = board->layout;
    data.layoutM = board->layoutM;
    data.by = renaming.by;
    // Later than the board it replaces, so that no merge takes the empty one for newer.
    data.updatedAt = renaming.home == i ? std::max(renaming.now, renaming.homeStamp + 1) : renaming.now;
    data.nodes = std::move(nodes);
    data.edges = board->edges;
    data.tomb = board->tomb;
    return OskelBoard(std::move(data)).toVelto();
}

// Every board restored and measured, the first over the ceiling refused as soon as it is met.
std::vector<RestoredBoard> restoreAll(const ReadBackup& read, const Renaming& renaming) {
    std::vector<RestoredBoard> restored;
    restored.reserve(read.boards.size());
    for (std::size_t i = 0; i < read.boards.size(); ++i) {
        VValue map = restoredForm(read.boards[i], i, renaming);
        // Nothing is stored that the decoder would refuse to read back.
        hollet::ensureDecodable(map);
        Bytes bytes = hollet::encodeCanonicalCbor(map);
        if (bytes.size() > kBoardByteCeiling) throw StateError(boardTooLargeMessage(bytes.size()));
        const hollet::Address address = hollet::Address::sha256Of(bytes);
        restored.push_back({renaming.newBoardIds[i], hollet::PreparedValue{std::move(map), std::move(bytes), address}});
    }
    return restored;
}

// Off the interface thread; a failure comes back as the result, to be thrown on the caller's thread.
template <class T> struct Outcome {
    std::shared_ptr<T> value;
    std::exception_ptr failure;
};

template <class T, class F> QFuture<Outcome<T>> offThread(F work) {
    return QtConcurrent::run([work = std::move(work)]() -> Outcome<T> {
        try {
            return {std::make_shared<T>(work()), nullptr};
        } catch (...) {
            return {nullptr, std::current_exception()};
        }
    });
}

QFuture<Outcome<ReadBackup>> startReading(std::shared_ptr<const std::string> text) {
    return offThread<ReadBackup>([text = std::move(text)] { return readBackup(*text); });
}

QFuture<Outcome<std::vector<RestoredBoard>>> startRestoring(std::shared_ptr<const ReadBackup> read,
                                                            std::shared_ptr<const Renaming> renaming) {
    return offThread<std::vector<RestoredBoard>>(
        [read = std::move(read), renaming = std::move(renaming)] { return restoreAll(*read, *renaming); });
}

}  // namespace

// Everything is read, renamed and measured before the first write, off this thread, and a write
// that fails unbinds what this import bound, so a failed import leaves the store as it was. The
// roots are bound in memory one by one and reach the disk in one manifest write.
QCoro::Task<std::vector<std::string>> LocalOskelStore::importText(std::string text) {
    const auto keep = weak_from_this().lock();
    const QFuture<Outcome<ReadBackup>> reading = startReading(std::make_shared<const std::string>(std::move(text)));
    const Outcome<ReadBackup> readOutcome = co_await reading;
    if (readOutcome.failure) std::rethrow_exception(readOutcome.failure);
    const std::shared_ptr<const ReadBackup> read = readOutcome.value;
    const std::vector<OskelBoard>& boards = read->boards;

    const std::map<std::string, hollet::Address> roots = co_await _objects->roots();
    std::set<std::string> drawn;
    auto draw = [&](std::string_view prefix, std::string_view rootPrefix) {
        std::string id = freshId(prefix, *_random, [&](const std::string& candidate) {
            return drawn.count(candidate) != 0 || roots.count(std::string(rootPrefix) + candidate) != 0;
        });
        drawn.insert(id);
        return id;
    };

    // Opened into a store that holds only an untouched empty Home, the backup's own home board takes
    // its place, so that it stands at the top instead of inside a new Home.
    std::optional<OskelBoard> replaced;
    if (!boards.empty()) {
        auto asking = _replaceableHome();
        replaced = co_await std::move(asking);
    }
    auto renaming = std::make_shared<Renaming>();
    if (replaced) {
        // A backup whose Home is not among its boards leaves this one in place.
        renaming->home = homeOfBackup(boards, read->home);
        renaming->homeStamp = (*replaced)->updatedAt;
    }
    if (!renaming->home) replaced.reset();
    for (std::size_t i = 0; i < boards.size(); ++i) {
        renaming->newBoardIds.push_back(renaming->home == i ? (*replaced)->id : draw("l", kBoardRootPrefix));
        renaming->boardIds[boards[i]->id] = renaming->newBoardIds.back();
    }
    std::vector<std::string> newAssetIds;
    for (const auto& [oldId, value] : read->assets) {
        newAssetIds.push_back(draw("b", kAssetRootPrefix));
        renaming->assetIds[oldId] = newAssetIds.back();
    }
    renaming->by = co_await deviceId();
    renaming->now = _nowMillis();
    const QFuture<Outcome<std::vector<RestoredBoard>>> restoring = startRestoring(read, renaming);
    const Outcome<std::vector<RestoredBoard>> restoredOutcome = co_await restoring;
    if (restoredOutcome.failure) std::rethrow_exception(restoredOutcome.failure);
    std::vector<RestoredBoard>& newBoards = *restoredOutcome.value;

    const std::size_t total = read->assets.size() + newBoards.size();
    std::size_t done = 0;
    const std::size_t step = std::max<std::size_t>(1, total / 100);
    const auto progress = [&] {
        ++done;
        if (_importProgress && (done % step == 0 || done == total)) _importProgress(done, total);
    };
    std::vector<std::string> bound;
    std::exception_ptr failure;
    try {
        for (std::size_t i = 0; i < read->assets.size(); ++i) {
            auto binding = _bindAsset(newAssetIds[i], read->assets[i].second, Write::staged);
            co_await std::move(binding);
            bound.push_back(std::string(kAssetRootPrefix) + newAssetIds[i]);
            progress();
        }
        for (RestoredBoard& board : newBoards) {
            const std::string root = std::string(kBoardRootPrefix) + board.id;
            auto putting = _objects->put(std::move(board.prepared));
            const hollet::Address address = co_await std::move(putting);
            auto binding = _bindAddress(root, address, Write::staged);
            co_await std::move(binding);
            bound.push_back(root);
            progress();
        }
        auto writing = _objects->writeStaged();
        co_await std::move(writing);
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
    co_return renaming->newBoardIds;
}

} // namespace oskel
