#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/index_entry/index_entry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace hollet;

namespace {

TEST(IndexEntry, AppendKeyEscapes) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"", "title", "title"},
        {"", "a.b", "a\\.b"},
        {"cards[1]", "x", "cards[1].x"},
        {"p", "\\", "p.\\\\"},
        {"", "[*]", "\\[\\*\\]"},
        {"", "", ""},
    };
    for (const auto& [path, key, expected] : cases) EXPECT_EQ(appendKey(path, key), expected) << key;
}

TEST(IndexEntry, OrderBySortKeyThenAddressRootPath) {
    const Address low = Address::fromDigest("sha256", Bytes(32, 1)), high = Address::fromDigest("sha256", Bytes(32, 2));
    const IndexEntry base{"r", "p", "int", std::nullopt, Bytes{5}, low, false};
    auto with = [&](auto change) {
        IndexEntry e = base;
        change(e);
        return e;
    };
    const std::vector<IndexEntry> greater = {
        with([](IndexEntry& e) { e.sortKey = {6}; }),
        with([](IndexEntry& e) { e.sortKey = {5, 0}; }),
        with([&](IndexEntry& e) { e.address = high; }),
        with([](IndexEntry& e) { e.root = "s"; }),
        with([](IndexEntry& e) { e.path = "q"; }),
    };
    for (const IndexEntry& g : greater) {
        EXPECT_LT(base.compareTo(g), 0);
        EXPECT_GT(g.compareTo(base), 0);
    }
    // The sort key decides before the address.
    IndexEntry smallKeyHighAddress = with([&](IndexEntry& e) {
        e.sortKey = {4};
        e.address = high;
    });
    EXPECT_LT(smallKeyHighAddress.compareTo(base), 0);
    EXPECT_EQ(base.compareTo(base), 0);
}

TEST(IndexEntry, IndexRootNestingLimit) {
    auto nested = [](int levels) {
        VValue v = VNull{};
        for (int i = 0; i < levels; ++i) v = VSeq({v});
        return v;
    };
    const auto entries = indexRoot("r", nested(kMaxNesting), {});
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(kMaxNesting + 1));
    EXPECT_EQ(entries.back().path.size(), static_cast<std::size_t>(3 * kMaxNesting));
    try {
        indexRoot("r", nested(kMaxNesting + 1), {});
        FAIL();
    } catch (const UnsupportedValueException& e) {
        EXPECT_EQ(e.message(), "value nesting exceeds 512 levels");
    }
}

// Values inside extensions and annotated values are not indexed as nodes of their own.
TEST(IndexEntry, ExtensionsAndAnnotatedAreLeaves) {
    const VValue value = VSeq({VExtension("x/t", VSeq({VInt(1)})), VAnnotated({SymbolAnnotation("a")}, VSeq({VInt(2)}))});
    const auto entries = indexRoot("r", value, {});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].path, "[0]");
    EXPECT_EQ(entries[1].tag, "x/t");
    EXPECT_TRUE(entries[1].usedFallback);
    EXPECT_EQ(entries[2].typeName, "annotated");
    EXPECT_FALSE(entries[2].usedFallback);
    EXPECT_EQ(entries[2].sortKey, encodeCanonicalCbor(value.as<VSeq>()->items()[1]));
}


// The walk as the index defines it: every node encoded on its own.
void referenceWalk(const VValue& node, const std::string& path, std::vector<IndexEntry>& out) {
    const Bytes bytes = encodeCanonicalCbor(node);
    const VExtension* x = node.as<VExtension>();
    out.push_back({"r", path, std::string(node.typeName()), x ? std::optional<std::string>(x->tag()) : std::nullopt,
                   bytes, Address::sha256Of(bytes), x != nullptr});
    if (const VMap* map = node.as<VMap>()) {
        for (const VEntry& e : map->entries()) referenceWalk(e.value, appendKey(path, e.key), out);
    } else if (const VSeq* seq = node.as<VSeq>()) {
        for (std::size_t i = 0; i < seq->size(); ++i) {
            referenceWalk(seq->items()[i], path + "[" + std::to_string(i) + "]", out);
        }
    }
}

