#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/card_kind.hpp"
#include "model/note_body.hpp"
#include "model/ordered_map.hpp"

namespace oskel {

/// Leaves a field unchanged (outer none) or sets it, possibly to none (inner none).
template <typename T>
using Change = std::optional<std::optional<T>>;

/// A change that sets an optional field to none.
template <typename T>
Change<T> cleared() {
    return Change<T>(std::in_place);
}

struct TaskItem {
    std::string text;
    bool done = false;

    TaskItem copyWith(bool newDone) const { return {text, newDone}; }
    bool operator==(const TaskItem&) const = default;
    hollet::VValue toVelto() const;
    static TaskItem fromVelto(const hollet::VValue& value);
};

struct InkStroke {
    /// Flat triples x, y, pressure in the ink card's own coordinates.
    std::vector<double> points;
    double size = 6.0;
    std::string color = "slate";
    double hue = 0;
    bool highlighter = false;

    hollet::VValue toVelto() const;
    static InkStroke fromVelto(const hollet::VValue& value);
};

struct BoardMember {
    std::string email;
    std::string name;
    std::string role;

    hollet::VValue toVelto() const;
    static BoardMember fromVelto(const hollet::VValue& value);
    bool operator==(const BoardMember&) const = default;
};

/// Every field of a card, as held by `OskelCard`.
struct CardData {
    std::string id;
    CardKind kind = CardKind::note;
    double x = 0, y = 0, w = 0, h = 0;
    std::string color = "violet";
    std::optional<std::string> parent;
    std::int64_t z = 0;
    std::int64_t m = 0;
    std::string by;
    std::string title;
    std::optional<NoteBody> body;
    std::vector<TaskItem> items;
    std::optional<std::string> blobId;
    std::vector<InkStroke> strokes;
    std::optional<std::string> boardId;
    std::int64_t count = 0;
    std::string shape = "rect";
    OrderedMap<std::string> fields;
    std::optional<std::string> mark;
    std::int64_t order = 0;
    bool rolled = false;
    std::optional<double> openH;
};

/// The fields `OskelCard::copyWith` may replace; unset members stay as they are.
struct CardChanges {
    std::optional<double> x{}, y{}, w{}, h{};
    std::optional<std::string> color{};
    Change<std::string> parent{};
    std::optional<std::int64_t> z{}, m{};
    std::optional<std::string> by{}, title{};
    Change<NoteBody> body{};
    std::optional<std::vector<TaskItem>> items{};
    Change<std::string> blobId{};
    std::optional<std::vector<InkStroke>> strokes{};
    Change<std::string> boardId{};
    std::optional<std::int64_t> count{};
    std::optional<std::string> shape{};
    std::optional<OrderedMap<std::string>> fields{};
    Change<std::string> mark{};
    std::optional<std::int64_t> order{};
    std::optional<bool> rolled{};
    Change<double> openH{};
};

/// Asset rename used by `withAssets`: none keeps the old id.
using AssetRename = std::function<std::optional<std::string>(const std::string&)>;

/// An immutable card; copies share the same data, and identity is `sameAs`.
class OskelCard {
public:
    explicit OskelCard(CardData data) : _data(std::make_shared<const CardData>(std::move(data))) {}

    const CardData& operator*() const { return *_data; }
    const CardData* operator->() const { return _data.get(); }
    bool sameAs(const OskelCard& other) const { return _data == other._data; }

    OskelCard copyWith(const CardChanges& changes) const;
    OskelCard asKind(CardKind kind) const;
    OskelCard withId(std::string id) const;
    OskelCard placedLike(const OskelCard& other) const;
    /// This card where `other` stands on its board: position, frame, order and level from `other`, its own size.
    OskelCard standingAs(const OskelCard& other) const;
    /// `body`, or the empty note.
    NoteBody noteBody() const;
    bool canRoll() const;
    std::set<std::string> assetIds() const;
    OskelCard withAssets(const AssetRename& rename) const;

    /// The stored card map; the id is the key the map stands under.
    hollet::VValue toVelto() const;
    static OskelCard fromVelto(const std::string& id, const hollet::VValue& value);

private:
    std::shared_ptr<const CardData> _data;
};

struct EdgeData {
    std::string id;
    std::string from;
    std::string to;
    std::int64_t m = 0;
    EdgeKind kind = EdgeKind::flow;
    EdgeLine line = EdgeLine::curve;
    EdgeArrow arrow = EdgeArrow::end;
    std::string label;
    std::string by;
};

struct EdgeChanges {
    std::optional<std::string> from{}, to{};
    std::optional<std::int64_t> m{};
    std::optional<EdgeLine> line{};
    std::optional<EdgeArrow> arrow{};
    std::optional<std::string> label{}, by{};
};

/// An immutable connector.
class OskelEdge {
public:
    explicit OskelEdge(EdgeData data) : _data(std::make_shared<const EdgeData>(std::move(data))) {}

    const EdgeData& operator*() const { return *_data; }
    const EdgeData* operator->() const { return _data.get(); }
    bool sameAs(const OskelEdge& other) const { return _data == other._data; }

    OskelEdge copyWith(const EdgeChanges& changes) const;

    hollet::VValue toVelto() const;
    static OskelEdge fromVelto(const std::string& id, const hollet::VValue& value);

private:
    std::shared_ptr<const EdgeData> _data;
};

struct BoardData {
    std::string id;
    std::int64_t v = 2;
    std::string title;
    std::int64_t titleM = 0;
    BoardLayout layout = BoardLayout::free;
    std::int64_t layoutM = 0;
    std::string by;
    std::int64_t updatedAt = 0;
    OrderedMap<OskelCard> nodes;
    OrderedMap<OskelEdge> edges;
    OrderedMap<std::int64_t> tomb;
    std::vector<BoardMember> members;
};

struct BoardChanges {
    std::optional<std::string> title{};
    std::optional<std::int64_t> titleM{};
    std::optional<BoardLayout> layout{};
    std::optional<std::int64_t> layoutM{};
    std::optional<std::string> by{};
    std::optional<std::int64_t> updatedAt{};
    std::optional<OrderedMap<OskelCard>> nodes{};
    std::optional<OrderedMap<OskelEdge>> edges{};
    std::optional<OrderedMap<std::int64_t>> tomb{};
    std::optional<std::vector<BoardMember>> members{};
};

/// An immutable board of cards and connectors.
class OskelBoard {
public:
    explicit OskelBoard(BoardData data) : _data(std::make_shared<const BoardData>(std::move(data))) {}

    /// A board as the stores create it: version 2, free layout, every stamp `now`.
    static OskelBoard created(std::string id, std::string title, std::int64_t now, std::string deviceId);

    const BoardData& operator*() const { return *_data; }
    const BoardData* operator->() const { return _data.get(); }
    bool sameAs(const OskelBoard& other) const { return _data == other._data; }

    /// Replaces the given fields; `id` and `v` are always kept. A field replaced is not copied from
    /// this board first; the second form takes the replacements' lists and maps over.
    OskelBoard copyWith(const BoardChanges& changes) const;
    OskelBoard copyWith(BoardChanges&& changes) const;

    /// The board document with all twelve keys.
    hollet::VValue toVelto() const;
    static OskelBoard fromVelto(const hollet::VValue& value);

private:
    std::shared_ptr<const BoardData> _data;
};

}  // namespace oskel
