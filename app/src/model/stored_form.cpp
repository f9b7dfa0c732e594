/*
 * Turns boards, with their cards, edges, members, tasks and ink strokes, into Hollet values and
 * back. Writing goes top down: the board's `toVelto` calls that of its parts, and each `fromVelto`
 * mirrors it through the `VMapRead` and `VValueRead` helpers. The id of a card or an edge is the
 * key of its entry in the board's map, so it is not written in the entry itself and is passed to
 * `fromVelto` beside the value. Reading mostly falls back to defaults for missing or mistyped
 * entries, but some mismatches throw, and such a throw ends the read of the whole board.
 */
#include <stdexcept>

#include "core/text.hpp"
#include "model/board.hpp"
#include "model/card_marks.hpp"
#include "model/errors.hpp"
#include "model/value_read.hpp"

namespace oskel {

using namespace hollet;

namespace {

/// Size of a board card, whatever its stored size.
constexpr double kBoardCardSize = 112;

VValue text(std::string s) { return VText(std::move(s)); }
VValue symbol(std::string_view s) { return VSymbol(std::string(s)); }
VValue integer(std::int64_t i) { return VInt(i); }
// An unset text is written as null under its key, not left out; `VMapRead::optionalText` reads
// null and a missing key alike as unset.
VValue optionalText(const std::optional<std::string>& s) { return s ? VValue(VText(*s)) : VValue(VNull()); }

// A symbol counts only when it names a built-in mark or is one emoji: any other name would be
// written as text and lost on the next read.
std::optional<std::string> symbolMark(const VMap& map, std::string_view key) {
    const std::optional<std::string> name = VMapRead::optionalSymbol(map, key);
    if (!name) return std::nullopt;
    // The built-in test sees the name as stored, so surrounding white space makes it fail; only an
    // emoji is trimmed.
    if (isBuiltInMark(*name)) return name;
    if (isEmojiMark(*name)) return trimWhite(*name);
    return std::nullopt;
}

// The first usable source wins: a symbol under `icon`, then a symbol under `mark`, then an emoji
// text under `mark`. The last two are the forms `OskelCard::toVelto` writes; `icon` is only read,
// so a mark found there moves to `mark` at the next write.
std::optional<std::string> markOf(const VMap& map) {
    if (auto icon = symbolMark(map, "icon")) return icon;
    if (auto mark = symbolMark(map, "mark")) return mark;
    if (auto mark = VMapRead::optionalText(map, "mark")) {
        if (isEmojiMark(*mark)) return trimWhite(*mark);
    }
    return std::nullopt;
}

// A body that is present and not null wins over `html`, which is converted only in its absence.
// Without either, or with blank HTML, the result is unset rather than an empty note.
std::optional<NoteBody> noteBodyOf(const VMap& map) {
    const VValue* body = map["body"];
    if (body == nullptr || body->is(ValueKind::Null)) {
        const std::optional<std::string> html = VMapRead::optionalText(map, "html");
        if (html && !isBlank(*html)) return NoteBody::fromHtml(*html);
        return std::nullopt;
    }
    // A body of whatever value kind is wrapped here without a check. Both conversions give new
    // notes, so the stored map stays as it was until the card is written again.
    return NoteBody(*body).withCurrentLect().withoutFormerPlaceholder();
}

// Reads the fields in the map's key order first, then rearranges them by `fieldOrder` if there is
// one. With stored keys `tel`, `name` and the order [`name`, `tel`], the result is `name`, `tel`.
OrderedMap<std::string> fieldsOf(const VMap& map) {
    OrderedMap<std::string> fields;
    for (const VEntry& entry : VMapRead::mapOrEmpty(map, "fields").entries()) {
        const VText* t = entry.value.as<VText>();
        if (t == nullptr) {
            // A field left out here would be missing from the card and so gone at its next write;
            // the read fails instead.
            throw TypeError("The contact field " + entry.key + " holds a " + std::string(entry.value.typeName()) +
                            ", not text");
        }
        fields.set(entry.key, t->value());
    }
    // The stored map keeps its keys sorted; the card's own order of them, when it differs, is kept beside.
    const VValue* order = map["fieldOrder"];
    const VSeq* keys = order ? order->as<VSeq>() : nullptr;
    // Without a usable order the map's own order stands, which is what the writer relies on when
    // it omits `fieldOrder`.
    if (keys == nullptr) return fields;
    OrderedMap<std::string> ordered;
    for (const VValue& item : keys->items()) {
        const VText* key = item.as<VText>();
        // A repeated name keeps its first place, and a name without a stored field is passed over.
        if (key == nullptr || ordered.find(key->value())) continue;
        if (const std::string* value = fields.find(key->value())) ordered.set(key->value(), *value);
    }
    // Fields the order does not name follow at the end, so an incomplete `fieldOrder` loses no
    // field.
    for (const auto& [key, value] : fields)
        if (!ordered.find(key)) ordered.set(key, value);
    return ordered;
}

// A missing entry or one that is not a sequence gives an empty list, but an item that
// `T::fromVelto` refuses throws.
template <typename T>
std::vector<T> itemsOf(const VMap& map, std::string_view key) {
    std::vector<T> items;
    for (const VValue& item : VMapRead::sequence(map, key)) items.push_back(T::fromVelto(item));
    return items;
}

template <typename T>
VValue seqOf(const std::vector<T>& items) {
    std::vector<VValue> values;
    values.reserve(items.size());
    for (const T& item : items) values.push_back(item.toVelto());
    return VSeq(std::move(values));
}

}  // namespace

VValue TaskItem::toVelto() const { return VMap({{"done", VBool(done)}, {"t", VText(text)}}); }

TaskItem TaskItem::fromVelto(const VValue& value) {
    const VMap& map = VValueRead::asMap(value);
    return {VMapRead::text(map, "t"), VMapRead::boolean(map, "done")};
}

VValue InkStroke::toVelto() const {
    std::vector<VValue> flat;
    flat.reserve(points.size());
    for (double p : points) flat.push_back(VFloat(p));
    return VMap({{"color", symbol(color)},
                 {"highlighter", VBool(highlighter)},
                 {"hue", VFloat(hue)},
                 {"points", VSeq(std::move(flat))},
                 {"size", VFloat(size)}});
}

InkStroke InkStroke::fromVelto(const VValue& value) {
    const VMap& map = VValueRead::asMap(value);
    InkStroke stroke;
    stroke.color = VMapRead::symbol(map, "color", "slate");
    stroke.highlighter = VMapRead::boolean(map, "highlighter");
    stroke.hue = VMapRead::number(map, "hue");
    // A point that is no number throws; skipping it would shift every later number in the flat
    // list. Integers and decimals are accepted beside the floats that `toVelto` writes.
    for (const VValue& p : VMapRead::sequence(map, "points")) stroke.points.push_back(VValueRead::number(p));
    stroke.size = VMapRead::number(map, "size", 6.0);
    return stroke;
}

VValue BoardMember::toVelto() const {
    return VMap({{"email", VText(email)}, {"name", VText(name)}, {"role", symbol(role)}});
}

BoardMember BoardMember::fromVelto(const VValue& value) {
    const VMap& map = VValueRead::asMap(value);
    // The values are matched by position and all three are strings, so the compiler would not
    // notice a swap.
    return {VMapRead::text(map, "email"), VMapRead::text(map, "name"), VMapRead::symbol(map, "role")};
}

// Writes the entries common to all kinds, then only those of the card's own kind. Data held for
// another kind, such as strokes on a note card, is not stored.
VValue OskelCard::toVelto() const {
    const CardData& c = *_data;
    std::vector<VEntry> entries{
        {"by", text(c.by)},
        {"color", symbol(c.color)},
        {"h", VFloat(c.h)},
        {"m", integer(c.m)},
        {"order", integer(c.order)},
        {"parent", optionalText(c.parent)},
        {"title", text(c.title)},
        {"type", symbol(wireName(c.kind))},
        {"w", VFloat(c.w)},
        {"x", VFloat(c.x)},
        {"y", VFloat(c.y)},
        {"z", integer(c.z)},
    };
    // A built-in mark goes out as a symbol and any other as text; `markOf` accepts a text only
    // when it is an emoji.
    if (c.mark) entries.push_back({"mark", isBuiltInMark(*c.mark) ? symbol(*c.mark) : text(*c.mark)});
    // Left out when false, since a missing `rolled` reads as false.
    if (c.rolled) entries.push_back({"rolled", VBool(true)});
    if (c.openH) entries.push_back({"openH", VFloat(*c.openH)});
    switch (c.kind) {
        case CardKind::note: entries.push_back({"body", noteBody().value()}); break;
        case CardKind::task: entries.push_back({"items", seqOf(c.items)}); break;
        case CardKind::media: entries.push_back({"blobId", optionalText(c.blobId)}); break;
        case CardKind::ink: entries.push_back({"strokes", seqOf(c.strokes)}); break;
        case CardKind::board:
            entries.push_back({"boardId", optionalText(c.boardId)});
            entries.push_back({"count", integer(c.count)});
            break;
        case CardKind::shape: entries.push_back({"shape", symbol(c.shape)}); break;
        case CardKind::contact: {
            entries.push_back({"blobId", optionalText(c.blobId)});
            std::vector<VEntry> fields;
            fields.reserve(c.fields.size());
            // The stored map comes back in the canonical key order (shorter keys first, then bytewise);
            // the card's own order, when it differs, is written beside it.
            std::vector<VValue> order;
            // Stays true while each name sorts after the one before it, so comparing neighbours is
            // enough.
            bool canonical = true;
            const std::string* last = nullptr;
            for (const auto& [name, value] : c.fields) {
                fields.push_back({name, text(value)});
                order.push_back(text(name));
                // For `name` then `tel`, 4 > 3 makes the order differ from the canonical one and
                // `fieldOrder` is written; `tel` then `name` passes. Names of equal length are
                // compared as strings, which goes by unsigned bytes. This must match the order of
                // the stored map, or the card's own order would be lost.
                if (last && (last->size() > name.size() || (last->size() == name.size() && *last > name)))
                    canonical = false;
                // Points at the key inside `c.fields`, which does not change during the loop.
                last = &name;
            }
            entries.push_back({"fields", VMap(std::move(fields))});
            if (!canonical) entries.push_back({"fieldOrder", VSeq(std::move(order))});
            break;
        }
        case CardKind::frame:
        case CardKind::applet: break;
    }
    return VMap(std::move(entries));
}

// Reads the entries of every kind whatever `type` says. Absent ones give empty or default values,
// but a malformed one, such as a contact field that is not text, throws on any card.
OskelCard OskelCard::fromVelto(const std::string& id, const VValue& value) {
    const VMap& map = VValueRead::asMap(value);
    CardData c;
    c.id = id;
    c.kind = fromWire(VMapRead::symbol(map, "type"));
    c.x = VMapRead::number(map, "x");
    c.y = VMapRead::number(map, "y");
    // The stored size of a board card is not even looked at: a `w` of 200 becomes 112 here, and
    // 112 is what the next write stores.
    const bool boardCard = c.kind == CardKind::board;
    c.w = boardCard ? kBoardCardSize : VMapRead::number(map, "w");
    c.h = boardCard ? kBoardCardSize : VMapRead::number(map, "h");
    c.color = VMapRead::symbol(map, "color", "violet");
    c.parent = VMapRead::optionalText(map, "parent");
    c.z = VMapRead::integer(map, "z");
    c.m = VMapRead::integer(map, "m");
    c.by = VMapRead::text(map, "by");
    c.title = VMapRead::text(map, "title");
    c.body = noteBodyOf(map);
    c.items = itemsOf<TaskItem>(map, "items");
    c.blobId = VMapRead::optionalText(map, "blobId");
    c.strokes = itemsOf<InkStroke>(map, "strokes");
    c.boardId = VMapRead::optionalText(map, "boardId");
    c.count = VMapRead::integer(map, "count");
    c.shape = normalizeShape(VMapRead::symbol(map, "shape", "rect"));
    c.fields = fieldsOf(map);
    c.mark = markOf(map);
    c.order = VMapRead::integer(map, "order");
    c.rolled = VMapRead::boolean(map, "rolled");
    // Looked up directly so that a missing key stays unset instead of becoming a number; a present
    // value that is no number, null included, throws.
    if (const VValue* openH = map["openH"]) c.openH = VValueRead::number(*openH);
    return OskelCard(std::move(c));
}

VValue OskelEdge::toVelto() const {
    const EdgeData& e = *_data;
    return VMap({{"arrow", symbol(valueName(e.arrow))},
                 {"by", text(e.by)},
                 {"from", text(e.from)},
                 {"kind", symbol(valueName(e.kind))},
                 {"label", text(e.label)},
                 {"line", symbol(valueName(e.line))},
                 {"m", integer(e.m)},
                 {"to", text(e.to)}});
}

// The fallbacks `end`, `flow` and `curve` apply when the entry is missing or not a symbol.
OskelEdge OskelEdge::fromVelto(const std::string& id, const VValue& value) {
    const VMap& map = VValueRead::asMap(value);
    EdgeData e;
    e.id = id;
    e.arrow = edgeArrowNamed(VMapRead::symbol(map, "arrow", "end"));
    e.by = VMapRead::text(map, "by");
    e.from = VMapRead::text(map, "from");
    e.kind = edgeKindNamed(VMapRead::symbol(map, "kind", "flow"));
    e.label = VMapRead::text(map, "label");
    e.line = edgeLineNamed(VMapRead::symbol(map, "line", "curve"));
    e.m = VMapRead::integer(map, "m");
    e.to = VMapRead::text(map, "to");
    return OskelEdge(std::move(e));
}

// Cards, edges and `tomb` entries become map entries keyed by id, so their order in memory is not
// kept: they come back in the stored map's key order. Members are a sequence and keep theirs.
VValue OskelBoard::toVelto() const {
    const BoardData& b = *_data;
    std::vector<VEntry> nodes;
    nodes.reserve(b.nodes.size());
    for (const auto& [id, card] : b.nodes) nodes.push_back({id, card.toVelto()});
    std::vector<VEntry> edges;
    edges.reserve(b.edges.size());
    for (const auto& [id, edge] : b.edges) edges.push_back({id, edge.toVelto()});
    std::vector<VEntry> tomb;
    tomb.reserve(b.tomb.size());
    for (const auto& [id, stamp] : b.tomb) tomb.push_back({id, integer(stamp)});
    std::vector<VValue> members;
    members.reserve(b.members.size());
    for (const BoardMember& member : b.members) members.push_back(member.toVelto());
    // `v` is written as 2 whatever `b.v` holds, while reading takes a missing one as 1.
    return VMap({{"by", text(b.by)},
                 {"edges", VMap(std::move(edges))},
                 {"id", text(b.id)},
                 {"layout", symbol(valueName(b.layout))},
                 {"layoutM", integer(b.layoutM)},
                 {"members", VSeq(std::move(members))},
                 {"nodes", VMap(std::move(nodes))},
                 {"title", text(b.title)},
                 {"titleM", integer(b.titleM)},
                 {"tomb", VMap(std::move(tomb))},
                 {"updatedAt", integer(b.updatedAt)},
                 {"v", integer(2)}});
}

OskelBoard OskelBoard::fromVelto(const VValue& value) {
    const VMap& map = VValueRead::asMap(value);
    BoardData b;
    b.id = VMapRead::text(map, "id");
    b.v = VMapRead::integer(map, "v", 1);
    b.title = VMapRead::text(map, "title");
    b.titleM = VMapRead::integer(map, "titleM");
    b.layout = boardLayoutNamed(VMapRead::symbol(map, "layout", "free"));
    b.layoutM = VMapRead::integer(map, "layoutM");
    b.by = VMapRead::text(map, "by");
    b.updatedAt = VMapRead::integer(map, "updatedAt");
    const VMap& nodes = VMapRead::mapOrEmpty(map, "nodes");
    b.nodes.reserve(nodes.size());
    // The entry key becomes both the card's id and its key in `b.nodes`, which keeps the two
    // equal.
    for (const VEntry& entry : nodes.entries()) b.nodes.set(entry.key, OskelCard::fromVelto(entry.key, entry.value));
    const VMap& edges = VMapRead::mapOrEmpty(map, "edges");
    b.edges.reserve(edges.size());
    for (const VEntry& entry : edges.entries()) b.edges.set(entry.key, OskelEdge::fromVelto(entry.key, entry.value));
    for (const VEntry& entry : VMapRead::mapOrEmpty(map, "tomb").entries()) {
        // Stricter than the other integers of the board: a stamp that is not an integer throws
        // instead of taking a fallback.
        b.tomb.set(entry.key, VValueRead::integerValue(entry.value));
    }
    for (const VValue& member : VMapRead::sequence(map, "members")) b.members.push_back(BoardMember::fromVelto(member));
    return OskelBoard(std::move(b));
}

}  // namespace oskel
