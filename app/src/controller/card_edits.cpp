/*
 * Carries out edits to a board's cards, connectors and ink strokes, along with the selection
 * changes that go with them. An edit usually copies the node map out of the current board,
 * replaces cards in the copy, and passes the result to _commit with a fresh clock tick that also
 * stamps the changed items. _remember has to run before the change, so compound edits take it once
 * and then call updateCard with false. Live drag steps bypass all this by swapping _board
 * directly, and the closing step stamps and commits. As each commit replaces _board, pointers
 * found in the old board must not be used after it.
 */
#include <algorithm>
#include <cmath>
#include <regex>
#include <unordered_set>

#include "controller/oskel_controller.hpp"
#include "board/card_packing.hpp"
#include "core/ink.hpp"
#include "core/text.hpp"
#include "model/errors.hpp"

namespace oskel {
namespace {

// Works byte by byte, so multi-byte UTF-8 letters are not folded. The lambda takes unsigned char
// because std::tolower is undefined for negative char values.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only the nodes entry of the changes is filled in. The map is taken by value so that callers can
// move their edited copy in.
OskelBoard withNodes(const OskelBoard& board, OrderedMap<OskelCard> nodes) {
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    return board.copyWith(std::move(changes));
}

}  // namespace

// Rows are picked by the numeric value of the kind, so their order must follow the CardKind
// enumerators. A kind added without a row here would read past the table's end.
const CardDefaults& cardDefaults(CardKind kind) {
    static const CardDefaults table[] = {
        {260, 190, "Untitled note"}, {250, 200, "Things to do"}, {420, 320, "New frame"},
        {280, 210, "Media"},         {200, 160, "Sketch"},       {112, 112, "New board"},
        {190, 115, "Idea"},          {290, 250, "New contact"},  {240, 170, "Applet"},
    };
    return table[static_cast<int>(kind)];
}

const std::vector<std::string>& cardPalette() {
    static const std::vector<std::string> palette{"violet", "cyan", "emerald", "amber", "rose", "blue", "slate"};
    return palette;
}

// Wraps round the seven colours: count 6 gives slate, 7 gives violet again and 9 gives emerald.
const std::string& paletteColour(std::size_t count) { return cardPalette()[count % cardPalette().size()]; }

// The card count before the insertion drives colour, stacking and order. On a board of 4 cards the
// new one gets colour index 4 (rose), order 4 and, unless it is a frame, z 5.
void OskelController::addCard(CardKind kind, double x, double y) {
    if (!_board) return;
    _remember();
    const std::string id = _id("n");
    const std::int64_t t = _clock.tick();
    const auto n = static_cast<std::int64_t>((*_board)->nodes.size());
    const CardDefaults& defaults = cardDefaults(kind);
    CardData data;
    data.id = id;
    data.kind = kind;
    data.x = x;
    data.y = y;
    data.w = defaults.w;
    data.h = defaults.h;
    data.color = paletteColour(static_cast<std::size_t>(n));
    // Frames start at 0, so that the cards they hold, which start at 1 or more, are stacked above
    // them.
    data.z = kind == CardKind::frame ? 0 : n + 1;
    data.m = t;
    data.by = _deviceId;
    data.title = defaults.title;
    if (kind == CardKind::note) data.body = NoteBody::empty();
    if (kind == CardKind::task) data.items = {{"A small first step", false}, {"Make it yours", false}};
    if (kind == CardKind::contact) {
        data.fields.set("name", "");
        data.fields.set("email", "");
        data.fields.set("phone", "");
    }
    data.order = n;
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    nodes.set(id, OskelCard(std::move(data)));
    _selection = {id};
    _commit(withNodes(*_board, std::move(nodes)), t);
}

// Replaces the whole card stored under its id, so callers should start from the current card's
// data, or they overwrite newer changes. Passing false for remember folds the edit into an undo
// step already taken.
void OskelController::updateCard(const OskelCard& card, bool remember) {
    if (!_board) return;
    if (remember) _remember();
    const std::int64_t t = _clock.tick();
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    nodes.set(card->id, _stamped(card, t));
    BoardChanges changes;
    changes.nodes = std::move(nodes);
    _commit(std::move(changes), t);
}

// These three parts are what rememberEdits puts back. Position, size, items and the rest are left
// out, so undoing a text edit does not touch them.
CardChanges OskelController::editedContent(const OskelCard& card) {
    CardChanges changes;
    changes.title = card->title;
    changes.fields = card->fields;
    changes.body = Change<NoteBody>(card->body);
    return changes;
}

// Takes the undo step after the fact, for text that was edited in place. The step is today's board
// with only this card's title, fields and body set back to their earlier state, so anything else
// that changed meanwhile survives an undo. If the three parts are equal, no step is pushed and the
// redo list stays.
void OskelController::rememberEdits(const OskelCard& before) {
    if (!_board) return;
    const OskelCard* now = (*_board)->nodes.find(before->id);
    if (!now) return;
    // A task's items edited in place take their own step when they first change.
    const bool same = (*now)->title == before->title && now->noteBody() == before.noteBody() &&
                      std::equal((*now)->fields.begin(), (*now)->fields.end(), before->fields.begin(),
                                 before->fields.end());
    if (same) return;
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    // Built on the current card rather than on the earlier one, which would also bring back an old
    // position or size.
    nodes.set(before->id, now->copyWith(editedContent(before)));
    // A new undo step starts a new line of history, so the undone boards can no longer be
    // reapplied.
    _redo.clear();
    _pushUndo(withNodes(*_board, std::move(nodes)));
}

// Resizes in one go, or as part of a drag. The deltas are added to the card's current size, so
// drag steps must pass increments and not the total since the drag began. Width stops at 110 and
// height at 90: a card 120 wide with dw -30 ends at 110. Board cards keep their size.
void OskelController::resizeCard(const std::string& id, double dw, double dh, ResizeStep step) {
    if (step == ResizeStep::whole) {
        const OskelCard& card = currentCard(id);
        if (card->kind == CardKind::board) return;
        CardData data = *card;
        data.w = std::max(card->w + dw, 110.0);
        data.h = std::max(card->h + dh, 90.0);
        updateCard(OskelCard(std::move(data)));
        return;
    }
    // A drag's card may have gone meanwhile (a sync): its steps then change nothing.
    const OskelCard* card = _board ? (*_board)->nodes.find(id) : nullptr;
    if (card == nullptr || (*card)->kind == CardKind::board) return;
    CardData data = **card;
    data.w = std::max((*card)->w + dw, 110.0);
    data.h = std::max((*card)->h + dh, 90.0);
    if (step == ResizeStep::end) {
        // Stamps and commits the final size without an undo step, which has to be taken before the
        // first drag step, while the old size is still there.
        updateCard(OskelCard(std::move(data)), false);
        return;
    }
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    nodes.set(id, OskelCard(std::move(data)));
    // Intermediate steps skip the clock and _commit, so a drag does not stamp the card at each
    // pointer move. The cleared flag records that the board now differs from what was saved.
    _board = withNodes(*_board, std::move(nodes));
    _saved = false;
    _notify();
}

// Flips the done mark on a copy of the card. An index outside the item list throws StateError
// before anything is changed.
void OskelController::toggleTask(const std::string& id, int index) {
    const OskelCard& card = currentCard(id);
    // The negative test has to come first, since the cast would turn -1 into a huge unsigned
    // value.
    if (index < 0 || static_cast<std::size_t>(index) >= card->items.size())
        throw StateError("no item " + std::to_string(index) + " on card " + id);
    CardData data = *card;
    data.items[static_cast<std::size_t>(index)].done = !data.items[static_cast<std::size_t>(index)].done;
    updateCard(OskelCard(std::move(data)));
}

// Lists the cards without a parent by their order value. Cards inside frames are left out, so
// reorder positions count top-level cards only.
std::vector<OskelCard> OskelController::_orderList(const OrderedMap<OskelCard>& cards) {
    std::vector<OskelCard> list;
    for (const auto& [key, card] : cards)
        if (!card->parent) list.push_back(card);
    // Stable, so cards that share an order value keep their map order and the list comes out the
    // same each time.
    std::stable_sort(list.begin(), list.end(),
                     [](const OskelCard& a, const OskelCard& b) { return a->order < b->order; });
    return list;
}

// newIndex is the position the card has once the move is done. Moving A to 2 in A B C D first
// leaves B C D and then gives B C A D. Unknown or nested cards, indexes outside the list and moves
// to the same place return before an undo step is taken.
void OskelController::reorderCard(const std::string& id, int newIndex) {
    if (!_board) return;
    std::vector<OskelCard> list = _orderList((*_board)->nodes);
    auto found = std::find_if(list.begin(), list.end(), [&](const OskelCard& c) { return c->id == id; });
    if (found == list.end() || newIndex < 0 || static_cast<std::size_t>(newIndex) >= list.size()) return;
    const auto oldIndex = found - list.begin();
    if (oldIndex == newIndex) return;
    _remember();
    // Copied out before the erase, which invalidates the iterator.
    OskelCard moving = *found;
    list.erase(found);
    list.insert(list.begin() + newIndex, moving);
    const std::int64_t t = _clock.tick();
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Cards already numbered by their position keep their old stamp, so they do not count as
        // edited. In the A B C D example with orders 0 to 3, D stays at 3 and only B, C and A are
        // rewritten.
        if (list[i]->order == static_cast<std::int64_t>(i)) continue;
        CardData data = *_stamped(list[i], t);
        data.order = static_cast<std::int64_t>(i);
        { const std::string key = data.id; nodes.set(key, OskelCard(std::move(data))); }
    }
    _commit(withNodes(*_board, std::move(nodes)), t);
}

