/*
 * Keeps boards on the Wendrel server by turning store operations into named calls, checking the
 * shape of the replies and caching what later saves depend on. A save names the revision it was
 * built on; when the server answers that it is stale, the board is loaded again, merged with the
 * last known server copy as base, and sent once more. A board therefore needs a known revision,
 * from a listing, load or creation, before it can be saved. Write counts stop a slow read from
 * replacing the revision left by a save that finished meanwhile. Merge losses collect in two lists
 * until the caller takes them.
 */
#include "sync/wendrel_oskel_store.hpp"

#include <chrono>
#include <set>

#include <velto/cbor.hpp>

#include "board/board_merge.hpp"
#include "sync/content_digests.hpp"
#include "model/errors.hpp"
#include "model/velto_bridge.hpp"
#include "wendrel/asset_transport_io.hpp"
#include "wendrel/reply_read.hpp"
#include "wendrel/wendrel_exception.hpp"

namespace oskel {
namespace {

// Being noreturn, this lets callers test a pointer, call it on failure and dereference the pointer
// on the next line without a further branch.
[[noreturn]] void shapeFault(std::string message) {
    throw WendrelException(std::move(message), std::nullopt, "invalid-velto-shape");
}

velto::VValuePtr textValue(std::string text) { return std::make_shared<velto::VText>(std::move(text)); }

// An empty revision is refused here because a cached one is later sent as baseRevision. The result
// is a reference, so the reply has to stay alive until the caller has copied the text.
const std::string& requiredRevision(const velto::VMap& map) {
    const std::string& revision = requiredText(map, "revision");
    if (revision.empty()) {
        throw WendrelException("Wendrel returned an empty revision.", std::nullopt, "invalid-integration-response");
    }
    return revision;
}

/// An optional text counts only when it is a non-empty text.
std::optional<std::string> optionalText(const velto::VMap& map, std::string_view key) {
    const velto::VValue* value = map.find(key);
    const auto* text = value ? value->as<velto::VText>() : nullptr;
    if (!text || text->value().empty()) return std::nullopt;
    return text->value();
}

// A missing key, a value that is not a boolean and a plain false all read as false, so a
// confirmation flag counts only when the server sent a real true.
bool optionalTrue(const velto::VMap& map, std::string_view key) {
    const velto::VValue* value = map.find(key);
    const auto* flag = value ? value->as<velto::VBool>() : nullptr;
    return flag && flag->value();
}

const velto::VSeq& requiredSequence(const velto::VMap& map, std::string_view key) {
    const velto::VValue* value = map.find(key);
    if (!value) shapeFault("Wendrel omitted " + std::string(key) + ".");
    const auto* seq = value->as<velto::VSeq>();
    if (!seq) shapeFault("Wendrel returned a non-sequence " + std::string(key) + ".");
    return *seq;
}

// Lenient by design of its result: an absent or non-text field becomes an empty text, so a member
// lacking a name still loads instead of failing the whole board.
std::string memberText(const velto::VMap& map, std::string_view key) {
    const velto::VValue* value = map.find(key);
    const auto* text = value ? value->as<velto::VText>() : nullptr;
    return text ? text->value() : std::string();
}

// Keeps the reply's order and any duplicates. A missing or non-sequence "members" throws, whereas
// an empty sequence gives an empty list.
std::vector<BoardMember> readMembers(const velto::VMap& reply) {
    std::vector<BoardMember> members;
    for (const velto::VValuePtr& item : requiredSequence(reply, "members").items()) {
        const auto* map = item->as<velto::VMap>();
        // The stored-form reader names the fault of a member that is not a map.
        if (!map) members.push_back(BoardMember::fromVelto(toStoreValue(item)));
        else members.push_back({memberText(*map, "email"), memberText(*map, "name"), memberText(*map, "role")});
    }
    return members;
}

std::int64_t systemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Turns a board into the text sent as "doc": its stored form as CBOR, then base64. The limit is
// compared with the base64 length, which is a third larger than the CBOR; 300 bytes of CBOR count
// as 400.
std::string _encodeBoardDocument(const OskelBoard& board) {
    const velto::Bytes cbor = encodeTextForm(board.toVelto());
    // fromRawData borrows the CBOR buffer without copying, so cbor must outlive this expression;
    // toBase64 then produces an array with storage of its own.
    const QByteArray base64 =
        QByteArray::fromRawData(reinterpret_cast<const char*>(cbor.data()), static_cast<qsizetype>(cbor.size())).toBase64();
    if (static_cast<std::size_t>(base64.size()) > kWendrelDocumentLimit) {
        throw WendrelException("This board is too large for Wendrel.", std::nullopt, "too-large");
    }
    return base64.toStdString();
}

// Reverses _encodeBoardDocument. Failures of base64, CBOR or board reading leave as one
// WendrelException coded "unsupported-document-format", so callers need not know which layer
// refused the text.
OskelBoard _decodeBoardDocument(const std::string& text) {
    try {
        const QByteArray encoded = QByteArray::fromStdString(text);
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // Encoding the decoded bytes again must give the same text, so one document has one
        // accepted spelling. For example "QR==" carries the byte "A", whose encoding is "QQ==",
        // and is therefore refused.
        if (!decoded || decoded.decoded.toBase64() != encoded) throw FormatError("non-canonical base64");
        const QByteArray& bytes = decoded.decoded;
        const velto::VValuePtr value = velto::decode(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())));
        if (!value->as<velto::VMap>()) throw FormatError("document is not a map");
        return OskelBoard::fromVelto(toStoreValue(value));
    } catch (const WendrelException&) {
        // Rethrown untouched so that a more specific code is not replaced by the general one set
        // in the next handler.
        throw;
    } catch (const std::exception& error) {
        throw WendrelException(std::string("Wendrel returned an unsupported Oskel document: ") + error.what(),
                               std::nullopt, "unsupported-document-format");
    }
}

