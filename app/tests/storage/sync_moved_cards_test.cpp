// A card another client moves between boards in two writes, the board it left first: this device's
// edit of the card, not yet sent, meets the removal in one pass and the card's arrival in a later one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/sync_fixture.hpp"

namespace oskel::testing {
namespace {

using SyncMovedCards = SyncFixture;

TEST_F(SyncMovedCards, AnEditMetByTheRemovalInOnePassAndTheArrivalInTheNextEndsOnTheNewBoardWithEveryWord) {
    struct Case {
        const char* name;
        bool editFirst;  // the edit older than the removal, so the board it left drops the card
        bool restarted;  // the application quits between the two passes and starts again
    };
    const Case cases[] = {{"edited before the move", true, false},
                          {"edited after the move's first write", false, false},
                          {"edited before the move, restarted between the passes", true, true}};
    const std::vector<std::string> words{"one", "two", "three by B"};
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string inner = nested(a, two.homeA, "Inner");
        sync(a);
        sync(b);
        const std::string homeOnServer = *b.sync->links().find(two.homeB);
        const std::string innerOnServer = *a.sync->links().find(inner);
        ASSERT_TRUE(has(b, innerOnServer)) << c.name;
        const OskelCard moved = *serverBoard(homeOnServer)->nodes.find(id);
        const auto edit = [&] { rewriteNote(b, two.homeB, id, "one\n\ntwo\n\nthree by B"); };
        if (c.editFirst) edit();

        // The other client's move: the card leaves Home with a tombstone, then reaches Inner.
        const std::int64_t movedAt = ++nowMillis;
        const OskelBoard left = serverBoard(homeOnServer);
        OrderedMap<OskelCard> leftNodes = left->nodes;
        leftNodes.erase(id);
        OrderedMap<std::int64_t> tomb = left->tomb;
        tomb.set(id, movedAt);
        server->rewrite(homeOnServer,
                        _encodeBoardDocument(left.copyWith({.updatedAt = movedAt, .nodes = leftNodes, .tomb = tomb})));
        if (!c.editFirst) edit();
        sync(b);
        const OskelBoard reached = serverBoard(innerOnServer);
        OrderedMap<OskelCard> reachedNodes = reached->nodes;
        reachedNodes.set(id, moved.copyWith({.x = 60, .y = 60, .m = movedAt}));
        server->rewrite(innerOnServer, _encodeBoardDocument(reached.copyWith({.updatedAt = ++nowMillis, .nodes = reachedNodes})));
        if (c.restarted) {
            open(b);
            connect(b);
        }
        sync(b);
        sync(b);

        std::size_t held = 0;
        for (const OskelBoard& board : run(b.local->list())) held += board->nodes.contains(id);
        EXPECT_EQ(held, 1u) << c.name;
        EXPECT_FALSE(load(b, two.homeB)->nodes.contains(id)) << c.name;
        const OskelCard* onInner = load(b, innerOnServer)->nodes.find(id);
        ASSERT_NE(onInner, nullptr) << c.name;
        EXPECT_EQ(onInner->noteBody().paragraphs(), words) << c.name;
        EXPECT_EQ(serverBoard(innerOnServer)->nodes.find(id)->noteBody().paragraphs(), words) << c.name;
        EXPECT_FALSE(serverBoard(homeOnServer)->nodes.contains(id)) << c.name;
    }
}

}  // namespace
}  // namespace oskel::testing
