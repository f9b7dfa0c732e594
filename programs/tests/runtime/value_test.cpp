/*
 * Checks Value's integer, list and text forms and the wording of the error types. Value::integer
 * picks a small or a big form by range, copies of a list share one list, and texts are validated
 * and counted in code points.
 */
#include <gtest/gtest.h>

#include "programs/runtime/runtime.hpp"

namespace programs {
namespace {

TEST(Value, IntegersAreNormalisedAtTheSmallLimit) {
    struct Case {
        const char* decimal;
        bool small;
    };
    // The small form ends at 2^53 - 1 = 9007199254740991 on both sides of zero; one step further
    // is big, and the digits must survive either way.
    const Case cases[] = {
        {"9007199254740991", true},   {"-9007199254740991", true}, {"9007199254740992", false},
        {"-9007199254740992", false}, {"0", true},
    };
    for (const auto& c : cases) {
        Value v = Value::integer(mpz_class(c.decimal));
        EXPECT_TRUE(v.isInt()) << c.decimal;
        EXPECT_EQ(v.isSmall(), c.small) << c.decimal;
        EXPECT_EQ(v.toMpz().get_str(), c.decimal);
    }
    EXPECT_TRUE(Value::integer(std::int64_t{9007199254740992}).isBig());
    // bigInteger skips that choice: even 5 stays big.
    EXPECT_TRUE(Value::bigInteger(mpz_class(5)).isBig());
}

TEST(Value, CopiesShareListsAndTextsKnowTheirLength) {
    Value list = Value::list({Value::integer(1)});
    Value alias = list;
    alias.mutableItems().push_back(Value::null());
    EXPECT_EQ(list.items().size(), 2u);
    EXPECT_EQ(list.identity(), alias.identity());

    Value t = Value::text("a\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(t.textPoints(), 3u);
    EXPECT_THROW(Value::text("\xc3"), ArgumentError);
    // The escape ends at x, which is no hex digit; a letter from a to f would be read into it.
    Value lone = Value::textFromUtf16(u"\xd800x");
    EXPECT_EQ(lone.asText(), "\xed\xa0\x80x");
    EXPECT_EQ(Value::textFromUtf16(u"\xd83d\xde00").asText(), "\xf0\x9f\x98\x80");
}

TEST(Value, DeepChainsAreReleasedWithoutRecursion) {
    Value root = Value::list();
    Value cur = root;
    for (int i = 0; i < 1'000'000; ++i) {
        Value next = Value::list();
        cur.mutableItems().push_back(next);
        cur = next;
    }
    // Clearing cur first leaves root the last holder, so the next line releases a million nested
    // lists at once.
    cur = Value();
    root = Value();  // must not exhaust the stack
    SUCCEED();
}

TEST(Errors, TextForms) {
    ArgumentError a("expected list");
    EXPECT_STREQ(a.what(), "invalid argument: expected list");
    EXPECT_EQ(a.message(), "expected list");
    ProgramError p("trailing data", 0);
    EXPECT_STREQ(p.what(), "trailing data at offset 0");
    EXPECT_EQ(p.offset(), 0);
}

}  // namespace
}  // namespace programs
