#pragma once

#include <functional>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "model/board.hpp"
#include "model/errors.hpp"

namespace oskel {

using Bytes = std::vector<std::uint8_t>;

/// One board in a listing.
struct BoardSummary {
    std::string id;
    std::string title;
    std::string role;
    bool isHome = false;
    std::optional<std::string> parentId;
    /// None in the server's listing, which carries no count.
    std::optional<std::int64_t> cardCount;
    /// Why the board's stored data cannot be read, in words for the user; none when it can be.
    /// Such a board is listed so that it can be seen, but it cannot be opened.
    std::optional<std::string> unreadable = std::nullopt;
};

/// A stored board that cannot be opened because its data cannot be read. The message names the
/// board (its title when a board card gives one, else its address) and why; nothing was deleted.
class UnreadableBoardError : public StateError {
public:
    UnreadableBoardError(std::string boardId, const std::string& message)
        : StateError(message), _boardId(std::move(boardId)) {}
    const std::string& boardId() const noexcept { return _boardId; }

private:
    std::string _boardId;
};

/// The record of which board is Home is there but cannot be read, so which board is Home is not known
/// (the board id is empty). Nothing was deleted, and no new home board takes its place.
class UnreadableHomeRecordError : public UnreadableBoardError {
public:
    explicit UnreadableHomeRecordError(const std::string& message) : UnreadableBoardError({}, message) {}
};

/// One card that two concurrent edits changed apart: the card kept on the merged board and the
/// version the merge did not keep.
struct CardConflict {
    OskelCard kept;
    OskelCard other;
};

/// One conflict per losing version whose card is still on the merged board.
std::vector<CardConflict> cardConflicts(const OskelBoard& merged, const std::vector<OskelCard>& losing);

/// A save's answer: the board as stored, and the other versions of the cards that clashed when the
/// store joined the saved board with a newer stored one.
struct EditedSave {
    OskelBoard board;
    std::vector<OskelCard> conflicts;
};

/// The board store that the controller and the screens call. Every operation but
/// `takeConflicts` completes later, with its result or an error carrying a text for the user.
/// The id of a board card put back on Home for a board nothing led to, before the board's id.
inline constexpr const char* kRecoveredCardPrefix = "n_recovered_";

/// What a sync did to a board, told to the window.
struct RemoteNotice {
    enum class Kind {
        /// Deleted on another device, and so on this one: nothing here had changed it.
        deletedElsewhere,
        /// Deleted on another device while changed here: kept here, and made again on the server.
        keptAfterDelete,
        /// Deleted here while another device changed it: that device brought it back.
        cameBack,
    };
    Kind kind;
    std::string boardId;
    std::string title;
};

class OskelStore {
public:
    virtual ~OskelStore() = default;

    /// The home board's id; the home board ("Home") is created the first time.
    virtual QCoro::Task<std::string> home() = 0;
    virtual QCoro::Task<std::string> deviceId() = 0;
    /// Every board, most recently updated first.
    virtual QCoro::Task<std::vector<OskelBoard>> list() = 0;
    virtual QCoro::Task<std::vector<BoardSummary>> summaries() = 0;
    virtual QCoro::Task<OskelBoard> load(std::string id) = 0;
    /// Stores the board and answers with the board as stored.
    virtual QCoro::Task<OskelBoard> save(OskelBoard board) = 0;
    /// Stores `board`, an edit of `base` (the board as the caller last had it from the store). A store
    /// whose boards change behind its callers first joins what it holds with the edit, against
    /// `base`, when what it holds is no longer `base`; by default the board is saved as it is.
    virtual QCoro::Task<EditedSave> saveEdited(OskelBoard board, std::optional<OskelBoard> base);
    virtual QCoro::Task<OskelBoard> create(std::string title, std::optional<std::string> parentId) = 0;
    virtual QCoro::Task<void> deleteBoard(std::string id) = 0;
    virtual QCoro::Task<void> reparent(std::string id, std::optional<std::string> parentId) = 0;
    /// Stores a media file; gives the asset id cards refer to it by.
    virtual QCoro::Task<std::string> putBlob(Bytes bytes, std::string boardId, std::string mime,
                                             std::string name) = 0;
    virtual QCoro::Task<std::optional<Bytes>> loadBlob(std::string assetId) = 0;
    virtual QCoro::Task<std::string> copyBlobToBoard(std::string assetId) = 0;
    virtual QCoro::Task<std::vector<BoardMember>> share(std::string boardId,
                                                        std::vector<BoardMember> members) = 0;
    /// Shares with `members`, a change of the member list `from`. A store that may hold newer members
    /// than `from` makes the same change on them; by default `members` are sent as they are.
    virtual QCoro::Task<std::vector<BoardMember>> shareEdited(std::string boardId, std::vector<BoardMember> members,
                                                              std::vector<BoardMember> from);
    /// The backup document of everything stored.
    virtual QCoro::Task<std::string> exportText() = 0;
    /// Stores a backup's boards under new ids; gives those ids in document order.
    virtual QCoro::Task<std::vector<std::string>> importText(std::string text) = 0;
    /// The conflicts of the store's own merges since the last call, then forgotten.
    virtual std::vector<CardConflict> takeConflicts() = 0;
    /// What the last listing or export left out because it could not be read: one sentence per
    /// board or picture, naming it and why. Empty when nothing was left out.
    virtual std::vector<std::string> leftOut() const { return {}; }
    /// Sentences about stored records the store mended or read at an earlier version since the last
    /// call (a board opened as it was saved before, a device record made again), then forgotten.
    virtual std::vector<std::string> takeNotices() { return {}; }
    /// What a sync did to boards since the last call, for the window to say and act on; then forgotten.
    virtual std::vector<RemoteNotice> takeRemoteNotices() { return {}; }
    /// Told while an import stores what it read: pictures and boards stored, of how many; at most
    /// about a hundred times an import. None to stop.
    virtual void setImportProgress(std::function<void(std::size_t done, std::size_t total)>) {}
    /// Completes when the pending work of earlier calls has completed.
    virtual QCoro::Task<void> flush() = 0;
    /// The person looks at the board's members: a store that hears of members from elsewhere asks
    /// for them soon. Nothing by default.
    virtual void wantMembers(const std::string& /*boardId*/) {}
    /// The person edits the card (none: the session ended). A store that joins changes from elsewhere
    /// keeps the card as edited here while its other version clashes, until the session ends. Nothing
    /// by default.
    virtual void editing(const std::optional<std::string>& /*cardId*/) {}
};

} // namespace oskel