// The layout has a modification stamp of its own, layoutM, so switching it does not restamp any
// card.
void OskelController::toggleLayout() {
    if (!_board) return;
    _remember();
    const std::int64_t t = _clock.tick();
    BoardChanges changes;
    changes.layout = (*_board)->layout == BoardLayout::free ? BoardLayout::grid : BoardLayout::free;
    changes.layoutM = t;
    _commit(_board->copyWith(changes), t);
}

// Takes only positions from the packing and shifts each placed card together with everything it
// carries. A frame going from x 100 to 24 has dx -76, so a card inside it at 130 lands at 54 and
// keeps its offset in the frame.
OrderedMap<OskelCard> OskelController::_tidiedNodes(const OskelBoard& board, std::int64_t t, double width) const {
    OrderedMap<OskelCard> nodes = board->nodes;
    for (const PackedCard& placed : tidyCards(board->nodes, width)) {
        const OskelCard* card = board->nodes.find(placed.id);
        if (card == nullptr) continue;
        const double dx = placed.x - (*card)->x;
        const double dy = placed.y - (*card)->y;
        for (const std::string& carried : _carriedBy(board->nodes, placed.id)) {
            // Read from the original board and not from the copy being filled, so each shift
            // starts from the position the card had before tidying.
            CardData data = *_stamped(*board->nodes.find(carried), t);
            data.x += dx;
            data.y += dy;
            nodes.set(carried, OskelCard(std::move(data)));
        }
    }
    return nodes;
}