VValue sized(std::size_t n, bool asMap) {
    std::vector<VValue> items;
    std::vector<VEntry> entries;
    for (std::size_t i = 0; i < n; ++i) {
        if (asMap) entries.push_back({"k" + std::string(i / 10, 'z') + std::to_string(i % 10), VInt(i)});
        else items.push_back(VText(std::string(i, 'a')));
    }
    return asMap ? VValue(VMap(std::move(entries))) : VValue(VSeq(std::move(items)));
}

// Each node's address and sort key match encoding that node alone, whatever the heads' widths,
// the keys' order and escapes, and the leaves.
TEST(IndexEntry, IndexRootMatchesEncodingEachNode) {
    const VValue leaves = VSeq({VNull{}, VBool(true), VInt(-5), VInt(mpz_class("123456789012345678901234567890")),
                                VFloat(1.5), VBytes(Bytes{1, 2, 3}), VText("é"), VText(std::string(300, 'x'))});
    const std::vector<std::pair<std::string, VValue>> cases = {
        {"leaf", VInt(7)},
        {"empty containers", VSeq({VMap(std::vector<VEntry>{}), VSeq(std::vector<VValue>{})})},
        {"leaves", leaves},
        {"keys to escape", VMap({{"a.b", VSeq({VInt(1)})}, {"[*]", VMap({{"\\", VNull{}}})}})},
        {"keys out of canonical order", VMap({{"bb", VInt(1)}, {"a", VMap({{"zz", VInt(2)}, {"y", leaves}})}})},
        {"heads of 23, 24, 255, 256 items", VSeq({sized(23, false), sized(24, false), sized(255, true), sized(256, true)})},
        {"extension and annotated leaves", VMap({{"x", VExtension("x/t", VSeq({VInt(1)}))},
                                                 {"n", VAnnotated({SymbolAnnotation("a")}, VSeq({VInt(2)}))}})},
    };
    for (const auto& [name, value] : cases) {
        std::vector<IndexEntry> expected;
        referenceWalk(value, "", expected);
        EXPECT_EQ(indexRoot("r", value, {}), expected) << name;
    }
}

// Nesting counts through extensions and annotations, as encoding the whole value does.
TEST(IndexEntry, IndexRootNestingInsideLeaves) {
    auto nested = [](int levels, VValue v) {
        for (int i = 0; i < levels; ++i) v = VSeq({v});
        return v;
    };
    const int half = kMaxNesting / 2;
    for (const bool annotated : {false, true}) {
        const VValue inner = nested(half + 1, VNull{});
        const VValue leaf = annotated ? VValue(VAnnotated({SymbolAnnotation("a")}, inner)) : VValue(VExtension("x/t", inner));
        try {
            indexRoot("r", nested(half, leaf), {});
            FAIL() << annotated;
        } catch (const UnsupportedValueException& e) {
            EXPECT_EQ(e.message(), "value nesting exceeds 512 levels");
        }
        EXPECT_EQ(indexRoot("r", nested(half - 2, leaf), {}).size(), static_cast<std::size_t>(half - 1));
    }
}

