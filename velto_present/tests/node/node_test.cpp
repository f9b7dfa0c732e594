// Node readers see through annotation layers and answer none for other kinds; builders and the
// plain-value conversion give the node form.

#include <gtest/gtest.h>

#include "programs/runtime/node.hpp"
#include "velto_present/errors.hpp"
#include "velto_present/node/node.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// Tag 70101 holds a seq of two items, the annotations and then the value, so nested calls build
// stacked layers with the outermost written first.
Value layer(std::vector<Value> annotations, Value value) {
    return pn::tagged("70101", pn::seq({pn::seq(std::move(annotations)), std::move(value)}));
}
Value ident(std::string_view name) { return pn::tagged("70102", pn::text(name)); }
Value sym(std::string_view name) { return pn::tagged("70100", pn::text(name)); }
// Keys are whole nodes, not strings, so a test can write repeated, integer or annotated keys. The
// pairs keep the order given.
Value mapOf(std::vector<std::pair<Value, Value>> pairs) {
    programs::List list;
    for (auto& [k, v] : pairs) list.push_back(pn::pair(k, v));
    return pn::map(std::move(list));
}
bool same(const Value& a, const Value& b) { return programs::deepEqual(a, b); }

TEST(NodeReaders, ScalarsThroughLayers) {
    const Value wrapped = layer({ident("x")}, layer({sym("note")}, pn::text("a")));
    // The kind is that of the outermost node, still "tagged", while bare and text go through both
    // layers down to the "a".
    EXPECT_EQ(Node::kind(wrapped), "tagged");
    EXPECT_TRUE(same(Node::bare(wrapped), pn::text("a")));
    EXPECT_EQ(Node::text(wrapped), "a");
    EXPECT_EQ(Node::symbol(layer({}, sym("italic"))), "italic");
    // A plain text is no symbol even when its characters match: the tag decides, not the content.
    EXPECT_EQ(Node::symbol(pn::text("italic")), std::nullopt);
    EXPECT_EQ(Node::reference(pn::tagged("70103", pn::text("notes.a"))), "notes.a");
    EXPECT_EQ(Node::reference(sym("a")), std::nullopt);
    struct Case {
        const char* digits;
        std::optional<std::int64_t> value;
    };
    // The largest 64-bit value still converts. One step past either end gives none, so a reader
    // sees no wrapped number.
    const Case ints[] = {{"-7", -7}, {"0", 0}, {"9223372036854775807", INT64_MAX},
                         {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt}};
    for (const Case& c : ints) EXPECT_EQ(Node::integer(pn::integer(std::string_view(c.digits))), c.value) << c.digits;
    EXPECT_EQ(Node::integer(pn::text("7")), std::nullopt);
    EXPECT_TRUE(Node::items(pn::text("a")).empty());
    EXPECT_EQ(Node::items(layer({}, pn::seq({pn::null(), pn::null()}))).size(), 2u);
}

TEST(NodeReaders, MapMembersAndEntries) {
    // Four pairs: two share the key "a", one has an integer key and one an annotated key. Only the
    // first two can be reached by a text key.
    const Value inner = mapOf({{pn::text("a"), pn::text("1")}, {pn::text("a"), pn::text("2")},
                               {pn::integer(std::string_view("1")), pn::text("int key")},
                               {layer({}, pn::text("b")), pn::text("annotated key")}});
    const Value twice = layer({ident("m")}, layer({sym("s")}, inner));
    EXPECT_EQ(Node::text(*Node::member(twice, "a")), "1");  // the first pair wins
    EXPECT_EQ(Node::member(twice, "b"), std::nullopt);       // annotated keys never match
    EXPECT_EQ(Node::member(pn::seq({}), "a"), std::nullopt);
    // Entries keeps both pairs under "a", in order, where member gives just the first. The integer
    // and annotated keys are left out, so four pairs yield two entries.
    const auto entries = Node::entries(twice);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "a");
    EXPECT_EQ(entries[1].first, "a");
    // A null value does not drop its entry; only the integer key does, which leaves one.
    EXPECT_EQ(Node::entries(mapOf({{pn::text("k"), pn::null()}, {pn::integer(std::string_view("1")), pn::null()}})).size(), 1u);
    EXPECT_TRUE(Node::entries(pn::text("x")).empty());
}