void OskelController::tidy(double width) {
    if (!_board) return;
    _remember();
    const std::int64_t t = _clock.tick();
    _commit(withNodes(*_board, _tidiedNodes(*_board, t, width)), t);
}

// Frames and moving.

IdSet OskelController::_carriedBy(const OrderedMap<OskelCard>& cards, const std::string& id) {
    // Collects the card itself and everything nested under it at any depth. An unknown id gives an
    // empty set, so ids in the result can be looked up in the same map without a check.
    IdSet set;
    if (!cards.contains(id)) return set;
    set.add(id);
    // A child may come before its parent in the map, so passes repeat until one adds nothing. With
    // C in B, B in A and the map order C, B, A, the first pass from A finds B and the second finds
    // C. A loop of parents also ends, because an id is added only once.
    for (bool added = true; added;) {
        added = false;
        for (const auto& [key, card] : cards)
            if (card->parent && set.contains(*card->parent) && set.add(key)) added = true;
    }
    return set;
}

IdSet OskelController::cardsCarriedBy(const std::string& id) const {
    return _board ? _carriedBy((*_board)->nodes, id) : IdSet{};
}

// Looks at the ancestors only: a card that is itself rolled does not count as hidden. A parent id
// that is no longer on the board ends the climb with false, and the seen set stops it if parents
// form a loop.
bool OskelController::isHiddenByParent(const OskelCard& card) const {
    if (!_board) return false;
    std::unordered_set<std::string> seen;
    std::optional<std::string> next = card->parent;
    while (next && seen.insert(*next).second) {
        const OskelCard* up = (*_board)->nodes.find(*next);
        if (up == nullptr) return false;
        if ((*up)->rolled) return true;
        next = (*up)->parent;
    }
    return false;
}

// Accepts only a frame that is itself visible, and only if it is not the card or something the
// card carries.
bool OskelController::canDropIntoFrame(const std::string& cardId, const std::string& frameId) const {
    if (!_board) return false;
    const OskelCard* frame = (*_board)->nodes.find(frameId);
    if (frame == nullptr || (*frame)->kind != CardKind::frame || isHiddenByParent(*frame)) return false;
    if (!(*_board)->nodes.contains(cardId)) return false;
    // The carried set includes the card itself, so this rules out both a frame dropped into itself
    // and one dropped into its own contents, which would make a loop of parents.
    return !cardsCarriedBy(cardId).contains(frameId);
}

// Shifts a card, and with a frame everything nested in it. Unfinished calls only swap the board
// and notify. The finishing call stamps the moved cards, commits, and then settles which frame
// holds the card. No undo step is taken here, so the caller has to take one before the first step.
void OskelController::moveCard(const std::string& id, double dx, double dy, bool finished) {
    if (!_board) return;
    const OskelCard* card = (*_board)->nodes.find(id);
    if (card == nullptr) return;
    IdSet moved{id};
    if ((*card)->kind == CardKind::frame) moved = cardsCarriedBy(id);
    // The clock advances only for the finishing call. The 0 is never stored, as unfinished steps
    // do not stamp.
    const std::int64_t t = finished ? _clock.tick() : 0;
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    for (const std::string& movedId : moved) {
        CardData data = finished ? *_stamped(*nodes.find(movedId), t) : **nodes.find(movedId);
        data.x += dx;
        data.y += dy;
        nodes.set(movedId, OskelCard(std::move(data)));
    }
    if (!finished) {
        _board = withNodes(*_board, std::move(nodes));
        _saved = false;
        _notify();
        return;
    }
    // Committed before the frame search, because canDropIntoFrame and the lookups below read the
    // current board.
    _commit(withNodes(*_board, std::move(nodes)), t);
    // Adoption by the frame under the card's centre.
    const OskelCard& placed = *(*_board)->nodes.find(id);
    const double cx = placed->x + placed->w / 2;
    const double cy = placed->y + placed->h / 2;
    // Stays empty if no frame lies under the centre, and so takes a card that was dragged out of
    // its frame back to the top level.
    std::optional<std::string> parent;
    for (const auto& [key, other] : (*_board)->nodes) {
        if (!canDropIntoFrame(id, key)) continue;
        // Edges count as inside. There is no break, so where frames overlap, the last match in map
        // order wins. A card at x 100 with width 200 has its centre at 200, which a frame spanning
        // 150 to 450 contains horizontally.
        if (other->x <= cx && cx <= other->x + other->w && other->y <= cy && cy <= other->y + other->h) parent = key;
    }
    if (parent != placed->parent) {
        CardData data = *placed;
        data.parent = parent;
        updateCard(OskelCard(std::move(data)), false);
    }
}

