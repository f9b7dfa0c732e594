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

} // namespace