// A null asset transport or an empty clock is replaced by a default here, so the other methods use
// _assets and _now without testing them.
WendrelOskelStore::WendrelOskelStore(std::shared_ptr<WendrelClient> client, std::string deviceId,
                                     std::shared_ptr<WendrelAssetTransport> assets, MillisecondSource now)
    : _client(std::move(client)),
      _assets(assets ? std::move(assets) : std::make_shared<DefaultWendrelAssetTransport>()),
      _deviceId(std::move(deviceId)),
      _now(now ? std::move(now) : MillisecondSource(systemMillis)) {}

std::optional<std::string> WendrelOskelStore::revision(const std::string& id) const {
    const auto found = _revisions.find(id);
    if (found == _revisions.end()) return std::nullopt;
    return found->second;
}

// The size is the length of the base64 text, the same measure that kWendrelDocumentLimit is
// applied to, and nullopt means no document of this board has been seen yet.
std::optional<std::size_t> WendrelOskelStore::documentSize(const std::string& id) const {
    const auto found = _documentSizes.find(id);
    if (found == _documentSizes.end()) return std::nullopt;
    return found->second;
}

// Absent means zero, so a board that was not saved through this store compares equal before and
// after a request.
std::int64_t WendrelOskelStore::_writeCount(const std::string& id) const {
    const auto found = _writeCounts.find(id);
    return found == _writeCounts.end() ? 0 : found->second;
}

OskelBoard WendrelOskelStore::_emptyBoard(std::string id, std::string title) const {
    return OskelBoard::created(std::move(id), std::move(title), _now(), _deviceId);
}

// Touches no member after the await and so takes no reference to the store, unlike the public
// methods that call it.
QCoro::Task<velto::VValuePtr> WendrelOskelStore::_call(const char* function, std::vector<velto::MapEntry> entries) {
    auto calling = _client->call(QString::fromLatin1(function), std::make_shared<velto::VMap>(std::move(entries)));
    velto::VValuePtr reply = co_await std::move(calling);
    co_return reply;
}

QCoro::Task<std::string> WendrelOskelStore::home() {
    // Holds the store alive across the awaits below, since members are used after them. lock()
    // gives null instead of throwing when no shared_ptr owns the store. _saveOnce and
    // _saveSerialised take no such reference and rely on their callers holding one.
    const auto keep = weak_from_this().lock();
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("title", textValue("Home"));
    // The id is still unknown at this point, so the document goes out with an empty one.
    entries.emplace_back("doc", textValue(_encodeBoardDocument(_emptyBoard("", "Home"))));
    auto calling = _call("board_home", std::move(entries));
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "board_home");
    std::string id = requiredText(map, "id");
    const std::string revision = requiredRevision(map);
    _revisions[id] = revision;
    _homeId = id;
    // A home the server has just created holds the document sent above, with its empty id. Saving
    // once more on the returned revision stores a document that carries the real id; an existing
    // home is left as it is.
    if (optionalTrue(map, "created")) {
        const std::string title = optionalText(map, "title").value_or("Home");
        auto saving = _saveOnce(_emptyBoard(id, title), revision);
        co_await std::move(saving);
    }
    co_return id;
}