// Puts the card into the given frame even if its centre lies elsewhere: it settles the position,
// sets the parent, widens the frame if needed and prunes the selection. Like moveCard, it takes no
// undo step of its own.
void OskelController::dropCardIntoFrame(const std::string& id, const std::string& frameId, bool snap) {
    if (!canDropIntoFrame(id, frameId)) return;
    if (snap) {
        // At the frame's top left + (24, 60), or 24 below the lowest card the frame already holds.
        const OskelCard card = currentCard(id);
        const OskelCard frame = currentCard(frameId);
        // With the frame at y 100 the first card goes to 160. If that card is 190 high, the next
        // one goes to 160 + 190 + 24 = 374.
        double y = frame->y + 60;
        for (const auto& [key, other] : (*_board)->nodes)
            if (key != id && other->parent == frameId) y = std::max(y, other->y + other->h + 24);
        moveCard(id, frame->x + 24 - card->x, y - card->y);
    }
    // A move by nothing, made to stamp and commit the final position. Its search by centre may
    // choose another frame or none, so the parent has to be set after it.
    moveCard(id, 0, 0, true);
    CardData data = *currentCard(id);
    data.parent = frameId;
    updateCard(OskelCard(std::move(data)), false);
    // The frame grows to hold the card, 24 to its right and below it.
    const OskelCard held = currentCard(id);
    const OskelCard frame = currentCard(frameId);
    // Grows only to the right and downwards and never shrinks. A card at x 300, 260 wide, in a
    // frame at x 100, 420 wide, needs 300 + 260 + 24 - 100 = 484.
    const double w = std::max(frame->w, held->x + held->w + 24 - frame->x);
    const double h = std::max(frame->h, held->y + held->h + 24 - frame->y);
    if (w != frame->w || h != frame->h) {
        CardData grown = *frame;
        grown.w = w;
        grown.h = h;
        updateCard(OskelCard(std::move(grown)), false);
    }
    // A card dropped into a rolled frame is no longer visible, so it leaves the selection. Ids
    // that are not cards, such as connectors, stay.
    IdSet kept;
    for (const std::string& selected : _selection) {
        const OskelCard* card = (*_board)->nodes.find(selected);
        if (card == nullptr || !isHiddenByParent(*card)) kept.add(selected);
    }
    _selection = kept;
    _notify();
}

// Wraps at least two selected cards in a new frame around their common bounding box. The cards
// keep their positions, and their parent becomes the new frame whatever it was before.
void OskelController::groupSelection() {
    const std::vector<OskelCard> selected = selectedCards();
    if (!_board || selected.size() < 2) return;
    _remember();
    double left = selected[0]->x, top = selected[0]->y;
    double right = selected[0]->x + selected[0]->w, bottom = selected[0]->y + selected[0]->h;
    for (const OskelCard& card : selected) {
        left = std::min(left, card->x);
        top = std::min(top, card->y);
        right = std::max(right, card->x + card->w);
        bottom = std::max(bottom, card->y + card->h);
    }
    const std::int64_t t = _clock.tick();
    const std::string id = _id("n");
    CardData frame;
    frame.id = id;
    frame.kind = CardKind::frame;
    // The margin is 26 on the left, right and bottom and 52 on top. Cards spanning x 100 to 400
    // and y 200 to 390 give a frame at (74, 148), 352 wide and 268 high.
    frame.x = left - 26;
    frame.y = top - 52;
    frame.w = (right + 26) - (left - 26);
    frame.h = (bottom + 26) - (top - 52);
    frame.color = "slate";
    frame.z = 0;
    frame.m = t;
    frame.by = _deviceId;
    frame.title = "Grouped notes";
    frame.order = static_cast<std::int64_t>((*_board)->nodes.size());
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    nodes.set(id, OskelCard(std::move(frame)));
    for (const OskelCard& card : selected) {
        CardData data = *_stamped(card, t);
        data.parent = id;
        { const std::string key = data.id; nodes.set(key, OskelCard(std::move(data))); }
    }
    _selection = {id};
    _commit(withNodes(*_board, std::move(nodes)), t);
}

// Stacking, rolling, revealing.

namespace {
// Starts from 0, so an empty board yields 0 and the next z is 1.
std::int64_t topZ(const OskelBoard& board) {
    std::int64_t top = 0;
    for (const auto& [id, card] : board->nodes) top = std::max(top, card->z);
    return top;
}
}  // namespace

// Gives the selected cards the next free levels in selection order: with the highest z at 7, two
// cards get 8 and 9. Frames are passed over so that they do not rise above their contents. Only
// the first raised card takes the undo step, so one undo reverts them all.
void OskelController::bringToFront() {
    if (!_board) return;
    std::int64_t top = topZ(*_board);
    bool first = true;
    for (const OskelCard& card : selectedCards()) {
        if (card->kind == CardKind::frame) continue;
        // Fetched afresh, as the previous round's commit has replaced the board.
        CardData data = *currentCard(card->id);
        data.z = ++top;
        updateCard(OskelCard(std::move(data)), first);
        first = false;
    }
}