// A large value walked on several threads gives the entries of the one-thread walk, and its first
// failure in the walk's order: shared subtrees, keys out of canonical order, extensions keyed by
// a descriptor, a map of a few large boards under small siblings, a long list of small items.
TEST(IndexEntry, IndexOnSeveralThreadsEqualsTheOneThreadWalk) {
    const auto lexical = VExtension(std::string(kTypeDescriptorTag), VMap({{"type", VText("x/name")}, {"ordering", VSymbol("lexical")}}));
    DescriptorMap known;
    known.emplace("x/name", TypeDescriptor::fromValue(lexical));
    auto card = [](int i) {
        return VMap({{"title", VText("Card " + std::to_string(i))}, {"x", VFloat(i * 1.5)}, {"at", VInt(i)},
                     {"name", VExtension("x/name", VText("n" + std::to_string(i % 7)))},
                     {"tags", VSeq({VText("a"), VExtension("x/other", VInt(i))})}});
    };
    auto board = [&](int b, int cards) {
        std::vector<VEntry> nodes;
        for (int c = 0; c < cards; ++c) nodes.push_back({"c" + std::to_string(b) + "_" + std::to_string(c), card(c)});
        // Out of canonical order: the longer key first.
        return VMap({{"nodes", VMap(std::move(nodes))}, {"id", VText("b" + std::to_string(b))}});
    };
    std::vector<VEntry> boards;
    for (int b = 0; b < 12; ++b) boards.push_back({"l_b" + std::to_string(b), board(b, 1500)});
    const VValue shared = board(99, 3000);
    const VValue checkpoint = VMap({{"v", VInt(1)}, {"boards", VMap({{"a", VText("b")}})}, {"bases", VMap(boards)},
                                    {"twice", VSeq({shared, shared})}});
    std::vector<VValue> items;
    for (int i = 0; i < 40000; ++i) items.push_back(VSeq({VInt(i), VText("t")}));
    const VValue list = VSeq(std::move(items));
    std::vector<VEntry> failing = boards;
    failing.push_back({"zz", VMap({{"k", VExtension("x/name", VInt(1))}})});
    failing.insert(failing.begin() + 3, {"a.first", VSeq({VExtension("x/name", VNull{})})});
    const VValue bad = VMap({{"bases", VMap(std::move(failing))}});
    for (const auto& [name, value] : std::vector<std::pair<std::string, VValue>>{{"boards", checkpoint}, {"list", list}, {"failing", bad}}) {
        std::string oneFailure;
        std::vector<IndexEntry> one;
        try {
            one = indexRoot("r", value, known);
        } catch (const InvalidDescriptorException& e) {
            oneFailure = e.message();
        }
        std::string decodedFailure;
        std::vector<IndexEntry> decoded;
        try {
            decoded = indexRoot("r", decodeCanonicalCbor(encodeCanonicalCbor(value)), known);
        } catch (const InvalidDescriptorException& e) {
            decodedFailure = e.message();
        }
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            std::string failure;
            std::vector<IndexEntry> several;
            try {
                several = indexRoot("r", value, known, threads);
            } catch (const InvalidDescriptorException& e) {
                failure = e.message();
            }
            EXPECT_EQ(failure, oneFailure) << name << " " << threads;
            EXPECT_TRUE(several == one) << name << " " << threads;
            // Made from the value, in the order its canonical bytes decode to.
            std::string storedFailure;
            std::vector<IndexEntry> stored;
            try {
                stored = indexStored("r", value, known, threads);
            } catch (const InvalidDescriptorException& e) {
                storedFailure = e.message();
            }
            EXPECT_EQ(storedFailure, decodedFailure) << name << " " << threads;
            EXPECT_TRUE(stored == decoded) << name << " " << threads;
        }
        EXPECT_EQ(oneFailure.empty(), name != "failing");
    }
}

// The index made from a value equals the index of the value its canonical bytes decode to, for
// every kind of leaf and for keys out of canonical order at any depth.
TEST(IndexEntry, IndexOfTheStoredFormMadeFromTheValue) {
    const VValue leaves = VSeq({VNull{}, VBool(false), VInt(-5), VInt(mpz_class("-123456789012345678901234567890")),
                                VFloat(-0.0), VFloat(1e300), VFloat(0.5), VBytes(Bytes{1, 2, 3}), VText("é"),
                                VSymbol("s"), VHash("sha256", Bytes(32, 4)), VExtension("x/t", VMap({{"b", VInt(1)}, {"a", VInt(2)}})),
                                VAnnotated({SymbolAnnotation("a")}, VMap({{"zz", VInt(2)}, {"y", VInt(3)}}))});
    const std::vector<std::pair<std::string, VValue>> cases = {
        {"leaf", VText("x")},
        {"leaves", leaves},
        {"keys out of canonical order", VMap({{"bb", VInt(1)}, {"a", VMap({{"zz", VInt(2)}, {"y", leaves}, {"x.y", VNull{}}})}})},
        {"longer keys first", VMap({{"ccc", VSeq({VMap({{"bb", VInt(1)}, {"c", VInt(2)}})})}, {"b", VInt(3)}, {"", VInt(4)}})},
        {"in order", VMap({{"a", VInt(1)}, {"b", VSeq({})}})},
    };
    for (const auto& [name, value] : cases) {
        EXPECT_EQ(indexStored("r", value, {}), indexRoot("r", decodeCanonicalCbor(encodeCanonicalCbor(value)), {})) << name;
    }
}

