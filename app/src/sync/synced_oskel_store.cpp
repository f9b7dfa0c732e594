#include "sync/synced_oskel_store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/errors/errors.hpp>

#include "model/value_read.hpp"
#include "core/time_limit.hpp"

namespace oskel {
namespace {

std::int64_t systemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Why the sync record could not be read or moved, in words: the object store's own texts name
// objects by their hashes, so those become the words the stores use for damage.
std::string recordFailureWords(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const hollet::StoreException&) {
        return unreadableReason(failure, "its stored data");
    } catch (const hollet::FileSystemError&) {
        return unreadableReason(failure, "its stored data");
    } catch (const std::invalid_argument&) {
        return unreadableReason(failure, "its stored data");
    } catch (const std::exception& error) {
        return error.what();
    }
}

void addId(IdOrder& ids, const std::string& id) {
    if (!ids.contains(id)) ids.set(id, true);
}

hollet::VValue textOrNull(const std::optional<std::string>& text) {
    return text ? hollet::VValue(hollet::VText(*text)) : hollet::VValue();
}

hollet::VValue textMap(const OrderedMap<std::string>& map) {
    std::vector<hollet::VEntry> entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map) entries.push_back({key, hollet::VText(value)});
    return hollet::VMap(std::move(entries));
}

hollet::VValue optionalTextMap(const OrderedMap<std::optional<std::string>>& map) {
    std::vector<hollet::VEntry> entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map) entries.push_back({key, textOrNull(value)});
    return hollet::VMap(std::move(entries));
}

hollet::VValue stampMap(const OrderedMap<std::int64_t>& map) {
    std::vector<hollet::VEntry> entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map) entries.push_back({key, hollet::VInt(value)});
    return hollet::VMap(std::move(entries));
}

hollet::VValue idSeq(const IdOrder& ids) {
    std::vector<hollet::VValue> items;
    items.reserve(ids.size());
    for (const auto& entry : ids) items.push_back(hollet::VText(entry.first));
    return hollet::VSeq(std::move(items));
}

const hollet::VMap* mapAt(const hollet::VMap& map, std::string_view key) {
    const hollet::VValue* value = map[key];
    return value ? value->as<hollet::VMap>() : nullptr;
}

// The text of a checkpoint value. A strict read refuses anything else; a salvage skips it.
const std::string* textOf(const hollet::VValue& value, bool strict) {
    const auto* text = value.as<hollet::VText>();
    if (!text && strict) throw TypeError("Expected velto text, got " + std::string(value.typeName()));
    return text ? &text->value() : nullptr;
}

void readTextMap(const hollet::VMap& map, std::string_view key, OrderedMap<std::string>& into, bool strict) {
    const hollet::VMap* inner = mapAt(map, key);
    if (!inner) return;
    for (const hollet::VEntry& entry : inner->entries()) {
        if (const std::string* text = textOf(entry.value, strict)) into.set(entry.key, *text);
    }
}

void readOptionalTextMap(const hollet::VMap& map, std::string_view key, OrderedMap<std::optional<std::string>>& into) {
    const hollet::VMap* inner = mapAt(map, key);
    if (!inner) return;
    for (const hollet::VEntry& entry : inner->entries()) {
        const auto* text = entry.value.as<hollet::VText>();
        into.set(entry.key, text ? std::optional<std::string>(text->value()) : std::nullopt);
    }
}

// An entry that is not a whole number is passed over: the key is a later addition to the format.
void readStampMap(const hollet::VMap& map, std::string_view key, OrderedMap<std::int64_t>& into) {
    const hollet::VMap* inner = mapAt(map, key);
    if (!inner) return;
    for (const hollet::VEntry& entry : inner->entries()) {
        if (!entry.value.as<hollet::VInt>()) continue;
        try {
            into.set(entry.key, VValueRead::integerValue(entry.value));
        } catch (const std::exception&) {
        }
    }
}

void readIds(const hollet::VMap& map, std::string_view key, IdOrder& into, bool strict) {
    const hollet::VValue* value = map[key];
    const auto* seq = value ? value->as<hollet::VSeq>() : nullptr;
    if (!seq) return;
    for (const hollet::VValue& item : seq->items()) {
        if (const std::string* text = textOf(item, strict)) addId(into, *text);
    }
}

}  // namespace