// Tells whether another card overlaps this one at the same or a higher z. A grid board answers
// false at once, and frames do not count as covering.
bool OskelController::isCovered(const std::string& id) const {
    if (!_board || (*_board)->layout == BoardLayout::grid) return false;
    const OskelCard* found = (*_board)->nodes.find(id);
    if (found == nullptr) return false;
    const OskelCard& card = *found;
    for (const auto& [key, other] : (*_board)->nodes) {
        // Equal z is not skipped: such a card may be drawn on top, so it counts as covering.
        if (key == id || other->kind == CardKind::frame || other->z < card->z) continue;
        // Strict comparisons, so cards that merely touch do not overlap: one ending at x 300 and
        // one starting at 300 are clear of each other.
        if (other->x < card->x + card->w && card->x < other->x + other->w && other->y < card->y + card->h &&
            card->y < other->y + other->h)
            return true;
    }
    return false;
}

// Does nothing for frames and for cards in plain view, so z values do not climb, and no undo step
// is taken, without need.
void OskelController::raiseIfCovered(const std::string& id, bool remember) {
    if (!_board) return;
    const OskelCard* card = (*_board)->nodes.find(id);
    if (card == nullptr || (*card)->kind == CardKind::frame || !isCovered(id)) return;
    CardData data = **card;
    data.z = topZ(*_board) + 1;
    updateCard(OskelCard(std::move(data)), remember);
}

// Rolling saves the full height in openH and unrolling restores it. After rolling a frame, the
// cards it now hides are taken out of the selection.
void OskelController::toggleRolled(const std::string& id) {
    if (!_board) return;
    const OskelCard* found = (*_board)->nodes.find(id);
    if (found == nullptr || !found->canRoll()) return;
    CardData data = **found;
    if (data.rolled) {
        data.rolled = false;
        // Without a saved height, the card opens at the default height of its kind, 190 for a
        // note.
        data.h = data.openH.value_or(cardDefaults(data.kind).h);
        data.openH.reset();
        updateCard(OskelCard(std::move(data)));
        return;
    }
    data.rolled = true;
    // Must come before the next assignment, or the open height would be lost.
    data.openH = data.h;
    data.h = kRolledHeight;
    updateCard(OskelCard(std::move(data)));
    std::vector<std::string> kept;
    bool dropped = false;
    for (const std::string& selected : _selection) {
        const OskelCard* card = (*_board)->nodes.find(selected);
        if (card != nullptr && isHiddenByParent(*card)) {
            dropped = true;
        } else {
            kept.push_back(selected);
        }
    }
    // Called only when something was dropped, so an unchanged selection is not set again.
    if (dropped) selectAll(kept);
}

bool OskelController::canRollUpAll() const {
    if (!_board) return false;
    for (const auto& [id, card] : (*_board)->nodes)
        if (card.canRoll() && !card->rolled) return true;
    return false;
}

// Rolls all open cards in one undo step and under one stamp. The check in front keeps a call with
// nothing to roll from leaving an empty undo step.
void OskelController::rollUpAllCards() {
    if (!canRollUpAll()) return;
    _remember();
    const std::int64_t t = _clock.tick();
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    for (const auto& [id, card] : (*_board)->nodes) {
        // Rolling a card a second time would overwrite its openH with the rolled height, and it
        // could not be opened to its real size again.
        if (!card.canRoll() || card->rolled) continue;
        CardData data = *_stamped(card, t);
        data.rolled = true;
        data.openH = data.h;
        data.h = kRolledHeight;
        nodes.set(id, OskelCard(std::move(data)));
    }
    IdSet kept;
    for (const std::string& selected : _selection) {
        // Looked up in the edited copy, because _board still shows the frames open until the
        // commit below.
        const OskelCard* card = nodes.find(selected);
        const OskelCard* parent = card && (*card)->parent ? nodes.find(*(*card)->parent) : nullptr;
        if (parent == nullptr || !(*parent)->rolled) kept.add(selected);
    }
    _selection = kept;
    _commit(withNodes(*_board, std::move(nodes)), t);
}

// Whether finished items are shown is kept outside the board, so this takes no undo step and no
// stamp.
void OskelController::toggleCompleted(const std::string& id) {
    _completedShown.toggle(id);
    _notify();
}

// Expects q already in lower case, since only the card's text is lowered here. For "milk", a list
// with a ticked "Buy milk" and an open "Call home" gives true. A match in the title or in an open
// item gives false, because that match can be seen without showing the finished items.
bool OskelController::_matchesOnlyCompleted(const OskelCard& card, const std::string& q) const {
    if (q.empty() || card->kind != CardKind::task) return false;
    if (lowered(card->title).find(q) != std::string::npos) return false;
    bool inDone = false;
    for (const TaskItem& item : card->items) {
        const bool hit = lowered(item.text).find(q) != std::string::npos;
        if (hit && !item.done) return false;
        if (hit) inDone = true;
    }
    return inDone;
}

