/*
 * Computes places for a board's top-level cards in columns, without changing the cards themselves.
 * Both layouts sort the cards, choose a number of columns and put each card in turn at the foot of
 * the shortest column. packCards also resizes cards to fill the width, by the sizing of their
 * kind, while tidyCards keeps every size and only moves cards.
 */
#include "board/card_packing.hpp"

#include <algorithm>
#include <cmath>

#include <programs/runtime/text_order.hpp>

namespace oskel {
namespace {

/// Top-level cards by `order`, then by id in UTF-16 order.
std::vector<OskelCard> topLevelInOrder(const OrderedMap<OskelCard>& cards) {
    std::vector<OskelCard> selected;
    for (const auto& [id, card] : cards) {
        // Cards inside another card are skipped, so they get no place of their own in the result.
        if (!card->parent) selected.push_back(card);
    }
    std::stable_sort(selected.begin(), selected.end(), [](const OskelCard& a, const OskelCard& b) {
        if (a->order != b->order) return a->order < b->order;
        return programs::text_order::compareUtf16(a->id, b->id) < 0;
    });
    return selected;
}

std::size_t lowestColumn(const std::vector<double>& bottoms) {
    // The first minimum wins, so ties go to the leftmost column: bottoms 40, 12, 12 give column 1.
    return static_cast<std::size_t>(std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
}

std::size_t columnCount(double byFit, std::size_t cards) {
    // Needs at least one card, or the clamp's bounds would cross; both callers return early when
    // there are none. A fit of 5 with 3 cards gives 3 columns, and a fit of 0 gives 1.
    const double clamped = std::clamp(byFit, 1.0, static_cast<double>(cards));
    return static_cast<std::size_t>(clamped);
}

}  // namespace

CardSizing sizingOf(CardKind kind) {
    switch (kind) {
        case CardKind::board: return CardSizing::fixed;
        case CardKind::frame: return CardSizing::placed;
        case CardKind::media:
        case CardKind::ink:
        case CardKind::shape: return CardSizing::scales;
        default: return CardSizing::flows;
    }
}

std::vector<PackedCard> packCards(const OrderedMap<OskelCard>& cards,
                                  const std::unordered_map<std::string, double>& measuredHeights,
                                  double preferredWidth, double minimumWidth, double top, double availableWidth) {
    const std::vector<OskelCard> selected = topLevelInOrder(cards);
    std::vector<PackedCard> packed;
    if (selected.empty()) return packed;
    const double available = std::max(availableWidth - kPackGap, preferredWidth);
    // n columns have only n - 1 gaps between them; adding one gap lets the width be divided by
    // whole steps of column plus gap.
    const double g = available + kPackGap;
    const double byPreferred = std::round(g / (preferredWidth + kPackGap));
    // Lets a narrow window have two columns where the preferred width would give one. Taking a gap
    // of 10 as an example, available 500, preferred 350 and minimum 230 give round(510 / 360) = 1
    // against floor(510 / 240) = 2, so two columns of 245.
    const double byMinimum = std::min(std::floor(g / (minimumWidth + kPackGap)), 2.0);
    const std::size_t columns = columnCount(std::max(byPreferred, byMinimum), selected.size());
    const double columnWidth = (available - static_cast<double>(columns - 1) * kPackGap) / static_cast<double>(columns);
    std::vector<double> bottoms(columns, top);
    packed.reserve(selected.size());
    for (const OskelCard& card : selected) {
        const std::size_t column = lowestColumn(bottoms);
        const CardSizing sizing = sizingOf(card->kind);
        const double w = sizing == CardSizing::fixed ? card->w : columnWidth;
        double h = card->h;
        if (!card->rolled) {
            if (sizing == CardSizing::flows) {
                auto measured = measuredHeights.find(card->id);
                if (measured != measuredHeights.end()) {
                    // The upper bound is applied last and so wins if the two bounds cross. A card
                    // not yet measured keeps its stored height.
                    h = std::min(std::max(measured->second, kFlowMinHeight), kFlowMaxWidths * columnWidth);
                }
            } else if (sizing == CardSizing::scales) {
                // Keeps the proportions: a 200 x 100 card in a 300 wide column becomes 150 high.
                h = card->h * columnWidth / card->w;
            }
        }
        // A card of fixed width is centred in its column; for the others the last term is zero.
        const double x = static_cast<double>(column) * (columnWidth + kPackGap) + 12 + (columnWidth - w) / 2;
        packed.push_back({card->id, x, bottoms[column], w, h});
        bottoms[column] += h + kPackGap;
    }
    return packed;
}

std::vector<PackedCard> tidyCards(const OrderedMap<OskelCard>& cards, double availableWidth) {
    const std::vector<OskelCard> selected = topLevelInOrder(cards);
    std::vector<PackedCard> packed;
    if (selected.empty()) return packed;
    double columnWidth = selected[0]->w;
    for (const OskelCard& card : selected) columnWidth = std::max(columnWidth, card->w);
    const double available = std::max(availableWidth - kPackGap, columnWidth);
    const double pitch = columnWidth + kPackGap;
    // Rounded down, unlike in packCards, because the widths cannot shrink to fit. With a widest
    // card of 200, a gap of 10 and 640 available, 650 / 210 gives 3 columns.
    const std::size_t columns = columnCount(std::floor((available + kPackGap) / pitch), selected.size());
    std::vector<double> bottoms(columns, 12);
    packed.reserve(selected.size());
    for (const OskelCard& card : selected) {
        const std::size_t column = lowestColumn(bottoms);
        const double x = static_cast<double>(column) * pitch + 12 + (columnWidth - card->w) / 2;
        packed.push_back({card->id, x, bottoms[column], card->w, card->h});
        bottoms[column] += card->h + kPackGap;
    }
    return packed;
}

}  // namespace oskel
