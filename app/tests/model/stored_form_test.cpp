/*
 * Pins down how cards and boards are read from the store's map values and written back: defaults
 * for missing keys, values normalised on reading, keys left out on writing, and the error for each
 * kind of malformed input. A typical test builds a small VMap, reads it with fromVelto, checks the
 * fields, then writes with toVelto and looks keys up in the result, where an absent key gives a
 * null pointer. fullBoard supplies the larger value for the round trip through canonical CBOR
 * bytes. The tests share no changing state, so their order does not matter.
 */
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "model/board.hpp"
#include "model/errors.hpp"
#include "support/builders.hpp"

namespace oskel {
namespace {

using namespace hollet;

// The card id is an argument of its own and not an entry of the map, so the entries hold just the
// card's stored keys. They are taken by value to be moved into the map.
OskelCard readCard(std::vector<VEntry> entries) { return OskelCard::fromVelto("c1", VMap(std::move(entries))); }

// The value must hold a map, as the pointer is dereferenced unchecked. Keep the value alive while
// the reference is in use: a temporary from toVelto serves for a lookup within one expression, and
// tests that look up several keys store it in a local first.
const VMap& asMap(const VValue& v) { return *v.as<VMap>(); }

// Reading is lenient about what is missing, while writing is complete: a board read from a single
// entry is saved with its full set of keys, the empty and zero ones included.
TEST(StoredForm, BoardWithOnlyAnIdReadsWithDefaultsAndWritesAllKeys) {
    const OskelBoard b = OskelBoard::fromVelto(VMap({{"id", VText("b1")}}));
    EXPECT_EQ(b->id, "b1");
    EXPECT_EQ(b->v, 1);
    EXPECT_EQ(b->title, "");
    EXPECT_EQ(b->layout, BoardLayout::free);
    EXPECT_EQ(b->titleM + b->layoutM + b->updatedAt, 0);
    EXPECT_TRUE(b->nodes.empty() && b->edges.empty() && b->tomb.empty() && b->members.empty());
    const VValue written = b.toVelto();
    const VMap& map = asMap(written);
    // The size and the loop work together: twelve entries, and twelve different names found among
    // them, leave no room for an unexpected key.
    EXPECT_EQ(map.size(), 12u);
    for (const char* key : {"by", "edges", "id", "layout", "layoutM", "members", "nodes", "title", "titleM", "tomb",
                            "updatedAt", "v"}) {
        EXPECT_NE(map[key], nullptr) << key;
    }
    // An absent v reads as 1, yet toVelto writes 2, so the number written is not the one that was
    // read.
    EXPECT_EQ(*map["v"], VValue(VInt(2)));
    EXPECT_EQ(*map["layout"], VValue(VSymbol("free")));
}

// The stored 300 by 50 is not used, as reading forces 112 by 112 on this kind. Both type symbols
// read as the board kind, but writing gives "murn" for either, so a card stored as "board" changes
// its symbol with the next save.
TEST(StoredForm, BoardCardsAreAlwaysOneHundredTwelveSquare) {
    for (const char* type : {"murn", "board"}) {
        const OskelCard c = readCard({{"type", VSymbol(type)}, {"w", VFloat(300)}, {"h", VFloat(50)}});
        EXPECT_EQ(c->kind, CardKind::board) << type;
        EXPECT_EQ(c->w, 112);
        EXPECT_EQ(c->h, 112);
        EXPECT_EQ(*asMap(c.toVelto())["type"], VValue(VSymbol("murn")));
    }
}

TEST(StoredForm, Marks) {
    const char* thumbs = "\xF0\x9F\x91\x8D";
    struct Case {
        const char* name;
        std::vector<VEntry> entries;
        std::optional<std::string> mark;
    };
    // The icon key is tried first and then mark, and an icon that cannot be used does not block
    // the mark after it. Built-in names count only as symbols, so the text "star" gives no mark,
    // while the symbol "star" does. An emoji must stand alone once the blanks around it are
    // trimmed: two in a row give nothing.
    const Case cases[] = {
        {"icon wins over a mark", {{"icon", VSymbol("star")}, {"mark", VText(thumbs)}}, "star"},
        {"symbol mark", {{"mark", VSymbol("flag")}}, "flag"},
        {"emoji text trimmed", {{"mark", VText(std::string("  ") + thumbs + " ")}}, thumbs},
        {"built-in name as text", {{"mark", VText("star")}}, std::nullopt},
        {"two emoji", {{"mark", VText(std::string(thumbs) + thumbs)}}, std::nullopt},
        {"blank text", {{"mark", VText("   ")}}, std::nullopt},
        {"no mark", {}, std::nullopt},
        {"symbol that names no mark", {{"mark", VSymbol("foo")}}, std::nullopt},
        {"icon that names no mark gives way", {{"icon", VSymbol("foo")}, {"mark", VSymbol("star")}}, "star"},
        {"emoji symbol trimmed", {{"icon", VSymbol(std::string(" ") + thumbs)}}, thumbs},
    };
    for (const Case& c : cases) {
        std::vector<VEntry> entries = c.entries;
        // The type is added here for all cases because a card without one is refused. The entries
        // are copied first since the table is const.
        entries.push_back({"type", VSymbol("note")});
        const OskelCard read = readCard(entries);
        EXPECT_EQ(read->mark, c.mark) << c.name;
        // What is read is what a save keeps: read, write, read, write gives the same map twice.
        const VValue written = read.toVelto();
        EXPECT_EQ(OskelCard::fromVelto("c1", written).toVelto(), written) << c.name;
    }
    // A built-in mark is written as a symbol, an emoji and anything else as text.
    const OskelCard flagged = testing::card("c").copyWith({.mark = Change<std::string>(std::string("check"))});
    EXPECT_EQ(*asMap(flagged.toVelto())["mark"], VValue(VSymbol("check")));
    // "odd" is neither a built-in name nor an emoji. copyWith accepts it and it is stored as text,
    // but the next read drops it, so such a mark lasts only as long as the card in memory.
    const OskelCard odd = testing::card("c").copyWith({.mark = Change<std::string>(std::string("odd"))});
    const VValue oddStored = odd.toVelto();
    EXPECT_EQ(*asMap(oddStored)["mark"], VValue(VText("odd")));
    EXPECT_EQ(OskelCard::fromVelto("c", oddStored)->mark, std::nullopt);
    // A card without a mark has no mark key at all, not a null under it.
    EXPECT_EQ(asMap(testing::card("c").toVelto())["mark"], nullptr);
}

TEST(StoredForm, ShapesRollsAndHeights) {
    // "rectangle" is read as another spelling of "rect", which is also the default when the key is
    // missing. A name such as "oval" passes through unchanged.
    EXPECT_EQ(readCard({{"type", VSymbol("shape")}, {"shape", VSymbol("rectangle")}})->shape, "rect");
    EXPECT_EQ(readCard({{"type", VSymbol("shape")}})->shape, "rect");
    EXPECT_EQ(readCard({{"type", VSymbol("shape")}, {"shape", VSymbol("oval")}})->shape, "oval");
    const OskelCard rolled = testing::card("c").copyWith({.rolled = true, .openH = Change<double>(240.0)});
    const VValue rolledStored = rolled.toVelto();
    EXPECT_EQ(*asMap(rolledStored)["rolled"], VValue(VBool(true)));
    EXPECT_EQ(*asMap(rolledStored)["openH"], VValue(VFloat(240)));
    // openH is optional, so emptying it takes an explicit cleared value. Both fields then
    // disappear from the stored map: rolled is written when true and left out when false.
    const OskelCard unrolled = rolled.copyWith({.rolled = false, .openH = cleared<double>()});
    EXPECT_EQ(asMap(unrolled.toVelto())["rolled"], nullptr);
    EXPECT_EQ(asMap(unrolled.toVelto())["openH"], nullptr);
    EXPECT_EQ(OskelCard::fromVelto("c", rolledStored)->openH, 240.0);
}

// Reading takes items and strokes whatever the card's type says, but writing keeps just the keys
// that belong to its kind. The strokes of this task are therefore in memory after the read and
// gone after a save.
TEST(StoredForm, KeysOfAnotherKindAreReadButNotWritten) {
    const OskelCard task = readCard({
        {"type", VSymbol("task")},
        {"items", VSeq({VMap({{"t", VText("buy")}, {"done", VBool(true)}})})},
        {"strokes", VSeq({VMap({{"points", VSeq({VInt(1), VFloat(2), VDecimal(-1, 5)})}})})},
    });
    ASSERT_EQ(task->items.size(), 1u);
    EXPECT_EQ(task->items[0].text, "buy");
    EXPECT_TRUE(task->items[0].done);
    ASSERT_EQ(task->strokes.size(), 1u);
    // Points may mix numeric kinds, and each becomes a double. VDecimal takes the exponent before
    // the digits, so VDecimal(-1, 5) is 5 times 10 to the power -1, which is 0.5.
    EXPECT_EQ(task->strokes[0].points, (std::vector<double>{1, 2, 0.5}));
    // The stroke was stored with points alone, so its size and color show the defaults.
    EXPECT_EQ(task->strokes[0].size, 6.0);
    EXPECT_EQ(task->strokes[0].color, "slate");
    const VValue written = task.toVelto();
    EXPECT_NE(asMap(written)["items"], nullptr);
    EXPECT_EQ(asMap(written)["strokes"], nullptr);
}

// x is a floating-point key and accepts integers and decimals: VDecimal(-1, 15) gives 1.5. z is an
// integer key with other rules: a number too large for 64 bits is clamped to the largest value,
// and a float, even the whole number 4, gives the default 0.
TEST(StoredForm, NumbersUnderFloatKeys) {
    EXPECT_EQ(readCard({{"type", VSymbol("note")}, {"x", VInt(3)}})->x, 3.0);
    EXPECT_EQ(readCard({{"type", VSymbol("note")}, {"x", VDecimal(-1, 15)}})->x, 1.5);
    EXPECT_EQ(readCard({{"type", VSymbol("note")}, {"z", VInt(mpz_class("1180591620717411303424"))}})->z,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(readCard({{"type", VSymbol("note")}, {"z", VFloat(4)}})->z, 0);
}

TEST(StoredForm, NoteBodies) {
    // A blank html text and a null body: no body, written back with the empty note.
    const OskelCard blank = readCard({{"type", VSymbol("note")}, {"body", VNull()}, {"html", VText("   ")}});
    EXPECT_FALSE(blank->body.has_value());
    EXPECT_EQ(*asMap(blank.toVelto())["body"], NoteBody::empty().value());
    // Older notes kept HTML.
    const OskelCard html = readCard({{"type", VSymbol("note")}, {"html", VText("<p>old</p>")}});
    ASSERT_TRUE(html->body.has_value());
    // The HTML is converted to a note body and not kept as text: the paragraph element becomes one
    // paragraph holding "old".
    EXPECT_EQ(html->body->paragraphs(), std::vector<std::string>{"old"});
    // A stored body is repaired on reading: the former placeholder becomes the empty note.
    const NoteBody placeholder = NoteBody::fromText("Double-click to begin writing.");
    const OskelCard repaired = readCard({{"type", VSymbol("note")}, {"body", placeholder.value()}});
    ASSERT_TRUE(repaired->body.has_value());
    EXPECT_TRUE(repaired->body->sameAs(NoteBody::empty()));
    // Any other value is carried as it is.
    const OskelCard odd = readCard({{"type", VSymbol("task")}, {"body", VInt(5)}});
    ASSERT_TRUE(odd->body.has_value());
    EXPECT_EQ(odd->body->value(), VValue(VInt(5)));
}

// Three families of errors are kept apart. A value of the wrong kind in a strictly read place
// raises StateError with a message, a missing card type or an unknown name raises
// std::invalid_argument, and a contact field that is not text raises TypeError. Every case goes
// through OskelBoard::fromVelto, so one bad card or connector makes the read of the whole board
// fail.
TEST(StoredForm, ReadErrors) {
    const VValue goodCard = VMap({{"type", VSymbol("note")}});
    struct Case {
        const char* name;
        VValue board;
        const char* message;  // null: only the error type is checked
        // Receives the read as a callable and not its result, so that the exception is thrown
        // inside the check that expects it.
        std::function<void(const std::function<void()>&)> expect;
    };
    // Builds a check for one message. The inner lambda keeps only the pointer, which is fine for
    // string literals as they live as long as the program. An exception of another type is not
    // caught here and fails the test by itself.
    auto state = [](const char* message) {
        return [message](const std::function<void()>& read) {
            try {
                read();
                ADD_FAILURE() << "no error, expected " << message;
            } catch (const StateError& e) {
                EXPECT_STREQ(e.what(), message);
            }
        };
    };
    auto argument = [](const std::function<void()>& read) { EXPECT_THROW(read(), std::invalid_argument); };
    auto type = [](const std::function<void()>& read) { EXPECT_THROW(read(), TypeError); };
    // Tombstones are read strictly: a float 1 is refused there, while a float under a card's z
    // quietly gives 0. A name that is present but unknown is never replaced by a default, so the
    // layout "masonry" raises although a missing layout reads as free.
    const Case cases[] = {
        {"board not a map", VSeq({}), nullptr, state("Expected velto map, got seq")},
        {"card not a map", VMap({{"nodes", VMap({{"c", VText("x")}})}}), nullptr, state("Expected velto map, got text")},
        {"tombstone not an int", VMap({{"tomb", VMap({{"c", VFloat(1)}})}}), nullptr,
         state("Expected velto integer, got float")},
        {"x not a number", VMap({{"nodes", VMap({{"c", VMap({{"type", VSymbol("note")}, {"x", VText("1")}})}})}}), nullptr,
         state("Expected velto number, got text")},
        {"stroke point not a number",
         VMap({{"nodes", VMap({{"c", VMap({{"type", VSymbol("ink")}, {"strokes", VSeq({VMap({{"points", VSeq({VNull()})}})})}})}})}}),
         nullptr, state("Expected velto number, got null")},
        {"member not a map", VMap({{"members", VSeq({VInt(1)})}}), nullptr, state("Expected velto map, got int")},
        {"card without type", VMap({{"nodes", VMap({{"c", VMap()}})}}), nullptr, argument},
        {"unknown card type", VMap({{"nodes", VMap({{"c", VMap({{"type", VSymbol("sticker")}})}})}}), nullptr, argument},
        {"unknown layout", VMap({{"layout", VSymbol("masonry")}}), nullptr, argument},
        {"unknown connector kind", VMap({{"nodes", VMap({{"a", goodCard}})}, {"edges", VMap({{"e", VMap({{"kind", VSymbol("wire")}})}})}}),
         nullptr, argument},
        {"unknown connector line", VMap({{"edges", VMap({{"e", VMap({{"line", VSymbol("zigzag")}})}})}}), nullptr, argument},
        {"unknown arrow", VMap({{"edges", VMap({{"e", VMap({{"arrow", VSymbol("both")}})}})}}), nullptr, argument},
        {"contact field not text",
         VMap({{"nodes", VMap({{"c", VMap({{"type", VSymbol("contact")}, {"fields", VMap({{"phone", VInt(5)}})}})}})}}),
         nullptr, type},
    };
    for (const Case& c : cases) {
        // Failures are reported from the shared checks above, so this trace is what tells which
        // case they belong to.
        SCOPED_TRACE(c.name);
        c.expect([&] { OskelBoard::fromVelto(c.board); });
    }
}

// Builds a board with cards of nine kinds, setting fields that belong to each kind, so that a key
// lost in writing or reading shows up in the round trip. The board card is given 112 by 112, the
// size that reading would force on it anyway.
OskelBoard fullBoard() {
    BoardData d;
    d.id = "b_1";
    d.title = "Plans";
    d.titleM = 11;
    d.layout = BoardLayout::grid;
    d.layoutM = 12;
    d.by = "dev";
    d.updatedAt = 13;
    OrderedMap<std::string> fields;
    fields.set("name", "Ada");
    fields.set("email", "ada@example.org");
    const OskelCard cards[] = {
        testing::card("n_1", CardKind::note, 1, "dev").copyWith({.title = std::string("N"), .body = Change<NoteBody>(NoteBody::fromText("hello\n\nworld"))}),
        testing::card("t_1", CardKind::task, 2).copyWith({.items = std::vector<TaskItem>{{"a", true}, {"b", false}}, .order = 3}),
        testing::card("f_1", CardKind::frame).copyWith({.x = 1.25, .y = -3, .color = std::string("amber"), .z = 4}),
        testing::card("m_1", CardKind::media).copyWith({.parent = Change<std::string>(std::string("f_1")), .blobId = Change<std::string>(std::string("a_1"))}),
        testing::card("i_1", CardKind::ink).copyWith({.strokes = std::vector<InkStroke>{{{1, 2, 0.5}, 3, "rose", 0.5, true}}}),
        testing::card("b_2", CardKind::board).copyWith({.w = 112, .h = 112, .boardId = Change<std::string>(std::string("b_9")), .count = 4}),
        testing::card("s_1", CardKind::shape).copyWith({.shape = std::string("diamond"), .mark = Change<std::string>(std::string("idea"))}),
        testing::card("c_1", CardKind::contact).copyWith({.fields = fields}),
        testing::card("a_9", CardKind::applet).copyWith({.rolled = true, .openH = Change<double>(80.0)}),
    };
    // The nodes keep the order in which they are set. The round trip test relies on n_1 being
    // first and a_9 last.
    for (const OskelCard& c : cards) d.nodes.set(c->id, c);
    EdgeData e;
    e.id = "e_1";
    e.from = "n_1";
    e.to = "t_1";
    e.kind = EdgeKind::link;
    e.line = EdgeLine::elbow;
    e.arrow = EdgeArrow::none;
    e.label = "next";
    d.edges.set("e_1", OskelEdge(e));
    d.tomb.set("x_1", 99);
    d.members = {{"ada@example.org", "Ada", "owner"}};
    return OskelBoard(std::move(d));
}

TEST(StoredForm, FullBoardRoundTripsThroughCanonicalBytes) {
    const OskelBoard original = fullBoard();
    const VValue stored = original.toVelto();
    const Bytes bytes = encodeCanonicalCbor(stored);
    const OskelBoard back = OskelBoard::fromVelto(decodeCanonicalCbor(bytes));
    // Decoding gives the cards in canonical key order, with a_9 ahead of n_1, so this equality
    // does not depend on the order of map entries. The byte comparison below holds because
    // encoding sorts the keys again.
    EXPECT_EQ(back.toVelto(), stored);
    EXPECT_EQ(encodeCanonicalCbor(back.toVelto()), bytes);
    EXPECT_EQ(back->layout, BoardLayout::grid);
    // Cards keep the order of the stored entries.
    std::vector<std::string> ids;
    // Read from the value in memory and not from the bytes, since canonical encoding would already
    // have sorted the cards and their first order could no longer be seen.
    const OskelBoard unsorted = OskelBoard::fromVelto(stored);
    for (const auto& [id, c] : unsorted->nodes) ids.push_back(id);
    EXPECT_EQ(ids.front(), "n_1");
    EXPECT_EQ(ids.back(), "a_9");
    EXPECT_EQ(back->nodes.find("m_1")->operator*().parent, "f_1");
    EXPECT_EQ(back->edges.find("e_1")->operator*().label, "next");
    EXPECT_EQ(*back->tomb.find("x_1"), 99);
    EXPECT_EQ(back->members[0].role, "owner");
    EXPECT_EQ(back->nodes.find("c_1")->operator*().fields.find("email") != nullptr, true);
}

// Lists the keys in the order the card holds its fields, which a comparison of the maps themselves
// would not show.
std::vector<std::string> keysOf(const OskelCard& card) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : card->fields) keys.push_back(key);
    return keys;
}

// Canonical bytes sort map keys, shorter ones first and equal lengths bytewise, so any other field
// order survives only through the separate fieldOrder key. It is written just when needed: email,
// phone, twitter have lengths 5, 5, 7 and are already sorted, while website before fax, 7 before
// 3, would come back reversed.
TEST(StoredForm, ContactFieldsKeepTheirOrderThroughTheCanonicalBytes) {
    using Keys = std::vector<std::string>;
    const struct {
        const char* what;
        Keys keys;
        bool orderWritten;
    } cases[] = {
        {"in the map's own order", {"email", "phone", "twitter"}, false},
        {"as the editor writes them, then a key of its own", {"name", "title", "company", "email", "phone", "twitter"}, true},
        {"a longer key before a shorter one", {"website", "fax"}, true},
        {"none", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CardData data;
        data.id = "c";
        data.kind = CardKind::contact;
        for (const std::string& key : c.keys) data.fields.set(key, key + " value");
        const OskelCard card(std::move(data));
        const VValue stored = card.toVelto();
        EXPECT_EQ(asMap(stored)["fieldOrder"] != nullptr, c.orderWritten);
        // The trip through the bytes is essential: it is what sorts the fields, so without it the
        // order would hold even if fieldOrder were ignored.
        const OskelCard back = OskelCard::fromVelto("c", decodeCanonicalCbor(encodeCanonicalCbor(stored)));
        EXPECT_EQ(keysOf(back), c.keys);
        for (const std::string& key : c.keys) EXPECT_EQ(*back->fields.find(key), key + " value");
    }
    // An order naming keys that are gone, repeating one, or holding other values: what it names comes
    // first, the fields it misses follow in the map's order.
    const OskelCard read = readCard({{"type", VSymbol("contact")},
                                     {"fields", VMap({{"a", VText("1")}, {"b", VText("2")}, {"c", VText("3")}})},
                                     {"fieldOrder", VSeq({VText("c"), VText("gone"), VInt(4), VText("c"), VText("a")})}});
    // Taken in turn: c is placed, "gone" has no field, 4 is not text, the second c is already
    // placed, a is placed, and the leftover b follows.
    EXPECT_EQ(keysOf(read), (Keys{"c", "a", "b"}));
    const OskelCard notASequence = readCard({{"type", VSymbol("contact")},
                                             {"fields", VMap({{"b", VText("2")}, {"a", VText("1")}})},
                                             {"fieldOrder", VText("b")}});
    // A fieldOrder that is not a sequence is ignored as a whole and raises no error, leaving the
    // order of the stored map.
    EXPECT_EQ(keysOf(notASequence), (Keys{"b", "a"}));
}

// Unknown keys raise no error, but they are not carried along either: a read followed by a save
// drops them. A title of the wrong kind reads as the empty default, unlike a wrong kind under x,
// which raises.
TEST(StoredForm, UnknownKeysAreIgnored) {
    const OskelCard c = readCard({{"type", VSymbol("note")}, {"wobble", VText("?")}, {"title", VText("kept")}});
    EXPECT_EQ(c->title, "kept");
    EXPECT_EQ(asMap(c.toVelto())["wobble"], nullptr);
    const OskelBoard b = OskelBoard::fromVelto(VMap({{"id", VText("b")}, {"future", VInt(1)}, {"title", VInt(3)}}));
    EXPECT_EQ(b->title, "");
}

}  // namespace
}  // namespace oskel
