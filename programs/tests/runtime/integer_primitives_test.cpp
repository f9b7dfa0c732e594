/*
 * Pins down the results and error texts of the integer primitives: arithmetic, bit operations,
 * shifts, decimal spelling and a table of powers of two. Each table row pairs a call with one
 * expected string, which is either the rendered value or the message of the failure. Many cases
 * sit around 2^53, where integers pass from the small form to the big one, rendered with a
 * trailing n. Rows with two bad operands fix the order of the checks, so reordering checks in a
 * primitive can fail here even when valid results stay right.
 */
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;

const std::string kInt = "invalid argument: expected integer";

// Results take the small form whenever they fit, whatever the form of the operands: 2^53 - 1 plus
// 1 becomes big, 2^53 minus 1 is small again, and 2^60 times 0 is a small 0. r_big is the
// exception, giving 5n for 5, and r_norm takes such a value back to 5.
TEST(IntegerPrimitives, ArithmeticKeepsNormalForm) {
    // The largest small integer, 2^53 - 1.
    Value max = num(9007199254740991);
    Value two53 = big("9007199254740992");
    // 2^60 needs the big form, yet divided by 2^10 it gives 2^50, which must come back small.
    Value two60 = big("1152921504606846976");
    // 3037000499 squared still fits a signed 64-bit integer, while 2^32 squared is 2^64 and would
    // wrap to 0 in 64-bit arithmetic. A negative dividend is refused before the type of the
    // divisor is looked at: -7 by a text is a domain error, 7 by a text gives kInt.
    runCases({
        {"add past the limit", [&] { return r_add(max, num(1)); }, "9007199254740992n"},
        {"sub back", [&] { return r_sub(two53, num(1)); }, "9007199254740991"},
        {"add negative", [] { return r_add(num(-5), num(3)); }, "-2"},
        {"add text", [] { return r_add(txt("1"), num(1)); }, kInt},
        {"add b text", [] { return r_add(num(1), txt("1")); }, kInt},
        {"mul past 2^53", [] { return r_mul(num(3037000499), num(3037000499)); }, "9223372030926249001n"},
        {"mul 2^32 squared", [] { return r_mul(num(4294967296), num(4294967296)); }, "18446744073709551616n"},
        {"mul small", [] { return r_mul(num(-7), num(6)); }, "-42"},
        {"mul zero", [&] { return r_mul(two60, num(0)); }, "0"},
        {"div", [] { return r_div(num(7), num(2)); }, "3"},
        {"mod", [] { return r_mod(num(7), num(2)); }, "1"},
        {"div negative", [] { return r_div(num(-7), num(2)); }, "invalid argument: division domain"},
        {"div negative before b", [] { return r_div(num(-7), txt("x")); }, "invalid argument: division domain"},
        {"div b text", [] { return r_div(num(7), txt("x")); }, kInt},
        {"mod zero", [] { return r_mod(num(7), num(0)); }, "invalid argument: remainder domain"},
        {"div text", [] { return r_div(txt("7"), num(2)); }, kInt},
        {"div big", [&] { return r_div(two60, num(1 << 10)); }, "1125899906842624"},
        {"mod big", [&] { return r_mod(two60, num(1000)); }, "976"},
        {"lt", [] { return r_lt(num(1), num(2)); }, "true"},
        {"lt big", [&] { return r_lt(two53, max); }, "false"},
        {"lt text", [] { return r_lt(num(1), txt("2")); }, kInt},
        {"big of small", [] { return r_big(num(5)); }, "5n"},
        {"big of text", [] { return r_big(txt("5")); }, kInt},
        {"norm", [] { return r_norm(Value::bigInteger(mpz_class(5))); }, "5"},
        {"int of text", [] { return r_int(txt("1")); }, kInt},
    });
}