// Makes a card visible: opens its rolled ancestors and the card itself, raises it if covered, and
// shows its finished items if the search text matches only there.
void OskelController::reveal(const std::string& id, const std::string& search) {
    if (!_board || !(*_board)->nodes.contains(id)) return;
    std::vector<std::string> ancestors;
    std::optional<std::string> next = (*_board)->nodes.find(id)->operator*().parent;
    // Climbs from the card, putting each parent in front, so the list runs from the outermost
    // frame inwards. Stopping at an id already listed keeps a loop of parents from running on.
    while (next && std::find(ancestors.begin(), ancestors.end(), *next) == ancestors.end()) {
        ancestors.insert(ancestors.begin(), *next);
        const OskelCard* up = (*_board)->nodes.find(*next);
        if (up == nullptr) break;
        next = (*up)->parent;
    }
    ancestors.push_back(id);
    for (const std::string& step : ancestors) {
        const OskelCard* card = (*_board)->nodes.find(step);
        // The rolled test matters, since toggling an open ancestor would close it. The card is
        // looked up anew at each step because toggleRolled commits a new board.
        if (card != nullptr && (*card)->rolled) toggleRolled(step);
    }
    raiseIfCovered(id);
    if (_matchesOnlyCompleted(currentCard(id), lowered(trimWhite(search)))) {
        _completedShown.add(id);
        _notify();
    }
}

// Connectors.

std::optional<OskelEdge> OskelController::connect(const std::string& from, const std::string& to) {
    // Connectors run only between two different cards that are both on the board, so a connector
    // id is refused as an end.
    if (!_board || from == to || !(*_board)->nodes.contains(from) || !(*_board)->nodes.contains(to))
        return std::nullopt;
    // An existing connector in the same direction is returned as it is, with no undo step or
    // stamp. One in the opposite direction does not count, so A to B and B to A can both exist.
    for (const auto& [id, edge] : (*_board)->edges)
        if (edge->from == from && edge->to == to) return edge;
    _remember();
    const std::int64_t t = _clock.tick();
    EdgeData data;
    data.id = _id("e");
    data.from = from;
    data.to = to;
    data.m = t;
    data.line = _newEdgeLine;
    data.by = _deviceId;
    OskelEdge edge(std::move(data));
    BoardChanges changes;
    changes.tomb = (*_board)->tomb;
    // Deleted ids are listed in tomb, and a live connector must not be listed there as well.
    changes.tomb->erase(edge->id);
    changes.edges = (*_board)->edges;
    changes.edges->set(edge->id, edge);
    _commit(_board->copyWith(changes), t);
    return edge;
}

// Runs from the first selected id to the second, so the order of selection sets the direction. If
// either is a connector, connect refuses it.
void OskelController::connectSelection() {
    if (_selection.size() != 2) return;
    connect(_selection.ids()[0], _selection.ids()[1]);
}

// Takes an undo step at each call, so a command that changes three connectors through it leaves
// three steps.
void OskelController::updateEdge(const OskelEdge& edge) {
    if (!_board) return;
    _remember();
    const std::int64_t t = _clock.tick();
    BoardChanges changes;
    changes.edges = (*_board)->edges;
    changes.edges->set(edge->id, _stamped(edge, t));
    _commit(_board->copyWith(changes), t);
}

void OskelController::setSelectedArrow(EdgeArrow arrow) {
    if (!_board) return;
    // The copy keeps the connectors found in it alive while updateEdge replaces _board inside the
    // loop.
    const OskelBoard start = *_board;
    for (const std::string& id : _selection.ids()) {
        const OskelEdge* edge = start->edges.find(id);
        if (edge == nullptr || (*edge)->arrow == arrow) continue;
        updateEdge(edge->copyWith({.arrow = arrow}));
    }
}

void OskelController::setSelectedRoute(EdgeLine line) {
    // Stored before the board check, so the choice also applies to connectors made later, even
    // when nothing is selected now.
    _newEdgeLine = line;
    if (!_board) return;
    const OskelBoard start = *_board;
    for (const std::string& id : _selection.ids()) {
        const OskelEdge* edge = start->edges.find(id);
        if (edge != nullptr) updateEdge(edge->copyWith({.line = line}));
    }
}

// Swaps the ends of the selected connectors, except where one already runs the other way, as that
// would leave two alike. If A to B and B to A are both selected, neither changes. The current
// board is read at each turn, so swaps made earlier in the loop count.
void OskelController::reverseSelectedEdges() {
    for (const std::string& id : _selection.ids()) {
        if (!_board) return;
        const OskelEdge* found = (*_board)->edges.find(id);
        if (found == nullptr) continue;
        const OskelEdge edge = *found;
        bool opposite = false;
        for (const auto& [key, other] : (*_board)->edges)
            if (other->from == edge->to && other->to == edge->from) opposite = true;
        if (!opposite) updateEdge(edge.copyWith({.from = edge->to, .to = edge->from}));
    }
}

// Selection commands.

bool OskelController::canDuplicateSelection() const {
    // Checks the contents of selected cards too, since they would be copied along: a single board
    // card inside a selected frame refuses the whole selection.
    const std::vector<OskelCard> selected = selectedCards();
    if (selected.empty()) return false;
    for (const OskelCard& card : selected)
        for (const std::string& id : cardsCarriedBy(card->id))
            if ((*(*_board)->nodes.find(id))->kind == CardKind::board) return false;
    return true;
}