// A board of `cards` cards, as a sync checkpoint keeps it among its bases.
VValue baseBoard(int b, int cards) {
    std::vector<VEntry> nodes;
    for (int c = 0; c < cards; ++c) {
        nodes.push_back({"c" + std::to_string(c), VMap({{"title", VText("Card " + std::to_string(c))}, {"at", VInt(c)},
                                                        {"tags", VSeq({VText("a"), VExtension("x/t", VInt(c))})}})});
    }
    return VMap({{"nodes", VMap(std::move(nodes))}, {"id", VText("b" + std::to_string(b))}});
}

// A value like a sync checkpoint: 24 bases of `cards` cards each, given in `bases` by place too.
VValue checkpointOf(int cards, std::vector<VEntry>& bases) {
    for (int b = 0; b < 24; ++b) bases.push_back({"l.b" + std::to_string(b), baseBoard(b, cards)});
    return VMap({{"v", VInt(1)}, {"bases", VMap(bases)}, {"boards", VMap({{"a", VText("b")}})}});
}

// The path of base `b` in `checkpointOf`.
std::string basePath(int b) { return appendKey("bases", "l.b" + std::to_string(b)); }

// Maps nested one level past what a walk takes.
VValue tooDeep() {
    VValue v = VInt(0);
    for (int i = 0; i < kMaxNesting + 1; ++i) v = VMap({{"k", v}});
    return v;
}

// Subtrees indexed ahead are taken only where the walk meets the very node kept, at the same root
// and path under the same descriptors: whatever was kept, the index equals a walk without them.
TEST(IndexEntry, SubtreesIndexedAheadGiveTheIndexOfAWalkWithoutThem) {
    auto known = std::make_shared<const DescriptorMap>();
    auto other = std::make_shared<const DescriptorMap>();
    for (const int cards : {40, 2500}) {
        std::vector<VEntry> bases;
        const VValue value = checkpointOf(cards, bases);
        const std::vector<IndexEntry> fresh = indexStored("r", value, *known);
        for (const unsigned threads : {1u, 3u}) {
            IndexAhead ahead;
            // Taken: the very nodes at their places.
            for (int b = 0; b < 8; ++b) ahead.keep("r", basePath(b), bases[static_cast<std::size_t>(b)].value, known);
            // Not taken: an equal copy, another place, another root, other descriptors, not a map.
            ahead.keep("r", basePath(8), baseBoard(8, cards), known);
            ahead.keep("r", basePath(10), bases[9].value, known);
            ahead.keep("s", basePath(11), bases[11].value, known);
            ahead.keep("r", basePath(12), bases[12].value, other);
            ahead.keep("r", "v", VInt(1), known);
            EXPECT_EQ(ahead.size(), 12u);
            EXPECT_TRUE(indexStored("r", value, *known, threads, &ahead) == fresh) << cards << " " << threads;
            EXPECT_EQ(ahead.size(), 4u) << cards << " " << threads;
            // Taken once: the next walk of the same value walks them.
            EXPECT_TRUE(indexStored("r", value, *known, threads, &ahead) == fresh) << cards << " " << threads;
            ahead.forget("r", basePath(8));
            EXPECT_EQ(ahead.size(), 3u);
        }
    }
    // A subtree the walk refuses is not kept; the walk of the whole fails as it would.
    const VValue deep = tooDeep();
    IndexAhead ahead;
    ahead.keep("r", "d", deep, known);
    EXPECT_EQ(ahead.size(), 0u);
    EXPECT_THROW(indexStored("r", VMap({{"d", deep}}), *known, 1, &ahead), UnsupportedValueException);
}

