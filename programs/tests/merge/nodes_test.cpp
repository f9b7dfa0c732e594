#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "builders.hpp"
#include "merge/patch.hpp"
#include "merge/state.hpp"

namespace programs::merge::testing {
namespace {

TEST(MergeNodes, SamenessIsExactUntilNormalised) {
    Value ab = M({{"a", I(1)}, {"b", I(2)}});
    Value ba = node::map({node::pair(T("b"), I(2)), node::pair(T("a"), I(1))});
    EXPECT_FALSE(f_dp_same(ab, ba));
    EXPECT_TRUE(f_dp_same(f_dm_input(ab).node, f_dm_input(ba).node));
    EXPECT_TRUE(deepEqual(f_dm_input(ba).encoding, f_dm_input(encoder::f_encode(ab)).encoding));
    EXPECT_FALSE(f_dm_same(f_dm_absent(), node::null()));
    EXPECT_TRUE(f_dm_same(f_dm_absent(), f_dm_absent()));
    EXPECT_TRUE(f_dm_input(f_dm_absent()).encoding.isNull());
}

// A side frozen as built (as a candidate with nothing derived is) whose map pairs are out of key
// order is normalised into key order, as the same side fresh or given as bytes.
TEST(MergeNodes, AFrozenSideOutOfKeyOrderIsNormalised) {
    const std::string b(40, 'b'), a(40, 'a');
    auto side = [&] {
        return M({{"document", node::map({node::pair(T("b"), node::seq({T(b)})), node::pair(T("a"), node::seq({T(a)}))})}});
    };
    Value frozen = side();
    f_dm_freeze(frozen);
    const Value fresh = f_dm_input(side()).node;
    EXPECT_TRUE(deepEqual(f_dm_input(frozen).node, fresh));
    EXPECT_TRUE(deepEqual(f_dm_input(encoder::f_encode(frozen)).node, fresh));
    decoder::SpanTable table;
    EXPECT_TRUE(deepEqual(f_dm_input(frozen, table).node, fresh));
}

// Sameness compares structure: shared lists, nesting deeper than any encoding and lists that hold
// themselves (which a host could build into a continuation) all get an answer.
TEST(MergeNodes, SamenessOfSharedDeepAndCyclicLists) {
    auto chain = [](std::size_t depth, Value bottom) {
        for (std::size_t i = 0; i < depth; ++i) bottom = S({bottom});
        return bottom;
    };
    Value shared = M({{"k", T("v")}});
    auto cycle = [](Value head) {
        Value v = Value::list({head});
        v.mutableItems().push_back(v);
        return v;
    };
    Value cx = cycle(W("x")), cx2 = cycle(W("x")), cy = cycle(W("y"));
    struct Row {
        std::string label;
        Value a, b;
        bool same;
    } rows[] = {
        {"shared sublists", S({shared, shared}), S({shared, M({{"k", T("v")}})}), true},
        {"shared list against a different one", S({shared}), S({M({{"k", T("w")}})}), false},
        {"deep chains", chain(20000, I(1)), chain(20000, I(1)), true},
        {"deep chains differing at the bottom", chain(20000, I(1)), chain(20000, I(2)), false},
        {"deep chains of different depth", chain(20000, I(1)), chain(20001, I(1)), false},
        {"a cycle and itself", cx, cx, true},
        {"two like cycles", cx, cx2, true},
        {"two unlike cycles", cx, cy, false},
        {"a cycle and a tree", cx, Value::list({W("x"), Value::list({W("x")})}), false},
    };
    for (const Row& r : rows) EXPECT_EQ(f_dp_same(r.a, r.b), r.same) << r.label;
    for (Value* c : {&cx, &cx2, &cy}) c->mutableItems().clear();  // break the cycles
}

// Random node trees of texts, integers, sequences and annotated sequences, and trees alike to them.
struct RandomTrees {
    explicit RandomTrees(unsigned seed, bool shareChanged) : random(seed), shareChanged(shareChanged) {}
    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
    Value tree(int depth) {
        if (depth == 0 || pick(4) == 0) return pick(3) == 0 ? I(pick(3)) : T(std::string(1, static_cast<char>('a' + pick(3))));
        List items;
        for (int i = pick(4); i > 0; --i) items.push_back(tree(depth - 1));
        if (pick(3) == 0) return Ann({Id(std::string(1, static_cast<char>('p' + pick(3))))}, S(std::move(items)));
        return S(std::move(items));
    }
    // `v` with the items of its lists taken as they are, copied, or changed at one text (`change` > 0);
    // a list is taken as it is also where it may change when `shareChanged`.
    Value alike(const Value& v, int change) {
        if (!v.isList()) return v;
        if ((shareChanged || change == 0) && pick(3) == 0) return v;  // the very list
        const List& parts = v.items();
        const bool text = parts.size() == 2 && parts[0].isText() && parts[0].asText() == "text";
        if (text && change > 0 && pick(change) == 0) return T(std::string(parts[1].asText()).append("x"));
        List items;
        for (const Value& item : parts) items.push_back(alike(item, change));
        return Value::list(std::move(items));
    }
    std::mt19937 random;
    bool shareChanged;
};

// Sameness passes over a list met on both sides without reading it. Trees that share some of
// their lists, hold copies of them, or copies with one text changed answer as deep equality does.
TEST(MergeNodes, SamenessOfTreesSharingListsAnswersAsDeepEquality) {
    RandomTrees trees(20261225, false);
    auto tree = [&](int depth) { return trees.tree(depth); };
    auto alike = [&](const Value& v, int change) { return trees.alike(v, change); };
    int same = 0, different = 0;
    for (int i = 0; i < 3000; ++i) {
        const Value a = tree(4);
        const Value b = i % 5 == 0 ? tree(4) : alike(a, i % 3 == 0 ? 2 : 0);
        const Value in = S({a, b, a}), out = S({b, a, b});
        for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{in, out}}) {
            const bool expected = deepEqual(x, y);
            ASSERT_EQ(f_dp_same(x, y), expected) << show(x) << " " << show(y);
            ASSERT_EQ(f_dm_same(x, y), expected) << show(x) << " " << show(y);
        }
        (deepEqual(a, b) ? same : different) += 1;
    }
    EXPECT_GT(same, 1000);
    EXPECT_GT(different, 300);
    EXPECT_FALSE(f_dm_same(f_dm_absent(), S({})));
    EXPECT_TRUE(f_dm_same(f_dm_absent(), f_dm_absent()));
}