SyncedOskelStore::SyncedOskelStore(std::shared_ptr<LocalOskelStore> local, SyncOptions options)
    : _local(std::move(local)), _options(std::move(options)) {
    if (!_options.now) _options.now = systemMillis;
    QObject::connect(&_timer, &QTimer::timeout, this, [this] { kick(); });
}

SyncedOskelStore::~SyncedOskelStore() = default;

void SyncedOskelStore::_notify() {
    if (!_closed) emit changed();
}

std::string SyncedOskelStore::_revision(const OskelBoard& board) {
    const hollet::Bytes bytes = hollet::encodeCanonicalCbor(board.toVelto());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
}

bool SyncedOskelStore::_sameContent(const OskelBoard& a, const OskelBoard& b) {
    // Equal Base64 texts are equal encodings: the bytes are compared directly.
    if (a.sameAs(b)) return true;
    return hollet::encodeCanonicalCbor(a.toVelto()) == hollet::encodeCanonicalCbor(b.toVelto());
}

QCoro::Task<std::optional<OskelBoard>> SyncedOskelStore::_readOrNull(std::string id) {
    try {
        auto loading = _local->load(std::move(id));
        OskelBoard board = co_await std::move(loading);
        co_return board;
    } catch (const hollet::NotFoundException&) {
        co_return std::nullopt;
    }
}

void SyncedOskelStore::_setBase(const std::string& id, const OskelBoard& board, std::optional<hollet::VValue> form) {
    if (const OskelBoard* old = _bases.find(id); old && _sameContent(*old, board)) {
        _bases.set(id, board);
        return;
    }
    _bases.set(id, board);
    _baseForms.set(id, form ? std::move(*form) : board.toVelto());
    _baseBytes.erase(id);
    _baseAddresses.erase(id);
    ++_basesVersion;
}

QFuture<std::shared_ptr<const SyncedOskelStore::BaseForm>> SyncedOskelStore::_formOf(OskelBoard board) {
    return QtConcurrent::run([board] {
        auto made = std::make_shared<BaseForm>();
        made->form = board.toVelto();
        try {
            made->bytes = hollet::EncodedParts::encodePart(made->form, kBaseLevel, kBaseLevel);
            made->digest = hollet::Address::sha256Of(*made->bytes);
        } catch (const std::exception&) {
            // Left to the checkpoint's encoding, which fails as it would have.
        }
        return std::shared_ptr<const BaseForm>(std::move(made));
    });
}

void SyncedOskelStore::_startDigest(const OskelBoard& board) {
    if (const std::optional<hollet::Address> known = _local->knownDigest(board)) {
        _digests.learn(board, *known);
    } else {
        _digests.start(board);
    }
}

QFuture<std::shared_ptr<const SyncedOskelStore::BaseForm>> SyncedOskelStore::_formFrom(hollet::PreparedValue prepared) {
    return QtConcurrent::run([prepared = std::move(prepared)]() mutable {
        auto made = std::make_shared<BaseForm>();
        made->form = prepared.value;
        try {
            made->bytes = hollet::EncodedParts::reusePart(made->form, kBaseLevel, kBaseLevel, std::move(prepared.bytes));
            made->digest = prepared.address;
        } catch (const std::exception&) {
            // Left to the checkpoint's encoding, which fails as it would have.
        }
        return std::shared_ptr<const BaseForm>(std::move(made));
    });
}

QCoro::Task<void> SyncedOskelStore::_settleBase(std::string id, OskelBoard board,
                                                QFuture<std::shared_ptr<const BaseForm>> forming) {
    const std::shared_ptr<const BaseForm> made = co_await forming;
    // The bytes are the board's canonical encoding: their digest is the board's.
    if (made->digest) _digests.learn(board, *made->digest);
    if (const OskelBoard* found = _bases.find(id)) {
        const OskelBoard old = *found;
        auto comparing = _digests.same(old, board);
        const bool same = co_await std::move(comparing);
        // A base changed meanwhile is replaced as a different one is.
        const OskelBoard* now = _bases.find(id);
        if (same && now && now->sameAs(old)) {
            _bases.set(id, board);
            co_return;
        }
    }
    // The form's stored address is the board's content digest, which the settle compares anyway.
    auto digesting = _digests.of(board);
    const hollet::Address address = co_await std::move(digesting);
    _bases.set(id, board);
    _baseForms.set(id, made->form);
    if (made->bytes) _baseBytes.set(id, made);
    else _baseBytes.erase(id);
    _baseAddresses.set(id, address);
    ++_basesVersion;
    // The next checkpoint holds this form under its id: its index is made meanwhile, from the
    // board's own where the device holds the same content.
    if (made->digest) {
        _local->objects()->indexAheadAs(std::string(kSyncRoot), {"bases", id}, made->form,
                                        std::string(kBoardRootPrefix) + id, *made->digest);
    } else {
        _local->objects()->indexAhead(std::string(kSyncRoot), {"bases", id}, made->form);
    }
}

