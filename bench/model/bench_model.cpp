// Board merge and board encoding on boards of 1,000 cards.

#include <benchmark/benchmark.h>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "board/board_merge.hpp"
#include "model/board.hpp"

namespace {

using namespace oskel;

// changed() looks up kChanged consecutive ids, so its first index plus kChanged must not pass
// kCards.
constexpr int kCards = 1000;
constexpr int kChanged = 100;

// The kind cycles through nine values by index: each gets 111 cards of the 1,000, and value 0 one
// more (card 999). Some kinds also carry content of their own, so the board mixes light and
// heavier cards. Everything derives from the index, which makes each run's board the same.
OskelCard makeCard(int i) {
    CardData c;
    c.id = "c_" + std::to_string(i);
    c.kind = static_cast<CardKind>(i % 9);
    c.x = i * 13.5;
    c.y = i * 7.25;
    c.w = 268;
    c.h = 120;
    c.z = i;
    c.m = 1000 + i;
    c.by = "device-a";
    c.title = "Card number " + std::to_string(i);
    c.order = i;
    if (c.kind == CardKind::note) c.body = NoteBody::fromText("First paragraph of " + c.title + "\n\nSecond one.");
    if (c.kind == CardKind::task) c.items = {{"write", true}, {"review", false}};
    if (c.kind == CardKind::ink) c.strokes = {{{1, 2, 0.5, 3, 4, 0.5, 5, 6, 0.5}, 4, "rose", 0, false}};
    if (c.kind == CardKind::contact) c.fields.set("name", "Ada");
    return OskelCard(std::move(c));
}

OskelBoard makeBoard() {
    BoardData b;
    b.id = "b_bench";
    b.title = "Bench";
    b.by = "device-a";
    for (int i = 0; i < kCards; ++i) {
        OskelCard c = makeCard(i);
        b.nodes.set(c->id, c);
    }
    // Steps of ten give 100 edges, from card 0 to 1 up to card 990 to 991; the i + 1 bound keeps
    // the far end on an existing card.
    for (int i = 0; i + 1 < kCards; i += 10) {
        EdgeData e;
        e.id = "e_" + std::to_string(i);
        e.from = "c_" + std::to_string(i);
        e.to = "c_" + std::to_string(i + 1);
        e.m = 5;
        b.edges.set(e.id, OskelEdge(e));
    }
    return OskelBoard(std::move(b));
}

/// The base with `kChanged` cards moved, starting at `first`, stamped by `device`.
OskelBoard changed(const OskelBoard& base, int first, const std::string& device) {
    // Works on a copy of the node map, so the base stays as it was and can serve both sides.
    OrderedMap<OskelCard> nodes = base->nodes;
    for (int i = first; i < first + kChanged; ++i) {
        // The result of find is dereferenced unchecked, so the id must be on the board.
        const OskelCard& c = *nodes.find("c_" + std::to_string(i));
        // 5000 + i lies above every m that makeCard gives, 1000 to 1999.
        nodes.set(c->id, c.copyWith({.x = c->x + 10, .m = 5000 + i, .by = device}));
    }
    return base.copyWith({.by = device, .updatedAt = 6000, .nodes = std::move(nodes)});
}

// Local moves cards 0 to 99 and remote 500 to 599, so no card is changed on both sides and 800 are
// untouched.
void BM_MergeBoards(benchmark::State& state) {
    const OskelBoard base = makeBoard();
    const OskelBoard local = changed(base, 0, "device-a");
    const OskelBoard remote = changed(base, 500, "device-b");
    for (auto _ : state) {
        MergeResult result = mergeBoards(local, remote, base);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MergeBoards)->Unit(benchmark::kMillisecond);

// Times the conversion to a value tree together with its encoding. The board does not change, so
// the size kept from the last iteration holds for all.
void BM_ToVeltoAndEncode(benchmark::State& state) {
    const OskelBoard board = makeBoard();
    std::size_t size = 0;
    for (auto _ : state) {
        const hollet::Bytes bytes = hollet::encodeCanonicalCbor(board.toVelto());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ToVeltoAndEncode)->Unit(benchmark::kMillisecond);

// The reverse path: bytes are prepared once, then each iteration decodes them, rebuilds the board
// and also pays for its release.
void BM_DecodeAndFromVelto(benchmark::State& state) {
    const hollet::Bytes bytes = hollet::encodeCanonicalCbor(makeBoard().toVelto());
    for (auto _ : state) {
        OskelBoard board = OskelBoard::fromVelto(hollet::decodeCanonicalCbor(bytes));
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(BM_DecodeAndFromVelto)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