QCoro::Task<std::string> WendrelOskelStore::deviceId() {
    std::string id = _deviceId;
    co_return id;
}

QCoro::Task<std::vector<OskelBoard>> WendrelOskelStore::list() {
    // The co_return below makes this function a coroutine, so the exception is stored in the task
    // and surfaces when the caller awaits it, not at the call itself.
    throw StateError("The server store lists summaries only.");
    co_return std::vector<OskelBoard>{};
}

// Walks the pages of board_list until "next" is null, refreshing known revisions on the way. The
// completeness flag is cleared first and set after the last page, so an exception halfway leaves
// it false.
QCoro::Task<std::vector<BoardSummary>> WendrelOskelStore::summaries() {
    const auto keep = weak_from_this().lock();
    _lastListingComplete = false;
    // The home id has to be known before rows are built, because each row is marked by comparing
    // its id with it.
    if (!_homeId) {
        auto homing = home();
        co_await std::move(homing);
    }
    std::vector<BoardSummary> out;
    std::set<std::string> seen;
    std::set<std::string> cursors;
    std::optional<std::string> cursor;
    for (;;) {
        // Copied afresh for each page, just before its request, so the comparison below covers the
        // time that this one request was under way.
        const std::map<std::string, std::int64_t> counts = _writeCounts;
        std::vector<velto::MapEntry> entries;
        entries.emplace_back("limit", std::make_shared<velto::VInt>(kWendrelPageSize));
        if (cursor) entries.emplace_back("cursor", textValue(*cursor));
        auto calling = _call("board_list", std::move(entries));
        const velto::VValuePtr reply = co_await std::move(calling);
        const velto::VMap& page = replyMap(*reply, "board_list");
        const velto::VValue* boards = page.find("boards");
        if (!boards) shapeFault("Wendrel omitted boards.");
        const auto* items = boards->as<velto::VSeq>();
        if (!items) shapeFault("Wendrel returned a non-sequence boards.");
        for (const velto::VValuePtr& item : items->items()) {
            const auto* summary = item->as<velto::VMap>();
            if (!summary) shapeFault("Wendrel returned an invalid board summary.");
            const velto::VValue* idValue = summary->find("id");
            const auto* idText = idValue ? idValue->as<velto::VText>() : nullptr;
            if (!idText) shapeFault("Wendrel returned a non-text id.");
            const std::string& id = idText->value();
            const std::string& revision = requiredRevision(*summary);
            const auto before = counts.find(id);
            // Takes the listed revision only if no save of the board finished during the request.
            // If the count was 2 at the start and is 3 now, the listing may predate that save, and
            // its revision would make the next save stale.
            if ((before == counts.end() ? 0 : before->second) == _writeCount(id)) _revisions[id] = revision;
            // A board that moves between pages can be listed twice; the first row is kept, though
            // the revision has already been refreshed from the later one.
            if (!seen.insert(id).second) continue;
            // A row without a role counts as "view", so findCreatedForSync passes over it.
            out.push_back({id, optionalText(*summary, "title").value_or("Untitled board"),
                           optionalText(*summary, "role").value_or("view"), _homeId && id == *_homeId,
                           optionalText(*summary, "parentId"), std::nullopt});
        }
        const velto::VValue* next = page.find("next");
        if (!next) shapeFault("Wendrel omitted next.");
        if (next->as<velto::VNull>()) break;
        const auto* nextText = next->as<velto::VText>();
        if (!nextText) shapeFault("Wendrel returned an invalid next.");
        // Without this check a server that repeats a cursor would keep the loop running forever.
        // With cursors "a", "b", "a" the third page throws. The end of the list has to be null, so
        // an empty text is an error too.
        if (nextText->value().empty() || !cursors.insert(nextText->value()).second) {
            throw WendrelException("Wendrel returned an invalid or repeated board cursor.", std::nullopt,
                                   "invalid-paging");
        }
        cursor = nextText->value();
    }
    _lastListingComplete = true;
    co_return out;
}

