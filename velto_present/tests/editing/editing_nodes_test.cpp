// Rich-document node helpers of the editing module: kinds, run texts, paths, comparison and the
// removal and re-application of annotation layers.

#include <gtest/gtest.h>

#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"

namespace present {
namespace {

namespace pn = programs::node;

Value layer(std::vector<Value> annotations, Value value) {
    return pn::tagged("70101", pn::seq({pn::seq(std::move(annotations)), std::move(value)}));
}
Value ident(std::string_view name) { return pn::tagged("70102", pn::text(name)); }
bool same(const Value& a, const Value& b) { return programs::deepEqual(a, b); }

TEST(EditingBuilders, CommandIntegerSymbol) {
    EXPECT_TRUE(same(command("remove-block", {{"at", pn::null()}}),
                     pn::seq({pn::text("remove-block"), Node::map({{"at", pn::null()}})})));
    EXPECT_TRUE(same(integer(-12), pn::integer(std::string_view("-12"))));
    EXPECT_TRUE(same(symbol("code"), pn::tagged("70100", pn::text("code"))));
}

TEST(EditingReaders, BlockAndRunKinds) {
    const Value paragraph = layer({ident("p")}, Node::map({{"block", symbol("paragraph")}}));
    EXPECT_EQ(blockKind(paragraph), "paragraph");
    EXPECT_EQ(blockKind(Node::map({{"block", pn::text("paragraph")}})), "");
    EXPECT_EQ(blockKind(std::nullopt), "");
    EXPECT_EQ(blockKind(Node::map({})), "");
    struct Case {
        const char* name;
        Value run;
        bool text;
        std::string runText;
        std::string kind;
    };
    const Case cases[] = {
        {"plain text", pn::text("a"), true, "a", "text"},
        {"annotated text", layer({ident("r")}, pn::text("a")), true, "a", "text"},
        {"text map", Node::map({{"kind", symbol("text")}, {"text", pn::text("b")}}), true, "b", "text"},
        {"text map without text", Node::map({{"kind", symbol("text")}}), true, "", "text"},
        {"link", Node::map({{"kind", symbol("link")}, {"text", pn::text("c")}}), false, "", "link"},
        {"kind that is no symbol", Node::map({{"kind", pn::text("link")}}), false, "", ""},
        {"sequence", pn::seq({}), false, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTextRun(c.run), c.text) << c.name;
        EXPECT_EQ(runText(c.run), c.runText) << c.name;
        EXPECT_EQ(runKind(c.run), c.kind) << c.name;
    }
}

TEST(EditingReaders, ValueAtFollowsIndexesAndKeys) {
    const Value doc = Node::map({{"content", pn::seq({Node::map({{"children", pn::seq({pn::text("x"), pn::text("y")})}})})}});
    struct Case {
        const char* name;
        Path path;
        std::optional<Value> found;
    };
    const Case cases[] = {
        {"empty path", {}, doc},
        {"deep", {"content", 0, "children", 1}, pn::text("y")},
        {"index -1", {"content", -1}, std::nullopt},
        {"index at the count", {"content", 1}, std::nullopt},
        {"missing key", {"nothing", 0}, std::nullopt},
        {"index into a map", {0}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = valueAt(doc, c.path);
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.name;
        if (found) {
            EXPECT_TRUE(same(*found, *c.found)) << c.name;
        }
    }
}

TEST(EditingRewrites, SameValueWithoutIdentifierRekeepMapSet) {
    const Value second = pn::tagged("70100", pn::text("mark"));
    EXPECT_TRUE(sameValue(layer({ident("a")}, symbol("italic")), symbol("italic")));
    EXPECT_FALSE(sameValue(symbol("italic"), symbol("bold")));
    // Only identifiers go; an emptied layer goes with them, nested layers are cleaned too.
    EXPECT_TRUE(same(withoutIdentifier(layer({ident("a")}, pn::text("v"))), pn::text("v")));
    EXPECT_TRUE(same(withoutIdentifier(layer({ident("a"), second}, pn::text("v"))), layer({second}, pn::text("v"))));
    EXPECT_TRUE(same(withoutIdentifier(layer({second}, layer({ident("b")}, pn::text("v")))), layer({second}, pn::text("v"))));
    EXPECT_TRUE(same(withoutIdentifier(pn::text("v")), pn::text("v")));
    const Value twoLayers = layer({ident("a")}, layer({second}, pn::text("old")));
    EXPECT_TRUE(same(rekeep(twoLayers, pn::text("new")), layer({ident("a")}, layer({second}, pn::text("new")))));
    EXPECT_TRUE(same(rekeep(pn::text("old"), pn::text("new")), pn::text("new")));
    const Value map = layer({ident("m")}, Node::map({{"a", pn::text("1")}, {"b", pn::text("2")}}));
    EXPECT_TRUE(same(mapSet(map, "c", pn::text("3")),
                     layer({ident("m")}, Node::map({{"a", pn::text("1")}, {"b", pn::text("2")}, {"c", pn::text("3")}}))));
    EXPECT_TRUE(same(mapSet(map, "a", pn::text("9")), layer({ident("m")}, Node::map({{"a", pn::text("9")}, {"b", pn::text("2")}}))));
}

}  // namespace
}  // namespace present
