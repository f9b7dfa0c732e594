/*
 * Answers questions about a board's cards: which are painted first, hidden, carried along or hit,
 * and where autosnap shows them. Nothing here keeps state or alters the board; a moved card is
 * handed back as a changed copy. packRun lays out the run, packedMap indexes it by id, and
 * displayCard uses that index to turn stored places into shown ones. dropTargetAt builds on these,
 * walking the paint order backwards. With an empty index, stored places are the shown ones.
 */
#include "ui/canvas/canvas_model.hpp"

#include <algorithm>

#include "controller/oskel_controller.hpp"

namespace oskel {

// A frame with z 9 still comes before another card with z 1. Equal z answers false both ways, and
// the stable sort in paintOrder then keeps the order of the board's nodes.
bool paintsBefore(const OskelCard& a, const OskelCard& b) {
    const bool aFrame = a->kind == CardKind::frame, bFrame = b->kind == CardKind::frame;
    if (aFrame != bFrame) return aFrame;
    return a->z < b->z;
}

std::vector<OskelCard> paintOrder(const OskelBoard& board) {
    std::vector<OskelCard> cards;
    cards.reserve(board->nodes.size());
    for (const auto& [id, card] : board->nodes) cards.push_back(card);
    std::stable_sort(cards.begin(), cards.end(), paintsBefore);
    return cards;
}

// The card's own rolled flag is not looked at: a rolled card stays visible and only its
// descendants hide. A parent id that is not on the board ends the walk as visible.
bool hiddenByParent(const OskelBoard& board, const OskelCard& card) {
    std::set<std::string> seen{card->id};
    std::optional<std::string> parent = card->parent;
    while (parent && !seen.count(*parent)) {
        const OskelCard* up = board->nodes.find(*parent);
        if (!up) return false;
        if ((*up)->rolled) return true;
        seen.insert(*parent);
        parent = (*up)->parent;
    }
    return false;
}

std::set<std::string> carriedBy(const OskelBoard& board, const std::string& id) {
    const IdSet carried = OskelController::_carriedBy(board->nodes, id);
    std::set<std::string> ids(carried.begin(), carried.end());
    ids.insert(id);
    return ids;
}

PackedMap packedMap(const std::vector<PackedCard>& packed) {
    PackedMap map;
    // emplace keeps the first entry should an id come twice.
    for (const PackedCard& card : packed) map.emplace(card.id, card);
    return map;
}

OskelCard displayCard(const OskelCard& card, const OskelBoard& board, const PackedMap& packed) {
    if (packed.empty()) return card;
    if (auto found = packed.find(card->id); found != packed.end()) {
        const PackedCard& at = found->second;
        CardChanges changes;
        changes.x = at.x;
        changes.y = at.y;
        changes.w = at.w;
        changes.h = at.h;
        return card.copyWith(changes);
    }
    std::set<std::string> seen{card->id};
    std::optional<std::string> parent = card->parent;
    while (parent && !seen.count(*parent)) {
        const OskelCard* up = board->nodes.find(*parent);
        if (!up) break;
        // The nearest packed ancestor decides, and the card keeps its size. With a parent stored
        // at (100, 100) and packed at (20, 74), a child stored at (130, 150) shows at (50, 124).
        if (auto found = packed.find(*parent); found != packed.end()) {
            CardChanges changes;
            changes.x = card->x + (found->second.x - (*up)->x);
            changes.y = card->y + (found->second.y - (*up)->y);
            return card.copyWith(changes);
        }
        seen.insert(*parent);
        parent = (*up)->parent;
    }
    return card;
}

std::optional<std::string> dropTargetAt(const OskelBoard& board, const std::string& movingId, QPointF point,
                                        const PackedMap& packed, const DropAccepts& accepts) {
    const std::set<std::string> carried = carriedBy(board, movingId);
    const std::vector<OskelCard> order = paintOrder(board);
    // Backwards through the paint order, so frames come last and a card lying on a frame is hit
    // before the frame.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (carried.count((*it)->id) || hiddenByParent(board, *it)) continue;
        const OskelCard shown = displayCard(*it, board, packed);
        // The right and bottom edges are left out, so a point where two cards touch belongs to one
        // of them: a card at x 0 with width 100 takes 0 up to, but not including, 100.
        const bool hit = shown->x <= point.x() && point.x() < shown->x + shown->w && shown->y <= point.y() &&
                         point.y() < shown->y + shown->h;
        if (!hit) continue;
        if (accepts(*it)) return (*it)->id;
        return std::nullopt;
    }
    return std::nullopt;
}

int reorderIndex(const OskelBoard& board, const std::string& id, QPointF point, const std::vector<PackedCard>& packed) {
    const std::vector<OskelCard> order = OskelController::_orderList(board->nodes);
    const auto placeOf = [&](const std::string& wanted) {
        const auto found = std::find_if(order.begin(), order.end(), [&](const OskelCard& c) { return c->id == wanted; });
        return found == order.end() ? -1 : static_cast<int>(found - order.begin());
    };
    // Starts from the card's own place, which stands when the point falls in a gap. In the order
    // a, b, c, releasing c over a gives 0.
    int index = placeOf(id);
    for (const PackedCard& at : packed)
        if (at.x <= point.x() && point.x() <= at.x + at.w && at.y <= point.y() && point.y() <= at.y + at.h)
            index = placeOf(at.id);
    return index;
}

std::vector<std::string> cardsInBand(const OskelBoard& board, const QRectF& band) {
    // A band dragged left or up has a negative size; without normalizing, its left would exceed
    // its right and the overlap test would fail.
    const QRectF b = band.normalized();
    std::vector<std::string> ids;
    for (const auto& [id, card] : board->nodes) {
        if (hiddenByParent(board, card)) continue;
        if (card->x < b.right() && card->x + card->w > b.left() && card->y < b.bottom() && card->y + card->h > b.top())
            ids.push_back(id);
    }
    return ids;
}

std::vector<PackedCard> packRun(const OskelBoard& board, const std::unordered_map<std::string, double>& heights,
                                double cardScale, double width) {
    // The card scale applies to the column widths but not to the top margin: at 1.5 the columns
    // are 402 and 252, and the run still starts at 74.
    return packCards(board->nodes, heights, kPreferredColumn * cardScale, kSmallestColumn * cardScale, kAutosnapTop,
                     width);
}

}  // namespace oskel
