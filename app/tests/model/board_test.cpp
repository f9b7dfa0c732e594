/*
 * Checks the board model: the wire names of kinds, the copy operations of cards, edges and boards,
 * and the ordered map that holds a board's cards, edges and tombstones. The copy tests build a
 * value, copy it with changes and read the copy back; several also read the source again, since a
 * copy must leave it alone. The random test applies the same drawn values to a plain BoardData and
 * to a board through copyWith, so the copy is held against ordinary field assignment. Its
 * comparison walks the maps in order, and so relies on the insertion order that the last test pins
 * down.
 */
#include "model/board.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "model/card_kind.hpp"
#include "support/builders.hpp"

namespace oskel {
namespace {

using testing::card;

// The board kind is written as "murn" but read from both "murn" and "board", so reading and
// writing are not mirror images for it. Matching is case-sensitive, and an unknown or empty name
// throws instead of falling back to a default kind.
TEST(CardKind, WireNamesAndTextForms) {
    EXPECT_EQ(wireName(CardKind::board), "murn");
    EXPECT_EQ(wireName(CardKind::note), "note");
    EXPECT_EQ(fromWire("murn"), CardKind::board);
    EXPECT_EQ(fromWire("board"), CardKind::board);
    EXPECT_EQ(fromWire("applet"), CardKind::applet);
    EXPECT_THROW(fromWire("Note"), std::invalid_argument);
    EXPECT_THROW(fromWire(""), std::invalid_argument);
    EXPECT_EQ(toString(CardKind::note), "CardKind.note");
    EXPECT_EQ(toString(EdgeLine::elbow), "EdgeLine.elbow");
    EXPECT_EQ(boardLayoutNamed("grid"), BoardLayout::grid);
    try {
        // Must throw: if it returns, FAIL ends the test. The handler then requires the message to
        // contain the rejected word, so an error about stored data shows which value was bad.
        edgeArrowNamed("both");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("both"), std::string::npos);
    }
}

TEST(OskelCard, CopyWithTellsUnchangedFromSetToNone) {
    // A card's parent may itself be none, so a change to it has to tell "not mentioned" from "set
    // to none". If the two were merged, moving a framed card by x alone would also take it out of
    // its frame.
    const OskelCard framed = card("c").copyWith({.parent = Change<std::string>(std::string("f"))});
    EXPECT_EQ(framed->parent, "f");
    EXPECT_EQ(framed.copyWith({.x = 5})->parent, "f");                           // not mentioned: kept
    EXPECT_EQ(framed.copyWith({.parent = cleared<std::string>()})->parent, std::nullopt);  // set to none
    const OskelCard moved = framed.copyWith({.x = 5});
    EXPECT_EQ(moved->x, 5);
    EXPECT_EQ(framed->x, 0);  // the original is unchanged
}

TEST(OskelCard, KindIdAndPlacementCopiesKeepStamps) {
    const OskelCard c = card("c", CardKind::note, 7, "dev").copyWith({.x = 1, .y = 2, .title = std::string("t")});
    const OskelCard task = c.asKind(CardKind::task);
    EXPECT_EQ(task->kind, CardKind::task);
    EXPECT_EQ(task->m, 7);
    EXPECT_EQ(task->by, "dev");
    EXPECT_EQ(task->title, "t");
    const OskelCard renamed = c.withId("d");
    EXPECT_EQ(renamed->id, "d");
    EXPECT_EQ(renamed->m, 7);
    const OskelCard other = card("o").copyWith(
        {.x = 9, .y = 8, .w = 7, .h = 6, .parent = Change<std::string>(std::string("f")), .z = 5, .title = std::string("other"), .order = 4});
    // Placement covers position, size, z, order and parent. The receiver keeps its own content and
    // identity: x goes from 1 to 9, while the title stays "t" and not "other", and the id stays
    // "c".
    const OskelCard placed = c.placedLike(other);
    EXPECT_EQ(placed->x, 9);
    EXPECT_EQ(placed->h, 6);
    EXPECT_EQ(placed->z, 5);
    EXPECT_EQ(placed->order, 4);
    EXPECT_EQ(placed->parent, "f");
    EXPECT_EQ(placed->title, "t");
    EXPECT_EQ(placed->id, "c");
}

TEST(OskelCard, CanRollByKind) {
    for (CardKind kind : {CardKind::note, CardKind::task, CardKind::frame, CardKind::contact, CardKind::media, CardKind::applet}) {
        // The kind is streamed so that a failure inside the loop says which one broke.
        EXPECT_TRUE(card("c", kind).canRoll()) << toString(kind);
    }
    for (CardKind kind : {CardKind::ink, CardKind::board, CardKind::shape}) EXPECT_FALSE(card("c", kind).canRoll());
}

TEST(OskelCard, NoteBodyDefaultsToTheEmptyNote) {
    EXPECT_TRUE(card("c").noteBody().sameAs(NoteBody::empty()));
}

TEST(OskelCard, AssetsAndTheirRenames) {
    const OskelCard media = card("m", CardKind::media).copyWith({.blobId = Change<std::string>(std::string("a_1"))});
    EXPECT_EQ(media.assetIds(), std::set<std::string>{"a_1"});
    // Renaming an asset to its own id and answering none both leave the card as it was; none means
    // "no new name" here, not "remove the asset".
    EXPECT_TRUE(media.withAssets([](const std::string& id) { return id; }).sameAs(media));
    EXPECT_TRUE(media.withAssets([](const std::string&) { return std::nullopt; }).sameAs(media));
    const OskelCard renamed = media.withAssets([](const std::string& id) { return id == "a_1" ? std::optional<std::string>("a_2") : std::nullopt; });
    EXPECT_FALSE(renamed.sameAs(media));
    EXPECT_EQ(renamed->blobId, "a_2");
    EXPECT_TRUE(card("t", CardKind::task).assetIds().empty());
}

TEST(OskelEdgeAndBoard, CopiesKeepIdentityFields) {
    const OskelEdge e = testing::edge("e", "a", "b", 1);
    const OskelEdge changed = e.copyWith({.to = std::string("c"), .label = std::string("l")});
    EXPECT_EQ(changed->id, "e");
    EXPECT_EQ(changed->to, "c");
    EXPECT_EQ(changed->from, "a");
    EXPECT_EQ(changed->kind, EdgeKind::flow);
    const OskelBoard b = OskelBoard::created("b_1", "Home", 1234, "dev");
    // A new board starts at format 2, and the one time passed in becomes its title stamp, layout
    // stamp and update time alike.
    EXPECT_EQ(b->v, 2);
    EXPECT_EQ(b->titleM, 1234);
    EXPECT_EQ(b->layoutM, 1234);
    EXPECT_EQ(b->updatedAt, 1234);
    EXPECT_EQ(b->layout, BoardLayout::free);
    const OskelBoard renamed = b.copyWith({.title = std::string("Work")});
    EXPECT_EQ(renamed->id, "b_1");
    EXPECT_EQ(renamed->title, "Work");
    EXPECT_EQ(b->title, "Home");
}

// A copy holds each field the changes set and the board's own elsewhere, whether the changes are
// copied from or given up, over random boards and random changes; the board copied from stays.
TEST(BoardCopy, HoldsTheChangesAndTheRestOverRandomChanges) {
    // The seed is fixed, so a build draws the same boards on every run and the step number in a
    // failure is enough to find the case again.
    std::mt19937 random(3101);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto someCards = [&] {
        OrderedMap<OskelCard> nodes;
        // The count is drawn once, in the loop's initialiser; drawn in the condition it would
        // change on each pass. Up to five cards take ids from eight, so an id can repeat and
        // replace its earlier card, leaving fewer cards than n.
        for (std::size_t i = 0, n = below(6); i < n; ++i) {
            const std::string id = "c_" + std::to_string(below(8));
            nodes.set(id, card(id, CardKind::note, static_cast<std::int64_t>(below(100))));
        }
        return nodes;
    };
    const auto someEdges = [&] {
        OrderedMap<OskelEdge> edges;
        for (std::size_t i = 0, n = below(4); i < n; ++i) {
            const std::string id = "e_" + std::to_string(below(6));
            edges.set(id, testing::edge(id, "c_0", "c_1", static_cast<std::int64_t>(below(100))));
        }
        return edges;
    };
    const auto someTomb = [&] {
        OrderedMap<std::int64_t> tomb;
        // These ids overlap those of the cards, so a board may hold both a card and a tombstone
        // for one id. A copy has to carry both unchanged and not settle them.
        for (std::size_t i = 0, n = below(4); i < n; ++i) tomb.set("c_" + std::to_string(below(6)), below(100));
        return tomb;
    };
    const auto someMembers = [&] {
        std::vector<BoardMember> members;
        for (std::size_t i = 0, n = below(3); i < n; ++i) members.push_back({"m" + std::to_string(below(5)), "M", "edit"});
        return members;
    };
    const auto same = [](const BoardData& a, const BoardData& b) {
        const auto sameMap = [](const auto& x, const auto& y, auto eq) {
            // Equal sizes are needed before the walk, because the loop tests only the first
            // iterator against its end. Entries are compared pairwise, so the same entries in
            // another order count as different.
            if (x.size() != y.size()) return false;
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
                if (i->first != j->first || !eq(i->second, j->second)) return false;
            return true;
        };
        const auto sameItem = [](const auto& x, const auto& y) { return x.sameAs(y); };
        return a.id == b.id && a.v == b.v && a.title == b.title && a.titleM == b.titleM && a.layout == b.layout &&
               a.layoutM == b.layoutM && a.by == b.by && a.updatedAt == b.updatedAt &&
               sameMap(a.nodes, b.nodes, sameItem) && sameMap(a.edges, b.edges, sameItem) &&
               sameMap(a.tomb, b.tomb, std::equal_to<>()) && a.members == b.members;
    };
    for (int step = 0; step < 500; ++step) {
        BoardData data;
        data.id = "l_" + std::to_string(step);
        data.v = static_cast<std::int64_t>(below(3));
        data.title = std::string(below(5), 't');
        data.titleM = below(100);
        data.layout = below(2) ? BoardLayout::grid : BoardLayout::free;
        data.layoutM = below(100);
        data.by = std::string(below(5), 'b');
        data.updatedAt = below(100);
        data.nodes = someCards();
        data.edges = someEdges();
        data.tomb = someTomb();
        data.members = someMembers();
        // Taken before data is moved into the board, since the moved-from value can no longer be
        // relied on. It serves as the start of the expected result and as proof that the source
        // stayed the same.
        const BoardData was = data;
        const OskelBoard board(std::move(data));
        BoardChanges changes;
        BoardData expected = was;
        // Each field is changed about half the time. The assignment yields the optional just set,
        // and dereferencing it copies that same drawn value into expected; a second draw would
        // give the two sides different values. The id and v get no change, so they must come
        // through from the board.
        if (below(2)) expected.title = *(changes.title = std::string(below(5), 'n'));
        if (below(2)) expected.titleM = *(changes.titleM = below(100));
        if (below(2)) expected.layout = *(changes.layout = below(2) ? BoardLayout::grid : BoardLayout::free);
        if (below(2)) expected.layoutM = *(changes.layoutM = below(100));
        if (below(2)) expected.by = *(changes.by = std::string(below(5), 'd'));
        if (below(2)) expected.updatedAt = *(changes.updatedAt = below(100));
        if (below(2)) expected.nodes = *(changes.nodes = someCards());
        if (below(2)) expected.edges = *(changes.edges = someEdges());
        if (below(2)) expected.tomb = *(changes.tomb = someTomb());
        if (below(2)) expected.members = *(changes.members = someMembers());
        EXPECT_TRUE(same(*board.copyWith(changes), expected)) << "step " << step;
        // The changes are given up from a separate copy. That copy is made after the first
        // copyWith, so this check also fails if copying from changes had altered them.
        BoardChanges given = changes;
        EXPECT_TRUE(same(*board.copyWith(std::move(given)), expected)) << "step " << step;
        // Checked after both copies, so a board altered by either form of copyWith is caught.
        EXPECT_TRUE(same(*board, was)) << "step " << step;
    }
}

TEST(OrderedMap, KeepsInsertionOrderThroughReplaceAndErase) {
    OrderedMap<int> map;
    map.set("b", 1);
    map.set("a", 2);
    map.set("c", 3);
    // Setting a known key replaces its value in place: b, a, c becomes b=4, a=2, c=3 and not a, c,
    // b. Erasing a then closes the gap, leaving b=4, c=3, with c still found by its key after the
    // shift.
    map.set("b", 4);
    EXPECT_TRUE(map.erase("a"));
    EXPECT_FALSE(map.erase("zz"));
    std::vector<std::pair<std::string, int>> seen(map.begin(), map.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"b", 4}, {"c", 3}}));
    EXPECT_EQ(*map.find("c"), 3);
    EXPECT_EQ(map.find("a"), nullptr);
}

}  // namespace
}  // namespace oskel
