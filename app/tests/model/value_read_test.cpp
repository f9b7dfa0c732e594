/*
 * Checks the two layers that turn store values into plain C++ ones. VMapRead looks a key up in a
 * map and mostly answers with a default when the key is absent or holds another kind, while
 * VValueRead converts a value already in hand and raises StateError when the kind does not fit.
 * The VMapRead tests share one constant map, and the others bring their own tables of values.
 */
#include "model/value_read.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/errors.hpp"

namespace oskel {
namespace {

using namespace hollet;

// Shared by the tests below and never changed. Some of them check the sizes of q and m, so adding
// elements there breaks those checks.
const VMap sample({
    {"t", VText("hi")},
    {"s", VSymbol("sym")},
    {"i", VInt(42)},
    {"big", VInt(mpz_class("1180591620717411303424"))},  // 2^70
    {"neg", VInt(mpz_class("-1180591620717411303424"))},
    {"f", VFloat(2.5)},
    {"d", VDecimal(-1, 15)},
    {"b", VBool(true)},
    {"q", VSeq({VInt(1), VInt(2)})},
    {"m", VMap({{"k", VText("v")}})},
    {"n", VNull()},
});

// Kinds are not converted into one another: a symbol is not text, and the integer 42 is not a true
// boolean.
TEST(VMapRead, LenientReadsGiveDefaultsForOtherKinds) {
    EXPECT_EQ(VMapRead::text(sample, "t"), "hi");
    EXPECT_EQ(VMapRead::text(sample, "s"), "");
    EXPECT_EQ(VMapRead::text(sample, "absent"), "");
    EXPECT_EQ(VMapRead::optionalText(sample, "t"), "hi");
    EXPECT_EQ(VMapRead::optionalText(sample, "n"), std::nullopt);
    EXPECT_EQ(VMapRead::symbol(sample, "s"), "sym");
    EXPECT_EQ(VMapRead::symbol(sample, "t", "fallback"), "fallback");
    EXPECT_EQ(VMapRead::symbol(sample, "absent"), "");
    EXPECT_EQ(VMapRead::optionalSymbol(sample, "s"), "sym");
    EXPECT_EQ(VMapRead::optionalSymbol(sample, "t"), std::nullopt);
    EXPECT_EQ(VMapRead::integer(sample, "i"), 42);
    EXPECT_EQ(VMapRead::integer(sample, "f", 7), 7);  // a float under an integer key
    EXPECT_EQ(VMapRead::integer(sample, "absent", 9), 9);
    // An integer beyond 64 bits is of the right kind, so it does not fall back to the default but
    // is clamped to the nearest end of the range.
    EXPECT_EQ(VMapRead::integer(sample, "big"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(VMapRead::integer(sample, "neg"), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(VMapRead::boolean(sample, "b"));
    EXPECT_FALSE(VMapRead::boolean(sample, "i"));
    EXPECT_EQ(VMapRead::sequence(sample, "q").size(), 2u);
    EXPECT_TRUE(VMapRead::sequence(sample, "m").empty());
    EXPECT_EQ(VMapRead::mapOrEmpty(sample, "m").size(), 1u);
    EXPECT_EQ(VMapRead::mapOrEmpty(sample, "q").size(), 0u);
}

// Only an absent key gives the default here. A null that is present counts as a wrong kind and
// raises.
TEST(VMapRead, NumberRaisesForPresentNonNumbers) {
    EXPECT_EQ(VMapRead::number(sample, "absent", 3), 3);
    EXPECT_EQ(VMapRead::number(sample, "i"), 42);
    EXPECT_EQ(VMapRead::number(sample, "d"), 1.5);
    try {
        VMapRead::number(sample, "n");
        FAIL() << "null read as a number";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Expected velto number, got null");
    }
}

TEST(VValueRead, TypedGettersAndTheirMessages) {
    struct Case {
        std::function<void()> read;
        const char* message;
    };
    const Case cases[] = {
        {[] { VValueRead::asMap(VText("x")); }, "Expected velto map, got text"},
        {[] { VValueRead::integerValue(VFloat(1)); }, "Expected velto integer, got float"},
        {[] { VValueRead::number(VSeq({})); }, "Expected velto number, got seq"},
        {[] { VValueRead::number(VSymbol("s")); }, "Expected velto number, got symbol"},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would return from
            // the test.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(VValueRead, NumbersOfEveryNumericKind) {
    struct Case {
        VValue value;
        double expected;
    };
    // Decimals take the exponent first: VDecimal(2, 3) is 3 times 100, so 300. Exponents out of a
    // double's reach give infinity or 0 and no error, even when the exponent itself does not fit
    // in 64 bits.
    const Case cases[] = {
        {VFloat(-0.25), -0.25},
        {VInt(7), 7},
        {VInt(mpz_class("9007199254740993")), 9007199254740992.0},  // 2^53 + 1 rounds to even
        {VInt(mpz_class("9007199254740995")), 9007199254740996.0},
        {VDecimal(-1, 15), 1.5},
        {VDecimal(2, 3), 300},
        {VDecimal(-2, 150), 1.5},
        {VDecimal(400, 1), std::numeric_limits<double>::infinity()},
        {VDecimal(-400, 1), 0},
        {VDecimal(mpz_class("-100000000000000000000000"), 1), 0},  // exponent past 64 bits
    };
    for (const Case& c : cases) EXPECT_EQ(VValueRead::number(c.value), c.expected) << c.expected;
    // Step-by-step factor: 10 divided 3 times is not exactly 0.001.
    EXPECT_EQ(VValueRead::number(VDecimal(-3, 1)), 1 * (1.0 / 10 / 10 / 10));
}

}  // namespace
}  // namespace oskel
