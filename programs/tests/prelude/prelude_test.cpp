/*
 * Pins how the prelude reads nodes: lookup by name, stripping of annotation layers, building of
 * paths and findings, membership and equality. The pg lookups answer absent or empty for a node of
 * the wrong kind, while the raw vv lookup fails on it; a node whose own list is malformed makes
 * both fail. Failures are compared by their exact message, so the order in which the checks run is
 * part of what is fixed here.
 */
#include "programs/prelude/prelude.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "prelude/nodes.hpp"
#include "support/show.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::prelude {
namespace {

using namespace programs::testing;

// Several cases rely on its shape: three members, one of them under two annotation layers and one
// a nested map.
const Value kMap = TM({{"a", I(1)}, {"b", Ann(Ann(T("x")))}, {"m", TM({{"z", N()}})}});

TEST(PreludeLookup, GetReadsMembersThroughAnnotationLayers) {
    EXPECT_TRUE(deepEqual(f_pg_get(kMap, "a"), I(1)));
    EXPECT_TRUE(deepEqual(f_pg_get(kMap, "b"), T("x")));  // two layers stripped
    EXPECT_TRUE(isAbsent(f_pg_get(kMap, "missing")));
    // Layers are stripped from the value found, not from the node searched. A caller holding an
    // annotated map has to open it with f_pg_block first, as the next check does.
    EXPECT_TRUE(isAbsent(f_pg_get(Ann(kMap), "a")));      // the node itself is not unwrapped
    EXPECT_TRUE(deepEqual(f_pg_get(f_pg_block(Ann(kMap)), "a"), I(1)));
    EXPECT_TRUE(isAbsent(f_pg_get(T("a"), "a")));
}

TEST(PreludeLookup, UnwrapStopsAfterSixteenLayers) {
    // One layer too many for "deep" and "sym", and exactly the bound for "ok".
    const Value map = TM({{"deep", Layers(TM({{"k", N()}}), 17)}, {"sym", Layers(Sym("s"), 17)},
                          {"ok", Layers(Sym("s"), 16)}});
    const Value deep = f_pg_get(map, "deep");
    // Sixteen of the seventeen layers are gone and one is left, so the result is still an
    // annotated node and not a map. That is why f_pg_block answers absent for the same nesting and
    // f_pg_symbol an empty text.
    EXPECT_TRUE(deepEqual(deep, Layers(TM({{"k", N()}}), 1)));
    EXPECT_TRUE(isAbsent(f_pg_block(Layers(TM({{"k", N()}}), 17))));
    EXPECT_TRUE(deepEqual(f_pg_block(Layers(TM({{"k", N()}}), 16)), TM({{"k", N()}})));
    EXPECT_EQ(f_pg_symbol(Layers(Sym("s"), 17)).asText(), "");
    EXPECT_EQ(f_pg_symbol(f_pg_get(map, "ok")).asText(), "s");
    EXPECT_TRUE(deepEqual(f_pg_get(map, "sym"), Layers(Sym("s"), 1)));
    // Annotations themselves are not looked at: a text in their place still makes a layer.
    EXPECT_TRUE(deepEqual(f_pg_unwrap(Tag("70101", S({T("not a seq"), I(3)}))), I(3)));
    // A layer's seq must hold exactly two items.
    const Value three = Tag("70101", S({S(), I(3), I(4)}));
    EXPECT_TRUE(deepEqual(f_pg_unwrap(three), three));
}

TEST(PreludeLookup, MalformedNodesFailInItemAccess) {
    // A seq node whose second item is a text where its list of items should be, so counting the
    // items fails.
    const Value noItems = Tag("70101", L({Txt("seq"), Txt("x")}));
    EXPECT_EQ(argumentError([&] { f_pg_unwrap(noItems); }), "length requires list or bytes");
    EXPECT_EQ(argumentError([] { f_pg_get(Txt("map"), "a"); }), "index requires list or bytes");
    // An empty list has no first item to read a kind from.
    EXPECT_EQ(argumentError([] { f_pg_get(Value::list(), "a"); }), "index out of bounds");
    // The list ends after the tag number, so reading the tag's content runs past its end.
    EXPECT_EQ(argumentError([] { f_pg_symbol(L({Txt("tagged"), Txt("70100")})); }), "index out of bounds");
}

// A member whose value is null counts as present, which sets it apart from a missing one. An
// annotated map has no members here because the node is not unwrapped.
TEST(PreludeLookup, HasNeverFailsOnNonMaps) {
    struct Case { const char* name; Value node; bool has; };
    const Case cases[] = {
        {"absent", absentNode(), false},
        {"text", T("a"), false},
        {"annotated map", Ann(kMap), false},
        {"map with member", kMap, true},
        {"map without", kMap, false},
        {"member whose value is null", TM({{"a", N()}}), true},
    };
    for (const Case& c : cases) {
        // Two cases use the same map; the one labelled "map without" asks for zz, which it lacks,
        // and the others ask for a.
        const std::string name = std::string(c.name) == "map without" ? "zz" : "a";
        EXPECT_EQ(f_pg_has(c.node, name), c.has) << c.name;
    }
}

TEST(PreludeLookup, RawGetRefusesNonMaps) {
    for (const Value& node : {absentNode(), T("a"), Ann(kMap)})
        EXPECT_EQ(argumentError([&] { f_vv_get(node, "a"); }), "contract expected map");
    // This node passes the check of its kind and fails one step later, when its entries turn out
    // to be no list.
    EXPECT_EQ(argumentError([&] { f_vv_get(L({Txt("map"), Txt("x")}), "a"); }), "expected list");
    // No unwrapping: the stored layer comes back as it is.
    EXPECT_TRUE(deepEqual(f_vv_get(kMap, "b"), Ann(Ann(T("x")))));
    EXPECT_TRUE(isAbsent(f_vv_get(kMap, "zz")));
}

TEST(PreludeLookup, OnlyTextKeysMatchAndTheFirstWins) {
    // The symbol key a is passed over, the first text key a gives 2, and the repeated one with 3
    // is not reached.
    const Value map = M({{Sym("a"), I(1)}, {T("a"), I(2)}, {T("a"), I(3)}});
    EXPECT_TRUE(deepEqual(f_vv_get(map, "a"), I(2)));
    EXPECT_TRUE(deepEqual(f_pg_get(map, "a"), I(2)));
    EXPECT_TRUE(isAbsent(f_vv_get(M({{Sym("a"), I(1)}}), "a")));
    // Names match exactly: no case folding.
    EXPECT_TRUE(isAbsent(f_vv_get(map, "A")));
}

// The lookup read plainly: each entry's key must be a text node, read with the runtime's checks.
std::string plainLookup(const Value& map, std::string_view name) {
    try {
        // Entries are read in order up to the match, so a malformed key ahead of the name makes
        // the lookup fail.
        for (const Value& entry : mapEntries(map)) {
            const Value& key = nodeItem(entry, 0);
            // The value is read only once the key has matched. An entry of one item therefore does
            // no harm as long as its key is another name.
            if (hasKind(key, "text") && textOf(key) == name) return show(nodeItem(entry, 1));
        }
        return "absent";
    } catch (const std::exception& e) {
        // A failure becomes the answer, so the comparison below covers messages as well as values.
        return e.what();
    }
}

TEST(PreludeLookup, OddKeysAnswerAsThePlainReading) {
    // Four malformed keys: the kind is a list, the kind is a number, the text is a number, and the
    // text is left out.
    const Value kindList = L({L({Txt("text")}), Txt("a")});
    const Value kindNumber = L({Value::integer(3), Txt("abc")});
    const Value notText = L({Txt("text"), Value::integer(7)});
    const Value oneItem = L({Txt("text")});
    // The malformed keys and entries stand before a good abc. The lookup must either get past them
    // and find it or fail on them, exactly as plainLookup() does.
    const std::vector<std::pair<std::string, Value>> maps = {
        {"a symbol-kind key of the name's size", M({{L({Txt("symbol"), Txt("abc")}), I(1)}, {T("abc"), I(2)}})},
        {"a symbol-kind key of another size", M({{L({Txt("symbol"), Txt("a")}), I(1)}, {T("abc"), I(2)}})},
        {"a key whose kind is a list", M({{kindList, I(1)}, {T("abc"), I(2)}})},
        {"a key whose kind is a number", M({{kindNumber, I(1)}, {T("abc"), I(2)}})},
        {"a text key whose text is a number", M({{notText, I(1)}, {T("abc"), I(2)}})},
        {"a key of one item", M({{oneItem, I(1)}, {T("abc"), I(2)}})},
        {"an entry of one item", L({Txt("map"), L({L({T("x")}), L({T("abc"), I(2)})})})},
        {"an entry that is no list", L({Txt("map"), L({Txt("entry"), L({T("abc"), I(2)})})})},
        {"a key that is no list", M({{Txt("abc"), I(1)}, {T("abc"), I(2)}})},
        {"the name last, after keys of its size", M({{T("abd"), I(1)}, {T("abc"), I(2)}})},
        {"keys of its size that differ first or only last", M({{T("xbc"), I(1)}, {T("abz"), I(2)}, {T("abc"), I(3)}})},
        {"an empty key", M({{T("zz"), I(1)}, {T(""), I(2)}})},
        {"long keys that share their start", M({{T("a long key name, one"), I(1)}, {T("a long key name, two"), I(2)}})},
    };
    for (const auto& [label, map] : maps) {
        // The names are picked to agree in size with keys they don't equal. "a long key name, six"
        // is as long as the two long keys and differs from them only near its end.
        for (const std::string_view name : {"abc", "a", "zz", "", "a long key name, two", "a long key name, six"}) {
            std::string found;
            try {
                // A miss is a null pointer here, not an absent node, and is turned into the word
                // plainLookup() uses.
                const Value* value = vvFind(map, name);
                found = value ? show(*value) : "absent";
            } catch (const std::exception& e) {
                found = e.what();
            }
            EXPECT_EQ(found, plainLookup(map, name)) << label << " / " << name;
        }
    }
}

TEST(PreludeLookup, MissesShareOneAbsentNodeThatIsNeverFreed) {
    // Built by hand, with the same content as the shared node but an identity of its own.
    const Value fresh = L({Txt("absent")});
    const Value misses[] = {absentNode(), f_vv_get(kMap, "zz"), f_pg_get(kMap, "zz"), f_pg_get(T("a"), "a"),
                            f_pg_block(T("a"))};
    const void* shared = sharedAbsentNode().identity();
    // A shared miss must not be told apart by content: it compares and shows like the fresh node,
    // and only its identity gives the sharing away.
    for (const Value& miss : misses) {
        EXPECT_EQ(miss.identity(), shared);
        EXPECT_TRUE(deepEqual(miss, fresh));
        EXPECT_EQ(show(miss), show(fresh));
        EXPECT_TRUE(isAbsent(miss));
    }
    // Copies taken and dropped, here and on other threads, never count it down to nothing.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            // The copy is dropped at the end of each pass, so four threads take and release the
            // same node 10000 times each.
            for (int i = 0; i < 10000; ++i) Value copy = absentNode();
        });
    }
    for (std::thread& t : threads) t.join();
    // It must not count as held once even after the copies are gone and the threads have been
    // joined.
    EXPECT_FALSE(sharedAbsentNode().heldOnce());
    EXPECT_TRUE(deepEqual(sharedAbsentNode(), fresh));
    // A program's answer that holds it twice reaches the host as the fresh form would.
    const Value answer = run([](const Value&) { return L({absentNode(), absentNode()}); }, Value::null());
    EXPECT_TRUE(deepEqual(answer, L({fresh, fresh})));
    EXPECT_EQ(show(answer), show(L({fresh, fresh})));
}