// Shared by load and membersOf. It returns the whole reply, not parts of it, because the callers
// hold references into its map, and it confirms that the answer is for the board requested.
QCoro::Task<velto::VValuePtr> WendrelOskelStore::_getBoard(std::string id) {
    const auto keep = weak_from_this().lock();
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("id", textValue(id));
    auto calling = _call("board_get", std::move(entries));
    velto::VValuePtr reply = co_await std::move(calling);
    const std::string& got = requiredText(replyMap(*reply, "board_get"), "id");
    if (got != id) {
        throw WendrelException("Wendrel returned board " + got + " when " + id + " was requested.", std::nullopt,
                               "invalid-board-response");
    }
    co_return reply;
}

// Fetches a board and makes it the base for later saves. All required fields are read and the
// document decoded before the caches change, so a malformed reply leaves them as they were.
QCoro::Task<OskelBoard> WendrelOskelStore::load(std::string id) {
    const auto keep = weak_from_this().lock();
    // Taken before the request goes out; compared again once the reply has been read.
    const std::int64_t count = _writeCount(id);
    auto getting = _getBoard(id);
    const velto::VValuePtr reply = co_await std::move(getting);
    const velto::VMap& map = replyMap(*reply, "board_get");
    const std::string& got = requiredText(map, "id");
    const std::string& doc = requiredText(map, "doc");
    const OskelBoard decoded = _decodeBoardDocument(doc);
    BoardData data = *decoded;
    // Id, title and members come from the reply and override what the document holds. That matters
    // for a board made by createForSync, whose stored document still bears the local id.
    data.id = got;
    data.title = requiredText(map, "title");
    data.members = readMembers(map);
    const std::string& revision = requiredRevision(map);
    OskelBoard board(std::move(data));
    _documentSizes[id] = doc.size();
    // If a save finished during the load, its revision and copy stay in the caches, as this reply
    // may be older. The loaded board is returned either way. Revision and copy are set together so
    // that the merge base matches the revision.
    if (_writeCount(id) == count) {
        _revisions[id] = revision;
        _serverCopies.insert_or_assign(id, board);
    }
    co_return board;
}

// Reads members and revision without decoding the document, so it also works for a document this
// store cannot read. The revision is handed to the caller and not cached, because no matching
// board copy comes with it.
QCoro::Task<BoardMembership> WendrelOskelStore::membersOf(std::string id) {
    const auto keep = weak_from_this().lock();
    auto getting = _getBoard(id);
    const velto::VValuePtr reply = co_await std::move(getting);
    const velto::VMap& map = replyMap(*reply, "board_get");
    BoardMembership membership{requiredRevision(map), readMembers(map)};
    if (const velto::VValue* doc = map.find("doc")) {
        if (const auto* text = doc->as<velto::VText>()) _documentSizes[id] = text->value().size();
    }
    co_return membership;
}

QCoro::Task<OskelBoard> WendrelOskelStore::save(OskelBoard board) {
    const auto keep = weak_from_this().lock();
    auto saving = saveWith(std::move(board), nullptr);
    OskelBoard saved = co_await std::move(saving);
    co_return saved;
}

// Runs saves of one board one after another, while different boards may save at the same time. The
// running save is represented in _saving by a Completion that later callers wait for.
QCoro::Task<OskelBoard> WendrelOskelStore::saveWith(OskelBoard board, std::shared_ptr<const BoardDocument> made) {
    const auto keep = weak_from_this().lock();
    const std::string id = board->id;
    // Looks the entry up again after each wait. When two callers wait for the same save, the first
    // to resume takes the slot, and the second finds the new entry and waits again.
    for (;;) {
        const auto running = _saving.find(id);
        if (running == _saving.end()) break;
        // A copy of the pointer, because the running save erases its map entry before it finishes
        // the Completion.
        std::shared_ptr<Completion> other = running->second;
        try {
            auto waiting = wait(other);
            co_await waiting;
        } catch (...) {
            // The earlier save's outcome is its caller's.
        }
    }
    auto mine = std::make_shared<Completion>();
    // There is no await between leaving the loop and claiming the slot, so no other coroutine on
    // this thread can slip in between.
    _saving[id] = mine;
    std::exception_ptr failure;
    std::optional<OskelBoard> saved;
    try {
        auto saving = _saveSerialised(std::move(board), std::move(made));
        saved.emplace(co_await std::move(saving));
    } catch (...) {
        // The failure is held back so that the slot is freed and the waiters are woken before it
        // is rethrown; otherwise later saves of this board would wait forever.
        failure = std::current_exception();
    }
    const auto entry = _saving.find(id);
    // The entry goes before finish(), so a waiter that resumes finds the slot free.
    if (entry != _saving.end() && entry->second == mine) _saving.erase(entry);
    mine->finish();
    if (failure) std::rethrow_exception(failure);
    OskelBoard result = *saved;
    co_return result;
}

