/*
 * Checks how stored nodes become calculator values, written as a kind beside its payload, and how
 * those values compare and convert to dates. The early tests pin single results and exact error
 * texts. The date tests then take text to year, month and day, on to a day number counted from
 * 1970-01-01, and back to text. Two sweeps at the end hold both directions of that path against
 * the chrono calendar, so a change to the date arithmetic shows up at the exact day.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "programs/spreadsheet/values.hpp"
#include "spreadsheet/calc.hpp"
#include "support/cases.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::spreadsheet;

// Builds a number value of m divided by ten to the power s: number(150, 2) is 1.50. The pair is
// stored as given, so 1.50 and 1.5 stay distinguishable.
Value number(long long m, long long s) { return L({txt("number"), L({num(m), num(s)})}); }

TEST(CalculatorValues, StoredValuesAndArrays) {
    // The shared refusal for a node that has no calculator value. Malformed parts have their own
    // messages, as the decimal over texts and the integer arrays show.
    const std::string invalid = "invalid argument: invalid spreadsheet value; validate the structural contract first";
    // A positive exponent is folded into the mantissa and a negative one becomes the scale: Dec(2,
    // -4) gives [-400,0], Dec(-3, -5) gives [-5,3]. Tags 73 and 77 hold the same 16-bit -2 in
    // opposite byte orders, fffe and feff. The full-width rows reach 18446744073709551615, past a
    // signed 64-bit integer, so elements must widen. The text 0g1 is both odd and not hex, and the
    // digit error wins. The floor rows round down, not toward zero: -1 over 400 is -1.
    runCases({
        {"three layers", [] { return f_ss_value(Layers(I(5), 3)); }, R"(["number",[5,0]])"},
        {"null", [] { return f_ss_value(N()); }, R"(["blank",null])"},
        {"text", [] { return f_ss_value(T("x")); }, R"(["text","x"])"},
        {"bool", [] { return f_ss_value(B(false)); }, R"(["boolean",false])"},
        {"exponent 0", [] { return f_ss_value(Dec(0, 5)); }, R"(["number",[5,0]])"},
        {"exponent -3", [] { return f_ss_value(Dec(-3, -5)); }, R"(["number",[-5,3]])"},
        {"exponent 2", [] { return f_ss_value(Dec(2, -4)); }, R"(["number",[-400,0]])"},
        {"1.25", [] { return f_ss_value(Dec(-2, 125)); }, R"(["number",[125,2]])"},
        {"date", [] { return f_ss_value(Stamp("2024-01-05")); }, R"(["date","2024-01-05"])"},
        {"error word", [] { return f_ss_value(Sym("na")); }, R"(["error","na"])"},
        {"other word", [] { return f_ss_value(Sym("nan")); }, invalid},
        {"float", [] { return f_ss_value(node::floating("f64", "3ff0000000000000")); }, invalid},
        {"decimal over texts", [] { return f_ss_value(Tag("4", S({T("1"), I(1)}))); }, "invalid argument: expected integer"},
        {"exponent past the limit", [] { return f_ss_value(Dec(4097, 1)); }, invalid},
        {"tag 73", [] { return f_ss_vector(Typed(73, "fffe")); }, R"([["number",[-2,0]]])"},
        {"tag 77", [] { return f_ss_vector(Typed(77, "feff")); }, R"([["number",[-2,0]]])"},
        {"tag 65", [] { return f_ss_vector(Typed(65, "0102")); }, R"([["number",[258,0]]])"},
        {"tag 68", [] { return f_ss_vector(Typed(68, "ff01")); }, R"([["number",[255,0]],["number",[1,0]]])"},
        {"tag 67 full width", [] { return f_ss_vector(Typed(67, "ffffffffffffffff")); }, R"([["number",[18446744073709551615n,0]]])"},
        {"tag 75 minimum", [] { return f_ss_vector(Typed(75, "8000000000000000")); }, R"([["number",[-9223372036854775808n,0]]])"},
        {"tag 79 little-endian", [] { return f_ss_vector(Typed(79, "feffffffffffffff")); }, R"([["number",[-2,0]]])"},
        {"tag 76", [] { return f_ss_vector(Typed(76, "00")); }, "invalid argument: reserved integer array tag"},
        {"tag 65 odd", [] { return f_ss_vector(Typed(65, "010203")); }, "invalid argument: invalid integer array length"},
        {"tag 80", [] { return f_ss_vector(Typed(80, "00")); }, "invalid argument: expected integer array"},
        {"not a vector", [] { return f_ss_vector(T("x")); }, "invalid argument: expected values vector"},
        {"seq", [] { return f_ss_vector(S({I(1), N()})); }, R"([["number",[1,0]],["blank",null]])"},
        {"odd hex", [] { return f_ss_octets(txt("abc")); }, "invalid argument: invalid hex length"},
        {"bad hex", [] { return f_ss_octets(txt("0g")); }, "invalid argument: invalid hex"},
        {"bad hex before odd", [] { return f_ss_octets(txt("0g1")); }, "invalid argument: invalid hex"},
        {"hex", [] { return f_ss_octets(txt("0aFF")); }, "[10,255]"},
        {"pairs of absent", [] { return f_ss_pairs(L({txt("absent")})); }, "[]"},
        {"pairs of a seq", [] { return f_ss_pairs(S({})); }, "invalid argument: expected map"},
        {"int of an annotated int", [] { return f_ss_int(Ann(I(1))); }, "invalid argument: expected integer"},
        {"get through layers", [] { return f_ss_get(Layers(TM({{"a", Layers(I(2), 20)}}), 20), "a"); }, R"(["int","2"])"},
        {"word", [] { return f_ss_word(Layers(Sym("x"), 18)); }, "\"x\""},
        {"floor", [] { return L({f_ss_floor(num(-1), num(400)), f_ss_floor(num(-400), num(400)), f_ss_floor(num(401), num(400))}); }, "[-1,-1,1]"},
        {"pad", [] { return L({f_ss_pad(num(7), 2), f_ss_pad(num(12345), 4)}); }, R"(["07","12345"])"},
        {"has", [] { return L({Value::boolean(f_ss_has(L({num(1), txt("a")}), txt("a"))), Value::boolean(f_ss_has(L({num(1)}), num(2)))}); }, "[true,false]"},
    });
}

TEST(CalculatorValues, Equality) {
    // The last argument decides whether scale matters: 1.50 equals 1.5 when it is false and
    // differs when it is true.
    EXPECT_TRUE(f_ss_equal(number(150, 2), number(15, 1), false));
    EXPECT_FALSE(f_ss_equal(number(150, 2), number(15, 1), true));
    EXPECT_TRUE(f_ss_equal(number(15, 1), number(15, 1), true));
    // Two blanks are equal whatever their payloads hold, here null against 3, even with the strict
    // flag set.
    EXPECT_TRUE(f_ss_equal(L({txt("blank"), Value()}), L({txt("blank"), num(3)}), true));
    EXPECT_FALSE(f_ss_equal(L({txt("text"), txt("1")}), number(1, 0), false));
    EXPECT_TRUE(f_ss_equal(L({txt("date"), txt("2024-01-01")}), L({txt("date"), txt("2024-01-01")}), true));
    EXPECT_FALSE(f_ss_equal(L({txt("error"), txt("na")}), L({txt("error"), txt("num")}), true));
    EXPECT_FALSE(f_ss_equal(L({txt("boolean"), Value::boolean(true)}), L({txt("boolean"), Value::boolean(false)}), false));
}

TEST(CalculatorValues, DatesAndDayNumbers) {
    // Gives [year, month, day], or an empty list when the text is not a date or the value is of
    // another kind.
    auto date = [](const char* t) { return f_ss_date(L({txt("date"), txt(t)})); };
    auto day = [&](const char* t) { return f_ss_day(date(t)).asSmall(); };
    // The day is held to 1 to 31 without regard to the month, so February 31 is read as written
    // and resolved later, by the day number.
    EXPECT_EQ(show(date("2023-02-31")), "[2023,2,31]");
    // The entry 20240-1-01 has the right length of ten, so it is the position of the hyphens that
    // must refuse it.
    for (const char* bad : {"2024-1-05", "2024/01/05", "2024-13-01", "2024-01-00", "2024-00-10", "2024-01-32", "20240-1-01", "abcd-01-01"}) {
        EXPECT_EQ(show(date(bad)), "[]") << bad;
    }
    EXPECT_EQ(show(f_ss_date(L({txt("text"), txt("2024-01-01")}))), "[]");
    EXPECT_EQ(day("1970-01-01"), 0);
    EXPECT_EQ(day("1969-12-31"), -1);
    EXPECT_EQ(day("2000-03-01"), 11017);
    EXPECT_EQ(day("2024-02-29"), 19782);
    // 2024 is a leap year of 366 days, so its first and last days lie 365 apart.
    EXPECT_EQ(day("2024-12-31") - day("2024-01-01"), 365);
    EXPECT_EQ(show(f_ss_date_text(num(day("2024-02-28") + 1))), "\"2024-02-29\"");
    // February 29 is day 60 of the year (31 + 29), so going back 60 lands on the last day of the
    // year before.
    EXPECT_EQ(show(f_ss_date_text(num(day("2024-02-29") - 60))), "\"2023-12-31\"");
    // February 2023 has 28 days, so day 31 runs three days over, to March 3.
    EXPECT_EQ(show(f_ss_date_text(num(day("2023-02-31")))), "\"2023-03-03\"");
    // Years outside four digits still print: a fifth digit is added above 9999, and a minus sign
    // goes before the padded year below zero.
    EXPECT_EQ(show(f_ss_date_text(num(day("9999-12-31") + 1))), "\"10000-01-01\"");
    EXPECT_EQ(show(f_ss_date_text(num(day("0000-01-01") - 1))), "\"-0001-12-31\"");
    // Every 146097 days the calendar repeats, 400 years on: far days keep their month and day.
    const mpz_class k("1000000000000000");
    // The product is about 1.46e20, beyond 64 bits, so the conversion from day number to text has
    // to work in big integers throughout.
    const Value far = Value::integer(mpz_class(k * 146097 + day("2024-02-29")));
    std::string expected = "\"";
    expected.append(mpz_class(k * 400 + 2024).get_str()).append("-02-29\"");
    EXPECT_EQ(show(f_ss_date_text(far)), expected);
    // Going back k cycles gives the year 2024 - 400k, which is negative; the expected text is
    // therefore a minus sign followed by 400k - 2024.
    const Value farBack = Value::integer(mpz_class(day("2024-02-29") - k * 146097));
    std::string expectedBack = "\"-";
    expectedBack.append(mpz_class(k * 400 - 2024).get_str()).append("-02-29\"");
    EXPECT_EQ(show(f_ss_date_text(farBack)), expectedBack);
}

std::string chronoText(const std::chrono::year_month_day& d) {
    // Sixteen bytes are enough for the years 1 to 9999 used here: ten characters and the
    // terminator.
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return out;
}

TEST(CalculatorValues, CalendarAgreesWithChronoOnEveryDay) {
    using namespace std::chrono;
    const sys_days first = year{1} / January / 1, last = year{9999} / December / 31;
    // The end is inclusive, so 9999-12-31 is checked too. ASSERT stops at the first wrong day; the
    // range holds over 3.6 million.
    for (sys_days d = first; d <= last; d += days{1}) {
        const year_month_day ymd{d};
        const std::string text = chronoText(ymd);
        const std::int64_t n = d.time_since_epoch().count();
        ASSERT_EQ(dateText(mpz_class(static_cast<long>(n))), text);
        // The reverse direction starts from chrono's text, not from dateText's output, so an error
        // in one direction cannot cancel an error in the other.
        const auto parsed = dateOf(CalcValue::date(Value::text(text)));
        ASSERT_TRUE(parsed) << text;
        ASSERT_EQ(dayNumber(*parsed), n) << text;
    }
}

TEST(CalculatorValues, OverlongDaysAgreeWithChrono) {
    using namespace std::chrono;
    for (int y = 1; y <= 9999; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            // Days 29 to 31 are tried in every month, which covers both real dates and those past
            // the month's end.
            for (unsigned dd = 29; dd <= 31; ++dd) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, dd);
                // Counting dd - 1 days from the first of the month is defined even where the date
                // does not exist: 2023-02-31 is February 1 plus 30 days, March 3.
                const sys_days expected = sys_days{year{y} / month{m} / 1} + days{dd - 1};
                const auto parsed = dateOf(CalcValue::date(Value::text(text)));
                ASSERT_TRUE(parsed) << text;
                ASSERT_EQ(dayNumber(*parsed), expected.time_since_epoch().count()) << text;
            }
        }
    }
}

}  // namespace
}  // namespace programs::testing
