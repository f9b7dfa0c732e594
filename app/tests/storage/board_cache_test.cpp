#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "storage/board_cache.hpp"
#include "sync/content_digests.hpp"
#include "storage/local_oskel_store.hpp"
#include "support/builders.hpp"
#include "support/run_task.hpp"

namespace oskel::testing {
namespace {

hollet::Address addressOf(int n) { return hollet::Address::sha256Of(hollet::encodeCanonicalCbor(hollet::VInt(n))); }

// Whatever is inserted, found or evicted, a held address gives the board inserted for it, and
// the stored bytes held stay within the limit.
TEST(BoardCache, NeverTheWrongBoardAndWithinItsBound) {
    struct Case {
        std::size_t limit;
        std::vector<std::size_t> sizes;  // one insert per size, for addresses 0, 1, 2, ...
    };
    const std::vector<Case> cases = {
        {1000, std::vector<std::size_t>(50, 100)},
        {1000, {999, 1, 1000, 2, 500, 499, 1, 1}},
        {1000, {1001, 300, 1001, 300, 300, 300}},
        {10, {0, 0, 10, 0, 5, 5, 11}},
    };
    for (const Case& c : cases) {
        BoardCache cache(c.limit);
        std::map<int, OskelBoard> inserted;
        std::map<int, std::size_t> sizes;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const int n = static_cast<int>(i);
            OskelBoard b = board("l_" + std::to_string(n));
            inserted.emplace(n, b);
            sizes.emplace(n, c.sizes[i]);
            cache.insert(addressOf(n), b, c.sizes[i]);
            // Look some up again, which changes what goes first.
            if (n % 3 == 0) cache.find(addressOf(n / 2));
            EXPECT_LE(cache.bytes(), c.limit);
            std::size_t held = 0, count = 0;
            for (const auto& [k, expected] : inserted) {
                const std::optional<OskelBoard> found = cache.find(addressOf(k));
                if (!found) continue;
                EXPECT_TRUE(found->sameAs(expected)) << k;
                held += sizes.at(k);
                ++count;
            }
            EXPECT_EQ(held, cache.bytes());
            EXPECT_EQ(count, cache.size());
        }
        EXPECT_FALSE(cache.find(addressOf(-1)));
    }
}

TEST(BoardCache, LeastRecentlyUsedGoFirstAndLargeBoardsAreNotKept) {
    BoardCache cache(300);
    const OskelBoard a = board("l_aaaa"), b = board("l_bbbb"), c = board("l_cccc");
    cache.insert(addressOf(1), a, 100);
    cache.insert(addressOf(2), b, 100);
    cache.insert(addressOf(3), c, 100);
    ASSERT_TRUE(cache.find(addressOf(1)));  // now the most recently used
    cache.insert(addressOf(4), board("l_dddd"), 100);
    EXPECT_TRUE(cache.find(addressOf(1)));
    EXPECT_FALSE(cache.find(addressOf(2)));
    // A second insert for a held address keeps the first board.
    cache.insert(addressOf(3), board("l_eeee"), 100);
    EXPECT_TRUE(cache.find(addressOf(3))->sameAs(c));
    EXPECT_EQ(cache.bytes(), 300u);
    // Larger than the whole limit: not kept, and nothing is evicted for it.
    cache.insert(addressOf(5), board("l_ffff"), 301);
    EXPECT_FALSE(cache.find(addressOf(5)));
    EXPECT_EQ(cache.size(), 3u);
}

}  // namespace

// Boards compared by their kept digests get the answer of comparing their encodings afresh, for
// every pair in every order, while the kept digests come and go: copies share a digest, equal
// content made apart compares equal, and a changed card or title does not. Boards that hold the
// very same cards differ by any one field, by a card of the same content made apart, or by the
// order of the same cards.
TEST(ContentDigests, SameAnswerAsComparingTheEncodings) {
    const OskelBoard plain = board("l_a", cards({card("c1"), card("c2")}));
    const OskelBoard madeApart = board("l_a", cards({card("c1"), card("c2")}));
    const OskelBoard otherOrder = board("l_a", cards({card("c2"), card("c1")}));
    const OskelBoard changedCard = board("l_a", cards({card("c1", CardKind::note, 5), card("c2")}));
    const OskelBoard retitled = plain.copyWith({.title = std::string("Other")});
    const OskelBoard empty = board("l_a");
    OrderedMap<OskelCard> reordered;
    reordered.set("c2", *plain->nodes.find("c2"));
    reordered.set("c1", *plain->nodes.find("c1"));
    OrderedMap<OskelCard> oneMadeApart = plain->nodes;
    oneMadeApart.set("c2", card("c2"));
    OrderedMap<std::int64_t> tomb;
    tomb.set("gone", 4);
    OrderedMap<OskelEdge> edges;
    EdgeData edge;
    edge.id = "e1";
    edge.from = "c1";
    edge.to = "c2";
    edge.m = 3;
    edges.set("e1", OskelEdge(edge));
    const std::vector<OskelBoard> boards = {
        plain, madeApart, otherOrder, changedCard, retitled, empty, plain.copyWith({}),
        plain.copyWith({.titleM = 77}), plain.copyWith({.layout = BoardLayout::grid}), plain.copyWith({.layoutM = 78}),
        plain.copyWith({.by = std::string("dev_other")}), plain.copyWith({.updatedAt = 79}),
        plain.copyWith({.members = std::vector<BoardMember>{{"a@example.com", "A", "edit"}}}),
        plain.copyWith({.tomb = tomb}), plain.copyWith({.edges = edges}), plain.copyWith({.nodes = reordered}),
        plain.copyWith({.nodes = oneMadeApart})};
    auto fresh = [](const OskelBoard& a, const OskelBoard& b) {
        return hollet::encodeCanonicalCbor(a.toVelto()) == hollet::encodeCanonicalCbor(b.toVelto());
    };
    for (const std::size_t kept : {std::size_t{1}, std::size_t{3}, std::size_t{32}}) {
        ContentDigests digests(kept);
        for (int round = 0; round < 2; ++round) {
            for (const OskelBoard& a : boards) {
                for (const OskelBoard& b : boards) {
                    EXPECT_EQ(run(digests.same(a, b)), fresh(a, b)) << kept;
                    EXPECT_EQ(run(digests.of(a)), ContentDigests::digest(a)) << kept;
                    EXPECT_LE(digests.size(), kept);
                }
            }
        }
    }
}