// The three pairs of a base and two sides compared in one walk answer as three comparisons do:
// sides that share lists with the base or each other, copies, copies with a text changed, one
// side a fresh tree, absent nodes and scalars.
TEST(MergeNodes, SamenessOfThreeAnswersAsEachPairApart) {
    RandomTrees trees(20261226, true);
    auto pick = [&](int n) { return trees.pick(n); };
    auto tree = [&](int depth) { return trees.tree(depth); };
    auto alike = [&](const Value& v, int change) { return trees.alike(v, change); };
    auto side = [&](const Value& from) -> Value {
        switch (pick(6)) {
        case 0: return from;
        case 1: return tree(4);
        case 2: return pick(8) == 0 ? f_dm_absent() : T("a");
        default: return alike(from, pick(2) == 0 ? 0 : 1 + pick(3));
        }
    };
    int outcomes[8] = {};
    for (int i = 0; i < 6000; ++i) {
        const Value b = tree(4), o = side(b), t = pick(2) == 0 ? side(b) : side(o);
        const SameThree same = f_dm_same_three(b, o, t);
        ASSERT_EQ(same.oursTheirs, f_dm_same(o, t)) << show(b) << " " << show(o) << " " << show(t);
        ASSERT_EQ(same.baseOurs, f_dm_same(b, o)) << show(b) << " " << show(o) << " " << show(t);
        ASSERT_EQ(same.baseTheirs, f_dm_same(b, t)) << show(b) << " " << show(o) << " " << show(t);
        outcomes[same.oursTheirs + 2 * same.baseOurs + 4 * same.baseTheirs] += 1;
    }
    // Every outcome sameness allows is met often (three pairs, two same: all three are).
    for (int k : {0, 1, 2, 4, 7}) EXPECT_GT(outcomes[k], 200) << k;
}

