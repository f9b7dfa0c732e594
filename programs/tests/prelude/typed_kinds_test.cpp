/*
 * Checks the reading of a node as a named kind. f_dk_read strips annotations and answers a list
 * holding the value, or an empty list when the node is of another kind, so a mismatch is no
 * failure. The other cases take the steps one at a time: gathering annotations, reading tags,
 * handling the at sign and raw lookup. One of them compares a direct identifier check with a plain
 * search through the gathered identifiers, on random nodes.
 */
#include "programs/prelude/typed_kinds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "prelude/nodes.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::prelude {
namespace {

using namespace programs::testing;

// The algorithm's name comes first and its bytes second; the reading gives both as texts, the
// bytes in hex.
const Value kHash = Tag("70104", S({T("sha256"), node::bytesHex("00ff")}));

TEST(TypedKinds, ReadsEachKind) {
    // A name may be a text or a symbol, while "text" takes no symbol. Ints are read as their
    // digits, so 42 gives the text 42. Identifiers come back with an at sign whether or not it was
    // written, and a hash must have exactly its two items in order.
    struct Case { const char* kind; Value node; Value expected; };
    const Value none = Value::list();
    const Case cases[] = {
        {"text", T("a"), L({Txt("a")})},
        {"text", Sym("a"), none},
        {"name", T("a"), L({Txt("a")})},
        {"name", Sym("a"), L({Txt("a")})},
        {"name", Ident("a"), none},
        {"symbol", Sym("open"), L({Txt("open")})},
        {"symbol", Ann(Sym("open")), L({Txt("open")})},
        {"identifier", Ident("x"), L({Txt("@x")})},
        {"identifier", Ident("@x"), L({Txt("@x")})},
        {"identifier", Ident("@@x"), L({Txt("@@x")})},
        {"identifier", Tag("70102", I(1)), none},
        {"reference", Ref("doc"), L({Txt("@doc")})},
        {"timestamp", Tag("70106", T("2024-01-01T00:00Z")), L({Txt("2024-01-01T00:00Z")})},
        {"int", I(42), L({Txt("42")})},
        {"int", T("42"), none},
        {"bool", B(true), L({Value::boolean(true)})},
        {"bool", N(), none},
        {"hash", kHash, L({L({Txt("sha256"), Txt("00ff")})})},
        {"hash", Tag("70104", S({T("sha256"), node::bytesHex("00"), N()})), none},
        {"hash", Tag("70104", S({node::bytesHex("00"), T("sha256")})), none},
        {"map", Layers(M(), 20), L({M()})},
        {"seq", S({N()}), L({S({N()})})},
        {"seq", M(), none},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(deepEqual(f_dk_read(c.kind, c.node), c.expected)) << c.kind;
}

TEST(TypedKinds, UnknownKindWordFails) {
    // The word is refused whatever the node is, so a misspelled kind can't pass for an empty
    // reading.
    for (const Value& node : {T("a"), N(), Ann(M())})
        EXPECT_EQ(argumentError([&] { f_dk_read("symbl", node); }), "unknown kind to read");
}

TEST(TypedKinds, UnwrapGathersAnnotationsOuterFirst) {
    // The outer layer holds a and the inner one b and c, so the gathered list reads a, b, c.
    const Value value = Ann(Ann(I(5), {Ident("b"), Sym("c")}), {Sym("a")});
    const Value unwrapped = f_dk_unwrap(value);
    EXPECT_TRUE(deepEqual(unwrapped, L({L({Sym("a"), Ident("b"), Sym("c")}), I(5)})));
    // Only identifiers are taken from the gathered annotations, written with their at sign; the
    // symbols a and c are left out.
    EXPECT_TRUE(deepEqual(f_dk_identifiers(value), L({Txt("@b")})));
    EXPECT_TRUE(deepEqual(f_dk_value(value), I(5)));
    // Not a layer here when the first item is not a seq node (the prelude would strip it).
    const Value odd = Tag("70101", S({T("x"), I(5)}));
    // Without a layer the answer keeps its shape: an empty list of annotations and the node
    // itself.
    EXPECT_TRUE(deepEqual(f_dk_unwrap(odd), L({Value::list(), odd})));
    EXPECT_FALSE(f_dk_annotated(odd));
    EXPECT_TRUE(deepEqual(f_dk_unwrap(I(5)), L({Value::list(), I(5)})));
    EXPECT_TRUE(f_dk_identifiers(I(5)).items().empty());
    // No bound on the layers.
    EXPECT_TRUE(deepEqual(f_dk_value(Layers(T("v"), 40)), T("v")));
}

TEST(TypedKinds, MalformedLayers) {
    EXPECT_EQ(argumentError([] { f_dk_annotated(Tag("70101", L({Txt("seq"), Txt("x")}))); }),
              "length requires list or bytes");
    // The layer itself is well formed with its two items; the fault lies in its annotations and
    // shows when they are gathered.
    const Value badAnnotations = Tag("70101", S({L({Txt("seq"), Txt("x")}), I(1)}));
    EXPECT_EQ(argumentError([&] { f_dk_unwrap(badAnnotations); }), "expected list");
    // The node is unwrapped before the kind word is looked at, so the bad layer is reported and
    // not the unknown kind.
    EXPECT_EQ(argumentError([&] { f_dk_read("nope", badAnnotations); }), "expected list");
}

// Nodes under up to three layers of annotations drawn from a table (identifiers written with and
// without at signs, other tags, identifiers that fail to be written, a layer whose annotations are
// no list): whether one is identified as a text answers, or fails, as gathering its identifiers.
TEST(TypedKinds, IdentifiedAsAnswersAsTheGatheredIdentifiers) {
    const Value notWritable = Tag("70102", L({Txt("text"), Value::integer(1)}));
    // A lone surrogate is no Unicode scalar, so writing this identifier fails as well.
    const Value lone = Tag("70102", L({Txt("text"), Value::textFromUtf16(u"\xD800")}));
    const Value annotations[] = {Ident("x"), Ident("@x"), Ident("@@x"), Ident(""), Ident("y"), Sym("x"),
                                 Tag("70102", I(1)), Tag("70103", T("x")), notWritable, lone, T("x")};
    const char* writtens[] = {"@x", "@@x", "x", "@", "@y", ""};
    // A fixed seed, so that a failing round can be run again.
    std::mt19937 random(9041);
    // Gives 0 up to n - 1. n must not be 0, as n - 1 would wrap around.
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto outcome = [](const auto& f) {
        try {
            return std::string(f() ? "yes" : "no");
        } catch (const ArgumentError& e) {
            return std::string("error ") + e.message();
        }
    };
    int found = 0, failed = 0;
    for (int round = 0; round < 3000; ++round) {
        Value node = below(3) ? M({{T("k"), I(1)}}) : I(5);
        for (std::size_t layers = below(4); layers > 0; --layers) {
            // About one layer in forty has annotations that are no list, and gathering from such a
            // node fails.
            if (below(40) == 0) {
                node = Tag("70101", S({L({Txt("seq"), Txt("x")}), node}));
                continue;
            }
            std::vector<Value> held;
            for (std::size_t n = below(4); n > 0; --n) held.push_back(annotations[below(std::size(annotations))]);
            node = Ann(node, held);
        }
        for (const char* written : writtens) {
            const std::string fresh = outcome([&] {
                // All identifiers are gathered before one is compared. With x beside an identifier
                // that can't be written, the gathering fails, so f_dk_identified_as must fail for
                // "@x" too and not answer yes at the match.
                const Value gathered = f_dk_identifiers(node);
                return std::any_of(gathered.items().begin(), gathered.items().end(),
                                   [&](const Value& id) { return id.asText() == written; });
            });
            EXPECT_EQ(outcome([&] { return f_dk_identified_as(node, written); }), fresh) << written << " round " << round;
            found += fresh == "yes";
            failed += fresh.rfind("error", 0) == 0;
        }
    }
    // Matching outcomes would prove little if nearly all of them were "no", so the draw must yield
    // enough hits and enough failures.
    EXPECT_GT(found, 1000);
    EXPECT_GT(failed, 1000);
}

// Works on the bare tag: a layer around it or another tag number gives an empty list, not a
// failure.
TEST(TypedKinds, TagTextIsNotUnwrapped) {
    EXPECT_TRUE(deepEqual(f_dk_tag_text(Sym("s"), "70100"), L({Txt("s")})));
    EXPECT_TRUE(f_dk_tag_text(Ann(Sym("s")), "70100").items().empty());
    EXPECT_TRUE(f_dk_tag_text(Sym("s"), "70103").items().empty());
    EXPECT_TRUE(f_dk_tagged(Sym("s"), "70100"));
    EXPECT_FALSE(f_dk_tagged(T("s"), "70100"));
}

TEST(TypedKinds, AtSignRemoval) {
    struct Case { const char* text; const char* bare; const char* written; };
    // One leading at sign is removed at most, and writing puts one back: "@@x" becomes "@x" and
    // then "@@x" again. An empty text and a lone "@" both end up as "@".
    const Case cases[] = {{"", "", "@"}, {"@", "", "@"}, {"x", "x", "@x"}, {"@x", "x", "@x"}, {"@@x", "@x", "@@x"}};
    for (const Case& c : cases) {
        EXPECT_EQ(f_dk_bare(Txt(c.text)).asText(), c.bare) << c.text;
        EXPECT_EQ(f_dk_written(Txt(c.text)).asText(), c.written) << c.text;
    }
    EXPECT_EQ(argumentError([] { f_dk_bare(Value::integer(1)); }), "expected text");
    EXPECT_EQ(argumentError([] { f_dk_written(Value::textFromUtf16(u"\xD800")); }), "invalid Unicode scalar");
}

TEST(TypedKinds, RawGet) {
    const Value map = M({{Sym("a"), I(1)}, {T("a"), Ann(I(2))}});
    // The text key is found behind the symbol key of the same spelling, and the value keeps its
    // layer.
    EXPECT_TRUE(deepEqual(f_dk_get(map, "a"), Ann(I(2))));
    EXPECT_TRUE(isAbsent(f_dk_get(map, "b")));
    // There is no check for a map first, unlike f_vv_get. An absent node has no second item to
    // read, and a text node has one that is no list, hence two different messages.
    EXPECT_EQ(argumentError([] { f_dk_get(absentNode(), "a"); }), "index out of bounds");
    EXPECT_EQ(argumentError([] { f_dk_get(T("a"), "a"); }), "expected list");
}

}  // namespace
}  // namespace programs::prelude
