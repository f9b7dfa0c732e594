/*
 * Turns cards into plain text, singly or as a selection together with the cards they carry. For a
 * selection, cards below another selected card are set aside, the rest are sorted by position, and
 * each is followed by its descendants through `parent` links. Every card reached goes through
 * `cardText`, which joins its title and the content for its kind.
 */
#include "model/card_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/text.hpp"

namespace oskel {
namespace {

std::string joinLines(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

std::string contentText(const OskelCard& card) {
    std::vector<std::string> lines;
    switch (card->kind) {
        case CardKind::note: return joinLines(card.noteBody().paragraphs(), "\n\n");
        case CardKind::task:
            // A finished item "Milk" becomes "- [x] Milk", an open one "- [ ] Milk".
            for (const TaskItem& item : card->items) lines.push_back(std::string("- [") + (item.done ? "x" : " ") + "] " + item.text);
            return joinLines(lines, "\n");
        case CardKind::contact: {
            // Lines follow the order of `kContactKeys`, not that of the card's own fields; absent
            // and blank values are skipped.
            for (std::string_view name : kContactKeys) {
                const std::string* value = card->fields.find(std::string(name));
                const std::string trimmed = value == nullptr ? std::string() : trimWhite(*value);
                if (!trimmed.empty()) lines.push_back(std::string(name) + ": " + trimmed);
            }
            return joinLines(lines, "\n");
        }
        // Other kinds are represented by their title alone.
        default: return "";
    }
}

/// NaN sorts after every number.
bool numberBefore(double a, double b) {
    // Testing `a` first makes two NaNs equivalent. A bare `<` would make NaN equivalent to every
    // number and break the ordering that the sort requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// Top to bottom, then left to right among cards with equal `y`: a card at x 300, y 0 comes before
// one at x 0, y 10.
bool readingBefore(const OskelCard& a, const OskelCard& b) {
    if (numberBefore(a->y, b->y)) return true;
    if (numberBefore(b->y, a->y)) return false;
    return numberBefore(a->x, b->x);
}

std::vector<OskelCard> inReadingOrder(std::vector<OskelCard> cards) {
    // Stable, so cards at the same position keep their incoming order.
    std::stable_sort(cards.begin(), cards.end(), readingBefore);
    return cards;
}

// Walks up the `parent` links until it meets a selected card, the top, or a parent that is not on
// the board.
bool isHeld(const OskelCard& card, const std::unordered_set<std::string>& selected,
            const OrderedMap<OskelCard>& boardCards) {
    std::unordered_set<std::string> seen{card->id};
    std::optional<std::string> parent = card->parent;
    while (parent) {
        if (selected.count(*parent) != 0) return true;
        // Ends the walk when unselected ancestors form a loop.
        if (!seen.insert(*parent).second) return false;
        const OskelCard* up = boardCards.find(*parent);
        if (up == nullptr) return false;
        parent = (*up)->parent;
    }
    return false;
}

}  // namespace

std::string cardText(const OskelCard& card) {
    std::vector<std::string> parts;
    std::string title = trimWhite(card->title);
    std::string content = trimWhite(contentText(card));
    if (!title.empty()) parts.push_back(std::move(title));
    if (!content.empty()) parts.push_back(std::move(content));
    return joinLines(parts, "\n");
}

std::string cardsText(const std::vector<OskelCard>& selected, const OrderedMap<OskelCard>& boardCards) {
    std::unordered_set<std::string> selectedIds;
    for (const OskelCard& card : selected) selectedIds.insert(card->id);
    std::vector<OskelCard> roots;
    for (const OskelCard& card : selected) {
        // A held card is reached through its selected ancestor, so it must not start a walk of its
        // own.
        if (!isHeld(card, selectedIds, boardCards)) roots.push_back(card);
    }
    std::unordered_map<std::string, std::vector<OskelCard>> carried;
    for (const auto& [id, child] : boardCards) {
        // Grouping the children once avoids a search of the whole board for each card visited.
        if (child->parent) carried[*child->parent].push_back(child);
    }
    // Depth first over the carried cards, with an explicit stack; each card once.
    std::vector<std::string> out;
    std::unordered_set<std::string> added;
    std::vector<OskelCard> stack;
    const std::vector<OskelCard> ordered = inReadingOrder(std::move(roots));
    // Pushed in reverse so that the first in reading order is popped first. With roots A and B,
    // where A carries C, the output runs A, C, B.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        const OskelCard card = stack.back();
        stack.pop_back();
        // Guards against a card selected twice and against loops of parents.
        if (!added.insert(card->id).second) continue;
        std::string text = cardText(card);
        // A card without text adds no blank entry, but its children are still visited.
        if (!text.empty()) out.push_back(std::move(text));
        auto found = carried.find(card->id);
        if (found == carried.end()) continue;
        const std::vector<OskelCard> children = inReadingOrder(found->second);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return joinLines(out, "\n\n");
}

}  // namespace oskel