TEST(MergeNodes, StripsEveryAnnotationLayer) {
    Value inner = T("x");
    Value three = Ann({Id("a")}, Ann({}, Ann({Id("b")}, inner)));
    EXPECT_TRUE(f_dp_same(f_dp_inner(three), inner));
    EXPECT_TRUE(f_dp_same(f_dp_inner(inner), inner));
    EXPECT_EQ(f_dm_identifiers(three), (std::vector<std::string>{"a", "b"}));
}

TEST(MergeNodes, DisplayWritesPathTexts) {
    struct Row {
        List segments;
        std::string expected;
    } rows[] = {
        {{}, ""},
        {{T("title")}, "\"title\""},
        {{T("a\"b\\c"), T("d")}, "\"a\\\"b\\\\c\".\"d\""},
        {{T("blocks"), I(3)}, "\"blocks\"[3]"},
        {{T("blocks"), Id("p1")}, "\"blocks\"[@p1]"},
        {{T("r"), Ref("x/y")}, "\"r\"[->x/y]"},
        {{node::map({node::pair(T("is"), T("k\"1")), node::pair(T("axis"), T("rows"))})}, "[rows=\"k\\\"1\"]"},
        {{node::map({node::pair(T("is"), Sym("ok")), node::pair(T("field"), T("name"))})}, "[name=:ok]"},
        {{node::map({node::pair(T("is"), T("v")), node::pair(T("field"), T("name"))})}, "[name=\"v\"]"},
        {{S({})}, "invalid path segment"},
        {{node::map({node::pair(T("is"), T("v")), node::pair(T("field"), T("n")), node::pair(T("x"), T("y"))})},
         "unknown path segment key"},
        {{node::map({node::pair(T("is"), I(1)), node::pair(T("axis"), T("rows"))})}, "invalid axis identity"},
        {{node::map({node::pair(T("is"), T("v")), node::pair(T("field"), I(1))})}, "invalid field identity"},
        {{node::map({node::pair(T("is"), I(1)), node::pair(T("field"), T("n"))})}, "expected symbol"},
    };
    for (const Row& r : rows) {
        std::string got;
        try {
            got = f_document_merge(L({W("display"), S(r.segments)})).asText();
        } catch (const ArgumentError& e) {
            got = e.message();
        }
        EXPECT_EQ(got, r.expected);
    }
    EXPECT_EQ(errorOf([] { return f_document_merge(L({W("display"), T("x")})); }), "expected path");
}

TEST(MergeNodes, LookupFollowsKeysIndicesAndIdentities) {
    Value doc = M({{"title", T("t")},
                   {"blocks", S({Ann({Id("p1")}, M({{"k", T("a")}})), Ann({Id("p2")}, M({{"k", T("b")}})), Ref("r1")})},
                   {"twins", S({Ann({Id("x")}, I(1)), Ann({Id("x")}, I(2))})}});
    Value fieldSeg = node::map({node::pair(T("is"), T("b")), node::pair(T("field"), T("k"))});
    struct Row {
        List path;
        std::string expected;
    } rows[] = {
        {{T("title")}, show(L({W("found"), T("t")}))},
        {{T("missing")}, show(f_dm_absent())},
        {{T("blocks"), I(3)}, show(f_dm_absent())},
        {{T("blocks"), I(-1)}, show(f_dm_absent())},
        {{T("blocks"), Id("p2"), T("k")}, show(L({W("found"), T("b")}))},
        {{T("blocks"), Ref("r1")}, show(L({W("found"), Ref("r1")}))},
        {{T("blocks"), fieldSeg, T("k")}, show(L({W("found"), T("b")}))},
        {{T("blocks"), Id("p9")}, show(f_dm_absent())},
        {{T("blocks"), T("k")}, "path key into a value that is not a map"},
        {{T("title"), I(0)}, "path index into a value that is not a sequence"},
        {{T("title"), Id("p1")}, "path identity into a value that is not a sequence"},
        {{T("missing"), I(0)}, show(f_dm_absent())},
        {{T("twins"), Id("x")}, "ambiguous path identity"},
        {{T("blocks"), node::bytesHex("00")}, "invalid path segment"},
    };
    for (const Row& r : rows) {
        std::string got;
        try {
            got = show(f_document_merge(L({W("lookup"), doc, S(r.path)})));
        } catch (const ArgumentError& e) {
            got = e.message();
        }
        EXPECT_EQ(got, r.expected);
    }
    // The path is tested before the document is read.
    EXPECT_EQ(errorOf([] { return f_document_merge(L({W("lookup"), W("not a node"), T("x")})); }), "expected path");
}

