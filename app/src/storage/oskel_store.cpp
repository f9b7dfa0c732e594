/*
 * Gives stores that do no joining of their own their default edit paths, which pass straight to
 * the virtual save and share and ignore the earlier state, and pairs losing card versions with the
 * kept ones.
 */
#include "storage/oskel_store.hpp"

namespace oskel {

std::vector<CardConflict> cardConflicts(const OskelBoard& merged, const std::vector<OskelCard>& losing) {
    std::vector<CardConflict> out;
    for (const OskelCard& other : losing) {
        // Two losing versions of one card give two entries with the same kept card, in the order
        // of the losing list.
        if (const OskelCard* kept = merged->nodes.find(other->id)) out.push_back({*kept, other});
    }
    return out;
}

QCoro::Task<EditedSave> OskelStore::saveEdited(OskelBoard board, std::optional<OskelBoard>) {
    auto saving = save(std::move(board));
    OskelBoard stored = co_await std::move(saving);
    // The base is not compared here, so there are no losing card versions to report.
    co_return EditedSave{std::move(stored), {}};
}

QCoro::Task<std::vector<BoardMember>> OskelStore::shareEdited(std::string boardId, std::vector<BoardMember> members,
                                                              std::vector<BoardMember>) {
    auto sharing = share(std::move(boardId), std::move(members));
    std::vector<BoardMember> answer = co_await std::move(sharing);
    co_return answer;
}

} // namespace oskel