// Expects to run inside saveWith's slot. It tries the save once and, on "stale", merges with the
// server's board and tries once more. A second "stale" goes to the caller.
QCoro::Task<OskelBoard> WendrelOskelStore::_saveSerialised(OskelBoard board, std::shared_ptr<const BoardDocument> made) {
    const std::string id = board->id;
    const auto known = _revisions.find(id);
    if (known == _revisions.end()) {
        throw WendrelException("This board has no known server revision. Reload it before saving.", std::nullopt,
                               "missing-revision");
    }
    std::optional<OskelBoard> base;
    // Copied before anything is sent, because load below replaces the cached server copy, and the
    // merge needs the state both sides started from.
    if (const auto copy = _serverCopies.find(id); copy != _serverCopies.end()) base = copy->second;
    bool stale = false;
    try {
        auto saving = _saveOnce(board, known->second, std::move(made));
        OskelBoard saved = co_await std::move(saving);
        co_return saved;
    } catch (const WendrelException& error) {
        // Other errors pass through unchanged. The merge happens after the handler since co_await
        // is not allowed inside a catch block.
        if (error.code() != "stale") throw;
        stale = true;
    }
    (void)stale;
    // Besides fetching the other side of the merge, this refreshes the cached revision used for
    // the second attempt.
    auto loading = load(id);
    const OskelBoard server = co_await std::move(loading);
    MergeResult merged = mergeBoards(board, server, base);
    for (const OskelCard& losing : merged.conflicts) {
        // A losing card is reported together with the version that won; if the merged board no
        // longer has the card there is no pair to report.
        if (const OskelCard* kept = merged.board->nodes.find(losing->id)) _conflicts.push_back({*kept, losing});
    }
    if (base) {
        // Collects server cards that this board's deletion discarded although they were new or
        // changed since the base. A card missing from the merge and present in tomb is kept if the
        // base lacks it or has a different m; with an equal m nothing was lost. Without a base
        // this cannot be judged.
        for (const auto& [cardId, there] : server->nodes) {
            const OskelCard* was = (*base)->nodes.find(cardId);
            if (merged.board->nodes.contains(cardId) || !board->tomb.contains(cardId)) continue;
            if (!was || (*was)->m != there->m) _removedEdits.push_back(there);
        }
    }
    // The prepared document is not passed on here, as it was made before the merge; the merged
    // board is encoded afresh.
    auto again = _saveOnce(merged.board, _revisions.at(id));
    OskelBoard saved = co_await std::move(again);
    co_return saved;
}

// Performs one board_save and updates the caches from its reply. An exception before that point
// leaves revision, copy and write count as they were, which lets _saveSerialised still merge
// against the old base.
QCoro::Task<OskelBoard> WendrelOskelStore::_saveOnce(OskelBoard board, std::string baseRevision,
                                                     std::shared_ptr<const BoardDocument> made) {
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("id", textValue(board->id));
    entries.emplace_back("title", textValue(board->title));
    // A document made of a board with the same stored form is this board's.
    const bool madeOfThis = made && ContentDigests::sameParts(made->board, board);
    std::string doc = madeOfThis ? made->text : _encodeBoardDocument(board);
    // Measured before the text is moved into the entries below.
    const std::size_t docSize = doc.size();
    entries.emplace_back("doc", textValue(std::move(doc)));
    entries.emplace_back("baseRevision", textValue(std::move(baseRevision)));
    auto calling = _call("board_save", std::move(entries));
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "board_save");
    if (requiredText(map, "id") != board->id) {
        throw WendrelException("Wendrel changed the board id during save.", std::nullopt, "invalid-board-response");
    }
    const std::string id = board->id;
    // The right side is evaluated first, so a missing or empty revision throws without leaving a
    // blank entry that would later pass for a known revision.
    _revisions[id] = requiredRevision(map);
    _documentSizes[id] = docSize;
    // The board as sent becomes the merge base for the next stale save.
    _serverCopies.insert_or_assign(id, board);
    // Tells loads and listings still under way that their revision may be out of date.
    ++_writeCounts[id];
    co_return board;
}