TEST(MergeNodes, LookupAnswersACopy) {
    Value doc = M({{"a", S({T("x"), node::bytesHex("0102")})}});
    Value first = f_document_merge(L({W("lookup"), doc, S({T("a")})}));
    Value second = f_document_merge(L({W("lookup"), doc, S({T("a")})}));
    EXPECT_TRUE(deepEqual(first, second));
    EXPECT_NE(first.items()[1].identity(), second.items()[1].identity());
    first.items()[1].mutableItems()[0] = W("changed");
    EXPECT_EQ(show(second.items()[1].items()[0]), "\"seq\"");
}

// A note of blocks with identifiers (enough for the containers to be indexed); each side
// retexts, drops, adds or moves a few of them.
std::vector<Value> threeWay(std::mt19937& random) {
    using Blocks = std::vector<std::pair<std::string, std::string>>;
    Blocks base;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);  // appended: g++ 12 warns falsely on "b" + n
        base.push_back({std::string("b").append(n), std::string("Block ").append(n).append(" holds a sentence long enough to share.")});
    }
    auto note = [](const Blocks& blocks) {
        List items;
        for (const auto& [id, text] : blocks) items.push_back(Ann({Id(id)}, M({{"content", S({T(text)})}, {"style", T("body")}})));
        return Doc(M({{"blocks", S(items)}, {"title", T("Note")}}));
    };
    auto side = [&](const std::string& name) {
        Blocks b = base;
        for (int change = static_cast<int>(random() % 3); change >= 0; --change) {
            const std::size_t k = random() % b.size();
            switch (random() % 4) {
            case 0: b[k].second.append(" ").append(name).append(" changed it."); break;
            case 1: b.erase(b.begin() + static_cast<std::ptrdiff_t>(k)); break;
            case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(k), {std::string(name).append(std::to_string(change)), "New text."}); break;
            default: std::rotate(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(k), b.end()); break;
            }
        }
        return note(b);
    };
    return {note(base), side("ours"), side("theirs")};
}

struct Outcome {
    std::string text;
    bool clean;
};

// The merge, and for a clean one the patch from ours to the result and its run, as text.
Outcome mergeOutcome(const Value& b, const Value& o, const Value& t) {
    MergeState s;
    s.policies = f_dm_policies(f_dm_absent(), s.limits);
    Value merged = f_dm_merge(s, b, o, t, {}, "", {}, Value(), {});
    std::string out = show(merged) + show(s.toList());
    if (!s.conflicts.empty()) return {out, false};
    List ops;
    f_dp_diff(o, merged, "", ops, 0);
    RunResult run = f_dp_run(o, ops);
    return {out + show(Value::list(ops)) + show(run.document) + show(Value::list(run.inverse)), true};
}

// Sides normalised through one table share what they hold alike; given as nodes or as their
// encodings, the merge and its patch must come out as for sides normalised apart, and leave the
// shared nodes as they were.
TEST(MergeNodes, SidesSharingTheirNodesMergeAsSidesNormalisedApart) {
    std::mt19937 random(20261216);
    int clean = 0, conflicted = 0;
    for (int i = 0; i < 150; ++i) {
        const std::vector<Value> sides = threeWay(random);
        std::vector<Value> apart, shared, asBytes;
        decoder::SpanTable table, bytesTable;  // sides given as nodes, and as their encodings
        for (const Value& side : sides) {
            apart.push_back(f_dm_input(side).node);
            shared.push_back(f_dm_input(side, table).node);
            asBytes.push_back(f_dm_input(encoder::f_encode(side), bytesTable).node);
        }
        const Outcome expected = mergeOutcome(apart[0], apart[1], apart[2]);
        ASSERT_EQ(mergeOutcome(shared[0], shared[1], shared[2]).text, expected.text) << i;
        ASSERT_EQ(mergeOutcome(asBytes[0], asBytes[1], asBytes[2]).text, expected.text) << i;
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(show(shared[k]), show(apart[k])) << i << " " << k;
            ASSERT_EQ(show(asBytes[k]), show(apart[k])) << i << " " << k;
        }
        ++(expected.clean ? clean : conflicted);
        Value done = ScriptedHost().drive(f_document_merge(mergeRequest(sides[0], sides[1], sides[2])));
        EXPECT_EQ(show(done.items()[1].items()[0]), expected.clean ? "\"resolved\"" : "\"unresolved\"") << i;
    }
    EXPECT_GT(clean, 20);
    EXPECT_GT(conflicted, 5);
}