QCoro::Task<std::optional<hollet::Address>> SyncedOskelStore::_baseAddress(std::string id) {
    if (const hollet::Address* known = _baseAddresses.find(id)) co_return *known;
    const hollet::VValue* form = _baseForms.find(id);
    if (!form) co_return std::nullopt;
    const std::uint64_t version = _basesVersion;
    auto preparing = _local->objects()->prepare(*form);
    const hollet::PreparedValue prepared = co_await std::move(preparing);
    // Kept only when no base changed meanwhile: this one may have.
    if (_basesVersion == version) _baseAddresses.set(id, prepared.address);
    co_return prepared.address;
}

void SyncedOskelStore::_eraseBase(const std::string& id) {
    _agreedRevisions.erase(id);
    if (!_bases.contains(id)) return;
    _local->objects()->forgetAhead(std::string(kSyncRoot), {"bases", id});
    _bases.erase(id);
    _baseForms.erase(id);
    _baseBytes.erase(id);
    _baseAddresses.erase(id);
    ++_basesVersion;
}

QCoro::Task<void> SyncedOskelStore::_commit() {
    if (_checkpointDue) {
        auto writing = _checkpoint(Write::staged);
        co_await std::move(writing);
    }
    auto flushing = _local->writeStaged();
    co_await std::move(flushing);
}