// Walked with the subtrees taken ahead as runs of their own, the runs joined are the index of a
// walk without them, whatever was kept; each subtree taken is one run, starting at its own entry.
TEST(IndexEntry, RunsTakenAheadJoinToTheIndexOfAWalkWithoutThem) {
    auto known = std::make_shared<const DescriptorMap>();
    auto other = std::make_shared<const DescriptorMap>();
    for (const int cards : {40, 2500}) {
        std::vector<VEntry> bases;
        const VValue value = checkpointOf(cards, bases);
        const std::vector<IndexEntry> fresh = indexStored("r", value, *known);
        // With the address of its bytes, the walk counts only what it visits itself.
        const Address address = Address::sha256Of(encodeCanonicalCbor(value));
        struct Case {
            std::vector<int> taken;  // kept as the very nodes at their places
            bool others;             // also kept: an equal copy, another place, another root, other descriptors
        };
        for (const Case& c : std::vector<Case>{{{}, false}, {{0, 1, 2, 3, 4, 5, 6, 7}, true}, {{3, 17, 23}, false}, {{5}, true}}) {
            for (const unsigned threads : {1u, 3u})
            for (const Address* given : {static_cast<const Address*>(nullptr), &address}) {
                IndexAhead ahead;
                for (const int b : c.taken) ahead.keep("r", basePath(b), bases[static_cast<std::size_t>(b)].value, known);
                if (c.others) {
                    ahead.keep("r", basePath(8), baseBoard(8, cards), known);
                    ahead.keep("r", basePath(10), bases[9].value, known);
                    ahead.keep("s", basePath(11), bases[11].value, known);
                    ahead.keep("r", basePath(12), bases[12].value, other);
                }
                const std::size_t left = c.others ? 4 : 0;
                const IndexRuns runs = indexStoredRuns("r", value, *known, threads, &ahead, nullptr, given);
                EXPECT_TRUE(runs.joined() == fresh) << cards << " " << threads;
                EXPECT_EQ(runs.size(), fresh.size());
                EXPECT_EQ(ahead.size(), left) << cards << " " << threads;
                for (const int b : c.taken) {
                    const auto starts = std::count_if(runs.runs.begin(), runs.runs.end(), [&](const auto& run) {
                        return !run->empty() && run->front().path == basePath(b) && run->back().path.starts_with(basePath(b));
                    });
                    EXPECT_EQ(starts, 1) << b;
                }
                // Taken once: the next walk of the same value walks them, as one run.
                const IndexRuns again = indexStoredRuns("r", value, *known, threads, &ahead, nullptr, given);
                EXPECT_TRUE(again.joined() == fresh) << cards << " " << threads;
                EXPECT_EQ(again.runs.size(), 1u);
            }
        }
    }
    // A value the walk refuses fails as it does without runs.
    const VValue deep = tooDeep();
    IndexAhead ahead;
    EXPECT_THROW(indexStoredRuns("r", VMap({{"d", deep}}), *known, 1, &ahead), UnsupportedValueException);
}

} // namespace