// How a check is answered: the candidate itself handed back, a deep copy of it, or its encoding.
enum class HandBack { candidate, copy, bytes };

// Every answer of a merge driven to its end, each as text, and the resolved document (or null).
std::pair<std::string, Value> transcript(const Value& request, HandBack hand = HandBack::candidate) {
    std::string out;
    Value answer = f_document_merge(request);
    while (true) {
        out += show(answer) + "\n";
        if (answer.items()[0].asText() != "effect") break;
        const Value& e = answer.items()[2];
        const bool digest = e.items()[0].asText() == "sha256";
        const Value handed = digest || hand == HandBack::candidate ? e.items()[1]
                             : hand == HandBack::copy              ? f_value_copy(e.items()[1])
                                                                   : e.items()[4];
        const Value reply = digest ? L({W("ok"), sha256Of(e.items()[1])}) : L({W("ok"), handed, W("complete")});
        answer = f_document_merge(L({W("resume"), answer.items()[1], reply}));
    }
    const Value& outcome = answer.items()[1];
    return {out, outcome.items()[0].asText() == "resolved" ? outcome.items()[1] : Value()};
}

std::set<const void*> listsUnder(const Value& tree) {
    std::set<const void*> seen;
    std::vector<Value> work{tree};
    while (!work.empty()) {
        Value v = std::move(work.back());
        work.pop_back();
        if (!v.isList() || !seen.insert(v.identity()).second) continue;
        for (const Value& item : v.items()) work.push_back(item);
    }
    return seen;
}

// Sides given as decoded trees (as a host holds a note it read), bare or wrapped in a fresh
// document map, are taken as they stand: every answer of every round is the one fresh sides get,
// and a resolved document holds lists of the trees given.
TEST(MergeNodes, SidesGivenAsDecodedTreesMergeAsFreshSidesDo) {
    std::mt19937 random(20261225);
    int resolved = 0, unresolved = 0, holding = 0;
    for (int i = 0; i < 150; ++i) {
        const std::vector<Value> sides = threeWay(random);
        std::vector<Value> decoded, wrapped;
        for (const Value& side : sides) {
            decoded.push_back(decoder::f_decode(encoder::f_encode(side)));
            wrapped.push_back(Doc(decoder::f_decode(encoder::f_encode(side.items()[1].items()[0].items()[1]))));
        }
        const auto [expected, fresh] = transcript(mergeRequest(sides[0], sides[1], sides[2]));
        for (const std::vector<Value>* given : {&decoded, &wrapped}) {
            const auto [got, document] = transcript(mergeRequest((*given)[0], (*given)[1], (*given)[2]));
            ASSERT_EQ(got, expected) << i;
            if (document.isNull()) continue;
            std::set<const void*> lists;
            for (const Value& side : *given) {
                const std::set<const void*> under = listsUnder(side);
                lists.insert(under.begin(), under.end());
            }
            std::size_t shared = 0;
            for (const void* list : listsUnder(document)) shared += lists.count(list);
            holding += shared > 0;
        }
        ++(fresh.isNull() ? unresolved : resolved);
    }
    EXPECT_GT(resolved, 20);
    EXPECT_GT(unresolved, 5);
    EXPECT_EQ(holding, 2 * resolved);
}

