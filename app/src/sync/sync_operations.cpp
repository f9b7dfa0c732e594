#include <algorithm>
#include <cctype>
#include <set>

#include "sync/synced_oskel_store.hpp"
#include "core/time_limit.hpp"

// The board-store operations of the sync engine: reads from the device, changes on the device
// first (in order on the serial chain), each change followed by a sync.
namespace oskel {

OskelCard boardCardFor(const std::string& id, double x, double y, std::int64_t n, std::int64_t stamp,
                       const std::string& device, const OskelBoard& target);

namespace {

void addId(IdOrder& ids, const std::string& id) {
    if (!ids.contains(id)) ids.set(id, true);
}

std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// `edited`, a change of the member list `from`, made again on `current`: the members it removed
/// leave, the members it added or changed replace any of the same address and go to the end, and
/// every other member of `current` stays.
std::vector<BoardMember> rebasedMembers(const std::vector<BoardMember>& from, const std::vector<BoardMember>& edited,
                                        const std::vector<BoardMember>& current) {
    const auto holds = [](const std::vector<BoardMember>& list, const auto& test) {
        return std::any_of(list.begin(), list.end(), test);
    };
    std::vector<BoardMember> out;
    for (const BoardMember& member : current) {
        const bool removed = holds(from, [&](const BoardMember& m) { return m.email == member.email; }) &&
                             !holds(edited, [&](const BoardMember& m) { return m.email == member.email; });
        if (!removed) out.push_back(member);
    }
    for (const BoardMember& member : edited) {
        if (holds(from, [&](const BoardMember& m) { return m == member; })) continue;
        const std::string email = lowerAscii(member.email);
        std::erase_if(out, [&](const BoardMember& m) { return lowerAscii(m.email) == email; });
        out.push_back(member);
    }
    return out;
}

}  // namespace

QCoro::Task<std::string> SyncedOskelStore::home() {
    const auto keep = weak_from_this().lock();
    auto homing = _local->home();
    std::string id = co_await std::move(homing);
    co_return id;
}

QCoro::Task<std::string> SyncedOskelStore::deviceId() {
    const auto keep = weak_from_this().lock();
    auto identifying = _local->deviceId();
    std::string id = co_await std::move(identifying);
    co_return id;
}

QCoro::Task<std::vector<OskelBoard>> SyncedOskelStore::list() {
    const auto keep = weak_from_this().lock();
    auto listing = _local->list();
    std::vector<OskelBoard> boards = co_await std::move(listing);
    co_return boards;
}

QCoro::Task<OskelBoard> SyncedOskelStore::load(std::string id) {
    const auto keep = weak_from_this().lock();
    auto loading = _local->load(std::move(id));
    OskelBoard board = co_await std::move(loading);
    co_return board;
}

QCoro::Task<std::optional<Bytes>> SyncedOskelStore::loadBlob(std::string assetId) {
    const auto keep = weak_from_this().lock();
    auto loading = _local->loadBlob(std::move(assetId));
    std::optional<Bytes> bytes = co_await std::move(loading);
    co_return bytes;
}

QCoro::Task<std::string> SyncedOskelStore::putBlob(Bytes bytes, std::string boardId, std::string mime,
                                                   std::string name) {
    const auto keep = weak_from_this().lock();
    auto putting = _local->putBlob(std::move(bytes), std::move(boardId), std::move(mime), std::move(name));
    std::string id = co_await std::move(putting);
    co_return id;
}

QCoro::Task<std::string> SyncedOskelStore::copyBlobToBoard(std::string assetId) {
    const auto keep = weak_from_this().lock();
    auto copying = _local->copyBlobToBoard(std::move(assetId));
    std::string id = co_await std::move(copying);
    co_return id;
}

std::vector<std::string> SyncedOskelStore::leftOut() const { return _local->leftOut(); }

std::vector<std::string> SyncedOskelStore::takeNotices() { return _local->takeNotices(); }

void SyncedOskelStore::setImportProgress(std::function<void(std::size_t, std::size_t)> progress) {
    _local->setImportProgress(std::move(progress));
}

QCoro::Task<std::string> SyncedOskelStore::exportText() {
    const auto keep = weak_from_this().lock();
    auto exporting = _local->exportText();
    std::string text = co_await std::move(exporting);
    co_return text;
}

QCoro::Task<OskelBoard> SyncedOskelStore::save(OskelBoard board) {
    const auto keep = weak_from_this().lock();
    auto saving = _saveOnChain(std::move(board), std::nullopt);
    EditedSave answer = co_await std::move(saving);
    OskelBoard result = answer.board;
    co_return result;
}

QCoro::Task<EditedSave> SyncedOskelStore::saveEdited(OskelBoard board, std::optional<OskelBoard> base) {
    const auto keep = weak_from_this().lock();
    auto saving = _saveOnChain(std::move(board), std::move(base));
    EditedSave answer = co_await std::move(saving);
    co_return answer;
}

QCoro::Task<EditedSave> SyncedOskelStore::_saveOnChain(OskelBoard board, std::optional<OskelBoard> base) {
    std::optional<EditedSave> answer;
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        const std::string* role = _roles.find(board->id);
        if (role && (*role == "view" || *role == "comment")) throw StateError("This board is read-only.");
        OskelBoard sent = board;
        std::vector<OskelCard> conflicts;
        if (base && (*base)->id == board->id) {
            // A pass may have merged another device's change into the stored board since the caller
            // read it: the edit is joined with that board rather than written over it.
            auto reading = _readOrNull(board->id);
            const std::optional<OskelBoard> stored = co_await std::move(reading);
            if (stored && !stored->sameAs(*base) && !boardsAgree(*stored, *base)) {
                // A card this edit moved to another board that the stored board changed meanwhile
                // takes the change where it now is.
                auto following = _followMoves(board->id, board, *stored, base, nullptr, false);
                board = co_await std::move(following);
                // A card the stored board lost to another device's move since the caller read it: the
                // edit goes where the card is now, and it does not come back here.
                auto removing = _followRemoved(board->id, board, *stored, *base);
                board = co_await std::move(removing);
                MergeResult joined = mergeBoards(board, *stored, *base, nullptr, ClashesBy::eitherDevice);
                sent = joined.board;
                conflicts = std::move(joined.conflicts);
            }
        }
        auto saving = _local->save(sent);
        OskelBoard stored = co_await std::move(saving);
        answer.emplace(EditedSave{std::move(stored), std::move(conflicts)});
        addId(_pending, board->id);
    }
    _notify();
    kick();
    EditedSave result = std::move(*answer);
    co_return result;
}

