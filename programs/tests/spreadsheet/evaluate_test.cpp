/*
 * Checks what spreadsheet formulas evaluate to by comparing the rendered result with an expected
 * text. Most tests feed tables to runFormulas, which evaluates each formula as a single cell under
 * one workbook scale and rounding word; column formulas go through evalColumn and give one result
 * per row. Failures come in three forms that the cases keep apart: an error value such as
 * ["error","num"], which other operations can receive and pass on, an "invalid argument" message,
 * and a "refused" list that names a place in the workbook.
 */
#include <gtest/gtest.h>

#include "workbook.hpp"

namespace programs::testing {
namespace {

using namespace sheets;

struct FormulaCase {
    std::string label;
    Value formula;
    std::string expected;
};

// The scale and rounding word are the workbook's and hold for the whole table, so cases that need
// other settings go in a separate call. EXPECT_EQ lets the remaining cases run after a mismatch,
// and the label tells which one failed.
void runFormulas(const std::vector<FormulaCase>& cases, long long scale = 2, std::string_view rounding = "half-even") {
    for (const FormulaCase& c : cases) EXPECT_EQ(evalCell(c.formula, scale, rounding), c.expected) << c.label;
}

const std::string kValue = R"(["error","value"])";
const std::string kNum = R"(["error","num"])";
const std::string kNa = R"(["error","na"])";
const std::string kDivZero = R"(["error","div-zero"])";
// The digits are compared as quoted text, so trailing zeros count: number("-2.00") does not match
// a result of -2. These helpers do no escaping, so their arguments must not contain quotes or
// backslashes.
std::string number(const char* text) { return std::string(R"(["number",")") + text + "\"]"; }
std::string boolean(bool b) { return std::string(R"(["boolean",)") + (b ? "true" : "false") + "]"; }
std::string text(const char* t) { return std::string(R"(["text",")") + t + "\"]"; }
std::string date(const char* t) { return std::string(R"(["date",")") + t + "\"]"; }

// A formula whose value is an error, used as an operand to see which error wins and which operands
// are evaluated.
Value divZero() { return binary("divide", litN(1), litN(0)); }

// litD takes a power of ten and then a mantissa, so litD(-1, 15) is 1.5 and litD(-2, 150) is 1.50.
// The exponent is the negated scale.
TEST(SpreadsheetEvaluation, ArithmeticAndRounding) {
    // The result's scale depends on the operation. Subtract and modulo keep the larger operand
    // scale, a whole power multiplies it (1.5 squared is 2.25), and divide uses the workbook's, so
    // 6 / -3 is -2.00. Round and text-of fall back on the workbook's scale when given none: 1.235
    // is a tie at two digits and goes to the even 1.24. Operands are settled from left to right
    // and before the operation's name, so a text minus 1/0 gives "value", and an unknown operation
    // with a text operand gives "value" too.
    runFormulas({
        {"subtract keeps the larger scale", binary("subtract", litD(-1, 15), litN(1)), number("0.5")},
        {"divide at workbook scale", binary("divide", litN(1), litN(3)), number("0.33")},
        {"divide 2/3 half-even", binary("divide", litN(2), litN(3)), number("0.67")},
        {"divide -2/3", binary("divide", litN(-2), litN(3)), number("-0.67")},
        {"divide by a negative", binary("divide", litN(6), litN(-3)), number("-2.00")},
        {"1/8 half-even", binary("divide", litN(1), litN(8)), number("0.12")},
        {"divide by zero decimal", binary("divide", litN(1), litD(-3, 0)), kDivZero},
        {"modulo negative dividend", binary("modulo", litN(-7), litN(3)), number("2")},
        {"modulo negative divisor", binary("modulo", litN(7), litN(-3)), number("-2")},
        {"modulo both negative", binary("modulo", litN(-7), litN(-3)), number("-1")},
        {"modulo fractions", binary("modulo", litD(-1, 55), litN(2)), number("1.5")},
        {"modulo by zero", binary("modulo", litN(1), litN(0)), kDivZero},
        {"power square of 1.5", binary("power", litD(-1, 15), litN(2)), number("2.25")},
        {"power 0^0", binary("power", litN(0), litN(0)), number("1")},
        {"power exponent 2.0", binary("power", litN(3), litD(-1, 20)), number("9")},
        {"power exponent 2.5", binary("power", litN(3), litD(-1, 25)), kNum},
        {"power 0^-1", binary("power", litN(0), litN(-1)), kDivZero},
        {"power 10^-2", binary("power", litN(10), litN(-2)), number("0.01")},
        {"negate", unary("negate", litD(-2, 150)), number("-1.50")},
        {"absolute", unary("absolute", litN(-4)), number("4")},
        {"round half-even tie", unary("round", litD(-2, 125), {{"scale", I(1)}, {"rounding", Sym("half-even")}}), number("1.2")},
        {"round half-up tie", unary("round", litD(-2, 125), {{"scale", I(1)}, {"rounding", Sym("half-up")}}), number("1.3")},
        {"round down", unary("round", litD(-2, 129), {{"scale", I(1)}, {"rounding", Sym("down")}}), number("1.2")},
        {"round negative half-up", unary("round", litD(-1, -25), {{"scale", I(0)}, {"rounding", Sym("half-up")}}), number("-3")},
        {"round widening ignores an unknown word", unary("round", litD(-1, 5), {{"scale", I(2)}, {"rounding", Sym("sideways")}}), number("0.50")},
        {"round to a negative scale", unary("round", litD(-2, 125), {{"scale", I(-1)}}), "invalid argument: negative decimal scale"},
        {"round with a text scale", unary("round", litN(1), {{"scale", T("1")}}), "invalid argument: expected integer"},
        {"round narrowing with an unknown word", unary("round", litD(-2, 125), {{"scale", I(1)}, {"rounding", Sym("x")}}),
         "invalid argument: unknown rounding mode"},
        {"round to the workbook scale", unary("round", litD(-3, 1235)), number("1.24")},
        {"text-of pads", unary("text-of", litD(-1, 15), {{"scale", I(3)}}), text("1.500")},
        {"text-of negative", unary("text-of", litN(-5)), text("-5.00")},
        {"a text operand", binary("subtract", litT("1"), litN(1)), kValue},
        {"b checked after a", binary("subtract", litT("x"), divZero()), kValue},
        {"b error", binary("subtract", litN(1), divZero()), kDivZero},
        {"unknown operation after its operands", binary("cube", litN(1), litN(2)), "invalid argument: unknown spreadsheet operation"},
        {"unknown operation with a text", binary("cube", litT("1"), litN(2)), kValue},
        {"missing operand", op("negate"), "invalid argument: missing expression"},
    });
}

TEST(SpreadsheetEvaluation, HalfUpWorkbookDivision) {
    // 1/8 is 0.125, a tie at two digits: half-up gives 0.13 where the default half-even gives
    // 0.12. -2/3 is no tie and rounds to -0.67 either way.
    runFormulas({{"1/8 half-up", binary("divide", litN(1), litN(8)), number("0.13")},
                 {"-2/3 half-up", binary("divide", litN(-2), litN(3)), number("-0.67")}},
                2, "half-up");
    // A negative power is a division, so it takes the workbook scale and 2^-3 is padded to 0.1250.
    runFormulas({{"2/3 down", binary("divide", litN(2), litN(3)), number("0.6666")},
                 {"2^-3 at scale 4", binary("power", litN(2), litN(-3)), number("0.1250")}},
                4, "down");
    // The workbook's rounding word is not checked up front. It matters once a division needs it,
    // and a subtraction never looks at it.
    runFormulas({{"unknown workbook mode fails at the first division", binary("divide", litN(1), litN(3)),
                  "invalid argument: unknown rounding mode"},
                 {"a calculation that never rounds accepts any word", binary("subtract", litN(1), litN(3)), number("-2")}},
                2, "sideways");
    // A negative workbook scale ends in an argument error, not in an error value inside the cell.
    runFormulas({{"negative workbook scale", binary("divide", litN(1), litN(3)), "invalid argument: negative decimal scale"}}, -1);
}

// Many cases use op("negate") without an operand as a probe. Evaluating it would give "invalid
// argument: missing expression", so a normal result proves that the branch was not evaluated.
TEST(SpreadsheetEvaluation, TextsBooleansAndChoices) {
    // Text positions count code points, so the accented five-letter word has length 5 although it
    // takes 6 bytes. A slice must end within the text: start 5 with count 0 fits "hello", start 4
    // with count 2 does not. Its start must also be written without fraction digits, so 1.0 gives
    // "num", while power accepts 2.0 as an exponent. And/or do not stop early: false followed by
    // an error is still that error. In a sum the first bad term decides, whether it is an error or
    // a wrong kind.
    runFormulas({
        {"not", unary("not", lit(B(true))), boolean(false)},
        {"not of a text", unary("not", litT("x")), kValue},
        {"length counts code points", unary("length", litT("caf\xC3\xA9s")), number("5")},
        {"contains", op("contains", {{"a", litT("abc")}, {"find", litT("bc")}}), boolean(true)},
        {"contains empty", op("contains", {{"a", litT("abc")}, {"find", litT("")}}), boolean(true)},
        {"contains longer", op("contains", {{"a", litT("ab")}, {"find", litT("abc")}}), boolean(false)},
        {"slice to the end", op("slice", {{"a", litT("hello")}, {"start", litN(5)}, {"count", litN(0)}}), text("")},
        {"slice past the end", op("slice", {{"a", litT("hello")}, {"start", litN(4)}, {"count", litN(2)}}), kValue},
        {"slice start with a scale", op("slice", {{"a", litT("hello")}, {"start", litD(-1, 10)}, {"count", litN(1)}}), kNum},
        {"slice negative count", op("slice", {{"a", litT("hello")}, {"start", litN(0)}, {"count", litN(-1)}}), kNum},
        {"slice of a number", op("slice", {{"a", litN(5)}, {"start", litN(0)}, {"count", litN(1)}}), kValue},
        {"slice accented", op("slice", {{"a", litT("\xC3\xA9t\xC3\xA9")}, {"start", litN(1)}, {"count", litN(2)}}), text("t\xC3\xA9")},
        {"concat", termsOf("concat", {litT("a"), litT("b")}), text("ab")},
        {"concat no terms", termsOf("concat", {}), text("")},
        {"concat of a number", termsOf("concat", {litT("a"), litN(1)}), kValue},
        {"and no terms", termsOf("and", {}), boolean(true)},
        {"or no terms", termsOf("or", {}), boolean(false)},
        {"and a later error decides", termsOf("and", {lit(B(false)), binary("power", litN(2), litD(-1, 5))}), kNum},
        {"or a later wrong kind decides", termsOf("or", {lit(B(true)), litT("x")}), kValue},
        {"add no terms", termsOf("add", {}), number("0")},
        {"multiply no terms", termsOf("multiply", {}), number("1")},
        {"add keeps the scale", termsOf("add", {litD(-1, 1), litN(1)}), number("1.1")},
        {"multiply adds scales", termsOf("multiply", {litD(-1, 15), litN(2)}), number("3.0")},
        {"add text then error", termsOf("add", {litT("x"), divZero()}), kValue},
        {"add error then text", termsOf("add", {divZero(), litT("x")}), kDivZero},
        {"add without terms", op("add"), "invalid argument: expected terms"},
        {"if true", op("if", {{"test", lit(B(true))}, {"then", litN(1)}, {"else", litN(2)}}), number("1")},
        {"if no truthiness", op("if", {{"test", litN(1)}, {"then", litN(1)}, {"else", litN(2)}}), kValue},
        {"if error evaluates no branch", op("if", {{"test", divZero()}, {"then", op("negate")}, {"else", op("negate")}}), kDivZero},
        {"if takes only the chosen branch", op("if", {{"test", lit(B(false))}, {"then", op("negate")}, {"else", litN(2)}}), number("2")},
        {"is-error", unary("is-error", divZero()), boolean(true)},
        {"on-error", op("on-error", {{"a", divZero()}, {"else", litN(7)}}), number("7")},
        {"on-error passes values", op("on-error", {{"a", litN(1)}, {"else", op("negate")}}), number("1")},
        {"equal across scales", binary("equal", litN(1), litD(-2, 100)), boolean(true)},
        {"equal of kinds", binary("equal", litT("1"), litN(1)), boolean(false)},
        {"less of texts", binary("less", litT("a"), litT("b")), kValue},
        {"less of dates", binary("less", litDate("2024-01-01"), litDate("2023-12-31")), boolean(false)},
        {"less of numbers", binary("less", litD(-1, 15), litN(2)), boolean(true)},
    });
}

// Input dates need four, two and two digits with hyphens, a month up to 12 and a day from 1. A day
// past the end of its month is accepted, and results may leave the four-digit years.
TEST(SpreadsheetEvaluation, Dates) {
    // Reading a part of 2023-02-31 gives it as written, month 2, while date arithmetic carries the
    // extra days over: February 2023 has 28 days, so adding 0 days gives 2023-03-03. Going back 60
    // days from 2024-02-29, the 60th day of its year, lands on 2023-12-31. The far case steps back
    // 3652425 days, which is 25 Gregorian cycles of 146097 days or exactly 10000 years, so month
    // and day stay the same.
    runFormulas({
        {"days between", binary("days-between", litDate("2024-01-01"), litDate("2024-12-31")), number("365")},
        {"days between backwards", binary("days-between", litDate("2024-12-31"), litDate("2024-01-01")), number("-365")},
        {"days after leap", op("days-after", {{"a", litDate("2024-02-28")}, {"days", litN(1)}}), date("2024-02-29")},
        {"days after negative", op("days-after", {{"a", litDate("2024-02-29")}, {"days", litN(-60)}}), date("2023-12-31")},
        {"days after with a scale", op("days-after", {{"a", litDate("2024-02-29")}, {"days", litD(-1, 10)}}), kNum},
        {"days after an overlong day", op("days-after", {{"a", litDate("2023-02-31")}, {"days", litN(0)}}), date("2023-03-03")},
        {"days after past 9999", op("days-after", {{"a", litDate("9999-12-31")}, {"days", litN(1)}}), date("10000-01-01")},
        {"days before year 0", op("days-after", {{"a", litDate("0000-01-01")}, {"days", litN(-1)}}), date("-0001-12-31")},
        {"far before", op("days-after", {{"a", litDate("0000-01-01")}, {"days", litN(-3652425)}}), date("-10000-01-01")},
        {"month of an overlong day", unary("month", litDate("2023-02-31")), number("2")},
        {"year", unary("year", litDate("2024-02-29")), number("2024")},
        {"day", unary("day", litDate("2024-02-29")), number("29")},
        {"year of a text", unary("year", litT("2024-01-01")), kValue},
        {"malformed date", unary("year", litDate("2024-1-05")), kValue},
        {"month 13", unary("year", litDate("2024-13-01")), kValue},
        {"day 0", unary("year", litDate("2024-01-00")), kValue},
        {"slashes", unary("year", litDate("2024/01/05")), kValue},
        {"days between a text", binary("days-between", litDate("2024-01-01"), litT("x")), kValue},
    });
}

// The expected results rest on the workbook's three-row columns: n holds 1, 2.5 and a blank, t
// holds the texts a, b and c, e holds a, a "num" error and b, and flag selects the first and third
// rows. Changing those columns changes the answers here and in the column test.
TEST(SpreadsheetEvaluation, ReferencesAndAggregates) {
    // Blanks count for rows but not for sum, count or mean, so the mean is 3.5 / 2 = 1.75. With
    // flag, rows gives 2 but the sum is 1, as the third row is blank. Lookup behaves like a scan
    // from the top: "a" is found in e before the error is met, while "b" and "q" run into the
    // error and return it. Keys match by value, so 1.0 finds 1, and a blank key finds the blank
    // row.
    runFormulas({
        {"cell of a column", op("cell", {{"of", ref("n")}}), kValue},
        {"sum skips blanks", op("sum", {{"over", ref("n")}}), number("3.5")},
        {"count skips blanks", op("count", {{"over", ref("n")}}), number("2")},
        {"rows counts blanks", op("rows", {{"over", ref("n")}}), number("3")},
        {"count of texts", op("count", {{"over", ref("t")}}), number("3")},
        {"sum of texts", op("sum", {{"over", ref("t")}}), kValue},
        {"mean", op("mean", {{"over", ref("n")}}), number("1.75")},
        {"product", op("product", {{"over", ref("n")}}), number("2.5")},
        {"min", op("min", {{"over", ref("n")}}), number("1")},
        {"max", op("max", {{"over", ref("n")}}), number("2.5")},
        {"sum where", op("sum", {{"over", ref("n")}, {"where", ref("flag")}}), number("1")},
        {"rows where", op("rows", {{"over", ref("n")}, {"where", ref("flag")}}), number("2")},
        {"where of texts", op("sum", {{"over", ref("n")}, {"where", ref("t")}}), "refused [[\"not-a-column\",\"s.out\"]]"},
        {"lookup", op("lookup", {{"key", litT("b")}, {"in", ref("t")}, {"take", ref("n")}}), number("2.5")},
        {"lookup by value", op("lookup", {{"key", litD(-1, 10)}, {"in", ref("n")}, {"take", ref("t")}}), text("a")},
        {"lookup misses", op("lookup", {{"key", litT("z")}, {"in", ref("t")}, {"take", ref("n")}}), kNa},
        {"lookup before the error", op("lookup", {{"key", litT("a")}, {"in", ref("e")}, {"take", ref("t")}}), text("a")},
        {"lookup past the error", op("lookup", {{"key", litT("b")}, {"in", ref("e")}, {"take", ref("t")}}), kNum},
        {"lookup miss past the error", op("lookup", {{"key", litT("q")}, {"in", ref("e")}, {"take", ref("t")}}), kNum},
        {"lookup of a blank", op("lookup", {{"key", lit(N())}, {"in", ref("n")}, {"take", ref("t")}}), text("c")},
        {"lookup key error", op("lookup", {{"key", divZero()}, {"in", ref("t")}, {"take", ref("n")}}), kDivZero},
        {"row in a cell", op("row"), "refused [[\"row-context\",\"s.out\"]]"},
        {"unknown name", op("sum", {{"over", ref("zz")}}), "refused [[\"name-unknown\",\"s.out\"]]"},
    });
}

TEST(SpreadsheetEvaluation, ColumnFormulas) {
    // Running totals: prior of the column itself, row by row.
    EXPECT_EQ(evalColumn(termsOf("add", {op("prior", {{"of", ref("out")}, {"initial", litN(0)}}), op("field", {{"of", ref("n")}})})),
              R"([["number","1"],["number","3.5"],["error","value"]])");
    // An empty reference stands for the formula's own column here. Row 0 takes its row number 0 as
    // the initial value and later rows repeat it; evaluating the initial in every row would give
    // 0, 1, 2.
    EXPECT_EQ(evalColumn(op("prior", {{"of", TM({})}, {"initial", op("row")}})), R"([["number","0"],["number","0"],["number","0"]])");
    EXPECT_EQ(evalColumn(op("row")), R"([["number","0"],["number","1"],["number","2"]])");
    // A copied date keeps its overlong day, since no date arithmetic is done on it.
    EXPECT_EQ(evalColumn(op("field", {{"of", ref("d")}})), R"([["date","2024-01-01"],["date","2024-02-29"],["date","2023-02-31"]])");
    // A lookup per row reads its index of the column.
    EXPECT_EQ(evalColumn(op("lookup", {{"key", op("field", {{"of", ref("t")}})}, {"in", ref("t")}, {"take", ref("n")}})),
              R"([["number","1"],["number","2.5"],["blank",null]])");
    // The keys here are 1, 2.5 and a blank, and all three are found. The error in the second row
    // comes from the taken cell and stays in that row.
    EXPECT_EQ(evalColumn(op("lookup", {{"key", op("field", {{"of", ref("n")}})}, {"in", ref("n")}, {"take", ref("e")}})),
              R"([["text","a"],["error","num"],["text","b"]])");
    // A column aggregate is the same in every row.
    EXPECT_EQ(evalColumn(op("sum", {{"over", ref("n")}})), R"([["number","3.5"],["number","3.5"],["number","3.5"]])");
    // Reading its own column at the same row is a cycle and refuses the calculation, unlike prior,
    // which reads the row before.
    EXPECT_EQ(evalColumn(op("field", {{"of", ref("out")}})), R"(refused [["cycle","workbook"]])");
}

// The cases come in pairs, one at a limit and one just past it, so a comparison that is off by one
// fails. Long results are mostly checked through their length or a comparison to keep the expected
// texts short.
TEST(SpreadsheetEvaluation, BoundsOnBothSides) {
    // 10^19999 has 20000 digits and passes, 10^20000 has one more and gives "num". The same bound
    // holds for the scale of a power, as 0.1^20000 has 20000 fraction digits. Round, text-of and
    // stored exponents have a lower limit of 4096: zero written at that scale takes "0." plus 4096
    // digits, 4098 characters, and 1 * 10^4096 takes 4097. With the largest exponent, 7 must give
    // "num", while -1 still gives -1 because the exponent is odd.
    runFormulas({
        {"power within the digit bound", unary("length", unary("text-of", binary("power", litN(10), litN(19999)), {{"scale", I(0)}})),
         number("20000")},
        {"power past the digit bound", binary("power", litN(10), litN(20000)), kNum},
        {"huge exponent", binary("power", litN(7), lit(I("9223372036854775807"))), kNum},
        {"ones to any power", binary("power", litN(-1), lit(I("9223372036854775807"))), number("-1")},
        {"scale of a power within", binary("less", binary("power", litD(-1, 1), litN(20000)), litD(-1, 1)), boolean(true)},
        {"scale of a power past", binary("power", litD(-1, 1), litN(20001)), kNum},
        {"round at the scale limit", unary("length", unary("text-of", litN(0), {{"scale", I(4096)}})), number("4098")},
        {"round past the scale limit", unary("round", litN(0), {{"scale", I(4097)}}), kNum},
        {"stored exponent at the limit", unary("length", unary("text-of", litD(4096, 1), {{"scale", I(0)}})), number("4097")},
        {"stored exponent past the limit", litD(4097, 1),
         "invalid argument: invalid spreadsheet value; validate the structural contract first"},
        {"stored negative exponent at the limit", unary("text-of", litD(-4096, 0), {{"scale", I(0)}}), text("0")},
        {"stored negative exponent past the limit", litD(-4097, 1),
         "invalid argument: invalid spreadsheet value; validate the structural contract first"},
    });
    // 1/3 here is "0." and 4096 threes. Text-of names no scale, so it uses the workbook's and cuts
    // nothing off.
    runFormulas({{"division at the scale limit", unary("length", unary("text-of", binary("divide", litN(1), litN(3)))), number("4098")}},
                4096);
    runFormulas({{"division past the scale limit", binary("divide", litN(1), litN(3)), kNum}}, 4097);
}

// The literal counts as the first level, so the formula has depth - 1 negations: nested(1) is 1,
// nested(2) is -1.
Value nested(int depth) {
    Value f = litN(1);
    for (int i = 1; i < depth; ++i) f = unary("negate", f);
    return f;
}

TEST(SpreadsheetEvaluation, FormulaDepthLimitBothSides) {
    // The expected -1 relies on the limit being even, which leaves an odd number of negations. An
    // odd limit would make this 1.
    EXPECT_EQ(evalCell(nested(static_cast<int>(spreadsheet::kFormulaDepthLimit))), number("-1"));
    EXPECT_EQ(evalCell(nested(static_cast<int>(spreadsheet::kFormulaDepthLimit) + 1)),
              "invalid argument: formula nesting too deep");
    // Deep formulas under an untaken branch are never reached.
    EXPECT_EQ(evalCell(op("if", {{"test", lit(B(true))}, {"then", litN(2)}, {"else", nested(5000)}})), number("2"));
}

}  // namespace
}  // namespace programs::testing
