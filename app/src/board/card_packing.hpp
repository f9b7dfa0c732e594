#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "model/board.hpp"

namespace oskel {

/// How a card kind behaves in a packed column.
enum class CardSizing { fixed, placed, scales, flows };

struct PackedCard {
    std::string id;
    double x = 0, y = 0, w = 0, h = 0;
};

/// Gap between columns and between cards in a column.
inline constexpr double kPackGap = 24;
/// Height limits of a flowing card: at least this, at most 2.5 column widths.
inline constexpr double kFlowMinHeight = 88;
inline constexpr double kFlowMaxWidths = 2.5;

CardSizing sizingOf(CardKind kind);

/// Masonry packing of the top-level cards for the autosnap layout.
std::vector<PackedCard> packCards(const OrderedMap<OskelCard>& cards,
                                  const std::unordered_map<std::string, double>& measuredHeights,
                                  double preferredWidth, double minimumWidth, double top, double availableWidth);

/// Column grid of the top-level cards with their own sizes, for the tidy command.
std::vector<PackedCard> tidyCards(const OrderedMap<OskelCard>& cards, double availableWidth);

}  // namespace oskel