TEST(PreludeLookup, SizeAndMembers) {
    EXPECT_EQ(f_pg_size(kMap), 3u);
    // Size doesn't unwrap, so an annotated map counts 0, as does a seq. Entries with a key that is
    // no text do count, as the map keyed by the int 1 shows.
    EXPECT_EQ(f_pg_size(Ann(kMap)), 0u);
    EXPECT_EQ(f_pg_size(M()), 0u);
    EXPECT_EQ(f_pg_size(S({N()})), 0u);
    EXPECT_EQ(f_pg_size(M({{I(1), N()}})), 1u);

    const Value inner = TM({{"z", N()}});
    // Five entries of which two qualify: "text" and "seq" hold no map, and the key 1 is no text.
    const Value node = M({{T("text"), T("v")}, {T("seq"), S()}, {I(1), inner}, {T("m"), inner},
                          {T("am"), Ann(inner)}});
    // Unlike f_pg_size, this opens the annotated node. The rows pair a name with a map in entry
    // order, and "am" comes back with its layer stripped.
    const Value rows = f_pg_members(Ann(node));
    // Asserted, not just expected, because the lines below index both rows.
    ASSERT_EQ(rows.items().size(), 2u);
    EXPECT_EQ(rows.items()[0].items()[0].asText(), "m");
    EXPECT_TRUE(deepEqual(rows.items()[0].items()[1], inner));
    EXPECT_EQ(rows.items()[1].items()[0].asText(), "am");
    EXPECT_TRUE(deepEqual(rows.items()[1].items()[1], inner));
    EXPECT_TRUE(f_pg_members(T("x")).items().empty());
}

