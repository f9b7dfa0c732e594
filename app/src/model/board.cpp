#include "model/board.hpp"

namespace oskel {
namespace {

template <typename T>
void apply(T& field, const std::optional<T>& change) {
    if (change) field = *change;
}

template <typename T>
void apply(std::optional<T>& field, const Change<T>& change) {
    if (change) field = *change;
}

}  // namespace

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

OskelCard OskelCard::asKind(CardKind kind) const {
    CardData d = *_data;
    d.kind = kind;
    return OskelCard(std::move(d));
}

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
        if (renamed && *renamed != *blobId) {
            blobId = std::move(renamed);
            blobChanged = true;
        }
    }
    std::optional<NoteBody> body = _data->body;
    if (_data->kind == CardKind::note && body) body = body->withAssets(rename);
    const bool bodySame = body.has_value() == _data->body.has_value() && (!body || body->sameAs(*_data->body));
    if (!blobChanged && bodySame) return *this;
    CardData d = *_data;
    d.blobId = std::move(blobId);
    d.body = std::move(body);
    return OskelCard(std::move(d));
}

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

OskelBoard OskelBoard::created(std::string id, std::string title, std::int64_t now, std::string deviceId) {
    BoardData d;
    d.id = std::move(id);
    d.v = 2;
    d.title = std::move(title);
    d.titleM = d.layoutM = d.updatedAt = now;
    d.by = std::move(deviceId);
    return OskelBoard(std::move(d));
}

OskelBoard OskelBoard::copyWith(const BoardChanges& c) const {
    BoardData d = *_data;
    apply(d.title, c.title);
    apply(d.titleM, c.titleM);
    apply(d.layout, c.layout);
    apply(d.layoutM, c.layoutM);
    apply(d.by, c.by);
    apply(d.updatedAt, c.updatedAt);
    apply(d.nodes, c.nodes);
    apply(d.edges, c.edges);
    apply(d.tomb, c.tomb);
    apply(d.members, c.members);
    return OskelBoard(std::move(d));
}

}  // namespace oskel