QCoro::Task<SyncedOskelStore::Committed> SyncedOskelStore::_commitInTurn() {
    Committed out;
    try {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto committing = _commit();
        co_await std::move(committing);
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

namespace {

// Runs a write to its end and keeps its outcome.
QCoro::Task<void> driveWrite(QCoro::Task<void> writing, std::shared_ptr<Completion> done) {
    std::exception_ptr failure;
    try {
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    done->finish(failure);
}

}  // namespace

QCoro::Task<void> SyncedOskelStore::_beginCommit() {
    if (_checkpointDue) {
        auto writing = _checkpoint(Write::staged);
        co_await std::move(writing);
    }
    auto written = std::make_shared<Completion>();
    _linksWrite = written;
    // The store takes the state to write when it is asked, in the order of its other changes.
    driveWrite(_local->writeStaged(), std::move(written));
}

QCoro::Task<void> SyncedOskelStore::_linksOnDisk() {
    const std::shared_ptr<Completion> written = _linksWrite;
    if (!written) co_return;
    auto waiting = wait(written);
    co_await waiting;
    if (_linksWrite == written) _linksWrite.reset();
}

QCoro::Task<void> SyncedOskelStore::_checkpoint(Write write) {
    // Everything but the bases, which are compared by their version: a write that would store the
    // same checkpoint again is left out.
    std::vector<hollet::VEntry> rest;
    rest.push_back({"v", hollet::VInt(std::int64_t{kSyncCheckpointVersion})});
    if (_account) rest.push_back({"account", hollet::VText(*_account)});
    rest.push_back({"boards", textMap(_boards)});
    rest.push_back({"assets", textMap(_assets)});
    rest.push_back({"parents", optionalTextMap(_parents)});
    rest.push_back({"roles", textMap(_roles)});
    rest.push_back({"moves", optionalTextMap(_moves)});
    rest.push_back({"creating", idSeq(_creating)});
    rest.push_back({"deleted", idSeq(_deleted)});
    if (!_unmatched.empty()) rest.push_back({"unmatched", idSeq(_unmatched)});
    if (!_lateCreations.empty()) rest.push_back({"lateCreations", stampMap(_lateCreations)});
    if (!_deviceOnly.empty()) rest.push_back({"deviceOnly", idSeq(_deviceOnly)});
    if (!_dropped.empty()) {
        // Edits of cards the server's side removed, until a board met later holds them: a restart
        // between the two passes keeps the words.
        std::vector<hollet::VEntry> dropped;
        for (const auto& [id, card] : _dropped) {
            dropped.push_back({id, hollet::VMap({{"board", hollet::VText(card.board)},
                                                 {"edited", card.edited.toVelto()},
                                                 {"was", card.was.toVelto()}})});
        }
        rest.push_back({"droppedCards", hollet::VMap(std::move(dropped))});
    }
    if (!_unplaced.empty()) rest.push_back({"unplaced", idSeq(_unplaced)});
    hollet::VMap others(rest);
    if (_written && _written->basesVersion == _basesVersion && _written->others == others) {
        _checkpointDue = false;
        co_return;
    }
    std::vector<hollet::VEntry> entries = std::move(rest);
    std::vector<hollet::VEntry> bases;
    bases.reserve(_baseForms.size());
    // The bases encoded when they were settled are not encoded again.
    auto parts = std::make_shared<hollet::EncodedParts>();
    for (const auto& [id, form] : _baseForms) {
        bases.push_back({id, form});
        const std::shared_ptr<const BaseForm>* made = _baseBytes.find(id);
        if (made && (*made)->form.identity() == form.identity()) parts->add(form, kBaseLevel, kBaseLevel, (*made)->bytes);
    }
    entries.push_back({"bases", hollet::VMap(std::move(bases))});
    const std::uint64_t version = _basesVersion;
    _written.reset();
    auto writing = _local->writeSyncState(hollet::VMap(std::move(entries)), write, std::move(parts));
    co_await std::move(writing);
    _written = WrittenCheckpoint{version, std::move(others)};
    _checkpointDue = false;
}

void SyncedOskelStore::_resetState() {
    _account.reset();
    _boards = {};
    _bases = {};
    _baseForms = {};
    _baseBytes = {};
    _baseAddresses = {};
    ++_basesVersion;
    _assets = {};
    _agreedRevisions = {};
    _membersReadAt = {};
    _membersWanted = {};
    _parents = {};
    _roles = {};
    _moves = {};
    _creating = {};
    _deleted = {};
    _unmatched = {};
    _lateCreations = {};
    _deviceOnly = {};
    _dropped = {};
    _unplaced = {};
    _pending = {};
}

QCoro::Task<void> SyncedOskelStore::_applyCheckpoint(const hollet::VMap& map, bool strict) {
    const hollet::VValue* version = map["v"];
    const auto* number = version ? version->as<hollet::VInt>() : nullptr;
    if (strict && (!number || VValueRead::integerValue(*version) != kSyncCheckpointVersion)) {
        throw StateError("Unsupported sync checkpoint.");
    }
    const hollet::VValue* account = map["account"];
    if (const auto* text = account ? account->as<hollet::VText>() : nullptr) _account = text->value();
    readTextMap(map, "boards", _boards, strict);
    if (const hollet::VMap* bases = mapAt(map, "bases")) {
        // Every base is decoded, and its stored form made, off this thread.
        struct Read {
            std::optional<OskelBoard> board;
            hollet::VValue form;
            std::exception_ptr failure;
        };
        const QFuture<std::shared_ptr<std::vector<Read>>> decoding = QtConcurrent::run([entries = *bases] {
            auto read = std::make_shared<std::vector<Read>>(entries.entries().size());
            for (std::size_t i = 0; i < read->size(); ++i) {
                try {
                    (*read)[i].board = OskelBoard::fromVelto(entries.entries()[i].value);
                    (*read)[i].form = (*read)[i].board->toVelto();
                } catch (const std::exception&) {
                    (*read)[i].failure = std::current_exception();
                }
            }
            return read;
        });
        const std::shared_ptr<std::vector<Read>> read = co_await decoding;
        for (std::size_t i = 0; i < read->size(); ++i) {
            Read& base = (*read)[i];
            // A salvage goes on without this base: the next pass merges the board without one.
            if (base.failure && strict) std::rethrow_exception(base.failure);
            if (base.board) _setBase(bases->entries()[i].key, *base.board, std::move(base.form));
        }
    }
    readTextMap(map, "assets", _assets, strict);
    readOptionalTextMap(map, "parents", _parents);
    readTextMap(map, "roles", _roles, strict);
    readOptionalTextMap(map, "moves", _moves);
    readIds(map, "creating", _creating, strict);
    readIds(map, "deleted", _deleted, strict);
    readIds(map, "unmatched", _unmatched, strict);
    readStampMap(map, "lateCreations", _lateCreations);
    readIds(map, "deviceOnly", _deviceOnly, strict);
    if (const hollet::VMap* dropped = mapAt(map, "droppedCards")) {
        for (const hollet::VEntry& entry : dropped->entries()) {
            // One that cannot be read is left out: the card's words are then where the board has them.
            try {
                const auto* fields = entry.value.as<hollet::VMap>();
                if (!fields) continue;
                const hollet::VValue* board = (*fields)["board"];
                const auto* boardId = board ? board->as<hollet::VText>() : nullptr;
                const hollet::VValue* edited = (*fields)["edited"];
                const hollet::VValue* was = (*fields)["was"];
                if (!boardId || !edited || !was) continue;
                _dropped.set(entry.key, DroppedCard{boardId->value(), OskelCard::fromVelto(entry.key, *edited),
                                                    OskelCard::fromVelto(entry.key, *was)});
            } catch (const std::exception&) {
                if (strict) throw;
            }
        }
    }
    readIds(map, "unplaced", _unplaced, strict);
    co_return;
}

QCoro::Task<void> SyncedOskelStore::_setCheckpointAside(std::string reason) {
    _resetState();
    _notice = kSyncRecordReset;
    const std::shared_ptr<hollet::HolletStore>& objects = _local->objects();
    std::optional<std::string> keptInPlace;
    try {
        auto resolving = objects->resolve(std::string(kSyncRoot));
        const hollet::Address address = co_await std::move(resolving);
        std::string aside = std::string(kSyncSetAsidePrefix) + std::to_string(_options.now());
        bool bound = false;
        try {
            auto binding = objects->bind(aside, address);
            co_await std::move(binding);
            bound = true;
        } catch (const std::exception&) {
            // Damaged bytes cannot be read to be indexed: the root names the object as it is.
        }
        if (!bound) {
            auto binding = objects->backing()->bindRoot(aside, address, {});
            co_await std::move(binding);
        }
        auto unbinding = objects->unbind(std::string(kSyncRoot));
        co_await std::move(unbinding);
        _setAside = std::move(aside);
    } catch (const std::exception&) {
        keptInPlace = recordFailureWords(std::current_exception());
    }
    // One line, in words: the object store's own texts name objects by their hashes.
    if (keptInPlace) {
        std::fprintf(stderr, "Oskel: the sync record could not be read (%s) nor set aside (%s); sync starts again from the boards on this device\n",
                     reason.c_str(), keptInPlace->c_str());
    } else {
        std::fprintf(stderr, "Oskel: the sync record could not be read (%s); it is set aside and sync starts again from the boards on this device\n",
                     reason.c_str());
    }
}

QCoro::Task<std::optional<hollet::VMap>> SyncedOskelStore::_rawCheckpoint() {
    // One damaged byte inside a text or a number still leaves a map whose other entries tell.
    std::optional<hollet::VMap> found;
    try {
        const std::shared_ptr<hollet::HolletStore>& objects = _local->objects();
        auto resolving = objects->resolve(std::string(kSyncRoot));
        const hollet::Address address = co_await std::move(resolving);
        auto reading = objects->backing()->readObject(address);
        const std::optional<hollet::Bytes> bytes = co_await std::move(reading);
        if (bytes) {
            const hollet::VValue value = hollet::decodeCanonicalCbor(*bytes);
            if (const auto* map = value.as<hollet::VMap>()) found = *map;
        }
    } catch (const std::exception&) {
        // Nothing of it can be read.
    }
    co_return found;
}

QCoro::Task<void> SyncedOskelStore::initialize() {
    const auto keep = weak_from_this().lock();
    auto opening = openRecord();
    co_await std::move(opening);
    auto refreshing = refreshPending();
    co_await std::move(refreshing);
}

QCoro::Task<void> SyncedOskelStore::refreshPending() {
    const auto keep = weak_from_this().lock();
    {
        // Behind any change made meanwhile, as a pass's own refresh is.
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto refreshing = _refreshPending();
        co_await std::move(refreshing);
    }
    if (!_closed) _timer.start(_options.interval);
    _notify();
}

QCoro::Task<void> SyncedOskelStore::openRecord() {
    const auto keep = weak_from_this().lock();
    std::optional<std::string> unreadable;
    std::optional<hollet::VMap> checkpoint;
    try {
        auto reading = _local->readSyncState();
        checkpoint = co_await std::move(reading);
        if (checkpoint) {
            auto applying = _applyCheckpoint(*checkpoint, true);
            co_await std::move(applying);
        }
    } catch (const std::exception&) {
        unreadable = recordFailureWords(std::current_exception());
    }
    // A record that cannot be read does not keep the boards from opening: it is moved aside and
    // sync begins again from the boards on the device, with what the record can still tell (the
    // linked account, the links, the bases that read), so that boards are not made twice on the
    // server and another account is still refused.
    // A record set aside at an earlier start and not yet written again is missing: its earlier
    // generations tell as much.
    const bool missing = !unreadable && !checkpoint;
    if (unreadable) {
        if (!checkpoint) {
            auto rereading = _rawCheckpoint();
            checkpoint = co_await std::move(rereading);
        }
        auto setting = _setCheckpointAside(*unreadable);
        co_await std::move(setting);
    }
    // The newest earlier checkpoint that reads whole comes first; else what this one still tells.
    bool fellBack = false;
    if (unreadable || missing) {
        for (const std::string_view generation : {kSyncPreviousGeneration, kSyncOlderGeneration}) {
            try {
                auto reading = _local->readSyncGeneration(generation);
                const std::optional<hollet::VMap> earlier = co_await std::move(reading);
                if (!earlier) continue;
                auto applying = _applyCheckpoint(*earlier, true);
                co_await std::move(applying);
                fellBack = true;
                break;
            } catch (const std::exception&) {
                _resetState();
            }
        }
    }
    if (unreadable && checkpoint && !fellBack) {
        auto salvaging = _applyCheckpoint(*checkpoint, false);
        co_await std::move(salvaging);
    }
    // After the list of roots was lost, the checkpoint found again may be older than the boards, or
    // missing: boards are matched with the server's before any is made, as after a damaged one.
    const bool recovered = _local->recovered().has_value();
    if (unreadable || fellBack || recovered) {
        if (missing && (unreadable || fellBack)) _notice = kSyncRecordReset;
        // Boards made since the record that was read are found on the server before any is made again.
        auto searching = _searchBeforeCreating();
        co_await std::move(searching);
    }
    const std::vector<std::pair<std::string, bool>> deleted(_deleted.begin(), _deleted.end());
    for (const auto& [id, unused] : deleted) {
        auto reading = _readOrNull(id);
        const std::optional<OskelBoard> board = co_await std::move(reading);
        if (board) {
            auto deleting = _local->deleteBoard(id);
            co_await std::move(deleting);
        }
    }
    // Boards a recovery found again and nothing placed are held, named on their status, until the
    // person chooses; the hold is written at once, signed in or not.
    bool held = false;
    if (const std::optional<StoreRecovery>& recovery = _local->recovered()) {
        for (const auto& [id, title] : recovery->unplaced) {
            if (_boards.contains(id) || _deleted.contains(id) || _deviceOnly.contains(id)) continue;
            _unmatched.set(id, true);
            _unplaced.set(id, true);
            held = true;
        }
    }
    for (const auto& [id, unused] : _unplaced) {
        if (!_deviceOnly.contains(id)) _boardErrors.set(id, kSyncUnplacedBoard);
    }
    if (held) {
        auto writing = _checkpoint();
        co_await std::move(writing);
    }
}

QCoro::Task<void> SyncedOskelStore::_refreshPending() {
    auto summarising = _local->summaries();
    const std::vector<BoardSummary> summaries = co_await std::move(summarising);
    auto addressing = _local->boardAddresses();
    const std::vector<std::pair<std::string, hollet::Address>> stored = co_await std::move(addressing);
    IdOrder known;
    for (const BoardSummary& summary : summaries) addId(known, summary.id);
    for (const auto& link : _boards) addId(known, link.first);
    {
        std::set<std::string> reached;
        for (const BoardSummary& summary : summaries) reached.insert(summary.id);
        for (const auto& board : stored) {
            if (_leftWithoutCard(board.first, reached)) addId(known, board.first);
        }
    }
    // A board bound at its base's address has the base's content and is not read; the others are
    // read as the board list reads them (one that cannot be read is passed over).
    std::vector<QCoro::Task<std::optional<hollet::Address>>> bases;
    bases.reserve(stored.size());
    for (const auto& board : stored) bases.push_back(_baseAddress(board.first));
    std::vector<OskelBoard> boards;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const std::optional<hollet::Address> base = co_await std::move(bases[i]);
        const std::string& id = stored[i].first;
        if (!known.contains(id) || _deleted.contains(id) || _deviceOnly.contains(id) || (base && *base == stored[i].second)) continue;
        try {
            auto reading = _local->load(stored[i].first);
            boards.push_back(co_await std::move(reading));
        } catch (const std::exception&) {
        }
    }
    std::stable_sort(boards.begin(), boards.end(),
                     [](const OskelBoard& a, const OskelBoard& b) { return a->updatedAt > b->updatedAt; });
    _pending = {};
    for (const OskelBoard& board : boards) {
        if (!known.contains(board->id) || _deleted.contains(board->id) || _deviceOnly.contains(board->id)) continue;
        const OskelBoard* base = _bases.find(board->id);
        if (base) {
            if (const std::optional<hollet::Address> known = _local->knownDigest(board)) _digests.learn(board, *known);
            auto comparing = _digests.same(*base, board);
            if (co_await std::move(comparing)) continue;
        }
        addId(_pending, board->id);
    }
}

QCoro::Task<void> SyncedOskelStore::connect(std::shared_ptr<WendrelOskelStore> remote, std::string accountKey) {
    const auto keep = weak_from_this().lock();
    if (_closed) throw StateError("This workspace is closed.");
    if (_remote) {
        auto pausing = pause();
        co_await std::move(pausing);
    } else if (std::shared_ptr<Completion> running = _running) {
        // A run still ending after a detach: the run started below is the one that writes the account.
        auto waiting = wait(running);
        co_await waiting;
    }
    if (_account && *_account != accountKey) throw StateError("Sign in with the account already linked to these boards.");
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        _account = accountKey;
        _checkpointLater();
    }
    if (_closed) throw StateError("This workspace is closed.");
    // The run reads the homes and the listings while the account waits for its first write, which
    // it makes before it asks the server to change anything: one write instead of two.
    auto written = std::make_shared<Completion>();
    _accountWrite = written;
    const std::shared_ptr<WendrelOskelStore> attached = remote;
    _remote = std::move(remote);
    _error.reset();
    _notify();
    // No run is going and a server store is attached: this starts the run that writes the account.
    kick();
    try {
        auto waiting = wait(written);
        co_await waiting;
    } catch (...) {
        // Not attached unless the account is on disk.
        if (_remote == attached) {
            _remote.reset();
            _notify();
        }
        throw;
    }
}

void SyncedOskelStore::_accountWritten(std::exception_ptr failure) {
    if (const std::shared_ptr<Completion> written = std::exchange(_accountWrite, nullptr)) written->finish(failure);
}

QCoro::Task<void> SyncedOskelStore::pause() {
    const auto keep = weak_from_this().lock();
    _remote.reset();
    if (std::shared_ptr<Completion> running = _running) {
        auto waiting = wait(running);
        co_await waiting;
    }
    _error.reset();
    _notify();
}

void SyncedOskelStore::dispose() {
    _closed = true;
    _remote.reset();
    _timer.stop();
    onRemoteChange = nullptr;
    disconnect(this, &SyncedOskelStore::changed, nullptr, nullptr);
}

std::string SyncedOskelStore::status() const {
    if (_notice) return *_notice;
    if (!_account) return kSyncSignInToSync;
    if (!_remote) return kSyncPaused;
    if (_error) return *_error;
    if (hasPendingChanges()) return kSyncSyncing;
    // A board the last run could not bring into step is not the server's copy: never "synced".
    for (const auto& [id, text] : _boardErrors) {
        if ((_boards.contains(id) || _unmatched.contains(id)) && !_deleted.contains(id)) return kBoardNotSyncedPrefix + text;
    }
    return kSyncSynced;
}

std::optional<std::string> SyncedOskelStore::boardSyncError(const std::string& localId) const {
    const std::string* text = _boardErrors.find(localId);
    if (!text) return std::nullopt;
    return *text;
}

std::string SyncedOskelStore::boardStatus(const std::string& localId) const {
    if (_deviceOnly.contains(localId) && _unmatched.contains(localId)) return kBoardKeptOnDevice;
    if (const std::string* text = _boardErrors.find(localId)) return kBoardNotSyncedPrefix + *text;
    return status();
}

}  // namespace oskel