namespace {

// A walk that copies what the root's previous index holds for unchanged subtrees gives the entries
// of a walk without it, whatever changed, whatever the previous index holds.
TEST(IndexEntry, EntriesReusedFromThePreviousIndexAreThoseOfAFreshWalk) {
    DescriptorMap named;
    named.emplace("x/t", TypeDescriptor::fromValue(VExtension(std::string(kTypeDescriptorTag),
                                                              VMap({{"type", VText("x/t")}, {"ordering", VSymbol("lexical")}}))));
    const DescriptorMap none;
    auto card = [](int c, const std::string& title) {
        return VMap({{"title", VText(title)},
                     {"at", VMap({{"x", VInt(c)}, {"y", VInt(2 * c)}})},
                     {"lines", VSeq({VText("a"), VMap({{"k", VInt(c)}})})}});
    };
    auto board = [&](int cards, const std::function<void(std::vector<VEntry>&)>& change = {}) {
        std::vector<VEntry> nodes;
        for (int c = 0; c < cards; ++c) nodes.push_back({"c" + std::to_string(c), card(c, "Card " + std::to_string(c))});
        if (change) change(nodes);
        return VMap({{"id", VText("b")}, {"nodes", VMap(nodes)}, {"order", VSeq({VText("c0"), card(0, "first")})}});
    };
    const VValue before = board(40);
    struct Case {
        const char* what;
        VValue previous;
        VValue now;
        const DescriptorMap* previousKnown;
        const DescriptorMap* nowKnown;
    };
    const VValue tagged = board(40, [](auto& nodes) { nodes[3].value = VMap({{"t", VExtension("x/t", VText("q"))}}); });
    const VValue large = board(600);
    // Over 100,000 nodes: walked in pieces on several threads, small lists among them.
    auto pieces = [](int changed) {
        std::vector<VValue> rows;
        for (int i = 0; i < 34000; ++i) rows.push_back(VMap({{"n", VInt(i == changed ? -1 : i)}, {"s", VText("x")}}));
        return VMap({{"a", VSeq(std::vector<VValue>(5000, VInt(0)))}, {"rows", VSeq(rows)}, {"z", VSeq({VInt(changed)})}});
    };
    const std::vector<Case> cases = {
        {"unchanged", before, before, &none, &none},
        {"one card changed", before, board(40, [&](auto& n) { n[7].value = card(7, "changed"); }), &none, &none},
        {"a card removed, one added", before, board(40, [&](auto& n) { n.erase(n.begin() + 5); n.push_back({"z", card(1, "Card 1")}); }), &none, &none},
        {"a card under another key", before, board(40, [&](auto& n) { n[9].key = "c9x"; }), &none, &none},
        {"items shifted in a list", VMap({{"l", VSeq({card(1, "a"), card(2, "b")})}}), VMap({{"l", VSeq({card(0, "n"), card(1, "a"), card(2, "b")})}}), &none, &none},
        {"a map became a list", VMap({{"m", VMap({{"k", VInt(1)}})}}), VMap({{"m", VSeq({VInt(1)})}}), &none, &none},
        {"a map that grew under its key", VMap({{"m", VMap()}, {"n", VInt(1)}}),
         VMap({{"m", VMap({{"a", card(1, "a")}, {"b", card(2, "b")}})}, {"n", VInt(1)}}), &none, &none},
        {"a list that lost its last item", VMap({{"l", VSeq({card(1, "a"), card(2, "b")})}}), VMap({{"l", VSeq({card(1, "a")})}}), &none, &none},
        {"an extension under other descriptors", tagged, tagged, &named, &none},
        {"an extension under the same descriptors", tagged, tagged, &named, &named},
        {"a large board, one card changed", large, board(600, [&](auto& n) { n[300].value = card(300, "changed"); }), &none, &none},
        {"another root's value", VMap({{"other", VInt(1)}}), before, &none, &none},
        {"a value walked in pieces, one row changed", pieces(7), pieces(20000), &none, &none},
    };
    for (const Case& c : cases) {
        const std::vector<IndexEntry> fresh = indexStored("r", c.now, *c.nowKnown);
        const std::vector<IndexEntry> previous = indexStored("r", c.previous, *c.previousKnown);
        // The previous index whole, cut short, or with a subtree's entries out of place.
        std::vector<IndexEntry> shortened(previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(previous.size() / 2));
        std::vector<IndexEntry> misplaced = previous;
        if (misplaced.size() > 6) std::rotate(misplaced.begin() + 2, misplaced.begin() + 3, misplaced.end() - 2);
        for (const std::vector<IndexEntry>* from : std::initializer_list<const std::vector<IndexEntry>*>{&previous, &shortened, &misplaced}) {
            for (const unsigned threads : {1u, 3u}) {
                const IndexReuse reuse(IndexRuns{{std::make_shared<const std::vector<IndexEntry>>(*from)}});
                EXPECT_TRUE(indexStoredRuns("r", c.now, *c.nowKnown, threads, nullptr, &reuse).joined() == fresh)
                    << c.what << " " << (from == &previous ? "whole" : from == &shortened ? "short" : "misplaced");
                // Given the address of the value's bytes, as a bind of a prepared value is.
                const Address address = Address::sha256Of(encodeCanonicalCbor(c.now));
                EXPECT_TRUE(indexStoredRuns("r", c.now, *c.nowKnown, threads, nullptr, &reuse, &address).joined() == fresh)
                    << c.what << " with the address given";
            }
        }
    }
}

} // namespace
