/*
 * Feeds tables of inputs straight to the text form check and the digit counter, without building a
 * contract. A form is judged by its layout, and a number is reduced to a pair of integer and
 * fraction digit counts, or to an empty list when the node is not a number the counter accepts.
 */
#include "programs/contract/forms.hpp"

#include <gtest/gtest.h>

#include "contract/contracts.hpp"
#include "support/show.hpp"

namespace programs::contract {
namespace {

using namespace programs::testing;

// word names the form that text is held against; the same text can appear with several words.
struct FormCase {
    const char* text;
    const char* word;
    bool valid;
};

// Ranges are not checked, so month 13 and 99:99:99 pass. Seconds may be left out, but a fraction
// needs them and at least one digit. The separator is an upper-case T or a space, and local
// refuses a zone where instant demands one: an upper-case Z or an offset with a colon. Digits must
// be ASCII.
TEST(ContractForms, Layouts) {
    const FormCase cases[] = {
        {"2024-02-30", "date", true},
        {"2024-13-45", "date", true},
        {"2024-2-03", "date", false},
        {"2024-02-03x", "date", false},
        {"2024-02", "month", true},
        {"2024-02", "date", false},
        {"2024-02-03", "month", false},
        {"12:30", "time", true},
        {"12:30:05", "time", true},
        {"12:30:05.5", "time", true},
        {"12:30:05.123456789", "time", true},
        {"12:30:", "time", false},
        {"12:30:5", "time", false},
        {"12:30.5", "time", false},
        {"12:30:05.", "time", false},
        {"99:99:99", "time", true},
        {"2024-02-03T12:30", "local", true},
        {"2024-02-03 12:30", "local", true},
        {"2024-02-03t12:30", "local", false},
        {"2024-02-03T12:30Z", "local", false},
        {"2024-02-03T12:30Z", "instant", true},
        {"2024-02-03T12:30:00+05:30", "instant", true},
        {"2024-02-03T12:30:00.5-00:00", "instant", true},
        {"2024-02-03T12:30z", "instant", false},
        {"2024-02-03T12:30+0530", "instant", false},
        {"2024-02-03T12:30+05", "instant", false},
        {"2024-02-03T12:30", "instant", false},
        {"2024-02-03T12:30:00+05:30x", "instant", false},
        {"", "date", false},
        {"", "time", false},
        {"", "month", false},
        {"2024-02-0\xD9\xA3", "date", false},  // an Arabic-Indic digit
        {"\xD9\xA1\xD9\xA2:30", "time", false},
    };
    for (const FormCase& c : cases) EXPECT_EQ(f_vv_form(Txt(c.text), c.word), c.valid) << c.text << " " << c.word;
}

// A profile is the pair of integer digits and fraction digits. Trailing zeros count: 150 with
// exponent -2 is 1.50 and gives 1 and 2. A zero integer part counts nothing, so 0.005 gives 0 and
// 3, while 7 with exponent 2 is 700 and gives 3 and 0. Zero keeps its places but gains no digits
// from a positive exponent. The count itself can exceed 64 bits when the exponent does.
TEST(ContractForms, DigitProfiles) {
    struct Case {
        Value node;
        Value profile;
    };
    const auto pr = [](long long i, long long f) { return L({Value::integer(i), Value::integer(f)}); };
    const auto dec = [](long long e, const char* m) { return Tag("4", S({I(e), I(m)})); };
    const Case cases[] = {
        {I(0), pr(0, 0)},
        {I(-120), pr(3, 0)},
        {dec(-2, "150"), pr(1, 2)},
        {dec(-1, "15"), pr(1, 1)},
        {dec(-3, "5"), pr(0, 3)},
        {dec(2, "7"), pr(3, 0)},
        {dec(-2, "0"), pr(0, 2)},
        {dec(3, "0"), pr(0, 0)},
        {dec(-1, "-15"), pr(1, 1)},
        {Tag("4", S({I("-100000000000000000000"), I(1)})), L({Value::integer(0), Value::integer(mpz_class("100000000000000000000"))})},
        {Tag("4", S({I(1), I(2), I(3)})), Value::list()},
        {Tag("4", S({I(1), node::floating("f16", "3c00")})), Value::list()},
        {Tag("5", S({I(1), I(2)})), Value::list()},
        {node::floating("f16", "3c00"), Value::list()},
        {T("12"), Value::list()},
    };
    for (const Case& c : cases) EXPECT_TRUE(deepEqual(f_vv_number(c.node), c.profile)) << show(c.node);
    // Zero has no digits here, which agrees with the 0 and 0 profile above, and the sign is not
    // counted.
    EXPECT_EQ(f_vv_digit_count("0"), 0u);
    EXPECT_EQ(f_vv_digit_count("-7"), 1u);
    EXPECT_EQ(f_vv_digit_count("12345"), 5u);
}

}  // namespace
}  // namespace programs::contract