QCoro::Task<OskelBoard> SyncedOskelStore::create(std::string title, std::optional<std::string> parentId) {
    const auto keep = weak_from_this().lock();
    std::optional<OskelBoard> created;
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto creating = _local->create(std::move(title), std::move(parentId));
        created.emplace(co_await std::move(creating));
        // Within the turn: a pass that takes it next already sees the board as made here.
        addId(_pending, (*created)->id);
        addId(_madeHere, (*created)->id);
    }
    _notify();
    kick();
    OskelBoard result = *created;
    co_return result;
}

QCoro::Task<void> SyncedOskelStore::deleteBoard(std::string id) {
    const auto keep = weak_from_this().lock();
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto homing = _local->home();
        const std::string homeId = co_await std::move(homing);
        if (id == homeId) throw StateError("The home board cannot be deleted.");
        const std::string* role = _roles.find(id);
        if (role && *role != "owner") throw StateError("Only the owner can delete this board.");
        addId(_deleted, id);
        _pending.erase(id);
        auto writing = _checkpoint();
        co_await std::move(writing);
        auto deleting = _local->deleteBoard(id);
        co_await std::move(deleting);
    }
    _notify();
    kick();
}

QCoro::Task<void> SyncedOskelStore::reparent(std::string id, std::optional<std::string> parentId) {
    const auto keep = weak_from_this().lock();
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto homing = _local->home();
        const std::string homeId = co_await std::move(homing);
        if (id == homeId) throw StateError("The home board cannot be moved.");
        const std::string* role = _roles.find(id);
        if (role && *role != "owner") throw StateError("Only the owner can move this board.");
        _moves.set(id, parentId);
        auto writing = _checkpoint();
        co_await std::move(writing);
    }
    _notify();
    kick();
}

QCoro::Task<std::vector<std::string>> SyncedOskelStore::importText(std::string text) {
    const auto keep = weak_from_this().lock();
    std::vector<std::string> ids;
    {
        auto turning = _chain.turn();
        SerialTurn turn = co_await std::move(turning);
        auto importing = _local->importText(std::move(text));
        ids = co_await std::move(importing);
        std::vector<OskelBoard> imported;
        std::set<std::string> opened;
        for (const std::string& id : ids) {
            auto loading = _local->load(id);
            OskelBoard board = co_await std::move(loading);
            for (const auto& [key, card] : board->nodes) {
                if (card->boardId) opened.insert(*card->boardId);
            }
            imported.push_back(std::move(board));
        }
        std::string homeId;
        std::optional<OskelBoard> readHome;
        try {
            auto homing = _local->home();
            homeId = co_await std::move(homing);
            auto loadingHome = _local->load(homeId);
            readHome = co_await std::move(loadingHome);
        } catch (const UnreadableBoardError&) {
            // A home board that cannot be read (or not be found) is left as it is: the restored boards
            // are stored, and listed as every board is that no readable board opens.
        }
        if (readHome) {
            const OskelBoard home = *readHome;
            const std::int64_t now = _options.now();
            auto identifying = _local->deviceId();
            const std::string dev = co_await std::move(identifying);
            OrderedMap<OskelCard> nodes = home->nodes;
            for (const OskelBoard& board : imported) {
                // A backup's home board that took the place of an empty Home is Home itself.
                if (opened.count(board->id) || board->id == homeId) continue;
                const auto n = static_cast<std::int64_t>(nodes.size());
                const std::string cardId = "n_import_" + board->id;
                const double at = 60 + 24 * static_cast<double>(n);
                nodes.set(cardId, boardCardFor(cardId, at, at, n, now, dev, board));
            }
            auto saving = _local->save(home.copyWith({.by = dev, .updatedAt = now, .nodes = std::move(nodes)}));
            co_await std::move(saving);
            addId(_pending, homeId);
        }
    }
    for (const std::string& id : ids) addId(_pending, id);
    _notify();
    kick();
    co_return ids;
}