// The candidate handed back unencoded answers every round as its copy and its encoding do, after
// random edits of the sides, fresh or decoded; its resolved document is that candidate.
TEST(MergeNodes, EveryCandidateHandedBackAnswersAsItsCopyAndItsEncoding) {
    std::mt19937 random(20261224);
    int resolved = 0;
    for (int i = 0; i < 60; ++i) {
        const std::vector<Value> sides = threeWay(random);
        std::vector<Value> decoded;
        for (const Value& side : sides) decoded.push_back(decoder::f_decode(encoder::f_encode(side)));
        for (const std::vector<Value>* given : {&sides, static_cast<const std::vector<Value>*>(&decoded)}) {
            const Value request = mergeRequest((*given)[0], (*given)[1], (*given)[2]);
            const auto [expected, document] = transcript(request, HandBack::copy);
            const auto [handed, itself] = transcript(request);
            ASSERT_EQ(handed, expected) << i;
            ASSERT_EQ(transcript(request, HandBack::bytes).first, expected) << i;
            if (itself.isNull()) continue;
            EXPECT_TRUE(itself.frozen()) << i;
            ++resolved;
        }
    }
    EXPECT_GT(resolved, 20);
}

// Sides given as their encodings (random edits of a note, several rounds of them) answer every
// round as the sides given as nodes do, and each input's encoding is the tree's fresh encoding.
TEST(MergeNodes, SidesGivenAsBytesAnswerAsSidesGivenAsNodes) {
    std::mt19937 random(20261226);
    for (int i = 0; i < 60; ++i) {
        const std::vector<Value> sides = threeWay(random);
        std::vector<Value> bytes;
        decoder::SpanTable table;
        for (const Value& side : sides) {
            bytes.push_back(encoder::f_encode(side));
            const Normalised n = f_dm_input(bytes.back(), table);
            ASSERT_EQ(show(n.encoding), show(encoder::f_encode(n.node))) << i;
            ASSERT_EQ(show(n.encoding), show(f_dm_input(side).encoding)) << i;
        }
        const auto [expected, document] = transcript(mergeRequest(sides[0], sides[1], sides[2]));
        ASSERT_EQ(transcript(mergeRequest(bytes[0], bytes[1], bytes[2])).first, expected) << i;
    }
}

// A side given as bytes comes from outside: it is decoded with every check, into a table that
// already holds a side given as a node, and refused as a plain decoding refuses it.
TEST(MergeNodes, SidesGivenAsBytesKeepEveryRefusalOfTheDecoder) {
    const char* bad[] = {
        "1817",        // a head longer than it needs
        "1c",          // reserved additional information
        "19",          // a head cut short
        "62c328",      // not UTF-8
        "63eda080",    // a surrogate
        "6461",        // a text longer than what follows
        "84f6",        // items announced that never come
        "fa3f800000",  // a float wider than it needs
        "f7",          // a simple value the codec leaves out
        "a2616201616101",  // keys out of order
        "a2616101616101",  // a key twice
        "f6f6",        // bytes after the item
        "da000111d4f6",  // a symbol tag of null
    };
    const Value side = M({{"a", S({T("a text long enough to be kept in the table")})}});
    for (const char* hex : bad) {
        auto refusal = [](const std::function<Value()>& decode) {
            try {
                return "decoded " + show(decode());
            } catch (const ProgramError& e) {
                return std::string(e.what());
            }
        };
        decoder::SpanTable table;
        f_dm_input(side, table);
        const std::string plain = refusal([&] { return decoder::f_decode(programs::testing::hexBytes(hex)); });
        EXPECT_NE(plain.rfind("decoded ", 0), 0u) << hex;
        EXPECT_EQ(refusal([&] { return f_dm_input(programs::testing::hexBytes(hex), table).node; }), plain) << hex;
    }
}

// Texts beyond the room asked for, the empty text, and texts met again: each keeps the number of
// its first insertion, and a text never inserted is not found.
TEST(MergeNodes, TextIndexNumbersTextsByTheirFirstInsertion) {
    for (std::size_t expected : {0u, 10u, 5000u}) {
        std::vector<std::string> texts{""};
        for (int i = 0; i < 3000; ++i) texts.push_back(std::string("m").append(std::to_string(i)));
        TextIndex index(expected);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto [number, fresh] = index.insert(texts[i]);
            ASSERT_TRUE(fresh) << expected << " " << texts[i];
            ASSERT_EQ(number, i);
            if (i % 7 == 0) {
                ASSERT_EQ(index.insert(texts[i / 2]), std::make_pair(i / 2, false)) << expected << " " << i;
            }
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(index.insert(texts[i]), std::make_pair(i, false)) << expected << " " << texts[i];
            EXPECT_EQ(index.find(texts[i]), i) << expected << " " << texts[i];
        }
        for (std::string_view absent : {"m3000", "m-1", "x", "m12 "}) EXPECT_EQ(index.find(absent), TextIndex::kNone) << absent;
    }
}

