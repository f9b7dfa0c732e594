#include "model/board.hpp"

#include <gtest/gtest.h>

#include "model/card_kind.hpp"
#include "support/builders.hpp"

namespace oskel {
namespace {

using testing::card;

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
        edgeArrowNamed("both");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("both"), std::string::npos);
    }
}

TEST(OskelCard, CopyWithTellsUnchangedFromSetToNone) {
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

TEST(OrderedMap, KeepsInsertionOrderThroughReplaceAndErase) {
    OrderedMap<int> map;
    map.set("b", 1);
    map.set("a", 2);
    map.set("c", 3);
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
