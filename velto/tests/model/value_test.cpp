/*
 * Checks the error type and the value classes by building them directly, without reading text or
 * CBOR. Errors are checked for position and message, integers for exact digits on both sides of
 * the 64-bit edge, and a hash for holding its own bytes. The last test gives a map entries placed
 * in memory that the test owns, then uses a reference count and a release counter to see when the
 * map lets go of them.
 */
#include <new>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "velto/velto.hpp"

namespace velto {
namespace {

TEST(VeltoException, TextFormIsLineColonColumnColonMessage) {
    VeltoException error("unterminated string", 2, 5);
    EXPECT_EQ(error.toString(), "2:5: unterminated string");
    EXPECT_STREQ(error.what(), "2:5: unterminated string");
}

TEST(VeltoException, BinaryCarriesByteOffset) {
    struct Case { std::size_t offset; const char* message; const char* text; std::size_t column; };
    const Case cases[] = {
        {0, "duplicate map key", "1:1: CBOR byte 0: duplicate map key", 1},
        {4, "unexpected end of input", "1:5: CBOR byte 4: unexpected end of input", 5},
    };
    for (const auto& c : cases) {
        auto error = VeltoException::binary(c.message, c.offset);
        EXPECT_EQ(error.line(), 1u);
        EXPECT_EQ(error.column(), c.column);
        EXPECT_EQ(error.message(), std::string("CBOR byte ") + std::to_string(c.offset) + ": " + c.message);
        EXPECT_EQ(error.toString(), c.text);
    }
}

TEST(VInt, HoldsValuesWithin64BitsWithoutGmpAndBeyondExactly) {
    struct Case { const char* decimal; bool small; };
    // The edge lies at the signed 64-bit range: 2^63 - 1 and -2^63 are small, one step further on
    // either side is not.
    const Case cases[] = {
        {"0", true}, {"-1", true}, {"9223372036854775807", true}, {"-9223372036854775808", true},
        {"9223372036854775808", false}, {"-9223372036854775809", false},
        {"123456789012345678901234567890", false},
    };
    for (const auto& c : cases) {
        VInt value{mpz_class(c.decimal)};
        EXPECT_EQ(value.isSmall(), c.small) << c.decimal;
        EXPECT_EQ(value.value().get_str(), c.decimal);
    }
    EXPECT_EQ(VInt(std::int64_t{-42}).value().get_str(), "-42");
    EXPECT_EQ(VInt(-7).value().get_str(), "-7");
    // An unsigned 2^64 - 1 must not wrap to -1 on its way into the signed small form.
    EXPECT_EQ(VInt(std::uint64_t{18446744073709551615u}).value().get_str(), "18446744073709551615");
    EXPECT_FALSE(VInt(std::uint64_t{18446744073709551615u}).isSmall());
    EXPECT_TRUE(VInt(std::uint64_t{9223372036854775807u}).isSmall());
}

TEST(VHash, KeepsItsOwnCopyOfTheDigest) {
    Bytes digest{1, 2, 3};
    VHash hash("sha256", digest);
    digest[0] = 9;
    EXPECT_EQ(hash.digest(), (Bytes{1, 2, 3}));
}

TEST(VValue, SharedInstancesAndKindAccess) {
    EXPECT_EQ(VNull::instance().get(), VNull::instance().get());
    EXPECT_TRUE(VBool::of(true)->value());
    EXPECT_FALSE(VBool::of(false)->value());
    VValuePtr symbol = std::make_shared<VSymbol>("x");
    EXPECT_NE(symbol->as<VSymbol>(), nullptr);
    // Asking for the wrong kind gives null and does not throw, so callers can test the kind and
    // get the value in one step.
    EXPECT_EQ(symbol->as<VIdentifier>(), nullptr);
    VMap map({MapEntry("a", VNull::instance()), MapEntry("b", symbol, {"note"})});
    EXPECT_EQ(map.find("b"), symbol.get());
    EXPECT_EQ(map.find("c"), nullptr);
    EXPECT_EQ(map.entries()[1].comments(), std::vector<std::string>{"note"});
}

// Entries made in memory their maker holds: the map reads them as a map built from a list reads
// its own, ends each one when it goes and gives the memory back once.
TEST(VMap, TakesOverAnArrayOfMadeEntries) {
    struct Maker {
        int released = 0;
        // One block with room for the array's header and two entries, aligned for MapEntry.
        alignas(MapEntry) unsigned char memory[sizeof(MapEntryArray) + 2 * sizeof(MapEntry)];
    } maker;
    const VValuePtr text = std::make_shared<VText>("a text long enough to live apart");
    {
        auto* array = new (maker.memory) MapEntryArray{
            // The callback finds its Maker through context and just counts. It has nothing to
            // free, because the memory is part of a local variable.
            2, [](MapEntryArray* a) noexcept { ++static_cast<Maker*>(a->context)->released; }, &maker};
        // Both entries are constructed in place before the map takes the array, matching the count
        // of 2. The test never destroys them itself; that is the map's part.
        new (array->entries()) MapEntry("title", text);
        new (array->entries() + 1) MapEntry("parentId", VNull::instance());
        const VMap made(array);
        const VMap listed(std::vector<MapEntry>{MapEntry("title", text), MapEntry("parentId", VNull::instance())});
        for (const VMap* map : {&made, &listed}) {
            ASSERT_EQ(map->entries().size(), 2u);
            EXPECT_EQ(map->entries().front().key(), "title");
            EXPECT_EQ(map->entries().back().value(), VNull::instance());
            EXPECT_EQ(map->find("title"), text.get());
            EXPECT_EQ(map->find("missing"), nullptr);
            EXPECT_TRUE(map->entries()[1].comments().empty());
            EXPECT_THROW(static_cast<void>(map->entries().at(2)), std::out_of_range);
        }
        // Three owners: the local variable, the entry in made and the entry in listed.
        EXPECT_EQ(text.use_count(), 3);
        EXPECT_EQ(maker.released, 0);
    }
    // Both maps are gone here. A count of 1 shows that the map ended the placed entries, since the
    // callback does not touch them.
    EXPECT_EQ(text.use_count(), 1);
    EXPECT_EQ(maker.released, 1);
}

}  // namespace
}  // namespace velto