TEST(MergeNodes, ValueCopyBudget) {
    auto texts = [](std::size_t n) {
        List items(n, T("t"));
        return S(std::move(items));
    };
    Value fits = texts(666666);
    Value copy = f_value_copy(fits);
    EXPECT_TRUE(deepEqual(copy, fits));
    EXPECT_NE(copy.identity(), fits.identity());
    Value over = texts(666667);
    EXPECT_EQ(errorOf([&] { return f_value_copy(over); }), "value copy budget exceeded");
    Value bytes = Value::bytes(Bytes{1, 2});
    EXPECT_NE(f_value_copy(bytes).identity(), bytes.identity());
}

// The count of a tree beside one whose count is known reads only where the two hold different
// lists; it must come out as a full count does, or past the budget whenever that is.
TEST(MergeNodes, CopyCountBesideAKnownTree) {
    std::function<std::size_t(const Value&)> plain = [&](const Value& v) {
        std::size_t n = 0;
        if (v.isList())
            for (const Value& item : v.items()) n += 1 + plain(item);
        return n;
    };
    Value block = M({{"content", S({T("a paragraph of some length"), T("b")})}});
    Value other = M({{"content", S({T("c")})}});
    Value base = M({{"blocks", S({block, block, other})}, {"title", T("t")}});
    Value texts = S(List(600000, T("t")));
    Value cycle = Value::list({W("x")});
    cycle.mutableItems().push_back(cycle);
    struct Row {
        std::string label;
        Value v, known;
        bool over;
    } rows[] = {
        {"the known tree itself", base, base, false},
        {"a like tree of other lists", M({{"blocks", S({block, block, other})}, {"title", T("t")}}), base, false},
        {"one member changed", M({{"blocks", S({block, other, other})}, {"title", T("t")}}), base, false},
        {"a member grown", M({{"blocks", S({block, block, M({{"content", S({T("c"), T("d"), T("e")})}})})}, {"title", T("t")}}),
         base, false},
        {"a list where a scalar was", M({{"blocks", S({block, block, other})}, {"title", S({T("t")})}}), base, false},
        {"a scalar where a list was", M({{"blocks", S({block, I(1), other})}, {"title", T("t")}}), base, false},
        {"a member more", M({{"blocks", S({block, block, other, block})}, {"title", T("t")}}), base, false},
        {"a member fewer", M({{"blocks", S({block})}, {"title", T("t")}}), base, false},
        {"another kind of root", S({base}), base, false},
        {"a scalar root", T("x"), base, false},
        {"grown past the budget", M({{"k", S(List(700000, T("t")))}}), M({{"k", texts}}), true},
        {"past the budget beside a shared part", M({{"k", texts}, {"l", S(List(100000, T("t")))}}),
         M({{"k", texts}, {"l", other}}), true},
        {"a cycle beside a tree", cycle, Value::list({W("x"), Value::list({W("x")})}), true},
    };
    for (const Row& r : rows) {
        const std::size_t known = plain(r.known);
        ASSERT_LE(known, kValueCopyBudget) << r.label;
        const std::size_t beside = f_value_copy_count_beside(r.v, r.known, known);
        if (r.over) {
            EXPECT_GT(beside, kValueCopyBudget) << r.label;
            EXPECT_GT(f_value_copy_count(r.v), kValueCopyBudget) << r.label;
            continue;
        }
        EXPECT_EQ(beside, plain(r.v)) << r.label;
        EXPECT_EQ(f_value_copy_count(r.v), plain(r.v)) << r.label;
    }
    cycle.mutableItems().clear();  // break the cycle
}