TEST(PreludeLookup, SymbolAndReferenceTexts) {
    // Each reader answers an empty text for a node that isn't its own. That includes a symbol tag
    // around an int, whose content is no text.
    struct Case { Value node; const char* symbol; const char* ref; };
    const Case cases[] = {
        {Sym("open"), "open", ""},
        {Ann(Sym("open")), "open", ""},
        {Ref("doc"), "", "doc"},
        {Ann(Ref("doc")), "", "doc"},
        {T("open"), "", ""},
        {Tag("70100", I(1)), "", ""},
        {Ident("x"), "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f_pg_symbol(c.node).asText(), c.symbol);
        EXPECT_EQ(f_pg_ref(c.node).asText(), c.ref);
    }
}

TEST(PreludePaths, KeyStepsAndFindings) {
    EXPECT_TRUE(deepEqual(f_pg_k("a"), L({Txt("key"), T("a")})));
    const Value root = Value::list();
    // The step is added to a new list, and root stays empty.
    const Value path = f_pg_under(root, "a");
    EXPECT_TRUE(root.items().empty());
    EXPECT_TRUE(deepEqual(path, L({f_pg_k("a")})));
    // Two paths grown from one parent must not see each other's step: path keeps one step, and the
    // results are a b and a c.
    const Value one = f_pg_under(path, "b");
    const Value two = f_pg_under(path, "c");
    EXPECT_EQ(path.items().size(), 1u);
    EXPECT_TRUE(deepEqual(one, L({f_pg_k("a"), f_pg_k("b")})));
    EXPECT_TRUE(deepEqual(two, L({f_pg_k("a"), f_pg_k("c")})));
    EXPECT_EQ(argumentError([] { f_pg_under(Txt("p"), "a"); }), "length requires list or bytes");
    // Bytes do have a length, so this gets past the check that stops a text and fails on the next
    // one.
    EXPECT_EQ(argumentError([] { f_pg_under(Value::bytes(Bytes{1}), "a"); }), "expected list");

    const Value message = Txt("an element with no :role");
    const Value finding = f_pg_found(Txt("required-key"), path, message);
    EXPECT_TRUE(deepEqual(finding, L({Txt("required-key"), path, message})));
    EXPECT_EQ(finding.items()[1].identity(), path.identity());  // placed, not copied
    // Without a code of its own a finding gets "resolution-refused".
    EXPECT_TRUE(deepEqual(f_pg_found(path, message), L({Txt("resolution-refused"), path, message})));
}

// Values match by type and content, so the text 3 isn't the number 3. A list on either side of a
// comparison is refused, but an empty list of words has nothing to compare and simply answers no.
TEST(PreludeMembership, ScalarsByValue) {
    const Value words = L({Txt("a"), Txt("b"), Value::integer(3)});
    EXPECT_TRUE(f_vv_has(words, Txt("b")));
    EXPECT_TRUE(f_vv_has(words, Value::integer(3)));
    EXPECT_FALSE(f_vv_has(words, Txt("c")));
    EXPECT_FALSE(f_vv_has(L({Txt("3")}), Value::integer(3)));
    EXPECT_FALSE(f_vv_has(Value::list(), Txt("a")));
    EXPECT_EQ(argumentError([] { f_vv_has(Txt("a"), Txt("a")); }), "expected list");
    EXPECT_EQ(argumentError([] { f_vv_has(Value::bytes(Bytes{1}), Txt("a")); }), "expected list");
    EXPECT_EQ(argumentError([] { f_vv_has(L({Value::list()}), Txt("a")); }), "equality requires scalar operands");
    EXPECT_EQ(argumentError([] { f_vv_has(L({Txt("a")}), Value::list()); }), "equality requires scalar operands");
}

// Two ints spelled 007 are equal because their spellings agree, although that spelling is refused
// once an encoding is needed. In the last case 1 and 2 already differ, so the pair 07 and 7, which
// would fail, isn't reached.
TEST(PreludeEquality, StructuralCases) {
    struct Case { const char* name; Value a; Value b; bool equal; };
    const Case cases[] = {
        {"same digits", I(7), I(7), true},
        {"same non-canonical digits", I("007"), I("007"), true},
        {"different ints", I(7), I(8), false},
        {"text and symbol", T("a"), Sym("a"), false},
        {"texts", T("a"), T("a"), true},
        {"texts differ", T("a"), T("b"), false},
        {"empty seqs", S(), S(), true},
        {"seq lengths", S({N()}), S({N(), N()}), false},
        {"tagged equal", Sym("a"), Sym("a"), true},
        {"tagged contents differ", Sym("a"), Sym("b"), false},
        {"annotated and bare", Ann(T("a")), T("a"), false},
        {"nested seqs", S({S({I(1)}), T("x")}), S({S({I(1)}), T("x")}), true},
        {"first unequal pair decides", S({I(1), I("07")}), S({I(2), I("7")}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(f_vv_equal(c.a, c.b), c.equal) << c.name;
}

// Map entries may come in any order, so maps are compared by their encoding: a then b equals b
// then a. Annotations still count there, and hex digits match whatever their letter case.
TEST(PreludeEquality, FallsBackToTheCanonicalEncoding) {
    struct Case { const char* name; Value a; Value b; bool equal; };
    const Case cases[] = {
        {"maps in opposite orders", TM({{"a", I(1)}, {"b", I(2)}}), TM({{"b", I(2)}, {"a", I(1)}}), true},
        {"maps differ", TM({{"a", I(1)}}), TM({{"a", I(2)}}), false},
        {"annotation inside a map", TM({{"a", Ann(I(1))}}), TM({{"a", I(1)}}), false},
        {"bytes by letter case", node::bytesHex("ABff"), node::bytesHex("abFF"), true},
        {"nulls", N(), N(), true},
        {"bools", B(true), B(false), false},
        {"long equal ints", I("1234567890123456"), I("1234567890123456"), true},
        {"long ints differ", I("1234567890123456"), I("1234567890123457"), false},
        {"different tags", Tag("10", N()), Tag("11", N()), false},
    };
    for (const Case& c : cases) EXPECT_EQ(f_vv_equal(c.a, c.b), c.equal) << c.name;
}

TEST(PreludeEquality, Refusals) {
    // The spellings differ, so plain comparison can't settle it and the encoding refuses 07 for
    // its leading zero.
    EXPECT_EQ(argumentError([] { f_vv_equal(I(7), I("07")); }), "invalid integer spelling");
    EXPECT_EQ(argumentError([] { f_vv_equal(I("-0"), I("0")); }), "invalid integer spelling");
    // An absent node isn't even equal to itself, it fails. Code that may hold one has to ask
    // isAbsent before comparing.
    EXPECT_EQ(argumentError([] { f_vv_equal(absentNode(), absentNode()); }), "unsupported value kind");
}

TEST(PreludeEquality, DeepSeqsCompareWithoutRecursion) {
    // Deep enough that a comparison calling itself for each level would risk running out of stack.
    constexpr int kDepth = 100000;
    Value a = I(1);
    Value b = I(1);
    for (int i = 0; i < kDepth; ++i) {
        a = S({a});
        b = S({b});
    }
    EXPECT_TRUE(f_vv_equal(a, b));
    Value c = I(2);
    // Differs from a only in the innermost int, 2 against 1, so the whole depth has to be walked
    // to find it.
    for (int i = 0; i < kDepth; ++i) c = S({c});
    EXPECT_FALSE(f_vv_equal(a, c));
}

}  // namespace
}  // namespace programs::prelude