TEST(NodeReaders, AnnotationsAndIdentifier) {
    const Value two = layer({sym("outer"), ident("first")}, layer({ident("inner"), sym("deep")}, pn::null()));
    // The annotations of all layers come as one list, outer layer first and each in written order:
    // outer, first, inner, deep.
    const auto all = Node::annotations(two);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(Node::symbol(all[0]), "outer");
    EXPECT_TRUE(same(all[2], ident("inner")));
    EXPECT_EQ(Node::identifier(two), "first");
    // Only the outermost layer is looked at.
    EXPECT_EQ(Node::identifier(layer({sym("s")}, layer({ident("inner")}, pn::null()))), std::nullopt);
    EXPECT_EQ(Node::identifier(pn::null()), std::nullopt);
    EXPECT_TRUE(Node::annotations(pn::null()).empty());
}

TEST(NodeReaders, MalformedNodesAreTypeErrors) {
    // These are not nodes of another kind, which would give an empty answer, but broken ones: a
    // bare text, a list with no kind, a list whose kind is an integer, and a layer whose content
    // is not a seq.
    const Value cases[] = {Value::text("bare text"), Value::list({}), Value::list({Value::integer(1)}),
                           pn::tagged("70101", pn::text("not a seq"))};
    for (const Value& c : cases) EXPECT_THROW(Node::text(c), TypeError);
}

TEST(NodeBuilders, BuildNodeForms) {
    EXPECT_TRUE(same(Node::seq({pn::null()}), Value::list({Value::text("seq"), Value::list({pn::null()})})));
    EXPECT_TRUE(same(Node::textOf("a"), Value::list({Value::text("text"), Value::text("a")})));
    // The pairs stay as given, b before a; the builder does not sort keys.
    EXPECT_TRUE(same(Node::map({{"b", pn::null()}, {"a", pn::null()}}),
                     mapOf({{pn::text("b"), pn::null()}, {pn::text("a"), pn::null()}})));
}

TEST(NodeBuilders, PlainValues) {
    struct Case {
        const char* name;
        Plain value;
        Value node;
    };
    // The big integer has thirty digits and cannot fit 64 bits, so it is given as an mpz_class.
    // Bytes become a seq of integers, here 1 and 255.
    const Case cases[] = {
        {"none", Plain(), pn::null()},
        {"bool", Plain(true), pn::boolean(true)},
        {"int", Plain(-3), pn::integer(std::string_view("-3"))},
        {"big", Plain(mpz_class("123456789012345678901234567890")), pn::integer(std::string_view("123456789012345678901234567890"))},
        {"text", Plain("x"), pn::text("x")},
        {"bytes", Plain(std::vector<std::uint8_t>{1, 255}),
         pn::seq({pn::integer(std::string_view("1")), pn::integer(std::string_view("255"))})},
        {"map in order", Plain(PlainMap{{"z", 1}, {"a", PlainList{"q"}}}),
         mapOf({{pn::text("z"), pn::integer(std::string_view("1"))}, {pn::text("a"), pn::seq({pn::text("q")})}})},
    };
    for (const Case& c : cases) EXPECT_TRUE(same(Node::of(c.value), c.node)) << c.name;
    // Caught by hand because the message is checked too: it ends with the offending key, 1. One
    // bad key fails the whole map, although "a" would convert.
    try {
        Node::of(Plain(PlainMap{{"a", 1}, {1, 2}}));
        FAIL() << "an int key converted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "a map key that is not text: 1");
    }
    try {
        Node::of(Plain(PlainList{1, 2.5}));
        FAIL() << "a double converted";
    } catch (const std::invalid_argument& e) {
        // Only the start of the message is compared, so the wording that names the type stays
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("no node form for a ", 0), 0u);
    }
}

}  // namespace
}  // namespace present