// Copies the selected cards with all they carry, 26 to the right and below. Connectors are not
// copied, and only the copies of the selected cards themselves become the new selection.
void OskelController::duplicateSelection() {
    if (!_board || !canDuplicateSelection()) return;
    _remember();
    const std::int64_t t = _clock.tick();
    const std::vector<OskelCard> selected = selectedCards();
    // A set, so a card selected together with its frame is copied once.
    IdSet toCopy;
    for (const OskelCard& card : selected)
        for (const std::string& id : cardsCarriedBy(card->id)) toCopy.add(id);
    std::unordered_map<std::string, std::string> renamed;
    // New ids are handed out for the whole set first, so a child can be pointed at its parent's
    // copy whichever of the two comes first.
    for (const std::string& id : toCopy) renamed[id] = _id("n");
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    for (const std::string& id : toCopy) {
        CardData data = *_stamped(*(*_board)->nodes.find(id), t);
        data.id = renamed[id];
        data.x += 26;
        data.y += 26;
        // Copying frame F with card A inside puts the new A into the new F. Copying A alone leaves
        // its copy in the original F.
        if (data.parent && renamed.count(*data.parent)) data.parent = renamed[*data.parent];
        { const std::string key = data.id; nodes.set(key, OskelCard(std::move(data))); }
    }
    IdSet copies;
    for (const OskelCard& card : selected) copies.add(renamed[card->id]);
    _selection = copies;
    _commit(withNodes(*_board, std::move(nodes)), t);
}

// Removes selected cards and connectors and records each removed id in tomb with the time of
// deletion. Connectors attached to a deleted card go with it, even if they were not selected.
void OskelController::deleteSelection() {
    if (!_board || _selection.empty()) return;
    _remember();
    const std::int64_t t = _clock.tick();
    BoardChanges changes;
    changes.nodes = (*_board)->nodes;
    // Starts empty and is refilled below with the connectors that remain, in their old order.
    changes.edges = OrderedMap<OskelEdge>{};
    changes.tomb = (*_board)->tomb;
    for (const std::string& id : _selection) {
        changes.nodes->erase(id);
        changes.tomb->set(id, t);
    }
    for (const auto& [id, edge] : (*_board)->edges) {
        if (_selection.contains(id) || _selection.contains(edge->from) || _selection.contains(edge->to)) {
            changes.tomb->set(id, t);
        } else {
            changes.edges->set(id, edge);
        }
    }
    _selection = {};
    _commit(_board->copyWith(changes), t);
}

namespace {

// Turns each non-blank line of a note into an item. "[x] Buy milk" becomes a ticked "Buy milk", "[
// ] Call home" an open "Call home", and a line without a box an open item with its full text.
std::vector<TaskItem> itemsOfNote(const OskelCard& card) {
    std::string text;
    bool firstParagraph = true;
    for (const std::string& paragraph : card.noteBody().paragraphs()) {
        if (!firstParagraph) text += "\n\n";
        text += paragraph;
        firstParagraph = false;
    }
    static const std::regex box(R"(^\[[ xX]\]\s*)");
    static const std::regex ticked(R"(^\[[xX]\])");
    std::vector<TaskItem> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // Trimming comes before the patterns, which are anchored at the start, so an indented box
        // is recognised too.
        const std::string piece = trimWhite(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!piece.empty()) {
            items.push_back({std::regex_replace(piece, box, "", std::regex_constants::format_first_only),
                             std::regex_search(piece, ticked)});
        }
        // Tested after the piece is stored, so a last line without a newline is kept.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return items;
}

}  // namespace

// Conversion to a board needs exactly one card and nothing else selected. Between notes and tasks,
// all selected cards must be of the opposite kind, and this is checked before the first change, so
// a mixed selection stays untouched.
QCoro::Task<void> OskelController::convertSelection(CardKind target) {
    if (target == CardKind::board) {
        if (selectedCards().size() == 1 && selectedEdges().empty() && _selection.size() == 1)
            co_await convertContainerToBoard(selectedCards()[0]->id);
        co_return;
    }
    if (target != CardKind::task && target != CardKind::note) co_return;
    const CardKind source = target == CardKind::task ? CardKind::note : CardKind::task;
    const std::vector<OskelCard> selected = selectedCards();
    if (selected.empty()) co_return;
    for (const OskelCard& card : selected)
        if (card->kind != source) co_return;
    // Only the first card takes the undo step, so one undo reverts the whole conversion.
    bool first = true;
    for (const OskelCard& card : selected) {
        CardData data = *card;
        data.kind = target;
        if (target == CardKind::task) {
            data.items = itemsOfNote(card);
        } else {
            // Each item becomes a paragraph of its own, separated by a blank line. Only the text
            // goes over, not the done marks.
            std::string text;
            for (std::size_t i = 0; i < card->items.size(); ++i) text += (i ? "\n\n" : "") + card->items[i].text;
            data.body = NoteBody::fromText(text, std::nullopt, _random.get());
            data.items.clear();
        }
        updateCard(OskelCard(std::move(data)), first);
        first = false;
    }
}

// Ink.

