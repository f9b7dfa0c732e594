#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/index_entry/index_entry.hpp"

#include <gtest/gtest.h>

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

} // namespace
