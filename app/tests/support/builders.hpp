/*
 * Builds cards, edges and boards for tests from a few values, each function filling a plain data
 * struct and wrapping it at the end. Calls are meant to nest: cards turns a list into the map that
 * board takes. A scripted random source makes code that draws numbers predictable.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core/ids.hpp"
#include "model/board.hpp"

namespace oskel::testing {

inline OskelCard card(std::string id, CardKind kind = CardKind::note, std::int64_t m = 0, std::string by = "") {
    CardData data;
    data.id = std::move(id);
    data.kind = kind;
    data.m = m;
    data.by = std::move(by);
    data.w = 100;
    data.h = 50;
    return OskelCard(std::move(data));
}

// The target is stored as given; no board with that id has to exist.
inline OskelCard boardCard(std::string id, std::string target) {
    CardData data = *card(std::move(id), CardKind::board);
    data.boardId = std::move(target);
    return OskelCard(std::move(data));
}

inline OskelCard mediaCard(std::string id, std::string blob) {
    CardData data = *card(std::move(id), CardKind::media);
    data.blobId = std::move(blob);
    return OskelCard(std::move(data));
}

inline OskelEdge edge(std::string id, std::string from, std::string to, std::int64_t m = 0, std::string by = "") {
    EdgeData data;
    data.id = std::move(id);
    data.from = std::move(from);
    data.to = std::move(to);
    data.m = m;
    data.by = std::move(by);
    return OskelEdge(std::move(data));
}

// The map is keyed by each card's own id, so a list that repeats an id yields fewer entries than
// cards.
inline OrderedMap<OskelCard> cards(std::initializer_list<OskelCard> list) {
    OrderedMap<OskelCard> map;
    for (const OskelCard& c : list) map.set(c->id, c);
    return map;
}

inline OskelBoard board(std::string id, OrderedMap<OskelCard> nodes = {}, OrderedMap<OskelEdge> edges = {},
                        OrderedMap<std::int64_t> tomb = {}) {
    BoardData data;
    data.id = std::move(id);
    data.nodes = std::move(nodes);
    data.edges = std::move(edges);
    data.tomb = std::move(tomb);
    return OskelBoard(std::move(data));
}

/// Gives the scripted numbers in turn, then repeats the last one.
class ScriptedRandom final : public SecureRandom {
public:
    // The list must not be empty, since below reads its front on each call.
    explicit ScriptedRandom(std::deque<std::uint32_t> values) : _values(std::move(values)) {}
    std::uint32_t below(std::uint32_t bound) override {
        ++calls;
        std::uint32_t v = _values.front();
        // The last number stays in the queue to be repeated. With 5 and 7 and a bound of 4, the
        // calls give 1, 3, 3 and so on; the bound must not be 0.
        if (_values.size() > 1) _values.pop_front();
        return v % bound;
    }
    int calls = 0;

private:
    std::deque<std::uint32_t> _values;
};

}  // namespace oskel::testing
