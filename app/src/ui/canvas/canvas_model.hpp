#pragma once

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/card_packing.hpp"
#include "model/board.hpp"

namespace oskel {

/// Autosnap column widths before the card scale, and the chrome above and below the run.
inline constexpr double kPreferredColumn = 268;
inline constexpr double kSmallestColumn = 168;
inline constexpr double kAutosnapTop = 74;
inline constexpr double kAutosnapBottom = 96;

/// Frames below every other kind; within a group ascending z.
bool paintsBefore(const OskelCard& a, const OskelCard& b);
/// The board's cards in paint order.
std::vector<OskelCard> paintOrder(const OskelBoard& board);
/// Whether an ancestor of the card is rolled up; a cycle in the parent chain ends the walk.
bool hiddenByParent(const OskelBoard& board, const OskelCard& card);
/// The card and every card whose parent chain leads to it.
std::set<std::string> carriedBy(const OskelBoard& board, const std::string& id);

using PackedMap = std::unordered_map<std::string, PackedCard>;
PackedMap packedMap(const std::vector<PackedCard>& packed);
/// The card where it is shown: at its packed place, moved with a packed ancestor, or as stored.
OskelCard displayCard(const OskelCard& card, const OskelBoard& board, const PackedMap& packed);

/// The card that decides a drop at a board point: the top-most hit card that is not carried
/// and not hidden. None when nothing is hit or the top-most hit card refuses.
using DropAccepts = std::function<bool(const OskelCard& candidate)>;
std::optional<std::string> dropTargetAt(const OskelBoard& board, const std::string& movingId, QPointF point,
                                        const PackedMap& packed, const DropAccepts& accepts);

/// The place in the order of top-level cards (ascending `order`) that a card released at a run
/// point takes in autosnap: that of the packed card containing the point, edges included, a later
/// packed card overriding an earlier one; the card's own place when none contains it. -1 when the
/// place is unknown (the card or the hit card is not top-level).
int reorderIndex(const OskelBoard& board, const std::string& id, QPointF point, const std::vector<PackedCard>& packed);

/// Ids of the visible cards whose stored rectangle overlaps the band's interior.
std::vector<std::string> cardsInBand(const OskelBoard& board, const QRectF& band);

/// The top-level cards in autosnap columns for a canvas width.
std::vector<PackedCard> packRun(const OskelBoard& board, const std::unordered_map<std::string, double>& heights,
                                double cardScale, double width);

}  // namespace oskel