// Saves twice: the first call has no id, so the server assigns one, and the second stores a
// document containing that id. The parent goes with the first call only.
QCoro::Task<OskelBoard> WendrelOskelStore::create(std::string title, std::optional<std::string> parentId) {
    const auto keep = weak_from_this().lock();
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("title", textValue(title));
    entries.emplace_back("doc", textValue(_encodeBoardDocument(_emptyBoard("", title))));
    if (parentId) entries.emplace_back("parentId", textValue(*parentId));
    auto calling = _call("board_save", std::move(entries));
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "board_save");
    std::string id = requiredText(map, "id");
    std::string revision = requiredRevision(map);
    auto saving = _saveOnce(_emptyBoard(std::move(id), std::move(title)), std::move(revision));
    OskelBoard board = co_await std::move(saving);
    co_return board;
}

// Creates the server board with one save whose document keeps localId, while the returned board
// carries the server's id. If the reply is lost, findCreatedForSync can still recognise the board
// by that local id; a later ordinary save writes the server id over it.
QCoro::Task<OskelBoard> WendrelOskelStore::createForSync(std::string localId, std::optional<std::string> parentId,
                                                         std::string title) {
    const auto keep = weak_from_this().lock();
    const OskelBoard board = _emptyBoard(localId, title);
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("title", textValue(title));
    entries.emplace_back("doc", textValue(_encodeBoardDocument(board)));
    if (parentId) entries.emplace_back("parentId", textValue(*parentId));
    auto calling = _call("board_save", std::move(entries));
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "board_save");
    std::string id = requiredText(map, "id");
    _revisions[id] = requiredRevision(map);
    BoardData data = *board;
    data.id = std::move(id);
    co_return OskelBoard(std::move(data));
}

// Opens owned boards one by one until a document's own id equals localId, so the cost grows with
// the number of owned boards. An unreadable document ends the search with an exception, and
// nullopt means that all were checked without a match.
QCoro::Task<std::optional<std::string>> WendrelOskelStore::findCreatedForSync(std::string localId) {
    const auto keep = weak_from_this().lock();
    auto listing = summaries();
    const std::vector<BoardSummary> boards = co_await std::move(listing);
    for (const BoardSummary& summary : boards) {
        if (summary.role != "owner") continue;
        std::vector<velto::MapEntry> entries;
        entries.emplace_back("id", textValue(summary.id));
        auto calling = _call("board_get", std::move(entries));
        const velto::VValuePtr reply = co_await std::move(calling);
        const velto::VMap& map = replyMap(*reply, "board_get");
        const velto::VValue* doc = map.find("doc");
        const auto* docText = doc ? doc->as<velto::VText>() : nullptr;
        if (!docText) shapeFault("Wendrel returned a non-text doc.");
        if (_decodeBoardDocument(docText->value())->id != localId) continue;
        // Recorded so that the caller can save to the board found without a "missing-revision"
        // error.
        _revisions[summary.id] = requiredRevision(map);
        std::optional<std::string> found = summary.id;
        co_return found;
    }
    co_return std::nullopt;
}

QCoro::Task<void> WendrelOskelStore::reparent(std::string id, std::optional<std::string> parentId) {
    const auto keep = weak_from_this().lock();
    if (!_revisions.count(id)) {
        throw WendrelException("This board has no known server revision. Reload it before moving it.", std::nullopt,
                               "missing-revision");
    }
    // The move is sent as a full save, so the current document and revision are fetched first and
    // the contents go back unchanged.
    auto loading = load(id);
    const OskelBoard board = co_await std::move(loading);
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("id", textValue(id));
    entries.emplace_back("title", textValue(board->title));
    entries.emplace_back("doc", textValue(_encodeBoardDocument(board)));
    entries.emplace_back("baseRevision", textValue(_revisions.at(id)));
    // No parent is sent as an empty text, whereas create and createForSync leave the entry out.
    entries.emplace_back("parentId", textValue(parentId.value_or("")));
    auto calling = _call("board_save", std::move(entries));
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "board_save");
    _revisions[id] = requiredRevision(map);
}

