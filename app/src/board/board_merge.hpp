#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/rich_document_services.hpp"
#include "model/board.hpp"

namespace oskel {

/// The merged board and, for each clashing card, the version not kept on it.
struct MergeResult {
    OskelBoard board;
    std::vector<OskelCard> conflicts;
};

/// Most resolution rounds of a note merge before it gives up.
inline constexpr int kNoteMergeRounds = 8;

/// A note card joined from two versions, and the other version when their wordings or titles clash.
struct NoteMerge {
    OskelCard merged;
    std::optional<OskelCard> conflict;
};

/// Joins two versions of a note card changed since `base` by merging their bodies; the winner's side is taken
/// where they clash. Nothing when either is not a note or the bodies cannot be joined.
std::optional<NoteMerge> mergeNoteCards(const OskelCard& winner, const OskelCard& loser, const OskelCard& base,
                                        RichDocumentMerger* merger = nullptr);

/// Which cards changed on both sides since the base clash. A device's own versions of a card follow one
/// another, so by default only other devices' versions clash. When the base is the very board both sides
/// were made from (a window's save, refresh or join with the stored board), two unlike versions from one
/// device clash too: the stored one may hold another device's words that a pass joined in on this device.
enum class ClashesBy { otherDevices, eitherDevice };

/// Joins two versions of one board item by item; the first argument wins exact ties.
/// Clashing note cards are merged through `merger` (the rich-document services when none is given).
MergeResult mergeBoards(const OskelBoard& local, const OskelBoard& remote,
                        const std::optional<OskelBoard>& base = std::nullopt,
                        RichDocumentMerger* merger = nullptr, ClashesBy clashes = ClashesBy::otherDevices);

/// What stands between a card's id and the losing version's stamp in the id of a sync's conflict copy.
inline constexpr const char* kConflictCopyMark = "_conflict_";
/// The title of a copy that keeps the other version of a clashing card.
std::string conflictCopyTitle(const std::string& title);
/// Where a copy meant to stand at (x, y) lands: moved down and right by `step` until no card of
/// `cards` stands exactly there, so that no copy hides another card.
std::pair<double, double> clearOfCards(const OrderedMap<OskelCard>& cards, double x, double y, double step);
/// The number of conflict copies that `after` holds and `before` does not.
std::size_t newConflictCopies(const OskelBoard& before, const OskelBoard& after);

/// Whether two versions carry the same changes (stamps, title, layout, items and tombstones).
bool boardsAgree(const OskelBoard& a, const OskelBoard& b);

}  // namespace oskel
