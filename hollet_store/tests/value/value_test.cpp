/*
 * Pins down the behaviour of the value types: kind names, equality, hashing, map construction and
 * lookup, integer conversion and exception text. Small helpers build keys, NaNs and maps, and the
 * tests then wrap them in VValue so that comparison and hashing run through the common type.
 * Equality and hashing are tested together, since equal values must hash alike. The tests share no
 * state and can run in any order.
 */
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/value/value.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <limits>

using namespace hollet;

namespace {

// Built with snprintf: g++ 12 warns falsely on std::string concatenation here.
std::string numbered(const char* prefix, std::size_t n) {
    // Room for an 11-character prefix, the 20 digits of the largest 64-bit number and the
    // terminator; snprintf cuts longer text short rather than overrunning.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%zu", prefix, n);
    return buffer;
}

// The exponent bits are all ones, so a non-zero payload within the low 52 bits gives a NaN, while
// payload 0 would give infinity.
VValue nanWithPayload(std::uint64_t payload) {
    return VFloat(std::bit_cast<double>(0x7ff0000000000000ULL | payload));
}

// Entries keep the order written, which lets tests build the same map in different orders.
VMap mapOf(std::initializer_list<std::pair<const char*, VValue>> pairs) {
    std::vector<VEntry> entries;
    for (const auto& [k, v] : pairs) entries.push_back(VEntry{k, v});
    return VMap(std::move(entries));
}

TEST(HolletValue, TypeNamesOfEveryKind) {
    const std::vector<std::pair<VValue, std::string_view>> cases = {
        {VNull{}, "null"},
        {VBool(true), "bool"},
        {VInt(1), "int"},
        {VFloat(1.0), "float"},
        {VDecimal(0, 1), "decimal"},
        {VText("a"), "text"},
        {VBytes({}), "bytes"},
        {VSeq({}), "seq"},
        {VMap(), "map"},
        {VSymbol("a"), "symbol"},
        {VIdentifier("a"), "identifier"},
        {VReference("a"), "reference"},
        {VHash("sha256", {}), "hash"},
        {VExtension("x", VNull{}), "extension"},
        {VTimestamp("2024"), "timestamp"},
        {VAnnotated({SymbolAnnotation("s")}, VNull{}), "annotated"},
    };
    for (const auto& [value, name] : cases) EXPECT_EQ(value.typeName(), name);
}

// NaNs with different payloads count as one value here, although IEEE comparison makes a NaN
// unequal even to itself.
TEST(HolletValue, EqualPairsAndHashes) {
    const std::vector<std::pair<VValue, VValue>> equal = {
        {nanWithPayload(1), nanWithPayload(0x8000000000000ULL)},
        {mapOf({{"a", VInt(1)}, {"b", VInt(2)}}), mapOf({{"b", VInt(2)}, {"a", VInt(1)}})},
        {VInt(mpz_class("123456789012345678901234567890")), VInt(mpz_class("123456789012345678901234567890"))},
        {VSeq({VText("x"), VBytes({1, 2})}), VSeq({VText("x"), VBytes({1, 2})})},
        {VAnnotated({IdentifierAnnotation("i")}, VInt(3)), VAnnotated({IdentifierAnnotation("i")}, VInt(3))},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(a == b) << a.typeName();
        EXPECT_EQ(a.hash(), b.hash()) << a.typeName();
    }
}

// Equality is by kind and representation, not by number: 0.0 and -0.0 differ, and so do 10 × 10^-1
// and 1 × 10^0, though both decimals amount to 1.
TEST(HolletValue, UnequalPairs) {
    const std::vector<std::pair<VValue, VValue>> unequal = {
        {VFloat(0.0), VFloat(-0.0)},
        {VDecimal(-1, 10), VDecimal(0, 1)},
        {VInt(1), VFloat(1.0)},
        {VInt(1), VDecimal(0, 1)},
        {VFloat(1.0), VDecimal(0, 1)},
        {VText("a"), VSymbol("a")},
        {VIdentifier("a"), VReference("a")},
        {VAnnotated({SymbolAnnotation("n")}, VNull{}), VAnnotated({IdentifierAnnotation("n")}, VNull{})},
        {mapOf({{"a", VInt(1)}}), mapOf({{"a", VInt(2)}})},
        {mapOf({{"a", VInt(1)}}), mapOf({{"b", VInt(1)}})},
        {VSeq({VInt(1), VInt(2)}), VSeq({VInt(2), VInt(1)})},
        {VHash("sha256", {1}), VHash("sha1", {1})},
    };
    // Hashes are left out because unequal values may collide.
    for (const auto& [a, b] : unequal) EXPECT_FALSE(a == b) << a.typeName() << " vs " << b.typeName();
}

// Literal results catch a changed hash function, which the equal-pair test would miss as long as
// both sides changed together.
TEST(HolletValue, FixedHashes) {
    EXPECT_EQ(VValue(VBool(true)).hash(), 1231u);
    EXPECT_EQ(VValue(VBool(false)).hash(), 1237u);
    EXPECT_EQ(VValue().hash(), 0u);
    EXPECT_EQ(nanWithPayload(5).hash(), 32256u);
    EXPECT_NE(SymbolAnnotation("n").hash(), IdentifierAnnotation("n").hash());
}

TEST(HolletValue, LargeMapsCompareAndHashIgnoringOrder) {
    std::vector<VEntry> forward, backward;
    for (int i = 0; i < 40; ++i) forward.push_back(VEntry{numbered("k", i), VInt(i)});
    backward.assign(forward.rbegin(), forward.rend());
    const VValue a = VMap(forward), b = VMap(backward);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    // Reversed, index 3 holds k36, so its value goes from 36 to -1 and a single differing entry
    // must break equality.
    backward[3].value = VInt(-1);
    EXPECT_FALSE(a == VValue(VMap(backward)));
}

TEST(HolletValue, ConstructionErrors) {
    // `size` counts the repeat: 2 gives k0, k0, and 20 gives k0, k0, k1 up to k18, so both a small
    // and a larger map must name the repeated key.
    for (std::size_t size : {2u, 20u}) {
        std::vector<VEntry> entries;
        for (std::size_t i = 0; i + 1 < size; ++i) entries.push_back(VEntry{numbered("k", i), VNull{}});
        entries.insert(entries.begin() + 1, VEntry{"k0", VNull{}});
        try {
            VMap m(entries);
            FAIL() << "accepted a repeated key";
        } catch (const InvalidArgumentError& e) {
            EXPECT_STREQ(e.what(), "duplicate key k0");
        }
    }
    try {
        VAnnotated a({}, VNull{});
        FAIL() << "accepted no annotations";
    } catch (const InvalidArgumentError& e) {
        EXPECT_STREQ(e.what(), "annotations cannot be empty");
    }
}

TEST(HolletValue, MapLookupAndOrder) {
    const VMap m = mapOf({{"b", VInt(2)}, {"a", VInt(1)}});
    // An assertion that ends the test, because the next line dereferences the pointer; a missing
    // key yields null.
    ASSERT_NE(m["a"], nullptr);
    EXPECT_TRUE(*m["a"] == VValue(VInt(1)));
    EXPECT_EQ(m["missing"], nullptr);
    EXPECT_EQ(m.entries()[0].key, "b");
    const VMap fromStd = VMap::fromMap({{"z", VNull{}}, {"y", VNull{}}});
    // Written z then y, the entries come out with y first, whereas the map above keeps b ahead of
    // a.
    EXPECT_EQ(fromStd.entries()[0].key, "y");
}

TEST(HolletValue, IntegerConversions) {
    EXPECT_EQ(VInt(std::numeric_limits<std::int64_t>::min()).toInt64(), std::numeric_limits<std::int64_t>::min());
    // This is 2^63, one past the largest int64, so the conversion reports no value instead of
    // wrapping.
    EXPECT_EQ(VInt(mpz_class("9223372036854775808")).toInt64(), std::nullopt);
    EXPECT_EQ(VInt(-5).value(), -5);
    // Must stay 2^64 - 1; passing through a signed 64-bit type would turn it into -1.
    EXPECT_EQ(VInt(std::numeric_limits<std::uint64_t>::max()).value(), mpz_class("18446744073709551615"));
    EXPECT_EQ(VInt(static_cast<long long>(-7)).value(), -7);
}

TEST(HolletValue, StoreExceptionText) {
    const NotFoundException e("root r does not exist");
    // what() carries the type name as a prefix, while message() returns the bare text.
    EXPECT_STREQ(e.what(), "NotFoundException: root r does not exist");
    EXPECT_EQ(e.message(), "root r does not exist");
}

} // namespace
