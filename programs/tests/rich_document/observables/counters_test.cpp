// Counter styles: digit sets and Roman numerals against ICU's numbering systems, the other
// styles against their tables, and the text bound.

#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "programs/rich_document/observables.hpp"

namespace programs::rich_document {
namespace {

// ICU's formatter of a numbering system, made once per system.
std::string icuFormat(const char* numbers, long value) {
    static std::map<std::string, std::unique_ptr<icu::NumberFormat>> formats;
    // Indexing inserts a null pointer for a new system, and the reference lets the code below fill
    // that entry in place.
    std::unique_ptr<icu::NumberFormat>& format = formats[numbers];
    if (!format) {
        // ICU calls do nothing when handed a status that already holds a failure, so it must start
        // as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        format.reset(
            icu::NumberFormat::createInstance(icu::Locale(("en@numbers=" + std::string(numbers)).c_str()), status));
        EXPECT_TRUE(U_SUCCESS(status)) << numbers;
        // With grouping on, 1234567 would come out as "1,234,567" and never match a counter.
        format->setGroupingUsed(false);
    }
    icu::UnicodeString out;
    // The cast picks one of ICU's integer overloads and limits callers to 32-bit values;
    // 2147483647, used below, is the largest that fits.
    format->format(static_cast<int32_t>(value), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::string counter(const mpz_class& value, std::string_view style, const std::vector<std::string>& marks = {},
                    const mpz_class& pad = 0, std::uint64_t* unsupported = nullptr) {
    // A fresh state for each call means the unsupported count reported is that of this one
    // counter, not a running total.
    ObservablesState state;
    std::string out = f_ck_counter(state, value, style, marks, pad);
    if (unsupported) *unsupported = state.unsupported;
    return out;
}

TEST(CounterStyles, DigitSetsMatchIcuNumberingSystems) {
    const std::pair<const char*, const char*> systems[] = {{"decimal", "latn"},      {"arabic-indic", "arab"},
                                                           {"extended-arabic-indic", "arabext"},
                                                           {"devanagari", "deva"},   {"thai", "thai"},
                                                           {"cjk-decimal", "hanidec"}};
    for (const auto& [style, system] : systems) {
        for (long v : {0L, 1L, 7L, 10L, 105L, 1234567L, 2147483647L}) {
            EXPECT_EQ(counter(v, style), icuFormat(system, v)) << style << " " << v;
        }
    }
}

TEST(CounterStyles, RomanMatchesIcuFromOneTo3999) {
    // Covers the whole range that standard Roman numerals can write; the table below adds 0 and
    // 4000, where the counter's own rules apply.
    for (long v = 1; v <= 3999; ++v) {
        ASSERT_EQ(counter(v, "upper-roman"), icuFormat("roman", v)) << v;
        ASSERT_EQ(counter(v, "lower-roman"), icuFormat("romanlow", v)) << v;
    }
}

// Letter styles count without a zero: 26 is "z", 27 is "aa", and 702 = 26 * 26 + 26 is "zz". The
// same holds for 12 branches, where 145 = 12 * 12 + 1 gives the twelfth sign and then the first.
// Zero has no such form and falls back to "0".
TEST(CounterStyles, TableValues) {
    // Hebrew adds letter values, largest first: 1000 is 400 + 400 + 200. 15 and 16 are written 9 +
    // 6 and 9 + 7 instead of starting from 10, also inside 115. Greek 18 goes straight to U+03C3,
    // skipping the final sigma U+03C2.
    struct Row {
        const char* style;
        long value;
        std::string text;
        // Minimum number of digits, not counting the sign: -7 with 3 gives "-007". Letter and
        // Roman styles ignore it, and so does an unrecognised name; "Decimal" with a capital is
        // one.
        long pad = 0;
    } rows[] = {
        {"decimal", 7, "007", 3},
        {"decimal", -7, "-007", 3},
        {"decimal", 0, "00", 2},
        {"decimal", 1234, "1234", 2},
        {"cjk-decimal", 10, "\u4E00\u3007"},
        {"cjk-decimal", 105, "\u4E00\u3007\u4E94"},
        {"cjk-decimal", 7, "\u3007\u3007\u4E03", 3},
        {"lower-alpha", 0, "0"},
        {"lower-alpha", -3, "-3"},
        {"lower-alpha", 1, "a"},
        {"lower-alpha", 26, "z"},
        {"lower-alpha", 27, "aa", 5},
        {"lower-alpha", 52, "az"},
        {"lower-alpha", 702, "zz"},
        {"lower-alpha", 703, "aaa"},
        {"upper-alpha", 28, "AB"},
        {"lower-greek", 17, "\u03C1"},
        {"lower-greek", 18, "\u03C3"},
        {"lower-greek", 24, "\u03C9"},
        {"lower-greek", 25, "\u03B1\u03B1"},
        {"cjk-earthly-branch", 12, "\u4EA5"},
        {"cjk-earthly-branch", 13, "\u5B50\u5B50"},
        {"cjk-earthly-branch", 145, "\u4EA5\u5B50"},
        {"hiragana", 1, "\u3042"},
        {"hiragana", 46, "\u3093"},
        {"hiragana", 47, "\u3042\u3042"},
        {"katakana", 1, "\u30A2"},
        {"katakana", 46, "\u30F3"},
        {"upper-roman", 4, "IV"},
        {"upper-roman", 1994, "MCMXCIV"},
        {"upper-roman", 3999, "MMMCMXCIX"},
        {"upper-roman", 4000, "MMMM"},
        {"upper-roman", 0, "0"},
        {"lower-roman", 14, "xiv", 4},
        {"hebrew", 15, "\u05D8\u05D5"},
        {"hebrew", 16, "\u05D8\u05D6"},
        {"hebrew", 17, "\u05D9\u05D6"},
        {"hebrew", 19, "\u05D9\u05D8"},
        {"hebrew", 115, "\u05E7\u05D8\u05D5"},
        {"hebrew", 800, "\u05EA\u05EA"},
        {"hebrew", 1000, "\u05EA\u05EA\u05E8"},
        {"hebrew", 0, "0"},
        {"none", 5, ""},
        {"Decimal", 5, "5", 3},
        {"unknown", -5, "-5"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(counter(row.value, row.style, {}, row.pad), row.text) << row.style << " " << row.value;
    }
}

TEST(CounterStyles, SymbolsCycle) {
    const std::vector<std::string> marks{"*", "\u2020", "\u2021"};
    std::uint64_t unsupported = 0;
    EXPECT_EQ(counter(1, "symbol", marks), "*");
    EXPECT_EQ(counter(3, "symbol", marks), "\u2021");
    EXPECT_EQ(counter(4, "symbol", marks), "*");
    // The mark is picked by (value - 1) mod 3. Here that is 10^23 mod 3 = 1, the second mark, and
    // the value is far beyond 64 bits, so the remainder must be taken on the big number.
    EXPECT_EQ(counter(mpz_class("100000000000000000000001"), "symbol", marks), "\u2020");
    // Zero has no mark and counts as unsupported, while an empty mark list gives empty text
    // without being counted.
    EXPECT_EQ(counter(0, "symbol", marks, 0, &unsupported), "");
    EXPECT_EQ(unsupported, 1u);
    EXPECT_EQ(counter(0, "symbol", {}, 0, &unsupported), "");
    EXPECT_EQ(unsupported, 0u);
    EXPECT_EQ(counter(5, "none", marks), "");
}

TEST(CounterStyles, TextBound) {
    const mpz_class inside = mpz_class(1000) * kCounterTextLimit;  // exactly the limit of M
    const mpz_class outside = inside + 1000;
    std::uint64_t unsupported = 0;
    EXPECT_EQ(counter(inside, "upper-roman", {}, 0, &unsupported), std::string(kCounterTextLimit, 'M'));
    EXPECT_EQ(unsupported, 0u);
    // One M too many gives up the style altogether: the value comes back in plain decimal and is
    // counted once.
    EXPECT_EQ(counter(outside, "upper-roman", {}, 0, &unsupported), outside.get_str());
    EXPECT_EQ(unsupported, 1u);
    // A bound that looked at the thousands alone would let this through: 4095 letters fit, but the
    // six of CMXCIX bring the text to 4101.
    const mpz_class tail = inside - 1;  // 4095 M and CMXCIX: past the limit by its tail
    EXPECT_EQ(counter(tail, "upper-roman", {}, 0, &unsupported), tail.get_str());
    EXPECT_EQ(unsupported, 1u);

    EXPECT_EQ(counter(7, "decimal", {}, kCounterTextLimit, &unsupported).size(), kCounterTextLimit);
    EXPECT_EQ(unsupported, 0u);
    // Padding past the limit is dropped entirely rather than cut to fit.
    EXPECT_EQ(counter(7, "decimal", {}, kCounterTextLimit + 1, &unsupported), "7");
    EXPECT_EQ(unsupported, 1u);
    EXPECT_EQ(counter(-7, "thai", {}, kCounterTextLimit, &unsupported), "-7");
    EXPECT_EQ(unsupported, 1u) << "the sign counts";
    // This pad does not fit in 64 bits, so it has to be compared with the limit before it is
    // narrowed to a size.
    EXPECT_EQ(counter(7, "decimal", {}, mpz_class("1000000000000000000000"), &unsupported), "7");
    EXPECT_EQ(unsupported, 1u);

    // The fallback text has 6001 digits, longer than the limit itself, so the bound applies to the
    // styled text and not to the plain decimal. In Hebrew the styled text would need about 10^6000
    // / 400 letters, so its length must be judged before it is built.
    const mpz_class huge("1" + std::string(6000, '0'));  // some 4240 letters
    EXPECT_EQ(counter(huge, "lower-alpha", {}, 0, &unsupported), huge.get_str());
    EXPECT_EQ(unsupported, 1u);
    EXPECT_EQ(counter(huge, "hebrew", {}, 0, &unsupported), huge.get_str());
    EXPECT_EQ(unsupported, 1u);
}

}  // namespace
}  // namespace programs::rich_document