// A demoted board is the first to go when room is needed, whatever was used before it; a board's
// address is told as its digest only for that very board, held, and inserted as exact.
TEST(BoardCache, ADemotedBoardGoesFirstAndOnlyAnExactBoardTellsItsAddress) {
    BoardCache cache(300);
    const OskelBoard a = board("l_a"), b = board("l_b"), c = board("l_c");
    cache.insert(addressOf(1), a, 100, true);
    cache.insert(addressOf(2), b, 100, false);
    cache.insert(addressOf(3), c, 100, true);
    cache.find(addressOf(1));
    cache.demote(addressOf(3));
    cache.demote(addressOf(9));  // not held: nothing changes
    EXPECT_EQ(cache.exactAddress(a), addressOf(1));
    EXPECT_FALSE(cache.exactAddress(b));
    EXPECT_FALSE(cache.exactAddress(a.copyWith({})));
    cache.insert(addressOf(4), board("l_d"), 100);
    EXPECT_FALSE(cache.find(addressOf(3)));
    EXPECT_FALSE(cache.exactAddress(c));
    EXPECT_TRUE(cache.find(addressOf(1)));
    EXPECT_TRUE(cache.find(addressOf(2)));
    // Inserted again at a held address, the board held stays, exact or not.
    cache.insert(addressOf(2), board("l_b"), 100, true);
    EXPECT_FALSE(cache.exactAddress(b));
}

// Digests started ahead of the comparison (some never asked for, more than are kept on their
// way) and digests learned from a board's prepared stored form give the answers of fresh encodings.
TEST(ContentDigests, DigestsStartedAheadOrLearnedGiveTheAnswerOfFreshEncodings) {
    const OskelBoard plain = board("l_a", cards({card("c1"), card("c2")}));
    const std::vector<OskelBoard> boards = {plain,
                                            board("l_a", cards({card("c1"), card("c2")})),
                                            board("l_a", cards({card("c2"), card("c1")})),
                                            board("l_a", cards({card("c1", CardKind::note, 5), card("c2")})),
                                            plain.copyWith({.title = std::string("Other")}),
                                            board("l_a"),
                                            plain.copyWith({})};
    auto fresh = [](const OskelBoard& a, const OskelBoard& b) {
        return hollet::encodeCanonicalCbor(a.toVelto()) == hollet::encodeCanonicalCbor(b.toVelto());
    };
    const std::size_t n = boards.size();
    for (const std::size_t kept : {std::size_t{1}, std::size_t{3}, std::size_t{32}}) {
        ContentDigests digests(kept);
        for (std::size_t step = 0; step < 3 * n; ++step) {
            const OskelBoard& a = boards[step % n];
            const OskelBoard& b = boards[(step * 5 + 1) % n];
            // Started: the next two boards, and one that is never asked for here.
            digests.start(boards[(step + 1) % n]);
            digests.start(boards[(step + 2) % n]);
            digests.start(plain.copyWith({.title = "Never asked " + std::to_string(step)}));
            if (step % 3 == 0) {
                const hollet::PreparedValue prepared = run(LocalOskelStore::prepareBoard(b));
                EXPECT_EQ(prepared.address, ContentDigests::digest(b));
                digests.learn(b, prepared.address);
            }
            EXPECT_EQ(run(digests.same(a, b)), fresh(a, b)) << kept << " " << step;
            EXPECT_EQ(run(digests.of(b)), ContentDigests::digest(b)) << kept << " " << step;
            EXPECT_LE(digests.size(), kept);
        }
    }
}

}  // namespace oskel::testing