QCoro::Task<void> WendrelOskelStore::deleteBoard(std::string id) {
    const auto keep = weak_from_this().lock();
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("id", textValue(id));
    auto calling = _call("board_delete", std::move(entries));
    const velto::VValuePtr reply = co_await std::move(calling);
    const velto::VMap& map = replyMap(*reply, "board_delete");
    // "alreadyGone" counts as success, so deleting a board twice does not fail. Without either
    // flag the cached state is kept.
    if (!optionalTrue(map, "deleted") && !optionalTrue(map, "alreadyGone")) {
        throw WendrelException("Wendrel did not confirm that the board was deleted.", std::nullopt,
                               "invalid-delete-response");
    }
    // After this a save of the board stops with "missing-revision" until something supplies a
    // revision again.
    _revisions.erase(id);
    _serverCopies.erase(id);
}

// Sends the given members and returns the list from the reply, which is the one to show
// afterwards. The role travels as a symbol, email and name as text.
QCoro::Task<std::vector<BoardMember>> WendrelOskelStore::share(std::string boardId, std::vector<BoardMember> members) {
    const auto keep = weak_from_this().lock();
    std::vector<velto::VValuePtr> items;
    for (const BoardMember& member : members) {
        std::vector<velto::MapEntry> fields;
        fields.emplace_back("email", textValue(member.email));
        fields.emplace_back("name", textValue(member.name));
        fields.emplace_back("role", std::make_shared<velto::VSymbol>(member.role));
        items.push_back(std::make_shared<velto::VMap>(std::move(fields)));
    }
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("id", textValue(std::move(boardId)));
    entries.emplace_back("members", std::make_shared<velto::VSeq>(std::move(items)));
    auto calling = _call("board_share", std::move(entries));
    const velto::VValuePtr reply = co_await std::move(calling);
    co_return readMembers(replyMap(*reply, "board_share"));
}

QCoro::Task<std::string> WendrelOskelStore::putBlob(Bytes bytes, std::string boardId, std::string mime,
                                                    std::string name) {
    const auto keep = weak_from_this().lock();
    // This constructor copies the bytes, so the array handed to the upload does not depend on the
    // parameter's buffer.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    auto putting = putWendrelAsset(*_client, *_assets, std::move(data), std::move(boardId), std::move(mime),
                                   std::move(name));
    std::string id = co_await std::move(putting);
    co_return id;
}

QCoro::Task<WendrelAsset> WendrelOskelStore::_loadAsset(std::string assetId) {
    const auto keep = weak_from_this().lock();
    auto loading = loadWendrelAsset(*_client, *_assets, std::move(assetId));
    WendrelAsset asset = co_await std::move(loading);
    co_return asset;
}

QCoro::Task<std::optional<Bytes>> WendrelOskelStore::loadBlob(std::string assetId) {
    const auto keep = weak_from_this().lock();
    auto loading = loadWendrelBlob(*_client, *_assets, std::move(assetId));
    const std::optional<QByteArray> bytes = co_await std::move(loading);
    // An absent blob stays nullopt and is thereby distinct from one that exists with zero bytes.
    if (!bytes) co_return std::nullopt;
    co_return Bytes(bytes->begin(), bytes->end());
}

QCoro::Task<std::string> WendrelOskelStore::copyBlobToBoard(std::string) {
    throw StateError("Media move between boards through the sync engine.");
    co_return std::string();
}

QCoro::Task<std::string> WendrelOskelStore::exportText() {
    throw StateError("Backups are written from the boards on this device.");
    co_return std::string();
}

QCoro::Task<std::vector<std::string>> WendrelOskelStore::importText(std::string) {
    throw StateError("Backups are restored onto the boards on this device.");
    co_return std::vector<std::string>{};
}

// Hands over the conflicts gathered by stale saves and empties the list, so each is delivered
// once. Conflicts of different boards share this list.
std::vector<CardConflict> WendrelOskelStore::takeConflicts() {
    std::vector<CardConflict> taken = std::move(_conflicts);
    _conflicts.clear();
    return taken;
}

std::vector<OskelCard> WendrelOskelStore::takeRemovedEdits() {
    std::vector<OskelCard> taken = std::move(_removedEdits);
    _removedEdits.clear();
    return taken;
}

// Nothing is buffered here: a save's task completes after the server's reply, so there is no
// pending work to write out.
QCoro::Task<void> WendrelOskelStore::flush() { co_return; }

}  // namespace oskel