std::optional<std::string> OskelController::addStroke(const std::vector<double>& points, const std::string& colour,
                                                      bool highlighter, const std::optional<std::string>& target,
                                                      double size) {
    // Points come in threes: x, y and a third value that is passed on unchanged. Incomplete
    // triples at the end are dropped, so 7 numbers make 2 samples, the fewest accepted.
    const std::size_t samples = points.size() / 3;
    if (!_board || samples < 2) return std::nullopt;
    double left = points[0], top = points[1], right = points[0], bottom = points[1];
    for (std::size_t i = 0; i < samples; ++i) {
        left = std::min(left, points[i * 3]);
        right = std::max(right, points[i * 3]);
        top = std::min(top, points[i * 3 + 1]);
        bottom = std::max(bottom, points[i * 3 + 1]);
    }
    // Widened by the stroke size on all sides, so that the line's thickness fits in the rectangle
    // and not just its centre line.
    left -= size;
    top -= size;
    right += size;
    bottom += size;
    // Stroke points are stored relative to their card's corner, so moving the sketch does not have
    // to touch them.
    auto relative = [&](double ox, double oy) {
        std::vector<double> out(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(samples * 3));
        for (std::size_t i = 0; i < samples; ++i) {
            out[i * 3] -= ox;
            out[i * 3 + 1] -= oy;
        }
        return out;
    };
    const OskelCard* chosen = target ? (*_board)->nodes.find(*target) : nullptr;
    if (chosen == nullptr) {
        // Without a usable target, the stroke joins a sketch that lies under its first point. The
        // last one in map order wins.
        for (const auto& [id, card] : (*_board)->nodes)
            if (card->kind == CardKind::ink && card->x <= points[0] && points[0] <= card->x + card->w &&
                card->y <= points[1] && points[1] <= card->y + card->h)
                chosen = &card;
    }
    // A target that exists but is not a sketch fails here, and the stroke gets a new sketch of its
    // own.
    if (chosen != nullptr && (*chosen)->kind == CardKind::ink) {
        CardData data = **chosen;
        const double newLeft = std::min(left, data.x), newTop = std::min(top, data.y);
        const double newRight = std::max(data.x + data.w, right), newBottom = std::max(data.y + data.h, bottom);
        // If the sketch grows to the left or upwards its corner moves, and the old strokes must be
        // shifted the other way to stay in place. With the corner going from x 100 to 80, a point
        // stored at 5 becomes 25 and is still at 105 on the board. This has to run before data.x
        // and data.y are overwritten.
        if (newLeft != data.x || newTop != data.y) {
            for (InkStroke& stroke : data.strokes)
                for (std::size_t i = 0; i + 2 < stroke.points.size(); i += 3) {
                    stroke.points[i] += data.x - newLeft;
                    stroke.points[i + 1] += data.y - newTop;
                }
        }
        data.strokes.push_back({relative(newLeft, newTop), size, colour, 0, highlighter});
        data.x = newLeft;
        data.y = newTop;
        data.w = newRight - newLeft;
        data.h = newBottom - newTop;
        // Copied before the data is moved from, since the id is returned afterwards.
        const std::string id = data.id;
        updateCard(OskelCard(std::move(data)));
        return id;
    }
    _remember();
    const std::int64_t t = _clock.tick();
    const auto n = static_cast<std::int64_t>((*_board)->nodes.size());
    CardData data;
    data.id = _id("n");
    data.kind = CardKind::ink;
    data.x = left;
    data.y = top;
    // Keeps tiny sketches at 40 or more each way. A stroke from x 10 to 20 of size 3 spans 7 to
    // 23, only 16, and gets 40.
    data.w = std::max(right - left, 40.0);
    data.h = std::max(bottom - top, 40.0);
    data.color = paletteColour(static_cast<std::size_t>(n));
    data.z = n + 1;
    data.m = t;
    data.by = _deviceId;
    data.title = "Sketch";
    data.strokes = {{relative(left, top), size, colour, 0, highlighter}};
    data.order = n;
    const std::string id = data.id;
    OrderedMap<OskelCard> nodes = (*_board)->nodes;
    nodes.set(id, OskelCard(std::move(data)));
    _commit(withNodes(*_board, std::move(nodes)), t);
    return id;
}

// Removes at most one stroke per call and returns whether one was hit. A miss changes nothing and
// takes no undo step. The card stays on the board even when its last stroke is gone.
bool OskelController::eraseStrokeAt(const std::string& cardId, double x, double y) {
    if (!_board) return false;
    const OskelCard* card = (*_board)->nodes.find(cardId);
    if (card == nullptr || (*card)->strokes.empty()) return false;
    // Brings the point into the card's own coordinates, in which the strokes are stored.
    const double px = x - (*card)->x, py = y - (*card)->y;
    CardData data = **card;
    // Runs from the newest stroke back, so where strokes cross, the one added last goes first. The
    // decrement inside the condition lets the unsigned index reach 0 without wrapping in the body.
    for (std::size_t i = data.strokes.size(); i-- > 0;) {
        const InkStroke& stroke = data.strokes[i];
        // Tested against the processed samples and the stroke's size, not the raw points.
        if (!strokeHit(processInkSamples(samplesOf(stroke.points), stroke.size), px, py)) continue;
        // The sketch keeps its rectangle: erasing resizes nothing.
        data.strokes.erase(data.strokes.begin() + static_cast<std::ptrdiff_t>(i));
        updateCard(OskelCard(std::move(data)));
        return true;
    }
    return false;
}

}  // namespace oskel
