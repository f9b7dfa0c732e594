/*
 * Makes changed copies of cards, connectors and boards, whose data is shared and never altered in
 * place. Each method builds a new data struct and wraps it in a new object, so holders of the old
 * one see no change. A copy is therefore not `sameAs` its source, even when its fields are equal;
 * `withAssets` alone may hand back the same card. No method here advances a time stamp by itself:
 * callers pass new stamps among the changes.
 */
#include "model/board.hpp"

#include <type_traits>
#include <utility>

namespace oskel {
namespace {

template <typename T>
void apply(T& field, const std::optional<T>& change) {
    if (change) field = *change;
}

template <typename T>
void apply(std::optional<T>& field, const Change<T>& change) {
    // Only the outer optional is tested. An unset change keeps the field, while `cleared()` holds
    // an inner none and empties it.
    if (change) field = *change;
}

}  // namespace

// `id` and `kind` cannot be changed here; `withId` and `asKind` do that. A field added to
// `CardData` and `CardChanges` needs a line here too, or its change is silently dropped.
OskelCard OskelCard::copyWith(const CardChanges& c) const {
    CardData d = *_data;
    apply(d.x, c.x);
    apply(d.y, c.y);
    apply(d.w, c.w);
    apply(d.h, c.h);
    apply(d.color, c.color);
    apply(d.parent, c.parent);
    apply(d.z, c.z);
    apply(d.m, c.m);
    apply(d.by, c.by);
    apply(d.title, c.title);
    apply(d.body, c.body);
    apply(d.items, c.items);
    apply(d.blobId, c.blobId);
    apply(d.strokes, c.strokes);
    apply(d.boardId, c.boardId);
    apply(d.count, c.count);
    apply(d.shape, c.shape);
    apply(d.fields, c.fields);
    apply(d.mark, c.mark);
    apply(d.order, c.order);
    apply(d.rolled, c.rolled);
    apply(d.openH, c.openH);
    return OskelCard(std::move(d));
}

// Data belonging to the former kind stays on the card, such as `items` on a task turned into a
// note.
OskelCard OskelCard::asKind(CardKind kind) const {
    CardData d = *_data;
    d.kind = kind;
    return OskelCard(std::move(d));
}

// Other cards' `parent` and connectors' `from` and `to` still hold the old id, so the caller must
// update them.
OskelCard OskelCard::withId(std::string id) const {
    CardData d = *_data;
    d.id = std::move(id);
    return OskelCard(std::move(d));
}

OskelCard OskelCard::standingAs(const OskelCard& other) const {
    CardData d = *_data;
    d.x = other->x;
    d.y = other->y;
    d.parent = other->parent;
    d.order = other->order;
    d.z = other->z;
    return OskelCard(std::move(d));
}

// Takes the size as well, which `standingAs` leaves alone.
OskelCard OskelCard::placedLike(const OskelCard& other) const {
    CardData d = *_data;
    d.x = other->x;
    d.y = other->y;
    d.w = other->w;
    d.h = other->h;
    d.z = other->z;
    d.order = other->order;
    d.parent = other->parent;
    return OskelCard(std::move(d));
}

NoteBody OskelCard::noteBody() const { return _data->body ? *_data->body : NoteBody::empty(); }

bool OskelCard::canRoll() const {
    switch (_data->kind) {
        case CardKind::ink:
        case CardKind::board:
        case CardKind::shape: return false;
        default: return true;
    }
}

// A `blobId` counts for every kind, but a body only on a note. An id used in both places appears
// once.
std::set<std::string> OskelCard::assetIds() const {
    std::set<std::string> ids;
    if (_data->blobId) ids.insert(*_data->blobId);
    if (_data->kind == CardKind::note && _data->body) {
        for (const std::string& id : _data->body->assetIds()) ids.insert(id);
    }
    return ids;
}

OskelCard OskelCard::withAssets(const AssetRename& rename) const {
    std::optional<std::string> blobId = _data->blobId;
    bool blobChanged = false;
    if (blobId) {
        std::optional<std::string> renamed = rename(*blobId);
        // A rename to the same id counts as no change, just like none.
        if (renamed && *renamed != *blobId) {
            blobId = std::move(renamed);
            blobChanged = true;
        }
    }
    std::optional<NoteBody> body = _data->body;
    if (_data->kind == CardKind::note && body) body = body->withAssets(rename);
    const bool bodySame = body.has_value() == _data->body.has_value() && (!body || body->sameAs(*_data->body));
    // Returning this very card keeps `sameAs` true, so callers can tell that nothing was renamed.
    if (!blobChanged && bodySame) return *this;
    CardData d = *_data;
    d.blobId = std::move(blobId);
    d.body = std::move(body);
    return OskelCard(std::move(d));
}

// The connector's `id` and `kind` are fixed, as `EdgeChanges` has no members for them.
OskelEdge OskelEdge::copyWith(const EdgeChanges& c) const {
    EdgeData d = *_data;
    apply(d.from, c.from);
    apply(d.to, c.to);
    apply(d.m, c.m);
    apply(d.line, c.line);
    apply(d.arrow, c.arrow);
    apply(d.label, c.label);
    apply(d.by, c.by);
    return OskelEdge(std::move(d));
}

// Cards, connectors, `tomb` and members start out empty.
OskelBoard OskelBoard::created(std::string id, std::string title, std::int64_t now, std::string deviceId) {
    BoardData d;
    d.id = std::move(id);
    d.v = 2;
    d.title = std::move(title);
    d.titleM = d.layoutM = d.updatedAt = now;
    d.by = std::move(deviceId);
    return OskelBoard(std::move(d));
}

namespace {

/// The board's fields with `c`'s in place of those it sets; `Changes` is a `BoardChanges` taken as
/// given (copied from) or as given up (moved from).
template <typename Changes>
BoardData changedBoard(const BoardData& was, Changes&& c) {
    const auto pick = [](const auto& field, auto&& change) {
        using Field = std::decay_t<decltype(field)>;
        // Dereferencing the forwarded optional moves its value out when the changes were given up
        // and copies it otherwise.
        if (change) return Field(*std::forward<decltype(change)>(change));
        return field;
    };
    // Starts from defaults instead of a copy of `was`, so a map about to be replaced is not copied
    // first. Every field must therefore be listed below; one left out would fall back to its
    // default.
    BoardData d;
    d.id = was.id;
    d.v = was.v;
    d.title = pick(was.title, std::forward<Changes>(c).title);
    d.titleM = pick(was.titleM, std::forward<Changes>(c).titleM);
    d.layout = pick(was.layout, std::forward<Changes>(c).layout);
    d.layoutM = pick(was.layoutM, std::forward<Changes>(c).layoutM);
    d.by = pick(was.by, std::forward<Changes>(c).by);
    d.updatedAt = pick(was.updatedAt, std::forward<Changes>(c).updatedAt);
    d.nodes = pick(was.nodes, std::forward<Changes>(c).nodes);
    d.edges = pick(was.edges, std::forward<Changes>(c).edges);
    d.tomb = pick(was.tomb, std::forward<Changes>(c).tomb);
    d.members = pick(was.members, std::forward<Changes>(c).members);
    return d;
}

}  // namespace

OskelBoard OskelBoard::copyWith(const BoardChanges& c) const { return OskelBoard(changedBoard(*_data, c)); }

// Leaves the lists and maps in `c` moved from, so the caller should not read them afterwards.
OskelBoard OskelBoard::copyWith(BoardChanges&& c) const { return OskelBoard(changedBoard(*_data, std::move(c))); }

}  // namespace oskel