// The copy count read from an encoding's bytes is the count of the tree the bytes decode to, for
// every kind of node: long and short heads, bignums, floats, typed arrays, tags of every width,
// nested maps (keys of any kind) and sequences past 255 and 65535 items.
TEST(MergeNodes, CopyCountOfAnEncodingIsTheCountOfItsDecodedTree) {
    std::mt19937 random(20261226);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const Value scalars[] = {
        node::null(), node::boolean(true), node::boolean(false), I(0), I(23), I(24), I(-25), I(65536),
        I(4294967296LL), I(-9007199254740991LL), node::integer("18446744073709551615"),
        node::integer("18446744073709551616"), node::integer("-18446744073709551617"),
        node::integer("123456789012345678901234567890123456789"), node::floating("f16", "3c00"),
        node::floating("f16", "7e00"), node::floating("f32", "3f800001"), node::floating("f64", "3ff0000000000001"),
        node::bytesHex(""), node::bytesHex("0102030405060708090a0b0c0d0e0f101112131415161718"), T(""),
        T(std::string(23, 'a')), T(std::string(300, 'b')), T("\xc3\xa9t\xc3\xa9"),
        node::tagged("64", node::bytesHex("010203")), Sym("paragraph"), Ref("vocab/x"), Id("p1")};
    std::function<Value(int)> tree = [&](int depth) -> Value {
        const int k = depth == 0 ? 0 : pick(6);
        if (k == 0 || k == 1) return scalars[pick(static_cast<int>(std::size(scalars)))];
        List items;
        for (int i = pick(pick(8) == 0 ? 40 : 5); i > 0; --i) items.push_back(tree(depth - 1));
        if (k == 2) return S(std::move(items));
        if (k == 3) {
            List pairs;
            for (std::size_t i = 0; i < items.size(); ++i)
                pairs.push_back(node::pair(pick(4) == 0 ? I(static_cast<long long>(i) * 1000) : T(std::string("k").append(std::to_string(i))), items[i]));
            return node::map(std::move(pairs));
        }
        if (k == 4) return Ann({Id(std::string("m").append(std::to_string(pick(99))))}, S(std::move(items)));
        const char* tags[] = {"0", "23", "24", "255", "256", "65536", "4294967296", "70200"};
        return node::tagged(tags[pick(8)], S(std::move(items)));
    };
    std::vector<std::pair<std::string, Value>> trees;
    for (const Value& s : scalars) trees.push_back({show(s), s});
    trees.push_back({"300 items", S(List(300, T("t")))});
    trees.push_back({"70000 items", S(List(70000, I(1)))});
    trees.push_back({"a map of 300 pairs", [] {
                         List pairs;
                         for (int i = 0; i < 300; ++i) pairs.push_back(node::pair(I(i), S({T("v")})));
                         return node::map(std::move(pairs));
                     }()});
    for (int i = 0; i < 300; ++i) trees.push_back({"random tree " + std::to_string(i), tree(1 + pick(6))});
    for (const auto& [label, t] : trees) {
        const Value bytes = encoder::f_encode(t);
        const std::size_t fresh = f_value_copy_count(decoder::f_decode(bytes));
        EXPECT_EQ(f_value_copy_count_of_encoding(bytes.asBytes()), fresh) << label;
        EXPECT_EQ(f_value_copy_count(f_dm_input(t).node), fresh) << label;
    }
}

// The patch of a merge starts from a copy of the against side, within the copy budget: a side
// given as a node (whose encoding the merge made) and one given as bytes are held to it alike.
TEST(MergeNodes, TheAgainstSideOfAMergeIsHeldToTheCopyBudget) {
    // 9 + 3n items: the root map's 2, its one pair and the pair's 2, the key's 2, the seq node's 2, n texts of 2.
    auto side = [](std::size_t n) { return Doc(S(List(n, T("t")))); };
    struct Row {
        std::size_t texts;
        bool bytes;
        std::string error;
    } rows[] = {
        {666663, false, ""},
        {666663, true, ""},
        {666664, false, "value copy budget exceeded"},
        {666664, true, "value copy budget exceeded"},
    };
    for (const Row& r : rows) {
        const Value doc = r.bytes ? encoder::f_encode(side(r.texts)) : side(r.texts);
        Value outcome;
        EXPECT_EQ(errorOf([&] { return outcome = ScriptedHost().drive(f_document_merge(mergeRequest(doc, doc, doc))); }), r.error)
            << r.texts << " " << r.bytes;
        if (r.error.empty()) {
            EXPECT_EQ(outcome.items()[1].items()[0].asText(), "resolved") << r.texts << " " << r.bytes;
        }
    }
}

}  // namespace
}  // namespace programs::merge::testing