// Operands of either form may be mixed, and the result is brought back to the small form when it
// fits: 2^53 + 5 xor 2^53 is a small 5. A negative first operand is reported before the type of
// the second is checked.
TEST(IntegerPrimitives, BitFamily) {
    Value two53 = big("9007199254740992");
    // A left shift accepts a count of 65535 and refuses 65536. A count of the wrong type is a
    // shift domain error too, whereas a shifted text gives kInt. The size of the result decides
    // its form, not the count: 1 by 52 stays small, 3 by 52 is big. Shifting 5 right by 100 must
    // give 0, which a plain 64-bit shift does not promise, since counts of 64 and more are
    // undefined there.
    runCases({
        {"xor", [] { return r_bit_xor(num(5), num(3)); }, "6"},
        {"xor zeros", [] { return r_bit_xor(num(0), num(0)); }, "0"},
        {"xor max", [] { return r_bit_xor(num(9007199254740991), num(9007199254740991)); }, "0"},
        {"xor big self", [&] { return r_bit_xor(two53, two53); }, "0"},
        {"xor big small", [&] { return r_bit_xor(two53, num(1)); }, "9007199254740993n"},
        {"xor to small", [&] { return r_bit_xor(big("9007199254740997"), two53); }, "5"},
        {"xor negative", [] { return r_bit_xor(num(-1), num(0)); }, "invalid argument: bitwise domain"},
        {"xor negative then text", [] { return r_bit_xor(num(-1), txt("x")); }, "invalid argument: bitwise domain"},
        {"xor b text", [] { return r_bit_xor(num(1), txt("x")); }, kInt},
        {"xor a text", [] { return r_bit_xor(txt("x"), num(1)); }, kInt},
        {"and big small", [] { return r_bit_and(big("1152921504606846979"), num(7)); }, "3"},
        {"or equal", [] { return r_bit_or(num(4503599627370496), num(4503599627370496)); }, "4503599627370496"},
        {"and negative", [] { return r_bit_and(num(-1), num(1)); }, "invalid argument: bitwise domain"},
        {"shl 52", [] { return r_shift_left(num(1), num(52)); }, "4503599627370496"},
        {"shl 53", [] { return r_shift_left(num(1), num(53)); }, "9007199254740992n"},
        {"shl 3 by 52", [] { return r_shift_left(num(3), num(52)); }, "13510798882111488n"},
        {"shl zero far", [] { return r_shift_left(num(0), num(65535)); }, "0"},
        {"shl 65536", [] { return r_shift_left(num(1), num(65536)); }, "invalid argument: shift domain"},
        {"shl -1", [] { return r_shift_left(num(1), num(-1)); }, "invalid argument: shift domain"},
        {"shl big count", [&] { return r_shift_left(num(1), two53); }, "invalid argument: shift domain"},
        {"shl text count", [] { return r_shift_left(num(1), txt("1")); }, "invalid argument: shift domain"},
        {"shl negative", [] { return r_shift_left(num(-1), num(1)); }, "invalid argument: shift domain"},
        {"shl text", [] { return r_shift_left(txt("1"), num(1)); }, kInt},
        {"shr max 53", [] { return r_shift_right(num(9007199254740991), num(53)); }, "0"},
        {"shr big", [] { return r_shift_right(big("1152921504606846976"), num(10)); }, "1125899906842624"},
        {"shr big to one", [] { return r_shift_right(big("1152921504606846976"), num(60)); }, "1"},
        {"shr 5", [] { return r_shift_right(num(5), num(1)); }, "2"},
        {"shr 5 by 100", [] { return r_shift_right(num(5), num(100)); }, "0"},
    });
}

// Spellings are strict: a plus sign, a leading zero, a blank or a minus before zero is refused, so
// 7 cannot also be written 007.
TEST(IntegerPrimitives, DecimalSpelling) {
    const std::string bad = "invalid argument: invalid integer spelling";
    // Fifteen digits cannot reach 2^53, but sixteen can fall on either side of it, so the length
    // alone does not settle the form.
    runCases({
        {"zero", [] { return r_decimal(txt("0")); }, "0"},
        {"negative", [] { return r_decimal(txt("-12")); }, "-12"},
        {"15 digits", [] { return r_decimal(txt("999999999999999")); }, "999999999999999"},
        {"16 digits small", [] { return r_decimal(txt("9007199254740991")); }, "9007199254740991"},
        {"16 digits big", [] { return r_decimal(txt("9007199254740992")); }, "9007199254740992n"},
        {"minus zero", [] { return r_decimal(txt("-0")); }, bad},
        {"plus", [] { return r_decimal(txt("+1")); }, bad},
        {"leading zero", [] { return r_decimal(txt("007")); }, bad},
        {"blank", [] { return r_decimal(txt(" 1")); }, bad},
        {"empty", [] { return r_decimal(txt("")); }, bad},
        {"minus alone", [] { return r_decimal(txt("-")); }, bad},
        {"not text", [] { return r_decimal(num(1)); }, "invalid argument: expected text"},
        {"text of small", [] { return r_integer_text(num(-42)); }, "\"-42\""},
        {"text of big", [] { return r_integer_text(big("-18446744073709551617")); }, "\"-18446744073709551617\""},
        {"text of text", [] { return r_integer_text(txt("1")); }, kInt},
    });
}

// The range stops at 52 because 2^53 no longer has the small form that asSmall reads.
TEST(IntegerPrimitives, PowersOfTwoTable) {
    // The one is 64 bits wide because shifting a 32-bit int by up to 52 would be undefined.
    for (unsigned n = 0; n <= 52; ++n) EXPECT_EQ(_pow2(n).asSmall(), std::int64_t{1} << n);
}

}  // namespace
}  // namespace programs
