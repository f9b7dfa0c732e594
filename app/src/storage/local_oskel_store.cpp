#include "storage/local_oskel_store.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <set>

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/errors/errors.hpp>
#include <hollet_store/store/background_priority.hpp>

#include "model/board.hpp"
#include "model/errors.hpp"
#include "model/value_read.hpp"
#include "model/value_tree.hpp"
#include "storage/store_backend_io.hpp"

namespace oskel {

using hollet::VValue;

std::int64_t systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string boardTooLargeMessage(std::size_t length) {
    return "This board is " + std::to_string(length) + " bytes, past the " + std::to_string(kBoardByteCeiling) +
           " byte ceiling for one board document. Move some cards to a nested board.";
}

std::string pasteTooLargeMessage(std::size_t bytes, std::size_t room) {
    return "Nothing was pasted: the paste is " + std::to_string(bytes) + " bytes, and this board has room for " +
           std::to_string(room) + " more within its " + std::to_string(kBoardByteCeiling) +
           " byte ceiling for one board document. A smaller paste fits, or a note on a nested board.";
}

std::string boardUnstorableMessage(const std::string& reason) {
    if (reason == "value nesting exceeds 512 levels")
        return "This change was not made: it would nest the board's document more than 512 levels deep, "
               "deeper than a board can be saved.";
    return "This change was not made: the board could not be saved with it (" + reason + ").";
}

std::size_t boardDocumentLength(const OskelBoard& board) {
    // A note's body is measured by its own canonical bytes, kept with the body: only the rest is
    // encoded here, each body standing in as the empty note and checked once where it sits.
    const std::size_t empty = NoteBody::empty().bytes().size();
    std::size_t bodies = 0;
    OrderedMap<OskelCard> nodes = board->nodes;
    for (const auto& [id, card] : board->nodes) {
        if (card->kind != CardKind::note || !card->body || card->body->sameAs(NoteBody::empty())) continue;
        card->body->ensureStorableInBoard();
        bodies += card->body->bytes().size() - empty;
        CardData data = *card;
        data.body = NoteBody::empty();
        const std::string key = id;
        nodes.set(key, OskelCard(std::move(data)));
    }
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    const VValue rest = board.copyWith(std::move(changes)).toVelto();
    // What the store's own decoder would refuse is refused as the save refuses it.
    hollet::ensureDecodable(rest);
    return hollet::encodeCanonicalCbor(rest).size() + bodies;
}

namespace {

/// The only card at which the two boards' cards differ (none when they differ nowhere); false where
/// they differ in more, or in their order, or in their connectors, removals or members.
std::optional<std::optional<std::string>> differingCard(const BoardData& a, const BoardData& b) {
    if (a.nodes.size() != b.nodes.size() || a.edges.size() != b.edges.size() || a.tomb.size() != b.tomb.size() ||
        a.members != b.members)
        return std::nullopt;
    std::optional<std::string> differing;
    for (auto x = a.nodes.begin(), y = b.nodes.begin(); x != a.nodes.end(); ++x, ++y) {
        if (x->first != y->first) return std::nullopt;
        if (x->second.sameAs(y->second)) continue;
        if (differing) return std::nullopt;
        differing = x->first;
    }
    for (auto x = a.edges.begin(), y = b.edges.begin(); x != a.edges.end(); ++x, ++y)
        if (x->first != y->first || !x->second.sameAs(y->second)) return std::nullopt;
    for (auto x = a.tomb.begin(), y = b.tomb.begin(); x != a.tomb.end(); ++x, ++y)
        if (x->first != y->first || x->second != y->second) return std::nullopt;
    return differing;
}

/// The board's own fields and the one card alone: every other card, connector, removal and member
/// adds the same to both boards' documents.
OskelBoard measuredPart(const OskelBoard& board, const std::optional<std::string>& card) {
    OrderedMap<OskelCard> nodes;
    if (card) nodes.set(*card, *board->nodes.find(*card));
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    changes.edges = OrderedMap<OskelEdge>{};
    changes.tomb = OrderedMap<std::int64_t>{};
    changes.members = std::vector<BoardMember>{};
    return board.copyWith(std::move(changes));
}

/// What a note's body adds to its board's length beyond the empty note that stands in for it.
std::size_t bodyExtra(const CardData& card) {
    if (!card.body || card.body->sameAs(NoteBody::empty())) return 0;
    return card.body->bytes().size() - NoteBody::empty().bytes().size();
}

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

/// The bytes of an integer's canonical head: the kind and the argument's width.
std::size_t integerWidth(std::int64_t value) {
    const std::uint64_t n = value >= 0 ? static_cast<std::uint64_t>(value) : ~static_cast<std::uint64_t>(value);
    if (n < 24) return 1;
    if (n <= 0xff) return 2;
    if (n <= 0xffff) return 3;
    if (n <= 0xffffffffULL) return 5;
    return 9;
}

/// The length of `board`'s part with the note `id` alone, from `measured`'s (`was`), where the two
/// parts differ only in the board's and the note's stamps and in the note's body: every other key
/// they write (`OskelBoard::toVelto`, `OskelCard::toVelto` of a note) is the same, so the rest
/// encodes to the same bytes but for the stamps' widths, and passes the decoder's check as the
/// measured part did. None where they differ in more.
std::optional<std::size_t> stampedPartLength(const BoardData& board, const BoardData& measured, const std::string& id,
                                             std::size_t was) {
    if (board.id != measured.id || board.title != measured.title || board.titleM != measured.titleM ||
        board.layout != measured.layout || board.layoutM != measured.layoutM || board.by != measured.by)
        return std::nullopt;
    const OskelCard* now = board.nodes.find(id);
    const OskelCard* before = measured.nodes.find(id);
    if (!now || !before) return std::nullopt;
    const CardData& a = **now;
    const CardData& b = **before;
    if (a.kind != CardKind::note || b.kind != CardKind::note || a.id != b.id || !sameBits(a.x, b.x) ||
        !sameBits(a.y, b.y) || !sameBits(a.w, b.w) || !sameBits(a.h, b.h) || a.color != b.color ||
        a.parent != b.parent || a.z != b.z || a.by != b.by || a.title != b.title || a.mark != b.mark ||
        a.order != b.order || a.rolled != b.rolled || a.openH.has_value() != b.openH.has_value() ||
        (a.openH && !sameBits(*a.openH, *b.openH)))
        return std::nullopt;
    if (a.body && !a.body->sameAs(NoteBody::empty())) a.body->ensureStorableInBoard();
    const std::size_t added = integerWidth(board.updatedAt) + integerWidth(a.m) + bodyExtra(a);
    const std::size_t taken = integerWidth(measured.updatedAt) + integerWidth(b.m) + bodyExtra(b);
    if (was + added < taken) return std::nullopt;
    return was + added - taken;
}

}  // namespace

std::optional<std::size_t> boardDocumentLengthBeside(const OskelBoard& board, const OskelBoard& measured,
                                                     std::size_t length) {
    std::optional<BoardPartLength> part;
    return boardDocumentLengthBeside(board, measured, length, part);
}

std::optional<std::size_t> boardDocumentLengthBeside(const OskelBoard& board, const OskelBoard& measured,
                                                     std::size_t length, std::optional<BoardPartLength>& part) {
    std::optional<BoardPartLength> given;
    given.swap(part);
    if (board.sameAs(measured)) {
        part = std::move(given);
        return length;
    }
    const std::optional<std::optional<std::string>> card = differingCard(*board, *measured);
    if (!card) return std::nullopt;
    try {
        // Each part sits as deep as in its whole board, so what the part passes the whole passes there.
        const std::size_t was =
            given && given->card == *card ? given->length : boardDocumentLength(measuredPart(measured, *card));
        if (was > length) return std::nullopt;
        // A key typed into a note changes its stamps and its body alone: no part is encoded then.
        std::optional<std::size_t> stamped;
        if (*card) stamped = stampedPartLength(*board, *measured, **card, was);
        const std::size_t now = stamped ? *stamped : boardDocumentLength(measuredPart(board, *card));
        part = BoardPartLength{*card, now};
        return length - was + now;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string unopenableSentence(const std::string& label, const std::string& reason) {
    return label + " could not be opened (" + reason + "). Nothing was deleted.";
}

std::string UnreadableItem::sentence() const { return label + " could not be read (" + reason + ") and was left out."; }

std::string unreadableReason(std::exception_ptr failure, std::string_view what, std::string_view file) {
    try {
        std::rethrow_exception(failure);
    } catch (const hollet::CorruptObjectException&) {
        return std::string(what) + " is damaged";
    } catch (const hollet::NotFoundException&) {
        return std::string(what) + " is missing";
    } catch (const hollet::FileSystemError&) {
        return std::string(file) + " could not be read from the disk";
    } catch (const std::exception&) {
        return std::string(what) + " cannot be decoded";
    }
}

std::vector<std::string> LocalOskelStore::leftOut() const {
    std::vector<std::string> sentences;
    for (const auto* items : {&_unreadableBoards, &_unreadableAssets}) {
        for (const UnreadableItem& item : *items) sentences.push_back(item.sentence());
    }
    return sentences;
}

namespace {

// The title a board card that opens the board gives it, else an empty text.
std::string cardTitleOf(const std::string& id, const std::vector<OskelBoard>& readable) {
    for (const OskelBoard& board : readable) {
        for (const auto& [cardId, card] : board->nodes) {
            if (card->kind == CardKind::board && card->boardId == id && !card->title.empty()) return card->title;
        }
    }
    return {};
}

// The label of an unreadable board: the home board as such, else the title a board card gives it,
// else its address.
std::string boardLabel(const std::string& title, const hollet::Address& address, bool isHome) {
    if (isHome) return "The home board";
    if (!title.empty()) return "The board \u201C" + title + "\u201D";
    return "The board at " + address.literal();
}

std::string boardRoot(const std::string& id) { return std::string(kBoardRootPrefix) + id; }
std::string assetRoot(const std::string& id) { return std::string(kAssetRootPrefix) + id; }

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

void checkMediaSize(std::size_t size) {
    if (size > kMediaByteCeiling) throw StateError("Media must be no larger than 32 MiB.");
}

VValue assetMap(Bytes bytes, std::string mime, std::string name) {
    return hollet::VMap({{"blob", hollet::VBytes(std::move(bytes))},
                         {"mime", hollet::VText(std::move(mime))},
                         {"name", hollet::VText(std::move(name))}});
}

/// A board's stored form prepared ahead of its save, with the board a read of its bytes gives.
struct PreparedAhead {
    std::optional<hollet::PreparedValue> prepared;
    std::optional<OskelBoard> readBack;
    /// Whether the read-back board's canonical encoding is those very bytes.
    bool exact = false;
    /// Why the board could not be prepared (the encoder's or decoder's refusal), passed on as itself.
    std::exception_ptr failure;
};

/// The board a read of the stored bytes of `stored` gives, and whether its own canonical encoding
/// is those bytes: so when its stored form is the value they decode to, which encodes to them and
/// only to them. `stored` is a prepared value, so the decoding is made from it, not from the bytes.
std::pair<OskelBoard, bool> readBackOf(const VValue& stored) {
    const VValue decoded = readBackForm(stored);
    OskelBoard board = OskelBoard::fromVelto(decoded);
    const bool exact = board.toVelto() == decoded;
    return {std::move(board), exact};
}

// Started from plain functions: a lambda made in a coroutine that captures its parameter can corrupt it.
QFuture<std::shared_ptr<const VValue>> startStoredForm(OskelBoard board) {
    return QtConcurrent::run(&hollet::savePool(), [board = std::move(board)] { return std::make_shared<const VValue>(board.toVelto()); });
}

QFuture<std::shared_ptr<PreparedAhead>> startPreparedAhead(std::shared_ptr<const VValue> form) {
    return QtConcurrent::run(&hollet::savePool(), [form = std::move(form)] {
        auto made = std::make_shared<PreparedAhead>();
        try {
            made->prepared = hollet::HolletStore::prepareHere(*form);
        } catch (...) {
            made->failure = std::current_exception();
            return made;
        }
        if (made->prepared->bytes.size() <= kBoardByteCeiling) {
            try {
                auto [board, exact] = readBackOf(made->prepared->value);
                made->readBack = std::move(board);
                made->exact = exact;
            } catch (const std::exception&) {
                // Bytes that do not read back as a board are left for a read to report.
            }
        }
        return made;
    });
}

} // namespace

LocalOskelStore::LocalOskelStore(std::shared_ptr<hollet::HolletStore> objects, std::shared_ptr<SecureRandom> random,
                                 MicrosecondClock clock)
    : _objects(std::move(objects)), _random(std::move(random)), _clock(std::move(clock)) {}

QCoro::Task<std::shared_ptr<LocalOskelStore>> LocalOskelStore::open() {
    std::shared_ptr<hollet::BackingStore> backing = co_await openOskelBackingStore();
    auto store = std::make_shared<LocalOskelStore>(std::make_shared<hollet::HolletStore>(backing), systemSecureRandom());
    if (auto* file = dynamic_cast<hollet::FileBackingStore*>(backing.get())) store->_setAside = file->setAside();
    auto recovering = store->recoverWithoutManifest();
    co_await std::move(recovering);
    co_return store;
}

QCoro::Task<std::shared_ptr<LocalOskelStore>> LocalOskelStore::openAt(QString folder) {
    std::shared_ptr<hollet::FileBackingStore> backing = co_await hollet::openFileBackingStore(std::move(folder));
    auto store = std::make_shared<LocalOskelStore>(std::make_shared<hollet::HolletStore>(backing), systemSecureRandom());
    store->_setAside = backing->setAside();
    auto recovering = store->recoverWithoutManifest();
    co_await std::move(recovering);
    co_return store;
}

QCoro::Task<std::optional<VValue>> LocalOskelStore::_valueAt(std::string root) {
    try {
        const hollet::Address address = co_await _objects->resolve(root);
        VValue value = co_await _objects->get(address);
        co_return value;
    } catch (const hollet::NotFoundException&) {
        co_return std::nullopt;
    }
}

QCoro::Task<OskelBoard> LocalOskelStore::_boardAt(hollet::Address address) {
    if (std::optional<OskelBoard> cached = _boards.find(address)) co_return *cached;
    hollet::StoredValue stored = co_await _objects->getWithSize(address);
    // The cards are made off this thread, and the decoded value freed there: a large board would
    // hold the interface up.
    auto value = std::make_shared<hollet::VValue>(std::move(stored.value));
    const QFuture<std::shared_ptr<const OskelBoard>> made = QtConcurrent::run([value = std::move(value)]() mutable {
        auto made = std::make_shared<const OskelBoard>(OskelBoard::fromVelto(*value));
        value.reset();
        return made;
    });
    const std::shared_ptr<const OskelBoard> madeBoard = co_await made;
    OskelBoard board = *madeBoard;
    // Another read of the same address may have filled the entry meanwhile; either board is the same.
    _boards.insert(address, board, stored.size);
    co_return board;
}

QCoro::Task<std::optional<std::string>> LocalOskelStore::_metaText(std::string root) {
    const std::optional<VValue> value = co_await _valueAt(std::move(root));
    if (!value) co_return std::nullopt;
    const auto* text = value->as<hollet::VText>();
    if (!text) throw TypeError("Expected velto text, got " + std::string(value->typeName()));
    co_return text->value();
}

QCoro::Task<std::optional<std::string>> LocalOskelStore::_knownHome() {
    try {
        std::optional<std::string> id = co_await _metaText(std::string(kHomeRoot));
        co_return id;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> LocalOskelStore::_bindValue(std::string root, VValue value, Write write) {
    hollet::Address address = co_await _objects->put(std::move(value));
    co_await _bindAddress(std::move(root), address, write);
}

QCoro::Task<void> LocalOskelStore::_bindAddress(std::string root, hollet::Address address, Write write) {
    if (write == Write::staged) {
        co_await _objects->stage(std::move(root), address);
    } else {
        co_await _objects->bind(std::move(root), address);
    }
}

QCoro::Task<std::string> LocalOskelStore::_freshId(std::string_view prefix, std::string_view rootPrefix) {
    const std::map<std::string, hollet::Address> roots = co_await _objects->roots();
    const std::string base(rootPrefix);
    co_return freshId(prefix, *_random, [&](const std::string& id) { return roots.count(base + id) != 0; });
}

QCoro::Task<std::string> LocalOskelStore::home() {
    const auto keep = weak_from_this().lock();
    std::optional<hollet::Address> address;
    try {
        address = co_await _objects->resolve(std::string(kHomeRoot));
    } catch (const hollet::NotFoundException&) {
    }
    if (address) {
        // A record that is there but cannot be read is not replaced: a new home board in its place
        // would hide every board the old one opens.
        std::exception_ptr failure;
        try {
            const VValue value = co_await _objects->get(*address);
            const auto* text = value.as<hollet::VText>();
            if (!text) throw TypeError("Expected velto text, got " + std::string(value.typeName()));
            co_return text->value();
        } catch (...) {
            failure = std::current_exception();
        }
        // Mended from the manifest's copy when it has one.
        if (isDamage(failure)) {
            auto mending = _mendFromIndex(std::string(kHomeRoot), *address);
            const bool mended = co_await std::move(mending);
            std::optional<std::string> kept;
            try {
                if (mended) {
                    auto reading = _metaText(std::string(kHomeRoot));
                    kept = co_await std::move(reading);
                }
            } catch (const std::exception&) {
            }
            if (kept) {
                _notices.push_back("The record of which board is Home was damaged and was mended from the list of "
                                   "your boards.");
                co_return *kept;
            }
        }
        const std::string what = "the record of which board is Home";
        if (isDamage(failure)) {
            // Else Home is the board that opens the others, as when the list of boards is lost.
            auto finding = _homeFromBoards();
            const std::optional<std::string> found = co_await std::move(finding);
            if (found) {
                std::string reason = unreadableReason(failure, what, what);
                reason[0] = 'T';
                _notices.push_back(reason + ", so it was made again: Home is the board that opens the others. "
                                            "Nothing was deleted.");
                co_return *found;
            }
        }
        throw UnreadableHomeRecordError(unopenableSentence("The home board", unreadableReason(failure, what, what)));
    }
    OskelBoard board = co_await create("Home", std::nullopt);
    co_await _bindValue(std::string(kHomeRoot), hollet::VText(board->id));
    co_return board->id;
}

QCoro::Task<std::string> LocalOskelStore::deviceId() {
    const auto keep = weak_from_this().lock();
    std::exception_ptr failure;
    try {
        if (std::optional<std::string> id = co_await _metaText(std::string(kDeviceRoot))) co_return *id;
    } catch (const hollet::FileSystemError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string what = "the record that names this device";
    if (failure) {
        // Mended from the manifest's copy when it has one: the id stays what it was.
        auto resolving = _objects->resolve(std::string(kDeviceRoot));
        const hollet::Address address = co_await std::move(resolving);
        auto mending = _mendFromIndex(std::string(kDeviceRoot), address);
        const bool mended = co_await std::move(mending);
        std::optional<std::string> kept;
        try {
            if (mended) {
                auto reading = _metaText(std::string(kDeviceRoot));
                kept = co_await std::move(reading);
            }
        } catch (const std::exception&) {
        }
        if (kept) {
            _notices.push_back("The record that names this device was damaged and was mended from the list of "
                               "your boards.");
            co_return *kept;
        }
    }
    // The id only names this device in what it writes: a damaged record is made again, beside the
    // old object, and no board is changed.
    std::string id = freshId("dev", *_random);
    co_await _bindValue(std::string(kDeviceRoot), hollet::VText(id));
    if (failure) {
        std::string reason = unreadableReason(failure, what, what);
        reason[0] = 'T';
        _notices.push_back(reason + ", so a new one was made. Your boards were not changed.");
    }
    co_return id;
}

QCoro::Task<std::vector<OskelBoard>> LocalOskelStore::list() {
    const auto keep = weak_from_this().lock();
    const std::map<std::string, hollet::Address> roots = co_await _objects->roots();
    std::vector<std::pair<std::string, hollet::Address>> named;
    for (const auto& [name, address] : roots) {
        if (startsWith(name, kBoardRootPrefix)) named.emplace_back(name.substr(kBoardRootPrefix.size()), address);
    }
    // Boards not yet decoded are read side by side, a few dozen at a time: reads all started at once would
    // end in one long run of resumptions on this thread. Each is awaited in root order, so a failure is
    // the first in that order, as one read after another gives.
    const std::size_t inFlight = static_cast<std::size_t>(std::max(32, 8 * QThread::idealThreadCount()));
    std::deque<QCoro::Task<OskelBoard>> pending;
    std::size_t started = 0;
    std::vector<OskelBoard> boards;
    boards.reserve(named.size());
    // One board that cannot be read costs only itself: the others are listed, and it is named.
    std::vector<std::pair<std::size_t, std::exception_ptr>> failures;
    for (std::size_t i = 0; i < named.size(); ++i) {
        while (started < named.size() && pending.size() < inFlight) pending.push_back(_boardAt(named[started++].second));
        QCoro::Task<OskelBoard> reading = std::move(pending.front());
        pending.pop_front();
        try {
            OskelBoard board = co_await std::move(reading);
            boards.push_back(std::move(board));
        } catch (...) {
            failures.emplace_back(i, std::current_exception());
        }
    }
    // A board whose stored value is damaged is mended from the manifest's copy when that is there,
    // else read at its newest earlier version that can be read.
    std::map<std::string, hollet::Address> damaged;
    for (auto at = failures.begin(); at != failures.end();) {
        const std::string id = named[at->first].first;
        const hollet::Address address = named[at->first].second;
        if (!isDamage(at->second)) {
            ++at;
            continue;
        }
        auto mending = _mendedBoard(id, address);
        std::optional<OskelBoard> mended = co_await std::move(mending);
        if (mended) {
            boards.push_back(std::move(*mended));
            at = failures.erase(at);
            continue;
        }
        damaged.emplace(id, address);
        ++at;
    }
    auto falling = _fallBack(std::move(damaged));
    const std::map<std::string, OskelBoard> earlier = co_await std::move(falling);
    std::erase_if(failures, [&](const auto& failure) { return earlier.count(named[failure.first].first) != 0; });
    for (const auto& [id, board] : earlier) boards.push_back(board);
    std::vector<UnreadableItem> unreadable;
    std::optional<std::string> homeId;
    if (!failures.empty()) homeId = co_await _knownHome();
    for (const auto& [i, failure] : failures) {
        const auto& [id, address] = named[i];
        std::string title = cardTitleOf(id, boards);
        std::string label = boardLabel(title, address, id == homeId);
        unreadable.push_back({id, std::move(title), std::move(label), unreadableReason(failure)});
    }
    _unreadableBoards = std::move(unreadable);
    std::stable_sort(boards.begin(), boards.end(),
                     [](const OskelBoard& a, const OskelBoard& b) { return a->updatedAt > b->updatedAt; });
    co_return boards;
}

QCoro::Task<std::vector<BoardSummary>> LocalOskelStore::summaries() {
    const auto keep = weak_from_this().lock();
    // Home first, so that a store asked before its home board exists lists that board too.
    std::optional<std::string> homeId;
    try {
        homeId = co_await home();
    } catch (const UnreadableHomeRecordError&) {
        // Which board is Home is not known: every board that no readable board opens is listed at the top.
    }
    const std::vector<OskelBoard> boards = co_await list();
    const std::vector<UnreadableItem> unreadable = _unreadableBoards;
    const bool homeUnreadable = std::any_of(unreadable.begin(), unreadable.end(),
                                            [&](const UnreadableItem& item) { return item.id == homeId; });
    std::map<std::string, std::string> parents;
    std::map<std::string, const OskelBoard*> byId;
    for (const OskelBoard& board : boards) {
        byId.emplace(board->id, &board);
        for (const auto& [cardId, card] : board->nodes) {
            if (card->kind == CardKind::board && card->boardId) parents[*card->boardId] = board->id;
        }
    }
    std::set<std::string> reachable;
    std::vector<std::string> stack;
    if (homeId) {
        reachable.insert(*homeId);
        stack.push_back(*homeId);
    }
    if (homeUnreadable || !homeId) {
        // Which boards the home board opens cannot be read: every board that no readable board opens
        // stands under it (or at the top), so that none is hidden.
        for (const OskelBoard& board : boards) {
            if (board->id == homeId || parents.count(board->id)) continue;
            if (homeId) parents[board->id] = *homeId;
            if (reachable.insert(board->id).second) stack.push_back(board->id);
        }
    }
    while (!stack.empty()) {
        const std::string id = stack.back();
        stack.pop_back();
        auto found = byId.find(id);
        if (found == byId.end()) continue;
        for (const auto& [cardId, card] : (*found->second)->nodes) {
            if (card->kind != CardKind::board || !card->boardId) continue;
            if (reachable.insert(*card->boardId).second) stack.push_back(*card->boardId);
        }
    }
    auto parentOf = [&](const std::string& id) {
        auto parent = parents.find(id);
        return parent == parents.end() ? std::nullopt : std::optional<std::string>(parent->second);
    };
    std::vector<BoardSummary> out;
    for (const OskelBoard& board : boards) {
        if (!reachable.count(board->id)) continue;
        out.push_back({board->id, board->title, "owner", board->id == homeId, parentOf(board->id),
                       static_cast<std::int64_t>(board->nodes.size())});
    }
    // Boards that cannot be read are listed too, marked, so that they can be seen but not opened.
    for (const UnreadableItem& item : unreadable) {
        if (!reachable.count(item.id)) continue;
        const bool isHome = item.id == homeId;
        std::string title = isHome               ? std::string("Home")
                            : item.title.empty() ? std::string(kUnreadableBoardTitle)
                                                 : item.title;
        out.push_back({item.id, std::move(title), "owner", isHome, parentOf(item.id), std::nullopt, item.reason});
    }
    co_return out;
}

QCoro::Task<OskelBoard> LocalOskelStore::load(std::string id) {
    const auto keep = weak_from_this().lock();
    hollet::Address address = co_await _objects->resolve(boardRoot(id));
    std::exception_ptr failure;
    try {
        OskelBoard board = co_await _boardAt(address);
        co_return board;
    } catch (...) {
        failure = std::current_exception();
    }
    if (isDamage(failure)) {
        auto mending = _mendedBoard(id, address);
        const std::optional<OskelBoard> mended = co_await std::move(mending);
        if (mended) co_return *mended;
        std::map<std::string, hollet::Address> damaged;
        damaged.emplace(id, address);
        auto falling = _fallBack(std::move(damaged));
        const std::map<std::string, OskelBoard> earlier = co_await std::move(falling);
        const auto found = earlier.find(id);
        if (found != earlier.end()) co_return found->second;
    }
    // The board is stored but cannot be read: say which and why, never the exception or the hash.
    const std::optional<std::string> homeId = co_await _knownHome();
    const std::vector<OskelBoard> readable = co_await list();
    const std::string label = boardLabel(cardTitleOf(id, readable), address, id == homeId);
    throw UnreadableBoardError(id, unopenableSentence(label, unreadableReason(failure)));
}

QCoro::Task<std::optional<hollet::Address>> LocalOskelStore::boardAddress(std::string id) {
    const auto keep = weak_from_this().lock();
    try {
        hollet::Address address = co_await _objects->resolve(boardRoot(id));
        co_return address;
    } catch (const hollet::NotFoundException&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::vector<std::pair<std::string, hollet::Address>>> LocalOskelStore::boardAddresses() {
    const auto keep = weak_from_this().lock();
    const std::map<std::string, hollet::Address> roots = co_await _objects->roots();
    std::vector<std::pair<std::string, hollet::Address>> boards;
    for (const auto& [name, address] : roots) {
        if (startsWith(name, kBoardRootPrefix)) boards.emplace_back(name.substr(kBoardRootPrefix.size()), address);
    }
    co_return boards;
}

QCoro::Task<OskelBoard> LocalOskelStore::save(OskelBoard board) {
    const auto keep = weak_from_this().lock();
    auto saving = _save(std::move(board), Write::now);
    co_return co_await std::move(saving);
}

QCoro::Task<OskelBoard> LocalOskelStore::saveStaged(OskelBoard board) {
    const auto keep = weak_from_this().lock();
    auto saving = _save(std::move(board), Write::staged);
    co_return co_await std::move(saving);
}

QCoro::Task<void> LocalOskelStore::writeStaged() {
    const auto keep = weak_from_this().lock();
    auto writing = _objects->writeStaged();
    co_await std::move(writing);
}

QCoro::Task<OskelBoard> LocalOskelStore::saveStaged(OskelBoard board, hollet::PreparedValue prepared) {
    const auto keep = weak_from_this().lock();
    auto saving = _save(std::move(board), Write::staged, std::move(prepared));
    co_return co_await std::move(saving);
}

QCoro::Task<hollet::PreparedValue> LocalOskelStore::prepareBoard(OskelBoard board) {
    // The refusal comes back as itself, not as the pool's wrapping of an unknown exception.
    struct Made {
        std::optional<hollet::PreparedValue> prepared;
        std::exception_ptr failure;
    };
    const QFuture<std::shared_ptr<Made>> made = QtConcurrent::run(&hollet::savePool(), [board] {
        auto out = std::make_shared<Made>();
        try {
            out->prepared = hollet::HolletStore::prepareHere(board.toVelto());
        } catch (...) {
            out->failure = std::current_exception();
        }
        return out;
    });
    const std::shared_ptr<Made> prepared = co_await made;
    if (prepared->failure) std::rethrow_exception(prepared->failure);
    hollet::PreparedValue out = std::move(*prepared->prepared);
    co_return out;
}

QCoro::Task<hollet::PreparedValue> LocalOskelStore::prepareBoardAhead(OskelBoard board) {
    const auto keep = weak_from_this().lock();
    const std::string root = boardRoot(board->id);
    const QFuture<std::shared_ptr<const VValue>> forming = startStoredForm(std::move(board));
    const std::shared_ptr<const VValue> form = co_await forming;
    // Indexed while it is encoded and read back.
    auto indexing = _objects->indexAt(root, *form);
    const QFuture<std::shared_ptr<PreparedAhead>> preparing = startPreparedAhead(form);
    const std::shared_ptr<PreparedAhead> made = co_await preparing;
    co_await std::move(indexing);
    if (made->failure) std::rethrow_exception(made->failure);
    // The next read needs no decoding, and the save need not wait for it.
    if (made->readBack) _boards.insert(made->prepared->address, *made->readBack, made->prepared->bytes.size(), made->exact);
    hollet::PreparedValue out = std::move(*made->prepared);
    co_return out;
}

void LocalOskelStore::forgetPrepared(const std::string& id) { _objects->forgetAhead(boardRoot(id), {}); }

QCoro::Task<std::optional<OskelBoard>> LocalOskelStore::peek(std::string id) {
    const auto keep = weak_from_this().lock();
    std::optional<OskelBoard> board;
    try {
        const hollet::Address address = co_await _objects->resolve(boardRoot(id));
        board = _boards.find(address);
    } catch (const hollet::NotFoundException&) {
    }
    co_return board;
}

QCoro::Task<OskelBoard> LocalOskelStore::_save(OskelBoard board, Write write, std::optional<hollet::PreparedValue> given) {
    // One encoding, off this thread, both measures the board and is stored.
    if (!given) {
        auto preparing = prepareBoard(board);
        given = co_await std::move(preparing);
    }
    hollet::PreparedValue prepared = std::move(*given);
    const std::size_t length = prepared.bytes.size();
    if (length > kBoardByteCeiling) throw StateError(boardTooLargeMessage(length));
    const hollet::Address address = prepared.address;
    // The board as a read of these bytes gives it, made meanwhile (unless held already, made with a
    // form prepared ahead): the next read needs no decoding.
    std::optional<QFuture<std::shared_ptr<const std::pair<OskelBoard, bool>>>> readBack;
    if (!_boards.find(address)) {
        readBack = QtConcurrent::run(&hollet::savePool(), [stored = prepared.value] {
            return std::make_shared<const std::pair<OskelBoard, bool>>(readBackOf(stored));
        });
    }
    auto binding = _objects->putAndBind(boardRoot(board->id), std::move(prepared), write == Write::staged);
    const std::optional<hollet::Address> replaced = co_await std::move(binding);
    // The version replaced is read again only when this one is damaged.
    if (replaced && *replaced != address) _boards.demote(*replaced);
    if (!readBack) co_return board;
    try {
        const std::shared_ptr<const std::pair<OskelBoard, bool>> stored = co_await *readBack;
        _boards.insert(address, stored->first, length, stored->second);
    } catch (const std::exception&) {
        // Bytes that do not read back as a board are left for a read to report.
    }
    co_return board;
}

QCoro::Task<OskelBoard> LocalOskelStore::create(std::string title, std::optional<std::string>) {
    const auto keep = weak_from_this().lock();
    const std::int64_t now = _nowMillis();
    std::string id = co_await _freshId("l", kBoardRootPrefix);
    std::string by = co_await deviceId();
    OskelBoard board = OskelBoard::created(std::move(id), std::move(title), now, std::move(by));
    co_return co_await save(std::move(board));
}

QCoro::Task<void> LocalOskelStore::deleteBoard(std::string id) {
    const auto keep = weak_from_this().lock();
    const std::string homeId = co_await home();
    if (id == homeId) throw StateError("The home board cannot be deleted.");
    // Recorded, so that a recovery without a manifest does not bring the board back.
    if (const std::optional<hollet::Address> bound = co_await _boundAt(boardRoot(id))) {
        auto recording = _recordRoot(boardRoot(id), *bound, true);
        co_await std::move(recording);
    }
    co_await _objects->unbind(boardRoot(id));
}

QCoro::Task<void> LocalOskelStore::reparent(std::string, std::optional<std::string>) {
    const auto keep = weak_from_this().lock();
    throw StateError("Boards on this device are arranged by where their board cards sit. Move the board card instead.");
    co_return;
}

QCoro::Task<std::vector<BoardMember>> LocalOskelStore::share(std::string, std::vector<BoardMember>) {
    const auto keep = weak_from_this().lock();
    throw StateError("Sharing needs an account. Sign in to invite someone.");
    co_return std::vector<BoardMember>{};
}

QCoro::Task<std::string> LocalOskelStore::putBlob(Bytes bytes, std::string, std::string mime, std::string name) {
    const auto keep = weak_from_this().lock();
    checkMediaSize(bytes.size());
    std::string id = co_await _freshId("b", kAssetRootPrefix);
    co_await _bindAsset(id, assetMap(std::move(bytes), std::move(mime), std::move(name)));
    co_return id;
}

QCoro::Task<void> LocalOskelStore::cacheAsset(std::string assetId, Bytes bytes, std::string mime, std::string name) {
    const auto keep = weak_from_this().lock();
    checkMediaSize(bytes.size());
    co_await _bindAsset(std::move(assetId), assetMap(std::move(bytes), std::move(mime), std::move(name)));
}

QCoro::Task<std::optional<hollet::VMap>> LocalOskelStore::_asset(std::string assetId) {
    const std::string root = assetRoot(assetId);
    std::optional<VValue> value;
    std::exception_ptr failure;
    try {
        value = co_await _valueAt(root);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A damaged picture is mended from the manifest's copy when it has one.
        if (!isDamage(failure)) std::rethrow_exception(failure);
        auto resolving = _objects->resolve(root);
        const hollet::Address address = co_await std::move(resolving);
        auto mending = _mendFromIndex(root, address);
        if (!co_await std::move(mending)) std::rethrow_exception(failure);
        value = co_await _valueAt(root);
        if (!value) co_return std::nullopt;
        const hollet::VMap mended = VValueRead::asMap(*value);
        _notices.push_back("The stored copy of the picture \u201C" + VMapRead::text(mended, "name") +
                           "\u201D was damaged and was mended from the list of your boards; nothing was lost.");
        co_return mended;
    }
    if (!value) co_return std::nullopt;
    co_return VValueRead::asMap(*value);
}

QCoro::Task<std::optional<Bytes>> LocalOskelStore::loadBlob(std::string assetId) {
    const auto keep = weak_from_this().lock();
    std::optional<hollet::VMap> asset = co_await _asset(std::move(assetId));
    if (!asset) co_return std::nullopt;
    const VValue* blob = (*asset)["blob"];
    const auto* bytes = blob ? blob->as<hollet::VBytes>() : nullptr;
    if (!bytes) co_return std::nullopt;
    co_return bytes->value();
}

QCoro::Task<std::optional<StoredAsset>> LocalOskelStore::readAsset(std::string assetId) {
    const auto keep = weak_from_this().lock();
    std::optional<hollet::VMap> asset = co_await _asset(std::move(assetId));
    if (!asset) co_return std::nullopt;
    const VValue* blob = (*asset)["blob"];
    const auto* bytes = blob ? blob->as<hollet::VBytes>() : nullptr;
    if (!bytes) co_return std::nullopt;
    co_return StoredAsset{bytes->value(), VMapRead::text(*asset, "mime"), VMapRead::text(*asset, "name")};
}

QCoro::Task<std::string> LocalOskelStore::copyBlobToBoard(std::string assetId) {
    const auto keep = weak_from_this().lock();
    std::optional<hollet::VMap> asset = co_await _asset(assetId);
    if (!asset) throw StateError("Media is missing.");
    co_return assetId;
}

QCoro::Task<void> LocalOskelStore::flush() { co_return; }

QCoro::Task<InterfacePreference> LocalOskelStore::readInterface() {
    const auto keep = weak_from_this().lock();
    std::optional<hollet::Address> address;
    std::exception_ptr failure;
    try {
        address = co_await _objects->resolve(std::string(kInterfaceRoot));
        VValue value = co_await _objects->get(*address);
        co_return InterfacePreference::fromVelto(value);
    } catch (...) {
        failure = std::current_exception();
    }
    // None stored yet, or a failing disk: the default, without a word.
    if (!address || !isDamage(failure)) co_return InterfacePreference{};
    // A damaged one is mended from the manifest's copy when it has one, else the default serves;
    // either is said once.
    const bool told = !_toldDamaged.insert(*address).second;
    std::optional<InterfacePreference> mended;
    try {
        auto mending = _mendFromIndex(std::string(kInterfaceRoot), *address);
        if (co_await std::move(mending)) {
            const VValue value = co_await _objects->get(*address);
            mended = InterfacePreference::fromVelto(value);
        }
    } catch (const std::exception&) {
    }
    if (mended) {
        if (!told) _notices.push_back("The interface settings were damaged and were mended from the list of your boards.");
        co_return *mended;
    }
    if (!told) {
        const std::string what = "the record of the interface settings";
        std::string reason = unreadableReason(failure, what, what);
        reason[0] = 'T';
        _notices.push_back(reason + ", so the default theme and dock are used. Your boards were not changed.");
    }
    co_return InterfacePreference{};
}

QCoro::Task<void> LocalOskelStore::writeInterface(InterfacePreference preference) {
    const auto keep = weak_from_this().lock();
    const hollet::Address address = co_await _objects->put(preference.toVelto());
    auto recording = _recordRoot(std::string(kInterfaceRoot), address, false);
    co_await std::move(recording);
    co_await _bindAddress(std::string(kInterfaceRoot), address, Write::now);
}

QCoro::Task<std::optional<hollet::VMap>> LocalOskelStore::readSyncState() {
    const auto keep = weak_from_this().lock();
    const std::optional<VValue> value = co_await _valueAt(std::string(kSyncRoot));
    if (!value) co_return std::nullopt;
    co_return VValueRead::asMap(*value);
}

QCoro::Task<std::optional<hollet::VMap>> LocalOskelStore::readSyncGeneration(std::string_view generation) {
    const auto keep = weak_from_this().lock();
    const std::optional<VValue> record = co_await _valueAt(std::string(kSyncGenerationsRoot));
    if (!record) co_return std::nullopt;
    const std::string literal = VMapRead::text(VValueRead::asMap(*record), generation);
    if (literal.empty()) co_return std::nullopt;
    const VValue value = co_await _objects->get(hollet::Address::parse(literal));
    co_return VValueRead::asMap(value);
}

QCoro::Task<std::optional<hollet::Address>> LocalOskelStore::_boundAt(std::string root) {
    try {
        const hollet::Address address = co_await _objects->resolve(root);
        co_return address;
    } catch (const hollet::NotFoundException&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> LocalOskelStore::writeSyncState(hollet::VMap map, Write write) {
    auto writing = writeSyncState(std::move(map), write, nullptr);
    co_await std::move(writing);
}

QCoro::Task<void> LocalOskelStore::writeSyncState(hollet::VMap map, Write write,
                                                  std::shared_ptr<const hollet::EncodedParts> parts) {
    const auto keep = weak_from_this().lock();
    // Indexed while its bytes are hashed: the bind below takes that walk.
    auto preparing = _objects->prepareToBind(std::string(kSyncRoot), std::move(map), std::move(parts));
    hollet::PreparedValue prepared = co_await std::move(preparing);
    const hollet::Address address = prepared.address;
    // The store keeps the objects of earlier checkpoints; a small record names the two before
    // this one, bound with it in one manifest write.
    const std::optional<hollet::Address> current = co_await _boundAt(std::string(kSyncRoot));
    auto binding = _objects->putAndBind(std::string(kSyncRoot), std::move(prepared), true);
    co_await std::move(binding);
    if (!current || *current != address) {
        std::string previous;
        std::string older;
        std::int64_t stamp = _clock();
        try {
            const std::optional<VValue> record = co_await _valueAt(std::string(kSyncGenerationsRoot));
            if (record) {
                const hollet::VMap map = VValueRead::asMap(*record);
                previous = VMapRead::text(map, kSyncPreviousGeneration);
                older = VMapRead::text(map, kSyncOlderGeneration);
                // Later than the record it replaces, whatever the clock says.
                const VValue* earlier = map[kSyncGenerationStamp];
                const auto* number = earlier ? earlier->as<hollet::VInt>() : nullptr;
                if (const std::optional<std::int64_t> at = number ? number->toInt64() : std::nullopt; at && *at >= stamp)
                    stamp = *at + 1;
            }
        } catch (const std::exception&) {
            // A damaged record is replaced.
        }
        std::vector<hollet::VEntry> entries;
        entries.push_back({std::string(kSyncCurrentGeneration), hollet::VText(address.literal())});
        entries.push_back({std::string(kSyncGenerationStamp), hollet::VInt(stamp)});
        if (current) {
            entries.push_back({std::string(kSyncPreviousGeneration), hollet::VText(current->literal())});
            if (!previous.empty() && previous != current->literal()) {
                entries.push_back({std::string(kSyncOlderGeneration), hollet::VText(previous)});
            }
        } else {
            // The checkpoint before was set aside: the earlier ones stay what a damaged one falls back to.
            std::vector<std::string> earlier;
            for (const std::string& literal : {previous, older}) {
                if (!literal.empty() && literal != address.literal() &&
                    std::find(earlier.begin(), earlier.end(), literal) == earlier.end())
                    earlier.push_back(literal);
            }
            if (!earlier.empty()) entries.push_back({std::string(kSyncPreviousGeneration), hollet::VText(earlier[0])});
            if (earlier.size() > 1) entries.push_back({std::string(kSyncOlderGeneration), hollet::VText(earlier[1])});
        }
        co_await _bindValue(std::string(kSyncGenerationsRoot), hollet::VMap(std::move(entries)), Write::staged);
    }
    if (write == Write::now) {
        auto writing = _objects->writeStaged();
        co_await std::move(writing);
    }
}

} // namespace oskel