QCoro::Task<void> SyncedOskelStore::flush() {
    const auto keep = weak_from_this().lock();
    auto draining = _chain.drain();
    co_await std::move(draining);
    auto flushing = _local->flush();
    co_await std::move(flushing);
    kick();
}

QCoro::Task<std::vector<BoardSummary>> SyncedOskelStore::summaries() {
    const auto keep = weak_from_this().lock();
    auto summarising = _local->summaries();
    std::vector<BoardSummary> out = co_await std::move(summarising);
    std::set<std::string> listed;
    for (const BoardSummary& summary : out) listed.insert(summary.id);
    const std::vector<std::pair<std::string, std::string>> links(_boards.begin(), _boards.end());
    for (const auto& [l, m] : links) {
        if (listed.count(l) || _deleted.contains(l)) continue;
        auto reading = _readOrNull(l);
        const std::optional<OskelBoard> board = co_await std::move(reading);
        if (!board) continue;
        const std::optional<std::string>* parent = _parents.find(l);
        out.push_back({l, (*board)->title, "", false, parent ? *parent : std::nullopt,
                       static_cast<std::int64_t>((*board)->nodes.size())});
        listed.insert(l);
    }
    // Boards left without their board card, not linked yet: at the top, until the sync links them;
    // so are held boards that no card leads to, until the person chooses where they go.
    auto addressing = _local->boardAddresses();
    const std::vector<std::pair<std::string, hollet::Address>> stored = co_await std::move(addressing);
    for (const auto& [id, address] : stored) {
        const bool heldUnreached = _unmatched.contains(id) && !listed.count(id) && !_deleted.contains(id);
        if (!_leftWithoutCard(id, listed) && !heldUnreached) continue;
        std::optional<OskelBoard> board;
        try {
            auto reading = _readOrNull(id);
            board = co_await std::move(reading);
        } catch (const std::exception&) {
            // One that cannot be read is passed over, as the device's own listing does.
        }
        if (!board) continue;
        out.push_back({id, (*board)->title, "", false, std::nullopt, static_cast<std::int64_t>((*board)->nodes.size())});
        listed.insert(id);
    }
    for (BoardSummary& summary : out) {
        const std::string* role = _roles.find(summary.id);
        summary.role = role ? *role : std::string("owner");
    }
    co_return out;
}

QCoro::Task<std::vector<BoardMember>> SyncedOskelStore::share(std::string boardId, std::vector<BoardMember> members) {
    const auto keep = weak_from_this().lock();
    auto sharing = _share(std::move(boardId), std::move(members), std::nullopt);
    std::vector<BoardMember> answer = co_await std::move(sharing);
    co_return answer;
}

QCoro::Task<std::vector<BoardMember>> SyncedOskelStore::shareEdited(std::string boardId,
                                                                    std::vector<BoardMember> members,
                                                                    std::vector<BoardMember> from) {
    const auto keep = weak_from_this().lock();
    auto sharing = _share(std::move(boardId), std::move(members), std::move(from));
    std::vector<BoardMember> answer = co_await std::move(sharing);
    co_return answer;
}

QCoro::Task<std::vector<BoardMember>> SyncedOskelStore::_share(std::string boardId, std::vector<BoardMember> members,
                                                               std::optional<std::vector<BoardMember>> from) {
    const Remote remote = _remote;
    if (!remote) throw StateError("Sign in and connect to invite someone.");
    if (!from) {
        // The list is a change of the members the device holds now.
        auto reading = _readOrNull(boardId);
        const std::optional<OskelBoard> board = co_await std::move(reading);
        from = board ? (*board)->members : std::vector<BoardMember>{};
    }
    // The pass reads the board's members from the server; a pass already past the board leaves it
    // wanted, for the next.
    _membersWanted.set(boardId, true);
    for (int run = 0; run < 2 && _membersWanted.contains(boardId); ++run) {
        if (run > 0) kick();
        auto syncing = synchronize();
        co_await std::move(syncing);
    }
    const std::string* link = _boards.find(boardId);
    if (!link) throw StateError("This board is waiting to sync.");
    const std::string serverId = *link;
    // The run may have brought newer members from the server: the change is made on them, so that
    // no member is dropped or brought back unasked.
    auto reading = _readOrNull(boardId);
    const std::optional<OskelBoard> synced = co_await std::move(reading);
    if (synced && (*synced)->members != *from) members = rebasedMembers(*from, members, (*synced)->members);
    auto sharing = withTimeLimit<std::vector<BoardMember>>(remote->share(serverId, std::move(members)), _options.callLimit);
    std::vector<BoardMember> answer = co_await std::move(sharing);
    // The members are not part of the board's revision: the next pass loads the board again, although
    // the server may list it at the revision agreed before, so the device's copy takes them.
    _agreedRevisions.erase(boardId);
    kick();
    co_return answer;
}

}  // namespace oskel
