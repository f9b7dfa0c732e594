// The three-way board merge with a server board: three boards drawn from the input (the device's,
// the server's, their last agreed version or none), with cards, connectors and tombstones on a few
// shared ids, note bodies that may clash. Nothing fails; no card of either side is dropped unless a
// tombstone at least as new removes it, and none comes back older than a side held it; every
// connector kept joins two kept cards; merging a board with itself gives that board again; and the
// losing version of every clash is among the conflicts or joined into the kept card.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "board/board_merge.hpp"
#include "merge_clashes.hpp"

namespace {

using namespace oskel;

class Draw {
public:
    Draw(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::uint8_t byte() { return _at < _size ? _data[_at++] : 0; }
    std::size_t below(std::size_t n) { return byte() % n; }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _at = 0;
};

constexpr int kCardIds = 6;
constexpr int kEdgeIds = 3;

const NoteBody& bodyOf(std::size_t pick) {
    static const NoteBody bodies[] = {NoteBody::fromText("one"), NoteBody::fromText("one\ntwo"),
                                      NoteBody::fromText("one\nthree"), NoteBody::fromText("four\ntwo"),
                                      NoteBody::fromHtml("<p>one</p><ul><li>a</li><li>b</li></ul>")};
    return bodies[pick % std::size(bodies)];
}

std::string cardId(std::size_t i) { return "c" + std::to_string(i); }

OskelBoard drawBoard(Draw& d) {
    static const char* devices[] = {"devA", "devB"};
    static const char* titles[] = {"a", "b", "c"};
    BoardData data;
    data.id = "b1";
    data.title = titles[d.below(3)];
    data.titleM = d.below(8);
    data.layout = d.below(2) ? BoardLayout::grid : BoardLayout::free;
    data.layoutM = d.below(8);
    data.by = devices[d.below(2)];
    data.updatedAt = d.below(8);
    for (int i = 0; i < kCardIds; ++i) {
        const std::uint8_t what = d.byte();
        if (what % 4 == 0) continue;
        if (what % 4 == 3) {
            data.tomb.set(cardId(i), 1 + d.below(8));
            continue;
        }
        CardData card;
        card.id = cardId(i);
        card.kind = what & 4 ? CardKind::task : CardKind::note;
        card.m = 1 + d.below(8);
        card.by = devices[d.below(2)];
        card.title = titles[d.below(3)];
        if (card.kind == CardKind::note && (what & 8)) card.body = bodyOf(d.byte());
        data.nodes.set(card.id, OskelCard(card));
    }
    for (int i = 0; i < kEdgeIds; ++i) {
        if (d.below(2) == 0) continue;
        EdgeData edge;
        edge.id = "e" + std::to_string(i);
        edge.from = cardId(d.below(kCardIds));
        edge.to = cardId(d.below(kCardIds));
        edge.m = 1 + d.below(8);
        edge.by = devices[d.below(2)];
        data.edges.set(edge.id, OskelEdge(edge));
    }
    return OskelBoard(std::move(data));
}

void checkNothingLost(const OskelBoard& side, const MergeResult& merged) {
    for (const auto& [id, card] : side->nodes) {
        if (const OskelCard* kept = merged.board->nodes.find(id)) {
            if ((*kept)->m < card->m) std::abort();
            continue;
        }
        const std::int64_t* removed = merged.board->tomb.find(id);
        if (!removed || *removed < card->m) std::abort();
    }
}

// A board as a merge leaves it: no tombstone beside a live item, every connector between live cards.
bool settled(const OskelBoard& board) {
    for (const auto& [id, card] : board->nodes) {
        if (board->tomb.contains(id)) return false;
    }
    for (const auto& [id, edge] : board->edges) {
        if (board->tomb.contains(id) || !board->nodes.contains(edge->from) || !board->nodes.contains(edge->to)) return false;
    }
    return true;
}

void checkSelfMerge(const OskelBoard& board) {
    const MergeResult self = mergeBoards(board, board, board);
    if (!self.conflicts.empty()) std::abort();
    if (settled(board) && !(self.board.toVelto() == board.toVelto())) std::abort();
    if (!(mergeBoards(self.board, self.board, self.board).board.toVelto() == self.board.toVelto())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Draw d(data, size);
    const OskelBoard local = drawBoard(d);
    const OskelBoard remote = drawBoard(d);
    std::optional<OskelBoard> base;
    if (d.below(4) != 0) base = drawBoard(d);
    const MergeResult merged = mergeBoards(local, remote, base);
    checkNothingLost(local, merged);
    checkNothingLost(remote, merged);
    fuzzing::checkClashesKept(local, remote, base, merged.board, merged.conflicts);
    for (const auto& [id, edge] : merged.board->edges) {
        if (!merged.board->nodes.contains(edge->from) || !merged.board->nodes.contains(edge->to)) std::abort();
    }
    checkSelfMerge(local);
    checkSelfMerge(merged.board);
    return 0;
}
