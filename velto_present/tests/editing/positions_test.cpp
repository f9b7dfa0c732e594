// Positions and selections in their node forms, paths and addresses, and the two counts between
// code points and UTF-16 code units.

#include <gtest/gtest.h>

#include <unordered_set>

#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// Absent parts must keep their places in the node form. A position without run and offset still
// writes four items, with null in the last two, so the reader can go by index.
TEST(DocumentPosition, NodeFormsRoundTrip) {
    const DocumentPosition full{{"content", 0, "children", 1}, "name", 2, 5};
    EXPECT_EQ(DocumentPosition::of(full.node()), full);
    const DocumentPosition none{{"content", 3}, "content", std::nullopt, std::nullopt};
    EXPECT_TRUE(programs::deepEqual(none.node(), pn::seq({pn::seq({pn::text("content"), integer(3)}), pn::text("content"),
                                                          pn::null(), pn::null()})));
    EXPECT_EQ(DocumentPosition::of(none.node()), none);
    EXPECT_EQ(full.toString(), "DocumentPosition([content, 0, children, 1], name, 2, 5)");
}

// The path is the only part a position needs. A list holding just a path reads with the key
// "content" and no run or offset, while null, no node at all and an empty list give no position.
TEST(DocumentPosition, ReadingPartialAndOtherNodes) {
    const auto pathAlone = DocumentPosition::of(pn::seq({pn::seq({pn::text("content"), integer(1)})}));
    ASSERT_TRUE(pathAlone.has_value());
    EXPECT_EQ(pathAlone->key, "content");
    EXPECT_FALSE(pathAlone->run.has_value());
    EXPECT_FALSE(pathAlone->offset.has_value());
    EXPECT_FALSE(DocumentPosition::of(pn::null()).has_value());
    EXPECT_FALSE(DocumentPosition::of(std::nullopt).has_value());
    EXPECT_FALSE(DocumentPosition::of(pn::seq({})).has_value());
    // Steps that are neither ints that fit nor texts read as "", a key that is no text as "content".
    const auto odd = DocumentPosition::of(pn::seq({pn::seq({pn::integer(std::string_view("99999999999999999999")), pn::null()}),
                                                   integer(4), pn::text("x"), integer(2)}));
    // Every place is read on its own, so one bad item does not spoil the rest: the text "x" in the
    // run's place leaves the run empty, yet the offset 2 after it is still taken.
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->path, (Path{"", ""}));
    EXPECT_EQ(odd->key, "content");
    EXPECT_FALSE(odd->run.has_value());
    EXPECT_EQ(odd->offset, 2);
}

TEST(DocumentPosition, EqualityAndHashing) {
    const DocumentPosition a{{"content", 0}, "content", 0, std::nullopt};
    const DocumentPosition b{{"content", 0}, "content", 0, 0};
    EXPECT_NE(a, b);  // none is not 0
    // A step keeps its type: the text "0" and the integer 0 name different steps, though both
    // would print alike.
    EXPECT_NE(a, (DocumentPosition{{"content", "0"}, "content", 0, std::nullopt}));
    // Equal positions must hash alike, or the set below would keep a second copy of a. Nothing is
    // asked of the hashes of unequal ones.
    EXPECT_EQ(std::hash<DocumentPosition>()(a), std::hash<DocumentPosition>()(DocumentPosition{a}));
    std::unordered_set<DocumentPosition> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(samePath({"a", 1}, {"a", 1}));
    EXPECT_FALSE(samePath({"a", 1}, {"a", 1, 2}));
    EXPECT_FALSE(samePath({1}, {"1"}));
}

TEST(DocumentSelection, NodeForms) {
    const DocumentSelection s{{{"content", 0}, "content", 0, 1}, {{"content", 2}, "content", 1, 0}};
    EXPECT_EQ(DocumentSelection::of(s.node()), s);
    EXPECT_FALSE(DocumentSelection::of(pn::null()).has_value());
    // Both ends are needed, so a lone anchor or a null focus gives no selection. Items after the
    // second are ignored, as the three-item list below shows.
    EXPECT_FALSE(DocumentSelection::of(pn::seq({s.anchor.node()})).has_value());
    EXPECT_FALSE(DocumentSelection::of(pn::seq({s.anchor.node(), pn::null()})).has_value());
    EXPECT_EQ(DocumentSelection::of(pn::seq({s.anchor.node(), s.focus.node(), pn::null()})), s);
    std::unordered_set<DocumentSelection> set{s, s};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(s.toString(), "DocumentSelection(DocumentPosition([content, 0], content, 0, 1), "
                            "DocumentPosition([content, 2], content, 1, 0))");
}

TEST(Addresses, BothWays) {
    struct Case {
        Path path;
        std::string address;
    };
    // An integer step is written in brackets and a text step after a dot, which is left out at the
    // start: {3, "x"} gives "[3].x".
    const Case roundTrips[] = {
        {{"content", 2, "children", 0}, "content[2].children[0]"},
        {{3, "x"}, "[3].x"},
        {{}, ""},
        {{"a", 0, 1}, "a[0][1]"},
    };
    for (const Case& c : roundTrips) {
        EXPECT_EQ(addressOfPath(c.path), c.address);
        EXPECT_EQ(pathOfAddress(c.address), c.path) << c.address;
    }
    // These addresses are read leniently and in one direction only. Empty names between dots are
    // dropped, an index that is no number reads as 0, and a bracket that is never closed loses its
    // step.
    const Case reads[] = {
        {{"a", "b"}, "a..b"},
        {{"content", 0}, "content[x]"},
        {{"content"}, "content[2"},
        {{"a", "b"}, ".a.b."},
    };
    for (const Case& c : reads) EXPECT_EQ(pathOfAddress(c.address), c.path) << c.address;
    // A key holding "." or "[" does not come back.
    EXPECT_NE(pathOfAddress(addressOfPath({"a.b"})), (Path{"a.b"}));
    EXPECT_NE(pathOfAddress(addressOfPath({"a[1]"})), (Path{"a[1]"}));
    // An empty text step still writes its dot, unlike the empty path, which writes nothing.
    EXPECT_EQ(addressOfPath({"a", ""}), "a.");
}

TEST(UnitCounts, CodePointsAndUtf16Units) {
    const std::u16string astral = u"\U0001F600";
    const std::u16string mixed = u"a\U0001F600b";
    const std::u16string loneHigh = u"a\xD83D";
    // The same n is read in two ways: unitsBefore takes it as code points and answers in units,
    // codePointsBefore takes it as units and answers in code points. For "a", the pair and "b", n
    // = 2 gives 3 units one way and 2 code points the other.
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t n;
        std::size_t units;
        std::size_t points;
    };
    const Case cases[] = {
        {"one astral", astral, 1, 2, 1},
        {"nothing", astral, 0, 0, 0},
        {"past the end", mixed, 10, 4, 3},
        // A pair whose first unit lies before n counts whole.
        {"mixed, inside the pair", mixed, 2, 3, 2},
        {"lone high at the end", loneHigh, 2, 2, 2},
        {"empty", u"", 3, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unitsBefore(c.text, c.n), c.units) << c.name;
        EXPECT_EQ(codePointsBefore(c.text, c.n), c.points) << c.name;
    }
    // Three units end just behind the pair and two end inside it, and both give 2, because the
    // pair counts as soon as its first unit is covered.
    EXPECT_EQ(codePointsBefore(mixed, 3), 2u);
    EXPECT_EQ(codePointsBefore(astral, 1), 1u);
}

}  // namespace
}  // namespace present
